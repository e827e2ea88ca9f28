/*
 * Tests for the rename journal and for the recovery that RenameExecutor::recoverInterruptedBatches
 * runs at start. Most tests rebuild by hand the state that a killed process leaves. The
 * InterruptedBatch fixture builds entries of source, temporary name in the source's folder,
 * destination and inode. Plain renames then reproduce the two steps of a move: stage takes a
 * source to its temporary name, and place takes that name to the destination. abandonJournal
 * writes the journal and lets go of it unfinished. recover then runs on the real or a failing file
 * system. Each test checks the report's problems, stranded and missing lists, the files' contents,
 * and which journals are gone, kept for a later try, or renamed to end in ".unsound".
 */
#include "engine/apply/rename_journal.h"

#include "engine/apply/journal_recovery.h"
#include "engine/apply/local_file_system.h"
#include "engine/apply/rename_executor.h"
#include "engine/model/uuid.h"
#include "tests/engine/apply/test_file_systems.h"
#include "tests/support/temporary_folder.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using testing::readFile;
    using testing::TemporaryFolder;
    namespace fs = std::filesystem;

    // Uses lstat, so a symbolic link gives its own number. Any failure gives 0, the same value
    // RotationWithoutFileNumbersIsStillResolved writes to mean that no file number is known.
    std::uint64_t inodeOf(const fs::path& path)
    {
        struct stat status { };
        return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    }

    // A dot, fresh random text, then ".twtmp". UnsoundJournalsAreSetAsideWithoutTouchingAFile
    // shows that recovery refuses temporary names not of this form.
    std::string temporaryName() { return "." + Uuid::random().text() + ".twtmp"; }

    // A batch's files and journal, put by hand into the state a killed process leaves.
    class InterruptedBatch : public ::testing::Test {
    protected:
        /// Adds a move of a file whose content is its source's name.
        void add(const std::string& from, const std::string& to)
        {
            // Creates the source only if it is absent. A file made beforehand, such as the hard
            // link in HardLinksRenamedTogetherKeepEveryName or a source added twice in a swap,
            // keeps what it holds.
            if (!fs::exists(files / from))
                files.createFile(from, from);
            auto source = url(from);
            // The inode is read now, before any stage or place, so it is the number of the file
            // the journal will look for.
            entries.push_back(
                { source, source.deletingLastPathComponent().appending(temporaryName()), url(to),
                    inodeOf(files / from) });
        }
        FileURL url(const std::string& relative) const
        {
            return FileURL((files / relative).string());
        }
        void rename(const FileURL& from, const FileURL& to) const
        {
            fs::rename(from.path, to.path);
        }
        // Index is the entry's position in entries, so stage and place must follow the order of
        // the add calls.
        void stage(std::size_t index) const { rename(entries[index].from, entries[index].temp); }
        void place(std::size_t index) const { rename(entries[index].temp, entries[index].to); }

        RenameJournalBatch batch() const
        {
            // Leaves the batch's first two fields empty, so the journal carries only the entries
            // and the planned folders.
            return { std::nullopt, std::nullopt, entries, planned };
        }
        /// Writes the journal and lets it go as a killed process would.
        void abandonJournal() { RenameJournal::begin(journalFolder(), batch()); }
        FileURL journalFolder() const { return FileURL((data / "sorvik").string(), true); }
        std::vector<std::string> journals() const
        {
            std::vector<std::string> names;
            // A journal folder that was never made lists as empty instead of throwing.
            if (fs::exists(data / "sorvik")) {
                for (const auto& entry : fs::directory_iterator(data / "sorvik"))
                    names.push_back(entry.path().filename().string());
            }
            // Sorted, so tests can compare against a fixed list whatever order the directory
            // gives.
            std::sort(names.begin(), names.end());
            return names;
        }
        JournalRecovery::Report recover(const JournalRecovery::Options& options = {})
        {
            LocalFileSystem fileSystem;
            return recover(fileSystem, options);
        }
        JournalRecovery::Report recover(
            FileSystem& fileSystem, const JournalRecovery::Options& options = {})
        {
            // A new executor for each call, so every recover behaves as a separate start of the
            // program.
            return RenameExecutor(fileSystem, journalFolder()).recoverInterruptedBatches(options);
        }
        std::string contentAt(const std::string& relative) const
        {
            // A missing file reads as "<missing>", so a comparison fails with a readable value
            // instead of throwing.
            return fs::exists(files / relative) ? readFile(files / relative) : "<missing>";
        }
        std::vector<std::string> listing() const
        {
            std::vector<std::string> names;
            // Recursive and relative to the folder, so folders appear too: "kept" and
            // "kept/untouched" are two entries.
            for (const auto& entry : fs::recursive_directory_iterator(files.path()))
                names.push_back(fs::relative(entry.path(), files.path()).string());
            std::sort(names.begin(), names.end());
            return names;
        }

        TemporaryFolder files;
        TemporaryFolder data;
        std::vector<RenameJournalEntry> entries;
        std::vector<FileURL> planned;
    };

    TEST_F(InterruptedBatch, JournalReadsBackExactly)
    {
        add("a", "b");
        // Both a raw byte and a newline in a path, and 18446744073709551615 (2^64 - 1) as inode,
        // must come back unchanged. A reader that split on lines or parsed text into a narrower
        // type would fail here.
        entries.push_back({ FileURL("/x/na\xFFme with\nline", true), FileURL("/x/.t.twtmp", true),
            FileURL("/y/z", true), 18446744073709551615ULL });
        planned = { FileURL("/y", true) };
        RenameJournalBatch written { Uuid::random(), FileURL("/b/ackup", true), entries, planned };
        auto journal = RenameJournal::begin(journalFolder(), written);
        EXPECT_TRUE(journal.isOpen());
        auto read = RenameJournal::read(journal.url());
        // The second field is a path here and the id is set, so every field of the batch takes
        // part in the comparison.
        EXPECT_EQ(read.batch, written);
        // No completion exists until markComplete has been called.
        EXPECT_FALSE(read.completion);

        // The many decimal places check that the date is stored exactly, not rounded.
        RenameJournalCompletion completion { Date { 7.000000000123 }, { FileURL("/y/z", true) } };
        EXPECT_TRUE(journal.markComplete(completion));
        EXPECT_EQ(RenameJournal::read(journal.url()).completion, completion);
        journal.finish();
        // finish removes the journal file, leaving the folder empty.
        EXPECT_TRUE(journals().empty());
    }

    TEST_F(InterruptedBatch, MovesHandedOneAtATimeReadBackAfterTheEntriesOnEveryWayOfWriting)
    {
        add("a", "b");
        planned = { FileURL("/y", true) };
        // Several megabytes: the journal is written out in pieces.
        struct Move {
            std::string from;
            std::string folder;
            std::string name;
            std::string to;
        };
        std::vector<Move> moves;
        for (int index = 0; index < 40000; ++index) {
            auto number = std::to_string(index);
            moves.push_back(
                { "/x/a folder of photos/IMG-" + number + ".jpg", "/x/a folder of photos",
                    temporaryName(), "/x/a folder of photos/Holiday-" + number });
        }
        moves.push_back({ "/root-file", "/", temporaryName(), "/other-root-file" });
        // The count and a function that builds move number index on request. Even indices are
        // flagged true, which the expected entries below treat as folders.
        RenameJournalMoves given { moves.size(), [&](std::size_t index) {
                                      const auto& move = moves[index];
                                      return RenameJournalMove { move.from, move.folder, move.name,
                                          move.to, index, index % 2 == 0 };
                                  } };
        RenameJournalBatch header { Uuid::random(), std::nullopt, entries, planned };
        auto expected = header;
        for (std::size_t index = 0; index < moves.size(); ++index) {
            bool isDirectory = index % 2 == 0;
            const auto& move = moves[index];
            // Joins folder and name. The root folder "/" is turned into "" first, so name
            // ".n.twtmp" gives "/.n.twtmp" and not "//.n.twtmp".
            auto temp = (move.folder == "/" ? "" : move.folder) + "/" + move.name;
            expected.entries.push_back({ FileURL(move.from, isDirectory),
                FileURL(temp, isDirectory), FileURL(move.to, isDirectory), index });
        }
        // begin and beginNamed must write journals that read back the same. Each one is finished
        // so that the next starts from an empty folder.
        for (bool named : { false, true }) {
            SCOPED_TRACE(named ? "named first" : "made without a name");
            auto journal = named ? RenameJournal::beginNamed(journalFolder(), header, given)
                                 : RenameJournal::begin(journalFolder(), header, given);
            EXPECT_EQ(RenameJournal::read(journal.url()).batch, expected);
            journal.finish();
        }
    }

    TEST_F(InterruptedBatch, AJournalOfTheFirstFormIsStillRead)
    {
        const char raw[] = "sorvik rename journal\0"
                           "1\0"
                           "1\0"
                           "/a\0"
                           "/.t\0"
                           "/b\0"
                           "5\0"
                           "end\0";
        // sizeof counts the literal's own closing null. Subtracting 1 drops only that one and
        // keeps every embedded null separator.
        std::string text(raw, sizeof raw - 1);
        data.createFile("one", text);
        auto read = RenameJournal::read(FileURL((data / "one").string()));
        ASSERT_EQ(read.batch.entries.size(), 1U);
        EXPECT_EQ(read.batch.entries[0],
            (RenameJournalEntry { FileURL("/a"), FileURL("/.t"), FileURL("/b"), 5 }));
        // A journal of this form carries no batch id.
        EXPECT_FALSE(read.batch.id);
    }

    TEST_F(InterruptedBatch, ADamagedJournalIsSetAsideAndReportedOnce)
    {
        add("a", "b");
        abandonJournal();
        // Staged after the journal was written, so the file sits at its temporary name while the
        // journal is damaged.
        stage(0);
        auto name = journals().at(0);
        auto path = data / "sorvik" / name;
        std::string text = readFile(path);
        // Three truncations: one byte short, half the file, and only five bytes. Each must be
        // rejected by read and by recovery.
        for (std::size_t cut : { text.size() - 1, text.size() / 2, std::size_t(5) }) {
            SCOPED_TRACE(cut);
            // Clears the ".unsound" file that the previous cut left, so each cut starts with a
            // single journal.
            fs::remove_all(data / "sorvik");
            data.createFile("sorvik/" + name, text.substr(0, cut));
            EXPECT_THROW(RenameJournal::read(FileURL(path.string())), Error);
            auto report = recover();
            ASSERT_EQ(report.problems.size(), 1U);
            EXPECT_NE(report.problems[0].find("damaged"), std::string::npos) << report.problems[0];
            EXPECT_EQ(journals(), std::vector<std::string> { name + ".unsound" });
            // The damaged journal now ends in ".unsound", so the next recovery no longer looks at
            // it.
            EXPECT_TRUE(recover().empty()) << "reported once";
            // Recovery did not move the staged file back, because it could not trust the journal.
            EXPECT_TRUE(fs::exists(entries[0].temp.path)) << "nothing was moved";
        }
    }

    TEST_F(InterruptedBatch, NothingToDoWhenNoFileIsAtATemporaryName)
    {
        // Finished moving but killed before the journal was removed: all are placed.
        add("a", "b");
        add("b", "a");
        stage(0);
        stage(1);
        place(0);
        place(1);
        // Written only after every file was placed, so no temporary name is in use and recovery
        // just removes the journal.
        abandonJournal();
        EXPECT_TRUE(recover().empty());
        EXPECT_EQ(contentAt("a"), "b");
        EXPECT_EQ(contentAt("b"), "a");
        EXPECT_TRUE(journals().empty());
    }

    TEST_F(InterruptedBatch, StagedFilesReturnToTheirSources)
    {
        add("1", "one");
        add("2", "two");
        add("3", "three");
        abandonJournal();
        // Entry 2 is never staged. Its file "3" must stay where it is, while "1" and "2" return
        // from their temporary names.
        stage(0);
        stage(1);
        EXPECT_TRUE(recover().empty());
        EXPECT_EQ(listing(), (std::vector<std::string> { "1", "2", "3" }));
        EXPECT_TRUE(journals().empty());
    }

    TEST_F(InterruptedBatch, PlacedFilesOfASwapGoBackToo)
    {
        add("a", "b");
        add("b", "a");
        add("c", "d");
        abandonJournal();
        for (std::size_t index = 0; index < entries.size(); ++index)
            stage(index);
        // The swap's two files are placed, so each now stands on the other's source, while "c" is
        // only staged. Recovery must undo the placed moves before any file can go home.
        place(0);
        place(1);
        EXPECT_TRUE(recover().empty());
        EXPECT_EQ(contentAt("a"), "a");
        EXPECT_EQ(contentAt("b"), "b");
        EXPECT_EQ(contentAt("c"), "c");
        EXPECT_EQ(listing(), (std::vector<std::string> { "a", "b", "c" }));
    }

    TEST_F(InterruptedBatch, RotationWithoutFileNumbersIsStillResolved)
    {
        // A volume that renumbers its files when mounted again: placed files are found only
        // because they stand in a source's way.
        add("c", "a");
        add("a", "b");
        add("b", "c");
        for (auto& entry : entries)
            entry.inode = 0;
        abandonJournal();
        for (std::size_t index = 0; index < entries.size(); ++index)
            stage(index);
        // Only entry 0 is placed. c's file now sits at "a", which is also entry 1's source, while
        // a's and b's files are still at temporary names.
        place(0);
        EXPECT_TRUE(recover().empty());
        EXPECT_EQ(contentAt("a"), "a");
        EXPECT_EQ(contentAt("b"), "b");
        EXPECT_EQ(contentAt("c"), "c");
    }

    TEST_F(InterruptedBatch, AFileUnderTwoNamesKeepsOne)
    {
        // Killed between link and unlink, once while staging and once while placing.
        add("a", "x");
        add("b", "y");
        add("c", "z");
        abandonJournal();
        // Entry 0 killed during staging: the source and its temporary name are the same file.
        fs::create_hard_link(entries[0].from.path, entries[0].temp.path);
        stage(1);
        // Entry 1 killed during placing: the temporary name and the destination are the same file.
        // Recovery must drop the extra name and keep the source name.
        fs::create_hard_link(entries[1].temp.path, entries[1].to.path);
        EXPECT_TRUE(recover().empty());
        EXPECT_EQ(listing(), (std::vector<std::string> { "a", "b", "c" }));
        // One name per file remains, so neither a temporary name nor a destination survives as a
        // second link.
        EXPECT_EQ(fs::hard_link_count(files / "a"), 1U);
        EXPECT_EQ(fs::hard_link_count(files / "b"), 1U);
    }

    TEST_F(InterruptedBatch, HardLinksRenamedTogetherKeepEveryName)
    {
        // "b" is a second name of "a", and the batch moves "a" onto it: killed once "a" was
        // staged, the file's other name is the batch's own, never a name left behind.
        files.createFile("a", "a");
        // "a" and "b" are now one file under two names, before add reads the inode. Both entries
        // therefore record the same inode.
        fs::create_hard_link(files / "a", files / "b");
        add("a", "b");
        add("b", "c");
        abandonJournal();
        // Staging "a" leaves the file at its temporary name and at "b". The name "b" belongs to
        // the batch, so recovery must not remove it as a leftover second name.
        stage(0);
        EXPECT_TRUE(recover().empty());
        EXPECT_EQ(listing(), (std::vector<std::string> { "a", "b" }));
        // Both names remain, since link count 2 means "a" and "b" are still the same file.
        EXPECT_EQ(fs::hard_link_count(files / "a"), 2U);
        EXPECT_TRUE(journals().empty());
    }

    TEST_F(InterruptedBatch, ASourceTakenByAnotherFileLeavesTheJournalForLater)
    {
        add("a", "b");
        add("c", "d");
        abandonJournal();
        stage(0);
        stage(1);
        // Another file now holds the source name "a", so entry 0's file cannot return without
        // overwriting it.
        files.createFile("a", "someone else's");
        auto report = recover();
        ASSERT_EQ(report.stranded.size(), 1U);
        // Reported with where the file is, at its temporary name, and where it belongs. Entry 1
        // ("c") is restored in the same run.
        EXPECT_EQ(report.stranded[0], (StrandedFile { entries[0].temp, entries[0].from }));
        EXPECT_EQ(contentAt("a"), "someone else's");
        EXPECT_EQ(contentAt("c"), "c");
        // The journal stays because entry 0 is still unresolved.
        EXPECT_EQ(journals().size(), 1U);

        fs::remove(files / "a");
        // With the source free again, the next recovery finishes the job and removes the journal.
        EXPECT_TRUE(recover().empty());
        EXPECT_EQ(contentAt("a"), "a");
        EXPECT_TRUE(journals().empty());
    }

    TEST_F(InterruptedBatch, AFileThatCannotBePutBackIsReportedAndItsJournalStays)
    {
        struct Case {
            const char* label;
            /// Entries staged, then placed, before the process died.
            std::size_t staged;
            std::size_t placed;
            /// What became of entry 1 meanwhile, or at recovery.
            enum class Fault { movedAwayByHand, cannotLeaveItsDestination } fault;
            /// Where the batch left entry 1: where the report finds it, or names it as not
            /// found when it was moved away.
            bool atDestination;
        };
        // Five entries per case: the three rows stage all or three and place none, three or two.
        // Entry 1's file therefore sits at its temporary name or at its destination.
        const Case cases[] {
            { "staged file moved away", 3, 0, Case::Fault::movedAwayByHand, false },
            { "placed file moved away", 5, 3, Case::Fault::movedAwayByHand, true },
            { "placed file stuck", 5, 2, Case::Fault::cannotLeaveItsDestination, true },
        };
        for (const auto& each : cases) {
            // createFolder is called again on every pass, after the reset at the end of the loop
            // has emptied files.
            files.createFolder("away");
            entries.clear();
            for (int index = 0; index < 5; ++index)
                add(std::to_string(index), "renamed-" + std::to_string(index));
            abandonJournal();
            for (std::size_t index = 0; index < each.staged; ++index)
                stage(index);
            for (std::size_t index = 0; index < each.placed; ++index)
                place(index);
            // Fails only the calls that fails picks. With fails unset, as in the moved-away cases,
            // it is taken to pass every call through.
            testing::FailingFileSystem fileSystem;
            if (each.fault == Case::Fault::movedAwayByHand) {
                // placed > 1 means entry 1 was placed, so its file is at the destination.
                // Otherwise it is at the temporary name.
                const auto& at = each.placed > 1 ? entries[1].to : entries[1].temp;
                fs::rename(at.path, files / "away" / "1");
            } else {
                // Moving anything off entry 1's destination fails, so recovery cannot take that
                // file back while it still can take the others.
                fileSystem.fails = [&](const testing::FileSystemCall& call) {
                    return call.kind == testing::FileSystemCall::Kind::moveItem
                        && call.first == entries[1].to;
                };
            }

            auto report = recover(fileSystem);
            const auto& expected = each.atDestination ? entries[1].to : entries[1].temp;
            bool movedAway = each.fault == Case::Fault::movedAwayByHand;
            // A file moved away goes in missing, named where the batch left it. A file that is
            // present but cannot be moved goes in stranded. The other list must be empty.
            EXPECT_EQ(movedAway ? report.missing : report.stranded,
                (std::vector<StrandedFile> { { expected, entries[1].from } }))
                << each.label;
            EXPECT_TRUE((movedAway ? report.stranded : report.missing).empty()) << each.label;
            EXPECT_TRUE(report.problems.empty()) << each.label;
            // Every other entry still returns home, so one failed entry does not hold back the
            // rest.
            for (std::size_t index : { 0, 2, 3, 4 })
                EXPECT_EQ(contentAt(std::to_string(index)), std::to_string(index)) << each.label;
            EXPECT_EQ(journals().size(), 1U) << each.label << ": kept for a later try";

            // Once the file is back where the report says, the next start puts it home.
            if (each.fault == Case::Fault::movedAwayByHand)
                fs::rename(files / "away" / "1", expected.path);
            // The plain file system and the file back in place let the kept journal complete and
            // be removed.
            EXPECT_TRUE(recover().empty()) << each.label;
            EXPECT_EQ(contentAt("1"), "1") << each.label;
            EXPECT_TRUE(journals().empty()) << each.label;
            // Only files is reset. data is already empty, because the recovery above removed the
            // journal.
            fs::remove_all(files.path());
            fs::create_directory(files.path());
        }
    }

    TEST_F(InterruptedBatch, WhatCannotBePutBackIsNamedWhereItIsOnTheDisk)
    {
        struct Case {
            const char* label;
            /// Entries staged, then placed, before the process died.
            std::size_t staged;
            std::size_t placed;
            /// Where entry 1's file is moved to meanwhile ("" deletes it), relative to the
            /// folder of its source ("in") or of its destination ("out").
            const char* movedTo;
            /// Where the report names it; nothing when it is not found.
            std::optional<std::string> foundAt;
        };
        // Three entries from "in" to "out". Three are staged and two or none placed before entry
        // 1's file is moved or deleted as listed.
        const Case cases[] {
            // As a watch folder's own preset used to rename a placed file a second time.
            { "placed, renamed beside its destination", 3, 2, "out/1-new-x", "out/1-new-x" },
            { "staged, renamed beside its source", 3, 0, "in/renamed", "in/renamed" },
            { "placed, moved back beside its source", 3, 2, "in/elsewhere", "in/elsewhere" },
            { "staged, deleted", 3, 0, "", std::nullopt },
            { "staged, moved to another folder", 3, 0, "away/1", std::nullopt },
        };
        for (const auto& each : cases) {
            files.createFolder("in");
            files.createFolder("out");
            files.createFolder("away");
            entries.clear();
            for (int index = 0; index < 3; ++index)
                add("in/" + std::to_string(index), "out/" + std::to_string(index) + "-new");
            abandonJournal();
            for (std::size_t index = 0; index < each.staged; ++index)
                stage(index);
            for (std::size_t index = 0; index < each.placed; ++index)
                place(index);
            // Where the batch left entry 1: at its destination when placed, otherwise at its
            // temporary name.
            const auto& left = each.placed > 1 ? entries[1].to : entries[1].temp;
            // An empty movedTo deletes the file instead of moving it.
            if (std::string(each.movedTo).empty())
                fs::remove(left.path);
            else
                rename(left, url(each.movedTo));

            auto report = recover();
            if (each.foundAt) {
                EXPECT_EQ(report.stranded,
                    (std::vector<StrandedFile> { { url(*each.foundAt), entries[1].from } }))
                    << each.label;
                EXPECT_TRUE(report.missing.empty()) << each.label;
                // The content still shows it is entry 1's file, so the report names the right file
                // at its new place.
                EXPECT_EQ(contentAt(*each.foundAt), "in/1") << each.label;
            } else {
                EXPECT_TRUE(report.stranded.empty()) << each.label;
                // Neither deleted nor moved to another folder is found, so the report names the
                // place the batch left it.
                EXPECT_EQ(report.missing, (std::vector<StrandedFile> { { left, entries[1].from } }))
                    << each.label << ": named where the batch left it, as not found";
            }
            for (std::size_t index : { 0, 2 })
                EXPECT_EQ(contentAt("in/" + std::to_string(index)), "in/" + std::to_string(index))
                    << each.label;
            EXPECT_EQ(journals().size(), 1U) << each.label << ": kept for a later try";
            fs::remove_all(files.path());
            fs::create_directory(files.path());
            // data is reset too, because every case keeps its journal and the next case must find
            // only its own.
            fs::remove_all(data.path());
            fs::create_directory(data.path());
        }
    }

    TEST_F(InterruptedBatch, SourcesDifferingOnlyInLetterCaseAreTwoFilesPutBack)
    {
        // The two sources differ only in letter case. On a folder that tells them apart, they are
        // two files and must both come back.
        add("Photo.JPG", "Photo 1.JPG");
        add("photo.jpg", "photo 2.jpg");
        abandonJournal();
        stage(0);
        stage(1);
        place(0);
        EXPECT_TRUE(recover().empty());
        EXPECT_EQ(listing(), (std::vector<std::string> { "Photo.JPG", "photo.jpg" }));
        // "Photo.JPG" holds its own content, so the placed entry 0 returned to the right one of
        // the two names.
        EXPECT_EQ(contentAt("Photo.JPG"), "Photo.JPG");
        EXPECT_TRUE(journals().empty());
    }

    TEST_F(InterruptedBatch, ARunningBatchIsLeftAlone)
    {
        add("a", "b");
        // The journal stays held while recovery runs, as in a process that is still renaming.
        auto journal = RenameJournal::begin(journalFolder(), entries);
        stage(0);
        // The held journal is skipped. The staged file stays at its temporary name and the journal
        // stays.
        EXPECT_TRUE(recover().empty());
        EXPECT_TRUE(fs::exists(entries[0].temp.path));
        EXPECT_EQ(journals().size(), 1U);
        // Replacing the held journal with an empty one lets it go unfinished, as a killed process
        // would, so the next recovery restores "a".
        journal = RenameJournal();
        EXPECT_TRUE(recover().empty());
        EXPECT_EQ(contentAt("a"), "a");
    }

    TEST_F(InterruptedBatch, AJournalThatNeverGotItsNameIsRemoved)
    {
        // A prefix-named file ending in ".tmp" stands for a journal whose write never reached its
        // final name. Recovery removes it without reading it as a batch.
        data.createFile(
            "sorvik/" + std::string(RenameJournal::fileNamePrefix) + Uuid::random().text() + ".tmp",
            "sorvik rename");
        // Files in the journal folder without the prefix are not journals and must stay.
        data.createFile("sorvik/history.json", "[]");
        EXPECT_TRUE(recover().empty());
        EXPECT_EQ(journals(), (std::vector<std::string> { "history.json" }));
    }

    TEST_F(InterruptedBatch, NoJournalFolderIsNoFailure) { EXPECT_TRUE(recover().empty()); }

    TEST_F(InterruptedBatch, UnsoundJournalsAreSetAsideWithoutTouchingAFile)
    {
        files.createFile("keep", "keep");
        files.createFile("other", "other");
        auto keep = url("keep");
        auto other = url("other");
        // Each call returns a new temporary name in the folder of "keep" and "other".
        auto temp = [&] { return keep.deletingLastPathComponent().appending(temporaryName()); };
        struct Case {
            const char* label;
            std::vector<RenameJournalEntry> entries;
            const char* reason;
        };
        // One name kept for the two cases where entries must share the same temporary name.
        std::string staged = temp().path;
        const std::vector<Case> cases = {
            // Recovery would have removed the destination as a second name of the temporary
            // one, deleting the file.
            { "temporary name is the destination", { { other, keep, keep, 0 } }, "temporary" },
            { "temporary name is the source", { { keep, keep, other, 0 } }, "temporary" },
            { "temporary name of another form", { { other, url("not-temporary"), keep, 0 } },
                "temporary" },
            { "temporary name in another folder",
                { { other, FileURL("/tmp/" + temporaryName()), url("x"), 0 } }, "temporary" },
            { "path not plain",
                { { FileURL(files.path().string() + "/a/../keep"), temp(), other, 0 } }, "plain" },
            { "source is the destination", { { other, temp(), FileURL(other.path), 0 } }, "twice" },
            { "two entries share a temporary name",
                { { keep, FileURL(staged), url("k2"), 0 },
                    { other, FileURL(staged), url("o2"), 0 } },
                "two entries" },
            { "temporary name is another entry's destination",
                { { keep, FileURL(staged), url("k2"), 0 }, { other, temp(), FileURL(staged), 0 } },
                "temporary" },
        };
        for (const auto& each : cases) {
            SCOPED_TRACE(each.label);
            // The journal is dropped at once, as by a killed process, so recovery takes it at
            // once.
            RenameJournal::begin(journalFolder(), each.entries);
            auto report = recover();
            ASSERT_EQ(report.problems.size(), 1U);
            EXPECT_NE(report.problems[0].find(each.reason), std::string::npos)
                << report.problems[0];
            // Every refusal must say that nothing moved, besides naming its reason.
            EXPECT_NE(report.problems[0].find("no file was moved"), std::string::npos);
            EXPECT_TRUE(report.stranded.empty());
            EXPECT_EQ(contentAt("keep"), "keep");
            EXPECT_EQ(contentAt("other"), "other");
            EXPECT_EQ(listing(), (std::vector<std::string> { "keep", "other" }));
            // A second recovery does not report it again, because the journal now ends in
            // ".unsound".
            EXPECT_TRUE(recover().empty()) << "reported once";
            auto names = journals();
            ASSERT_EQ(names.size(), 1U);
            EXPECT_TRUE(names[0].ends_with(".unsound"));
            // Clears the ".unsound" journal so the next case's check of exactly one journal holds.
            fs::remove_all(data / "sorvik");
        }
    }

    TEST_F(InterruptedBatch, AJournalReachingOutsideTheGrantsIsSetAside)
    {
        TemporaryFolder granted;
        granted.createFile("photo.jpg", "granted");
        // A journal that would move a granted file out of the granted folder.
        FileURL inside((granted / "photo.jpg").string());
        FileURL outside((files / "photo.jpg").string());
        // The entry's source and temporary name lie in files, outside the grant, while its
        // destination is the granted photo.
        RenameJournal::begin(journalFolder(),
            { { outside, outside.deletingLastPathComponent().appending(temporaryName()), inside,
                inodeOf(granted / "photo.jpg") } });
        // The options' first member lists the granted folders. Only granted is passed, so any move
        // touching files is outside.
        auto report
            = recover({ std::vector<FileURL> { FileURL(granted.path().string(), true) }, {} });
        ASSERT_EQ(report.problems.size(), 1U);
        EXPECT_NE(report.problems[0].find("not inside a granted folder"), std::string::npos)
            << report.problems[0];
        EXPECT_EQ(readFile(granted / "photo.jpg"), "granted");
        // Nothing was moved into files, and the granted photo kept its content.
        EXPECT_TRUE(listing().empty());
    }

    TEST_F(InterruptedBatch, WhatStandsUnderAJournalsNameIsNeverReadInAWayThatStalls)
    {
        auto name
            = [] { return std::string(RenameJournal::fileNamePrefix) + Uuid::random().text(); };
        fs::create_directories(data / "sorvik");
        // A FIFO, a folder and a link to /dev/zero, each under a journal's name. Opening the FIFO
        // to read could wait for a writer, and /dev/zero never ends, so reading either could
        // stall.
        auto fifo = data / "sorvik" / name();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        fs::create_directory(data / "sorvik" / name());
        fs::create_symlink("/dev/zero", data / "sorvik" / name());
        auto started = std::chrono::steady_clock::now();
        auto report = recover();
        // A generous bound. It fails only if recovery waited on one of the three.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        // One problem for each of the three, each saying the thing was not used.
        ASSERT_EQ(report.problems.size(), 3U);
        for (const auto& problem : report.problems)
            EXPECT_NE(problem.find("was not used"), std::string::npos) << problem;
        for (const auto& left : journals())
            EXPECT_TRUE(left.ends_with(".unsound")) << left;
        EXPECT_TRUE(recover().empty());
        // journals()[0] is one of the ".unsound" names, and reading it as a journal still throws.
        EXPECT_THROW(
            RenameJournal::read(FileURL((data / "sorvik" / journals()[0]).string())), Error);
    }

    TEST_F(InterruptedBatch, AFinishedBatchGetsItsRecordInsteadOfGoingBack)
    {
        add("a", "new/b");
        add("c", "d");
        // The batch made folder "new" for entry 0's destination, so the record must list it.
        planned = { url("new") };
        RenameJournalBatch written { Uuid::random(), std::nullopt, entries, planned };
        {
            // Killed after the last move, before the history record was written.
            auto journal = RenameJournal::begin(journalFolder(), written);
            stage(0);
            stage(1);
            fs::create_directory(files / "new");
            place(0);
            place(1);
            // Marked complete with a date and the made folder, then dropped at the closing brace
            // without finish, as if killed before the history was written.
            journal.markComplete({ Date { 1234.5 }, { FileURL(url("new").path, true) } });
        }
        std::vector<HistoryRecord> recorded;
        bool historyFails = true;
        JournalRecovery::Options options;
        // Throws while historyFails is true, so the first recovery meets a failed write and the
        // second succeeds.
        options.recordBatch = [&](const HistoryRecord& record) {
            if (historyFails)
                throw Error("history.json: disk full");
            recorded.push_back(record);
        };
        auto report = recover(options);
        ASSERT_EQ(report.problems.size(), 1U);
        EXPECT_NE(report.problems[0].find("disk full"), std::string::npos);
        // The journal is the only trace of the finished batch until its record is stored, so it
        // stays.
        EXPECT_EQ(journals().size(), 1U) << "kept until the record is written";

        historyFails = false;
        EXPECT_TRUE(recover(options).empty());
        ASSERT_EQ(recorded.size(), 1U);
        const auto& record = recorded[0];
        EXPECT_EQ(record.id, *written.id);
        // The record's date is the one stored at markComplete, not the time of recovery.
        EXPECT_EQ(record.date.seconds, 1234.5);
        EXPECT_EQ(record.moves,
            (std::vector<RenameMove> {
                { entries[0].from, entries[0].to }, { entries[1].from, entries[1].to } }));
        // The fingerprint is taken from the file as it now stands at its destination.
        EXPECT_EQ(record.fingerprints.at(entries[0].to.path), FileFingerprint(entries[0].to));
        EXPECT_EQ(
            record.createdDirectories, (std::vector<FileURL> { FileURL(url("new").path, true) }));
        EXPECT_FALSE(record.undone);
        // A completed batch is recorded, not undone, so the files keep their new names.
        EXPECT_EQ(contentAt("new/b"), "a") << "the files stay renamed";
        EXPECT_EQ(contentAt("d"), "c");
        EXPECT_TRUE(journals().empty());
    }

    TEST_F(InterruptedBatch, FoldersTheBatchMadeGoWhenItIsPutBack)
    {
        // An organize batch: "a" goes into new/x, "b" into a folder where file "c" was.
        add("a", "new/x/a");
        add("b", "c/b");
        add("c", "c-file");
        files.createFile("kept/untouched", "u");
        // new, new/x and c are the folders the batch made. Recovery removes them once their files
        // are back.
        planned = { url("new"), url("new/x"), url("c") };
        abandonJournal();
        for (std::size_t index = 0; index < entries.size(); ++index)
            stage(index);
        fs::create_directories(files / "new" / "x");
        // Made only after "c" was staged away, so a folder now holds the name of file "c".
        fs::create_directory(files / "c");
        place(0);
        place(1);
        EXPECT_TRUE(recover().empty());
        // The made folders are gone and file "c" is back under its name. The unrelated "kept"
        // folder stays.
        EXPECT_EQ(
            listing(), (std::vector<std::string> { "a", "b", "c", "kept", "kept/untouched" }));
        EXPECT_EQ(contentAt("c"), "c");
    }

    TEST_F(InterruptedBatch, AFolderThatIsTheBatchsOwnSourceIsNeverRemoved)
    {
        // "empty" is an empty folder renamed by the batch; killed before it moved at all.
        fs::create_directory(files / "empty");
        // A folder as source, never staged. Its temporary name is made in files like the others.
        entries.push_back(
            { FileURL(url("empty").path, true), FileURL(url(temporaryName()).path, true),
                FileURL(url("renamed").path, true), inodeOf(files / "empty") });
        add("f", "empty/f");
        // The folder is also listed as made by the batch, while it still stands at its own source
        // name.
        planned = { url("empty") };
        abandonJournal();
        stage(1);
        EXPECT_TRUE(recover().empty());
        // Recovery keeps it, because its name is entry 0's source and not a folder the batch made.
        EXPECT_TRUE(fs::is_directory(files / "empty"));
        EXPECT_EQ(contentAt("f"), "f");
    }

    TEST(RenameJournalMarks, AnAdoptedJournalTakesMarksOnlyInTheFileItHolds)
    {
        // Recovery opens a journal only for reading; whatever stands under its name by the
        // time it marks it is neither written nor waited on.
        struct Case {
            const char* name;
            /// Puts something in the journal's place; the file whose contents must stay.
            std::function<fs::path(const TemporaryFolder&, const fs::path& journal)> replace;
            bool writable;
        };
        const std::vector<Case> cases {
            { "the journal itself",
                [](const TemporaryFolder&, const fs::path&) { return fs::path(); }, true },
            { "another file",
                [](const TemporaryFolder& folder, const fs::path& journal) {
                    fs::rename(folder.createFile("other", "other"), journal);
                    return journal;
                },
                false },
            { "a FIFO",
                [](const TemporaryFolder&, const fs::path& journal) {
                    fs::remove(journal);
                    EXPECT_EQ(::mkfifo(journal.c_str(), 0600), 0);
                    return fs::path();
                },
                false },
            { "a link to another file",
                [](const TemporaryFolder& folder, const fs::path& journal) {
                    auto other = folder.createFile("other", "other");
                    fs::remove(journal);
                    fs::create_symlink(other, journal);
                    return other;
                },
                false },
        };
        for (const auto& scene : cases) {
            SCOPED_TRACE(scene.name);
            TemporaryFolder folder;
            FileURL url;
            {
                // Let go as by a killed process.
                auto written = RenameJournal::begin(FileURL(folder.path().string(), true),
                    { { FileURL("/f/a"), FileURL("/f/" + temporaryName()), FileURL("/f/b"), 0 } });
                // Marking works while the writer still holds the journal, and this mark is what
                // gets adopted below.
                ASSERT_TRUE(written.mark(RenameJournalStage::placing));
                url = written.url();
            }
            // Opened on the journal before replace swaps what stands under its name. O_NOFOLLOW
            // and O_NONBLOCK keep the open from following a link or waiting.
            int descriptor
                = ::open(url.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            ASSERT_GE(descriptor, 0);
            // adopted takes the descriptor of the journal as it was when opened.
            RenameJournal adopted(url, descriptor);
            auto kept = scene.replace(folder, url.path);
            // openForMarks and mark succeed only in the first case, where the name still leads to
            // the held file. Otherwise the mark is refused.
            EXPECT_EQ(adopted.openForMarks() && adopted.mark(RenameJournalStage::restoring),
                scene.writable);
            if (scene.writable) {
                // The new stage was written into the journal itself, and read back through its
                // name.
                EXPECT_EQ(RenameJournal::read(url).stage, RenameJournalStage::restoring);
            }
            if (!kept.empty()) {
                // The replacing file was not written, whether it was moved onto the name or
                // reached through a link.
                EXPECT_EQ(readFile(kept), "other");
            }
        }
    }

    TEST(RenameJournalStart, ManyProcessesStartingAtOnceNeverLoseAFreshJournal)
    {
        TemporaryFolder data;
        FileURL folder((data / "sorvik").string(), true);
        fs::create_directories(folder.path);
        RenameJournalBatch batch;
        batch.entries.push_back({ FileURL("/nowhere/a"), FileURL("/nowhere/" + temporaryName()),
            FileURL("/nowhere/b"), 0 });
        std::vector<pid_t> children;
        // Six children, each running 40 rounds, so many journals are started and recovered at the
        // same moment.
        for (int child = 0; child < 6; ++child) {
            pid_t process = ::fork();
            if (process == 0) {
                // A forked child starts with its parent's random numbers; unrelated processes
                // do not, so each child moves far along the sequence.
                for (int skipped = 0; skipped < 1000 * (child + 1); ++skipped)
                    Uuid::random();
                int status = 0;
                try {
                    for (int round = 0; round < 40; ++round) {
                        // Half of them as where files cannot be made without a name; every one
                        // also does what a start-up does, on everybody's journals.
                        auto journal = child % 2 ? RenameJournal::beginNamed(folder, batch)
                                                 : RenameJournal::begin(folder, batch);
                        LocalFileSystem fileSystem;
                        // Recovery runs over every process's journals, and each of them is still
                        // held by its writer.
                        RenameExecutor(fileSystem, folder).recoverInterruptedBatches();
                        // Exit status 2 marks another process's recovery removing this journal
                        // while it was still held.
                        if (!fs::exists(journal.url().path))
                            status = 2;
                        journal.finish();
                    }
                } catch (...) {
                    // Any exception in the child makes it exit with status 1, which the parent
                    // reports.
                    status = 1;
                }
                ::_exit(status);
            }
            children.push_back(process);
        }
        // A child that crashed or exited nonzero fails the test.
        for (pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        // Each journal was finished by its writer, and recovery left nothing behind.
        EXPECT_TRUE(fs::is_empty(folder.path));
    }

} // namespace
} // namespace sorvik
