// The x86 core with guest memory set up as a machine has it: physical memory
// attached to the record, sized after the import (so it publishes RAM and
// invalidates code as it does in a machine), with handler pages installed
// through it. Emitted code goes into a page of the translated-code cache,
// where the memory routines' RET patch can reach it.
#pragma once

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Enter.h"
#include "cpu/x86/CPU86_Memory.h"
#include "machine/EmuMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velmoran::test {

// A chip's page handler: logs what reaches it and answers or declines.
struct X86PageHandler {
    bool answers = true;
    uint8_t value = 0xA5;
    std::vector<uint32_t> reads;
    std::vector<std::pair<uint32_t, uint8_t>> writes;

    bool read(uint32_t addr, uint8_t& out) {
        reads.push_back(addr);
        if (answers) out = value;
        return answers;
    }
    bool write(uint32_t addr, uint8_t byte) {
        writes.emplace_back(addr, byte);
        return answers;
    }
    tPhisMemoryReader reader() { return tPhisMemoryReader::bind<&X86PageHandler::read>(this); }
    tPhisMemoryWriter writer() { return tPhisMemoryWriter::bind<&X86PageHandler::write>(this); }
};

class X86Memory : public ::testing::Test {
protected:
    static constexpr uint32_t kRamSize = 64 * 1024;

    tPhisMemory memory;
    x86::tCPU86State* cpu = nullptr;

    void SetUp() override { Import(&x86::CPU86_CreateI386); }
    void TearDown() override {
        x86::CPU86_PagingOn = 0;
        x86::CPU86_PageTranslate = nullptr;
        x86::CPU86_AlignCheckOn = 0;
        CurrentCPU = nullptr;
    }

    void Import(x86::tCPU86State* (*factory)(), uint32_t ramSize = kRamSize) {
        CurrentCPU = nullptr;
        memory.Clear();
        x86::CodeCache_SetSizePreset(0);
        cpu = factory();
        ASSERT_NE(cpu, nullptr);
        memory.AttachTo(*cpu);
        CurrentCPU = cpu;
        cpu->Init();
        memory.SetSize(ramSize);
        x86::cells->PendingVector = -1;
        x86::cells->CurEntry = nullptr;
        x86::cells->InstrInfo = 0;
    }

    uint8_t* Ram() const { return memory.GetRAM(); }
    int32_t Pending() const { return x86::cells->PendingVector; }
    void ClearPending() { x86::cells->PendingVector = -1; }

    // The next emitted code starts at the head of cache page 0's code.
    uint8_t* BeginCode() {
        x86::tCPU_Cache* page = x86::CodeCache_Page(0);
        x86::EmitAt(page->HostBase, x86::CodeCache_WriteDelta());
        return page->HostBase;
    }
};

} // namespace velmoran::test
