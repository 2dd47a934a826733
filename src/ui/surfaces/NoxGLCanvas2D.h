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

    QPointer<tView> view_;
    int32_t maxSide_ = 0;
    tGLPlacementCache placements_;
    bool contextFailed_ = false;
    // The last frame's visible block since the last clear, kept for a
    // framebuffer made anew (rows in memory order, the placement's last row
    // first).
    bool hasFrame_ = false;
    tGLPlacement frame_;
    std::vector<uint32_t> framePixels_;
};

} // namespace velmoran
