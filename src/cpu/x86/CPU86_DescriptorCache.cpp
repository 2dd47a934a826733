#include "cpu/x86/CPU86_DescriptorCache.h"

#include <cstring>

namespace velmoran::x86 {

namespace {

tCPU86Descriptor cache[256];

bool SameRaw(const tCPU86Descriptor& a, const tCPU86Descriptor& b) {
    return std::memcmp(a.Raw, b.Raw, 8) == 0;
}

// The cache is valid before any core is created.
struct tStartup {
    tStartup() { CPU86_ResetDescriptorCache(); }
} startup;

} // namespace

void CPU86_DecodeDescriptor(tCPU86Descriptor& d, uint8_t cacheIndex) {
    tCPU86Descriptor& entry = cache[cacheIndex];
    if (SameRaw(entry, d)) {
        d = entry;
        return;
    }
    DecodeDescriptor(d);
    entry = d;
}

void CPU86_ResetDescriptorCache() {
    // Entry 0 must miss once, so that the null descriptor is really decoded.
    tCPU86Descriptor null{};
    std::memset(cache[0].Raw, 0xFF, 8);
    CPU86_DecodeDescriptor(null, 0);
    for (int i = 1; i < 256; ++i) cache[i] = cache[0];
}

const tCPU86Descriptor& CPU86_DescriptorCacheEntry(uint8_t cacheIndex) { return cache[cacheIndex]; }

} // namespace velmoran::x86
