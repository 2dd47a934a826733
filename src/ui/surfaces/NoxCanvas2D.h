// The drawing surface every emulated frame reaches the screen through. It
// binds to one control of the main window (the screen panel), draws in passes
// between BeginDraw and EndDraw, and shows the pass in a view widget of its
// own that fills the control. The kinds differ only in how they keep and
// show the picture: a raster back image (TNoxRasterCanvas2D) or OpenGL
// (TNoxGLCanvas2D); the states and the setters' rules live here, once.
#pragma once

#include "machine/EmuScreen.h"
#include "ui/surfaces/NoxCurves.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <span>

class QImage;

namespace velmoran {

class tNoxGDI32Bitmap;

class TNoxCanvas2D : public tEmuScreenCanvas {
public:
    ~TNoxCanvas2D() override = default;
    TNoxCanvas2D(const TNoxCanvas2D&) = delete;
    TNoxCanvas2D& operator=(const TNoxCanvas2D&) = delete;

    uint8_t Kind() const override { return kind_; }
    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }

    // Null while detached, and once the control has been destroyed.
    QWidget* Control() const { return control_; }
    // The widget that shows the surface, a child filling the control; it lets
    // mouse events through to the control. Null while detached.
    virtual QWidget* View() const = 0;
    bool Attached() const { return attached_; }
    bool Drawing() const { return drawing_; }

    // Surface colours are $00BBGGRR (red in the low byte), unlike frame
    // pixels.
    uint32_t PenColor() const { return penColor_; }
    uint32_t BackColor() const { return backColor_; }
    float PenWidth() const { return penWidth_; }
    // All 0 means no clipping.
    const tScreenRect& ClipRect() const { return clipRect_; }

    // Binds to Control, resetting first when attached. False, detached, for a
    // null control or when the kind cannot draw on it.
    bool Attach(QWidget* control);
    // Ends an open pass and lets the control go.
    void Detach();
    // Ends a pass, detaches, and forgets the control, the size and the clip.
    void Reset();

    // False, doing nothing, when detached or already in a pass. Takes the
    // control's size.
    bool BeginDraw(bool keepState) override;
    // Shows the pass; nothing unless attached and drawing.
    void EndDraw() override;
    // An empty pass that shows the surface again.
    void Refresh();

    // Outside a pass the setters only store; inside they also apply a value
    // that differs from the stored one (a new back colour clears the surface).
    void SetPenColor(uint32_t color) { penColor_ = color; }
    void SetBackColor(uint32_t color);
    // Kept within 0..10; not-a-number counts as 0.
    void SetPenWidth(float width);
    // A rectangle without width or height removes the clip; the kinds keep
    // the rectangle in their own terms.
    virtual void SetClipRect(const tScreenRect& rect) = 0;

    // The curve quality level; the OpenGL kind's curves follow it, the
    // raster kinds keep their own.
    uint8_t Quality() const { return quality_; }
    virtual void SetQuality(uint8_t /*level*/) {}

