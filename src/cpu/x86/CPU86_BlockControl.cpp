#include "cpu/x86/CPU86_BlockControl.h"

#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_Chaining.h"
#include "cpu/x86/CPU86_CodeCache.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_IndirectExits.h"
#include "cpu/x86/CPU86_LazyFlags.h"
#include "cpu/x86/CPU86_Shadow.h"
#include "cpu/x86/CPU86_Thunks.h"
#include "cpu/x86/CPU86_XlatState.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace velmoran::x86 {

namespace {

struct tPatchLists {
    uint8_t* exits[kMaxExitSites] = {};
    uint8_t* cycles[kMaxInstructionSites] = {};
    uint8_t* lengths[kMaxInstructionSites] = {};
    int exitCount = 0;
    int cycleCount = 0;
    int lengthCount = 0;
};

tPatchLists lists;

constexpr uint8_t kNop = 0x90;

uint32_t Low(const void* p) { return LowAddress(p); }

// Sites past a list's end are not recorded. An exit left unpatched still
// returns to the loop (through the exit stub); the translator keeps an
// instruction within its eight cycle and length sites.
void Record(uint8_t** list, int& count, int capacity, uint8_t* site) {
    if (count < capacity) list[count++] = site;
}

void PutRel32At(uint8_t* site, const void* target) {
    const auto next = reinterpret_cast<intptr_t>(site) + 4;
    const auto rel = static_cast<int32_t>(reinterpret_cast<intptr_t>(target) - next);
    std::memcpy(EmitWritable(site), &rel, 4);
}

// An exit jump of the given opcode bytes to the exit stub, its site recorded.
void EmitExit(std::initializer_list<uint8_t> opcode) {
    EmitNoteTransfer();
    for (uint8_t b : opcode) EmitByte(b);
    uint8_t* site = EmitCursor;
    EmitDword(0);
    PutRel32At(site, reinterpret_cast<const void*>(uintptr_t{Xlat86_ExitStub()}));
    Record(lists.exits, lists.exitCount, kMaxExitSites, site);
}

// The TEST of the fault check: ZF set when the pending vector is 0 to 511.
void EmitPendingExceptionTest() { EmitTestMem32Imm32(Low(&cells->PendingVector), 0xFFFFFE00u); }

void EmitRequire(void (*check)() noexcept) {
    EmitCallRel(HelperVeneer(check, tHelperKind::NoArguments));
    Xlat86_EmitFaultCheck();
}

void EmitFPUCheckOn(const uint8_t* unavailable) {
    EmitCmpMem8Imm8(Low(unavailable), 0);
    EmitJeShort(6); // over the CALL and the RET
    EmitCallRel(HelperVeneer(&CPU86_RaiseNM, tHelperKind::NoArguments));
    EmitRet();
}

void EmitRepeatWhile(void (*compareCount)()) {
    EmitPendingExceptionTest();
    Xlat86_EmitExitJe();
    compareCount();
    Xlat86_EmitExitJe();
    Xlat86_EmitEntryAdjust();
}

} // namespace

// ---- Patch lists -----------------------------------------------------------------------------

void Xlat86_BeginRun() {
    lists.exitCount = 0;
    Xlat86_BeginInstruction();
}

void Xlat86_BeginInstruction() {
    lists.cycleCount = 0;
    lists.lengthCount = 0;
}

int Xlat86_ExitSiteCount() { return lists.exitCount; }

void Xlat86_CompleteInstruction(uint32_t length, uint32_t repeatCycles) {
    for (int i = 0; i < lists.lengthCount; ++i) std::memcpy(EmitWritable(lists.lengths[i]), &length, 4);
    for (int i = 0; i < lists.cycleCount; ++i) {
        if (repeatCycles != 0)
            std::memcpy(EmitWritable(lists.cycles[i]), &repeatCycles, 4);
        else
            Xlat86_PatchNops(lists.cycles[i]);
    }
    Xlat86_BeginInstruction();
}

void Xlat86_PatchExits(const uint8_t* target) {
    for (int i = 0; i < lists.exitCount; ++i) PutRel32At(lists.exits[i], target);
}

void Xlat86_PatchNops(uint8_t* site) { std::memset(EmitWritable(site - 6), kNop, 10); }

