/*
 * Lists a watched folder's files and decides which new ones have settled enough to be handed on.
 * `listWatchFolder` walks the folder, and its subfolders when asked, collecting regular files with
 * a wanted extension while skipping hidden entries, linked folders and the excluded folder. It
 * also notes which folders and files a running batch holds, and which subfolders could not be
 * opened. `scanWatchFolder` compares that listing with the state the previous scan returned,
 * matched by folder identity. Paths already known are ignored; new ones wait as pending until
 * their size and modification time stay unchanged for the settle time. The returned state must be
 * passed back on the next scan.
 */
#include "app/automation/watch_folder_scan.h"

#include "app/automation/history_index.h"
#include "app/automation/watch_folder_location.h"
#include "app/store/file_error.h"
#include "app/store/file_scan.h"
#include "app/store/folder_access_manager.h"
#include "app/store/folder_entry.h"
#include "app/store/item_order.h"
#include "engine/apply/file_fingerprint.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvik {

namespace {

    // Device and inode together, so the same folder compares equal under any path that reaches it.
    FolderIdentity identityOf(const struct stat& status)
    {
        return FolderIdentity { static_cast<std::uint64_t>(status.st_dev),
            static_cast<std::uint64_t>(status.st_ino) };
    }

    // The walk's inputs are borrowed from `listWatchFolder`'s arguments and must outlive it;
    // everything found is appended to `listing`.
    struct Walk {
        bool includeSubfolders = false;
        const std::unordered_set<std::string>* wanted = nullptr;
        const std::optional<FolderIdentity>* excluded = nullptr;
        const FolderIdentities* held = nullptr;
        const HeldFiles* heldFiles = nullptr;
        WatchFolderListing* listing = nullptr;

        /// Walks the open folder `directory` (closed here) at `path`.
        void folder(DIR* directory, const std::string& path)
        {
            struct stat status { };
            // The folder is stat'ed only when something is held, sparing a call per folder
            // otherwise; if fstat fails, the held checks are skipped for this folder.
            if ((!held->empty() || !heldFiles->empty())
                && ::fstat(::dirfd(directory), &status) == 0) {
                auto identity = identityOf(status);
                if (held->contains(identity))
                    listing->heldFolders.push_back(path);
                // Held file names are stored by folder identity, so they are listed under whatever
                // path reaches that folder now.
                if (auto names = heldFiles->find(identity); names != heldFiles->end()) {
                    for (const auto& name : names->second)
                        listing->heldFiles.push_back(path + "/" + name);
                }
            }
            std::vector<std::string> subfolders;
            while (const dirent* entry = ::readdir(directory)) {
                const char* name = entry->d_name;
                // Hidden entries, "." and ".." among them, are never candidates.
                if (name[0] == '.')
                    continue;
                // Only regular files and folders are considered; entries of any other type are
                // passed over.
                auto type = folderEntryType(directory, *entry);
                if (type == DT_REG) {
                    if (hasWantedExtension(name, *wanted)
                        && FileScan::isReachable(listing->unreadFolders, path, name))
                        listing->files.push_back(path + "/" + name);
                } else if (type == DT_DIR && includeSubfolders) {
                    if (FileScan::isReachable(listing->unreadFolders, path, name))
                        subfolders.emplace_back(name);
                }
            }
            // Closed before the subfolders are entered: a deep tree holds one folder open at a
            // time.
            ::closedir(directory);
            for (const auto& name : subfolders) {
                auto childPath = path + "/" + name;
                int childFD
                    = ::open(childPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (childFD < 0) {
                    // A link to a folder is passed over; a folder that cannot be opened now
                    // keeps what is known below it.
                    int error = errno;
                    // ENOTDIR also covers an entry that stopped being a folder between reading it
                    // and opening it; neither case is recorded as unreadable, so nothing known
                    // below it is kept.
                    if (error != ELOOP && error != ENOTDIR)
                        listing->unreadableFolders.push_back(childPath);
                    FileScan::noteUnread(listing->unreadFolders, childPath, error);
                    continue;
                }
                // The excluded folder and everything below it are left out, matched by identity so
                // any path to it is caught.
                if (isExcluded(childFD)) {
                    ::close(childFD);
                    continue;
                }
                // On success the DIR owns the descriptor and `folder` closes it; on failure the
                // descriptor is still open and is closed here.
                DIR* child = ::fdopendir(childFD);
                if (!child) {
                    FileScan::noteUnread(listing->unreadFolders, childPath, errno);
                    ::close(childFD);
                    listing->unreadableFolders.push_back(childPath);
                    continue;
                }
                folder(child, childPath);
            }
        }

        // False when there is no exclusion or the folder cannot be stat'ed.
        bool isExcluded(int directoryFD) const
        {
            struct stat status { };
            return excluded->has_value() && ::fstat(directoryFD, &status) == 0
                && identityOf(status) == **excluded;
        }
    };

