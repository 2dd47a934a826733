// The record operations every core shares, written once: slice accounting,
// StopSlice, GetCycles, the debugger's memory access, address translation and
// saved states. A core describes itself in a small traits struct and takes the
// rest from tCPUCoreSkeleton<Traits>; its Execute brackets its loop with
// BeginSlice and EndSlice.
//
// Traits (all static):
//   using State = ...;               the record: tCPUContext followed by the
//                                    registers, with int32_t Budget and Remaining
//   State& Record();                 the core's one record
//   int64_t GetPC();
//   constexpr uint8_t kStateVersion; the first byte of a saved state
//   bool VisitState(auto& state, auto&& visit);
//                                    calls visit(field) for each saved field in
//                                    order, stopping at the first false
// Optional:
//   void Loaded(State& loaded);      normalises a loaded copy before it is committed
//   bool Translate(uint32_t& addr);  a core whose addresses are not a plain mask
//   void InvalidateCode(int32_t page);
//   constexpr int32_t kIdleSliceCycles; what a slice that ran nothing reports (1)
#pragma once

#include "machine/CPU_Common.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace velmoran {

template <class Traits>
class tCPUCoreSkeleton {
public:
    using State = typename Traits::State;

    // The operations each core writes itself.
    struct tOperations {
        void (*Init)();
        void (*Reset)();
        void (*Execute)(int32_t cycles);
        decltype(tCPUContext::Disassemble) Disassemble;
    };

    // Fills the record's operation slots and the header fields no core
    // chooses; the factory then sets the core's own header fields.
    static State& Fill(const tOperations& own) {
        State& cpu = Traits::Record();
        cpu.Init = own.Init;
        cpu.Reset = own.Reset;
        cpu.Execute = own.Execute;
        cpu.StopSlice = StopSlice;
        cpu.Reserved4 = Reserved;
        cpu.Disassemble = own.Disassemble;
        cpu.SaveState = SaveState;
        cpu.LoadState = LoadState;
        cpu.Reserved8 = Reserved;
        cpu.Reserved9 = Reserved;
        cpu.DebugReadByte = DebugReadByte;
        cpu.DebugWriteByte = DebugWriteByte;
        cpu.TranslateAddress = TranslateAddress;
        cpu.InvalidateCode = InvalidateCode;
        cpu.GetCycles = GetCycles;
        cpu.GetPC = Traits::GetPC;
        cpu.RAMBase = nullptr;
        cpu.RAMSize = 0;
        cpu.PageFlags = nullptr;
        cpu.TotalCycles = 0;
        cpu.SliceCycles = 0;
        cpu.IRQCheck = kCpuTrue;
        cpu.NMIRequest = kCpuFalse;
        cpuClearFault(cpu);
        return cpu;
    }

    // --- Slice accounting ---------------------------------------------------------------------------
    // Budget and Remaining live in the record, not in locals, so that a
    // StopSlice from a handler ends the loop after the running instruction.
    // An instruction's base cycles are charged when it is fetched, the cycles
    // it adds (a taken branch, a page crossing) when it ends.

    static void BeginSlice(int32_t cycles) {
        State& cpu = Traits::Record();
        cpu.SliceCycles = 0;
        cpu.Budget = cpu.Remaining = cycles;
    }

    // The last instruction may overrun the budget; the run loop carries the
    // overrun. A slice that ran nothing still reports the core's idle cycles,
    // so the run loop sees progress.
    static void EndSlice() {
        State& cpu = Traits::Record();
        const int64_t used = int64_t{cpu.Budget} - cpu.Remaining;
        cpu.SliceCycles =
            used <= 0 ? kIdleSliceCycles
                      : static_cast<int32_t>(std::min<int64_t>(used, std::numeric_limits<int32_t>::max()));
        cpu.TotalCycles += cpu.SliceCycles;
        cpu.Budget = cpu.Remaining = 0;
    }

    // Cuts the running slice to the cycles charged so far; outside Execute it
    // only answers PC.
    static uint32_t StopSlice() {
        State& cpu = Traits::Record();
        cpu.Budget -= cpu.Remaining;
        cpu.Remaining = 0;
        return static_cast<uint32_t>(Traits::GetPC());
    }

    // Cycles run so far: the finished slices plus the running slice's charged
    // part. Exact at any point, inside a handler, between slices or after a
    // single step: SliceCycles (already in TotalCycles) is never added again.
    static int64_t GetCycles() {
        const State& cpu = Traits::Record();
        return cpu.TotalCycles + (int64_t{cpu.Budget} - cpu.Remaining);
    }

    // --- The debugger's memory access ---------------------------------------------------------------

    static bool TranslateAddress(uint32_t& addr) {
        if constexpr (requires { Traits::Translate(addr); }) {
            return Traits::Translate(addr);
        } else {
            addr &= Traits::Record().AddressMask;
            return true;
        }
    }

    // Reads through the debug read, so memory-mapped devices can tell the
    // debugger from the CPU and change nothing; only below RAMSize.
    static bool DebugReadByte(uint32_t addr, uint8_t& value, bool translate) {
        State& cpu = Traits::Record();
        value = 0xFF;
        if (translate && !TranslateAddress(addr)) return false;
        if (addr >= cpu.RAMSize) return false;
        if (cpu.ReadByteEx) return cpu.ReadByteEx(addr, value, true);
        value = cpu.ReadByte(addr);
        return true;
    }

    static bool DebugWriteByte(uint32_t addr, uint8_t value, bool translate) {
        State& cpu = Traits::Record();
        if (translate && !TranslateAddress(addr)) return false;
        if (addr >= cpu.RAMSize) return false;
        cpu.WriteByte(addr, value);
        return true;
    }

    // --- Saved states -------------------------------------------------------------------------------
    // A version byte, then the fields Traits::VisitState lists. A null buffer
    // only counts the size.

    static bool SaveState(void* buffer, uint32_t& size) {
        auto* cursor = static_cast<uint8_t*>(buffer);
        const auto write = [&](const auto& field) {
            return CPUState_WriteField(&field, sizeof field, cursor, size);
        };
        return write(Traits::kStateVersion) && Traits::VisitState(Traits::Record(), write);
    }

    // Reads into a copy and commits it only when every field arrived, so a
    // short or foreign buffer leaves the core exactly as it was.
    static bool LoadState(const void* buffer, uint32_t& size) {
        auto* cursor = static_cast<const uint8_t*>(buffer);
        const auto read = [&](auto& field) { return CPUState_ReadField(&field, sizeof field, cursor, size); };
        uint8_t version = 0xFF;
        if (!read(version) || version != Traits::kStateVersion) return false;
        State loaded = Traits::Record();
        if (!Traits::VisitState(loaded, read)) return false;
        if constexpr (requires { Traits::Loaded(loaded); }) Traits::Loaded(loaded);
        Traits::Record() = loaded;
        return true;
    }

private:
    static constexpr int32_t kIdleSliceCycles = [] {
        if constexpr (requires { Traits::kIdleSliceCycles; })
            return Traits::kIdleSliceCycles;
        else
            return 1;
    }();

    static uint32_t Reserved() { return 0; }

    static void InvalidateCode(int32_t page) {
        if constexpr (requires { Traits::InvalidateCode(page); }) Traits::InvalidateCode(page);
    }
};

} // namespace velmoran
