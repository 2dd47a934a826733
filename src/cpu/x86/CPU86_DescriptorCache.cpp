#include "cpu/x86/CPU86_DescriptorCache.h"

#include <cstring>

namespace velmoran::x86 {

namespace {

bool SameRaw(const tCPU86Descriptor& a, const tCPU86Descriptor& b) {
    return std::memcmp(a.Raw, b.Raw, 8) == 0;
}

void Reset(tCPU86Descriptor (&entries)[256]);

// Made valid on first use, rather than at the start of every program that
// may never run an x86.
tCPU86Descriptor (&Cache())[256] {
    struct tCache {
        tCPU86Descriptor entries[256];
        tCache() { Reset(entries); }
    };
    static tCache cache;
    return cache.entries;
}

// Every entry := the decoded null descriptor, so that a lookup of the null
// descriptor hits and any other misses.
void Reset(tCPU86Descriptor (&entries)[256]) {
    tCPU86Descriptor null{};
    DecodeDescriptor(null);
    for (tCPU86Descriptor& entry : entries) entry = null;
}

} // namespace

void CPU86_DecodeDescriptor(tCPU86Descriptor& d, uint8_t cacheIndex) {
    tCPU86Descriptor& entry = Cache()[cacheIndex];
    if (SameRaw(entry, d)) {
        d = entry;
        return;
    }
    DecodeDescriptor(d);
    entry = d;
}

void CPU86_ResetDescriptorCache() { Reset(Cache()); }

const tCPU86Descriptor& CPU86_DescriptorCacheEntry(uint8_t cacheIndex) { return Cache()[cacheIndex]; }

} // namespace velmoran::x86
