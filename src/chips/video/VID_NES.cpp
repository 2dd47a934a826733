/*
 * Turns writes to eight registers into the settings from which a background and sprites are drawn
 * line by line. Control and mask writes are decoded as they arrive into fields that the drawing
 * methods read, while picture and sprite data pass through the injected reader and writer. Render
 * first resolves the palette and copies the sprite entries, then takes each line through
 * background, sprites and storing in that order, because sprites test the background already in
 * the line. Writes that can alter the picture set changed_, which Render neither reads nor clears.
 */
#include "chips/video/VID_NES.h"

#include "chips/video/VideoMemory.h"

namespace velmoran {

namespace {

constexpr uint32_t kPaletteMemory = 0x3F00;
constexpr int32_t kLastLine = tVID_NES::kScreenHeight - 1;
constexpr uint8_t kSpriteCountdown = 20;

// A pixel row's two planes: the colour number of pixel k (bit 7 - k, or
// bit k when flipped).
inline uint32_t PixelColour(uint8_t low, uint8_t high, int32_t k, bool flipped) {
    const int32_t bit = flipped ? k : 7 - k;
    return ((low >> bit) & 1u) | (((high >> bit) & 1u) << 1);
}

} // namespace

bool tVID_NES::ReadMemory(uint32_t address, uint8_t& value) {
    switch (address & 7) {
    case 0: value = control_; break;
    case 1: value = mask_; break;
    case 2:
        value = status_;
        status_ = 0;
        // The hit bit is added after the status is cleared, so it depends on the countdown alone:
        // once VBLANK is set, 20 reads return bit 6 and the 21st does not.
        if (spriteHitCountdown_ > 0) {
            --spriteHitCountdown_;
            value |= kSpriteHit;
        }
        // Registers 5 and 6 share this toggle, so after a status read the next write to either is
        // the first of its pair.
        writeToggle_ = false;
        break;
    case 4: value = ReadOAM(oamAddress_++); break;
    case 7: {
        const uint32_t a = address_ & kAddressMask;
        // The caller gets the byte fetched by the previous read, and the byte at the current
        // address waits for the next one. The first read after an address change therefore returns
        // old data.
        value = readBuffer_;
        readBuffer_ = a >= kPaletteMemory ? ReadPicture(kPaletteMemory + (a & 0x1F)) & 0x3F
                                          : ReadPicture(Unmirrored(a));
        AdvanceAddress();
        break;
    }
    default: value = 0; break;
    }
    return true;
}

bool tVID_NES::WriteMemory(uint32_t address, uint8_t value) {
    switch (address & 7) {
    case 0: WriteControl(value); break;
    case 1: WriteMask(value); break;
    case 3: oamAddress_ = value; break;
    case 4:
        WriteOAM(oamAddress_++, value);
        changed_ = true;
        break;
    case 5:
        // A second write of 240 or more is dropped but still flips the toggle. With scrollY_ below
        // 240, DrawBackgroundLine has to wrap at most once.
        if (!writeToggle_)
            scrollX_ = value;
        else if (value < kScreenHeight)
            scrollY_ = value;
        writeToggle_ = !writeToggle_;
        changed_ = true;
        break;
    case 6:
        // The address moves only on the second write: 0x3F, then 0x10, gives 0x3F10.
        if (!writeToggle_)
            addressHigh_ = value;
        else
            address_ = static_cast<uint16_t>(((addressHigh_ & 0x3F) << 8) | value);
        writeToggle_ = !writeToggle_;
        break;
    case 7: WriteData(value); break;
    default: break;
    }
    return true;
}

void tVID_NES::WriteControl(uint8_t value) {
    control_ = value;
    changed_ = true;
    nameTable_ = static_cast<uint16_t>(0x2000 + (value & 3) * 0x400);
    increment32_ = (value & 0x04) != 0;
    spritePatterns_ = (value & 0x08) != 0 ? 0x1000 : 0;
    backgroundPatterns_ = (value & 0x10) != 0 ? 0x1000 : 0;
    tallSprites_ = (value & 0x20) != 0;
}

void tVID_NES::WriteMask(uint8_t value) {
    mask_ = value;
    changed_ = true;
    backgroundLeftColumn_ = (value & 0x02) != 0;
    spriteLeftColumn_ = (value & 0x04) != 0;
    backgroundHidden_ = (value & 0x08) == 0;
    spritesHidden_ = (value & 0x10) == 0;
    // Exactly one of the top three bits picks a colour; none or several give black. It fills the
    // lines while the background is hidden.
    switch (value & 0xE0) {
    case 0x20: fillColour_ = 0x0000FF; break;
    case 0x40: fillColour_ = 0x00FF00; break;
    case 0x80: fillColour_ = 0xFF0000; break;
    default: fillColour_ = 0; break;
    }
}

void tVID_NES::WriteData(uint8_t value) {
    const uint32_t a = address_ & kAddressMask;
    if (a < kPaletteMemory) {
        WritePicture(Unmirrored(a), value);
    } else if ((a & 0xF) == 0) {
        // The backdrop entries of all eight palettes are one.
        for (uint32_t entry = 0; entry < 0x20; entry += 4) WritePicture(kPaletteMemory + entry, value);
    } else {
        // Palette addresses repeat every 32 bytes: 0x3F25 lands on 0x3F05.
        WritePicture(kPaletteMemory + (a & 0x1F), value);
    }
    changed_ = true;
    AdvanceAddress();
}

void tVID_NES::set_VBLANK(bool value) {
    if (value) {
        status_ |= kVBlank;
        spriteHitCountdown_ = kSpriteCountdown;
    } else {
        status_ &= static_cast<uint8_t>(~kVBlank);
    }
}

void tVID_NES::DrawBackgroundLine(int32_t y, const uint32_t* colours, uint32_t* line) const {
    const uint32_t v = static_cast<uint32_t>(y) + scrollY_;
    uint32_t table = nameTable_;
    uint32_t row = v / 8;
    // With y 200 and scrollY_ 100, v is 300 and row 37 becomes row 7 of the vertically
    // neighbouring table. As 240 is a multiple of 8, v & 7 stays the right tile line.
    if (v > static_cast<uint32_t>(kLastLine)) {
        row -= 30;
        table ^= 0x800;
    }
    const uint32_t firstTable = table;
    uint32_t column = scrollX_ / 8u;
    const int32_t fine = scrollX_ & 7;
    // 33 tiles, since a fine scroll cuts the first: with fine 3 it starts at -3 and the last
    // covers 253 to 255.
    for (int32_t i = 0; i <= 32; ++i) {
        const uint8_t attribute = ReadPicture(table + 0x3C0 + (row / 4) * 8 + column / 4);
        // An attribute byte serves 4 x 4 tiles, two bits per 2 x 2 block: column 6, row 3 shifts
        // by 2 + 4 = 6.
        const uint32_t group = (attribute >> ((column & 2) + 2 * (row & 2))) & 3;
        const uint32_t pattern = backgroundPatterns_ + 16u * ReadPicture(table + 32 * row + column) + (v & 7);
        const uint8_t low = ReadPicture(pattern);
        const uint8_t high = ReadPicture(pattern + 8);
        const int32_t left = 8 * i - fine;
        for (int32_t k = 0; k < 8; ++k) {
            const int32_t x = left + k;
            if (x < 0 || x >= kScreenWidth) continue;
            uint32_t u = PixelColour(low, high, k, false);
            if (u != 0) u += 4 * group;
            line[x] = (colours[u] & 0x00FFFFFF) | u << 24;
        }
        if (++column > 31) {
            column = 0;
            table = firstTable ^ 0x400;
        }
    }
}

void tVID_NES::DrawSpritesOnLine(std::span<const tSprite, 64> sprites, int32_t y, const uint32_t* colours,
                                 uint32_t* line) const {
    const int32_t height = tallSprites_ ? 16 : 8;
    // From 63 down, so entry 0 ends in front.
    for (int32_t k = 63; k >= 0; --k) {
        const tSprite& sprite = sprites[k];
        // A sprite's top line is Y + 1, so Y 238 shows one line and Y 239 none.
        if (sprite.Y >= kLastLine) continue;
        const int32_t j = y - (sprite.Y + 1);
        if (j < 0 || j >= height) continue;
        uint32_t tile = sprite.Tile;
        uint32_t base = spritePatterns_;
        if (tallSprites_) {
            // Bit 0 of a tall sprite's tile picks the pattern table: tile 0x43 uses tiles 0x42 and
            // 0x43 at 0x1000.
            base = 0x1000 * (tile & 1);
            tile &= 0xFE;
        }
        const uint32_t m = base + 16 * tile;
        const bool vertical = (sprite.Attributes & 0x80) != 0;
        uint32_t rowAddress = 0;
        if (!tallSprites_)
            rowAddress = vertical ? m + 7 - j : m + j;
        else if (j < 8)
            rowAddress = vertical ? m + 23 - j : m + j;
        else
            rowAddress = vertical ? m + 15 - j : m + j + 8;
        const uint8_t low = ReadPicture(rowAddress);
        const uint8_t high = ReadPicture(rowAddress + 8);
        const bool horizontal = (sprite.Attributes & 0x40) != 0;
        const bool behind = (sprite.Attributes & 0x20) != 0;
        const uint32_t* palette = colours + 0x10 + 4 * (sprite.Attributes & 3);
        for (int32_t p = 0; p < 8; ++p) {
            const int32_t x = sprite.X + p;
            if (x >= kScreenWidth) break;
            const uint32_t c = PixelColour(low, high, p, horizontal);
            if (c != 0 && (!behind || (line[x] >> 24) == 0)) line[x] = palette[c];
        }
    }
}

bool tVID_NES::Render(std::span<const uint32_t, kPaletteEntries> palette, uint32_t* const* rows) {
    std::array<uint32_t, 32> colours;
    for (uint32_t i = 0; i < colours.size(); ++i)
        colours[i] = palette[ReadPicture(kPaletteMemory + i) & 0x3F];
    // OAM and the palette are read once: a frame is drawn at one moment.
    std::array<tSprite, 64> sprites;
    for (uint32_t k = 0; k < sprites.size(); ++k) {
        const uint8_t i = static_cast<uint8_t>(4 * k);
        sprites[k] = {ReadOAM(i), ReadOAM(i + 1), ReadOAM(i + 2), ReadOAM(i + 3)};
    }
    bool modified = false;
    tLine line;
    for (int32_t y = 0; y < kScreenHeight; ++y) {
        if (backgroundHidden_)
            line.fill(fillColour_);
        else
            DrawBackgroundLine(y, colours.data(), line.data());
        if (!spritesHidden_) DrawSpritesOnLine(sprites, y, colours.data(), line.data());
        // The compound assignment does not short-circuit, so lines after the first changed one are
        // stored too.
        modified |= StoreVideoLine(line.data(), rows[y], kScreenWidth);
    }
    return modified;
}

} // namespace velmoran
