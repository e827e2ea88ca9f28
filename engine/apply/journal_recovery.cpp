/*
 * Recovers the rename journals that ended processes left in one folder, one journal at a time in
 * name order, adding what could not be done to a shared `Report`. Each journal is opened without
 * following a link, skipped while its process still holds it, and checked to be the very regular
 * file under its name before anything is read. A journal named as unfinished is simply removed. A
 * journal that fails to read or is unsound is renamed aside. A sound journal whose batch completed
 * gets its history record through `Options::recordBatch`; any other is handed to `restore`, which
 * puts its files back.
 */
#include "engine/apply/journal_recovery.h"

#include "engine/apply/granted_folders.h"
#include "engine/apply/journal_restore.h"
#include "engine/apply/local_file_system.h"
#include "engine/apply/rename_move.h"
#include "engine/model/uuid.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvik::JournalRecovery {

namespace {

    // The executor's temporary names have the form "." + a 36-character uuid + this suffix.
    constexpr std::string_view temporarySuffix = ".twtmp";
    constexpr std::string_view setAsideSuffix = ".unsound";

    bool isTemporaryName(std::string_view name)
    {
        if (!name.starts_with('.') || !name.ends_with(temporarySuffix))
            return false;
        // For a 43-byte name, 1 + 36 + 6, this takes the 36 bytes after the dot (43 − 1 − 6).
        auto uuid = name.substr(1, name.size() - 1 - temporarySuffix.size());
        return uuid.size() == 36 && Uuid::parse(uuid).has_value();
    }

    // Nothing for a name that is not a journal's; otherwise whether it is the unfinished form.
    std::optional<bool> journalNameIsUnfinished(const std::string& name)
    {
        return RenameJournal::nameIsUnfinished(name);
    }

    /// Renames the journal aside; the text that tells the user.
    std::string setAside(const FileURL& url, const std::string& reason)
    {
        // `moveAside` gives the new place when the rename worked; without one, the message names
        // the journal where it still is.
        if (auto kept = LocalFileSystem::moveAside(url, setAsideSuffix))
            return "The journal of an interrupted rename was not used, because " + reason
                + ". It is kept at " + curlyQuoted(kept->path) + "; no file was moved.";
        return "The journal of an interrupted rename at " + curlyQuoted(url.path)
            + " was not used, because " + reason + "; no file was moved.";
    }

    /// The completion of a batch that had placed every file when its process ended, before
    /// it could say so: its time is the journal's last write (the mark that placing began),
    /// and the folders it made are those of its planned folders that are there now, but for
    /// the folders the batch itself renamed.
    RenameJournalCompletion finishedAt(
        FileSystem& fileSystem, const RenameJournalBatch& batch, int journal)
    {
        RenameJournalCompletion completion;
        struct stat status { };
        // The journal's modification time dates the completion; `now` stands in when `fstat`
        // fails.
        completion.date = ::fstat(journal, &status) == 0
            ? Date::fromTimespec(status.st_mtim.tv_sec, status.st_mtim.tv_nsec)
            : Date::now();
        // A planned folder that is also a destination is a file the batch moved there, not a
        // folder it made, so it is not counted as created.
        std::unordered_set<std::string> moved;
        for (const auto& entry : batch.entries)
            moved.insert(entry.to.path);
        for (const auto& folder : batch.plannedFolders) {
            if (!moved.contains(folder.path) && fileSystem.itemExists(folder))
                completion.createdDirectories.push_back(folder);
        }
        return completion;
    }

} // namespace

