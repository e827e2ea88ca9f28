/*
 * Keeps the undo record of a batch: its moves, a fingerprint of each destination taken when the
 * record is made, the folders it created and its backup path. `validateForUndo` compares the disk
 * with the stored fingerprints and hands back the moves reversed. A record goes to and from JSON
 * in two ways: `to_json`/`from_json` through nlohmann documents, and
 * `readStoredRecord`/`appendStoredRecord`, which read token by token from a stream and write text
 * directly. Both pairs use the same member names and the same stored form of paths.
 */
#include "engine/apply/history_record.h"

#include "engine/apply/local_file_system.h"

#include "engine/apply/rename_execution_error.h"
#include "engine/model/json.h"
#include "engine/model/json_stream.h"
#include "engine/model/text.h"

namespace sorvik {

namespace {
    constexpr std::string_view idKey = "id";
    constexpr std::string_view schemaVersionKey = "schemaVersion";
    constexpr std::string_view dateKey = "date";
    constexpr std::string_view movesKey = "moves";
    constexpr std::string_view fingerprintsKey = "fingerprints";
    constexpr std::string_view createdDirectoriesKey = "createdDirectories";
    constexpr std::string_view backupPathKey = "backupPath";
    constexpr std::string_view undoneKey = "undone";

    constexpr std::string_view inodeKey = "inode";
    constexpr std::string_view modifiedKey = "modified";
    constexpr std::string_view sizeKey = "size";

    constexpr const char* changedText = "File changed since this batch: ";
    constexpr std::string_view fileURLPrefix = "file://";

    /// The member name under which a path's fingerprint is stored. A path that is UTF-8 is
    /// its own name, as records have always had it; any other path (no JSON text can hold its
    /// bytes) is written as its file URL text, which keeps every byte. No path starts with
    /// "file://", so the two forms cannot be taken for each other.
    bool isStoredAsURL(std::string_view path)
    {
        return !text::isValidUtf8(path) || path.starts_with(fileURLPrefix);
    }

    std::string storedPathKey(const std::string& path)
    {
        if (!isStoredAsURL(path))
            return path;
        return std::string(fileURLPrefix) + percentEncodePath(path);
    }

    /// Fails as `pathOfStoredKey` fails, without making the path.
    void checkStoredKey(std::string_view key)
    {
        std::string reason;
        // Only keys in URL form are checked; any other key is a path as it stands. An empty reason
        // gets a fixed message.
        if (key.starts_with(fileURLPrefix) && !FileURL::isValidText(key, &reason))
            throw json::DecodeError(reason.empty() ? "Invalid file URL" : reason);
    }

