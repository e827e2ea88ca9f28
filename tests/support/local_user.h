#pragma once

// A second local user of the machine, added for a test with useradd and removed with userdel
// when the object goes: what another person who shares the computer can and cannot reach.
// Only the superuser can add one; tests skip, saying why, where it cannot be had.

#include "tests/support/network_volumes.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvik::testing {

class OtherLocalUser {
public:
    OtherLocalUser()
    {
        if (::geteuid() != 0) {
            m_whyNot = "only the superuser can add a second local user";
            return;
        }
        static std::atomic<int> made { 0 };
        m_name = "sorvik-other-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
        std::string errors;
        if (runProgram({ "/usr/sbin/useradd", "--system", "--user-group", "--no-create-home",
                           "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin", m_name },
                errors)
            != 0) {
            m_whyNot = "useradd could not add a user: " + errors;
            return;
        }
        m_isAdded = true;
        const passwd* entry = ::getpwnam(m_name.c_str());
        if (!entry) {
            m_whyNot = "the user " + m_name + " was added, but cannot be found";
            return;
        }
        m_uid = entry->pw_uid;
        m_gid = entry->pw_gid;
    }

    ~OtherLocalUser()
    {
        std::string errors;
        if (m_isAdded)
            runProgram({ "/usr/sbin/userdel", m_name }, errors);
    }

    OtherLocalUser(const OtherLocalUser&) = delete;
    OtherLocalUser& operator=(const OtherLocalUser&) = delete;

    /// Why there is no such user; empty when there is.
    const std::string& whyNot() const { return m_whyNot; }
    const std::string& name() const { return m_name; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }

    /// What opening `path` with `flags` meets as this user, as `cat` or `ls` would: the
    /// system's error number, or 0 when it opens.
    int openError(const std::filesystem::path& path, int flags = O_RDONLY) const
    {
        pid_t child = ::fork();
        if (child == 0) {
            // Only system calls between fork and exit: the test's other threads are gone.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(m_gid, m_gid, m_gid) != 0
                || ::setresuid(m_uid, m_uid, m_uid) != 0)
                ::_exit(255);
            int descriptor = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
            ::_exit(descriptor < 0 ? errno : 0);
        }
        int status = 0;
        while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
        return child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 255;
    }

private:
    std::string m_name;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_isAdded = false;
    std::string m_whyNot;
};

} // namespace sorvik::testing
