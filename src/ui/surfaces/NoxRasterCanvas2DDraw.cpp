// The raster kinds' drawing primitives: QPainter on the back image, with the
// surface's pen, the fill colour of each call and the clip.
#include "ui/surfaces/NoxRasterCanvas2D.h"

#include "gfx/NoxBitmap.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace velmoran {

namespace {

QColor ColorOf(uint32_t surfaceColor) { return QColor::fromRgb(SurfaceColorToPixel(surfaceColor)); }

int32_t Rounded(double value) { return static_cast<int32_t>(std::lround(value)); }

QPolygon PolygonOf(std::span<const tCanvasPoint> points) {
    QPolygon polygon(static_cast<int>(points.size()));
    for (size_t i = 0; i < points.size(); ++i)
        polygon.setPoint(static_cast<int>(i), points[i].X, points[i].Y);
    return polygon;
}

// A start point and 3 points per segment, as a path; false for any other
// count.
bool BezierPath(std::span<const tCanvasPoint> points, QPainterPath& path) {
    if (points.size() < 4 || (points.size() - 1) % 3 != 0) return false;
    path.moveTo(points[0].X, points[0].Y);
    for (size_t i = 1; i + 2 < points.size(); i += 3)
        path.cubicTo(points[i].X, points[i].Y, points[i + 1].X, points[i + 1].Y, points[i + 2].X,
                     points[i + 2].Y);
    return true;
}

// The pixels of a box from (min x, min y) up to, not including, (max x,
// max y); empty without width or height.
QRect BoxOf(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return QRect(QPoint(std::min(x1, x2), std::min(y1, y2)),
                 QPoint(std::max(x1, x2) - 1, std::max(y1, y2) - 1));
}

// A one-pixel frame along the inside of Box.
void Frame(QPainter& painter, const QRect& box, const QColor& color) {
    if (box.isEmpty()) return;
    painter.fillRect(QRect(box.left(), box.top(), box.width(), 1), color);
    painter.fillRect(QRect(box.left(), box.bottom(), box.width(), 1), color);
    painter.fillRect(QRect(box.left(), box.top(), 1, box.height()), color);
    painter.fillRect(QRect(box.right(), box.top(), 1, box.height()), color);
}

// The pixels a one-pixel pen colours on a move to (X1, Y1) and a line to
// (X2, Y2): the start and every pixel up to the end, the end left out, as
// GDI's LineTo does (so that joined lines colour each corner once),
// whichever way the line runs. The painter's own line leaves out the end
// on its right or lower side only. Only the steps along the longer axis
// that fall inside Area are made, so that a line far longer than the
// surface costs no more than one across it.
QPolygon LinePixels(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const QRect& area) {
    QPolygon pixels;
    const int64_t dx = int64_t{x2} - x1;
    const int64_t dy = int64_t{y2} - y1;
    const bool alongX = std::abs(dx) >= std::abs(dy);
    const int64_t steps = std::max(std::abs(dx), std::abs(dy));
    if (steps == 0 || area.isEmpty()) return pixels;
    const int64_t majorStart = alongX ? x1 : y1;
    const int64_t majorStep = (alongX ? dx : dy) < 0 ? -1 : 1;
    const int64_t minorStart = alongX ? y1 : x1;
    const int64_t minorDelta = alongX ? dy : dx;
    const int64_t low = alongX ? area.left() : area.top();
    const int64_t high = alongX ? area.right() : area.bottom();
    // The steps whose major coordinate majorStart + i * majorStep lies in
    // low..high.
    const int64_t first = std::max<int64_t>(0, majorStep > 0 ? low - majorStart : majorStart - high);
    const int64_t last = std::min<int64_t>(steps - 1, majorStep > 0 ? high - majorStart : majorStart - low);
    for (int64_t i = first; i <= last; ++i) {
        // The minor offset i * delta / steps, rounded half away from the
        // start; the product needs more than 64 bits at the ends of the
        // coordinate range.
        const __int128 scaled = static_cast<__int128>(i) * std::abs(minorDelta) * 2 + steps;
        const auto offset = static_cast<int64_t>(scaled / (static_cast<__int128>(steps) * 2));
        const auto major = static_cast<int>(majorStart + i * majorStep);
        const int64_t minor = minorStart + (minorDelta < 0 ? -offset : offset);
        if (minor < (alongX ? area.top() : area.left()) || minor > (alongX ? area.bottom() : area.right()))
            continue;
        pixels << (alongX ? QPoint(major, static_cast<int>(minor)) : QPoint(static_cast<int>(minor), major));
    }
    return pixels;
}

// A solid line: a one-pixel pen colours LinePixels; a wider pen keeps its
// round ends at both points.
void SolidLine(QPainter& painter, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const QRect& area) {
    if (painter.pen().width() > 1) {
        painter.drawLine(x1, y1, x2, y2);
        return;
    }
    // A point of a one-pixel square pen is exactly its pixel.
    QPen pen = painter.pen();
    pen.setCapStyle(Qt::SquareCap);
    painter.setPen(pen);
    painter.drawPoints(LinePixels(x1, y1, x2, y2, area));
}

// The ellipse inscribed in the box's pixels, through the centres of its
// edge pixels.
QRectF EllipseBox(const QRect& box) { return QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5); }

} // namespace

