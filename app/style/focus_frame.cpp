/*
 * Draws each cell through the style with the focus state cleared, then draws a rounded frame of
 * its own over it, so that the style's own focus frame is not drawn beneath it.
 */
#include "app/style/focus_frame.h"

#include <QPainter>
#include <QPainterPath>

namespace sorvik {

namespace {

    constexpr qreal frameWidth = 2.0;
    constexpr qreal frameRadius = 3.0;

} // namespace

void paintFocusFrame(QPainter& painter, const QStyleOptionViewItem& option)
{
    if (!(option.state & QStyle::State_HasFocus))
        return;
    auto group = (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    bool selected = option.state & QStyle::State_Selected;
    auto colour
        = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Highlight);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, frameWidth));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the path, so half its width plus one keeps the whole line inside the
    // cell: with a width of 2 the rectangle is drawn 2 in from each edge.
    auto inset = frameWidth / 2 + 1;
    painter.drawRoundedRect(
        QRectF(option.rect).adjusted(inset, inset, -inset, -inset), frameRadius, frameRadius);
    painter.restore();
}

QStyleOptionViewItem FocusFrameDelegate::withoutFocus(const QStyleOptionViewItem& option)
{
    auto plain = option;
    plain.state &= ~QStyle::State_HasFocus;
    return plain;
}

void FocusFrameDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The frame is given the original option, which still has the focus flag; the copy without it
    // serves only the cell beneath.
    QStyledItemDelegate::paint(painter, withoutFocus(option), index);
    paintFocusFrame(*painter, option);
}

} // namespace sorvik
