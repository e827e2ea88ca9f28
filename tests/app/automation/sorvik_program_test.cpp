// The command line as scripts meet it: the `sorvik` program run in a fresh data folder.
#include "app/automation/command_line.h"

#include "app/automation/automation_error.h"
#include "app/store/batch_recovery.h"
#include "app/store/history_file.h"
#include "app/store/json_files.h"
#include "app/store/saved_session.h"
#include "engine/apply/file_fingerprint.h"
#include "engine/apply/rename_execution_error.h"
#include "engine/apply/rename_journal.h"
#include "tests/app/automation/sorvik_program_fixture.h"
#include "tests/app/services/content_samples.h"
#include "tests/support/temporary_folder.h"

#include <QProcess>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using testing::SorvikProgram;
    using testing::TemporaryFolder;
    namespace fs = std::filesystem;

    // Checks CommandLine::fileURL directly, without starting the program: relative arguments are
    // joined to the given current folder, file URLs are percent-decoded, and anything that is not
    // a local file gives no URL.
    TEST(CommandLineFileURL, ArgumentsBecomeLocalURLsOrNothing)
    {
        const fs::path current = "/home/user/pictures";
        struct Case {
            std::string argument;
            std::optional<std::string> path;
        };
        // '..' is kept rather than resolved; a trailing slash is dropped; a colon without '//'
        // leaves a relative name, not a scheme; the scheme is matched regardless of case and
        // localhost counts as local; another host, a query or an empty argument gives nothing.
        std::vector<Case> cases {
            { "/abs/a.jpg", "/abs/a.jpg" },
            { "a.jpg", "/home/user/pictures/a.jpg" },
            { "../b.jpg", "/home/user/pictures/../b.jpg" },
            { "folder/", "/home/user/pictures/folder" },
            { "a:b.jpg", "/home/user/pictures/a:b.jpg" },
            { "file:///abs/caf%C3%A9%20x.jpg", "/abs/caf\xC3\xA9 x.jpg" },
            { "FILE://localhost/abs/a.jpg", "/abs/a.jpg" },
            { "http://example.com/a.jpg", std::nullopt },
            { "smb://server/share/a.jpg", std::nullopt },
            { "file://server/a.jpg", std::nullopt },
            { "file:///a.jpg?x=1", std::nullopt },
            { "", std::nullopt },
        };
        for (const auto& each : cases) {
            auto url = CommandLine::fileURL(each.argument, current);
            // An assertion rather than an expectation, so a missing URL never reaches the
            // dereference below.
            ASSERT_EQ(url.has_value(), each.path.has_value()) << each.argument;
            if (url) {
                EXPECT_EQ(url->path, *each.path) << each.argument;
            }
        }
    }

    // Without --apply the program only prints the targets, one line each in argument order, and
    // leaves both the folder and the history untouched.
    TEST_F(SorvikProgram, DryRunListsTheNewNamesAndMovesNothing)
    {
        grantFiles();
        photosByDate();
        createPhotoAndNote();
        auto result = sorvik({ "rename", "--preset", "Photos by Date", "beach.jpg", "notes.txt" });
        EXPECT_EQ(result.status, 0) << result.err;
        // beach.jpg is given a date-based name, while notes.txt has no date and takes the Undated
        // prefix.
        EXPECT_EQ(result.out, "2023-07-14_beach.jpg\nUndated_notes.txt\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(names(), (std::vector<std::string> { "beach.jpg", "notes.txt" }));
        EXPECT_FALSE(historyFileExists());
    }

    TEST_F(SorvikProgram, ApplyRenamesAndRecordsTheBatch)
    {
        grantFiles();
        photosByDate();
        createPhotoAndNote();
        // Mixes an absolute path with a bare name and uses the --preset=value form, so both
        // spellings are covered in a single run.
        auto result = sorvik(
            { "rename", "--apply", "--preset=Photos by Date", path("beach.jpg"), "notes.txt" });
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "2023-07-14_beach.jpg\nUndated_notes.txt\n");
        EXPECT_EQ(
            names(), (std::vector<std::string> { "2023-07-14_beach.jpg", "Undated_notes.txt" }));

        // One batch holds both moves in argument order, and each move stores full paths.
        auto history = HistoryFile::load();
        ASSERT_EQ(history.size(), 1u);
        ASSERT_EQ(history[0].moves.size(), 2u);
        EXPECT_EQ(history[0].moves[0].from.path, (files / "beach.jpg").string());
        EXPECT_EQ(history[0].moves[0].to.path, (files / "2023-07-14_beach.jpg").string());
        EXPECT_EQ(history[0].moves[1].to.path, (files / "Undated_notes.txt").string());
        // The recorded batch can be taken back.
        EXPECT_NO_THROW(history[0].validateForUndo());
    }

    TEST_F(SorvikProgram, JsonGivesTheFilesAndTheirTargets)
    {
        grantFiles();
        savePreset("Suffix", { pattern("{name}-x") });
        files.createFile("a.txt");
        // The URL texts are built from the expected paths with FileURL, so the comparison follows
        // its encoding.
        auto a = FileURL((files / "a.txt").string()).text();
        auto ax = FileURL((files / "a-x.txt").string()).text();

        auto preview = sorvik({ "rename", "--json", "--preset", "Suffix", "a.txt" });
        ASSERT_EQ(preview.status, 0) << preview.err;
        auto document = nlohmann::json::parse(preview.out);
        EXPECT_EQ(document, (nlohmann::json { { "files", { a } }, { "targets", { ax } } }));

        // After --apply the files array holds the new names, so both arrays list a-x.txt; the
        // preview above still listed a.txt.
        auto applied = sorvik({ "rename", "--json", "--apply", "--preset", "Suffix", "a.txt" });
        ASSERT_EQ(applied.status, 0) << applied.err;
        document = nlohmann::json::parse(applied.out);
        EXPECT_EQ(document, (nlohmann::json { { "files", { ax } }, { "targets", { ax } } }));
    }

    // Two presets share the name Same: the name picks the first one saved, while an id picks
    // exactly one preset.
    TEST_F(SorvikProgram, PresetIsFoundByIdOrByItsExactName)
    {
        grantFiles();
        files.createFile("a.txt");
        auto first = savePreset("Same", { pattern("first") });
        savePreset("Same", { pattern("second") });
        auto other = savePreset("Other", { pattern("other") });

        struct Case {
            QString preset;
            std::string out;
        };
        std::vector<Case> cases {
            { "Same", "first.txt\n" },
            { QString::fromStdString(other.id.text()), "other.txt\n" },
            { QString::fromStdString(other.id.text()).toLower(), "other.txt\n" },
            { QString::fromStdString(first.id.text()), "first.txt\n" },
        };
        for (const auto& each : cases) {
            auto result = sorvik({ "rename", "--preset", each.preset, "a.txt" });
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.out, each.out) << each.preset.toStdString();
        }
    }

    TEST_F(SorvikProgram, UnknownPresetIsNotFound)
    {
        // No folder is granted here, yet the run fails on the unknown preset before the files,
        // even the http one, are looked at.
        files.createFile("a.txt");
        // The text, then where presets come from: the starters live in the window's gallery.
        auto expected = std::string(AutomationError::presetNotFound) + "\n"
            + std::string(CommandLine::savingPresetsText) + "\n";
        // Without any saved presets, then with others only; the files are never looked at.
        for (int round = 0; round < 2; ++round) {
            // A difference in case and an empty name both fail, because names are matched exactly.
            for (QString name : { "Photos by Date", "photos by date", "" }) {
                auto result
                    = sorvik({ "rename", "--preset", name, "a.txt", "http://example.com/x" });
                EXPECT_EQ(result.status, 1);
                EXPECT_EQ(result.out, "");
                EXPECT_EQ(result.err, expected) << name.toStdString();
            }
            // In the second round a preset exists whose name differs from the first argument only
            // in case.
            savePreset("Photos by date", { pattern("x") });
        }
    }

    TEST_F(SorvikProgram, ASubfolderThatCannotBeOpenedSaysWhy)
    {
        grantFiles();
        // Twenty-two folders of 200 bytes: further than any path reaches.
        std::string deep(200, 'z');
        for (int level = 1; level < 22; ++level)
            deep += "/" + std::string(200, 'z');
        savePreset("Deep", { Rule(RuleKind(OrganizeConfig { deep })) });
        files.createFile("a.txt");
        // The JSON preview and the apply refuse with the same text on standard error, so --json
        // does not move errors onto standard output.
        for (QString apply : { "--json", "--apply" }) {
            auto result = sorvik({ "rename", apply, "--preset", "Deep", "a.txt" });
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            // A subfolder longer than any path is not made whole: the file stays where it is.
            EXPECT_EQ(result.err,
                std::string(AutomationError::filenameProblem)
                    + "a.txt\na.txt -> a.txt: Subfolder can't be opened: its path is longer than "
                      "the system allows\n");
        }
        EXPECT_EQ(names(), (std::vector<std::string> { "a.txt" }));
    }

    TEST_F(SorvikProgram, FileOutsideEveryGrantIsRefused)
    {
        // The files folder is not granted, only another folder is; a batch with one file inside a
        // grant and one outside is refused as a whole.
        photosByDate();
        createPhotoAndNote();
        TemporaryFolder other;
        other.createFile("granted.txt");
        ASSERT_EQ(sorvik({ "grant", QString::fromStdString(other.path().string()) }).status, 0);

        auto result = sorvik({ "rename", "--apply", "--preset", "Photos by Date",
            QString::fromStdString((other / "granted.txt").string()), "beach.jpg" });
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string(AutomationError::grantRequired) + "\n");
        EXPECT_EQ(names(), (std::vector<std::string> { "beach.jpg", "notes.txt" }));
        // The granted file is also left where it was, since the refusal covers the whole batch.
        EXPECT_TRUE(fs::exists(other / "granted.txt"));
        EXPECT_FALSE(historyFileExists());
    }

    TEST_F(SorvikProgram, BatchWithAProblemIsRefusedWholeAndEveryReasonIsGiven)
    {
        grantFiles();
        savePreset("Clash", { pattern("same") });
        savePreset("Mixed", { pattern("{name}{name}") });
        files.createFile("a.txt");
        files.createFile("b.txt");
        files.createFile("cc.txt");
        files.createFile("ccc.txt");
        files.createFile(std::string(130, 'd') + ".txt");
        for (QString apply : { "--json", "--apply" }) {
            auto result = sorvik({ "rename", apply, "--preset", "Clash", "a.txt", "b.txt" });
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            // The first offending file's name comes first, then one reason line for each row in
            // the clash.
            EXPECT_EQ(result.err,
                std::string(AutomationError::filenameProblem)
                    + "a.txt\na.txt -> same.txt: Duplicate name\nb.txt -> same.txt: Duplicate "
                      "name\n");
        }
        // An existing file and a name too long (shown cut after the longest a name may be),
        // after a ready row that is not listed.
        auto result = sorvik({ "rename", "--apply", "--preset", "Mixed", "a.txt", "c.txt",
            QString::fromStdString(std::string(130, 'd') + ".txt") });
        // The result of the run above is not checked; c.txt exists only from here, for the second
        // run.
        files.createFile("c.txt");
        result = sorvik({ "rename", "--apply", "--preset", "Mixed", "a.txt", "c.txt",
            QString::fromStdString(std::string(130, 'd') + ".txt") });
        EXPECT_EQ(result.status, 1);
        // {name}{name} doubles each stem: a.txt becomes aa.txt, which is ready and so not listed;
        // c.txt becomes cc.txt, which already exists; the 130-character stem becomes 260 d's,
        // printed cut to 256 followed by an ellipsis.
        EXPECT_EQ(result.err,
            std::string(AutomationError::filenameProblem) + "c.txt\nc.txt -> cc.txt: File already "
                + "exists\n" + std::string(130, 'd') + ".txt -> " + std::string(256, 'd')
                + "\u2026: Name too long\n");
        // Even the ready row's file stays as it was, since any problem refuses the whole batch.
        EXPECT_TRUE(fs::exists(files / "a.txt"));
        EXPECT_FALSE(historyFileExists());
    }

    // The history is filled to 500 records; one more apply puts the new batch first and drops the
    // oldest, so full[0] moves to index 1 and full[499] is gone.
    TEST_F(SorvikProgram, HistoryKeepsTheNewestFiveHundredBatches)
    {
        grantFiles();
        savePreset("Suffix", { pattern("{name}-x") });
        std::vector<HistoryRecord> full(500);
        for (auto& record : full) {
            record.id = Uuid::random();
            record.date = Date::now();
        }
        // Written straight to the store file without the program, so the run starts with the
        // history already at 500.
        JSONFiles::save(full, HistoryFile::fileName);
        files.createFile("a.txt");

        auto result = sorvik({ "rename", "--apply", "--preset", "Suffix", "a.txt" });
        ASSERT_EQ(result.status, 0) << result.err;
        auto history = HistoryFile::load();
        ASSERT_EQ(history.size(), 500u);
        ASSERT_EQ(history[0].moves.size(), 1u);
        EXPECT_EQ(history[0].moves[0].to.path, (files / "a-x.txt").string());
        EXPECT_EQ(history[1], full[0]);
        EXPECT_EQ(history[499], full[498]);
    }

    TEST_F(SorvikProgram, OnlyLocalFilesAreAccepted)
    {
        grantFiles();
        savePreset("Suffix", { pattern("{name}-x") });
        files.createFile("a.txt");
        files.createFile("sub/b.txt");

        // A non-file URL refuses the whole batch before anything moves; 'sub' is the folder made
        // by createFile("sub/b.txt").
        auto refused = sorvik(
            { "rename", "--apply", "--preset", "Suffix", "a.txt", "https://example.com/b.txt" });
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, std::string(AutomationError::localURLRequired) + "\n");
        EXPECT_EQ(names(), (std::vector<std::string> { "a.txt", "sub" }));

        // A file URL, and a path relative to the current folder.
        auto url = FileURL((files / "a.txt").string()).text();
        // Run with files/sub as the current folder: b.txt is found there, while the URL still
        // points at a.txt in the parent folder.
        auto accepted
            = sorvik({ "rename", "--preset", "Suffix", QString::fromStdString(url), "b.txt" },
                files / "sub");
        EXPECT_EQ(accepted.status, 0) << accepted.err;
        EXPECT_EQ(accepted.out, "a-x.txt\nb-x.txt\n");
    }

    // For 150 files the text listing stops after the first 100 in argument order, while the JSON
    // holds all 150.
    TEST_F(SorvikProgram, NamesAreListedUpToAHundred)
    {
        grantFiles();
        savePreset("Suffix", { pattern("{name}-x") });
        QStringList arguments { "rename", "--preset", "Suffix" };
        for (int index = 0; index < 150; ++index) {
            // Names f1000 to f1149 all have the same width, so argument order and name order
            // agree.
            auto name = "f" + std::to_string(1000 + index) + ".txt";
            files.createFile(name);
            arguments << QString::fromStdString(name);
        }
        auto listed = sorvik(arguments);
        ASSERT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 100);
        EXPECT_TRUE(listed.out.starts_with("f1000-x.txt\nf1001-x.txt\n"));
        EXPECT_TRUE(listed.out.ends_with("\nf1099-x.txt\n"));

        arguments << "--json";
        auto json = sorvik(arguments);
        ASSERT_EQ(json.status, 0) << json.err;
        auto document = nlohmann::json::parse(json.out);
        EXPECT_EQ(document["files"].size(), 150u);
        EXPECT_EQ(document["targets"].size(), 150u);
    }

    // Presets are listed in the order they were saved, so Zebra comes before Café photos.
    TEST_F(SorvikProgram, PresetsAreListedInStoredOrder)
    {
        // None saved: nothing listed, and one line on standard error on how one is saved.
        auto howToSave = std::string(CommandLine::savingPresetsText) + "\n";
        auto none = sorvik({ "presets" });
        EXPECT_EQ(none.status, 0);
        EXPECT_EQ(none.out, "");
        EXPECT_EQ(none.err, howToSave);
        auto noneAsJSON = sorvik({ "presets", "--json" });
        EXPECT_EQ(noneAsJSON.out, "[]\n");
        EXPECT_EQ(noneAsJSON.err, howToSave);

        auto zebra = savePreset("Zebra", {});
        auto alpha = savePreset("Caf\xC3\xA9 photos", {});
        auto listed = sorvik({ "presets" });
        EXPECT_EQ(listed.status, 0);
        EXPECT_EQ(listed.err, "");
        EXPECT_EQ(
            listed.out, zebra.id.text() + "\tZebra\n" + alpha.id.text() + "\tCaf\xC3\xA9 photos\n");
        auto json = nlohmann::json::parse(sorvik({ "presets", "--json" }).out);
        EXPECT_EQ(json,
            (nlohmann::json { { { "id", zebra.id.text() }, { "name", "Zebra" } },
                { { "id", alpha.id.text() }, { "name", "Caf\xC3\xA9 photos" } } }));
    }

    // Grants are stored and listed in path order, not in the order given: inner was granted first,
    // yet the files folder is listed before it.
    TEST_F(SorvikProgram, GrantedFoldersAreListedAndOnlyFoldersCanBeGranted)
    {
        files.createFile("a.txt");
        files.createFolder("inner");
        EXPECT_EQ(sorvik({ "grants" }).out, "");
        auto granted = sorvik({ "grant", "inner", QString::fromStdString(files.path().string()) });
        EXPECT_EQ(granted.status, 0) << granted.err;
        EXPECT_EQ(granted.out, "");
        // A new start opens the stored grants in path order.
        auto listed = files.path().string() + "\n" + (files / "inner").string() + "\n";
        EXPECT_EQ(sorvik({ "grants" }).out, listed);

        // A file, a missing path and a web URL are each refused, and the stored grants stay as
        // they were.
        for (QString notAFolder : { "a.txt", "missing", "http://example.com/" }) {
            auto refused = sorvik({ "grant", notAFolder });
            EXPECT_EQ(refused.status, 1) << notAFolder.toStdString();
            EXPECT_NE(refused.err, "");
        }
        EXPECT_EQ(sorvik({ "grants" }).out, listed);
    }

    TEST_F(SorvikProgram, EveryPrintedNameTakesOneLine)
    {
        // Names are escaped so that a line break shows as \n and a backslash as \\, keeping one
        // name per line.
        auto odd = files.createFolder("line\nbreak\\");
        ASSERT_EQ(sorvik({ "grant", QString::fromStdString(odd.string()) }).status, 0);
        EXPECT_EQ(sorvik({ "grants" }).out, files.path().string() + "/line\\nbreak\\\\\n");

        savePreset("Clash", { pattern("same") });
        savePreset("Two\nlines", {});
        auto presets = sorvik({ "presets" });
        EXPECT_NE(presets.out.find("\tTwo\\nlines\n"), std::string::npos) << presets.out;
        // Two presets give exactly two lines, so the line break inside Two\nlines is never printed
        // raw.
        EXPECT_EQ(std::count(presets.out.begin(), presets.out.end(), '\n'), 2);

        // A name that is not UTF-8 is never renamed; its bytes show in the reason.
        files.createFile("line\nbreak\\/bytes\xFF\xFE.txt");
        // The path goes in as file URL text because its raw bytes cannot travel in a QString.
        auto refused = sorvik({ "rename", "--preset", "Clash",
            QString::fromStdString(FileURL((odd / "bytes\xFF\xFE.txt").string()).text()) });
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err,
            std::string(AutomationError::filenameProblem)
                + "bytes\\xFF\\xFE.txt\nbytes\\xFF\\xFE.txt -> bytes\\xFF\\xFE.txt: Contains "
                  "invalid characters\n");
    }

    // Cut at the NUL, %00.txt would make the URL name the existing file a, so the program must
    // refuse rather than rename a.
    TEST_F(SorvikProgram, AFileURLWithANulByteIsRefusedSayingWhy)
    {
        grantFiles();
        savePreset("Suffix", { pattern("{name}-x") });
        files.createFile("a");
        files.createFile("a.txt");
        // Cut at the NUL, the path would name "a".
        auto url = FileURL((files / "a").string()).text() + "%00.txt";
        auto result
            = sorvik({ "rename", "--apply", "--preset", "Suffix", QString::fromStdString(url) });
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, url + ": " + std::string(FileURL::nulByteText) + "\n");
        // Neither a nor a.txt was renamed.
        EXPECT_EQ(names(), (std::vector<std::string> { "a", "a.txt" }));
    }

    TEST_F(SorvikProgram, GrantSaysThatAFolderIsNeeded)
    {
        files.createFile("a.txt");
        auto refused = sorvik({ "grant", "a.txt" });
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(
            refused.err, (files / "a.txt").string() + " is not a folder. grant needs a folder.\n");
        EXPECT_EQ(sorvik({ "grants" }).out, "");
    }

    // inotify watches report any open or read of the presets and session files, and the two grant
    // commands must cause neither.
    TEST_F(SorvikProgram, TheGrantCommandsReadNoPresetsOrSession)
    {
        grantFiles();
        savePreset("Suffix", {});
        JSONFiles::save(SavedSession {}, SavedSession::fileName);
        // Non-blocking, so a read with no queued event returns -1 at once instead of waiting.
        int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watcher, 0);
        for (auto name : { SavedPresets::fileName, SavedSession::fileName })
            ASSERT_GE(::inotify_add_watch(watcher, (JSONFiles::applicationFolder() / name).c_str(),
                          IN_OPEN | IN_ACCESS),
                0);

        EXPECT_EQ(sorvik({ "grants" }).status, 0);
        EXPECT_EQ(sorvik({ "grant", QString::fromStdString(files.path().string()) }).status, 0);
        // Aligned for inotify_event so the buffer can hold the events the kernel writes into it.
        alignas(inotify_event) char events[4096];
        // A failed read means no event was queued, so neither file was opened or read.
        EXPECT_LT(::read(watcher, events, sizeof events), 0) << "a file was opened";
        // The watch does see a command that needs the presets.
        EXPECT_EQ(sorvik({ "presets" }).status, 0);
        EXPECT_GT(::read(watcher, events, sizeof events), 0);
        ::close(watcher);
    }

    TEST_F(SorvikProgram, ThePdfAndMediaReadersAreLoadedOnlyWhenAFileNeedsThem)
    {
        grantFiles();
        savePreset("Pages", { pattern("{name}-{pdf.pages|none}") });
        files.createFile("notes.txt", "hello");
        files.createFile("report.pdf", testing::pdfWithPages({ "One", "Two" }));
        auto environment = QProcessEnvironment::systemEnvironment();
        // LD_DEBUG=files makes the dynamic loader report each library it loads on standard error,
        // which the checks below search.
        environment.insert("LD_DEBUG", "files");

        // A text file has no PDF data, so {pdf.pages|none} falls back to none and none of the
        // three libraries is loaded.
        auto text = sorvik({ "rename", "--preset", "Pages", "notes.txt" }, {}, environment);
        EXPECT_EQ(text.status, 0);
        EXPECT_EQ(text.out, "notes-none.txt\n");
        EXPECT_EQ(text.err.find("libsorvik_media"), std::string::npos);
        EXPECT_EQ(text.err.find("libpoppler"), std::string::npos);
        EXPECT_EQ(text.err.find("libavformat"), std::string::npos);

        // The PDF has two pages, so the field gives 2, and the loader output shows the media
        // library loaded.
        auto pdf = sorvik({ "rename", "--preset", "Pages", "report.pdf" }, {}, environment);
        EXPECT_EQ(pdf.status, 0);
        EXPECT_EQ(pdf.out, "report-2.pdf\n");
        EXPECT_NE(pdf.err.find("libsorvik_media"), std::string::npos);
    }

    // A journal and a half-done move stand for a process that died after its first step; the next
    // command must put the file back or, when a newer file has taken the source name, leave the
    // moved file where it is and say so.
    TEST_F(SorvikProgram, StartUpPutsBackTheFilesOfAnInterruptedBatch)
    {
        struct Case {
            const char* label;
            bool sourceTakenMeanwhile;
        };
        // Recovery acts only inside the granted folders.
        grantFiles();
        for (auto each : { Case { "recoverable", false }, Case { "source taken", true } }) {
            files.createFile("a.txt", "original");
            FileURL source((files / "a.txt").string());
            // A fixed temporary name, so the expected message can be built from it.
            FileURL temporary((files / ".0D5F0E3C-7B1A-4C2D-9E8F-6A5B4C3D2E1F.twtmp").string());
            FileURL destination((files / "b.txt").string());
            {
                // A batch whose process died right after its first step.
                auto journal = RenameJournal::begin(batchJournalFolder(),
                    { { source, temporary, destination, FileFingerprint(source).inode } });
                // The file is moved only once the journal exists, as it would be in a process
                // killed after its first rename.
                fs::rename(source.path, temporary.path);
            }
            // A newer file at the source name keeps the moved file from going back.
            if (each.sourceTakenMeanwhile)
                files.createFile("a.txt", "newer");

            // Any command puts it back first; this one says nothing else on standard error.
            auto result = sorvik({ "grants" });
            EXPECT_EQ(result.status, 0) << each.label;
            if (!each.sourceTakenMeanwhile) {
                EXPECT_EQ(result.err, "") << each.label;
                EXPECT_EQ(testing::readFile(source.path), "original");
                EXPECT_FALSE(fs::exists(temporary.path));
                continue;
            }
            EXPECT_EQ(result.err,
                "An interrupted rename was put back as far as it could be.\n"
                "Some files could not be restored. They remain at:\n"
                    + temporary.path + " (originally " + source.path + ")\n")
                << each.label;
            // The original content is still at the temporary name.
            EXPECT_EQ(testing::readFile(temporary.path), "original");
            // Both files are removed so that the next round starts with an empty folder.
            fs::remove(temporary.path);
            fs::remove(source.path);
            // Its journal stays for the next start, which now finds nothing left to do.
            EXPECT_EQ(sorvik({ "grants" }).err, "");
        }
    }

    // The source name holds a line break, which the report shows as \n so that each file keeps to
    // one line.
    TEST_F(SorvikProgram, FilesThatCouldNotBePutBackAreListedOneLineEach)
    {
        grantFiles();
        files.createFile("two\nlines.txt", "original");
        FileURL source((files / "two\nlines.txt").string());
        FileURL temporary((files / ".0D5F0E3C-7B1A-4C2D-9E8F-6A5B4C3D2E1F.twtmp").string());
        FileURL destination((files / "b.txt").string());
        {
            auto journal = RenameJournal::begin(batchJournalFolder(),
                { { source, temporary, destination, FileFingerprint(source).inode } });
            fs::rename(source.path, temporary.path);
        }
        files.createFile("two\nlines.txt", "newer");

        auto result = sorvik({ "grants" });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err,
            "An interrupted rename was put back as far as it could be.\n"
            "Some files could not be restored. They remain at:\n"
                + temporary.path + " (originally " + (files / "two\\nlines.txt").string() + ")\n");
    }

    TEST_F(SorvikProgram, UsageErrorsEndWithStatusTwo)
    {
        // An existing file does not make the arguments around it files too.
        files.createFile("a.txt");
        // Each case must fail as a usage error: status 2, nothing on standard output, and the
        // usage text on standard error; a repeated --preset fails even when both values are the
        // same.
        std::vector<QStringList> cases {
            { "bogus" },
            { "rename", "a.txt" },
            { "rename", "--preset", "x" },
            { "rename", "a.txt", "--preset" },
            { "rename", "--preset", "x", "--apply=yes", "a.txt" },
            { "rename", "--preset", "x", "--force", "a.txt" },
            { "rename", "--preset", "x", "-a", "a.txt" },
            { "presets", "extra" },
            { "presets", "--apply" },
            { "grants", "--json" },
            { "grant" },
            { "--apply" },
            { "-platform", "offscreen" },
            { "a.txt", "bogus" },
            { "open", "--apply", "a.txt" },
            { "rename", "--preset", "x", "--preset", "y", "a.txt" },
            { "rename", "--preset=x", "--preset=x", "a.txt" },
        };
        for (const auto& arguments : cases) {
            auto result = sorvik(arguments);
            auto label = arguments.join(' ').toStdString();
            EXPECT_EQ(result.status, 2) << label;
            EXPECT_EQ(result.out, "") << label;
            EXPECT_TRUE(result.err.starts_with("sorvik: ")) << label << ": " << result.err;
            EXPECT_NE(result.err.find(CommandLine::usage()), std::string::npos) << label;
        }
        // No case created the application folder, so none of them reached the stored data.
        EXPECT_FALSE(fs::exists(JSONFiles::applicationFolder()));
    }

    // Asking for help prints the usage on standard output and exits with status 0, unlike a usage
    // error.
    TEST_F(SorvikProgram, UsageIsPrintedWhenAsked)
    {
        for (QStringList arguments : { QStringList { "--help" }, QStringList { "-h" },
                 QStringList { "help" }, QStringList { "rename", "--help" } }) {
            auto result = sorvik(arguments);
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.out, CommandLine::usage());
            EXPECT_EQ(result.err, "");
        }
    }

    TEST_F(SorvikProgram, FilesNamedLikeOptionsFollowTheDoubleDash)
    {
        grantFiles();
        savePreset("Suffix", { pattern("{name}-x") });
        files.createFile("--apply");
        // After --, a name that looks like an option is taken as a file; the preview leaves it in
        // place.
        auto result = sorvik({ "rename", "--preset", "Suffix", "--", "--apply" });
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "--apply-x\n");
        EXPECT_TRUE(fs::exists(files / "--apply"));
    }

    TEST_F(SorvikProgram, FilesInAFolderWhoseNameIsNotUTF8AreRecordedForAnUndoThatChecksThem)
    {
        grantFiles();
        savePreset("Suffix", { pattern("{name}-x") });
        // A lone 0xE9 byte is not valid UTF-8; the shell script changes into the folder, so the
        // program receives only the bare name a.txt.
        const std::string folderName = "caf\xE9";
        files.createFile(folderName + "/a.txt", "alpha");
        // The folder's name cannot travel as a QString: a script holds its bytes.
        files.createFile("rename.sh",
            "cd '" + folderName + "' && exec \"$SORVIK\" rename --apply --preset Suffix a.txt\n");
        auto environment = QProcessEnvironment::systemEnvironment();
        // SORVIK_PROGRAM is a macro naming the program under test, passed to the script through
        // the environment.
        environment.insert("SORVIK", QStringLiteral(SORVIK_PROGRAM));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProgram(QStringLiteral("/bin/sh"));
        process.setArguments({ path("rename.sh") });
        process.setWorkingDirectory(QString::fromStdString(files.path().string()));
        process.start();
        // Waits for the script to finish for up to 120,000 ms.
        ASSERT_TRUE(process.waitForFinished(120'000));
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_EQ(process.readAllStandardError().toStdString(), "");
        FileURL renamed((files / folderName / "a-x.txt").string());
        EXPECT_EQ(testing::readFile(renamed.path), "alpha");

        auto history = HistoryFile::load();
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].moves[0].to, renamed);
        // The undo fingerprint is stored under the new path, byte for byte.
        EXPECT_EQ(history[0].fingerprints.count(renamed.path), 1u);
        EXPECT_NO_THROW(history[0].validateForUndo());
        // Changing the renamed file's content makes the undo check refuse the batch.
        std::ofstream(renamed.path) << "changed";
        EXPECT_THROW(history[0].validateForUndo(), RenameExecutionError);
        // No journal was left for a later command to report.
        for (const auto& entry : fs::directory_iterator(JSONFiles::applicationFolder()))
            EXPECT_FALSE(
                entry.path().filename().string().starts_with(RenameJournal::fileNamePrefix));
        // A later command prints nothing on standard error, so no interrupted batch was left to
        // recover.
        EXPECT_EQ(sorvik({ "presets" }).err, "");
    }

} // namespace
} // namespace sorvik
