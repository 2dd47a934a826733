// A protected-mode x86 machine for tests of what crosses descriptors: far
// transfers and gates, interrupt delivery, task switches and paging. A test
// lays its GDT and IDT out in guest RAM, enters protected mode at the level
// it needs and runs code through the real loop.
#pragma once

#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Privilege.h"
#include "cpu/x86/CPU86_SegmentLoads.h"
#include "support/X86RoutineFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace velmoran::test {

// The guest's 8 bytes of a descriptor.
using tX86RawDescriptor = std::array<uint8_t, 8>;

constexpr uint8_t kX86Granular = 0x80; // G: the limit counts 4 KB units
constexpr uint8_t kX86Big = 0x40;      // D/B: 32-bit code, stack or bound

// A segment or system descriptor; Flags holds G and D/B.
inline tX86RawDescriptor X86Descriptor(uint32_t base, uint32_t limit, uint8_t access, uint8_t flags = 0) {
    return {static_cast<uint8_t>(limit),
            static_cast<uint8_t>(limit >> 8),
            static_cast<uint8_t>(base),
            static_cast<uint8_t>(base >> 8),
            static_cast<uint8_t>(base >> 16),
            access,
            static_cast<uint8_t>((flags & 0xF0) | ((limit >> 16) & 0x0F)),
            static_cast<uint8_t>(base >> 24)};
}

// A call, interrupt, trap or task gate: offset, selector, parameter count.
inline tX86RawDescriptor X86Gate(uint32_t offset, uint16_t selector, uint8_t access, uint8_t params = 0) {
    return {static_cast<uint8_t>(offset),
            static_cast<uint8_t>(offset >> 8),
            static_cast<uint8_t>(selector),
            static_cast<uint8_t>(selector >> 8),
            params,
            access,
            static_cast<uint8_t>(offset >> 16),
            static_cast<uint8_t>(offset >> 24)};
}

class X86ProtectedMachine : public X86RealModeMachine {
protected:
    static constexpr uint32_t kGdt = 0x9000; // 256 entries
    static constexpr uint32_t kIdt = 0xA000; // 256 gates
    static constexpr uint16_t kTableLimit = 0x7FF;

    // Boots Factory's model with empty tables that GDTR and IDTR name.
    void BootProtected(x86::tCPU86State* (*factory)(), bool recompile = true) {
        Boot(factory, recompile);
        std::memset(Ram() + kGdt, 0, 2 * (kTableLimit + 1));
        cpu->GDTR = {kTableLimit, kGdt};
        cpu->IDTR = {kTableLimit, kIdt};
    }

    void PutGdt(uint16_t selector, const tX86RawDescriptor& raw) {
        std::memcpy(Ram() + kGdt + (selector & 0xFFF8), raw.data(), raw.size());
    }
    void PutIdt(uint8_t vector, const tX86RawDescriptor& raw) {
        std::memcpy(Ram() + kIdt + vector * 8u, raw.data(), raw.size());
    }
    uint8_t GdtAccess(uint16_t selector) const { return Ram()[kGdt + (selector & 0xFFF8) + 5]; }

    // A TSS at Base described by Selector in the GDT and loaded into TR, as
    // LTR leaves it (busy). A 32-bit TSS keeps its I/O map base at 66h.
    void UseTss(uint16_t selector, uint32_t base, uint32_t limit, bool is32 = true) {
        tssBase_ = base;
        tss32_ = is32;
        std::memset(Ram() + base, 0, limit + 1);
        PutGdt(selector, X86Descriptor(base, limit, is32 ? 0x8B : 0x83));
        x86::tDescriptorTable table = x86::dtNone;
        ASSERT_TRUE(x86::CPU86_LoadDescriptor(selector, cpu->TR, table, {}));
    }
    // The stack the TSS gives privilege level Level (0 to 2).
    void PutRingStack(uint8_t level, uint16_t ss, uint32_t esp) {
        uint8_t* tss = Ram() + tssBase_;
        if (tss32_) {
            std::memcpy(tss + 4 + level * 8, &esp, 4);
            std::memcpy(tss + 8 + level * 8, &ss, 2);
        } else {
            const auto sp = static_cast<uint16_t>(esp);
            std::memcpy(tss + 2 + level * 4, &sp, 2);
            std::memcpy(tss + 4 + level * 4, &ss, 2);
        }
    }
    // A byte of the TSS, as the I/O map base or a redirection bitmap needs.
    uint8_t* TssByte(uint32_t offset) { return Ram() + tssBase_ + offset; }

    // Protected mode at CS's RPL, with CS, SS, DS and ES loaded from the GDT
    // by the loaders' rules, at EIP and ESP.
    void EnterProtected(uint16_t cs, uint16_t ss, uint16_t ds, uint32_t eip = kOrigin,
                        uint32_t esp = kStackTop) {
        cpu->CR0 |= 1;
        cpu->Mode = x86::cmProtected;
        x86::CPU86_InitFaultQueue(x86::kFaultCapacity);
        x86::CPU86_SetCPL(cs & 3);
        const struct {
            bool (*load)() noexcept;
            uint16_t selector;
        } loads[] = {{&x86::CPU86_LoadCS, cs},
                     {&x86::CPU86_LoadSS, ss},
                     {&x86::CPU86_LoadDS, ds},
                     {&x86::CPU86_LoadES, ds}};
        for (const auto& l : loads) {
            x86::cells->OpTemp[0] = l.selector;
            ASSERT_TRUE(l.load()) << "selector " << l.selector;
        }
        cpu->EIP = eip;
        cpu->ESP = esp;
        cpu->IntShadow = 0;
        x86::cells->CurIndex = x86::kForceLookup;
    }

private:
    uint32_t tssBase_ = 0;
    bool tss32_ = true;
};

} // namespace velmoran::test
