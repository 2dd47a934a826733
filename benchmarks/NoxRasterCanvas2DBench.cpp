// Presenting a frame on the raster surface: the frame road's pass (begin,
// the blit of a 320 x 200 frame onto a 960 x 600 screen, end), and the same
// pass followed by the paint that copies the back image to the screen, on
// Qt's offscreen platform.
#include "gfx/NoxBitmap.h"
#include "gfx/NoxMath.h"
#include "ui/surfaces/NoxRasterCanvas2D.h"

#include <QApplication>
#include <QWindow>

#include <benchmark/benchmark.h>

using namespace velmoran;

namespace {

QApplication& Application() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

void PresentOn960x600(benchmark::State& state, bool paint) {
    Application();
    QWidget panel;
    panel.resize(960, 600);
    panel.show();
    // A window paints only once the platform has shown it.
    while (panel.windowHandle() == nullptr || !panel.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    TNoxRasterCanvas2D canvas(sckBitmap);
    if (!canvas.Attach(&panel)) {
        state.SkipWithError("the surface did not attach");
        return;
    }
    canvas.SetBackColor(0);
    tNoxGDI32Bitmap frame;
    frame.SetSize(320, 200, 0, false);
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 320; ++x)
            frame.SetPixel(x, y, uint32_t(x) << 16 | uint32_t(y) << 8 | 0x5A000000u);
    tNoxMatrix2D matrix;
    for (auto _ : state) {
        canvas.BeginDraw(true);
        canvas.DrawBitmapRect(frame, {0, 0, 319, 199}, {0, 599, 959, 0}, &matrix);
        canvas.EndDraw();
        if (paint) canvas.View()->repaint();
        benchmark::DoNotOptimize(canvas.BackImage().constBits());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RasterPresent320x200On960x600(benchmark::State& state) { PresentOn960x600(state, false); }
void BM_RasterPresentAndPaint320x200On960x600(benchmark::State& state) { PresentOn960x600(state, true); }

} // namespace

BENCHMARK(BM_RasterPresent320x200On960x600)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RasterPresentAndPaint320x200On960x600)->Unit(benchmark::kMicrosecond);
