// The VGA's picture: text with the built-in font and the cursor, the CGA
// 4- and 2-colour modes, the 16-colour planar modes and the 256-colour
// modes, drawn into the frame's rows. Every path but the planar one stores
// only pixels that differ, so an unchanged screen leaves the picture
// untouched. Every read wraps within video memory (plane groups within
// 64 K), whatever the start address and line offset.
#include "chips/video/VID_VGA.h"

#include "chips/video/PCFont.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velmoran {

namespace {

// Stores Colour at Pixel when it differs.
inline void Store(uint32_t& pixel, uint32_t colour, bool& modified) {
    // The flag is set but never cleared here, so one flag gathers the result of a whole frame.
    if (pixel != colour) {
        pixel = colour;
        modified = true;
    }
}

// Byte i of entry b is bit 7 - i of b: the eight pixels of one plane byte,
// leftmost first, each 0 or 1.
constexpr std::array<uint64_t, 256> kPlaneSpread = [] {
    std::array<uint64_t, 256> table{};
    // Bit 7 lands in byte 0: entry 0x81 is 0x0100000000000001, the first and last pixel.
    for (uint32_t b = 0; b < table.size(); ++b)
        for (uint32_t i = 0; i < 8; ++i)
            if (b & (0x80u >> i)) table[b] |= uint64_t{1} << (8 * i);
    return table;
}();

// The colour indexes of eight pixels from the four plane bytes of a group.
inline uint64_t PlanarIndexes(uint32_t group) {
    // Each byte holds 0 or 1 before its shift, so no plane's bit can spill into the next pixel.
    // Group 0x80000080 sets planes 0 and 3 of the leftmost pixel, giving index 9.
    return kPlaneSpread[group & 0xFF] | kPlaneSpread[group >> 8 & 0xFF] << 1 |
           kPlaneSpread[group >> 16 & 0xFF] << 2 | kPlaneSpread[group >> 24] << 3;
}

} // namespace

// Turns the compare line into a picture row, halving it under double scan: 399 becomes (400 >> 1)
// - 1 = 199. A compare line of 0 then gives -1, which no row equals, so no split occurs.
int32_t tVID_VGA::SplitRow() const { return doubleScan_ ? ((lineCompare_ + 1) >> 1) - 1 : lineCompare_; }

// Runs one render: cursor blink, frame preparation, then drawing by mode number. It answers false
// only when PrepareFrame does; a missing or too small picture still answers true with nothing
// drawn, as the drawing routines count on rows of the full geometry.
bool tVID_VGA::UpdateBitmap(tVideoFrame& frame, const uint8_t* upperFont) {
    if (flavour_.BlinkingCursor) UpdateCursorBlink();
    const bool refresh = flavour_.ColoursEveryRender || paletteChanged_;
    if (!PrepareFrame(frame, refresh, flavour_.GreyScale && greyScale_)) return false;
    tNoxGDI32Bitmap* picture = frame.Picture();
    if (picture == nullptr || picture->Width() < geometry_.Width || picture->Height() < geometry_.Height)
        return true;
    bool modified = false;
    switch (geometry_.ModeNumber) {
    case 0:
    case 1:
    case 2:
    case 3: DrawText(picture->Rows(), upperFont, modified); break;
    case 4:
    case 5:
    case 6: DrawCGA(picture->Rows(), modified); break;
    case 0x0D:
    case 0x0E:
    case 0x12: DrawPlanar(picture->Rows(), modified); break;
    case 0x10: DrawEGA350(picture->Rows(), modified); break;
    case 0x13:
    case 0x93: DrawPacked(picture->Rows(), modified); break;
    default: break;
    }
    if (modified) picture->Modified = true;
    return true;
}

