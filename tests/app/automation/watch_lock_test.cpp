/*
 * Tests that the watch lock refuses a lock path holding a symbolic link, a folder or a FIFO,
 * naming the path once with its reason, and never writes through or creates a link's target.
 * acquire returns nothing when the lock is taken and a refusal otherwise; isHeldElsewhere tells a
 * second holder apart from an unusable file. The store test shows that a store whose lock path is
 * unusable monitors nothing and reports the lock text as its error and as its first log line. Once
 * the entry is removed, the next restart watches again.
 */
#include "app/automation/watch_lock.h"

#include "app/automation/watch_folder_store.h"
#include "app/store/json_files.h"
#include "tests/app/automation/watch_test_support.h"
#include "tests/support/temporary_folder.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    namespace fs = std::filesystem;
    using testing::IsolatedHome;
    using testing::readFile;
    using testing::TemporaryFolder;

    /// How many times `part` occurs in `text`.
    std::size_t occurrences(const std::string& text, const std::string& part)
    {
        // Searches again from one past each hit, so overlapping hits count: "aa" occurs 3 times in
        // "aaaa".
        std::size_t count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    TEST(WatchLock, AFileThatCannotBeUsedIsRefusedWithWhyAndNeverFollowed)
    {
        IsolatedHome home;
        TemporaryFolder elsewhere;
        auto path = JSONFiles::applicationFolder() / WatchLock::fileName;
        auto target = elsewhere / "victim.txt";
        struct Case {
            const char* label;
            std::function<void()> plant;
            const char* reason;
        };
        // Each case plants one entry at the lock path and checks the refusal. It then removes the
        // entry so the next case starts from an empty path.
        for (const auto& each : {
                 Case { "a link to a file of another",
                     [&] {
                         std::ofstream(target) << "theirs";
                         fs::create_symlink(target, path);
                     },
                     "it is a symbolic link, which sorvik does not follow there" },
                 Case { "a link to nothing yet",
                     [&] { fs::create_symlink(elsewhere / "made.txt", path); },
                     "it is a symbolic link, which sorvik does not follow there" },
                 Case { "a folder", [&] { fs::create_directory(path); }, "Is a directory" },
                 Case { "a FIFO", [&] { ::mkfifo(path.c_str(), 0600); }, "it is not a plain file" },
             }) {
            // The application folder may not exist yet in a fresh home, and every plant needs it.
            fs::create_directories(path.parent_path());
            each.plant();
            WatchLock lock;
            auto refused = lock.acquire();
            ASSERT_TRUE(refused) << each.label;
            EXPECT_FALSE(refused->isHeldElsewhere) << each.label;
            EXPECT_FALSE(lock.isHeld()) << each.label;
            EXPECT_TRUE(refused->text.starts_with(WatchLock::unusableLead)) << refused->text;
            EXPECT_EQ(occurrences(refused->text, path.string()), 1u) << refused->text;
            EXPECT_NE(refused->text.find(each.reason), std::string::npos) << refused->text;
            EXPECT_NE(refused->text.find("Move it aside"), std::string::npos) << refused->text;
            fs::remove(path);
        }
        // After all cases the linked file keeps its text and the dangling link's target was never
        // made, so no acquire went through a link.
        EXPECT_EQ(readFile(target), "theirs");
        EXPECT_FALSE(fs::exists(elsewhere / "made.txt"));

        // A lock file of its own is taken; a second holder is told another sorvik watches.
        WatchLock first;
        EXPECT_FALSE(first.acquire());
        EXPECT_TRUE(first.isHeld());
        WatchLock second;
        auto refused = second.acquire();
        ASSERT_TRUE(refused);
        EXPECT_TRUE(refused->isHeldElsewhere);
        EXPECT_EQ(refused->text, WatchLock::heldElsewhereText);
    }

    using WatchLockStoreTest = testing::WatchStoreFixture;

    TEST_F(WatchLockStoreTest, ALockThatCannotBeUsedWatchesNothingAndSaysSoInTheLog)
    {
        watch();
        ASSERT_TRUE(watches->isMonitoring());
        EXPECT_FALSE(watches->lockError());
        // Drops the first store before its lock path is replaced by a link to a file that does not
        // exist.
        watches.reset();
        auto path = JSONFiles::applicationFolder() / WatchLock::fileName;
        fs::remove(path);
        fs::create_symlink(files / "elsewhere", path);

        makeStore();
        watches->restart();
        EXPECT_FALSE(watches->isMonitoring());
        ASSERT_TRUE(watches->lockError());
        EXPECT_TRUE(watches->lockError()->starts_with(WatchLock::unusableLead));
        EXPECT_EQ(watches->error(), watches->lockError());
        ASSERT_FALSE(logTexts().empty());
        EXPECT_EQ(logTexts().front(), *watches->lockError());
        // The link's target is still absent: the refused lock created nothing through it.
        EXPECT_FALSE(fs::exists(files / "elsewhere"));

        // Once the link is moved aside, the next restart watches.
        fs::remove(path);
        watches->restart();
        EXPECT_TRUE(watches->isMonitoring());
        EXPECT_FALSE(watches->lockError());
    }

} // namespace
} // namespace sorvik
