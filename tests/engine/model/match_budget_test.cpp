/*
 * Checks that a MatchBudget, made current by a MatchBudget::Scope, stops a runaway backtracking
 * Regex match when its time runs out or its stop token fires. After giving up, the budget makes
 * every later search report no match and every replacing return its input unchanged. Scopes nest
 * and restore the outer budget when they end. A match with no budget current still ends. A last
 * test checks the result-size limit of Regex::replacing.
 */
#include "engine/model/match_budget.h"

#include "engine/model/regex.h"

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using namespace std::chrono_literals;

    /// An expression that backtracks for longer than anyone waits over `hopeless`, and never
    /// matches it.
    const Regex catastrophic = Regex::compile("(a|aa)*c");
    // Two hundred a's then "bc". The alternation (a|aa)* can split a run of a's in exponentially
    // many ways, and the search tries them before giving up.
    const std::string hopeless = std::string(200, 'a') + "bc";

    TEST(MatchBudget, AMatchThatRunsOutGivesUpAndSoDoesEveryMatchAfterIt)
    {
        MatchBudget budget(20ms);
        // Until scope is destroyed, MatchBudget::current() returns budget. Declaring the scope
        // after the budget makes it end first.
        MatchBudget::Scope scope(budget);
        EXPECT_FALSE(catastrophic.search(hopeless));
        EXPECT_TRUE(budget.hasGivenUp());

        // Nothing is left: even an expression that would match at once does not run.
        const Regex quick = Regex::compile("b");
        // Once given up, the budget stays given up, so even this trivial search fails and
        // replacing returns its input.
        EXPECT_FALSE(quick.search(hopeless));
        EXPECT_EQ(quick.replacing("abc", "X"), "abc");
    }

    TEST(MatchBudget, MatchesWithinItAreExactAndLeaveItUntouched)
    {
        MatchBudget budget;
        MatchBudget::Scope scope(budget);
        const Regex digits = Regex::compile("IMG_(\\d+)");
        for (int round = 0; round < 1000; ++round) {
            EXPECT_TRUE(digits.search("IMG_4821.jpg"));
            EXPECT_EQ(digits.replacing("IMG_4821 and IMG_7", "Photo $1"), "Photo 4821 and Photo 7");
        }
        // A thousand quick matches stay within the default budget, which therefore never gives up.
        EXPECT_FALSE(budget.hasGivenUp());
    }

    TEST(MatchBudget, ScopesNestAndOutsideThemAMatchHasALimitOfItsOwn)
    {
        EXPECT_EQ(MatchBudget::current(), nullptr);
        MatchBudget outer;
        {
            MatchBudget::Scope outerScope(outer);
            MatchBudget inner(10ms);
            {
                MatchBudget::Scope innerScope(inner);
                // The inner scope replaces the outer as current, and leaving it restores the
                // outer. The outer's time is untouched by the inner's failure, so "a+b" still
                // matches.
                EXPECT_EQ(MatchBudget::current(), &inner);
                EXPECT_FALSE(catastrophic.search(hopeless));
            }
            EXPECT_TRUE(inner.hasGivenUp());
            EXPECT_EQ(MatchBudget::current(), &outer);
            EXPECT_TRUE(Regex::compile("a+b").search(hopeless));
        }
        EXPECT_FALSE(outer.hasGivenUp());
        EXPECT_EQ(MatchBudget::current(), nullptr);
        // Without a budget the match still ends, as not matching.
        EXPECT_FALSE(catastrophic.search(hopeless));
        // With no budget, replacing ends as search does, unmatched, and returns the text
        // unchanged.
        EXPECT_EQ(catastrophic.replacing(hopeless, "X"), hopeless);
    }

    TEST(MatchBudget, AStopEndsAMatchThatHasTimeLeft)
    {
        // The budget has an hour, but the other thread requests a stop after about 50 ms. That
        // ends the match and gives the budget up just as running out of time would. The jthread
        // joins when the test ends.
        std::stop_source stop;
        // Time enough for this match to outlast the test's own limit many times over.
        MatchBudget budget(std::chrono::hours(1), stop.get_token());
        std::jthread stopper([&stop] {
            std::this_thread::sleep_for(50ms);
            stop.request_stop();
        });
        MatchBudget::Scope scope(budget);
        EXPECT_EQ(catastrophic.replacing(hopeless + hopeless, "X"), hopeless + hopeless);
        EXPECT_TRUE(budget.hasGivenUp());
        EXPECT_FALSE(Regex::compile("a").search("a"));
    }

    TEST(Regex, AReplacementPastItsLimitIsNotMadeWhole)
    {
        const Regex each = Regex::compile("a");
        std::string name(100, 'a');
        std::string whole = each.replacing(name, std::string(1000, 'b'));
        EXPECT_EQ(whole.size(), 100'000u);

        // The last argument caps the result's size. Replacing stops once the result passes 4096
        // bytes, so cut overshoots by less than one 1000-byte replacement and is a prefix of the
        // whole result.
        auto cut = each.replacing(name, std::string(1000, 'b'), Regex::Occurrence::all, 4096);
        EXPECT_GT(cut.size(), 4096u);
        EXPECT_LT(cut.size(), 4096u + 1000u + 1u);
        EXPECT_EQ(whole.substr(0, cut.size()), cut);
        // A result within its limit is whole.
        EXPECT_EQ(each.replacing("xax", "bb", Regex::Occurrence::all, 4), "xbbx");
        // replacingLiterally inserts "$0" as plain text, so two replacements fill the limit of 4
        // exactly and the result stays whole.
        EXPECT_EQ(each.replacingLiterally("aa", "$0", Regex::Occurrence::all, 4), "$0$0");
    }

} // namespace
} // namespace sorvik
