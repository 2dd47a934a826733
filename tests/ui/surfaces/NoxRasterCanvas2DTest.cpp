// The raster kinds as the computer presents frames on them, grabbed from the
// screen panel on Qt's offscreen platform.
#include "ui/surfaces/SurfaceTestKit.h"

#include "gfx/NoxMath.h"
#include "ui/surfaces/NoxRasterCanvas2D.h"

using namespace velmoran;
using namespace velmoran::test;

namespace {

// Attaches a raster canvas of the kind under test to the base fixture's panel and paints a 320x200
// frame, which the 640x400 panel shows at twice its size.
class RasterFrames : public SurfaceTest, public ::testing::WithParamInterface<uint8_t> {
protected:
    // GoogleTest sets the parameter before it constructs the fixture, so a member initializer may
    // read it.
    TNoxRasterCanvas2D canvas{GetParam()};
    tNoxGDI32Bitmap frame;

    void SetUp() override {
        SurfaceTest::SetUp();
        ASSERT_TRUE(canvas.Attach(&panel));
        canvas.SetBackColor(0);
        PaintFrame(frame, 320, 200);
    }
    QImage Grab() { return panel.grab().toImage(); }
};

// Gives the whole bitmap one colour, so that a second frame can be told from the painted one
// wherever it lands.
void FillFrame(tNoxGDI32Bitmap& frame, uint32_t colour) {
    for (int32_t y = 0; y < frame.Height(); ++y)
        for (int32_t x = 0; x < frame.Width(); ++x) frame.SetPixel(x, y, colour);
}

// The picture must look the same for each mark value. At twice the size one bitmap line covers two
// rows: the red top line shows at 0 and 1, green begins at 2, and the blue bottom line shows at
// 398 and 399.
TEST_P(RasterFrames, ScreenLineZeroShowsAtTheTopWhateverTheChipsMarks) {
    for (const uint8_t mark : {0x00, 0x80, 0xFF}) {
        SCOPED_TRACE(mark);
        PaintFrame(frame, 320, 200, mark);
        Present(canvas, frame);
        const QImage shown = Grab();
        ASSERT_EQ(shown.size(), QSize(640, 400));
        const struct {
            int x, y;
            uint32_t colour;
        } samples[] = {{0, 0, kRed},       {639, 1, kRed},  {320, 2, kGreen}, {5, 200, kGreen},
                       {320, 397, kGreen}, {0, 398, kBlue}, {639, 399, kBlue}};
        for (const auto& s : samples) EXPECT_EQ(PixelAt(shown, s.x, s.y), s.colour) << s.x << "," << s.y;
    }
    // The matrix scales from the emulated screen to the panel, 640 / 320 and 400 / 200, with no
    // offset. ScreenToEmu goes the other way, so (20, 8) becomes (10, 4).
    const tNoxMatrix2D& view = Computer.ViewMatrix();
    EXPECT_EQ((std::array{view.M[0][0], view.M[1][1], view.M[2][0], view.M[2][1]}),
              (std::array{2.0, 2.0, 0.0, 0.0}));
    tNoxPoint2D emulated;
    Computer.ScreenToEmu(20, 8, emulated);
    EXPECT_DOUBLE_EQ(emulated.X, 10);
    EXPECT_DOUBLE_EQ(emulated.Y, 4);
}

TEST_P(RasterFrames, AfterAResizeTheNextFrameFillsTheNewSize) {
    Present(canvas, frame);
    const struct {
        int width, height;
        // Each axis has its own scale and the picture's proportions are not kept: 500 / 320 =
        // 1.5625 across but 300 / 200 = 1.5 down.
        double scaleX, scaleY;
    } sizes[] = {{960, 600, 3, 3}, {500, 300, 1.5625, 1.5}, {320, 200, 1, 1}, {640, 400, 2, 2}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.width);
        // The canvas is not told of the new size; presenting the next frame must pick it up, in
        // the back image as well as in the matrix.
        panel.resize(size.width, size.height);
        Present(canvas, frame);
        EXPECT_EQ(canvas.BackImage().size(), QSize(size.width, size.height));
        const QImage shown = Grab();
        EXPECT_EQ(PixelAt(shown, 0, 0), kRed);
        EXPECT_EQ(PixelAt(shown, size.width - 1, 0), kRed);
        EXPECT_EQ(PixelAt(shown, size.width / 2, size.height / 2), kGreen);
        EXPECT_EQ(PixelAt(shown, 0, size.height - 1), kBlue);
        EXPECT_EQ(PixelAt(shown, size.width - 1, size.height - 1), kBlue);
        EXPECT_DOUBLE_EQ(Computer.ViewMatrix().M[0][0], size.scaleX);
        EXPECT_DOUBLE_EQ(Computer.ViewMatrix().M[1][1], size.scaleY);
    }
}

TEST_P(RasterFrames, TheClipKeepsTheBlitLeftOfItsRightAndAboveItsBottom) {
    // This frame supplies the red and green that must still show outside the clip after the blue
    // one.
    Present(canvas, frame);
    canvas.SetClipRect({200, 150, 100, 50}); // any corner order
    EXPECT_EQ((std::array{canvas.ClipRect().Left, canvas.ClipRect().Top, canvas.ClipRect().Right,
                          canvas.ClipRect().Bottom}),
              (std::array{100, 50, 200, 150}));
    FillFrame(frame, kBlue);
    Present(canvas, frame);
    const QImage shown = Grab();
    // Left and top belong to the clip, right and bottom do not: column 199 turns blue and column
    // 200 stays green, as do rows 149 and 150.
    const struct {
        int x, y;
        uint32_t colour;
    } samples[] = {{100, 50, kBlue},   {199, 149, kBlue}, {150, 100, kBlue},  {99, 100, kGreen},
                   {200, 100, kGreen}, {150, 49, kGreen}, {150, 150, kGreen}, {150, 0, kRed}};
    for (const auto& s : samples) EXPECT_EQ(PixelAt(shown, s.x, s.y), s.colour) << s.x << "," << s.y;
}

// The source asks for 640x400 pixels of a 320x200 bitmap at a scale of 1, so only the lower left
// quarter of the surface has pixels to receive. Source row 199 lands on 399 - 199 = 200; surface
// row 199 and column 320 are the first ones beyond the bitmap.
TEST_P(RasterFrames, SourcePixelsBeyondTheBitmapLeaveTheSurfaceAsItWas) {
    ASSERT_TRUE(canvas.BeginDraw(false));
    // Setting a new back colour in the pass clears the surface to grey, which marks the pixels the
    // blit did not touch. Its three bytes are equal, so it reads the same in either byte order.
    canvas.SetBackColor(0x808080);
    canvas.DrawBitmapRect(frame, {0, 0, 639, 399}, {0, 399, 639, 0}, nullptr); // twice the bitmap
    canvas.EndDraw();
    const QImage shown = Grab();
    EXPECT_EQ(PixelAt(shown, 0, 399), kBlue);  // source row 0, the bitmap's bottom line
    EXPECT_EQ(PixelAt(shown, 319, 200), kRed); // source row 199, its top line
    EXPECT_EQ(PixelAt(shown, 320, 399), 0x808080u);
    EXPECT_EQ(PixelAt(shown, 0, 199), 0x808080u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RasterFrames, ::testing::Values(sckGDI, sckBitmap), KindName);

} // namespace
