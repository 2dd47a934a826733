// A 16 MB machine for the 68000 core's tests: every byte of the 24-bit
// address space is RAM, reached through the host callbacks (so the host sees
// and logs every access) or, when published, through the direct path; an
// interrupt source that logs the handshake; the exceptions the core enters,
// seen through its soft-interrupt hook.
#pragma once

#include "cpu/m68k/CPU_M68K.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace velmoran::test {

class M68KTestHost {
public:
    static constexpr uint32_t kSize = 0x1000000;

    std::vector<uint8_t> ram = std::vector<uint8_t>(kSize);
    std::vector<uint8_t> pageFlags = std::vector<uint8_t>(kSize >> kPageShift, pfRead | pfWrite);
    bool logAccesses = true;       // fill reads and written (a benchmark turns it off)
    std::vector<uint32_t> reads;   // byte callbacks (fetch and read), in order
    std::vector<uint32_t> written; // byte write callbacks, in order
    std::vector<uint16_t> entries; // the vector of each exception or interrupt entered
    std::vector<bool> irqLog;      // the Ack argument of each GetIRQ call
    struct tPeek {
        uint32_t addr;
        bool debug;
        bool operator==(const tPeek&) const = default;
    };
    std::vector<tPeek> peeks;   // ReadByteEx calls
    int32_t pendingVector = -1; // what GetIRQ answers; cleared by an acknowledge
    bool peeksFail = false;     // ReadByteEx answers false
    std::function<bool(uint16_t n, int32_t& cycles)> onSoftInt;

    tCPUM68kState* cpu = nullptr;

    explicit M68KTestHost(bool publishRam = true) {
        cpu = M68k_CreateCore();
        cpu->ReadByte = tMethod<uint8_t(uint32_t)>::bind<&M68KTestHost::ReadByte>(this);
        cpu->FetchByte = cpu->ReadByte;
        cpu->WriteByte = tMethod<void(uint32_t, uint8_t)>::bind<&M68KTestHost::WriteByte>(this);
        cpu->ReadByteEx = tMethod<bool(uint32_t, uint8_t&, bool)>::bind<&M68KTestHost::ReadByteEx>(this);
        cpu->GetIRQ = tMethod<int32_t(bool, uint32_t&)>::bind<&M68KTestHost::GetIRQ>(this);
        cpu->CallSoftInt =
            tMethod<bool(uint16_t, uint32_t, int32_t&, bool*, bool)>::bind<&M68KTestHost::SoftInt>(this);
        cpu->RAMBase = publishRam ? ram.data() : nullptr;
        cpu->RAMSize = publishRam ? kSize : 0;
        cpu->PageFlags = pageFlags.data();
        cpu->Init();
    }

    void PutWords(uint32_t address, std::initializer_list<uint16_t> words) {
        for (uint16_t w : words) {
            ram[address & 0xFFFFFF] = static_cast<uint8_t>(w >> 8);
            ram[(address + 1) & 0xFFFFFF] = static_cast<uint8_t>(w);
            address += 2;
        }
    }
    void PutLong(uint32_t address, uint32_t value) {
        PutWords(address, {static_cast<uint16_t>(value >> 16), static_cast<uint16_t>(value)});
    }
    uint16_t Word(uint32_t address) const {
        return static_cast<uint16_t>(ram[address & 0xFFFFFF] << 8 | ram[(address + 1) & 0xFFFFFF]);
    }
    uint32_t Long(uint32_t address) const { return uint32_t{Word(address)} << 16 | Word(address + 2); }

    // The state every instruction test starts from: no interrupt polling, a
    // stack at 8000h, and all 256 vectors leading to two NOPs at `handler`.
    void PrepareForInstructionTests(uint32_t handler) {
        cpu->IRQCheck = kCpuFalse;
        cpu->A[7] = 0x8000;
        for (uint32_t v = 0; v < 256; ++v) PutLong(v * 4, handler);
        PutWords(handler, {0x4E71, 0x4E71});
    }

    // Runs the one instruction CODE at AT with the CCR given; answers the
    // vector it ended in (0: none).
    uint16_t RunOne(uint32_t at, std::initializer_list<uint16_t> code, uint16_t ccr) {
        PutWords(at, code);
        cpu->PC = at;
        cpu->SR = static_cast<uint16_t>((cpu->SR & ~M68K_CCR) | ccr);
        entries.clear();
        cpu->Execute(1);
        return entries.empty() ? 0 : entries.front();
    }

private:
    uint8_t ReadByte(uint32_t addr) {
        if (logAccesses) reads.push_back(addr);
        return ram[addr & 0xFFFFFF];
    }
    void WriteByte(uint32_t addr, uint8_t value) {
        if (logAccesses) written.push_back(addr);
        ram[addr & 0xFFFFFF] = value;
    }
    bool ReadByteEx(uint32_t addr, uint8_t& value, bool debug) {
        peeks.push_back({addr, debug});
        value = ram[addr & 0xFFFFFF];
        return !peeksFail;
    }
    int32_t GetIRQ(bool ack, uint32_t& address) {
        irqLog.push_back(ack);
        address = 0;
        const int32_t vector = pendingVector;
        if (ack) pendingVector = -1;
        return vector;
    }
    bool SoftInt(uint16_t n, uint32_t, int32_t& cycles, bool*, bool) {
        entries.push_back(n);
        return onSoftInt && onSoftInt(n, cycles);
    }
};

} // namespace velmoran::test
