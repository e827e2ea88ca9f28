/*
 * Tests CardBand's layout arithmetic against five shared card heights and the tops derived from
 * them. tops stacks cards with their spacing and adds one end entry; distanceToView measures a
 * card's gap to a view; nearest picks the range of cards kept around a view; byDistance orders a
 * range nearest first; placeAt gives where a drop goes.
 */
#include "app/rules/panels/card_band.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    // Five cards of 100, 50, 200, 100 and 50 with 10 after each: tops 0, 110, 170, 380, 490.
    const std::vector<int> heights { 100, 50, 200, 100, 50 };
    // Six entries: the five tops and 550, where a sixth card would start (490 + 50 + 10).
    const std::vector<int> tops = CardBand::tops(heights, 10);

    TEST(CardBand, TopsStackEachCardAfterTheLastWithItsSpacing)
    {
        EXPECT_EQ(tops, (std::vector<int> { 0, 110, 170, 380, 490, 550 }));
        // With no cards the one end entry, at 0, remains.
        EXPECT_EQ(CardBand::tops({}, 10), std::vector<int> { 0 });
    }

    TEST(CardBand, ACardInViewIsAtNoDistanceAndOthersAtTheirGap)
    {
        struct Case {
            int top;
            int height;
            int expected;
        };
        // The view from 100 up to 300.
        const std::vector<Case> cases {
            { 0, 100, 0 }, // ends where the view starts
            { 0, 101, 0 }, // reaches one row into it
            { 0, 40, 60 }, { 150, 10, 0 }, { 299, 100, 0 },
            { 300, 100, 0 }, // starts where the view ends
            { 350, 100, 50 }, { 50, 400, 0 }, // taller than the view around it
        };
        for (const auto& [top, height, expected] : cases) {
            SCOPED_TRACE(std::to_string(top) + "+" + std::to_string(height));
            // A card touching an edge of the view counts as in it. Otherwise the result is the gap
            // to the nearer edge, as 350 − 300 = 50 for the card below.
            EXPECT_EQ(CardBand::distanceToView(top, height, 100, 300), expected);
        }
    }

    TEST(CardBand, TheBandIsTheCardsInViewThenTheNearestUpToTheLimit)
    {
        struct Case {
            const char* name;
            int viewTop;
            int viewBottom;
            std::size_t limit;
            CardBand::Range expected;
        };
        // Cards in view stay in the range past the limit: 0 to 600 keeps all five at limit 2, and
        // limit 0 still keeps card 2. The view 101 to 109 lies 1 from card 0 and 1 from card 1 and
        // takes the upper.
        const std::vector<Case> cases {
            { "the top, room for two", 0, 120, 2, { 0, 2 } },
            { "the top, room for all", 0, 120, 10, { 0, 5 } },
            { "the middle card alone", 200, 300, 1, { 2, 3 } },
            // Card 1 ends 30 above the view, card 3 starts 80 below it.
            { "the nearer neighbour first", 190, 300, 2, { 1, 3 } },
            { "then the other", 190, 300, 3, { 1, 4 } },
            { "more in view than the limit", 0, 600, 2, { 0, 5 } },
            { "a view in the spacing between two", 101, 109, 1, { 0, 1 } },
            { "below the last card", 900, 1000, 2, { 3, 5 } },
            { "above the first card", -500, -100, 2, { 0, 2 } },
            { "no card wanted", 200, 300, 0, { 2, 3 } },
        };
        for (const auto& [name, viewTop, viewBottom, limit, expected] : cases) {
            SCOPED_TRACE(name);
            EXPECT_EQ(CardBand::nearest(tops, heights, viewTop, viewBottom, limit), expected);
        }
        // With no cards the range is empty.
        EXPECT_EQ(CardBand::nearest(CardBand::tops({}, 10), {}, 0, 100, 5), (CardBand::Range {}));
    }

    TEST(CardBand, CardsAreMadeNearestTheViewFirstTheUpperOfTwoAsNear)
    {
        // The view from 140 to 150: card 1 in it, card 0 40 above, card 2 20 below.
        EXPECT_EQ(CardBand::byDistance(tops, heights, { 0, 5 }, 140, 150),
            (std::vector<std::size_t> { 1, 2, 0, 3, 4 }));
        // Card 1 and card 2 as near, 5 above and 5 below.
        EXPECT_EQ(CardBand::byDistance(tops, heights, { 1, 3 }, 165, 165),
            (std::vector<std::size_t> { 1, 2 }));
        // Only the given range is ordered: from the view 0 to 10, card 3 is 370 away and card 4
        // 480.
        EXPECT_EQ(CardBand::byDistance(tops, heights, { 3, 5 }, 0, 10),
            (std::vector<std::size_t> { 3, 4 }));
    }

    TEST(CardBand, ADropGoesBeforeTheFirstCardWhoseMiddleIsBelowIt)
    {
        // Each middle is its card's top plus (height − 1) / 2 rounded down: 0 + 99/2 = 49, 110 +
        // 49/2 = 134. A y equal to a middle already goes after that card.
        struct Case {
            int y;
            std::size_t expected;
        };
        // Middles at 49, 134, 269, 429 and 514.
        const std::vector<Case> cases {
            { -20, 0 },
            { 48, 0 },
            { 49, 1 },
            { 120, 1 },
            { 134, 2 },
            { 268, 2 },
            { 300, 3 },
            { 513, 4 },
            { 514, 5 },
            { 2000, 5 },
        };
        for (const auto& [y, expected] : cases) {
            SCOPED_TRACE(y);
            EXPECT_EQ(CardBand::placeAt(tops, heights, y), expected);
        }
        // With no cards every drop goes to 0.
        EXPECT_EQ(CardBand::placeAt(CardBand::tops({}, 10), {}, 50), 0u);
    }

} // namespace
} // namespace sorvik
