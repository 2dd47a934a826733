// The x86 side of Execute and StopSlice: one slice of the framework's run
// loop spent calling the code of the current cache entry, with the cycle
// bookkeeping and the event checks between calls.
#include "cpu/x86/CPU86.h"

#include "cpu/x86/CPU86_Abort.h"
#include "cpu/x86/CPU86_Console.h"
#include "cpu/x86/CPU86_Enter.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Flags.h"
#include "cpu/x86/CPU86_FpuState.h"
#include "cpu/x86/CPU86_IndirectExits.h"
#include "cpu/x86/CPU86_Interrupts.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_Paging.h"
#include "cpu/x86/CPU86_Prefixes.h"
#include "cpu/x86/CPU86_Shadow.h"
#include "cpu/x86/CPU86_Translator.h"

#include <cstdio>
#include <cstring>

namespace velmoran::x86 {

namespace {

// An exception a framework callback raised while emitted code ran.
std::exception_ptr keptException;

// InvalidateCode asked for from inside a run or a translation: what to drop
// once the loop is between runs. kNone, a KB, or every page (-1).
constexpr int64_t kNone = INT64_MIN;
int64_t pendingInvalidation = kNone;

// A hardware interrupt waits for the instruction after one that set the
// shadow (STI, an SS or SP load, a mode entry, a delivery), which is the
// next one to run: every run ends after a shadow's setter, and every step
// from one run into the next (here, or in a run's epilogue) spends the
// shadow on that run's first instruction (CPU86_Shadow.h). With an
// interrupt waiting the shadowed instruction runs alone, so the interrupt is
// taken right after it, not after a whole run that may have closed the
// window again (STI; NOP; CLI). Answers whether it does.
bool SpendShadow(tCPU86State& c, tCPU_CacheEntry& entry) {
    if ((c.IntShadow & kShadowSet) == 0) {
        c.IntShadow = 0;
        return false;
    }
    c.IntShadow = kShadowSpent;
    if (c.IRQCheck == 0 || (c.EFLAGS & kFlagIF) == 0 || c.IntHoldoff > 0) return false;
    if (!IsStub(entry.Code)) entry.Code = reinterpret_cast<const void*>(&CodeCache_TranslateStub);
    Xlat86_OneInstructionRun = true;
    return true;
}

// What a cut prefix run carried to CS:EIP is translated afresh with those
// prefixes, and alone: no other entry into its bytes may run with them.
bool ContinuePrefixRun(tCPU_CacheEntry& entry) {
    if (CPU86_PrefixCarry() == tPrefixCarry::None) return false;
    if (!IsStub(entry.Code)) entry.Code = reinterpret_cast<const void*>(&CodeCache_TranslateStub);
    Xlat86_OneInstructionRun = true;
    return true;
}

// The shadow after a run, as the loop and the delivery see it: set while it
// holds the next instruction back, else clear. A run that ran nothing (no
// room for its first instruction) leaves a shadow spent on entering it
// standing.
void SettleShadow(tCPU86State& c, const tCPU_CacheEntry& run) {
    bool holds = false;
    if (run.Length == 0 && cells->PendingVector < 0)
        holds = (c.IntShadow & kShadowSpent) != 0;
    else
        holds = CPU86_ShadowHolds(c.IntShadow, run.OneInstruction != 0);
    c.IntShadow = holds ? kShadowSet : 0;
}

// Between runs, with no exception to deliver: an NMI, else a hardware
// interrupt unless the shadow or the hold-off holds it back.
void TakeInterrupt(tCPU86State& c, const tCPU_CacheEntry& run) {
    tCPU86Cells& s = *cells;
    if (c.NMIRequest != 0 && c.NMIBlocked == 0) {
        // Whatever IF says; a fault its delivery raised goes first.
        DeliverNMI();
        if (s.PendingVector >= 0) DeliverFault();
    } else if (c.IRQCheck != 0 && (c.EFLAGS & kFlagIF) != 0) {
        // A halted processor has run its HLT and runs nothing more before
        // the interrupt (HLT ends the slice: a hold-off counted in its one
        // byte per slice would last hundreds of slices), so the shadow and
        // the hold-off end with the HLT.
        if ((c.IntShadow != 0 || c.IntHoldoff > 0) && CPU86_Halted()) c.IntShadow = 0, c.IntHoldoff = 0;
        if (c.IntHoldoff > 0) {
            c.IntHoldoff -= run.Length;
        } else if (c.IntShadow == 0) {
            DeliverHardwareInt();
            if (s.PendingVector >= 0) DeliverFault();
        }
    }
}

void RunLoop() {
    tCPU86State& c = *cpu;
    tCPU86Cells& s = *cells;
    do {
        tCPU_CacheEntry* entry = s.CurEntry;
        if (entry != nullptr) {
            const bool alone = SpendShadow(c, *entry);
            const bool piece = ContinuePrefixRun(*entry);
            x86_enter(entry->Code);
            // Chained runs moved the current entry on: the run that returned
            // is the one charged and stepped past here.
            if (s.CurEntry != nullptr) entry = s.CurEntry;
            if (alone || piece) Xlat86_OneInstructionRun = false;
            SettleShadow(c, *entry);
            s.Remaining -= entry->Cycles;
            s.CurIndex += entry->Length;
            const int32_t event = s.PendingVector;
            if (event >= 0) DeliverFault();
            // The retranslate pseudo-event is no exception: an interrupt may
            // still come before the next instruction (after an IRET or a POPF
            // that set TF, whose successors are translated afresh). Between
            // two pieces of one instruction nothing is taken.
            const bool betweenPieces = CPU86_PrefixCarry() == tPrefixCarry::BetweenPieces;
            if ((event < 0 || event == kRetranslateEvent) && s.PendingVector < 0 && !betweenPieces)
                TakeInterrupt(c, *entry);
        } else {
            s.CurIndex = kForceLookup;
        }
        CPU86_RunPendingInvalidation();
        const bool lookup = s.CurIndex >= s.PageSize;
        if (lookup) CodeCache_Lookup();
        s.CurEntry = s.CurPage != nullptr ? &s.CurPage->Entries[s.CurIndex] : nullptr;
        if (lookup) CPU86_RememberIndirectTarget();
        if (s.CurEntry == nullptr) {
            // No cache to run from (a failed Init): end the slice.
            s.Budget -= s.Remaining;
            s.Remaining = 0;
        }
    } while (s.Remaining > 0);
    FpuSaveGuest();
}

} // namespace

void CPU86_FirstExecute(int32_t cycles) {
    // The page map is sized here, not by Init: memory may be sized after the
    // CPU module is imported.
    if (CodeCache_KBMapEmpty() && CPU86_InitCache()) {
        CodeCache_SizeKBMap(cpu->RAMSize);
        CodeCache_SelectPageAt();
    }
    cells->FpuLoaded = 0;
    cells->FpuInUse = 0;
    cpu->Execute = &CPU86_Execute;
    CPU86_Execute(cycles);
}

void CPU86_Execute(int32_t cycles) {
    tCPU86Cells& s = *cells;
    s.Remaining = s.Budget = cycles;
    cpu->SliceCycles = 0;
    s.FpuInUse = 0;
    // A StopSlice or a PC change since the last slice asked for a new lookup:
    // the first call must already run the code at CS:EIP.
    if (s.CurIndex >= s.PageSize) {
        CodeCache_Lookup();
        if (s.CurPage != nullptr && s.CurIndex < s.PageSize) s.CurEntry = &s.CurPage->Entries[s.CurIndex];
    }
    RunLoop();
    cpu->SliceCycles += s.Budget - s.Remaining;
    cpu->TotalCycles += static_cast<uint32_t>(cpu->SliceCycles);
    s.Budget = s.Remaining = 0;
    if (keptException) {
        std::exception_ptr error = keptException;
        keptException = nullptr;
        std::rethrow_exception(error);
    }
}

uint32_t CPU86_StopSlice() {
    tCPU86Cells& s = *cells;
    tCPU_CacheEntry* entry = s.CurEntry;
    if (entry != nullptr && entry->Code != nullptr && !IsStub(entry->Code)) {
        EndRunAfterInstruction();
        entry->Code = reinterpret_cast<const void*>(&CodeCache_TranslateStub);
    }
    s.CurIndex = kForceLookup;
    s.Budget -= s.Remaining;
    s.Remaining = 0;
    return cpu->CS.Base + cpu->EIP;
}

void CPU86_BreakStop(const std::string& text) {
    ConsoleWriteLine("[BREAK] " + text);
    cells->Budget -= cells->Remaining;
    cells->Remaining = 0;
    BreakToConsole(true);
}

void CPU86_InvalidateCode(int32_t kb) {
    if (cells == nullptr) return;
    // A fast-cache hit would keep the old mapping, or reach into a RAM block
    // that a resize freed: every invalidation empties them at once. Dropping
    // everything (a RAM resize among others) empties the TLBs too.
    if (kb < 0)
        CPU86_FlushTLB();
    else
        CPU86_ResetFastCaches();
    if (InsideRun() || CodeCache_Translating() != 0) {
        // A handler remapped memory under the running code: the pages stay
        // bound until the loop is between runs; the running run ends after
        // the current instruction.
        AbortBlock();
        pendingInvalidation = pendingInvalidation == kNone || pendingInvalidation == kb ? kb : -1;
        return;
    }
    if (CodeCache_InvalidateKB(kb) && !CodeCache_KBMapEmpty() && cpu->RAMSize > 0) {
        cells->CurIndex = kForceLookup;
        CodeCache_Lookup();
    }
    cells->CurIndex = kForceLookup;
}

void CPU86_RunPendingInvalidation() {
    if (pendingInvalidation == kNone) return;
    const auto kb = static_cast<int32_t>(pendingInvalidation < 0 ? -1 : pendingInvalidation);
    pendingInvalidation = kNone;
    CPU86_InvalidateCode(kb);
}

bool CPU86_InvalidationPending() { return pendingInvalidation != kNone; }

void CPU86_KeepException(std::exception_ptr error) noexcept {
    if (!keptException) keptException = error;
    CPU86_StopSlice();
}

// ---- The block dump (a debug option) ---------------------------------------------------------

namespace {
std::string dumpPath;
}

void CPU86_SetBlockDumpPath(const std::string& path) { dumpPath = path; }

void CPU86_DumpBlock(uint32_t guestAddress, const uint8_t* code, size_t size) {
    if (dumpPath.empty()) return;
    std::FILE* file = std::fopen(dumpPath.c_str(), "a");
    if (file == nullptr) return;
    std::fprintf(file, "block %08X at %p, %zu bytes:", guestAddress, static_cast<const void*>(code), size);
    for (size_t i = 0; i < size; ++i) std::fprintf(file, " %02X", code[i]);
    std::fprintf(file, "\n");
    std::fclose(file);
}

} // namespace velmoran::x86
