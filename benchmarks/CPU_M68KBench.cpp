// Emulation speed of the 68000 core: a loop of MOVE.L (A0)+,(A1)+, ADD, CMP,
// Bcc, BSR/RTS and DBRA run in run-loop-sized slices, reported as emulated
// MHz and guest MIPS (every instruction costs the same three cycles). Once
// with RAM on the direct path, once with every access through the callbacks.

#include "cpu/m68k/CPU_M68K.h"
#include "cpu/m68k/M68KTestHost.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace velmoran {
namespace {

constexpr int32_t kCyclesPerInstruction = 3;

// clang-format off
const std::initializer_list<uint16_t> kProgram = {
    0x4FF9, 0x0000, 0x1000, // 0000          LEA $1000,SP
    0x41F9, 0x0000, 0x2000, // 0006  outer:  LEA $2000,A0
    0x43F9, 0x0000, 0x3000, // 000C          LEA $3000,A1
    0x303C, 0x003F,         // 0012          MOVE.W #63,D0
    0x22D8,                 // 0016  inner:  MOVE.L (A0)+,(A1)+
    0xD282,                 // 0018          ADD.L D2,D1
    0xB290,                 // 001A          CMP.L (A0),D1
    0x6704,                 // 001C          BEQ.S +4
    0x6100, 0x0008,         // 001E          BSR sub
    0x51C8, 0xFFF2,         // 0022          DBRA D0,inner
    0x60DE,                 // 0026          BRA.S outer
    0x4E75,                 // 0028  sub:    RTS
};
// clang-format on

constexpr int32_t kSlice = 80'000;       // an 8 MHz machine's slice at 100 Hz
constexpr int kSlicesPerIteration = 100; // one emulated second

void RunLoop(benchmark::State& state, bool direct) {
    test::M68KTestHost host(direct);
    host.logAccesses = false;
    host.PutWords(0, kProgram);
    tCPUM68kState& cpu = *host.cpu;
    cpu.IRQCheck = kCpuFalse;
    cpu.D[2] = 3;

    int64_t total = 0;
    for (auto _ : state) {
        for (int slice = 0; slice < kSlicesPerIteration; ++slice) {
            cpu.Execute(kSlice);
            total += cpu.SliceCycles;
        }
    }
    benchmark::DoNotOptimize(cpu.D[1]);
    state.counters["MHz"] = benchmark::Counter(static_cast<double>(total) / 1e6, benchmark::Counter::kIsRate);
    state.counters["MIPS"] = benchmark::Counter(static_cast<double>(total) / kCyclesPerInstruction / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_M68000Loop(benchmark::State& state) { RunLoop(state, true); }
void BM_M68000LoopThroughCallbacks(benchmark::State& state) { RunLoop(state, false); }

BENCHMARK(BM_M68000Loop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_M68000LoopThroughCallbacks)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmoran
