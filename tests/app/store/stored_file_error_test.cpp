/*
 * Checks the text and the kind of failure that sorvik gives when its stored files or imported
 * documents can't be read or written: the JSON files in the application folder, the history file,
 * the settings file and preset documents. failureOf runs one read or write, catches what it throws
 * and records whether that was a json::DecodeError or a FileError; each test then compares the
 * message with the expected wording, which gives the file name, the cause in sorvik's words, the
 * full quoted path and the way out. Tests run inside an IsolatedHome so the application folder
 * starts fresh, and many also check that the damaged file was left as it was. The last test shows
 * these messages reaching RenamerStore at construction and when a preset is saved.
 */
#include "app/store/stored_file_error.h"

#include "app/store/history_file.h"
#include "app/store/json_files.h"
#include "app/store/preset_document.h"
#include "app/store/renamer_store.h"
#include "app/store/saved_session.h"
#include "app/store/stored_file.h"
#include "app/store/user_defaults.h"
#include "tests/app/store/store_test_support.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temporary_folder.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using testing::IsolatedHome;
    using testing::readFile;
    namespace fs = std::filesystem;

    // Creates any missing parent folders, then replaces the whole file in binary mode, so newlines
    // are written as given; the temporary stream closes at the end of the statement.
    void writeText(const fs::path& path, std::string_view text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    // Wraps the path in the curly quotes that sorvik's messages use, so expected texts are built
    // from the real path inside the isolated home.
    std::string quoted(const fs::path& path) { return "\u201C" + path.string() + "\u201D"; }

    /// The text of what `body` throws, and whether it was the kind of failure expected.
    struct Failure {
        std::string text;
        bool isDecodeError = false;
        bool isFileError = false;
    };

    // The two expected kinds are caught first and set their flags; any other std::exception still
    // gives its text, with both flags false.
    Failure failureOf(const std::function<void()>& body)
    {
        try {
            body();
        } catch (const json::DecodeError& error) {
            return { error.what(), true, false };
        } catch (const FileError& error) {
            return { error.what(), false, true };
        } catch (const std::exception& error) {
            return { error.what() };
        }
        // If nothing is thrown, a test failure is recorded and an empty Failure comes back, so
        // later checks on its text also fail.
        ADD_FAILURE() << "nothing was thrown";
        return {};
    }

    /// One of sorvik's stored files: how it is read, and the way out its failures end with.
    struct StoredKind {
        const char* label;
        const char* name;
        // Performs the read or the change that is expected to fail on the damaged file.
        std::function<void()> read;
        // Builds the closing sentence of the message for the exact path of the damaged file.
        std::function<std::string(const fs::path&)> remedy;
    };

    /// A damage to a stored file, and how its failure begins after "The file “name”
    /// couldn’t be opened".
    struct Damage {
        const char* label;
        std::function<void(const fs::path&)> make;
        // Text expected right after "couldn't be opened"; for the format damages this is only a
        // prefix, because the parser's detail follows it.
        const char* reason;
        // Damaged contents throw DecodeError; a folder or a named pipe in the file's place throws
        // FileError instead.
        bool isDecodeError;
    };

    /// Every stored file that sorvik reads as JSON, damaged every way a disk, an editor or a
    /// crash of another program damages it: the failure names the file and its full path, says
    /// what is wrong in sorvik's words (never a library's), and how to start afresh; the file
    /// stays as it was.
    TEST(StoredFileError, EveryDamagedStoredFileNamesItsPathWhatIsWrongAndTheWayOut)
    {
        // history.json appears twice, as a load and as an insert: the insert has to read the file
        // before changing it, so both report the same opening failure.
        const StoredKind kinds[] = {
            { "presets", "presets.json",
                [] { JSONFiles::load<SavedPresets>(SavedPresets::fileName); },
                [](const fs::path& path) {
                    return "To start afresh with no saved presets, move " + quoted(path)
                        + " aside and open sorvik again.";
                } },
            { "session", "last-session.json",
                [] { JSONFiles::load<SavedSession>(SavedSession::fileName); },
                [](const fs::path& path) {
                    // The session remedy differs from the others because sorvik later saves over
                    // that file instead of leaving it alone.
                    return "sorvik starts without the rules you last used, and saves over the "
                           "file when you next change the rules or the sort order; to keep it, "
                           "move "
                        + quoted(path) + " aside before then.";
                } },
            { "watch folders", "watchfolders.json",
                [] { JSONFiles::load<std::vector<std::string>>("watchfolders.json"); },
                [](const fs::path& path) {
                    return "To start afresh with no watch folders, move " + quoted(path)
                        + " aside and open sorvik again.";
                } },
            { "history read", "history.json", [] { HistoryFile::load(); },
                [](const fs::path& path) {
                    return "To start afresh with an empty rename history, move " + quoted(path)
                        + " aside.";
                } },
            { "history change", "history.json",
                [] {
                    HistoryRecord record;
                    record.id = Uuid::random();
                    HistoryFile::insert(record);
                },
                [](const fs::path& path) {
                    return "To start afresh with an empty rename history, move " + quoted(path)
                        + " aside.";
                } },
        };
        // Seven damages: content that is empty, only whitespace, cut off in a string, malformed,
        // or valid JSON of the wrong type; and two things that are not files in the file's place,
        // a folder and a named pipe.
        const Damage damages[] = {
            { "empty", [](const fs::path& path) { writeText(path, ""); }, " because it is empty.",
                true },
            { "blank", [](const fs::path& path) { writeText(path, " \n\t\n"); },
                " because it is empty.", true },
            { "cut short", [](const fs::path& path) { writeText(path, "[{\"name\": \"a"); },
                " because it ends in the middle of its data.", true },
            { "not JSON", [](const fs::path& path) { writeText(path, "[{\"a\" 1}]"); },
                " because it isn\u2019t in the correct format (not valid JSON", true },
            { "another shape", [](const fs::path& path) { writeText(path, "\"text\""); },
                " because it isn\u2019t in the correct format (", true },
            { "a folder", [](const fs::path& path) { fs::create_directories(path / "inside"); },
                " (Is a directory).", false },
            { "a FIFO",
                [](const fs::path& path) {
                    fs::create_directories(path.parent_path());
                    // A fatal assertion inside this lambda returns only from the lambda, so the
                    // loop still goes on to read the path.
                    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                },
                " because it isn\u2019t a regular file.", false },
        };
        // Five kinds times seven damages gives 35 cases, each in its own IsolatedHome, so no case
        // sees the file another case left behind.
        for (const auto& kind : kinds) {
            for (const auto& damage : damages) {
                IsolatedHome home;
                auto path = JSONFiles::applicationFolder() / kind.name;
                damage.make(path);
                // Only a regular file has contents to compare; for the folder and the pipe, before
                // stays empty and the final check falls back to existence.
                auto before = fs::is_regular_file(path) ? readFile(path) : std::string();
                auto failure = failureOf(kind.read);
                std::string label = std::string(kind.label) + ", " + damage.label + ": ";
                auto opened
                    = "The file \u201C" + std::string(kind.name) + "\u201D couldn\u2019t be opened";
                // For example, an empty presets file must give "The file “presets.json” couldn’t
                // be opened because it is empty." followed by a space and the presets remedy for
                // that path.
                EXPECT_TRUE(failure.text.starts_with(opened + damage.reason))
                    << label << failure.text;
                EXPECT_TRUE(failure.text.ends_with(" " + kind.remedy(path)))
                    << label << failure.text;
                // No marker from the JSON library's own exception text may leak into the user's
                // message.
                EXPECT_EQ(failure.text.find("json.exception"), std::string::npos) << label;
                // The two flags must be opposite: never both set and never neither.
                EXPECT_EQ(failure.isDecodeError, damage.isDecodeError) << label << failure.text;
                EXPECT_EQ(failure.isFileError, !damage.isDecodeError) << label << failure.text;
                // Reading must leave the damage untouched: the same bytes in a regular file, and
                // the folder or pipe still present.
                if (fs::is_regular_file(path))
                    EXPECT_EQ(readFile(path), before) << label;
                else
                    EXPECT_TRUE(fs::exists(path)) << label;
            }
        }
    }

    TEST(StoredFileError, ADamagedPresetsFileSaysWhereItStopsBeingJSON)
    {
        IsolatedHome home;
        auto path = JSONFiles::applicationFolder() / "presets.json";
        // The newline inside the string "n is the first character that is not valid JSON: counting
        // the characters of the line gives column 34.
        writeText(path, "{\"schemaVersion\":1,\"presets\":[{\"n\n");
        EXPECT_EQ(failureOf([] { JSONFiles::load<SavedPresets>(SavedPresets::fileName); }).text,
            "The file \u201Cpresets.json\u201D couldn\u2019t be opened because it isn\u2019t in "
            "the "
            "correct format (not valid JSON at line 1, column 34). To start afresh with no saved "
            "presets, move "
                + quoted(path) + " aside and open sorvik again.");
        // This is valid JSON that lacks a required key; the message names the place by its path
        // presets[0] instead of by line and column.
        writeText(path, "{\"schemaVersion\":1,\"presets\":[{\"name\":3}]}");
        EXPECT_EQ(failureOf([] { JSONFiles::load<SavedPresets>(SavedPresets::fileName); }).text,
            "The file \u201Cpresets.json\u201D couldn\u2019t be opened because it isn\u2019t in "
            "the "
            "correct format (presets[0]: Missing key \"id\"). To start afresh with no saved "
            "presets, move "
                + quoted(path) + " aside and open sorvik again.");
    }

    TEST(StoredFileError, ANumberOutOfRangeIsNamedWithItsPathAndPlace)
    {
        IsolatedHome home;
        auto path = JSONFiles::applicationFolder() / "presets.json";
        // Valid JSON, a valid presets file but for one date no value can hold.
        Preset preset("Recent", "calendar", "3478F6", { Rule(RuleKind(PatternConfig {})) });
        preset.rules[0].condition
            = ConditionGroup { true, { Condition::modified(Date { 1.0 }, Date { 2.0 }) } };
        std::string text = json::serialize(SavedPresets { 1, { preset } });
        // The serializer writes a space on each side of the colon; the test finds that exact text
        // and swaps in 1e400, which is beyond the range of a double, leaving the rest valid.
        auto after = text.find("\"after\" : 1");
        ASSERT_NE(after, std::string::npos) << text;
        text.replace(after, std::string("\"after\" : 1").size(), "\"after\" : 1e400");
        writeText(path, text);
        // Advancing over the text before the number gives the expected line and column, so the
        // test does not need to know where the serializer put it.
        TextPosition position;
        position.advance(text.substr(0, text.find("1e400")));

        auto failure = failureOf([] { JSONFiles::load<SavedPresets>(SavedPresets::fileName); });
        EXPECT_TRUE(failure.isDecodeError);
        EXPECT_EQ(failure.text,
            "The file \u201Cpresets.json\u201D couldn\u2019t be opened because it isn\u2019t in "
            "the correct format (presets[0].rules[0].condition.conditions[0].modified.after: The "
            "number 1e400 is out of range, at line "
                + std::to_string(position.line()) + ", column " + std::to_string(position.column())
                + "). To start afresh with no saved presets, move " + quoted(path)
                + " aside and open sorvik again.");

        // The same in a document handed to sorvik, with an integer of a thousand digits.
        testing::TemporaryFolder documents;
        auto document = documents.createFile("huge.twpreset",
            "{\n  \"rules\": [ {}, {\"x\": [1, -1" + std::string(1000, '0') + "]} ]\n}");
        // A document's message ends after its reason, with no way out, unlike the stored files.
        failure = failureOf([&] { PresetDocument::read(FileURL(document.string())); });
        EXPECT_TRUE(failure.isDecodeError);
        EXPECT_EQ(failure.text,
            "The file \u201Chuge.twpreset\u201D couldn\u2019t be opened because it isn\u2019t in "
            "the correct format (rules[1].x[1]: The number -10000000000000000000000\u2026 is out "
            "of "
            "range, at line 2, column 28).");
    }

    TEST(StoredFileError, ALegacyFileIsNamedWhereItIs)
    {
        IsolatedHome home;
        // Only the legacy folder holds presets.json, so the remedy has to quote the legacy path,
        // where the damaged file actually is.
        auto legacy = JSONFiles::legacyFolder() / "presets.json";
        writeText(legacy, "");
        auto failure = failureOf([] { JSONFiles::load<SavedPresets>(SavedPresets::fileName); });
        EXPECT_TRUE(
            failure.text.ends_with("move " + quoted(legacy) + " aside and open sorvik again."))
            << failure.text;
    }

    TEST(StoredFileError, TheTextStopsBeingJSONAtTheLineAndColumnAnEditorShows)
    {
        using Kind = JSONSyntaxError::Kind;
        struct Case {
            std::string text;
            Kind kind;
            std::size_t line = 0;
            std::size_t column = 0;
        };
        // The empty kind covers no text at all, only whitespace, and three bytes that the parser
        // skips; endsEarly and empty carry no position, so only invalid cases check line and
        // column.
        const Case cases[] = {
            { "", Kind::empty },
            { " \r\n\t", Kind::empty },
            { "\xEF\xBB\xBF", Kind::empty },
            { "[1,", Kind::endsEarly },
            { "{\"a\":\"b", Kind::endsEarly },
            { "{\"a\" 1}", Kind::invalid, 1, 6 },
            { "[\n  1,\n  x]", Kind::invalid, 3, 3 },
            // Columns count characters, not bytes.
            { "[\"caf\xC3\xA9\", x]", Kind::invalid, 1, 10 },
            { "[1] x", Kind::invalid, 1, 5 },
            { "[\"a\nb\"]", Kind::invalid, 1, 4 },
        };
        for (const auto& test : cases) {
            try {
                StoredFile::parseJSON(test.text);
                ADD_FAILURE() << test.text << ": parsed";
            } catch (const JSONSyntaxError& error) {
                EXPECT_EQ(error.kind(), test.kind) << test.text;
                if (test.kind == Kind::invalid) {
                    EXPECT_EQ(error.line(), test.line) << test.text;
                    EXPECT_EQ(error.column(), test.column) << test.text;
                }
                EXPECT_EQ(std::string(error.what()).find("json.exception"), std::string::npos);
            }
        }
        // The same three skipped bytes in front of valid JSON, with whitespace around it, still
        // parse to [1].
        EXPECT_EQ(StoredFile::parseJSON("\xEF\xBB\xBF [1]\n"), json::Json::array({ 1 }));
    }

    TEST(StoredFileError, AFailedWriteNamesThePathThatWasNotWrittenAndWhy)
    {
        {
            IsolatedHome home;
            // A file stands where the application folder should be, so the folder can't be made
            // and the code is fileWriteUnknown.
            writeText(JSONFiles::applicationFolder(), "a file where the folder belongs");
            try {
                JSONFiles::save(SavedPresets { 1, {} }, SavedPresets::fileName);
                ADD_FAILURE() << "saved";
            } catch (const FileError& error) {
                EXPECT_EQ(error.code(), FileError::Code::fileWriteUnknown);
                EXPECT_EQ(std::string(error.what()),
                    "The folder " + quoted(JSONFiles::applicationFolder())
                        + " couldn\u2019t be made because a file stands where it or a folder "
                          "above it belongs; move that file aside.");
            }
        }
        {
            IsolatedHome home;
            auto path = JSONFiles::applicationFolder() / "presets.json";
            // A folder takes the file's place; the save is refused and the folder, with its
            // contents, stays.
            fs::create_directories(path / "inside");
            try {
                JSONFiles::save(SavedPresets { 1, {} }, SavedPresets::fileName);
                ADD_FAILURE() << "saved";
            } catch (const FileError& error) {
                EXPECT_EQ(std::string(error.what()),
                    "The file \u201Cpresets.json\u201D couldn\u2019t be saved in the folder "
                    "\u201Csorvik\u201D (Is a directory). Nothing was saved to "
                        + quoted(path) + "; a folder stands in its place: move that folder aside.");
            }
            EXPECT_TRUE(fs::is_directory(path / "inside"));
        }
        {
            // The history says the same of its own file, as the failure of a write.
            IsolatedHome home;
            auto history = JSONFiles::applicationFolder() / HistoryFile::fileName;
            HistoryRecord record;
            record.id = Uuid::random();
            record.moves = { { FileURL("/a/" + std::string(4000, 'x')), FileURL("/a/y") } };
            record.fingerprints["/a/y"] = FileFingerprint(1, Date { 2.0 }, 3);
            // A limit of 2000 is smaller than the 4000-character path alone, so writing the record
            // fails as File too large and no history.json is left behind.
            testing::FileSizeLimit limit(2000);
            auto failure = failureOf([&] { HistoryFile::insert(record); });
            EXPECT_TRUE(failure.text.starts_with("The file \u201Chistory.json\u201D couldn\u2019t "
                                                 "be saved in the folder \u201Csorvik\u201D (File "
                                                 "too large). Nothing was saved to "
                + quoted(history) + "; "))
                << failure.text;
            EXPECT_FALSE(fs::exists(history));
        }
    }

    TEST(StoredFileError, ValuesWithoutAJsonFormSaySoWithTheFile)
    {
        IsolatedHome home;
        auto failure = failureOf([] {
            // The string's last byte makes it text that can't be written as JSON, so the save
            // fails before anything reaches the path.
            JSONFiles::save(std::vector<std::string> { "caf\xE9" }, SavedPresets::fileName);
        });
        EXPECT_EQ(failure.text,
            "The file \u201Cpresets.json\u201D couldn\u2019t be saved because sorvik couldn\u2019t "
            "write some of its data as JSON (text that isn\u2019t UTF-8, or a number JSON cannot "
            "hold). Nothing was saved to "
                + quoted(JSONFiles::applicationFolder() / "presets.json") + ".");
    }

    TEST(StoredFileError, SettingsThatAreNoSettingsNameTheFileAndAreKept)
    {
        IsolatedHome home;
        auto path = fs::path(UserDefaults::path().toStdString());
        // A line in sorvik.conf that isn't a setting.
        writeText(path, "garbage line\n");
        auto expected = "The file \u201Csorvik.conf\u201D couldn\u2019t be opened because it "
                        "isn\u2019t in the correct format. To start afresh with the default "
                        "settings, move "
            + quoted(path) + " aside and open sorvik again.";
        // Reading a setting and writing one fail with the same message, and the write doesn't
        // replace the file, which keeps its bytes.
        EXPECT_EQ(failureOf([] { UserDefaults::boolValue(UserDefaults::backupEnabledKey); }).text,
            expected);
        EXPECT_EQ(
            failureOf([] { UserDefaults::setBool(UserDefaults::backupEnabledKey, true); }).text,
            expected);
        EXPECT_EQ(readFile(path), "garbage line\n");
    }

    TEST(StoredFileError, AnImportedDocumentSaysWhatIsWrongInSorviksWords)
    {
        testing::TemporaryFolder documents;
        struct Case {
            const char* name;
            const char* text;
            std::string expected;
        };
        // Imported documents give the same reasons as the stored files; a JSON array where an
        // object is expected is reported as a format error.
        const Case cases[] = {
            { "broken.twpreset", "{ \"name\": ",
                "The file \u201Cbroken.twpreset\u201D couldn\u2019t be opened because it ends in "
                "the middle of its data." },
            { "empty.twpreset", " ",
                "The file \u201Cempty.twpreset\u201D couldn\u2019t be opened because it is "
                "empty." },
            { "list.twpreset", "[1]",
                "The file \u201Clist.twpreset\u201D couldn\u2019t be opened because it isn\u2019t "
                "in the correct format (Expected an object but found an array)." },
        };
        for (const auto& test : cases) {
            auto path = documents.createFile(test.name, test.text);
            auto failure = failureOf([&] { PresetDocument::read(FileURL(path.string())); });
            EXPECT_TRUE(failure.isDecodeError) << test.name;
            EXPECT_EQ(failure.text, test.expected);
        }
    }

    TEST(StoredFileError, TheWindowSaysWhichStoredFilesItCouldNotReadAndWhatBecomesOfThem)
    {
        IsolatedHome home;
        auto session = JSONFiles::applicationFolder() / "last-session.json";
        auto presets = JSONFiles::applicationFolder() / "presets.json";
        // Two damaged stored files are present when the store is constructed.
        writeText(session, "{\"rules\": [");
        writeText(presets, "");
        RenamerStore store(std::make_shared<testing::FakeServices>());
        ASSERT_TRUE(store.message());
        // The store's message joins both failures with a newline, the session first and the
        // presets second.
        EXPECT_EQ(*store.message(),
            "The file \u201Clast-session.json\u201D couldn\u2019t be opened because it ends in the "
            "middle of its data. sorvik starts without the rules you last used, and saves over "
            "the file when you next change the rules or the sort order; to keep it, move "
                + quoted(session)
                + " aside before then.\n"
                  "The file \u201Cpresets.json\u201D couldn\u2019t be opened because it is empty. "
                  "To start afresh with no saved presets, move "
                + quoted(presets) + " aside and open sorvik again.");

        // Saving a preset is refused with the same way out, once.
        store.savePreset("Mine", "photo", "FF0000");
        ASSERT_TRUE(store.message());
        // The message puts a lead sentence in front of the same presets failure that was reported
        // at start.
        EXPECT_EQ(*store.message(),
            "Your presets could not be read when sorvik started, so they were left unchanged. "
            "The file \u201Cpresets.json\u201D couldn\u2019t be opened because it is empty. To "
            "start afresh with no saved presets, move "
                + quoted(presets) + " aside and open sorvik again.");
        // The empty presets file is not overwritten by the refused save.
        EXPECT_EQ(readFile(presets), "");
    }

} // namespace
} // namespace sorvik
