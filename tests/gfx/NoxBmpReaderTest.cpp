/*
 * Feeds BMP files built in memory to DecodeBmp and compares the pixels, which must come out as
 * 0xRRGGBB with the top line first whatever the file's depth, row order or packing. Several depths
 * encode the same 2 x 2 picture, so one helper can judge them all. The refusal tests start from
 * valid input and spoil it, and check that nothing of a failed decode remains in the caller's
 * picture. The last test covers the pixel limit a caller may pass.
 */
#include "gfx/NoxBmpReader.h"

#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace velmoran;
using velmoran::test::MakeBmp;
using velmoran::test::tBmpSpec;

namespace {

// The 2 x 2 picture every depth below encodes: red, green on the top line,
// blue, white below.
constexpr uint32_t kTopLeft = 0xFF0000, kTopRight = 0x00FF00, kBottomLeft = 0x0000FF, kBottomRight = 0xFFFFFF;

void ExpectTwoByTwo(const std::vector<uint8_t>& file) {
    tNoxPicture picture;
    // Stops only this helper on failure, which saves the comparisons below from judging an
    // undecoded picture.
    ASSERT_TRUE(DecodeBmp(file, picture));
    EXPECT_EQ(picture.Width, 2);
    EXPECT_EQ(picture.Height, 2);
    EXPECT_EQ(picture.Pixels, (std::vector<uint32_t>{kTopLeft, kTopRight, kBottomLeft, kBottomRight}));
}

tBmpSpec TwentyFourBitBottomUp() {
    tBmpSpec spec;
    // Bottom line first, each row padded from 6 to 8 bytes; pixels are B, G, R.
    spec.pixelBytes = {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, /**/ 0, 0, 0xFF, 0, 0xFF, 0, 0, 0};
    return spec;
}

// A copy of file with a little-endian field of `bytes` bytes replaced.
std::vector<uint8_t> Patched(std::vector<uint8_t> file, size_t at, uint32_t value, int bytes) {
    // The lowest byte goes first: 100000 = 0x000186A0 is stored as A0 86 01 00. An offset outside
    // the file throws through at() instead of writing past the end.
    for (int i = 0; i < bytes; ++i) file.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
    return file;
}

} // namespace

TEST(DecodeBmp, TwentyFourBitBottomUpLoadsTopLineFirst) { ExpectTwoByTwo(MakeBmp(TwentyFourBitBottomUp())); }

TEST(DecodeBmp, TopDownRowsKeepTheirOrder) {
    tBmpSpec spec;
    // A negative height marks rows stored top line first, so the same two rows as in the bottom-up
    // file appear here in swapped order.
    spec.height = -2;
    spec.pixelBytes = {0, 0, 0xFF, 0, 0xFF, 0, 0, 0, /**/ 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0};
    ExpectTwoByTwo(MakeBmp(spec));
}

TEST(DecodeBmp, ThirtyTwoBitDropsTheFourthByte) {
    tBmpSpec spec;
    spec.bitCount = 32;
    // The fourth byte is non-zero so it would show in the result if it were kept. Two four-byte
    // pixels fill a row exactly, so there is no padding.
    spec.pixelBytes = {0xFF, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0x80, /**/ 0, 0, 0xFF, 0x80, 0, 0xFF, 0, 0x80};
    ExpectTwoByTwo(MakeBmp(spec));
}

TEST(DecodeBmp, EightBitPalette) {
    tBmpSpec spec;
    spec.bitCount = 8;
    // Entry 0 is not used by any pixel; an index off by one would pull in its black or shift the
    // colours.
    spec.palette = {0, kTopLeft, kTopRight, kBottomLeft, kBottomRight};
    spec.colorsUsed = 5;
    spec.pixelBytes = {3, 4, 0, 0, /**/ 1, 2, 0, 0};
    ExpectTwoByTwo(MakeBmp(spec));
}

