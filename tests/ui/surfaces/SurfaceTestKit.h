// What the surface tests share: the Qt application, frames whose first and
// last lines are told apart by colour, a host that hands the computer the
// surface under test, and the colour of a grabbed pixel.
#pragma once

#include "emu/Emu.h"
#include "gfx/NoxBitmap.h"
#include "machine/EmuHost.h"
#include "ui/surfaces/NoxCanvas2D.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace velmoran::test {

// Lives until the process ends, never destroyed: closing the display would
// unload the GL driver before the sanitizer build's leak check runs, and the
// driver's cached memory could then no longer be told from ours.
inline QApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "surface-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;

// Screen line 0 red, the last line blue, the rest green, each pixel with
// Mark in byte 3 as the video chips leave it. Rows()[y] is screen line y.
inline void PaintFrame(tNoxGDI32Bitmap& frame, int32_t width, int32_t height, uint8_t mark = 0) {
    ASSERT_TRUE(frame.SetSize(width, height, 0, false));
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t colour = y == 0 ? kRed : y == height - 1 ? kBlue : kGreen;
        for (int32_t x = 0; x < width; ++x) frame.SetPixel(x, y, colour | uint32_t{mark} << 24);
    }
}

// Names the instances of tests over surface kinds.
inline std::string KindName(const ::testing::TestParamInfo<uint8_t>& kind) {
    return kind.param == sckOpenGL ? "OpenGL" : kind.param == sckBitmap ? "Bitmap" : "GDI";
}

// $00RRGGBB of a grabbed pixel.
inline uint32_t PixelAt(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

// A host whose screen is the surface under test.
class SurfaceHost : public tEmuHost {
public:
    tEmuScreenCanvas* canvas = nullptr;
    tEmuScreenCanvas* ScreenCanvas() override { return canvas; }
};

// A screen panel shown at a given size, with the host installed.
class SurfaceTest : public ::testing::Test {
protected:
    QApplication& application = TestApplication(); // before any widget
    SurfaceHost host;
    QWidget panel;

    void SetUp() override {
        SetEmuHost(&host);
        panel.resize(640, 400);
        panel.show();
    }
    void TearDown() override { SetEmuHost(nullptr); }

    // Presents Frame through the computer, as pc.DrawScreen does.
    void Present(TNoxCanvas2D& canvas, tNoxGDI32Bitmap& frame) {
        host.canvas = &canvas;
        Computer.PresentFrame(&frame, frame.Width(), frame.Height(), -1);
    }
};

} // namespace velmoran::test
