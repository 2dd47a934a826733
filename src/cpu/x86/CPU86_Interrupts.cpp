#include "cpu/x86/CPU86_Interrupts.h"

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Console.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_FpuState.h"
#include "cpu/x86/CPU86_IdtDelivery.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_SegmentLoads.h"
#include "cpu/x86/CPU86_Shadow.h"
#include "cpu/x86/CPU86_Stack.h"
#include "cpu/x86/CPU86_Trace.h"
#include "cpu/x86/CPU86_WideMemory.h"
#include "cpu/x86/CPU86_WriteEFLAGS.h"

#include <cstdio>
#include <string>

namespace velmoran::x86 {

namespace {

constexpr uint8_t kHltOpcode = 0xF4;
// Entry through the real-mode vector table clears TF, IF, RF and AC.
constexpr uint32_t kRealEntryKeep = 0xFFFAFCFF;
constexpr uint32_t kFlagVME = 0x1; // CR4
constexpr uint32_t kV86VectorTableLimit = 0x3FF;

// What one delivery costs: the INT imm8 entry of the model's table.
int32_t IntCost() { return CPU86_CycleTable.Cost[0xCD][0]; }

bool Contributory(int32_t vector) { return vector == 0 || (vector >= 10 && vector <= 13); }

// A fault while delivering First that the processor cannot take in turn.
bool DoubleFaultPair(int32_t first, int32_t second) {
    if (Contributory(first)) return Contributory(second);
    return first == 14 && (second == 14 || Contributory(second));
}

std::string Hex2(unsigned value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// The console texts of an exception: the break text, and the trace text,
// which names the privilege where it matters. Empty: the vector has none.
struct tEventTexts {
    tCPU86EventMask bit = 0;
    std::string breakText, traceText;
};

tEventTexts EventTexts(int32_t vector, int32_t error) {
    const std::string cpl = std::to_string(cpu->CPL);
    const std::string iopl = std::to_string((cpu->EFLAGS >> 12) & 3);
    switch (vector) {
    case 5: return {emBoundsCheck, "Bounds Check Fault", "Bounds Check Fault"};
    case 6: return {emInvalidOpcode, "Opcode Fault", "Opcode Fault (CPL=" + cpl + " IOPL=" + iopl + ")"};
    case 10: return {emInvalidTSS, "Invalid TSS Fault", "Invalid TSS Fault"};
    case 11: return {emSegmentNotPresent, "Non-Present Fault", "Non-Present Fault"};
    case 12: return {emStackFault, "Stack Fault", "Stack Fault"};
    case 13:
        return {emGeneralProtection, "General Protection Fault",
                "General Protection Fault (CPL=" + cpl + " IOPL=" + iopl + ")"};
    case 14:
        switch (error) {
        case 0:
        case 4: return {emPageFault, "Read Non-Present Page Fault", "Read Non-Pres. Page Fault"};
        case 1:
        case 5:
            return {emPageFault, "Read Privileged Page Fault (CPL=" + cpl + ")",
                    "Read Priv. Page Fault (CPL=" + cpl + ")"};
        case 2:
        case 6: return {emPageFault, "Write Non-Present Page Fault", "Write Non-Pres. Page Fault"};
        case 3:
        case 7:
            return {emPageFault, "Write Privileged Page Fault (CPL=" + cpl + ")",
                    "Write Priv. Page Fault (CPL=" + cpl + ")"};
        default: return {emPageFault, "Page Fault", "Page Fault"};
        }
    default: return {};
    }
}

// Armed breaks stop before the exception is delivered (the instruction was
// rolled back and raises it again when the machine goes on); armed traces
// write their line and the delivery follows. True: stopped.
bool BreakOrTrace(int32_t vector, int32_t error) {
    const tEventTexts texts = EventTexts(vector, error);
    if (texts.bit == 0) return false;
    if ((cpu->BreakMask & texts.bit) != 0) {
        CPU86_BreakStop(texts.breakText);
        return true;
    }
    if ((cpu->TraceMask & texts.bit) != 0) {
        std::string line;
        CPU86_TraceTextHere(texts.traceText, line);
        ConsoleWriteLine(line);
    }
    return false;
}

// Deliveries the loop makes run outside every instruction: a fault they
// raise must leave EIP where it is, not step back over an instruction.
void OutsideInstruction() { cells->InstrInfo = 0; }

// The offset after the HLT the processor rests on (the run that has just
// returned ended on it), or -1 when it is not halted.
int64_t OffsetAfterHalt() {
    const tCPU_CacheEntry* entry = cells->CurEntry;
    if (entry == nullptr || entry->LastOpcode != kHltOpcode) return -1;
    const uint32_t info = cells->InstrInfo;
    const uint32_t length = info & 0x7FFF;
    if (length == 0) return -1;
    const bool eip32 = (info & 0x8000) != 0;
    const uint32_t next = eip32 ? cpu->EIP + length : (cpu->EIP + length) & 0xFFFF;
    // A run that ended before its HLT (a write into its code) leaves EIP
    // on another instruction: nothing to step over then.
    uint8_t last = 0;
    if (cpu->PeekSegByte == nullptr || cpu->PeekSegByte(cpu->CS, next - 1, last) != 0 || last != kHltOpcode)
        return -1;
    return next;
}

// An interrupt taken while the processor rests on HLT returns after it: EIP
// steps over the HLT by its whole length, prefixes included.
void StepOverHalt() {
    const int64_t next = OffsetAfterHalt();
    if (next < 0) return;
    CPU86_FollowPosition(cpu->CS.Base, static_cast<uint32_t>(next));
    cpu->EIP = static_cast<uint32_t>(next);
}

// Entry through a vector table of 4-byte far pointers: real mode (IDTR's
// table) and redirected virtual-8086 interrupts (the table at linear 0).
void EnterThroughVectorTable(uint8_t vector, uint32_t base, uint32_t limit) {
    if (vector * 4u + 3 > limit) {
        CPU86_RaiseGP(0);
        return;
    }
    tCPU86SegReg table;
    table.Base = base;
    table.Limit = limit;
    table.LowerBound = 0;
    table.UpperBound = limit;
    table.Flags = dfPresent | dfData | dfReadable | dfAccessed;
    table.DPL = 3;
    table.Slot = 0;
    uint32_t pointer = 0;
    if (!CPU86_ReadDword(&table, vector * 4u, &pointer)) return;
    const uint32_t savedESP = cpu->ESP;
    const uint32_t frame[3] = {cpu->EFLAGS & 0xFFFF, cpu->CS.Selector, cpu->EIP & 0xFFFF};
    for (uint32_t item : frame) {
        cells->OpTemp[0] = item;
        if (!CPU86_PushWord() || CPU86_ExceptionPending()) {
            cpu->ESP = savedESP;
            return;
        }
    }
    const auto ip = static_cast<uint16_t>(pointer);
    const auto cs = static_cast<uint16_t>(pointer >> 16);
    CPU86_FollowPosition(uint32_t{cs} << 4, ip);
    cpu->EIP = ip;
    cells->OpTemp[0] = cs;
    CPU86_LoadCS();
    cells->OpTemp[0] = cpu->EFLAGS & kRealEntryKeep;
    CPU86_WriteEFLAGS();
}

// Delivers an exception; a fault raised meanwhile is either delivered in
// turn (the loop's next event), or makes a double fault, or - while
// delivering the double fault - resets the processor.
void DeliverException(int32_t vector, int32_t error) {
    const uint32_t queued = CPU86_FaultCount();
    int32_t cycles = 0;
    OutsideInstruction();
    CPU86_DispatchInterrupt(static_cast<uint8_t>(vector), cycles, tCPU86IntKind::Exception, error, false);
    cells->Remaining -= cycles;
    // Only faults the dispatch itself raised count, and of those the first.
    while (CPU86_FaultCount() > queued + 1 && CPU86_ExceptionPending()) CPU86_PopFault();
    if (CPU86_FaultCount() <= queued || !CPU86_ExceptionPending()) return;
    if (vector == 8) {
        CPU86_ShutdownReset();
        return;
    }
    if (!DoubleFaultPair(vector, cells->PendingVector)) return;
    CPU86_PopFault();
    DeliverException(8, 0);
}

void RunSoftwareInterrupt(tCPU86IntKind kind, bool skipV86Check) {
    const auto vector = static_cast<uint8_t>(cells->OpTemp[0]);
    int32_t cycles = 0;
    CPU86_DispatchInterrupt(vector, cycles, kind, kNoErrorCode, skipV86Check);
    cells->Remaining -= cycles;
}

} // namespace

bool CPU86_ExceptionPending() { return cells->PendingVector >= 0 && cells->PendingVector < kBreakEvent; }

void CPU86_FollowPosition(uint32_t newBase, uint32_t newOffset) {
    const uint32_t mask = cpu->AddressMask;
    const uint32_t from = (cpu->CS.Base + cpu->EIP) & mask;
    const uint32_t to = (newBase + newOffset) & mask;
    if (CPU86_PagingOn != 0 && (from >> 12) != (to >> 12)) {
        cells->CurIndex = kForceLookup;
        return;
    }
    StepCursor(to - from);
}

void CPU86_DispatchInterrupt(uint8_t vector, int32_t& cycles, tCPU86IntKind kind, int32_t errorCode,
                             bool skipV86Check) {
    cycles = 0;
    FpuSaveGuest();
    // The machine's hook first: a handled interrupt costs its time and two
    // deliveries, and the guest sees nothing of it.
    bool handled = false;
    int32_t hookCycles = 0;
    if (cpu->CallSoftInt)
        CPU86_Guarded([&] {
            handled = cpu->CallSoftInt(vector, 0, hookCycles, nullptr, kind == tCPU86IntKind::EmulatorCall);
        });
    FpuReloadIfInUse();
    if (handled) {
        cycles = hookCycles + 2 * IntCost();
        return;
    }
    if (kind == tCPU86IntKind::EmulatorCall) {
        cycles = hookCycles;
        return;
    }
    cycles = IntCost();
    if (cpu->Mode == cmReal) {
        EnterThroughVectorTable(vector, cpu->IDTR.Base, cpu->IDTR.Limit);
        return;
    }
    // A virtual-8086 program's INT n: with VME the TSS's bitmap may send it
    // to the program's own vector table at linear 0; without VME it needs
    // IOPL 3. INT3 and INTO always go through the IDT.
    if (cpu->Mode == cmV86 && kind == tCPU86IntKind::Software && !skipV86Check) {
        if ((cpu->CR4 & kFlagVME) != 0) {
            bool notRedirected = true;
            if (!CPU86_CheckIntRedirect(vector, notRedirected, true)) return;
            if (!notRedirected) {
                EnterThroughVectorTable(vector, 0, kV86VectorTableLimit);
                return;
            }
        } else if (((cpu->EFLAGS >> 12) & 3) < 3) {
            CPU86_RaiseGP(0);
            return;
        }
    }
    CPU86_DeliverThroughIdt(vector, kind, errorCode);
}

void DeliverFault() {
    for (;;) {
        int32_t vector = cells->PendingVector;
        int32_t error = cells->PendingError;
        if (vector < 0) return;
        CPU86_PopFault();
        // An instruction that queued several faults gets the first it raised;
        // those raised after it (in the wake of the first failure) are dropped.
        while (vector < kBreakEvent && CPU86_ExceptionPending()) {
            vector = cells->PendingVector;
            error = cells->PendingError;
            CPU86_PopFault();
        }
        cells->FpuInUse = 0;
        if (CPU86_TakeShutdown()) {
            // An ordinary fault found the queue full: no delivery can follow.
            CPU86_ShutdownReset();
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
            continue;
        }
        if (vector == kBreakEvent) {
            cells->Budget -= cells->Remaining;
            cells->Remaining = 0;
            BreakToConsole(true);
            return;
        }
        if (vector > 255 || BreakOrTrace(vector, error)) return;
        DeliverException(vector, error);
        // A fault the delivery left for its turn is delivered before any
        // more guest code runs.
        if (cpu->FaultText[0] == 0 && CPU86_ExceptionPending()) continue;
        return;
    }
}

bool CPU86_Halted() { return OffsetAfterHalt() >= 0; }

void DeliverHardwareInt() {
    FpuSaveGuest();
    cells->FpuInUse = 0;
    if ((cpu->BreakMask & emHardwareInterrupt) != 0) {
        uint32_t address = 0;
        const int32_t peeked = cpu->GetIRQ ? cpu->GetIRQ(false, address) : -1;
        if (peeked >= 0 && peeked <= 255) {
            cells->CurIndex = kForceLookup;
            CPU86_Break("Hardware INT " + Hex2(static_cast<unsigned>(peeked)) + "h", false, false);
            cells->Budget -= cells->Remaining;
            cells->Remaining = 0;
            BreakToConsole(true);
            return;
        }
    }
    uint32_t address = 0;
    const int32_t n = cpu->GetIRQ ? cpu->GetIRQ(true, address) : -1;
    if (n < 0 || n > 255) {
        cpu->IRQCheck = kCpuFalse;
        return;
    }
    if ((cpu->TraceMask & emHardwareInterrupt) != 0) {
        std::string mode;
        CPU86_ModeText(cpu->Mode, mode);
        ConsoleWriteLine("[TRACE] Hardware INT " + Hex2(static_cast<unsigned>(n)) + "h (" + mode +
                         ", CPL=" + std::to_string(cpu->CPL) + ")");
    }
    StepOverHalt();
    OutsideInstruction();
    int32_t cycles = 0;
    CPU86_DispatchInterrupt(static_cast<uint8_t>(n), cycles, tCPU86IntKind::Hardware, kNoErrorCode, false);
    cells->Remaining -= cycles;
    cpu->IntShadow = kShadowSet;
    cpu->IntHoldoff = kIntHoldoffBytes;
}

void DeliverNMI() {
    cpu->NMIRequest = kCpuFalse;
    cpu->NMIBlocked = kCpuTrue;
    FpuSaveGuest();
    cells->FpuInUse = 0;
    StepOverHalt();
    OutsideInstruction();
    int32_t cycles = 0;
    CPU86_DispatchInterrupt(kNMIVector, cycles, tCPU86IntKind::Hardware, kNoErrorCode, false);
    cells->Remaining -= cycles;
}

void CPU86_ShutdownReset() {
    cpu->Reset();
    cells->CurIndex = kForceLookup;
}

extern "C" void CPU86_IntN() noexcept { RunSoftwareInterrupt(tCPU86IntKind::Software, false); }
extern "C" void CPU86_IntTrap() noexcept { RunSoftwareInterrupt(tCPU86IntKind::Software, true); }
extern "C" void CPU86_EmuInt() noexcept { RunSoftwareInterrupt(tCPU86IntKind::EmulatorCall, false); }

} // namespace velmoran::x86
