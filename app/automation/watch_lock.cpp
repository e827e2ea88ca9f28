/*
 * Makes sure only one sorvik process watches the folders, using an exclusive, non-blocking `flock`
 * on the lock file in the application folder. `acquire` creates the folder, opens the file without
 * following a symbolic link or waiting on a FIFO, and checks that it is a plain file before
 * locking it. Every failure closes the descriptor it opened and returns a `Refusal` whose text
 * names the file, the action and the reason. On success the descriptor is kept until the
 * destructor closes it, and closing it gives the lock back.
 */
#include "app/automation/watch_lock.h"

#include "app/store/file_error.h"
#include "app/store/json_files.h"
#include "app/store/stored_file.h"
#include "engine/model/private_storage.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvik {

namespace {

    /// The refusal of a lock file that cannot be `action` ("opened", "locked") for `reason`.
    WatchLock::Refusal unusable(
        const std::filesystem::path& path, std::string_view action, std::string_view reason)
    {
        return { false,
            std::string(WatchLock::unusableLead) + "The file " + FileError::quoted(path.string())
                + ", which keeps two sorviks from watching at once, cannot be "
                + std::string(action) + " (" + std::string(reason)
                + "). Move it aside, and start sorvik again." };
    }

    // With `O_NOFOLLOW`, `ELOOP` means the file's own name is a symbolic link, which gets a text
    // of its own. Any other error is described by the standard message for `errno`.
    std::string reasonOf(int error)
    {
        if (error == ELOOP)
            return "it is a symbolic link, which sorvik does not follow there";
        return std::generic_category().message(error);
    }

} // namespace

WatchLock::~WatchLock()
{
    // Closing the descriptor also releases the `flock`.
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

std::optional<WatchLock::Refusal> WatchLock::acquire()
{
    // A second call while the lock is held succeeds without opening the file again.
    if (isHeld())
        return std::nullopt;
    auto folder = JSONFiles::applicationFolder();
    auto path = folder / fileName;
    try {
        StoredFile::createFolder(folder);
    } catch (const Error& error) {
        return Refusal { false, std::string(unusableLead) + error.what() };
    }
    // Not blocking: a FIFO in its place must not hold the start up.
    struct stat status { };
    // `status` is filled by the open and checked below. Because of `O_NONBLOCK`, opening a FIFO
    // put in the file's place returns at once instead of waiting for a writer.
    int descriptor
        = private_storage::openFile(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, &status);
    if (descriptor < 0)
        return unusable(path, "opened", reasonOf(errno));
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return unusable(path, "opened", "it is not a plain file");
    }
    // A call interrupted by a signal is retried. `EWOULDBLOCK` means another process holds the
    // lock, which is the only refusal marked as held elsewhere. Any other error makes the file
    // unusable.
    while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        int failure = errno;
        ::close(descriptor);
        if (failure == EWOULDBLOCK)
            return Refusal { true, std::string(heldElsewhereText) };
        return unusable(path, "locked", reasonOf(failure));
    }
    // The descriptor stays open for the lifetime of this object, and so does the lock.
    m_descriptor = descriptor;
    return std::nullopt;
}

} // namespace sorvik
