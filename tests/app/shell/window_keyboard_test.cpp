// The main window used with the keyboard alone: Tab goes round it in the order it shows its
// controls and never stays in the file list; in the list the arrow keys move from cell to
// cell, the cell they are on is framed, and Space acts on that cell; after a sheet, the
// alert or the dialog that adds files, the window is active again with the focus where the
// user left it (or on the files just added).
#include "app/rules/panels/rule_stack_panel.h"
#include "app/rules/panels/sheet_presenter.h"
#include "app/rules/rule_card.h"
#include "app/shell/content_view.h"
#include "app/shell/file_list_model.h"
#include "app/shell/files_and_folders_dialog.h"
#include "app/shell/files_footer.h"
#include "app/shell/files_panel.h"
#include "app/shell/main_window.h"
#include "app/shell/message_alert.h"
#include "app/shell/window_toolbar.h"
#include "app/style/brand_colors.h"
#include "app/style/brand_primary_button.h"
#include "app/style/focus_order.h"
#include "tests/app/shell/shell_test_support.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    namespace fs = std::filesystem;
    using testing::patternRule;
    using testing::waitUntil;

    // The application's focus widget; it is null when nothing has the focus.
    QWidget* focused() { return QApplication::focusWidget(); }

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // This ASSERT returns only from `press`, not from the calling test, but the failure is
        // still recorded.
        ASSERT_NE(focused(), nullptr);
        QTest::keyClick(focused(), Qt::Key(key), modifiers);
    }

    class WindowKeyboardTest : public ::testing::Test {
    protected:
        // Grants the fixture's folder and writes the three files, each holding its own name.
        WindowKeyboardTest()
        {
            // The files are renamed in a folder that needs no access.
            fixture.store.folderAccess().grant(fixture.folder());
            for (const char* name : { "IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg" })
                std::ofstream(fixture.files / name) << name;
        }

        void addFiles()
        {
            std::vector<FileURL> urls;
            for (const char* name : { "IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg" })
                urls.push_back(fixture.url(name));
            ASSERT_TRUE(fixture.add(urls));
        }

        // The window is built after the store's files and rules are set, and the fixture settles
        // once the window is active.
        void show()
        {
            window = std::make_unique<MainWindow>(fixture.store);
            window->show();
            QApplication::setActiveWindow(window.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
            ASSERT_TRUE(fixture.settle());
        }

        FilesPanel& files() const { return window->content().filesPanel(); }
        QTableView& table() const { return files().table(); }
        WindowToolbar& toolbar() const { return window->toolbar(); }
        RuleStackPanel& rules() const { return window->content().rulePanel(); }

        /// Which part of the window `widget` is in: 0 the toolbar, 1 the rule column, 2 the
        /// file list, 3 the footer and what floats over it.
        int part(QWidget* widget) const
        {
            if (toolbar().isAncestorOf(widget))
                return 0;
            if (rules().isAncestorOf(widget))
                return 1;
            if (widget == &table())
                return 2;
            return files().isAncestorOf(widget) ? 3 : -1;
        }

        /// The controls Tab (or Shift+Tab) reaches from `start` until it comes back to it.
        std::vector<QWidget*> round(QWidget* start, bool forward)
        {
            start->setFocus(Qt::OtherFocusReason);
            std::vector<QWidget*> reached { start };
            for (int step = 0; step < 200; ++step) {
                QTest::keyClick(
                    focused(), Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
                if (focused() == start)
                    return reached;
                reached.push_back(focused());
            }
            ADD_FAILURE() << "Tab never came back to where it started";
            return reached;
        }

        testing::StoreFixture fixture;
        std::unique_ptr<MainWindow> window;
    };

    TEST_F(WindowKeyboardTest, TabGoesRoundTheToolbarTheRulesTheListAndTheFooterInThatOrder)
    {
        addFiles();
        ASSERT_TRUE(fixture.setRules({ patternRule("photo_{name}") }));
        show();
        // A rule added while the window is open: its card is made last of all.
        ASSERT_TRUE(fixture.setRules({ patternRule("photo_{name}"), patternRule("{name}_x") }));
        ASSERT_EQ(rules().cards().size(), 2u);
        auto* early = rules().cards().front();
        auto* late = rules().cards().back();

        auto forward = round(&toolbar().historyButton(), true);
        std::vector<int> parts;
        for (auto* widget : forward)
            parts.push_back(part(widget));
        // Sorted parts mean the toolbar, the rules, the list and the footer are reached in that
        // order. The loop below needs every part to be reached, and the list must be exactly one
        // stop.
        EXPECT_TRUE(std::is_sorted(parts.begin(), parts.end())) << ::testing::PrintToString(parts);
        for (int each : { 0, 1, 2, 3 })
            EXPECT_NE(std::find(parts.begin(), parts.end(), each), parts.end()) << each;
        EXPECT_EQ(std::count(parts.begin(), parts.end(), 2), 1) << "the list is one stop";
        // The first stop in `forward` that lies inside the card.
        auto first = [&](RuleCard* card) {
            return std::find_if(forward.begin(), forward.end(),
                [&](QWidget* widget) { return card->isAncestorOf(widget); });
        };
        ASSERT_NE(first(late), forward.end());
        EXPECT_LT(first(early), first(late));
        // Tab enters a rule card on its "title" child.
        EXPECT_EQ(*first(early), early->findChild<QWidget*>(QStringLiteral("title")));
        EXPECT_EQ(forward.front(), &toolbar().historyButton());
        // Going forward from the history button, the Rename button is the last stop before the
        // round comes back.
        EXPECT_EQ(forward.back(), static_cast<QWidget*>(&files().footer().renameButton()));

        // Shift+Tab goes the same way back.
        auto backward = round(&toolbar().historyButton(), false);
        // Both rounds begin at the history button, so only the rest of the backward round is
        // reversed before comparing.
        std::reverse(backward.begin() + 1, backward.end());
        EXPECT_EQ(backward, forward);
    }

    TEST_F(WindowKeyboardTest, TabReachesEveryRuleOfAStackLongerThanTheColumnKeepsAsCards)
    {
        // More rules than the column keeps as cards at a time: those ahead are made as the
        // focus comes near them.
        addFiles();
        std::vector<Rule> stack;
        // 36 more rules than the panel keeps as live cards, so most cards are made only as the
        // focus nears them.
        for (std::size_t index = 0; index < RuleStackPanel::liveCardLimit + 36; ++index)
            stack.emplace_back(RuleKind(CaseConfig {}));
        ASSERT_TRUE(fixture.setRules(stack));
        show();
        ASSERT_TRUE(waitUntil([&] { return !rules().isBuilding(); }));
        rules().findChild<QWidget*>(QStringLiteral("addRule"))->setFocus(Qt::OtherFocusReason);
        std::set<Uuid> reached;
        // Tabs from the Add Rule control until the focus reaches the table, with at most 2000
        // presses. For each stop it climbs the parents to the enclosing rule card and records that
        // card's rule id.
        for (int step = 0; step < 2000 && focused() != &table(); ++step) {
            press(Qt::Key_Tab);
            // The event loop runs between two presses, as it does between a person's.
            testing::runEvents(1);
            for (auto* card = focused(); card; card = card->parentWidget()) {
                if (auto* ruleCard = qobject_cast<RuleCard*>(card)) {
                    reached.insert(ruleCard->rule().id);
                    break;
                }
            }
        }
        EXPECT_EQ(focused(), &table());
        // Every rule's card was reached at least once on the way to the list.
        EXPECT_EQ(reached.size(), stack.size());
    }

    TEST_F(WindowKeyboardTest, TabAndShiftTabLeaveTheListWhereTheArrowsMoveWithin)
    {
        addFiles();
        ASSERT_TRUE(fixture.setRules({ patternRule("photo_{name}") }));
        show();
        auto& view = table();
        // The list's neighbours in the window's tab stops are where Tab and Shift+Tab must go.
        auto stops = tabStops(*window);
        auto place = std::find(stops.begin(), stops.end(), &view);
        ASSERT_NE(place, stops.end());
        auto* before = *(place - 1);
        auto* after = *(place + 1);

        before->setFocus(Qt::OtherFocusReason);
        press(Qt::Key_Tab);
        EXPECT_EQ(focused(), &view);
        // Coming in, the keys are on the first file's name, not on its Include switch.
        EXPECT_EQ(view.currentIndex().row(), 0);
        EXPECT_EQ(view.currentIndex().column(), FileListModel::originalNameColumn);
        // Down then Right moves to row 1, new-name column, and the focus stays in the list.
        press(Qt::Key_Down);
        press(Qt::Key_Right);
        EXPECT_EQ(view.currentIndex().row(), 1);
        EXPECT_EQ(view.currentIndex().column(), FileListModel::newNameColumn);
        EXPECT_EQ(focused(), &view);

        // Tab leaves the list at once, and Shift+Tab comes back to it on the same row, 1.
        press(Qt::Key_Tab);
        EXPECT_EQ(focused(), after);
        press(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(focused(), &view);
        EXPECT_EQ(view.currentIndex().row(), 1);
        press(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(focused(), before);

        // Ctrl+Tab and Ctrl+Shift+Tab leave it too.
        view.setFocus(Qt::OtherFocusReason);
        press(Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(focused(), after);
        view.setFocus(Qt::OtherFocusReason);
        press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(focused(), before);
    }

    TEST_F(WindowKeyboardTest, SpaceActsOnTheCellTheKeysAreOnAndTheSwitchItFlipsShows)
    {
        addFiles();
        show();
        auto& view = table();
        // Focusing by Tab puts the current cell on the original name, not on the switch.
        view.setFocus(Qt::TabFocusReason);
        ASSERT_EQ(view.currentIndex().column(), FileListModel::originalNameColumn);
        auto id = files().model().idAt(0);
        // Space on the name cell leaves the switch alone, so the file stays included.
        press(Qt::Key_Space);
        ASSERT_TRUE(fixture.settle());
        EXPECT_TRUE(fixture.store.isIncluded(id));

        // Left moves to the Include cell, where Space flips the switch. The model shows the change
        // at once, and the store has it once it settles.
        press(Qt::Key_Left);
        ASSERT_EQ(view.currentIndex().column(), FileListModel::includedColumn);
        press(Qt::Key_Space);
        EXPECT_FALSE(files().model().isIncludedAt(0));
        ASSERT_TRUE(fixture.settle());
        EXPECT_FALSE(fixture.store.isIncluded(id));
    }

    TEST_F(WindowKeyboardTest, TheCellTheKeysAreOnIsFramedInTheAccentWhileTheListHasTheFocus)
    {
        addFiles();
        show();
        auto& view = table();
        auto accent = BrandColors::color(BrandColor::brandAccent);
        // Counts the pixels of row 0's name cell that lie within 24 of the accent colour in each
        // of red, green and blue.
        auto accentPixels = [&] {
            auto cell = view.visualRect(view.model()->index(0, FileListModel::originalNameColumn));
            auto image = view.viewport()->grab(cell).toImage();
            int count = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    QColor pixel = image.pixelColor(x, y);
                    if (std::abs(pixel.red() - accent.red()) < 24
                        && std::abs(pixel.green() - accent.green()) < 24
                        && std::abs(pixel.blue() - accent.blue()) < 24)
                        ++count;
                }
            }
            return count;
        };
        view.setFocus(Qt::TabFocusReason);
        ASSERT_EQ(view.currentIndex().row(), 0);
        // With the list focused, more than 40 pixels of the cell match the accent.
        EXPECT_GT(accentPixels(), 40);
        toolbar().historyButton().setFocus(Qt::TabFocusReason);
        // Once the focus leaves the list, the cell has no accent pixels at all.
        EXPECT_EQ(accentPixels(), 0);
    }

    TEST_F(WindowKeyboardTest, TheFocusComesBackAfterEachSheetAndTheAlert)
    {
        addFiles();
        show();
        struct Case {
            const char* name;
            QWidget* from;
            std::function<void()> open;
        };
        auto& store = fixture.store;
        // Opens the history with Space on its button, the palette with Ctrl+K from the list, the
        // save preset sheet and the alert through the store.
        const std::vector<Case> cases {
            { "history", &toolbar().historyButton(), [] { press(Qt::Key_Space); } },
            { "palette", &table(), [] { press(Qt::Key_K, Qt::ControlModifier); } },
            { "save preset", &table(), [&store] { store.setShowingSavePreset(true); } },
            { "alert", &rules(), [&store] { store.setMessage("Something went wrong"); } },
        };
        for (const auto& each : cases) {
            SCOPED_TRACE(each.name);
            auto* from = each.from;
            // The rule panel stands for its Add Rule control, which is what takes the focus.
            if (from == &rules())
                from = rules().findChild<QWidget*>(QStringLiteral("addRule"));
            from->setFocus(Qt::OtherFocusReason);
            ASSERT_EQ(focused(), from);
            each.open();
            QWidget* over = nullptr;
            // Waits until the sheet or alert is visible and is the active window, closes it with
            // Escape, then waits until none is left and the main window is active again.
            ASSERT_TRUE(waitUntil([&] {
                over = window->alert().box() ? window->alert().box() : window->sheets().current();
                return over && over->isVisible() && QApplication::activeWindow() == over;
            }));
            press(Qt::Key_Escape);
            ASSERT_TRUE(waitUntil([&] {
                return !window->sheets().current() && !window->alert().box()
                    && QApplication::activeWindow() == window.get();
            }));
            EXPECT_EQ(focused(), from);
        }
    }

    TEST_F(WindowKeyboardTest, ARuleAddedFromThePaletteHasTheFocusOnceItCloses)
    {
        addFiles();
        show();
        table().setFocus(Qt::OtherFocusReason);
        // Ctrl+K opens the palette, and Return closes it with one rule card added.
        press(Qt::Key_K, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] {
            auto* sheet = window->sheets().current();
            return sheet && QApplication::activeWindow() == sheet;
        }));
        press(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] {
            return !window->sheets().current() && QApplication::activeWindow() == window.get();
        }));
        ASSERT_EQ(rules().cards().size(), 1u);
        auto* field = rules().cards().front()->firstField();
        ASSERT_NE(field, nullptr);
        // The focus lands on the first field of the new card.
        EXPECT_EQ(focused(), field);
    }

    TEST_F(WindowKeyboardTest, FilesChosenToAddTakeTheFocusOnceTheyShow)
    {
        show();
        ASSERT_TRUE(files().showsDropZone());
        auto& add = toolbar().addButton();
        add.setFocus(Qt::OtherFocusReason);
        bool answered = false;
        // A zero-delay timer runs inside the modal dialog's event loop once Ctrl+O opens it. It
        // sets the directory, types IMG_0002.jpg and accepts. If the active modal is not a
        // FilesAndFoldersDialog it returns without answering, and the check below fails.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<FilesAndFoldersDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->setDirectory(QString::fromStdString(fixture.files.path().string()));
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QStringLiteral("IMG_0002.jpg"));
            answered = true;
            dialog->accept();
        });
        press(Qt::Key_O, Qt::ControlModifier);
        // `press` returns only after the modal dialog closes, so `answered` is already settled
        // here.
        ASSERT_TRUE(answered);
        // The added file replaces the drop zone, the list takes the focus, and the main window is
        // active again.
        ASSERT_TRUE(waitUntil([&] {
            return !files().showsDropZone() && focused() == &table()
                && QApplication::activeWindow() == window.get();
        }));

        // Cancelled, the dialog leaves the focus where it was.
        add.setFocus(Qt::OtherFocusReason);
        // Rejects whatever modal dialog Ctrl+O opens, the cancel path.
        QTimer::singleShot(0, [] {
            if (auto* dialog = QApplication::activeModalWidget())
                static_cast<QDialog*>(dialog)->reject();
        });
        press(Qt::Key_O, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }));
        EXPECT_EQ(focused(), &add);
    }

} // namespace
} // namespace sorvik
