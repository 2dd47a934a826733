// Emulated speed of the i8080 core on a tight loop of memory, arithmetic and
// branch instructions in directly mapped RAM, reported as emulated MHz.

#include "cpu/i8080/CPU_I8080.h"

#include "support/CpuTestBus.h"

#include <benchmark/benchmark.h>

namespace {

using namespace velmoran;

void I8080_TightLoop(benchmark::State& state) {
    test::CpuTestBus bus;
    auto& cpu = *static_cast<tCPUI8080State*>(I8080_CreateCore());
    bus.attach(cpu, true);
    cpu.Init();
    // start: LXI H,1000h / MVI B,0
    // loop:  MOV A,M / ADD B / MOV M,A / INX H / DCR B / JNZ loop / JMP start
    bus.load(
        0, {0x21, 0x00, 0x10, 0x06, 0x00, 0x7E, 0x80, 0x77, 0x23, 0x05, 0xC2, 0x05, 0x00, 0xC3, 0x00, 0x00});
    constexpr int32_t kSlice = 1'000'000;
    int64_t cycles = 0;
    for (auto _ : state) {
        cpu.Execute(kSlice);
        cycles += cpu.SliceCycles;
    }
    state.counters["MHz"] =
        benchmark::Counter(static_cast<double>(cycles) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(I8080_TightLoop);

} // namespace
