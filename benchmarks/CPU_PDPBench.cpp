// Emulation speed of the PDP-11 core: a tight loop of MOV with
// autoincrement, ADD, CMP, JSR/RTS and SOB run for a fixed number of cycles,
// in run-loop-sized slices, reported as emulated MHz. Once with RAM on the
// direct path, once with every access through the memory callbacks.

#include "cpu/pdp11/CPU_PDP.h"

#include "support/CpuTestBus.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>

namespace velmoran {
namespace {

// clang-format off
constexpr uint16_t kProgram[] = {
    012706, 001000, // 000000          MOV #1000,SP
    012701, 002000, // 000004  outer:  MOV #2000,R1
    012702, 003000, // 000010          MOV #3000,R2
    012703, 000100, // 000014          MOV #100,R3
    012122,         // 000020  inner:  MOV (R1)+,(R2)+
    060300,         // 000022          ADD R3,R0
    020011,         // 000024          CMP R0,(R1)
    004767, 000004, // 000026          JSR PC,sub
    077306,         // 000032          SOB R3,inner
    000763,         // 000034          BR outer
    000207,         // 000036  sub:    RTS PC
};
// clang-format on

constexpr int32_t kSlice = 20'000;       // cycles per Execute, as the run loop hands out
constexpr int kSlicesPerIteration = 500; // ten emulated seconds at 1 MHz

void RunLoop(benchmark::State& state, bool direct) {
    test::CpuTestBus bus;
    for (size_t i = 0; i < std::size(kProgram); ++i) {
        bus.ram[2 * i] = static_cast<uint8_t>(kProgram[i]);
        bus.ram[2 * i + 1] = static_cast<uint8_t>(kProgram[i] >> 8);
    }
    tCPUPDPState& cpu = *PDP_CreateCore();
    bus.attach(cpu, direct);
    cpu.Init();

    int64_t total = 0;
    for (auto _ : state) {
        for (int slice = 0; slice < kSlicesPerIteration; ++slice) {
            cpu.Execute(kSlice);
            total += cpu.SliceCycles;
        }
    }
    benchmark::DoNotOptimize(cpu.R[0]);
    state.counters["MHz"] = benchmark::Counter(static_cast<double>(total) / 1e6, benchmark::Counter::kIsRate);
}

void BM_PDP11TightLoop(benchmark::State& state) { RunLoop(state, true); }
void BM_PDP11TightLoopThroughCallbacks(benchmark::State& state) { RunLoop(state, false); }

BENCHMARK(BM_PDP11TightLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PDP11TightLoopThroughCallbacks)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmoran
