#pragma once

#include <vector>

class QWidget;

// Tab in the order a window shows its controls, however late they were made.
//
// Qt goes round a window's controls in the order they were created, and puts a control made
// after the window was built (a rule's card, a row of a list, the editor a card opens) at the
// end of that round, wherever it shows. The windows whose content grows as they are used go
// round in the order of their layouts instead: a container's controls in the order its layout
// holds them (a row of a form, a line of a stack, from the top and from the left), a control
// outside any layout by its place, top to bottom then left to right; a container's own
// controls before the next container's. Only what can take the focus now counts: shown,
// enabled, reached by Tab. A press looks from the control that has the focus outwards, at the
// controls beside it, so that it costs the same in a window of a thousand rule cards as in an
// empty one.
namespace sorvik {

/// The controls of `window` that Tab reaches now, in the order it shows them.
std::vector<QWidget*> tabStops(const QWidget& window);

/// Moves the focus of `window` to the next control in that order (the previous one when
/// `next` is false) from the one that has it, round from the last to the first; false when
/// no control takes the focus. A window calls it from its `focusNextPrevChild`.
bool focusNextInOrder(QWidget& window, bool next);

} // namespace sorvik
