/*
 * Tests how RenamerStore's apply turns the ready preview rows into file moves, and how
 * undoLastApply reverses the last batch. Each test builds files in the fixture's folder and lists
 * them under some rules. It waits for planning to settle, then calls apply and checks the folder's
 * contents, the toast, the message, the undo stack, the history in memory and the history file on
 * disk. The failure cases are unreadable settings, a folder without access, a folder that cannot
 * be created, a history that cannot be decoded or written, and a thrown allocation failure. Each
 * of them either leaves the files untouched and shows a warning, or leaves them renamed and sets a
 * message. Since apply does nothing while a plan is running, tests call settle() between one apply
 * or undo and the next.
 */
#include "app/store/renamer_store.h"

#include "app/store/history_file.h"
#include "app/store/json_files.h"
#include "app/store/user_defaults.h"
#include "engine/model/json.h"
#include "tests/app/store/fake_dialogs.h"
#include "tests/app/store/store_apply_fixture.h"
#include "tests/app/store/store_test_support.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temporary_folder.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace sorvik {
namespace {

    using testing::CancelledAccessPrompt;
    using testing::FakeServices;
    using testing::organizeRule;
    using testing::patternRule;
    using testing::readFile;
    using testing::replaceRule;
    using testing::TemporaryFolder;
    using testing::waitUntil;

    using StoreApply = testing::StoreApplyFixture;

    TEST_F(StoreApply, ApplyUndoAndApplyAgainKeepEveryFileAndItsContent)
    {
        files.createFile("a.txt", "alpha");
        files.createFile("b.txt", "beta");
        files.createFile("c.md", "gamma");
        listFolder({ patternRule("{name}_x") });

        // The pattern replaces only the stem: a.txt becomes a_x.txt and c.md becomes c_x.md, so
        // each file keeps its extension.
        store.apply();
        const Contents renamed { { "a_x.txt", "alpha" }, { "b_x.txt", "beta" },
            { "c_x.md", "gamma" } };
        EXPECT_EQ(contents(), renamed);
        EXPECT_EQ(itemNames(), (std::vector<std::string> { "a_x.txt", "b_x.txt", "c_x.md" }));
        EXPECT_EQ(store.toast(), "Renamed 3 files");
        EXPECT_FALSE(store.message());
        EXPECT_TRUE(store.isPlanning()) << "the preview is planned again";
        // The undo batch holds each pair as (new, old), ready to move back, while the history
        // record below holds the same pairs as (old, new).
        ASSERT_EQ(store.undoStack().size(), 1U);
        EXPECT_EQ(store.undoStack()[0],
            (RenamerStore::UndoBatch { { url("a_x.txt"), url("a.txt") },
                { url("b_x.txt"), url("b.txt") }, { url("c_x.md"), url("c.md") } }));
        ASSERT_EQ(store.history().size(), 1U);
        const auto& record = store.history()[0];
        EXPECT_EQ(record.moves,
            (std::vector<RenameMove> { { url("a.txt"), url("a_x.txt") },
                { url("b.txt"), url("b_x.txt") }, { url("c.md"), url("c_x.md") } }));
        EXPECT_FALSE(record.undone);
        // Backups are not enabled in this test, so the record has no backup path and the backups
        // folder is never created.
        EXPECT_FALSE(record.backupPath);
        EXPECT_EQ(record.createdDirectories, std::vector<FileURL> {});
        EXPECT_EQ(HistoryFile::load(), store.history());
        EXPECT_FALSE(std::filesystem::exists(RenamerStore::backupsFolder().path));

        // apply leaves the store planning again, so the undo has to wait for the plan to settle or
        // it would be ignored.
        ASSERT_TRUE(settle());
        store.undoLastApply();
        const Contents original { { "a.txt", "alpha" }, { "b.txt", "beta" }, { "c.md", "gamma" } };
        EXPECT_EQ(contents(), original);
        EXPECT_EQ(itemNames(), (std::vector<std::string> { "a.txt", "b.txt", "c.md" }));
        EXPECT_EQ(store.toast(), "Undid 3 renames");
        EXPECT_TRUE(store.undoStack().empty());
        ASSERT_EQ(store.history().size(), 1U);
        // Undo keeps the record and only marks it undone, and the file on disk is rewritten to
        // match.
        EXPECT_TRUE(store.history()[0].undone);
        EXPECT_EQ(HistoryFile::load(), store.history());

        // Nothing left to undo.
        auto historyBefore = readFile(historyPath());
        store.undoLastApply();
        EXPECT_EQ(contents(), original);
        // With an empty undo stack the second undo writes nothing: the history file keeps the same
        // bytes.
        EXPECT_EQ(readFile(historyPath()), historyBefore);

        ASSERT_TRUE(settle());
        store.apply();
        EXPECT_EQ(contents(), renamed);
        // The new batch's record goes in front, so index 0 is the new batch and index 1 the one
        // that was undone.
        ASSERT_EQ(store.history().size(), 2U);
        EXPECT_FALSE(store.history()[0].undone);
        EXPECT_TRUE(store.history()[1].undone);
        EXPECT_EQ(store.undoStack().size(), 1U);
        EXPECT_FALSE(store.message());
        EXPECT_TRUE(dialogs.warnings.empty());
    }

