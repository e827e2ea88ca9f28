// What the command line prints when names, presets and messages hold what a terminal would act
// on: the `sorvik` program run in a fresh data folder.
#include "app/automation/automation_error.h"
#include "tests/app/automation/sorvik_program_fixture.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using testing::SorvikProgram;
    namespace fs = std::filesystem;

    /// A name that sets the terminal's title and clears its screen, and how it is printed.
    constexpr std::string_view titleAndClear = "evil\x1B]0;PWNED\a\x1B[2J";
    // The form the program is expected to print: each acted-on byte written as a backslash, x and
    // two uppercase hex digits, so the name stays on one line and does nothing to the terminal.
    constexpr std::string_view titleAndClearShown = "evil\\x1B]0;PWNED\\x07\\x1B[2J";
    /// A name whose right-to-left override shows it as "invexe.pdf".
    constexpr std::string_view reversed = "inv\xE2\x80\xAE"
                                          "fdp.exe";
    constexpr std::string_view reversedShown = "inv\\u202Efdp.exe";

    /// Where a printed text holds a byte a terminal acts on (other than a line break or a
    /// tab), a bidirectional control, or a C1 control: the text from there; empty when none.
    std::string firstActedOn(std::string_view printed)
    {
        // Scans byte by byte, so a multi-byte sequence is matched at its first byte, and the first
        // match found ends the scan.
        for (std::size_t index = 0; index < printed.size(); ++index) {
            auto byte = static_cast<unsigned char>(printed[index]);
            // Line break and tab are let through because the listings separate names and fields
            // with them; DEL (0x7F) counts as a control even though it lies above 0x20.
            bool isControl = (byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F;
            // The rest of the text from this byte on serves both the prefix checks below and the
            // returned excerpt.
            std::string_view rest = printed.substr(index);
            // Each prefix is one UTF-8 encoded bidirectional control, and a match at any byte
            // position counts.
            bool isBidi = rest.starts_with("\xE2\x80\xAA") || rest.starts_with("\xE2\x80\xAB")
                || rest.starts_with("\xE2\x80\xAC") || rest.starts_with("\xE2\x80\xAD")
                || rest.starts_with("\xE2\x80\xAE") || rest.starts_with("\xE2\x81\xA6")
                || rest.starts_with("\xE2\x81\xA7") || rest.starts_with("\xE2\x81\xA8")
                || rest.starts_with("\xE2\x81\xA9");
            // In UTF-8 a C1 control is 0xC2 followed by a byte from 0x80 to 0x9F; checking index +
            // 1 first keeps a trailing 0xC2 from being read past the end.
            bool isC1 = byte == 0xC2 && index + 1 < printed.size()
                && static_cast<unsigned char>(printed[index + 1]) >= 0x80
                && static_cast<unsigned char>(printed[index + 1]) <= 0x9F;
            // At most 40 bytes are returned from the offending byte, so a failure message shows
            // some context without flooding the log.
            if (isControl || isBidi || isC1)
                return std::string(rest.substr(0, 40));
        }
        // An empty string means nothing was found, which is what the tests compare against.
        return {};
    }

    // Each case runs the program once and checks three things: the exit status, that the escaped
    // form appears on one of the two streams, and that neither stream holds a raw acted-on
    // sequence.
    TEST_F(SorvikProgram, NothingItPrintsIsActedOnByTheTerminal)
    {
        grantFiles();
        savePreset("AI", { Rule(RuleKind(AIConfig { AIMode::smart, 5, false })) });
        savePreset("Same", { pattern("same") });
        savePreset("Kept", { pattern("{name}") });
        savePreset(std::string("Shared ") + std::string(reversed), {});
        // The folder and the file carry the hostile names on disk, so the program meets them as
        // real paths rather than only as arguments.
        files.createFolder(std::string(titleAndClear));
        files.createFile(std::string(reversed));
        files.createFile("plain.txt");

        struct Case {
            const char* what;
            QStringList arguments;
            // 0 for success, 1 for a refused command and 2 for a usage error, as the cases below
            // use them.
            int status;
            /// What the output and the error hold between them.
            std::string shown;
        };
        // fromStdString reads the bytes as UTF-8, so the control characters reach the program as
        // they are.
        auto argument
            = [](std::string_view text) { return QString::fromStdString(std::string(text)); };
        const Case cases[] = {
            { "a refusal whose reason quotes a folder's name",
                { "rename", "--preset", "AI", "--apply", argument(titleAndClear) }, 1,
                std::string(AutomationError::filenameProblem) + std::string(titleAndClearShown) },
            { "the error of granting a path where nothing is",
                { "grant",
                    argument(std::string(files.path().string()) + "/gone/"
                        + std::string(titleAndClear)) },
                1, std::string(titleAndClearShown) },
            { "the error of renaming a file that is not there",
                { "rename", "--preset", "Same", argument(std::string(titleAndClear) + ".txt") }, 1,
                std::string(titleAndClearShown) + ".txt" },
            { "a name listed by a preview", { "rename", "--preset", "Kept", argument(reversed) }, 0,
                std::string(reversedShown) + "\n" },
            { "a preset's name", { "presets" }, 0, "\tShared " + std::string(reversedShown) },
            { "a preset's name in JSON", { "presets", "--json" }, 0,
                "\"Shared " + std::string(reversedShown) + "\"" },
            { "a command that is not one", { argument(std::string(titleAndClear) + "-command") }, 2,
                "sorvik: Unknown command: " + std::string(titleAndClearShown) + "-command" },
            { "an option that is not one", { "presets", argument("--" + std::string(reversed)) }, 2,
                std::string(reversedShown) },
        };
        for (const auto& [what, arguments, status, shown] : cases) {
            auto result = sorvik(arguments);
            EXPECT_EQ(result.status, status) << what << "\n" << result.err;
            EXPECT_NE((result.out + result.err).find(shown), std::string::npos)
                << what << "\n"
                << result.out << result.err;
            // Each stream is checked on its own, so a failure names the stream that let a control
            // through.
            EXPECT_EQ(firstActedOn(result.out), "") << what;
            EXPECT_EQ(firstActedOn(result.err), "") << what;
        }
        // Whatever it printed, no file was renamed.
        EXPECT_TRUE(fs::is_directory(files / std::string(titleAndClear)));
        // The file with the override in its name is still there under that name as well.
        EXPECT_TRUE(fs::exists(files / std::string(reversed)));
    }

    // JSON escapes controls in its own way, so parsing the output must give back the exact name,
    // clear-screen sequence included, while the raw output still holds no acted-on sequence.
    TEST_F(SorvikProgram, JSONItPrintsHoldsTheNamesAsTheyAre)
    {
        grantFiles();
        savePreset(std::string("Shared ") + std::string(reversed) + "\x1B[2J", {});
        auto result = sorvik({ "presets", "--json" });
        ASSERT_EQ(result.status, 0) << result.err;
        // Checked before parsing: JSON forbids raw controls below 0x20 inside strings, but a raw
        // bidirectional control would still be valid JSON.
        EXPECT_EQ(firstActedOn(result.out), "");
        auto listed = nlohmann::json::parse(result.out);
        // Only the one preset saved by this test is listed.
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0]["name"], std::string("Shared ") + std::string(reversed) + "\x1B[2J");
    }

} // namespace
} // namespace sorvik
