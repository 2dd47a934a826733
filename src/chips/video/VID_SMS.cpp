/*
 * Turns port traffic into registers, video memory and CRAM, and draws a 256 x 192 picture from
 * them line by line. Control words end in WriteRegister, which decodes values into fields that the
 * drawing reads; the two scroll registers are read raw. Render draws a line's sprites first and
 * marks their pixels in the top byte, so the background can tell which pixels to leave. Collision
 * and overflow are found while drawing, so they reach the status through Render. The data port and
 * the status read both reset the control port's byte latch.
 */
#include "chips/video/VID_SMS.h"

#include "chips/video/VID_TMSSprites.h"

#include <algorithm>

namespace velmoran {

namespace {

// Mode 4 tiles keep a pixel row in four bit-planes. Entry b spreads the
// bits of one plane byte over eight nibbles, pixel k (bit 7 - k) in nibble
// k; the flipped table takes pixel k from bit k.
template <bool Flipped>
constexpr std::array<uint32_t, 256> kPlaneNibbles = [] {
    // For b = 0x80 the plain table holds 0x00000001 (pixel 0) and the flipped one 0x10000000
    // (pixel 7).
    std::array<uint32_t, 256> table{};
    for (uint32_t b = 0; b < 256; ++b)
        for (uint32_t k = 0; k < 8; ++k)
            if (b & (1u << (Flipped ? k : 7 - k))) table[b] |= 1u << (4 * k);
    return table;
}();

// The colour numbers of a mode 4 pixel row at Address: pixel k in nibble k.
template <bool Flipped = false>
uint32_t PlanarRow(tVideoMemoryView vram, uint32_t address) {
    uint32_t nibbles = 0;
    // Table entries use only bit 0 of a nibble, so a shift of up to 3 stays inside it and gives
    // plane p the weight 2^p. Plane bytes 0x80, 0x80, 0, 0 make pixel 0 colour 3.
    for (uint32_t plane = 0; plane < 4; ++plane)
        nibbles |= kPlaneNibbles<Flipped>[vram[(address + plane) & kVideoAddressMask]] << plane;
    return nibbles;
}

constexpr uint8_t kSpriteTerminator = 0xD0;

} // namespace

tVID_SMS::tVID_SMS() {
    static constexpr std::array<uint8_t, kRegisterCount> kPowerOn = {0x36, 0xA0, 0xFF, 0xFF, 0xFF, 0xFF,
                                                                     0xFB, 0x00, 0x00, 0x00, 0xFF};
    // Goes through WriteRegister so that the decoded fields match the registers. Mode and name
    // table are settled once register 2 is written: 0xFF there gives (0xFF & 0x0E) << 10 = 0x3800.
    for (uint8_t index = 0; index < kRegisterCount; ++index) WriteRegister(index, kPowerOn[index]);
    // Graphics II's tables start cleared, whatever registers 3 and 4 hold.
    graphics2_ = {};
}

// Returns the value from before the step. The divider is shared, so the step goes to whichever
// counter is read when it is 0. Reading one counter alone from the start gives 0, 1, 1, 1, 2.
uint8_t tVID_SMS::StepCounter(uint8_t& counter) {
    const uint8_t value = counter;
    if (counterDivider_ == 0) {
        ++counter;
        counterDivider_ = 2;
    } else {
        --counterDivider_;
    }
    return value;
}

// Null when no source is bound or the address lies past its end. Callers then skip the access but
// still move the address.
uint8_t* tVID_SMS::MemoryByte(uint32_t address) const {
    if (!memory_) return nullptr;
    const std::span<uint8_t> memory = memory_();
    return address < memory.size() ? &memory[address] : nullptr;
}

uint8_t tVID_SMS::GetDataPort() {
    latchFull_ = false;
    const uint8_t value = readBuffer_;
    // The answer was fetched earlier; this fetches the next one. With no byte at the address the
    // buffer keeps its value, and reads repeat it.
    if (const uint8_t* byte = MemoryByte(address_)) readBuffer_ = *byte;
    address_ = (address_ + 1) & kVideoAddressMask;
    return value;
}

void tVID_SMS::SetDataPort(uint8_t value) {
    latchFull_ = false;
    // A write also replaces the read-ahead byte, so a read straight after it answers the value
    // just written, not the memory at the new address.
    readBuffer_ = value;
    // CRAM writes pass this test too, so they are dropped while the address has no memory behind
    // it. CRAM takes the low five address bits: address 0x0025 is entry 5.
    if (uint8_t* byte = MemoryByte(address_)) {
        if (cramMode_)
            cram_[address_ & 0xFF & 0x1F] = value;
        else
            *byte = value;
    }
    address_ = (address_ + 1) & kVideoAddressMask;
    changed_ = true;
}

void tVID_SMS::SetControlPort(uint8_t value) {
    if (!latchFull_) {
        // The first byte already changes the low half of the address; the high half still comes
        // from the previous control word.
        command_ = static_cast<uint16_t>((command_ & 0xFF00) | value);
        address_ = command_ & kVideoAddressMask;
    } else {
        command_ = static_cast<uint16_t>((command_ & 0x00FF) | (value << 8));
        address_ = command_ & kVideoAddressMask;
        // The top two bits choose the action. Bytes 0x34 then 0x81 make 0x8134: code 2, register
        // 1, value 0x34. The address has been loaded from the word by then, for register writes as
        // well.
        switch (command_ >> 14) {
        case 0:
            // Loads the byte ahead, so the first data read answers the address that was set and
            // not the stale buffer.
            if (const uint8_t* byte = MemoryByte(address_)) {
                readBuffer_ = *byte;
                address_ = (address_ + 1) & kVideoAddressMask;
            }
            cramMode_ = false;
            break;
        case 1: cramMode_ = false; break;
        case 2:
            // Four bits can name registers 11 to 15, which do not exist; WriteRegister indexes its
            // array unchecked, so they must be stopped here.
            if ((value & 0x0F) < kRegisterCount) WriteRegister(value & 0x0F, command_ & 0xFF);
            cramMode_ = false;
            break;
        default: cramMode_ = true; break;
        }
    }
    latchFull_ = !latchFull_;
}

uint8_t tVID_SMS::GetStatePort() {
    // Drops a half-written control word: the next control byte counts as a first one.
    latchFull_ = false;
    const uint8_t value = status_;
    status_ &= mode_ == kMode4 ? 0x1F : 0x2F;
    return value;
}

void tVID_SMS::set_VSYNC(bool value) {
    status_ = static_cast<uint8_t>(value ? status_ | kFrameFlag : status_ & ~kFrameFlag);
}

// Index must be below kRegisterCount. Registers 8 and 9 have no decoded form and fall to the
// default case.
void tVID_SMS::WriteRegister(uint8_t index, uint8_t value) {
    registers_[index] = value;
    switch (index) {
    case 0:
        leftColumnBlank_ = (value & 0x20) != 0;
        spriteShift_ = (value & 0x08) != 0;
        UpdateMode();
        break;
    case 1:
        displayOn_ = (value & 0x40) != 0;
        largeSprites_ = (value & 0x02) != 0;
        zoomedSprites_ = (value & 0x01) != 0;
        UpdateMode();
        break;
    case 2: UpdateMode(); break;
    case 3:
        graphics2_.ColourTable = tTmsGraphics2Tables::ColourTableOf(value);
        graphics2_.ColourMask = tTmsGraphics2Tables::ColourMaskOf(value);
        return;
    case 4:
        graphics2_.PatternTable = tTmsGraphics2Tables::PatternTableOf(value);
        graphics2_.PatternMask = tTmsGraphics2Tables::PatternMaskOf(value);
        return;
    // The table starts on a 256-byte boundary: 0xFF gives 0x7E << 7 = 0x3F00.
    case 5: spriteTable_ = (value & 0x7Eu) << 7; break;
    // Bit 2 alone picks tiles at 0 or 0x2000.
    case 6: spritePatterns_ = (value & 4u) << 11; break;
    case 7: backdrop_ = value & 0x0F; break;
    case 10: return; // the line counter is not emulated
    default: break;
    }
    changed_ = true;
}

void tVID_SMS::UpdateMode() {
    // This bit selects mode 4 whatever the other mode bits say. Mode 4 also ignores bit 0 of
    // register 2, so its name table moves in 2 KB steps instead of 1 KB.
    if (registers_[0] & 0x04) {
        mode_ = kMode4;
        nameTable_ = (registers_[2] & 0x0Eu) << 10;
    } else {
        mode_ = static_cast<uint8_t>(((registers_[1] >> 4) & 1) + ((registers_[0] & 2) ? 2 : 0) +
                                     ((registers_[1] & 0x08) ? 4 : 0));
        nameTable_ = (registers_[2] & 0x0Fu) << 10;
    }
}

// Collects up to eight entries covering line y, then draws them. The line must arrive cleared,
// because a mark already in it counts as a collision.
void tVID_SMS::DrawMode4Sprites(tVideoMemoryView vram, int32_t y, const uint32_t* colours, uint32_t* line) {
    const int32_t zoom = zoomedSprites_ ? 2 : 1;
    const int32_t height = (largeSprites_ ? 16 : 8) * zoom;
    constexpr int32_t kMaxDrawn = 8;
    std::array<uint8_t, kMaxDrawn> entries;
    std::array<int32_t, kMaxDrawn> tops;
    int32_t count = 0;
    for (uint8_t entry = 0; entry < 64; ++entry) {
        const uint8_t vertical = vram[(spriteTable_ + entry) & kVideoAddressMask];
        if (vertical == kSpriteTerminator) break;
        // A sprite starts on the line after its vertical byte. Values above 240 stand for tops
        // above the picture: 241 gives -14 and 255 gives 0, so a sprite can slide in from the
        // upper edge.
        const int32_t top = vertical <= 240 ? vertical + 1 : vertical - 255;
        if (y < top || y >= top + height) continue;
        // The ninth sprite on the line only raises the overflow flag; later entries are not looked
        // at.
        if (count == kMaxDrawn) {
            status_ |= kOverflow;
            break;
        }
        entries[count] = entry;
        tops[count++] = top;
    }
    // In scan order: a pixel an earlier sprite drew stays in front.
    for (int32_t i = 0; i < count; ++i) {
        // The horizontal position and tile bytes sit in pairs, 128 bytes after the vertical bytes.
        const uint32_t attributes = spriteTable_ + 128 + 2u * entries[i];
        const int32_t x = vram[attributes & kVideoAddressMask] - (spriteShift_ ? 8 : 0);
        uint32_t tile = vram[(attributes + 1) & kVideoAddressMask];
        if (largeSprites_) tile &= 0xFE;
        uint32_t row = static_cast<uint32_t>((y - tops[i]) / zoom);
        if (row > 7) {
            ++tile;
            row &= 7;
        }
        const uint32_t nibbles = PlanarRow(vram, spritePatterns_ + 32 * tile + 4 * row);
        for (int32_t column = 0; column < 8; ++column) {
            const uint32_t colour = (nibbles >> (4 * column)) & 0x0F;
            if (colour == 0) continue;
            // Sprites use the upper half of CRAM. Colour 0 was skipped above, so it neither shows
            // nor collides.
            const uint32_t value = colours[16 + colour] | kSpriteMark;
            for (int32_t part = 0; part < zoom; ++part) {
                const int32_t pixel = x + column * zoom + part;
                if (pixel < 0 || pixel >= kVideoScreenWidth) continue;
                if (line[pixel] & kSpriteMark)
                    status_ |= kCollision;
                else
                    line[pixel] = value;
            }
        }
    }
}

void tVID_SMS::DrawMode4Background(tVideoMemoryView vram, int32_t y, uint8_t scrollY, const uint32_t* colours,
                                   uint32_t* line) const {
    // The map is 28 tiles high and wraps at 224 lines: y 191 with scroll 200 gives 391 % 224 =
    // 167, tile row 20, pixel row 7.
    const uint32_t backgroundRow = (static_cast<uint32_t>(y) + scrollY) % 224;
    const uint32_t names = nameTable_ + 64 * (backgroundRow >> 3);
    // Screen pixel x shows background pixel x - scroll X: a tile at a time,
    // the first and last ones cut by the fine scroll.
    uint32_t backgroundX = static_cast<uint8_t>(-registers_[8]);
    // With register 8 at 3, backgroundX starts at 253: 3 pixels of tile 31, then 31 whole tiles
    // from tile 0, then 5 pixels of tile 31.
    for (int32_t x = 0; x < kVideoScreenWidth;) {
        const uint32_t address = names + 2 * (backgroundX >> 3);
        const uint32_t entry =
            vram[address & kVideoAddressMask] | (uint32_t{vram[(address + 1) & kVideoAddressMask]} << 8);
        // Bits 0-8 of the entry are the tile, 9 flips it sideways, 10 upside down, 11 picks the
        // CRAM half and 12 gives priority.
        const uint32_t row = (entry & 0x400) ? 7 - (backgroundRow & 7) : backgroundRow & 7;
        const uint32_t rowAddress = 32 * (entry & 0x1FF) + 4 * row;
        const uint32_t nibbles =
            (entry & 0x200) ? PlanarRow<true>(vram, rowAddress) : PlanarRow(vram, rowAddress);
        const uint32_t paletteHalf = (entry & 0x800) ? 16 : 0;
        const bool priority = (entry & 0x1000) != 0;
        const int32_t first = backgroundX & 7;
        const int32_t count = std::min(8 - first, kVideoScreenWidth - x);
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t colour = (nibbles >> (4 * (first + i))) & 0x0F;
            // A priority tile covers sprites only where its colour is not 0.
            if ((line[x + i] & kSpriteMark) == 0 || (priority && colour != 0))
                line[x + i] = colours[colour + paletteHalf];
        }
        x += count;
        backgroundX = (backgroundX + count) & 0xFF;
    }
    // Must come last: it covers sprites as well as background in these eight pixels.
    if (leftColumnBlank_) std::fill_n(line, 8, colours[16 + backdrop_]);
}

