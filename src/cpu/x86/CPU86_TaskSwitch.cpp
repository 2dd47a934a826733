#include "cpu/x86/CPU86_TaskSwitch.h"

#include "cpu/x86/CPU86_Console.h"
#include "cpu/x86/CPU86_ControlRegisters.h"
#include "cpu/x86/CPU86_DescriptorTables.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Flags.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_Paging.h"
#include "cpu/x86/CPU86_Privilege.h"
#include "cpu/x86/CPU86_RoutineState.h"
#include "cpu/x86/CPU86_SegmentLoads.h"
#include "cpu/x86/CPU86_State.h"
#include "cpu/x86/CPU86_Trace.h"
#include "cpu/x86/CPU86_WideMemory.h"
#include "cpu/x86/CPU86_WriteEFLAGS.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace velmoran::x86 {

namespace {

constexpr uint32_t kCR0TS = 0x8;
// DR7 without L0 to L3 and LE: local breakpoints belong to the task that set
// them; the global ones stay.
constexpr uint32_t kDR7KeptAcrossTasks = 0xFFFFFEAA;
// The busy bit of a TSS descriptor's access byte (type 1 or 9 becomes 3 or 0Bh).
constexpr uint8_t kAccessBusy = 0x02;

// Bytes of each TSS the switch reads, and the least limit that holds them.
constexpr uint32_t kTss32Size = 104;
constexpr uint32_t kTss16Size = 44;

// The fields of a 32-bit TSS.
enum : uint32_t {
    kTss32CR3 = 0x1C,
    kTss32EIP = 0x20,
    kTss32EFLAGS = 0x24,
    kTss32EAX = 0x28, // then ECX EDX EBX ESP EBP ESI EDI, a dword each
    kTss32ESP = 0x38,
    kTss32ES = 0x48, // then CS SS DS FS GS, a dword each
    kTss32FS = 0x58,
    kTss32LDT = 0x60,
};

// The fields of a 16-bit TSS.
enum : uint32_t {
    kTss16IP = 0x0E,
    kTss16FLAGS = 0x10,
    kTss16AX = 0x12, // then CX DX BX SP BP SI DI, a word each
    kTss16ES = 0x22, // then CS SS DS, a word each
    kTss16LDT = 0x2A,
};

// The general registers and the segment registers in the order a TSS
// keeps them (the record keeps them in another).
uint32_t tCPU86State::*const kGeneral[8] = {&tCPU86State::EAX, &tCPU86State::ECX, &tCPU86State::EDX,
                                            &tCPU86State::EBX, &tCPU86State::ESP, &tCPU86State::EBP,
                                            &tCPU86State::ESI, &tCPU86State::EDI};
tCPU86SegReg tCPU86State::*const kSegments[6] = {&tCPU86State::ES, &tCPU86State::CS, &tCPU86State::SS,
                                                 &tCPU86State::DS, &tCPU86State::FS, &tCPU86State::GS};

bool Is32(const tCPU86SegReg& tss) { return (tss.Flags & dfBig) != 0; }
uint16_t ErrorOf(uint16_t selector) { return selector & 0xFFFC; }

uint16_t WordAt(const uint8_t* image, uint32_t offset) {
    uint16_t value = 0;
    std::memcpy(&value, image + offset, 2);
    return value;
}
uint32_t DwordAt(const uint8_t* image, uint32_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, image + offset, 4);
    return value;
}
void PutWord(uint8_t* image, uint32_t offset, uint16_t value) { std::memcpy(image + offset, &value, 2); }
void PutDword(uint8_t* image, uint32_t offset, uint32_t value) { std::memcpy(image + offset, &value, 4); }

// "Task Switch 32->16 (0028->0030)": the sizes of the old and the new TSS.
std::string SwitchText(const tCPU86SegReg& oldTR, const tCPU86SegReg& newTSS) {
    char text[48];
    std::snprintf(text, sizeof text, "Task Switch %s->%s (%04X->%04X)", Is32(oldTR) ? "32" : "16",
                  Is32(newTSS) ? "32" : "16", oldTR.Selector, newTSS.Selector);
    return text;
}

// The console event of the switch. False: a break stopped it.
bool ReportSwitch(const tCPU86SegReg& oldTR, const tCPU86SegReg& newTSS) {
    if ((cpu->BreakMask & emTaskSwitch) != 0) {
        CPU86_Break(SwitchText(oldTR, newTSS), true, true);
        return false;
    }
    if ((cpu->TraceMask & emTaskSwitch) != 0) {
        std::string line;
        CPU86_TraceText(SwitchText(oldTR, newTSS), line);
        ConsoleWriteLine(line);
    }
    return true;
}

