/*
 * Tests TerminalText's two ways of escaping and its JSON escaping. With Lines::escaped, a value
 * meant to sit on one line has line breaks, tabs, backslashes, control bytes, direction controls
 * and bytes that are not valid UTF-8 written as visible escapes, while valid text in any script
 * passes unchanged. Lines::kept, used for messages, leaves newline, tab and backslashes as they
 * are but escapes the rest. escapedJSON must leave a document that parses back to the same values.
 */
#include "app/store/terminal_text.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using TerminalText::Lines;

    TEST(TerminalText, AValueOnItsOwnLineEscapesWhatWouldBreakItAndBytesThatAreNotUTF8)
    {
        // The NUL case is built with an explicit length of 5, so the embedded zero byte is not cut
        // off by the char pointer constructor. The backslash is doubled so it cannot be read as
        // the start of an escape. Invalid bytes are escaped one at a time as \x and two hex
        // digits, and what follows is judged on its own. In "\xC3(", for example, \xC3 is escaped
        // and "(" is kept.
        const std::pair<std::string, std::string> cases[] = {
            { "plain name.jpg", "plain name.jpg" },
            { "caf\xC3\xA9 \xF0\x9F\x93\xB7", "caf\xC3\xA9 \xF0\x9F\x93\xB7" },
            { "a\nb\rc\td", "a\\nb\\rc\\td" },
            { "back\\slash", "back\\\\slash" },
            { std::string("nul\0x", 5), "nul\\x00x" },
            { "\x1B[31mred\x7F", "\\x1B[31mred\\x7F" },
            { "\xC2\x85next\xE2\x80\xA8line\xE2\x80\xA9", "\\u0085next\\u2028line\\u2029" },
            { "\xFF\xC3(\xE2\x82", "\\xFF\\xC3(\\xE2\\x82" },
            { "\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80",
                "\\xC0\\xAF\\xED\\xA0\\x80\\xF4\\x90\\x80\\x80" },
        };
        for (const auto& [name, shown] : cases)
            EXPECT_EQ(TerminalText::escaped(name, Lines::escaped), shown) << name;
    }

    TEST(TerminalText, NoSequenceATerminalActsOnPassesInAMessageOrAName)
    {
        // What a folder, a preset or a file's metadata may hold, and what each would do.
        struct Case {
            const char* what;
            std::string text;
            std::string asMessage;
        };
        // Lines::kept leaves backslashes alone, unlike Lines::escaped. That is why a name already
        // escaped and quoted into a message, like "a\nb", reads the same after a second pass.
        const Case cases[] = {
            { "sets the title and clears the screen", "evil\x1B]0;PWNED\a\x1B[2J",
                "evil\\x1B]0;PWNED\\x07\\x1B[2J" },
            { "writes the clipboard (OSC 52)", "\x1B]52;c;cm0gLXJmIH4=\x1B\\",
                "\\x1B]52;c;cm0gLXJmIH4=\\x1B\\" },
            { "an 8-bit CSI and OSC",
                "\xC2\x9B"
                "2J\xC2\x9D"
                "0;x\xC2\x9C",
                "\\u009B2J\\u009D0;x\\u009C" },
            { "overwrites its own line", "done\rsorvik: all fine", "done\\rsorvik: all fine" },
            { "moves back over what was shown", "safe\b\b\b\bevil",
                "safe\\x08\\x08\\x08\\x08evil" },
            { "right-to-left override",
                "inv\xE2\x80\xAE"
                "fdp.exe",
                "inv\\u202Efdp.exe" },
            { "every embedding, override and isolate",
                "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE"
                "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
                "\\u202A\\u202B\\u202C\\u202D\\u202E\\u2066\\u2067\\u2068\\u2069" },
            { "direction marks", "\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F", "\\u061C\\u200E\\u200F" },
            { "lines and columns of a message stand", "first line\nsecond\tcolumn",
                "first line\nsecond\tcolumn" },
            { "a name escaped into a message reads the same", "\"a\\nb\" is not a folder.",
                "\"a\\nb\" is not a folder." },
            { "text of other scripts", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE6\x97\xA5\xE6\x9C\xAC",
                "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE6\x97\xA5\xE6\x9C\xAC" },
        };
        // Each case is checked three ways. Under Lines::kept the output must equal asMessage
        // exactly. Under Lines::escaped no byte may be below 0x20 or equal 0x7F, and the raw
        // right-to-left override bytes must be gone. The byte range alone cannot see 8-bit
        // controls, whose UTF-8 bytes are all 0x80 or above, so those are covered by the expected
        // strings.
        for (const auto& [what, text, asMessage] : cases) {
            EXPECT_EQ(TerminalText::escaped(text, Lines::kept), asMessage) << what;
            auto asName = TerminalText::escaped(text, Lines::escaped);
            for (char byte : asName) {
                auto value = static_cast<unsigned char>(byte);
                EXPECT_TRUE(value >= 0x20 && value != 0x7F) << what << ": " << asName;
            }
            EXPECT_EQ(asName.find("\xE2\x80\xAE"), std::string::npos) << what;
        }
    }

    TEST(TerminalText, JSONKeepsItsValuesAndHoldsNothingATerminalActsOn)
    {
        nlohmann::json document;
        document["name"] = "inv\xE2\x80\xAE"
                           "fdp.exe \xC2\x9B"
                           "2J \x7F tab\t\x1B]0;x\a";
        document["files"] = { "plain", "\xE2\x81\xA6isolated\xE2\x81\xA9" };
        // The document holds a direction override, an 8-bit control, DEL, a tab, an escape
        // sequence and isolates in an array.
        auto printed = TerminalText::escapedJSON(document.dump(2));

        // Parsing back to an equal document shows that every escape added is a valid JSON escape
        // standing for the same character.
        EXPECT_EQ(nlohmann::json::parse(printed), document) << printed;
        EXPECT_NE(printed.find("\\u202E"), std::string::npos) << printed;
        EXPECT_NE(printed.find("\\u009B"), std::string::npos) << printed;
        EXPECT_NE(printed.find("\\u007F"), std::string::npos) << printed;
        for (char byte : printed) {
            auto value = static_cast<unsigned char>(byte);
            // Only a newline may appear below 0x20, and it comes from dump(2)'s layout. The tab
            // inside the value must come out as a JSON escape.
            EXPECT_TRUE((value >= 0x20 && value != 0x7F) || value == '\n') << printed;
        }
        for (const char* acted : { "\xE2\x80\xAE", "\xE2\x81\xA6", "\xC2\x9B" })
            EXPECT_EQ(printed.find(acted), std::string::npos) << printed;
        // The layout's own line breaks stand.
        EXPECT_EQ(TerminalText::escapedJSON("{\n  \"a\": 1\n}"), "{\n  \"a\": 1\n}");
    }

} // namespace
} // namespace sorvik
