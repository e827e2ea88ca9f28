/*
 * Turns failures around the store's files into user-facing messages. `parseJSON` converts the JSON
 * library's exceptions into `JSONSyntaxError`s with a kind and a line and column that
 * `TextPosition` computes from the text. `unreadableReason` picks its wording from the cause's
 * dynamic type. `rethrowUnreadable` wraps the exception being handled into a `StoredFileError`
 * carrying the file and that wording, plus an optional remedy. `writeFailure` and `folderFailure`
 * pair `FileError::writing` with advice chosen by errno. `encodeFailure` covers data that could
 * not be written as JSON.
 */
#include "app/store/stored_file_error.h"

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

namespace sorvik {

namespace {

    std::string syntaxText(JSONSyntaxError::Kind kind, std::size_t line, std::size_t column)
    {
        // Empty and early-ending documents have fixed texts with no position, since they are built
        // with line and column 0.
        switch (kind) {
        case JSONSyntaxError::Kind::empty:
            return "The document is empty";
        case JSONSyntaxError::Kind::endsEarly:
            return "The document ends in the middle of its data";
        case JSONSyntaxError::Kind::invalid:
        case JSONSyntaxError::Kind::numberOutOfRange:
            break;
        }
        return "The document is not valid JSON at line " + std::to_string(line) + ", column "
            + std::to_string(column);
    }

    /// Where a place in a document is, as a message gives it.
    std::string lineAndColumn(std::size_t line, std::size_t column)
    {
        return "line " + std::to_string(line) + ", column " + std::to_string(column);
    }

    /// What a decoder said is wrong, in sorvik's words: a library's own text is left out.
    std::string decodeDetail(const json::DecodeError& error)
    {
        constexpr std::string_view notJSON = "The data is not valid JSON: ";
        std::string reason = error.reason();
        // Library texts that start with this tag become a plain phrase. The "not valid JSON"
        // prefix is lower-cased to read well after a path.
        if (reason.starts_with("[json.exception."))
            reason = "a value of the wrong type";
        else if (reason.starts_with(notJSON))
            reason = "not valid JSON: " + reason.substr(notJSON.size());
        // With a path, the result reads like "presets[2].name: a value of the wrong type".
        return error.path().empty() ? reason : error.path() + ": " + reason;
    }

    std::string path(const std::filesystem::path& file) { return FileError::quoted(file.string()); }

    /// What the user can do about a write that failed with `error`.
    std::string writeAdvice(const std::filesystem::path& file, int error)
    {
        // The advice is appended after "; " in `writeFailure`. Codes not listed get the generic
        // disk advice.
        switch (error) {
        case EACCES:
        case EPERM:
            return "make the folder " + path(file.parent_path()) + " writable for you";
        case ENOSPC:
        case EDQUOT:
            return "free some space on its disk";
        case EROFS:
            return "make its volume writable";
        case EFBIG:
            return "it would be larger than its volume or the system allows";
        case ENOTDIR:
        case EEXIST:
            return "a file stands where one of its folders belongs: move that file aside";
        case EISDIR:
            return "a folder stands in its place: move that folder aside";
        case ENOENT:
            return "the folder " + path(file.parent_path()) + " it belongs in is missing";
        default:
            return "check that its disk is connected and working";
        }
    }

} // namespace

void TextPosition::advance(std::string_view text)
{
    // Lines advance on '\n' and reset the column to 1. Bytes of the form 10xxxxxx (UTF-8
    // continuation bytes) are skipped, so columns count characters. After "{\n  x" the position is
    // one line down, at column 4.
    for (char character : text) {
        auto byte = static_cast<unsigned char>(character);
        if (byte == '\n') {
            ++m_line;
            m_column = 1;
        } else if ((byte & 0xC0) != 0x80) {
            ++m_column;
        }
    }
}

JSONSyntaxError::JSONSyntaxError(Kind kind, std::size_t line, std::size_t column)
    : json::DecodeError(syntaxText(kind, line, column))
    , m_kind(kind)
    , m_line(line)
    , m_column(column)
{
}

JSONSyntaxError::JSONSyntaxError(
    const json::OutOfRangeNumber& number, std::size_t line, std::size_t column)
    : json::DecodeError(
        json::outOfRangeReason(number.number) + " (" + lineAndColumn(line, column) + ")",
        number.path)
    , m_kind(Kind::numberOutOfRange)
    , m_line(line)
    , m_column(column)
    , m_number(number.number)
{
}

namespace StoredFile {

