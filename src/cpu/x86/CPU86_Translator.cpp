#include "cpu/x86/CPU86_Translator.h"

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Enter.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Flags.h"
#include "cpu/x86/CPU86_FpuState.h"
#include "cpu/x86/CPU86_LazyFlags.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_NearTransfers.h"
#include "cpu/x86/CPU86_OneByte.h"
#include "cpu/x86/CPU86_Operands.h"
#include "cpu/x86/CPU86_Prefixes.h"
#include "cpu/x86/CPU86_RunEntry.h"
#include "cpu/x86/CPU86_Thunks.h"
#include "cpu/x86/CPU86_WideMemory.h"
#include "cpu/x86/CPU86_XlatState.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace velmoran::x86 {

uint16_t Xlat86_DispatchBase = 0;
uint16_t Xlat86_CycleIndex = 0;
bool Xlat86_BlockUsesFPU = false;
bool Xlat86_OneInstructionRun = false;

namespace {

const void* Stub() { return reinterpret_cast<const void*>(&CodeCache_TranslateStub); }
const void* WrittenStub() { return reinterpret_cast<const void*>(&CodeCache_WrittenStub); }
const void* RetryStub() { return reinterpret_cast<const void*>(&CodeCache_RetryStub); }

// A block's host code must leave its patch-slot offsets inside the 16 bits
// InstrInfo keeps for them: the block ends while one more instruction could
// still pass FFFFh.
constexpr ptrdiff_t kMaxBlockHost = 0xFFFF - kMinHostRoom;
constexpr uint8_t kMaxBlockGuest = 0xE0;
// A run's length is a byte: no run that would pass it is kept.
constexpr uint32_t kMaxRunLength = 0xFF;

// The processor's instruction length limit (#GP(0) beyond it).
uint32_t InstructionLimit() {
    switch (ModelOf(cpu->CoreID)) {
    case tCPU86Model::I8086: return kNoLengthLimit;
    case tCPU86Model::I286: return 10;
    default: return 15;
    }
}

void Patch32(uint8_t* at, uint32_t v) { std::memcpy(CodeCache_Writable(at), &v, 4); }
void Patch16(uint8_t* at, uint16_t v) { std::memcpy(CodeCache_Writable(at), &v, 2); }

// The header of the block's previous instruction when that instruction
// runs straight through (below): the next header may take its EIP step
// over, and it is then blanked.
struct tQuietHeader {
    uint8_t* at = nullptr; // nullptr: none
    uint32_t size = 0;
    uint32_t step = 0; // what its EIP add adds
    bool code32 = false;
};

struct tBlock {
    tCPU_Cache* page;
    tQuietHeader quiet;
    tRunEntryCheck entryCheck;
    // The last merge of host flags into EFLAGS, when its instruction runs
    // straight through and the merge is its last code: a later instruction
    // that runs straight through, reads no guest flags and merges every flag
    // of that mask itself makes it dead, when only instructions that run
    // straight through and neither merge nor touch guest flags lie between.
    tFlagMerge lastMerge;
    tCPU_CacheEntry* head;
    uint8_t* code;
    const void* oldCode;
    uint32_t usedAtStart;
    uint32_t nextMark;
    bool resetSegments;
    bool trap;
    bool writtenMet;
    // The last instruction reaches into the next cache page: where its last
    // byte lies, and whether a page there watches it for writes (without
    // one the run is run once and not kept).
    bool reachesOn;
    bool reachWatched;
    uint32_t lastByte;
};

// What the head held before an instruction was translated.
struct tHeadBefore {
    uint8_t length;
    uint16_t cycles;
    uint16_t repeatCycles;
};

void UpdateHighest(tBlock& b) {
    const uint32_t last = std::min<uint32_t>(b.head->Index + b.head->Length - 1u, cells->PageSize - 1);
    b.page->Highest = static_cast<uint16_t>(std::max<uint32_t>(b.page->Highest, last));
}

void MarkEntry(tBlock& b, tCPU_CacheEntry& e) {
    if (e.Code == WrittenStub() && b.oldCode == Stub()) {
        b.writtenMet = true;
        Xlat86_BlockContinues = false;
    }
    e.Head = b.head;
    if (&e != b.head) e.Code = Stub();
}

// The entries the instruction's bytes cover now belong to the head; bytes
// past the page's end mark the first entries of the page that holds the
// code after it (through the mapping, not the physically next page).
void MarkCovered(tBlock& b, uint32_t beyondWrap) {
    const uint32_t pageSize = cells->PageSize;
    // Bytes fetched after the offset wrapped lie at the segment's start, not
    // after the head's: they are not marked (such a run is not kept).
    uint32_t last = b.head->Index + b.head->Length - 1u - beyondWrap;
    if (last >= pageSize) {
        const uint32_t reach = std::min(last - pageSize, pageSize - 1);
        tCPU_Cache* next = CodeCache_FindPage(CPU86_TranslateCodeAddr());
        b.reachesOn = true;
        b.reachWatched = next != nullptr;
        if (next != nullptr) {
            for (uint32_t i = 0; i <= reach; ++i) MarkEntry(b, next->Entries[i]);
            // So that its next binding resets them.
            next->Lowest = 0;
            next->Highest = static_cast<uint16_t>(std::max<uint32_t>(next->Highest, reach));
            b.lastByte = next->GuestBase + reach;
        }
        last = pageSize - 1;
    }
    for (; b.nextMark <= last; ++b.nextMark) MarkEntry(b, b.page->Entries[b.nextMark]);
}

// Runs the instruction just translated, with its cycles lent to the budget
// so that a charge inside it cannot end the slice early.
void RunInstruction(tBlock& b, uint8_t* start) {
    cells->Remaining += b.head->Cycles;
    // Only a block's first escape brings the guest FPU in; the translator
    // saved it after the instruction before.
    if ((b.head->LastOpcode & 0xF8) == 0xD8) CPU86_LoadGuestFPU();
    x86_enter(start);
    if (cells->FpuLoaded != 0) FpuSaveGuest();
    cells->Remaining -= b.head->Cycles;
}

// With TF set the instruction runs alone and #DB follows it, which drops
// the run. Loading SS (POP SS, MOV SS) delays the trap by one instruction:
// their rows hold it and ask for the next one to be translated afresh. A
// software interrupt that entered its handler cleared TF: no trap then; nor
// after an instruction that faulted.
void RunSingleStep(tBlock& b, uint8_t* start) {
    tCPU86State& c = *cpu;
    RunInstruction(b, start);
    const uint8_t opcode = b.head->LastOpcode;
    if (cells->PendingVector >= 0 && cells->PendingVector < kBreakEvent) return;
    if (Xlat86_HoldTrap) return;
    const bool softwareInt = opcode == 0xCC || opcode == 0xCD || opcode == 0xCE;
    if (softwareInt && (c.EFLAGS & kFlagTF) == 0) return;
    CPU86_RaiseDB(false);
}

// An instruction whose body calls nothing, leaves the block nowhere and
// touches no memory operand can neither fault nor end its run, and nothing
// reads EIP or the instruction info while it runs: only its successor in
// the block sees EIP again. FPU escapes and WAIT stay out (the FPU reports
// its exceptions later, through EIP's successors).
bool RunsStraightThrough(uint32_t transfersBefore, uint8_t opcode) {
    return EmitTransferCount() == transfersBefore && Xlat86_OperandKind == okRegister &&
           (opcode & 0xF8) != 0xD8 && opcode != 0x9B;
}

// Long NOPs over Size bytes at At (the 0F 1F forms every x86-64 host has).
void BlankCode(uint8_t* at, uint32_t size) {
    static constexpr uint8_t kNop9[] = {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00};
    static constexpr uint8_t kNops[][8] = {{0x90},
                                           {0x66, 0x90},
                                           {0x0F, 0x1F, 0x00},
                                           {0x0F, 0x1F, 0x40, 0x00},
                                           {0x0F, 0x1F, 0x44, 0x00, 0x00},
                                           {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00},
                                           {0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00},
                                           {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}};
    for (; size >= 9; size -= 9, at += 9) std::memcpy(CodeCache_Writable(at), kNop9, 9);
    if (size > 0) std::memcpy(CodeCache_Writable(at), kNops[size - 1], size);
}

// A short JMP over the code from Start to End (at most 129 bytes on).
void JumpOver(uint8_t* start, const uint8_t* end) {
    const uint8_t jump[2] = {0xEB, static_cast<uint8_t>(end - start - 2)};
    std::memcpy(CodeCache_Writable(start), jump, 2);
}

// The instruction just translated is not run: the run ends before it,
// unkept, and the loop comes back to it.
void EndRunBefore(tBlock& b, const tHeadBefore& before) {
    cpu->EIP = Xlat86_InstrStartEIP;
    b.head->Length = before.length;
    b.head->Cycles = before.cycles;
    b.head->RepeatCycles = before.repeatCycles;
    b.head->Code = Stub();
    UpdateHighest(b);
}

// The instruction's code did not fit in what is left of the page. The page
// counts as full, so the next translation in it starts it over empty, and
// the instruction is translated there.
void GiveUpForRoom(tBlock& b, const tHeadBefore& before) {
    // An empty page holds any one instruction; anything else would start
    // the page over for ever.
    if (b.usedAtStart == 0 && before.length == 0) {
        std::fputs("x86 translator: one instruction outgrew an empty cache page\n", stderr);
        std::abort();
    }
    EndRunBefore(b, before);
    b.page->HostUsed = CodeCache_Geometry().PageHostSize;
}

// An instruction that would carry its run past kMaxRunLength (a long 8086
// prefix run) after other instructions: it comes back as a run of its own.
void EndBeforeLongInstruction(tBlock& b, const tHeadBefore& before) {
    EndRunBefore(b, before);
    b.page->HostUsed = b.usedAtStart;
}

void Charge(tBlock& b) {
    const auto& cost = CPU86_CycleTable.Cost[Xlat86_CycleIndex & 0x3FF];
    tCPU_CacheEntry& head = *b.head;
    if (Xlat86_OperandKind > okMemory) {
        head.Cycles = static_cast<uint16_t>(head.Cycles + cost[1]);
        head.RepeatCycles = static_cast<uint16_t>(
            head.RepeatCycles + (cost[0] > cost[1] ? cost[0] - cost[1] : cost[1] - cost[0]));
    } else {
        head.Cycles = static_cast<uint16_t>(head.Cycles + cost[Xlat86_OperandKind]);
    }
}

} // namespace

