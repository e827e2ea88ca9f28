/*
 * Checks tabStops and focusNextInOrder, which order a window's focusable controls by where they
 * stand on screen, not by when they were made. The fixture builds one window holding a button, a
 * row of two buttons, a scroll area of rows, a spin box, a hidden button, a disabled button and a
 * last button. OrderedWindow routes Qt's Tab and Shift+Tab through focusNextInOrder, so key
 * presses can be checked against the list tabStops returns. Each test adds controls, lets the
 * layouts settle with processEvents, then compares object names or walks the focus with simulated
 * key clicks.
 */
#include "app/style/focus_order.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    // A window that goes round its controls in the order it shows them.
    class OrderedWindow : public QWidget {
    protected:
        // Qt calls this for Tab (next is true) and Shift+Tab (false); passing on
        // focusNextInOrder's result lets a window with nothing focusable report false.
        bool focusNextPrevChild(bool next) override { return focusNextInOrder(*this, next); }
    };

    // Keeps the order given, so an order can be compared and printed as one joined string.
    QStringList names(const std::vector<QWidget*>& widgets)
    {
        QStringList found;
        for (auto* widget : widgets)
            found.append(widget->objectName());
        return found;
    }

    // Each button's label doubles as its object name, which is what names() and the expected lists
    // compare.
    QPushButton* button(const char* name, QWidget* parent = nullptr)
    {
        auto* made = new QPushButton(QString::fromLatin1(name), parent);
        made->setObjectName(QString::fromLatin1(name));
        return made;
    }

    class FocusOrder : public ::testing::Test {
    protected:
        // With only this fixture the stops run top, left, right, lastRow, spin, bottom: the scroll
        // area is left out, and the hidden and disabled buttons are passed over.
        FocusOrder()
        {
            auto* layout = new QVBoxLayout(window.get());
            layout->addWidget(button("top"));
            row = new QHBoxLayout;
            row->addWidget(button("left"));
            row->addWidget(button("right"));
            layout->addLayout(row);
            // A scrolled list whose rows are made later, and come first in it.
            list = new QScrollArea;
            list->setObjectName("list");
            // With NoFocus the scroll area is no stop of its own and only its rows are; a later
            // test covers an area that takes the focus.
            list->setFocusPolicy(Qt::NoFocus);
            list->setWidgetResizable(true);
            auto* rows = new QWidget;
            rowsLayout = new QVBoxLayout(rows);
            rowsLayout->addWidget(button("lastRow"));
            list->setWidget(rows);
            layout->addWidget(list);
            auto* spin = new QSpinBox;
            spin->setObjectName("spin");
            layout->addWidget(spin);
            auto* hidden = button("hidden");
            layout->addWidget(hidden);
            hidden->hide();
            auto* disabled = button("disabled");
            disabled->setEnabled(false);
            layout->addWidget(disabled);
            layout->addWidget(button("bottom"));
            // setFocus and key clicks are checked through QApplication::focusWidget, which follows
            // the active window, so the window must be shown and active before any test runs.
            window->resize(300, 600);
            window->show();
            QApplication::setActiveWindow(window.get());
            EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }

        // Every control and layout ends up parented under this window, so destroying it frees them
        // all.
        std::unique_ptr<OrderedWindow> window = std::make_unique<OrderedWindow>();
        // Kept so tests can insert controls ahead of those the constructor made.
        QHBoxLayout* row = nullptr;
        QScrollArea* list = nullptr;
        QVBoxLayout* rowsLayout = nullptr;
    };

    TEST_F(FocusOrder, ControlsMadeLaterAreReachedWhereTheyStand)
    {
        // Made after everything else, each placed before controls made earlier.
        row->insertWidget(0, button("first", window.get()));
        // firstRow takes index 0 of the scrolled rows, so it stands above lastRow though it was
        // made after it.
        rowsLayout->insertWidget(0, button("firstRow"));
        auto* field = new QLineEdit(window.get());
        field->setObjectName("field");
        // Index 0 of the outer layout puts field above top, so it must lead the whole order.
        static_cast<QVBoxLayout*>(window->layout())->insertWidget(0, field);
        // A layout shows what it is given once the events under way are done with.
        QCoreApplication::processEvents();

        // Nine stops in all; list, hidden and disabled are absent.
        QStringList expected { "field", "top", "first", "left", "right", "firstRow", "lastRow",
            "spin", "bottom" };
        EXPECT_EQ(
            names(tabStops(*window)).join(", ").toStdString(), expected.join(", ").toStdString());

        // Nine Tab presses from field must visit every stop once and wrap back to field, giving
        // ten names.
        window->findChild<QWidget*>("field")->setFocus();
        QStringList forward { QApplication::focusWidget()->objectName() };
        for (int step = 1; step <= expected.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            forward.append(QApplication::focusWidget()->objectName());
        }
        EXPECT_EQ(forward.join(", ").toStdString(),
            (expected + QStringList { "field" }).join(", ").toStdString());

        // Starts from field again, where the Tab walk ended; the first Shift+Tab goes to bottom
        // and the ninth returns to field.
        QStringList backward { QApplication::focusWidget()->objectName() };
        for (int step = 1; step <= expected.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            backward.append(QApplication::focusWidget()->objectName());
        }
        // Reversing field, bottom, spin, …, top, field yields the same ten names as the forward
        // walk.
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward.join(", ").toStdString(),
            (expected + QStringList { "field" }).join(", ").toStdString());
    }

    TEST_F(FocusOrder, FromEveryControlTabAndShiftTabReachItsNeighboursInThatOrder)
    {
        // A scrolled area that takes the focus itself comes before the controls it holds.
        auto* area = new QScrollArea;
        area->setObjectName("area");
        area->setFocusPolicy(Qt::StrongFocus);
        auto* inner = new QWidget;
        auto* innerLayout = new QVBoxLayout(inner);
        innerLayout->addWidget(button("insideArea"));
        area->setWidget(inner);
        // Index 2 comes after top and the row layout, so the area stands between the row and the
        // list.
        static_cast<QVBoxLayout*>(window->layout())->insertWidget(2, area);
        QCoreApplication::processEvents();

        auto stops = tabStops(*window);
        // The fixture's six stops plus area and insideArea make eight.
        ASSERT_GE(stops.size(), 8u);
        // Being StrongFocus, the area is a stop itself and must come before the button it scrolls.
        EXPECT_LT(std::find(stops.begin(), stops.end(), area),
            std::find(stops.begin(), stops.end(), window->findChild<QWidget*>("insideArea")));
        // Tab must reach the next stop and Shift+Tab the previous, both wrapping: with eight
        // stops, Tab from index 7 lands on index 0, and Shift+Tab from index 0 lands on (0 + 8 −
        // 1) % 8 = 7.
        for (std::size_t index = 0; index < stops.size(); ++index) {
            SCOPED_TRACE(stops[index]->objectName().toStdString());
            stops[index]->setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), stops[(index + 1) % stops.size()]);
            // Focus is set again so that Shift+Tab starts from the same stop Tab did.
            stops[index]->setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            EXPECT_EQ(
                QApplication::focusWidget(), stops[(index + stops.size() - 1) % stops.size()]);
        }
    }

    TEST_F(FocusOrder, APartOfAControlStandsForTheControl)
    {
        auto* spin = window->findChild<QSpinBox*>("spin");
        // QSpinBox passes the focus to its inner line edit, so focusWidget is a child, not the
        // spin box itself.
        spin->setFocus();
        // The field inside the spin box has the focus; Tab goes on from the spin box.
        ASSERT_TRUE(spin->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // bottom follows spin because hidden and disabled, which stand between them in the layout,
        // are skipped.
        EXPECT_EQ(QApplication::focusWidget()->objectName(), "bottom");
    }

    TEST_F(FocusOrder, ATabWidgetIsReachedByItsTabsThenByTheShownPage)
    {
        auto* tabs = new QTabWidget;
        tabs->addTab(button("onFirstPage"), "First");
        tabs->addTab(button("onSecondPage"), "Second");
        window->layout()->addWidget(tabs);
        QCoreApplication::processEvents();
        auto stops = names(tabStops(*window));
        // Later stops are compared by their position after the bar, so the bar must be present; on
        // failure the whole order is printed.
        auto bar = stops.indexOf(tabs->tabBar()->objectName());
        ASSERT_GE(bar, 0) << stops.join(", ").toStdString();
        // Only the shown page's button follows the bar; onSecondPage is hidden until its tab is
        // chosen.
        EXPECT_EQ(stops.mid(bar + 1), QStringList { "onFirstPage" });
        tabs->setCurrentIndex(1);
        // After switching pages the same position holds onSecondPage, so the order is worked out
        // afresh from what is shown at each call.
        EXPECT_EQ(names(tabStops(*window)).mid(bar + 1), QStringList { "onSecondPage" });
    }

    TEST_F(FocusOrder, AWindowWithNothingToTakeTheFocusSaysSo)
    {
        QWidget empty;
        empty.show();
        EXPECT_TRUE(tabStops(empty).empty());
        // With nothing focusable, focusNextInOrder returns false rather than claiming a move.
        EXPECT_FALSE(focusNextInOrder(empty, true));
    }

} // namespace
} // namespace sorvik
