/*
 * Checks that spokenRow turns a preview row into the words a screen reader says: a status, a
 * status detail and one sentence for the whole row. There is a case for each rename status, one
 * for a file moved into a subfolder and one for a file at the root. Each case builds a PreviewRow
 * from a path, a new name, a status and an optional target, and compares the three spoken fields
 * one by one.
 */
#include "app/shell/spoken_row.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace sorvik {
namespace {

    // Builds a row for a file at `path`; the target URL is set only when `target` is given, and
    // otherwise stays empty.
    PreviewRow row(std::string path, std::string newName, RenameStatus status,
        std::optional<std::string> target = std::nullopt)
    {
        FileItem item;
        item.url = FileURL(std::move(path));
        std::optional<FileURL> targetURL;
        if (target)
            targetURL = FileURL(*target);
        return PreviewRow(item, std::move(newName), std::move(status), targetURL);
    }

    // The name labels the failure trace; `spoken` holds the three expected strings.
    struct Case {
        const char* name;
        PreviewRow row;
        SpokenRow spoken;
    };

    TEST(SpokenRow, EveryStatusIsSaidInWordsAndTheRowAsOneSentence)
    {
        // In the expected sentences, invalid, unchanged and skipped rows leave out the new name. A
        // target such as /p/2024/a.jpg adds "in /p/2024". A file at /a.txt with no target names no
        // folder.
        const std::vector<Case> cases {
            { "ready", row("/p/IMG_0001.jpg", "2024-07-14_IMG_0001.jpg", RenameStatus::ready()),
                { "Ready", "Renamed when you press Rename",
                    "IMG_0001.jpg, renamed to 2024-07-14_IMG_0001.jpg, ready" } },
            { "needs access", row("/p/a.txt", "b.txt", RenameStatus::needsAccess()),
                { "Needs folder access", "Grant folder access to rename",
                    "a.txt, renamed to b.txt, needs folder access" } },
            { "conflict", row("/p/a.txt", "b.txt", RenameStatus::conflict("File already exists")),
                { "Conflict", "File already exists",
                    "a.txt, renamed to b.txt, conflict: File already exists" } },
            { "invalid", row("/p/a.txt", "", RenameStatus::invalid("Empty name")),
                { "Invalid name", "Empty name", "a.txt, invalid name: Empty name" } },
            { "unchanged", row("/p/a.txt", "a.txt", RenameStatus::unchanged()),
                { "Unchanged", "The rules leave this name as it is", "a.txt, unchanged" } },
            { "skipped", row("/p/a.txt", "b.txt", RenameStatus::skipped()),
                { "Skipped", "Not included in the rename", "a.txt, skipped" } },
            { "moved to a subfolder",
                row("/p/a.jpg", "a.jpg", RenameStatus::ready(), "/p/2024/a.jpg"),
                { "Ready", "Renamed when you press Rename",
                    "a.jpg, renamed to a.jpg in /p/2024, ready" } },
            { "a file at the root", row("/a.txt", "b.txt", RenameStatus::ready()),
                { "Ready", "Renamed when you press Rename", "a.txt, renamed to b.txt, ready" } },
        };
        // The three fields are compared separately, so a failure shows which one differs and in
        // which case.
        for (const auto& each : cases) {
            SCOPED_TRACE(each.name);
            auto spoken = spokenRow(each.row);
            EXPECT_EQ(spoken.status, each.spoken.status);
            EXPECT_EQ(spoken.statusDetail, each.spoken.statusDetail);
            EXPECT_EQ(spoken.sentence, each.spoken.sentence);
        }
    }

} // namespace
} // namespace sorvik
