// What the x86 core's tests share: a scratch stretch of executable memory
// that emitted snippets run from through x86_enter, and the core on the
// shared test bus (64 KB of RAM) with its code at a chosen place.
#pragma once

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Enter.h"
#include "support/CpuTestBus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmoran::test {

class X86Snippet {
public:
    X86Snippet() {
        std::string why;
        EXPECT_TRUE(x86::ArenaReady(why)) << why;
        EXPECT_TRUE(region_.Map(64 * 1024, why)) << why;
        x86::EmitAt(region_.Exec(), region_.Delta());
        start_ = region_.Exec();
    }

    // The next snippet starts at the cursor.
    void Begin() { start_ = x86::EmitCursor; }
    uint8_t* Start() const { return start_; }
    uint32_t Run() const { return x86_enter(start_); }
    std::vector<uint8_t> Bytes() const { return {start_, x86::EmitCursor}; }

private:
    x86::tCodeRegion region_;
    uint8_t* start_ = nullptr;
};

// The core imported as the framework does: created, wired, Init'ed.
class X86Core {
public:
    CpuTestBus bus;
    x86::tCPU86State* cpu = nullptr;

    explicit X86Core(x86::tCPU86State* (*factory)() = &x86::CPU86_CreateI386) {
        x86::CodeCache_SetSizePreset(0);
        cpu = factory();
        EXPECT_NE(cpu, nullptr);
        bus.attach(*cpu);
        CurrentCPU = cpu;
        cpu->Init();
    }
    ~X86Core() {
        x86::CPU86_SetTranslator(nullptr);
        // The record outlives this test's bus: it must not keep the bus's RAM.
        if (cpu != nullptr) {
            cpu->PageFlags = nullptr;
            cpu->RAMSize = 0;
        }
        CurrentCPU = nullptr;
    }
    X86Core(const X86Core&) = delete;
    X86Core& operator=(const X86Core&) = delete;

    // Real mode with CS base 0 and EIP at Addr, inside the test RAM.
    void StartAt(uint32_t addr) {
        cpu->CS.Selector = 0;
        cpu->CS.Base = 0;
        cpu->EIP = addr;
        x86::cells->CurIndex = x86::kForceLookup;
    }
};

} // namespace velmoran::test
