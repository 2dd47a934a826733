#include "cpu/x86/CPU86_Arena.h"

#include <cassert>
#include <cstring>

namespace velmoran::x86 {

namespace {

// The record, the cells, the TLBs and the fast caches fit with room to spare.
constexpr size_t kArenaSize = 4u << 20;
constexpr size_t kHelperCodeSize = 64u << 10;

struct tArena {
    std::string failure;
    uint8_t* base = nullptr;
    size_t used = 0;
    tCodeRegion helpers;
};

tArena& Arena() {
    static tArena arena;
    return arena;
}

} // namespace

bool ArenaReady(std::string& why) {
    tArena& arena = Arena();
    // A failed attempt is made again at the next import: nothing was kept.
    if (arena.base == nullptr) {
        if (!HostHasLahfSahf()) {
            arena.failure = "x86 core: the host processor lacks LAHF/SAHF in 64-bit mode";
        } else if (void* base = MapLowData(kArenaSize, arena.failure); base != nullptr) {
            arena.base = static_cast<uint8_t*>(base);
            if (!arena.helpers.Map(kHelperCodeSize, arena.failure)) {
                UnmapLow(base, kArenaSize);
                arena.base = nullptr;
            }
        }
    }
    if (arena.base == nullptr) why = arena.failure;
    return arena.base != nullptr;
}

void* ArenaAllocate(size_t size, size_t align) {
    tArena& arena = Arena();
    if (arena.base == nullptr) return nullptr;
    const size_t start = (arena.used + align - 1) / align * align;
    if (start + size > kArenaSize) return nullptr;
    arena.used = start + size;
    uint8_t* p = arena.base + start;
    std::memset(p, 0, size);
    assert(IsLowAddress(p + size));
    return p;
}

tCodeRegion& HelperCode() { return Arena().helpers; }

} // namespace velmoran::x86
