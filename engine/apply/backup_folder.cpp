/*
 * Writes, takes back and prunes the backup folders of a batch of renames. `write` copies the
 * source of each move into the folder under a name made by `copyName` from its position and old
 * name, then writes "manifest.json" with the moves; on any failure it removes what it wrote.
 * `discard` and `prune` never list what a backup holds but work the names out again from the
 * moves, so `copyName` must give the same name in all three for the same position and name.
 * `prune` removes only old folders with UUID names whose entries are exactly the manifest and the
 * copies it names.
 */
#include "engine/apply/backup_folder.h"

#include "engine/apply/backup_copier.h"
#include "engine/apply/file_system.h"
#include "engine/model/json.h"
#include "engine/model/private_storage.h"
#include "engine/model/regular_file.h"
#include "engine/model/text.h"
#include "engine/model/uuid.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvik::backup {

namespace {

    // Byte limit for one copy name, position prefix included, so that a long original name still
    // fits once its prefix is added.
    constexpr std::size_t nameLimit = 255;
    constexpr const char* manifestName = "manifest.json";

    std::string inQuotes(const std::string& path) { return "\"" + path + "\""; }

    [[noreturn]] void fail(const std::string& context, const std::error_code& error)
    {
        // Throws as `FileSystemError` with the error code's number, the same kind of error
        // `throwSystemError` raises elsewhere.
        throw FileSystemError(context, error.value());
    }

    // The longest prefix of `name` of at most `limit` bytes that ends between characters.
    std::string_view prefixWithin(std::string_view name, std::size_t limit)
    {
        // Example: a 300-byte name with a limit of 252 is cut to at most 252 bytes; shorter names
        // come back unchanged.
        if (name.size() <= limit)
            return name;
        if (!text::isValidUtf8(name)) {
            // Not text: at least never cut inside a byte sequence that looks like one.
            std::size_t end = limit;
            // UTF-8 continuation bytes look like 10xxxxxx; stepping back over them stops on a lead
            // byte, so the whole sequence starting there is dropped. `name[end]` is in range
            // because the name is longer than `limit`.
            while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
                --end;
            return name.substr(0, end);
        }
        std::size_t end = 0;
        // Keeps the last boundary that is not past `limit`; if none fits, `end` stays 0 and the
        // prefix is empty.
        for (std::size_t boundary : text::characterBoundaries(name)) {
            if (boundary > limit)
                break;
            end = boundary;
        }
        return name.substr(0, end);
    }

    /// Gives the owner full access to every folder at and below `path`, so that their entries
    /// can be removed: a copy of a read-only folder is read-only too.
    void openUp(const std::filesystem::path& path)
    {
        // `lstat` is used so that a symbolic link is never followed; chmod failures are ignored
        // here, and the removal that follows reports what is still in the way.
        struct stat status { };
        if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            return;
        if ((status.st_mode & S_IRWXU) != S_IRWXU)
            ::chmod(path.c_str(), (status.st_mode & 07777) | S_IRWXU);
        std::error_code ignored;
        for (std::filesystem::directory_iterator listing(path, ignored);
             !ignored && listing != std::filesystem::directory_iterator();
             listing.increment(ignored))
            openUp(listing->path());
    }

    /// Removes `path` with everything in it, read-only copies of folders included.
    void removeTree(const std::filesystem::path& path, std::error_code& error)
    {
        std::filesystem::remove_all(path, error);
        // Only a refusal is retried: once with the folders opened up, and the second attempt's
        // error is what the caller gets.
        if (error != std::errc::permission_denied)
            return;
        openUp(path);
        std::filesystem::remove_all(path, error);
    }

    /// Takes back what a failed backup wrote: the whole folder when this backup made it,
    /// else only the items it added to a folder that was there before.
    void removePartialBackup(
        const FileURL& folder, bool madeFolder, const std::vector<std::filesystem::path>& written)
    {
        std::error_code ignored;
        // Otherwise only the listed paths go, so whatever the folder held before this backup is
        // left alone.
        if (madeFolder) {
            removeTree(folder.path, ignored);
            return;
        }
        for (const auto& path : written)
            removeTree(path, ignored);
    }

