#include "ui/app/EmuScreenLayout.h"

#include <cmath>

namespace velmoran {

namespace {

// A scale that would enlarge a side by this much or less keeps it native.
constexpr int32_t kSnapPixels = 8;
constexpr int32_t kPanelMargin = 6;

// The nearest integer, halves to even (the default rounding mode).
int32_t RoundEven(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

} // namespace

tEmuScreenGeometry LayoutEmuScreen(int32_t panelWidth, int32_t panelHeight, int32_t frameHeight,
                                   double aspect) {
    tEmuScreenGeometry screen;
    const int32_t h = frameHeight;
    const double width = h * aspect;
    // Not a number or out of range counts as no size.
    if (!(width > 0 && width < 1e9)) return screen;
    const int32_t w = RoundEven(width);
    if (w <= 0 || h <= 0) return screen;

    double s = static_cast<double>(panelWidth - kPanelMargin) / w;
    const double t = static_cast<double>(panelHeight - kPanelMargin) / h;
    if (s > t) s = t;
    int32_t scaledWidth = RoundEven(w * s);
    if (scaledWidth <= w + kSnapPixels) scaledWidth = w;
    int32_t scaledHeight = RoundEven(h * s);
    if (scaledHeight <= h + kSnapPixels) scaledHeight = h;

    screen.Visible = true;
    screen.Width = scaledWidth;
    screen.Height = scaledHeight;
    // Each half truncates towards zero before the subtraction.
    screen.Left = panelWidth / 2 - scaledWidth / 2;
    screen.Top = panelHeight / 2 - scaledHeight / 2;
    return screen;
}

} // namespace velmoran
