// A backup copy as a user who puts it back, and another user of the machine, meet it.
#include "engine/apply/backup_copier.h"

#include "engine/apply/backup_folder.h"
#include "engine/apply/file_system.h"
#include "engine/apply/rename_executor.h"
#include "engine/model/uuid.h"
#include "tests/support/fanotify_gate.h"
#include "tests/support/file_attributes.h"
#include "tests/support/local_user.h"
#include "tests/support/network_volumes.h"
#include "tests/support/temporary_folder.h"

#include <linux/capability.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using testing::aclOf;
    using testing::attributeOf;
    using testing::modeOf;
    using testing::readFile;
    using testing::setACL;
    using testing::setAttribute;
    using testing::TemporaryFolder;
    namespace fs = std::filesystem;

    /// A user id that names nobody: what an ACL entry for another person looks like.
    constexpr const char* someoneElse = "54321";

    /// 2001-09-09 01:46:40.123456789 UTC, and a second time for the last reading.
    constexpr timespec modifiedIn2001 { 1'000'000'000, 123'456'789 };
    // Both times differ from each other in seconds and in nanoseconds, so a copy that swapped them
    // or dropped the nanoseconds fails the checks.
    constexpr timespec readIn2002 { 1'020'000'000, 987'654'321 };

    // utimensat takes the access time first, then the modification time; pass AT_SYMLINK_NOFOLLOW
    // to set a symbolic link's own times.
    void setTimes(const fs::path& path, int flags = 0)
    {
        const timespec times[2] = { readIn2002, modifiedIn2001 };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, flags), 0) << path;
    }

    // lstat, so that a symbolic link's own times are checked, not its target's.
    void expectTimesOf2001(const fs::path& path)
    {
        struct stat status { };
        ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
        EXPECT_EQ(status.st_mtim.tv_sec, modifiedIn2001.tv_sec) << path;
        EXPECT_EQ(status.st_mtim.tv_nsec, modifiedIn2001.tv_nsec) << path;
        EXPECT_EQ(status.st_atim.tv_sec, readIn2002.tv_sec) << path;
        EXPECT_EQ(status.st_atim.tv_nsec, readIn2002.tv_nsec) << path;
    }

    /// Files to back up, and the batch folder their copies go to.
    class TrueCopy : public ::testing::Test {
    protected:
        /// Backs up the items at `relative` (below the files folder) as one batch into
        /// `backups` (the "Backups" folder of the test by default): the batch folder.
        fs::path backUp(const std::vector<std::string>& relative, fs::path backups = {})
        {
            // An empty path means the fixture's own Backups folder; a test on another volume
            // passes its own.
            if (backups.empty())
                backups = folder / "Backups";
            // Each item is paired with a new name beside it; the tests look only at the copies,
            // named by copyName from their index and name, so 0_report.pdf, then 1_… for the next.
            std::vector<RenameMove> moves;
            for (const auto& name : relative)
                moves.push_back({ FileURL((folder / "files" / name).string()),
                    FileURL((folder / "files" / ("new " + name)).string()) });
            // A random name per batch keeps batches apart within one Backups folder.
            auto batch = backups / Uuid::random().text();
            backup::write(FileURL(batch.string(), true), moves);
            return batch;
        }

        /// Skips the test where the temporary folder keeps no ACLs (tmpfs built without).
        bool keepsACLs()
        {
            // Adds an entry to the temporary folder itself; setACL returns empty text on success,
            // so any message means ACLs are not kept.
            return setACL(folder.path(), { "-m", std::string("u:") + someoneElse + ":r" }).empty();
        }

        TemporaryFolder folder;
    };

    TEST_F(TrueCopy, KeepsTheContentTheTimesTheExtendedAttributesAndTheACL)
    {
        if (!keepsACLs())
            GTEST_SKIP() << "the temporary folder keeps no ACLs";
        auto source = folder.createFile("files/report.pdf", "%PDF-1.7 content");
        // A 0644 mode plus an entry of no rights shows that the ACL is copied, not just the mode
        // bits.
        ASSERT_EQ(::chmod(source.c_str(), 0644), 0);
        ASSERT_TRUE(setAttribute(source, "user.xdg.tags", "taxes,2001"));
        ASSERT_TRUE(setAttribute(source, "user.xdg.origin.url", "https://example.org/report"));
        // Everyone may read it, except one person.
        ASSERT_EQ(setACL(source, { "-m", std::string("u:") + someoneElse + ":---" }), "");
        setTimes(source);

        auto copy = backUp({ "report.pdf" }) / "0_report.pdf";
        expectTimesOf2001(copy);
        EXPECT_EQ(readFile(copy), "%PDF-1.7 content");
        EXPECT_EQ(attributeOf(copy, "user.xdg.tags"), "taxes,2001");
        EXPECT_EQ(attributeOf(copy, "user.xdg.origin.url"), "https://example.org/report");
        EXPECT_EQ(aclOf(copy), aclOf(source));
        // Besides equality, the denying entry itself must be present, so an ACL lost from both
        // sides would not pass.
        EXPECT_NE(aclOf(copy).find(std::string("user:") + someoneElse + ":---"), std::string::npos);
        EXPECT_EQ(modeOf(copy), 0644);
    }

    TEST_F(TrueCopy, AnACLMaskWiderThanTheOwningGroupStaysAMask)
    {
        if (!keepsACLs())
            GTEST_SKIP() << "the temporary folder keeps no ACLs";
        // Shown as 0660, but only one other person may read and write it: not its group.
        auto source = folder.createFile("files/shared.txt", "for one colleague");
        // With an extended ACL the group bits of the mode show the mask, rw, not the owning
        // group's ---, which is why the mode reads 0660.
        ASSERT_EQ(
            setACL(source,
                { "--set", std::string("u::rw,g::---,o::---,m::rw,u:") + someoneElse + ":rw" }),
            "");
        ASSERT_EQ(modeOf(source), 0660);

        auto copy = backUp({ "shared.txt" }) / "0_shared.txt";
        // A copy given only the mode would let the owning group read and write; its ACL must keep
        // group::--- under the rw mask.
        EXPECT_EQ(modeOf(copy), 0660);
        EXPECT_EQ(aclOf(copy), aclOf(source));
        EXPECT_NE(aclOf(copy).find("group::---"), std::string::npos) << aclOf(copy);
    }

    TEST_F(TrueCopy, ModesAreKeptWithoutTheSetIDBits)
    {
        struct Case {
            mode_t original;
            mode_t copied;
        };
        // Each case pairs a mode set on an original with the mode its copy must have: the
        // set-user-ID and set-group-ID bits go, sticky and permission bits stay, so 06711 becomes
        // 0711.
        const Case cases[] = {
            { 04755, 0755 }, // a set-user-ID program
            { 02755, 0755 }, // a set-group-ID program
            { 06711, 0711 },
            { 02644, 0644 }, // set-group-ID without execution
            { 01644, 01644 }, // the sticky bit grants nothing
            { 0600, 0600 },
            { 0444, 0444 },
            { 0640, 0640 },
        };
        std::vector<std::string> names;
        for (const auto& item : cases) {
            // Names use the mode's decimal value, so 04755 gives mode-2541.
            names.push_back("mode-" + std::to_string(item.original));
            auto source = folder.createFile("files/" + names.back(), "#!/bin/sh\n");
            ASSERT_EQ(::chmod(source.c_str(), item.original), 0);
            ASSERT_EQ(modeOf(source), static_cast<int>(item.original));
        }
        // All cases go in one batch, so the copy for cases[index] is found with copyName at that
        // same index.
        auto batch = backUp(names);
        for (std::size_t index = 0; index < std::size(cases); ++index)
            EXPECT_EQ(modeOf(batch / backup::copyName(index, names[index])),
                static_cast<int>(cases[index].copied))
                << names[index];
    }

    TEST_F(TrueCopy, WhatItsFolderPassesOnGrantsNothingTheOriginalDidNot)
    {
        if (!keepsACLs())
            GTEST_SKIP() << "the temporary folder keeps no ACLs";
        auto source = folder.createFile("files/private.txt", "mine");
        auto sourceFolder = folder.createFolder("files/album");
        folder.createFile("files/album/inside.txt", "also mine");
        ASSERT_EQ(::chmod(source.c_str(), 0600), 0);
        ASSERT_EQ(::chmod(sourceFolder.c_str(), 0700), 0);
        // A user's own default ACL above sorvik's data folder, granting someone everything.
        folder.createFolder("Backups");
        ASSERT_EQ(
            setACL(folder / "Backups", { "-d", "-m", std::string("u:") + someoneElse + ":rwx" }),
            "");

        auto batch = backUp({ "private.txt", "album" });
        // Copies must carry exactly their originals' ACLs, with no entry inherited from the
        // Backups default.
        EXPECT_EQ(aclOf(batch / "0_private.txt"), aclOf(source));
        EXPECT_EQ(modeOf(batch / "0_private.txt"), 0600);
        EXPECT_EQ(aclOf(batch / "1_album"), aclOf(sourceFolder));
        EXPECT_EQ(
            aclOf(batch / "1_album" / "inside.txt"), aclOf(folder / "files/album/inside.txt"));
        // The batch folder is 0700 and its ACL mask ---, so whatever entry it inherits grants
        // nothing.
        EXPECT_EQ(modeOf(batch), 0700);
        auto batchACL = aclOf(batch);
        EXPECT_NE(batchACL.find("mask::---"), std::string::npos) << batchACL;
    }

    TEST_F(TrueCopy, AFolderIsCopiedWholeWithItsOwnAttributesSetLast)
    {
        // Recorded once so the ACL steps run only where ACLs work, while the rest of the checks
        // run everywhere.
        bool hasACLs = keepsACLs();
        auto album = folder.createFolder("files/album");
        folder.createFile("files/album/photo.jpg", "jpeg");
        folder.createFolder("files/album/locked");
        folder.createFile("files/album/locked/raw.dng", "raw");
        // A relative symbolic link, which the copy must keep as a link with the same target, not
        // follow.
        fs::create_symlink("photo.jpg", album / "cover.jpg");
        ASSERT_TRUE(setAttribute(album, "user.xdg.comment", "summer"));
        if (hasACLs) {
            ASSERT_EQ(setACL(album, { "-d", "-m", std::string("u:") + someoneElse + ":rx" }), "");
        }
        // locked is read-only, so a copy must fill it before giving it this mode, and pruning must
        // still be able to remove it.
        ASSERT_EQ(::chmod((album / "locked").c_str(), 0555), 0);
        // 02750 sets set-group-ID on the folder, which the copy must drop to 0750.
        ASSERT_EQ(::chmod(album.c_str(), 02750), 0);
        // Times are set after every entry is made, since making an entry in a folder changes that
        // folder's modification time; the copy must likewise set a folder's times after filling
        // it.
        setTimes(album / "cover.jpg", AT_SYMLINK_NOFOLLOW);
        setTimes(album / "locked");
        setTimes(album);

        auto copy = backUp({ "album" }) / "0_album";
        // Before anything is read: reading sets the time it was last read.
        expectTimesOf2001(copy);
        expectTimesOf2001(copy / "locked");
        expectTimesOf2001(copy / "cover.jpg");
        EXPECT_EQ(readFile(copy / "photo.jpg"), "jpeg");
        EXPECT_EQ(readFile(copy / "locked" / "raw.dng"), "raw");
        EXPECT_EQ(fs::read_symlink(copy / "cover.jpg"), "photo.jpg");
        EXPECT_EQ(modeOf(copy), 0750) << "without its set-group-ID bit";
        EXPECT_EQ(modeOf(copy / "locked"), 0555);
        EXPECT_EQ(attributeOf(copy, "user.xdg.comment"), "summer");
        if (hasACLs) {
            EXPECT_EQ(aclOf(copy), aclOf(album)) << "the default ACL too";
        }

        // A backup holding a read-only folder still goes when it is old enough.
        RenameExecutor::pruneBackups(FileURL((folder / "Backups").string(), true),
            Date::fromUnixSeconds(Date::now().unixSeconds() + 86400));
        // A prune date 86400 seconds ahead makes the batch old enough, so its whole folder,
        // read-only locked included, must be gone.
        EXPECT_FALSE(fs::exists(copy.parent_path()));
    }

    TEST_F(TrueCopy, OnAVolumeWithoutAttributesTheCopyKeepsWhatItCanAndGivesNoMore)
    {
        if (!keepsACLs())
            GTEST_SKIP() << "the temporary folder keeps no ACLs";
        // A bindfs mount with --xattr-none refuses extended attributes, and with them the ACLs
        // stored in them.
        testing::BindfsMount volume({ "--xattr-none" });
        if (!volume.isMounted())
            GTEST_SKIP() << volume.whyNot();
        auto source = folder.createFile("files/shared.txt", "for one colleague");
        ASSERT_TRUE(setAttribute(source, "user.xdg.tags", "work"));
        ASSERT_EQ(setACL(source,
                      { "--set", std::string("u::rw,g::r,o::---,m::rw,u:") + someoneElse + ":rw" }),
            "");
        setTimes(source);

        // The batch goes onto that mount, so the copy can take neither the tags nor the ACL.
        auto copy = backUp({ "shared.txt" }, volume.mount() / "Backups") / "0_shared.txt";
        expectTimesOf2001(copy);
        EXPECT_EQ(readFile(copy), "for one colleague");
        EXPECT_FALSE(attributeOf(copy, "user.xdg.tags"));
        // The owning group may read it, as its ACL said; the mask's write was for another.
        EXPECT_EQ(modeOf(copy), 0640);
    }

    TEST_F(TrueCopy, ACopyThatCannotBeMadeFailsSayingWhy)
    {
        folder.createFile("files/a.txt", "a");
        folder.createFile("Backups/taken", "taken");
        // A named pipe, which the copier refuses with EINVAL.
        ASSERT_EQ(::mkfifo((folder / "files/pipe").c_str(), 0600), 0);
        struct Case {
            const char* source;
            const char* copy;
            int error;
        };
        // Target already there (EEXIST), source a pipe (EINVAL), source missing (ENOENT), target's
        // folder missing (ENOENT); each message must name both paths before its reason.
        for (const auto& item : { Case { "files/a.txt", "Backups/taken", EEXIST },
                 Case { "files/pipe", "Backups/pipe", EINVAL },
                 Case { "files/gone.txt", "Backups/gone.txt", ENOENT },
                 Case { "files/a.txt", "Backups/missing/a.txt", ENOENT } }) {
            try {
                // A BackupCopier made on the Backups folder copies this one item, without a batch.
                BackupCopier(folder / "Backups").copyItem(folder / item.source, folder / item.copy);
                ADD_FAILURE() << item.source << " was copied";
            } catch (const FileSystemError& error) {
                EXPECT_EQ(error.code(), item.error) << item.source;
                EXPECT_TRUE(std::string(error.what())
                                .starts_with("Couldn't copy \"" + (folder / item.source).string()
                                    + "\" to \"" + (folder / item.copy).string() + "\": "))
                    << error.what();
            }
        }
        // The file already at the target must be left as it was.
        EXPECT_EQ(readFile(folder / "Backups/taken"), "taken");
    }

    TEST_F(TrueCopy, ACopyIsNeverMoreReadableThanItsOriginalWhileItIsMade)
    {
        if (!keepsACLs())
            GTEST_SKIP() << "the temporary folder keeps no ACLs";
        auto source = folder.createFile("files/diary.txt", std::string(1 << 20, 'x'));
        ASSERT_EQ(::chmod(source.c_str(), 0644), 0);
        ASSERT_EQ(setACL(source, { "-m", std::string("u:") + someoneElse + ":---" }), "");
        folder.createFolder("Backups");
        // Backups gets a default entry granting someoneElse everything, which a new batch folder
        // and its copies would inherit.
        ASSERT_EQ(
            setACL(folder / "Backups", { "-d", "-m", std::string("u:") + someoneElse + ":rwx" }),
            "");
        int modeWhileCopied = -1;
        std::string aclWhileCopied;
        fs::path batch = folder / "Backups" / Uuid::random().text();
        fs::path copy = batch / "0_diary.txt";
        // The first read of the original's content holds the copy between its making and its
        // last step.
        std::atomic<bool> held { false };
        // FAN_ACCESS_PERM holds each read of source until the callback returns, so the copy's mode
        // and ACL are read while copying is under way.
        testing::FanotifyGate gate(source, FAN_ACCESS_PERM, [&](pid_t) {
            // Only the first read records; exchange keeps that true whichever thread the callback
            // runs on.
            if (held.exchange(true))
                return;
            modeWhileCopied = modeOf(copy);
            aclWhileCopied = aclOf(copy);
        });
        if (!gate.unavailable().empty())
            GTEST_SKIP() << gate.unavailable();

        backup::write(FileURL(batch.string(), true),
            { { FileURL(source.string()), FileURL((folder / "files/new.txt").string()) } });
        ASSERT_TRUE(held);
        // While being made, the copy is 0600 with mask ---, tighter than the 0644 original and
        // shutting out the inherited entry; only at the end does it get the original's ACL.
        EXPECT_EQ(modeWhileCopied, 0600);
        EXPECT_NE(aclWhileCopied.find("mask::---"), std::string::npos) << aclWhileCopied;
        EXPECT_EQ(aclOf(copy), aclOf(source));
    }

    TEST_F(TrueCopy, AFileCapabilityIsNotCopied)
    {
        auto source = folder.createFile("files/ping",
            "\x7f"
            "ELF");
        ASSERT_EQ(::chmod(source.c_str(), 0755), 0);
        vfs_cap_data capability {};
        // A revision 2 capability granting CAP_NET_RAW, marked effective; setting it needs the
        // superuser, hence the skip below.
        capability.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
        capability.data[0].permitted = 1u << CAP_NET_RAW;
        if (::setxattr(source.c_str(), "security.capability", &capability, XATTR_CAPS_SZ_2, 0) != 0)
            GTEST_SKIP() << "only the superuser can give a file a capability: "
                         << std::strerror(errno);
        ASSERT_TRUE(setAttribute(source, "user.note", "kept"));

        auto copy = backUp({ "ping" }) / "0_ping";
        // The capability must not be copied, while a user attribute on the same file is.
        EXPECT_FALSE(attributeOf(copy, "security.capability"));
        EXPECT_EQ(attributeOf(copy, "user.note"), "kept");
        EXPECT_EQ(modeOf(copy), 0755);
    }

    /// As the person in the ACL, or in the group, would try to read the copy, were the backup
    /// folder open to them.
    class TrueCopyAsAnotherUser : public TrueCopy {
    protected:
        // Needs a second local account and ACL support; the temporary folder and files are opened
        // to 0755 so the other user can reach the originals to show what they may read.
        void SetUp() override
        {
            if (!other.whyNot().empty())
                GTEST_SKIP() << other.whyNot();
            if (!keepsACLs())
                GTEST_SKIP() << "the temporary folder keeps no ACLs";
            ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
            folder.createFolder("files");
            ASSERT_EQ(::chmod((folder / "files").c_str(), 0755), 0);
        }

        /// The batch folder of a backup, opened to everyone after the fact.
        fs::path openedBackup(const std::vector<std::string>& names)
        {
            // The backup folders are opened only after the copy is made, so what the other user
            // meets is the copies' own permissions.
            auto batch = backUp(names);
            for (const auto& path : { folder / "Backups", batch })
                EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
            return batch;
        }

        testing::OtherLocalUser other;
    };

    TEST_F(TrueCopyAsAnotherUser, ThePersonAnACLShutsOutCannotReadTheCopy)
    {
        auto open = folder.createFile("files/open.txt", "for everyone");
        auto source = folder.createFile("files/closed.txt", "not for one person");
        for (const auto& path : { open, source })
            ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        // The other user's own entry denies them; the two asserts below confirm this setup before
        // any copy is checked.
        ASSERT_EQ(setACL(source, { "-m", "u:" + other.name() + ":---" }), "");
        ASSERT_EQ(other.openError(open), 0) << "the other user cannot read a readable file";
        ASSERT_EQ(other.openError(source), EACCES);

        auto batch = openedBackup({ "open.txt", "closed.txt" });
        EXPECT_EQ(other.openError(batch / "0_open.txt"), 0);
        EXPECT_EQ(other.openError(batch / "1_closed.txt"), EACCES);
    }

    TEST_F(TrueCopyAsAnotherUser, TheOwningGroupCannotReadACopyItsEntryDenied)
    {
        auto source = folder.createFile("files/shared.txt", "for one colleague");
        // The file goes to root with the other user's group, whose g::--- entry denies it though
        // the mode shows 0660.
        ASSERT_EQ(::chown(source.c_str(), 0, other.gid()), 0);
        ASSERT_EQ(setACL(source, { "--set", "u::rw,g::---,o::---,m::rw,u:54321:rw" }), "");
        ASSERT_EQ(modeOf(source), 0660);
        ASSERT_EQ(other.openError(source), EACCES);

        auto batch = openedBackup({ "shared.txt" });
        auto copy = batch / "0_shared.txt";
        // The copy is root's, and its group root's: give it the original's to ask the question.
        ASSERT_EQ(::chown(copy.c_str(), 0, other.gid()), 0);
        EXPECT_EQ(other.openError(copy), EACCES);
    }

    TEST_F(TrueCopyAsAnotherUser, ACopyInAnotherGroupGivesThatGroupNoMoreThanOthersHad)
    {
        // The copies are the superuser's, in the superuser's group: its members were only
        // others to these files.
        auto plain = folder.createFile("files/plain.txt", "for the team");
        auto withACL = folder.createFile("files/acl.txt", "for the team and one more");
        for (const auto& path : { plain, withACL })
            ASSERT_EQ(::chown(path.c_str(), other.uid(), other.gid()), 0);
        // plain lets its group read and write; since that group is only "others" to the copy, 0664
        // becomes 0644.
        ASSERT_EQ(::chmod(plain.c_str(), 0664), 0);
        // With an ACL, the copy's group entry falls to the others' r, while the named entry keeps
        // rw.
        ASSERT_EQ(setACL(withACL, { "--set", "u::rw,g::rw,o::r,m::rw,u:54321:rw" }), "");

        auto batch = openedBackup({ "plain.txt", "acl.txt" });
        EXPECT_EQ(modeOf(batch / "0_plain.txt"), 0644);
        auto acl = aclOf(batch / "1_acl.txt");
        EXPECT_NE(acl.find("group::r--"), std::string::npos) << acl;
        EXPECT_NE(acl.find("user:54321:rw-"), std::string::npos) << acl;
    }

    TEST_F(TrueCopyAsAnotherUser, ASetUserIDProgramOfAnotherUsersIsNoneOfTheSuperusers)
    {
        auto program = folder.createFile("files/tool", "#!/bin/sh\nid\n");
        ASSERT_EQ(::chown(program.c_str(), other.uid(), other.gid()), 0);
        ASSERT_EQ(::chmod(program.c_str(), 04755), 0);

        auto copy = openedBackup({ "tool" }) / "0_tool";
        struct stat status { };
        ASSERT_EQ(::stat(copy.c_str(), &status), 0);
        // The copy must stay with the running user, lose set-user-ID, and remain readable by the
        // other user.
        EXPECT_EQ(status.st_uid, ::geteuid()) << "never given away";
        EXPECT_EQ(status.st_mode & 07777, 0755u);
        EXPECT_EQ(other.openError(copy), 0) << "as readable as its original";
    }

} // namespace
} // namespace sorvik
