#pragma once

#include <QAccessible>
#include <QString>
#include <QStringList>

#include <functional>

namespace sorvik::testing {

/// Whether a screen reader's user acts on an element of `role`, or moves to it.
inline bool isInteractiveRole(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Cell:
    case QAccessible::ColumnHeader:
    case QAccessible::RowHeader:
    case QAccessible::List:
    case QAccessible::ListItem:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::TreeItem:
    case QAccessible::PageTab:
    case QAccessible::PageTabList:
    case QAccessible::MenuItem:
    case QAccessible::Link:
    case QAccessible::Notification:
    case QAccessible::Window:
    case QAccessible::Dialog:
        return true;
    default:
        return false;
    }
}

/// What a screen reader meets in an accessible tree, walked as it walks it.
struct AccessibleWalk {
    /// Every interactive element that shows, by its path of roles and names.
    QStringList interactive;
    /// Those among them without a name.
    QStringList unnamed;
    /// Every element that shows whose name or description holds markup (a tooltip made to be
    /// shown as typed), which a screen reader would read out.
    QStringList markedUp;
};

/// Walks the elements under `root` that show (an element that does not show is skipped with
/// what it holds: a hidden page, a closed popup), stopping at `cellLimit` cells of a table.
inline AccessibleWalk walkAccessible(QAccessibleInterface* root, int cellLimit = 2000)
{
    AccessibleWalk walk;
    std::function<void(QAccessibleInterface*, const QString&)> visit
        = [&](QAccessibleInterface* element, const QString& path) {
              if (!element || !element->isValid() || element->state().invisible)
                  return;
              auto name = element->text(QAccessible::Name).trimmed();
              auto here = path + QStringLiteral(" > ") + QString::number(element->role(), 16)
                  + QStringLiteral(" '") + name + QStringLiteral("'");
              for (auto which : { QAccessible::Name, QAccessible::Description }) {
                  auto text = element->text(which);
                  if (text.contains(QStringLiteral("<p>")) || text.contains(QStringLiteral("</")))
                      walk.markedUp.append(here + QStringLiteral(": ") + text);
              }
              if (isInteractiveRole(element->role()) || element->state().focusable) {
                  walk.interactive.append(here);
                  if (name.isEmpty())
                      walk.unnamed.append(here);
              }
              int count = element->childCount();
              if (element->tableInterface())
                  count = std::min(count, cellLimit);
              // The list a picker opens is hidden until it opens; it is named all the same.
              if (element->role() == QAccessible::ComboBox) {
                  for (int index = 0; index < count; ++index) {
                      auto* list = element->child(index);
                      if (list && list->role() == QAccessible::List
                          && list->text(QAccessible::Name).trimmed().isEmpty())
                          walk.unnamed.append(here + QStringLiteral(" > its list"));
                  }
                  return;
              }
              for (int index = 0; index < count; ++index)
                  visit(element->child(index), here);
          };
    visit(root, QString());
    return walk;
}

} // namespace sorvik::testing
