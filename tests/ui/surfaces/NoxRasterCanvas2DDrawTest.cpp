// The raster kinds' drawing primitives, grabbed from the screen panel on
// Qt's offscreen platform and checked at sample pixels: the pen on a
// shape's edge and not beside it, the fill inside and not outside, the clip.
#include "ui/surfaces/PrimitiveCases.h"

#include "ui/surfaces/NoxRasterCanvas2D.h"

using namespace velmoran;
using namespace velmoran::test;

namespace {

class RasterPrimitives : public SurfaceTest, public ::testing::WithParamInterface<tDrawCase> {
protected:
    TNoxRasterCanvas2D canvas{sckBitmap};

    void SetUp() override {
        SurfaceTest::SetUp();
        ASSERT_TRUE(canvas.Attach(&panel));
        canvas.SetBackColor(kBack);
        canvas.SetPenColor(kPen);
    }
};

bool Near(const QImage& image, int x, int y, uint32_t pixel) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.rect().contains(x + dx, y + dy) && PixelAt(image, x + dx, y + dy) == pixel) return true;
    return false;
}

TEST_P(RasterPrimitives, DrawWhereTheSamplesSay) {
    ASSERT_TRUE(canvas.BeginDraw(false));
    canvas.SetBackColor(1); // a new back colour clears the surface
    canvas.SetBackColor(kBack);
    GetParam().draw(canvas);
    canvas.EndDraw();
    const QImage shown = panel.grab().toImage();
    // VELMORAN_SURFACE_PICTURES names a folder to look at the pictures in.
    if (const char* folder = std::getenv("VELMORAN_SURFACE_PICTURES"))
        shown.save(QString("%1/%2.png").arg(folder, GetParam().name));
    for (const tSample& s : GetParam().samples) {
        if (s.near)
            EXPECT_TRUE(Near(shown, s.x, s.y, s.pixel)) << s.x << "," << s.y;
        else
            EXPECT_EQ(PixelAt(shown, s.x, s.y), s.pixel) << s.x << "," << s.y;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RasterPrimitives, ::testing::ValuesIn(kDrawCases), DrawCaseName);

class RasterLines : public SurfaceTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(RasterLines, ColourTheStartAndLeaveOutTheEndWhicheverWayTheyRun) {
    TNoxRasterCanvas2D canvas{GetParam()};
    ASSERT_TRUE(canvas.Attach(&panel));
    canvas.SetPenColor(kPen);
    for (const tLineCase& line : kLineDirections) {
        ASSERT_TRUE(canvas.BeginDraw(false));
        canvas.SetBackColor(1); // a new back colour clears the surface
        canvas.SetBackColor(kBack);
        canvas.DrawLine(line.x1, line.y1, line.x2, line.y2);
        canvas.EndDraw();
        EXPECT_EQ(LineEndsDiffer(panel.grab().toImage(), line), "") << line.direction;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RasterLines, ::testing::Values(sckGDI, sckBitmap), KindName);

// The whole bitmap over the whole surface, source row 0 (the bitmap's
// bottom line) at the top: the frame road's picture upside down.
TEST_F(SurfaceTest, DrawBitmapStretchesTheWholeBitmapWithItsBottomLineOnTop) {
    TNoxRasterCanvas2D canvas{sckGDI};
    ASSERT_TRUE(canvas.Attach(&panel));
    canvas.SetBackColor(kBack);
    tNoxGDI32Bitmap frame;
    PaintFrame(frame, 320, 200);
    ASSERT_TRUE(canvas.BeginDraw(false));
    canvas.DrawBitmap(frame);
    canvas.EndDraw();
    const QImage shown = panel.grab().toImage();
    EXPECT_EQ(PixelAt(shown, 0, 0), kBlue);
    EXPECT_EQ(PixelAt(shown, 639, 1), kBlue);
    EXPECT_EQ(PixelAt(shown, 320, 200), kGreen);
    EXPECT_EQ(PixelAt(shown, 0, 399), kRed);
    // Nothing for an empty bitmap, nor on a detached surface.
    tNoxGDI32Bitmap empty;
    ASSERT_TRUE(canvas.BeginDraw(true));
    canvas.SetBackColor(0x808080);
    canvas.DrawBitmap(empty);
    canvas.EndDraw();
    EXPECT_EQ(PixelAt(panel.grab().toImage(), 320, 200), 0x808080u);
    canvas.Detach();
    canvas.DrawBitmap(frame);
    canvas.DrawLine(0, 0, 100, 100);
    EXPECT_TRUE(canvas.BackImage().isNull());
}

} // namespace
