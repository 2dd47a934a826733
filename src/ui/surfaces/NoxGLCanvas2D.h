// The OpenGL surface, Kind 2: frames go to the screen with one scaled
// glDrawPixels each, no textures, in a compatibility-profile context. It
// takes only bitmaps whose sides are powers of two (the computer presents a
// copy of that size to this kind). Attach fails when no such context can be
// made, and the view reports a context that turns out unusable later, so
// that the owner can fall back to a raster surface.
#pragma once

#include "base/EmuMethod.h"
#include "ui/surfaces/NoxCanvas2D.h"
#include "ui/surfaces/NoxGLPlacement.h"

#include <QSurfaceFormat>

#include <vector>

class QOpenGLFunctions_2_1;
class QOpenGLWidget;

namespace velmoran {

class TNoxGLCanvas2D final : public TNoxCanvas2D {
public:
    TNoxGLCanvas2D();
    ~TNoxGLCanvas2D() override;

    QWidget* View() const override;
    // The view as what it is, for grabbing its framebuffer; null while detached.
    QOpenGLWidget* GLView() const;
    // Keeps the rectangle in window rows, counted up from the bottom
    // (Height - Top, Height - Bottom), as the scissor box wants.
    void SetClipRect(const tScreenRect& rect) override;

    // Levels 0 to 3 make curves finer (flatness 100, 10, 1, 0.5); other
    // levels keep the flatness.
    void SetQuality(uint8_t level) override;
    double Flatness() const { return flatness_; }

    void DrawPixel(int32_t x, int32_t y) override;
    void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void DrawStyledLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t style) override;
    void DrawLineF(double x1, double y1, double x2, double y2) override;
    void DrawStyledLineF(uint8_t style, double x1, double y1, double x2, double y2) override;
    void DrawTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) override;
    void FillTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                      uint32_t color) override;
    void DrawRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) override;
    void DrawRectF(double x1, double y1, double x2, double y2) override;
    void FillRectF(uint32_t color, double x1, double y1, double x2, double y2) override;
    void DrawPolygon(std::span<const tCanvasPoint> points) override;
    void FillPolygon(std::span<const tCanvasPoint> points, uint32_t color, bool outline) override;
    void FillBezier(std::span<const tCanvasPoint> points, uint32_t color, bool outline) override;
    void DrawEllipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void FillEllipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) override;
    void DrawBezierSegmentF(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                            double y3) override;
    // The GL forms of the two segment operations draw the segment as a
    // strip of its own from P0.
    void DrawBezierSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                           int32_t y3) override;
    void DrawBezier(std::span<const tCanvasPoint> points, int32_t count) override;
    // Only pictures whose sides are powers of two, unscaled.
    void DrawGraphic(int32_t x, int32_t y, const QImage& graphic) override;
    // No OpenGL form: these draw nothing.
    void StretchGraphic(const QImage& graphic) override;
    void DrawBitmap(const tNoxGDI32Bitmap& bitmap) override;

    // Set when the view found its context unusable; it shows nothing then.
    bool ContextFailed() const { return contextFailed_; }
    // Runs from the event loop after the view found its context unusable,
    // so that the owner may replace the surface.
    tMethod<void(TNoxGLCanvas2D& canvas)> OnContextFailure;

    // Double-buffered RGB, OpenGL 2.1 with the compatibility profile.
    static QSurfaceFormat Format();
    // Makes every context this kind tries unusable, as on a system without
    // OpenGL (a test hook).
    static void ForceContextFailure(bool force);

private:
    class tView;
    friend class tView;

    bool AttachTo(QWidget& control) override;
    void DetachFrom() override;
    void BeginPass(bool keepState, bool resized) override;
    void ShowPass() override;
    void ClearToBackColor() override;
    void Blit(const tNoxGDI32Bitmap& bitmap, const tScreenRect& source, const tScreenRect& dest,
              tNoxMatrix2D* matrix) override;

    // Called by the view from initializeGL.
    void NoteContextFailure();

    // A primitive's time with the context: current, the surface's
    // projection, clip, pen colour and width set; Gl null when nothing can
    // be drawn (detached, outside a pass, no context yet).
    class tPrimitive;
    // The view's functions with its context current and the surface's
    // projection and clip set, or null; EndGL lets the context go.
    QOpenGLFunctions_2_1* BeginGL();
    void EndGL();

    QPointer<tView> view_;
    int32_t maxSide_ = 0;
    tGLPlacementCache placements_;
    bool contextFailed_ = false;
    double flatness_ = 100;
    // Curve vertices, reused.
    std::vector<tCanvasPointF> vertices_;
    // The last frame's visible block since the last clear, kept for a
    // framebuffer made anew (rows in memory order, the placement's last row
    // first).
    bool hasFrame_ = false;
    tGLPlacement frame_;
    std::vector<uint32_t> framePixels_;
};

} // namespace velmoran
