// The drawing surface of the emulated screen as the computer presents frames
// on it. The main window owns the real surface (GDI, off-screen bitmap or
// OpenGL) and hands it out through the host; tests hand out one that records
// what it was asked to draw.
#pragma once

#include <cstdint>

namespace velmoran {

class tNoxGDI32Bitmap;
class tNoxMatrix2D;

// Values of Kind(). The OpenGL surface takes only power-of-two bitmaps.
enum tScreenCanvasKind : uint8_t { sckGDI = 0, sckBitmap = 1, sckOpenGL = 2 };

// Inclusive pixel corners. A source counts rows upwards from the bitmap's
// bottom line (row 0 is Rows()[Height - 1]), the way a device-independent
// bitmap numbers them; a destination counts rows downwards from the
// surface's top line. The source's Top row is drawn at the destination's Top
// row, so source (0, 0, W-1, H-1) into destination (0, SH-1, SW-1, 0) fills
// the surface with the bottom H lines of the bitmap, upright.
struct tScreenRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
};

class tEmuScreenCanvas {
public:
    virtual ~tEmuScreenCanvas() = default;

    virtual uint8_t Kind() const = 0;
    // The control's size as taken by the last BeginDraw.
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;

    // Starts a drawing pass and picks up the control's size; KeepState false
    // sets the surface up anew (the first frame of a run).
    virtual bool BeginDraw(bool keepState) = 0;
    // Draws Source of Bitmap into Dest. Matrix, when given, receives the map
    // from bitmap pixels to surface pixels (mouse movements travel back
    // through its inverse).
    virtual void DrawBitmapRect(const tNoxGDI32Bitmap& bitmap, const tScreenRect& source,
                                const tScreenRect& dest, tNoxMatrix2D* matrix) = 0;
    // Ends the pass and shows it.
    virtual void EndDraw() = 0;
};

} // namespace velmoran
