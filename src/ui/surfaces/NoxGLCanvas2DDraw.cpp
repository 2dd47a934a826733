// The OpenGL kind's drawing primitives, in immediate mode inside a pass.
// Vertices are surface coordinates in the pass's projection, where a vertex
// (x, y) lies on the left edge of pixel column x and the bottom edge of
// pixel row y (lines alone run between pixel centres, see LineToEnd);
// curves are subdivided by the surface's own rule
// (ui/surfaces/NoxCurves) at its flatness.
#include "ui/surfaces/NoxGLCanvas2D.h"

#include <QOpenGLFunctions_2_1>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace velmoran {

namespace {

int32_t Rounded(double value) { return static_cast<int32_t>(std::lround(value)); }

void Color(QOpenGLFunctions_2_1& gl, uint32_t color) {
    gl.glColor4ub(static_cast<GLubyte>(color), static_cast<GLubyte>(color >> 8),
                  static_cast<GLubyte>(color >> 16), 255);
}

void Vertices(QOpenGLFunctions_2_1& gl, const std::vector<tCanvasPointF>& vertices) {
    for (const tCanvasPointF& v : vertices) gl.glVertex2d(v.X, v.Y);
}

// The triangle, then again in reverse winding: an outline must show
// whichever way the triangle faces.
void DoubleSidedTriangle(QOpenGLFunctions_2_1& gl, const tCanvasPoint (&p)[3]) {
    gl.glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i) gl.glVertex2i(p[i].X, p[i].Y);
    for (int i = 2; i >= 0; --i) gl.glVertex2i(p[i].X, p[i].Y);
    gl.glEnd();
}

template <class T>
void Quad(QOpenGLFunctions_2_1& gl, T left, T top, T right, T bottom) {
    gl.glBegin(GL_QUADS);
    gl.glVertex2d(left, top);
    gl.glVertex2d(right, top);
    gl.glVertex2d(right, bottom);
    gl.glVertex2d(left, bottom);
    gl.glEnd();
}

bool IsPowerOfTwo(int value) { return value > 0 && (value & (value - 1)) == 0; }

// How far a line's two ends are pulled back along it from their pixels'
// centres (in pixels along its longer axis), see LineToEnd.
constexpr double kLineEndPullBack = 0.125;

// A line as a move to (X1, Y1) and a line to (X2, Y2): the start pixel
// coloured and the end pixel left out, whichever way it runs. OpenGL colours
// the pixels whose diamond a line leaves; through pixel edges, as the other
// primitives' vertices lie, a line would leave the pixels on one side of its
// end and on the other of its start (a reversed line coloured its end), and
// the row or column of a line along an edge would be the driver's. So the
// line runs between the pixels' centres, each end pulled back a little
// along it: the start inside its pixel's diamond, which the line leaves, and
// the end inside its own, where it stops. A point exactly on a centre is a
// tie that a driver's rounding breaks either way (Mesa's software renderer
// left out the start of lines to the left or downwards).
void LineToEnd(QOpenGLFunctions_2_1& gl, double x1, double y1, double x2, double y2) {
    const double steps = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
    const double pullX = steps > 0 ? (x2 - x1) / steps * kLineEndPullBack : 0;
    const double pullY = steps > 0 ? (y2 - y1) / steps * kLineEndPullBack : 0;
    // The centre of pixel (x, y) is at (x + 0.5, y - 0.5) in the projection.
    gl.glBegin(GL_LINES);
    gl.glVertex2d(x1 + 0.5 - pullX, y1 - 0.5 - pullY);
    gl.glVertex2d(x2 + 0.5 - pullX, y2 - 0.5 - pullY);
    gl.glEnd();
}

} // namespace

// Current, projected and clipped, with the pen's colour and width, filled
// polygons and no stipple; lets the context go at its end.
class TNoxGLCanvas2D::tPrimitive {
public:
    explicit tPrimitive(TNoxGLCanvas2D& canvas) : canvas_(canvas), gl_(canvas.BeginGL()) {
        if (gl_ == nullptr) return;
        // Widths round half to even; OpenGL takes no width of 0.
        const auto width = static_cast<GLfloat>(std::max(1.0f, std::nearbyint(canvas.PenWidth())));
        gl_->glShadeModel(GL_FLAT);
        gl_->glDisable(GL_LINE_STIPPLE);
        gl_->glDisable(GL_LINE_SMOOTH);
        gl_->glDisable(GL_POINT_SMOOTH);
        gl_->glLineWidth(width);
        gl_->glPointSize(width);
        gl_->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        Color(*gl_, canvas.PenColor());
    }
    ~tPrimitive() {
        if (gl_ != nullptr) canvas_.EndGL();
    }
    tPrimitive(const tPrimitive&) = delete;
    tPrimitive& operator=(const tPrimitive&) = delete;

