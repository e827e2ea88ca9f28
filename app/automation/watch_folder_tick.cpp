// The tick of the watch folder store: its work away from the GUI thread, and what comes back.
#include "app/automation/watch_folder_store.h"

#include "app/automation/automation_error.h"
#include "app/automation/watch_folder_overlap.h"
#include "app/automation/watch_log.h"
#include "app/store/batch_recovery.h"
#include "app/store/folder_access_manager.h"
#include "app/store/json_files.h"
#include "app/store/renamer_store.h"
#include "app/store/saved_session.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>
#include <utility>

namespace sorvik {

namespace {

    /// The files sorvik moves in one process that are remembered by identity; the oldest go
    /// first. Far more than any folder's arrivals between two ticks.
    constexpr std::size_t placedLimit = 200'000;

    // Resolves every symbolic link in `path` into a `PATH_MAX` buffer. When `realpath` fails, for
    // example on a path that no longer exists, the path is returned as it was written, so callers
    // compare that spelling instead of failing.
    std::string realPath(const std::string& path)
    {
        char buffer[PATH_MAX];
        if (::realpath(path.c_str(), buffer))
            return buffer;
        return path;
    }

    /// The part of `path` below `folder`, "/" first; nothing when it does not lie below.
    std::optional<std::string_view> below(std::string_view path, std::string_view folder)
    {
        // The root is treated as empty, so every absolute path lies below it: below("/a", "/")
        // gives "/a". below("/x/b", "/x") gives "/b", while "/x", "/x/" and "/xy" give nothing.
        if (folder == "/")
            folder = {};
        if (path.size() <= folder.size() + 1 || !path.starts_with(folder)
            || path[folder.size()] != '/')
            return std::nullopt;
        return path.substr(folder.size());
    }

} // namespace

// Runs `work` on the worker thread with the current stop token, then hands its result back on this
// object's thread through a queued call. Work started before a `cancelTick` reaches `cancelled`
// instead of `done`, and nothing is called after shutdown.
template <class Result>
void WatchFolderStore::runOnWorker(std::function<Result(std::stop_token)> work,
    std::function<void(Result)> done, std::function<void()> cancelled)
{
    // The generation is captured when the work starts. If a later `cancelTick` has bumped
    // `m_generation`, the result is dropped and `cancelled` runs instead.
    auto finish = [this, generation = m_generation, done = std::move(done),
                      cancelled = std::move(cancelled)](Result result) {
        if (m_isShutDown)
            return;
        if (generation != m_generation) {
            cancelled();
            return;
        }
        done(std::move(result));
    };
    // The token is taken before the work starts. When `cancelTick` stops the source and then
    // replaces it, this work still sees its own token as stopped.
    auto stop = m_stop.get_token();
    // In inline mode everything runs at once on the calling thread, so `done` or `cancelled` has
    // returned before this call returns.
    if (m_runsWorkInline) {
        finish(work(stop));
        return;
    }
    m_worker.start([this, work = std::move(work), finish = std::move(finish), stop] {
        // The result travels by shared pointer, so the queued lambda copies only the pointer and
        // the result itself is moved into `finish` once.
        auto result = std::make_shared<Result>(work(stop));
        QMetaObject::invokeMethod(
            this, [finish, result] { finish(std::move(*result)); }, Qt::QueuedConnection);
    });
}

// The order matters. The generation is bumped first, so any `finish` still pending goes to
// `cancelled`. Then running work is told to stop. Then a fresh source is made, so the next run
// does not start out already stopped.
void WatchFolderStore::cancelTick()
{
    ++m_generation;
    m_stop.request_stop();
    m_stop = std::stop_source();
}

void WatchFolderStore::tick()
{
    if (!m_isMonitoring || m_isShutDown || m_isProcessing)
        return;
    // An event source that has to be polled cannot report changes, so every tick of it rescans.
    if (m_events && m_events->needsPolling())
        m_dirty = true;
    // Files still pending in a folder's state are enough to start a scan, even when no change was
    // reported.
    bool anyPending = std::any_of(m_states.begin(), m_states.end(),
        [](const auto& entry) { return !entry.second.pending.empty(); });
    if (!m_dirty && !anyPending)
        return;
    // The flag is cleared before the work starts, so a change reported during the scan sets it
    // again for a later tick.
    m_dirty = false;
    setIsProcessing(true);

    /// One folder as the worker is to look at it.
    struct Request {
        Uuid id;
        WatchScanRequest scan;
        std::optional<FolderIdentity> location;
    };
    // The worker gets copies of the enabled folders, their last states and their last known
    // identities, so it never touches `m_folders` or `m_states`.
    std::vector<WatchFolder> enabled;
    std::vector<Request> requests;
    for (const auto& folder : m_folders) {
        if (!folder.isEnabled)
            continue;
        enabled.push_back(folder);
        Request request { folder.id, WatchScanRequest { folder, std::nullopt }, std::nullopt };
        if (auto found = m_states.find(folder.id); found != m_states.end())
            request.scan.state = found->second;
        if (auto place = m_places.find(folder.id); place != m_places.end())
            request.location = place->second;
        requests.push_back(std::move(request));
    }
    WatchScanContext context;
    context.grantedFolders = m_store.folderAccess().folders();
    context.now = m_clock->now();
    context.history = &m_history;
    // Only the pointer to the placed set is copied. `markPlaced` replaces the set rather than
    // changing it, so the worker keeps a steady view.
    context.placed = m_placed;
    auto grants = m_store.folderAccess().bookmarks();
    auto grantsError = m_store.folderAccess().storageError();

    // While this is true, `markKnown` also records its paths in `m_knownDuringScan`, so
    // `mergeScan` can add them to states that were scanned before those paths existed.
    m_isScanning = true;
    m_knownDuringScan.clear();
    // `recoverAgain` is read and reset in one step, so a request for a fresh look at the journals
    // is used by one tick only.
    runOnWorker<TickLook>(
        [requests = std::move(requests), enabled = std::move(enabled), context,
            grants = std::move(grants), grantsError = std::move(grantsError),
            recoverAgain = std::exchange(m_recoverAgain, false),
            batches = &m_runningBatches](std::stop_token stop) mutable {
            TickLook look;
            // A bind mount made or undone since the last tick changes which folders are one.
            look.overlapping = overlappingWatchFolders(enabled);
            context.excluded = folderIdentity(JSONFiles::applicationFolder().string());
            auto journals = batchJournalFolder();
            if (recoverAgain)
                batches->lookAfresh();
            // Reads which folders and files running or abandoned batches hold, going by the
            // journals and their locks.
            auto held = batches->held(journals);
            if (held.anyNewlyAbandoned) {
                // A batch whose process died is put back before its files are looked at, as
                // any start of sorvik puts it back, under the same journal locks.
                try {
                    // Recovery succeeds with no text or fails with one, and either way the text is
                    // logged by `mergeScan`. A throw is turned into its message, so the tick still
                    // goes on.
                    look.recovery = recoverInterruptedBatches(context.grantedFolders, grantsError);
                } catch (const std::exception& error) {
                    look.recovery = error.what();
                }
                // The journals just recovered are marked as tried, and the held state is read
                // again so that the batches recovered no longer count as held.
                batches->recoveryTried();
                held = batches->held(journals);
            }
            look.anyBatchRunning = held.anyRunning;
            context.held = std::move(held.folders);
            context.heldFiles = std::move(held.files);
            for (auto& request : requests) {
                // Only `cancelTick` requests a stop, and it also bumps the generation, so whatever
                // is returned after this point is dropped by `finish`.
                if (stop.stop_requested())
                    break;
                // Overlapping folders are not scanned at all. `mergeScan` leaves them out as well.
                if (look.overlapping.contains(request.id))
                    continue;
                FolderLook folder { request.id, {}, std::nullopt, std::nullopt };
                try {
                    folder.location = locateWatchFolder(request.scan.folder, request.location);
                    auto& watched = request.scan.folder.folder;
                    auto scanContext = context;
                    // True when the folder has no known identity yet, has a new identity, or sits
                    // at a path other than the one recorded. Only such a folder is checked for a
                    // grant held outside the current grants.
                    bool looked = !request.location
                        || folder.location->identity != *request.location
                        || folder.location->folder.path != watched.path;
                    if (looked
                        && !FolderAccessManager::covers(
                            context.grantedFolders, folder.location->folder)) {
                        // Moved with its grant, it is granted where it is now, as the next
                        // start of sorvik finds both.
                        folder.grant = grantHolding(folder.location->folder, grants);
                        if (folder.grant)
                            scanContext.grantedFolders.push_back(*folder.grant);
                    }
                    // From here on the scan uses the folder where it was found, not where it was
                    // recorded.
                    watched = folder.location->folder;
                    folder.scan = scanWatchFolder(request.scan, scanContext);
                } catch (const std::exception& error) {
                    // Looked at again next tick; what is known of it stays.
                    folder.scan.problem = WatchFolderProblem::text(error.what());
                }
                look.folders.push_back(std::move(folder));
            }
            return look;
        },
        [this](TickLook look) { mergeScan(std::move(look)); }, [this] { finishTick(); });
}

// Runs on the GUI thread with what the worker found. It logs recovery, records grants, locations
// and problems, stores the new states, and queues the settled files as batches that `runNextBatch`
// then works through one by one.
void WatchFolderStore::mergeScan(TickLook look)
{
    m_isScanning = false;
    if (look.recovery)
        appendLog(*look.recovery);
    // A running batch ends, or its process dies, without an event in the folders.
    if (look.anyBatchRunning)
        m_dirty = true;
    // Only folders still switched on are judged: one switched on meanwhile waits for the next
    // tick.
    auto& overlapping = look.overlapping;
    std::erase_if(overlapping, [&](const Uuid& id) {
        const auto* folder = findFolder(id);
        return !folder || !folder->isEnabled;
    });
    setOverlapping(std::move(overlapping));
    for (auto& [id, result, location, grant] : look.folders) {
        const auto* folder = findFolder(id);
        // Switched off or removed meanwhile: forgotten already.
        if (!folder || !folder->isEnabled || m_overlapping.contains(id))
            continue;
        // The grant is recorded here, on the GUI thread. If that throws, the folder's state and
        // settled files are dropped, so nothing is renamed on the strength of that scan and only
        // the problem is kept.
        if (grant) {
            try {
                m_store.folderAccess().grant(*grant);
            } catch (const std::exception& error) {
                result.problem = WatchFolderProblem::text(error.what());
                result.state.reset();
                result.settled.clear();
            }
        }
        // The location is recorded even when the scan failed, because it came from
        // `locateWatchFolder`, which ran before the scan.
        if (location)
            locateFolder(id, *location);
        setProblem(id, result.problem);
        // Without a state, the previous state in `m_states` stays as it was.
        if (!result.state)
            continue;
        noteUnreadFolders(id, result.unreadFolders);
        auto state = std::move(*result.state);
        if (auto extra = m_knownDuringScan.find(id);
            extra != m_knownDuringScan.end() && !extra->second.empty()) {
            // The known set is copied rather than changed, because it is held by shared pointer
            // and may also be held elsewhere. The copy gains the paths that `markKnown` recorded
            // while the scan ran.
            auto known = std::make_shared<PathSet>(*state.known);
            known->insert(extra->second.begin(), extra->second.end());
            state.known = std::move(known);
        }
        m_states[id] = std::move(state);
        // The batch keeps a copy of the folder as it is now, so a later change to the folder does
        // not affect the batch.
        if (!result.settled.empty())
            m_batches.push_back(Batch { id, *findFolder(id), std::move(result.settled) });
    }
    m_knownDuringScan.clear();
    runNextBatch();
}

// The identity is always recorded. Only when the path differs is the folder's path changed, the
// move logged, the watched roots given to the event source again and `folderChanged` emitted.
void WatchFolderStore::locateFolder(const Uuid& id, const WatchFolderLocation& location)
{
    m_places[id] = location.identity;
    auto found = std::find_if(m_folders.begin(), m_folders.end(),
        [&](const WatchFolder& folder) { return folder.id == id; });
    if (found == m_folders.end() || found->folder.path == location.folder.path)
        return;
    auto before = found->folder;
    found->folder = location.folder;
    appendLog("The folder was moved, and is watched at \u201C" + location.folder.path + "\u201D now"
        + std::string(watchLogSeparator) + before.lastPathComponent());
    if (m_isMonitoring && m_events)
        m_events->watch(watchedRoots(), FileURL(JSONFiles::applicationFolder().string(), true));
    emit folderChanged(id);
}

void WatchFolderStore::setProblem(const Uuid& id, std::optional<std::string> problem)
{
    auto found = m_problems.find(id);
    bool had = found != m_problems.end();
    // Nothing happens, and nothing is logged, when the problem is unchanged: the same text again,
    // or no problem when none was recorded. Clearing a recorded problem logs `watchedAgainText`.
    if (problem ? had && found->second == *problem : !had)
        return;
    const auto* folder = findFolder(id);
    auto name = folder ? folder->folder.lastPathComponent() : std::string();
    if (problem) {
        appendLog(*problem + std::string(watchLogSeparator) + name);
        m_problems[id] = std::move(*problem);
    } else {
        m_problems.erase(found);
        appendLog(std::string(watchedAgainText) + std::string(watchLogSeparator) + name);
    }
    emit folderChanged(id);
}

// Logs each unread folder once for as long as it stays unread. The recorded set is replaced by
// this call's texts, so a folder that drops out of the list and later returns is logged again. A
// text repeated within one call is logged once.
void WatchFolderStore::noteUnreadFolders(
    const Uuid& id, const std::vector<FileScan::UnreadFolder>& unread)
{
    // Said once while it lasts: a folder that can be read again, then not, is said again.
    std::set<std::string> texts;
    const auto& said = m_unreadFolders[id];
    const auto* folder = findFolder(id);
    auto name = folder ? folder->folder.lastPathComponent() : std::string();
    for (const auto& each : unread) {
        auto text = FileScan::describe(each);
        if (!said.contains(text) && !texts.contains(text))
            appendLog(text + std::string(watchLogSeparator) + name);
        texts.insert(std::move(text));
    }
    m_unreadFolders[id] = std::move(texts);
}

// Prepares the front batch on the worker and commits it on the GUI thread, then goes on to the
// next. This continues until the queue is empty or the generation changes, and then the tick is
// finished.
void WatchFolderStore::runNextBatch()
{
    if (m_batches.empty()) {
        finishTick();
        return;
    }
    const auto& batch = m_batches.front();
    runOnWorker<Prepared>(
        [runner = &m_runner, snapshot = m_runner.snapshot(), presetID = batch.folder.presetID,
            files = batch.files](std::stop_token stop) {
            Prepared prepared;
            try {
                // Presets are read from disk for each batch. A preset that is missing, or a file
                // that does not load, ends in `presetNotFound`, which is reported through
                // `failure`.
                auto saved = JSONFiles::load<SavedPresets>(SavedPresets::fileName);
                const Preset* preset = nullptr;
                if (saved) {
                    auto found = std::find_if(saved->presets.begin(), saved->presets.end(),
                        [&](const Preset& each) { return each.id == presetID; });
                    if (found != saved->presets.end())
                        preset = &*found;
                }
                if (!preset)
                    throw AutomationError(AutomationError::presetNotFound);
                prepared.plan = runner->prepare(snapshot, files, preset->rules, false, stop);
            } catch (const std::exception& error) {
                prepared.failure = error.what();
            }
            return prepared;
        },
        [this](Prepared prepared) {
            // The batch is popped only once its preparation is back, so `logCancelledBatches`
            // still counts it if the work is cancelled.
            auto current = std::move(m_batches.front());
            m_batches.pop_front();
            // The generation is read before the commit, so a restart set off by the commit can be
            // told apart from one that was already there.
            auto generation = m_generation;
            commitBatch(current, std::move(prepared));
            // Something the commit announced may have restarted monitoring.
            if (generation != m_generation) {
                logCancelledBatches();
                finishTick();
                return;
            }
            runNextBatch();
        },
        [this] {
            logCancelledBatches();
            finishTick();
        });
}

void WatchFolderStore::commitBatch(const Batch& batch, Prepared prepared)
{
    if (!prepared.plan) {
        appendLog(prepared.failure);
        return;
    }
    // Before the moves: a batch that fails halfway, or whose history cannot be written, must
    // not leave renamed files that look new. A move keeps a file's identity, so the sources
    // as they are now are the files as they will land, whichever path then reaches them.
    std::vector<FileURL> sources;
    // Sources are marked as placed before the move. A move keeps the file's identity, so each file
    // is recognised as sorvik's wherever it lands.
    sources.reserve(prepared.plan->moves.size());
    for (const auto& move : prepared.plan->moves)
        sources.push_back(move.from);
    markPlaced(sources);
    auto targets = prepared.plan->targets();
    // The targets are made known before the commit, so a scan never takes the renamed files for
    // new arrivals.
    markKnown(targets);
    try {
        m_runner.commit(std::move(*prepared.plan));
    } catch (const std::exception& error) {
        // After a failure, whichever targets already exist are remembered too. `markPlaced` skips
        // any path that has no file identity.
        markPlaced(targets);
        appendLog(error.what());
        return;
    }
    // A move to another file system makes a new file.
    markPlaced(targets);
    appendLog("Renamed " + std::to_string(batch.files.size()) + " files"
        + std::string(watchLogSeparator) + batch.folder.folder.lastPathComponent());
}

void WatchFolderStore::logCancelledBatches()
{
    // Their files stay known: a cancelled batch is not tried again.
    while (!m_batches.empty()) {
        m_batches.pop_front();
        appendLog(CancellationError::text);
    }
}

void WatchFolderStore::finishTick()
{
    m_isScanning = false;
    m_knownDuringScan.clear();
    setIsProcessing(false);
    emit tickFinished();
    // A tick asked for while this one ran starts now, once `m_isProcessing` is false again, so its
    // guard lets it through.
    if (std::exchange(m_tickWhenDone, false))
        tick();
}

// Remembers the identities of the files at `paths`. Paths without a file identity, and identities
// already in the set, are skipped.
void WatchFolderStore::markPlaced(const std::vector<FileURL>& paths)
{
    std::vector<FileIdentity> found;
    for (const auto& url : paths) {
        if (auto identity = FileIdentity::of(url.path); identity && !m_placed->contains(*identity))
            found.push_back(*identity);
    }
    if (found.empty())
        return;
    // The set is shared with a tick's work: a change makes a new one.
    auto placed = std::make_shared<PlacedFiles>(*m_placed);
    for (auto& identity : found) {
        if (placed->insert(identity).second)
            m_placedOrder.push_back(identity);
    }
    while (m_placedOrder.size() > placedLimit) {
        placed->erase(m_placedOrder.front());
        m_placedOrder.pop_front();
    }
    m_placed = std::move(placed);
}

// Adds `paths` to the known set of every enabled folder they lie in, and takes them out of that
// folder's pending files. Each path is matched both as written and with its parent resolved, and
// is recorded as the folder spells its own paths.
void WatchFolderStore::markKnown(const std::vector<FileURL>& paths)
{
    if (paths.empty())
        return;
    markPlaced(paths);
    // Paths may be spelled through links: each is matched to a folder with both resolved,
    // and recorded as the folder's listing spells it.
    struct Root {
        Uuid id;
        std::string path;
        std::string resolved;
    };
    std::vector<Root> roots;
    for (const auto& folder : m_folders) {
        if (!folder.isEnabled)
            continue;
        auto state = m_states.find(folder.id);
        // A folder's state path is preferred over its configured path, so matches use the spelling
        // its listing uses.
        auto path = state != m_states.end() ? state->second.path : folder.folder.path;
        roots.push_back(Root { folder.id, path, realPath(path) });
    }
    std::map<Uuid, std::vector<std::string>> additions;
    std::map<std::string, std::string, std::less<>> resolvedParents;
    for (const auto& url : paths) {
        // Only the parent is resolved, so a link that is itself the file is not followed. Each
        // parent is resolved once per call.
        auto parent = url.deletingLastPathComponent().path;
        auto found = resolvedParents.find(parent);
        if (found == resolvedParents.end())
            found = resolvedParents.emplace(parent, realPath(parent)).first;
        auto resolved = found->second == "/" ? "/" + url.lastPathComponent()
                                             : found->second + "/" + url.lastPathComponent();
        for (const auto& root : roots) {
            // Example: a root "/home/u/link" resolves to "/data/w". A path "/home/u/link/a.txt"
            // whose parent resolves to "/data/w" gives "/data/w/a.txt", the rest "/a.txt", and
            // "/home/u/link/a.txt" is recorded.
            if (auto rest = below(resolved, root.resolved))
                additions[root.id].push_back(
                    (root.path == "/" ? "" : root.path) + std::string(*rest));
            // A path that matches both as written and as resolved is added twice. Inserting it
            // into the set keeps one copy.
            if (below(url.path, root.path))
                additions[root.id].push_back(url.path);
        }
    }
    for (auto& [id, added] : additions) {
        if (auto state = m_states.find(id); state != m_states.end()) {
            auto known = std::make_shared<PathSet>(*state->second.known);
            known->insert(added.begin(), added.end());
            for (const auto& path : added)
                state->second.pending.erase(path);
            state->second.known = std::move(known);
        }
        // During a scan the additions are also kept aside, because `mergeScan` replaces the
        // folder's state with the scan's.
        if (m_isScanning)
            m_knownDuringScan[id].insert(added.begin(), added.end());
    }
}

} // namespace sorvik
