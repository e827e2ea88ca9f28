#pragma once

// A gate on the renames of a program that a test starts, which holds the program at an exact
// rename however loaded the machine is. The child puts itself, between fork and exec, under a
// kernel filter that hands each of its rename calls to the test (seccomp's user notification);
// the gate reads the two names of each call and lets it through, until the one that it was told
// to hold. That call then waits inside the kernel, the file unmoved, while the test kills the
// program, signals it or takes its volume away, and goes on once the test releases it. Every
// later rename waits too until then. Tests skip, saying why, where the kernel or the
// permissions refuse any of it.
//
// The kernel's rules that shape it: a filter needs no_new_privs, which the child sets; a
// process may have one filter with a listener, beside any number of others (the stricter
// answer wins, so a call that another filter refuses never reaches the gate); a held call that
// a signal interrupts runs the handler and is asked again, as a new call with the same
// arguments; one that SIGKILL interrupts is gone; and once the listener is closed, every rename
// of a program still running fails with ENOSYS, so the gate goes after the program.

#include "tests/support/system_call_filters.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvik::testing {

class RenameGate {
public:
    /// A rename as the program asked for it: the two names it gave (whole paths, or names in
    /// folders it holds open), and the thread that asked.
    struct Rename {
        std::string from;
        std::string to;
        pid_t thread = 0;
    };

    /// Answers, for each rename in turn until it first says true, whether to hold it.
    using Predicate = std::function<bool(const Rename&)>;

    /// Holds the `count`th of the renames that `picks` chooses, each counted once however often
    /// it is asked for (a volume that refuses a rename's flags is asked the same move twice).
    static Predicate atThe(int count, std::function<bool(const Rename&)> picks)
    {
        auto seen = std::make_shared<std::set<std::pair<std::string, std::string>>>();
        return [count, seen, picks = std::move(picks)](const Rename& rename) {
            if (!picks(rename))
                return false;
            seen->emplace(rename.from, rename.to);
            return static_cast<int>(seen->size()) >= count;
        };
    }

    explicit RenameGate(Predicate holdAt)
        : m_holdAt(std::move(holdAt))
    {
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, m_handOver) != 0
            || ::pipe2(m_ending, O_CLOEXEC) != 0)
            m_unavailable
                = std::string("no socket to hand the filter over: ") + std::strerror(errno);
    }

    /// Lets whatever is held go, and stops answering: a program still running finds its later
    /// renames failing.
    ~RenameGate()
    {
        release();
        if (m_answering.joinable()) {
            [[maybe_unused]] auto written = ::write(m_ending[1], "", 1);
            m_answering.join();
        }
        for (int descriptor :
            { m_listener, m_handOver[0], m_handOver[1], m_ending[0], m_ending[1] }) {
            if (descriptor >= 0)
                ::close(descriptor);
        }
    }

    RenameGate(const RenameGate&) = delete;
    RenameGate& operator=(const RenameGate&) = delete;

    /// Puts the calling process under the gate's filter and hands the filter's listener, or
    /// why there is none, to the gate. Call it in the child, between fork and exec, after its
    /// other filters; it allocates nothing. False when the kernel refused.
    bool enter() const noexcept
    {
        using namespace system_call_filters;
        sock_filter program[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nativeArchitecture, 0, 5),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, renameCall, 3, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        };
        int listener = install(
            program, sizeof program / sizeof program[0], SECCOMP_FILTER_FLAG_NEW_LISTENER);
        int error = listener < 0 ? errno : 0;
        if (nativeArchitecture == 0)
            error = ENOSYS;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        iovec data { &error, sizeof error };
        msghdr message {};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        if (listener >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* rights = CMSG_FIRSTHDR(&message);
            rights->cmsg_level = SOL_SOCKET;
            rights->cmsg_type = SCM_RIGHTS;
            rights->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(rights), &listener, sizeof listener);
        }
        bool sent = ::sendmsg(m_handOver[1], &message, MSG_NOSIGNAL) >= 0;
        if (listener >= 0)
            ::close(listener);
        return sent && error == 0;
    }

    /// Takes the listener from `program`, the child that called `enter`, and answers its
    /// renames from now on. False when it had none to give: `unavailable` says why where the
    /// kernel refused, and is empty where the child ended before.
    bool supervise(pid_t program)
    {
        m_program = program;
        // The child holds its end: once it has gone (to exec or exit), a read ends.
        ::close(m_handOver[1]);
        m_handOver[1] = -1;
        if (!m_unavailable.empty())
            return false;
        pollfd readable { m_handOver[0], POLLIN, 0 };
        if (::poll(&readable, 1, 60'000) <= 0)
            return false;
        int error = 0;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        iovec data { &error, sizeof error };
        msghdr message {};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(m_handOver[0], &message, MSG_CMSG_CLOEXEC) != sizeof error)
            return false;
        if (error != 0) {
            m_unavailable = std::string("the kernel gives no notification of a program's calls: ")
                + std::strerror(error);
            return false;
        }
        cmsghdr* rights = CMSG_FIRSTHDR(&message);
        if (!rights || rights->cmsg_type != SCM_RIGHTS)
            return false;
        std::memcpy(&m_listener, CMSG_DATA(rights), sizeof m_listener);
        m_answering = std::thread([this] { answer(); });
        return true;
    }

    /// Waits until a rename is held; false when the program ended first, `limit` passed, or
    /// its calls cannot be read (`unavailable`).
    bool waitUntilHeld(std::chrono::milliseconds limit = std::chrono::minutes(1))
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(
            lock, limit, [this] { return m_held || m_hasEnded || !m_unavailable.empty(); });
        return m_held.has_value();
    }

    /// The held rename; empty before one is held.
    Rename held() const
    {
        std::lock_guard lock(m_mutex);
        return m_held.value_or(Rename {});
    }

    /// Waits until the held call has been asked for again since it was held: a signal
    /// interrupted it, its handler ran on the held thread, and the call began anew. False when
    /// the program ended first or `limit` passed.
    bool waitUntilAskedAgain(std::chrono::milliseconds limit = std::chrono::minutes(1))
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, limit, [this] { return m_isAskedAgain || m_hasEnded; });
        return m_isAskedAgain;
    }

    /// Lets the held rename, and every later one, through.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_isReleased = true;
        for (auto id : m_waiting)
            letThrough(id);
        m_waiting.clear();
    }

    /// Why the gate cannot hold the program here; empty when it can.
    std::string unavailable() const
    {
        std::lock_guard lock(m_mutex);
        return m_unavailable;
    }

