// Filing a run a stand-in translator emitted: the head entry takes the host
// code, its cycles and guest length, the entries it covers point back to it,
// and the page's guest range and host use grow to hold it.
#pragma once

#include "cpu/x86/CPU86_CodeCache.h"
#include "cpu/x86/CPU86_Emit.h"

#include <algorithm>
#include <cstdint>

namespace velmoran::test {

inline void FileStandInRun(x86::tCPU_Cache& page, x86::tCPU_CacheEntry& head, const uint8_t* start,
                           uint32_t cycles, uint32_t length) {
    using namespace x86;
    head.Code = start;
    head.Cycles = cycles;
    head.Length = length;
    for (uint32_t i = 1; i < length && head.Index + i < cells->PageSize; ++i) {
        page.Entries[head.Index + i].Head = &head;
        page.Entries[head.Index + i].Code = reinterpret_cast<const void*>(&CodeCache_TranslateStub);
    }
    page.Lowest = std::min<uint16_t>(page.Lowest, head.Index);
    page.Highest = static_cast<uint16_t>(
        std::min<uint32_t>(std::max<uint32_t>(page.Highest, head.Index + length - 1), cells->PageSize - 1));
    page.HostUsed += static_cast<uint32_t>(EmitCursor - start);
}

} // namespace velmoran::test
