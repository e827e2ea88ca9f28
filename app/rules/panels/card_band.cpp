/*
 * Does the rule column's layout arithmetic on plain integer vectors. `tops` is a running sum of
 * heights with spacing after each card. The binary searches rely on tops rising with the index.
 * `nearest` takes the cards that overlap the view and widens that run toward the limit,
 * `byDistance` orders a run for making, and `placeAt` turns a y position into an insertion place.
 */
#include "app/rules/panels/card_band.h"

#include <algorithm>
#include <numeric>

namespace sorvik::CardBand {

namespace {

    // The result is one past the card's last row.
    int bottomOf(const std::vector<int>& tops, const std::vector<int>& heights, std::size_t index)
    {
        return tops[index] + heights[index];
    }

    /// The first index in [0, count) for which `isPast` holds, `count` when none; `isPast`
    /// holds for every index after the first one it holds for.
    template <class Predicate> std::size_t firstWhere(std::size_t count, Predicate isPast)
    {
        std::size_t low = 0;
        std::size_t high = count;
        while (low < high) {
            // Computing the middle this way keeps `low + high` from overflowing.
            auto middle = low + (high - low) / 2;
            if (isPast(middle))
                high = middle;
            else
                low = middle + 1;
        }
        return low;
    }

} // namespace

// For example, heights {40, 60} with spacing 8 give {0, 48, 116}.
std::vector<int> tops(const std::vector<int>& heights, int spacing)
{
    std::vector<int> result(heights.size() + 1, 0);
    for (std::size_t index = 0; index < heights.size(); ++index)
        result[index + 1] = result[index] + heights[index] + spacing;
    return result;
}

// For example, a card at 0 that is 40 high, with the view [50, 150), is 10 away. A card ending
// exactly at `viewTop` is 0 away.
int distanceToView(int top, int height, int viewTop, int viewBottom)
{
    if (top + height <= viewTop)
        return viewTop - (top + height);
    if (top >= viewBottom)
        return top - viewBottom;
    return 0;
}

Range nearest(const std::vector<int>& tops, const std::vector<int>& heights, int viewTop,
    int viewBottom, std::size_t limit)
{
    auto count = heights.size();
    auto first = firstWhere(
        count, [&](std::size_t index) { return bottomOf(tops, heights, index) > viewTop; });
    // Between `first` and `last` lie the cards that overlap the view. With the view past the end
    // both equal `count`, and `std::max` keeps the range from being reversed.
    auto last = firstWhere(count, [&](std::size_t index) { return tops[index] >= viewBottom; });
    Range range { first, std::max(first, last) };
    auto distance = [&](std::size_t index) {
        return distanceToView(tops[index], heights[index], viewTop, viewBottom);
    };
    // Each step takes one card from the nearer side, and a tie goes to the card above. The loop
    // stops at the limit or when every card is taken.
    while (range.size() < limit && (range.begin > 0 || range.end < count)) {
        bool above = range.begin > 0
            && (range.end == count || distance(range.begin - 1) <= distance(range.end));
        if (above)
            --range.begin;
        else
            ++range.end;
    }
    return range;
}

std::vector<std::size_t> byDistance(const std::vector<int>& tops, const std::vector<int>& heights,
    Range range, int viewTop, int viewBottom)
{
    std::vector<std::size_t> order(range.size());
    std::iota(order.begin(), order.end(), range.begin);
    // The stable sort keeps equally near cards in index order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
        return distanceToView(tops[left], heights[left], viewTop, viewBottom)
            < distanceToView(tops[right], heights[right], viewTop, viewBottom);
    });
    return order;
}

// For example, a card at 0 that is 40 high has its middle at row 19. At y 19 the place is after
// it; at y 18 it is before it.
std::size_t placeAt(const std::vector<int>& tops, const std::vector<int>& heights, int y)
{
    // The middle as a widget's rectangle has it: its last row is top + height - 1.
    return firstWhere(heights.size(),
        [&](std::size_t index) { return tops[index] + (heights[index] - 1) / 2 > y; });
}

} // namespace sorvik::CardBand
