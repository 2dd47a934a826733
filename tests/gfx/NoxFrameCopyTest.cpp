/*
 * Checks how a picture is copied into a bitmap whose sides are powers of two. Each copying test
 * paints a source picture with pixels derived from their coordinates, calls CopyToPowerOfTwo, and
 * then looks pixels up in the copy to see where they landed. The picture sits at the bottom left
 * of the copy, so a source line and its copy line differ by the copy's height minus the picture's
 * height.
 */
#include "gfx/NoxFrameCopy.h"

#include "gfx/NoxGreyTables.h"

#include <gtest/gtest.h>

using namespace velmoran;

namespace {

// A picture whose every pixel tells where it came from.
void Paint(tNoxGDI32Bitmap& picture, int32_t width, int32_t height) {
    // A fatal gtest assertion returns without a value, so this helper has to be void.
    ASSERT_TRUE(picture.SetSize(width, height, 0, false));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            picture.SetPixel(x, y, 0x00400000u | uint32_t(y) << 8 | uint32_t(x));
}

} // namespace

TEST(FrameCopy, PowerOfTwoAtLeast) {
    // Values up to 1 answer 1. Above 2^30 the answer stays at 2^30, because 2^31 does not fit an
    // int32_t.
    const std::pair<int32_t, int32_t> cases[] = {{-5, 1},
                                                 {0, 1},
                                                 {1, 1},
                                                 {2, 2},
                                                 {3, 4},
                                                 {200, 256},
                                                 {256, 256},
                                                 {257, 512},
                                                 {640, 1024},
                                                 {1 << 30, 1 << 30},
                                                 {(1 << 30) + 1, 1 << 30}};
    for (const auto& [value, expected] : cases) EXPECT_EQ(PowerOfTwoAtLeast(value), expected) << value;
}

TEST(FrameCopy, ThePictureLandsOnTheCopysBottomLine) {
    struct Case {
        const char* name;
        int32_t width, height;           // the picture
        int32_t shownWidth, shownHeight; // the part presented
        int32_t copyWidth, copyHeight;
    };
    // The copy's size follows the part shown, not the picture: 100 x 60 gives 128 x 64 although
    // the picture is 300 x 100.
    const Case cases[] = {
        {"320x200", 320, 200, 320, 200, 512, 256},
        {"exact powers", 256, 128, 256, 128, 256, 128},
        {"shown part smaller", 300, 100, 100, 60, 128, 64}, // wider and taller than the copy: cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tNoxGDI32Bitmap picture;
        Paint(picture, c.width, c.height);
        tNoxGDI32Bitmap copy;
        ASSERT_TRUE(CopyToPowerOfTwo(picture, c.shownWidth, c.shownHeight, tFrameColours::Keep, copy));
        ASSERT_EQ(copy.Width(), c.copyWidth);
        ASSERT_EQ(copy.Height(), c.copyHeight);
        const int32_t top = c.copyHeight - c.height;
        const int32_t columns = std::min(c.width, c.copyWidth);
        for (int32_t y = std::max(0, top); y < c.copyHeight; ++y) {
            EXPECT_EQ(copy.GetPixel(0, y), picture.GetPixel(0, y - top)) << y;
            EXPECT_EQ(copy.GetPixel(columns - 1, y), picture.GetPixel(columns - 1, y - top)) << y;
        }
        // The line just above the picture must be cleared; with exact powers there is no such
        // line.
        if (top > 0) {
            EXPECT_EQ(copy.GetPixel(0, top - 1), 0u);
        }
        if (columns < c.copyWidth) {
            EXPECT_EQ(copy.GetPixel(columns, c.copyHeight - 1), 0u);
        }
    }
}

TEST(FrameCopy, GreyTurnsEveryPixelOfTheCopyGrey) {
    tNoxGDI32Bitmap picture;
    Paint(picture, 3, 3);
    tNoxGDI32Bitmap copy;
    ASSERT_TRUE(CopyToPowerOfTwo(picture, 3, 3, tFrameColours::Grey, copy));
    ASSERT_EQ(copy.Height(), 4);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            // A 3 x 3 picture gets a 4 x 4 copy, so picture line y is found on copy line y + 1.
            const uint32_t grey = GreyValue(picture.GetPixel(x, y));
            EXPECT_EQ(copy.GetPixel(x, y + 1), grey << 16 | grey << 8 | grey) << x << "," << y;
        }
}

TEST(FrameCopy, ACopyOfTheRightSizeIsReusedAndResizedOtherwise) {
    tNoxGDI32Bitmap picture, copy;
    Paint(picture, 8, 8);
    ASSERT_TRUE(CopyToPowerOfTwo(picture, 8, 8, tFrameColours::Keep, copy));
    // 7 x 5 needs the same 8 x 8 copy as before, so the pixel block must keep its address; 20 x 3
    // needs 32 x 4.
    const uint8_t* bits = copy.Bits();
    Paint(picture, 7, 5);
    ASSERT_TRUE(CopyToPowerOfTwo(picture, 7, 5, tFrameColours::Keep, copy));
    EXPECT_EQ(copy.Bits(), bits);
    EXPECT_EQ(copy.GetPixel(6, 7), 0x00400406u); // row 4 of the new picture
    Paint(picture, 20, 3);
    ASSERT_TRUE(CopyToPowerOfTwo(picture, 20, 3, tFrameColours::Keep, copy));
    EXPECT_EQ(copy.Width(), 32);
    EXPECT_EQ(copy.Height(), 4);
}
