// The geometry the OpenGL surface draws its curves and filled shapes with,
// kept apart from OpenGL so that it can be checked without a context: the
// adaptive subdivision of a cubic Bezier segment, the four Bezier arcs of an
// ellipse, and the clipping of a flattened outline to the surface.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace velmoran {

// A surface point, x to the right and y downwards.
struct tCanvasPoint {
    int32_t X = 0;
    int32_t Y = 0;
    friend bool operator==(const tCanvasPoint&, const tCanvasPoint&) = default;
};

struct tCanvasPointF {
    double X = 0;
    double Y = 0;
    friend bool operator==(const tCanvasPointF&, const tCanvasPointF&) = default;
};

// The vertices after P0 of the segment P0..P3, appended to Out, ending with
// P3. The float form splits at the middle until the control polygon is flat
// within the fixed test value 10; the integer form makes its first test
// against Flatness and hands both halves to the float form.
void BezierVerticesF(const std::array<tCanvasPointF, 4>& segment, std::vector<tCanvasPointF>& out);
void BezierVertices(const std::array<tCanvasPoint, 4>& segment, double flatness,
                    std::vector<tCanvasPointF>& out);

// The ellipse in the box as 13 Bezier points: the start at the right end of
// the middle line, then four quarter arcs counter-clockwise on the screen
// (up first), the last ending at the start.
std::array<tCanvasPoint, 13> EllipseBezierPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Clips a closed outline to the surface grown by Margin on every side, edge
// by edge (left, top, right, bottom), keeping the points strictly inside and
// putting in the crossing point, its other coordinate rounded, wherever the
// outline crosses the edge. An outline of two points or fewer, at the start
// or after any edge, becomes empty.
std::vector<tCanvasPoint> ClipOutline(std::span<const tCanvasPoint> points, int32_t margin, int32_t width,
                                      int32_t height);

} // namespace velmoran
