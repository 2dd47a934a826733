#include "cpu/x86/CPU86_IdtDelivery.h"

#include "cpu/x86/CPU86_Abort.h"
#include "cpu/x86/CPU86_DescriptorCache.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Flags.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_Privilege.h"
#include "cpu/x86/CPU86_RoutineState.h"
#include "cpu/x86/CPU86_SegmentLoads.h"
#include "cpu/x86/CPU86_Stack.h"
#include "cpu/x86/CPU86_TaskSwitch.h"
#include "cpu/x86/CPU86_TssStacks.h"
#include "cpu/x86/CPU86_WideMemory.h"
#include "cpu/x86/CPU86_WriteEFLAGS.h"

#include <cstring>

namespace velmoran::x86 {

namespace {

// Entry through a gate clears TF, NT, RF and VM; an interrupt gate also IF.
constexpr uint32_t kGateEntryKeep = 0xFFFCBEFF;
constexpr uint32_t kGateKinds = dfTaskGate | dfInterruptGate | dfTrapGate;
constexpr uint32_t kPageMask = 0xFFFFF000u;

// The frames' items before the optional error code.
constexpr uint32_t kSameLevelItems = 3;  // EFLAGS CS EIP
constexpr uint32_t kInnerLevelItems = 5; // SS ESP EFLAGS CS EIP
constexpr uint32_t kFromV86Items = 9;    // GS FS DS ES SS ESP EFLAGS CS EIP
constexpr uint32_t kMaxFrameItems = kFromV86Items + 1;

bool IsNull(uint16_t selector) { return (selector & 0xFFFC) == 0; }
uint16_t ErrorOf(uint16_t selector) { return selector & 0xFFFC; }
bool Has(const tCPU86Descriptor& d, uint32_t flags) { return (d.Flags & flags) == flags; }

// Raises through Raise and answers False, so a check reads as one line.
bool Refuse(bool (*raise)(uint16_t) noexcept, uint32_t error) {
    raise(static_cast<uint16_t>(error));
    return false;
}

// One delivery: its gate as read and decoded, and what the frame carries.
struct tDelivery {
    uint8_t vector = 0;
    tCPU86IntKind kind = tCPU86IntKind::Software;
    int32_t errorCode = kNoErrorCode;
    uint16_t ext = 0; // EXT: the event came from outside the program
    tCPU86SegReg gate;

    bool PushesError() const { return kind == tCPU86IntKind::Exception && errorCode >= 0; }
    bool Gate32() const { return Has(gate, dfBig); }
    uint32_t ItemSize() const { return Gate32() ? 4 : 2; }
    uint32_t FrameBytes(uint32_t items) const { return (items + (PushesError() ? 1 : 0)) * ItemSize(); }
};

// Whether the Count bytes from Linear translate by Walk, checked before the
// delivery commits so that the page fault is taken from the old state. The
// walk raises the fault. A frame spans at most two pages.
bool PagesPresent(uint32_t linear, uint32_t count, tCPU86Walk walk) {
    if (CPU86_PagingOn == 0 || CPU86_PageTranslate == nullptr) return true;
    uint32_t first = linear;
    if (!CPU86_PageTranslate(first, walk)) return false;
    const uint32_t lastLinear = linear + count - 1;
    if ((lastLinear & kPageMask) == (linear & kPageMask)) return true;
    uint32_t last = lastLinear;
    return CPU86_PageTranslate(last, walk);
}

// The handler's entry offset: inside the target's limit (#GP(0)), cut to 16
// bits by a 16-bit gate, and its page present at the level it runs at.
bool EntryOffset(const tDelivery& d, const tCPU86SegReg& target, tCPU86Walk walk, uint32_t& offset) {
    offset = d.gate.LowerBound;
    if (offset > target.Limit) return Refuse(&CPU86_RaiseGP, 0);
    if (!d.Gate32()) offset &= 0xFFFF;
    return PagesPresent(target.Base + offset, 1, walk);
}

// The frame's items pushed in order at the gate's width. False: a push
// failed and its fault is pending.
bool PushFrame(const uint32_t* items, uint32_t count, bool wide) {
    for (uint32_t i = 0; i < count; ++i) {
        cells->OpTemp[0] = items[i];
        const bool pushed = wide ? CPU86_PushDword() : CPU86_PushWord();
        if (!pushed || CPU86_ExceptionPending()) return false;
    }
    return true;
}

// The flags the handler starts with. False: a console break refused them,
// and nothing has changed.
bool WriteEntryFlags(const tDelivery& d) {
    uint32_t flags = cpu->EFLAGS & kGateEntryKeep;
    if (Has(d.gate, dfInterruptGate)) flags &= ~kFlagIF;
    cells->OpTemp[0] = flags;
    return CPU86_WriteEFLAGS();
}

void LoadCode(const tCPU86SegReg& target, uint8_t cpl, uint32_t offset) {
    cpu->CS = target;
    cpu->CS.Selector = static_cast<uint16_t>(ErrorOf(target.Selector) | cpl);
    CPU86_RefreshSegmentSlot(cpu->CS);
    cpu->EIP = offset;
    cells->CurIndex = kForceLookup;
}

// What an inner-level delivery changes, kept so that a push failing after
// the switch to the new stack puts the machine back as it was: the fault is
// then delivered from the state the interrupt met.
struct tMachineSnapshot {
    tCPU86SegReg cs, ss, ds, es, fs, gs;
    uint32_t eip = 0, esp = 0, eflags = 0;
    uint8_t cpl = 0, mode = 0, stack32 = 0;