    QOpenGLFunctions_2_1* operator->() const { return gl_; }
    QOpenGLFunctions_2_1& operator*() const { return *gl_; }
    explicit operator bool() const { return gl_ != nullptr; }

private:
    TNoxGLCanvas2D& canvas_;
    QOpenGLFunctions_2_1* gl_;
};

void TNoxGLCanvas2D::SetQuality(uint8_t level) {
    quality_ = level;
    constexpr double kFlatness[] = {100, 10, 1, 0.5};
    if (level < std::size(kFlatness)) flatness_ = kFlatness[level];
}

void TNoxGLCanvas2D::DrawPixel(int32_t x, int32_t y) {
    tPrimitive gl(*this);
    if (!gl) return;
    gl->glBegin(GL_POINTS);
    gl->glVertex2i(x, y);
    gl->glEnd();
}

void TNoxGLCanvas2D::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { DrawLineF(x1, y1, x2, y2); }

void TNoxGLCanvas2D::DrawLineF(double x1, double y1, double x2, double y2) {
    tPrimitive gl(*this);
    if (!gl) return;
    LineToEnd(*gl, x1, y1, x2, y2);
}

void TNoxGLCanvas2D::DrawStyledLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t style) {
    DrawStyledLineF(style, x1, y1, x2, y2);
}

void TNoxGLCanvas2D::DrawStyledLineF(uint8_t style, double x1, double y1, double x2, double y2) {
    tPrimitive gl(*this);
    if (!gl) return;
    const auto line = [&] { LineToEnd(*gl, x1, y1, x2, y2); };
    if (style != 1 && style != 2) {
        line();
        return;
    }
    // The white gaps first, then the dashes in the pen's colour over them.
    gl->glEnable(GL_LINE_STIPPLE);
    gl->glColor4ub(255, 255, 255, 255);
    gl->glLineStipple(1, style == 1 ? 0x0FFF : 0x0F0F);
    line();
    Color(*gl, PenColor());
    gl->glLineStipple(1, style == 1 ? 0xFFF0 : 0xF0F0);
    line();
    gl->glDisable(GL_LINE_STIPPLE);
}

void TNoxGLCanvas2D::DrawTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
    tPrimitive gl(*this);
    if (!gl) return;
    gl->glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    DoubleSidedTriangle(*gl, {{x1, y1}, {x2, y2}, {x3, y3}});
}

void TNoxGLCanvas2D::FillTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                                  uint32_t color) {
    tPrimitive gl(*this);
    if (!gl) return;
    const tCanvasPoint corners[3] = {{x1, y1}, {x2, y2}, {x3, y3}};
    Color(*gl, color);
    gl->glBegin(GL_TRIANGLES);
    for (const tCanvasPoint& p : corners) gl->glVertex2i(p.X, p.Y);
    gl->glEnd();
    gl->glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    Color(*gl, PenColor());
    DoubleSidedTriangle(*gl, corners);
}

void TNoxGLCanvas2D::DrawRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { DrawRectF(x1, y1, x2, y2); }

void TNoxGLCanvas2D::DrawRectF(double x1, double y1, double x2, double y2) {
    tPrimitive gl(*this);
    if (!gl) return;
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    // The right and bottom edges are left out, as the fill leaves them.
    if (x2 > x1) x2 -= 1;
    if (y2 > y1) y2 -= 1;
    gl->glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    Quad(*gl, x1, y1, x2, y2);
}

void TNoxGLCanvas2D::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) {
    FillRectF(color, x1, y1, x2, y2);
}

void TNoxGLCanvas2D::FillRectF(uint32_t color, double x1, double y1, double x2, double y2) {
    tPrimitive gl(*this);
    if (!gl) return;
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    // Rows y1 up to y2 lie between the vertex rows y1 - 1 and y2 - 1.
    Color(*gl, color);
    Quad(*gl, x1, y1 - 1, x2, y2 - 1);
    if (color != PenColor()) {
        gl->glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        Color(*gl, PenColor());
        Quad(*gl, x1, y1 - 1, x2, y2 - 1);
    }
}

void TNoxGLCanvas2D::DrawPolygon(std::span<const tCanvasPoint> points) {
    tPrimitive gl(*this);
    if (!gl || points.empty()) return;
    gl->glBegin(GL_LINE_LOOP);
    for (const tCanvasPoint& p : points) gl->glVertex2i(p.X, p.Y);
    gl->glEnd();
}

void TNoxGLCanvas2D::FillPolygon(std::span<const tCanvasPoint> points, uint32_t color, bool outline) {
    if (points.size() < 3) return;
    tPrimitive gl(*this);
    if (!gl) return;
    // The polygon's pixels as a region of rectangles (alternate filling),
    // each a quad covering exactly its pixels.
    QPolygon polygon(static_cast<int>(points.size()));
    for (size_t i = 0; i < points.size(); ++i)
        polygon.setPoint(static_cast<int>(i), points[i].X, points[i].Y);
    Color(*gl, color);
    for (const QRect& r : QRegion(polygon, Qt::OddEvenFill))
        Quad(*gl, r.left(), r.top() - 1, r.right() + 1, r.bottom());
    Color(*gl, PenColor());
    if (!outline) return;
    gl->glBegin(GL_LINE_LOOP);
    for (const tCanvasPoint& p : points) gl->glVertex2i(p.X, p.Y);
    gl->glEnd();
}

