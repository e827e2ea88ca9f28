/*
 * Tests the settings window, which is built from the store, a folder-access widget, a callback
 * that hands out the watch-folder store, and an updater store. The tests check that it has three
 * tabs in order, each with an icon and its page, and that the window title follows the current
 * tab. They check that the online place names switch writes through the store both ways and is
 * saved. They also check that closing, Escape and Ctrl+W only hide the window, and the Tab order
 * through a watch folder row added while the page shows. Each test gets a fresh window, and it is
 * destroyed before the base fixture tears down the stores the window refers to.
 */
#include "app/shell/settings_window.h"

#include "app/shell/update_settings_view.h"
#include "app/shell/updater_store.h"
#include "app/shell/watch_folder_view.h"
#include "tests/app/automation/watch_test_support.h"
#include "tests/app/shell/idle_updater.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using testing::IdleUpdater;

    class SettingsWindowTest : public testing::WatchStoreFixture {
    protected:
        void SetUp() override
        {
            WatchStoreFixture::SetUp();
            // The label is passed to the window without an owner; the test keeps only a raw
            // pointer so it can check which tab the label ends up in.
            folderAccess = new QLabel("granted folders");
            window = std::make_unique<SettingsWindow>(
                store, folderAccess,
                [this]() -> WatchFolderStore& {
                    // Counts each call so HasTheThreeTabsInOrder can check that the window asks
                    // for the watch store only once.
                    ++watchStoreUses;
                    return makeStore();
                },
                updater);
        }

        void TearDown() override
        {
            // The window holds references to the store and to the watch store from makeStore, so
            // it must go before the base fixture tears them down.
            window.reset();
            WatchStoreFixture::TearDown();
        }

        QLabel* folderAccess = nullptr;
        int watchStoreUses = 0;
        // Declared before `window`, so it is destroyed after the window that uses it (members are
        // destroyed in reverse order).
        UpdaterStore updater { std::make_unique<IdleUpdater>(),
            BuildInfo { "0.1.0", "1", "", "" } };
        std::unique_ptr<SettingsWindow> window;
    };

    TEST_F(SettingsWindowTest, HasTheThreeTabsInOrder)
    {
        auto& tabs = window->tabs();
        ASSERT_EQ(tabs.count(), 3);
        EXPECT_EQ(tabs.tabText(0), "Folder Access");
        EXPECT_EQ(tabs.tabText(1), "Watch Folders");
        EXPECT_EQ(tabs.tabText(2), "Updates");
        for (int index = 0; index < 3; ++index)
            EXPECT_FALSE(tabs.tabIcon(index).isNull()) << index;
        // The granted-folders label passed in at SetUp sits inside the first tab.
        EXPECT_TRUE(tabs.widget(0)->isAncestorOf(folderAccess));
        EXPECT_TRUE(qobject_cast<WatchFolderView*>(window->page(1)));
        EXPECT_TRUE(qobject_cast<UpdateSettingsView*>(window->page(2)));
        for (int index = 0; index < 3; ++index)
            EXPECT_TRUE(tabs.widget(index)->isAncestorOf(window->page(index))) << index;
        // Building the window and asking for each page calls the watch store callback exactly
        // once.
        EXPECT_EQ(watchStoreUses, 1);
        EXPECT_EQ(window->windowTitle(), "Folder Access");
        tabs.setCurrentIndex(2);
        EXPECT_EQ(window->windowTitle(), "Updates");
    }

    TEST_F(SettingsWindowTest, TheFolderAccessTabSwitchesOnlinePlaceNames)
    {
        auto* tab = window->tabs().widget(0);
        auto* toggle = tab->findChild<QCheckBox*>();
        ASSERT_TRUE(toggle);
        EXPECT_EQ(toggle->text(), "Look up place names online");
        EXPECT_EQ(toggle->isChecked(), store.onlinePlaces());
        // The switch and the store are bound both ways: a click flips the store, and a store
        // change moves the switch.
        bool before = store.onlinePlaces();
        toggle->click();
        EXPECT_EQ(store.onlinePlaces(), !before);
        store.setOnlinePlaces(before);
        EXPECT_EQ(toggle->isChecked(), before);

        QStringList texts;
        for (auto* label : tab->findChildren<QLabel*>())
            texts.push_back(label->text());
        EXPECT_TRUE(texts.contains(QString::fromUtf8(
            "Only location tokens use OpenStreetMap\u2019s geocoding service. File contents "
            "stay on this computer.")));

        // Stored: a new store reads back what the switch set.
        toggle->setChecked(true);
        toggle->click();
        EXPECT_FALSE(store.onlinePlaces());
        // Lets the store finish planning before a second store reads the saved value.
        ASSERT_TRUE(testing::waitUntil([&] { return !store.isPlanning(); }));
        // A second store built on the same services reads back the stored false.
        RenamerStore again(services);
        EXPECT_FALSE(again.onlinePlaces());
    }

    TEST_F(SettingsWindowTest, ClosingOnlyHidesIt)
    {
        // QPointer goes null if the window is deleted, so it still being set shows that close did
        // not delete the window.
        QPointer<SettingsWindow> alive = window.get();
        window->present();
        EXPECT_TRUE(window->isVisible());
        window->close();
        // Lets any deferred close or delete events run before the checks.
        testing::runEvents(20);
        EXPECT_TRUE(alive);
        EXPECT_FALSE(window->isVisible());
        window->present();
        EXPECT_TRUE(window->isVisible());
    }

    TEST_F(SettingsWindowTest, EscapeAndCtrlWCloseIt)
    {
        // Both shortcuts are checked in turn; the window is presented again each time because the
        // previous key hid it.
        for (auto key : { QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W) }) {
            SCOPED_TRACE(key.toString().toStdString());
            window->present();
            QApplication::setActiveWindow(window.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
            // The key goes to the focused widget, so there must be one.
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            QTest::keySequence(QApplication::focusWidget(), key);
            EXPECT_FALSE(window->isVisible());
        }
    }

    TEST_F(SettingsWindowTest, TabGoesThroughAWatchFolderAddedWhileItShowsWhereItStands)
    {
        window->tabs().setCurrentIndex(1);
        window->present();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Adds a watch folder while the page is already showing.
        watch();
        // The new row shows once the events under way are done with.
        QCoreApplication::processEvents();
        auto* page = window->page(1);
        auto find = [page](const char* name) {
            return page->findChild<QWidget*>(QString::fromLatin1(name));
        };
        // Object names of the page's controls in the order Tab must reach them.
        QStringList expected { "startAtLogin", "folderEnabled", "includeSubfolders", "extensions",
            "settleDown", "settleUp", "removeFolder", "saveWatchSettings" };
        find("startAtLogin")->setFocus(Qt::OtherFocusReason);
        QStringList reached { QApplication::focusWidget()->objectName() };
        // Starts at 1 because the first name is already recorded, so 7 presses cover the 8 names.
        for (int step = 1; step < expected.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.append(QApplication::focusWidget()->objectName());
        }
        // Joined strings, so a failure prints both whole orders side by side.
        EXPECT_EQ(reached.join(QStringLiteral(", ")).toStdString(),
            expected.join(QStringLiteral(", ")).toStdString());
        // From the last control of the page, round to the tabs.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // One more Tab after the save button lands on the tab bar, not back on the page.
        EXPECT_TRUE(qobject_cast<QTabBar*>(QApplication::focusWidget()));
    }

} // namespace
} // namespace sorvik
