// The raster surface, Kinds 0 (GDI) and 1 (off-screen bitmap): the main
// window's choice when OpenGL is off or cannot be had. A widget paints only
// in its paint event, so the surface draws into a back image of the
// control's size and its view copies that image 1:1 when EndDraw asks for a
// repaint.
#pragma once

#include "ui/surfaces/NoxCanvas2D.h"

#include <QImage>

#include <memory>
#include <vector>

namespace velmoran {

class TNoxRasterCanvas2D final : public TNoxCanvas2D {
public:
    // Kind is sckGDI or sckBitmap; both draw the same way.
    explicit TNoxRasterCanvas2D(uint8_t kind);
    ~TNoxRasterCanvas2D() override;

    QWidget* View() const override;
    // Keeps the rectangle normalised; drawing stays left of Right and above
    // Bottom.
    void SetClipRect(const tScreenRect& rect) override;

    // What the view shows; null while detached.
    const QImage& BackImage() const { return backImage_; }

private:
    bool AttachTo(QWidget& control) override;
    void DetachFrom() override;
    void BeginPass(bool keepState, bool resized) override;
    void ShowPass() override;
    void ClearToBackColor() override;
    // Nearest-neighbour stretching, as COLORONCOLOR does.
    void Blit(const tNoxGDI32Bitmap& bitmap, const tScreenRect& source, const tScreenRect& dest,
              tNoxMatrix2D* matrix) override;

    // The part of the back image drawing may touch: the image within the clip.
    QRect DrawableArea() const;
    void MakeBackImage();

    QPointer<QWidget> view_;
    QImage backImage_;
    // For each destination column of a blit, its source column (reused, so
    // that a frame allocates nothing).
    std::vector<int32_t> sourceColumns_;
};

} // namespace velmoran
