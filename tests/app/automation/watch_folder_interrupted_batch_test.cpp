// A rename batch of another sorvik process killed in the middle of a watched folder: the real
// program, stopped with SIGKILL as it is about to place its fourth file. The watch folder takes
// none of the batch's files for arrivals: it puts the batch back first, as any start of sorvik
// does, or leaves its files alone until it can.
#include "app/automation/watch_folder_store.h"

#include "app/store/batch_recovery.h"
#include "app/store/json_files.h"
#include "engine/apply/rename_journal.h"
#include "tests/app/automation/program_run.h"
#include "tests/app/automation/watch_test_support.h"

#include <QProcess>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    namespace fs = std::filesystem;
    using testing::patternRule;

    class InterruptedBatchInAWatchFolder : public testing::WatchStoreFixture {
    protected:
        static constexpr int fileCount = 10;
        /// The file, in the order the batch places them, that it is killed placing.
        static constexpr int killedAt = 4;

        void SetUp() override
        {
            WatchStoreFixture::SetUp();
            for (int index = 0; index < fileCount; ++index) {
                char name[16];
                std::snprintf(name, sizeof name, "g%05d.txt", index);
                files.createFile("Inbox/" + std::string(name), name);
                sources.emplace_back(name);
            }
            writePresets(
                { preset, Preset("Upper", "folder", "3478F6", { patternRule("{name}-U") }) });
        }

        /// `sorvik rename --preset Upper --apply` over every file, killed with SIGKILL as it is
        /// about to place the file `killedAt` at its new name: the files before it have their
        /// new names, the rest are at temporary names.
        void renameAndKill()
        {
            QStringList arguments { "rename", "--preset", "Upper", "--apply" };
            for (const auto& name : sources)
                arguments.push_back(QString::fromStdString(name));
            testing::RenameGate gate(testing::atFile(killedAt, testing::BatchPhase::placing));
            QProcess process;
            process.setProgram(QStringLiteral(SORVIK_PROGRAM));
            process.setArguments(arguments);
            process.setWorkingDirectory(QString::fromStdString(inbox.string()));
            auto start = testing::startHeld(process, gate);
            if (!start.whyNot.empty())
                GTEST_SKIP() << start.whyNot;
            ASSERT_TRUE(start.isStarted);
            bool isHeld = start.isHeld;
            if (isHeld)
                ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
            ASSERT_TRUE(process.waitForFinished(60'000));
            ASSERT_TRUE(isHeld) << "the batch ended before it was held";
            ASSERT_EQ(process.exitStatus(), QProcess::CrashExit);
            auto all = names();
            auto temporary = std::count_if(all.begin(), all.end(),
                [](const std::string& name) { return name.ends_with(".twtmp"); });
            auto moved = std::count_if(all.begin(), all.end(),
                [](const std::string& name) { return name.ends_with("-U.txt"); });
            ASSERT_EQ(moved, killedAt - 1);
            ASSERT_EQ(temporary, fileCount - moved);
        }

        /// The journal the killed batch left.
        std::optional<fs::path> journal() const
        {
            for (const auto& entry : fs::directory_iterator(JSONFiles::applicationFolder())) {
                if (entry.path().filename().string().starts_with(RenameJournal::fileNamePrefix))
                    return entry.path();
            }
            return std::nullopt;
        }

        /// The log lines that tell of a batch put back as far as it could be.
        std::size_t recoveryLines() const
        {
            auto texts = logTexts();
            return static_cast<std::size_t>(
                std::count_if(texts.begin(), texts.end(), [](const std::string& text) {
                    return text.starts_with("An interrupted rename was put back");
                }));
        }

        std::vector<std::string> sources;
    };

    TEST_F(InterruptedBatchInAWatchFolder, IsPutBackBeforeAnyOfItsFilesIsTakenForAnArrival)
    {
        watch();
        renameAndKill();
        if (HasFatalFailure() || IsSkipped())
            return;
        files.createFile("Inbox/arrived.txt");
        tickAfter(0);
        tickAfter(3);
        tickAfter(3);

        auto expected = sources;
        expected.push_back("arrived-x.txt");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names(), expected);
        EXPECT_FALSE(journal()) << "put back whole";
        EXPECT_EQ(logTexts(), (std::vector<std::string> { "Renamed 1 files · Inbox" }));
        // Nothing is left for the next start to put back or to report.
        EXPECT_EQ(recoverInterruptedBatches(), std::nullopt);
        EXPECT_EQ(names(), expected);
    }

    TEST_F(InterruptedBatchInAWatchFolder, WhatCannotBePutBackYetIsLeftAloneUntilItIs)
    {
        watch();
        renameAndKill();
        if (HasFatalFailure() || IsSkipped())
            return;
        // One staged file's old name is taken since: that file cannot go home yet.
        auto path = journal();
        ASSERT_TRUE(path);
        auto contents = RenameJournal::read(FileURL(path->string()));
        auto staged = std::find_if(contents.batch.entries.begin(), contents.batch.entries.end(),
            [](const RenameJournalEntry& entry) { return fs::exists(entry.temp.path); });
        ASSERT_NE(staged, contents.batch.entries.end());
        auto blocked = *staged;
        std::ofstream(blocked.from.path) << "someone else's";
        files.createFile("Inbox/arrived.txt");

        tickAfter(0);
        for (int tick = 0; tick < 10; ++tick)
            tickAfter(3);
        // Everything else is home; the blocked file stays at its temporary name, said once,
        // and the file in its way is left alone as long as the journal names it.
        ASSERT_TRUE(journal());
        EXPECT_EQ(testing::readFile(blocked.temp.path), blocked.from.lastPathComponent());
        EXPECT_EQ(testing::readFile(blocked.from.path), "someone else's");
        EXPECT_EQ(recoveryLines(), 1u);
        auto texts = logTexts();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], "Renamed 1 files · Inbox");
        EXPECT_EQ(texts[1],
            "An interrupted rename was put back as far as it could be.\n"
            "Some files could not be restored. They remain at:\n"
                + blocked.temp.path + " (originally " + blocked.from.path + ")");
        for (const auto& name : sources) {
            if (name != blocked.from.lastPathComponent()) {
                ASSERT_EQ(testing::readFile(inbox / name), name);
            }
        }
        EXPECT_TRUE(fs::exists(inbox / "arrived-x.txt"));

        // Out of the way, the file goes home when monitoring starts again.
        fs::remove(blocked.from.path);
        watches->save();
        tickAfter(1);
        tickAfter(3);
        EXPECT_FALSE(journal());
        EXPECT_EQ(testing::readFile(blocked.from.path), blocked.from.lastPathComponent());
        auto expected = sources;
        expected.push_back("arrived-x.txt");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names(), expected);
        EXPECT_EQ(recoveryLines(), 1u);
    }

} // namespace
} // namespace sorvik