    // True only for paths strictly inside a folder: "/a/b/c" is below "/a/b", but "/a/bc" and
    // "/a/b" itself are not.
    bool isBelowAny(const std::string& path, const std::vector<std::string>& folders)
    {
        return std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
            return path.size() > folder.size() && path.starts_with(folder)
                && path[folder.size()] == '/';
        });
    }

    /// The known paths that are still there, held, or below a subfolder that could not be
    /// opened. The same set when nothing went.
    std::shared_ptr<const PathSet> keepingPresent(const std::shared_ptr<const PathSet>& known,
        const WatchFolderListing& listing, const PathSet& held)
    {
        // Listed paths are distinct, so when every one of the known paths is counted, the same
        // shared set is returned without copying.
        std::size_t present = 0;
        for (const auto& file : listing.files)
            present += known->count(file);
        if (present == known->size())
            return known;
        // Known paths no longer listed are dropped unless a batch holds them or their folder could
        // not be read, since then their absence proves nothing.
        PathSet files(listing.files.begin(), listing.files.end());
        auto kept = std::make_shared<PathSet>();
        kept->reserve(present);
        for (const auto& path : *known) {
            if (files.contains(path) || held.contains(path)
                || isBelowAny(path, listing.unreadableFolders))
                kept->insert(path);
        }
        return kept;
    }

    // Copies the folder's settings only; `known` and `pending` are filled in by the caller.
    WatchFolderState freshState(const WatchFolder& folder, const WatchFolderListing& listing,
        const std::unordered_set<std::string>& wanted)
    {
        WatchFolderState state;
        state.identity = listing.identity;
        state.path = folder.folder.path;
        state.includeSubfolders = folder.includeSubfolders;
        state.extensions = wanted;
        return state;
    }

    /// `state` with its paths below `path` instead of below the folder path it was made at.
    WatchFolderState rebased(const WatchFolderState& state, const std::string& path)
    {
        // A root of "/" becomes empty so that joining gives "/x" rather than "//x", matching the
        // walk's own paths.
        auto oldRoot = state.path == "/" ? std::string() : state.path;
        auto newRoot = path == "/" ? std::string() : path;
        // Maps only paths strictly below the old root: with "/a" moved to "/b", "/a/x/y" becomes
        // "/b/x/y", while "/ab/z" is dropped.
        auto moved = [&](const std::string& old) -> std::optional<std::string> {
            if (old.size() <= oldRoot.size() || !old.starts_with(oldRoot)
                || old[oldRoot.size()] != '/')
                return std::nullopt;
            return newRoot + old.substr(oldRoot.size());
        };
        WatchFolderState result = state;
        result.path = path;
        auto known = std::make_shared<PathSet>();
        known->reserve(state.known->size());
        for (const auto& old : *state.known) {
            if (auto now = moved(old))
                known->insert(std::move(*now));
        }
        result.known = std::move(known);
        // Pending entries are rebuilt under their new paths, keeping their size, time and first
        // sighting.
        result.pending.clear();
        for (const auto& [old, file] : state.pending) {
            if (auto now = moved(old))
                result.pending.emplace(std::move(*now), file);
        }
        return result;
    }

    /// Whether sorvik put the file at `path` there as it is now: in this process, or in a
    /// recorded batch of any.
    bool wasPlacedBySorvik(const std::string& path, const WatchScanContext& context)
    {
        // When there is no placed set and no history, the file is not even stat'ed.
        bool placed = context.placed && !context.placed->empty();
        if (!placed && !context.history)
            return false;
        // The identity includes size, modification time and inode, so a file changed since it was
        // placed no longer matches.
        auto identity = FileIdentity::of(path);
        if (!identity)
            return false;
        if (placed && context.placed->contains(*identity))
            return true;
        return context.history && context.history->holds(path, *identity);
    }

} // namespace

