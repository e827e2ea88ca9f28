/*
 * Checks how a request made of files and folders becomes the list of items to add. Given files
 * come first, then each folder's files in natural order, and repeats and paths already listed are
 * dropped. Folders that cannot be read in full are recorded with their errno instead of being
 * passed over silently. These records are turned into one message that names at most ten folders.
 * A request that is stopped gives no result at all.
 */
#include "app/store/file_adding.h"

#include "tests/support/deep_folders.h"
#include "tests/support/temporary_folder.h"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using testing::TemporaryFolder;

    // The path of each item, in the list's order, so whole results can be compared.
    std::vector<std::string> paths(const std::vector<FileItem>& items)
    {
        std::vector<std::string> result;
        for (const auto& item : items)
            result.push_back(item.url.path);
        return result;
    }

    TEST(FileAdding, FolderFilesInFileManagerOrderAfterTheGivenFiles)
    {
        TemporaryFolder files;
        files.createFile("f/b 10.txt");
        files.createFile("f/b 2.txt");
        // Even with hidden files included, .DS_Store does not appear in the expected list.
        files.createFile("f/.DS_Store");
        files.createFile("loose.txt", "abc");
        FileAdding::Request request;
        request.urls
            = { FileURL((files / "loose.txt").string()), FileURL((files / "f").string(), true) };
        request.options.includeHidden = true;
        auto found = FileAdding::collect(request);
        ASSERT_TRUE(found);
        // "b 2" comes before "b 10": the numbers are compared by value, whereas plain byte order
        // would put "1" before "2".
        EXPECT_EQ(paths(found->items),
            (std::vector<std::string> { (files / "loose.txt").string(),
                (files / "f/b 2.txt").string(), (files / "f/b 10.txt").string() }));
        // Three bytes, the size of "abc".
        EXPECT_EQ(found->items[0].size, 3);
        // Order 2 is the third item, counting from the loose file at 0.
        EXPECT_EQ(found->items[2].order, 2);
        // Only the folder counts as scanned; the loose file does not.
        EXPECT_EQ(found->scannedFolders,
            (std::vector<FileURL> { FileURL((files / "f").string(), true) }));
    }

    TEST(FileAdding, ListedPathsAndRepeatsArePassedOver)
    {
        TemporaryFolder files;
        files.createFile("a.txt");
        files.createFile("b.txt");
        FileAdding::Request request;
        auto listed = std::make_shared<std::vector<FileItem>>();
        // "./a.txt" is the same file as a.txt, so a.txt counts as already listed.
        listed->push_back(FileItem(FileURL((files / "./a.txt").string()), true, {}, {}, 0, 0));
        request.listed = listed;
        // b.txt is given twice, once with a trailing slash, and is kept only once.
        request.urls = { FileURL((files / "a.txt").string()), FileURL((files / "b.txt").string()),
            FileURL((files / "b.txt").string() + "/") };
        auto found = FileAdding::collect(request);
        ASSERT_TRUE(found);
        EXPECT_EQ(paths(found->items), std::vector<std::string> { (files / "b.txt").string() });
    }

    TEST(FileAdding, RenamingFoldersListsTheFolderWithoutScanningIt)
    {
        TemporaryFolder files;
        files.createFile("trip/a.jpg");
        FileAdding::Request request;
        request.urls = { FileURL((files / "trip").string(), true) };
        // With folders renamed, the folder itself becomes the one item and its contents are not
        // listed.
        request.renameFolders = true;
        auto found = FileAdding::collect(request);
        ASSERT_TRUE(found);
        EXPECT_TRUE(found->scannedFolders.empty());
        ASSERT_EQ(found->items.size(), 1u);
        EXPECT_TRUE(found->items[0].isDirectory);
    }

    TEST(FileAdding, AStoppedRequestGivesNothing)
    {
        TemporaryFolder files;
        files.createFile("f/a.txt");
        FileAdding::Request request;
        request.urls = { FileURL((files / "f").string(), true) };
        std::stop_source stop;
        // The stop is requested before the call, so collect gives no result and the scan finds
        // nothing.
        stop.request_stop();
        EXPECT_FALSE(FileAdding::collect(request, stop.get_token()));
        EXPECT_TRUE(FileScan::regularFiles(request.urls[0], {}, stop.get_token()).empty());
    }

    TEST(FileAdding, FilesDeeperThanTheLongestPathAreLeftOutAndTheirFolderIsSaid)
    {
        TemporaryFolder files;
        // Folders of 250 bytes, deep enough for the last few levels to lie beyond the longest
        // path, whatever the temporary folder's own length; a file in each.
        const std::string name(250, 'd');
        // For example, with longestPath 4095 and a 20-byte temporary path, (4095 - 20) / 251 = 16,
        // plus 4 gives 20 levels; each level adds 251 bytes, so level 16 is 4036 bytes long and
        // level 17 is 4287.
        auto depth = (FileScan::longestPath - files.path().string().size()) / (name.size() + 1) + 4;
        testing::DeepFolders deep(files.path(), name, depth);
        std::vector<std::string> reachable;
        std::size_t deepestEntered = 0;
        for (std::size_t level = 1; level <= depth; ++level) {
            auto file = deep.createFile(level, "f.txt");
            // The last level whose folder path still fits; its own file may already be too long.
            if (deep.folder(level).size() <= FileScan::longestPath)
                deepestEntered = level;
            if (file.size() <= FileScan::longestPath)
                reachable.push_back(file);
        }
        // These guards show the setup really passes the limit and still leaves several files
        // within reach.
        ASSERT_LT(deepestEntered, depth);
        ASSERT_GT(reachable.size(), 4u);

        FileAdding::Request request;
        request.urls = { FileURL(files.path().string(), true) };
        request.options.includeSubfolders = true;
        auto found = FileAdding::collect(request);
        ASSERT_TRUE(found);
        auto listed = paths(found->items);
        std::sort(listed.begin(), listed.end());
        std::sort(reachable.begin(), reachable.end());
        // (Compared whole: these paths are too long to print.)
        EXPECT_TRUE(listed == reachable) << listed.size() << " listed of " << reachable.size();
        // The deepest folder that could be entered is the one whose content could not all be
        // reached: it is named, with the reason.
        auto expected
            = std::vector<FileScan::UnreadFolder> { { deep.folder(deepestEntered), ENAMETOOLONG } };
        EXPECT_EQ(found->unreadFolders, expected);
        EXPECT_EQ(FileAdding::unreadMessage(found->unreadFolders),
            "Some files were not added.\nPart of the folder \u201C" + deep.folder(deepestEntered)
                + "\u201D could not be read: paths in it are longer than the 4095 bytes the system "
                  "allows.");

        // Without subfolders, nothing deeper is looked at, and nothing is to be said.
        request.options.includeSubfolders = false;
        found = FileAdding::collect(request);
        ASSERT_TRUE(found);
        // The top folder itself holds no files, since every file lies at level 1 or deeper.
        EXPECT_TRUE(found->items.empty());
        EXPECT_TRUE(found->unreadFolders.empty());
        EXPECT_FALSE(FileAdding::unreadMessage(found->unreadFolders));
    }

    TEST(FileAdding, AFolderThatCannotBeOpenedIsSaidNotSkipped)
    {
        // The superuser opens every folder.
        if (::geteuid() == 0)
            GTEST_SKIP() << "run as root: no folder is closed to it";
        TemporaryFolder files;
        files.createFile("f/a.txt");
        files.createFile("f/locked/b.txt");
        files.createFile("closed/c.txt");
        ::chmod((files / "f/locked").c_str(), 0);
        ::chmod((files / "closed").c_str(), 0);
        FileAdding::Request request;
        request.urls
            = { FileURL((files / "f").string(), true), FileURL((files / "closed").string(), true) };
        request.options.includeSubfolders = true;
        auto found = FileAdding::collect(request);
        ::chmod((files / "f/locked").c_str(), 0755);
        ::chmod((files / "closed").c_str(), 0755);
        ASSERT_TRUE(found);
        EXPECT_EQ(paths(found->items), std::vector<std::string> { (files / "f/a.txt").string() });
        // f/locked, found inside the first URL, is reported before the second URL, closed.
        EXPECT_EQ(found->unreadFolders,
            (std::vector<FileScan::UnreadFolder> { { (files / "f/locked").string(), EACCES },
                { (files / "closed").string(), EACCES } }));
    }

    TEST(FileAdding, WhatIsSaidOfAFolderThatCouldNotBeRead)
    {
        struct Case {
            int error;
            const char* said;
        };
        for (const auto& each : {
                 Case {
                     EACCES, "The folder \u201C/a/b\u201D could not be read: Permission denied." },
                 Case { EIO, "The folder \u201C/a/b\u201D could not be read: Input/output error." },
                 Case { ENAMETOOLONG,
                     "Part of the folder \u201C/a/b\u201D could not be read: paths in it are "
                     "longer than the 4095 bytes the system allows." },
                 // Nothing to read there: a link, which walks pass over, or a folder gone or
                 // replaced by a file meanwhile.
                 Case { ELOOP, nullptr },
                 Case { ENOENT, nullptr },
                 Case { ENOTDIR, nullptr },
             }) {
            std::vector<FileScan::UnreadFolder> unread;
            FileScan::noteUnread(unread, "/a/b", each.error);
            // ELOOP, ENOENT and ENOTDIR record nothing and so produce no message.
            if (!each.said) {
                EXPECT_TRUE(unread.empty()) << each.error;
                continue;
            }
            ASSERT_EQ(unread.size(), 1u) << each.error;
            EXPECT_EQ(FileScan::describe(unread[0]), each.said);
        }

        // A long list is cut: the first ten, and how many more.
        std::vector<FileScan::UnreadFolder> many;
        // Twelve folders: /f0 to /f9 are shown, and "2 more folders" covers the rest.
        for (int index = 0; index < 12; ++index)
            many.push_back({ "/f" + std::to_string(index), EACCES });
        auto message = FileAdding::unreadMessage(many);
        ASSERT_TRUE(message);
        EXPECT_TRUE(message->starts_with("Some files were not added.\nThe folder \u201C/f0\u201D"))
            << *message;
        EXPECT_NE(message->find("/f9"), std::string::npos);
        EXPECT_EQ(message->find("/f10"), std::string::npos);
        EXPECT_TRUE(message->ends_with("\n\u2026and 2 more folders.")) << *message;
        many.pop_back();
        // With eleven folders, one is left over and the word is singular.
        EXPECT_TRUE(FileAdding::unreadMessage(many)->ends_with("\n\u2026and 1 more folder."));
    }

    TEST(FileAdding, WithoutListedDropsWhatTheListHolds)
    {
        std::vector<FileItem> found { FileItem(FileURL("/x/a"), true, {}, {}, 0, 0),
            FileItem(FileURL("/x/b"), true, {}, {}, 0, 1) };
        // "/x/./b" is the same path as "/x/b", so only "/x/a" is left.
        std::vector<FileItem> listed { FileItem(FileURL("/x/./b"), true, {}, {}, 0, 0) };
        EXPECT_EQ(
            paths(FileAdding::withoutListed(found, listed)), std::vector<std::string> { "/x/a" });
    }

    TEST(FileAdding, DSStoreIsTheWholeLastComponent)
    {
        // Only a last component that is exactly ".DS_Store" counts; a suffix or a longer name does
        // not.
        EXPECT_TRUE(FileAdding::isDSStore("/a/.DS_Store"));
        EXPECT_TRUE(FileAdding::isDSStore(".DS_Store"));
        EXPECT_FALSE(FileAdding::isDSStore("/a/x.DS_Store"));
        EXPECT_FALSE(FileAdding::isDSStore("/a/.DS_Store2"));
    }

} // namespace
} // namespace sorvik
