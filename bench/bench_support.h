#pragma once

// What the benchmark programs share beside their scratch home: running the benchmarks the
// command line names, running and measuring the event loop, and a list of files to show.
#include "engine/model/file_item.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <time.h>

#include <benchmark/benchmark.h>

namespace sorvik::bench {

/// Runs the benchmarks the arguments select, once the program's application object exists;
/// the program's exit status (1 for an argument it does not know).
inline int runBenchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

/// Runs the event loop until `done` holds, then once more for the paints the last change asked
/// for.
inline void runUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

/// `count` items named like a camera's photos in "/photos", as a list holds them; no file of
/// them is on the disk.
inline std::vector<FileItem> photoItems(int count)
{
    std::vector<FileItem> items;
    for (int index = 0; index < count; ++index) {
        items.emplace_back(FileURL("/photos/IMG_" + std::to_string(index) + ".jpg"), true, Date(),
            Date(), 1000, index);
    }
    return items;
}

/// The longest time between two runs of a timer of `interval` milliseconds: how long the
/// thread's event loop could not answer while it ran.
class GapMeter {
public:
    explicit GapMeter(int interval)
    {
        m_timer.setInterval(interval);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { note(); });
    }
    GapMeter(const GapMeter&) = delete;
    GapMeter& operator=(const GapMeter&) = delete;

    void start()
    {
        m_longest = 0;
        m_longestWork = 0;
        m_clock.start();
        m_last = 0;
        m_lastWork = threadTime();
        m_timer.start();
    }
    /// The longest gap since `start`, in nanoseconds, the one up to now among them: the work
    /// measured often ends inside the last event.
    qint64 stop()
    {
        note();
        m_timer.stop();
        return m_longest;
    }
    /// Of the longest gap, the time the thread itself worked, in nanoseconds: the rest it
    /// waited for a processor (on a busy computer) or for the disk.
    qint64 longestWork() const { return m_longestWork; }

private:
    static qint64 threadTime()
    {
        timespec now {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    void note()
    {
        auto now = m_clock.nsecsElapsed();
        auto work = threadTime();
        if (now - m_last > m_longest) {
            m_longest = now - m_last;
            m_longestWork = work - m_lastWork;
        }
        m_last = now;
        m_lastWork = work;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastWork = 0;
    qint64 m_longest = 0;
    qint64 m_longestWork = 0;
};

} // namespace sorvik::bench