// Uses lstat, so a link is identified as itself, not its target; nothing when lstat fails.
std::optional<FileIdentity> FileIdentity::of(const std::string& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FileIdentity { static_cast<std::uint64_t>(status.st_dev),
        FileFingerprint(static_cast<std::int64_t>(status.st_size),
            Date::fromTimespec(status.st_mtim.tv_sec, status.st_mtim.tv_nsec),
            static_cast<std::uint64_t>(status.st_ino)) };
}

// Unlike `FileIdentity::of`, this follows links.
std::optional<FolderIdentity> folderIdentity(const std::string& path)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return identityOf(status);
}

// Fails, with errno set, only when the root cannot be opened, stat'ed or read; an unreadable
// subfolder is recorded in the listing instead.
std::optional<WatchFolderListing> listWatchFolder(const FileURL& folder, bool includeSubfolders,
    const std::unordered_set<std::string>& wanted, const std::optional<FolderIdentity>& excluded,
    const FolderIdentities& held, const HeldFiles& heldFiles)
{
    // errno is saved around close because the caller reports it.
    auto failed = [](int directoryFD) -> std::optional<WatchFolderListing> {
        int error = errno;
        ::close(directoryFD);
        errno = error;
        return std::nullopt;
    };
    // Without O_NOFOLLOW, a watched folder that is itself a link is followed; only links to
    // subfolders are passed over.
    int directoryFD = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFD < 0)
        return std::nullopt;
    struct stat status { };
    if (::fstat(directoryFD, &status) != 0)
        return failed(directoryFD);
    WatchFolderListing listing;
    listing.identity = identityOf(status);
    Walk walk { includeSubfolders, &wanted, &excluded, &held, &heldFiles, &listing };
    // An excluded root yields an empty listing that still carries the folder's identity, not a
    // failure.
    if (walk.isExcluded(directoryFD)) {
        ::close(directoryFD);
        return listing;
    }
    DIR* directory = ::fdopendir(directoryFD);
    if (!directory)
        return failed(directoryFD);
    // The root "/" is passed as "" so that child paths come out as "/name".
    walk.folder(directory, folder.path == "/" ? std::string() : folder.path);
    return listing;
}

// Fewer than one second, zero or negative included, becomes one second; `Duration::max` is read by
// the scan as never settling.
WatchClock::Duration settleThreshold(std::int64_t settleSeconds)
{
    // A hand-edited number of seconds that the clock's nanoseconds cannot hold waits for ever,
    // rather than wrapping round to a time that has long passed.
    constexpr auto longest
        = std::chrono::duration_cast<std::chrono::seconds>(WatchClock::Duration::max()).count();
    if (settleSeconds > longest)
        return WatchClock::Duration::max();
    return std::chrono::seconds(std::max<std::int64_t>(settleSeconds, 1));
}

