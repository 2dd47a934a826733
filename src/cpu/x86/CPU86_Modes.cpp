#include "cpu/x86/CPU86_Modes.h"

#include "cpu/x86/CPU86_Console.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_ModeTime.h"
#include "cpu/x86/CPU86_Paging.h"
#include "cpu/x86/CPU86_Privilege.h"
#include "cpu/x86/CPU86_Shadow.h"
#include "cpu/x86/CPU86_Trace.h"

namespace velmoran::x86 {

namespace {

constexpr uint32_t kCR0PE = 0x1;
constexpr uint32_t kCR0PG = 0x80000000u;

// The attributes a mode entry gives: present, readable and writable, code
// or data; real mode keeps a 32-bit CS 32-bit.
constexpr uint32_t kRealCode = dfPresent | dfCode | dfReadable | dfWritable;
constexpr uint32_t kRealData = dfPresent | dfData | dfReadable | dfWritable;

// What every entry shares: the mode left is charged its time, the old
// mode's fast-cache entries and the interrupt window go, and the loop looks
// CS:EIP up anew (the physical address of the code may have changed with it).
void Entered(tCPU86Mode mode) {
    CPU86_NoteModeLeft();
    CPU86_ResetFastCaches();
    CPU86_SetIntShadow();
    cpu->Mode = mode;
    cells->CurIndex = kForceLookup;
}

// The one place the mode switches set paging.
void SetPaging(bool on) { CPU86_SetPagingOn(on); }
bool PagingBit() { return (cpu->CR0 & kCR0PG) != 0; }

// Protected and virtual-8086 mode both page by CR0.PG: only coming from real
// mode does paging change.
void FollowPaging() {
    if (cpu->Mode == cmReal) SetPaging(PagingBit());
}

// A virtual-8086 segment: a real-mode window at selector * 16.
void V86Segment(tCPU86SegReg& seg, uint32_t flags) {
    seg.Base = uint32_t{seg.Selector} << 4;
    seg.Limit = 0xFFFF;
    seg.LowerBound = 0;
    seg.UpperBound = 0xFFFF;
    seg.DPL = 3;
    seg.Flags = flags;
    CPU86_RefreshSegmentSlot(seg);
}

} // namespace

void CPU86_EnterRealMode(bool force) {
    if (cpu->Mode == cmReal && !force) return;
    SetPaging(false);
    CPU86_SetCPL(0);
    cpu->CR0 &= ~kCR0PE;
    cpu->EIP &= 0xFFFF;
    // Bases and limits stay as protected mode left them (a 4 GB data limit
    // survives the switch); only the attributes become real mode's.
    cpu->CS.DPL = 0;
    cpu->CS.Flags = kRealCode | (cpu->CS.Flags & dfBig);
    for (tCPU86SegReg* seg : {&cpu->SS, &cpu->ES, &cpu->DS, &cpu->FS, &cpu->GS}) {
        seg->DPL = 0;
        seg->Flags = kRealData;
        if (seg->Selector == 0) {
            seg->Limit = 0xFFFF;
            seg->LowerBound = 0;
            seg->UpperBound = 0xFFFF;
        }
    }
    cells->StackSize32 = 0;
    Entered(cmReal);
}

void CPU86_EnterProtectedMode(bool force) {
    if (cpu->Mode == cmProtected && !force) return;
    // The segment registers keep what they hold until the guest loads them.
    CPU86_SetCPL(0);
    cells->StackSize32 = cpuTruth((cpu->SS.Flags & dfBig) != 0);
    FollowPaging();
    Entered(cmProtected);
}

void CPU86_EnterV86Mode(bool force) {
    if (cpu->Mode == cmV86 && !force) return;
    CPU86_SetCPL(3);
    cpu->EIP &= 0xFFFF;
    V86Segment(cpu->CS, kRealCode);
    for (tCPU86SegReg* seg : {&cpu->SS, &cpu->ES, &cpu->DS, &cpu->FS, &cpu->GS}) V86Segment(*seg, kRealData);
    cells->StackSize32 = 0;
    FollowPaging();
    Entered(cmV86);
}

bool CPU86_ModeEvent(tCPU86EventMask bit, const std::string& text) {
    if ((cpu->BreakMask & bit) != 0) {
        CPU86_Break(text, true, true);
        return false;
    }
    if ((cpu->TraceMask & bit) != 0) {
        std::string line;
        CPU86_TraceText(text, line);
        ConsoleWriteLine(line);
    }
    return true;
}

void CPU86_RefreshPaging(uint32_t oldCR0) {
    const bool on = PagingBit() && cpu->Mode != cmReal;
    if (CPU86_PagingOn != cpuTruth(on)) SetPaging(on);
    // Whatever the TLBs remember was translated under the other setting.
    // (The walk itself, CPU86_PageTranslate, is the paging unit's to install.)
    if (((oldCR0 ^ cpu->CR0) & kCR0PG) != 0) CPU86_FlushTLB();
}

} // namespace velmoran::x86