template <class Draw>
void TNoxRasterCanvas2D::Paint(Draw draw) {
    if (!Attached() || backImage_.isNull()) return;
    QPainter painter(&backImage_);
    painter.setClipRect(DrawableArea());
    // A GDI pen: round ends and joins, at least one pixel wide.
    painter.setPen(QPen(ColorOf(PenColor()), std::max(1L, std::lround(PenWidth())), Qt::SolidLine,
                        Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    draw(painter);
}

void TNoxRasterCanvas2D::DrawPixel(int32_t x, int32_t y) {
    Paint([&](QPainter& painter) { painter.fillRect(QRect(x, y, 1, 1), ColorOf(PenColor())); });
}

void TNoxRasterCanvas2D::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Paint([&](QPainter& painter) { SolidLine(painter, x1, y1, x2, y2, DrawableArea()); });
}

void TNoxRasterCanvas2D::DrawStyledLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t style) {
    Paint([&](QPainter& painter) {
        if (style == 1 || style == 2) {
            // The gaps are white: a white line under the pattern.
            QPen pen = painter.pen();
            painter.setPen(QPen(Qt::white, pen.widthF(), Qt::SolidLine, Qt::FlatCap));
            painter.drawLine(x1, y1, x2, y2);
            pen.setStyle(style == 1 ? Qt::DashLine : Qt::DotLine);
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            painter.drawLine(x1, y1, x2, y2);
            return;
        }
        SolidLine(painter, x1, y1, x2, y2, DrawableArea());
    });
}

void TNoxRasterCanvas2D::DrawLineF(double x1, double y1, double x2, double y2) {
    DrawLine(Rounded(x1), Rounded(y1), Rounded(x2), Rounded(y2));
}

void TNoxRasterCanvas2D::DrawStyledLineF(uint8_t style, double x1, double y1, double x2, double y2) {
    DrawStyledLine(Rounded(x1), Rounded(y1), Rounded(x2), Rounded(y2), style);
}

void TNoxRasterCanvas2D::DrawTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                                      int32_t y3) {
    Paint([&](QPainter& painter) {
        const QPoint corners[] = {{x1, y1}, {x2, y2}, {x3, y3}, {x1, y1}};
        painter.drawPolyline(corners, 4);
    });
}

void TNoxRasterCanvas2D::FillTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                                      uint32_t color) {
    Paint([&](QPainter& painter) {
        const QPoint corners[] = {{x1, y1}, {x2, y2}, {x3, y3}};
        painter.setBrush(ColorOf(color));
        painter.drawPolygon(corners, 3, Qt::OddEvenFill);
    });
}

void TNoxRasterCanvas2D::DrawRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Paint([&](QPainter& painter) { Frame(painter, BoxOf(x1, y1, x2, y2), ColorOf(PenColor())); });
}

void TNoxRasterCanvas2D::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) {
    Paint([&](QPainter& painter) {
        const QRect box = BoxOf(x1, y1, x2, y2);
        if (!box.isEmpty()) painter.fillRect(box, ColorOf(color));
        Frame(painter, box, ColorOf(PenColor()));
    });
}