    bool isBlank(std::string_view text)
    {
        // A leading three-byte marker is dropped before checking for blankness.
        if (text.starts_with("\xEF\xBB\xBF"))
            text.remove_prefix(3);
        // Only spaces, tabs, carriage returns and newlines remain, or nothing at all.
        return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
    }

    json::Json parseJSON(std::string_view text)
    {
        try {
            return json::Json::parse(text);
        } catch (const nlohmann::json::parse_error& error) {
            if (isBlank(text))
                throw JSONSyntaxError(JSONSyntaxError::Kind::empty, 1, 1);
            // `byte` counts from 1 and lies past the end when the text stopped too soon.
            if (error.byte > text.size())
                throw JSONSyntaxError(JSONSyntaxError::Kind::endsEarly, 0, 0);
            TextPosition position;
            // Advancing over every byte before the failing one places the position on the failing
            // character. A failure at byte 5 advances over 4 bytes, and the zero guard avoids an
            // underflow.
            position.advance(text.substr(0, error.byte == 0 ? 0 : error.byte - 1));
            throw JSONSyntaxError(
                JSONSyntaxError::Kind::invalid, position.line(), position.column());
        } catch (const nlohmann::json::out_of_range&) {
            // JSON itself sets numbers no bound; the parser says only that one overflowed.
            if (auto number = json::findOutOfRangeNumber(text)) {
                TextPosition position;
                position.advance(text.substr(0, number->offset));
                throw JSONSyntaxError(*number, position.line(), position.column());
            }
            throw JSONSyntaxError(JSONSyntaxError::Kind::invalid, 1, 1);
        } catch (const nlohmann::json::exception&) {
            throw JSONSyntaxError(JSONSyntaxError::Kind::invalid, 1, 1);
        }
    }

    std::string unreadableReason(const std::filesystem::path& file, const std::exception& cause)
    {
        // This text names the file only, while write and folder failures give the full path.
        auto opened = "The file " + FileError::quoted(FileError::fileName(file.string()))
            + " couldn\u2019t be opened";
        // `JSONSyntaxError` derives from `json::DecodeError`, so it must be tested before the
        // general decode case below.
        if (const auto* syntax = dynamic_cast<const JSONSyntaxError*>(&cause)) {
            switch (syntax->kind()) {
            case JSONSyntaxError::Kind::empty:
                return opened + " because it is empty.";
            case JSONSyntaxError::Kind::endsEarly:
                return opened + " because it ends in the middle of its data.";
            case JSONSyntaxError::Kind::invalid:
                return opened
                    + " because it isn\u2019t in the correct format (not valid JSON at line "
                    + std::to_string(syntax->line()) + ", column "
                    + std::to_string(syntax->column()) + ").";
            case JSONSyntaxError::Kind::numberOutOfRange:
                return opened + " because it isn\u2019t in the correct format (" + syntax->path()
                    + ": " + json::outOfRangeReason(syntax->number()) + ", at "
                    + lineAndColumn(syntax->line(), syntax->column()) + ").";
            }
        }
        if (const auto* failure = dynamic_cast<const FileError*>(&cause)) {
            // A failure found before the file was known ("the data isn't in the correct
            // format") is given the file's name.
            if (failure->path().empty())
                return FileError::withCode(failure->code(), file.string()).what();
            return failure->what();
        }
        if (const auto* decode = dynamic_cast<const json::DecodeError*>(&cause))
            return opened + " because it isn\u2019t in the correct format (" + decodeDetail(*decode)
                + ").";
        // Any other library exception gets the format wording without details.
        if (dynamic_cast<const nlohmann::json::exception*>(&cause))
            return opened + " because it isn\u2019t in the correct format.";
        return opened + " (" + cause.what() + ").";
    }

