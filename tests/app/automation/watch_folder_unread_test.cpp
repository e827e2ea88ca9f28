// Watch folders holding folders that cannot be read whole: one that cannot be opened, or one
// holding files deeper than the longest path the system takes. Their files are never renamed;
// the log says which folder, and why, once while it lasts.
#include "app/automation/watch_folder_store.h"

#include "app/store/file_scan.h"
#include "tests/app/automation/watch_test_support.h"
#include "tests/support/deep_folders.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    namespace fs = std::filesystem;

    class WatchFolderUnreadTest : public testing::WatchStoreFixture {
    protected:
        /// Watches Inbox with its subfolders, as saved from the settings.
        void watchWithSubfolders()
        {
            const auto& folder = watch();
            watches->updateFolder(
                folder.id, [](WatchFolder& each) { each.includeSubfolders = true; });
            watches->save();
        }

        /// How many lines of the log say `text`.
        long logged(const std::string& text) const
        {
            auto texts = logTexts();
            return std::count(texts.begin(), texts.end(), text);
        }
    };

    TEST_F(WatchFolderUnreadTest, FilesDeeperThanTheLongestPathAreSaidOnceAndTheRestIsRenamed)
    {
        const std::string name(250, 'w');
        auto depth = (FileScan::longestPath - inbox.string().size()) / (name.size() + 1) + 2;
        testing::DeepFolders deep(inbox, name, depth);
        // The deepest folder a path reaches, and the deepest one that takes a new file.
        std::size_t deepestEntered = 0;
        std::size_t deepestWritable = 0;
        for (std::size_t level = 1; level <= depth; ++level) {
            if (deep.folder(level).size() <= FileScan::longestPath)
                deepestEntered = level;
            if (deep.folder(level).size() + std::string("/a.txt").size() <= FileScan::longestPath)
                deepestWritable = level;
        }
        ASSERT_GT(deepestWritable, 0u);
        ASSERT_LT(deepestEntered, depth);
        watchWithSubfolders();
        auto said
            = FileScan::describe({ deep.folder(deepestEntered), ENAMETOOLONG }) + " \u00B7 Inbox";
        EXPECT_EQ(logged(said), 1) << "said as soon as it is looked at";

        // Files arrive as deep as a path reaches, and beyond.
        deep.createFile(deepestWritable, "a.txt");
        deep.createFile(deepestEntered + 1, "b.txt");
        deep.createFile(depth, "c.txt");
        for (int tick = 0; tick < 5; ++tick)
            tickAfter(5);
        EXPECT_TRUE(deep.holds(deepestWritable, "a-x.txt"));
        EXPECT_TRUE(deep.holds(deepestEntered + 1, "b.txt"));
        EXPECT_TRUE(deep.holds(depth, "c.txt"));
        EXPECT_EQ(logged("Renamed 1 files \u00B7 Inbox"), 1);
        EXPECT_EQ(logged(said), 1) << "said once while it lasts";
    }

    TEST_F(WatchFolderUnreadTest, ASubfolderThatCannotBeOpenedIsSaidOnceWhileItLasts)
    {
        if (::geteuid() == 0)
            GTEST_SKIP() << "permissions do not stop the superuser";
        files.createFile("Inbox/sub/b.txt");
        watchWithSubfolders();
        auto said = FileScan::describe({ (inbox / "sub").string(), EACCES }) + " \u00B7 Inbox";

        fs::permissions(inbox / "sub", fs::perms::none);
        tickAfter(5);
        tickAfter(5);
        EXPECT_EQ(logged(said), 1);
        // Readable again, then not: said again.
        fs::permissions(inbox / "sub", fs::perms::owner_all);
        tickAfter(5);
        EXPECT_EQ(logged(said), 1);
        fs::permissions(inbox / "sub", fs::perms::none);
        tickAfter(5);
        fs::permissions(inbox / "sub", fs::perms::owner_all);
        EXPECT_EQ(logged(said), 2);
        EXPECT_EQ(names(inbox / "sub"), (std::vector<std::string> { "b.txt" }));
    }

} // namespace
} // namespace sorvik
