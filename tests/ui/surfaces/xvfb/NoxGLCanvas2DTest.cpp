// The OpenGL kind under a virtual X server on Mesa's software renderer: the
// shared states, frames compared with the raster kind's, and the ways a
// context can fail.
#include "ui/surfaces/NoxCanvas2DStates.h"
#include "ui/surfaces/PrimitiveCases.h"

#include "gfx/NoxMath.h"
#include "ui/surfaces/NoxGLCanvas2D.h"
#include "ui/surfaces/NoxRasterCanvas2D.h"

#include <QOpenGLWidget>

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace velmoran;
using namespace velmoran::test;

INSTANTIATE_TEST_SUITE_P(OpenGL, CanvasStates, ::testing::Values(sckOpenGL), KindName);

namespace {

struct Sample {
    int x, y;
};

class GLFrames : public SurfaceTest {
protected:
    static constexpr uint32_t kPen = 0x0000FF; // red, as $00BBGGRR

    TNoxGLCanvas2D canvas;
    tNoxGDI32Bitmap frame;
    // The same screen on the raster kind, for comparison.
    QWidget rasterPanel;
    TNoxRasterCanvas2D raster{sckBitmap};

    void SetUp() override {
        SurfaceTest::SetUp();
        if (!canvas.Attach(&panel)) GTEST_SKIP() << "no OpenGL context can be made on this display";
        canvas.SetBackColor(0);
        rasterPanel.resize(panel.size());
        rasterPanel.show();
        ASSERT_TRUE(raster.Attach(&rasterPanel));
        raster.SetBackColor(0);
        PaintFrame(frame, 320, 200);
    }
    QImage Grab() { return canvas.GLView()->grabFramebuffer(); }
    // Presents Frame on both kinds and compares them at Samples.
    void ExpectBothShow(const std::vector<std::pair<Sample, uint32_t>>& samples) {
        Present(canvas, frame);
        const QImage shown = Grab();
        Present(raster, frame);
        const QImage expected = rasterPanel.grab().toImage();
        ASSERT_EQ(shown.size(), expected.size());
        for (const auto& [at, colour] : samples) {
            EXPECT_EQ(PixelAt(expected, at.x, at.y), colour) << "raster " << at.x << "," << at.y;
            EXPECT_EQ(PixelAt(shown, at.x, at.y), colour) << "OpenGL " << at.x << "," << at.y;
        }
    }
};

TEST_F(GLFrames, ShowTheRasterKindsPixelsWhateverTheChipsMarks) {
    for (const uint8_t mark : {0x00, 0x80, 0xFF}) {
        SCOPED_TRACE(mark);
        PaintFrame(frame, 320, 200, mark);
        ExpectBothShow({{{0, 0}, kRed},
                        {{639, 1}, kRed},
                        {{320, 2}, kGreen},
                        {{5, 200}, kGreen},
                        {{320, 397}, kGreen},
                        {{0, 398}, kBlue},
                        {{639, 399}, kBlue}});
    }
    // Present(raster) ran last; present on OpenGL again for its matrix.
    Present(canvas, frame);
    const tNoxMatrix2D& view = Computer.ViewMatrix();
    EXPECT_EQ((std::array{view.M[0][0], view.M[1][1], view.M[2][0], view.M[2][1]}),
              (std::array{2.0, 2.0, 0.0, -1.0}));
}

TEST_F(GLFrames, AnAsymmetricPictureShowsAlikeOnBothKindsAtWholeScales) {
    // A block at the top left, a stripe at the right, a gradient between.
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 320; ++x) {
            uint32_t colour = uint32_t(x * 255 / 319) << 8 | uint32_t(y * 255 / 199);
            if (x < 80 && y < 50) colour = kRed;
            if (x >= 300 && y >= 100 && y < 120) colour = 0xFFFFFF;
            frame.SetPixel(x, y, colour | 0x5A000000u);
        }
    for (const int scale : {2, 1, 3}) {
        SCOPED_TRACE(scale);
        const QSize size(320 * scale, 200 * scale);
        panel.resize(size);
        rasterPanel.resize(size);
        Present(canvas, frame);
        const QImage shown = Grab();
        Present(raster, frame);
        const QImage expected = rasterPanel.grab().toImage();
        ASSERT_EQ(shown.size(), size);
        int differing = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                differing += PixelAt(shown, x, y) != PixelAt(expected, x, y);
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(PixelAt(shown, 80 * scale - 1, 50 * scale - 1), kRed);
        EXPECT_EQ(PixelAt(shown, 80 * scale, 50 * scale), PixelAt(expected, 80 * scale, 50 * scale));
        EXPECT_EQ(PixelAt(shown, size.width() - 1, 100 * scale), 0xFFFFFFu);
    }
}

