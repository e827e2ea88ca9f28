#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvik {

// Only one sorvik process watches the folders: two would each rename the other's results
// again, for ever. The watcher holds an exclusive advisory lock (`flock`) on "watch.lock" in
// the application folder for as long as it lives; the lock is gone with the process, so a
// crashed sorvik never keeps the next one from watching. The application folder also covers a
// home shared by two computers over the network. The lock file is opened as a file of the
// folder's own, never through a symbolic link that someone put in its place.
class WatchLock {
public:
    static constexpr std::string_view fileName = "watch.lock";
    static constexpr std::string_view heldElsewhereText
        = "Another sorvik is already monitoring the watch folders, so this one does not.";
    /// How every text of a lock that cannot be taken for another reason begins.
    static constexpr std::string_view unusableLead = "No folder is watched. ";

    /// Why the lock was not taken.
    struct Refusal {
        /// Another process holds it: a refusal that lasts only while that one watches.
        bool isHeldElsewhere = false;
        /// `heldElsewhereText`, or what keeps the lock from being taken and what to do.
        std::string text;
    };

    WatchLock() = default;
    ~WatchLock();
    WatchLock(const WatchLock&) = delete;
    WatchLock& operator=(const WatchLock&) = delete;

    /// Takes the lock unless it is held already. Nothing when it is held now; otherwise why
    /// it could not be taken: another process holds it, or its file cannot be made, opened
    /// (a symbolic link in its place, a file that may not be written) or locked.
    std::optional<Refusal> acquire();
    bool isHeld() const { return m_descriptor >= 0; }

private:
    int m_descriptor = -1;
};

} // namespace sorvik