WatchScanResult scanWatchFolder(const WatchScanRequest& request, const WatchScanContext& context)
{
    const auto& folder = request.folder;
    WatchScanResult result;
    // Without a grant covering the folder, only the problem is reported and no listing is made.
    if (!FolderAccessManager::covers(context.grantedFolders, folder.folder)) {
        result.problem = WatchFolderProblem::text(WatchFolderProblem::notGranted);
        return result;
    }
    auto wanted = wantedExtensions(folder.fileTypes);
    auto listing = listWatchFolder(folder.folder, folder.includeSubfolders, wanted,
        context.excluded, context.held, context.heldFiles);
    if (!listing) {
        // errno is read straight after the failed listing, before any other call can change it.
        result.problem
            = WatchFolderProblem::text(FileError::reading(folder.folder.path, errno).what());
        return result;
    }

    // Unread folders are reported for every scan that got a listing, whichever branch follows.
    result.unreadFolders = listing->unreadFolders;

    const WatchFolderState* previous = request.state ? &*request.state : nullptr;
    // On a first scan, or when the path now reaches a different folder, every file present becomes
    // known; nothing is pending or settled, so files already there are never reported.
    if (!previous || previous->identity != listing->identity) {
        auto state = freshState(folder, *listing, wanted);
        state.known = std::make_shared<const PathSet>(listing->files.begin(), listing->files.end());
        result.state = std::move(state);
        return result;
    }

    // What a running batch is moving is neither judged nor forgotten: if it is put back, the
    // files return to names that are known.
    listing->unreadableFolders.insert(
        listing->unreadableFolders.end(), listing->heldFolders.begin(), listing->heldFolders.end());
    // The same folder reached by another path (it moved, and was followed): what is known of
    // it moves along.
    std::optional<WatchFolderState> moved;
    // Same identity under a new path: the folder moved, and its known and pending paths are
    // rewritten to match.
    if (previous->path != folder.folder.path) {
        moved = rebased(*previous, folder.folder.path);
        previous = &*moved;
    }

    PathSet heldFiles(listing->heldFiles.begin(), listing->heldFiles.end());
    auto state = freshState(folder, *listing, wanted);
    state.known = keepingPresent(previous->known, *listing, heldFiles);
    // If subfolders or extensions changed, files that only now become visible are treated as old,
    // not new.
    bool sameSettings = previous->path == folder.folder.path
        && previous->includeSubfolders == folder.includeSubfolders
        && previous->extensions == wanted;
    std::shared_ptr<PathSet> added;
    // `state.known` may share its set with the previous state, so it is copied once, on the first
    // addition, and never changed in place.
    auto markKnown = [&](const std::string& path) {
        if (!added)
            added = std::make_shared<PathSet>(*state.known);
        added->insert(path);
    };
    auto threshold = settleThreshold(folder.settleSeconds);
    std::vector<FileURL> settled;
    for (const auto& path : listing->files) {
        // Known files and files held by a batch are neither made pending nor settled.
        if (state.known->contains(path) || heldFiles.contains(path)
            || isBelowAny(path, listing->heldFolders))
            continue;
        auto seen = previous->pending.find(path);
        if (!sameSettings && seen == previous->pending.end()) {
            // Visible only because the settings changed: it was there already.
            markKnown(path);
            continue;
        }
        // Only a file not yet pending is checked against the placed set; one already pending goes
        // on settling.
        if (seen == previous->pending.end() && context.placed && !context.placed->empty()) {
            // Put here by sorvik, reached by another path than the one its batch took.
            if (auto identity = FileIdentity::of(path);
                identity && context.placed->contains(*identity)) {
                markKnown(path);
                continue;
            }
        }
        FileScan::ResourceValues values;
        try {
            // If the file cannot be read, an existing pending entry is kept as it was, first
            // sighting included; a new file is simply tried again on the next scan.
            values = FileScan::readChecked(FileURL(path));
        } catch (const std::exception&) {
            if (seen != previous->pending.end())
                state.pending.insert(*seen);
            continue;
        }
        // Settling needs the same size and modification time as recorded. With a five-second
        // threshold and a first sighting at 0 s, an unchanged file still waits at 3 s and settles
        // at 6 s; any change records a fresh entry with the current time, restarting the wait.
        if (seen != previous->pending.end() && seen->second.size == values.size
            && seen->second.modified == values.modified) {
            // A threshold of `Duration::max` means the file waits for ever.
            if (threshold != WatchClock::Duration::max()
                && context.now - seen->second.firstSeen >= threshold) {
                settled.emplace_back(path);
                continue;
            }
            state.pending.insert(*seen);
            continue;
        }
        state.pending.emplace(path, PendingFile { values.size, values.modified, context.now });
    }
    // Pending entries below a subfolder that could not be opened, or held by a batch, wait
    // for it.
    for (const auto& entry : previous->pending) {
        // `unreadableFolders` now includes the held folders, so entries below those are carried
        // over too; other pending paths that were not listed are dropped.
        if (heldFiles.contains(entry.first) || isBelowAny(entry.first, listing->unreadableFolders))
            state.pending.insert(entry);
    }

    // The history is refreshed at most once per scan, and only when a settled file must be checked
    // against it.
    if (!settled.empty() && context.history)
        context.history->refresh();
    for (const auto& url : settled) {
        // Settled files are known before they are renamed, so a failed batch is not tried
        // again.
        markKnown(url.path);
        // Files sorvik placed stay known but are not reported, so its own results are not renamed
        // again.
        if (!wasPlacedBySorvik(url.path, context))
            result.settled.push_back(url);
    }
    if (added)
        state.known = std::move(added);
    // Reported in path order, whatever order the folders were read in.
    result.settled = ItemOrder::sortURLsByPath(result.settled);
    result.state = std::move(state);
    return result;
}

} // namespace sorvik
