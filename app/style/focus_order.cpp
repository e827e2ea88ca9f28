#include "app/style/focus_order.h"

#include <QLayout>
#include <QWidget>

#include <algorithm>
#include <unordered_set>

namespace sorvik {

namespace {

    /// The widgets of `layout` and of the layouts inside it, in the order it holds them.
    void addLayoutWidgets(const QLayout& layout, std::vector<QWidget*>& widgets)
    {
        for (int index = 0; index < layout.count(); ++index) {
            auto* item = layout.itemAt(index);
            if (!item)
                continue;
            if (auto* widget = item->widget())
                widgets.push_back(widget);
            else if (auto* inner = item->layout())
                addLayoutWidgets(*inner, widgets);
        }
    }

    /// The child widgets of `parent` in the order it shows them: those its layout holds first,
    /// in the layout's order, then the others by their place.
    std::vector<QWidget*> shownOrder(const QWidget& parent)
    {
        std::vector<QWidget*> ordered;
        if (parent.children().isEmpty())
            return ordered;
        if (auto* layout = parent.layout())
            addLayoutWidgets(*layout, ordered);
        std::erase_if(ordered, [&](QWidget* widget) { return widget->parentWidget() != &parent; });
        std::unordered_set<QWidget*> inLayout(ordered.begin(), ordered.end());
        std::vector<QWidget*> placed;
        for (auto* object : parent.children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (child && !child->isWindow() && !inLayout.contains(child))
                placed.push_back(child);
        }
        std::stable_sort(placed.begin(), placed.end(), [](QWidget* first, QWidget* second) {
            auto a = first->geometry().topLeft();
            auto b = second->geometry().topLeft();
            return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
        });
        ordered.insert(ordered.end(), placed.begin(), placed.end());
        return ordered;
    }

    /// Whether Tab may go to `widget` or into it, its parent being shown and enabled.
    bool isReachable(const QWidget& widget)
    {
        return !widget.isWindow() && !widget.isHidden() && widget.isEnabled();
    }

    bool isStop(const QWidget& widget)
    {
        return (widget.focusPolicy() & Qt::TabFocus) && !widget.focusProxy();
    }

    /// Whether Tab goes into `widget` for controls of its own: a control made of controls (a
    /// spin box and its field) is one stop, while a list or a scrolled area may hold controls.
    bool holdsStops(const QWidget& widget)
    {
        return !isStop(widget) || widget.inherits("QAbstractScrollArea");
    }

    void addStops(const QWidget& parent, std::vector<QWidget*>& stops)
    {
        for (auto* child : shownOrder(parent)) {
            if (!isReachable(*child))
                continue;
            if (isStop(*child))
                stops.push_back(child);
            if (holdsStops(*child))
                addStops(*child, stops);
        }
    }

    QWidget* edgeStop(QWidget& widget, bool forward);

    /// The first stop among what `container` holds, in the order shown (the last when
    /// `forward` is false); null when there is none.
    QWidget* edgeStopWithin(const QWidget& container, bool forward)
    {
        auto children = shownOrder(container);
        if (!forward)
            std::reverse(children.begin(), children.end());
        for (auto* child : children) {
            if (!isReachable(*child))
                continue;
            if (auto* found = edgeStop(*child, forward))
                return found;
        }
        return nullptr;
    }

    /// The first stop of `widget` and what it holds, in the order shown (the last when
    /// `forward` is false); null when there is none. A stop comes before what it holds.
    QWidget* edgeStop(QWidget& widget, bool forward)
    {
        if (forward && isStop(widget))
            return &widget;
        if (holdsStops(widget)) {
            if (auto* found = edgeStopWithin(widget, forward))
                return found;
        }
        return !forward && isStop(widget) ? &widget : nullptr;
    }

    /// Where Tab starts from for `widget`, the focus widget: the control it is part of when it
    /// is a part of one (the field of a spin box).
    QWidget* startOf(QWidget* widget, const QWidget& window)
    {
        QWidget* start = widget;
        for (auto* candidate = widget; candidate && candidate != &window;
             candidate = candidate->parentWidget()) {
            if (isStop(*candidate) && !holdsStops(*candidate))
                start = candidate;
        }
        return start;
    }

    /// The stop after `from` (before it when `forward` is false) in `window`, going round;
    /// found from `from` outwards, so that a press looks at the controls near it and not at
    /// every control of the window.
    QWidget* stopBeside(QWidget& window, QWidget* from, bool forward)
    {
        // `from` is in the window and is not the window.
        // What `from` holds comes right after it.
        if (forward && from && holdsStops(*from)) {
            if (auto* found = edgeStopWithin(*from, true))
                return found;
        }
        for (auto* node = from; node && node != &window; node = node->parentWidget()) {
            auto* parent = node->parentWidget();
            if (!parent)
                break;
            auto siblings = shownOrder(*parent);
            auto place = std::find(siblings.begin(), siblings.end(), node);
            if (place != siblings.end()) {
                if (forward) {
                    for (auto next = place + 1; next != siblings.end(); ++next) {
                        if (!isReachable(**next))
                            continue;
                        if (auto* found = edgeStop(**next, true))
                            return found;
                    }
                } else {
                    for (auto next = place; next != siblings.begin();) {
                        --next;
                        if (!isReachable(**next))
                            continue;
                        if (auto* found = edgeStop(**next, false))
                            return found;
                    }
                }
            }
            // Backwards, a container that is a stop of its own comes before what it holds.
            if (!forward && parent != &window && isStop(*parent))
                return parent;
        }
        // Round from the last control to the first, or from the first to the last.
        return edgeStopWithin(window, forward);
    }

} // namespace

std::vector<QWidget*> tabStops(const QWidget& window)
{
    std::vector<QWidget*> stops;
    addStops(window, stops);
    return stops;
}

bool focusNextInOrder(QWidget& window, bool next)
{
    auto* focus = window.focusWidget();
    auto* stop = focus && window.isAncestorOf(focus)
        ? stopBeside(window, startOf(focus, window), next)
        : edgeStopWithin(window, next);
    if (!stop)
        return false;
    stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace sorvik
