/*
 * Writes a recovery journal for a batch of renames as NUL-separated text fields, makes it durable,
 * and reads it back. `begin` first tries an unnamed O_TMPFILE file that is written, synced and
 * then linked into the folder. Where that is not possible, `beginNamed` writes a ".tmp" file and
 * renames it into place. Either way, the file appears under its final name only once it is whole
 * and locked. Afterwards `mark` and `markComplete` append stage marks and a completion record, and
 * `finish` removes the file. `read` decodes any of three format versions, and only the batch
 * itself must be intact.
 */
#include "engine/apply/rename_journal.h"

#include "engine/apply/file_system.h"
#include "engine/model/private_storage.h"
#include "engine/model/regular_file.h"

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvik {

namespace {

    // Each journal starts with `magic` and then a version field. Writing always uses `version`,
    // and decoding accepts all three. Only version 3 may carry stage marks after the batch.
    constexpr std::string_view magic = "sorvik rename journal";
    constexpr std::string_view firstVersion = "1";
    constexpr std::string_view secondVersion = "2";
    constexpr std::string_view version = "3";
    constexpr std::string_view placingMark = "placing";
    constexpr std::string_view restoringMark = "restoring";
    constexpr std::string_view endMark = "end";
    constexpr std::string_view completeMark = "complete";
    constexpr std::string_view doneMark = "done";
    // Marks a journal that `beginNamed` has not yet renamed to its final name.
    constexpr std::string_view unfinishedSuffix = ".tmp";
    // After the prefix (and any ".tmp"), `nameIsUnfinished` accepts only a remainder of exactly
    // this length that also parses as a UUID.
    constexpr std::size_t uuidTextSize = 36;
    // Number of random names `begin` and `beginNamed` try while each one they draw is already
    // taken.
    constexpr int namingAttempts = 8;

    std::string inQuotes(const std::string& path) { return "\"" + path + "\""; }

    // Loops because `write` may take fewer bytes than asked. EINTR is retried, and any other error
    // returns false with errno left as `write` set it.
    bool writeAll(int descriptor, std::string_view data)
    {
        while (!data.empty()) {
            ssize_t written = ::write(descriptor, data.data(), data.size());
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    // The fstat size only reserves capacity. Reading still goes on until `read` returns 0, and it
    // starts at the descriptor's current offset.
    std::string readAll(int descriptor, const std::string& path)
    {
        std::string data;
        struct stat status { };
        if (::fstat(descriptor, &status) == 0 && status.st_size > 0)
            data.reserve(static_cast<std::size_t>(status.st_size));
        char buffer[65536];
        for (;;) {
            ssize_t count = ::read(descriptor, buffer, sizeof buffer);
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                throwSystemError("Couldn't read the rename journal", path);
            }
            if (count == 0)
                return data;
            data.append(buffer, static_cast<std::size_t>(count));
        }
    }

    // A new link or rename in a folder is durable only once the folder itself is synced. errno is
    // saved before `close`, which may change it.
    void syncFolder(const FileURL& folder)
    {
        int descriptor = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0)
            throwSystemError("Couldn't open the folder", folder.path);
        int result = ::fsync(descriptor);
        int error = errno;
        ::close(descriptor);
        if (result != 0)
            throw FileSystemError("Couldn't write the folder " + inQuotes(folder.path), error);
    }

    // The path still names the file we opened (not removed or replaced in between).
    bool stillNames(int descriptor, const std::string& path)
    {
        struct stat opened { };
        struct stat named { };
        // lstat does not follow links, so a symlink put under the name has its own inode and fails
        // the match.
        return ::fstat(descriptor, &opened) == 0 && ::lstat(path.c_str(), &named) == 0
            && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    }

    /// Writes byte strings separated by NUL. With a descriptor, the text goes out whenever a
    /// megabyte of it is waiting, so that a large batch's journal is never held whole.
    class Writer {
    public:
        explicit Writer(int descriptor = -1)
            : m_descriptor(descriptor)
        {
        }
        // Every field ends in NUL, so a field cannot hold a NUL, and an empty field is the NUL
        // alone.
        void field(std::string_view text)
        {
            m_data.append(text);
            m_data.push_back('\0');
            // Without a descriptor (-1) everything stays buffered until `take`.
            if (m_descriptor >= 0 && m_data.size() >= flushSize)
                flush();
        }
        /// A path in two pieces: `folder` joined with `name`.
        void path(std::string_view folder, std::string_view name)
        {
            // The two pieces end as one field: folder "/x" and name "a" give "/x/a", while folder
            // "/" gives "/a". Only `field(name)` adds the NUL.
            m_data.append(folder);
            if (folder != "/")
                m_data.push_back('/');
            field(name);
        }
        void number(std::uint64_t value)
        {
            // 24 bytes hold the 20 digits of the largest uint64.
            char buffer[24];
            auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
            field(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
        }
        void date(Date value)
        {
            char buffer[64];
            // `Reader::date` parses this text back as a double.
            auto result = std::to_chars(buffer, buffer + sizeof buffer, value.seconds);
            field(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
        }
        /// Writes what is left; false (with `errno` set) when a write failed, now or before.
        bool finish()
        {
            // After one failed write, `m_written` stays false, so a later success cannot hide the
            // gap it left.
            flush();
            if (!m_written)
                errno = m_error;
            return m_written;
        }
        std::string take() { return std::move(m_data); }

    private:
        // One mebibyte of buffered fields triggers a write.
        static constexpr std::size_t flushSize = 1 << 20;

        void flush()
        {
            // Once a write has failed, later flushes skip writing but still clear the buffer, so
            // memory stays bounded.
            if (m_written && !writeAll(m_descriptor, m_data)) {
                m_written = false;
                m_error = errno;
            }
            m_data.clear();
        }

        int m_descriptor;
        bool m_written = true;
        int m_error = 0;
        std::string m_data;
    };

    /// Writes the journal of `batch`, its entries followed by `moves`, to `descriptor`.
    bool writeBatch(
        int descriptor, const RenameJournalBatch& batch, const RenameJournalMoves& moves)
    {
        Writer writer(descriptor);
        writer.field(magic);
        writer.field(version);
        // An empty field stands for no id or no backup path. `decodeBatch` maps it back to none.
        writer.field(batch.id ? batch.id->text() : std::string());
        writer.field(batch.backupPath ? batch.backupPath->path : std::string());
        // One count covers entries and moves together, because decoding reads them as a single
        // list of five-field items.
        writer.number(batch.entries.size() + moves.count);
        // The kind field lets decoding rebuild each path's `isDirectory`.
        auto kind = [](bool isDirectory) { return isDirectory ? "d" : "f"; };
        for (const auto& entry : batch.entries) {
            writer.field(entry.from.path);
            writer.field(entry.temp.path);
            writer.field(entry.to.path);
            writer.number(entry.inode);
            writer.field(kind(entry.from.isDirectory));
        }
        for (std::size_t index = 0; index < moves.count; ++index) {
            // A move's temp location comes as folder and name, and `Writer::path` joins them, so
            // in the file it looks exactly like an entry.
            auto move = moves.at(index);
            writer.field(move.from);
            writer.path(move.tempFolder, move.tempName);
            writer.field(move.to);
            writer.number(move.inode);
            writer.field(kind(move.isDirectory));
        }
        // Planned folders are written after all entries, under their own count.
        writer.number(batch.plannedFolders.size());
        for (const auto& folder : batch.plannedFolders)
            writer.field(folder.path);
        // The end mark tells a whole batch from one cut short mid-write.
        writer.field(endMark);
        return writer.finish();
    }

    // Builds the record that `markComplete` appends in a single `writeAll`: "complete", the date,
    // a folder count, the folders, then "done".
    std::string encode(const RenameJournalCompletion& completion)
    {
        Writer writer;
        writer.field(completeMark);
        writer.date(completion.date);
        writer.number(completion.createdDirectories.size());
        for (const auto& folder : completion.createdDirectories)
            writer.field(folder.path);
        writer.field(doneMark);
        return writer.take();
    }

    /// Reads the fields of a journal one after the other; any misstep makes it fail.
    class Reader {
    public:
        // Holds only a view, so the data must outlive the reader. A copy is an independent cursor,
        // which `decodeStage` relies on.
        explicit Reader(std::string_view data)
            : m_data(data)
        {
        }

        bool atEnd() const { return m_data.empty(); }

        std::optional<std::string_view> field()
        {
            // A trailing field with no NUL, such as a tail cut short by a crash, counts as
            // missing.
            auto end = m_data.find('\0');
            if (end == std::string_view::npos)
                return std::nullopt;
            auto text = m_data.substr(0, end);
            m_data.remove_prefix(end + 1);
            return text;
        }

        std::optional<std::uint64_t> number()
        {
            auto text = field();
            // More than 20 digits cannot fit a uint64. `from_chars` also fails on overflow, and
            // the end check rejects trailing text such as "12a".
            if (!text || text->empty() || text->size() > 20)
                return std::nullopt;
            std::uint64_t value = 0;
            auto result = std::from_chars(text->data(), text->data() + text->size(), value);
            if (result.ec != std::errc() || result.ptr != text->data() + text->size())
                return std::nullopt;
            return value;
        }

        std::optional<Date> date()
        {
            auto text = field();
            // The whole field must parse as a double, or the date is missing.
            if (!text || text->empty())
                return std::nullopt;
            double seconds = 0;
            auto result = std::from_chars(text->data(), text->data() + text->size(), seconds);
            if (result.ec != std::errc() || result.ptr != text->data() + text->size())
                return std::nullopt;
            return Date { seconds };
        }

        /// An absolute path (a journal never holds another kind).
        std::optional<FileURL> path(bool isDirectory = false)
        {
            // Only the leading "/" is checked. The rest of the text is taken as it stands.
            auto text = field();
            if (!text || text->empty() || text->front() != '/')
                return std::nullopt;
            return FileURL(*text, isDirectory);
        }

        /// A count of items that each take at least `fieldsEach` more fields.
        std::optional<std::uint64_t> count(std::size_t fieldsEach)
        {
            auto value = number();
            // Each item needs at least fieldsEach fields of two or more bytes each, for example
            // "/" plus NUL. With 25 bytes left and fieldsEach 5, the limit is 25/10+1 = 3. This
            // caps the `reserve` calls against huge counts from damaged data.
            if (!value || *value > m_data.size() / (2 * fieldsEach) + 1)
                return std::nullopt;
            return value;
        }

    private:
        std::string_view m_data;
    };

    // Version 1 has no id, backup, kinds or planned folders, so every path defaults to a file.
    // Nothing may follow its end mark, so such a journal never yields a completion.
    std::optional<RenameJournalBatch> decodeFirstVersion(Reader& reader)
    {
        RenameJournalBatch batch;
        auto count = reader.count(4);
        if (!count)
            return std::nullopt;
        batch.entries.reserve(*count);
        for (std::uint64_t index = 0; index < *count; ++index) {
            auto from = reader.path();
            auto temp = reader.path();
            auto to = reader.path();
            auto inode = reader.number();
            if (!from || !temp || !to || !inode)
                return std::nullopt;
            batch.entries.push_back({ *from, *temp, *to, *inode });
        }
        if (reader.field() != endMark || !reader.atEnd())
            return std::nullopt;
        return batch;
    }

    // Serves versions 2 and 3. Unlike version 1, data may follow the end mark, because stage marks
    // and a completion can be appended there.
    std::optional<RenameJournalBatch> decodeBatch(Reader& reader)
    {
        RenameJournalBatch batch;
        auto id = reader.field();
        auto backup = reader.field();
        if (!id || !backup)
            return std::nullopt;
        if (!id->empty()) {
            batch.id = Uuid::parse(*id);
            if (!batch.id)
                return std::nullopt;
        }
        if (!backup->empty()) {
            if (backup->front() != '/')
                return std::nullopt;
            batch.backupPath = FileURL(*backup, true);
        }
        auto count = reader.count(5);
        if (!count)
            return std::nullopt;
        batch.entries.reserve(*count);
        for (std::uint64_t index = 0; index < *count; ++index) {
            // `from` and `to` are read as raw fields and checked later, because their
            // `isDirectory` is known only once the kind is read. `temp` is rebuilt with the kind
            // too.
            auto from = reader.field();
            auto temp = reader.path();
            auto to = reader.field();
            auto inode = reader.number();
            auto kind = reader.field();
            if (!from || !temp || !to || !inode || (kind != "d" && kind != "f"))
                return std::nullopt;
            bool isDirectory = kind == "d";
            if (from->empty() || from->front() != '/' || to->empty() || to->front() != '/')
                return std::nullopt;
            batch.entries.push_back({ FileURL(*from, isDirectory), FileURL(temp->path, isDirectory),
                FileURL(*to, isDirectory), *inode });
        }
        auto folders = reader.count(1);
        if (!folders)
            return std::nullopt;
        for (std::uint64_t index = 0; index < *folders; ++index) {
            auto folder = reader.path(true);
            if (!folder)
                return std::nullopt;
            batch.plannedFolders.push_back(std::move(*folder));
        }
        if (reader.field() != endMark)
            return std::nullopt;
        return batch;
    }

    /// The stage marks, in the order they are written; the reader is left at what follows
    /// them. A mark cut short by a killed process counts as no mark.
    RenameJournalStage decodeStage(Reader& reader)
    {
        // No marks gives staging, "placing" gives placing, and "placing" then "restoring" gives
        // restoring. A lone "restoring" stops the loop at once and is left unread, so
        // `decodeCompletion` then rejects it.
        auto stage = RenameJournalStage::staging;
        for (auto [mark, reached] : { std::pair(placingMark, RenameJournalStage::placing),
                 std::pair(restoringMark, RenameJournalStage::restoring) }) {
            // Works on a copy so that a field that is not the expected mark, such as "complete",
            // stays for `decodeCompletion`.
            Reader ahead = reader;
            if (ahead.field() != mark)
                break;
            reader = ahead;
            stage = reached;
        }
        return stage;
    }

    // A mark cut short by a killed process counts as no mark.
    std::optional<RenameJournalCompletion> decodeCompletion(Reader& reader)
    {
        // Any damage here yields no completion rather than an error, and the batch is still
        // returned.
        if (reader.atEnd() || reader.field() != completeMark)
            return std::nullopt;
        RenameJournalCompletion completion;
        auto date = reader.date();
        auto count = reader.count(1);
        if (!date || !count)
            return std::nullopt;
        completion.date = *date;
        for (std::uint64_t index = 0; index < *count; ++index) {
            auto folder = reader.path(true);
            if (!folder)
                return std::nullopt;
            completion.createdDirectories.push_back(std::move(*folder));
        }
        if (reader.field() != doneMark || !reader.atEnd())
            return std::nullopt;
        return completion;
    }

    // Only a damaged batch throws. For version 1 or 2 data, `stage` stays empty, so callers can
    // tell "format has no stage" from staging.
    RenameJournalContents decode(std::string_view data, const FileURL& url)
    {
        Reader reader(data);
        std::optional<RenameJournalBatch> batch;
        bool tellsStage = false;
        if (reader.field() == magic) {
            auto format = reader.field();
            tellsStage = format == version;
            if (format == firstVersion)
                batch = decodeFirstVersion(reader);
            else if (format == secondVersion || format == version)
                batch = decodeBatch(reader);
        }
        if (!batch)
            throw Error("The rename journal \"" + url.path + "\" is damaged.");
        RenameJournalContents contents { std::move(*batch), std::nullopt, std::nullopt };
        if (tellsStage)
            contents.stage = decodeStage(reader);
        contents.completion = decodeCompletion(reader);
        return contents;
    }

    bool isUnsupported(int error)
    {
        // Errors for which `begin` falls back to a named file, including those `open` gives where
        // O_TMPFILE is unavailable.
        return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
    }

    // Gives the unnamed file its name; false when this system cannot.
    bool linkUnnamed(int descriptor, const FileURL& journal)
    {
        // First tries a link through the /proc path with AT_SYMLINK_FOLLOW, then AT_EMPTY_PATH on
        // the descriptor. When both fail, the caller sees errno from the second call.
        auto self = "/proc/self/fd/" + std::to_string(descriptor);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, journal.path.c_str(), AT_SYMLINK_FOLLOW)
            == 0)
            return true;
        return ::linkat(descriptor, "", AT_FDCWD, journal.path.c_str(), AT_EMPTY_PATH) == 0;
    }

} // namespace

RenameJournal::RenameJournal(FileURL url, int descriptor)
    : m_url(std::move(url))
    , m_descriptor(descriptor)
{
}

// The moved-from object is left holding -1 descriptors, so its destructor closes nothing.
RenameJournal::RenameJournal(RenameJournal&& other) noexcept
    : m_url(std::move(other.m_url))
    , m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_appender(std::exchange(other.m_appender, -1))
{
}

RenameJournal& RenameJournal::operator=(RenameJournal&& other) noexcept
{
    if (this != &other) {
        close();
        m_url = std::move(other.m_url);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_appender = std::exchange(other.m_appender, -1);
    }
    return *this;
}

RenameJournal::~RenameJournal() { close(); }

// Closing the held descriptor drops its flock, which lets another process's `lockIfAbandoned`
// succeed.
void RenameJournal::close()
{
    if (m_appender >= 0)
        ::close(m_appender);
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_appender = -1;
    m_descriptor = -1;
}

// Returns none for names that are not journals, true for a ".tmp" journal left before its rename,
// and false for a named journal. For example, prefix + UUID + ".tmp" gives true.
std::optional<bool> RenameJournal::nameIsUnfinished(std::string_view name)
{
    if (!name.starts_with(fileNamePrefix))
        return std::nullopt;
    name.remove_prefix(fileNamePrefix.size());
    bool unfinished = name.ends_with(unfinishedSuffix);
    if (unfinished)
        name.remove_suffix(unfinishedSuffix.size());
    if (name.size() != uuidTextSize || !Uuid::parse(name))
        return std::nullopt;
    return unfinished;
}

// Non-blocking exclusive flock: it fails while another open description holds the lock. Only EINTR
// is retried, and on success the lock lasts as long as the descriptor stays open.
bool RenameJournal::lockIfAbandoned(int descriptor)
{
    while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

RenameJournal RenameJournal::begin(
    const FileURL& folder, const std::vector<RenameJournalEntry>& entries)
{
    // The batch gets no id, no backup path and no planned folders.
    return begin(folder, RenameJournalBatch { std::nullopt, std::nullopt, entries, {} });
}

RenameJournal RenameJournal::begin(const FileURL& folder, const RenameJournalBatch& batch)
{
    return begin(folder, batch, {});
}

RenameJournal RenameJournal::begin(const FileURL& folder, const RenameJournalBatch& batch,
    const RenameJournalMoves& moves, const std::function<void()>& beforeNaming)
{
    std::error_code error;
    private_storage::createFolders(folder.path, error);
    if (error)
        throw FileSystemError("Couldn't create the folder " + inQuotes(folder.path), error.value());

    // Creates a file with no name in `folder`, readable and writable only by its owner.
    int descriptor = ::open(folder.path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        if (isUnsupported(errno))
            return beginNamed(folder, batch, moves, beforeNaming);
        throwSystemError("Couldn't write the rename journal", folder.path);
    }
    private_storage::makePrivate(descriptor);
    // Nobody else can reach the file before it has a name, so it is locked and whole by then.
    if (!lockIfAbandoned(descriptor) || !writeBatch(descriptor, batch, moves)
        || ::fsync(descriptor) != 0) {
        // Taken before `close`, since both `writeBatch` and `lockIfAbandoned` leave their cause in
        // errno.
        int failure = errno;
        ::close(descriptor);
        throw FileSystemError(
            "Couldn't write the rename journal in " + inQuotes(folder.path), failure);
    }
    // Runs once the file is durable but before it has a name. If it throws, no journal ever
    // appears.
    if (beforeNaming) {
        try {
            beforeNaming();
        } catch (...) {
            // A file without a name goes with its descriptor.
            ::close(descriptor);
            throw;
        }
    }
    FileURL journal;
    bool named = false;
    // Only EEXIST, a name already taken, leads to another random name. Any other failure stops the
    // loop and falls back.
    for (int attempt = 0; attempt < namingAttempts && !named; ++attempt) {
        journal = folder.appending(std::string(fileNamePrefix) + Uuid::random().text());
        named = linkUnnamed(descriptor, journal);
        if (!named && errno != EEXIST)
            break;
    }
    // The fallback writes the whole batch again into a new named file.
    if (!named) {
        ::close(descriptor);
        // `beforeNaming` has let the journal through already.
        return beginNamed(folder, batch, moves);
    }
    // If the folder sync fails, `finish` removes the new name and closes the descriptor before the
    // error propagates.
    RenameJournal result(journal, descriptor);
    try {
        syncFolder(folder);
    } catch (...) {
        result.finish();
        throw;
    }
    return result;
}

RenameJournal RenameJournal::beginNamed(const FileURL& folder, const RenameJournalBatch& batch,
    const RenameJournalMoves& moves, const std::function<void()>& beforeNaming)
{
    std::error_code error;
    private_storage::createFolders(folder.path, error);
    if (error)
        throw FileSystemError("Couldn't create the folder " + inQuotes(folder.path), error.value());
    for (int attempt = 0; attempt < namingAttempts; ++attempt) {
        std::string name = std::string(fileNamePrefix) + Uuid::random().text();
        FileURL journal = folder.appending(name);
        FileURL unfinished = folder.appending(name + std::string(unfinishedSuffix));
        // O_EXCL never reuses an existing name, and O_NOFOLLOW refuses a symlink.
        int descriptor = private_storage::openFile(
            unfinished.path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW);
        if (descriptor < 0 && errno == EEXIST)
            continue;
        if (descriptor < 0)
            throwSystemError("Couldn't write the rename journal", unfinished.path);
        // Another process's start-up clean-up may have taken the fresh file before the lock
        // (it then removes it): start again under a new name.
        if (!lockIfAbandoned(descriptor) || !stillNames(descriptor, unfinished.path)) {
            ::close(descriptor);
            continue;
        }
        // On any failure the ".tmp" name is removed and the descriptor closed, which also drops
        // the lock.
        try {
            if (!writeBatch(descriptor, batch, moves) || ::fsync(descriptor) != 0)
                throwSystemError("Couldn't write the rename journal", unfinished.path);
            if (beforeNaming)
                beforeNaming();
            // The rename is atomic, so the final name only ever shows a whole, synced journal.
            if (::rename(unfinished.path.c_str(), journal.path.c_str()) != 0)
                throwSystemError("Couldn't write the rename journal", journal.path);
        } catch (...) {
            ::unlink(unfinished.path.c_str());
            ::close(descriptor);
            throw;
        }
        RenameJournal result(journal, descriptor);
        try {
            syncFolder(folder);
        } catch (...) {
            result.finish();
            throw;
        }
        return result;
    }
    // Reached only when every attempt drew a taken name or lost its fresh file to another process.
    throw FileSystemError("Couldn't write the rename journal in " + inQuotes(folder.path), EAGAIN);
}

// Returns false when there is no journal or the name now refers to another file. O_NONBLOCK keeps
// the `open` from waiting on a special file put there, and S_ISREG rejects one.
bool RenameJournal::openForMarks()
{
    if (m_descriptor < 0)
        return false;
    if (m_appender >= 0)
        return true;
    // By its name, as the adopted descriptor was opened (without waiting, through no link),
    // then checked to be that same file: what stands under the name may have changed since.
    int appender = ::open(
        m_url.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (appender < 0)
        return false;
    struct stat held { };
    struct stat opened { };
    if (::fstat(m_descriptor, &held) != 0 || ::fstat(appender, &opened) != 0
        || !S_ISREG(opened.st_mode) || held.st_dev != opened.st_dev
        || held.st_ino != opened.st_ino) {
        ::close(appender);
        return false;
    }
    m_appender = appender;
    return true;
}

// Appends one mark and syncs its data. Staging is the absence of marks, so it cannot be written.
// Placing must come before restoring, since `decodeStage` reads only that order.
bool RenameJournal::mark(RenameJournalStage stage)
{
    if (m_descriptor < 0 || stage == RenameJournalStage::staging)
        return false;
    Writer writer;
    writer.field(stage == RenameJournalStage::placing ? placingMark : restoringMark);
    return writeAll(markDescriptor(), writer.take()) && ::fdatasync(markDescriptor()) == 0;
}

// Must be the last write, because `decodeCompletion` accepts nothing after "done".
bool RenameJournal::markComplete(const RenameJournalCompletion& completion)
{
    if (m_descriptor < 0)
        return false;
    return writeAll(markDescriptor(), encode(completion)) && ::fdatasync(markDescriptor()) == 0;
}

// The name is removed while the lock is still held. Afterwards both descriptors are -1, so further
// calls do nothing.
void RenameJournal::finish()
{
    if (m_descriptor < 0)
        return;
    ::unlink(m_url.path.c_str());
    close();
}

RenameJournalContents RenameJournal::read(const FileURL& url)
{
    std::error_code error;
    // Refuses links, and reports a non-regular file as its own error, separate from read failures.
    auto file = RegularFile::open(url.path, error, RegularFile::Links::refuse);
    if (!file && (error == notRegularFileError() || error == std::errc::is_a_directory))
        throw Error("The rename journal \"" + url.path + "\" is not a regular file.");
    if (!file)
        throw FileSystemError(
            "Couldn't read the rename journal \"" + url.path + "\"", error.value());
    auto data = file->readAll(error);
    if (error)
        throw FileSystemError(
            "Couldn't read the rename journal \"" + url.path + "\"", error.value());
    return decode(data, url);
}

RenameJournalContents RenameJournal::read(int descriptor, const FileURL& url)
{
    struct stat status { };
    if (::fstat(descriptor, &status) != 0)
        throwSystemError("Couldn't read the rename journal", url.path);
    if (!S_ISREG(status.st_mode))
        throw Error("The rename journal \"" + url.path + "\" is not a regular file.");
    // Reads from the descriptor's current offset, so a caller must have it at the start of the
    // file.
    return decode(readAll(descriptor, url.path), url);
}

} // namespace sorvik
