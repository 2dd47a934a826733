#include "cpu/x86/CPU86_CodeCache.h"

#include "cpu/x86/CPU86_Abort.h"
#include "cpu/x86/CPU86_IndirectExits.h"
#include "cpu/x86/CPU86_LowMemory.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace velmoran::x86 {

namespace {

struct tPreset {
    uint32_t pageCount, kbPerPage, hostRatio;
};

constexpr tPreset kPresets[] = {{64, 1, 128}, {64, 2, 128}, {64, 4, 128}, {128, 4, 100}, {256, 4, 64}};

constexpr tCodeCacheGeometry MakeGeometry(const tPreset& p) {
    const uint32_t pageSize = p.kbPerPage * 1024;
    return {p.pageCount, p.kbPerPage, p.hostRatio, pageSize, pageSize * p.hostRatio, 0u - pageSize};
}

struct tCache {
    tCodeCacheGeometry geometry = MakeGeometry(kPresets[0]);
    // The geometry the allocated pages were built with.
    tCodeCacheGeometry built = geometry;
    tCodeRegion area;
    // Pages and entries: emitted code reads them, so they live below 2 GB.
    uint8_t* lowBlock = nullptr;
    size_t lowBytes = 0;
    tCPU_Cache* pages = nullptr;
    std::vector<tCPU_Cache*> kbMap;
    uint16_t lastPage = 0;
    uint16_t nextPage = 0;
    tCodeAddrCallback addrCallback = nullptr;
    tTranslateCallback translateCallback = nullptr;
    uint8_t translating = 0;
    std::string failure;
};

tCache cache;

const void* Stub() { return reinterpret_cast<const void*>(&CodeCache_TranslateStub); }

uint32_t RamKB() { return cpu->RAMSize >> 10; }
// The extent of the page attribute array: installed memory in whole KB.
uint32_t RamKBRoundedUp() { return (cpu->RAMSize + 1023) >> 10; }

void ResetFastWrite() { std::memset(cells->FastWriteDword, 0xFF, sizeof cells->FastWriteDword); }

// Maps (or unmaps) the KBs of Page in the page map and in attribute bit 7.
void BindKBs(tCPU_Cache& page, bool bind) {
    if (page.GuestBase >= cpu->RAMSize) return;
    const uint32_t first = page.GuestBase >> 10;
    const uint32_t extent = RamKBRoundedUp();
    for (uint32_t kb = first; kb < first + cache.built.KBPerPage && kb < cache.kbMap.size(); ++kb) {
        cache.kbMap[kb] = bind ? &page : nullptr;
        if (kb < extent && cpu->PageFlags != nullptr) {
            if (bind)
                cpu->PageFlags[kb] |= pfTranslatedCode;
            else
                cpu->PageFlags[kb] &= static_cast<uint8_t>(~pfTranslatedCode);
        }
    }
}

void MakeCurrent(tCPU_Cache& page, uint32_t addr) {
    cells->CurPage = &page;
    cells->CurIndex = addr - page.GuestBase;
    cells->CurEntry = &page.Entries[cells->CurIndex];
}

// The page a KB of installed memory maps to, or nullptr.
tCPU_Cache* MappedPage(uint32_t kb) { return kb < cache.kbMap.size() ? cache.kbMap[kb] : nullptr; }

} // namespace

void CodeCache_SetSizePreset(uint8_t preset) {
    cache.geometry = MakeGeometry(kPresets[preset <= 4 ? preset : 0]);
}

void CodeCache_SetTestGeometry(uint32_t pageCount, uint32_t kbPerPage, uint32_t pageHostSize) {
    const uint32_t pageSize = std::clamp<uint32_t>(kbPerPage, 1, 4) * 1024;
    const uint32_t hostSize = std::max(pageHostSize, kMinTestHostSize);
    cache.geometry = {std::clamp<uint32_t>(pageCount, 2, 256),
                      pageSize / 1024,
                      hostSize / pageSize,
                      pageSize,
                      hostSize,
                      0u - pageSize};
}

