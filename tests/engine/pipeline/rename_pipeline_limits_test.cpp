// What a preset or a file's metadata can make the pipeline do: stacks written by strangers,
// planned for files whose names and contents are written by strangers too.
#include "engine/pipeline/rename_pipeline.h"

#include "engine/pipeline/prepared_rules.h"
#include "engine/pipeline/row_blockers.h"
#include "tests/support/engine_printers.h"

#include <cerrno>
#include <chrono>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using namespace std::chrono_literals;

    const Date fileDate = Date::fromUnixSeconds(1718000000.0);

    FileItem fileAt(const std::string& path)
    {
        return FileItem(FileURL(path), true, fileDate, fileDate, 100, 0);
    }

    /// A disk where every file is, nothing stands at any target, and every folder takes files.
    PreviewDisk emptyTargets()
    {
        PreviewDisk disk;
        disk.fileExists = [](const FileURL&) { return false; };
        disk.isSameEntry
            = [](const FileURL& first, const FileURL& second) { return first == second; };
        disk.findSources = [](const std::vector<const FileURL*>& files, const std::vector<bool>&) {
            return SourceAnswers { std::vector<bool>(files.size(), false), {} };
        };
        disk.destinationFolder = [](const FileURL&, const FileURL&) { return FolderAnswer {}; };
        return disk;
    }

    std::vector<PreviewRow> planned(const std::vector<FileItem>& items,
        const std::vector<Rule>& rules, const MetadataMap& metadata = {}, std::stop_token stop = {})
    {
        return RenamePipeline::preview(items, rules, metadata, fileDate, emptyTargets(), stop);
    }

    Rule replace(std::string find, std::string replacement, bool regex = true)
    {
        return Rule(RuleKind(ReplaceConfig { std::move(find), std::move(replacement), regex, true,
            ReplaceScope::name, Occurrence::all }));
    }

    Rule pattern(std::string templateText)
    {
        return Rule(RuleKind(PatternConfig { std::move(templateText) }));
    }

    /// A rule that does nothing, limited to names where `expression` matches.
    Rule onlyWhere(std::string expression)
    {
        Rule rule(RuleKind(ExtConfig { ExtMode::keep, "" }));
        rule.condition = ConditionGroup { true, { Condition::nameRegex(std::move(expression)) } };
        return rule;
    }

    /// A name over which `(a|aa)*` backtracks for longer than anyone waits.
    const std::string hopelessName = std::string(200, 'a') + "bc.txt";

    std::vector<Rule> repeated(std::size_t count, const std::function<Rule(std::size_t)>& rule)
    {
        std::vector<Rule> rules;
        rules.reserve(count);
        for (std::size_t index = 0; index < count; ++index)
            rules.push_back(rule(index));
        return rules;
    }

    // Each case plans one file, the one named hopelessName, through a stack that a preset or
    // metadata could supply. It checks that the run returns exactly that one row, with the
    // expected refusal or result instead of a hang or a huge name. Reasons come from the engine's
    // own constants, so the cases follow their wording.
    TEST(PipelineLimits, HostileStacksEndInARowThatSaysWhatWentWrong)
    {
        const std::string slow(RenamePipeline::slowPatternReason);
        const std::string tooLong(RenameEngine::nameTooLongReason);
        std::string manyCounters;
        // One hundred thousand copies of "{#:255}" make a template of 700,000 characters. It is
        // used both as a name pattern and as an organize subfolder.
        for (int index = 0; index < 100'000; ++index)
            manyCounters += "{#:255}";
        Rule organizeMany(RuleKind(OrganizeConfig { manyCounters }));
        Rule organizeWhere(RuleKind(OrganizeConfig { "sorted" }));
        organizeWhere.condition = ConditionGroup { true, { Condition::nameRegex("(a|aa)*c") } };
        // The false flag is used only here, where the status is all that is checked. The next test
        // shows that with true the limit keeps the last 20 characters.
        Rule limitToTwenty(RuleKind(LimitConfig { 20, false }));
        std::string deep(200, 'z');
        // The loop joins 200-character segments with '/' until the whole text is longer than
        // workingNameLimit (200, 401, 602 and so on). No segment looks wrong on its own, and the
        // expected refusal carries the ENAMETOOLONG text.
        while (deep.size() <= PreparedRules::workingNameLimit)
            deep += "/" + std::string(200, 'z');
        Rule organizeDeep(RuleKind(OrganizeConfig { deep }));

        struct Case {
            const char* what;
            std::vector<Rule> rules;
            RenameStatus status;
            // Metadata is stored under the planned item's id. Most cases leave it empty.
            MetadataDictionary metadata = {};
        };
        const Case cases[] = {
            { "a match that gives up is not silently no match", { replace("(a|aa)*c", "X") },
                RenameStatus::invalid(slow) },
            { "thousands of catastrophic rules share one budget",
                repeated(8000,
                    [](std::size_t index) {
                        // index % 64 gives repeat counts from 2 to 65, so the 8000 rules hold only
                        // 64 distinct expressions. Every one still backtracks over the run of a's.
                        return replace("(a|aa)*b{" + std::to_string(2 + index % 64) + "}", "X");
                    }),
                RenameStatus::invalid(slow) },
            { "a catastrophic condition", { onlyWhere("(a|aa)*c"), pattern("x") },
                RenameStatus::invalid(slow) },
            { "a catastrophic condition of an organize rule", { organizeWhere },
                RenameStatus::invalid(slow) },
            { "a template of a hundred thousand counters", { pattern(manyCounters) },
                RenameStatus::invalid(tooLong) },
            { "a subfolder of a hundred thousand counters", { organizeMany },
                RenameStatus::invalid(std::string(RenamePipeline::invalidSubfolderReason)) },
            { "a subfolder of folders longer than any path", { organizeDeep },
                RenameStatus::invalid(RenamePipeline::unusableSubfolderText(ENAMETOOLONG)) },
            { "a name doubled rule after rule",
                repeated(64, [](std::size_t) { return pattern("{name}{name}"); }),
                RenameStatus::invalid(tooLong) },
            { "a replacement that multiplies the name, rule after rule",
                repeated(
                    20, [](std::size_t) { return replace("a", std::string(1000, 'a'), false); }),
                RenameStatus::invalid(tooLong) },
            { "a title of ten megabytes", { pattern("{pdf.title}") },
                RenameStatus::invalid(tooLong), { { "pdf.title", std::string(10'000'000, 't') } } },
            { "a title of ten megabytes, then a limit", { pattern("{pdf.title}"), limitToTwenty },
                RenameStatus::invalid(tooLong), { { "pdf.title", std::string(10'000'000, 't') } } },
            { "a long title, then a limit", { pattern("{pdf.title}"), limitToTwenty },
                RenameStatus::ready(), { { "pdf.title", std::string(3000, 't') } } },
            { "a thousand plain expressions",
                repeated(1000,
                    [](std::size_t index) {
                        // These anchored expressions fail at once on this name, so a thousand of
                        // them leave the row unchanged instead of using up the budget.
                        return replace("^(IMG|DSC)_" + std::to_string(index) + "$", "x");
                    }),
                RenameStatus::unchanged() },
        };
        for (const auto& [what, rules, status, metadata] : cases) {
            // Every case plans the same file: 200 a's, then "bc". Because 'b' follows the a's,
            // "(a|aa)*c" must try every way of splitting the run before it fails.
            auto item = fileAt("/p/" + hopelessName);
            auto rows = planned({ item }, rules, { { item.id, metadata } });
            ASSERT_EQ(rows.size(), 1u) << what;
            EXPECT_EQ(rows[0].status, status) << what;
            // What a row holds, and what a refusal prints of it, is never longer than a name
            // may be, and the cut shows.
            EXPECT_LE(rows[0].newName.size(), RenameEngine::nameLengthLimit + 4 + 3) << what;
            // The slack in the check above matches the 3 bytes that U+2026 takes in UTF-8. A name
            // cut for display must end in that ellipsis.
            if (rows[0].newName.size() > RenameEngine::nameLengthLimit) {
                EXPECT_TRUE(rows[0].newName.ends_with("\u2026")) << what;
            }
        }
    }

    TEST(PipelineLimits, ANameWithinTheLimitsIsExactlyWhatTheRulesMake)
    {
        auto item = fileAt("/p/a.txt");
        std::string title(3000, 't');
        // 3000 t's plus "END", limited to 20 with true, keep the last 20 characters: 17 t's and
        // "END". The ".txt" extension comes back outside the limit.
        auto rows = planned({ item },
            { pattern("{pdf.title}"), Rule(RuleKind(LimitConfig { 20, true })) },
            { { item.id, { { "pdf.title", title + "END" } } } });
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].newName, std::string(17, 't') + "END.txt");

        // Long, but never past the longest a name may be: the name is whole.
        rows = planned({ item }, { pattern(std::string(251, 'x')) });
        EXPECT_EQ(rows[0].newName, std::string(251, 'x') + ".txt");
        EXPECT_EQ(rows[0].status, RenameStatus::ready());
        rows = planned({ item }, { pattern(std::string(252, 'x')) });
        EXPECT_EQ(rows[0].newName, std::string(252, 'x') + ".txt");
        EXPECT_EQ(
            rows[0].status, RenameStatus::invalid(std::string(RenameEngine::nameTooLongReason)));
    }

    TEST(PipelineLimits, APairGroupLedByANameThatGaveUpGivesUpToo)
    {
        auto raw = fileAt("/p/" + std::string(200, 'a') + "bc.CR2");
        auto jpeg = fileAt("/p/b.JPG");
        raw.pairGroup = jpeg.pairGroup = Uuid::random();
        // Only the RAW file's name backtracks: the JPEG's own matching ends at once, but its
        // name is made of its leader's.
        Rule slowForRaw = replace("(a|aa)*cCR2", "X");
        // The JPEG is listed first, yet the RAW file leads the group. Both rows must carry the
        // slow-pattern refusal.
        auto rows = planned({ jpeg, raw }, { slowForRaw });
        ASSERT_EQ(rows.size(), 2u);
        for (const auto& row : rows)
            EXPECT_EQ(
                row.status, RenameStatus::invalid(std::string(RenamePipeline::slowPatternReason)))
                << row.item.url.path;
    }

    TEST(PipelineLimits, AStopEndsTheRunWithoutRows)
    {
        std::vector<FileItem> items;
        for (int index = 0; index < 200; ++index)
            items.push_back(fileAt("/p/" + std::to_string(index) + hopelessName));
        // A hundred rules that each backtrack on every one of 200 names.
        auto rules = repeated(100, [](std::size_t) { return replace("(a|aa)*c", "X"); });

        std::stop_source stopped;
        // A stop requested before the call must return no rows at all, not a partial list.
        stopped.request_stop();
        EXPECT_TRUE(planned(items, rules, {}, stopped.get_token()).empty());

        // Each file takes its whole budget: two hundred of them take far longer than the
        // moment the stop comes.
        std::stop_source stop;
        // The jthread joins when it leaves scope, so the stop comes about 50 ms into the run and
        // the thread never outlives stop.
        std::jthread stopper([&stop] {
            std::this_thread::sleep_for(50ms);
            stop.request_stop();
        });
        EXPECT_TRUE(planned(items, rules, {}, stop.get_token()).empty());
    }

} // namespace
} // namespace sorvik