bool Xlat86_Need286() {
    if (ModelOf(cpu->CoreID) >= tCPU86Model::I286) return true;
    CPU86_RaiseUD();
    return false;
}
bool Xlat86_Need386() {
    if (ModelOf(cpu->CoreID) >= tCPU86Model::I386) return true;
    CPU86_RaiseUD();
    return false;
}

bool Xlat86_Need486() {
    if (ModelOf(cpu->CoreID) >= tCPU86Model::I486) return true;
    CPU86_RaiseUD();
    return false;
}
bool Xlat86_NeedP5() {
    if (ModelOf(cpu->CoreID) >= tCPU86Model::P5) return true;
    CPU86_RaiseUD();
    return false;
}
bool Xlat86_NeedModels(uint8_t low, uint8_t high) {
    if (cpu->CoreID >= low * 0x1000 && cpu->CoreID <= high * 0x1000) return true;
    CPU86_RaiseUD();
    return false;
}

bool Xlat86_FetchImm8(uint32_t& value) {
    uint8_t b = 0;
    if (!CPU86_FetchCodeByte(b)) return false;
    value = static_cast<uint32_t>(static_cast<int8_t>(b));
    return true;
}
bool Xlat86_FetchImm16(uint32_t& value) {
    uint16_t w = 0;
    if (!CPU86_FetchCodeWord(w)) return false;
    value = static_cast<uint32_t>(static_cast<int16_t>(w));
    return true;
}
bool Xlat86_FetchImm32(uint32_t& value) { return CPU86_FetchCodeDword(value); }
bool Xlat86_FetchImmSized(uint32_t& value) {
    return CPU86_OperandSize32 != 0 ? Xlat86_FetchImm32(value) : Xlat86_FetchImm16(value);
}