TEST_F(GLFrames, AfterAResizeTheNextFrameFillsTheNewSize) {
    Present(canvas, frame);
    panel.resize(960, 600);
    rasterPanel.resize(960, 600);
    ExpectBothShow(
        {{{0, 0}, kRed}, {{959, 1}, kRed}, {{480, 300}, kGreen}, {{0, 598}, kBlue}, {{959, 599}, kBlue}});
}

TEST_F(GLFrames, TheClipIsAScissorBox) {
    ExpectBothShow({{{150, 0}, kRed}});
    canvas.SetClipRect({100, 50, 200, 150});
    EXPECT_EQ((std::array{canvas.ClipRect().Left, canvas.ClipRect().Top, canvas.ClipRect().Right,
                          canvas.ClipRect().Bottom}),
              (std::array{100, 250, 200, 350})); // window rows, counted up from the bottom
    raster.SetClipRect({100, 50, 200, 150});
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 320; ++x) frame.SetPixel(x, y, kBlue);
    ExpectBothShow({{{100, 50}, kBlue},
                    {{199, 149}, kBlue},
                    {{99, 100}, kGreen},
                    {{200, 100}, kGreen},
                    {{150, 49}, kGreen},
                    {{150, 150}, kGreen}});
}

TEST_F(GLFrames, ABitmapWithoutPowerOfTwoSidesDrawsNothing) {
    Present(canvas, frame);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(canvas.BeginDraw(true));
        canvas.DrawBitmapRect(frame, {0, 0, 319, 199}, {0, 399, 639, 0}, nullptr);
        canvas.EndDraw();
        const QImage shown = Grab();
        EXPECT_EQ(PixelAt(shown, 320, 0), 0u) << pass;
        EXPECT_EQ(PixelAt(shown, 320, 200), 0u) << pass;
    }
}

// ---- The drawing primitives -------------------------------------------------------------------

// Colour-for-colour within Tolerance pixels: every pixel of A that is not
// the back colour has its colour within that distance in B. Answers the
// pixels without one (a few named).
int Unmatched(const QImage& a, const QImage& b, int tolerance, std::string& where) {
    int unmatched = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const uint32_t colour = PixelAt(a, x, y);
            if (colour == 0) continue;
            bool found = false;
            for (int dy = -tolerance; dy <= tolerance && !found; ++dy)
                for (int dx = -tolerance; dx <= tolerance && !found; ++dx)
                    found = b.rect().contains(x + dx, y + dy) && PixelAt(b, x + dx, y + dy) == colour;
            if (found) continue;
            if (++unmatched <= 5) where += " " + std::to_string(x) + "," + std::to_string(y);
        }
    return unmatched;
}

// Each case on both kinds; the OpenGL surface draws with its finest curves.
class GLPrimitives : public GLFrames, public ::testing::WithParamInterface<tDrawCase> {
protected:
    // Draws the case on a cleared surface and answers what it shows.
    template <class Canvas>
    QImage Drawn(Canvas& surface, const std::function<QImage()>& grab) {
        surface.SetPenWidth(1);
        surface.SetClipRect({});
        EXPECT_TRUE(surface.BeginDraw(false));
        surface.SetBackColor(1); // a change of the back colour clears
        surface.SetBackColor(0);
        surface.SetPenColor(kPen);
        GetParam().draw(surface);
        surface.EndDraw();
        return grab();
    }
};

