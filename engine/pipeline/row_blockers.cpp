/*
 * Decides the status of each preview row once every new name and target is known. The constructor
 * works out folder nesting up front. It walks each row's enclosing folder paths and looks them up
 * in hash maps of the listed directories and of the folder rows. `status` then runs its tests in a
 * fixed order over the rows, prepared rules, indexes, metadata, shared-target counts and subfolder
 * problems, all held by reference. It asks `ruleProblem` whether an applying replace or list rule
 * cannot do its work. `blockers` does the same for a single row by building a throwaway row list,
 * shared counts and prepared rules.
 */
#include "engine/pipeline/row_blockers.h"

#include "engine/model/text.h"
#include "engine/pipeline/rename_engine.h"

#include <cerrno>
#include <system_error>
#include <unordered_map>

namespace sorvik::RenamePipeline {

// ENAMETOOLONG gets its own wording. Any other nonzero error gets the generic category's message
// after a colon. Zero leaves the bare reason.
std::string unusableSubfolderText(int error)
{
    std::string text(unusableSubfolderReason);
    if (error == ENAMETOOLONG)
        return text + ": its path is longer than the system allows";
    if (error != 0)
        return text + ": " + std::generic_category().message(error);
    return text;
}

namespace {

    // Metadata key whose value, when an item has it while an AI rule is enabled, becomes that
    // row's invalid reason word for word.
    constexpr std::string_view aiErrorKey = "ai.error";

    /// Calls `visit` with every folder path that, followed by "/", begins `path`: the root,
    /// then the text up to each later "/".
    template <class Visit> void forEachEnclosingFolder(std::string_view path, Visit visit)
    {
        // For "/a/b/c" the visits are "/", "/a" and "/a/b". The path itself is never visited, and
        // "/" alone visits nothing. The search starts at 1 so a leading slash yields no empty
        // prefix.
        if (path.size() > 1 && path.front() == '/')
            visit(std::string_view("/"));
        for (auto slash = path.find('/', 1); slash != std::string_view::npos;
             slash = path.find('/', slash + 1))
            visit(path.substr(0, slash));
    }

    /// Whether two names are the same text: canonically equivalent, or byte for byte when
    /// either is not UTF-8.
    bool isSameName(std::string_view first, std::string_view second)
    {
        // Equal bytes settle it at once, without the UTF-8 check or the canonical comparison.
        if (first == second)
            return true;
        if (!text::isValidUtf8(first) || !text::isValidUtf8(second))
            return false;
        return text::canonicallyEqual(first, second);
    }

    /// The item's name (the last path component) without a copy.
    std::string_view nameOf(const FileItem& item)
    {
        std::string_view path = item.url.path;
        if (path == "/")
            return path;
        // A path with no slash yields itself, since npos + 1 wraps to 0.
        return path.substr(path.rfind('/') + 1);
    }