void Xlat86_EmitNearJump(int32_t disp, uint32_t source) {
    // The target is worked out at run time: the CS limit and the cursor's
    // step depend on the segment and page the block runs in.
    if (source == 0) {
        EmitMovEaxMem32(LowAddress(&cpu->EIP));
    } else if (CPU86_OperandSize32 != 0) {
        EmitMovEaxMem32(source);
    } else {
        EmitMovzxEaxMem16(source);
    }
    if (disp != 0) EmitAddEaxImm32(static_cast<uint32_t>(disp));
    if (CPU86_OperandSize32 == 0) EmitMovzxEaxAx();
    // A target within the CS limit and in the 4 KB linear page where this
    // instruction starts: the cursor steps by the distance, as
    // CPU86_NearBranch would have it. (The page of EIP, after the
    // instruction, is not enough: an instruction that ends past the page's
    // end leaves EIP in a page that may lie anywhere.) Anything else goes
    // through that routine.
    const uint32_t length = (cpu->EIP - Xlat86_InstrStartEIP) & 0xFFFF;
    const uint32_t eip = LowAddress(&cpu->EIP);
    tEmitLabel slow, done;
    EmitOpAbs(0x053B, 2, LowAddress(&cpu->CS.Limit)); // cmp eax, [limit]
    slow.Jump(ecAbove);
    EmitOpAbs(0x0D8B, 2, eip);                // mov ecx, [eip]
    EmitByte2(0x81, 0xE9), EmitDword(length); // sub ecx, length: this instruction's offset
    if ((cpu->CS.Flags & dfBig) == 0) EmitByte(0x0F), EmitByte2(0xB7, 0xC9); // movzx ecx, cx
    EmitMovEdxMem32(LowAddress(&cpu->CS.Base));
    EmitByte2(0x01, 0xD1);                   // add ecx, edx: its linear address
    EmitByte2(0x01, 0xC2);                   // add edx, eax: the target's
    EmitByte2(0x29, 0xCA);                   // sub edx, ecx: the distance
    EmitByte2(0x81, 0xE1), EmitDword(0xFFF); // and ecx, 0FFFh
    EmitByte2(0x01, 0xD1);                   // add ecx, edx: the target's offset in that page
    EmitByte2(0x81, 0xF9), EmitDword(0xFFF); // cmp ecx, 0FFFh
    slow.Jump(ecAbove);
    // The distance is under 4 KB: a lookup already forced stays one.
    EmitByte2(0x81, 0xEA), EmitDword(length);           // sub edx, length: from the run's end
    EmitOpAbs(0x1501, 2, LowAddress(&cells->CurIndex)); // add [CurIndex], edx
    EmitMovMem32Eax(eip);
    done.Jump();
    slow.Bind();
    EmitCallRel(HelperVeneer(&CPU86_NearBranch, tHelperKind::Registers));
    done.Bind();
    Xlat86_BlockContinues = false;
}

