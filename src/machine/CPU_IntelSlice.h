// The slice locals of the Intel-family 8-bit cores (the 8080 and the Z80):
// tCPUSlice16 with the word write, the downward stack at the record's SP, the
// port accesses and the interrupt entries' jump both chips make the same way,
// written once.
#pragma once

#include "machine/CPU_Common.h"

#include <cstdint>

namespace velmoran {

// Record: a core's static record with a uint16_t SP.
template <auto& Record, bool PcInMask, class Registers = tCPUNoSliceRegisters>
struct tCPUIntelSlice : tCPUSlice16<Record, PcInMask, Registers> {
    [[gnu::always_inline]] void WriteWord(uint16_t address, uint16_t value) {
        cpuSliceWrite(*this, Record, address, static_cast<uint8_t>(value));
        cpuSliceWrite(*this, Record, address + 1u, static_cast<uint8_t>(value >> 8));
    }

    // A port access is a call out of the loop: the hot fields go back first.
    [[gnu::always_inline]] uint8_t InPort(uint32_t port) {
        uint8_t value = 0xFF;
        this->Store();
        if (Record.ReadPort) Record.ReadPort(port, value);
        this->Load();
        return value;
    }
    [[gnu::always_inline]] void OutPort(uint32_t port, uint8_t value) {
        this->Store();
        if (Record.WritePort) Record.WritePort(port, value);
        this->Load();
    }

    [[gnu::always_inline]] void Push(uint16_t value) {
        Record.SP = static_cast<uint16_t>(Record.SP - 2);
        WriteWord(Record.SP, value);
    }
    [[gnu::always_inline]] uint16_t Pop() {
        const uint16_t value = this->ReadWord(Record.SP);
        Record.SP = static_cast<uint16_t>(Record.SP + 2);
        return value;
    }

    // An interrupt entry's or a restart's jump, run on the record (the
    // running slice's hot fields are stored): pushes PC, then jumps to
    // `target`, or through the word at `vector`, read after the push.
    static void Enter(uint16_t target) {
        Jump([target](tCPUIntelSlice&) { return target; });
    }
    static void EnterThrough(uint16_t vector) {
        Jump([vector](tCPUIntelSlice& s) { return s.ReadWord(vector); });
    }

private:
    template <class Target>
    static void Jump(Target target) {
        tCPUIntelSlice s;
        s.Load();
        s.Push(s.pc);
        s.pc = target(s);
        s.Store();
    }
};

} // namespace velmoran