TEST_P(GLPrimitives, DrawAsTheRasterKindWithinAPixel) {
    if (GetParam().openGLTolerance < 0) GTEST_SKIP() << "no OpenGL form to compare";
    canvas.SetQuality(3);
    const QImage expected = Drawn(raster, [this] { return rasterPanel.grab().toImage(); });
    const QImage shown = Drawn(canvas, [this] { return Grab(); });
    if (const char* folder = std::getenv("VELMORAN_SURFACE_PICTURES"))
        shown.save(QString("%1/%2-gl.png").arg(folder, GetParam().name));
    ASSERT_EQ(shown.size(), expected.size());
    std::string where;
    EXPECT_EQ(Unmatched(expected, shown, GetParam().openGLTolerance, where), 0)
        << "missing in OpenGL at" << where;
    where.clear();
    EXPECT_EQ(Unmatched(shown, expected, GetParam().openGLTolerance, where), 0)
        << "extra in OpenGL at" << where;
}

INSTANTIATE_TEST_SUITE_P(Cases, GLPrimitives, ::testing::ValuesIn(kDrawCases), DrawCaseName);

TEST_F(GLFrames, ADashedLineIsThePensColourOnWhite) {
    for (const uint8_t style : {uint8_t{1}, uint8_t{2}}) {
        SCOPED_TRACE(style);
        ASSERT_TRUE(canvas.BeginDraw(false));
        canvas.SetPenColor(kPen);
        canvas.DrawStyledLine(10, 40, 200, 40, style);
        canvas.EndDraw();
        const QImage shown = Grab();
        int pen = 0, white = 0, other = 0;
        for (int x = 12; x < 198; ++x)
            for (int y = 39; y <= 41; ++y) {
                const uint32_t colour = PixelAt(shown, x, y);
                pen += colour == kRed;
                white += colour == 0xFFFFFF;
                other += colour != kRed && colour != 0xFFFFFF && colour != 0;
            }
        EXPECT_GT(pen, 40);
        EXPECT_GT(white, 20);
        EXPECT_EQ(other, 0);
    }
}

// A line is a move to its start and a line to its end, which stops before
// the end point: as many pixels as the line is long, on both kinds, in every
// direction. (Which row or column a line on the OpenGL kind's pixel edges
// falls in is the driver's; the count is not.)
TEST_F(GLFrames, ALineColoursAsManyPixelsAsItIsLong) {
    const struct {
        int x1, y1, x2, y2;
    } lines[] = {
        {10, 20, 100, 20}, {100, 60, 10, 60}, {300, 10, 300, 90}, {400, 90, 400, 10}, {10, 110, 50, 150}};
    const auto penPixels = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += PixelAt(image, x, y) == kRed;
        return count;
    };
    const auto drawn = [](TNoxCanvas2D& surface, const auto& l) {
        EXPECT_TRUE(surface.BeginDraw(false));
        surface.SetBackColor(1); // a change of the back colour clears
        surface.SetBackColor(0);
        surface.SetPenColor(kPen);
        surface.DrawLine(l.x1, l.y1, l.x2, l.y2);
        surface.EndDraw();
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(std::to_string(l.x1) + "," + std::to_string(l.y1) + " to " + std::to_string(l.x2) + "," +
                     std::to_string(l.y2));
        const int length = std::max(std::abs(l.x2 - l.x1), std::abs(l.y2 - l.y1));
        drawn(raster, l);
        EXPECT_EQ(penPixels(rasterPanel.grab().toImage()), length) << "raster";
        drawn(canvas, l);
        EXPECT_EQ(penPixels(Grab()), length) << "OpenGL";
    }
}

// The OpenGL kind draws a line through the centres of its end pixels, so
// that it too colours the start and leaves out the end, in every direction.
TEST_F(GLFrames, ALineColoursItsStartAndLeavesOutItsEndWhicheverWayItRuns) {
    for (const tLineCase& line : kLineDirections) {
        ASSERT_TRUE(canvas.BeginDraw(false));
        canvas.SetBackColor(1); // a change of the back colour clears
        canvas.SetBackColor(0);
        canvas.SetPenColor(kPen);
        canvas.DrawLine(line.x1, line.y1, line.x2, line.y2);
        canvas.EndDraw();
        EXPECT_EQ(LineEndsDiffer(Grab(), line), "") << line.direction;
    }
}

