// The descriptor decode cache: 256 decoded descriptors, each remembered with
// the raw bytes it came from, so that reloading a selector whose descriptor
// has not changed copies the decoded form instead of decoding it again.
#pragma once

#include "cpu/x86/CPU86_Segments.h"

#include <cstdint>

namespace velmoran::x86 {

// Decodes D.Raw into D's other fields through cache entry CacheIndex (the
// selector's low byte for table loads, 0 for gates): equal raw bytes copy
// the entry, others are decoded and stored there.
void CPU86_DecodeDescriptor(tCPU86Descriptor& d, uint8_t cacheIndex);

// Every entry := the decoded null descriptor; the cache starts so on first use.
void CPU86_ResetDescriptorCache();

// The entry CacheIndex as it stands (for the console and tests).
const tCPU86Descriptor& CPU86_DescriptorCacheEntry(uint8_t cacheIndex);

} // namespace velmoran::x86
