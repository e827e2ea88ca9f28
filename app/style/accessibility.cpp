#include "app/style/accessibility.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

namespace sorvik {

namespace {

    constexpr const char* roleProperty = "sorvikAccessibleRole";

    QAccessibleInterface* roleFactory(const QString&, QObject* object)
    {
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget)
            return nullptr;
        auto role = widget->property(roleProperty);
        if (!role.isValid())
            return nullptr;
        return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
    }

} // namespace

void setAccessibleRole(QWidget& widget, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    (void)installed;
    widget.setProperty(roleProperty, static_cast<int>(role));
    // Qt keeps the description it made of a widget; one made before the role was given (a
    // screen reader asked about the widget as it was made) is let go, and the next question
    // gets the role.
    auto* existing = QAccessible::queryAccessibleInterface(&widget);
    if (existing && existing->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

void nameChoices(QComboBox& picker, const QString& name)
{
    picker.setAccessibleName(name);
    picker.view()->setAccessibleName(name);
}

void nameClearButton(QLineEdit& field, const QString& name)
{
    for (auto* button : field.findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        button->setAccessibleName(name);
}

void announce(QWidget& notification)
{
    QAccessibleEvent shown(&notification, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

} // namespace sorvik
