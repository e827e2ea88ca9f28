#include "app/style/focus_return.h"

#include <QApplication>
#include <QTimer>

namespace sorvik {

namespace {

    /// Longer than Qt waits for a window's focus after another's loss of it.
    constexpr int settleMilliseconds = 700;

    bool canTakeFocus(const QWidget* widget)
    {
        return widget && widget->isVisible() && widget->isEnabled()
            && widget->focusPolicy() != Qt::NoFocus;
    }

} // namespace

FocusReturn::FocusReturn(QWidget* window)
    : m_window(window ? window->window() : nullptr)
    , m_focus(m_window ? m_window->focusWidget() : nullptr)
{
}

void FocusReturn::restore(QWidget* instead) const
{
    if (!m_window || !m_window->isVisible())
        return;
    m_window->activateWindow();
    // Qt may yet take the dialog's going for the end of the program's focus (it does when the
    // window manager tells of the window's focus before the dialog's loss of it), and leave
    // no window active although the window has the keyboard: keys would then reach nothing.
    // The window is made the active one again then.
    QTimer::singleShot(settleMilliseconds, m_window, [window = m_window] {
        if (window && window->isVisible() && !QApplication::activeWindow())
            QApplication::setActiveWindow(window);
    });
    if (canTakeFocus(instead)) {
        instead->setFocus(Qt::OtherFocusReason);
        return;
    }
    // What the dialog did may have put the focus elsewhere in the window (on the rule it
    // added): it stays there.
    auto* current = m_window->focusWidget();
    if (current && current != m_focus && canTakeFocus(current))
        current->setFocus(Qt::OtherFocusReason);
    else if (canTakeFocus(m_focus) && m_focus->window() == m_window)
        m_focus->setFocus(Qt::OtherFocusReason);
    else
        m_window->setFocus(Qt::OtherFocusReason);
}

} // namespace sorvik
