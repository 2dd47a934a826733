#include "cpu/x86/CPU86_Abort.h"

#include "cpu/x86/CPU86_CodeCache.h"
#include "cpu/x86/CPU86_Enter.h"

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

void AbortBlock() {
    EndRunAfterInstruction();
    tCPU_CacheEntry* entry = cells->CurEntry;
    if (entry != nullptr) {
        const void* stub = reinterpret_cast<const void*>(&CodeCache_TranslateStub);
        entry->Head->Code = stub;
        entry->Code = stub;
        entry->Head = entry;
    }
    cells->CurIndex = kForceLookup;
}

} // namespace velmoran::x86