    // The drawing primitives. They draw in PenColor (outlines) with a pen of
    // round(PenWidth) pixels, fill in their own Color, and stay inside the
    // clip. The raster kinds draw whenever attached (the view shows it at
    // the next pass's end), the OpenGL kind only inside a pass. The F forms
    // take their coordinates rounded to the nearest pixel on the raster kinds.
    virtual void DrawPixel(int32_t x, int32_t y) = 0;
    virtual void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
    // Style 0 solid, 1 dashed, 2 dotted; white between the dashes.
    virtual void DrawStyledLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t style) = 0;
    virtual void DrawLineF(double x1, double y1, double x2, double y2) = 0;
    virtual void DrawStyledLineF(uint8_t style, double x1, double y1, double x2, double y2) = 0;
    virtual void DrawTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) = 0;
    // Filled with Color, outlined in PenColor.
    virtual void FillTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                              uint32_t color) = 0;
    // The outline of the pixels from (min x, min y) to (max x, max y), the
    // right and bottom edges left out.
    virtual void DrawRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
    // Those pixels filled with Color and outlined.
    virtual void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) = 0;
    virtual void DrawRectF(double x1, double y1, double x2, double y2) = 0;
    virtual void FillRectF(uint32_t color, double x1, double y1, double x2, double y2) = 0;
    // Closed outline through Points.
    virtual void DrawPolygon(std::span<const tCanvasPoint> points) = 0;
    // Filled alternately (a part inside an even number of times stays out).
    virtual void FillPolygon(std::span<const tCanvasPoint> points, uint32_t color, bool outline) = 0;
    // The closed shape of cubic Bezier segments: a start point and 3 points
    // per segment.
    virtual void FillBezier(std::span<const tCanvasPoint> points, uint32_t color, bool outline) = 0;
    // The ellipse in the box, as DrawRect's box.
    virtual void DrawEllipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
    virtual void FillEllipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) = 0;
    virtual void DrawBezierSegmentF(double x0, double y0, double x1, double y1, double x2, double y2,
                                    double x3, double y3) = 0;
    virtual void DrawBezierSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                   int32_t x3, int32_t y3) = 0;
    // The first Count points: a start point and 3 per segment; nothing for
    // a count of another form.
    virtual void DrawBezier(std::span<const tCanvasPoint> points, int32_t count) = 0;
    // A picture at its own size with its top-left corner at (X, Y).
    virtual void DrawGraphic(int32_t x, int32_t y, const QImage& graphic) = 0;
    // A picture stretched over the surface.
    virtual void StretchGraphic(const QImage& graphic) = 0;
    // The whole bitmap stretched over the surface, its first source row (the
    // bitmap's bottom line) at the top.
    virtual void DrawBitmap(const tNoxGDI32Bitmap& bitmap) = 0;

    // Draws the whole of Source (source rows count up from the bitmap's
    // bottom line, see tScreenRect) scaled onto Dest. A bitmap with a side of
    // 0 draws nothing, and so does a detached surface.
    void DrawBitmapRect(const tNoxGDI32Bitmap& bitmap, const tScreenRect& source, const tScreenRect& dest,
                        tNoxMatrix2D* matrix) override;

protected:
    explicit TNoxCanvas2D(uint8_t kind) : kind_(kind) {}

    // The pixels of source row Row: the one place where the rows counted up
    // from the bottom line meet the bitmap's rows, which run top-down in
    // memory. Both kinds fetch through it, so chip row 0 shows at the top.
    static const uint32_t* SourceRow(const tNoxGDI32Bitmap& bitmap, int32_t row);

    // Makes View a child of the control that covers it and follows its size.
    void PlaceView(QWidget& view);

    // What a kind adds to the shared steps. AttachTo may fail; BeginPass
    // hears whether the control's size changed since the last pass.
    virtual bool AttachTo(QWidget& control) = 0;
    virtual void DetachFrom() = 0;
    virtual void BeginPass(bool keepState, bool resized) = 0;
    virtual void ShowPass() = 0;
    virtual void ClearToBackColor() = 0;
    virtual void Blit(const tNoxGDI32Bitmap& bitmap, const tScreenRect& source, const tScreenRect& dest,
                      tNoxMatrix2D* matrix) = 0;

    tScreenRect clipRect_;
    uint8_t quality_ = 3;

private:
    uint8_t kind_;
    QPointer<QWidget> control_;
    bool attached_ = false;
    bool drawing_ = false;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t penColor_ = 0x000000;  // black
    uint32_t backColor_ = 0xFFFFFF; // white; the main window sets black
    float penWidth_ = 1.0f;
};

// The colour of a $00BBGGRR surface colour as a frame pixel ($00RRGGBB).
constexpr uint32_t SurfaceColorToPixel(uint32_t color) {
    return (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF);
}

// The rectangle with Left <= Right and Top <= Bottom.
tScreenRect Normalised(const tScreenRect& rect);

} // namespace velmoran
