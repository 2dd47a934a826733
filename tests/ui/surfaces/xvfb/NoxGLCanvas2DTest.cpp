// The OpenGL kind under a virtual X server on Mesa's software renderer: the
// shared states, frames compared with the raster kind's, and the ways a
// context can fail.
#include "ui/surfaces/NoxCanvas2DStates.h"

#include "gfx/NoxMath.h"
#include "ui/surfaces/NoxGLCanvas2D.h"
#include "ui/surfaces/NoxRasterCanvas2D.h"

#include <QOpenGLWidget>

using namespace velmoran;
using namespace velmoran::test;

INSTANTIATE_TEST_SUITE_P(OpenGL, CanvasStates, ::testing::Values(sckOpenGL), KindName);

namespace {

struct Sample {
    int x, y;
};

class GLFrames : public SurfaceTest {
protected:
    TNoxGLCanvas2D canvas;
    tNoxGDI32Bitmap frame;
    // The same screen on the raster kind, for comparison.
    QWidget rasterPanel;
    TNoxRasterCanvas2D raster{sckBitmap};

    void SetUp() override {
        SurfaceTest::SetUp();
        ASSERT_TRUE(canvas.Attach(&panel));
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
