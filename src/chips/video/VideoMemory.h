// What the console video chips (TMS9918, Master System) share about their
// video memory and their output: the memory lives outside the chip (a
// script's memory buffer) and is asked for at every access, and a frame is
// drawn line by line into 32-bit rows, storing only pixels that changed.
#pragma once

#include "base/EmuMethod.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velmoran {

// 16 KB: the memory both chips address with 14 bits.
inline constexpr size_t kVideoMemorySize = 0x4000;
inline constexpr uint32_t kVideoAddressMask = 0x3FFF;

// Answers the video memory as it stands now: its owner may move or resize
// it between two accesses. An empty span means none is bound.
using tVideoMemorySource = tMethod<std::span<uint8_t>()>;

// The chips' 256 x 192 picture.
inline constexpr int32_t kVideoScreenWidth = 256;
inline constexpr int32_t kVideoScreenHeight = 192;

// A whole 16 KB of video memory, the only kind a render reads from.
using tVideoMemoryView = std::span<const uint8_t, kVideoMemorySize>;

// Copies the first Count pixels of Line into Row when they differ; true
// when the row changed.
inline bool StoreVideoLine(const uint32_t* line, uint32_t* row, int32_t count) {
    if (std::equal(line, line + count, row)) return false;
    std::copy(line, line + count, row);
    return true;
}

} // namespace velmoran