void tVID_SMS::DrawTmsSprites(tVideoMemoryView vram, int32_t y, const uint32_t* colours, uint32_t* line) {
    const tTmsSpriteLayout layout{spriteTable_, spritePatterns_, largeSprites_, zoomedSprites_};
    tTmsSpriteLine sprites;
    ScanTmsSpriteLine(vram, layout, y, sprites);
    if (sprites.FifthFound) status_ |= kOverflow;
    if (sprites.Collision) status_ |= kCollision;
    // The marked copy makes sprite pixels recognisable to DrawGraphics2Background, which skips
    // them.
    std::array<uint32_t, 16> marked;
    for (uint32_t colour = 0; colour < 16; ++colour) marked[colour] = colours[colour] | kSpriteMark;
    DrawTmsSpriteLine(sprites, marked, line);
}

void tVID_SMS::DrawGraphics2Background(tVideoMemoryView vram, int32_t y,
                                       std::span<const uint32_t, 256> palette, uint32_t* line) const {
    // graphics2_ takes its colour and pattern fields from registers 3 and 4; the name table is
    // kept apart by UpdateMode and filled in here.
    tTmsGraphics2Tables tables = graphics2_;
    tables.NameTable = nameTable_;
    for (int32_t column = 0; column < 32; ++column) {
        const tTmsTileRow tile = Graphics2TileRow(vram, tables, y, column);
        uint32_t* pixels = line + 8 * column;
        for (int32_t i = 0; i < 8; ++i) {
            if (pixels[i] & kSpriteMark) continue;
            // A set pattern bit takes the high nibble. Colour 0 from either nibble falls through
            // to the backdrop.
            uint32_t colour = (tile.Pattern & (0x80 >> i)) ? tile.Colour >> 4 : tile.Colour & 0x0F;
            if (colour == 0) colour = backdrop_;
            pixels[i] = palette[kGraphics2Palette + colour];
        }
    }
}

