#include "cpu/x86/CPU86.h"

#include "cpu/x86/CPU86_Abort.h"
#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_Disasm.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_FpuState.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_ModeTime.h"
#include "cpu/x86/CPU86_Models.h"
#include "cpu/x86/CPU86_Paging.h"
#include "cpu/x86/CPU86_Prefixes.h"
#include "cpu/x86/CPU86_Privilege.h"
#include "cpu/x86/CPU86_Shadow.h"
#include "cpu/x86/CPU86_Translator.h"

#include <cstring>

namespace velmoran::x86 {

tCPU86State* cpu = nullptr;
tCPU86Cells* cells = nullptr;
tCPU86CycleTable CPU86_CycleTable{};

namespace {

tTranslateCallback translator = nullptr;

// Until a translator is installed, untranslated code cannot run.
void NoTranslator() { cpuRaiseFault(*cpu, "x86 core: no translator for guest code"); }

// The cache keeps this one callback; the translator installed at the time
// of each call is the one that runs.
void Translate() { (translator != nullptr ? translator : &NoTranslator)(); }

uint32_t Reserved() { return 0; }
bool NoState(void*, uint32_t&) { return false; }
bool NoLoadState(const void*, uint32_t&) { return false; }

// The debugger's translation of a linear address: the quiet walk over the
// whole address space, which never faults and sets accessed bits only; a
// debugger write also marks the page dirty.
bool DebugTranslate(uint32_t& addr, bool write = false) {
    return CPU86_PagingOn == 0 || CPU86_TranslateDebug(addr, 0xFFFFFFFFu, write);
}

// The disassembler's byte: only a failed page walk makes it unreadable, so
// ROM and device memory beyond RAMSize disassemble too. The walk is the
// quiet one through AddressMask, as the processor would read the byte: it
// neither faults nor touches the running code's TLBs.
uint8_t PeekSegByte(const tCPU86SegReg& seg, uint32_t offset, uint8_t& value) {
    uint32_t addr = seg.Base + offset;
    if (CPU86_PagingOn != 0) {
        if (!CPU86_TranslateDebug(addr, cpu->AddressMask)) return 0xFF;
    } else {
        addr &= cpu->AddressMask;
    }
    CPU86_DebugReadByte(addr, value, false);
    return 0;
}

void InvalidateAt(const tCPU86SegReg* seg, uint32_t offset) {
    uint32_t addr = offset + (seg != nullptr ? seg->Base : 0);
    if (CPU86_PagingOn != 0) {
        if (!CPU86_TranslateDebug(addr, cpu->AddressMask)) return;
    } else {
        addr &= cpu->AddressMask;
    }
    if (tCPU_CacheEntry* entry = CodeCache_EntryAt(addr)) {
        entry->Head->Code = reinterpret_cast<const void*>(&CodeCache_TranslateStub);
        entry->Head = entry;
    }
}

void SetAddressMask(uint32_t mask) {
    if (mask == cpu->AddressMask) return;
    cpu->AddressMask = mask;
    // Walks and fast caches both hold addresses made with the old mask.
    CPU86_FlushTLB();
}

void SetSegment(tCPU86SegReg& seg, uint16_t selector, uint32_t base, uint32_t flags, uint8_t dpl) {
    seg.Selector = selector;
    seg.Base = base;
    seg.Limit = 0xFFFF;
    seg.Flags = flags;
    seg.DPL = dpl;
    seg.LowerBound = 0;
    seg.UpperBound = 0xFFFF;
    EncodeDescriptor(seg);
}

tCPU86State* Create(tCPU86Model model) {
    std::string why;
    if (!CPU86_StartupCheck(why)) return nullptr;
    const tCPU86ModelInfo& info = ModelInfo(model);
    tCPU86State& c = *cpu;
    c.Init = &CPU86_Init;
    c.Reset = &CPU86_Reset;
    c.Execute = &CPU86_FirstExecute;
    c.StopSlice = &CPU86_StopSlice;
    c.Reserved4 = &Reserved;
    c.Disassemble = &CPU86_DisassembleOp;
    c.SaveState = &NoState;
    c.LoadState = &NoLoadState;
    c.Reserved8 = &Reserved;
    c.Reserved9 = &Reserved;
    c.CoreID = info.CoreID;
    c.Frequency = info.Frequency;
    c.Name.assign(info.Name);
    c.AddressMask = info.AddressMask;
    c.RecompileBlocks = info.RecompileBlocks;
    c.RAMBase = nullptr;
    c.RAMSize = 0;
    c.PageFlags = nullptr;
    cpuClearFault(c);
    CPU86_SetTranslator(&Xlat86_TranslateBlock);
    return &c;
}

} // namespace

bool CPU86_StartupCheck(std::string& why) {
    if (!ArenaReady(why)) return false;
    if (cpu == nullptr) {
        cpu = ArenaNew<tCPU86State>();
        cells = ArenaNew<tCPU86Cells>();
        if (cpu == nullptr || cells == nullptr) {
            why = "x86 core: the low arena is full";
            return false;
        }
    }
    // The code area is mapped by every Init; trying it here lets a host that
    // refuses it fail the import instead of the first run.
    if (!CodeCache_Ready() && !CPU86_InitCache()) {
        why = CodeCache_Failure();
        return false;
    }
    return true;
}

tCPU86State* CPU86_CreateI8086() { return Create(tCPU86Model::I8086); }
tCPU86State* CPU86_CreateI286() { return Create(tCPU86Model::I286); }
tCPU86State* CPU86_CreateI386() { return Create(tCPU86Model::I386); }
tCPU86State* CPU86_CreateI486() { return Create(tCPU86Model::I486); }
tCPU86State* CPU86_CreateP5() { return Create(tCPU86Model::P5); }

bool CPU86_IsCore(const tCPUContext* context) { return context != nullptr && context == cpu; }

void CPU86_SetTranslator(tTranslateCallback callback) { translator = callback; }

bool CPU86_InitCache() { return CodeCache_Init(&CPU86_TranslateCodeAddr, &Translate); }

uint32_t CPU86_TranslateCodeAddr() {
    uint32_t addr = cpu->CS.Base + cpu->EIP;
    if (CPU86_PagingOn == 0) return addr & cpu->AddressMask;
    if (CPU86_TranslateQuiet(addr, cpu->AddressMask)) return addr;
    // No page: the lookup lands on physical 0, where the translator's fetch
    // raises the fault. A run kept there must not run in its place.
    if (tCPU_CacheEntry* entry = CodeCache_EntryAt(0)) {
        entry->Head->Code = reinterpret_cast<const void*>(&CodeCache_TranslateStub);
        entry->Head = entry;
    }
    return 0;
}

void CPU86_Init() {
    tCPU86State& c = *cpu;
    c.Execute = &CPU86_FirstExecute;
    c.InvalidateCode = &CPU86_InvalidateCode;
    c.GetCycles = &CPU86_GetCycles;
    c.PeekSegByte = &PeekSegByte;
    c.InvalidateAt = &InvalidateAt;
    c.SetAddressMask = &SetAddressMask;
    c.DebugReadByte = &CPU86_DebugReadByte;
    c.DebugWriteByte = &CPU86_DebugWriteByte;
    c.TranslateAddress = &CPU86_TranslateAddress;
    c.GetPC = &CPU86_GetPC;
    CPU86_InstallPaging();
    CPU86_CycleTable = CycleTableOf(ModelOf(c.CoreID));
    c.TotalCycles = 0;
    c.SliceCycles = 0;
    cells->Budget = cells->Remaining = 0;
    CPU86_InitCache();
    CPU86_Reset();
}

void CPU86_Reset() {
    tCPU86State& c = *cpu;
    const tCPU86ModelInfo& info = ModelInfo(ModelOf(c.CoreID));
    c.EFLAGS = 2;
    c.EIP = 0xFFF0;
    c.CR0 = 0x60000010;
    c.CR1 = c.CR2 = c.CR3 = c.CR4 = 0;
    constexpr uint32_t kSegmentFlags = dfPresent | dfAccessed | dfReadable | dfWritable;
    SetSegment(c.CS, 0xF000, info.CSBase, kSegmentFlags | dfCode, 0);
    for (tCPU86SegReg* seg : {&c.DS, &c.ES, &c.SS, &c.FS, &c.GS})
        SetSegment(*seg, 0, 0, kSegmentFlags | dfData, 0);
    c.EAX = c.EBX = c.ECX = c.EDX = c.ESI = c.EDI = c.ESP = c.EBP = 0;
    c.GDTR = {0xFFFF, 0};
    constexpr uint32_t kSystemFlags = dfPresent | dfSystem | dfReadable | dfWritable;
    SetSegment(c.LDTR, 0, 0, kSystemFlags | dfLDT, 3);
    c.IDTR = {0xFFFF, 0};
    SetSegment(c.TR, 0, 0, kSystemFlags | dfTSS, 3);
    c.DR[0] = c.DR[1] = c.DR[2] = c.DR[3] = 0;
    c.DR[6] = 0xFFFF0FF0;
    c.DR[7] = 0x400;
    uint16_t slot = 1;
    for (tCPU86SegReg* seg : {&c.CS, &c.SS, &c.DS, &c.ES, &c.FS, &c.GS}) seg->Slot = slot++;
    c.LDTR.Slot = c.TR.Slot = 0;
    FpuInitImage();
    cells->FpuUnavailable = cpuTruth((c.CR0 & 0xC) != 0);       // EM or TS
    cells->FpuWaitUnavailable = cpuTruth((c.CR0 & 0xA) == 0xA); // MP and TS
    c.EFLAGS = info.EFlags;
    c.EFlagsMask = info.EFlagsMask;
    c.AddressMask = info.AddressMask;
    c.OffsetMask = info.OffsetMask;
    c.EDX = info.EDX;
    c.CR0 = info.CR0;
    c.DR[6] = info.DR6;
    c.DR[7] = info.DR7;
    c.IntShadow = kShadowSet;
    c.IntHoldoff = 0;
    CPU86_DropPrefixCarry();
    c.IRQCheck = kCpuTrue;
    CPU86_InitFaultQueue(kFaultCapacity);
    cells->StackSize32 = cpuTruth((c.SS.Flags & dfBig) != 0);
    CodeCache_SetTranslating(false);
    c.NMIRequest = kCpuFalse;
    c.NMIBlocked = kCpuFalse;
    CPU86_FlushTLB();
    c.DataSeg = &c.DS;
    c.StackSeg = &c.SS;
    // Real mode, and the loop looks CS:EIP up again. Translated code stays:
    // it is keyed by physical address.
    c.Mode = cmReal;
    CPU86_PagingOn = kCpuFalse;
    CPU86_SetCPL(0);
    cells->CurIndex = kForceLookup;
    CPU86_ResetModeTime();
}

bool CPU86_DebugReadByte(uint32_t addr, uint8_t& value, bool translate) {
    tCPU86State& c = *cpu;
    if (translate && !DebugTranslate(addr)) {
        value = 0xFF;
        return false;
    }
    const bool installed = addr < c.RAMSize;
    if (installed && (c.PageFlags[addr >> kPageShift] & kDirectReadMask) == pfRead) {
        value = c.RAMBase[addr];
        return true;
    }
    FpuSaveGuest();
    value = c.ReadByte ? c.ReadByte(addr) : 0xFF;
    FpuReloadIfInUse();
    return installed;
}

bool CPU86_DebugWriteByte(uint32_t addr, uint8_t value, bool translate) {
    tCPU86State& c = *cpu;
    if (translate && !DebugTranslate(addr, true)) return false;
    const bool installed = addr < c.RAMSize;
    if (installed) {
        const uint8_t access = c.PageFlags[addr >> kPageShift] & kDirectWriteMask;
        if (access == pfWrite) {
            c.RAMBase[addr] = value;
            return true;
        }
        if (access == (pfWrite | pfTranslatedCode)) {
            if (c.RAMBase[addr] == value) return true;
            c.RAMBase[addr] = value;
            if (tCPU_CacheEntry* entry = CodeCache_EntryAt(addr))
                CodeCache_DropWritten(*entry, tCodeWriteKind::Debugger);
            return true;
        }
    }
    FpuSaveGuest();
    if (c.WriteByte) c.WriteByte(addr, value);
    if (tCPU_CacheEntry* entry = CodeCache_EntryAt(addr))
        CodeCache_DropWritten(*entry, tCodeWriteKind::Debugger);
    FpuReloadIfInUse();
    return installed;
}

bool CPU86_TranslateAddress(uint32_t& addr) { return DebugTranslate(addr); }

int64_t CPU86_GetCycles() {
    // SliceCycles is already in TotalCycles once a slice ends, and 0 inside one.
    return cpu->TotalCycles + static_cast<int32_t>(cells->Budget - cells->Remaining);
}

int64_t CPU86_GetPC() { return static_cast<uint32_t>(cpu->CS.Base + cpu->EIP); }

} // namespace velmoran::x86
