// The memory routines of the string instructions: single element moves that
// emitted MOVS code calls, and run helpers that fill or move as many elements
// as one call can (up to a segment limit or the end of a 1 KB page), which
// the repeated forms call in a loop. All of them go upwards in memory only.
#pragma once

#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_State.h"
#include "cpu/x86/CPU86_WideMemory.h"

#include <cstdint>

namespace velmoran::x86 {

// One element of N bytes (1, 2 or 4) written through the memory routines.
template <unsigned N>
bool CPU86_WriteElement(tCPU86SegReg* seg, uint32_t offset, uint32_t value) noexcept {
    if constexpr (N == 1)
        return CPU86_WriteByte(seg, offset, value);
    else if constexpr (N == 2)
        return CPU86_WriteWord(seg, offset, value);
    else
        return CPU86_WriteDword(seg, offset, value);
}

// One element from SrcSeg:SrcOffset to DstSeg:DstOffset. The checks come in
// the order source rights, source limit, destination rights, destination
// limit, source translation, destination translation; a fault leaves
// everything as it was and turns the NOP at PatchAddr (when given) into RET.
bool CPU86_MoveByte(tCPU86SegReg* srcSeg, tCPU86SegReg* dstSeg, uint32_t srcOffset, uint32_t dstOffset,
                    uint8_t* patch = nullptr) noexcept;
bool CPU86_MoveWord(tCPU86SegReg* srcSeg, tCPU86SegReg* dstSeg, uint32_t srcOffset, uint32_t dstOffset,
                    uint8_t* patch = nullptr) noexcept;
bool CPU86_MoveDword(tCPU86SegReg* srcSeg, tCPU86SegReg* dstSeg, uint32_t srcOffset, uint32_t dstOffset,
                     uint8_t* patch = nullptr) noexcept;

// The run helpers answer how many elements they stored or moved: 0 when
// Count was 0 or a fault was raised (nothing of this call then happened),
// else at least 1. A piece never passes a segment limit or the end of a KB;
// an element that crosses either (or lies outside RAM) goes alone.
uint32_t CPU86_FillBytes(tCPU86SegReg* seg, uint32_t offset, uint32_t value, uint32_t count) noexcept;
uint32_t CPU86_FillWords(tCPU86SegReg* seg, uint32_t offset, uint32_t value, uint32_t count) noexcept;
uint32_t CPU86_FillDwords(tCPU86SegReg* seg, uint32_t offset, uint32_t value, uint32_t count) noexcept;
uint32_t CPU86_MoveBytes(tCPU86SegReg* srcSeg, tCPU86SegReg* dstSeg, uint32_t srcOffset, uint32_t dstOffset,
                         uint32_t count) noexcept;
uint32_t CPU86_MoveWords(tCPU86SegReg* srcSeg, tCPU86SegReg* dstSeg, uint32_t srcOffset, uint32_t dstOffset,
                         uint32_t count) noexcept;
uint32_t CPU86_MoveDwords(tCPU86SegReg* srcSeg, tCPU86SegReg* dstSeg, uint32_t srcOffset, uint32_t dstOffset,
                          uint32_t count) noexcept;

} // namespace velmoran::x86
