// What a screen reader finds in every window and sheet of sorvik, with files, rules, history,
// granted folders and watch folders in them: every element a user acts on or moves to has a
// name, and the elements that carry a state or a message say it (a file's row, its status,
// its Include switch, a history record and its buttons, the toast).
#include "app/rules/panels/sheet_presenter.h"
#include "app/shell/content_view.h"
#include "app/shell/file_list_model.h"
#include "app/shell/files_panel.h"
#include "app/shell/folder_access_settings.h"
#include "app/shell/history_sheet.h"
#include "app/shell/main_window.h"
#include "app/shell/message_alert.h"
#include "app/shell/row_list.h"
#include "app/shell/settings_window.h"
#include "app/shell/toast_overlay.h"
#include "app/shell/updater_store.h"
#include "tests/app/automation/watch_test_support.h"
#include "tests/app/shell/accessibility_walk.h"
#include "tests/app/shell/idle_updater.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    namespace fs = std::filesystem;
    using testing::AccessibleWalk;
    using testing::IdleUpdater;
    using testing::patternRule;
    using testing::replaceRule;
    using testing::walkAccessible;

    // The interface Qt's accessibility layer gives for the object, which is what a screen reader
    // reads.
    QAccessibleInterface* accessible(QObject* object)
    {
        return QAccessible::queryAccessibleInterface(object);
    }

    // Walks the accessibility tree under the window; the tests use the walk's interactive, unnamed
    // and markedUp lists.
    AccessibleWalk walk(QWidget& window) { return walkAccessible(accessible(&window)); }

    // Files in a granted folder and one that is not, rules, a renamed batch in the history,
    // granted folders and a watch folder, as a user has them after a while.
    class WindowAccessibilityTest : public testing::WatchStoreFixture {
    protected:
        void SetUp() override
        {
            WatchStoreFixture::SetUp();
            photos = files.createFolder("Photos");
            elsewhere = files.createFolder("Elsewhere");
            // Photos gets IMG_0001.jpg through IMG_0005.jpg and taken.jpg; Elsewhere gets scan.pdf
            // and is never granted.
            for (int index = 1; index <= 5; ++index)
                write(photos / ("IMG_000" + std::to_string(index) + ".jpg"));
            write(photos / "taken.jpg");
            write(elsewhere / "scan.pdf");
            // Photos and Documents are granted, so only scan.pdf needs folder access.
            store.folderAccess().grant(FileURL(photos.string(), true));
            store.folderAccess().grant(FileURL(files.createFolder("Documents").string(), true));
            watch();
            store.setBackupEnabled(true);
            // A saved preset, listed in the sheet that saves presets.
            store.setRules({ patternRule("{name}_saved") });
            store.savePreset("Saved & named", "folder", "3478F6");
            ASSERT_FALSE(store.presets().empty());

            // One batch renamed, then the list as the window shows it.
            renameInWindow(
                { FileURL((photos / "IMG_0005.jpg").string()) }, { patternRule("done_{name}") });
            ASSERT_TRUE(waitUntilStoreIsIdle());
            ASSERT_EQ(store.history().size(), 1u);
            // Lists IMG_0001 to IMG_0004, taken.jpg and scan.pdf; IMG_0005.jpg is not listed,
            // since the batch above renamed it.
            std::vector<FileURL> listed;
            for (int index = 1; index <= 4; ++index)
                listed.emplace_back(
                    (photos / ("IMG_000" + std::to_string(index) + ".jpg")).string());
            listed.emplace_back((photos / "taken.jpg").string());
            listed.emplace_back((elsewhere / "scan.pdf").string());
            store.setItems({});
            store.addFiles(listed);
            // A conflict (two files named alike), a file left out, one that needs access.
            store.setRules({ patternRule("photo_{name}"), replaceRule("IMG_0002", "taken") });
            ASSERT_TRUE(waitUntilStoreIsIdle());
            // Leaves the first listed file, IMG_0001.jpg, out, which gives the skipped row.
            store.setIncluded(store.items().front().id, false);
            ASSERT_TRUE(waitUntilStoreIsIdle());

            // The window is built only after the store holds all of the above, so it shows that
            // state from the start.
            window = std::make_unique<MainWindow>(store);
            window->show();
            QApplication::setActiveWindow(window.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }

        void TearDown() override
        {
            // Both windows refer to the store, so they are destroyed before the base fixture tears
            // it down.
            settings.reset();
            window.reset();
            WatchStoreFixture::TearDown();
        }

        // Writes each file's name as its content, so no file is empty.
        static void write(const fs::path& path) { std::ofstream(path) << path.filename().string(); }

        /// The sheet or alert that the store's flag opens over the window, once it shows.
        QWidget* open(const std::function<void()>& raise)
        {
            // Raises the flag, then polls until the alert box or the current sheet is visible. The
            // alert box is taken first when both exist. On a timeout the EXPECT records a failure
            // and the result may be null or hidden.
            raise();
            QWidget* shown = nullptr;
            EXPECT_TRUE(testing::waitUntil([&] {
                shown = window->alert().box() ? static_cast<QWidget*>(window->alert().box())
                                              : window->sheets().current();
                return shown && shown->isVisible();
            }));
            return shown;
        }

        SettingsWindow& makeSettings()
        {
            // The folder-access page is a FolderAccessSettings over the store's granted folders,
            // and the callback hands out the fixture's watch store.
            settings = std::make_unique<SettingsWindow>(
                store, new FolderAccessSettings(store.folderAccess()),
                [this]() -> WatchFolderStore& { return *watches; }, updater);
            settings->show();
            return *settings;
        }

        fs::path photos;
        fs::path elsewhere;
        std::unique_ptr<MainWindow> window;
        // Declared before `settings`, so it is destroyed after the settings window that uses it.
        UpdaterStore updater { std::make_unique<IdleUpdater>(),
            BuildInfo { "0.1.0", "1", "", "" } };
        std::unique_ptr<SettingsWindow> settings;
    };

    TEST_F(WindowAccessibilityTest, EveryWindowAndSheetNamesEveryElementAUserActsOn)
    {
        struct Place {
            const char* name;
            std::function<QWidget*()> open;
            std::function<void(QWidget&)> close;
        };
        // Sheets and the alert are closed through QDialog::reject; the cast relies on each of them
        // being a dialog.
        auto closeSheet = [](QWidget& sheet) { static_cast<QDialog&>(sheet).reject(); };
        std::vector<Place> places {
            { "main window", [&] { return window.get(); }, [](QWidget&) {} },
            { "history sheet", [&] { return open([&] { store.loadHistory(); }); }, closeSheet },
            { "save preset sheet", [&] { return open([&] { store.setShowingSavePreset(true); }); },
                closeSheet },
            { "rule palette", [&] { return open([&] { store.setShowingPalette(true); }); },
                closeSheet },
            { "alert", [&] { return open([&] { store.setMessage("Something went wrong"); }); },
                closeSheet },
        };
        // One settings window is built and one place is added per tab. `index` is captured by
        // value so that each place opens its own tab.
        auto& tabs = makeSettings().tabs();
        for (int index = 0; index < tabs.count(); ++index) {
            places.push_back({ "settings tab",
                [&, index]() -> QWidget* {
                    tabs.setCurrentIndex(index);
                    return settings.get();
                },
                [](QWidget&) {} });
        }
        // For each place, at least one element must be interactive, and none may be unnamed or
        // listed as markedUp. The offending entries are printed on failure. The loop then waits
        // until no sheet or alert is left before opening the next place.
        for (const auto& place : places) {
            SCOPED_TRACE(place.name);
            auto* shown = place.open();
            ASSERT_NE(shown, nullptr);
            auto found = walk(*shown);
            EXPECT_FALSE(found.interactive.isEmpty());
            EXPECT_TRUE(found.unnamed.isEmpty())
                << found.unnamed.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(found.markedUp.isEmpty())
                << found.markedUp.join(QLatin1Char('\n')).toStdString();
            place.close(*shown);
            ASSERT_TRUE(testing::waitUntil(
                [&] { return !window->sheets().current() && !window->alert().box(); }));
        }
    }

    TEST_F(WindowAccessibilityTest, AListOfManyFilesNamesEveryCellItShows)
    {
        // Adds 300 more files, DSC_1000.jpg through DSC_1299.jpg.
        auto many = files.createFolder("Many");
        std::vector<FileURL> urls;
        for (int index = 0; index < 300; ++index) {
            auto path = many / ("DSC_" + std::to_string(1000 + index) + ".jpg");
            write(path);
            urls.emplace_back(path.string());
        }
        store.addFiles(urls);
        ASSERT_TRUE(waitUntilStoreIsIdle());
        auto& table = window->content().filesPanel().table();
        // More than 300 rows, because the six files listed in SetUp are still there.
        ASSERT_GT(table.model()->rowCount(), 300);
        // Scrolls to the end, so the walk covers cells made away from the first screenful.
        table.scrollToBottom();
        auto found = walkAccessible(accessible(&table), 10'000);
        // More than 20 interactive cells must be found, and none of them may be unnamed.
        EXPECT_GT(found.interactive.size(), 20);
        EXPECT_TRUE(found.unnamed.isEmpty()) << found.unnamed.join(QLatin1Char('\n')).toStdString();
    }

    TEST_F(WindowAccessibilityTest, AFileRowSaysItsNameStatusAndSwitchInWords)
    {
        auto& table = window->content().filesPanel().table();
        auto& model = window->content().filesPanel().model();
        // The table interface lets cells be read by row and column, as a screen reader does.
        auto* cells = accessible(&table)->tableInterface();
        ASSERT_NE(cells, nullptr);
        auto text = [&](int row, int column, QAccessible::Text which) {
            return cells->cellAt(row, column)->text(which).toStdString();
        };
        // Finds a row by the accessible name of its original-name cell. On a miss it records a
        // failure and returns row 0, so the test goes on.
        auto rowOf = [&](std::string_view name) {
            for (int row = 0; row < model.rowCount(); ++row) {
                if (text(row, FileListModel::originalNameColumn, QAccessible::Name) == name)
                    return row;
            }
            ADD_FAILURE() << "no row " << name;
            return 0;
        };

        int ready = rowOf("IMG_0003.jpg");
        EXPECT_EQ(text(ready, FileListModel::statusColumn, QAccessible::Name), "Ready");
        EXPECT_EQ(text(ready, FileListModel::originalNameColumn, QAccessible::Description),
            "IMG_0003.jpg, renamed to photo_IMG_0003.jpg, ready");
        EXPECT_EQ(text(ready, FileListModel::includedColumn, QAccessible::Name), "Include");
        EXPECT_EQ(text(ready, FileListModel::includedColumn, QAccessible::Description),
            "Included in the rename");
        // The Include cell reports its switch state as checked.
        EXPECT_TRUE(cells->cellAt(ready, FileListModel::includedColumn)->state().checked);

        int conflict = rowOf("IMG_0002.jpg");
        EXPECT_EQ(text(conflict, FileListModel::statusColumn, QAccessible::Name), "Conflict");
        // The conflict reason comes from the store, so it is read here and checked to be repeated
        // in the new-name cell and in the row sentence.
        auto reason = text(conflict, FileListModel::statusColumn, QAccessible::Description);
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(text(conflict, FileListModel::newNameColumn, QAccessible::Description),
            "Conflict: " + reason);
        EXPECT_EQ(text(conflict, FileListModel::originalNameColumn, QAccessible::Description),
            "IMG_0002.jpg, renamed to photo_taken.jpg, conflict: " + reason);

        int skipped = rowOf("IMG_0001.jpg");
        EXPECT_EQ(text(skipped, FileListModel::includedColumn, QAccessible::Description),
            "Left out of the rename");
        EXPECT_FALSE(cells->cellAt(skipped, FileListModel::includedColumn)->state().checked);
        EXPECT_EQ(text(skipped, FileListModel::originalNameColumn, QAccessible::Description),
            "IMG_0001.jpg, skipped");

        int locked = rowOf("scan.pdf");
        EXPECT_EQ(
            text(locked, FileListModel::statusColumn, QAccessible::Name), "Needs folder access");
        EXPECT_EQ(text(locked, FileListModel::statusColumn, QAccessible::Description),
            "Grant folder access to rename");

        // The columns without a title are named; the row's header is its sentence.
        auto header = [&](int column) {
            // Columns without a visible title get their names from the header's accessible text.
            return model.headerData(column, Qt::Horizontal, Qt::AccessibleTextRole).toString();
        };
        EXPECT_EQ(header(FileListModel::includedColumn), "Include");
        EXPECT_EQ(header(FileListModel::statusColumn), "Status");
        EXPECT_EQ(header(FileListModel::folderColumn), "Folder");
        // The vertical header of a row gives that row's full sentence.
        EXPECT_EQ(
            model.headerData(ready, Qt::Vertical, Qt::AccessibleTextRole).toString().toStdString(),
            "IMG_0003.jpg, renamed to photo_IMG_0003.jpg, ready");
    }

    TEST_F(WindowAccessibilityTest, EachHistoryRecordAndItsButtonsNameTheirBatch)
    {
        // loadHistory opens the history sheet; the cast yields null if another sheet or the alert
        // shows instead.
        auto* sheet = qobject_cast<HistorySheet*>(open([&] { store.loadHistory(); }));
        ASSERT_NE(sheet, nullptr);
        auto& list = sheet->list();
        ASSERT_EQ(list.count(), 1);
        // The record ends with the file count and the folder of the batch, here ", 1 files, "
        // followed by the Photos path.
        auto record = HistorySheet::recordText(store.history().front());
        EXPECT_TRUE(record.endsWith(
            QStringLiteral(", 1 files, ") + QString::fromStdString(photos.string())))
            << record.toStdString();
        auto* row = accessible(list.row(0));
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->text(QAccessible::Name), record);
        EXPECT_EQ(row->parent()->role(), QAccessible::List);
        EXPECT_EQ(row->parent()->text(QAccessible::Name), "Rename History");
        // Each button's name is its own text, then ": ", then the record, so a screen reader tells
        // which batch the button acts on.
        for (const char* button : { "undoBatch", "showBackup" }) {
            auto* found = list.row(0)->findChild<QPushButton*>(QString::fromLatin1(button));
            ASSERT_NE(found, nullptr) << button;
            EXPECT_EQ(accessible(found)->text(QAccessible::Name), found->text() + ": " + record);
        }
    }

    TEST_F(WindowAccessibilityTest, TheSettingsWindowIsAWindowNamedByItsPage)
    {
        auto& shown = makeSettings();
        auto* element = accessible(&shown);
        // The settings window is a Window whose name follows the current tab, as its title does.
        EXPECT_EQ(element->role(), QAccessible::Window);
        EXPECT_EQ(element->text(QAccessible::Name), "Folder Access");
        shown.tabs().setCurrentIndex(1);
        EXPECT_EQ(element->text(QAccessible::Name), "Watch Folders");
    }

    TEST_F(WindowAccessibilityTest, TheToastIsANotificationNamedByItsText)
    {
        // Adding a file makes the toast show; its accessible name then equals its text, which must
        // not be empty.
        auto& toast = window->content().filesPanel().toast();
        auto* element = accessible(&toast);
        EXPECT_EQ(element->role(), QAccessible::Notification);
        store.addFiles({ FileURL((photos / "IMG_0003.jpg").string()) });
        ASSERT_TRUE(testing::waitUntil([&toast] { return toast.isShowing(); }));
        EXPECT_EQ(element->text(QAccessible::Name), toast.text());
        EXPECT_FALSE(toast.text().isEmpty());
    }

} // namespace
} // namespace sorvik
