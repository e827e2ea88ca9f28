/*
 * Checks that setAccessibleRole decides the role a screen reader is given. This covers a plain
 * widget, a class without its own meta-object, a frame and a top-level window, and the accessible
 * name must still come through after the role is set. Widgets left alone keep Qt's own
 * description. A window with no name is read by its title, and a role set after the first query
 * still holds.
 */
#include "app/style/accessibility.h"

#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    // A widget class of its own without a meta-object, as a row of a list often is: Qt
    // describes it as the plain widget it derives from.
    class PlainRow : public QWidget { };

    QAccessible::Role roleOf(QWidget& widget)
    {
        auto* interface = QAccessible::queryAccessibleInterface(&widget);
        // NoRole stands in when Qt gives no interface, so the test fails the comparison instead of
        // dereferencing null.
        return interface ? interface->role() : QAccessible::NoRole;
    }

    struct RoleCase {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
        QAccessible::Role role;
    };

    TEST(AccessibleRole, EveryKindOfContainerPlaysTheRoleItIsGiven)
    {
        // Each kind of widget is paired with a role that its name check then runs against. This
        // shows that setting a role does not drop the accessible name.
        const std::vector<RoleCase> cases {
            { "plain widget", [] { return std::make_unique<QWidget>(); }, QAccessible::ListItem },
            { "class without meta-object", [] { return std::make_unique<PlainRow>(); },
                QAccessible::List },
            { "frame", [] { return std::make_unique<QFrame>(); }, QAccessible::Notification },
            { "window", [] { return std::make_unique<QWidget>(nullptr, Qt::Window); },
                QAccessible::Window },
        };
        for (const auto& each : cases) {
            SCOPED_TRACE(each.name);
            auto widget = each.make();
            setAccessibleRole(*widget, each.role);
            widget->setAccessibleName(QStringLiteral("Named"));
            EXPECT_EQ(roleOf(*widget), each.role);
            auto* interface = QAccessible::queryAccessibleInterface(widget.get());
            ASSERT_NE(interface, nullptr);
            EXPECT_EQ(interface->text(QAccessible::Name), QStringLiteral("Named"));
        }
    }

    TEST(AccessibleRole, AWindowWithoutANameIsReadByItsTitle)
    {
        QWidget window(nullptr, Qt::Window);
        window.setWindowTitle(QStringLiteral("Watch Folders"));
        setAccessibleRole(window, QAccessible::Window);
        auto* interface = QAccessible::queryAccessibleInterface(&window);
        ASSERT_NE(interface, nullptr);
        EXPECT_EQ(interface->text(QAccessible::Name), QStringLiteral("Watch Folders"));
    }

    TEST(AccessibleRole, WidgetsWithoutOneKeepWhatQtMakesOfThem)
    {
        QWidget plain;
        QLabel label(QStringLiteral("Text"));
        // The plain widget is only compared with ListItem, the role set on a plain widget in the
        // first test, rather than pinned to one value.
        EXPECT_NE(roleOf(plain), QAccessible::ListItem);
        EXPECT_EQ(roleOf(label), QAccessible::StaticText);
    }

    TEST(AccessibleRole, ARoleGivenAfterAScreenReaderAskedStillHolds)
    {
        QWidget widget;
        // The role is asked for before any is set, so Qt has already answered once. The test then
        // shows that a role set afterwards is still what the interface reports.
        ASSERT_NE(roleOf(widget), QAccessible::ListItem);
        setAccessibleRole(widget, QAccessible::ListItem);
        EXPECT_EQ(roleOf(widget), QAccessible::ListItem);
    }

} // namespace
} // namespace sorvik
