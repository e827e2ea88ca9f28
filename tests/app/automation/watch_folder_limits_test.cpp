// Watch folders whose preset, or whose arriving files, ask for more work than any name needs:
// the batch is refused, the log says so in a line of bounded length, and watching goes on.
#include "app/automation/automation_error.h"
#include "tests/app/automation/watch_test_support.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using testing::patternRule;
    using testing::WatchStoreFixture;

    // Adds nothing of its own: the store fixture's watch, tickAfter, logTexts and names do all the
    // work.
    class WatchFolderLimits : public WatchStoreFixture { };

    // Makes a replace rule whose expression puts an alternation of a and aa under a star, then
    // asks for 2 to 65 b's, the count cycling with index % 64. The arriving name has a single b,
    // so none of these expressions can match it.
    Rule catastrophicRule(int index)
    {
        return Rule(RuleKind(ReplaceConfig { "(a|aa)*b{" + std::to_string(2 + index % 64) + "}",
            "X", true, true, ReplaceScope::name, Occurrence::all }));
    }

    TEST_F(WatchFolderLimits, AHostilePresetOrFileIsRefusedInALineOfTheLog)
    {
        std::string manyCounters;
        for (int index = 0; index < 100'000; ++index)
            manyCounters += "{#:255}";
        // One refused batch: a label for failure messages, the rules made fresh for the case, and
        // the metadata answered for every file.
        struct Case {
            const char* what;
            std::function<std::vector<Rule>()> rules;
            /// The metadata every arriving file has.
            MetadataDictionary metadata;
        };
        const Case cases[] = {
            { "a thousand catastrophic expressions",
                [] {
                    std::vector<Rule> rules;
                    for (int index = 0; index < 1000; ++index)
                        rules.push_back(catastrophicRule(index));
                    return rules;
                },
                {} },
            { "a template of a hundred thousand counters",
                [&] { return std::vector<Rule> { patternRule(manyCounters) }; }, {} },
            { "a file whose title is ten megabytes",
                [] { return std::vector<Rule> { patternRule("{pdf.title}") }; },
                { { "pdf.title", std::string(10'000'000, 't') } } },
        };
        // Two hundred a's then bc.txt, the same name in each case, so every refusal line reads
        // alike.
        const std::string arriving = std::string(200, 'a') + "bc.txt";
        std::size_t logged = 0;
        for (const auto& [what, rules, metadata] : cases) {
            // Captures the metadata by value so the answer outlives this loop turn; each item
            // asked about gets it under its own id.
            services->metadataAnswer = [metadata](const std::vector<FileItem>& items) {
                MetadataMap answer;
                for (const auto& item : items)
                    answer[item.id] = metadata;
                return answer;
            };
            preset.rules = rules();
            writePresets({ preset });
            // A new folder per case (Inbox 0, Inbox 1, Inbox 2), so an earlier case's watch and
            // file do not touch this one.
            auto folder = files.createFolder("Inbox " + std::to_string(logged));
            watch(folder);
            files.createFile(folder.filename().string() + "/" + arriving);
            tickAfter(0);
            tickAfter(3);
            // Each case adds exactly one line, so after the third case there are three.
            ASSERT_EQ(logTexts().size(), ++logged) << what;
            EXPECT_EQ(logTexts().front(), std::string(AutomationError::filenameProblem) + arriving)
                << what;
            EXPECT_EQ(names(folder), (std::vector<std::string> { arriving })) << what;
        }
    }

} // namespace
} // namespace sorvik