    /// The path of a stored member name; see `storedPathKey`.
    std::string pathOfStoredKey(std::string_view key)
    {
        // A key without the prefix is the path itself, copied unchanged.
        if (!key.starts_with(fileURLPrefix))
            return std::string(key);
        std::string reason;
        auto url = FileURL::parse(key, &reason);
        if (!url)
            throw json::DecodeError(reason.empty() ? "Invalid file URL" : reason);
        return std::move(url->path);
    }
} // namespace

HistoryRecord::HistoryRecord(Uuid id_, std::vector<RenameMove> moves_,
    std::optional<std::vector<FileURL>> createdDirectories_, std::optional<FileURL> backupPath_)
    : id(id_)
    , schemaVersion(1)
    , date(Date::now())
    , moves(std::move(moves_))
    , createdDirectories(std::move(createdDirectories_))
    , backupPath(std::move(backupPath_))
    , undone(false)
{
    // Fingerprints are keyed by destination path, so a second move to one path makes `emplace`
    // insert nothing, and the record is refused as it is built.
    for (const auto& move : moves) {
        if (!fingerprints.emplace(move.to.path, FileFingerprint(move.to)).second)
            throw RenameExecutionError("Duplicate source or destination.");
    }
}

std::vector<RenameMove> HistoryRecord::validateForUndo() const
{
    std::vector<RenameMove> inverse;
    inverse.reserve(moves.size());
    // Per folder: whether its volume keeps file numbers, asked only where a number differs.
    std::unordered_map<std::string, bool> keepsNumbers;
    for (const auto& move : moves) {
        auto stored = fingerprints.find(move.to.path);
        // A move whose destination has no stored fingerprint counts as a changed file, and the
        // whole undo is refused.
        if (stored == fingerprints.end())
            throw RenameExecutionError(changedText + move.to.path);
        FileFingerprint current(move.to);
        if (current != stored->second) {
            // Where the volume gives a file a new number when it meets it anew (FAT, exFAT,
            // FUSE), only its size and date can tell it.
            auto folder = move.to.deletingLastPathComponent();
            // The volume is asked once per folder; later moves in that folder reuse the answer,
            // and a folder is asked only when some fingerprint in it differs.
            auto [entry, isNew] = keepsNumbers.try_emplace(folder.path, true);
            if (isNew)
                entry->second = LocalFileSystem::volumeFactsAt(folder).keepsFileNumbers;
            // Example: a file whose number went from 12 to 40 with size and date unchanged passes
            // on a volume that does not keep numbers, and fails on one that does.
            if (entry->second || current.size != stored->second.size
                || current.modified != stored->second.modified)
                throw RenameExecutionError(changedText + move.to.path);
        }
        // Each inverse move runs from the destination back to the source, in the order of the
        // stored moves.
        inverse.push_back({ move.to, move.from });
    }
    return inverse;
}

void to_json(nlohmann::json& json, const HistoryRecord& record)
{
    json = nlohmann::json::object();
    json[idKey] = record.id;
    json[schemaVersionKey] = record.schemaVersion;
    json[dateKey] = record.date;
    json[movesKey] = record.moves;
    nlohmann::json fingerprints = nlohmann::json::object();
    for (const auto& [path, fingerprint] : record.fingerprints)
        fingerprints[storedPathKey(path)] = fingerprint;
    json[fingerprintsKey] = std::move(fingerprints);
    // Absent optional members are left out rather than written as null.
    if (record.createdDirectories)
        json[createdDirectoriesKey] = *record.createdDirectories;
    if (record.backupPath)
        json[backupPathKey] = *record.backupPath;
    json[undoneKey] = record.undone;
}

void from_json(const nlohmann::json& json, HistoryRecord& record)
{
    record.id = json::field<Uuid>(json, idKey);
    record.schemaVersion = json::field<std::int64_t>(json, schemaVersionKey);
    record.date = json::field<Date>(json, dateKey);
    record.moves = json::field<std::vector<RenameMove>>(json, movesKey);
    const auto& fingerprints = json::member(json, fingerprintsKey);
    // Errors carry the member names leading to them: a bad fingerprint entry reports
    // `fingerprints` first and then its own key.
    try {
        json::requireObject(fingerprints);
    } catch (json::DecodeError& error) {
        error.prependKey(fingerprintsKey);
        throw;
    }
    // Cleared first, so a record read into an object already in use holds only the stored
    // fingerprints.
    record.fingerprints.clear();
    for (auto item = fingerprints.begin(); item != fingerprints.end(); ++item) {
        try {
            record.fingerprints.emplace(
                pathOfStoredKey(item.key()), json::decode<FileFingerprint>(item.value()));
        } catch (json::DecodeError& error) {
            error.prependKey(item.key());
            error.prependKey(fingerprintsKey);
            throw;
        }
    }
    record.createdDirectories
        = json::optionalField<std::vector<FileURL>>(json, createdDirectoriesKey);
    record.backupPath = json::optionalField<FileURL>(json, backupPathKey);
    record.undone = json::field<bool>(json, undoneKey);
}

namespace {

    using Token = json::StreamReader::Token;

    /// The strict reads of one record's values, token by token, as the `json::field`
    /// accessors read them from a document.
    class RecordReader {
    public:
        explicit RecordReader(json::StreamReader& reader)
            : m_reader(reader)
        {
        }

