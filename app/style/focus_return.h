#pragma once

#include <QPointer>
#include <QWidget>

namespace sorvik {

// Where the focus was in a window before a dialog or a sheet opened over it, so that closing
// the dialog brings it back: the window is made the active one again (a window manager may
// otherwise leave no window active, and keys then reach nothing) and the control that had
// the focus has it again, or the window itself when that one is gone or hidden. Where the
// window gave the focus to another of its controls meanwhile (a rule the dialog added), the
// focus stays there.
class FocusReturn {
public:
    /// Remembers the focus of `window` (null: nothing to return to).
    explicit FocusReturn(QWidget* window);

    /// Makes the window the active one and gives the focus back; `instead`, when given and
    /// able to take the focus, gets it in place of the control that had it.
    void restore(QWidget* instead = nullptr) const;

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focus;
};

} // namespace sorvik
