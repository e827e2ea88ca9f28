#pragma once

// A gate on the accesses to a file or folder, as fanotify lets a privileged process keep one:
// each access it reports waits until the test has looked, so that a program (or the test's own
// code) stands still at a known step. Tests skip, saying why, where fanotify cannot be had.

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

namespace sorvik::testing {

class FanotifyGate {
public:
    /// Holds the accesses `events` (such as FAN_OPEN_PERM, FAN_ACCESS_PERM, with
    /// FAN_EVENT_ON_CHILD for the files of a folder) to `path`: each goes on once `atAccess`
    /// has run, on the gate's own thread, with the process that asked.
    FanotifyGate(const std::filesystem::path& path, std::uint64_t events,
        std::function<void(pid_t)> atAccess)
        : m_atAccess(std::move(atAccess))
    {
        m_notifications = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        if (m_notifications < 0
            || ::fanotify_mark(m_notifications, FAN_MARK_ADD, events, AT_FDCWD, path.c_str()) != 0
            || ::pipe2(m_ending, O_CLOEXEC) != 0) {
            m_unavailable = std::string("fanotify: ") + std::strerror(errno);
            return;
        }
        m_answering = std::thread([this] { answer(); });
    }

    ~FanotifyGate()
    {
        if (m_answering.joinable()) {
            [[maybe_unused]] auto written = ::write(m_ending[1], "", 1);
            m_answering.join();
        }
        for (int descriptor : { m_notifications, m_ending[0], m_ending[1] }) {
            if (descriptor >= 0)
                ::close(descriptor);
        }
    }

    FanotifyGate(const FanotifyGate&) = delete;
    FanotifyGate& operator=(const FanotifyGate&) = delete;

    /// Why the gate cannot hold anything (fanotify needs CAP_SYS_ADMIN); empty when it can.
    const std::string& unavailable() const { return m_unavailable; }

private:
    void answer()
    {
        alignas(fanotify_event_metadata) char events[4096];
        while (true) {
            std::array<pollfd, 2> readable { { { m_notifications, POLLIN, 0 },
                { m_ending[0], POLLIN, 0 } } };
            if (::poll(readable.data(), readable.size(), -1) < 0 && errno != EINTR)
                return;
            if (readable[1].revents != 0)
                return;
            auto length = ::read(m_notifications, events, sizeof events);
            const auto* event = reinterpret_cast<const fanotify_event_metadata*>(events);
            for (; FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
                m_atAccess(event->pid);
                fanotify_response response { event->fd, FAN_ALLOW };
                [[maybe_unused]] auto written
                    = ::write(m_notifications, &response, sizeof response);
                if (event->fd >= 0)
                    ::close(event->fd);
            }
        }
    }

    std::function<void(pid_t)> m_atAccess;
    int m_notifications = -1;
    int m_ending[2] = { -1, -1 };
    std::string m_unavailable;
    std::thread m_answering;
};

} // namespace sorvik::testing
