/*
 * Plans the preview rows for one rename request on a worker thread. `request` joins the texts of
 * the enabled rules and uses them to decide whether metadata and place lookups are needed. `plan`
 * runs `planRows` in these steps: an optional wait for large lists, the sorted snapshot, metadata,
 * per-rule AI answers, and then the rename pipeline with its disk questions. The stop token is
 * checked between the steps, and a cancelled plan returns nothing. An exception that is not caused
 * by cancellation becomes `failedPlan`, which has one row for each item.
 */
#include "app/store/preview_planner.h"

#include "app/store/item_order.h"
#include "engine/apply/local_preview_disk.h"
#include "engine/model/error.h"
#include "engine/pipeline/rename_pipeline.h"
#include "engine/pipeline/token_parser.h"

#include <condition_variable>
#include <mutex>
#include <type_traits>
#include <variant>

namespace sorvik::PreviewPlanner {

namespace {

    /// Sleeps for `duration` unless `stop` is requested first; false when it was.
    bool sleep(std::chrono::milliseconds duration, const std::stop_token& stop)
    {
        // The mutex and condition variable are local and nothing notifies them, so only the
        // timeout or the stop token can end the wait.
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The predicate is always false, so this `condition_variable_any` overload returns only
        // when `duration` passes or a stop is requested.
        wake.wait_for(lock, stop, duration, [] { return false; });
        return !stop.stop_requested();
    }

} // namespace

std::string ruleText(const std::vector<Rule>& rules)
{
    // For example, an enabled insert "IMG" and an enabled pattern "{date}" give "IMG {date}". An
    // empty text still counts as a part, so an empty insert followed by "x" gives " x".
    std::string text;
    bool first = true;
    for (const auto& rule : rules) {
        if (!rule.isEnabled)
            continue;
        // Returns a pointer into the rule's own config, so no string is copied. It is null for
        // every other kind of rule.
        const std::string* part = std::visit(
            [](const auto& config) -> const std::string* {
                using Config = std::decay_t<decltype(config)>;
                if constexpr (std::is_same_v<Config, InsertConfig>)
                    return &config.text;
                else if constexpr (std::is_same_v<Config,
                                       PatternConfig> || std::is_same_v<Config, OrganizeConfig>)
                    return &config.templateText;
                else
                    return nullptr;
            },
            rule.kind.config);
        if (!part)
            continue;
        if (!first)
            text += ' ';
        text += *part;
        first = false;
    }
    return text;
}

bool needsPlaces(std::string_view ruleText)
{
    // These are plain substring searches, so any text that contains "gps.city" counts, wherever it
    // appears.
    return ruleText.find("gps.city") != std::string_view::npos
        || ruleText.find("gps.country") != std::string_view::npos;
}

PreviewRequest request(std::int64_t revision, std::shared_ptr<const std::vector<FileItem>> items,
    SortKey sortKey, bool ascending, bool pairPhotos, std::vector<Rule> rules, bool onlinePlaces)
{
    // This must be computed before `rules` is moved into `made` below.
    auto text = ruleText(rules);
    PreviewRequest made;
    made.revision = revision;
    made.items = std::move(items);
    made.sortKey = sortKey;
    made.ascending = ascending;
    made.pairPhotos = pairPhotos;
    made.rules = std::move(rules);
    made.needsMetadata = TokenParser::requiresMetadata(text);
    // Both conditions must hold: the user's setting is on and a place token appears.
    made.lookUpPlaces = onlinePlaces && needsPlaces(text);
    return made;
}

// For example, 2000 items do not wait and 2001 items do.
bool waitsFirst(std::size_t itemCount) { return itemCount > largeListThreshold; }

std::string aiProgressText(std::size_t position, std::size_t count)
{
    return "AI naming " + std::to_string(position) + "/" + std::to_string(count) + "\u2026";
}

void addAIAnswer(MetadataDictionary& entry, const Uuid& ruleID, const MetadataDictionary& answer)
{
    // For example, an answer key "ai.title" is stored as "ai.title" and also as "ai.<rule
    // id>.title".
    const std::string rulePrefix = "ai." + ruleID.text() + ".";
    for (const auto& [key, value] : answer) {
        entry.insert_or_assign(key, value);
        // The service's keys all begin with "ai."; anything shorter is kept whole.
        std::string_view field = key.size() >= 3 ? std::string_view(key).substr(3) : key;
        entry.insert_or_assign(rulePrefix + std::string(field), value);
    }
}

namespace {

