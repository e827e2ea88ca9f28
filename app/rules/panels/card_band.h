#pragma once

#include <cstddef>
#include <vector>

// Where the cards of a long column stand, and which of them to keep as widgets: the arithmetic
// of the rule column, apart from its widgets. Cards are stacked from the top with a fixed
// spacing after each; a card that is not made yet counts with the height it is expected to
// have. The band is the run of cards nearest the part of the column in view: every card in
// view, then the nearest ones above and below, one at a time, up to a limit.
namespace sorvik::CardBand {

/// A run of cards, from `begin` up to but not including `end`.
struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;

    std::size_t size() const { return end - begin; }
    bool contains(std::size_t index) const { return index >= begin && index < end; }

    friend bool operator==(const Range&, const Range&) = default;
};

/// The top of each card of `heights` stacked from 0 with `spacing` after each card, and one
/// more entry: where a card after the last would stand.
std::vector<int> tops(const std::vector<int>& heights, int spacing);

/// How far the card at `top`, `height` high, stands from the view `[viewTop, viewBottom)`:
/// 0 when some of it is in view.
int distanceToView(int top, int height, int viewTop, int viewBottom);

/// The run of at most `limit` cards nearest the view (more only when more are in view at
/// once): the cards in view, then the nearer of the next card above and the next below, until
/// the limit. `tops` is what `tops` gives for `heights`. A view below the last card comes
/// down to the cards at the end, one above the first to those at the start.
Range nearest(const std::vector<int>& tops, const std::vector<int>& heights, int viewTop,
    int viewBottom, std::size_t limit);

/// The cards of `range` nearest the view first, the upper of two as near.
std::vector<std::size_t> byDistance(const std::vector<int>& tops, const std::vector<int>& heights,
    Range range, int viewTop, int viewBottom);

/// The place (0 to the number of cards) before the first card whose middle lies below `y`.
std::size_t placeAt(const std::vector<int>& tops, const std::vector<int>& heights, int y);

} // namespace sorvik::CardBand