void Xlat86_EmitFpuOff() {
    if (Xlat86_BlockUsesFPU) EmitMovMem8Imm8(LowAddress(&cells->FpuInUse), 0);
}

void Xlat86_EmitHelperCallAt(const void* helper) {
    EmitCallRel(HelperVeneer(helper, tHelperKind::NoArguments));
}

void Xlat86_TranslateBlock() {
    tCPU86State& c = *cpu;
    tCPU86Cells& s = *cells;
    tBlock b{};
    b.page = s.CurPage;
    b.head = s.CurEntry;
    tCPU_CacheEntry& head = *b.head;
    const uint32_t pageHostSize = CodeCache_Geometry().PageHostSize;

    // Block start.
    if (s.FpuLoaded != 0) FpuSaveGuest();
    s.FpuInUse = 0;
    b.resetSegments = true;
    Xlat86_ResetOperandSeg();
    b.oldCode = head.Code == RetryStub() ? Stub() : head.Code;
    b.usedAtStart = b.page->HostUsed;
    uint8_t* const hostStart = b.page->HostBase + b.page->HostUsed;
    // Nothing is written past the page's host room, whatever is translated.
    EmitAt(hostStart, CodeCache_WriteDelta(), b.page->HostBase + pageHostSize - kEmitPatchReach);
    b.entryCheck = Xlat86_EmitRunEntryCheck();
    b.code = b.entryCheck.entry;
    head.Code = b.code;
    b.page->HostUsed += static_cast<uint32_t>(EmitCursor - hostStart);
    b.trap = (c.EFLAGS & kFlagTF) != 0;
    const bool alone = std::exchange(Xlat86_OneInstructionRun, false);
    Xlat86_HoldTrap = false;
    Xlat86_BlockContinues = c.RecompileBlocks != 0 && !b.trap && !alone;
    Xlat86_BlockUsesFPU = false;
    b.page->Lowest = std::min(b.page->Lowest, head.Index);
    Xlat86_BeginRun();
    head.Head = &head;
    head.Length = 0;
    head.Cycles = 0;
    head.RepeatCycles = 0;
    b.nextMark = head.Index + 1u;

    for (;;) {
        // Instruction start.
        Xlat86_InstrStartEIP = c.EIP;
        s.InstrInfo = 0;
        if (b.resetSegments) {
            c.DataSeg = &c.DS;
            c.StackSeg = &c.SS;
            b.resetSegments = false;
        }
        uint8_t* const start = EmitCursor;
        Xlat86_BeginInstruction();
        CPU86_OperandSizePrefix = 0;
        const bool code32 = (c.CS.Flags & dfBig) != 0;
        CPU86_OperandSize32 = CPU86_AddressSize32 = code32 ? 0xFF : 0;
        Xlat86_DispatchBase = code32 ? 0x100 : 0;
        if (code32)
            EmitOpAbs(0x0581, 2, LowAddress(&c.EIP), 4, 0);
        else
            EmitOpAbs(0x058166, 3, LowAddress(&c.EIP), 2, 0);
        uint8_t* const lengthSite = EmitCursor - (code32 ? 4 : 2);
        EmitOpAbs(0x05C7, 2, LowAddress(&s.InstrInfo), 4, 0);
        uint8_t* const infoSite = EmitCursor - 4;
        const tHeadBefore before{head.Length, head.Cycles, head.RepeatCycles};
        const uint32_t transfersBefore = EmitTransferCount();
        const uint32_t mergesBefore = Xlat86_MergeCount(), loadsBefore = Xlat86_FlagLoadCount();

        Xlat86_InstrLength = 0;
        Xlat86_InstrLimit = InstructionLimit();
        const tXlatResult result = Xlat86_TranslateInstruction();
        Xlat86_InstrLimit = kNoLengthLimit;
        if (result == tXlatResult::SegmentPrefix) b.resetSegments = true;

        // Instruction end.
        if (s.PendingVector >= 0) Xlat86_BlockContinues = false;
        if (s.PendingVector >= 0 && s.PendingVector < 512) {
            c.EIP = Xlat86_InstrStartEIP;
            UpdateHighest(b);
            b.page->HostUsed = b.usedAtStart;
            return;
        }
        const bool straight = RunsStraightThrough(transfersBefore, head.LastOpcode);
        const bool oneMerge = straight && Xlat86_MergeCount() == mergesBefore + 1 &&
                              Xlat86_FlagLoadCount() == loadsBefore && Xlat86_LastMerge().start != nullptr;
        const tFlagMerge merge = oneMerge ? Xlat86_LastMerge() : tFlagMerge{};
        const bool flagsAlone =
            straight && Xlat86_MergeCount() == mergesBefore && Xlat86_FlagLoadCount() == loadsBefore;
        const uint8_t* const slotAt = EmitCursor;
        EmitNop();
        const auto slot = static_cast<uint32_t>(EmitCursor - 1 - b.code);
        // The head's byte-sized length wraps past FFh: the instruction's own
        // count is the length.
        const uint32_t length = Xlat86_InstrLength;
        const bool overlong = before.length + length > kMaxRunLength;
        if (overlong && before.length != 0) return EndBeforeLongInstruction(b, before);
        if (overlong) {
            // Alone in its run: run once, unkept (below). No entry is marked
            // for bytes the run's length cannot cover.
            head.Length = static_cast<uint8_t>(kMaxRunLength);
            Xlat86_BlockContinues = false;
        }
        // Where the offset wraps (FFFFh in 16-bit code) the next instruction
        // lies at the segment's start, not after this one's bytes; an
        // instruction may even run across the wrap.
        const uint64_t end = uint64_t{Xlat86_InstrStartEIP} + length;
        const uint64_t wrapAt = code32 ? 0x100000000u : 0x10000u;
        const bool wraps = end >= wrapAt;
        const auto beyondWrap = static_cast<uint32_t>(wraps ? end - wrapAt : 0);
        if (!overlong) MarkCovered(b, beyondWrap);
        c.EIP = (c.EIP - length) & c.OffsetMask;
        // The previous instruction's EIP step moves into this header (a
        // fault here steps back by this instruction's length alone): EIP
        // is set back to where that header would have left it, since it
        // already ran.
        uint32_t step = length;
        const tQuietHeader& quiet = b.quiet;
        if (quiet.at != nullptr && quiet.code32 == code32 && (code32 || (c.EIP & 0xFFFF) >= quiet.step)) {
            step += quiet.step;
            BlankCode(quiet.at, quiet.size);
            c.EIP = (c.EIP - quiet.step) & c.OffsetMask;
        }
        b.quiet = straight ? tQuietHeader{start, static_cast<uint32_t>(infoSite + 4 - start), step, code32}
                           : tQuietHeader{};
        if (b.lastMerge.start != nullptr && oneMerge && (merge.mask & b.lastMerge.mask) == b.lastMerge.mask)
            JumpOver(b.lastMerge.start, b.lastMerge.end);
        // The merge is the instruction's last code before its patch slot.
        if (!flagsAlone) b.lastMerge = merge.end == slotAt ? merge : tFlagMerge{};
        if (code32)
            Patch32(lengthSite, step);
        else
            Patch16(lengthSite, static_cast<uint16_t>(step));
        Patch32(infoSite, length | (code32 ? 0x8000u : 0u) | (slot << 16));
        // Whether a shadow setter here is the run's first instruction, which
        // a shadow spent on entering the run covers (CPU86_Shadow.h).
        Xlat86_RunHasOneInstruction = before.length == 0;
        head.OneInstruction = Xlat86_RunHasOneInstruction ? 1 : 0;
        Charge(b);
        Xlat86_CompleteInstruction(length, head.RepeatCycles);
        b.page->HostUsed += static_cast<uint32_t>(EmitCursor - start);

        const uint32_t after = head.Index + head.Length;
        const bool goOn = Xlat86_BlockContinues && !wraps && head.Length < kMaxBlockGuest &&
                          after < s.PageSize && b.page->Entries[after].Code == b.oldCode &&
                          pageHostSize - b.page->HostUsed >= kMinHostRoom &&
                          EmitCursor - b.code < kMaxBlockHost;
        if (goOn) {
            // A temporary RET ends the run after this instruction; the next
            // instruction's code overwrites it.
            EmitRet();
            if (EmitOverflowed) return GiveUpForRoom(b, before);
            --EmitCursor;
            RunInstruction(b, start);
            Xlat86_SettlePrefixCarry();
            if (s.PendingVector >= 0) head.Code = Stub();
            if (head.Code == b.code) continue;
            UpdateHighest(b);
            b.page->HostUsed = b.usedAtStart;
            return;
        }

        // The block ends here.
        uint8_t* const tail = EmitCursor;
        Xlat86_EmitFpuOff();
        uint8_t* const ret = EmitCursor;
        EmitRet();
        if (EmitOverflowed) return GiveUpForRoom(b, before);
        b.page->HostUsed += static_cast<uint32_t>(EmitCursor - tail);
        if (head.Cycles == 0) head.Cycles = 1;
        UpdateHighest(b);
        if (b.trap) {
            RunSingleStep(b, start);
        } else {
            RunInstruction(b, start);
        }
        Xlat86_SettlePrefixCarry();
        // Up to or across the wrap, or past what the run's length can say:
        // the loop finds what follows through CS:EIP, however the run ends.
        if (wraps || overlong) s.CurIndex = kForceLookup;
        if (head.Code != b.code) {
            b.page->HostUsed = b.usedAtStart;
            return;
        }
        if (b.oldCode == WrittenStub()) {
            b.page->HostUsed = b.usedAtStart;
            head.Code = RetryStub();
            return;
        }
        if (wraps || overlong) {
            // Such a run, which no entry check would let run again, is not
            // kept.
            b.page->HostUsed = b.usedAtStart;
            head.Code = Stub();
            return;
        }
        if (alone || (b.reachesOn && !b.reachWatched)) {
            // Not kept: a run made for one interrupt window (the next visit
            // translates a whole run here), or one reaching into bytes that
            // no page watches for writes (a write there would go unseen).
            b.page->HostUsed = b.usedAtStart;
            head.Code = Stub();
            return;
        }
        if (b.writtenMet) head.Code = WrittenStub();
        uint8_t* const limit = EmitLimit;
        EmitCursor = ret;
        uint8_t* const epilogue = Xlat86_EmitBlockEpilogue();
        if (!EmitOverflowed) Xlat86_PatchExits(epilogue);
        if (b.reachesOn) Xlat86_EmitRunReachTest(b.entryCheck, b.lastByte);
        if (EmitOverflowed) {
            // No room for the epilogue or the reach test: the run keeps its
            // RET and its exits their jumps to the exit stub, both back to
            // the loop; a run that needs the reach test is not kept.
            EmitAt(ret, CodeCache_WriteDelta(), limit);
            EmitRet();
            if (b.reachesOn) head.Code = Stub();
        }
        b.page->HostUsed = static_cast<uint32_t>(EmitCursor - b.page->HostBase);
        CPU86_DumpBlock(b.page->GuestBase + head.Index, hostStart,
                        static_cast<size_t>(EmitCursor - hostStart));
        return;
    }
}

} // namespace velmoran::x86
