/*
 * Drives the presenter from two triggers: the change signals passed to `follow` and the window's
 * Show event. Both lead into `present`, which opens at most one sheet and queues itself again when
 * that sheet finishes.
 */
#include "app/rules/panels/sheet_presenter.h"

#include "app/style/focus_return.h"

#include <QDialog>
#include <QEvent>
#include <QWidget>

namespace sorvik {

SheetPresenter::SheetPresenter(QWidget& window, QObject* parent)
    : QObject(parent)
    , m_window(window)
{
    m_window.installEventFilter(this);
}

void SheetPresenter::present()
{
    // While a sheet is open or the window is hidden, nothing opens; the Show filter or the
    // finished handler calls again later.
    if (m_current || !m_window.isVisible())
        return;
    for (std::size_t index = 0; index < m_sheets.size(); ++index) {
        if (!m_sheets[index].isRaised())
            continue;
        // When `make` returns null, the scan stops, so any later raised sheet waits for the next
        // call.
        auto* sheet = m_sheets[index].make(&m_window);
        if (!sheet)
            return;
        m_current = sheet;
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        connect(
            sheet, &QDialog::finished, this, [this, sheet, index, focus = FocusReturn(&m_window)] {
                // Only the current sheet clears the pointer, so a stale finish from another sheet
                // leaves it alone.
                if (m_current == sheet)
                    m_current = nullptr;
                focus.restore();
                m_sheets[index].lower();
                // The next raised sheet opens once this one is gone from the screen.
                QMetaObject::invokeMethod(this, &SheetPresenter::present, Qt::QueuedConnection);
            });
        sheet->open();
        return;
    }
}

bool SheetPresenter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_window && event->type() == QEvent::Show)
        QMetaObject::invokeMethod(this, &SheetPresenter::present, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

} // namespace sorvik