    // Replacing "a" with "z" gives a.txt → z.txt (ready), b.txt has no "a" (unchanged), da.txt is
    // excluded, and ya.txt → yz.txt collides with an unlisted file (conflict).
    TEST_F(StoreApply, OnlyReadyRowsAreMoved)
    {
        files.createFile("a.txt", "ready");
        files.createFile("b.txt", "unchanged");
        files.createFile("da.txt", "excluded");
        files.createFile("ya.txt", "conflict");
        files.createFile("yz.txt", "in the way");
        // The single files are added one by one rather than as a folder, so their folder is
        // granted first, or every row would need access.
        store.folderAccess().grant(folder());
        ASSERT_TRUE(testing::addFilesAndWait(
            store, { url("a.txt"), url("b.txt"), url("da.txt"), url("ya.txt") }));
        // Items keep the order they were added in, so index 2 is da.txt.
        store.setIncluded(store.items()[2].id, false);
        store.setRules({ replaceRule("a", "z") });
        ASSERT_TRUE(settle());
        ASSERT_TRUE(store.previews()[3].status.isProblem());

        store.apply();
        EXPECT_EQ(contents(),
            (Contents { { "z.txt", "ready" }, { "b.txt", "unchanged" }, { "da.txt", "excluded" },
                { "ya.txt", "conflict" }, { "yz.txt", "in the way" } }));
        // The count in the toast is the number of moves made, one here, not the number of listed
        // rows.
        EXPECT_EQ(store.toast(), "Renamed 1 files");
        ASSERT_EQ(store.history().size(), 1U);
        EXPECT_EQ(store.history()[0].moves.size(), 1U);
    }

    TEST_F(StoreApply, NothingReadyAppliesNothingAndSaysNothing)
    {
        files.createFile("a.txt", "alpha");
        // "{name}" yields each file's own name, so the only row is unchanged and nothing is ready.
        listFolder({ patternRule("{name}") });
        store.apply();
        EXPECT_FALSE(store.toast());
        EXPECT_FALSE(store.message());
        EXPECT_TRUE(store.undoStack().empty());
        // With nothing to apply, no history record is written and no history file is created.
        EXPECT_FALSE(std::filesystem::exists(historyPath()));
        EXPECT_EQ(contents(), (Contents { { "a.txt", "alpha" } }));
    }

    // A row the preview shows ready is one the executor's checks accept: what they would
    // refuse is a problem of its row, and the rest of the batch is renamed.
    TEST_F(StoreApply, WhatTheChecksWouldRefuseIsAProblemOfItsRow)
    {
        // After the second plan the previews are a.txt (ready), b.md (conflict: its subfolder "x"
        // is a file), gone.txt (invalid) and x (unchanged, since it has no extension and neither
        // rule's condition matches).
        files.createFile("a.txt", "alpha");
        files.createFile("gone.txt", "soon gone");
        files.createFile("x", "in the way");
        files.createFile("b.md", "beta");
        Rule intoX = organizeRule("x");
        intoX.condition = ConditionGroup { true, { Condition::ext({ "md" }) } };
        auto suffix = [](std::string text) {
            Rule rule = patternRule(std::move(text));
            rule.condition = ConditionGroup { true, { Condition::ext({ "txt" }) } };
            return rule;
        };
        // The conditions split the rules by extension: .txt files get the suffix and .md files go
        // into the folder "x".
        listFolder({ suffix("{name}_y"), intoX });
        // Deleted after it was listed: the next plan finds it gone.
        std::filesystem::remove(files / "gone.txt");
        // A new rule set starts a new plan, and that plan is the first to look at the files again
        // and find gone.txt missing.
        store.setRules({ suffix("{name}_z"), intoX });
        ASSERT_TRUE(settle());
        std::vector<RenameStatus> statuses;
        for (const auto& row : store.previews())
            statuses.push_back(row.status);
        EXPECT_EQ(statuses,
            (std::vector<RenameStatus> { RenameStatus::ready(),
                RenameStatus::conflict("Subfolder name is taken by a file"),
                RenameStatus::invalid("File not found"), RenameStatus::unchanged() }));

        // The problem rows are skipped without a warning, and only the single ready row is moved.
        store.apply();
        EXPECT_TRUE(dialogs.warnings.empty());
        EXPECT_EQ(contents(),
            (Contents { { "a_z.txt", "alpha" }, { "b.md", "beta" }, { "x", "in the way" } }));
        EXPECT_EQ(store.toast(), "Renamed 1 files");
    }

