// The curve geometry of the OpenGL surface, without a context: Bezier
// subdivision, the ellipse's arcs and the clipping of filled outlines.
#include "ui/surfaces/NoxCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace velmoran;

namespace {

// A quarter-circle-like arch from (0, 100) up and over to (100, 100).
constexpr std::array<tCanvasPoint, 4> kArch = {{{0, 100}, {0, 0}, {100, 0}, {100, 100}}};

std::array<tCanvasPointF, 4> Float(const std::array<tCanvasPoint, 4>& p) {
    std::array<tCanvasPointF, 4> f;
    for (size_t i = 0; i < 4; ++i) f[i] = {double(p[i].X), double(p[i].Y)};
    return f;
}

TEST(NoxCurvesTest, ASegmentEndsOnItsLastPointAndSplitsThroughItsMiddle) {
    std::vector<tCanvasPointF> vertices;
    BezierVerticesF(Float(kArch), vertices);
    ASSERT_GT(vertices.size(), 8u);
    EXPECT_EQ(vertices.back(), (tCanvasPointF{100, 100}));
    // The first split's middle is the curve at t = 1/2: (50, 25).
    EXPECT_NE(std::find(vertices.begin(), vertices.end(), tCanvasPointF{50, 25}), vertices.end());
    // Every vertex lies on the curve's side of its chord, within the hull.
    for (const tCanvasPointF& v : vertices) {
        EXPECT_GE(v.X, 0);
        EXPECT_LE(v.X, 100);
        EXPECT_LE(v.Y, 100);
        EXPECT_GE(v.Y, 25);
    }
    // A straight segment is flat at once.
    vertices.clear();
    BezierVerticesF({{{0, 0}, {10, 10}, {20, 20}, {30, 30}}}, vertices);
    EXPECT_EQ(vertices, (std::vector<tCanvasPointF>{{30, 30}}));
}

TEST(NoxCurvesTest, TheIntegerFormTestsOnceAgainstTheFlatnessAndThenSplitsFinely) {
    // Turns of 6 + 2, squared 64: flat against 100 and 65, not against 64,
    // 10 or 0.5.
    const std::array<tCanvasPoint, 4> gentle = {{{0, 0}, {3, 0}, {5, 2}, {8, 4}}};
    struct Case {
        double flatness;
        bool split;
    };
    for (const Case c :
         {Case{100, false}, Case{65, false}, Case{64, true}, Case{10, true}, Case{0.5, true}}) {
        std::vector<tCanvasPointF> vertices;
        BezierVertices(gentle, c.flatness, vertices);
        EXPECT_EQ(vertices.size() > 1, c.split) << c.flatness;
        EXPECT_EQ(vertices.back(), (tCanvasPointF{8, 4}));
    }
    // Finer quality never gives fewer vertices.
    size_t previous = 0;
    for (const double flatness : {100.0, 10.0, 1.0, 0.5}) {
        std::vector<tCanvasPointF> vertices;
        BezierVertices(kArch, flatness, vertices);
        EXPECT_GE(vertices.size(), previous) << flatness;
        previous = vertices.size();
    }
}

TEST(NoxCurvesTest, ASegmentWithANonFinitePointStillEnds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<tCanvasPointF> vertices;
    BezierVerticesF({{{0, 0}, {nan, 0}, {5, 5}, {10, 0}}}, vertices);
    EXPECT_FALSE(vertices.empty());
    EXPECT_LE(vertices.size(), size_t{1} << 16);
}

TEST(NoxCurvesTest, AnEllipsesArcsRunFromTheRightUpAndAroundBack) {
    // cx 50, cy 25, kx round(22.39) = 22, ky round(11.19) = 11.
    EXPECT_EQ(EllipseBezierPoints(0, 0, 100, 50), (std::array<tCanvasPoint, 13>{{{100, 25},
                                                                                 {100, 11},
                                                                                 {78, 0},
                                                                                 {50, 0},
                                                                                 {22, 0},
                                                                                 {0, 11},
                                                                                 {0, 25},
                                                                                 {0, 39},
                                                                                 {22, 50},
                                                                                 {50, 50},
                                                                                 {78, 50},
                                                                                 {100, 39},
                                                                                 {100, 25}}}));
    // The middle rounds toward zero.
    EXPECT_EQ(EllipseBezierPoints(-5, -5, 0, 0)[0], (tCanvasPoint{0, -2}));
}

TEST(NoxCurvesTest, AnOutlineIsCutToTheSurfaceAndItsMargin) {
    struct Case {
        const char* name;
        std::vector<tCanvasPoint> points;
        int32_t margin;
        std::vector<tCanvasPoint> clipped;
    };
    const Case cases[] = {
        {"inside", {{10, 10}, {90, 10}, {50, 40}}, 1, {{10, 10}, {90, 10}, {50, 40}}},
        // Across the left edge (x > -2): the crossings come in, y rounded.
        {"left", {{-10, 0}, {10, 0}, {10, 30}}, 2, {{-2, 12}, {-2, 0}, {10, 0}, {10, 30}}},
        // Across the bottom (y < 50 + 1).
        {"bottom", {{0, 40}, {20, 40}, {20, 70}, {0, 70}}, 1, {{0, 51}, {0, 40}, {20, 40}, {20, 51}}},
        // A crossing's other coordinate rounds: x = 30 - 20 * 39 / 90 = 21.33.
        {"rounded", {{10, 0}, {30, 0}, {30, 90}}, 1, {{21, 51}, {10, 0}, {30, 0}, {30, 51}}},
        {"outside", {{-30, -30}, {-20, -30}, {-25, -20}}, 1, {}},
        {"two points", {{1, 1}, {5, 5}}, 1, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ClipOutline(c.points, c.margin, 100, 50), c.clipped) << c.name;
}

} // namespace
