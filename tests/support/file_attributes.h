#pragma once

// What a file carries besides its content, for tests: its mode, the umask it is made under,
// its ACL (set and read with the acl package's setfacl and getfacl, as a user does) and its
// extended attributes (set with the attr package's setfattr).

#include "tests/support/network_volumes.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace sorvik::testing {

/// The process's umask for as long as the object lives.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask)
        : m_saved(::umask(mask))
    {
    }
    ~ScopedUmask() { ::umask(m_saved); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_saved;
};

/// The permission bits of what is at `path` (a link itself, not followed); -1 when nothing is.
inline int modeOf(const std::filesystem::path& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0)
        return -1;
    return static_cast<int>(status.st_mode & 07777);
}

/// Sets ACL entries with setfacl (`arguments` as it takes them, before the path): "" when it
/// did, else what it said.
inline std::string setACL(
    const std::filesystem::path& path, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command { "setfacl" };
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.push_back(path.string());
    std::string errors;
    if (runProgram(command, errors) != 0)
        return errors.empty() ? "setfacl failed" : errors;
    return {};
}

/// The ACL of `path` as getfacl prints it without its header (the owner, group and every
/// entry with what it grants); empty when it cannot be read.
inline std::string aclOf(const std::filesystem::path& path)
{
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return {};
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(output[1], 1);
        ::execlp("getfacl", "getfacl", "--omit-header", "--absolute-names", "--numeric",
            path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);
    std::string text;
    char buffer[512];
    for (ssize_t count; (count = ::read(output[0], buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(output[0]);
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::string();
}

/// The extended attribute `name` of `path` (a link itself, not followed); nothing when it has
/// none of that name.
inline std::optional<std::string> attributeOf(
    const std::filesystem::path& path, const std::string& name)
{
    char value[4096];
    ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
    if (size < 0)
        return std::nullopt;
    return std::string(value, static_cast<std::size_t>(size));
}

/// Sets the extended attribute `name` of `path` (a link itself, not followed) with the attr
/// package's setfattr, as a user does; whether it was set.
inline bool setAttribute(
    const std::filesystem::path& path, const std::string& name, const std::string& value)
{
    std::string errors;
    return runProgram({ "setfattr", "-h", "-n", name, "-v", value, path.string() }, errors) == 0;
}

} // namespace sorvik::testing
