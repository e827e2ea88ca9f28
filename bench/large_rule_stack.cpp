// Planning one file under a rule stack of thousands of rules, as a preset shared on the web
// may hold: the whole cost of one file's row, however much work the stack asks for. Each
// benchmark's stack is prepared afresh in every run, as a preview prepares it.
#include "engine/pipeline/rename_pipeline.h"

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace sorvik;

PreviewDisk nothingAtTargets()
{
    PreviewDisk disk;
    disk.fileExists = [](const FileURL&) { return false; };
    disk.isSameEntry = [](const FileURL&, const FileURL&) { return false; };
    disk.findSources = [](const std::vector<const FileURL*>& files, const std::vector<bool>&) {
        return SourceAnswers { std::vector<bool>(files.size(), false), {} };
    };
    disk.destinationFolder = [](const FileURL&, const FileURL&) { return FolderAnswer {}; };
    return disk;
}

/// One file, whose name makes `(a|aa)*` backtrack for longer than anyone waits.
std::vector<FileItem> oneFile()
{
    return { FileItem(FileURL("/home/ana/Downloads/" + std::string(200, 'a') + "bc.txt"), true,
        Date::fromUnixSeconds(1.6e9), Date::fromUnixSeconds(1.7e9), 1000, 0) };
}

void planOneFile(benchmark::State& state, const std::vector<Rule>& rules)
{
    auto items = oneFile();
    auto disk = nothingAtTargets();
    for (auto _ : state) {
        auto rows = RenamePipeline::preview(items, rules, {}, Date::now(), disk);
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rules"] = static_cast<double>(rules.size());
}

Rule catastrophicRule(std::size_t index)
{
    return Rule(RuleKind(ReplaceConfig { "(a|aa)*b{" + std::to_string(2 + index % 64) + "}", "X",
        true, true, ReplaceScope::name, Occurrence::all }));
}

/// Expressions that backtrack without end over the name: they share one budget.
void catastrophicExpressions(benchmark::State& state)
{
    std::vector<Rule> rules;
    for (std::int64_t index = 0; index < state.range(0); ++index)
        rules.push_back(catastrophicRule(static_cast<std::size_t>(index)));
    planOneFile(state, rules);
}
BENCHMARK(catastrophicExpressions)
    ->Arg(1)
    ->Arg(1'000)
    ->Arg(8'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// Plain expressions that match at once, as many as a large stack holds: well within the
/// budget.
void plainExpressions(benchmark::State& state)
{
    std::vector<Rule> rules;
    for (std::int64_t index = 0; index < state.range(0); ++index)
        rules.push_back(Rule(RuleKind(
            ReplaceConfig { "b(c)$", "$1", true, true, ReplaceScope::name, Occurrence::all })));
    planOneFile(state, rules);
}
BENCHMARK(plainExpressions)->Arg(8'000)->Unit(benchmark::kMillisecond)->UseRealTime();

/// A change of case, rule after rule: no expression at all.
void caseChanges(benchmark::State& state)
{
    std::vector<Rule> rules;
    for (std::int64_t index = 0; index < state.range(0); ++index)
        rules.push_back(
            Rule(RuleKind(CaseConfig { index % 2 ? CaseStyle::upper : CaseStyle::lower, false })));
    planOneFile(state, rules);
}
BENCHMARK(caseChanges)->Arg(8'000)->Unit(benchmark::kMillisecond)->UseRealTime();

/// A template of a hundred thousand counters of 255 digits, which would make a name of 25 MB.
void manyCounters(benchmark::State& state)
{
    std::string templateText;
    for (std::int64_t index = 0; index < state.range(0); ++index)
        templateText += "{#:255}";
    planOneFile(state, { Rule(RuleKind(PatternConfig { templateText })) });
}
BENCHMARK(manyCounters)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

/// A name doubled by every rule.
void doubledNames(benchmark::State& state)
{
    std::vector<Rule> rules(
        static_cast<std::size_t>(state.range(0)), Rule(RuleKind(PatternConfig { "{name}{name}" })));
    planOneFile(state, rules);
}
BENCHMARK(doubledNames)->Arg(8'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
