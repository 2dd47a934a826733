#include "cpu/x86/CPU86_StringMemory.h"

#include "cpu/x86/CPU86_MemoryScheme.h"

#include <algorithm>
#include <cstring>

namespace velmoran::x86 {

using namespace memory;

namespace {

// The elements of N bytes from Offset that fit below the segment's highest
// offset. The last N - 1 bytes before the limit are left to a call of their
// own (which then moves a single element), so a count that the limit cuts to
// nothing still does one.
template <unsigned N>
uint32_t ClampToLimit(const tCPU86SegReg& seg, uint32_t offset, uint32_t count) {
    const uint32_t room = seg.UpperBound - offset;
    if (uint64_t{room} >= uint64_t{count} * N) return count;
    return std::max<uint32_t>(room / N, 1);
}

// The elements of N bytes from Phys up to the end of its KB (and of RAM).
template <unsigned N>
uint32_t RoomInKB(uint32_t phys) {
    const uint32_t toKB = 0x400 - (phys & kKBMask);
    return std::min(toKB, cpu->RAMSize - phys) / N;
}

bool DirectRead(uint32_t phys) { return (cpu->PageFlags[phys >> kPageShift] & kDirectReadMask) == pfRead; }
bool DirectWrite(uint32_t phys) { return (cpu->PageFlags[phys >> kPageShift] & kDirectWriteMask) == pfWrite; }

// One element between physical addresses already translated (the byte-wise
// split, when an address does not hold it in one piece, translates the rest
// itself).
template <unsigned N>
bool CopyElement(uint32_t srcLinear, uint32_t srcPhys, uint32_t dstLinear, uint32_t dstPhys) {
    uint8_t element[N];
    return ReadPhysical<N>(srcLinear, srcPhys, element, tCPU86Walk::Read, nullptr, nullptr, 0) &&
           WritePhysical<N>(dstLinear, dstPhys, element, tCPU86Walk::Write, nullptr, nullptr, 0);
}

// An element across the 8086's offset wrap: read, then written, each byte at
// its own offset (the segment stage splits it).
template <unsigned N>
bool MoveWrapped(tCPU86SegReg* src, tCPU86SegReg* dst, uint32_t srcOffset, uint32_t dstOffset,
                 uint8_t* patch) {
    uint8_t element[N];
    return Read<N>(src, srcOffset, element, tCPU86Walk::Read, nullptr, patch) &&
           Write<N>(dst, dstOffset, element, nullptr, patch);
}

template <unsigned N>
bool MoveOne(tCPU86SegReg* src, tCPU86SegReg* dst, uint32_t srcOffset, uint32_t dstOffset, uint8_t* patch) {
    const uint32_t mask = cpu->OffsetMask;
    srcOffset &= mask;
    dstOffset &= mask;
    if constexpr (N > 1)
        if (WrapsInSegment<N>(srcOffset) || WrapsInSegment<N>(dstOffset))
            return MoveWrapped<N>(src, dst, srcOffset, dstOffset, patch);
    if (CheckSegment<N>(*src, srcOffset, dfReadable) && CheckSegment<N>(*dst, dstOffset, dfWritable)) {
        const uint32_t srcLinear = src->Base + srcOffset;
        const uint32_t dstLinear = dst->Base + dstOffset;
        uint32_t srcPhys = srcLinear;
        uint32_t dstPhys = dstLinear;
        if (Translate(srcPhys, tCPU86Walk::Read) && Translate(dstPhys, tCPU86Walk::Write) &&
            CopyElement<N>(srcLinear, srcPhys, dstLinear, dstPhys))
            return true;
    }
    PatchRet(patch);
    return false;
}

template <unsigned N>
uint32_t MoveRun(tCPU86SegReg* src, tCPU86SegReg* dst, uint32_t srcOffset, uint32_t dstOffset,
                 uint32_t count) {
    if (count == 0) return 0;
    tCPU86State& c = *cpu;
    srcOffset &= c.OffsetMask;
    dstOffset &= c.OffsetMask;
    if constexpr (N > 1)
        if (WrapsInSegment<N>(srcOffset) || WrapsInSegment<N>(dstOffset))
            return MoveWrapped<N>(src, dst, srcOffset, dstOffset, nullptr) ? 1 : 0;
    if (!CheckSegment<N>(*src, srcOffset, dfReadable) || !CheckSegment<N>(*dst, dstOffset, dfWritable))
        return 0;
    count = ClampToLimit<N>(*src, srcOffset, count);
    count = ClampToLimit<N>(*dst, dstOffset, count);
    const uint32_t srcLinear = src->Base + srcOffset;
    const uint32_t dstLinear = dst->Base + dstOffset;
    uint32_t srcPhys = srcLinear;
    uint32_t dstPhys = dstLinear;
    if (!Translate(srcPhys, tCPU86Walk::Read) || !Translate(dstPhys, tCPU86Walk::Write)) return 0;
    if (!OnePiece<N>(srcPhys) || !OnePiece<N>(dstPhys))
        return CopyElement<N>(srcLinear, srcPhys, dstLinear, dstPhys) ? 1 : 0;

    const uint32_t n = std::min({count, RoomInKB<N>(srcPhys), RoomInKB<N>(dstPhys)});
    if (DirectRead(srcPhys) && DirectWrite(dstPhys)) {
        const uint8_t* from = c.RAMBase + srcPhys;
        uint8_t* to = c.RAMBase + dstPhys;
        const size_t bytes = size_t{n} * N;
        if (to <= from || to >= from + bytes) {
            std::memmove(to, from, bytes);
        } else {
            // A destination just above the source sees the elements this
            // very run stored, as the processor's ascending copy does.
            for (size_t i = 0; i < bytes; i += N) {
                uint8_t element[N];
                std::memcpy(element, from + i, N);
                std::memcpy(to + i, element, N);
            }
        }
        return n;
    }
    // Handlers, callbacks or translated code: element by element, each
    // through the path its page asks for (compared first where code was
    // translated, so rewriting equal data keeps the translations).
    for (uint32_t i = 0; i < n; ++i)
        CopyElement<N>(srcLinear + i * N, srcPhys + i * N, dstLinear + i * N, dstPhys + i * N);
    return n;
}

template <unsigned N>
uint32_t FillRun(tCPU86SegReg* seg, uint32_t offset, uint32_t value, uint32_t count) {
    if (count == 0) return 0;
    tCPU86State& c = *cpu;
    offset &= c.OffsetMask;
    uint8_t element[N];
    std::memcpy(element, &value, N);
    if constexpr (N > 1)
        if (WrapsInSegment<N>(offset)) return Write<N>(seg, offset, element, nullptr, nullptr) ? 1 : 0;
    if (!CheckSegment<N>(*seg, offset, dfWritable)) return 0;
    count = ClampToLimit<N>(*seg, offset, count);
    const uint32_t linear = seg->Base + offset;
    uint32_t phys = linear;
    if (!Translate(phys, tCPU86Walk::Write)) return 0;
    if (!OnePiece<N>(phys))
        return WritePhysical<N>(linear, phys, element, tCPU86Walk::Write, nullptr, nullptr, 0) ? 1 : 0;

    const uint32_t n = std::min(count, RoomInKB<N>(phys));
    if (DirectWrite(phys)) {
        uint8_t* to = c.RAMBase + phys;
        if constexpr (N == 1) {
            std::memset(to, element[0], n);
        } else {
            for (uint32_t i = 0; i < n; ++i) std::memcpy(to + i * N, element, N);
        }
        return n;
    }
    for (uint32_t i = 0; i < n; ++i)
        WritePhysical<N>(linear + i * N, phys + i * N, element, tCPU86Walk::Write, nullptr, nullptr, 0);
    return n;
}

} // namespace

bool CPU86_MoveByte(tCPU86SegReg* srcSeg, tCPU86SegReg* dstSeg, uint32_t srcOffset, uint32_t dstOffset,
                    uint8_t* patch) noexcept {
    return MoveOne<1>(srcSeg, dstSeg, srcOffset, dstOffset, patch);
}
bool CPU86_MoveWord(tCPU86SegReg* srcSeg, tCPU86SegReg* dstSeg, uint32_t srcOffset, uint32_t dstOffset,
                    uint8_t* patch) noexcept {
    return MoveOne<2>(srcSeg, dstSeg, srcOffset, dstOffset, patch);
}
bool CPU86_MoveDword(tCPU86SegReg* srcSeg, tCPU86SegReg* dstSeg, uint32_t srcOffset, uint32_t dstOffset,
                     uint8_t* patch) noexcept {
    return MoveOne<4>(srcSeg, dstSeg, srcOffset, dstOffset, patch);
}

uint32_t CPU86_FillBytes(tCPU86SegReg* seg, uint32_t offset, uint32_t value, uint32_t count) noexcept {
    return FillRun<1>(seg, offset, value, count);
}
uint32_t CPU86_FillWords(tCPU86SegReg* seg, uint32_t offset, uint32_t value, uint32_t count) noexcept {
    return FillRun<2>(seg, offset, value, count);
}
uint32_t CPU86_FillDwords(tCPU86SegReg* seg, uint32_t offset, uint32_t value, uint32_t count) noexcept {
    return FillRun<4>(seg, offset, value, count);
}

uint32_t CPU86_MoveBytes(tCPU86SegReg* srcSeg, tCPU86SegReg* dstSeg, uint32_t srcOffset, uint32_t dstOffset,
                         uint32_t count) noexcept {
    return MoveRun<1>(srcSeg, dstSeg, srcOffset, dstOffset, count);
}
uint32_t CPU86_MoveWords(tCPU86SegReg* srcSeg, tCPU86SegReg* dstSeg, uint32_t srcOffset, uint32_t dstOffset,
                         uint32_t count) noexcept {
    return MoveRun<2>(srcSeg, dstSeg, srcOffset, dstOffset, count);
}
uint32_t CPU86_MoveDwords(tCPU86SegReg* srcSeg, tCPU86SegReg* dstSeg, uint32_t srcOffset, uint32_t dstOffset,
                          uint32_t count) noexcept {
    return MoveRun<4>(srcSeg, dstSeg, srcOffset, dstOffset, count);
}

} // namespace velmoran::x86