TEST(DecodeBmp, IndexBeyondAShortPaletteReadsBlack) {
    tBmpSpec spec;
    spec.bitCount = 8;
    spec.palette = {kTopLeft, kTopRight};
    spec.colorsUsed = 2;
    // The top line, stored last, uses entries 0 and 1. Index 200 on the bottom line lies beyond
    // the two entries and must give 0 without reading outside the palette or failing the file.
    spec.pixelBytes = {1, 200, 0, 0, /**/ 0, 1, 0, 0};
    tNoxPicture picture;
    ASSERT_TRUE(DecodeBmp(MakeBmp(spec), picture));
    EXPECT_EQ(picture.Pixels, (std::vector<uint32_t>{kTopLeft, kTopRight, kTopRight, 0}));
}

TEST(DecodeBmp, OneAndFourBitPixelsStartAtTheHighBits) {
    tBmpSpec one;
    one.width = 3;
    one.height = 1;
    one.bitCount = 1;
    one.palette = {0x000000, 0xFFFFFF};
    // The three highest bits 1, 0, 1 are the pixels from left to right; the five bits below them
    // and the other three bytes are padding.
    one.pixelBytes = {0b1010'0000, 0, 0, 0};
    tNoxPicture picture;
    ASSERT_TRUE(DecodeBmp(MakeBmp(one), picture));
    EXPECT_EQ(picture.Pixels, (std::vector<uint32_t>{0xFFFFFF, 0, 0xFFFFFF}));

    tBmpSpec four = one;
    four.bitCount = 4;
    four.palette = {0, kTopLeft, kTopRight, kBottomLeft};
    // The high half of each byte comes first, giving indexes 1, 2, 3; the last half byte lies
    // beyond the width of 3 and is ignored.
    four.pixelBytes = {0x12, 0x30, 0, 0};
    ASSERT_TRUE(DecodeBmp(MakeBmp(four), picture));
    EXPECT_EQ(picture.Pixels, (std::vector<uint32_t>{kTopLeft, kTopRight, kBottomLeft}));
}

TEST(DecodeBmp, SixteenBitWidensFiveAndSixBitChannels) {
    tBmpSpec rgb555;
    rgb555.width = 2;
    rgb555.height = 1;
    rgb555.bitCount = 16;
    rgb555.pixelBytes = {0x00, 0x7C, 0x1F, 0x00}; // $7C00 red, $001F blue
    tNoxPicture picture;
    ASSERT_TRUE(DecodeBmp(MakeBmp(rgb555), picture));
    // A full five-bit channel, 31, must reach 255 and not 248, which a plain shift by three would
    // give.
    EXPECT_EQ(picture.Pixels, (std::vector<uint32_t>{0xFF0000, 0x0000FF}));

    tBmpSpec rgb565 = rgb555;
    rgb565.compression = 3;
    rgb565.masks = {0xF800, 0x07E0, 0x001F};
    rgb565.pixelBytes = {0xE0, 0x07, 0x20, 0x00}; // $07E0 full green, $0020 green 1 of 63
    ASSERT_TRUE(DecodeBmp(MakeBmp(rgb565), picture));
    // Green 1 of 63 widens to 4, and 63 widens to 255, so both ends of the six-bit range are
    // covered.
    EXPECT_EQ(picture.Pixels, (std::vector<uint32_t>{0x00FF00, 0x000400}));
}

TEST(DecodeBmp, ThirtyTwoBitFieldsTakeTheirMasks) {
    tBmpSpec spec;
    spec.width = 1;
    spec.height = 1;
    spec.bitCount = 32;
    spec.compression = 3;
    // Read as a little-endian number the pixel is 0x44332211, so these masks pick red 0x11, green
    // 0x22 and blue 0x33. No mask covers the top byte, which is dropped. The order is the reverse
    // of the plain 32-bit layout, so ignoring the masks would give 0x332211.
    spec.masks = {0x000000FF, 0x0000FF00, 0x00FF0000}; // R, G, B in byte order
    spec.pixelBytes = {0x11, 0x22, 0x33, 0x44};
    tNoxPicture picture;
    ASSERT_TRUE(DecodeBmp(MakeBmp(spec), picture));
    EXPECT_EQ(picture.Pixels, (std::vector<uint32_t>{0x112233}));
}

TEST(DecodeBmp, Os2CoreHeader) {
    // The pixels start at 26, right after the 14-byte file header and the 12-byte core header. The
    // file size field is left at zero and must not be held against the file.
    std::vector<uint8_t> file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0};
    // This older header holds width, height, planes and depth as 16-bit values, so its fields sit
    // at other offsets than in the 40-byte header.
    for (uint8_t b : {12, 0, 0, 0, 2, 0, 2, 0, 1, 0, 24, 0}) file.push_back(b);
    const auto pixels = TwentyFourBitBottomUp().pixelBytes;
    file.insert(file.end(), pixels.begin(), pixels.end());
    ExpectTwoByTwo(file);
}

