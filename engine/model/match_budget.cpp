#include "engine/model/match_budget.h"

#include <time.h>

namespace sorvik {

namespace {

    thread_local MatchBudget* inForce = nullptr;

} // namespace

MatchBudget::MatchBudget(std::chrono::nanoseconds allowance, std::stop_token stop)
    : m_left(allowance.count())
    , m_stop(std::move(stop))
{
}

MatchBudget::Scope::Scope(MatchBudget& budget)
    : m_outer(inForce)
{
    inForce = &budget;
}

MatchBudget::Scope::~Scope() { inForce = m_outer; }

MatchBudget* MatchBudget::current() { return inForce; }

std::int64_t MatchBudget::now()
{
    // A few nanoseconds to read, to a few milliseconds: a match shorter than that is counted
    // as the clock's step when one falls inside it, and as nothing otherwise, which comes to
    // its true length on average.
    timespec time {};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &time);
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

bool MatchBudget::beginMatch()
{
    if (m_left <= 0 || m_stop.stop_requested()) {
        m_hasGivenUp = true;
        return false;
    }
    m_matchStart = now();
    return true;
}

bool MatchBudget::mayContinue()
{
    return now() - m_matchStart < m_left && !m_stop.stop_requested();
}

void MatchBudget::endMatch(bool gaveUp)
{
    m_left -= now() - m_matchStart;
    if (gaveUp) {
        m_hasGivenUp = true;
        // What one match left unfinished, no later one may take up.
        m_left = 0;
    }
}

} // namespace sorvik
