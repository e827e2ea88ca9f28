// What sorvik keeps about the user's files is the user's alone: its folders 0700 and its files
// 0600 whoever writes them and whatever the umask, earlier versions' folders tightened at start,
// and nothing outside its own folders changed.
#include "app/store/stored_folders.h"

#include "app/store/folder_access_manager.h"
#include "app/store/history_file.h"
#include "app/store/json_files.h"
#include "app/store/saved_session.h"
#include "app/store/stored_file.h"
#include "app/store/user_defaults.h"
#include "engine/apply/backup_folder.h"
#include "engine/model/uuid.h"
#include "tests/support/file_attributes.h"
#include "tests/support/temporary_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using testing::modeOf;
    using testing::ScopedUmask;
    namespace fs = std::filesystem;

    /// Every folder below `root` (itself included) and every file in them, with its mode:
    /// what another user would find readable, were the path open to them.
    std::vector<std::pair<fs::path, int>> everythingBelow(const fs::path& root)
    {
        // The root goes in by hand because recursive_directory_iterator yields only what lies
        // below the folder it starts from, never that folder itself. It does not descend into
        // links to folders by default, so a link is listed once, as itself.
        std::vector<std::pair<fs::path, int>> found { { root, modeOf(root) } };
        for (const auto& entry : fs::recursive_directory_iterator(root))
            found.emplace_back(entry.path(), modeOf(entry.path()));
        return found;
    }

    // Every entry must be 0700 if it is a folder and 0600 otherwise. symlink_status decides which,
    // so a link to a folder counts as a link, not as a folder. The path is streamed into each
    // failure, so the report names the entry whose mode is wrong.
    void expectPrivate(const fs::path& root)
    {
        for (const auto& [path, mode] : everythingBelow(root)) {
            bool isFolder = fs::is_directory(fs::symlink_status(path));
            EXPECT_EQ(mode, isFolder ? 0700 : 0600) << path;
        }
    }

    // Gives HistoryFile::insert one complete record: a single rename move and a fingerprint keyed
    // by that move's destination path. Each call gets a new random id.
    HistoryRecord aRecord()
    {
        HistoryRecord record;
        record.id = Uuid::random();
        record.date = Date::now();
        record.moves = { RenameMove { FileURL("/a/x.txt"), FileURL("/a/y.txt") } };
        record.fingerprints["/a/y.txt"] = FileFingerprint(1, Date::now(), 2);
        return record;
    }

    /// The umask that gives others the most, and the usual one.
    class StoredFilesUnder : public ::testing::TestWithParam<mode_t> {
    protected:
        // gtest builds a new fixture for every test and every umask, so each run gets its own
        // IsolatedHome. It provides the data folder, config folder and path that the tests set up
        // and check.
        testing::IsolatedHome home;
    };

    // Each test runs twice, once under umask 0 and once under 022. The lambda names the runs
    // NoUmask and Umask022 in place of gtest's numeric suffixes.
    INSTANTIATE_TEST_SUITE_P(Umasks, StoredFilesUnder, ::testing::Values(0, 022),
        [](const auto& umask) { return umask.param == 0 ? "NoUmask" : "Umask022"; });

    // The data folder is first opened to 0755 so the end of the test can show that the writers
    // leave the user's own folder alone. The config home points two folders deep into a path that
    // does not exist, so the settings writer must make both folders. The folder made on the way
    // must come out 0700 even under umask 0.
    TEST_P(StoredFilesUnder, EveryWriterMakesItsFolderAndFileTheUsersAlone)
    {
        // XDG_DATA_HOME and XDG_CONFIG_HOME themselves are the user's: one there and open,
        // one missing and made on the way.
        ASSERT_EQ(::chmod(home.dataFolder().c_str(), 0755), 0);
        auto configHome = home.path() / "config-made-on-the-way" / "config";
        ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        // This is a real folder for FolderAccessManager to grant. The grants writer's output is
        // checked below as bookmarks.plist in the application folder.
        testing::TemporaryFolder granted;
        struct Writer {
            const char* what;
            std::function<void()> write;
        };
        // Each entry is one way the app stores something, paired with a label. The label goes into
        // SCOPED_TRACE, so a failed expectation inside a writer, such as the history insert's
        // ASSERT_TRUE, names the writer that was running.
        const std::vector<Writer> writers = {
            { "presets", [] { JSONFiles::save(SavedPresets {}, SavedPresets::fileName); } },
            { "the session",
                [] {
                    JSONFiles::saveDocument(json::Json::object(), SavedSession::fileName,
                        JSONFiles::applicationFolder());
                } },
            { "the history", [] { ASSERT_TRUE(HistoryFile::insert(aRecord())); } },
            { "a cache",
                [] {
                    // The cache goes through writeAtomically with its default access. The exported
                    // preset in the next test instead passes Access::asUmaskAllows.
                    StoredFile::writeAtomically(JSONFiles::savedPath("metadata-cache.json"), "{}");
                } },
            { "the grants",
                [&] {
                    FolderAccessManager manager;
                    manager.grant(FileURL(granted.path().string(), true));
                } },
            { "the settings", [] { UserDefaults::setBool(UserDefaults::backupEnabledKey, true); } },
            { "a backup",
                [&] {
                    // This makes one backup batch in a folder named by a fresh Uuid under
                    // applicationFolder/Backups. The true marks the URL as a folder, and the empty
                    // list writes no files into it.
                    backup::write(
                        FileURL((JSONFiles::applicationFolder() / "Backups" / Uuid::random().text())
                                    .string(),
                            true),
                        {});
                } },
        };
        for (const auto& writer : writers) {
            // The mask is set inside the loop, so its scope covers one writer at a time and ends
            // before the checks below.
            ScopedUmask mask(GetParam());
            SCOPED_TRACE(writer.what);
            writer.write();
        }

        EXPECT_EQ(modeOf(home.dataFolder()), 0755) << "the user's own folder";
        EXPECT_EQ(modeOf(home.path() / "config-made-on-the-way"), 0700);
        // The listed files must exist before expectPrivate runs, because that check only visits
        // what is present and would pass on an empty folder. The history writer accounts for two
        // of them: history.json and history.index.
        for (const char* name : { "presets.json", "last-session.json", "history.json",
                 "history.index", "metadata-cache.json", "bookmarks.plist", "Backups" })
            EXPECT_TRUE(fs::exists(JSONFiles::applicationFolder() / name)) << name;
        expectPrivate(JSONFiles::applicationFolder());
        expectPrivate(configHome);
        EXPECT_TRUE(fs::exists(configHome / "sorvik" / "sorvik.conf"));
        EXPECT_EQ(UserDefaults::boolValue(UserDefaults::backupEnabledKey), true);
    }

    // With asUmaskAllows the export follows the umask like any other file the user makes. Under
    // NoUmask that is 0666 & ~0 = 0666, and under Umask022 it is 0666 & ~022 = 0644.
    TEST_P(StoredFilesUnder, APresetTheUserExportsIsAsReadableAsTheirOtherFiles)
    {
        auto exported = home.path() / "Holiday.twpreset";
        {
            ScopedUmask mask(GetParam());
            StoredFile::writeAtomically(exported, "{}", StoredFile::Access::asUmaskAllows);
        }
        EXPECT_EQ(modeOf(exported), static_cast<int>(0666 & ~GetParam()));
    }

    /// Folders and files as an earlier version left them under the umask 022.
    class EarlierVersion : public ::testing::Test {
    protected:
        // This builds the layout before tightening: a backup batch named by a random Uuid under
        // Backups, a settings folder, and files that each hold "x". It also makes elsewhere.txt
        // outside the app's folders, as a link target for the test below. The modes are set with
        // chmod rather than left to the test runner's umask.
        void SetUp() override
        {
            data = JSONFiles::applicationFolder();
            settings = home.configFolder() / "sorvik";
            batch = data / "Backups" / Uuid::random().text();
            fs::create_directories(batch);
            fs::create_directories(settings);
            for (const auto& file : { data / "history.json", data / "presets.json",
                     data / "watch-log.json", data / "bookmarks.plist", batch / "manifest.json",
                     batch / "0_open.txt", batch / "1_private.txt", settings / "sorvik.conf",
                     home.path() / "elsewhere.txt" })
                std::ofstream(file) << "x";
            for (const auto& folder :
                { home.dataFolder(), home.configFolder(), data, data / "Backups", batch, settings })
                ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
            for (const auto& file :
                { data / "history.json", data / "presets.json", data / "watch-log.json",
                    data / "bookmarks.plist", batch / "manifest.json", batch / "0_open.txt",
                    settings / "sorvik.conf", home.path() / "elsewhere.txt" })
                ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
            // A copy keeps its original's mode, as a true copy does.
            ASSERT_EQ(::chmod((batch / "1_private.txt").c_str(), 0640), 0);
        }

        testing::IsolatedHome home;
        fs::path data;
        fs::path settings;
        fs::path batch;
    };

    // linked.json is a link inside the data folder that points at elsewhere.txt. Tightening must
    // not follow it, so the target keeps 0644. The home's data and config folders also stay 0755.
    // In the batch, manifest.json is tightened to 0600, while 0_open.txt and 1_private.txt keep
    // 0644 and 0640.
    TEST_F(EarlierVersion, ItsFoldersAndFilesAreTightenedAndNothingElse)
    {
        fs::create_symlink(home.path() / "elsewhere.txt", data / "linked.json");
        StoredFolders::tighten();

        EXPECT_EQ(modeOf(home.dataFolder()), 0755);
        EXPECT_EQ(modeOf(home.configFolder()), 0755);
        for (const auto& folder : { data, data / "Backups", batch, settings })
            EXPECT_EQ(modeOf(folder), 0700) << folder;
        for (const auto& file :
            { data / "history.json", data / "presets.json", data / "watch-log.json",
                data / "bookmarks.plist", batch / "manifest.json", settings / "sorvik.conf" })
            EXPECT_EQ(modeOf(file), 0600) << file;
        EXPECT_EQ(modeOf(batch / "0_open.txt"), 0644) << "a copy keeps its original's mode";
        EXPECT_EQ(modeOf(batch / "1_private.txt"), 0640);
        EXPECT_EQ(modeOf(home.path() / "elsewhere.txt"), 0644) << "a link is not followed";
    }

    // Here the data folder itself is a link to moved-data. Unlike linked.json above, this link is
    // followed, and the checks look at the real folder it leads to.
    TEST_F(EarlierVersion, ADataFolderThatIsALinkIsTightenedWhereItLeads)
    {
        auto moved = home.path() / "moved-data";
        fs::rename(data, moved);
        fs::create_directory_symlink(moved, data);
        StoredFolders::tighten();

        EXPECT_EQ(modeOf(moved), 0700);
        EXPECT_EQ(modeOf(moved / "history.json"), 0600);
        EXPECT_EQ(modeOf(moved / "Backups"), 0700);
    }

    // If none of the app's folders exist, tighten returns without throwing and creates neither the
    // data folder nor the sorvik config folder.
    TEST(StoredFolders, NothingThereIsNoFailureAndMakesNothing)
    {
        testing::IsolatedHome home;
        StoredFolders::tighten();
        EXPECT_FALSE(fs::exists(JSONFiles::applicationFolder()));
        EXPECT_FALSE(fs::exists(home.configFolder() / "sorvik"));
    }

} // namespace
} // namespace sorvik
