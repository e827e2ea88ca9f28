#include "engine/apply/backup_copier.h"

#include "engine/apply/file_system.h"
#include "engine/model/file_descriptor.h"
#include "engine/model/private_storage.h"

#include <linux/fs.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <endian.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace sorvik {

namespace {

    /// What is copied besides the content, read from the original before the copy is made.
    struct Attributes {
        /// Copied as they are, before anything else.
        std::vector<std::pair<std::string, std::string>> extended;
        std::optional<std::string> accessACL;
        /// A folder's ACL for what is made in it.
        std::optional<std::string> defaultACL;
    };

    constexpr std::string_view accessACLName = "system.posix_acl_access";
    constexpr std::string_view defaultACLName = "system.posix_acl_default";

    [[noreturn]] void failCopy(
        const std::filesystem::path& source, const std::filesystem::path& copy, int code)
    {
        throw FileSystemError(
            "Couldn't copy \"" + source.string() + "\" to \"" + copy.string() + "\"", code);
    }

    /// Whether the volume keeps no extended attributes (or none of this namespace).
    bool isUnsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

    /// The extended attribute `name` of `descriptor`: nothing when it went meanwhile; `error`
    /// set when it cannot be read.
    std::optional<std::string> readAttribute(int descriptor, const char* name, int& error)
    {
        for (;;) {
            ssize_t size = ::fgetxattr(descriptor, name, nullptr, 0);
            if (size < 0) {
                error = errno == ENODATA ? 0 : errno;
                return std::nullopt;
            }
            std::string value(static_cast<std::size_t>(size), '\0');
            ssize_t read = ::fgetxattr(descriptor, name, value.data(), value.size());
            if (read >= 0) {
                value.resize(static_cast<std::size_t>(read));
                return value;
            }
            if (errno != ERANGE) { // grown since its size was asked: ask again
                error = errno == ENODATA ? 0 : errno;
                return std::nullopt;
            }
        }
    }

    /// The attributes of the open original; the system's error number, or 0.
    int readAttributes(int descriptor, bool isFolder, Attributes& attributes)
    {
        std::string names;
        for (;;) {
            ssize_t size = ::flistxattr(descriptor, nullptr, 0);
            if (size < 0)
                return isUnsupported(errno) ? 0 : errno;
            if (size == 0)
                return 0; // most files have none
            names.assign(static_cast<std::size_t>(size), '\0');
            ssize_t listed = ::flistxattr(descriptor, names.data(), names.size());
            if (listed >= 0) {
                names.resize(static_cast<std::size_t>(listed));
                break;
            }
            if (errno != ERANGE)
                return errno;
        }
        for (std::size_t start = 0; start < names.size();) {
            std::string name(names.c_str() + start);
            start += name.size() + 1;
            bool isAccessACL = name == accessACLName;
            bool isDefaultACL = name == defaultACLName && isFolder;
            if (name.starts_with("security.")
                || (name.starts_with("system.") && !isAccessACL && !isDefaultACL))
                continue;
            int error = 0;
            auto value = readAttribute(descriptor, name.c_str(), error);
            if (error != 0)
                return error;
            if (!value)
                continue;
            if (isAccessACL)
                attributes.accessACL = std::move(*value);
            else if (isDefaultACL)
                attributes.defaultACL = std::move(*value);
            else
                attributes.extended.emplace_back(std::move(name), std::move(*value));
        }
        return 0;
    }

    /// `mode` with group bits no wider than the owning group's entry of `acl` gave: on a copy
    /// without its ACL, the group bits (which with an ACL are its mask) would reach the owning
    /// group in full.
    mode_t narrowedToOwningGroup(mode_t mode, std::string_view acl)
    {
        constexpr std::size_t header = sizeof(posix_acl_xattr_header);
        constexpr std::size_t entrySize = sizeof(posix_acl_xattr_entry);
        for (std::size_t offset = header; offset + entrySize <= acl.size(); offset += entrySize) {
            posix_acl_xattr_entry entry {};
            std::memcpy(&entry, acl.data() + offset, entrySize);
            if (le16toh(entry.e_tag) == ACL_GROUP_OBJ)
                return (mode & ~mode_t { 070 })
                    | (mode & (mode_t { le16toh(entry.e_perm) & 7u } << 3));
        }
        return mode & ~mode_t { 070 };
    }

