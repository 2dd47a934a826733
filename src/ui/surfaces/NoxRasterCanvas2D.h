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
    void DrawBezierSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                           int32_t y3) override;
    void DrawBezier(std::span<const tCanvasPoint> points, int32_t count) override;
    void DrawGraphic(int32_t x, int32_t y, const QImage& graphic) override;
    void StretchGraphic(const QImage& graphic) override;
    void DrawBitmap(const tNoxGDI32Bitmap& bitmap) override;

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
    // Runs Draw with a painter on the back image, clipped, its pen set to
    // the surface's; nothing while detached.
    template <class Draw>
    void Paint(Draw draw);
    void MakeBackImage();

    QPointer<QWidget> view_;
    QImage backImage_;
    // For each destination column of a blit, its source column (reused, so
    // that a frame allocates nothing).
    std::vector<int32_t> sourceColumns_;
};

} // namespace velmoran
