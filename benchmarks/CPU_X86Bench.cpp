// Guest instructions per host second of the x86 core on a nasm-built mix
// (benchmarks/x86/mix.asm), on the 386 model: each section on translated
// blocks and on one-instruction blocks (RecompileBlocks off, the single-step
// path), and the cold row, 32 KB of code met for the first time.
#include "support/X86MixProgram.h"

#include <benchmark/benchmark.h>

#include <cstdint>

using namespace velmoran;
using namespace velmoran::x86;
using test::X86MixProgram;

namespace {

constexpr int32_t kSlice = 50000; // cycles per Execute, as the run loop grants
constexpr uint16_t kLoops = 1000; // each section's loop count per iteration

// Guest MIPS, emulated MHz and host ns per guest instruction.
void Report(benchmark::State& state, int64_t instructions, int64_t cycles) {
    state.counters["guest_MIPS"] =
        benchmark::Counter(static_cast<double>(instructions) / 1e6, benchmark::Counter::kIsRate);
    state.counters["emulated_MHz"] =
        benchmark::Counter(static_cast<double>(cycles) / 1e6, benchmark::Counter::kIsRate);
    state.counters["ns_per_insn"] = benchmark::Counter(
        static_cast<double>(instructions) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arg 0: the section; arg 1: 1 for translated blocks, 0 for one-instruction
// blocks.
void BM_X86Mix(benchmark::State& state) {
    const auto section = static_cast<X86MixProgram::tSection>(state.range(0));
    const bool wholeBlocks = state.range(1) != 0;
    X86MixProgram program(&CPU86_CreateI386, VELMORAN_X86_MIX_IMAGE);
    if (!program.Loaded()) {
        state.SkipWithError("the guest program is missing");
        return;
    }
    program.Start(section, kLoops);
    const int64_t perRun = program.CountInstructions();
    if (perRun == 0) {
        state.SkipWithError("the section never reached its end");
        return;
    }
    program.cpu->RecompileBlocks = wholeBlocks ? 1 : 0;
    program.Start(section, kLoops); // warms the cache outside the timing
    program.RunSlices(kSlice);
    int64_t instructions = 0, cycles = 0;
    for (auto _ : state) {
        program.Start(section, kLoops);
        const int64_t before = CPU86_GetCycles();
        program.RunSlices(kSlice);
        cycles += CPU86_GetCycles() - before;
        instructions += perRun;
    }
    state.SetLabel(std::string(X86MixProgram::kNames[section]) +
                   (wholeBlocks ? " blocks" : " one-instruction"));
    Report(state, instructions, cycles);
}
BENCHMARK(BM_X86Mix)->ArgsProduct({{X86MixProgram::kAlu, X86MixProgram::kMemory, X86MixProgram::kCalls,
                                    X86MixProgram::kMixed, X86MixProgram::kGroups, X86MixProgram::kStrings,
                                    X86MixProgram::kFpu},
                                   {1, 0}});

// The cold section, run once per iteration. Arg 0: 1 for translated blocks,
// 0 for one-instruction blocks; arg 1: 1 invalidates all code first, so
// every instruction is translated and run, 0 keeps what the last iteration
// translated (the retained speed).
void BM_X86MixCold(benchmark::State& state) {
    const bool wholeBlocks = state.range(0) != 0;
    const bool invalidate = state.range(1) != 0;
    X86MixProgram program(&CPU86_CreateI386, VELMORAN_X86_MIX_IMAGE);
    if (!program.Loaded()) {
        state.SkipWithError("the guest program is missing");
        return;
    }
    program.Start(X86MixProgram::kCold, 1);
    const int64_t perRun = program.CountInstructions();
    if (perRun == 0) {
        state.SkipWithError("the section never reached its end");
        return;
    }
    program.cpu->RecompileBlocks = wholeBlocks ? 1 : 0;
    program.Start(X86MixProgram::kCold, 1);
    program.RunSlices(kSlice);
    int64_t instructions = 0, cycles = 0;
    for (auto _ : state) {
        if (invalidate) program.cpu->InvalidateCode(-1);
        program.Start(X86MixProgram::kCold, 1);
        const int64_t before = CPU86_GetCycles();
        program.RunSlices(kSlice);
        cycles += CPU86_GetCycles() - before;
        instructions += perRun;
    }
    state.SetLabel(std::string("cold") + (wholeBlocks ? " blocks" : " one-instruction") +
                   (invalidate ? " translated and run" : " retained"));
    Report(state, instructions, cycles);
}
BENCHMARK(BM_X86MixCold)->ArgsProduct({{1, 0}, {1, 0}});

} // namespace