    /// `mode` whose group bits give no more than its other bits: for a copy whose group is not
    /// its original's (it gets the group of whoever backs it up), whose members may have been
    /// no more than others to the original.
    mode_t withGroupAsOthers(mode_t mode) { return mode & ~((~mode & 07) << 3); }

    /// `acl` whose entry for the owning group gives no more than its entry for others: the
    /// same, for an ACL.
    std::string withGroupAsOthers(std::string acl)
    {
        constexpr std::size_t entrySize = sizeof(posix_acl_xattr_entry);
        std::size_t group = std::string::npos;
        std::uint16_t others = 0;
        for (std::size_t offset = sizeof(posix_acl_xattr_header); offset + entrySize <= acl.size();
             offset += entrySize) {
            posix_acl_xattr_entry entry {};
            std::memcpy(&entry, acl.data() + offset, entrySize);
            if (le16toh(entry.e_tag) == ACL_GROUP_OBJ)
                group = offset;
            else if (le16toh(entry.e_tag) == ACL_OTHER)
                others = le16toh(entry.e_perm);
        }
        if (group == std::string::npos)
            return acl;
        posix_acl_xattr_entry entry {};
        std::memcpy(&entry, acl.data() + group, entrySize);
        entry.e_perm = htole16(static_cast<std::uint16_t>(le16toh(entry.e_perm) & others));
        std::memcpy(acl.data() + group, &entry, entrySize);
        return acl;
    }

    /// Sets the ACL `name` of the copy to `acl`, or takes away the one it got from its folder
    /// (when `inherited`) where the original has none. False when the volume keeps no ACL;
    /// the system's error number in `error` when setting fails otherwise.
    bool setACL(int descriptor, const char* name, const std::optional<std::string>& acl,
        bool inherited, int& error)
    {
        if (!acl && !inherited)
            return true;
        int result = acl ? ::fsetxattr(descriptor, name, acl->data(), acl->size(), 0)
                         : ::fremovexattr(descriptor, name);
        if (result == 0 || (!acl && errno == ENODATA))
            return true;
        if (isUnsupported(errno))
            return false;
        error = errno;
        return true;
    }

