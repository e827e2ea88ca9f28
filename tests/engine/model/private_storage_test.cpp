/*
 * Checks the private_storage helpers that keep the program's folders and files to their owner.
 * createFolders gives each folder it makes mode 0700 and leaves existing ones alone. openFile
 * leaves its file at 0600 even when it already existed with a wider mode. tighten narrows an entry
 * named relative to a directory descriptor without following links. The umask tests run once for
 * each of four umasks, and the ACL test is skipped where the filesystem keeps no ACL.
 */
#include "engine/model/private_storage.h"

#include "tests/support/file_attributes.h"
#include "tests/support/temporary_folder.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using testing::modeOf;
    using testing::ScopedUmask;
    using testing::TemporaryFolder;
    namespace fs = std::filesystem;

    /// The umasks users run with: the usual one, none, one that takes the owner's own write
    /// bit, and one that leaves the owner nothing.
    class UnderEveryUmask : public ::testing::TestWithParam<mode_t> { };

    // The name function gives each instance the umask in four octal digits, such as Umask0022.
    INSTANTIATE_TEST_SUITE_P(
        Umasks, UnderEveryUmask, ::testing::Values(022, 0, 0277, 0777), [](const auto& umask) {
            char name[16];
            std::snprintf(name, sizeof name, "Umask%04o", static_cast<unsigned>(umask.param));
            return std::string(name);
        });

    TEST_P(UnderEveryUmask, EveryFolderMadeOnTheWayIsTheUsersAlone)
    {
        TemporaryFolder folder;
        // The folder is set to 0755 first so the check below can show it kept its own mode.
        ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
        std::error_code error;
        {
            // The umask applies only inside this block. Under 0277 or 0777, a mode left to the
            // umask would lose the owner's own bits, so exact 0700 results show createFolders sets
            // each mode itself.
            ScopedUmask mask(GetParam());
            private_storage::createFolders(folder / "share" / "deeper" / "sorvik", error);
        }
        ASSERT_FALSE(error) << error.message();
        EXPECT_EQ(modeOf(folder.path()), 0755) << "a folder that was there is the user's";
        for (const char* made : { "share", "share/deeper", "share/deeper/sorvik" })
            EXPECT_EQ(modeOf(folder / made), 0700) << made;
        EXPECT_TRUE(fs::is_directory(folder / "share/deeper/sorvik"));
    }

    TEST_P(UnderEveryUmask, AFileIsWrittenOnlyForTheUser)
    {
        TemporaryFolder folder;
        int descriptor = -1;
        {
            ScopedUmask mask(GetParam());
            descriptor = private_storage::openFile(folder / "a.json", O_WRONLY | O_EXCL);
        }
        ASSERT_GE(descriptor, 0);
        EXPECT_EQ(::write(descriptor, "x", 1), 1);
        ::close(descriptor);
        // Even under umask 0777 the file ends at exactly 0600: owner read and write only.
        EXPECT_EQ(modeOf(folder / "a.json"), 0600);
    }

    TEST(PrivateStorage, FoldersThatExistKeepTheirModesAndAFileInTheWayFails)
    {
        TemporaryFolder folder;
        folder.createFolder("open");
        // An existing folder keeps its 0775, and createFolders succeeds without changing it, with
        // or without a trailing slash.
        ASSERT_EQ(::chmod((folder / "open").c_str(), 0775), 0);
        std::error_code error;
        private_storage::createFolders(folder / "open", error);
        EXPECT_FALSE(error);
        EXPECT_EQ(modeOf(folder / "open"), 0775);
        private_storage::createFolders(folder / "open/", error);
        EXPECT_FALSE(error);

        folder.createFile("file");
        // A regular file at the folder's place, or on the way to it, yields not_a_directory and is
        // left as it was.
        private_storage::createFolders(folder / "file", error);
        EXPECT_EQ(error, std::errc::not_a_directory);
        private_storage::createFolders(folder / "file" / "below", error);
        EXPECT_EQ(error, std::errc::not_a_directory);
        EXPECT_TRUE(fs::is_regular_file(folder / "file"));
    }

    TEST(PrivateStorage, AFileOfAnEarlierVersionIsPrivateOnceOpened)
    {
        TemporaryFolder folder;
        folder.createFile("watch.lock");
        ASSERT_EQ(::chmod((folder / "watch.lock").c_str(), 0644), 0);
        // A file already at 0644 is narrowed to 0600 on opening, not only when it is created.
        int descriptor = private_storage::openFile(folder / "watch.lock", O_RDWR);
        ASSERT_GE(descriptor, 0);
        ::close(descriptor);
        EXPECT_EQ(modeOf(folder / "watch.lock"), 0600);
    }

    TEST(PrivateStorage, WhatAParentsDefaultACLPassesOnReachesNoOne)
    {
        TemporaryFolder folder;
        // Whoever has the group 0 (another user, for a test run by one) is granted everything
        // made in the folder, as a user's own default ACL on a home folder would grant it.
        if (auto failure = testing::setACL(folder.path(), { "-d", "-m", "g:0:rwx,o::rx" });
            !failure.empty())
            GTEST_SKIP() << "the temporary folder keeps no ACL: " << failure;
        // The folder and file made below would inherit the default ACL's grants. The checks
        // require the mask and other entries to end empty, so those grants give nothing.
        std::error_code error;
        private_storage::createFolders(folder / "sorvik", error);
        ASSERT_FALSE(error);
        int descriptor = private_storage::openFile(folder / "sorvik" / "history.json", O_WRONLY);
        ASSERT_GE(descriptor, 0);
        ::close(descriptor);
        for (const char* made : { "sorvik", "sorvik/history.json" }) {
            auto acl = testing::aclOf(folder / made);
            EXPECT_NE(acl.find("mask::---"), std::string::npos) << made << ":\n" << acl;
            EXPECT_NE(acl.find("other::---"), std::string::npos) << made << ":\n" << acl;
        }
    }

    TEST(PrivateStorage, TighteningNarrowsTheUsersOwnFoldersAndFilesOnly)
    {
        TemporaryFolder folder;
        folder.createFolder("data");
        folder.createFile("data/history.json");
        folder.createFile("data/readonly.json");
        folder.createFile("elsewhere.txt");
        folder.createFolder("elsewhere");
        // Two links pointing outside data, and a FIFO, are among the entries tighten is given.
        fs::create_symlink(folder / "elsewhere.txt", folder / "data" / "link.json");
        fs::create_directory_symlink(folder / "elsewhere", folder / "data" / "linked");
        ::mkfifo((folder / "data" / "fifo").c_str(), 0666);
        for (auto [path, mode] : { std::pair { "data", 0755 }, { "data/history.json", 0644 },
                 { "data/readonly.json", 0444 }, { "elsewhere.txt", 0666 }, { "elsewhere", 0777 },
                 { "data/fifo", 0666 } })
            ASSERT_EQ(::chmod((folder / path).c_str(), static_cast<mode_t>(mode)), 0) << path;

        // The folder itself is named by path against AT_FDCWD. Its entries are named relative to
        // an open descriptor of the folder.
        private_storage::tighten(AT_FDCWD, (folder / "data").c_str());
        int data = ::open((folder / "data").c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(data, 0);
        for (const char* name : { "history.json", "readonly.json", "link.json", "linked", "fifo" })
            private_storage::tighten(data, name);
        ::close(data);

        EXPECT_EQ(modeOf(folder / "data"), 0700);
        EXPECT_EQ(modeOf(folder / "data/history.json"), 0600);
        // Tightening only removes bits: 0644 becomes 0600, and 0444 loses group and other read but
        // gains no write.
        EXPECT_EQ(modeOf(folder / "data/readonly.json"), 0400) << "only ever narrowed";
        EXPECT_EQ(modeOf(folder / "elsewhere.txt"), 0666) << "a link is not followed";
        EXPECT_EQ(modeOf(folder / "elsewhere"), 0777) << "a link is not followed";
        EXPECT_EQ(modeOf(folder / "data/fifo"), 0666) << "neither file nor folder";
    }

} // namespace
} // namespace sorvik
