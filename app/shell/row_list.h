#pragma once

#include <QScrollArea>

#include <vector>

class QVBoxLayout;

namespace sorvik {

// A list whose rows are widgets of their own (a batch with its buttons, a folder with its
// Remove), for lists of at most some hundreds of rows. Unlike an item view holding widgets, it
// shows its rows to assistive tools and to the keyboard: a screen reader finds a list named as
// the list is, each row one item named by its text, and the row's labels and buttons inside
// it; Tab goes through the rows' controls in order, and the list scrolls to the control that
// takes the focus. It takes no focus itself, and looks as the desktop's lists do: rows stacked
// from the top on the list's base colour, in a frame.
class RowList : public QScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RowList)

public:
    /// A list that assistive tools call `name`.
    explicit RowList(const QString& name, QWidget* parent = nullptr);

    /// Draws a line between each row and the next.
    void setDividers(bool dividers) { m_dividers = dividers; }

    /// Removes every row (deleted once the events under way are done with).
    void clear();
    /// Adds `row` (taken over) below the others; `name` is what a screen reader reads for it.
    void addRow(QWidget* row, const QString& name);

    int count() const { return static_cast<int>(m_rows.size()); }
    /// The row at `index` (0 <= index < count()).
    QWidget* row(int index) const { return m_rows.at(static_cast<std::size_t>(index)); }

private:
    QWidget* m_column = nullptr;
    QVBoxLayout* m_layout = nullptr;
    std::vector<QWidget*> m_rows;
    /// The lines between rows, and what `clear` removes with them.
    std::vector<QWidget*> m_lines;
    bool m_dividers = false;
};

} // namespace sorvik