void tVID_VGA::DrawText(uint32_t* const* rows, const uint8_t* upperFont, bool& modified) {
    const tVideoGeometry& g = geometry_;
    const uint32_t start = 2u * startAddress_;
    const bool backgroundBit3Masked = modeControl_ & 0x20;
    const int32_t cellHeight = g.CellHeight;
    // A glyph byte has 8 bits, so a wider cell takes only its first 8 columns from it.
    const int32_t cellWidth = std::min<int32_t>(g.CellWidth, 8);
    for (int32_t row = 0; row < g.Rows; ++row) {
        for (int32_t column = 0; column < g.Columns; ++column) {
            const uint32_t cell = start + 2u * (static_cast<uint32_t>(row) * g.Columns + column);
            const uint8_t code = Byte(cell);
            const uint8_t attribute = Byte(cell + 1);
            const uint32_t foreground = effectiveColors_[attribute & 0x0F];
            // With bit 3 masked, attribute 0x9F takes background 1; otherwise it takes background
            // 9.
            const uint32_t background =
                effectiveColors_[backgroundBit3Masked ? (attribute & 0x70) >> 4 : attribute >> 4];
            const uint8_t* glyph = code >= 128 && upperFont != nullptr
                                       ? upperFont + (code - 128) * kPCFontGlyphBytes
                                       : &kPCFont[code * kPCFontGlyphBytes];
            const int32_t x0 = g.CellWidth * column;
            for (int32_t line = 0; line < cellHeight; ++line) {
                const int32_t y = 8 * row + line;
                if (y >= g.Height) break;
                const uint8_t bits = glyph[line & 7];
                uint32_t* out = rows[y];
                for (int32_t j = 0; j < cellWidth && x0 + j < g.Width; ++j)
                    Store(out[x0 + j], (bits >> j) & 1 ? foreground : background, modified);
            }
        }
    }
    // The cursor, over its cell, while its phase shows it.
    if (cursorFlag_ != 1 || g.Columns == 0 || g.RowBytes == 0 || g.CellBytes == 0) return;
    uint32_t first = crtcRegs_[10] & 0x1F;
    uint32_t last = crtcRegs_[11] & 0x1F;
    const uint32_t limit = 2u * g.CellHeight;
    if (first >= limit || first > last || last >= limit) return;
    const uint32_t location = crtcRegs_[14] * 256u + crtcRegs_[15];
    // The location counts cells from the beginning of memory, not from the screen start. With 80
    // columns of 2 bytes and 160-byte rows, location 85 is address 170: row 1, column 5 when start
    // is 0.
    const uint32_t address = location / g.Columns * g.RowBytes + location % g.Columns * g.CellBytes;
    // Has to come before the subtractions, which are unsigned and would wrap for an address before
    // start.
    if (address < start || address >= start + g.Rows * g.RowBytes) return;
    const uint32_t row = (address - start) / g.RowBytes;
    const uint32_t column = (address - start) % g.RowBytes / g.CellBytes;
    if (row >= g.Rows || column >= g.Columns) return;
    first = std::min<uint32_t>(first, g.CellHeight - 1u);
    last = std::min<uint32_t>(last, g.CellHeight - 1u);
    const uint32_t colour = effectiveColors_[Byte(address + 1) & 0x0F];
    for (uint32_t line = first; line <= last; ++line) {
        const uint32_t y = 8 * row + line;
        if (y >= g.Height) break;
        for (uint32_t j = 0; j < g.CellWidth; ++j) {
            const uint32_t x = g.CellWidth * column + j;
            if (x < g.Width) Store(rows[y][x], colour, modified);
        }
    }
}

void tVID_VGA::DrawCGA(uint32_t* const* rows, bool& modified) {
    const tVideoGeometry& g = geometry_;
    const int32_t bits = g.ModeNumber == 6 ? 1 : 2;
    const int32_t perByte = 8 / bits;
    const uint32_t mask = (1u << bits) - 1;
    const int32_t bytesPerRow = g.Width / perByte;
    uint32_t p = static_cast<uint32_t>(startAddress_) * startMultiplier_;
    for (int32_t k = 0; k < g.Height / 2; ++k) {
        for (int32_t half = 0; half < 2; ++half) {
            uint32_t* out = rows[2 * k + half];
            // Even rows come from one bank and odd rows from 0x2000 bytes further on, so p moves
            // by LineOffset once per pair of rows.
            const uint32_t source = p + (half != 0 ? 0x2000 : 0);
            for (int32_t i = 0; i < bytesPerRow; ++i) {
                // The leftmost pixel sits in the top bits: 0xE4 at 2 bits a pixel gives 3, 2, 1,
                // 0.
                const uint8_t packed = Byte(source + i);
                for (int32_t j = 0; j < perByte; ++j)
                    Store(out[i * perByte + j], effectiveColors_[(packed >> (8 - bits * (j + 1))) & mask],
                          modified);
            }
        }
        p += g.LineOffset;
    }
}