const tCodeCacheGeometry& CodeCache_Geometry() { return cache.geometry; }

bool CodeCache_Init(tCodeAddrCallback addrCallback, tTranslateCallback translateCallback) {
    cache.addrCallback = nullptr;
    cache.translateCallback = nullptr;
    cache.translating = 0;
    CodeCache_Free();
    const tCodeCacheGeometry& g = cache.geometry;
    if (!cache.area.Map(size_t{g.PageCount} * g.PageHostSize, cache.failure)) return false;
    const size_t pagesBytes = (g.PageCount * sizeof(tCPU_Cache) + 63) & ~size_t{63};
    const size_t lowBytes = pagesBytes + size_t{g.PageCount} * g.PageSize * sizeof(tCPU_CacheEntry);
    void* low = MapLowData(lowBytes, cache.failure);
    if (low == nullptr) {
        cache.area.Unmap();
        return false;
    }
    cache.built = g;
    cache.lowBlock = static_cast<uint8_t*>(low);
    cache.lowBytes = lowBytes;
    cache.pages = reinterpret_cast<tCPU_Cache*>(cache.lowBlock);
    auto* entries = reinterpret_cast<tCPU_CacheEntry*>(cache.lowBlock + pagesBytes);
    for (uint32_t i = 0; i < g.PageCount; ++i) {
        tCPU_Cache& page = cache.pages[i];
        page = {};
        page.Index = static_cast<uint16_t>(i);
        page.Lowest = 0;
        page.Highest = static_cast<uint16_t>(g.PageSize - 1); // the first binding resets every entry
        page.Entries = entries + size_t{i} * g.PageSize;
        page.HostBase = cache.area.Exec() + size_t{i} * g.PageHostSize;
        for (uint32_t e = 0; e < g.PageSize; ++e) {
            tCPU_CacheEntry& entry = page.Entries[e];
            entry = {};
            entry.Index = static_cast<uint16_t>(e);
            entry.Head = &entry;
            entry.Code = Stub();
        }
    }
    cells->CurPage = &cache.pages[0];
    cells->CurEntry = nullptr;
    cells->PageSize = g.PageSize;
    cache.lastPage = cache.nextPage = 0;
    if (cpu->PageFlags != nullptr && cpu->RAMSize > 0)
        for (uint32_t kb = 0; kb < RamKBRoundedUp(); ++kb)
            cpu->PageFlags[kb] &= static_cast<uint8_t>(~pfTranslatedCode);
    cache.addrCallback = addrCallback;
    cache.translateCallback = translateCallback;
    cache.failure.clear();
    return true;
}

const char* CodeCache_Failure() { return cache.failure.c_str(); }

void CodeCache_Free() {
    CPU86_ForgetIndirectTargets();
    cache.kbMap.clear();
    cache.kbMap.shrink_to_fit();
    cache.area.Unmap();
    UnmapLow(cache.lowBlock, cache.lowBytes);
    cache.lowBlock = nullptr;
    cache.lowBytes = 0;
    cache.pages = nullptr;
    if (cells != nullptr) {
        cells->CurPage = nullptr;
        cells->CurEntry = nullptr;
    }
}

bool CodeCache_Ready() { return cache.pages != nullptr; }

void CodeCache_SizeKBMap(uint32_t ramSize) {
    cache.kbMap.assign((ramSize >> 10) + 1 + cache.built.KBPerPage, nullptr);
}

bool CodeCache_KBMapEmpty() { return cache.kbMap.empty(); }

