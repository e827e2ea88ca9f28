// The main window under a rule stack of thousands of rules (plain change-case rules, the
// cheapest kind to plan, so that what is measured is the window's own work), over 1,000
// listed files. A 0 ms timer notes the time between its runs; the longest gap is the longest
// the window could not answer (counter longestGap_ms), and itsWork_ms what the GUI thread
// itself worked of it (on a busy computer the rest is waiting for a processor). Each measure runs
// until the column has made and dropped what it will, and the preview is published.
// - applyPreset/N: the Presets menu's Apply with a preset of N rules, over the one-rule stack
//   the user had.
// - startWithSession/N: a start whose saved session holds N rules (0: none, what any start
//   costs): the store and the window made and shown, which happens before the event loop runs
//   and so is a gap of its own, then the loop run until the column is built.
// - keystrokeInALongStack: one key (down or up) in the style picker of the first card of an
//   8,000-rule stack, until the store holds it, has recorded the undo step, asked for a preview and
//   handed the session to its writer (the time of the iteration).
// - scrollThroughALongStack: 40 pages down the column of an 8,000-rule stack, then to its end
//   and back to its top, each step worked through to the painted window.
// - ruleEditInTheStore: the store alone (no window) given an 8,000-rule stack with one rule
//   switched: the copies of the list for its undo step, its preview and its session.
#include "app/rules/panels/rule_stack_panel.h"
#include "app/rules/rule_card.h"
#include "app/rules/rule_editor.h"
#include "app/shell/content_view.h"
#include "app/shell/main_window.h"
#include "app/shell/presets_menu.h"
#include "app/store/json_files.h"
#include "app/store/renamer_store.h"
#include "app/store/saved_session.h"
#include "bench/bench_support.h"
#include "bench/scratch_home.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QUndoStack>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace sorvik;
using bench::runUntil;

constexpr int fileCount = 1000;
constexpr int longStack = 8000;

std::vector<Rule> changeCaseRules(int count)
{
    std::vector<Rule> rules;
    rules.reserve(std::size_t(count));
    for (int index = 0; index < count; ++index)
        rules.emplace_back(RuleKind(CaseConfig { CaseStyle::lower, false }));
    return rules;
}

double milliseconds(qint64 nanoseconds) { return double(nanoseconds) / 1e6; }

RuleStackPanel& rulePanel(const MainWindow& window) { return window.content().rulePanel(); }

bool settled(const RenamerStore& store, const MainWindow& window)
{
    return !store.isPlanning() && !rulePanel(window).isBuilding();
}

/// The window over the files, shown and settled, with `rules`.
struct Window {
    RenamerStore store { nullptr };
    MainWindow window { store };

    explicit Window(std::vector<Rule> rules)
    {
        store.setItems(bench::photoItems(fileCount));
        store.setRules(std::move(rules));
        window.show();
        runUntil([&] { return settled(store, window); });
    }
    ~Window() { store.flushSession(); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
};

/// The longest gap of a benchmark's runs, and how much of it the GUI thread itself worked
/// (counter itsWork_ms: the rest it waited for a processor or the disk); reported as it goes.
class LongestGap {
public:
    explicit LongestGap(benchmark::State& state)
        : m_state(state)
    {
    }
    ~LongestGap()
    {
        m_state.counters["longestGap_ms"] = milliseconds(m_gap);
        m_state.counters["itsWork_ms"] = milliseconds(m_work);
    }
    LongestGap(const LongestGap&) = delete;
    LongestGap& operator=(const LongestGap&) = delete;

    /// Takes in what `gaps` measured since it started.
    void add(bench::GapMeter& gaps)
    {
        auto gap = gaps.stop();
        if (gap > m_gap) {
            m_gap = gap;
            m_work = gaps.longestWork();
        }
    }

private:
    benchmark::State& m_state;
    qint64 m_gap = 0;
    qint64 m_work = 0;
};

void applyPreset(benchmark::State& state)
{
    int count = int(state.range(0));
    LongestGap longest(state);
    for (auto _ : state) {
        state.PauseTiming();
        bench::ScratchHome scratch;
        {
            Window shown({ Rule(RuleKind(CaseConfig {})) });
            Preset preset("Big", "doc", "3478F6", changeCaseRules(count));
            state.ResumeTiming();

            bench::GapMeter gaps(0);
            gaps.start();
            PresetsMenu::apply(shown.store, preset);
            runUntil([&] { return settled(shown.store, shown.window); });
            longest.add(gaps);
            state.PauseTiming();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(applyPreset)->Arg(1000)->Arg(longStack)->Unit(benchmark::kMillisecond)->Iterations(3);

void startWithSession(benchmark::State& state)
{
    int count = int(state.range(0));
    LongestGap longest(state);
    for (auto _ : state) {
        state.PauseTiming();
        bench::ScratchHome scratch;
        JSONFiles::save(SavedSession { 1, changeCaseRules(count), SortKey::added, true },
            SavedSession::fileName);
        state.ResumeTiming();
        {
            bench::GapMeter gaps(0);
            gaps.start();
            RenamerStore store(nullptr);
            MainWindow window(store);
            window.show();
            runUntil([&] { return settled(store, window); });
            longest.add(gaps);
            state.PauseTiming();
            store.flushSession();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(startWithSession)->Arg(0)->Arg(longStack)->Unit(benchmark::kMillisecond)->Iterations(3);

void keystrokeInALongStack(benchmark::State& state)
{
    bench::ScratchHome scratch;
    Window shown(changeCaseRules(longStack));
    auto* card = rulePanel(shown.window).cards().front();
    auto* field = card->editor()->findChild<QComboBox*>();
    field->setFocus(Qt::OtherFocusReason);
    bool down = true;
    for (auto _ : state) {
        // Down and up through the style picker, one rule edit a key.
        QKeyEvent press(QEvent::KeyPress, down ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier);
        QCoreApplication::sendEvent(field, &press);
        benchmark::DoNotOptimize(shown.store.rules().front());
        down = !down;
        state.PauseTiming();
        runUntil([&] { return settled(shown.store, shown.window); });
        state.ResumeTiming();
    }
    if (shown.store.rules().front() == changeCaseRules(1).front())
        state.SkipWithError("the keys did not reach the store");
}
BENCHMARK(keystrokeInALongStack)->Unit(benchmark::kMillisecond);

void scrollThroughALongStack(benchmark::State& state)
{
    bench::ScratchHome scratch;
    Window shown(changeCaseRules(longStack));
    auto* bar = rulePanel(shown.window).findChild<QScrollArea*>("ruleList")->verticalScrollBar();
    LongestGap longest(state);
    for (auto _ : state) {
        bench::GapMeter gaps(0);
        gaps.start();
        for (int page = 0; page < 40; ++page) {
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            runUntil([&] { return settled(shown.store, shown.window); });
        }
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        runUntil([&] { return settled(shown.store, shown.window); });
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        runUntil([&] { return settled(shown.store, shown.window); });
        longest.add(gaps);
    }
}
BENCHMARK(scrollThroughALongStack)->Unit(benchmark::kMillisecond)->Iterations(3);

void ruleEditInTheStore(benchmark::State& state)
{
    bench::ScratchHome scratch;
    RenamerStore store(nullptr);
    QUndoStack undo;
    store.setRuleUndoManager(&undo);
    store.setRules(changeCaseRules(longStack));
    auto rules = store.rules();
    for (auto _ : state) {
        rules.front().isEnabled = !rules.front().isEnabled;
        store.setRules(rules);
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    store.flushSession();
}
BENCHMARK(ruleEditInTheStore)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