std::optional<std::string> unsoundness(const RenameJournalBatch& batch)
{
    std::unordered_set<std::string> sources;
    std::unordered_set<std::string> sourcePaths;
    std::unordered_set<std::string> temps;
    std::unordered_set<std::string> destinations;
    for (const auto& entry : batch.entries) {
        for (const FileURL* url : { &entry.from, &entry.temp, &entry.to }) {
            // Every path must be standardized and not the root, which has no last component to
            // rename.
            if (!url->isStandardized() || url->path == "/")
                return curlyQuoted(url->path) + " is not a plain absolute path of a file";
        }
        // The temporary name must sit in the source's own folder and have the executor's
        // temporary-name form.
        if (entry.temp.deletingLastPathComponent().path
                != entry.from.deletingLastPathComponent().path
            || !isTemporaryName(entry.temp.lastPathComponent()))
            return "the temporary name " + curlyQuoted(entry.temp.path) + " of "
                + curlyQuoted(entry.from.path) + " is not one beside it";
        // Keys are compared where the volume may treat two spellings as one name; exact paths are
        // compared where it must not.
        auto from = comparisonKey(entry.from);
        auto temp = comparisonKey(entry.temp);
        auto to = comparisonKey(entry.to);
        // A change of letter case only is a move between two names of one key.
        if (entry.from.path == entry.to.path || from == temp || temp == to)
            return "one entry names the same file twice (" + curlyQuoted(entry.from.path) + ", "
                + curlyQuoted(entry.temp.path) + ", " + curlyQuoted(entry.to.path) + ")";
        // Sources differing in letter case only are two files where the volume tells case
        // apart, and the executor took them as such; destinations never differ that little.
        sources.insert(from);
        // Sources are unique by exact path; temporary names and destinations are unique by key.
        if (!sourcePaths.insert(entry.from.path).second || !temps.insert(temp).second
            || !destinations.insert(to).second)
            return "two entries name the same file (" + curlyQuoted(entry.from.path) + ")";
    }
    // This pass needs every source and destination key, so it runs only after the first loop has
    // collected them all.
    for (const auto& entry : batch.entries) {
        auto temp = comparisonKey(entry.temp);
        if (sources.contains(temp) || destinations.contains(temp))
            return "the temporary name " + curlyQuoted(entry.temp.path)
                + " is also a file of the batch";
    }
    for (const auto& folder : batch.plannedFolders) {
        if (!folder.isStandardized() || folder.path == "/")
            return curlyQuoted(folder.path) + " is not a plain absolute path of a folder";
    }
    return std::nullopt;
}

// `recover` calls this only for a batch with an id, so the random id is a fallback for other
// callers.
HistoryRecord recordOf(const RenameJournalBatch& batch, const RenameJournalCompletion& completion)
{
    HistoryRecord record;
    record.id = batch.id.value_or(Uuid::random());
    record.schemaVersion = 1;
    record.date = completion.date;
    record.moves.reserve(batch.entries.size());
    for (const auto& entry : batch.entries) {
        record.moves.push_back({ entry.from, entry.to });
        FileFingerprint fingerprint;
        // A default-constructed fingerprint stays in place when the destination cannot be read.
        try {
            fingerprint = FileFingerprint(entry.to);
        } catch (const std::exception&) {
            // Gone since: the unreadable values, which no file matches at undo.
        }
        record.fingerprints.emplace(entry.to.path, fingerprint);
    }
    record.createdDirectories = completion.createdDirectories;
    record.backupPath = batch.backupPath;
    record.undone = false;
    return record;
}

