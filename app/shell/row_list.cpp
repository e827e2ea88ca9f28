/*
 * Holds a scrolling column of widget rows. The constructor sets up an inner widget whose vertical
 * layout ends in a stretch. addRow inserts rows, and the optional divider lines between them, just
 * above that stretch, so rows stack from the top. clear removes and schedules deletion of every
 * row and line, leaving the stretch for the next rows.
 */
#include "app/shell/row_list.h"

#include "app/style/accessibility.h"

#include <QFrame>
#include <QVBoxLayout>

namespace sorvik {

RowList::RowList(const QString& name, QWidget* parent)
    : QScrollArea(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column = new QWidget(this);
    m_column->setObjectName(QStringLiteral("rows"));
    m_column->setBackgroundRole(QPalette::Base);
    m_column->setAutoFillBackground(true);
    setAccessibleRole(*m_column, QAccessible::List);
    m_column->setAccessibleName(name);
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addStretch(1);
    setWidget(m_column);
}

void RowList::clear()
{
    // Hidden at once so they vanish now, even though deletion waits.
    for (auto* row : m_rows) {
        m_layout->removeWidget(row);
        row->hide();
        // A row's own button may be what asked for the list to be made again.
        row->deleteLater();
    }
    for (auto* line : m_lines) {
        m_layout->removeWidget(line);
        line->hide();
        line->deleteLater();
    }
    m_rows.clear();
    m_lines.clear();
}

void RowList::addRow(QWidget* row, const QString& name)
{
    // Only rows after the first get a line above them, and setDividers affects only rows added
    // after it is called.
    if (m_dividers && !m_rows.empty()) {
        auto* line = new QFrame(m_column);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        // Inserting at count() - 1 keeps the stretch last.
        m_layout->insertWidget(m_layout->count() - 1, line);
        m_lines.push_back(line);
    }
    row->setParent(m_column);
    setAccessibleRole(*row, QAccessible::ListItem);
    row->setAccessibleName(name);
    m_layout->insertWidget(m_layout->count() - 1, row);
    row->show();
    m_rows.push_back(row);
}

} // namespace sorvik