void TNoxRasterCanvas2D::DrawRectF(double x1, double y1, double x2, double y2) {
    DrawRect(Rounded(x1), Rounded(y1), Rounded(x2), Rounded(y2));
}

void TNoxRasterCanvas2D::FillRectF(uint32_t color, double x1, double y1, double x2, double y2) {
    FillRect(Rounded(x1), Rounded(y1), Rounded(x2), Rounded(y2), color);
}

void TNoxRasterCanvas2D::DrawPolygon(std::span<const tCanvasPoint> points) {
    if (points.empty()) return;
    Paint([&](QPainter& painter) { painter.drawPolygon(PolygonOf(points)); });
}

void TNoxRasterCanvas2D::FillPolygon(std::span<const tCanvasPoint> points, uint32_t color, bool outline) {
    if (points.empty()) return;
    Paint([&](QPainter& painter) {
        if (!outline) painter.setPen(Qt::NoPen);
        painter.setBrush(ColorOf(color));
        painter.drawPolygon(PolygonOf(points), Qt::OddEvenFill);
    });
}

void TNoxRasterCanvas2D::FillBezier(std::span<const tCanvasPoint> points, uint32_t color, bool outline) {
    QPainterPath path;
    if (!BezierPath(points, path)) return;
    path.closeSubpath();
    path.setFillRule(Qt::OddEvenFill);
    Paint([&](QPainter& painter) {
        if (outline) {
            painter.setBrush(ColorOf(color));
            painter.drawPath(path);
        } else {
            painter.fillPath(path, ColorOf(color));
        }
    });
}

void TNoxRasterCanvas2D::DrawEllipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Paint([&](QPainter& painter) { painter.drawEllipse(EllipseBox(BoxOf(x1, y1, x2, y2))); });
}

void TNoxRasterCanvas2D::FillEllipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) {
    Paint([&](QPainter& painter) {
        painter.setBrush(ColorOf(color));
        painter.drawEllipse(EllipseBox(BoxOf(x1, y1, x2, y2)));
    });
}

void TNoxRasterCanvas2D::DrawBezierSegmentF(double x0, double y0, double x1, double y1, double x2, double y2,
                                            double x3, double y3) {
    DrawBezierSegment(Rounded(x0), Rounded(y0), Rounded(x1), Rounded(y1), Rounded(x2), Rounded(y2),
                      Rounded(x3), Rounded(y3));
}

void TNoxRasterCanvas2D::DrawBezierSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                           int32_t y2, int32_t x3, int32_t y3) {
    const tCanvasPoint points[] = {{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}};
    DrawBezier(points, 4);
}

void TNoxRasterCanvas2D::DrawBezier(std::span<const tCanvasPoint> points, int32_t count) {
    if (count < 0 || static_cast<size_t>(count) > points.size()) return;
    QPainterPath path;
    if (!BezierPath(points.first(static_cast<size_t>(count)), path)) return;
    Paint([&](QPainter& painter) { painter.drawPath(path); });
}

void TNoxRasterCanvas2D::DrawGraphic(int32_t x, int32_t y, const QImage& graphic) {
    if (graphic.width() <= 0 || graphic.height() <= 0) return;
    Paint([&](QPainter& painter) { painter.drawImage(QPoint(x, y), graphic); });
}

void TNoxRasterCanvas2D::StretchGraphic(const QImage& graphic) {
    if (graphic.width() <= 0 || graphic.height() <= 0) return;
    // Over (0, 0, Width - 1, Height - 1), its right and bottom edges left
    // out as every box of this kind.
    Paint([&](QPainter& painter) { painter.drawImage(BoxOf(0, 0, Width() - 1, Height() - 1), graphic); });
}

void TNoxRasterCanvas2D::DrawBitmap(const tNoxGDI32Bitmap& bitmap) {
    DrawBitmapRect(bitmap, {0, 0, bitmap.Width() - 1, bitmap.Height() - 1}, {0, 0, Width() - 1, Height() - 1},
                   nullptr);
}

} // namespace velmoran
