// The NES picture processor: eight registers, a 16 KB picture space (name
// tables, attribute tables, palette memory), 256 bytes of sprite memory
// (OAM), a scrolled background and 64 sprites on a 256 x 240 picture. Its
// memory is not inside it: picture address A lies at MemoryStart + A and
// OAM byte i at MemoryStart + 0x4000 + i of a reader and writer its owner
// injects (physical memory, where pattern ROM may sit behind page
// handlers). It raises no interrupt: its owner sets VBLANK, reads
// NMIAllowed and raises the CPU's NMI itself.
//
// Colours: a palette memory byte (0-63) picks an entry of the output
// palette. Byte 3 of a background pixel holds its colour number (0-15), so
// that sprites behind the background show only where it is 0.
//
// Deliberate approximations, as the machine scripts expect them: a status
// read clears every bit, the sprite-0 hit is a countdown of 20 status reads
// after VBLANK, palette reads are buffered like the rest, and there is no
// sprite limit per line and no overflow flag.
#pragma once

#include "base/EmuMethod.h"

#include <array>
#include <cstdint>
#include <span>

namespace velmoran {

class tVID_NES {
public:
    using tReader = tMethod<uint8_t(uint32_t address)>;
    using tWriter = tMethod<void(uint32_t address, uint8_t value)>;

    static constexpr size_t kPaletteEntries = 64;
    static constexpr int32_t kScreenWidth = 256;
    static constexpr int32_t kScreenHeight = 240;
    static constexpr uint32_t kAddressMask = 0x3FFF;
    static constexpr uint32_t kOAMOffset = 0x4000;
    static constexpr uint8_t kVBlank = 0x80;
    static constexpr uint8_t kSpriteHit = 0x40;

    // Until a reader is bound the picture space reads 0; until a writer is
    // bound writes to it are dropped.
    void SetMemory(tReader reader, tWriter writer) {
        reader_ = reader;
        writer_ = writer;
    }

    // ---- the register window: the page reader and writer shapes ----
    // Only the low three bits of the address count; always true.
    bool ReadMemory(uint32_t address, uint8_t& value);
    bool WriteMemory(uint32_t address, uint8_t value);

    // ---- lines and settings ----
    bool get_Changed() const { return changed_; }
    void set_Changed(bool changed) { changed_ = changed; }
    bool get_VBLANK() const { return (status_ & kVBlank) != 0; }
    // Entering vertical blank also starts the sprite-0 hit countdown.
    void set_VBLANK(bool value);
    bool get_NMIAllowed() const { return (control_ & 0x80) != 0; }
    uint32_t get_MemoryStart() const { return memoryStart_; }
    void set_MemoryStart(uint32_t start) {
        memoryStart_ = start;
        changed_ = true;
    }

    // For debuggers and tests: no side effects.
    uint8_t Control() const { return control_; }
    uint8_t Mask() const { return mask_; }
    uint8_t PeekStatus() const { return status_; }
    uint16_t Address() const { return address_; }
    uint8_t OAMAddress() const { return oamAddress_; }
    uint8_t ScrollX() const { return scrollX_; }
    uint8_t ScrollY() const { return scrollY_; }
    bool WriteToggle() const { return writeToggle_; }
    uint32_t FillColour() const { return fillColour_; }

    // Draws the picture into Rows (256 x 240) through Palette, storing only
    // pixels that differ. True when any pixel changed.
    bool Render(std::span<const uint32_t, kPaletteEntries> palette, uint32_t* const* rows);

private:
    struct tSprite {
        uint8_t Y, Tile, Attributes, X;
    };
    using tLine = std::array<uint32_t, kScreenWidth>;

    uint8_t ReadPicture(uint32_t address) const {
        return reader_ ? reader_(memoryStart_ + (address & kAddressMask)) : 0;
    }
    void WritePicture(uint32_t address, uint8_t value) {
        if (writer_) writer_(memoryStart_ + (address & kAddressMask), value);
    }
    uint8_t ReadOAM(uint8_t index) const { return reader_ ? reader_(memoryStart_ + kOAMOffset + index) : 0; }
    void WriteOAM(uint8_t index, uint8_t value) {
        if (writer_) writer_(memoryStart_ + kOAMOffset + index, value);
    }
    // A picture address as register 7 reaches it: 3000h-3EFFh mirror the
    // name tables 1000h lower.
    static uint32_t Unmirrored(uint32_t address) { return address >= 0x3000 ? address - 0x1000 : address; }
    void AdvanceAddress() { address_ = (address_ + (increment32_ ? 32 : 1)) & kAddressMask; }
    void WriteControl(uint8_t value);
    void WriteMask(uint8_t value);
    void WriteData(uint8_t value);

    // Colours: the 32 palette memory entries resolved through the palette.
    void DrawBackgroundLine(int32_t y, const uint32_t* colours, uint32_t* line) const;
    void DrawSpritesOnLine(std::span<const tSprite, 64> sprites, int32_t y, const uint32_t* colours,
                           uint32_t* line) const;

    tReader reader_;
    tWriter writer_;
    uint32_t memoryStart_ = 0;
    uint8_t control_ = 0;
    uint8_t mask_ = 0;
    uint8_t status_ = 0;
    uint8_t spriteHitCountdown_ = 0;
    uint8_t oamAddress_ = 0;
    uint8_t scrollX_ = 0;
    uint8_t scrollY_ = 0;
    uint16_t address_ = 0;
    bool writeToggle_ = false;
    uint8_t addressHigh_ = 0;
    uint8_t readBuffer_ = 0xFF;
    bool changed_ = true;

    // Decoded from Control and Mask as they are written.
    uint16_t nameTable_ = 0x2000;
    bool increment32_ = false;
    uint16_t spritePatterns_ = 0;
    uint16_t backgroundPatterns_ = 0;
    bool tallSprites_ = false;
    bool spritesHidden_ = true;
    bool backgroundHidden_ = true;
    // Kept, though the picture shows the left columns either way.
    bool spriteLeftColumn_ = true;
    bool backgroundLeftColumn_ = true;
    uint32_t fillColour_ = 0;
};

} // namespace velmoran