    TEST_F(StoreApply, SettingsThatCannotBeReadStopTheRenameUntilBackupsAreSet)
    {
        // The file may well say that backups are on: no batch runs without knowing.
        auto settings = std::filesystem::path(UserDefaults::path().toStdString());
        std::filesystem::create_directories(settings.parent_path());
        // The byte on the second line makes the settings file unreadable, even though its first
        // line turns backups on.
        std::ofstream(settings) << "backupEnabled=true\n\xFF\n";
        // A new store is built after the file is written, so the settings error is there from its
        // construction.
        RenamerStore unsure(std::make_shared<FakeServices>());
        unsure.setDialogs(&dialogs);
        ASSERT_TRUE(unsure.settingsError());
        files.createFile("a.txt", "alpha");
        ASSERT_TRUE(testing::addFilesAndWait(unsure, { folder() }));
        unsure.setRules({ patternRule("{name}_x") });
        ASSERT_TRUE(waitUntil([&] { return !unsure.isAdding() && !unsure.isPlanning(); }));
        ASSERT_EQ(unsure.previews()[0].status.kind, RenameStatus::Kind::ready);

        unsure.apply();
        EXPECT_EQ(contents(), (Contents { { "a.txt", "alpha" } }));
        ASSERT_EQ(dialogs.warnings.size(), 1U);
        EXPECT_EQ(dialogs.warnings[0].first, "Couldn't rename the files");
        EXPECT_EQ(dialogs.warnings[0].second, *unsure.settingsError());
        // The warning names the settings file in curly quotes, so the user can find it.
        EXPECT_NE(dialogs.warnings[0].second.find("\u201Csorvik.conf\u201D"), std::string::npos);
        EXPECT_TRUE(unsure.undoStack().empty());
        EXPECT_FALSE(std::filesystem::exists(historyPath()));

        // Once the user says, the batch runs; the unreadable file is left as it is.
        unsure.setBackupEnabled(true);
        // Setting the option clears the error and leaves a message, while the unreadable file on
        // disk stays byte for byte as it was.
        EXPECT_FALSE(unsure.settingsError());
        ASSERT_TRUE(unsure.message());
        EXPECT_EQ(readFile(settings), "backupEnabled=true\n\xFF\n");
        unsure.apply();
        EXPECT_EQ(contents(), (Contents { { "a_x.txt", "alpha" } }));
        // This time the batch runs with backups on, so the backups folder now exists.
        EXPECT_TRUE(std::filesystem::exists(RenamerStore::backupsFolder().path));
    }

    TEST_F(StoreApply, NothingHappensWhilePlanning)
    {
        files.createFile("a.txt", "alpha");
        listFolder({ patternRule("{name}_x") });
        // The rule change starts a plan that has not finished yet, so apply must be refused.
        store.setRules({ patternRule("{name}_y") });
        ASSERT_TRUE(store.isPlanning());
        store.apply();
        EXPECT_EQ(contents(), (Contents { { "a.txt", "alpha" } }));
        EXPECT_FALSE(store.toast());
        EXPECT_TRUE(store.undoStack().empty());
    }