// A mode change the new EFLAGS would make, when its break is armed: the
// machine stops before anything of the switch happened. False: stopped.
bool ModeBreaks(uint32_t newEFlags) {
    const bool toV86 = (newEFlags & kFlagVM) != 0;
    if (toV86 && cpu->Mode != cmV86 && (cpu->BreakMask & emV86Mode) != 0) {
        CPU86_Break("Switch to Virtual86 Mode", true, true);
        return false;
    }
    if (!toV86 && cpu->Mode == cmV86 && (cpu->BreakMask & emProtectedMode) != 0) {
        CPU86_Break("Switch to Protected Mode", true, true);
        return false;
    }
    return true;
}

// The whole new TSS, a qword at a time and the rest byte by byte.
bool ReadImage(tCPU86SegReg& tss, uint8_t* image, uint32_t size) {
    uint32_t offset = 0;
    for (; offset + 8 <= size; offset += 8)
        if (!CPU86_ReadQword(&tss, offset, image + offset)) return false;
    for (; offset < size; ++offset)
        if (!CPU86_ReadByte(&tss, offset, image + offset)) return false;
    return true;
}

// The running task's registers into its TSS; NT is saved clear when IRET
// leaves the task, so that it can be entered again by a jump.
bool SaveState(tCPU86SegReg& tr, tCPU86TaskReason reason) {
    const tCPU86State& c = *cpu;
    uint32_t eflags = c.EFLAGS;
    if (reason == tCPU86TaskReason::IRet) eflags &= ~kFlagNT;
    uint8_t block[16];
    if (Is32(tr)) {
        for (unsigned half = 0; half < 2; ++half) {
            for (unsigned i = 0; i < 4; ++i) PutDword(block, 4 * i, c.*kGeneral[4 * half + i]);
            if (!CPU86_Write16Bytes(&tr, kTss32EAX + 16 * half, block)) return false;
        }
        for (unsigned i = 0; i < 4; ++i) PutDword(block, 4 * i, (c.*kSegments[i]).Selector);
        if (!CPU86_Write16Bytes(&tr, kTss32ES, block)) return false;
        PutDword(block, 0, c.FS.Selector);
        PutDword(block, 4, c.GS.Selector);
        if (!CPU86_WriteQword(&tr, kTss32FS, block)) return false;
        PutDword(block, 0, c.EIP);
        PutDword(block, 4, eflags);
        return CPU86_WriteQword(&tr, kTss32EIP, block);
    }
    for (unsigned i = 0; i < 8; ++i) PutWord(block, 2 * i, static_cast<uint16_t>(c.*kGeneral[i]));
    if (!CPU86_Write16Bytes(&tr, kTss16AX, block)) return false;
    for (unsigned i = 0; i < 4; ++i) PutWord(block, 2 * i, (c.*kSegments[i]).Selector);
    if (!CPU86_WriteQword(&tr, kTss16ES, block)) return false;
    return CPU86_WriteDword(&tr, kTss16IP, (c.EIP & 0xFFFF) | (eflags & 0xFFFF) << 16);
}

// JMP and IRET leave the old task for good: its descriptor becomes available
// again. False: the switch stops here with the fault pending.
bool ReleaseOldTask(tCPU86SegReg& oldTR) {
    tCPU86SegReg d;
    tDescriptorTable table = dtNone;
    if (!CPU86_LoadDescriptor(oldTR.Selector, d, table, {.setAccessed = true})) return false;
    if ((d.Flags & dfPresent) == 0) return CPU86_RaiseNP(ErrorOf(oldTR.Selector)), false;
    if ((d.Flags & dfBusy) != 0) {
        d.Flags &= ~uint32_t{dfBusy};
        d.Raw[5] &= static_cast<uint8_t>(~kAccessBusy);
        if (!CPU86_StoreDescriptor(d)) return false;
    }
    oldTR.Flags &= ~uint32_t{dfBusy};
    return true;
}

// The loads of the new task's state run with fault reporting off: each
// failure only marks the switch failed, and the switch ends with the one
// #TS that names the new TSS (a fault queued per failed load would leave
// the next one to be taken as a failed delivery).
class tNewTaskLoads {
public:
    bool Failed() const { return failed_; }
    void Fail() { failed_ = true; }