uint32_t Xlat86_ExitStub() {
    static const uint32_t stub = [] {
        static tCodeRegion region;
        std::string why;
        if (!region.Map(1, why)) return 0u;
        *region.Write() = 0xC3; // RET
        return LowAddress(region.Exec());
    }();
    return stub;
}

// ---- Emitters --------------------------------------------------------------------------------

void Xlat86_EmitExitJmp() { EmitExit({0xE9}); }
void Xlat86_EmitExitJe() { EmitExit({0x0F, 0x84}); }
void Xlat86_EmitExitJne() { EmitExit({0x0F, 0x85}); }

void Xlat86_EmitFaultCheck() {
    EmitPendingExceptionTest();
    Xlat86_EmitExitJe();
}

void Xlat86_EmitFaultCheckRestoreESP() {
    EmitPendingExceptionTest();
    EmitJneShort(0x11); // over the two MOVs and the exit JMP
    EmitMovEsiMem32(Low(&cells->OpTemp[2]));
    EmitMovMem32Esi(Low(&cpu->ESP));
    Xlat86_EmitExitJmp();
}

void Xlat86_EmitCycleCharge() {
    EmitSubMem32Imm32(Low(&cells->Remaining), 0);
    Record(lists.cycles, lists.cycleCount, kMaxInstructionSites, EmitCursor - 4);
}

void Xlat86_EmitEntryAdjust() {
    EmitSubMem32Imm32(Low(&cells->CurIndex), 0);
    Record(lists.lengths, lists.lengthCount, kMaxInstructionSites, EmitCursor - 4);
    EmitSubMem32Imm32(Low(&cpu->EIP), 0);
    Record(lists.lengths, lists.lengthCount, kMaxInstructionSites, EmitCursor - 4);
}

void Xlat86_EmitRepeatWhileCX() {
    EmitRepeatWhile([] { EmitCmpMem16Imm16(Low(&cpu->ECX), 0); });
}

void Xlat86_EmitRepeatWhileECX() {
    EmitRepeatWhile([] { EmitCmpMem32Imm32(Low(&cpu->ECX), 0); });
}

void Xlat86_EmitFPUCheck() { EmitFPUCheckOn(&cells->FpuUnavailable); }
void Xlat86_EmitFPUCheckWait() { EmitFPUCheckOn(&cells->FpuWaitUnavailable); }

void Xlat86_EmitLoadGuestFPU() {
    EmitTestMem8Imm8(Low(&cells->FpuLoaded), 0xFF);
    EmitJneShort(0x0E); // over the MOV, the flag store and the FRSTOR
    EmitMovEsiImm32(Low(cpu->FPUImage));
    EmitMovMem8Imm8(Low(&cells->FpuLoaded), 0xFF);
    EmitByte2(0xDD, 0x26); // frstor [rsi]
}

void Xlat86_EmitSetIntShadow() {
    EmitOrMem8Imm8(Low(&cpu->IntShadow), kShadowSet);
    // The run ends here, so the loop sees the shadow before the instruction
    // it holds an interrupt back for.
    Xlat86_BlockContinues = false;
}

void Xlat86_EmitSpendShadow() {
    static_assert(kShadowSpent == 1, "SETcc writes 1");
    // Whether the shadow holds (CPU86_ShadowHolds): with one instruction in
    // the run, only a shadow that run set without a spent one before it
    // (exactly kShadowSet); with more, any set one (kShadowSet or above).
    EmitCmpMem8Imm8(Low(&cpu->IntShadow), kShadowSet);
    EmitOpAbs(Xlat86_RunHasOneInstruction ? 0x05940F : 0x05930F, 3, Low(&cpu->IntShadow)); // sete / setae
}

void Xlat86_EmitRequireProtMode() { EmitRequire(&CPU86_CheckProtMode); }
void Xlat86_EmitRequireCPL0() { EmitRequire(&CPU86_CheckCPL0); }
void Xlat86_EmitRequireNotRealCPL0() { EmitRequire(&CPU86_CheckNotRealCPL0); }
void Xlat86_EmitRequireProtCPL0() { EmitRequire(&CPU86_CheckProtCPL0); }

