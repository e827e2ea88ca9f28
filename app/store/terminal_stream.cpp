/*
 * Sends every text sorvik prints through TerminalText's escaping before it reaches the held
 * std::ostream. Plain text and single characters keep their line breaks, OneLine values escape
 * theirs, and JSON is pretty-printed with two-space indents before escapedJSON. Standard output
 * and standard error each get one function-local static instance, made on first use. Qt's messages
 * are escaped by escapeQtMessage, which then passes them on to the handler Qt had before.
 */
#include "app/store/terminal_stream.h"

#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <iostream>
#include <ostream>

namespace sorvik {

namespace {

    // The handler that escapeQtMessage forwards to; it stays null until escapeQtMessages runs.
    QtMessageHandler qtHandler = nullptr;

    void escapeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        QByteArray text = message.toUtf8();
        auto escaped = TerminalText::escaped(
            std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
            TerminalText::Lines::kept);
        qtHandler(type, context, QString::fromStdString(escaped));
    }

} // namespace

TerminalStream::TerminalStream(std::ostream& stream)
    : m_stream(stream)
{
}

TerminalStream& TerminalStream::output()
{
    static TerminalStream stream(std::cout);
    return stream;
}

TerminalStream& TerminalStream::errors()
{
    static TerminalStream stream(std::cerr);
    return stream;
}

TerminalStream& TerminalStream::operator<<(std::string_view text)
{
    m_stream << TerminalText::escaped(text, TerminalText::Lines::kept);
    return *this;
}

TerminalStream& TerminalStream::operator<<(char character)
{
    // A lone character is escaped like any text, so an ESC byte prints as "\x1B".
    return *this << std::string_view(&character, 1);
}

TerminalStream& TerminalStream::operator<<(OneLine value)
{
    m_stream << TerminalText::escaped(value.text, TerminalText::Lines::escaped);
    return *this;
}

void TerminalStream::printJSON(const nlohmann::json& document)
{
    m_stream << TerminalText::escapedJSON(document.dump(2)) << '\n';
}

void TerminalStream::flush() { m_stream.flush(); }

void TerminalStream::escapeQtMessages()
{
    // Returning on a second call keeps qtHandler from becoming escapeQtMessage itself, which would
    // then call itself without end.
    if (qtHandler)
        return;
    // Qt's default handler is what was installed: it still decides where the message goes
    // (standard error, or the system's log) and how it is laid out.
    qtHandler = qInstallMessageHandler(escapeQtMessage);
}

} // namespace sorvik