    // LLDT's rules, also for a task entered from virtual-8086 mode straight
    // into virtual-8086 mode, where the instruction itself would be #UD.
    void LDT(uint16_t selector) {
        const uint8_t mode = cpu->Mode;
        cpu->Mode = cmProtected;
        cells->OpTemp[0] = selector;
        const bool loaded = CPU86_LLDT();
        cpu->Mode = mode;
        if (!loaded) Refused(cpu->LDTR);
    }
    void Data(tCPU86SegReg& seg, uint16_t selector) {
        if (!CPU86_LoadDataSeg(seg, selector)) Refused(seg);
        CPU86_RefreshSegmentSlot(seg);
    }
    void Through(bool (*loader)() noexcept, tCPU86SegReg& seg, uint16_t selector) {
        cells->OpTemp[0] = selector;
        if (!loader()) Refused(seg);
    }
    // The new EFLAGS, which may enter or leave virtual-8086 mode. NT is the
    // task's own whatever the model lets software write: the 286's mask
    // leaves it out, and a task that came back from a nested one must not
    // keep the NT its CALL set, or its next IRET would switch tasks again.
    void EFlags(uint32_t value) {
        cells->OpTemp[0] = value;
        CPU86_WriteEFLAGS();
        cpu->EFLAGS = (cpu->EFLAGS & ~kFlagNT) | (value & kFlagNT);
    }

private:
    // The register keeps its descriptor; only the selector shows the failure.
    void Refused(tCPU86SegReg& seg) {
        seg.Selector = 0;
        failed_ = true;
    }

    bool failed_ = false;
};

// The level CS gives the task: its RPL, or 3 in virtual-8086 mode.
uint8_t TaskLevel() { return cpu->Mode == cmV86 ? 3 : cpu->CS.Selector & 3; }

// CS first, then SS at the task's level (SS must match it), then back to
// CPL 0 for the rest of the switch.
void LoadCodeAndStack(tNewTaskLoads& loads, uint16_t cs, uint16_t ss) {
    loads.Through(&CPU86_LoadCS, cpu->CS, cs);
    CPU86_SetCPLTemp(TaskLevel());
    loads.Through(&CPU86_LoadSS, cpu->SS, ss);
    CPU86_SetCPLTemp(0);
}

void LoadState32(tNewTaskLoads& loads, const uint8_t* image) {
    tCPU86State& c = *cpu;
    // From virtual-8086 mode LLDT's rules need protected mode, which the new
    // EFLAGS gives back first; from protected mode the LDT comes before a
    // possible entry into virtual-8086 mode.
    if (c.Mode == cmProtected) {
        loads.LDT(WordAt(image, kTss32LDT));
        loads.EFlags(DwordAt(image, kTss32EFLAGS));
        c.CPL = 0;
    } else {
        loads.EFlags(DwordAt(image, kTss32EFLAGS));
        c.CPL = 0;
        loads.LDT(WordAt(image, kTss32LDT));
    }
    for (unsigned i = 0; i < 8; ++i) c.*kGeneral[i] = DwordAt(image, kTss32EAX + 4 * i);
    c.EIP = DwordAt(image, kTss32EIP);
    // Another address space: what the TLBs hold of the old one goes.
    c.CR3 = DwordAt(image, kTss32CR3);
    CPU86_FlushTLB();
    const auto selector = [&](unsigned i) { return WordAt(image, kTss32ES + 4 * i); };
    loads.Data(c.ES, selector(0));
    loads.Data(c.DS, selector(3));
    loads.Data(c.FS, selector(4));
    loads.Data(c.GS, selector(5));
    LoadCodeAndStack(loads, selector(1), selector(2));
}

void LoadState16(tNewTaskLoads& loads, const uint8_t* image) {
    tCPU86State& c = *cpu;
    // A 16-bit TSS has no upper EFLAGS word: the old one stays, except VM,
    // which no 16-bit task can have (a V86 task would otherwise pass it on
    // to the protected-mode task it switches to).
    loads.EFlags((c.EFLAGS & 0xFFFF0000u & ~kFlagVM) | WordAt(image, kTss16FLAGS));
    c.CPL = 0;
    for (unsigned i = 0; i < 8; ++i) c.*kGeneral[i] = WordAt(image, kTss16AX + 2 * i);
    c.EIP = WordAt(image, kTss16IP);
    // CR3 stays: a 16-bit TSS has no field for it.
    loads.LDT(WordAt(image, kTss16LDT));
    const auto selector = [&](unsigned i) { return WordAt(image, kTss16ES + 2 * i); };
    loads.Data(c.ES, selector(0));
    loads.Data(c.DS, selector(3));
    // Nor has it FS and GS: their selectors are cleared, their descriptors stay.
    c.FS.Selector = 0;
    c.GS.Selector = 0;
    LoadCodeAndStack(loads, selector(1), selector(2));
}

