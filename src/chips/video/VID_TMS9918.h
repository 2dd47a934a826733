// The TMS9918 video display processor: its data, control and status ports,
// eight write-only registers, the four display modes and 32 sprites with at
// most four on a line. Its 16 KB of video memory and its 16 colours live
// outside it; it raises no interrupt itself (the machine reads IRQAllowed
// after setting VBLANK) and draws a 256 x 192 picture when asked.
#pragma once

#include "chips/video/VideoMemory.h"

#include <array>
#include <cstdint>
#include <span>

namespace velmoran {

class tVID_TMS9918 {
public:
    static constexpr size_t kPaletteEntries = 16;
    static constexpr uint8_t kFrameFlag = 0x80;
    static constexpr uint8_t kFifthSprite = 0x40;
    static constexpr uint8_t kCollision = 0x20;

    tVID_TMS9918();

    // Where the video memory is; asked at every access. Until one is bound
    // (or beyond the end of a shorter memory) data writes go nowhere and
    // reads answer 0.
    void SetMemory(tVideoMemorySource source) { memory_ = source; }

    // ---- ports ----
    // Data port: the byte at the address register, which then advances
    // (14 bits, wrapping). Either access empties the control latch.
    void SetMemPort(uint8_t value);
    uint8_t GetMemPort();
    // Control port, two bytes: a value then, with bit 7 set, the register
    // number (bits 0-2) to load it into; or an address low byte then its
    // high six bits (bit 6, read or write, makes no difference).
    void SetRegPort(uint8_t value);
    // Status: bit 7 frame flag, bit 6 fifth sprite, bit 5 collision, bits
    // 0-4 the fifth sprite's entry (or where the last scan stopped). The
    // read clears bits 7 to 5.
    uint8_t GetStatePort();

    // ---- lines ----
    // Set when a register or memory changed since the last render.
    bool get_Changed() const { return changed_; }
    void set_Changed(bool changed) { changed_ = changed; }
    bool get_VBLANK() const { return (status_ & kFrameFlag) != 0; }
    // The frame flag rises only while register 1 enables the interrupt.
    void set_VBLANK(bool value);
    bool get_IRQAllowed() const { return (registers_[1] & 0x20) != 0; }

    // For debuggers and tests: no side effects.
    uint8_t Register(int32_t index) const { return registers_[index & 7]; }
    uint8_t PeekStatus() const { return status_; }
    uint16_t Address() const { return address_; }

    // Draws the picture into Rows (256 x 192) in the colours of Palette
    // (entries 1 to 15; colour 0 is the backdrop, whose 0 shows entry 1),
    // storing only pixels that differ. Sprites update the status bits. True
    // when any pixel changed. Without a whole 16 KB of memory, or in a mode
    // the chip does not have, nothing is drawn.
    bool Render(std::span<const uint32_t, kPaletteEntries> palette, uint32_t* const* rows);

private:
    enum tMode : uint8_t { Graphics1 = 0, Text = 1, Graphics2 = 2, Multicolour = 4 };

    uint8_t* MemoryByte(uint32_t address) const;
    void WriteRegister(uint8_t index, uint8_t value);
    uint8_t Mode() const;

    // One line of the mode into Line; the colours are resolved: entry 0 is
    // the backdrop.
    void DrawGraphics1(tVideoMemoryView vram, int32_t y, const uint32_t* colours, uint32_t* line) const;
    void DrawGraphics2(tVideoMemoryView vram, int32_t y, const uint32_t* colours, uint32_t* line) const;
    void DrawText(tVideoMemoryView vram, int32_t y, const uint32_t* colours, uint32_t* line) const;
    void DrawMulticolour(tVideoMemoryView vram, int32_t y, const uint32_t* colours, uint32_t* line) const;
    void DrawSprites(tVideoMemoryView vram, int32_t y, std::span<const uint32_t, 16> colours, uint32_t* line);

    tVideoMemorySource memory_;
    std::array<uint8_t, 8> registers_{};
    uint8_t status_ = 0;
    bool latchFull_ = false;
    uint8_t latched_ = 0;
    uint16_t address_ = 0;
    bool changed_ = true;
};

} // namespace velmoran
