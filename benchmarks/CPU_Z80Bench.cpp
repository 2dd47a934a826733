// Emulation speed of the Z80 core: a tight loop of loads, arithmetic, CB, DD
// and ED instructions run for a fixed number of T-states, in run-loop-sized
// slices, reported as emulated MHz. Once with RAM on the direct path, once
// with every access through the memory callbacks.

#include "cpu/z80/CPU_Z80.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

namespace velmoran {
namespace {

// clang-format off
constexpr uint8_t kProgram[] = {
    0x31, 0x00, 0xF0,       // 0000  LD SP,F000
    0xDD, 0x21, 0x00, 0xA0, // 0003  LD IX,A000
    0x21, 0x00, 0x80,       // 0007  LD HL,8000
    0x06, 0x40,             // 000A  LD B,40
    0x7E,                   // 000C  LD A,(HL)      loop:
    0x80,                   // 000D  ADD A,B
    0x77,                   // 000E  LD (HL),A
    0x23,                   // 000F  INC HL
    0xCB, 0x47,             // 0010  BIT 0,A
    0x28, 0x03,             // 0012  JR Z,+3
    0xDD, 0x77, 0x01,       // 0014  LD (IX+1),A
    0xC5,                   // 0017  PUSH BC
    0xC1,                   // 0018  POP BC
    0x10, 0xF1,             // 0019  DJNZ loop
    0x01, 0x20, 0x00,       // 001B  LD BC,0020
    0x11, 0x00, 0x90,       // 001E  LD DE,9000
    0x21, 0x00, 0x80,       // 0021  LD HL,8000
    0xED, 0xB0,             // 0024  LDIR
    0xCD, 0x2C, 0x00,       // 0026  CALL 002C
    0xC3, 0x07, 0x00,       // 0029  JP 0007
    0xC9,                   // 002C  RET
};
// clang-format on

constexpr int64_t kTStatesPerIteration = 10'000'000;
constexpr int32_t kSlice = 50'000; // T-states per Execute, as the run loop hands out

struct BenchMemory {
    std::array<uint8_t, 0x10000> ram{};
    std::array<uint8_t, 64> pageFlags{};

    uint8_t Read(uint32_t address) { return ram[address & 0xFFFF]; }
    void Write(uint32_t address, uint8_t value) { ram[address & 0xFFFF] = value; }
};

void RunLoop(benchmark::State& state, bool direct) {
    static BenchMemory memory;
    memory.ram.fill(0);
    memory.pageFlags.fill(pfRead | pfWrite);
    for (size_t i = 0; i < sizeof kProgram; ++i) memory.ram[i] = kProgram[i];

    tCPUZ80State* cpu = Z80_CreateCore();
    cpu->ReadByte = tMethod<uint8_t(uint32_t)>::bind<&BenchMemory::Read>(&memory);
    cpu->FetchByte = cpu->ReadByte;
    cpu->WriteByte = tMethod<void(uint32_t, uint8_t)>::bind<&BenchMemory::Write>(&memory);
    cpu->RAMBase = direct ? memory.ram.data() : nullptr;
    cpu->RAMSize = direct ? static_cast<uint32_t>(memory.ram.size()) : 0;
    cpu->PageFlags = memory.pageFlags.data();
    cpu->Init();

    int64_t total = 0;
    for (auto _ : state) {
        for (int64_t budget = kTStatesPerIteration; budget > 0;) {
            cpu->Execute(kSlice);
            budget -= cpu->SliceCycles;
            total += cpu->SliceCycles;
            cpu->SliceCycles = 0;
        }
    }
    benchmark::DoNotOptimize(cpu->A);
    state.counters["MHz"] = benchmark::Counter(static_cast<double>(total) / 1e6, benchmark::Counter::kIsRate);
}

void BM_Z80TightLoop(benchmark::State& state) { RunLoop(state, true); }
void BM_Z80TightLoopThroughCallbacks(benchmark::State& state) { RunLoop(state, false); }

BENCHMARK(BM_Z80TightLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Z80TightLoopThroughCallbacks)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmoran
