// A bench for either VGA without scripts: a clock the test sets, the chip on
// it, port and register helpers that speak as a guest would, and a plain
// frame to render into. Shared by the chips' tests and their benchmark.
#pragma once

#include "chips/video/VID_SVGA.h"
#include "chips/video/VID_VGA.h"
#include "chips/video/VideoFrame.h"
#include "machine/EmuClock.h"

#include <cstdint>
#include <initializer_list>

namespace velmoran::test {

struct tTestClock final : tEmuClock {
    int64_t Ticks = 0;
    int64_t Frequency = 0;
    int64_t GetEmuTicks() const override { return Ticks; }
    int64_t GetNominalFrequency() const override { return Frequency; }
};

template <typename TChip>
struct tPCVideoBench {
    tTestClock Clock;
    TChip Chip{Clock};
    tPlainVideoFrame Frame;

    void Out(uint16_t port, uint8_t value) { Chip.WritePort(port, value); }
    uint8_t In(uint16_t port) { return Chip.ReadPort(port); }
    void CRTC(uint8_t index, uint8_t value) {
        Out(0x3D4, index);
        Out(0x3D5, value);
    }
    void Sequencer(uint8_t index, uint8_t value) {
        Out(0x3C4, index);
        Out(0x3C5, value);
    }
    void Graphics(uint8_t index, uint8_t value) {
        Out(0x3CE, index);
        Out(0x3CF, value);
    }
    // Through the flip-flop, reset first by a status read.
    void Attribute(uint8_t index, uint8_t value) {
        In(0x3DA);
        Out(0x3C0, index);
        Out(0x3C0, value);
    }
    void Write(uint32_t address, std::initializer_list<uint8_t> values) {
        for (uint8_t value : values) Chip.WriteMemory(address++, value);
    }
    uint8_t Read(uint32_t address) {
        uint8_t value = 0;
        Chip.ReadMemory(address, value);
        return value;
    }
    // The plane group at plane address K, plane 0 in the low byte.
    uint32_t Group(uint32_t k) const {
        const auto& memory = Chip.VideoMemory();
        return memory[4 * k] | memory[4 * k + 1] << 8 | memory[4 * k + 2] << 16 |
               static_cast<uint32_t>(memory[4 * k + 3]) << 24;
    }
    bool Render() { return Chip.UpdateBitmap(Frame, nullptr); }
    uint32_t Pixel(int32_t x, int32_t y) const { return Frame.Pixel(x, y); }

    // 640 x 480, 16 colours, planar (mode 0x12): as a BIOS sets it.
    void SetMode12() {
        Graphics(5, 0x00);
        Graphics(6, 0x05);
        CRTC(1, 79);
        CRTC(9, 0x40);
        CRTC(18, 0xDF);
        CRTC(7, 0x3E); // bits 8 and 9 of the line count; line compare bit 8
        CRTC(24, 0xFF);
        CRTC(19, 40);
        CRTC(23, 0x40); // byte addressing: 80 plane groups a line
        Sequencer(2, 0x0F);
        for (uint8_t i = 0; i < 16; ++i) Attribute(i, i);
    }
    // 320 x 200, 256 colours, linear (mode 0x13).
    void SetMode13() {
        Graphics(5, 0x40);
        Graphics(6, 0x05);
        CRTC(1, 79);
        CRTC(9, 0x41);
        CRTC(18, 0x8F);
        CRTC(7, 0x1F);
        CRTC(19, 40);
        CRTC(23, 0x40); // a line offset of 80: single scan, 320 bytes a line
    }
    // 80 x 25 text.
    void SetText80() { Out(0x3D8, 0x09); }
};

using tVGABench = tPCVideoBench<tVID_VGA>;
using tSVGABench = tPCVideoBench<tVID_SVGA>;

} // namespace velmoran::test
