/*
 * Runs the colour, rectangle and text helpers over fixed inputs and compares the results with
 * expected values worked out by hand.
 */
#include "gfx/NoxCommon.h"

#include <gtest/gtest.h>

using namespace velmoran;

// Bits above a component's low byte must not carry into its neighbour: 0x1FF counts as 0xFF, and
// 0x100 counts as 0.
TEST(MakeColor24, MasksEachComponentToItsByte) {
    struct Case {
        uint32_t a, b, c, expected;
    };
    for (const Case& t : {Case{0x1FF, 2, 3, 0xFF0203}, Case{0x12, 0x34, 0x56, 0x123456},
                          Case{0x100, 0x100, 0x100, 0}, Case{0xFF, 0xFF, 0x1FF, 0xFFFFFF}}) {
        EXPECT_EQ(MakeColor24(t.a, t.b, t.c), t.expected) << std::hex << t.a << ' ' << t.b << ' ' << t.c;
        EXPECT_EQ(MakeColor24b(t.a, t.b, t.c), t.expected);
    }
}

TEST(ColorLuminance, WeighsRedGreenBlueAs77To150To29) {
    struct Case {
        uint32_t color;
        int expected;
    };
    // The weights add up to 256 and the fraction is dropped: red gives 255 x 77 / 256 = 76.7, so
    // 76.
    for (const Case& t : {Case{0xFFFFFF, 255}, Case{0xFF0000, 76}, Case{0x00FF00, 149}, Case{0x0000FF, 28},
                          Case{0x000000, 0}, Case{0xFF000000, 0}, Case{0x808080, 128}})
        EXPECT_EQ(ColorLuminance(t.color), t.expected) << std::hex << t.color;
}

TEST(NormalizeRect, OrdersCornersAlsoInPlace) {
    tRect dst;
    NormalizeRect({10, 20, 0, 5}, dst);
    EXPECT_EQ(dst, (tRect{0, 5, 10, 20}));

    // Source and destination are one object here.
    tRect same{-1, 7, -9, -7};
    NormalizeRect(same, same);
    EXPECT_EQ(same, (tRect{-9, -7, -1, 7}));
}

TEST(CommaToPoint, ReplacesEveryComma) {
    EXPECT_EQ(CommaToPoint("1,5,2"), "1.5.2");
    EXPECT_EQ(CommaToPoint("12.5"), "12.5");
}