TEST(DecodeBmp, RunLengthEncodedPictures) {
    tBmpSpec rle8;
    rle8.width = 4;
    rle8.height = 3;
    rle8.bitCount = 8;
    rle8.compression = 1;
    rle8.palette = {0, kTopLeft, kTopRight, kBottomLeft};
    // Bottom line: a run of 4 x index 3. Next: delta (1, 0), literal 1 2 1
    // (padded). Top line: a run of 2 x index 1, then end of picture.
    rle8.pixelBytes = {4, 3, 0, 0, /**/ 0, 2, 1, 0, 0, 3, 1, 2, 1, 0, 0, 0, /**/ 2, 1, 0, 1};
    tNoxPicture picture;
    ASSERT_TRUE(DecodeBmp(MakeBmp(rle8), picture));
    // Lines are decoded bottom-up but compared top-down. Pixels that no code writes, the end of
    // the top line and the one skipped by the delta, must read 0.
    EXPECT_EQ(picture.Pixels, (std::vector<uint32_t>{kTopLeft, kTopLeft, 0, 0,         //
                                                     0, kTopLeft, kTopRight, kTopLeft, //
                                                     kBottomLeft, kBottomLeft, kBottomLeft, kBottomLeft}));

    tBmpSpec rle4 = rle8;
    rle4.height = 1;
    rle4.compression = 2;
    rle4.bitCount = 4;
    // A run of 3 alternating 1, 2; a literal of three 3s, two of them past
    // the right edge; end of picture.
    rle4.pixelBytes = {3, 0x12, 0, 3, 0x33, 0x30, 0, 1};
    ASSERT_TRUE(DecodeBmp(MakeBmp(rle4), picture));
    // The run fills columns 0 to 2 and the first literal pixel fills column 3. The surplus two are
    // dropped rather than wrapped or refused, and decoding goes on to the end mark.
    EXPECT_EQ(picture.Pixels, (std::vector<uint32_t>{kTopLeft, kTopRight, kTopLeft, kBottomLeft}));
}