bool tVID_SMS::Render(std::span<const uint32_t, 256> palette, uint32_t* const* rows) {
    const std::span<uint8_t> memory = memory_ ? memory_() : std::span<uint8_t>();
    // Returns before changed_ is cleared, so a pending change is still there once memory is
    // available.
    if (memory.size() < kVideoMemorySize) return false;
    const tVideoMemoryView vram(memory.data(), kVideoMemorySize);
    changed_ = false;

    // What each CRAM entry shows.
    std::array<uint32_t, 32> colours;
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = palette[cram_[i]];
    std::array<uint32_t, kVideoScreenWidth> line;
    bool modified = false;
    // Sprites are not scanned while the display is off, so the status gains no flags from this
    // frame.
    if (!displayOn_) {
        line.fill(palette[0]);
        for (int32_t y = 0; y < kVideoScreenHeight; ++y)
            modified |= StoreVideoLine(line.data(), rows[y], kVideoScreenWidth);
        return modified;
    }
    // Vertical scroll changes take effect at the next frame.
    const uint8_t scrollY = registers_[9];
    for (int32_t y = 0; y < kVideoScreenHeight; ++y) {
        // Sprites go first and mark their pixels; the background fills the rest.
        line.fill(0);
        // A mode other than these two leaves the line at 0, and it is stored that way.
        if (mode_ == kMode4) {
            DrawMode4Sprites(vram, y, colours.data(), line.data());
            DrawMode4Background(vram, y, scrollY, colours.data(), line.data());
        } else if (mode_ == kGraphics2) {
            DrawTmsSprites(vram, y, colours.data(), line.data());
            DrawGraphics2Background(vram, y, palette, line.data());
        }
        modified |= StoreVideoLine(line.data(), rows[y], kVideoScreenWidth);
    }
    return modified;
}

} // namespace velmoran
