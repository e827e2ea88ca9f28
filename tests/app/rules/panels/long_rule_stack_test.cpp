// The rule column under stacks far longer than a window shows: cards come a few at a time,
// only those near the part in view are kept, and the column stays right all the while.
#include "app/rules/panels/rule_stack_panel.h"

#include "app/rules/condition_editor.h"
#include "app/rules/rule_card.h"
#include "app/rules/rule_editor.h"
#include "app/shell/presets_menu.h"
#include "app/store/json_files.h"
#include "app/store/saved_session.h"
#include "tests/app/rules/panels/panel_test_support.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using testing::patternRule;
    using testing::waitUntil;

    /// A preset of `count` pattern rules, the template of each its place in the stack.
    Preset longPreset(std::size_t count)
    {
        // Rule i's template is the text of i, so templateOf tells a rule's place in the preset:
        // rule 42 reads "42".
        std::vector<Rule> rules;
        rules.reserve(count);
        for (std::size_t index = 0; index < count; ++index)
            rules.push_back(patternRule(std::to_string(index)));
        return Preset("Long", "doc", "3478F6", std::move(rules));
    }

    // std::get throws std::bad_variant_access for a rule that is not a pattern rule; this file
    // only passes pattern rules.
    std::string templateOf(const Rule& rule)
    {
        return std::get<PatternConfig>(rule.kind.config).templateText;
    }

    // A window 600 high with layout margins at 0, so the rule stack panel alone takes its height.
    class LongStack : public testing::StoreWindow {
    protected:
        static constexpr int columnHeight = 600;

        LongStack()
        {
            window->layout()->setContentsMargins(0, 0, 0, 0);
            window->resize(320, columnHeight);
            // Parented to the window, which deletes it; the raw pointer is valid only while the
            // window lives.
            panel = new RuleStackPanel(store, window.get());
            window->layout()->addWidget(panel);
            showWindow();
        }

        QScrollArea& list() const { return *panel->findChild<QScrollArea*>("ruleList"); }
        QScrollBar& bar() const { return *list().verticalScrollBar(); }

        ::testing::AssertionResult built() const
        {
            // Cards are built over later turns of the event loop; this waits for building to end,
            // up to the 30,000 bound.
            if (waitUntil([this] { return !panel->isBuilding(); }, 30'000))
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "the column is still being built";
        }

        // Moving the bar can make the panel build cards again, so each scroll waits until the
        // column is whole.
        void scrollTo(int value)
        {
            bar().setValue(value);
            ASSERT_TRUE(built());
        }

        // Looks the rule up by id; a card whose rule is no longer in the store gives rules.size().
        std::size_t placeOf(const RuleCard& card) const
        {
            const auto& rules = store.rules();
            auto found = std::find_if(rules.begin(), rules.end(),
                [&](const Rule& rule) { return rule.id == card.rule().id; });
            return std::size_t(found - rules.begin());
        }

        /// The cards in view, in the column's order.
        std::vector<RuleCard*> cardsInView() const
        {
            auto* viewport = list().viewport();
            std::vector<RuleCard*> shown;
            for (auto* card : panel->cards()) {
                int top = card->mapTo(viewport, QPoint(0, 0)).y();
                if (card->isVisible() && top + card->height() > 0 && top < viewport->height())
                    shown.push_back(card);
            }
            return shown;
        }

        /// Whether the list shows, from its top to its bottom, the cards of consecutive rules
        /// in stack order, each showing its own rule and spaced as the column spaces cards;
        /// the places of the rules in view go to `seen`.
        ::testing::AssertionResult showsRulesInOrder(std::vector<std::size_t>* seen = nullptr)
        {
            auto shown = cardsInView();
            if (shown.empty())
                return ::testing::AssertionFailure() << "no card in view";
            const auto& rules = store.rules();
            auto* viewport = list().viewport();
            auto first = placeOf(*shown.front());
            // The list's top may fall in the spacing between two cards, not further.
            int top = shown.front()->mapTo(viewport, QPoint(0, 0)).y();
            // Only when the first rule shown is not rule 0: its top may sit up to one spacing
            // down, where the card above just ended.
            if (first > 0 && top > RuleStackPanel::cardSpacing)
                return ::testing::AssertionFailure() << "an empty space above rule " << first;
            for (std::size_t index = 0; index < shown.size(); ++index) {
                auto* card = shown[index];
                // The first place plus a card's index in view must give the rule that card shows;
                // a skipped or stale card fails here.
                if (first + index >= rules.size() || card->rule() != rules[first + index])
                    return ::testing::AssertionFailure()
                        << "rule " << first + index << " not in place";
                if (index > 0) {
                    auto* above = shown[index - 1];
                    // Each card's top must be the bottom of the card above plus the spacing.
                    if (card->y() != above->y() + above->height() + RuleStackPanel::cardSpacing)
                        return ::testing::AssertionFailure()
                            << "rule " << first + index << " at " << card->y();
                }
                if (seen)
                    seen->push_back(first + index);
            }
            auto* last = shown.back();
            int bottom = last->mapTo(viewport, QPoint(0, last->height())).y();
            // Unless the last rule is shown, the cards must fill the viewport to within one
            // spacing of its bottom.
            if (first + shown.size() < rules.size()
                && bottom < viewport->height() - RuleStackPanel::cardSpacing)
                return ::testing::AssertionFailure()
                    << "an empty space below rule " << first + shown.size() - 1;
            return ::testing::AssertionSuccess();
        }

        RuleStackPanel* panel;
    };

    TEST_F(LongStack, APresetOfThousandsOfRulesComesInTurnsAndShowsEveryRuleInOrder)
    {
        store.setRules({ patternRule("before") });
        // Counted before the apply, to check that the whole preset costs one undo step.
        auto steps = undo.count();
        auto preset = longPreset(3000);
        PresetsMenu::apply(store, preset);
        // One write of the store, one step; the column answers long before it is whole.
        EXPECT_EQ(store.rules(), preset.rules);
        EXPECT_EQ(undo.count(), steps + 1);
        EXPECT_TRUE(panel->isBuilding());
        // Right after the apply only the first turn's cards exist, at most buildBudget.
        EXPECT_LE(panel->cards().size(), std::size_t(RuleStackPanel::buildBudget));
        ASSERT_FALSE(panel->cards().empty());
        EXPECT_EQ(panel->cards().front()->rule(), preset.rules.front());

        ASSERT_TRUE(built());
        // Once built, 3000 rules have exactly liveCardLimit cards, the first ones, since the bar
        // is at 0.
        EXPECT_EQ(panel->cards().size(), RuleStackPanel::liveCardLimit);
        EXPECT_EQ(bar().value(), 0);
        EXPECT_TRUE(showsRulesInOrder());
        for (std::size_t index = 0; index < panel->cards().size(); ++index)
            EXPECT_EQ(panel->cards()[index]->rule(), preset.rules[index]);

        // Every card is as high as the others: the list's height, and the rule in view at
        // each place of it, follow from that one height alone.
        int height = panel->cards().front()->height();
        int pitch = height + RuleStackPanel::cardSpacing;
        // Content height is 3000 pitches minus the spacing after the last card, plus the list
        // margin: with cards 90 high and spacing 10, 299,990 + listMargin.
        EXPECT_EQ(bar().maximum() + list().viewport()->height(),
            3000 * pitch - RuleStackPanel::cardSpacing + RuleStackPanel::listMargin);
        for (double fraction : { 0.1, 0.37, 0.5, 0.83, 1.0, 0.0 }) {
            SCOPED_TRACE(fraction);
            scrollTo(int(fraction * bar().maximum()));
            EXPECT_TRUE(showsRulesInOrder());
            // The first rule in view is the first whose card ends below the list's top.
            int scrolled = bar().value();
            // With height 90 and pitch 100, scrolled 250 gives (250 − 90) / 100 + 1 = 2, since
            // card 1 ends at 190 and card 2 at 290. Scrolled 90 gives 1, because card 0 ends
            // exactly at the top and is out of view.
            auto first = scrolled < height ? 0 : std::size_t((scrolled - height) / pitch + 1);
            EXPECT_EQ(placeOf(*cardsInView().front()), first);
            // One card over the limit is allowed after a scroll.
            EXPECT_LE(panel->cards().size(), RuleStackPanel::liveCardLimit + 1);
        }
    }

    TEST_F(LongStack, ScrollingThroughTheColumnShowsEveryCardInTurn)
    {
        auto preset = longPreset(300);
        PresetsMenu::apply(store, preset);
        ASSERT_TRUE(built());
        std::vector<std::size_t> seen;
        std::size_t lastFirst = 0;
        // Pages down one pageStep at a time until the bar is at its maximum, collecting the places
        // shown on each page.
        for (;;) {
            std::vector<std::size_t> page;
            ASSERT_TRUE(showsRulesInOrder(&page));
            // Each page down starts further down the stack.
            EXPECT_GE(page.front(), lastFirst);
            lastFirst = page.front();
            seen.insert(seen.end(), page.begin(), page.end());
            if (bar().value() == bar().maximum())
                break;
            scrollTo(bar().value() + bar().pageStep());
        }
        std::sort(seen.begin(), seen.end());
        // Drops repeats from overlapping pages; 300 distinct places each equal to its index means
        // every rule was shown.
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        ASSERT_EQ(seen.size(), 300u);
        for (std::size_t index = 0; index < seen.size(); ++index)
            EXPECT_EQ(seen[index], index);
    }

    TEST_F(LongStack, EditsAndUndoStayRightWhileTheColumnIsBuilt)
    {
        store.setRules({ patternRule("before") });
        auto before = store.rules();
        auto preset = longPreset(2000);
        PresetsMenu::apply(store, preset);
        ASSERT_TRUE(panel->isBuilding());

        // Typing into the first card while the rest are still to come.
        auto* field = panel->cards().front()->editor()->findChild<QLineEdit*>("template");
        ASSERT_NE(field, nullptr);
        field->setFocus(Qt::OtherFocusReason);
        // Puts the cursor at the end without selecting, so typing appends: "0" becomes "0ab".
        field->end(false);
        QTest::keyClicks(field, "ab");
        // Typing changes rule 0 only: the stack keeps 2000 rules and the others stay as applied.
        ASSERT_EQ(store.rules().size(), 2000u);
        EXPECT_EQ(templateOf(store.rules()[0]), "0ab");
        EXPECT_TRUE(std::equal(store.rules().begin() + 1, store.rules().end(),
            preset.rules.begin() + 1, preset.rules.end()));
        ASSERT_TRUE(built());
        EXPECT_TRUE(showsRulesInOrder());

        // Deleting a rule in the middle of the stack.
        field->clearFocus();
        scrollTo(bar().maximum() / 2);
        // Takes the second card in view, so one stays above it; at throws if fewer than two are
        // shown.
        auto* card = cardsInView().at(1);
        auto place = placeOf(*card);
        auto deleted = card->rule();
        card->findChild<QToolButton*>("ruleActions")
            ->menu()
            ->findChild<QAction*>("delete")
            ->trigger();
        ASSERT_TRUE(built());
        ASSERT_EQ(store.rules().size(), 1999u);
        // The rule after the deleted one moves up into its place.
        EXPECT_EQ(store.rules()[place], preset.rules[place + 1]);
        EXPECT_TRUE(showsRulesInOrder());

        // Undo goes back through the deletion, then the typing as one step, then the preset apply,
        // leaving the single rule from before.
        undo.undo();
        ASSERT_TRUE(built());
        EXPECT_EQ(store.rules()[place], deleted);
        EXPECT_TRUE(showsRulesInOrder());
        undo.undo();
        EXPECT_EQ(templateOf(store.rules()[0]), "0");
        undo.undo();
        EXPECT_EQ(store.rules(), before);
        ASSERT_TRUE(built());
        ASSERT_EQ(panel->cards().size(), 1u);
        EXPECT_EQ(panel->cards().front()->rule(), before.front());
        EXPECT_TRUE(showsRulesInOrder());
        // Redo applies the preset again; rule 1 reads "1" as longPreset made it.
        undo.redo();
        ASSERT_TRUE(built());
        EXPECT_EQ(templateOf(store.rules()[1]), "1");
        EXPECT_TRUE(showsRulesInOrder());
    }

    TEST_F(LongStack, AQuitWhileTheColumnIsBuiltEndsAtOnceAndKeepsTheWholeStack)
    {
        auto preset = longPreset(3000);
        PresetsMenu::apply(store, preset);
        ASSERT_TRUE(panel->isBuilding());
        // A quit asked for in the event loop, as a stop signal or Ctrl+Q asks for it, ends the
        // loop at its next turn, while cards are still to come.
        QEventLoop loop;
        // Queued, so the quit runs on the loop's first turn while the panel still has cards to
        // build.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        // Bounds the wait so a loop that never sees the quit ends the test; timedOut records that
        // case.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        bool timedOut = false;
        QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        watchdog.start(10'000);
        loop.exec();
        EXPECT_FALSE(timedOut);
        // Building is still pending after exec returns, so the quit came first.
        EXPECT_TRUE(panel->isBuilding());

        // The window goes with the column half built; the stack is saved whole.
        window.reset();
        // Writes the session now; the file read back must hold the whole stack, not just the rules
        // that had cards.
        store.flushSession();
        auto saved = JSONFiles::load<SavedSession>(SavedSession::fileName);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->rules, preset.rules);
    }

    TEST_F(LongStack, TheFocusedCardStaysAndACardMadeAgainKeepsItsExpandedState)
    {
        auto preset = longPreset(400);
        PresetsMenu::apply(store, preset);
        ASSERT_TRUE(built());
        auto* focused = panel->cards()[0];
        auto* collapsed = panel->cards()[1];
        // Collapses card 1 to see whether its state survives the card being destroyed and made
        // again.
        collapsed->setExpanded(false);
        auto* field = focused->editor()->findChild<QLineEdit*>("template");
        field->setFocus(Qt::OtherFocusReason);
        // Becomes null once the card is deleted, which is how the test sees card 1 go after
        // scrolling away.
        QPointer<RuleCard> watched(collapsed);

        // At the bottom, rule 0's focused card is kept although it is far out of view, and it
        // keeps focus.
        scrollTo(bar().maximum());
        EXPECT_EQ(panel->cardOf(preset.rules[0].id), focused);
        EXPECT_TRUE(field->hasFocus());
        // Lets deferred deletions run before checking that the collapsed card is gone.
        testing::StoreWindow::settle();
        EXPECT_FALSE(watched);
        EXPECT_EQ(panel->cardOf(preset.rules[1].id), nullptr);
        EXPECT_EQ(panel->cards().back()->rule(), preset.rules.back());
        EXPECT_LE(panel->cards().size(), RuleStackPanel::liveCardLimit + 1);

        // Typing goes to the focused card's rule though its place is far out of view.
        QTest::keyClicks(field, "!");
        EXPECT_EQ(templateOf(store.rules()[0]), "0!");

        // Back at the top, rule 1 gets a new card that is still collapsed, while rule 2's card
        // stays expanded.
        scrollTo(0);
        auto* again = panel->cardOf(preset.rules[1].id);
        ASSERT_NE(again, nullptr);
        EXPECT_FALSE(again->isExpanded());
        EXPECT_TRUE(panel->cards()[2]->isExpanded());
        EXPECT_TRUE(showsRulesInOrder());

        // Once the focus has left it, a card out of reach goes.
        scrollTo(bar().maximum());
        // With the focus gone, the next build drops rule 0's card, which is now out of reach.
        field->clearFocus();
        ASSERT_TRUE(built());
        EXPECT_EQ(panel->cardOf(preset.rules[0].id), nullptr);
    }

    TEST_F(LongStack, ANewRuleAtTheEndIsMadeAtOnceScrolledIntoViewAndFocused)
    {
        PresetsMenu::apply(store, longPreset(2000));
        ASSERT_TRUE(built());
        // Adds a rule through the menu's replace action; it goes after the 2000.
        panel->findChild<QMenu*>("addRuleMenu")->findChild<QAction*>("replace")->trigger();
        ASSERT_EQ(store.rules().size(), 2001u);
        // Its card exists right after the trigger, without waiting for a build, and holds the
        // keyboard focus.
        auto* card = panel->cardOf(store.rules().back().id);
        ASSERT_NE(card, nullptr);
        ASSERT_NE(card->firstField(), nullptr);
        EXPECT_EQ(window->focusWidget(), card->firstField());
        ASSERT_TRUE(built());
        EXPECT_EQ(panel->cards().back(), card);
        auto shown = cardsInView();
        EXPECT_NE(std::find(shown.begin(), shown.end(), card), shown.end());
        EXPECT_TRUE(showsRulesInOrder());

        // A duplicate in the middle, likewise.
        scrollTo(bar().maximum() / 3);
        auto* original = cardsInView().front();
        auto place = placeOf(*original);
        original->findChild<QToolButton*>("ruleActions")
            ->menu()
            ->findChild<QAction*>("duplicate")
            ->trigger();
        // The duplicate lands right after the original, at place + 1, and is focused in the same
        // way.
        auto* copy = panel->cardOf(store.rules()[place + 1].id);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(window->focusWidget(), copy->firstField());
        ASSERT_TRUE(built());
        EXPECT_TRUE(showsRulesInOrder());
    }

    TEST_F(LongStack, ADropFarDownTheStackMovesTheRuleWhereItIsDropped)
    {
        auto preset = longPreset(500);
        PresetsMenu::apply(store, preset);
        ASSERT_TRUE(built());
        scrollTo(bar().maximum() / 2);
        auto shown = cardsInView();
        ASSERT_GE(shown.size(), 2u);
        auto place = placeOf(*shown[0]);
        // Over the lower half of the card in view: after it.
        auto position
            = shown[0]->mapTo(panel, QPoint(shown[0]->width() / 2, shown[0]->height() * 3 / 4));
        EXPECT_EQ(panel->dropIndex(position), place + 1);
        // The mime data carries rule 0's id; unique_ptr frees it after the drop.
        std::unique_ptr<QMimeData> payload(panel->dragData({ preset.rules[0].id }));
        panel->dropRules(payload.get(), panel->dropIndex(position));
        ASSERT_TRUE(built());
        // Rule 0 moves from the front to index place + 1, and removing it shifts the rest up by
        // one, so it lands at place. With place 250, the drop index is 251: rule 0 ends at 250,
        // old rule 250 at 249, old rule 1 at 0.
        EXPECT_EQ(store.rules()[place], preset.rules[0]);
        EXPECT_EQ(store.rules()[place - 1], preset.rules[place]);
        EXPECT_EQ(store.rules()[0], preset.rules[1]);
        EXPECT_TRUE(showsRulesInOrder());
    }

    TEST_F(LongStack, AStackWithinTheLimitGetsAllItsCardsAFewAtATime)
    {
        // Rules with many conditions each: far more than one turn makes.
        std::vector<Rule> rules;
        for (int index = 0; index < 40; ++index) {
            auto rule = patternRule(std::to_string(index));
            rule.condition = ConditionGroup { true,
                { Condition::ext({ "jpg" }), Condition::name("x", false),
                    Condition::nameRegex(".*"), Condition::kind("image") } };
            rules.push_back(std::move(rule));
        }
        store.setRules(rules);
        // Right after setRules only some of the 40 cards exist; the rest come in later turns.
        EXPECT_LT(panel->cards().size(), rules.size());
        EXPECT_FALSE(panel->cards().empty());
        ASSERT_TRUE(built());
        // Forty rules are within the live limit, so once built each rule has its card, in order
        // and expanded.
        ASSERT_EQ(panel->cards().size(), rules.size());
        for (std::size_t index = 0; index < rules.size(); ++index) {
            EXPECT_EQ(panel->cards()[index]->rule(), rules[index]);
            EXPECT_TRUE(panel->cards()[index]->isExpanded());
        }
        EXPECT_TRUE(showsRulesInOrder());
    }

    TEST(LongStackSession, AStartWithALongSavedStackShowsItsFirstRulesAndBuildsTheRestLater)
    {
        testing::IsolatedHome home;
        auto preset = longPreset(3000);
        // A saved session of 3000 rules, which the store made below reads.
        JSONFiles::save(
            SavedSession { 1, preset.rules, SortKey::added, true }, SavedSession::fileName);
        RenamerStore store(std::make_shared<testing::FakeServices>());
        ASSERT_EQ(store.rules(), preset.rules);
        QWidget window;
        window.resize(320, 600);
        auto* layout = new QVBoxLayout(&window);
        auto* panel = new RuleStackPanel(store, &window);
        layout->addWidget(panel);
        // Before the window is shown, the panel has made at most buildBudget cards.
        EXPECT_LE(panel->cards().size(), std::size_t(RuleStackPanel::buildBudget));
        window.show();
        ASSERT_TRUE(waitUntil([&] { return !panel->isBuilding(); }, 30'000));
        // After building, only the first liveCardLimit rules have cards, in stack order.
        ASSERT_EQ(panel->cards().size(), RuleStackPanel::liveCardLimit);
        for (std::size_t index = 0; index < panel->cards().size(); ++index)
            EXPECT_EQ(panel->cards()[index]->rule(), preset.rules[index]);
    }

} // namespace
} // namespace sorvik