void CodeCache_SelectPage(uint32_t addr, bool link) {
    if (cpu == nullptr || cells->CurPage == nullptr) return;
    ResetFastWrite();
    tCPU_Cache& page = *cells->CurPage;
    // Its runs are dropped, and with them every link into them (slots link
    // only runs of their own page).
    ++page.Generation;
    if (page.InUse != 0) BindKBs(page, false);
    for (uint32_t i = page.Lowest; i <= page.Highest && i < cache.built.PageSize; ++i) {
        tCPU_CacheEntry& entry = page.Entries[i];
        entry.Head = &entry;
        entry.Length = 0;
        entry.Code = Stub();
    }
    page.GuestBase = addr & cache.built.PageMask;
    page.InUse = kCpuTrue;
    page.HostUsed = 0;
    page.Lowest = 0xFFFF;
    page.Highest = 0;
    MakeCurrent(page, addr);
    BindKBs(page, true);
    if (!link || page.GuestBase == 0) return;
    // A run of the range below may end in this range's first bytes.
    const tCPU_Cache* below = CodeCache_FindPage(page.GuestBase - 1);
    if (below == nullptr) return;
    tCPU_CacheEntry* head = below->Entries[cache.built.PageSize - 1].Head;
    const int32_t overflow = int32_t{head->Index} + head->Length - static_cast<int32_t>(cache.built.PageSize);
    for (int32_t i = 0; i < overflow; ++i) {
        page.Entries[i].Head = head;
        page.Entries[i].Code = Stub();
    }
    // So that the next binding resets them too.
    if (overflow > 0) {
        page.Lowest = 0;
        page.Highest = static_cast<uint16_t>(overflow - 1);
    }
}

void CodeCache_SelectPageAt() {
    if (cache.addrCallback != nullptr) CodeCache_SelectPage(cache.addrCallback(), true);
}

tCPU_Cache* CodeCache_FindPage(uint32_t addr) {
    if (cpu == nullptr || cache.pages == nullptr) return nullptr;
    const uint32_t base = addr & cache.built.PageMask;
    tCPU_Cache* current = cells->CurPage;
    if (current != nullptr && current->GuestBase == base) return current->InUse != 0 ? current : nullptr;
    if ((addr >> 10) < RamKB()) {
        tCPU_Cache* page = MappedPage(addr >> 10);
        return page != nullptr && page->InUse != 0 ? page : nullptr;
    }
    for (uint32_t i = 0; i < cache.built.PageCount; ++i)
        if (cache.pages[i].InUse != 0 && cache.pages[i].GuestBase == base) return &cache.pages[i];
    return nullptr;
}

void CodeCache_Lookup() {
    if (cache.pages == nullptr || cache.addrCallback == nullptr) return;
    const uint32_t a = cache.addrCallback();
    const uint32_t base = a & cache.built.PageMask;
    tCPU_Cache* current = cells->CurPage;
    if (current != nullptr && current->GuestBase == base && current->InUse != 0)
        return MakeCurrent(*current, a);
    tCPU_Cache* found = nullptr;
    if ((a >> 10) < RamKB()) {
        found = MappedPage(a >> 10);
    } else {
        // Above installed memory the page map has no element: search.
        for (uint32_t i = 0; i < cache.built.PageCount && found == nullptr; ++i)
            if (cache.pages[i].GuestBase == base) found = &cache.pages[i];
    }
    if (found != nullptr) {
        cells->CurPage = found;
        if (found->InUse == 0) return CodeCache_SelectPage(a, true);
        return MakeCurrent(*found, a);
    }
    // Round robin; whatever the chosen page held is dropped.
    if (cache.nextPage == cache.lastPage) ++cache.nextPage;
    if (cache.nextPage >= cache.built.PageCount) cache.nextPage = 0;
    cache.lastPage = cache.nextPage;
    ++cache.nextPage;
    cells->CurPage = &cache.pages[cache.lastPage];
    CodeCache_SelectPage(a, true);
}

bool CodeCache_FreePage(uint32_t index) {
    if (cpu == nullptr || cache.kbMap.empty() || cache.pages == nullptr || index >= cache.built.PageCount)
        return false;
    tCPU_Cache& page = cache.pages[index];
    if (page.InUse == 0) return false;
    ++page.Generation;
    BindKBs(page, false);
    page.InUse = 0;
    if (&page != cells->CurPage) return false;
    ResetFastWrite();
    return true;
}