void TNoxGLCanvas2D::FillBezier(std::span<const tCanvasPoint> points, uint32_t color, bool outline) {
    if (points.size() < 4 || (points.size() - 1) % 3 != 0) return;
    // The shape's outline flattened, then cut to the surface and a margin
    // beyond the pen, so that no far-off point reaches the region.
    QPainterPath path;
    path.moveTo(points[0].X, points[0].Y);
    for (size_t i = 1; i + 2 < points.size(); i += 3)
        path.cubicTo(points[i].X, points[i].Y, points[i + 1].X, points[i + 1].Y, points[i + 2].X,
                     points[i + 2].Y);
    path.closeSubpath();
    std::vector<tCanvasPoint> flat;
    for (const QPointF& p : path.toFillPolygon()) flat.push_back({Rounded(p.x()), Rounded(p.y())});
    int32_t margin = 1;
    if (outline) margin = PenWidth() >= 1 ? static_cast<int32_t>(std::ceil(PenWidth())) + 1 : 2;
    const std::vector<tCanvasPoint> clipped = ClipOutline(flat, margin, Width(), Height());
    FillPolygon(clipped, color, outline);
}

void TNoxGLCanvas2D::DrawEllipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const std::array<tCanvasPoint, 13> arcs = EllipseBezierPoints(x1, y1, x2, y2);
    DrawBezier(arcs, static_cast<int32_t>(arcs.size()));
}

void TNoxGLCanvas2D::FillEllipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) {
    tPrimitive gl(*this);
    if (!gl) return;
    const std::array<tCanvasPoint, 13> arcs = EllipseBezierPoints(x1, y1, x2, y2);
    vertices_.clear();
    for (size_t i = 0; i + 3 < arcs.size(); i += 3)
        BezierVertices({arcs[i], arcs[i + 1], arcs[i + 2], arcs[i + 3]}, flatness_, vertices_);
    const tCanvasPoint start = arcs[0];
    Color(*gl, color);
    gl->glBegin(GL_POLYGON);
    gl->glVertex2i(start.X, start.Y);
    Vertices(*gl, vertices_);
    gl->glEnd();
    Color(*gl, PenColor());
    gl->glBegin(GL_LINE_STRIP);
    gl->glVertex2i(start.X, start.Y);
    Vertices(*gl, vertices_);
    gl->glEnd();
}

void TNoxGLCanvas2D::DrawBezierSegmentF(double x0, double y0, double x1, double y1, double x2, double y2,
                                        double x3, double y3) {
    tPrimitive gl(*this);
    if (!gl) return;
    vertices_.clear();
    BezierVerticesF({{{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}}}, vertices_);
    gl->glBegin(GL_LINE_STRIP);
    gl->glVertex2d(x0, y0);
    Vertices(*gl, vertices_);
    gl->glEnd();
}

void TNoxGLCanvas2D::DrawBezierSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                       int32_t x3, int32_t y3) {
    const tCanvasPoint points[] = {{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}};
    DrawBezier(points, 4);
}

void TNoxGLCanvas2D::DrawBezier(std::span<const tCanvasPoint> points, int32_t count) {
    if (count < 4 || (count - 1) % 3 != 0 || static_cast<size_t>(count) > points.size()) return;
    tPrimitive gl(*this);
    if (!gl) return;
    vertices_.clear();
    for (int32_t i = 0; i < count - 2; i += 3)
        BezierVertices({points[i], points[i + 1], points[i + 2], points[i + 3]}, flatness_, vertices_);
    gl->glBegin(GL_LINE_STRIP);
    gl->glVertex2i(points[0].X, points[0].Y);
    Vertices(*gl, vertices_);
    gl->glEnd();
}

void TNoxGLCanvas2D::DrawGraphic(int32_t x, int32_t y, const QImage& graphic) {
    if (!IsPowerOfTwo(graphic.width()) || !IsPowerOfTwo(graphic.height())) return;
    tPrimitive gl(*this);
    if (!gl) return;
    // Unscaled, top row first and going down from (X, Y); 32-bit pixels in
    // the frame's layout, so GL_BGRA reads them.
    const QImage pixels = graphic.convertToFormat(QImage::Format_RGB32);
    gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, pixels.width());
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl->glWindowPos2i(x, Height() - y);
    gl->glPixelZoom(1, -1);
    gl->glDrawPixels(pixels.width(), pixels.height(), GL_BGRA, GL_UNSIGNED_BYTE, pixels.constBits());
    gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void TNoxGLCanvas2D::StretchGraphic(const QImage& /*graphic*/) {}

void TNoxGLCanvas2D::DrawBitmap(const tNoxGDI32Bitmap& /*bitmap*/) {}

} // namespace velmoran