// JMP, CALL and interrupts make the new task busy in its table.
void MarkBusy(tNewTaskLoads& loads, uint16_t selector) {
    tCPU86SegReg d;
    tDescriptorTable table = dtNone;
    if (!CPU86_LoadDescriptor(selector, d, table,
                              {.raise = false, .reportTableFaults = false, .setAccessed = true})) {
        loads.Fail();
        return;
    }
    d.Flags |= dfBusy;
    d.Raw[5] |= kAccessBusy;
    if (!CPU86_StoreDescriptor(d)) loads.Fail();
}

} // namespace

bool CPU86_TaskSwitch(tCPU86SegReg& oldTR, const tCPU86SegReg& newTSS, tCPU86TaskReason reason) noexcept {
    tCPU86State& c = *cpu;
    if (!ReportSwitch(oldTR, newTSS)) return false;
    // The new TSS as the caller decoded it: TR becomes this copy.
    tCPU86SegReg next = newTSS;
    next.Slot = 0;
    const uint16_t oldSelector = oldTR.Selector;
    const bool new32 = Is32(next);

    // The TSS accesses are the processor's own, at CPL 0; every exit before
    // the new task is entered gives the level back.
    const uint8_t savedCPL = c.CPL;
    CPU86_SetCPLTemp(0);
    const auto stop = [&](bool result) {
        CPU86_SetCPLTemp(savedCPL);
        return result;
    };
    if (next.Limit < (new32 ? kTss32Size : kTss16Size) - 1) {
        CPU86_RaiseTS(ErrorOf(next.Selector));
        return stop(true);
    }
    uint8_t image[kTss32Size] = {};
    if (!ReadImage(next, image, new32 ? kTss32Size : kTss16Size)) return stop(true);
    if (c.Mode != cmReal && new32 && !ModeBreaks(DwordAt(image, kTss32EFLAGS))) return stop(false);
    if (!SaveState(oldTR, reason)) return stop(true);
    if ((reason == tCPU86TaskReason::Jump || reason == tCPU86TaskReason::IRet) && !ReleaseOldTask(oldTR))
        return stop(true);

    // From here on the switch completes: the new task is current, and what
    // fails while loading it ends in one #TS in its context.
    c.TR = next;
    c.TR.DPL = 3;
    const uint32_t savedOpTemp = cells->OpTemp[0];
    tNewTaskLoads loads;
    if (cells->PendingVector >= 0 && cells->PendingVector < kBreakEvent) loads.Fail();
    c.DR[7] &= kDR7KeptAcrossTasks;
    c.CPL = 0;
    CPU86_FaultsOff();
    if (new32)
        LoadState32(loads, image);
    else
        LoadState16(loads, image);
    if (reason != tCPU86TaskReason::IRet) MarkBusy(loads, next.Selector);
    if (reason == tCPU86TaskReason::Call || reason == tCPU86TaskReason::Interrupt) {
        // The back link IRET follows to return to the old task.
        const bool linked =
            new32 ? CPU86_WriteDword(&c.TR, 0, oldSelector) : CPU86_WriteWord(&c.TR, 0, oldSelector);
        if (!linked) loads.Fail();
        c.EFLAGS |= kFlagNT;
    }
    CPU86_FaultsOn();
    cells->OpTemp[0] = savedOpTemp;
    // The new task finds the FPU state of the old one: its first FPU
    // instruction raises #NM, so a system can switch the FPU lazily.
    c.CR0 |= kCR0TS;
    CPU86_RefreshFpuFlags();
    if (loads.Failed()) {
        // The fault belongs to the new task's first instruction, not to the
        // instruction that switched: the raise must not step EIP back.
        const uint32_t eip = c.EIP;
        CPU86_RaiseTS(ErrorOf(next.Selector));
        c.EIP = eip;
    }
    cells->CurIndex = kForceLookup;
    c.TR.Flags &= ~uint32_t{dfBusy};
    c.TR.Raw[5] &= static_cast<uint8_t>(~kAccessBusy);
    CPU86_SetCPL(TaskLevel());
    return true;
}

} // namespace velmoran::x86
