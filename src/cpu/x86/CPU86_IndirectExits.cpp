#include "cpu/x86/CPU86_IndirectExits.h"

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_Chaining.h"
#include "cpu/x86/CPU86_CodeCache.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_Segments.h"
#include "cpu/x86/CPU86_State.h"

#include <array>

namespace velmoran::x86 {

namespace {

struct tIndirectTarget {
    uint32_t linear = 0;
    uint32_t shape = 0; // 0: empty
    uint32_t generation = 0;
    tCPU_Cache* page = nullptr;
    tCPU_CacheEntry* entry = nullptr;
    const void* code = nullptr;
};

constexpr uint32_t kTargets = 1024;
std::array<tIndirectTarget, kTargets> targets;

uint32_t SlotOf(uint32_t linear) { return (linear ^ linear >> 10) & (kTargets - 1); }

// What the translation of the code at a linear address depends on besides
// the address (never 0).
uint32_t Shape() {
    const tCPU86State& c = *cpu;
    return 1u | uint32_t{c.Mode} << 1 | uint32_t{c.CPL} << 3 | ((c.CS.Flags & dfBig) != 0 ? 1u << 5 : 0u) |
           (CPU86_PagingOn != 0 ? 1u << 6 : 0u);
}

bool Translated(const tCPU_CacheEntry& entry) {
    return entry.Head == &entry && !IsStub(entry.Code) && CodeCache_HoldsCode(entry.Code);
}

} // namespace

void CPU86_RememberIndirectTarget() {
    if (!CPU86_ChainingOn() || cells == nullptr) return;
    tCPU_Cache* page = cells->CurPage;
    tCPU_CacheEntry* entry = cells->CurEntry;
    if (page == nullptr || entry == nullptr || page->InUse == 0 || !Translated(*entry)) return;
    // The address the lookup used; 0 when it did not translate.
    const uint32_t physical = CPU86_TranslateCodeAddr();
    if (physical == 0 || physical != page->GuestBase + entry->Index) return;
    const uint32_t linear = cpu->CS.Base + cpu->EIP;
    targets[SlotOf(linear)] = {linear, Shape(), page->Generation, page, entry, entry->Code};
}

void CPU86_ForgetIndirectTargets() { targets.fill({}); }

extern "C" uint32_t CPU86_IndirectTarget(uint32_t remaining) noexcept {
    if (!CPU86_ChainingOn() || CodeCache_Translating() != 0 || CPU86_InvalidationPending()) return 0;
    const uint32_t linear = cpu->CS.Base + cpu->EIP;
    const tIndirectTarget& t = targets[SlotOf(linear)];
    if (t.linear != linear || t.shape != Shape() || t.page->InUse == 0 ||
        t.page->Generation != t.generation || t.entry->Code != t.code || !Translated(*t.entry))
        return 0;
    cells->Remaining = static_cast<int32_t>(remaining);
    cells->CurPage = t.page;
    cells->CurIndex = t.entry->Index;
    cells->CurEntry = t.entry;
    return LowAddress(t.code);
}

} // namespace velmoran::x86