    static tMachineSnapshot Take() {
        tMachineSnapshot s;
        s.cs = cpu->CS, s.ss = cpu->SS, s.ds = cpu->DS, s.es = cpu->ES, s.fs = cpu->FS, s.gs = cpu->GS;
        s.eip = cpu->EIP, s.esp = cpu->ESP, s.eflags = cpu->EFLAGS;
        s.cpl = cpu->CPL, s.mode = cpu->Mode, s.stack32 = cells->StackSize32;
        return s;
    }

    void Restore() const {
        const tCPU86SegReg* saved[] = {&cs, &ss, &ds, &es, &fs, &gs};
        tCPU86SegReg* registers[] = {&cpu->CS, &cpu->SS, &cpu->DS, &cpu->ES, &cpu->FS, &cpu->GS};
        for (int i = 0; i < 6; ++i) {
            *registers[i] = *saved[i];
            CPU86_RefreshSegmentSlot(*registers[i]);
        }
        cpu->ESP = esp;
        cpu->EFLAGS = eflags;
        cpu->Mode = mode;
        CPU86_SetCPL(cpl);
        cells->StackSize32 = stack32;
        // The failed push rolled the instruction back from the handler's
        // EIP; the rollback is made again from the interrupted one.
        cpu->EIP = eip;
        cpu->EIP = CurrentInstructionStart();
        cells->CurIndex = kForceLookup;
    }
};

void EnterInnerLevel(const tDelivery& d, const tCPU86SegReg& target) {
    const bool fromV86 = cpu->Mode == cmV86;
    if (fromV86 && target.DPL != 0) {
        CPU86_RaiseGP(ErrorOf(target.Selector));
        return;
    }
    const uint8_t level = target.DPL;
    uint16_t stackSelector = 0;
    uint32_t esp = 0;
    if (!CPU86_GetRingStack(level, stackSelector, esp, true)) return;
    if (IsNull(stackSelector)) {
        CPU86_RaiseTS(d.ext);
        return;
    }
    const uint32_t stackError = ErrorOf(stackSelector) + d.ext;
    tCPU86SegReg stack;
    tDescriptorTable table = dtNone;
    if (!CPU86_LoadDescriptor(stackSelector, stack, table, {.raise = false, .setAccessed = true})) {
        if (!CPU86_ExceptionPending()) CPU86_RaiseTS(static_cast<uint16_t>(stackError));
        return;
    }
    if ((stackSelector & 3) != level || stack.DPL != level || !Has(stack, dfData | dfWritable)) {
        CPU86_RaiseTS(static_cast<uint16_t>(stackError));
        return;
    }
    if (!Has(stack, dfPresent)) {
        CPU86_RaiseSS(static_cast<uint16_t>(stackError));
        return;
    }
    const bool stack32 = Has(stack, dfBig);
    const uint32_t items = fromV86 ? kFromV86Items : kInnerLevelItems;
    const uint32_t frameBytes = d.FrameBytes(items);
    if (!CPU86_StackRoomBelow(stack, esp, frameBytes, stack32)) {
        CPU86_RaiseSS(0);
        return;
    }
    uint32_t offset = 0;
    if (!EntryOffset(d, target, tCPU86Walk::SysRead, offset)) return;
    const uint32_t top = stack32 ? esp : esp & 0xFFFF;
    if (!PagesPresent(stack.Base + top - frameBytes, frameBytes, tCPU86Walk::SysWrite)) return;

    // Everything that can be refused has been: commit.
    const tMachineSnapshot before = tMachineSnapshot::Take();
    uint32_t frame[kMaxFrameItems];
    uint32_t count = 0;
    if (fromV86) {
        for (const tCPU86SegReg* data : {&cpu->GS, &cpu->FS, &cpu->DS, &cpu->ES})
            frame[count++] = data->Selector;
    }
    frame[count++] = cpu->SS.Selector;
    frame[count++] = cpu->ESP;
    frame[count++] = fromV86 ? cpu->EFLAGS | kFlagVM : cpu->EFLAGS;
    frame[count++] = cpu->CS.Selector;
    frame[count++] = cpu->EIP;
    if (d.PushesError()) frame[count++] = static_cast<uint32_t>(d.errorCode);

    // Clearing VM leaves virtual-8086 mode: the flags writer switches.
    if (!WriteEntryFlags(d)) return;
    CPU86_SetCPL(level);
    cpu->SS = stack;
    CPU86_RefreshSegmentSlot(cpu->SS);
    cells->StackSize32 = cpuTruth(stack32);
    cpu->ESP = fromV86 && !stack32 ? esp & 0xFFFF : esp;
    cells->CurIndex = kForceLookup;
    if (!PushFrame(frame, count, d.Gate32())) {
        before.Restore();
        return;
    }
    // The handler must not run on the virtual-8086 program's paragraphs.
    if (fromV86)
        for (tCPU86SegReg* data : {&cpu->GS, &cpu->FS, &cpu->DS, &cpu->ES}) CPU86_NullSegment(*data);
    LoadCode(target, level, offset);
}

void EnterSameLevel(const tDelivery& d, const tCPU86SegReg& target) {
    if (cpu->Mode == cmV86) {
        CPU86_RaiseGP(ErrorOf(target.Selector));
        return;
    }
    const uint32_t frameBytes = d.FrameBytes(kSameLevelItems);
    if (!CPU86_StackRoomBelow(cpu->SS, cpu->ESP, frameBytes, cells->StackSize32 != 0)) {
        CPU86_RaiseSS(0);
        return;
    }
    uint32_t offset = 0;
    if (!EntryOffset(d, target, tCPU86Walk::Fetch, offset)) return;
    uint32_t frame[kSameLevelItems + 1] = {cpu->EFLAGS, cpu->CS.Selector, cpu->EIP,
                                           static_cast<uint32_t>(d.errorCode)};
    const uint32_t savedESP = cpu->ESP;
    if (!PushFrame(frame, kSameLevelItems + (d.PushesError() ? 1 : 0), d.Gate32()) || !WriteEntryFlags(d)) {
        cpu->ESP = savedESP;
        return;
    }
    LoadCode(target, cpu->CPL, offset);
}

void EnterThroughIntOrTrapGate(const tDelivery& d) {
    const uint16_t selector = d.gate.GateSelector;
    if (IsNull(selector)) {
        CPU86_RaiseGP(d.ext);
        return;
    }
    tCPU86SegReg target;
    tDescriptorTable table = dtNone;
    if (!CPU86_LoadDescriptor(selector, target, table, {.errorAddend = d.ext, .setAccessed = true})) return;
    const uint32_t error = ErrorOf(selector) + d.ext;
    if (!Has(target, dfCode) || cpu->CPL < target.DPL) {
        CPU86_RaiseGP(static_cast<uint16_t>(error));
        return;
    }
    if (!Has(target, dfPresent)) {
        CPU86_RaiseNP(static_cast<uint16_t>(error));
        return;
    }
    if (!Has(target, dfConforming) && target.DPL < cpu->CPL)
        EnterInnerLevel(d, target);
    else
        EnterSameLevel(d, target);
}

void EnterThroughTaskGate(const tDelivery& d) {
    const uint16_t selector = d.gate.GateSelector;
    if (IsNull(selector)) {
        CPU86_RaiseGP(0);
        return;
    }
    tCPU86SegReg tss;
    tDescriptorTable table = dtNone;
    if (!CPU86_LoadDescriptor(selector, tss, table, {})) return;
    if (table != dtGDT || !Has(tss, dfTSS) || Has(tss, dfBusy)) {
        CPU86_RaiseGP(ErrorOf(selector));
        return;
    }
    if (!Has(tss, dfPresent)) {
        CPU86_RaiseNP(ErrorOf(selector));
        return;
    }
    if (!CPU86_TaskSwitch(cpu->TR, tss, tCPU86TaskReason::Interrupt) || CPU86_ExceptionPending()) return;
    // The new task's stack takes the error code, at the new TSS's width.
    const uint32_t savedESP = cpu->ESP;
    if (d.PushesError()) {
        cells->OpTemp[0] = static_cast<uint32_t>(d.errorCode);
        const bool pushed = Has(tss, dfBig) ? CPU86_PushDword() : CPU86_PushWord();
        if (!pushed || CPU86_ExceptionPending()) {
            cpu->ESP = savedESP;
            return;
        }
    }
    if (cpu->EIP > cpu->CS.Limit) {
        cpu->ESP = savedESP;
        CPU86_RaiseGP(0);
    }
}

bool ReadRedirectBit(uint8_t vector, bool& notRedirected) {
    tCPU86SegReg& tr = cpu->TR;
    // Only a 32-bit TSS long enough to hold the I/O map base has the map.
    if (IsNull(tr.Selector) || !Has(tr, dfBig) || tr.Limit < 0x67) return Refuse(&CPU86_RaiseGP, 0);
    uint16_t mapBase = 0;
    {
        const tCPU86SupervisorReads supervisor;
        if (!CPU86_ReadWord(&tr, 0x66, &mapBase)) return false;
    }
    // The redirection bitmap is the 32 bytes just below the I/O map.
    const uint32_t offset = mapBase - 32u + vector / 8u;
    if (offset > tr.Limit) return Refuse(&CPU86_RaiseGP, 0);
    if (offset < 0x68) return true;
    uint8_t bits = 0;
    {
        const tCPU86SupervisorReads supervisor;
        if (!CPU86_ReadByte(&tr, offset, &bits)) return false;
    }
    notRedirected = ((bits >> (vector & 7)) & 1) != 0;
    return true;
}

} // namespace

void CPU86_DeliverThroughIdt(uint8_t vector, tCPU86IntKind kind, int32_t errorCode) noexcept {
    tDelivery d;
    d.vector = vector;
    d.kind = kind;
    d.errorCode = errorCode;
    d.ext = kind == tCPU86IntKind::Hardware || kind == tCPU86IntKind::Exception ? 1 : 0;
    const uint32_t gateError = vector * 8u + 2;
    if (vector * 8u + 7 > cpu->IDTR.Limit) {
        CPU86_RaiseGP(static_cast<uint16_t>(gateError + d.ext));
        return;
    }
    uint8_t raw[8];
    if (!CPU86_ReadLinearQword(cpu->IDTR.Base + vector * 8u, raw)) return;
    std::memcpy(d.gate.Raw, raw, sizeof raw);
    CPU86_DecodeDescriptor(d.gate, 0);
    if ((d.gate.Flags & kGateKinds) == 0) {
        CPU86_RaiseGP(static_cast<uint16_t>(gateError + d.ext));
        return;
    }
    // A program may INT only through gates its level may use; the
    // processor's own events pass whatever the gate's DPL.
    if (kind == tCPU86IntKind::Software && cpu->CPL > d.gate.DPL) {
        CPU86_RaiseGP(static_cast<uint16_t>(gateError));
        return;
    }
    if (!Has(d.gate, dfPresent)) {
        CPU86_RaiseNP(static_cast<uint16_t>(gateError + d.ext));
        return;
    }
    if (Has(d.gate, dfTaskGate))
        EnterThroughTaskGate(d);
    else
        EnterThroughIntOrTrapGate(d);
}

bool CPU86_CheckIntRedirect(uint8_t vector, bool& notRedirected, bool raise) noexcept {
    notRedirected = true;
    CPU86_FaultsOff(raise);
    const bool read = ReadRedirectBit(vector, notRedirected);
    CPU86_FaultsOn(raise);
    return read;
}

} // namespace velmoran::x86