void tVID_VGA::DrawPlanar(uint32_t* const* rows, bool& modified) {
    const tVideoGeometry& g = geometry_;
    const int32_t split = SplitRow();
    // Keeps 8 * groups within the picture's width when the column count asks for more.
    const int32_t groups = std::min<int32_t>(g.Columns, g.Width / 8);
    const uint32_t panning = pelPanning_;
    if (panning > 8) {
        // Panned past the whole next group: nothing but colour index 0.
        for (int32_t y = 0; y < g.Height; ++y) std::fill_n(rows[y], 8 * groups, effectiveColors_[0]);
        modified = true;
        return;
    }
    uint32_t q = startAddress_;
    for (int32_t y = 0; y < g.Height; ++y) {
        // Row split is the first drawn from address 0, and the rows below it go on from there.
        if (y == split) q = 0;
        uint32_t* out = rows[y];
        for (int32_t c = 0; c < groups; ++c) {
            uint32_t group = PlaneGroup(q + c);
            if (panning != 0) {
                const uint32_t next = PlaneGroup(q + c + 1);
                uint32_t shifted = 0;
                for (uint32_t plane = 0; plane < 32; plane += 8) {
                    // Joins each plane's byte with its right-hand neighbour and takes 8 bits from
                    // the pair: panning 3 drops the 3 leftmost pixels and brings in 3 of the next
                    // group, and 8 shows the next group alone.
                    const uint32_t pair = (group >> plane & 0xFF) << 8 | (next >> plane & 0xFF);
                    shifted |= (pair >> (8 - panning) & 0xFF) << plane;
                }
                group = shifted;
            }
            const uint64_t indexes = PlanarIndexes(group);
            for (int32_t i = 0; i < 8; ++i) out[8 * c + i] = effectiveColors_[indexes >> (8 * i) & 0x0F];
        }
        q += g.LineOffset;
    }
    modified = true;
}

void tVID_VGA::DrawEGA350(uint32_t* const* rows, bool& modified) {
    const tVideoGeometry& g = geometry_;
    const int32_t split = SplitRow();
    const int32_t groups = std::min<int32_t>(g.Columns, g.Width / 8);
    // Here p counts bytes, four to a group, which is why rows step by 4 * LineOffset while
    // DrawPlanar steps in whole groups. No pixel panning is applied.
    uint32_t p = static_cast<uint32_t>(startAddress_) * startMultiplier_;
    for (int32_t y = 0; y < g.Height; ++y) {
        if (y == split) p = 0;
        uint32_t* out = rows[y];
        for (int32_t c = 0; c < groups; ++c) {
            uint32_t group = 0;
            for (uint32_t plane = 0; plane < 4; ++plane)
                group |= uint32_t{Byte(p + 4u * c + plane)} << (8 * plane);
            const uint64_t indexes = PlanarIndexes(group);
            for (int32_t i = 0; i < 8; ++i)
                Store(out[8 * c + i], effectiveColors_[indexes >> (8 * i) & 0x0F], modified);
        }
        p += 4 * g.LineOffset;
    }
}

void tVID_VGA::DrawPacked(uint32_t* const* rows, bool& modified) {
    const tVideoGeometry& g = geometry_;
    uint32_t offset = g.LineOffset;
    // This changes the member itself, so SplitRow and later draws see it cleared too.
    if (offset >= 80 && offset < 100) doubleScan_ = false;
    // The row length is brought to at least Width by powers of two: 40 becomes 320 for a 320-pixel
    // row, and 50 becomes 400. Zero is replaced first, as doubling it would never end.
    if (offset == 0) offset = g.Width;
    while (offset > g.Width) offset /= 2;
    while (offset < g.Width) offset *= 2;
    uint32_t step = 1;
    if (doubleScan_) {
        // Applied after the scaling, which would otherwise halve it away again. Pixels then lie 4
        // bytes apart, so a 320-byte row length becomes 1280.
        offset *= 4;
        step = 4;
    }
    uint32_t rowStart = static_cast<uint32_t>(startAddress_) * startMultiplier_ + pelPanning_ / 2;
    // Compare until the first difference; past it the picture is new, and
    // storing beats comparing.
    bool comparing = !modified;
    for (int32_t y = 0; y < g.Height; ++y) {
        uint32_t* out = rows[y];
        uint32_t source = rowStart;
        for (int32_t x = 0; x < g.Width; ++x, source += step) {
            const uint32_t colour = effectiveColors_[Byte(source)];
            if (comparing) {
                if (out[x] == colour) continue;
                comparing = false;
            }
            out[x] = colour;
        }
        rowStart += offset;
    }
    // Still comparing means no pixel differed and nothing was stored, so the flag stays as it was.
    if (!comparing) modified = true;
}

} // namespace velmoran