        /// The next value; fails for null unless `nullable`.
        Token value(bool nullable = false)
        {
            auto token = m_reader.next();
            // Only the optional members pass `nullable`; a null anywhere else is refused.
            if (token == Token::null && !nullable)
                throw json::DecodeError("Unexpected null value");
            return token;
        }

        void expect(Token token, Token wanted, const char* what)
        {
            if (token != wanted)
                throw json::DecodeError(
                    std::string("Expected ") + what + " but found " + m_reader.describe(token));
        }

        std::string_view string(Token token)
        {
            expect(token, Token::string, "a string");
            return m_reader.text();
        }

        /// The URL of a string value; when it is not `kept`, it is only checked and an empty
        /// URL comes back.
        FileURL url(Token token, bool kept)
        {
            auto text = string(token);
            std::string reason;
            std::optional<FileURL> url;
            // When the URL is not kept, its text is only validated and no URL is parsed, so a
            // record that is only being checked builds no URL per path.
            if (kept)
                url = FileURL::parse(text, &reason);
            else if (FileURL::isValidText(text, &reason))
                url.emplace();
            if (!url)
                throw json::DecodeError(reason.empty() ? "Invalid file URL" : reason);
            return std::move(*url);
        }

        std::int64_t int64(Token token)
        {
            expect(token, Token::number, "an integer");
            auto value = m_reader.int64();
            // Example: 1.5 fails as a number that is not an integer, and 9223372036854775808 is an
            // integer that does not fit.
            if (value)
                return *value;
            if (!m_reader.isInteger())
                throw json::DecodeError("Expected an integer but found a number");
            throw json::DecodeError(
                "Number " + std::string(m_reader.text()) + " does not fit in a 64-bit integer");
        }

        std::uint64_t uint64(Token token)
        {
            expect(token, Token::number, "an integer");
            auto value = m_reader.uint64();
            if (value)
                return *value;
            if (!m_reader.isInteger())
                throw json::DecodeError("Expected an integer but found a number");
            throw json::DecodeError("Number " + std::string(m_reader.text())
                + " does not fit in an unsigned 64-bit integer");
        }

        double number(Token token)
        {
            expect(token, Token::number, "a number");
            return m_reader.number();
        }

        bool boolean(Token token)
        {
            expect(token, Token::boolean, "a boolean");
            return m_reader.boolean();
        }

        /// The members of an object whose "{" was `token`: `member` is called with each key
        /// as the reader stands on it.
        template <class Member> void object(Token token, Member&& member)
        {
            expect(token, Token::beginObject, "an object");
            std::string key;
            while (m_reader.next() == Token::key) {
                // The key is copied because the reader's text changes as `member` reads the value.
                key.assign(m_reader.text());
                try {
                    member(key);
                } catch (json::DecodeError& error) {
                    error.prependKey(key);
                    throw;
                }
            }
        }

        /// The elements of an array whose "[" was `token`: `element` is called with each
        /// element's first token.
        template <class Element> void array(Token token, Element&& element)
        {
            expect(token, Token::beginArray, "an array");
            std::size_t index = 0;
            // The loop stops at "]", so an empty array calls `element` not at all.
            for (auto next = m_reader.next(); next != Token::endArray; next = m_reader.next()) {
                try {
                    element(next);
                } catch (json::DecodeError& error) {
                    error.prependIndex(index);
                    throw;
                }
                ++index;
            }
        }

        // Reads past the next value, whatever its kind, for members that are not known.
        void skip() { m_reader.skip(m_reader.next()); }

        json::StreamReader& reader() const { return m_reader; }

    private:
        json::StreamReader& m_reader;
    };

    void missing(std::string_view key)
    {
        throw json::DecodeError("Missing key \"" + std::string(key) + "\"");
    }

    RenameMove readMove(RecordReader& values, Token token, bool kept)
    {
        RenameMove move;
        bool hasFrom = false;
        bool hasTo = false;
        // Unknown members are skipped; a repeated member takes its later value.
        values.object(token, [&](const std::string& key) {
            if (key == "from") {
                move.from = values.url(values.value(), kept);
                hasFrom = true;
            } else if (key == "to") {
                move.to = values.url(values.value(), kept);
                hasTo = true;
            } else {
                values.skip();
            }
        });
        if (!hasFrom)
            missing("from");
        if (!hasTo)
            missing("to");
        return move;
    }

