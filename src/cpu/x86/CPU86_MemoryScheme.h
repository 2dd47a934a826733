// The one access scheme behind every guest data access, written once as
// templates over the width N: segment checks, translation, then the one-piece
// physical access (RAM, page reader or writer) or the byte-by-byte split.
// Private to the memory units.
#pragma once

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_CodeCache.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_FpuState.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_XlatState.h"

#include <cstring>

namespace velmoran::x86::memory {

constexpr uint32_t kKBMask = 0x3FF;
constexpr uint8_t kRet = 0xC3;

// Word, dword and qword offsets are alignment-checked; 6, 10 and 16 bytes not.
template <unsigned N>
constexpr bool kAlignChecked = N == 2 || N == 4 || N == 8;

// A failed routine called from emitted code ends its run after the CALL.
inline void PatchRet(uint8_t* patch) {
    if (patch != nullptr && CodeCache_HoldsCode(patch)) *CodeCache_Writable(patch) = kRet;
}

// Every call out of the core during a data access (memory callbacks, page
// readers and writers) runs with the guest FPU saved out of the host FPU,
// and with any exception kept for Execute instead of crossing emitted frames.
template <typename F>
inline void CallOut(F&& callback) noexcept {
    FpuSaveGuest();
    CPU86_Guarded(callback);
    FpuReloadIfInUse();
}

// Rights, limit (lowest <= offset, offset + N - 1 <= highest, with no
// wrap-around) and alignment, before any translation.
template <unsigned N>
inline bool CheckSegment(const tCPU86SegReg& seg, uint32_t offset, uint32_t rights) {
    if ((seg.Flags & rights) != rights) {
        CPU86_RaiseGP(0);
        return false;
    }
    if (offset < seg.LowerBound || offset > seg.UpperBound || seg.UpperBound - offset < N - 1) {
        if (&seg == &cpu->SS)
            CPU86_RaiseSS(0);
        else
            CPU86_RaiseGP(0);
        return false;
    }
    if (kAlignChecked<N> && CPU86_AlignCheckOn != 0 && (offset & (N - 1)) != 0) {
        CPU86_RaiseAC();
        return false;
    }
    return true;
}

inline bool Translate(uint32_t& addr, tCPU86Walk walk) {
    if (CPU86_PagingOn == 0 || CPU86_PageTranslate == nullptr) {
        addr &= cpu->AddressMask;
        return true;
    }
    return CPU86_PageTranslate(addr, walk);
}

// The N bytes lie below RAMSize and inside one KB.
template <unsigned N>
inline bool OnePiece(uint32_t phys) {
    const uint32_t size = cpu->RAMSize;
    return phys < size && size - phys >= N && (phys & kKBMask) <= 0x400 - N;
}

// The physical addresses of bytes 1 to N - 1 of a split access, each
// translated on its own; all before any byte moves.
template <unsigned N>
inline bool TranslateRest(uint32_t linear, uint32_t (&phys)[N], tCPU86Walk walk) {
    for (unsigned i = 1; i < N; ++i) {
        phys[i] = linear + i;
        if (!Translate(phys[i], walk)) return false;
    }
    return true;
}

// The translation of a written byte is dropped when its KB holds
// translated code.
inline void DropIfTranslated(uint32_t addr) {
    if (addr >= cpu->RAMSize || (cpu->PageFlags[addr >> kPageShift] & pfTranslatedCode) == 0) return;
    if (tCPU_CacheEntry* entry = CodeCache_EntryAt(addr))
        CodeCache_DropWritten(*entry, tCodeWriteKind::Guest);
}

// ---- Fast caches -----------------------------------------------------------------------------

inline tCPU86FastEntry& FastEntry(tCPU86FastEntry* table, uint32_t slot, uint32_t offset) {
    return table[(slot & 7) + 8 * ((offset >> 10) & 7)];
}

template <unsigned N>
inline bool Probe(tCPU86FastEntry* table, const tCPU86SegReg& seg, uint32_t offset, void* value) {
    if (seg.Slot == 0) return false;
    const tCPU86FastEntry& entry = FastEntry(table, seg.Slot, offset);
    if (entry.Tag != (offset & ~kKBMask) || (offset & kKBMask) > 0x400 - N) return false;
    std::memcpy(value, cpu->RAMBase + entry.Frame + (offset & kKBMask), N);
    return true;
}

// A hit serves the whole KB without checks, so the entry is made only when
// every offset of the KB would pass the segment's limit, the base keeps KBs
// whole, the offset is not one the offset mask would change, and the whole
// physical KB is RAM (the caller found it directly accessible). While the
// alignment check is on no entry is made: a hit would skip it.
inline void Fill(tCPU86FastEntry* table, const tCPU86SegReg& seg, uint32_t given, uint32_t phys) {
    if (table == nullptr || seg.Slot == 0 || (seg.Base & kKBMask) != 0) return;
    if (CPU86_AlignCheckOn != 0) return;
    const uint32_t window = given & ~kKBMask;
    if ((given & cpu->OffsetMask) != given || window < seg.LowerBound || window + kKBMask > seg.UpperBound)
        return;
    const uint32_t frame = phys & ~kKBMask;
    if (frame + kKBMask >= cpu->RAMSize) return;
    FastEntry(table, seg.Slot, given) = {window, frame};
}

// ---- Physical stages -------------------------------------------------------------------------

inline uint8_t ReadCallback(uint32_t addr) { return cpu->ReadByte ? cpu->ReadByte(addr) : 0xFF; }
inline void WriteCallback(uint32_t addr, uint8_t value) {
    if (cpu->WriteByte) cpu->WriteByte(addr, value);
}

// Reads N bytes at Linear (already translated to Phys). Fill gets the fast
// cache entry when the bytes came straight from RAM.
template <unsigned N>
bool ReadPhysical(uint32_t linear, uint32_t phys, uint8_t* out, tCPU86Walk walk, tCPU86FastEntry* fill,
                  const tCPU86SegReg* seg, uint32_t given) {
    tCPU86State& c = *cpu;
    if (OnePiece<N>(phys)) {
        if ((c.PageFlags[phys >> kPageShift] & kDirectReadMask) == pfRead) {
            std::memcpy(out, c.RAMBase + phys, N);
            if (seg != nullptr) Fill(fill, *seg, given, phys);
            return true;
        }
        CallOut([&] {
            if constexpr (N == 1) {
                out[0] = ReadCallback(phys);
            } else {
                tPhisMemoryReader reader;
                if (c.GetPageReader) c.GetPageReader(phys >> kPageShift, reader);
                for (unsigned i = 0; i < N; ++i)
                    if (!reader || !reader(phys + i, out[i])) out[i] = c.RAMBase[phys + i];
            }
        });
        return true;
    }
    uint32_t addrs[N];
    addrs[0] = phys;
    if (!TranslateRest<N>(linear, addrs, walk)) return false;
    CallOut([&] {
        for (unsigned i = 0; i < N; ++i) out[i] = ReadCallback(addrs[i]);
    });
    return true;
}

template <unsigned N>
bool WritePhysical(uint32_t linear, uint32_t phys, const uint8_t* in, tCPU86Walk walk, tCPU86FastEntry* fill,
                   const tCPU86SegReg* seg, uint32_t given) {
    tCPU86State& c = *cpu;
    if (OnePiece<N>(phys)) {
        const uint8_t access = c.PageFlags[phys >> kPageShift];
        switch (access & kDirectWriteMask) {
        case pfWrite:
            std::memcpy(c.RAMBase + phys, in, N);
            if (seg != nullptr) Fill(fill, *seg, given, phys);
            return true;
        case pfWrite | pfTranslatedCode:
            // Code that rewrites what is there keeps its translations.
            if (std::memcmp(c.RAMBase + phys, in, N) == 0) return true;
            std::memcpy(c.RAMBase + phys, in, N);
            for (unsigned i = 0; i < N; ++i) DropIfTranslated(phys + i);
            return true;
        default: break;
        }
        CallOut([&] {
            if constexpr (N == 1) {
                WriteCallback(phys, in[0]);
            } else {
                tPhisMemoryWriter writer;
                if (c.GetPageWriter) c.GetPageWriter(phys >> kPageShift, writer);
                for (unsigned i = 0; i < N; ++i)
                    if (!writer || !writer(phys + i, in[i])) c.RAMBase[phys + i] = in[i];
            }
        });
        if ((access & pfTranslatedCode) != 0)
            for (unsigned i = 0; i < N; ++i) DropIfTranslated(phys + i);
        return true;
    }
    uint32_t addrs[N];
    addrs[0] = phys;
    if (!TranslateRest<N>(linear, addrs, walk)) return false;
    CallOut([&] {
        for (unsigned i = 0; i < N; ++i) {
            WriteCallback(addrs[i], in[i]);
            DropIfTranslated(addrs[i]);
        }
    });
    return true;
}

// ---- The segment stage -----------------------------------------------------------------------

// The 8086's offsets wrap inside a data item as between instructions: the
// byte after FFFFh is offset 0 of the segment. (From the 286 on an item past
// the highest offset faults.) Such an item is moved byte by byte, each byte at
// its own offset; it never fits one fast cache hit, so only the slow path pays.
template <unsigned N>
inline bool WrapsInSegment(uint32_t offset) {
    return cpu->OffsetMask == 0xFFFF && offset > 0xFFFF - (N - 1);
}

// Every check of an N-byte write at Seg:Offset short of the write itself:
// the segment's rights, limit and alignment, and the translation of each
// page it touches (which raises its fault and sets the accessed and dirty
// bits the write would). True when the write cannot fail, so an instruction
// may change other state before it.
template <unsigned N>
bool CheckWrite(const tCPU86SegReg& seg, uint32_t offset) {
    offset &= cpu->OffsetMask;
    if constexpr (N > 1) {
        if (WrapsInSegment<N>(offset)) {
            for (unsigned i = 0; i < N; ++i)
                if (!CheckWrite<1>(seg, (offset + i) & 0xFFFF)) return false;
            return true;
        }
    }
    if (!CheckSegment<N>(seg, offset, dfWritable)) return false;
    const uint32_t linear = seg.Base + offset;
    uint32_t phys = linear;
    if (!Translate(phys, tCPU86Walk::Write)) return false;
    uint32_t rest[N];
    return OnePiece<N>(phys) || TranslateRest<N>(linear, rest, tCPU86Walk::Write);
}

template <unsigned N>
bool Read(tCPU86SegReg* seg, uint32_t offset, void* value, tCPU86Walk walk, tCPU86FastEntry* fill,
          uint8_t* patch);
template <unsigned N>
bool Write(tCPU86SegReg* seg, uint32_t offset, const void* value, tCPU86FastEntry* fill, uint8_t* patch);

template <unsigned N>
bool ReadWrapped(tCPU86SegReg* seg, uint32_t offset, void* value, tCPU86Walk walk, uint8_t* patch) {
    uint8_t bytes[N];
    for (unsigned i = 0; i < N; ++i)
        if (!Read<1>(seg, (offset + i) & 0xFFFF, &bytes[i], walk, nullptr, patch)) return false;
    std::memcpy(value, bytes, N);
    return true;
}

template <unsigned N>
bool WriteWrapped(tCPU86SegReg* seg, uint32_t offset, const void* value, uint8_t* patch) {
    const auto* bytes = static_cast<const uint8_t*>(value);
    for (unsigned i = 0; i < N; ++i)
        if (!Write<1>(seg, (offset + i) & 0xFFFF, &bytes[i], nullptr, patch)) return false;
    return true;
}

// Reads N bytes at Seg:Offset for Walk (Read or Update); Fill is the fast
// cache the size fills, or nullptr.
template <unsigned N>
bool Read(tCPU86SegReg* seg, uint32_t offset, void* value, tCPU86Walk walk, tCPU86FastEntry* fill,
          uint8_t* patch) {
    const uint32_t given = offset;
    offset &= cpu->OffsetMask;
    if constexpr (N > 1)
        if (WrapsInSegment<N>(offset)) return ReadWrapped<N>(seg, offset, value, walk, patch);
    const uint32_t rights = walk == tCPU86Walk::Update ? dfReadable | dfWritable : dfReadable;
    uint32_t phys = 0;
    if (CheckSegment<N>(*seg, offset, rights)) {
        const uint32_t linear = seg->Base + offset;
        phys = linear;
        if (Translate(phys, walk) &&
            ReadPhysical<N>(linear, phys, static_cast<uint8_t*>(value), walk, fill, seg, given))
            return true;
    }
    PatchRet(patch);
    return false;
}

template <unsigned N>
bool Write(tCPU86SegReg* seg, uint32_t offset, const void* value, tCPU86FastEntry* fill, uint8_t* patch) {
    const uint32_t given = offset;
    offset &= cpu->OffsetMask;
    if constexpr (N > 1)
        if (WrapsInSegment<N>(offset)) return WriteWrapped<N>(seg, offset, value, patch);
    if (CheckSegment<N>(*seg, offset, dfWritable)) {
        const uint32_t linear = seg->Base + offset;
        uint32_t phys = linear;
        if (Translate(phys, tCPU86Walk::Write) &&
            WritePhysical<N>(linear, phys, static_cast<const uint8_t*>(value), tCPU86Walk::Write, fill, seg,
                             given))
            return true;
    }
    PatchRet(patch);
    return false;
}

// The translator's immediate fetch of N bytes at CS:EIP: only the highest
// offset is tested; no FPU bracket (the guest FPU is not loaded while
// translating).
template <unsigned N>
bool FetchCode(void* value) {
    tCPU86State& c = *cpu;
    const uint32_t offset = c.EIP & c.OffsetMask;
    // The processor stops decoding at its length limit, before fetching on.
    if (Xlat86_InstrLimit - Xlat86_InstrLength < N) {
        CPU86_RaiseGP(0);
        return false;
    }
    if constexpr (N > 1) {
        // The 8086's offsets wrap inside an instruction too: its bytes at
        // FFFFh and 0 are fetched one by one.
        if (offset + (N - 1) > c.OffsetMask) {
            auto* out = static_cast<uint8_t*>(value);
            for (unsigned i = 0; i < N; ++i)
                if (!FetchCode<1>(out + i)) return false;
            return true;
        }
    }
    if (offset > c.CS.UpperBound || c.CS.UpperBound - offset < N - 1) {
        CPU86_RaiseGP(0);
        return false;
    }
    const uint32_t linear = c.CS.Base + offset;
    uint32_t addrs[N];
    addrs[0] = linear;
    if (!Translate(addrs[0], tCPU86Walk::Fetch)) return false;
    auto* out = static_cast<uint8_t*>(value);
    const uint32_t phys = addrs[0];
    if (OnePiece<N>(phys)) {
        if ((c.PageFlags[phys >> kPageShift] & kDirectFetchMask) == pfRead) {
            std::memcpy(out, c.RAMBase + phys, N);
        } else {
            CPU86_Guarded([&] {
                tPhisMemoryReader reader;
                if (c.GetFetchPageReader) c.GetFetchPageReader(phys >> kPageShift, reader);
                for (unsigned i = 0; i < N; ++i)
                    if (!reader || !reader(phys + i, out[i])) out[i] = c.RAMBase[phys + i];
            });
        }
    } else {
        if (!TranslateRest<N>(linear, addrs, tCPU86Walk::Fetch)) return false;
        CPU86_Guarded([&] {
            for (unsigned i = 0; i < N; ++i) out[i] = c.FetchByte ? c.FetchByte(addrs[i]) : 0xFF;
        });
    }
    c.EIP = (c.EIP + N) & c.OffsetMask;
    Xlat86_InstrLength += N;
    if (tCPU_CacheEntry* entry = cells->CurEntry) entry->Length = static_cast<uint8_t>(entry->Length + N);
    return true;
}

} // namespace velmoran::x86::memory