TEST(DecodeBmp, RefusesMalformedFiles) {
    const std::vector<uint8_t> good = MakeBmp(TwentyFourBitBottomUp());
    // The file header puts the pixel offset at 10; the picture header then has its own size at 14,
    // width at 18, height at 22, depth at 28 and compression at 30.
    auto patched32 = [&](size_t at, uint32_t value) { return Patched(good, at, value, 4); };
    auto patched16 = [&](size_t at, uint16_t value) { return Patched(good, at, value, 2); };
    const std::string text = "This is a plain text file, not a picture.\n";

    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    // The height 0x80000000 has no positive counterpart in 32 bits, so it must be refused before
    // its sign is flipped. A header size of 124 would end at byte 138, while the whole file has 14
    // + 40 + 16 = 70.
    const Case cases[] = {
        {"empty", {}},
        {"text", std::vector<uint8_t>(text.begin(), text.end())},
        {"signature only", {'B', 'M'}},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
        {"last pixel byte missing", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"width 0", patched32(18, 0)},
        {"height 0", patched32(22, 0)},
        {"negative width", patched32(18, 0xFFFFFFFE)},
        {"absurd width", patched32(18, 100000)},
        {"absurd height", patched32(22, 0x7FFFFFFF)},
        {"most negative height", patched32(22, 0x80000000)},
        {"side just over the limit", patched32(18, kMaxBitmapSide + 1)},
        {"2-bit depth", patched16(28, 2)},
        {"64-bit depth", patched16(28, 64)},
        {"depth 0", patched16(28, 0)},
        {"JPEG inside", patched32(30, 4)},
        {"PNG inside", patched32(30, 5)},
        {"RLE8 on 24-bit", patched32(30, 1)},
        {"unknown header size", patched32(14, 41)},
        {"header larger than file", patched32(14, 124)},
        {"pixel offset past the end", patched32(10, 0x10000)},
    };
    for (const Case& t : cases) {
        tNoxPicture picture;
        // A leftover value the decoder must reset, showing that a refusal clears the caller's
        // picture.
        picture.Width = 7;
        EXPECT_FALSE(DecodeBmp(t.file, picture)) << t.what;
        EXPECT_TRUE(picture.Pixels.empty()) << t.what;
        EXPECT_EQ(picture.Width, 0) << t.what;
    }
}

TEST(DecodeBmp, RefusesBrokenPalettesAndRunLengths) {
    tBmpSpec palette;
    palette.bitCount = 8;
    palette.colorsUsed = 256; // promises more entries than the file holds
    palette.palette = {1, 2};
    palette.pixelBytes = {0, 1, 0, 0, 0, 1, 0, 0};
    std::vector<uint8_t> file = MakeBmp(palette);
    // The promised 256 entries would need 1024 bytes, but only 8 remain.
    file.resize(14 + 40 + 8); // header and the two entries, then the end

    tBmpSpec topDownRle;
    // Run-length data has to be bottom-up, so a negative height is refused although the data is a
    // proper end mark.
    topDownRle.height = -2;
    topDownRle.bitCount = 8;
    topDownRle.compression = 1;
    topDownRle.palette = {1};
    topDownRle.pixelBytes = {0, 1};

    tBmpSpec cutRle = topDownRle;
    // Positive again, so what is refused here is the data: it stops after one line with no end
    // mark.
    cutRle.height = 2;
    cutRle.pixelBytes = {2, 0, 0, 0}; // one line, then the data ends

    tBmpSpec cutLiteral = cutRle;
    cutLiteral.pixelBytes = {0, 5, 1, 2}; // a literal of 5 with 2 bytes left

    for (const auto& bad : {file, MakeBmp(topDownRle), MakeBmp(cutRle), MakeBmp(cutLiteral)}) {
        tNoxPicture picture;
        EXPECT_FALSE(DecodeBmp(bad, picture));
    }
}

TEST(DecodeBmp, RunLengthPictureCannotOutgrowTheCallersLimit) {
    tBmpSpec spec;
    spec.width = 16384;
    spec.height = 16384;
    spec.bitCount = 8;
    spec.compression = 1;
    spec.palette = {1};
    // An end mark alone is complete data, so only the size is left to object to: 16384 x 16384 is
    // 268,435,456 pixels of four bytes each. The limit must be checked before that memory is
    // requested.
    spec.pixelBytes = {0, 1}; // a few bytes that claim a gigabyte of pixels
    tNoxPicture picture;
    EXPECT_FALSE(DecodeBmp(MakeBmp(spec), picture, 1 << 20));

    spec.width = 1024;
    spec.height = 1024;
    // 1024 x 1024 equals 1 << 20 exactly, so the limit counts pixels, not bytes, and includes its
    // own value.
    EXPECT_TRUE(DecodeBmp(MakeBmp(spec), picture, 1 << 20));
    EXPECT_EQ(picture.Pixels.size(), 1u << 20);
}
