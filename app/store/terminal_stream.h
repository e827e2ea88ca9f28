#pragma once

#include "app/store/terminal_text.h"

#include <nlohmann/json_fwd.hpp>

#include <concepts>
#include <iosfwd>
#include <string>
#include <string_view>

namespace sorvik {

/// A name or other single value printed within a line: its line breaks are escaped too, so
/// that it never spills onto another line (`TerminalText::Lines::escaped`).
struct OneLine {
    std::string_view text;
};

/// The one way sorvik writes to its standard output or standard error: every text given is
/// escaped on its way (`TerminalText`), messages keeping their line breaks and `OneLine`
/// values escaping theirs, so nothing a stranger wrote into a name, a preset or a file can
/// reach the terminal as a control. No code of sorvik's but this class names the standard
/// streams: the command line, the window program, the background watch and the services
/// (a reader that cannot be loaded) all print through `output()` and `errors()`, and Qt's own
/// messages are escaped by `escapeQtMessages` before Qt prints them.
class TerminalStream {
public:
    /// Prints to `stream` (a test's string stream, or one of the two below).
    explicit TerminalStream(std::ostream& stream);

    TerminalStream(const TerminalStream&) = delete;
    TerminalStream& operator=(const TerminalStream&) = delete;

    /// Standard output.
    static TerminalStream& output();
    /// Standard error.
    static TerminalStream& errors();

    /// A message, or part of one: its line breaks stand.
    TerminalStream& operator<<(std::string_view text);
    TerminalStream& operator<<(char character);
    TerminalStream& operator<<(OneLine value);
    template <std::integral Number>
    requires(!std::same_as<Number, char> && !std::same_as<Number, bool>) TerminalStream& operator<<(
        Number number)
    {
        return *this << std::string_view(std::to_string(number));
    }

    /// A JSON document, pretty-printed, and a line break.
    void printJSON(const nlohmann::json& document);

    /// Writes out what is buffered, so that it comes before what another stream prints next.
    void flush();

    /// Has Qt's messages (its warnings and those of the libraries it loads, which may quote
    /// a file's name) escaped before Qt's own handler prints them where it prints them.
    static void escapeQtMessages();

private:
    std::ostream& m_stream;
};

} // namespace sorvik
