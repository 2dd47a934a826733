// The Master System's video display processor: data and control ports with
// a read-ahead byte, eleven registers, 32 bytes of colour memory (CRAM),
// mode 4 with its 4-bit tiles and eight sprites a line, and the TMS9918's
// Graphics II mode. Like the TMS9918 its 16 KB of video memory and its
// output palette live outside it; it raises no interrupt itself.
//
// Colours: a pixel's colour number picks a CRAM byte, which picks an entry
// of the output palette (0-63 for the console's 64 colours). The Graphics II
// background takes palette entries 240 + colour instead. Byte 3 of a drawn
// pixel is 0xFF where a sprite was drawn.
#pragma once

#include "chips/video/VID_TMSGraphics2.h"
#include "chips/video/VideoMemory.h"

#include <array>
#include <cstdint>
#include <span>

namespace velmoran {

class tVID_SMS {
public:
    static constexpr size_t kPaletteEntries = 256;
    static constexpr int32_t kRegisterCount = 11;
    static constexpr uint8_t kFrameFlag = 0x80;
    static constexpr uint8_t kOverflow = 0x40;
    static constexpr uint8_t kCollision = 0x20;
    static constexpr uint32_t kSpriteMark = 0xFF000000;
    static constexpr uint8_t kMode4 = 4;
    static constexpr uint8_t kGraphics2 = 2;
    static constexpr uint32_t kGraphics2Palette = 240;

    // Starts as the console's power-on leaves it: mode 4, display off,
    // names at 3800h, sprites at 3F00h, the read-ahead byte FFh.
    tVID_SMS();

    // Where the video memory is; asked at every access. Until one is bound
    // the data port only moves the address and reads the read-ahead byte.
    void SetMemory(tVideoMemorySource source) { memory_ = source; }

    // ---- ports ----
    // The counters advance on reads, one step every third read of either.
    uint8_t GetVIndexPort() { return StepCounter(vCounter_); }
    uint8_t GetHIndexPort() { return StepCounter(hCounter_); }
    // Answers the read-ahead byte and loads the next one.
    uint8_t GetDataPort();
    // Into video memory, or into CRAM once a control word chose it.
    void SetDataPort(uint8_t value);
    // Two bytes: the low then the high byte of a control word whose top two
    // bits say what it does (0 read set-up, 1 write set-up, 2 register
    // write, 3 CRAM write set-up).
    void SetControlPort(uint8_t value);
    // Bit 7 frame flag, bit 6 sprite overflow, bit 5 collision. Mode 4
    // clears all three on a read; the TMS modes keep the collision bit.
    uint8_t GetStatePort();

    // ---- lines ----
    bool get_Changed() const { return changed_; }
    void set_Changed(bool changed) { changed_ = changed; }
    bool get_VSYNC() const { return (status_ & kFrameFlag) != 0; }
    void set_VSYNC(bool value);
    bool get_IRQAllowed() const { return (registers_[1] & 0x20) != 0; }

    // For debuggers and tests: no side effects.
    uint8_t Register(int32_t index) const { return registers_[index]; }
    uint8_t Cram(int32_t index) const { return cram_[index & 0x1F]; }
    uint8_t PeekStatus() const { return status_; }
    uint16_t Address() const { return address_; }
    uint8_t Mode() const { return mode_; }

    // Draws the picture into Rows (256 x 192) through Palette (256 entries,
    // see above), storing only pixels that differ; sprites update the
    // status. True when any pixel changed. Without a whole 16 KB of memory
    // nothing is drawn.
    bool Render(std::span<const uint32_t, kPaletteEntries> palette, uint32_t* const* rows);

private:
    uint8_t StepCounter(uint8_t& counter);
    uint8_t* MemoryByte(uint32_t address) const;
    void WriteRegister(uint8_t index, uint8_t value);
    void UpdateMode();

    // Colours: the 32 CRAM entries resolved through the palette.
    void DrawMode4Sprites(tVideoMemoryView vram, int32_t y, const uint32_t* colours, uint32_t* line);
    void DrawMode4Background(tVideoMemoryView vram, int32_t y, uint8_t scrollY, const uint32_t* colours,
                             uint32_t* line) const;
    void DrawTmsSprites(tVideoMemoryView vram, int32_t y, const uint32_t* colours, uint32_t* line);
    void DrawGraphics2Background(tVideoMemoryView vram, int32_t y, std::span<const uint32_t, 256> palette,
                                 uint32_t* line) const;

    tVideoMemorySource memory_;
    std::array<uint8_t, kRegisterCount> registers_{};
    std::array<uint8_t, 32> cram_{};
    uint8_t status_ = 0;
    uint16_t address_ = 0;
    bool latchFull_ = false;
    uint16_t command_ = 0;
    uint8_t readBuffer_ = 0xFF;
    bool cramMode_ = false;
    bool changed_ = true;
    uint8_t mode_ = 0;
    uint8_t vCounter_ = 0;
    uint8_t hCounter_ = 0;
    uint8_t counterDivider_ = 0;

    // Decoded from the registers as they are written.
    bool leftColumnBlank_ = false;
    bool spriteShift_ = false;
    bool displayOn_ = false;
    bool largeSprites_ = false;
    bool zoomedSprites_ = false;
    uint32_t nameTable_ = 0;
    uint32_t spriteTable_ = 0;
    uint32_t spritePatterns_ = 0;
    uint8_t backdrop_ = 0;
    tTmsGraphics2Tables graphics2_;
};

} // namespace velmoran