Report recover(FileSystem& fileSystem, const FileURL& folder, const Options& options)
{
    Report report;
    std::error_code error;
    std::vector<std::string> names;
    std::filesystem::directory_iterator listing(folder.path, error);
    if (error) {
        // A folder that does not exist holds no journals, so it is no failure.
        if (error == std::errc::no_such_file_or_directory)
            return report;
        report.problems.push_back(
            FileSystemError("Couldn't list the folder \"" + folder.path + "\"", error.value())
                .what());
        return report;
    }
    // A failure while stepping through the listing ends the loop and is reported, but the names
    // gathered so far are still recovered.
    for (; !error && listing != std::filesystem::directory_iterator(); listing.increment(error)) {
        std::string name = listing->path().filename().string();
        if (journalNameIsUnfinished(name))
            names.push_back(std::move(name));
    }
    if (error) {
        report.problems.push_back(
            FileSystemError("Couldn't list the folder \"" + folder.path + "\"", error.value())
                .what());
    }
    // Sorting gives each recovery the same order whatever the directory listing order was.
    std::sort(names.begin(), names.end());
    if (names.empty())
        return report;

    // The granted folders are resolved once and shared by every journal.
    std::optional<GrantedFolders> grants;
    if (options.grantedFolders)
        grants.emplace(fileSystem, *options.grantedFolders);

    for (const auto& name : names) {
        // Safe to dereference: only names for which this had a value were kept.
        bool unfinished = *journalNameIsUnfinished(name);
        FileURL url = folder.appending(name);
        // Non-blocking and not through a link: whatever stands under a journal's name, opening
        // it cannot stall the program.
        int descriptor = ::open(url.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (descriptor < 0) {
            int failure = errno;
            // The journal went away after the listing, so there is nothing left to recover.
            if (failure == ENOENT)
                continue;
            // With `O_NOFOLLOW`, `ELOOP` means the name is a symbolic link.
            if (failure == ELOOP) {
                report.problems.push_back(setAside(url, "it is a symbolic link"));
                continue;
            }
            report.problems.push_back(
                FileSystemError("Couldn't read the rename journal \"" + url.path + "\"", failure)
                    .what());
            continue;
        }
        RenameJournal journal(url, descriptor);
        // False while another process still holds the journal, so its batch is left alone.
        if (!RenameJournal::lockIfAbandoned(descriptor))
            continue;
        struct stat opened { };
        struct stat named { };
        // If the name now points at a different file than the one opened, it was replaced after
        // opening; the journal is left for a later run.
        if (::fstat(descriptor, &opened) != 0 || ::lstat(url.path.c_str(), &named) != 0
            || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
            continue;
        if (!S_ISREG(opened.st_mode)) {
            report.problems.push_back(setAside(url, "it is not a regular file"));
            continue;
        }
        // A journal that never got its final name was written before any move.
        if (unfinished) {
            journal.finish();
            continue;
        }
        RenameJournalContents contents;
        try {
            contents = RenameJournal::read(descriptor, url);
        } catch (const FileSystemError& failure) {
            report.problems.push_back(failure.what());
            continue;
        } catch (const std::exception&) {
            report.problems.push_back(setAside(url, "it is damaged"));
            continue;
        }
        if (auto reason = unsoundness(contents.batch)) {
            report.problems.push_back(setAside(url, *reason));
            continue;
        }
        try {
            // A completed batch moves nothing; it is only checked against the grants, each
            // destination folder once, and then recorded.
            if (contents.completion) {
                if (grants) {
                    std::unordered_set<std::string> checked;
                    for (const auto& entry : contents.batch.entries) {
                        auto destination = entry.to.deletingLastPathComponent();
                        if (!checked.insert(destination.path).second)
                            continue;
                        if (!grants->containPath(destination))
                            throw Unsound { curlyQuoted(entry.to.path)
                                + " is not inside a granted folder" };
                    }
                }
                // When `recordBatch` throws, `finish` is not reached, so the journal stays and the
                // failure is reported below.
                if (contents.batch.id && options.recordBatch)
                    options.recordBatch(recordOf(contents.batch, *contents.completion));
                journal.finish();
                continue;
            }
            // The journal was opened only for reading, so that whatever stands under its name
            // cannot stall this; it is opened for its mark only once it is known to be the
            // journal, and only when a file is about to move back.
            auto markRestoring = [&journal] {
                return journal.openForMarks() && journal.mark(RenameJournalStage::restoring);
            };
            // `restore` calls `markRestoring` only when a file is about to move back.
            auto left = restore(fileSystem, contents, grants ? &*grants : nullptr, markRestoring);
            if (left.leftAsFound)
                report.problems.push_back("The interrupted rename recorded in "
                    + curlyQuoted(url.path)
                    + " was not put back, because its journal could not be written. Its files "
                      "stay where they are until it can be.");
            // `finished` means the batch had placed every file before its last mark; its record is
            // dated by the journal's last write.
            if (left.finished && contents.batch.id && options.recordBatch)
                options.recordBatch(
                    recordOf(contents.batch, finishedAt(fileSystem, contents.batch, descriptor)));
            // A journal whose batch left files stranded or missing stays, so that a later recovery
            // tries it again.
            if (left.empty())
                journal.finish();
            report.stranded.insert(
                report.stranded.end(), left.stranded.begin(), left.stranded.end());
            report.missing.insert(report.missing.end(), left.missing.begin(), left.missing.end());
        } catch (const Unsound& unsound) {
            // `Unsound` comes from the grant checks here or inside `restore`, and sets the journal
            // aside.
            report.problems.push_back(setAside(url, unsound.reason));
        } catch (const std::exception& failure) {
            // Any other exception here is reported as a failure to add the finished rename to the
            // history.
            report.problems.push_back("The finished rename recorded in " + curlyQuoted(url.path)
                + " could not be added to the history: " + failure.what());
        }
    }
    return report;
}

} // namespace sorvik::JournalRecovery
