/*
 * Checks the terminal output path from three sides. Everything written through TerminalStream is
 * escaped, whether strings, integers, single chars, OneLine values or JSON. Qt's own log messages
 * pass through the same escaping once escapeQtMessages has been called. And no source file under
 * app, engine or launcher, apart from terminal_stream.cpp, names a standard stream or a way to
 * write to one; the last check scans the tree at SORVIK_SOURCE_FOLDER line by line with one
 * regular expression.
 */
#include "app/store/terminal_stream.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    namespace fs = std::filesystem;

    TEST(TerminalStream, EverythingGivenIsEscapedOnItsWay)
    {
        std::ostringstream printed;
        TerminalStream stream(printed);
        // The integers print as plain digits. The lone escape char is escaped just as one inside a
        // string would be, while the '\n' char written at the end stays a real line break.
        stream << "Couldn't open \"" << std::string("evil\x1B]0;PWNED\a\x1B[2J")
               << "\": " << std::int64_t { -3 } << ' ' << std::size_t { 7 } << '\x1B' << '\n';
        // Inside OneLine the newline and tab are written as \n and \t, while the tab written
        // directly after "id" stays a real tab. A value therefore cannot break the line it sits
        // on.
        stream << "id\t" << OneLine { "two\nlines\t\xE2\x80\xAE" } << '\n';
        // printJSON pretty-prints with two-space indentation and ends with a newline, as the
        // expected text shows.
        stream.printJSON({ { "name",
            "inv\xE2\x80\xAE"
            "fdp.exe" } });

        EXPECT_EQ(printed.str(),
            "Couldn't open \"evil\\x1B]0;PWNED\\x07\\x1B[2J\": -3 7\\x1B\n"
            "id\ttwo\\nlines\\t\\u202E\n"
            "{\n  \"name\": \"inv\\u202Efdp.exe\"\n}\n");
    }

    // This is a global because Qt's handler is a plain function pointer and cannot capture. While
    // it is null, any message that arrives is dropped.
    QStringList* capturedQtMessages = nullptr;

    void captureQtMessage(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (capturedQtMessages)
            capturedQtMessages->append(message);
    }

    TEST(TerminalStream, QtsMessagesAreEscapedBeforeQtPrintsThem)
    {
        // The escaping hands each message on to the handler that was there before it: here one
        // that keeps what it is given, instead of Qt's, which prints it.
        QStringList captured;
        capturedQtMessages = &captured;
        // The capturing handler goes in first, so escapeQtMessages finds it as the handler to
        // forward to. Reinstalling previous afterwards replaces both.
        auto previous = qInstallMessageHandler(captureQtMessage);
        TerminalStream::escapeQtMessages();
        qWarning("QIODevice::read (QFile, \"%s\"): device not open",
            "evil\x1B]0;PWNED\a\xE2\x80\xAE"
            "fdp.exe");
        qInstallMessageHandler(previous);
        capturedQtMessages = nullptr;

        ASSERT_EQ(captured.size(), 1);
        EXPECT_EQ(captured.front().toStdString(),
            "QIODevice::read (QFile, \"evil\\x1B]0;PWNED\\x07\\u202Efdp.exe\"): device not open");
    }

    /// The lines of sorvik's own code that name a standard stream, or a way to write to one,
    /// as "path:line: text".
    std::vector<std::string> writersToTheStandardStreams(const fs::path& sources)
    {
        // C stdio names must be preceded by a start of line or a non-identifier character.
        // snprintf therefore does not match, since the n before printf is a letter. write matches
        // only with descriptor 1 or 2 as its first argument.
        static const std::regex writer(
            R"(std::(w?cout|w?cerr|w?clog|print)\b|\bstd(out|err)\b|STD(OUT|ERR)_FILENO)"
            R"(|(^|[^A-Za-z_])(v?printf|puts|perror|putchar|v?dprintf)\s*\()"
            R"(|\bwrite\s*\(\s*[12]\s*,|/dev/(stdout|stderr|tty)|/proc/self/fd/[12]\b)");
        std::vector<std::string> found;
        for (const char* folder : { "app", "engine", "launcher" }) {
            for (const auto& entry : fs::recursive_directory_iterator(sources / folder)) {
                auto extension = entry.path().extension();
                if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                    continue;
                auto relative = fs::relative(entry.path(), sources).string();
                // This file is skipped because it is the one place allowed to write to the
                // streams.
                if (relative == "app/store/terminal_stream.cpp")
                    continue;
                std::ifstream file(entry.path());
                std::string line;
                for (int number = 1; std::getline(file, line); ++number) {
                    // Only lines that hold a word of one of them are worth the expression.
                    bool mayWrite = false;
                    // Every alternative in the expression contains one of these words, for example
                    // stdout contains std and putchar contains put. A line that fails this filter
                    // could not have matched the expression anyway.
                    for (const char* word :
                        { "std", "STD", "print", "put", "perror", "write", "/dev/", "/proc/" })
                        mayWrite = mayWrite || line.find(word) != std::string::npos;
                    if (mayWrite && std::regex_search(line, writer))
                        found.push_back(relative + ":" + std::to_string(number) + ": " + line);
                }
            }
        }
        return found;
    }

    TEST(TerminalStream, IsTheOnlyCodeThatWritesToTheStandardStreams)
    {
        const fs::path sources = SORVIK_SOURCE_FOLDER;
        // The path compiled in must lead to the real source tree, shown by app/automation being
        // there, before the scan is trusted.
        ASSERT_TRUE(fs::is_directory(sources / "app" / "automation")) << sources;
        auto found = writersToTheStandardStreams(sources);
        std::string listed;
        for (const auto& line : found)
            listed += line + "\n";
        EXPECT_TRUE(found.empty())
            << "Print through TerminalStream::output() or TerminalStream::errors() instead:\n"
            << listed;
    }

} // namespace
} // namespace sorvik