    std::optional<PreviewResult> planRows(const std::vector<FileItem>& items,
        const PreviewRequest& request, PreviewServices* services, const std::stop_token& stop,
        const Progress& progress)
    {
        // `sleep` returns false when the stop came during the wait.
        if (waitsFirst(items.size()) && !sleep(largeListWait, stop))
            return std::nullopt;
        // This check also covers lists that did not wait.
        if (stop.stop_requested())
            return std::nullopt;

        auto snapshot = ItemOrder::itemSnapshot(
            items, request.sortKey, request.ascending, request.pairPhotos);

        PreviewResult result;
        // Without metadata tokens or services, `result.metadata` stays empty and the AI loop below
        // fills it on its own.
        if (request.needsMetadata && services)
            result.metadata = services->metadata(snapshot, request.lookUpPlaces, stop);

        for (const auto& rule : request.rules) {
            const auto* config = std::get_if<AIConfig>(&rule.kind.config);
            if (!rule.isEnabled || !config || !services)
                continue;
            // Counts only the included items, starting at 1 for the first call.
            std::size_t position = 0;
            for (const auto& item : snapshot) {
                if (!item.included)
                    continue;
                if (stop.stop_requested())
                    return std::nullopt;
                ++position;
                if (progress)
                    progress(aiProgressText(position, snapshot.size()));
                auto answer = services->aiMetadata(
                    item, config->mode, config->maxWords, config->includeDate, stop);
                // `operator[]` creates an entry for an item that has no metadata yet. With several
                // AI rules, a later answer overwrites the shared "ai." keys, while the keys that
                // carry the rule id stay separate.
                addAIAnswer(result.metadata[item.id], rule.id, answer);
            }
        }
        if (stop.stop_requested())
            return std::nullopt;

        // A cancelled pipeline ends between files and rules, and no longer asks the disk.
        LocalPreviewDisk disk(snapshot, stop);
        disk.lookForFilesAhead(snapshot);
        // One `Date::now()` is taken for the whole preview, so every row sees the same time.
        result.rows = RenamePipeline::preview(
            snapshot, request.rules, result.metadata, Date::now(), disk.questions(), stop);
        // A pipeline that stopped early may have left rows unfinished, so they are dropped.
        if (stop.stop_requested())
            return std::nullopt;
        return result;
    }

} // namespace

std::optional<PreviewResult> plan(const PreviewRequest& request, PreviewServices* services,
    std::stop_token stop, const Progress& progress)
{
    // Used when the request has no list. Being static, it outlives the call for `failedPlan`.
    static const std::vector<FileItem> noItems;
    const auto& items = request.items ? *request.items : noItems;
    try {
        return planRows(items, request, services, stop, progress);
    } catch (const std::exception& error) {
        // An exception raised while a stop was requested is treated as cancellation and yields no
        // result.
        if (stop.stop_requested())
            return std::nullopt;
        // What the failed plan held is gone by now: its rows can be made.
        return failedPlan(items, error);
    }
}

PreviewResult failedPlan(const std::vector<FileItem>& items, const std::exception& error)
{
    PreviewResult result;
    result.failure = std::string(unplannedReason) + ". " + failureText(error);
    result.rows.reserve(items.size());
    for (const auto& item : items) {
        // Every row keeps the item's current name and URL, so the list still shows each file.
        auto status = item.included ? RenameStatus::invalid(std::string(unplannedReason))
                                    : RenameStatus::skipped();
        result.rows.emplace_back(item, item.name(), std::move(status), item.url);
    }
    return result;
}

} // namespace sorvik::PreviewPlanner
