// What the `sorvik` program keeps about the user's files, as another user of the machine meets
// it: the paths of every renamed file, the presets, the settings and the backed-up copies of
// files the user kept private.
#include "app/store/json_files.h"
#include "app/store/user_defaults.h"
#include "engine/model/uuid.h"
#include "tests/app/automation/sorvik_program_fixture.h"
#include "tests/support/file_attributes.h"
#include "tests/support/local_user.h"
#include "tests/support/temporary_folder.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using testing::modeOf;
    namespace fs = std::filesystem;

    /// The user's home and files open to others as homes often are, and a second user who
    /// tries to read what sorvik keeps there.
    class SorvikAsAnotherUserMeetsIt : public testing::SorvikProgram {
    protected:
        // Home, data, config and files folders are all opened to 0755. A later EACCES can then
        // come only from the modes sorvik gives its own files, not from a closed folder above
        // them.
        void SetUp() override
        {
            if (!other.whyNot().empty())
                GTEST_SKIP() << other.whyNot();
            for (const auto& folder :
                { home.path(), home.dataFolder(), home.configFolder(), files.path() })
                ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
            files.createFile("open.txt", "for everyone");
            ASSERT_EQ(::chmod((files / "open.txt").c_str(), 0644), 0);
            // This baseline shows that the other user can read at all, so each EACCES later is a
            // real refusal.
            ASSERT_EQ(other.openError(files / "open.txt"), 0)
                << "the other user cannot even read what is open to all";
        }

        /// Everything below sorvik's data and settings folders, the folders themselves too.
        static std::vector<fs::path> everythingSorvikKeeps()
        {
            std::vector<fs::path> found;
            // There are two roots, sorvik's data folder and the folder that holds its settings
            // file.
            for (const auto& root : { JSONFiles::applicationFolder(),
                     fs::path(UserDefaults::path().toStdString()).parent_path() }) {
                // The roots themselves are listed too, so the modes of the folders are checked as
                // well as the files in them.
                found.push_back(root);
                for (const auto& entry : fs::recursive_directory_iterator(root))
                    found.push_back(entry.path());
            }
            return found;
        }

        void expectNothingReadable()
        {
            auto kept = everythingSorvikKeeps();
            // More than five entries proves the walk found the presets, history and backups rather
            // than passing over empty folders.
            EXPECT_GT(kept.size(), 5u);
            for (const auto& path : kept)
                EXPECT_EQ(other.openError(path), EACCES) << path;
        }

        testing::OtherLocalUser other;
    };

    TEST_F(SorvikAsAnotherUserMeetsIt, NothingSorvikKeepsIsReadableWhateverTheUmask)
    {
        files.createFolder("private");
        files.createFile("private/d.txt", "secret");
        // The file is open to all but its folder is not. The backup copy keeps the file's 0644, so
        // only the folders sorvik makes can keep it from others.
        ASSERT_EQ(::chmod((files / "private").c_str(), 0700), 0);
        ASSERT_EQ(::chmod((files / "private/d.txt").c_str(), 0644), 0);
        // With umask 0, anything sorvik makes without setting its mode explicitly would be open to
        // everyone.
        testing::ScopedUmask mask(0);
        grantFiles(); // the program makes the data folder
        savePreset("Suffix", { pattern("{name}-x") });
        // Backups are on, so the rename copies d.txt into a batch folder under Backups.
        UserDefaults::setBool(UserDefaults::backupEnabledKey, true);
        {
            auto renamed = sorvik({ "rename", "--preset", "Suffix", "--apply", "private/d.txt" });
            ASSERT_EQ(renamed.status, 0) << renamed.err;
            EXPECT_EQ(sorvik({ "presets" }).status, 0);
        }
        auto backups = JSONFiles::applicationFolder() / "Backups";
        // One applied batch gives exactly one backup folder.
        ASSERT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator()), 1);
        auto copy = fs::directory_iterator(backups)->path() / "0_d.txt";
        ASSERT_EQ(testing::readFile(copy), "secret");

        expectNothingReadable();
        EXPECT_EQ(other.openError(copy), EACCES);
        for (const auto& path : everythingSorvikKeeps()) {
            // The copy alone keeps 0644. It is still closed to the other user because every folder
            // above it is 0700.
            if (path == copy)
                EXPECT_EQ(modeOf(path), 0644) << "a copy keeps its original's mode";
            else
                EXPECT_EQ(modeOf(path), fs::is_directory(path) ? 0700 : 0600) << path;
        }
    }

    // Files laid out with open modes, 0755 folders and 0644 files, must be narrowed by any run,
    // even a command that only reads the presets.
    TEST_F(SorvikAsAnotherUserMeetsIt, WhatAnEarlierVersionLeftOpenIsClosedAtTheNextStart)
    {
        auto data = JSONFiles::applicationFolder();
        auto batch = data / "Backups" / Uuid::random().text();
        auto settings = fs::path(UserDefaults::path().toStdString()).parent_path();
        fs::create_directories(batch);
        fs::create_directories(settings);
        std::ofstream(data / "history.json") << "[]";
        std::ofstream(data / "presets.json") << R"({"schemaVersion":1,"presets":[]})";
        std::ofstream(batch / "manifest.json") << "[]";
        std::ofstream(batch / "0_d.txt") << "secret";
        std::ofstream(settings / "sorvik.conf") << "[General]\nbackupEnabled=true\n";
        for (const auto& folder : { data, data / "Backups", batch, settings })
            ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        for (const auto& file : { data / "history.json", data / "presets.json",
                 batch / "manifest.json", batch / "0_d.txt", settings / "sorvik.conf" })
            ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        // Before the run the other user can read the backed-up secret, so what follows shows the
        // program closed it.
        ASSERT_EQ(other.openError(batch / "0_d.txt"), 0);

        auto listed = sorvik({ "presets" });
        ASSERT_EQ(listed.status, 0) << listed.err;
        expectNothingReadable();
        // SetUp opened these folders to 0755. The program narrows only the folders of its own
        // inside them.
        EXPECT_EQ(modeOf(home.dataFolder()), 0755) << "the user's own folder";
        EXPECT_EQ(modeOf(home.configFolder()), 0755) << "the user's own folder";
    }

} // namespace
} // namespace sorvik
