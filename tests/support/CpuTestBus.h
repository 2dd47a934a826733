// A minimal machine for CPU core tests: 64 KB of RAM published for the fast
// path (or not), ports that record what the core wrote, and an interrupt
// source that logs the handshake. Wires itself into a core's record.
#pragma once

#include "machine/CPU_Common.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace velmoran::test {

class CpuTestBus {
public:
    struct PortAccess {
        uint32_t port;
        uint8_t value;
        bool write;
    };

    std::array<uint8_t, 0x10000> ram{};
    std::array<uint8_t, 64> pageFlags{};
    std::map<uint32_t, uint8_t> portInputs; // what IN reads; 0xFF when absent
    std::vector<PortAccess> portLog;
    std::vector<bool> irqLog;    // the Ack argument of each GetIRQ call
    std::vector<bool> readExLog; // the Debug argument of each ReadByteEx call

    int32_t pendingVector = -1;  // what GetIRQ answers; cleared by an acknowledge
    bool requestHeld = false;    // the request stays pending after an acknowledge
    bool debugReadsFail = false; // ReadByteEx with Debug set answers false
    uint32_t pendingAddress = 0;
    int byteCallbacks = 0; // memory accesses that missed the fast path

    // Optional hooks for tests that need to act inside an access.
    std::function<void(uint32_t port, uint8_t value)> onPortWrite;
    std::function<void(uint32_t addr, uint8_t value)> onWrite; // writes that missed the fast path
    std::function<bool(uint16_t n, uint32_t param, int32_t& cycles)> onSoftInt;

    CpuTestBus() { pageFlags.fill(pfRead | pfWrite); }

    // Wires every callback of `cpu` to this bus; with `publishRam` the fast
    // path may touch the RAM directly, otherwise every access is a callback.
    void attach(tCPUContext& cpu, bool publishRam = true) {
        cpu.ReadPort = tMethod<void(uint32_t, uint8_t&)>::bind<&CpuTestBus::readPort>(this);
        cpu.WritePort = tMethod<void(uint32_t, uint8_t)>::bind<&CpuTestBus::writePort>(this);
        cpu.GetIRQ = tMethod<int32_t(bool, uint32_t&)>::bind<&CpuTestBus::getIRQ>(this);
        cpu.CallSoftInt =
            tMethod<bool(uint16_t, uint32_t, int32_t&, bool*, bool)>::bind<&CpuTestBus::callSoftInt>(this);
        cpu.ReadByte = tMethod<uint8_t(uint32_t)>::bind<&CpuTestBus::readByte>(this);
        cpu.FetchByte = cpu.ReadByte;
        cpu.WriteByte = tMethod<void(uint32_t, uint8_t)>::bind<&CpuTestBus::writeByte>(this);
        cpu.ReadByteEx = tMethod<bool(uint32_t, uint8_t&, bool)>::bind<&CpuTestBus::readByteEx>(this);
        cpu.WriteByteEx = tMethod<bool(uint32_t, uint8_t)>::bind<&CpuTestBus::writeByteEx>(this);
        cpu.RAMBase = publishRam ? ram.data() : nullptr;
        cpu.RAMSize = publishRam ? static_cast<uint32_t>(ram.size()) : 0;
        cpu.PageFlags = pageFlags.data();
    }

    void load(uint16_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) ram[address++] = b;
    }

private:
    void readPort(uint32_t port, uint8_t& value) {
        auto it = portInputs.find(port);
        value = it == portInputs.end() ? 0xFF : it->second;
        portLog.push_back({port, value, false});
    }
    void writePort(uint32_t port, uint8_t value) {
        portLog.push_back({port, value, true});
        if (onPortWrite) onPortWrite(port, value);
    }
    int32_t getIRQ(bool ack, uint32_t& address) {
        irqLog.push_back(ack);
        address = pendingAddress;
        const int32_t vector = pendingVector;
        if (ack && !requestHeld) pendingVector = -1;
        return vector;
    }
    bool callSoftInt(uint16_t n, uint32_t param, int32_t& cycles, bool*, bool) {
        return onSoftInt && onSoftInt(n, param, cycles);
    }
    uint8_t readByte(uint32_t addr) {
        ++byteCallbacks;
        return ram[addr & 0xFFFF];
    }
    void writeByte(uint32_t addr, uint8_t value) {
        ++byteCallbacks;
        ram[addr & 0xFFFF] = value;
        if (onWrite) onWrite(addr, value);
    }
    bool readByteEx(uint32_t addr, uint8_t& value, bool debug) {
        readExLog.push_back(debug);
        value = ram[addr & 0xFFFF];
        return !(debug && debugReadsFail);
    }
    bool writeByteEx(uint32_t addr, uint8_t value) {
        ram[addr & 0xFFFF] = value;
        return true;
    }
};

} // namespace velmoran::test
