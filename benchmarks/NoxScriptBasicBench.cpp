// Speed of whole BASIC scripts through the full pipeline (scan, parse,
// check, run): an integer FOR loop summing ten million numbers, a loop that
// builds a string, a loop that fills an array, and one line joining a long
// chain of one-letter texts.
#include "script/basic/NoxScriptRun.h"
#include "script/core/NoxScriptFiles.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace velmoran;

namespace {

void RunScript(benchmark::State& state, const std::string& text) {
    // No standard library: only the script itself is measured.
    SetBaseDir("/nonexistent-velmoran-bench/");
    for (auto _ : state) {
        tNoxScriptStringOutput output;
        const tNoxScriptRunResult result = RunBasicScriptText(text, "bench.bas", &output);
        if (!result.Succeeded) {
            state.SkipWithError(result.ErrorText.c_str());
            return;
        }
        benchmark::DoNotOptimize(output.Text.data());
    }
}

void BM_ForLoopSum(benchmark::State& state) {
    RunScript(state, "DIM i AS INT64\nDIM sum AS INT64\n"
                     "FOR i = 1 TO 10000000\nsum = sum + i\nNEXT\nPRINT sum\n");
}
BENCHMARK(BM_ForLoopSum)->Unit(benchmark::kMillisecond);

void BM_StringBuilding(benchmark::State& state) {
    RunScript(state, "DIM i AS INTEGER\nDIM s AS STRING\n"
                     "FOR i = 1 TO 100000\ns = s + \"x\"\nNEXT\n");
}
BENCHMARK(BM_StringBuilding)->Unit(benchmark::kMillisecond);

void BM_ArrayFill(benchmark::State& state) {
    RunScript(state, "DIM i AS INTEGER\nDIM a(1000000) AS INTEGER\n"
                     "FOR i = 0 TO 999999\na(i) = i\nNEXT\n");
}
BENCHMARK(BM_ArrayFill)->Unit(benchmark::kMillisecond);

// "a" + "a" + ... in one line: the chain's nodes are built, checked and run
// once; time and memory should grow linearly with the number of terms.
void BM_LongJoinChain(benchmark::State& state) {
    const auto terms = static_cast<size_t>(state.range(0));
    std::string text = "DIM s AS STRING\ns = \"a\"";
    text.reserve(text.size() + terms * 6 + 16);
    for (size_t i = 1; i < terms; ++i) text += " + \"a\"";
    text += "\n";
    RunScript(state, text);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * terms));
}
BENCHMARK(BM_LongJoinChain)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond);

} // namespace