    bool isSamePlace(const FileURL& first, const FileURL& second)
    {
        // When both are already standardized, the two `standardized()` calls are skipped.
        if (first.isStandardized() && second.isStandardized())
            return first.path == second.path;
        return first.standardized().path == second.standardized().path;
    }

} // namespace

RowBlockers::RowBlockers(const std::vector<PreviewRow>& rows,
    const std::vector<FileItem>& directories, const PreparedRules& rules,
    const std::vector<std::int64_t>& indexes, const MetadataMap& metadata,
    const std::vector<std::int64_t>& sharedTargets, const SubfolderProblems& subfolderProblems)
    : m_rows(rows)
    , m_rules(rules)
    , m_indexes(indexes)
    , m_metadata(metadata)
    , m_sharedTargets(sharedTargets)
    , m_subfolderProblems(subfolderProblems)
{
    // Without a listed folder nothing can be nested.
    if (directories.empty())
        return;
    // One pass over every row and the folders that enclose it, each looked up by path: the
    // listed folders that hold the row, and the folder rows that it lies in.
    std::unordered_multimap<std::string_view, const Uuid*> listedFolders;
    // Both maps hold views into the directories' and rows' path strings, which outlive them only
    // because the maps are local to this constructor.
    for (const FileItem& directory : directories)
        listedFolders.emplace(directory.url.path, &directory.id);
    std::unordered_multimap<std::string_view, std::size_t> folderRows;
    for (std::size_t position = 0; position < rows.size(); ++position) {
        if (rows[position].item.isDirectory)
            folderRows.emplace(rows[position].item.url.path, position);
    }
    m_isNested.assign(rows.size(), false);
    // Example: with listed folder "/p/A" and rows "/p/A" (a folder) and "/p/A/x", visiting "/p/A"
    // for x marks x, since it lies in a listed folder. It also marks the "/p/A" row, since it
    // holds another row. The id tests keep an entry from counting against itself.
    for (std::size_t position = 0; position < rows.size(); ++position) {
        const FileItem& item = rows[position].item;
        forEachEnclosingFolder(item.url.path, [&](std::string_view folder) {
            auto [listed, listedEnd] = listedFolders.equal_range(folder);
            for (; listed != listedEnd; ++listed) {
                if (*listed->second != item.id)
                    m_isNested[position] = true;
            }
            auto [folderRow, folderRowsEnd] = folderRows.equal_range(folder);
            for (; folderRow != folderRowsEnd; ++folderRow) {
                if (rows[folderRow->second].item.id != item.id)
                    m_isNested[folderRow->second] = true;
            }
        });
    }
}

std::optional<std::string> RowBlockers::ruleProblem(
    std::size_t position, const FileItem& item) const
{
    const auto& rules = m_rules.rules();
    for (std::size_t rule = 0; rule < rules.size(); ++rule) {
        const auto& config = rules[rule].kind.config;
        // Only replace and list rules can fail here. Other kinds, and rules that do not apply to
        // the item, are passed over, and the first failing rule in stack order decides.
        bool canFail = std::holds_alternative<ReplaceConfig>(config)
            || std::holds_alternative<ListConfig>(config);
        if (!canFail || !m_rules.applies(rule, item))
            continue;
        const auto& preparation = m_rules.preparation(rule);
        if (const auto* replace = std::get_if<ReplaceConfig>(&config)) {
            // A literal replace, or a regex one with nothing to find, is never refused for its
            // expression.
            if (replace->regex && !replace->find.empty() && preparation.hasInvalidExpression)
                return std::string(invalidExpressionReason);
            continue;
        }
        const auto& list = std::get<ListConfig>(config);
        // No parsed rows means the list text itself did not parse.
        if (!preparation.listRows)
            return std::string(invalidListReason);
        const auto& listRows = *preparation.listRows;
        if (!list.byName) {
            // A positional list uses the row's number as its row: index 3 needs at least four
            // rows, and a negative index never finds one.
            std::int64_t index = m_indexes[position];
            if (index < 0 || static_cast<std::uint64_t>(index) >= listRows.size())
                return std::string(missingListEntryReason);
            continue;
        }
        // A by-name list needs a row that matches this item.
        if (listRows.empty() || !m_rules.listRowMatching(rule, item))
            return std::string(missingListEntryReason);
    }
    return std::nullopt;
}

RenameStatus RowBlockers::status(std::size_t position) const
{
    const FileItem& item = m_rows[position].item;
    if (!item.included)
        return RenameStatus::skipped();
    std::string_view name = nameOf(item);
    // A name that cannot be read as text is never run through the rules, and never renamed.
    if (!text::isValidUtf8(name))
        return RenameStatus::invalid(std::string(RenameEngine::invalidCharacterReason));
    if (auto problem = m_subfolderProblems.find(position); problem != m_subfolderProblems.end())
        return RenameStatus::invalid(problem->second);
    // `m_isNested` is empty when no folder was listed, so the emptiness test guards the lookup.
    if (!m_isNested.empty() && m_isNested[position])
        return RenameStatus::invalid(std::string(nestedFolderReason));
    if (auto problem = ruleProblem(position, item))
        return RenameStatus::invalid(std::move(*problem));
    // The AI error key is read only while some AI rule is enabled; otherwise it is ignored.
    if (m_rules.hasEnabledAIRule()) {
        if (auto metadata = m_metadata.find(item.id); metadata != m_metadata.end()) {
            if (auto error = metadata->second.find(aiErrorKey); error != metadata->second.end())
                return RenameStatus::invalid(error->second);
        }
    }
    const std::string& newName = m_rows[position].newName;
    // `validate` gives a reason only for an unusable name. A usable one skips this block and goes
    // on to the collision tests.
    if (auto reason = RenameEngine::validate(newName)) {
        if (!isSameName(newName, name))
            return RenameStatus::invalid(std::move(*reason));
        // A name kept as it is needs no judging, only a new one does; the file stays
        // unchanged unless an organize rule moves it to another folder, name and all.
        if (folderPathOf(m_rows[position].targetURL.path) == folderPathOf(item.url.path))
            return RenameStatus::unchanged();
    }
    // Counts include the row itself, so more than one means another included row has the same
    // collision key.
    if (m_sharedTargets[position] > 1)
        return RenameStatus::conflict(std::string(RenameEngine::duplicateNameReason));
    // A usable name whose target is the file's own place, such as a rule that reproduces the
    // current name, leaves the row unchanged.
    if (isSamePlace(m_rows[position].targetURL, item.url))
        return RenameStatus::unchanged();
    return RenameStatus::ready();
}

RenameStatus blockers(std::size_t position, const FileItem& item,
    const SubfolderProblems& subfolderProblems, const std::vector<FileItem>& items,
    const std::vector<FileItem>& directories, const std::vector<Rule>& rules,
    const std::vector<std::int64_t>& indexes, const MetadataMap& metadata,
    const std::vector<std::string>& newNames, const TargetCounts& targetCounts,
    const std::vector<FileURL>& targets)
{
    // Every row is rebuilt because the nesting pass needs all paths. Only `position` takes the
    // caller's item, and the placeholder status is never read by `status`.
    std::vector<PreviewRow> rows;
    rows.reserve(items.size());
    for (std::size_t index = 0; index < items.size(); ++index)
        rows.emplace_back(index == position ? item : items[index], newNames[index],
            RenameStatus::unchanged(), targets[index]);
    // Only the asked row's shared count is filled in, looked up by collision key. The zeros
    // elsewhere are never read.
    std::vector<std::int64_t> sharedTargets(rows.size(), 0);
    std::string key = RenameEngine::collisionKey(targets[position]);
    if (auto found = targetCounts.find(key); found != targetCounts.end())
        sharedTargets[position] = found->second;
    // The rules are prepared anew on every call, the per-row cost that a caller with many rows
    // avoids.
    PreparedRules prepared(rules);
    return RowBlockers(
        rows, directories, prepared, indexes, metadata, sharedTargets, subfolderProblems)
        .status(position);
}

} // namespace sorvik::RenamePipeline