    void writeNewFile(
        const std::string& path, std::string_view data, std::vector<std::filesystem::path>& made)
    {
        // O_EXCL makes an existing file an error; the path is recorded only after the open
        // succeeds, so a file that was already there is never taken back.
        int descriptor = private_storage::openFile(path, O_WRONLY | O_EXCL | O_CLOEXEC);
        if (descriptor < 0)
            throwSystemError("Couldn't write", path);
        made.push_back(path);
        while (!data.empty()) {
            ssize_t written = ::write(descriptor, data.data(), data.size());
            // Interrupted writes are retried and short writes continue from where they stopped.
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0) {
                int error = errno;
                ::close(descriptor);
                throw FileSystemError("Couldn't write " + inQuotes(path), error);
            }
            data.remove_prefix(static_cast<std::size_t>(written));
        }
        // A failing close is reported, since a write error can show up only at that point.
        if (::close(descriptor) != 0)
            throwSystemError("Couldn't write", path);
    }

    struct EntryFacts {
        std::optional<Date> created;
        bool isDirectory = false;
        bool isSymbolicLink = false;
    };

    // Creation time where the file system keeps one, else the time of the last change of
    // the entry itself, which for a backup folder written once is when it was filled.
    EntryFacts factsOf(const std::filesystem::path& path)
    {
        struct statx status { };
        // AT_SYMLINK_NOFOLLOW describes a link itself, so `prune` can skip links to folders.
        if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_BTIME | STATX_CTIME, &status)
            != 0)
            throwSystemError("Couldn't read the attributes of", path.string());
        EntryFacts facts;
        facts.isDirectory = S_ISDIR(status.stx_mode);
        facts.isSymbolicLink = S_ISLNK(status.stx_mode);
        // When neither time is given, `created` stays empty and `prune` keeps the folder.
        if (status.stx_mask & STATX_BTIME)
            facts.created = Date::fromTimespec(status.stx_btime.tv_sec, status.stx_btime.tv_nsec);
        else if (status.stx_mask & STATX_CTIME)
            facts.created = Date::fromTimespec(status.stx_ctime.tv_sec, status.stx_ctime.tv_nsec);
        return facts;
    }

    std::vector<std::string> namesIn(const std::filesystem::path& folder)
    {
        std::error_code error;
        std::vector<std::string> names;
        std::filesystem::directory_iterator listing(folder, error);
        for (; !error && listing != std::filesystem::directory_iterator(); listing.increment(error))
            names.push_back(listing->path().filename().string());
        if (error)
            fail("Couldn't list the folder " + inQuotes(folder), error);
        return names;
    }

    std::optional<std::vector<RenameMove>> readManifest(const std::filesystem::path& folder)
    {
        // Only a regular file counts: a FIFO or device put in its place must not stall the
        // pruning that follows every rename.
        std::error_code error;
        // Any failure to open, read or decode gives no manifest, and `prune` then keeps the
        // folder.
        auto file = RegularFile::open(folder / manifestName, error, RegularFile::Links::refuse);
        if (!file)
            return std::nullopt;
        auto data = file->readAll(error);
        if (error)
            return std::nullopt;
        try {
            return json::decode<std::vector<RenameMove>>(json::parse(data));
        } catch (const json::DecodeError&) {
            return std::nullopt;
        }
    }

} // namespace

// Example: position 12 and "report.txt" give "12_report.txt", the old name cut to 252 bytes; the
// position keeps two equal old names apart.
std::string copyName(std::size_t position, std::string_view oldName)
{
    std::string name = std::to_string(position) + "_";
    name += prefixWithin(oldName, nameLimit - name.size());
    return name;
}

void write(const FileURL& folder, const std::vector<RenameMove>& moves)
{
    struct stat status { };
    // Decided before `createFolders` runs: when `lstat` finds nothing there, a later failure
    // removes the whole folder, not just what was added to it.
    bool madeFolder = ::lstat(folder.path.c_str(), &status) != 0;
    std::error_code error;
    private_storage::createFolders(folder.path, error);
    if (error)
        fail("Couldn't create the folder " + inQuotes(folder.path), error);
    std::vector<std::filesystem::path> written;
    try {
        // One copier serves the whole backup, so what the folder's volume cannot do is learnt
        // once.
        BackupCopier copier(folder.path);
        for (std::size_t position = 0; position < moves.size(); ++position) {
            const auto& from = moves[position].from;
            auto copy = folder.appending(copyName(position, from.lastPathComponent())).path;
            try {
                copier.copyItem(from.path, copy);
            } catch (const FileSystemError& failure) {
                // A copy cut short is this backup's too, unless the name was taken before.
                if (failure.code() != EEXIST && ::lstat(copy.c_str(), &status) == 0)
                    written.push_back(copy);
                throw;
            }
            written.push_back(copy);
        }
        auto manifest = folder.appending(manifestName).path;
        // The manifest comes last, so a folder that has one had all its copies finished; its path
        // goes into `written` once the file is made.
        writeNewFile(manifest, nlohmann::json(moves).dump(), written);
    } catch (...) {
        // Any exception, not only file system errors, takes the partial backup back.
        removePartialBackup(folder, madeFolder, written);
        throw;
    }
}

// Removes only the names this backup would have made; `rmdir` succeeds only on an empty folder, so
// anything else left there keeps the folder, and its result is ignored.
void discard(const FileURL& folder, const std::vector<RenameMove>& moves)
{
    std::vector<std::filesystem::path> written;
    written.reserve(moves.size() + 1);
    for (std::size_t position = 0; position < moves.size(); ++position)
        written.emplace_back(
            folder.appending(copyName(position, moves[position].from.lastPathComponent())).path);
    written.emplace_back(folder.appending(manifestName).path);
    removePartialBackup(folder, false, written);
    ::rmdir(folder.path.c_str());
}

void prune(const FileURL& folder, Date cutoff)
{
    namespace fs = std::filesystem;
    struct stat status { };
    if (::lstat(folder.path.c_str(), &status) != 0)
        return;
    for (const auto& name : namesIn(folder.path)) {
        // Only entries named by a UUID are taken to be backups.
        if (!Uuid::parse(name))
            continue;
        fs::path entry = fs::path(folder.path) / name;
        auto facts = factsOf(entry);
        if (!facts.isDirectory || facts.isSymbolicLink)
            continue;
        // The backup must be strictly older than `cutoff`.
        if (!facts.created || !(*facts.created < cutoff))
            continue;
        auto manifest = readManifest(entry);
        if (!manifest)
            continue;
        // Example: a manifest of moves from "a" and "b" expects {"manifest.json", "0_a", "1_b"};
        // any entry more or less keeps the folder.
        std::set<std::string> expected { manifestName };
        for (std::size_t position = 0; position < manifest->size(); ++position)
            expected.insert(copyName(position, (*manifest)[position].from.lastPathComponent()));
        auto actualNames = namesIn(entry);
        std::set<std::string> actual(actualNames.begin(), actualNames.end());
        if (expected != actual)
            continue;
        std::error_code error;
        removeTree(entry, error);
        // A failed removal throws and stops the pruning of the remaining folders.
        if (error)
            fail("Couldn't remove the folder " + inQuotes(entry), error);
    }
}

} // namespace sorvik::backup
