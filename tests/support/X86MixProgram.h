// The x86 speed benchmark's guest program (benchmarks/x86/mix.asm) on the
// test bus: its sections, started from their entries, run to the port write
// that ends them, in slices or by single steps. Shared by the benchmark and
// the test that checks both translation paths agree on it.
#pragma once

#include "cpu/x86/CPU86.h"
#include "support/CpuTestBus.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmoran::test {

class X86MixProgram {
public:
    enum tSection { kAlu, kMemory, kCalls, kMixed, kCold, kGroups, kStrings, kFpu, kSectionCount };
    static constexpr const char* kNames[kSectionCount] = {"alu",  "memory", "calls",   "mixed",
                                                          "cold", "groups", "strings", "fpu"};
    static constexpr uint32_t kOrigin = 0x100;  // the loop count, then the entry table
    static constexpr uint32_t kResult = 0xAA00; // the checksum word
    static constexpr uint32_t kEndPort = 0xE0;  // the port each section ends on

    CpuTestBus bus;
    x86::tCPU86State* cpu = nullptr;
    bool ended = false;
    uint8_t lastWrite = 0;

    // The core made by Factory on the bus, the image loaded at the origin.
    X86MixProgram(x86::tCPU86State* (*factory)(), const char* imagePath) {
        x86::CodeCache_SetSizePreset(0);
        cpu = factory();
        if (cpu == nullptr) return;
        bus.attach(*cpu);
        CurrentCPU = cpu;
        cpu->Init();
        std::ifstream in(imagePath, std::ios::binary);
        image_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        for (size_t i = 0; i < image_.size() && kOrigin + i < bus.ram.size(); ++i)
            bus.ram[kOrigin + i] = image_[i];
        bus.onPortWrite = [this](uint32_t port, uint8_t value) {
            if (port != kEndPort) return;
            ended = true;
            lastWrite = value;
            x86::CPU86_StopSlice();
        };
    }
    ~X86MixProgram() { CurrentCPU = nullptr; }
    X86MixProgram(const X86MixProgram&) = delete;
    X86MixProgram& operator=(const X86MixProgram&) = delete;

    bool Loaded() const { return cpu != nullptr && image_.size() > 2 + 2 * kSectionCount; }
    uint16_t Entry(tSection section) const { return Word(kOrigin + 2 + 2 * section); }
    uint16_t Word(uint32_t at) const { return static_cast<uint16_t>(bus.ram[at] | bus.ram[at + 1] << 8); }
    uint16_t Checksum() const { return Word(kResult); }

    // Section at its entry in real mode, its loop to run Loops times.
    void Start(tSection section, uint16_t loops) {
        bus.ram[kOrigin] = static_cast<uint8_t>(loops);
        bus.ram[kOrigin + 1] = static_cast<uint8_t>(loops >> 8);
        cpu->CS.Selector = 0;
        cpu->CS.Base = 0;
        cpu->EIP = Entry(section);
        x86::cells->CurIndex = x86::kForceLookup;
        ended = false;
        bus.portLog.clear(); // keeps its room: no allocation once warm
    }

    // Runs in slices of Budget cycles to the section's end; false when
    // MaxSlices pass first.
    bool RunSlices(int32_t budget, int64_t maxSlices = 1 << 30) {
        for (int64_t i = 0; i < maxSlices && !ended; ++i) cpu->Execute(budget);
        return ended;
    }

    // Single steps to the section's end with one-instruction blocks; answers
    // the guest instructions run, a REP instruction once per element (0 when
    // MaxSteps pass first).
    int64_t CountInstructions(int64_t maxSteps = int64_t{1} << 32) {
        const uint8_t recompile = cpu->RecompileBlocks;
        cpu->RecompileBlocks = 0;
        int64_t count = 0;
        for (int64_t i = 0; i < maxSteps && !ended; ++i) {
            const bool rep = RepeatedAtEip();
            const uint16_t cx = static_cast<uint16_t>(cpu->ECX);
            cpu->Execute(1);
            const uint16_t done = static_cast<uint16_t>(cx - static_cast<uint16_t>(cpu->ECX));
            count += rep && done > 1 ? done : 1;
        }
        cpu->RecompileBlocks = recompile;
        // The steps' runs stay cached; gone, so the next run translates
        // under the restored setting.
        x86::CPU86_InvalidateCode(-1);
        return ended ? count : 0;
    }

private:
    std::vector<uint8_t> image_;

    // A REP or REPNE prefix on the instruction at CS:IP (after other prefixes).
    bool RepeatedAtEip() const {
        for (uint32_t at = cpu->CS.Base + cpu->EIP, n = 0; n < 15; ++at, ++n) {
            const uint8_t byte = bus.ram[at & 0xFFFF];
            if (byte == 0xF2 || byte == 0xF3) return true;
            if (byte != 0x66 && byte != 0x67 && byte != 0x26 && byte != 0x2E && byte != 0x36 &&
                byte != 0x3E && byte != 0x64 && byte != 0x65 && byte != 0xF0)
                return false;
        }
        return false;
    }
};

} // namespace velmoran::test
