#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>

namespace sorvik {

/// The time that matching regular expressions may take for one file, across every rule and
/// condition of a stack, however many there are.
///
/// Expressions come from strangers (presets shared on the web) and some backtrack for longer
/// than anyone will wait: a limit per match still lets a stack of thousands of them take
/// minutes over one name. A budget is made for each file and put in force on the planning
/// thread with a `Scope`; every match of a `Regex` on that thread then draws on it, the time
/// each one takes being counted (on the coarse monotonic clock, cheap enough to read around
/// every match and, over many matches, as exact as a fine one). A match that would go past
/// what is left gives up, and so does every match after it; the budget remembers that one
/// did, so that the file's row can say its name could not be decided instead of passing a
/// half-matched name for a finished one. A stop request ends a match at once too.
/// Outside every scope, a match has a limit of its own (`Regex`).
class MatchBudget {
public:
    /// What the matching for one file may take in all.
    static constexpr std::chrono::milliseconds perFile { 100 };

    explicit MatchBudget(
        std::chrono::nanoseconds allowance = perFile, std::stop_token stop = std::stop_token());

    MatchBudget(const MatchBudget&) = delete;
    MatchBudget& operator=(const MatchBudget&) = delete;

    /// Whether a match gave up since the budget was made: it ran out of time, was stopped, or
    /// could not be decided for another reason (such as the stack limit of `Regex`).
    bool hasGivenUp() const { return m_hasGivenUp; }

    /// Puts a budget in force on this thread for the scope's life. Scopes nest: the one made
    /// last is in force until it ends.
    class Scope {
    public:
        explicit Scope(MatchBudget& budget);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        MatchBudget* m_outer;
    };

    /// The budget in force on this thread, or null.
    static MatchBudget* current();

    /// For `Regex`: a match is about to run. False when nothing is left (or a stop was
    /// requested): the match must not run, and counts as given up.
    bool beginMatch();
    /// For `Regex`, while a match runs: whether it may go on.
    bool mayContinue();
    /// For `Regex`: the match begun last has ended, and whether it gave up.
    void endMatch(bool gaveUp);

private:
    static std::int64_t now();

    std::int64_t m_left;
    std::int64_t m_matchStart = 0;
    std::stop_token m_stop;
    bool m_hasGivenUp = false;
};

} // namespace sorvik
