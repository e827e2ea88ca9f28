/*
 * Marks the widget as a notification once and keeps it hidden; each say sets its name to the text
 * and sends its show event.
 */
#include "app/style/announcer.h"

#include "app/style/accessibility.h"

namespace sorvik {

Announcer::Announcer(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("announcer"));
    setAccessibleRole(*this, QAccessible::Notification);
    hide();
}

void Announcer::say(const QString& text)
{
    setAccessibleName(text);
    announce(*this);
}

} // namespace sorvik