void Xlat86_EmitCondLess() {
    Xlat86_NoteFlagsTouched();
    EmitTestMem8Imm8(Low(&cpu->EFLAGS), 0x80);    // SF
    EmitByte(0x0F), EmitByte2(0x95, 0xC0);        // setne al
    EmitTestMem16Imm16(Low(&cpu->EFLAGS), 0x800); // OF
    EmitByte(0x0F), EmitByte2(0x95, 0xC2);        // setne dl
    EmitByte2(0x3A, 0xD0);                        // cmp dl, al
}

void Xlat86_EmitCondLessEqual() {
    Xlat86_EmitCondLess();
    EmitJneShort(7); // over the ZF test
    EmitTestMem8Imm8(Low(&cpu->EFLAGS), 0x40);
}

uint8_t* Xlat86_EmitBlockEpilogue() {
    if (CPU86_ChainingOn()) return Xlat86_EmitChainedEpilogue();
    uint8_t* const start = EmitCursor;
    // Back to the loop when it must look at interrupts or deliver an event.
    EmitCmpMem8Imm8(Low(&cpu->IRQCheck), 0);
    EmitJeShort(1);
    EmitRet();
    EmitCmpMem32Imm8(Low(&cells->PendingVector), 0);
    EmitJlShort(1);
    EmitRet();
    // Charge this run, unless that spends the budget: the loop charges it then.
    EmitOpAbs(0x158B48, 3, Low(&cells->CurEntry)); // mov rdx, [CurEntry]
    EmitMovzxEaxMem16EdxDisp8(offsetof(tCPU_CacheEntry, Cycles));
    EmitMovEbxMem32(Low(&cells->Remaining));
    EmitSubEbxEax();
    EmitCmpEbxImm8(0);
    EmitJgShort(1);
    EmitRet();
    // The next run's first instruction runs before any interrupt check.
    Xlat86_EmitSpendShadow();
    EmitMovEcxEbx();
    EmitMovzxEaxMem8EdxDisp8(offsetof(tCPU_CacheEntry, Length));
    EmitMovEbxMem32(Low(&cells->CurIndex));
    EmitAddEbxEax();
    Xlat86_EmitEnterNextEntry();
    return start;
}

void Xlat86_EmitEnterNextEntry(bool indirect) {
    // Step past this run, unless the next one lies in another page.
    EmitCmpEbxImm32(cells->PageSize);
    if (indirect) {
        // Over mov eax, ecx; call; test eax, eax; jz ret; jmp rax; ret.
        EmitJbShort(2 + 5 + 2 + 2 + 2 + 1);
        EmitByte2(0x89, 0xC8);
        EmitCallRel(HelperVeneer(&CPU86_IndirectTarget, tHelperKind::Registers));
        EmitByte2(0x85, 0xC0);
        EmitJeShort(2);
        EmitJmpEax();
    } else {
        EmitJbShort(1);
    }
    EmitRet();
    EmitMovMem32Ebx(Low(&cells->CurIndex));
    EmitMovMem32Ecx(Low(&cells->Remaining));
    // The next entry, and into its code (a run or a stub).
    EmitOpAbs(0x158B48, 3, Low(&cells->CurPage));             // mov rdx, [CurPage]
    EmitOp3Dword(0x828B48, offsetof(tCPU_Cache, Entries));    // mov rax, [rdx + Entries]
    EmitByte2(0x48, 0xC1), EmitByte2(0xE3, kCacheEntryShift); // shl rbx, 5
    EmitByte(0x48), EmitByte2(0x01, 0xC3);                    // add rbx, rax
    EmitOpAbs(0x1D8948, 3, Low(&cells->CurEntry));            // mov [CurEntry], rbx
    EmitOp3Dword(0x838B48, offsetof(tCPU_CacheEntry, Code));  // mov rax, [rbx + Code]
    EmitJmpEax();
}

// ---- Run-time checks -------------------------------------------------------------------------

void CPU86_CheckProtMode() noexcept {
    if (cpu->Mode != cmProtected) CPU86_RaiseUD();
}

void CPU86_CheckCPL0() noexcept {
    if (cpu->CPL != 0) CPU86_RaiseGP(0);
}

void CPU86_CheckNotRealCPL0() noexcept {
    if (cpu->Mode == cmReal)
        CPU86_RaiseUD();
    else
        CPU86_CheckCPL0();
}

void CPU86_CheckProtCPL0() noexcept {
    if (cpu->Mode != cmProtected)
        CPU86_RaiseUD();
    else
        CPU86_CheckCPL0();
}

} // namespace velmoran::x86
