// What the PDP-11 core's tests share: the core on the shared test bus with
// SP at kStack and a clear PSW, and the words they lay into its memory.
#pragma once

#include "cpu/pdp11/CPU_PDP.h"

#include "support/CpuTestBus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velmoran::test {

constexpr uint16_t kPDPCode = 01000;
constexpr uint16_t kPDPStack = 0700;
constexpr uint16_t kPDPData = 02000;

class PDPFixture : public ::testing::Test {
protected:
    void SetUp() override {
        cpu = PDP_CreateCore();
        bus.attach(*cpu);
        cpu->Init();
        cpu->R[kPDPSP] = kPDPStack;
        cpu->PSW = 0; // priority 0, no flags
    }

    void Put(uint16_t at, const std::vector<uint16_t>& words) {
        for (uint16_t w : words) {
            bus.ram[at] = static_cast<uint8_t>(w);
            bus.ram[at + 1] = static_cast<uint8_t>(w >> 8);
            at = static_cast<uint16_t>(at + 2);
        }
    }

    uint16_t Word(uint16_t at) const { return static_cast<uint16_t>(bus.ram[at] | (bus.ram[at + 1] << 8)); }

    tCPUPDPState* cpu = nullptr;
    CpuTestBus bus;
};

} // namespace velmoran::test