    void copyLink(const std::filesystem::path& source, const std::filesystem::path& copy,
        const struct stat& original)
    {
        std::error_code error;
        std::filesystem::copy_symlink(source, copy, error);
        if (error)
            failCopy(source, copy, error.value());
        const struct timespec times[2] = { original.st_atim, original.st_mtim };
        if (::utimensat(AT_FDCWD, copy.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            failCopy(source, copy, errno);
    }

    /// Gives the open copy the original's attributes, ACL, mode and times, in this order (its
    /// ACL and mode only once nothing else is left to write); the system's error number, or 0.
    /// `inheritsACLs`: whether the copy got ACLs from its folder, which must go where the
    /// original has none; `copy`: what the copy is.
    int writeAttributes(int descriptor, const struct stat& original, const Attributes& attributes,
        bool isFolder, bool inheritsACLs, const struct stat& copy)
    {
        for (const auto& [name, value] : attributes.extended) {
            if (::fsetxattr(descriptor, name.c_str(), value.data(), value.size(), 0) != 0
                && !isUnsupported(errno))
                return errno;
        }
        int error = 0;
        mode_t mode = original.st_mode & 07777 & ~mode_t { S_ISUID | S_ISGID };
        auto accessACL = attributes.accessACL;
        if (copy.st_gid != original.st_gid) {
            mode = withGroupAsOthers(mode);
            if (accessACL)
                accessACL = withGroupAsOthers(std::move(*accessACL));
        }
        if (!setACL(descriptor, accessACLName.data(), accessACL, inheritsACLs, error) && accessACL)
            mode = narrowedToOwningGroup(mode, *accessACL);
        if (error == 0 && isFolder)
            setACL(descriptor, defaultACLName.data(), attributes.defaultACL, inheritsACLs, error);
        if (error != 0)
            return error;
        // A volume that keeps no modes (FAT) refuses a change even to the owner.
        if (::fchmod(descriptor, mode) != 0 && errno != EPERM)
            return errno;
        const struct timespec times[2] = { original.st_atim, original.st_mtim };
        if (::futimens(descriptor, times) != 0)
            return errno;
        return 0;
    }

} // namespace

BackupCopier::BackupCopier(const std::filesystem::path& folder)
{
    // A folder without a default ACL passes none on, nor do the folders made in it.
    ssize_t size = ::getxattr(folder.c_str(), defaultACLName.data(), nullptr, 0);
    m_passesACLs = size >= 0 || !(errno == ENODATA || isUnsupported(errno));
}

int BackupCopier::copyContent(int in, int out)
{
    // A clone shares the original's blocks until either is changed. Where it cannot be made
    // it fails at once and leaves the copy empty: only another failure may have cut it short.
    if (m_canClone) {
        if (::ioctl(out, FICLONE, in) == 0)
            return 0;
        int failure = errno;
        if (failure == EOPNOTSUPP || failure == ENOTTY || failure == ENOSYS)
            m_canClone = false; // the backup's volume never can
        else if (failure != EXDEV && failure != EINVAL && ::ftruncate(out, 0) != 0)
            return errno;
    }
    bool copiedAny = false;
    for (;;) {
        ssize_t count = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(1) << 30, 0);
        if (count > 0) {
            copiedAny = true;
            continue;
        }
        if (count == 0)
            return 0;
        if (errno == EINTR)
            continue;
        // Where the kernel cannot copy between these files, plain reads and writes can.
        if (!copiedAny
            && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            break;
        return errno;
    }
    char buffer[1 << 16];
    for (;;) {
        ssize_t count = ::read(in, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno;
        if (count == 0)
            return 0;
        for (ssize_t written = 0; written < count;) {
            ssize_t step
                = ::write(out, buffer + written, static_cast<std::size_t>(count - written));
            if (step < 0 && errno == EINTR)
                continue;
            if (step < 0)
                return errno;
            written += step;
        }
    }
}

void BackupCopier::copyFile(const std::filesystem::path& source, const std::filesystem::path& copy)
{
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (in.get() < 0)
        failCopy(source, copy, errno);
    struct stat original { };
    if (::fstat(in.get(), &original) != 0)
        failCopy(source, copy, errno);
    if (!S_ISREG(original.st_mode))
        failCopy(source, copy, EINVAL);
    Attributes attributes;
    if (int error = readAttributes(in.get(), false, attributes))
        failCopy(source, copy, error);
    struct stat made { };
    FileDescriptor out(private_storage::openFile(copy, O_WRONLY | O_EXCL | O_CLOEXEC, &made));
    if (out.get() < 0)
        failCopy(source, copy, errno);
    int error = copyContent(in.get(), out.get());
    if (error == 0)
        error = writeAttributes(out.get(), original, attributes, false, m_passesACLs, made);
    if (int closing = out.close(); error == 0)
        error = closing;
    if (error != 0)
        failCopy(source, copy, error);
}

void BackupCopier::copyFolder(
    const std::filesystem::path& source, const std::filesystem::path& copy)
{
    namespace fs = std::filesystem;
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (in.get() < 0)
        failCopy(source, copy, errno);
    struct stat original { };
    if (::fstat(in.get(), &original) != 0)
        failCopy(source, copy, errno);
    Attributes attributes;
    if (int error = readAttributes(in.get(), true, attributes))
        failCopy(source, copy, error);
    // mkdir refuses an existing folder, which a copy would otherwise merge into. The
    // folder is the user's alone until everything is in it.
    if (::mkdir(copy.c_str(), private_storage::folderMode) != 0)
        failCopy(source, copy, errno);
    if (::chmod(copy.c_str(), private_storage::folderMode) != 0)
        failCopy(source, copy, errno);
    std::error_code error;
    std::vector<std::string> names;
    for (fs::directory_iterator listing(source, error);
         !error && listing != fs::directory_iterator(); listing.increment(error))
        names.push_back(listing->path().filename().string());
    if (error)
        failCopy(source, copy, error.value());
    for (const auto& name : names)
        copyItem(source / name, copy / name);
    FileDescriptor out(::open(copy.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    struct stat made { };
    if (out.get() < 0 || ::fstat(out.get(), &made) != 0)
        failCopy(source, copy, errno);
    if (int failure = writeAttributes(out.get(), original, attributes, true, m_passesACLs, made))
        failCopy(source, copy, failure);
}

void BackupCopier::copyItem(const std::filesystem::path& source, const std::filesystem::path& copy)
{
    struct stat status { };
    if (::lstat(source.c_str(), &status) != 0)
        failCopy(source, copy, errno);
    if (S_ISLNK(status.st_mode))
        copyLink(source, copy, status);
    else if (S_ISREG(status.st_mode))
        copyFile(source, copy);
    else if (S_ISDIR(status.st_mode))
        copyFolder(source, copy);
    else
        failCopy(source, copy, EINVAL);
}

} // namespace sorvik