bool CodeCache_InvalidateKB(int32_t kb) {
    if (cpu == nullptr || cache.pages == nullptr) return false;
    bool current = false;
    if (kb < 0) {
        for (uint32_t i = 0; i < cache.built.PageCount; ++i) current = CodeCache_FreePage(i) || current;
    } else if (static_cast<uint32_t>(kb) < RamKB()) {
        tCPU_Cache* page = MappedPage(static_cast<uint32_t>(kb));
        if (page != nullptr && page->InUse != 0) current = CodeCache_FreePage(page->Index);
    } else {
        const uint32_t base = (static_cast<uint32_t>(kb) << 10) & cache.built.PageMask;
        for (uint32_t i = 0; i < cache.built.PageCount; ++i)
            if (cache.pages[i].InUse != 0 && cache.pages[i].GuestBase == base)
                current = CodeCache_FreePage(i) || current;
    }
    if (current) cells->CurIndex = kForceLookup;
    return current;
}

tCPU_Cache* CodeCache_Page(uint32_t index) {
    return cache.pages != nullptr && index < cache.built.PageCount ? &cache.pages[index] : nullptr;
}

tCPU_CacheEntry* CodeCache_EntryAt(uint32_t addr) {
    tCPU_Cache* page = CodeCache_FindPage(addr);
    return page != nullptr ? &page->Entries[addr - page->GuestBase] : nullptr;
}

uint8_t CodeCache_Translating() { return cache.translating; }
void CodeCache_SetTranslating(bool on) { cache.translating = on ? 1 : 0; }

uint8_t* CodeCache_Writable(const void* p) {
    return const_cast<uint8_t*>(static_cast<const uint8_t*>(p)) + cache.area.Delta();
}
ptrdiff_t CodeCache_WriteDelta() { return cache.area.Delta(); }
bool CodeCache_HoldsCode(const void* p) { return cache.area.Contains(p); }

void CodeCache_DropWritten(tCPU_CacheEntry& entry, tCodeWriteKind kind) {
    if (entry.Head == cells->CurEntry && cache.translating == 0) AbortBlock();
    entry.Head->Code = Stub();
    if (kind == tCodeWriteKind::Guest) entry.Code = reinterpret_cast<const void*>(&CodeCache_WrittenStub);
    entry.Head = &entry;
}

} // namespace velmoran::x86

using namespace velmoran::x86;

extern "C" void CodeCache_TranslateStub() noexcept {
    cache.translating = 1;
    tCPU_Cache* page = cells->CurPage;
    if (page != nullptr && cache.built.PageHostSize - page->HostUsed < kMinHostRoom) CodeCache_SelectPageAt();
    tCPU_CacheEntry* entry = cells->CurEntry;
    if (entry != nullptr) {
        entry->Cycles = 0;
        entry->RepeatCycles = 0;
        entry->Length = 0;
        // Entered inside an older run: that run is translated again when next
        // entered. A head whose run ends before this byte (a link left from an
        // earlier translation) keeps its code, which may be a stub variant.
        tCPU_CacheEntry* head = entry->Head;
        if (head != entry && head->Index + head->Length > entry->Index) head->Code = Stub();
        if (cache.translateCallback != nullptr) cache.translateCallback();
    }
    cache.translating = 0;
}

extern "C" void CodeCache_RetranslateStub() noexcept {
    // Entered at its head: the run goes, and the translation starts afresh
    // from the entry, as for an untranslated one.
    if (tCPU_CacheEntry* entry = cells->CurEntry) entry->Code = Stub();
    CodeCache_TranslateStub();
}

// The two variants only call the stub; their addresses tell the translator
// how the entry came to be untranslated. The stores keep them from being
// folded into one function.
namespace {
volatile uint8_t lastStubVariant = 0;
}

extern "C" void CodeCache_WrittenStub() noexcept {
    lastStubVariant = 1;
    CodeCache_TranslateStub();
}

extern "C" void CodeCache_RetryStub() noexcept {
    lastStubVariant = 2;
    CodeCache_TranslateStub();
}
