#include "engine/model/private_storage.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvik::private_storage {

void createFolders(const std::filesystem::path& folder, std::error_code& error)
{
    error.clear();
    std::filesystem::path target = folder.has_filename() ? folder : folder.parent_path();
    std::vector<std::filesystem::path> missing;
    // Up to the nearest folder that exists (the current one, for a relative path).
    for (auto path = target; !path.empty(); path = path.parent_path()) {
        struct stat status { };
        if (::stat(path.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) {
                error.assign(ENOTDIR, std::generic_category());
                return;
            }
            break;
        }
        if (errno != ENOENT || path == path.parent_path()) {
            error.assign(errno, std::generic_category());
            return;
        }
        missing.push_back(path);
    }
    for (auto path = missing.rbegin(); path != missing.rend(); ++path) {
        // Made with no access for others from the start; the umask may take the owner's
        // own bits too, which the exact mode set next gives back.
        if (::mkdir(path->c_str(), folderMode) == 0) {
            ::chmod(path->c_str(), folderMode);
            continue;
        }
        int failure = errno;
        struct stat status { };
        // Another process may have made it meanwhile, with the same mode.
        if (failure == EEXIST && ::stat(path->c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            continue;
        error.assign(failure == EEXIST ? ENOTDIR : failure, std::generic_category());
        return;
    }
}

int openFile(const std::filesystem::path& path, int flags, struct stat* status)
{
    int descriptor = ::open(path.c_str(), flags | O_CREAT, fileMode);
    if (descriptor >= 0)
        makePrivate(descriptor, status);
    return descriptor;
}

void makePrivate(int descriptor, struct stat* status)
{
    struct stat own { };
    struct stat& file = status ? *status : own;
    // The umask may have taken the owner's own bits; an earlier version's file may give
    // others access.
    if (::fstat(descriptor, &file) == 0 && S_ISREG(file.st_mode) && file.st_uid == ::geteuid()
        && (file.st_mode & 07777) != fileMode && ::fchmod(descriptor, fileMode) == 0)
        file.st_mode = (file.st_mode & ~mode_t { 07777 }) | fileMode;
}

namespace {

    /// Whether `status` is of a folder or regular file of the user's that others may reach.
    bool isLoose(const struct stat& status)
    {
        return (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)) && status.st_uid == ::geteuid()
            && (status.st_mode & 077) != 0;
    }

} // namespace

void tighten(int folder, const char* name)
{
    struct stat status { };
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !isLoose(status))
        return;
    // Without following a link that took the entry's place since (which the system refuses
    // to change the mode of): the mode of whatever it leads to is not this entry's.
    [[maybe_unused]] int changed
        = ::fchmodat(folder, name, status.st_mode & 0700, AT_SYMLINK_NOFOLLOW);
}

void tighten(int descriptor)
{
    struct stat status { };
    if (::fstat(descriptor, &status) == 0 && isLoose(status))
        ::fchmod(descriptor, status.st_mode & 0700);
}

} // namespace sorvik::private_storage
