/*
 * Turns the bytes of a BMP into a top-down picture in stages. ReadLayout boils headers and palette
 * down to one tBmpLayout, and DecodeBmp then checks the sides, the pixel count and, for
 * uncompressed data, the length of the pixel block. After that either DecodeRows or DecodeRle
 * fills a local picture, which is moved to the caller on success. DecodeRows has no bounds checks
 * and depends on the ones made before it; DecodeRle checks the input as it goes, because the
 * length of its stream is not known beforehand.
 */
#include "gfx/NoxBmpReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <new>
#include <utility>

namespace velmoran {

namespace {

enum : uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6 };

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;    // OS/2 1.x: 16-bit sides, 3-byte palette entries
constexpr uint32_t kInfoHeaderSize = 40;    // BITMAPINFOHEADER
constexpr uint32_t kOs2InfoHeaderSize = 64; // OS/2 2.x, read as far as the Windows fields go

// Little-endian whatever the host: the bytes 34 12 give 0x1234. The caller must know that at + 1
// lies inside d.
uint16_t Get16(std::span<const uint8_t> d, size_t at) {
    return static_cast<uint16_t>(d[at] | d[at + 1] << 8);
}

uint32_t Get32(std::span<const uint8_t> d, size_t at) {
    // The casts come before the shifts because a byte promotes to signed int, where 0x80 << 24
    // would run into the sign bit.
    return static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8 |
           static_cast<uint32_t>(d[at + 2]) << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

// One colour channel of a bit-field pixel, widened or narrowed to 8 bits.
class tChannel {
public:
    explicit tChannel(uint32_t mask) : mask_(mask) {
        // An empty mask keeps bits_ at 0, which makes Extract answer 0; going on would shift by
        // 32, which is undefined. For 0x03E0, shift_ becomes 5 and bits_ 5.
        if (mask == 0) return;
        shift_ = std::countr_zero(mask);
        bits_ = std::bit_width(mask >> shift_);
    }

    uint32_t Extract(uint32_t pixel) const {
        if (bits_ == 0) return 0;
        const uint64_t value = (pixel & mask_) >> shift_;
        // Wide channels keep their top 8 bits, so a 10-bit 1023 becomes 1023 >> 2 = 255.
        if (bits_ >= 8) return static_cast<uint32_t>(value >> (bits_ - 8));
        const uint64_t maximum = (uint64_t{1} << bits_) - 1;
        // Scales to the full range with rounding: a 5-bit 16 gives (4080 + 15) / 31 = 132, and 31
        // gives exactly 255, which a plain shift by 3 would miss.
        return static_cast<uint32_t>((value * 255 + maximum / 2) / maximum);
    }

private:
    uint32_t mask_ = 0;
    int shift_ = 0;
    int bits_ = 0;
};

// Height holds the size alone, the direction is in bottomUp. The palette has 256 entries at any
// depth, so a whole byte can index it without a check.
struct tBmpLayout {
    int32_t width = 0;
    int32_t height = 0;
    bool bottomUp = true;
    uint32_t bitCount = 0;
    uint32_t compression = BI_RGB;
    std::array<uint32_t, 3> masks{}; // red, green, blue
    std::array<uint32_t, 256> palette{};
    uint32_t paletteCount = 0;
    size_t pixelStart = 0;
};

// Reads the headers and palette; false for anything unknown or cut short.
bool ReadLayout(std::span<const uint8_t> d, tBmpLayout& layout) {
    // Eighteen bytes are the file header plus the size field of the next header, which is read
    // before anything else is known. They also keep the subtraction below from wrapping.
    if (d.size() < kFileHeaderSize + 4 || d[0] != 'B' || d[1] != 'M') return false;
    const uint32_t offBits = Get32(d, 10);
    const uint32_t headerSize = Get32(d, kFileHeaderSize);
    if (headerSize > d.size() - kFileHeaderSize) return false;
    const size_t info = kFileHeaderSize;
    size_t paletteEntrySize = 4;
    uint32_t colorsUsed = 0;

    if (headerSize == kCoreHeaderSize) {
        layout.width = Get16(d, info + 4);
        layout.height = Get16(d, info + 6);
        layout.bitCount = Get16(d, info + 10);
        paletteEntrySize = 3;
    } else if (headerSize == kInfoHeaderSize || headerSize == 52 || headerSize == 56 ||
               headerSize == kOs2InfoHeaderSize || headerSize == 108 || headerSize == 124) {
        layout.width = static_cast<int32_t>(Get32(d, info + 4));
        const int32_t height = static_cast<int32_t>(Get32(d, info + 8));
        layout.bitCount = Get16(d, info + 14);
        layout.compression = Get32(d, info + 16);
        colorsUsed = Get32(d, info + 32);
        if (height < 0) {
            // INT32_MIN has no positive counterpart, so negating it would overflow.
            if (height == INT32_MIN) return false;
            layout.height = -height;
            layout.bottomUp = false;
        } else {
            layout.height = height;
        }
        // OS/2 2.x numbers its compressions differently beyond the RLE kinds.
        if (headerSize == kOs2InfoHeaderSize && layout.compression > BI_RLE4) return false;
    } else {
        return false;
    }

    // From here on cursor must not pass the end of d, or d.size() - cursor would wrap. The header
    // size was checked above, and the masks are checked when they are stepped over.
    size_t cursor = info + headerSize;
    switch (layout.compression) {
    case BI_RGB:
        // Default masks for pictures that bring none: five bits per channel at 16 bits, a byte per
        // channel at 32. The bits above them are ignored.
        if (layout.bitCount == 16) layout.masks = {0x7C00, 0x03E0, 0x001F};
        if (layout.bitCount == 32) layout.masks = {0xFF0000, 0x00FF00, 0x0000FF};
        if (layout.bitCount != 1 && layout.bitCount != 4 && layout.bitCount != 8 && layout.bitCount != 16 &&
            layout.bitCount != 24 && layout.bitCount != 32)
            return false;
        break;
    case BI_RLE8:
        // DecodeRle counts its rows from the bottom, so a top-down run-length picture is refused.
        if (layout.bitCount != 8 || !layout.bottomUp) return false;
        break;
    case BI_RLE4:
        if (layout.bitCount != 4 || !layout.bottomUp) return false;
        break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS: {
        if (layout.bitCount != 16 && layout.bitCount != 32) return false;
        // Newer headers hold the masks; the plain info header is followed by them.
        size_t masksAt = info + kInfoHeaderSize;
        if (headerSize == kInfoHeaderSize) {
            // The alpha form has a fourth mask, which is skipped but not read, since the result
            // carries no alpha.
            cursor += layout.compression == BI_ALPHABITFIELDS ? 16 : 12;
            if (cursor > d.size()) return false;
        } else if (headerSize < 52) {
            return false;
        }
        layout.masks = {Get32(d, masksAt), Get32(d, masksAt + 4), Get32(d, masksAt + 8)};
        break;
    }
    default: return false;
    }

    // Catches widths that turned negative in the cast as well as zero sides; the later casts to
    // size_t depend on it.
    if (layout.width <= 0 || layout.height <= 0) return false;

    if (layout.bitCount <= 8) {
        const uint32_t maxColors = 1u << layout.bitCount;
        // A count of 0, or one too large for the depth, means the full table. The offset may then
        // lower it: with a 40-byte header, cursor is 54, and an offBits of 118 leaves 64 bytes, so
        // 16 entries are read.
        layout.paletteCount = colorsUsed == 0 || colorsUsed > maxColors ? maxColors : colorsUsed;
        // Writers that leave the count 0 may still store fewer entries; the
        // pixel offset then tells how many there are.
        if (offBits > cursor)
            layout.paletteCount = std::min<uint32_t>(
                layout.paletteCount, static_cast<uint32_t>((offBits - cursor) / paletteEntrySize));
        // Indexes beyond a short palette read black; the entries present must be whole.
        const size_t available = (d.size() - cursor) / paletteEntrySize;
        if (available < layout.paletteCount) return false;
        for (uint32_t i = 0; i < layout.paletteCount; ++i) {
            const size_t at = cursor + i * paletteEntrySize;
            // Entries are stored blue, green, red; where there is a fourth byte it is ignored.
            layout.palette[i] =
                static_cast<uint32_t>(d[at + 2]) << 16 | static_cast<uint32_t>(d[at + 1]) << 8 | d[at];
        }
        cursor += layout.paletteCount * paletteEntrySize;
    }

    // Some writers leave the offset 0; the pixels then follow the palette.
    layout.pixelStart = offBits == 0 ? cursor : offBits;
    return layout.pixelStart <= d.size();
}

uint32_t MakePixel(const tChannel& red, const tChannel& green, const tChannel& blue, uint32_t pixel) {
    return red.Extract(pixel) << 16 | green.Extract(pixel) << 8 | blue.Extract(pixel);
}

// Needs rowSize x height bytes from pixelStart on, which DecodeBmp checks before the call.
void DecodeRows(std::span<const uint8_t> d, const tBmpLayout& layout, size_t rowSize, tNoxPicture& picture) {
    const tChannel red(layout.masks[0]), green(layout.masks[1]), blue(layout.masks[2]);
    for (int32_t fileRow = 0; fileRow < layout.height; ++fileRow) {
        const uint8_t* src = d.data() + layout.pixelStart + static_cast<size_t>(fileRow) * rowSize;
        // In a bottom-up picture 3 lines high, file row 0 goes to picture row 2.
        uint32_t* dst = picture.Row(layout.bottomUp ? layout.height - 1 - fileRow : fileRow);
        for (int32_t x = 0; x < layout.width; ++x) {
            switch (layout.bitCount) {
            // The leftmost pixel sits in the highest bits: x = 10 reads byte 1 shifted right by 5.
            // Likewise an even x takes the upper half of a 4-bit pair.
            case 1: dst[x] = layout.palette[src[x >> 3] >> (7 - (x & 7)) & 1]; break;
            case 4: dst[x] = layout.palette[src[x >> 1] >> (x & 1 ? 0 : 4) & 0x0F]; break;
            case 8: dst[x] = layout.palette[src[x]]; break;
            case 16: {
                const uint32_t pixel = static_cast<uint32_t>(src[2 * x] | src[2 * x + 1] << 8);
                dst[x] = MakePixel(red, green, blue, pixel);
                break;
            }
            case 24:
                dst[x] = static_cast<uint32_t>(src[3 * x + 2]) << 16 | src[3 * x + 1] << 8 | src[3 * x];
                break;
            case 32: {
                const uint32_t pixel =
                    static_cast<uint32_t>(src[4 * x]) | static_cast<uint32_t>(src[4 * x + 1]) << 8 |
                    static_cast<uint32_t>(src[4 * x + 2]) << 16 | static_cast<uint32_t>(src[4 * x + 3]) << 24;
                dst[x] = MakePixel(red, green, blue, pixel);
                break;
            }
            }
        }
    }
}

// RLE pictures run bottom-up. Pixels that the codes skip (end of line, end
// of picture, delta moves) keep black; runs past the right edge or the top
// are dropped. A stream that ends before every row was reached is cut short.
bool DecodeRle(std::span<const uint8_t> d, const tBmpLayout& layout, tNoxPicture& picture) {
    const bool fourBit = layout.compression == BI_RLE4;
    size_t at = layout.pixelStart;
    int64_t x = 0;
    int64_t y = 0; // counted from the bottom line
    auto put = [&](uint8_t index) {
        // x moves on even when the pixel is dropped, so an overlong run stays on its line until a
        // code moves it.
        if (x < layout.width && y < layout.height)
            picture.Row(static_cast<int32_t>(layout.height - 1 - y))[x] = layout.palette[index];
        ++x;
    };

    while (y < layout.height) {
        if (d.size() - at < 2) return false;
        const uint8_t count = d[at];
        const uint8_t code = d[at + 1];
        at += 2;
        if (count != 0) {
            // At 4 bits the two halves of code alternate: count 5 with code 0x12 gives 1, 2, 1, 2,
            // 1.
            for (int i = 0; i < count; ++i) put(fourBit ? (i & 1 ? code & 0x0F : code >> 4) : code);
        } else if (code == 0) {
            x = 0;
            ++y;
        } else if (code == 1) {
            // The end code counts as success even with rows left over, unlike running out of
            // bytes.
            break;
        } else if (code == 2) {
            if (d.size() - at < 2) return false;
            x += d[at];
            y += d[at + 1];
            at += 2;
        } else {
            // A literal run, padded to a whole 16-bit word.
            const size_t bytes = fourBit ? (code + 1u) / 2 : code;
            // Five 4-bit pixels take 3 bytes and are padded to 4.
            const size_t padded = (bytes + 1) & ~size_t{1};
            if (d.size() - at < bytes) return false;
            for (int i = 0; i < code; ++i)
                put(fourBit ? (i & 1 ? d[at + i / 2] & 0x0F : d[at + i / 2] >> 4) : d[at + i]);
            // If the pad byte is missing, at stops at the end of d; one step further and d.size()
            // - at would wrap in the next check.
            at += std::min(padded, d.size() - at);
        }
    }
    return true;
}

} // namespace

bool DecodeBmp(std::span<const uint8_t> data, tNoxPicture& picture, int64_t maxPixels) {
    picture = {};
    tBmpLayout layout;
    if (!ReadLayout(data, layout)) return false;
    if (layout.width > kMaxBitmapSide || layout.height > kMaxBitmapSide ||
        int64_t{layout.width} * layout.height > maxPixels)
        return false;

    const bool runLength = layout.compression == BI_RLE8 || layout.compression == BI_RLE4;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, and 151 / 32 * 4 gives 16
    // bytes.
    const size_t rowSize = (static_cast<size_t>(layout.width) * layout.bitCount + 31) / 32 * 4;
    if (!runLength && rowSize * static_cast<size_t>(layout.height) > data.size() - layout.pixelStart)
        return false;

    tNoxPicture decoded;
    try {
        // The zero fill is the black that DecodeRle leaves wherever its codes skip pixels.
        decoded.Pixels.assign(static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    decoded.Width = layout.width;
    decoded.Height = layout.height;
    if (runLength) {
        if (!DecodeRle(data, layout, decoded)) return false;
    } else {
        DecodeRows(data, layout, rowSize, decoded);
    }
    picture = std::move(decoded);
    return true;
}

} // namespace velmoran
