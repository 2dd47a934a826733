// A bench for the console video chips without scripts: 16 KB of video
// memory the chip asks for, a 256 x 192 frame of 32-bit rows, and a palette
// whose entries are told apart by their low byte. Shared by the chips'
// tests and benchmarks.
#pragma once

#include "chips/video/VID_NES.h"
#include "chips/video/VideoMemory.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace velmoran::test {

struct tTestVideoMemory {
    std::vector<uint8_t> Bytes = std::vector<uint8_t>(kVideoMemorySize);

    std::span<uint8_t> Span() { return Bytes; }
    tVideoMemorySource Source() { return tVideoMemorySource::bind<&tTestVideoMemory::Span>(this); }
    void Put(uint32_t address, std::initializer_list<uint8_t> values) {
        for (uint8_t value : values) Bytes[address++ & kVideoAddressMask] = value;
    }
    // Count copies of Value from Address.
    void Fill(uint32_t address, uint32_t count, uint8_t value) {
        for (uint32_t i = 0; i < count; ++i) Bytes[(address + i) & kVideoAddressMask] = value;
    }
};

// The NES picture processor's memory from its MemoryStart (0): the 16 KB
// picture space, then 256 bytes of sprite memory. Accesses beyond it are
// counted as strays (reads answer 0).
struct tTestNesMemory {
    static constexpr uint32_t kOAM = tVID_NES::kOAMOffset;
    std::vector<uint8_t> Bytes = std::vector<uint8_t>(kOAM + 256);
    int32_t Strays = 0;

    uint8_t Read(uint32_t address) {
        if (address < Bytes.size()) return Bytes[address];
        ++Strays;
        return 0;
    }
    void Write(uint32_t address, uint8_t value) {
        if (address < Bytes.size())
            Bytes[address] = value;
        else
            ++Strays;
    }
    void BindTo(tVID_NES& chip) {
        chip.SetMemory(tVID_NES::tReader::bind<&tTestNesMemory::Read>(this),
                       tVID_NES::tWriter::bind<&tTestNesMemory::Write>(this));
    }
    void Put(uint32_t address, std::initializer_list<uint8_t> values) {
        for (uint8_t value : values) Bytes[address++] = value;
    }
};

struct tTestFrame {
    std::vector<uint32_t> Pixels;
    std::vector<uint32_t*> Rows;

    explicit tTestFrame(uint32_t fill = 0, int32_t height = kVideoScreenHeight)
        : Pixels(size_t{kVideoScreenWidth} * height, fill), Rows(height) {
        for (int32_t y = 0; y < height; ++y) Rows[y] = Pixels.data() + y * kVideoScreenWidth;
    }
    uint32_t At(int32_t x, int32_t y) const { return Pixels[size_t(y) * kVideoScreenWidth + x]; }
};

// Entry i is 0xA00000 + i, so a pixel names the entry it shows.
template <size_t Count>
std::array<uint32_t, Count> TestPalette() {
    std::array<uint32_t, Count> palette{};
    for (size_t i = 0; i < Count; ++i) palette[i] = 0xA00000 + static_cast<uint32_t>(i);
    return palette;
}
inline constexpr uint32_t Entry(uint32_t index) { return 0xA00000 + index; }
} // namespace velmoran::test
