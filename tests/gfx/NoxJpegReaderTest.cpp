/*
 * Checks the JPEG decoder on files that MakeJpeg encodes from known pixels. Good files must come
 * back with the right size, the colours in their places and the top byte clear. Damaged, oversized
 * and four-component files must be refused and leave the picture empty. Since JPEG loses detail,
 * colours are compared within a tolerance, not exactly.
 */
#include "gfx/NoxJpegReader.h"

#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace velmoran;
using velmoran::test::MakeJpeg;

namespace {

// 16 x 16 in four 8 x 8 quadrants, one per JPEG block, so that no block
// mixes colours: red, green on top, blue, white below.
constexpr int kSide = 16;
// Indexed by (y / 8) * 2 + x / 8, so pixel (12, 4) takes entry 1, green.
constexpr uint32_t kQuadrants[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

std::vector<uint32_t> QuadrantPixels() {
    std::vector<uint32_t> pixels(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) pixels[y * kSide + x] = kQuadrants[(y / 8) * 2 + x / 8];
    return pixels;
}

// The decoder may be a few steps off in each channel; the top byte must be 0.
void ExpectColorNear(uint32_t actual, uint32_t expected, const std::string& where) {
    EXPECT_EQ(actual >> 24, 0u) << where;
    // Channels are compared one by one, since a small error in red would look huge in the packed
    // number.
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>(actual >> shift & 0xFF);
        const int e = static_cast<int>(expected >> shift & 0xFF);
        EXPECT_LE(std::abs(a - e), 8) << where << std::hex << ": got " << actual << ", want " << expected;
    }
}

} // namespace

TEST(DecodeJpeg, ColourQuadrantsKeepTheirPlaces) {
    tNoxPicture picture;
    ASSERT_TRUE(DecodeJpeg(MakeJpeg(kSide, kSide, QuadrantPixels()), picture));
    ASSERT_EQ(picture.Width, kSide);
    ASSERT_EQ(picture.Height, kSide);
    for (int q = 0; q < 4; ++q) {
        // Samples near the middle of a quadrant: q = 3 gives (12, 12), away from the edges between
        // colours.
        const int x = (q % 2) * 8 + 4, y = (q / 2) * 8 + 4;
        ExpectColorNear(picture.Row(y)[x], kQuadrants[q], "quadrant " + std::to_string(q) + " ");
    }
}

TEST(DecodeJpeg, GreyPictureWidensToEqualChannels) {
    std::vector<uint32_t> pixels(8 * 8);
    for (int i = 0; i < 64; ++i) pixels[i] = i < 32 ? 0x20 : 0xD0; // top half dark
    tNoxPicture picture;
    ASSERT_TRUE(DecodeJpeg(MakeJpeg(8, 8, pixels, 1), picture));
    const uint32_t top = picture.Row(1)[3], bottom = picture.Row(6)[3];
    EXPECT_EQ(top & 0xFF, top >> 8 & 0xFF);
    EXPECT_EQ(top & 0xFF, top >> 16 & 0xFF);
    // The sharp edge lies inside one 8 x 8 block and may blur, so the limits leave wide room
    // around 0x20 and 0xD0.
    EXPECT_LT(top & 0xFF, 0x50u);
    EXPECT_GT(bottom & 0xFF, 0xA0u);
}

TEST(DecodeJpeg, RefusesBrokenAndOversizedFiles) {
    const std::vector<uint8_t> good = MakeJpeg(kSide, kSide, QuadrantPixels());
    // Offset of the two height bytes in the frame header. JPEG stores them high byte first, so
    // withHeight(20000), which is 0x4E20, writes 0x4E and then 0x20.
    const size_t heightAt = velmoran::test::JpegFrameHeightOffset(good);
    auto withHeight = [&](uint16_t height) {
        std::vector<uint8_t> file = good;
        file[heightAt] = static_cast<uint8_t>(height >> 8);
        file[heightAt + 1] = static_cast<uint8_t>(height);
        return file;
    };
    std::vector<uint8_t> garbage = {0xFF, 0xD8};
    // A fixed formula instead of random bytes, so that a failure repeats on the next run.
    for (int i = 0; i < 200; ++i) garbage.push_back(static_cast<uint8_t>(i * 37 + 11));
    const std::string text = "JFIF? no, just words.";

    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    // The height cases change only the header of an otherwise good file, and the scan case drops
    // its last quarter, so each reaches a different stage of decoding.
    const Case cases[] = {
        {"empty", {}},
        {"text", std::vector<uint8_t>(text.begin(), text.end())},
        {"start marker only", {0xFF, 0xD8}},
        {"garbage after the start marker", garbage},
        {"cut after the headers", std::vector<uint8_t>(good.begin(), good.begin() + heightAt + 20)},
        {"cut in the middle of the scan", std::vector<uint8_t>(good.begin(), good.end() - good.size() / 4)},
        {"height over the side limit", withHeight(20000)},
        {"height 0", withHeight(0)},
        {"CMYK", MakeJpeg(8, 8, std::vector<uint32_t>(64, 0x10203040), 4)},
    };
    for (const Case& t : cases) {
        // A fresh picture per case, so that the checks for emptiness see what this call left
        // behind.
        tNoxPicture picture;
        EXPECT_FALSE(DecodeJpeg(t.file, picture)) << t.what;
        EXPECT_TRUE(picture.IsEmpty()) << t.what;
        EXPECT_TRUE(picture.Pixels.empty()) << t.what;
    }
}

TEST(DecodeJpeg, HonoursTheCallersPixelLimit) {
    const std::vector<uint8_t> file = MakeJpeg(kSide, kSide, QuadrantPixels());
    tNoxPicture picture;
    // The limit is inclusive: the file has 16 x 16 = 256 pixels, so 255 refuses it and 256 lets it
    // through. The second call also shows that a picture can be used again after a refusal.
    EXPECT_FALSE(DecodeJpeg(file, picture, kSide * kSide - 1));
    EXPECT_TRUE(DecodeJpeg(file, picture, kSide * kSide));
}