    TEST_F(StoreApply, AFolderWithoutAccessOpensTheAccessDialogAndRenamesNothing)
    {
        // The second folder is never granted, so the outside file's row needs access.
        TemporaryFolder other;
        other.createFile("outside.txt", "outside");
        files.createFile("a.txt", "alpha");
        CancelledAccessPrompt prompt;
        store.folderAccess().setAccessPrompt(&prompt);
        ASSERT_TRUE(testing::addFilesAndWait(
            store, { folder(), FileURL((other / "outside.txt").string()) }));
        store.setRules({ patternRule("{name}_x") });
        ASSERT_TRUE(settle());

        int previewSignals = 0;
        QObject::connect(
            &store, &RenamerStore::previewsChanged, [&previewSignals] { ++previewSignals; });
        store.apply();
        // The prompt is opened once, starting at the outside file's folder, which is marked as a
        // directory.
        ASSERT_EQ(prompt.startFolders.size(), 1U);
        EXPECT_EQ(prompt.startFolders[0], FileURL(other.path().string(), true));
        // The refusal publishes the previews exactly once.
        EXPECT_EQ(previewSignals, 1);
        // The granted file is not renamed either: a single row that needs access stops the whole
        // batch.
        EXPECT_EQ(contents(), (Contents { { "a.txt", "alpha" } }));
        EXPECT_EQ(readFile(other / "outside.txt"), "outside");
        EXPECT_FALSE(store.toast());
        EXPECT_TRUE(store.history().empty());
    }

