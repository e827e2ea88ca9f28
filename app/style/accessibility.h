#pragma once

#include <QAccessible>

class QComboBox;
class QLineEdit;
class QWidget;

// What assistive tools are told about a widget beyond its own name and description.
//
// Qt chooses the role of a widget by its class: a plain QWidget is a "filler" to a screen
// reader, however it stands on screen. A window of sorvik's own made from a plain QWidget, a
// row of a list, a notification: each is given the role it plays here, and keeps it.
namespace sorvik {

/// Makes assistive tools see `widget` as `role` (a window, a list, a list item, a
/// notification), with the widget's accessible name, or for a window its title. For plain
/// containers: a widget Qt already describes by its class (a button, a label, a field) loses
/// what that description offers.
void setAccessibleRole(QWidget& widget, QAccessible::Role role);

/// Names `picker` and the list of choices it opens. On this desktop a picker is read by the
/// choice it shows and named by a label that is its buddy; the list it opens is named here.
void nameChoices(QComboBox& picker, const QString& name);

/// Names the button that clears `field` (one with `setClearButtonEnabled`), which shows an
/// icon and nothing a screen reader could read.
void nameClearButton(QLineEdit& field, const QString& name);

/// Tells assistive tools that `notification` (made a notification with `setAccessibleRole`)
/// is showing now, so that a screen reader speaks its name; for a notification that is
/// already shown and whose text has changed.
void announce(QWidget& notification);

} // namespace sorvik
