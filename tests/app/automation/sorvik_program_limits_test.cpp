// Presets and files that ask the command line for more work and memory than any name needs:
// the `sorvik` program run in a fresh data folder.
#include "app/automation/automation_error.h"
#include "app/store/json_files.h"
#include "app/store/saved_session.h"
#include "engine/pipeline/rename_engine.h"
#include "engine/pipeline/row_blockers.h"
#include "tests/app/automation/sorvik_program_fixture.h"
#include "tests/app/services/metadata_fixtures.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using testing::SorvikProgram;
    namespace fs = std::filesystem;

    // Nested alternation under a star, then b repeated 2 to 65 times (index % 64 plus 2, so index
    // 0 asks for bb and index 63 for 65 b's). On a long run of a's with a single b, no count can
    // match, so the engine tries every way to split the a's before it fails.
    Rule catastrophicRule(int index)
    {
        return Rule(RuleKind(ReplaceConfig { "(a|aa)*b{" + std::to_string(2 + index % 64) + "}",
            "X", true, true, ReplaceScope::name, Occurrence::all }));
    }

    // Each preset asks for far more work or a far longer name than a name may have. Every run must
    // end with status 1, print nothing on standard output, give a report whose size grows only
    // with the number of files, and leave the files and history untouched.
    TEST_F(SorvikProgram, HostilePresetsAndFilesAreRefusedWithAShortReportOfEachFile)
    {
        grantFiles();
        std::vector<Rule> catastrophic;
        for (int index = 0; index < 1000; ++index)
            catastrophic.push_back(catastrophicRule(index));
        savePreset("Catastrophic", catastrophic);
        std::string manyCounters;
        // 100,000 counters padded to 255 digits would make a name of 25,500,000 characters.
        for (int index = 0; index < 100'000; ++index)
            manyCounters += "{#:255}";
        savePreset("Counters", { pattern(manyCounters) });
        // Three copies of the two-megabyte title below make a name of about six megabytes.
        savePreset("Titles", { pattern("{pdf.title}{pdf.title}{pdf.title}") });
        // Each rule doubles the name, so after 64 of them the name would be 2^64 times its first
        // length.
        savePreset("Doubled", std::vector<Rule>(64, pattern("{name}{name}")));

        // Many a's, then one b: exactly the shape that makes the catastrophic pattern backtrack
        // without ever matching.
        const std::string hopeless = std::string(200, 'a') + "bc";
        files.createFile(hopeless + ".txt");
        // A document whose title alone is two megabytes.
        testing::writePdf(files / "report.pdf", 1, { { "Title", std::string(2'000'000, 't') } });
        // Ten files show that the report gets one line for each file named, not one for the whole
        // batch.
        std::vector<std::string> ten;
        for (int index = 0; index < 10; ++index)
            ten.push_back(files.createFile("note" + std::to_string(index) + ".txt").string());

        struct Case {
            const char* preset;
            std::vector<std::string> files;
            std::string reason;
        };
        const std::string tooLong(RenameEngine::nameTooLongReason);
        const Case cases[] = {
            { "Catastrophic", { hopeless + ".txt" },
                std::string(RenamePipeline::slowPatternReason) },
            { "Counters", { hopeless + ".txt" }, tooLong },
            { "Counters", ten, tooLong },
            { "Titles", { "report.pdf" }, tooLong },
            { "Doubled", { hopeless + ".txt" }, tooLong },
        };
        // Both a preview and an applied run must refuse; an applied run must not fall through to
        // renaming.
        for (const auto& [preset, names, reason] : cases) {
            for (bool apply : { false, true }) {
                QStringList arguments { "rename", "--preset", preset };
                if (apply)
                    arguments << "--apply";
                for (const auto& name : names)
                    arguments << QString::fromStdString(name);
                auto label = std::string(preset) + (apply ? " --apply" : "") + " on "
                    + std::to_string(names.size()) + " files";
                auto result = sorvik(arguments);
                EXPECT_EQ(result.status, 1) << label;
                EXPECT_EQ(result.out, "") << label;
                EXPECT_TRUE(result.err.starts_with(AutomationError::filenameProblem))
                    << label << "\n"
                    << result.err.substr(0, 500);
                // One line per file, each cut to about the longest a name may be.
                EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'),
                    static_cast<std::ptrdiff_t>(names.size() + 1))
                    << label;
                // About a thousand bytes for each line: ten files must stay under 11,000 bytes,
                // far below the megabytes a name copied in full would take.
                EXPECT_LT(result.err.size(), 1000 * (names.size() + 1)) << label;
                // The reason must close a file's line, after that file's name and a colon.
                EXPECT_NE(result.err.find(": " + reason + "\n"), std::string::npos)
                    << label << "\n"
                    << result.err.substr(0, 500);
            }
        }
        EXPECT_TRUE(fs::exists(files / (hopeless + ".txt")));
        EXPECT_TRUE(fs::exists(files / "report.pdf"));
        // No batch was applied, so no history file was ever written.
        EXPECT_FALSE(historyFileExists());
    }

    // 1e400 is beyond the largest double, about 1.8e308, so parsing it overflows. The error must
    // name the field and its real position, not the start of the file.
    TEST_F(SorvikProgram, APresetsFileWithANumberOutOfRangeSaysWhichAndWhere)
    {
        savePreset("Recent", { pattern("{name}") });
        auto path = JSONFiles::applicationFolder() / SavedPresets::fileName;
        std::ifstream stored(path);
        std::string text(
            (std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
        // The first schemaVersion in the saved text is the one of preset 0, which is why the
        // expected error names presets[0].
        auto schema = text.find("\"schemaVersion\" : 1");
        ASSERT_NE(schema, std::string::npos) << text;
        text.replace(
            schema, std::string("\"schemaVersion\" : 1").size(), "\"schemaVersion\" : 1e400");
        std::ofstream(path, std::ios::trunc) << text;

        auto result = sorvik({ "presets" });
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("presets[0].schemaVersion: The number 1e400 is out of range, at "
                                  "line "),
            std::string::npos)
            << result.err;
        EXPECT_EQ(result.err.find("line 1, column 1"), std::string::npos) << result.err;
    }

} // namespace
} // namespace sorvik
