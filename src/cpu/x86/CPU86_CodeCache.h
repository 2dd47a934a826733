// The translated-code cache: cache pages that each map a fixed range of guest
// physical memory, one entry per guest byte that the run loop calls, the
// executable host code they point at, and the page attribute bit that tells
// the memory routines a KB holds translated code. It knows no x86
// instruction: a callback gives the physical address of the current
// instruction and another translates.
#pragma once

#include "cpu/x86/CPU86_State.h"

#include <cstddef>
#include <cstdint>

extern "C" {
// The code of every untranslated entry; called like a run (by the loop, or
// by emitted code through CALL or JMP RAX).
void CodeCache_TranslateStub() noexcept;
// Entries the guest wrote after translation: translated, run once, dropped.
void CodeCache_WrittenStub() noexcept;
// Left on a dropped written-code run's first byte: the next translation stays.
void CodeCache_RetryStub() noexcept;
// The current entry's run is dropped and translated again at once; entered
// like a run (jumped to by a failed entry check, CPU86_RunEntry.h).
void CodeCache_RetranslateStub() noexcept;
}

namespace velmoran::x86 {

// One guest byte. Emitted code steps from entry to entry with a shift of 5.
struct tCPU_CacheEntry {
    tCPU_CacheEntry* Head;  // where the run covering this byte begins
    const void* Code;       // the run's code, or a stub
    uint16_t Cycles;        // of the run beginning here
    uint16_t RepeatCycles;  // per repetition of its repeated instruction
    uint16_t Index;         // within its page, set once
    uint8_t Length;         // guest bytes of the run beginning here
    uint8_t LastOpcode;     // first opcode byte of the run's last instruction
    uint8_t OneInstruction; // non-zero: the run holds one instruction (CPU86_Shadow.h)
    uint8_t Reserved[7];
};
static_assert(sizeof(tCPU_CacheEntry) == 32);
constexpr int kCacheEntryShift = 5;
static_assert(offsetof(tCPU_CacheEntry, Code) == 8 && offsetof(tCPU_CacheEntry, Cycles) == 16 &&
              offsetof(tCPU_CacheEntry, Length) == 22);

// One cache page. Entries comes first: emitted code reads it at offset 0.
struct tCPU_Cache {
    tCPU_CacheEntry* Entries;
    uint8_t* HostBase;  // this page's slice of the code area (executable address)
    uint32_t GuestBase; // physical address of its first guest byte
    uint32_t HostUsed;  // code bytes written since it was bound
    uint16_t Index;     // position in the page array
    uint16_t Lowest;    // lowest entry holding or having held a run (FFFFh: none)
    uint16_t Highest;   // highest entry covered by a run (0: none)
    uint8_t InUse;      // FFh while bound
    // Bumped whenever its runs are dropped (rebound or freed): a record of a
    // run made under another value is stale.
    uint32_t Generation;
};
static_assert(offsetof(tCPU_Cache, Entries) == 0);

// Host bytes an instruction's translation may need at most: a page with less
// room left is started over before translating.
constexpr uint32_t kMinHostRoom = 512;

using tCodeAddrCallback = uint32_t (*)();
using tTranslateCallback = void (*)();

struct tCodeCacheGeometry {
    uint32_t PageCount;
    uint32_t KBPerPage;
    uint32_t HostRatio;
    uint32_t PageSize;     // guest bytes (= entries) per page
    uint32_t PageHostSize; // host code bytes per page
    uint32_t PageMask;     // rounds a physical address down to its page base
};

// Sets the geometry from the cache-size setting (anything above 4 is 0); it
// takes effect at the next Init.
void CodeCache_SetSizePreset(uint8_t preset);
// For tests: a cache smaller than any preset (PageCount pages of KBPerPage
// KB, PageHostSize host bytes each, at least kMinTestHostSize), so that pages
// fill and are replaced often. Takes effect at the next Init, like a preset.
constexpr uint32_t kMinTestHostSize = 4096;
void CodeCache_SetTestGeometry(uint32_t pageCount, uint32_t kbPerPage, uint32_t pageHostSize);
const tCodeCacheGeometry& CodeCache_Geometry();

// Allocates the code area and the pages; false (with the reason kept for
// CodeCache_Failure) when the host gives no executable memory below 2 GB.
bool CodeCache_Init(tCodeAddrCallback addrCallback, tTranslateCallback translateCallback);
const char* CodeCache_Failure();
void CodeCache_Free();
bool CodeCache_Ready();

// Gives the page map one element per KB of installed memory plus the spares.
void CodeCache_SizeKBMap(uint32_t ramSize);
bool CodeCache_KBMapEmpty();

void CodeCache_SelectPage(uint32_t addr, bool link);
void CodeCache_SelectPageAt();
tCPU_Cache* CodeCache_FindPage(uint32_t addr);
void CodeCache_Lookup();
bool CodeCache_FreePage(uint32_t index);
bool CodeCache_InvalidateKB(int32_t kb);

tCPU_Cache* CodeCache_Page(uint32_t index);
// The entry of physical Addr when a page in use maps it, else nullptr.
tCPU_CacheEntry* CodeCache_EntryAt(uint32_t addr);
uint8_t CodeCache_Translating();
void CodeCache_SetTranslating(bool on);

// Writable view of executable code byte P (the code area is W^X).
uint8_t* CodeCache_Writable(const void* p);
ptrdiff_t CodeCache_WriteDelta();
bool CodeCache_HoldsCode(const void* p);

// A guest or debugger write changed the translated byte of Entry: its run is
// dropped (and ended after the current instruction when it is the one
// running). Guest writes mark the byte written.
enum class tCodeWriteKind { Guest, Debugger };
void CodeCache_DropWritten(tCPU_CacheEntry& entry, tCodeWriteKind kind);

inline bool IsStub(const void* code) {
    return code == reinterpret_cast<const void*>(&CodeCache_TranslateStub) ||
           code == reinterpret_cast<const void*>(&CodeCache_WrittenStub) ||
           code == reinterpret_cast<const void*>(&CodeCache_RetryStub);
}

} // namespace velmoran::x86