    TEST_F(StoreApply, BackupFolderIsNamedByTheRecordAndHoldsCopiesAndManifest)
    {
        files.createFile("a.txt", "alpha");
        files.createFile("b.txt", "beta");
        store.setBackupEnabled(true);
        listFolder({ patternRule("{name}_x") });
        store.apply();
        ASSERT_EQ(store.history().size(), 1U);
        const auto& record = store.history()[0];
        ASSERT_TRUE(record.backupPath);
        // The backup lives under the application folder in Backups, in a folder named by the
        // record's id.
        EXPECT_EQ(*record.backupPath,
            FileURL(
                (JSONFiles::applicationFolder() / "Backups" / record.id.text()).string(), true));
        std::filesystem::path backup = record.backupPath->path;
        // Each copy is named by its move's index in the batch and the original name, so "0_a.txt"
        // is the first move's source.
        EXPECT_EQ(readFile(backup / "0_a.txt"), "alpha");
        EXPECT_EQ(readFile(backup / "1_b.txt"), "beta");
        auto manifest = json::decode<std::vector<RenameMove>>(
            json::parse(readFile(backup / "manifest.json")));
        EXPECT_EQ(manifest, record.moves);
        // A backup younger than a week survives the pruning after the rename.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(backup),
                      std::filesystem::directory_iterator {}),
            3);
        EXPECT_EQ(contents(), (Contents { { "a_x.txt", "alpha" }, { "b_x.txt", "beta" } }));
    }

    TEST_F(StoreApply, HistoryKeepsTheNewestFiveHundredRecords)
    {
        std::vector<HistoryRecord> full;
        // Exactly 500 records fill the history, so the next batch must push out the oldest.
        for (int index = 0; index < 500; ++index)
            full.push_back(storedRecord(std::to_string(index)));
        JSONFiles::save(full, HistoryFile::fileName);
        files.createFile("a.txt", "alpha");
        listFolder({ patternRule("{name}_x") });
        store.apply();
        auto stored = HistoryFile::load();
        ASSERT_EQ(stored.size(), 500U);
        // The new record is first and the earlier ones move down one, so full[499], the last, is
        // dropped.
        EXPECT_EQ(stored[0].moves, (std::vector<RenameMove> { { url("a.txt"), url("a_x.txt") } }));
        EXPECT_EQ(stored[1], full[0]);
        EXPECT_EQ(stored[499], full[498]);
        // The window lists the history as saved, though it never read the file itself.
        EXPECT_EQ(store.history(), stored);
        store.loadHistory();
        EXPECT_EQ(store.history(), stored);

        // Another writer's batch, saved meanwhile, is listed after the next batch too.
        auto other = storedRecord("other");
        // Inserted straight into the file, without the store seeing it.
        HistoryFile::insert(other);

        // Its own batches stay at most 500 too.
        for (int index = 0; index < 2; ++index) {
            ASSERT_TRUE(settle());
            store.apply();
        }
        EXPECT_EQ(store.history().size(), 500U);
        // The two new batches are at indices 0 and 1, so the other writer's record is merged in
        // from the file at index 2.
        EXPECT_EQ(store.history()[2], other);
        EXPECT_EQ(store.history()[3], stored[0]);
        EXPECT_EQ(HistoryFile::load(), store.history());
    }

    TEST_F(StoreApply, AnUndecodableHistoryDoesNotStopTheRenameOrItsUndo)
    {
        std::filesystem::create_directories(historyPath().parent_path());
        // Text that is not JSON, so the history file cannot be decoded.
        std::ofstream(historyPath()) << "{ not json";
        files.createFile("a.txt", "alpha");
        files.createFile("b.txt", "beta");
        listFolder({ patternRule("{name}_x") });

        store.apply();
        EXPECT_EQ(contents(), (Contents { { "a_x.txt", "alpha" }, { "b_x.txt", "beta" } }));
        EXPECT_EQ(store.toast(), "Renamed 2 files");
        ASSERT_TRUE(store.message());
        EXPECT_TRUE(
            store.message()->starts_with("Files were renamed, but history could not be saved. "))
            << *store.message();
        // The fixed text is followed by a separator and at least one more character of reason.
        EXPECT_GT(store.message()->size(), RenamerStore::historyNotSavedText.size() + 1)
            << "the reason follows";
        // Nothing could be read, so the window lists no record, but the batch can still be undone
        // from the undo stack.
        EXPECT_TRUE(store.history().empty());
        EXPECT_EQ(store.undoStack().size(), 1U);
        EXPECT_EQ(readFile(historyPath()), "{ not json");

        // Without a record the undo goes on without a fingerprint check.
        ASSERT_TRUE(settle());
        store.undoLastApply();
        EXPECT_EQ(contents(), (Contents { { "a.txt", "alpha" }, { "b.txt", "beta" } }));
        EXPECT_EQ(store.toast(), "Undid 2 renames");
        // The undecodable file is never overwritten, not even by the undo.
        EXPECT_EQ(readFile(historyPath()), "{ not json");
    }

    TEST_F(StoreApply, AHistoryThatCannotBeWrittenLeavesTheFilesRenamedAndSaysSo)
    {
        std::vector<HistoryRecord> earlier;
        for (int index = 0; index < 20; ++index)
            earlier.push_back(storedRecord(std::string(40, 'n') + std::to_string(index)));
        JSONFiles::save(earlier, HistoryFile::fileName);
        auto stored = readFile(historyPath());
        constexpr rlim_t limit = 4000;
        ASSERT_GT(stored.size(), limit);
        files.createFile("a.txt", "alpha");
        listFolder({ patternRule("{name}_x") });

        {
            // The batch's journal is far smaller than the limit; the history is not.
            testing::FileSizeLimit sizeLimit(limit);
            store.apply();
        }
        EXPECT_EQ(contents(), (Contents { { "a_x.txt", "alpha" } }));
        EXPECT_EQ(store.toast(), "Renamed 1 files");
        ASSERT_TRUE(store.message());
        EXPECT_TRUE(store.message()->starts_with("Files were renamed, but history could not be "
                                                 "saved. The file \u201Chistory.json\u201D"))
            << *store.message();
        // The failed write leaves the old history file untouched.
        EXPECT_EQ(readFile(historyPath()), stored);
        // The window still shows the batch, so that its undo is checked against the record.
        ASSERT_EQ(store.history().size(), 1U);
        EXPECT_EQ(store.history()[0].moves,
            (std::vector<RenameMove> { { url("a.txt"), url("a_x.txt") } }));
        EXPECT_EQ(store.undoStack().size(), 1U);
    }

    TEST_F(StoreApply, LoadHistoryReadsTheFileAndOpensTheSheet)
    {
        // No file: the records in memory stay.
        files.createFile("a.txt", "alpha");
        listFolder({ patternRule("{name}_x") });
        store.apply();
        auto inMemory = store.history();
        // The file is removed after the batch, so loadHistory finds nothing to read.
        std::filesystem::remove(historyPath());
        store.loadHistory();
        EXPECT_TRUE(store.showingHistory());
        EXPECT_EQ(store.history(), inMemory);

        store.setShowingHistory(false);
        std::vector<HistoryRecord> stored { storedRecord("one"), storedRecord("two") };
        stored[1].undone = true;
        JSONFiles::save(stored, HistoryFile::fileName);
        store.loadHistory();
        EXPECT_TRUE(store.showingHistory());
        EXPECT_EQ(store.history(), stored);

        store.setShowingHistory(false);
        // A truncated array: decoding fails, the sheet stays closed, a message is set, and the
        // records already loaded are kept.
        std::ofstream(historyPath(), std::ios::trunc) << "[ {";
        store.loadHistory();
        EXPECT_FALSE(store.showingHistory());
        EXPECT_TRUE(store.message());
        EXPECT_EQ(store.history(), stored);
    }

    TEST_F(StoreApply, FailingMovesChangeNothingInTheStoreAndLoseNoFile)
    {
        files.createFile("a.txt", "alpha");
        files.createFile("b.txt", "beta");
        // The rule moves every file into the subfolder "sub", which does not exist yet when the
        // folder is listed.
        listFolder({ organizeRule("sub") });
        auto itemsBefore = store.items();
        // A file now stands where the batch must create its folder.
        files.createFile("sub", "in the way");

        store.apply();
        EXPECT_EQ(contents(),
            (Contents { { "a.txt", "alpha" }, { "b.txt", "beta" }, { "sub", "in the way" } }));
        ASSERT_EQ(dialogs.warnings.size(), 1U);
        EXPECT_EQ(dialogs.warnings[0].first, "Couldn't rename the files");
        // Refused before any file moved: it says why, and nothing of restoring files.
        EXPECT_EQ(dialogs.warnings[0].second,
            "Couldn't open the folder \"" + (files / "sub").string() + "\": Not a directory");
        ASSERT_TRUE(store.lastFailureAlert());
        EXPECT_EQ(store.lastFailureAlert()->messageText, "Couldn't rename the files");
        EXPECT_EQ(store.lastFailureAlert()->informativeText, dialogs.warnings[0].second);
        // A refused batch does not start a new plan and leaves the items as they were.
        EXPECT_EQ(store.items(), itemsBefore);
        EXPECT_FALSE(store.isPlanning());
        EXPECT_TRUE(store.undoStack().empty());
        EXPECT_TRUE(store.history().empty());
        EXPECT_FALSE(std::filesystem::exists(historyPath()));
        EXPECT_FALSE(store.toast());
        EXPECT_FALSE(store.message());
    }

    TEST_F(StoreApply, WithoutDialogsTheFailureIsRecordedAndNothingBlocks)
    {
        // With no dialogs set, the failure is still kept as the last alert, and no warning can be
        // shown.
        store.setDialogs(nullptr);
        files.createFile("a.txt", "alpha");
        listFolder({ organizeRule("sub") });
        files.createFile("sub", "in the way");
        store.apply();
        ASSERT_TRUE(store.lastFailureAlert());
        EXPECT_EQ(store.lastFailureAlert()->messageText, "Couldn't rename the files");
        EXPECT_EQ(contents(), (Contents { { "a.txt", "alpha" }, { "sub", "in the way" } }));
    }

    /// An access dialog that fails as a failing allocation does.
    class FailingAccessPrompt : public AccessPrompt {
    public:
        // Every call throws std::bad_alloc instead of returning a folder.
        std::optional<FileURL> chooseFolder(
            const FileURL&, const std::string&, const std::string&) override
        {
            throw std::bad_alloc();
        }
    };

    TEST_F(StoreApply, AFailureThatNothingElseCatchesIsAnAlertBeforeFilesMoveAndAMessageAfter)
    {
        TemporaryFolder other;
        other.createFile("outside.txt", "outside");
        files.createFile("a.txt", "alpha");
        FailingAccessPrompt prompt;
        store.folderAccess().setAccessPrompt(&prompt);
        ASSERT_TRUE(testing::addFilesAndWait(
            store, { folder(), FileURL((other / "outside.txt").string()) }));
        store.setRules({ patternRule("{name}_x") });
        ASSERT_TRUE(settle());
        // The outside row needs access, so apply asks the prompt, which throws before any file has
        // moved.
        store.apply();
        ASSERT_EQ(dialogs.warnings.size(), 1u);
        EXPECT_EQ(dialogs.warnings[0],
            std::make_pair(std::string(RenamerStore::failureAlertText),
                std::string("There isn\u2019t enough memory.")));
        EXPECT_EQ(contents(), (Contents { { "a.txt", "alpha" } }));

        // Once the files have moved, what fails after is the message; the files stay renamed.
        store.removeItems({ store.items().back().id });
        ASSERT_TRUE(settle());
        // With the store as the context object, the throw happens inside the store's handling of
        // filesMoved, which is emitted after the move.
        QObject::connect(&store, &RenamerStore::filesMoved, &store,
            [](const std::vector<FileURL>&) { throw std::bad_alloc(); });
        store.apply();
        EXPECT_EQ(contents(), (Contents { { "a_x.txt", "alpha" } }));
        EXPECT_EQ(store.message(),
            std::string(RenamerStore::historyNotSavedText) + " There isn\u2019t enough memory.");
        // The failure after the move becomes the message, not a second warning.
        EXPECT_EQ(dialogs.warnings.size(), 1u);
    }

} // namespace
} // namespace sorvik
