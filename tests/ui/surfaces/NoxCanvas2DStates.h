// The states every surface kind shares (detached, attached, drawing) and the
// setters' rules. Each test program instantiates the suite with the kinds its
// display can make: the raster kinds offscreen, OpenGL under a virtual X
// server.
#pragma once

#include "ui/surfaces/NoxCanvas2DFactory.h"
#include "ui/surfaces/SurfaceTestKit.h"

#include <QPointer>

#include <array>
#include <cmath>
#include <memory>

namespace velmoran::test {

// Gives each test a shown panel, a detached canvas of the kind under test and a painted frame; a
// test attaches the canvas itself. Members are destroyed in reverse order, so the canvas goes
// while the panel still exists.
class CanvasStates : public ::testing::TestWithParam<uint8_t> {
protected:
    QApplication& application = TestApplication(); // before any widget
    QWidget panel;
    std::unique_ptr<TNoxCanvas2D> canvas = MakeCanvas2D(GetParam());
    tNoxGDI32Bitmap frame;

    void SetUp() override {
        // The panel has the frame's size, so DrawFrame copies pixels one to one and a picture line
        // can be looked up at its own row.
        panel.resize(256, 128);
        panel.show();
        PaintFrame(frame, 256, 128);
    }
    // The frame road's one frame.
    void DrawFrame() {
        // Source row 0 is the bitmap's bottom line, so the destination runs from the last row up
        // to 0 to show the picture upright: from 127 to 0 on the panel. The size is read from the
        // canvas, so a detached one is handed -1 edges and must still draw nothing.
        canvas->DrawBitmapRect(frame, {0, 0, 255, 127}, {0, canvas->Height() - 1, canvas->Width() - 1, 0},
                               nullptr);
    }
};

// Without a control the drawing calls must be harmless in any order, and a null control is refused
// without changing that state.
TEST_P(CanvasStates, ADetachedSurfaceDrawsNothing) {
    EXPECT_EQ(canvas->Kind(), GetParam());
    EXPECT_FALSE(canvas->Attached());
    EXPECT_FALSE(canvas->BeginDraw(false));
    canvas->Refresh();
    canvas->EndDraw();
    DrawFrame();
    EXPECT_FALSE(canvas->Drawing());
    EXPECT_EQ(canvas->View(), nullptr);
    EXPECT_FALSE(canvas->Attach(nullptr));
    EXPECT_FALSE(canvas->Attached());
}

TEST_P(CanvasStates, AttachCoversTheControlWithTheView) {
    ASSERT_TRUE(canvas->Attach(&panel));
    EXPECT_TRUE(canvas->Attached());
    EXPECT_EQ(canvas->Control(), &panel);
    EXPECT_EQ(canvas->Width(), 256);
    EXPECT_EQ(canvas->Height(), 128);
    ASSERT_NE(canvas->View(), nullptr);
    EXPECT_EQ(canvas->View()->parentWidget(), &panel);
    EXPECT_EQ(canvas->View()->geometry(), panel.rect());
    // The view follows the panel's new size at once, without a call on the canvas.
    panel.resize(300, 200);
    EXPECT_EQ(canvas->View()->geometry(), panel.rect());
    EXPECT_EQ(canvas->Width(), 256); // taken again at the next pass
    ASSERT_TRUE(canvas->BeginDraw(true));
    EXPECT_EQ(canvas->Width(), 300);
    EXPECT_EQ(canvas->Height(), 200);
    canvas->EndDraw();
}

// Passes do not nest: the refused call adds no level, so a single EndDraw closes the pass and a
// new one can begin.
TEST_P(CanvasStates, ASecondBeginDrawAnswersFalseAndThePassStaysOpen) {
    ASSERT_TRUE(canvas->Attach(&panel));
    ASSERT_TRUE(canvas->BeginDraw(false));
    EXPECT_FALSE(canvas->BeginDraw(true));
    EXPECT_TRUE(canvas->Drawing());
    DrawFrame();
    canvas->EndDraw();
    EXPECT_FALSE(canvas->Drawing());
    canvas->Refresh(); // a whole pass of its own
    EXPECT_FALSE(canvas->Drawing());
    EXPECT_TRUE(canvas->BeginDraw(true));
    canvas->EndDraw();
}

TEST_P(CanvasStates, ResetInAPassEndsItThenDetaches) {
    ASSERT_TRUE(canvas->Attach(&panel));
    canvas->SetClipRect({1, 2, 30, 40});
    // A QPointer turns null when its widget is destroyed, so the check further down proves that
    // the view was deleted and not just hidden.
    const QPointer<QWidget> view = canvas->View();
    ASSERT_TRUE(canvas->BeginDraw(false));
    canvas->Reset();
    EXPECT_FALSE(canvas->Drawing());
    EXPECT_FALSE(canvas->Attached());
    EXPECT_EQ(canvas->Control(), nullptr);
    EXPECT_EQ(canvas->Width(), 0);
    EXPECT_EQ(canvas->Height(), 0);
    const tScreenRect& clip = canvas->ClipRect();
    // The four edges combined with OR give 0 only if each of them is 0.
    EXPECT_EQ(clip.Left | clip.Top | clip.Right | clip.Bottom, 0);
    EXPECT_TRUE(view.isNull());
    EXPECT_TRUE(panel.children().isEmpty());
    EXPECT_FALSE(canvas->BeginDraw(false));
}

TEST_P(CanvasStates, AttachOnAnAttachedSurfaceResetsFirst) {
    // This local control dies at the end of the test while the fixture's canvas is still attached
    // to it, so the canvas must also survive losing its control here.
    QWidget other;
    other.resize(128, 64);
    ASSERT_TRUE(canvas->Attach(&panel));
    ASSERT_TRUE(canvas->BeginDraw(false));
    // Attaching elsewhere in an open pass ends the pass and removes the old view from the first
    // panel before the new control is taken.
    ASSERT_TRUE(canvas->Attach(&other));
    EXPECT_FALSE(canvas->Drawing());
    EXPECT_EQ(canvas->Control(), &other);
    EXPECT_EQ(canvas->Width(), 128);
    EXPECT_TRUE(panel.children().isEmpty());
    EXPECT_EQ(canvas->View()->parentWidget(), &other);
}

TEST_P(CanvasStates, AControlDestroyedUnderTheSurfaceEndsItsDrawing) {
    auto control = std::make_unique<QWidget>();
    control->resize(64, 64);
    ASSERT_TRUE(canvas->Attach(control.get()));
    // A Qt parent deletes its children, so the view goes with the control. The canvas must then
    // report null for both, and drawing or Reset must not touch the dead widgets.
    control.reset();
    EXPECT_EQ(canvas->Control(), nullptr);
    EXPECT_EQ(canvas->View(), nullptr);
    EXPECT_FALSE(canvas->BeginDraw(false));
    DrawFrame();
    canvas->Reset();
    EXPECT_FALSE(canvas->Attached());
}

TEST_P(CanvasStates, DestroyingTheSurfaceInAPassTakesItsViewAway) {
    ASSERT_TRUE(canvas->Attach(&panel));
    ASSERT_TRUE(canvas->BeginDraw(false));
    DrawFrame();
    // No EndDraw comes first: the destructor has to cope with an open pass.
    canvas.reset();
    EXPECT_TRUE(panel.children().isEmpty());
}

TEST_P(CanvasStates, ANewBackColourInAPassClearsTheSurfaceAndTheSameOneDoesNot) {
    ASSERT_TRUE(canvas->Attach(&panel));
    // Fixes the colour before the first pass, so that setting 0 again later counts as no change.
    canvas->SetBackColor(0);
    ASSERT_TRUE(canvas->BeginDraw(false));
    DrawFrame();
    canvas->EndDraw();
    EXPECT_EQ(PixelAt(panel.grab().toImage(), 128, 0), kRed);

    // The red top line from the earlier pass must survive, which shows that setting the same
    // colour does not clear.
    ASSERT_TRUE(canvas->BeginDraw(true));
    canvas->SetBackColor(0);
    canvas->EndDraw();
    EXPECT_EQ(PixelAt(panel.grab().toImage(), 128, 0), kRed);

    ASSERT_TRUE(canvas->BeginDraw(true));
    canvas->SetBackColor(0x00FFFF); // $00BBGGRR: red and green
    canvas->EndDraw();
    const QImage shown = panel.grab().toImage();
    // The samples lie on the picture's top line, in its middle and on its bottom line, so a
    // partial clear would be noticed.
    for (const QPoint p : {QPoint(128, 0), QPoint(128, 64), QPoint(0, 127)})
        EXPECT_EQ(PixelAt(shown, p.x(), p.y()), 0xFFFF00u) << p.x() << "," << p.y();
}

// The width starts at 1 and is clamped on setting: 12.5 becomes 10 and -1 becomes 0. NaN becomes 0
// too; it compares false with both limits, so a clamp built on comparisons alone can let it
// through.
TEST_P(CanvasStates, PenWidthStaysWithinZeroToTen) {
    const std::pair<float, float> cases[] = {{12.5f, 10.0f},    {-1.0f, 0.0f}, {NAN, 0.0f},
                                             {INFINITY, 10.0f}, {3.5f, 3.5f},  {0.0f, 0.0f}};
    EXPECT_EQ(canvas->PenWidth(), 1.0f);
    for (const auto& [asked, kept] : cases) {
        canvas->SetPenWidth(asked);
        EXPECT_EQ(canvas->PenWidth(), kept) << asked;
    }
}

TEST_P(CanvasStates, AClipWithoutWidthOrHeightRemovesClipping) {
    ASSERT_TRUE(canvas->Attach(&panel));
    const tScreenRect empties[] = {{10, 10, 10, 50}, {10, 20, 60, 20}};
    for (const tScreenRect& empty : empties) {
        // Sets a real clip first, with left and right swapped, so the zeros checked below can't be
        // left over from the start. The first empty rectangle has no width (10 to 10), the second
        // no height (20 to 20).
        canvas->SetClipRect({30, 20, 10, 90});
        EXPECT_NE(canvas->ClipRect().Right, 0);
        canvas->SetClipRect(empty);
        const tScreenRect& clip = canvas->ClipRect();
        EXPECT_EQ((std::array{clip.Left, clip.Top, clip.Right, clip.Bottom}), (std::array{0, 0, 0, 0}));
    }
}

} // namespace velmoran::test
