/*
 * Keeps eight registers, an address and a status byte behind two ports, and draws 256 x 192
 * pictures in four modes. Registers stay raw and the drawing methods decode them for each line, so
 * a register write needs no other bookkeeping than changed_. Render resolves the colours once,
 * then draws each line's background, lays sprites over it except in text mode, and stores the
 * result. Sprite flags enter the status during Render, the frame flag through set_VBLANK, and a
 * status read clears them.
 */
#include "chips/video/VID_TMS9918.h"

#include "chips/video/VID_TMSGraphics2.h"
#include "chips/video/VID_TMSSprites.h"

#include <algorithm>

namespace velmoran {

namespace {

// Count pixels of a pattern byte, bit 7 first: Set for 1, Clear for 0.
template <int32_t Count>
void DrawPatternBits(uint32_t* out, uint8_t pattern, uint32_t set, uint32_t clear) {
    // With a Count of 6 the two low bits of the pattern are ignored.
    for (int32_t i = 0; i < Count; ++i) out[i] = (pattern & (0x80 >> i)) ? set : clear;
}

} // namespace

// Bit 6 is clear, so the display starts off and Render shows the backdrop until a program sets it.
tVID_TMS9918::tVID_TMS9918() { registers_[1] = 0x80; }

// Null when no source is bound or the address is past its end; a write is then lost and a read
// answers 0.
uint8_t* tVID_TMS9918::MemoryByte(uint32_t address) const {
    if (!memory_) return nullptr;
    const std::span<uint8_t> memory = memory_();
    return address < memory.size() ? &memory[address] : nullptr;
}

void tVID_TMS9918::SetMemPort(uint8_t value) {
    latchFull_ = false;
    if (uint8_t* byte = MemoryByte(address_)) *byte = value;
    address_ = (address_ + 1) & kVideoAddressMask;
    changed_ = true;
}

uint8_t tVID_TMS9918::GetMemPort() {
    latchFull_ = false;
    // There is no read-ahead here: the answer is the byte at the address as it stands before the
    // step.
    const uint8_t* byte = MemoryByte(address_);
    address_ = (address_ + 1) & kVideoAddressMask;
    return byte != nullptr ? *byte : 0;
}

// The first byte is only held; the second decides. 0xF4 then 0x87 writes 0xF4 to register 7; 0x34
// then 0x52 sets the address to 0x1234. Bit 6 of the second byte is dropped, as reads need no
// preparation.
void tVID_TMS9918::SetRegPort(uint8_t value) {
    if (!latchFull_) {
        latched_ = value;
    } else if (value & 0x80) {
        WriteRegister(value & 7, latched_);
    } else {
        address_ = static_cast<uint16_t>(((value & 0x3F) << 8) | latched_);
    }
    latchFull_ = !latchFull_;
}

uint8_t tVID_TMS9918::GetStatePort() {
    const uint8_t value = status_;
    // Clearing the fifth-sprite flag also lets DrawSprites record a new sprite number.
    status_ &= static_cast<uint8_t>(~(kFrameFlag | kFifthSprite | kCollision));
    return value;
}

void tVID_TMS9918::set_VBLANK(bool value) {
    if (value && get_IRQAllowed())
        status_ |= kFrameFlag;
    else
        status_ &= static_cast<uint8_t>(~kFrameFlag);
}

// Index must be 0 to 7; SetRegPort masks it.
void tVID_TMS9918::WriteRegister(uint8_t index, uint8_t value) {
    registers_[index] = value;
    changed_ = true;
}

// The three mode bits weigh 1, 2 and 4, so setting several gives sums such as 3. Render compares
// the result with the modes it can draw.
uint8_t tVID_TMS9918::Mode() const {
    const uint8_t m1 = (registers_[1] >> 4) & 1;
    const uint8_t m3 = (registers_[0] >> 1) & 1;
    const uint8_t m2 = (registers_[1] >> 3) & 1;
    return static_cast<uint8_t>(m1 + 2 * m3 + 4 * m2);
}

void tVID_TMS9918::DrawGraphics1(tVideoMemoryView vram, int32_t y, const uint32_t* colours,
                                 uint32_t* line) const {
    // The highest possible name address is 15 * 1024 + 23 * 32 + 31 = 16127, inside the 16 KB, so
    // the lookups need no mask.
    const uint32_t names = (registers_[2] & 0x0Fu) * 1024 + (y >> 3) * 32;
    const uint32_t colourTable = uint32_t{registers_[3]} << 6;
    const uint32_t patterns = ((uint32_t{registers_[4]} << 11) & kVideoAddressMask) | (y & 7);
    for (int32_t column = 0; column < 32; ++column) {
        const uint32_t name = vram[names + column];
        // One colour byte serves eight neighbouring names. Name 0x41 uses colour byte 8 and the
        // pattern at offset 0x208 plus the pixel row. The tables are aligned, so OR works as
        // addition.
        const uint8_t colour = vram[colourTable | (name >> 3)];
        DrawPatternBits<8>(line + 8 * column, vram[patterns | (name << 3)], colours[colour >> 4],
                           colours[colour & 0x0F]);
    }
}

void tVID_TMS9918::DrawGraphics2(tVideoMemoryView vram, int32_t y, const uint32_t* colours,
                                 uint32_t* line) const {
    const tTmsGraphics2Tables tables{
        (registers_[2] & 0x0Fu) * 1024, tTmsGraphics2Tables::ColourTableOf(registers_[3]),
        tTmsGraphics2Tables::ColourMaskOf(registers_[3]), tTmsGraphics2Tables::PatternTableOf(registers_[4]),
        tTmsGraphics2Tables::PatternMaskOf(registers_[4])};
    for (int32_t column = 0; column < 32; ++column) {
        // Unlike Graphics I, the colour byte comes with the tile's pixel row, so it can differ
        // from line to line within a tile.
        const tTmsTileRow tile = Graphics2TileRow(vram, tables, y, column);
        DrawPatternBits<8>(line + 8 * column, tile.Pattern, colours[tile.Colour >> 4],
                           colours[tile.Colour & 0x0F]);
    }
}

void tVID_TMS9918::DrawText(tVideoMemoryView vram, int32_t y, const uint32_t* colours, uint32_t* line) const {
    // Rows are 40 names apart, and the last name still ends below 16 KB: 15 * 1024 + 23 * 40 + 39
    // = 16319.
    const uint32_t names = (registers_[2] & 0x0Fu) * 1024 + (y >> 3) * 40;
    const uint32_t patterns = ((uint32_t{registers_[4]} << 11) & kVideoAddressMask) | (y & 7);
    // Only the text colour comes from the high nibble here; the low nibble is already in
    // colours[0], put there by Render.
    const uint32_t text = colours[registers_[7] >> 4];
    for (int32_t column = 0; column < 40; ++column)
        DrawPatternBits<6>(line + 6 * column, vram[patterns | (uint32_t{vram[names + column]} << 3)], text,
                           colours[0]);
}

void tVID_TMS9918::DrawMulticolour(tVideoMemoryView vram, int32_t y, const uint32_t* colours,
                                   uint32_t* line) const {
    const uint32_t names = (registers_[2] & 0x0Fu) * 1024 + (y >> 3) * 32;
    const uint32_t patterns = ((uint32_t{registers_[4]} << 11) & kVideoAddressMask) | ((y >> 2) & 7);
    for (int32_t column = 0; column < 32; ++column) {
        const uint8_t colour = vram[patterns | (uint32_t{vram[names + column]} << 3)];
        // The high nibble colours the left four pixels, the low nibble the right four.
        std::fill_n(line + 8 * column, 4, colours[colour >> 4]);
        std::fill_n(line + 8 * column + 4, 4, colours[colour & 0x0F]);
    }
}

void tVID_TMS9918::DrawSprites(tVideoMemoryView vram, int32_t y, std::span<const uint32_t, 16> colours,
                               uint32_t* line) {
    // Magnification (register 1 bit 0) is not emulated.
    const tTmsSpriteLayout layout{(registers_[5] & 0x7Fu) * 128, (registers_[6] & 7u) * 2048,
                                  (registers_[1] & 2) != 0, false};
    tTmsSpriteLine sprites;
    ScanTmsSpriteLine(vram, layout, y, sprites);
    // The fifth sprite's number stays until the status is read.
    if ((status_ & kFifthSprite) == 0) {
        // Replaces the low five bits with the entry where this line's scan stopped and keeps the
        // three flags above them. Without a fifth sprite, the next line overwrites the number
        // again.
        status_ = static_cast<uint8_t>((status_ & 0xE0) | sprites.StopEntry);
        if (sprites.FifthFound) status_ |= kFifthSprite;
    }
    if (sprites.Collision) status_ |= kCollision;
    // Sprites go over a finished background, so this must follow the mode's own drawing.
    DrawTmsSpriteLine(sprites, colours, line);
}

bool tVID_TMS9918::Render(std::span<const uint32_t, 16> palette, uint32_t* const* rows) {
    const std::span<uint8_t> memory = memory_ ? memory_() : std::span<uint8_t>();
    // changed_ is still set on this return, so the change is not lost.
    if (memory.size() < kVideoMemorySize) return false;
    const tVideoMemoryView vram(memory.data(), kVideoMemorySize);
    changed_ = false;

    // Colour 0 shows the backdrop, and a backdrop of 0 shows entry 1.
    std::array<uint32_t, 16> colours;
    // A copy, because entry 0 is replaced below and the caller's palette must stay as it is.
    std::copy(palette.begin(), palette.end(), colours.begin());
    const uint8_t backdrop = registers_[7] & 0x0F;
    colours[0] = palette[backdrop != 0 ? backdrop : 1];

    std::array<uint32_t, kVideoScreenWidth> line;
    bool modified = false;
    // With the display off no sprites are scanned, so the status stays as it was.
    if ((registers_[1] & 0x40) == 0) {
        line.fill(colours[0]);
        for (int32_t y = 0; y < kVideoScreenHeight; ++y)
            modified |= StoreVideoLine(line.data(), rows[y], kVideoScreenWidth);
        return modified;
    }
    const uint8_t mode = Mode();
    // For any other mode the rows keep their last picture and the answer is false.
    if (mode != Graphics1 && mode != Text && mode != Graphics2 && mode != Multicolour) return false;
    // Text lines are 40 cells of 6 pixels: the last 16 columns keep what they held.
    const int32_t width = mode == Text ? 240 : kVideoScreenWidth;
    for (int32_t y = 0; y < kVideoScreenHeight; ++y) {
        switch (mode) {
        case Graphics1: DrawGraphics1(vram, y, colours.data(), line.data()); break;
        case Graphics2: DrawGraphics2(vram, y, colours.data(), line.data()); break;
        case Text: DrawText(vram, y, colours.data(), line.data()); break;
        default: DrawMulticolour(vram, y, colours.data(), line.data()); break;
        }
        // Text mode skips the scan too, so it changes neither the sprite number nor the flags.
        if (mode != Text) DrawSprites(vram, y, colours, line.data());
        modified |= StoreVideoLine(line.data(), rows[y], width);
    }
    return modified;
}

} // namespace velmoran
