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
        if (auto* layout = parent.layout())
            addLayoutWidgets(*layout, ordered);
        std::erase_if(ordered, [&](QWidget* widget) { return widget->parentWidget() != &parent; });
        std::unordered_set<QWidget*> inLayout(ordered.begin(), ordered.end());
        std::vector<QWidget*> placed;
        for (auto* child : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isWindow() && !inLayout.contains(child))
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

    bool isStop(const QWidget& widget)
    {
        return (widget.focusPolicy() & Qt::TabFocus) && !widget.focusProxy();
    }

    void addStops(const QWidget& window, const QWidget& parent, std::vector<QWidget*>& stops)
    {
        for (auto* child : shownOrder(parent)) {
            if (!child->isVisibleTo(&window) || !child->isEnabled())
                continue;
            if (isStop(*child)) {
                stops.push_back(child);
                // A control made of controls (a spin box and its field) is one stop; a list or
                // a scrolled area may hold controls of its own.
                if (!child->inherits("QAbstractScrollArea"))
                    continue;
            }
            addStops(window, *child, stops);
        }
    }

    /// The stop that stands for `widget`: itself, the control it is part of, or the one whose
    /// focus it takes.
    QWidget* stopOf(QWidget* widget, const std::vector<QWidget*>& stops)
    {
        for (auto* candidate = widget; candidate && !candidate->isWindow();
             candidate = candidate->parentWidget()) {
            if (std::find(stops.begin(), stops.end(), candidate) != stops.end())
                return candidate;
        }
        for (auto* stop : stops) {
            if (stop->focusProxy() == widget)
                return stop;
        }
        return nullptr;
    }

} // namespace

std::vector<QWidget*> tabStops(const QWidget& window)
{
    std::vector<QWidget*> stops;
    addStops(window, window, stops);
    return stops;
}

bool focusNextInOrder(QWidget& window, bool next)
{
    auto stops = tabStops(window);
    if (stops.empty())
        return false;
    auto* current = stopOf(window.focusWidget(), stops);
    auto place = std::find(stops.begin(), stops.end(), current);
    std::size_t index = 0;
    if (place == stops.end())
        index = next ? 0 : stops.size() - 1;
    else if (next)
        index = (std::size_t(place - stops.begin()) + 1) % stops.size();
    else
        index = (std::size_t(place - stops.begin()) + stops.size() - 1) % stops.size();
    stops[index]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace sorvik
