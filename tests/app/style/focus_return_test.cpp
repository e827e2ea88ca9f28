/*
 * Checks FocusReturn, which is made from a widget before a dialog takes the keys and, on
 * restore(), makes that widget's window active again and gives back the focus. The fixture builds
 * a window of three controls with the focus on the line edit, plus a separate top-level widget
 * standing for the dialog. Each test opens and hides that dialog, calls restore, then waits with
 * waitUntil, because activation arrives through events. Cases cover a control focused meanwhile, a
 * control hidden meanwhile or named to restore, Qt dropping the activation afterwards, and a
 * window hidden or destroyed.
 */
#include "app/style/focus_return.h"

#include "tests/app/store/store_test_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <initializer_list>
#include <memory>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using testing::waitUntil;

    // A window with three controls, and a second window standing for a dialog over it.
    class FocusReturnTest : public ::testing::Test {
    protected:
        FocusReturnTest()
        {
            auto* layout = new QVBoxLayout(window.get());
            // Member initializers have made the controls by now; adding them to the layout parents
            // them to the window, which deletes them.
            for (QWidget* control : std::initializer_list<QWidget*> { first, second, third })
                layout->addWidget(control);
            activate(*window);
            // Every test starts with the focus on second, the line edit.
            second->setFocus();
        }

        // Activation is both asked for and awaited, since a window only counts as active once the
        // platform confirms it.
        static void activate(QWidget& shown)
        {
            shown.show();
            QApplication::setActiveWindow(&shown);
            EXPECT_TRUE(QTest::qWaitForWindowActive(&shown));
        }

        /// The dialog opens, takes the keys, and goes.
        void openAndCloseDialog(const std::function<void()>& meanwhile = {})
        {
            activate(dialog);
            ASSERT_EQ(QApplication::activeWindow(), &dialog);
            // Runs while the dialog is active, standing for whatever changes in the window under
            // it.
            if (meanwhile)
                meanwhile();
            // Hidden rather than destroyed, so a test can activate it again.
            dialog.hide();
        }

        std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
        QPushButton* first = new QPushButton("first");
        QLineEdit* second = new QLineEdit;
        QPushButton* third = new QPushButton("third");
        QWidget dialog;
    };

    TEST_F(FocusReturnTest, TheWindowIsActiveAgainWithTheFocusWhereItWas)
    {
        FocusReturn focus(second);
        openAndCloseDialog();
        focus.restore();
        // restore acts through events, so the window's activation is awaited, not checked at once.
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }));
        EXPECT_EQ(QApplication::focusWidget(), second);
    }

    TEST_F(FocusReturnTest, AControlTheWindowGaveTheFocusMeanwhileKeepsIt)
    {
        // Made from the window rather than a control, so the control the window focused while the
        // dialog was up, third, keeps the focus.
        FocusReturn focus(window.get());
        openAndCloseDialog([&] { third->setFocus(); });
        focus.restore();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }));
        EXPECT_EQ(QApplication::focusWidget(), third);
    }

    TEST_F(FocusReturnTest, AControlGoneMeanwhileLeavesTheFocusToTheWindowOrTheOneAskedFor)
    {
        {
            FocusReturn focus(window.get());
            // Hiding second takes the focus from it; the window still becomes active, but second
            // must not get the focus back.
            openAndCloseDialog([&] { second->hide(); });
            focus.restore();
            ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }));
            EXPECT_FALSE(second->hasFocus());
        }
        first->setFocus();
        FocusReturn focus(window.get());
        openAndCloseDialog();
        // A control passed to restore takes the focus in place of first, which held it before the
        // dialog.
        focus.restore(third);
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }));
        EXPECT_EQ(QApplication::focusWidget(), third);
    }

    TEST_F(FocusReturnTest, AWindowQtLeftInactiveAfterTheDialogIsMadeActive)
    {
        FocusReturn focus(second);
        openAndCloseDialog();
        focus.restore();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }));
        // As Qt does when the window manager tells of the window's focus before the dialog's
        // loss of it: no window is active, and keys would reach nothing.
        QApplication::setActiveWindow(nullptr);
        ASSERT_EQ(QApplication::activeWindow(), nullptr);
        // The longer wait gives FocusReturn time to see the lost activation and make the window
        // active again, with the focus back on second.
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }, 3000));
        EXPECT_EQ(QApplication::focusWidget(), second);
    }

    TEST_F(FocusReturnTest, NothingIsDoneForAWindowThatIsGoneOrHidden)
    {
        FocusReturn focus(second);
        openAndCloseDialog();
        // The dialog is active again and the window hidden, so restore must leave the dialog
        // active.
        activate(dialog);
        window->hide();
        focus.restore();
        EXPECT_EQ(QApplication::activeWindow(), &dialog);
        // After the window is destroyed, restore must still do nothing.
        window.reset();
        focus.restore();
        // Pending events run first, so any activation either restore queued would have taken place
        // before the check.
        testing::runEvents(800);
        EXPECT_EQ(QApplication::activeWindow(), &dialog);
    }

} // namespace
} // namespace sorvik