private:
    /// What one call asked: its number and arguments, which a call asked again repeats.
    struct Call {
        pid_t thread = 0;
        int number = 0;
        std::array<std::uint64_t, 6> arguments {};
        friend bool operator==(const Call&, const Call&) = default;
    };

    void answer()
    {
        while (true) {
            std::array<pollfd, 2> readable { { { m_listener, POLLIN, 0 },
                { m_ending[0], POLLIN, 0 } } };
            int ready = ::poll(readable.data(), readable.size(), 50);
            if (ready < 0 && errno != EINTR)
                return;
            if (readable[1].revents != 0)
                return;
            if (readable[0].revents & POLLIN)
                takeCall();
            else if (readable[0].revents & (POLLHUP | POLLERR) || hasProgramEnded()) {
                std::lock_guard lock(m_mutex);
                m_hasEnded = true;
                m_changed.notify_all();
                if (readable[0].revents != 0)
                    return;
            }
        }
    }

    void takeCall()
    {
        seccomp_notif request {};
        if (::ioctl(m_listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0)
            return; // Gone before it was taken: a killed thread.
        Call call { static_cast<pid_t>(request.pid), request.data.nr, {} };
        std::copy(
            std::begin(request.data.args), std::end(request.data.args), call.arguments.begin());
#ifdef __NR_rename
        // rename names two whole paths; renameat and renameat2 each name a folder too.
        bool isWhole = call.number == __NR_rename;
#else
        bool isWhole = false;
#endif
        Rename rename;
        rename.thread = call.thread;
        int failure = 0;
        if (!readName(call.thread, call.arguments[isWhole ? 0 : 1], rename.from)
            || !readName(call.thread, call.arguments[isWhole ? 1 : 3], rename.to))
            failure = errno;
        // What was read is the call's only while the call still waits: a thread that a signal
        // took out of it may have used that memory since (the call, asked again, comes anew).
        if (::ioctl(m_listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &request.id) != 0)
            return;
        if (failure != 0) {
            std::lock_guard lock(m_mutex);
            m_unavailable = std::string("the names a program renames cannot be read: ")
                + std::strerror(failure);
            m_isReleased = true;
            letThrough(request.id);
            m_changed.notify_all();
            return;
        }
        bool isHeld = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_isReleased) {
                letThrough(request.id);
                return;
            }
            if (m_held) {
                if (call == m_heldCall) {
                    m_isAskedAgain = true;
                    m_changed.notify_all();
                }
                m_waiting.push_back(request.id);
                return;
            }
        }
        isHeld = m_holdAt(rename);
        std::lock_guard lock(m_mutex);
        if (!isHeld || m_isReleased) {
            letThrough(request.id);
            return;
        }
        m_held = std::move(rename);
        m_heldCall = call;
        m_waiting.push_back(request.id);
        m_changed.notify_all();
    }

    /// Lets a waiting call go on as the program asked. One that is gone meanwhile (killed, or
    /// interrupted to be asked again) has nothing to let through.
    void letThrough(std::uint64_t id) const
    {
        seccomp_notif_resp response {};
        response.id = id;
        response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ::ioctl(m_listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
    }

    /// Reads the string at `address` in the memory of `thread`, a page at most at a time, as
    /// a string may end just before memory that cannot be read.
    static bool readName(pid_t thread, std::uint64_t address, std::string& name)
    {
        constexpr std::size_t page = 4096;
        constexpr std::size_t longest = 4096;
        name.clear();
        while (name.size() < longest) {
            char buffer[page];
            std::size_t length = page - address % page;
            iovec local { buffer, length };
            iovec remote { reinterpret_cast<void*>(address), length };
            auto count = ::process_vm_readv(thread, &local, 1, &remote, 1, 0);
            if (count <= 0)
                return false;
            auto read = std::string_view(buffer, static_cast<std::size_t>(count));
            auto end = read.find('\0');
            name.append(read.substr(0, end));
            if (end != std::string_view::npos)
                return true;
            address += static_cast<std::uint64_t>(count);
        }
        errno = ENAMETOOLONG;
        return false;
    }

    /// Whether the program has ended, reaped or not (its filter lets the listener know only
    /// once it is reaped).
    bool hasProgramEnded() const
    {
        siginfo_t status {};
        if (::waitid(P_PID, static_cast<id_t>(m_program), &status, WEXITED | WNOHANG | WNOWAIT)
            != 0)
            return errno == ECHILD;
        return status.si_pid == m_program;
    }

    Predicate m_holdAt;
    int m_handOver[2] = { -1, -1 };
    int m_ending[2] = { -1, -1 };
    int m_listener = -1;
    pid_t m_program = -1;
    std::thread m_answering;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Rename> m_held;
    Call m_heldCall;
    std::vector<std::uint64_t> m_waiting;
    bool m_isAskedAgain = false;
    bool m_isReleased = false;
    bool m_hasEnded = false;
    std::string m_unavailable;
};

} // namespace sorvik::testing
