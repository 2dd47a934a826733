#include "cpu/x86/CPU86_Interrupts.h"

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Console.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Flags.h"
#include "cpu/x86/CPU86_FpuState.h"

#include <string>

namespace velmoran::x86 {

namespace {

uint8_t ReadPhysical(uint32_t addr) {
    addr &= cpu->AddressMask;
    if (addr < cpu->RAMSize && (cpu->PageFlags[addr >> kPageShift] & kDirectReadMask) == pfRead)
        return cpu->RAMBase[addr];
    FpuSaveGuest();
    const uint8_t value = cpu->ReadByte ? cpu->ReadByte(addr) : 0xFF;
    FpuReloadIfInUse();
    return value;
}

void WritePhysical(uint32_t addr, uint8_t value) {
    addr &= cpu->AddressMask;
    if (tCPU_CacheEntry* entry = CodeCache_EntryAt(addr))
        CodeCache_DropWritten(*entry, tCodeWriteKind::Guest);
    if (addr < cpu->RAMSize && (cpu->PageFlags[addr >> kPageShift] & 0x2A) == pfWrite) {
        cpu->RAMBase[addr] = value;
        return;
    }
    FpuSaveGuest();
    if (cpu->WriteByte) cpu->WriteByte(addr, value);
    FpuReloadIfInUse();
}

void Push16(uint16_t value) {
    const auto sp = static_cast<uint16_t>(cpu->ESP - 2);
    cpu->ESP = (cpu->ESP & 0xFFFF0000u) | sp;
    WritePhysical(cpu->SS.Base + sp, static_cast<uint8_t>(value));
    WritePhysical(cpu->SS.Base + static_cast<uint16_t>(sp + 1), static_cast<uint8_t>(value >> 8));
}

uint16_t Read16(uint32_t addr) {
    return static_cast<uint16_t>(ReadPhysical(addr) | (ReadPhysical(addr + 1) << 8));
}

// The real-mode entry: FLAGS, CS and IP pushed, IF and TF cleared, CS:IP
// from the vector table.
void EnterRealModeVector(uint8_t vector) {
    Push16(static_cast<uint16_t>(cpu->EFLAGS));
    Push16(cpu->CS.Selector);
    Push16(static_cast<uint16_t>(cpu->EIP));
    cpu->EFLAGS &= ~(kFlagIF | kFlagTF);
    const uint32_t entry = cpu->IDTR.Base + vector * 4u;
    cpu->EIP = Read16(entry);
    cpu->CS.Selector = Read16(entry + 2);
    cpu->CS.Base = uint32_t{cpu->CS.Selector} << 4;
    cells->CurIndex = kForceLookup;
}

} // namespace

void DeliverFault() {
    const int32_t vector = cells->PendingVector;
    CPU86_PopFault();
    cells->FpuInUse = 0;
    if (CPU86_TakeShutdown()) {
        // An ordinary fault found the queue full: no delivery can follow.
        cpu->Reset();
        cells->CurIndex = kForceLookup;
        return;
    }
    if (vector == kRetranslateEvent) {
        if (cells->CurIndex >= cells->PageSize) CodeCache_Lookup();
        // The code from EIP on is translated afresh, as a run of its own.
        if (cells->CurPage != nullptr && cells->CurIndex < cells->PageSize) {
            tCPU_CacheEntry& entry = cells->CurPage->Entries[cells->CurIndex];
            entry.Head = &entry;
            entry.Code = reinterpret_cast<const void*>(&CodeCache_TranslateStub);
        }
        return;
    }
    if (vector == kBreakEvent) {
        cells->Budget -= cells->Remaining;
        cells->Remaining = 0;
        BreakToConsole(true);
        return;
    }
    if (cpu->Mode == cmReal && vector >= 0 && vector < 256) {
        EnterRealModeVector(static_cast<uint8_t>(vector));
        return;
    }
    cpuRaiseFault(*cpu, "x86 core: exception " + std::to_string(vector) + " outside real mode");
}

void DeliverHardwareInt() {
    uint32_t address = 0;
    const int32_t vector = cpuPeekIRQ(*cpu, address);
    if (vector < 0) return;
    cpuAcknowledgeIRQ(*cpu);
    if (cpu->Mode != cmReal) {
        cpuRaiseFault(*cpu, "x86 core: hardware interrupt outside real mode");
        return;
    }
    EnterRealModeVector(static_cast<uint8_t>(vector));
    cpu->IntShadow = kCpuTrue;
    cpu->IntHoldoff = kIntHoldoffBytes;
}

} // namespace velmoran::x86
