// Where the emulated screen sits in the main window's centre panel while a
// machine runs: the frame's height and aspect give its display size, scaled
// by one factor to fit the panel less a 6-pixel margin, never below the
// native size, and centred. A pure function, so the window only applies it.
#pragma once

#include <cstdint>

namespace velmoran {

struct tEmuScreenGeometry {
    bool Visible = false;
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};

// The screen for a frame FrameHeight lines high shown at Aspect (width to
// height) in a panel of PanelWidth x PanelHeight; hidden when the frame gives
// no positive size. Roundings go to the nearest integer, halves to even.
tEmuScreenGeometry LayoutEmuScreen(int32_t panelWidth, int32_t panelHeight, int32_t frameHeight,
                                   double aspect);

} // namespace velmoran
