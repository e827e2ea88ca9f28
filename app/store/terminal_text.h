#pragma once

#include <string>
#include <string_view>

// What sorvik writes to a terminal is written by strangers as often as not: file names, the
// names and texts of presets shared on the web, text read from inside files, and the messages
// that quote them. A terminal acts on some characters rather than showing them: control
// characters (an escape sequence may set the window's title, clear the screen, or write the
// clipboard), and the bidirectional controls, which reorder what follows them, so that
// "inv" U+202E "fdp.exe" shows as "invexe.pdf". Every text sorvik prints goes through
// `escaped` (or, for JSON, `escapedJSON`), which writes each such character as an escape
// instead:
//   - C0 controls and DEL: "\n", "\r", "\t", or "\xHH";
//   - C1 controls, the line and paragraph separators (U+2028, U+2029) and the
//     bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069):
//     "\uHHHH";
//   - a byte that is not part of valid UTF-8: "\xHH".
// Everything else stands as it is. `TerminalStream` is the one way to the terminal, and it
// escapes everything it is given.
namespace sorvik::TerminalText {

/// What becomes of line breaks ("\n") and tabs.
enum class Lines {
    /// A name or value printed on a line of its own, or within one: its line breaks and tabs
    /// are escaped too, and a backslash is doubled, so that it reads back as exactly that
    /// value.
    escaped,
    /// A message of one or more lines, perhaps in columns: its line breaks and tabs stand,
    /// and backslashes stay as they are, so that a name escaped into a message reads the
    /// same printed.
    kept,
};

/// `text` as it is printed on a terminal.
std::string escaped(std::string_view text, Lines lines);

/// A JSON document as it is printed: the characters above that stand as themselves inside
/// its strings become "\uHHHH" escapes, so that the document holds the same values.
std::string escapedJSON(std::string_view json);

} // namespace sorvik::TerminalText
