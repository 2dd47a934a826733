/*
 * Checks the 3 x 3 matrix that moves points forward and back between two coordinate systems. The
 * tests build a transform by calling Scale and Translate in turn, then send points through the
 * helpers Forward and Back. Order matters, because each operation acts on the result of those
 * before it, and Reset starts over from the identity.
 */
#include "gfx/NoxMath.h"

#include <gtest/gtest.h>

using namespace velmoran;

namespace {

tNoxPoint2D Forward(const tNoxMatrix2D& m, tNoxPoint2D p) {
    tNoxPoint2D q;
    m.TransformPoint(p, q);
    return q;
}

tNoxPoint2D Back(const tNoxMatrix2D& m, tNoxPoint2D p) {
    tNoxPoint2D q;
    m.InverseTransformPoint(p, q);
    return q;
}

} // namespace

TEST(NoxMatrix2D, ResetLeavesPointsWhereTheyAre) {
    tNoxMatrix2D m;
    m.Scale(3, 3);
    m.Reset();
    EXPECT_TRUE(m.Identity);
    // The identity also carries NoInverse; Back then hands the point through unchanged, which is
    // the right answer here.
    EXPECT_TRUE(m.NoInverse);
    const tNoxPoint2D q = Back(m, {5, 7});
    EXPECT_EQ(q.X, 5);
    EXPECT_EQ(q.Y, 7);
    EXPECT_EQ(Forward(m, {5, 7}).X, 5);
}

// The blit's order: scale first, then translate, and mouse positions back.
TEST(NoxMatrix2D, BlitTransformMapsPixelAndBack) {
    tNoxMatrix2D m;
    m.Scale(2, 2);
    m.Translate(10, 0);
    // 5 x 2 + 10 = 20 and 4 x 2 = 8; the way back undoes the shift first, (20 - 10) / 2 = 5.
    const tNoxPoint2D screen = Forward(m, {5, 4});
    EXPECT_DOUBLE_EQ(screen.X, 20);
    EXPECT_DOUBLE_EQ(screen.Y, 8);
    const tNoxPoint2D pixel = Back(m, {20, 8});
    EXPECT_DOUBLE_EQ(pixel.X, 5);
    EXPECT_DOUBLE_EQ(pixel.Y, 4);
}

TEST(NoxMatrix2D, LaterOperationsActAfterEarlierOnes) {
    tNoxMatrix2D m;
    m.Translate(10, 0);
    m.Scale(2, 3);
    const tNoxPoint2D q = Forward(m, {1, 1});
    EXPECT_DOUBLE_EQ(q.X, 22); // (1 + 10) x 2
    EXPECT_DOUBLE_EQ(q.Y, 3);
}

TEST(NoxMatrix2D, ComposedTransformRoundTrips) {
    tNoxMatrix2D m;
    m.Scale(3, -2);
    m.Translate(7.5, 5);
    m.Scale(0.5, 4);
    m.Translate(-100, 0.25);
    // The point (-3.5, 12) goes to (-101.5, -75.75) and must return. Rounding in the inverse is
    // why the comparison allows 1e-9.
    for (const tNoxPoint2D p : {tNoxPoint2D{0, 0}, tNoxPoint2D{-3.5, 12}, tNoxPoint2D{640, 480}}) {
        const tNoxPoint2D back = Back(m, Forward(m, p));
        EXPECT_NEAR(back.X, p.X, 1e-9);
        EXPECT_NEAR(back.Y, p.Y, 1e-9);
    }
}

TEST(NoxMatrix2D, SingularScaleHasNoInverse) {
    tNoxMatrix2D m;
    m.Scale(0, 1);
    EXPECT_TRUE(m.NoInverse);
    // Scaling X by 0 loses it for good, so Back returns its input instead of dividing by zero.
    const tNoxPoint2D q = Back(m, {3, 4});
    EXPECT_EQ(q.X, 3);
    EXPECT_EQ(q.Y, 4);

    // Regaining an inverse later needs a fresh start: the zero column stays.
    m.Scale(5, 5);
    EXPECT_TRUE(m.NoInverse);
}

TEST(NoxMatrix2D, FirstOperationAfterResetReplacesOldTransform) {
    tNoxMatrix2D m;
    m.Scale(4, 9);
    m.Translate(1, 1);
    m.Reset();
    m.Translate(3, -2);
    // The shift sits in the bottom row, M[2][0] and M[2][1].
    const double expected[3][3] = {{1, 0, 0}, {0, 1, 0}, {3, -2, 1}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(m.M[r][c], expected[r][c]) << r << ',' << c;
    EXPECT_FALSE(m.NoInverse);
    const tNoxPoint2D q = Back(m, {3, -2});
    EXPECT_DOUBLE_EQ(q.X, 0);
    EXPECT_DOUBLE_EQ(q.Y, 0);
}