    std::string startAfresh(const std::filesystem::path& file, std::string_view afresh, bool reopen)
    {
        // With afresh "default presets" and reopen true, the text reads "To start afresh with
        // default presets, move <quoted path> aside and open sorvik again."
        auto start = afresh.empty() ? std::string("To start afresh")
                                    : "To start afresh with " + std::string(afresh);
        return start + ", move " + path(file) + " aside"
            + (reopen ? " and open sorvik again." : ".");
    }

    void rethrowUnreadable(const std::filesystem::path& file, std::string_view remedy)
    {
        auto text = [&](const std::exception& cause) {
            auto reason = unreadableReason(file, cause);
            return remedy.empty() ? reason : reason + " " + std::string(remedy);
        };
        try {
            // A bare `throw;` rethrows the exception being handled, so this must only be called
            // from inside a catch handler. Handlers match in the order listed, so the specific
            // types are taken before `Error` and `std::exception`.
            throw;
        } catch (const StoredFileFailure&) {
            // An exception that is already wrapped passes on unchanged, so no file gets wrapped
            // twice.
            throw;
        } catch (const FileError& error) {
            throw StoredFileError<FileError>(error, file, text(error));
        } catch (const json::DecodeError& error) {
            throw StoredFileError<json::DecodeError>(error, file, text(error));
        } catch (const nlohmann::json::exception& error) {
            // Library exceptions become a decode error with a plain reason; the message itself
            // still comes from `unreadableReason`.
            throw StoredFileError<json::DecodeError>(
                json::DecodeError("a value of the wrong type"), file, text(error));
        } catch (const Error& error) {
            throw StoredFileError<Error>(error, file, text(error));
        } catch (const std::exception& error) {
            throw StoredFileError<Error>(Error(error.what()), file, text(error));
        }
    }

    StoredFileError<FileError> writeFailure(const std::filesystem::path& file, int error)
    {
        auto cause = FileError::writing(file.string(), error);
        std::string text = cause.what();
        // For `EROFS`, the text ends with "Nothing was saved to <quoted path>; make its volume
        // writable."
        text += " Nothing was saved to " + path(file) + "; " + writeAdvice(file, error) + ".";
        return StoredFileError<FileError>(cause, file, std::move(text));
    }

    StoredFileError<FileError> folderFailure(const std::filesystem::path& folder, int error)
    {
        auto cause = FileError::writing(folder.string(), error);
        std::string text = "The folder " + path(folder) + " couldn\u2019t be made";
        // Each case ends the sentence with its own remedy. Codes not listed add the system's
        // description of the error.
        switch (error) {
        case EACCES:
        case EPERM:
            text += " because you don\u2019t have permission to make it; make the folder "
                + path(folder.parent_path()) + " writable for you.";
            break;
        case ENOSPC:
        case EDQUOT:
            text += " because there isn\u2019t enough space; free some space on its disk.";
            break;
        case EROFS:
            text += " because the volume is read only; make its volume writable.";
            break;
        case ENOTDIR:
        case EEXIST:
            text += " because a file stands where it or a folder above it belongs; move that "
                    "file aside.";
            break;
        default:
            text += std::string(" (") + std::strerror(error)
                + "); check that its disk is connected and working.";
        }
        return StoredFileError<FileError>(cause, folder, std::move(text));
    }

    StoredFileError<Error> encodeFailure(const std::filesystem::path& file)
    {
        std::string text = "The file " + FileError::quoted(FileError::fileName(file.string()))
            + " couldn\u2019t be saved because sorvik couldn\u2019t write some of its data as JSON "
              "(text that isn\u2019t UTF-8, or a number JSON cannot hold). Nothing was saved to "
            + path(file) + ".";
        // The same text serves as both the error's message and the wrapper's text.
        return StoredFileError<Error>(Error(text), file, text);
    }

} // namespace StoredFile

} // namespace sorvik
