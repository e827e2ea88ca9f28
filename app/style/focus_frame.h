#pragma once

#include <QStyledItemDelegate>

class QPainter;

namespace sorvik {

/// Frames the current cell of a list or table that has the focus, so that the keyboard user
/// sees which cell a key acts on: a rounded line in the accent colour (the palette's
/// Highlight), drawn in the selected text's colour on a selected row, whose own colour is the
/// accent. Nothing is drawn for a cell without the focus.
void paintFocusFrame(QPainter& painter, const QStyleOptionViewItem& option);

/// Draws cells as the style does, with `paintFocusFrame` in place of the style's own focus
/// frame, which the desktop's styles draw faint or in the selection's colour, so that it
/// vanishes on a selected row.
class FocusFrameDelegate : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FocusFrameDelegate)

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
        const QModelIndex& index) const override;

protected:
    /// `option` without the focus, for drawing the cell under the frame.
    static QStyleOptionViewItem withoutFocus(const QStyleOptionViewItem& option);
};

} // namespace sorvik
