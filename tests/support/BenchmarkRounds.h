// Side-by-side benchmark rows run in rounds: each row is registered once per
// round as a single timed run, its figure (one counter) kept per round, and
// the ratios between two rows taken within each round, so that a shared host
// whose speed drifts over seconds slows both runs of a pair alike. Shared by
// the benchmarks that compare a core with a peer emulator.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velmoran::test {

// The processor time of the calling thread, in nanoseconds.
inline int64_t ThreadNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

inline double ThreadSecondsSince(int64_t start) {
    return static_cast<double>(ThreadNanoseconds() - start) * 1e-9;
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 != 0 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// Every run's figure by row, in the order of the rounds.
inline std::map<std::string, std::vector<double>>& RoundFigures() {
    static std::map<std::string, std::vector<double>> figures;
    return figures;
}

// Registers one run of a row; its Counter becomes the row's figure for the
// round. A row recorded as failed leaves its round out of the ratios.
inline void RegisterRound(const std::string& name, const std::string& counter,
                          const std::function<void(benchmark::State&)>& run) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [name, counter, run](benchmark::State& state) {
                                     run(state);
                                     if (!state.error_occurred())
                                         RoundFigures()[name].push_back(state.counters[counter].value);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

// Registers the rows Rounds times, every other round backwards, so that the
// runs a ratio compares are neighbours in time and neither of a pair always
// comes first.
using tRoundRows = std::vector<std::pair<std::string, std::function<void(benchmark::State&)>>>;
inline void RegisterRounds(const tRoundRows& rows, const std::string& counter, int rounds) {
    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto& [name, run] = rows[round % 2 == 0 ? i : rows.size() - 1 - i];
            RegisterRound(name, counter, run);
        }
}

// Each row's median, in Unit.
inline void PrintRoundMedians(const char* unit) {
    for (const auto& [row, runs] : RoundFigures())
        std::printf("%-36s %8.1f %s (median of %zu)\n", row.c_str(), Median(runs), unit, runs.size());
}

// Over's figure divided by Under's, the median of those taken within each
// round; nothing when either row has no figures.
inline void PrintRoundRatio(const std::string& label, const std::string& over, const std::string& under) {
    const auto a = RoundFigures().find(over), b = RoundFigures().find(under);
    if (a == RoundFigures().end() || b == RoundFigures().end()) return;
    std::vector<double> ratios;
    for (size_t round = 0; round < std::min(a->second.size(), b->second.size()); ++round)
        if (b->second[round] > 0) ratios.push_back(a->second[round] / b->second[round]);
    if (!ratios.empty()) std::printf("%-36s %8.2f\n", label.c_str(), Median(ratios));
}

// Runs the registered rounds (--benchmark_filter picks rows in every
// round); after the table, each row's median in Unit, then what Ratios
// prints.
inline int RunRounds(int argc, char** argv, const char* unit, std::function<void()> ratios) {
    class tReporter : public benchmark::ConsoleReporter {
    public:
        tReporter(const char* unit, std::function<void()> ratios) : unit_(unit), ratios_(std::move(ratios)) {}
        void Finalize() override {
            ConsoleReporter::Finalize();
            PrintRoundMedians(unit_);
            ratios_();
        }

    private:
        const char* unit_;
        std::function<void()> ratios_;
    };
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    tReporter reporter(unit, std::move(ratios));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace velmoran::test
