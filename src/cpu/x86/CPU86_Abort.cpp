#include "cpu/x86/CPU86_Abort.h"

#include "cpu/x86/CPU86_CodeCache.h"
#include "cpu/x86/CPU86_Enter.h"
#include "cpu/x86/CPU86_XlatState.h"

namespace velmoran::x86 {

namespace {
constexpr uint8_t kNop = 0x90;
constexpr uint8_t kRet = 0xC3;
} // namespace

void EndRunAfterInstruction() {
    tCPU_CacheEntry* entry = cells->CurEntry;
    if (!InsideRun() || CodeCache_Translating() != 0 || entry == nullptr) return;
    const void* code = entry->Code;
    if (code == nullptr || IsStub(code) || !CodeCache_HoldsCode(code)) return;
    const uint32_t slot = PatchSlotOf(cells->InstrInfo);
    if (slot == 0) return;
    const auto* slotByte = static_cast<const uint8_t*>(code) + slot;
    if (*slotByte == kNop) *CodeCache_Writable(slotByte) = kRet;
}

uint32_t CurrentInstructionStart() {
    if (CodeCache_Translating() != 0) return Xlat86_InstrStartEIP;
    const uint32_t info = cells->InstrInfo;
    const uint32_t length = info & 0x7FFF;
    if ((info & 0x8000) != 0) return cpu->EIP - length;
    return (cpu->EIP & 0xFFFF0000u) | ((cpu->EIP - length) & 0xFFFF);
}

namespace {

// The run of the current entry, and the entry itself, go back to the
// translate stub; the loop looks CS:EIP up again; the translator ends the run
// it is building.
void DropCurrentRun(bool ownHead) {
    tCPU_CacheEntry* entry = cells->CurEntry;
    if (entry != nullptr) {
        const void* stub = reinterpret_cast<const void*>(&CodeCache_TranslateStub);
        entry->Head->Code = stub;
        entry->Code = stub;
        if (ownHead) entry->Head = entry;
    }
    cells->CurIndex = kForceLookup;
    Xlat86_BlockContinues = false;
}

} // namespace

void AbortBlock() {
    EndRunAfterInstruction();
    DropCurrentRun(true);
}

void AbortInstruction() {
    cpu->EIP = CurrentInstructionStart();
    EndRunAfterInstruction();
    DropCurrentRun(false);
}

} // namespace velmoran::x86
