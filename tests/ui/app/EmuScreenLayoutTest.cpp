/*
 * Checks LayoutEmuScreen against a table of panel sizes, frame heights and aspects, comparing the
 * visibility flag and the whole rectangle it returns.
 */
#include "ui/app/EmuScreenLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmoran {
namespace {

TEST(EmuScreenLayout, ScalesByOneFactorNeverBelowNativeSnapsAndCentres) {
    struct Case {
        const char* what;
        int32_t panelWidth, panelHeight, frameHeight;
        double aspect;
        // Expected values in the order visible, left, top, width, height; a hidden screen must
        // also come back with a rectangle of zeros.
        tEmuScreenGeometry screen;
    };
    // The native width is frame height times aspect, 200 * 1.6 = 320. A 1000x406 panel leaves
    // 994x400, so the height gives the smaller factor, 400 / 200 = 2, and the 640 wide screen
    // starts at (1000 - 640) / 2 = 180.
    const Case cases[] = {
        {"twice the size fits the panel less 6", 646, 406, 200, 1.6, {true, 3, 3, 640, 400}},
        {"a scale adding 8 pixels or less snaps to native", 330, 210, 200, 1.6, {true, 5, 5, 320, 200}},
        {"smaller than the frame: native, overflowing", 200, 150, 200, 1.6, {true, -60, -25, 320, 200}},
        {"the width follows height and aspect", 273, 206, 200, 4.0 / 3.0, {true, 3, 3, 267, 200}},
        {"the height limits the scale", 1000, 406, 200, 1.6, {true, 180, 3, 640, 400}},
        // Halves round to even, not away from zero.
        {"a width of 2.5 rounds to 2", 8, 7, 1, 2.5, {true, 3, 3, 2, 1}},
        {"a width of 4.5 rounds to 4", 10, 9, 3, 1.5, {true, 3, 3, 4, 3}},
        {"height 0 hides", 646, 406, 0, 1.6, {false, 0, 0, 0, 0}},
        {"aspect 0 hides", 646, 406, 200, 0.0, {false, 0, 0, 0, 0}},
        {"a negative aspect hides", 646, 406, 200, -1.0, {false, 0, 0, 0, 0}},
        {"not a number hides", 646, 406, 200, std::nan(""), {false, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the rows share the same checks.
        SCOPED_TRACE(c.what);
        const tEmuScreenGeometry screen =
            LayoutEmuScreen(c.panelWidth, c.panelHeight, c.frameHeight, c.aspect);
        EXPECT_EQ(screen.Visible, c.screen.Visible);
        EXPECT_EQ(screen.Left, c.screen.Left);
        EXPECT_EQ(screen.Top, c.screen.Top);
        EXPECT_EQ(screen.Width, c.screen.Width);
        EXPECT_EQ(screen.Height, c.screen.Height);
    }
}

} // namespace
} // namespace velmoran