TEST_F(GLFrames, QualityLevelsSetTheCurvesFlatness) {
    EXPECT_EQ(canvas.Quality(), 0);
    EXPECT_EQ(canvas.Flatness(), 100);
    const struct {
        uint8_t level;
        double flatness;
    } levels[] = {{1, 10}, {3, 0.5}, {7, 0.5}, {2, 1}, {0, 100}};
    for (const auto& l : levels) {
        canvas.SetQuality(l.level);
        EXPECT_EQ(canvas.Quality(), l.level);
        EXPECT_EQ(canvas.Flatness(), l.flatness) << int(l.level);
    }
}

TEST_F(GLFrames, GraphicsWithoutPowerOfTwoSidesAndWholeBitmapsDrawNothing) {
    Present(canvas, frame);
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(canvas.BeginDraw(true));
    canvas.DrawGraphic(300, 200, picture);
    canvas.StretchGraphic(picture);
    canvas.DrawBitmap(frame);
    canvas.EndDraw();
    const QImage shown = Grab();
    EXPECT_EQ(PixelAt(shown, 302, 201), kGreen);
    EXPECT_EQ(PixelAt(shown, 0, 0), kRed);
    EXPECT_EQ(PixelAt(shown, 0, 399), kBlue);
}

TEST_F(GLFrames, PrimitivesOutsideAPassDrawNothing) {
    Present(canvas, frame);
    canvas.SetPenColor(0xFFFFFF);
    canvas.FillRect(0, 0, 640, 400, 0xFFFFFF);
    canvas.DrawLine(0, 0, 639, 399);
    const QImage shown = Grab();
    EXPECT_EQ(PixelAt(shown, 320, 200), kGreen);
    EXPECT_EQ(PixelAt(shown, 0, 0), kRed);
}

// Restores the context hook however a test ends.
class GLContextFailure : public ::testing::Test {
public:
    QApplication& application = TestApplication(); // before any widget
    QWidget panel;
    std::unique_ptr<TNoxCanvas2D> screen; // the owner's surface
    void SetUp() override { panel.resize(320, 200); }
    void TearDown() override { TNoxGLCanvas2D::ForceContextFailure(false); }
};

TEST_F(GLContextFailure, AttachAnswersFalseWhenNoContextCanBeMade) {
    TNoxGLCanvas2D::ForceContextFailure(true);
    TNoxGLCanvas2D canvas;
    EXPECT_FALSE(canvas.Attach(&panel));
    EXPECT_FALSE(canvas.Attached());
    EXPECT_EQ(canvas.Control(), nullptr);
    EXPECT_EQ(canvas.Width(), 0);
    EXPECT_TRUE(panel.children().isEmpty());
    TNoxGLCanvas2D::ForceContextFailure(false);
    EXPECT_TRUE(canvas.Attach(&panel));
}

TEST_F(GLContextFailure, AViewWhoseContextFailsLetsItsOwnerSwapInARasterSurface) {
    auto gl = std::make_unique<TNoxGLCanvas2D>();
    ASSERT_TRUE(gl->Attach(&panel));
    auto* canvas = gl.get();
    screen = std::move(gl);
    canvas->OnContextFailure = {[](void* self, TNoxGLCanvas2D&) {
                                    auto& test = *static_cast<GLContextFailure*>(self);
                                    test.screen = MakeCanvas2D(sckGDI);
                                    test.screen->Attach(&test.panel);
                                },
                                this};
    TNoxGLCanvas2D::ForceContextFailure(true); // the view has not made its context yet
    panel.show();
    canvas->GLView()->grabFramebuffer();
    EXPECT_TRUE(canvas->ContextFailed());
    EXPECT_EQ(screen->Kind(), sckOpenGL); // not replaced from inside the view
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->Kind(), sckGDI);
    EXPECT_TRUE(screen->Attached());
    EXPECT_EQ(panel.children().size(), 1);
}

} // namespace
