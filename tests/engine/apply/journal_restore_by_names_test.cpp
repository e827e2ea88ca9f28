// Batches cut short on a volume whose file numbers may change (FAT, exFAT, FUSE), put back by
// the names their journal recorded and the stage it reached: the numbers the journal holds
// are those of before, and tell nothing there.
#include "engine/apply/journal_recovery.h"
#include "engine/apply/rename_executor.h"
#include "engine/apply/rename_journal.h"
#include "engine/model/uuid.h"
#include "tests/engine/apply/test_file_systems.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temporary_folder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using testing::FailingFileSystem;
    using testing::FileSizeLimit;
    using testing::readFile;
    using testing::TemporaryFolder;
    namespace fs = std::filesystem;

    class BatchByNames : public ::testing::Test {
    protected:
        void SetUp() override { fileSystem.facts = VolumeFacts { false, false }; }

        /// Adds a move of a file whose content is its source's name; its file number is one
        /// the volume no longer gives it.
        void add(const std::string& from, const std::string& to)
        {
            if (!fs::exists(files / from))
                files.createFile(from, from);
            auto source = url(from);
            entries.push_back({ source,
                source.deletingLastPathComponent().appending(
                    "." + Uuid::random().text() + ".twtmp"),
                url(to), 7 + entries.size() });
        }
        FileURL url(const std::string& relative) const
        {
            return FileURL((files / relative).string());
        }
        void move(const FileURL& from, const FileURL& to) const { fs::rename(from.path, to.path); }
        void stage(std::size_t index) const { move(entries[index].from, entries[index].temp); }
        void place(std::size_t index) const { move(entries[index].temp, entries[index].to); }
        void unplace(std::size_t index) const { move(entries[index].to, entries[index].temp); }
        void unstage(std::size_t index) const { move(entries[index].temp, entries[index].from); }
        void stageAll() const
        {
            for (std::size_t index = 0; index < entries.size(); ++index)
                stage(index);
        }

        /// Writes the journal, marks the stages given, and lets it go as a killed process
        /// would.
        void abandonJournal(const std::vector<RenameJournalStage>& stages = {})
        {
            auto journal = RenameJournal::begin(
                journalFolder(), RenameJournalBatch { id, std::nullopt, entries, {} });
            for (auto stage : stages)
                ASSERT_TRUE(journal.mark(stage));
        }
        /// a → b and c → d, the first placed, the second at its temporary name.
        void abandonWithTheFirstPlaced(const std::vector<RenameJournalStage>& stages)
        {
            add("a", "b");
            add("c", "d");
            abandonJournal(stages);
            stage(0);
            stage(1);
            place(0);
        }
        /// No file, journal or record, for the next case of a table.
        void startOver()
        {
            fs::remove_all(data / "sorvik");
            for (const auto& entry : fs::directory_iterator(files.path()))
                fs::remove_all(entry.path());
            entries.clear();
            recorded.clear();
        }
        FileURL journalFolder() const { return FileURL((data / "sorvik").string(), true); }
        bool hasJournal() const
        {
            return fs::exists(data / "sorvik") && !fs::is_empty(data / "sorvik");
        }
        JournalRecovery::Report recover()
        {
            JournalRecovery::Options options;
            options.recordBatch
                = [this](const HistoryRecord& record) { recorded.push_back(record); };
            return RenameExecutor(fileSystem, journalFolder()).recoverInterruptedBatches(options);
        }
        /// Every file by name, with its content.
        std::vector<std::string> listing() const
        {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(files.path()))
                names.push_back(entry.path().filename().string() + "=" + readFile(entry.path()));
            std::sort(names.begin(), names.end());
            return names;
        }

        FailingFileSystem fileSystem;
        TemporaryFolder files;
        TemporaryFolder data;
        Uuid id = Uuid::random();
        std::vector<RenameJournalEntry> entries;
        std::vector<HistoryRecord> recorded;
    };

    TEST_F(BatchByNames, ASwapCutShortAtAnyMomentComesHomeThoughEveryNameIsTaken)
    {
        using Stages = std::vector<RenameJournalStage>;
        constexpr auto placing = RenameJournalStage::placing;
        constexpr auto restoring = RenameJournalStage::restoring;
        struct Case {
            const char* moment;
            /// Whether the unrelated c → d comes first in the batch, before the swap.
            bool isCFirst;
            Stages stages;
            /// What the batch did, on the test, before it was cut short.
            std::function<void()> done;
        };
        const Case cases[] = {
            { "two files staged", false, {},
                [this] {
                    stage(0);
                    stage(1);
                } },
            { "the swap placed", false, { placing },
                [this] {
                    stageAll();
                    place(0);
                    place(1);
                } },
            // The first file is still at its temporary name; the swap after it was placed,
            // then moved back home, and the order alone says so, both names being taken.
            { "the swap moved back while a failure was undone", true, { placing, restoring },
                [this] {
                    stageAll();
                    unstage(2);
                    unstage(1);
                } },
            { "every file placed, the last moved back while a failure was undone", false,
                { placing, restoring },
                [this] {
                    stageAll();
                    place(0);
                    place(1);
                    place(2);
                    unplace(2);
                } },
        };
        for (const auto& item : cases) {
            SCOPED_TRACE(item.moment);
            startOver();
            if (item.isCFirst)
                add("c", "d");
            add("x", "y");
            add("y", "x");
            if (!item.isCFirst)
                add("c", "d");
            abandonJournal(item.stages);
            item.done();
            EXPECT_TRUE(recover().empty());
            EXPECT_EQ(listing(), (std::vector<std::string> { "c=c", "x=x", "y=y" }));
            EXPECT_FALSE(hasJournal());
            EXPECT_TRUE(recorded.empty());
        }
    }

    TEST_F(BatchByNames, AFileThatCouldNotBeMovedBackWhileAFailureWasUndoneComesHome)
    {
        add("x", "y");
        add("c", "d");
        abandonJournal({ RenameJournalStage::placing, RenameJournalStage::restoring });
        stage(0);
        stage(1);
        place(0);
        // Moving it back failed; the others went home.
        unstage(1);
        EXPECT_TRUE(recover().empty());
        EXPECT_EQ(listing(), (std::vector<std::string> { "c=c", "x=x" }));
        EXPECT_FALSE(hasJournal());
        EXPECT_TRUE(recorded.empty());
    }

    TEST_F(BatchByNames, ABatchThatHadPlacedEveryFileIsRecorded)
    {
        add("x", "y");
        add("y", "x");
        add("c", "d");
        abandonJournal({ RenameJournalStage::placing });
        stageAll();
        for (std::size_t index = 0; index < entries.size(); ++index)
            place(index);
        EXPECT_TRUE(recover().empty());
        EXPECT_EQ(listing(), (std::vector<std::string> { "d=c", "x=y", "y=x" }));
        EXPECT_FALSE(hasJournal());
        ASSERT_EQ(recorded.size(), 1U);
        EXPECT_EQ(recorded[0].id, id);
        EXPECT_EQ(recorded[0].moves.size(), 3U);
        EXPECT_EQ(recorded[0].fingerprints.at(url("d").path), FileFingerprint(url("d")));
    }

    TEST_F(BatchByNames, AFileThatCannotGoHomeIsNamedWhereItIsAndTheJournalStays)
    {
        abandonWithTheFirstPlaced({ RenameJournalStage::placing });
        // Another program took the second file's source meanwhile.
        files.createFile("c", "other");
        auto report = recover();
        ASSERT_EQ(report.stranded.size(), 1U);
        EXPECT_EQ(report.stranded[0].at, entries[1].temp);
        EXPECT_TRUE(report.missing.empty());
        EXPECT_EQ(readFile(files / "a"), "a");
        EXPECT_TRUE(hasJournal());
    }

    TEST_F(BatchByNames, ARecoveryThatCouldNotFinishLeavesAJournalThatTellsTheNextOne)
    {
        // The first file had reached its destination, the second was still at its temporary
        // name; one of them cannot go home at the first start, and can at the next.
        struct Case {
            const char* name;
            std::function<void()> hinder;
            std::function<void()> clear;
            /// Where the first start reports the file that could not go home.
            std::size_t stranded;
            bool atTemporaryName;
        };
        const std::vector<Case> cases {
            { "another file takes the second file's source",
                [this] { files.createFile("c", "other"); }, [this] { fs::remove(files / "c"); }, 1,
                true },
            { "the first file cannot leave its destination",
                [this] {
                    fileSystem.fails = [](const testing::FileSystemCall& call) {
                        return call.kind == testing::FileSystemCall::Kind::moveItem
                            && call.first.path.ends_with("/b");
                    };
                },
                [this] { fileSystem.fails = [](const testing::FileSystemCall&) { return false; }; },
                0, false },
        };
        for (const auto& scene : cases) {
            SCOPED_TRACE(scene.name);
            startOver();
            abandonWithTheFirstPlaced({ RenameJournalStage::placing });
            scene.hinder();
            auto report = recover();
            ASSERT_EQ(report.stranded.size(), 1U);
            const auto& entry = entries[scene.stranded];
            EXPECT_EQ(report.stranded[0].at, scene.atTemporaryName ? entry.temp : entry.to);
            EXPECT_TRUE(report.missing.empty());
            EXPECT_TRUE(hasJournal());
            EXPECT_TRUE(recorded.empty());

            scene.clear();
            report = recover();
            EXPECT_TRUE(report.empty()) << report.missing.size() << " missing";
            EXPECT_EQ(listing(), (std::vector<std::string> { "a=a", "c=c" }));
            EXPECT_FALSE(hasJournal());
            EXPECT_TRUE(recorded.empty()) << "a batch put back is recorded as finished";
        }
    }

    TEST_F(BatchByNames, ABatchIsTakenBackOnlyWhereItsJournalCanSaySo)
    {
        // A journal that cannot be written (a full disk) cannot tell the next start which
        // files went home: a batch that was placing stays as it is, while one that was still
        // moving its files to their temporary names needs no new mark.
        for (bool placing : { false, true }) {
            SCOPED_TRACE(placing);
            startOver();
            add("a", "b");
            add("c", "d");
            abandonJournal(placing ? std::vector { RenameJournalStage::placing }
                                   : std::vector<RenameJournalStage> {});
            stage(0);
            stage(1);
            if (placing)
                place(0);
            auto before = listing();
            JournalRecovery::Report report;
            {
                FileSizeLimit full(1);
                report = recover();
            }
            if (placing) {
                EXPECT_EQ(listing(), before);
                EXPECT_EQ(report.stranded.size(), 2U);
                EXPECT_EQ(report.problems.size(), 1U);
                EXPECT_TRUE(hasJournal());
                report = recover();
            }
            EXPECT_TRUE(report.empty());
            EXPECT_EQ(listing(), (std::vector<std::string> { "a=a", "c=c" }));
            EXPECT_FALSE(hasJournal());
            EXPECT_TRUE(recorded.empty());
        }
    }

    TEST_F(BatchByNames, ARollbackThatCannotMarkItsJournalLeavesTheBatchToTheNextStart)
    {
        // Placing the second file fails, and the disk is full from then on: moving the first
        // file home under a journal that still says it is placing would have the next start
        // take it for one at its destination, were the process to end before it finished.
        // Where file numbers tell the files, the rollback need not wait for the mark.
        for (bool keepsFileNumbers : { false, true }) {
            SCOPED_TRACE(keepsFileNumbers ? "by file numbers" : "by names");
            startOver();
            fileSystem.facts = VolumeFacts { keepsFileNumbers, false };
            files.createFile("a", "a");
            files.createFile("c", "c");
            std::optional<FileSizeLimit> full;
            auto isPlacingC = [](const testing::FileSystemCall& call) {
                return call.kind == testing::FileSystemCall::Kind::moveItem
                    && call.first.path.ends_with(".twtmp") && call.second.path.ends_with("/d");
            };
            fileSystem.beforeCall = [&](const testing::FileSystemCall& call) {
                if (isPlacingC(call))
                    full.emplace(1);
            };
            // Moving the second file home would fail too, leaving the journal behind.
            fileSystem.fails = [&](const testing::FileSystemCall& call) {
                return isPlacingC(call)
                    || (call.kind == testing::FileSystemCall::Kind::moveItem
                        && call.first.path.ends_with(".twtmp") && call.second.path.ends_with("/c"));
            };
            try {
                RenameExecutor(fileSystem, journalFolder())
                    .execute({ { url("a"), url("b") }, { url("c"), url("d") } });
                ADD_FAILURE() << "the batch did not fail";
            } catch (const RenameExecutionError& error) {
                std::vector<std::string> left;
                for (const auto& file : error.stranded())
                    left.push_back(FileURL(file.at).lastPathComponent() + "<"
                        + file.original.lastPathComponent());
                std::sort(left.begin(), left.end());
                ASSERT_EQ(left.size(), keepsFileNumbers ? 1U : 2U);
                EXPECT_EQ(left[0].substr(0, 1), ".");
                EXPECT_TRUE(left[0].ends_with("<c"));
                if (!keepsFileNumbers) {
                    EXPECT_EQ(left[1], "b<a");
                }
            }
            full.reset();
            fileSystem.beforeCall = [](const testing::FileSystemCall&) {};
            fileSystem.fails = [](const testing::FileSystemCall&) { return false; };
            ASSERT_TRUE(hasJournal());

            auto report = recover();
            EXPECT_TRUE(report.empty()) << report.missing.size() << " missing";
            EXPECT_EQ(listing(), (std::vector<std::string> { "a=a", "c=c" }));
            EXPECT_FALSE(hasJournal());
            EXPECT_TRUE(recorded.empty());
        }
    }

    TEST_F(BatchByNames, ABatchOnAVolumeThatIsNotThereNowWaitsForIt)
    {
        // The card that holds the batch is not mounted when the program starts again: its
        // folder cannot be looked in, which tells nothing of where the files are.
        for (bool keepsNumbers : { false, true }) {
            for (bool placing : { false, true }) {
                SCOPED_TRACE(std::to_string(keepsNumbers) + std::to_string(placing));
                fs::remove_all(files / "card");
                fs::remove_all(data / "sorvik");
                entries.clear();
                recorded.clear();
                fileSystem.facts = VolumeFacts { keepsNumbers, false };
                fs::create_directory(files / "card");
                add("card/x", "card/y");
                add("card/c", "card/d");
                abandonJournal(placing ? std::vector { RenameJournalStage::placing }
                                       : std::vector<RenameJournalStage> {});
                stage(0);
                stage(1);
                fs::rename(files / "card", files / "unmounted");
                auto report = recover();
                EXPECT_EQ(report.missing.size(), 2U);
                EXPECT_TRUE(hasJournal());
                EXPECT_TRUE(recorded.empty());

                fs::rename(files / "unmounted", files / "card");
                EXPECT_TRUE(recover().empty());
                EXPECT_EQ(readFile(files / "card/x"), "card/x");
                EXPECT_EQ(readFile(files / "card/c"), "card/c");
                EXPECT_FALSE(hasJournal());
                EXPECT_TRUE(recorded.empty());
            }
        }
    }

    TEST_F(BatchByNames, ABatchThatPlacedEveryFileIsRecordedThoughItsSourceFolderIsGone)
    {
        // Its files are where they belong, and nothing of the batch is left in the folder that
        // was removed since.
        for (bool keepsNumbers : { false, true }) {
            SCOPED_TRACE(keepsNumbers);
            fs::remove_all(files / "old");
            fs::remove_all(files / "new");
            fs::remove_all(data / "sorvik");
            entries.clear();
            recorded.clear();
            fileSystem.facts = VolumeFacts { keepsNumbers, false };
            fs::create_directory(files / "old");
            fs::create_directory(files / "new");
            add("old/x", "new/y");
            add("old/c", "new/d");
            for (auto& entry : entries)
                entry.inode = FileFingerprint(entry.from).inode;
            abandonJournal({ RenameJournalStage::placing });
            for (std::size_t index = 0; index < entries.size(); ++index) {
                stage(index);
                place(index);
            }
            fs::remove(files / "old");
            EXPECT_TRUE(recover().empty());
            EXPECT_EQ(readFile(files / "new/y"), "old/x");
            EXPECT_FALSE(hasJournal());
            EXPECT_EQ(recorded.size(), 1U);
        }
    }

    TEST_F(BatchByNames, TheStagesReadBackAndAMarkCutShortCountsAsNone)
    {
        add("a", "b");
        auto journal = RenameJournal::begin(
            journalFolder(), RenameJournalBatch { id, std::nullopt, entries, {} });
        EXPECT_EQ(RenameJournal::read(journal.url()).stage, RenameJournalStage::staging);
        ASSERT_TRUE(journal.mark(RenameJournalStage::placing));
        EXPECT_EQ(RenameJournal::read(journal.url()).stage, RenameJournalStage::placing);
        // A process killed while it wrote the next mark.
        std::ofstream(journal.url().path, std::ios::app) << "resto";
        auto read = RenameJournal::read(journal.url());
        EXPECT_EQ(read.stage, RenameJournalStage::placing);
        EXPECT_FALSE(read.completion);
        journal.finish();
        journal = RenameJournal::begin(
            journalFolder(), RenameJournalBatch { id, std::nullopt, entries, {} });
        ASSERT_TRUE(journal.mark(RenameJournalStage::placing));
        ASSERT_TRUE(journal.mark(RenameJournalStage::restoring));
        ASSERT_TRUE(journal.markComplete({ Date { 5 }, {} }));
        read = RenameJournal::read(journal.url());
        EXPECT_EQ(read.stage, RenameJournalStage::restoring);
        EXPECT_TRUE(read.completion);
        journal.finish();
    }

} // namespace
} // namespace sorvik
