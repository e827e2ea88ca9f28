/*
 * Tells, from the journal folder, which batches are running in some process and which were
 * abandoned unfinished. Each journal that is no longer being written is opened without following
 * links or waiting on a FIFO, then probed with a shared lock. What a journal names is read once
 * per version of the file (device, inode, size, modification time) and cached across calls. `held`
 * reports the folders of running batches, the files of the others, and whether an unfinished
 * journal that recovery has not yet tried is present. After a recovery, `recoveryTried` marks
 * those journals, so the next `held` does not report them as new again.
 */
#include "app/automation/watch_running_batches.h"

#include "engine/apply/rename_journal.h"

#include <cerrno>
#include <exception>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvik {

namespace {

    /// Whether a process holds the lock of the open journal. A shared lock that is granted is
    /// given back at once: it only tells that nobody holds the journal.
    bool isHeldByARunningBatch(int descriptor)
    {
        // A shared lock is refused with `EWOULDBLOCK` only while another descriptor holds the
        // journal exclusively. Any other failure counts as not running.
        while (::flock(descriptor, LOCK_SH | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            return errno == EWOULDBLOCK;
        }
        ::flock(descriptor, LOCK_UN);
        return false;
    }

} // namespace

RunningBatches::Held RunningBatches::held(const FileURL& journalFolder)
{
    Held held;
    std::set<Version> stillThere;
    // A journal folder that cannot be opened clears everything remembered, so all journals are
    // read afresh once it returns.
    m_lastAbandoned.clear();
    DIR* directory = ::opendir(journalFolder.path.c_str());
    if (!directory) {
        m_read.clear();
        m_lastAbandoned.clear();
        m_tried.clear();
        m_justTried.clear();
        return held;
    }
    while (const dirent* entry = ::readdir(directory)) {
        // A journal still being written (".tmp") precedes every move of its batch.
        auto unfinished = RenameJournal::nameIsUnfinished(entry->d_name);
        // Nothing means the name is not a journal's, and true means it is still being written.
        // Both are skipped.
        if (!unfinished || *unfinished)
            continue;
        // Never through a link, never waiting on a FIFO in a journal's place.
        int descriptor = ::openat(
            ::dirfd(directory), entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (descriptor < 0)
            continue;
        struct stat status { };
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(descriptor);
            continue;
        }
        bool running = isHeldByARunningBatch(descriptor);
        // When a journal is rewritten its size or modification time changes, and so does its
        // version. A changed journal is therefore read again rather than taken from `m_read`.
        Version version { static_cast<std::uint64_t>(status.st_dev),
            static_cast<std::uint64_t>(status.st_ino), static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec),
            static_cast<std::int64_t>(status.st_mtim.tv_nsec) };
        auto found = m_read.find(version);
        if (found == m_read.end()) {
            Named named;
            try {
                auto contents
                    = RenameJournal::read(descriptor, journalFolder.appending(entry->d_name));
                named.isComplete = contents.completion.has_value();
                // Each folder is looked up once, whichever path names it.
                std::unordered_map<std::string, std::optional<FolderIdentity>> identities;
                auto identityOf = [&](const FileURL& url) {
                    auto path = url.deletingLastPathComponent().path;
                    auto known = identities.find(path);
                    if (known == identities.end())
                        known = identities.emplace(path, folderIdentity(path)).first;
                    return known->second;
                };
                for (const auto& move : contents.batch.entries) {
                    // A move names its source, temporary and target files. Each is recorded as a
                    // file name in its parent folder's identity, and a parent without an identity
                    // is left out.
                    for (const FileURL* url : { &move.from, &move.temp, &move.to }) {
                        if (auto identity = identityOf(*url)) {
                            named.folders.insert(*identity);
                            named.files[*identity].insert(url->lastPathComponent());
                        }
                    }
                }
                for (const auto& folder : contents.batch.plannedFolders) {
                    if (auto identity = folderIdentity(folder.path))
                        named.folders.insert(*identity);
                }
            } catch (const std::exception&) {
                // A journal that cannot be read is recovery's to report.
            }
            // A journal that throws while being read is cached with whatever was gathered before
            // the throw, so it is not read again until its version changes.
            found = m_read.emplace(version, std::move(named)).first;
        }
        if (running) {
            held.anyRunning = true;
            held.folders.insert(found->second.folders.begin(), found->second.folders.end());
        } else {
            if (!found->second.isComplete) {
                m_lastAbandoned.insert(version);
                // After recovery rewrites a journal, its version changes but its device and inode
                // stay the same. Matching on those two keeps it counted as tried for the one call
                // after `recoveryTried`, since `m_justTried` is cleared below.
                if (m_justTried.contains({ std::get<0>(version), std::get<1>(version) }))
                    m_tried.insert(version);
                if (!m_tried.contains(version))
                    held.anyNewlyAbandoned = true;
            }
            // Only the files of journals that are not running are collected here, whether they are
            // complete or not. Running journals contribute their folders instead.
            for (const auto& [folder, names] : found->second.files)
                held.files[folder].insert(names.begin(), names.end());
        }
        stillThere.insert(version);
        ::close(descriptor);
    }
    ::closedir(directory);
    m_justTried.clear();
    // What was read of journals that are gone goes with them.
    std::erase_if(m_read, [&](const auto& read) { return !stillThere.contains(read.first); });
    // A tried mark goes when its journal version is gone, so a journal that reappears as a new
    // version counts as newly abandoned.
    std::erase_if(m_tried, [&](const Version& tried) { return !stillThere.contains(tried); });
    return held;
}

void RunningBatches::recoveryTried()
{
    // Marks the journals found unfinished by the last `held` call. It also keeps their device and
    // inode for one more call, since recovery may have changed their size or modification time.
    m_tried.insert(m_lastAbandoned.begin(), m_lastAbandoned.end());
    m_justTried.clear();
    for (const auto& version : m_lastAbandoned)
        m_justTried.emplace(std::get<0>(version), std::get<1>(version));
}

// Runs a full `held` pass and keeps only the folders, so the cache and the tried marks are updated
// as a side effect.
FolderIdentities RunningBatches::heldFolders(const FileURL& journalFolder)
{
    return held(journalFolder).folders;
}

} // namespace sorvik