    FileFingerprint readFingerprint(RecordReader& values, Token token)
    {
        FileFingerprint fingerprint;
        // The entries stand for inode, modified and size, in that order.
        bool seen[3] = {};
        values.object(token, [&](const std::string& key) {
            if (key == inodeKey) {
                fingerprint.inode = values.uint64(values.value());
                seen[0] = true;
            } else if (key == modifiedKey) {
                fingerprint.modified = Date { values.number(values.value()) };
                seen[1] = true;
            } else if (key == sizeKey) {
                fingerprint.size = values.int64(values.value());
                seen[2] = true;
            } else {
                values.skip();
            }
        });
        // In the order in which `from_json` asks for them.
        if (!seen[2])
            missing(sizeKey);
        if (!seen[1])
            missing(modifiedKey);
        if (!seen[0])
            missing(inodeKey);
        return fingerprint;
    }

    void appendURL(std::string& out, const FileURL& url)
    {
        // One text for every URL of a record: a large batch makes no string per path.
        thread_local std::string text;
        // Cleared, not freed, so its capacity carries over between calls on one thread.
        text.clear();
        url.appendText(text);
        json::appendString(out, text);
    }

    void appendFingerprint(std::string& out, const FileFingerprint& fingerprint)
    {
        out += "{\n\"inode\":";
        json::appendInteger(out, fingerprint.inode);
        out += ",\n\"modified\":";
        json::appendNumber(out, fingerprint.modified.seconds);
        out += ",\n\"size\":";
        json::appendInteger(out, fingerprint.size);
        out += "\n}";
    }

} // namespace

StoredRecordFacts readStoredRecord(json::StreamReader& reader, HistoryRecord* record)
{
    StoredRecordFacts facts;
    // The caller has already read the record's "{", one byte, so the record starts one byte before
    // the current offset.
    facts.start = reader.offset() - 1;
    RecordReader values(reader);
    HistoryRecord scratch;
    // With no record wanted, values go into a scratch record that is dropped at the end.
    HistoryRecord& read = record ? *record : scratch;
    // The optional members are reset so that any left out of the stored text keep no values from
    // before.
    read.fingerprints.clear();
    read.createdDirectories.reset();
    read.backupPath.reset();
    // Only the id is kept when no record is wanted; the rest is read to be checked.
    bool keep = record != nullptr;
    bool seen[6] = {};
    values.object(Token::beginObject, [&](const std::string& key) {
        if (key == idKey) {
            auto id = Uuid::parse(values.string(values.value()));
            if (!id)
                throw json::DecodeError("Invalid UUID string");
            facts.id = *id;
            // The offsets just past the id, date and undone values go into `facts` with the
            // record's start and end, so a caller can find those values in the text.
            facts.idEnd = reader.offset();
            read.id = *id;
            seen[0] = true;
        } else if (key == schemaVersionKey) {
            read.schemaVersion = values.int64(values.value());
            seen[1] = true;
        } else if (key == dateKey) {
            read.date = Date { values.number(values.value()) };
            facts.date = read.date;
            facts.dateEnd = reader.offset();
            seen[2] = true;
        } else if (key == movesKey) {
            read.moves.clear();
            values.array(values.value(), [&](Token element) {
                auto move = readMove(values, element, keep);
                if (keep)
                    read.moves.push_back(std::move(move));
            });
            seen[3] = true;
        } else if (key == fingerprintsKey) {
            read.fingerprints.clear();
            // With `keep` false, each key is only checked against the URL form, and its
            // fingerprint is read and dropped.
            values.object(values.value(), [&](const std::string& path) {
                auto fingerprint = readFingerprint(values, values.value());
                if (keep)
                    read.fingerprints.insert_or_assign(pathOfStoredKey(path), fingerprint);
                else
                    checkStoredKey(path);
            });
            seen[4] = true;
        } else if (key == createdDirectoriesKey) {
            // createdDirectories and backupPath may be null or absent; neither is among the
            // required members.
            auto token = values.value(true);
            if (token == Token::null) {
                read.createdDirectories.reset();
                return;
            }
            std::vector<FileURL> folders;
            values.array(token, [&](Token element) {
                auto folder = values.url(element, keep);
                if (keep)
                    folders.push_back(std::move(folder));
            });
            read.createdDirectories = std::move(folders);
        } else if (key == backupPathKey) {
            auto token = values.value(true);
            if (token == Token::null) {
                read.backupPath.reset();
                return;
            }
            read.backupPath = values.url(token, keep);
        } else if (key == undoneKey) {
            read.undone = values.boolean(values.value());
            facts.undoneEnd = reader.offset();
            // 4 and 5 are the lengths of "true" and "false", so undoneStart to undoneEnd spans the
            // literal as written.
            facts.undoneStart = facts.undoneEnd - (read.undone ? 4 : 5);
            seen[5] = true;
        } else {
            values.skip();
        }
    });
    // In the order in which `from_json` asks for them.
    const std::string_view required[]
        = { idKey, schemaVersionKey, dateKey, movesKey, fingerprintsKey, undoneKey };
    // `seen` follows the order of `required`, and the first member missing is the one reported.
    for (std::size_t index = 0; index < std::size(required); ++index) {
        if (!seen[index])
            missing(required[index]);
    }
    facts.undone = read.undone;
    facts.end = reader.offset();
    return facts;
}

void appendStoredRecord(
    std::string& out, const HistoryRecord& record, const std::function<void(std::string&)>& drain)
{
    // Once the text reaches 1 MiB (1 << 20 bytes), `drain` is handed it after the next fingerprint
    // or move; with no `drain` given, the whole record stays in `out`.
    auto drainIfLarge = [&] {
        if (drain && out.size() >= std::size_t { 1 } << 20)
            drain(out);
    };
    // Members are written in ascending order of key, the order in which nlohmann's default object
    // holds them, with backupPath and createdDirectories only when present.
    out += '{';
    if (record.backupPath) {
        out += "\n\"backupPath\":";
        appendURL(out, *record.backupPath);
        out += ',';
    }
    if (record.createdDirectories) {
        out += "\n\"createdDirectories\":[";
        bool first = true;
        for (const auto& folder : *record.createdDirectories) {
            out += first ? "\n" : ",\n";
            first = false;
            appendURL(out, folder);
        }
        // An empty list closes at once as "]," with no newline inside.
        out += first ? "]," : "\n],";
    }
    out += "\n\"date\":";
    json::appendNumber(out, record.date.seconds);
    out += ",\n\"fingerprints\":{";
    bool first = true;
    for (const auto& [path, fingerprint] : record.fingerprints) {
        out += first ? "\n" : ",\n";
        first = false;
        // A UTF-8 path is written as it is, without first building its stored key.
        if (isStoredAsURL(path))
            json::appendString(out, storedPathKey(path));
        else
            json::appendString(out, path);
        out += ':';
        appendFingerprint(out, fingerprint);
        drainIfLarge();
    }
    out += first ? "}," : "\n},";
    out += "\n\"id\":\"";
    // The id's text goes between the quotes without escaping.
    out += record.id.text();
    out += "\",\n\"moves\":[";
    first = true;
    for (const auto& move : record.moves) {
        out += first ? "\n{\n\"from\":" : ",\n{\n\"from\":";
        first = false;
        appendURL(out, move.from);
        out += ",\n\"to\":";
        appendURL(out, move.to);
        out += "\n}";
        drainIfLarge();
    }
    out += first ? "]," : "\n],";
    out += "\n\"schemaVersion\":";
    json::appendInteger(out, record.schemaVersion);
    out += ",\n\"undone\":";
    out += record.undone ? "true" : "false";
    out += "\n}";
}

} // namespace sorvik
