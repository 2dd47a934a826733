#include "ui/surfaces/NoxCurves.h"

#include <cmath>

namespace velmoran {

namespace {

// The control polygon's two turns (cross products of its consecutive
// sides): 0 for a straight segment.
double Turning(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3) {
    return std::fabs((x1 - x0) * (y2 - y1) - (y1 - y0) * (x2 - x1)) +
           std::fabs((x2 - x1) * (y3 - y2) - (y2 - y1) * (x3 - x2));
}

tCanvasPointF Middle(const tCanvasPointF& a, const tCanvasPointF& b) {
    return {(a.X + b.X) / 2, (a.Y + b.Y) / 2};
}

// Each halving shrinks the turns fourfold, so a segment spanning a hundred
// thousand pixels is flat well before this depth; the limit keeps a segment
// with a non-finite point (whose test never passes) from splitting for ever.
constexpr int kMaxDepth = 16;

void Subdivide(const std::array<tCanvasPointF, 4>& p, std::vector<tCanvasPointF>& out, int depth);

void Halves(const std::array<tCanvasPointF, 4>& p, std::vector<tCanvasPointF>& out, int depth) {
    const tCanvasPointF p01 = Middle(p[0], p[1]), p12 = Middle(p[1], p[2]), p23 = Middle(p[2], p[3]);
    const tCanvasPointF p012 = Middle(p01, p12), p123 = Middle(p12, p23);
    const tCanvasPointF m = Middle(p012, p123);
    Subdivide({p[0], p01, p012, m}, out, depth + 1);
    Subdivide({m, p123, p23, p[3]}, out, depth + 1);
}

void Subdivide(const std::array<tCanvasPointF, 4>& p, std::vector<tCanvasPointF>& out, int depth) {
    const double d = Turning(p[0].X, p[0].Y, p[1].X, p[1].Y, p[2].X, p[2].Y, p[3].X, p[3].Y);
    if (d * d < 10.0 || depth >= kMaxDepth) {
        out.push_back(p[3]);
        return;
    }
    Halves(p, out, depth);
}

// One pass of the clip against the line Coordinate = Limit, keeping the
// points on the Inside side.
template <class Inside>
void ClipEdge(const std::vector<tCanvasPoint>& in, std::vector<tCanvasPoint>& out, bool vertical,
              int32_t limit, Inside inside) {
    out.clear();
    if (in.size() <= 2) return;
    tCanvasPoint previous = in.back();
    bool previousIn = inside(previous);
    for (const tCanvasPoint& point : in) {
        const bool pointIn = inside(point);
        if (pointIn != previousIn) {
            // The crossing: the edge's own coordinate is the limit, the
            // other one interpolated along the side.
            if (vertical) {
                const double t = double(limit - previous.X) / double(point.X - previous.X);
                out.push_back(
                    {limit, static_cast<int32_t>(std::lround(previous.Y + t * (point.Y - previous.Y)))});
            } else {
                const double t = double(limit - previous.Y) / double(point.Y - previous.Y);
                out.push_back(
                    {static_cast<int32_t>(std::lround(previous.X + t * (point.X - previous.X))), limit});
            }
        }
        if (pointIn) out.push_back(point);
        previous = point;
        previousIn = pointIn;
    }
    if (out.size() <= 2) out.clear();
}

} // namespace

void BezierVerticesF(const std::array<tCanvasPointF, 4>& segment, std::vector<tCanvasPointF>& out) {
    Subdivide(segment, out, 0);
}

void BezierVertices(const std::array<tCanvasPoint, 4>& segment, double flatness,
                    std::vector<tCanvasPointF>& out) {
    std::array<tCanvasPointF, 4> p;
    for (size_t i = 0; i < 4; ++i) p[i] = {double(segment[i].X), double(segment[i].Y)};
    const double d = Turning(p[0].X, p[0].Y, p[1].X, p[1].Y, p[2].X, p[2].Y, p[3].X, p[3].Y);
    if (d * d < flatness) {
        out.push_back(p[3]);
        return;
    }
    Halves(p, out, 0);
}

std::array<tCanvasPoint, 13> EllipseBezierPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // 0.44771525 is 1 - 0.55228475, the cubic circle constant measured from
    // the box's edge.
    constexpr double kFromEdge = 0.44771525;
    const int32_t cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    const auto kx = static_cast<int32_t>(std::lround((x2 - x1) * kFromEdge / 2));
    const auto ky = static_cast<int32_t>(std::lround((y2 - y1) * kFromEdge / 2));
    return {{{x2, cy},
             {x2, y1 + ky},
             {x2 - kx, y1},
             {cx, y1},
             {x1 + kx, y1},
             {x1, y1 + ky},
             {x1, cy},
             {x1, y2 - ky},
             {x1 + kx, y2},
             {cx, y2},
             {x2 - kx, y2},
             {x2, y2 - ky},
             {x2, cy}}};
}

std::vector<tCanvasPoint> ClipOutline(std::span<const tCanvasPoint> points, int32_t margin, int32_t width,
                                      int32_t height) {
    std::vector<tCanvasPoint> a(points.begin(), points.end()), b;
    if (a.size() <= 2) return {};
    ClipEdge(a, b, true, -margin, [&](const tCanvasPoint& p) { return p.X > -margin; });
    ClipEdge(b, a, false, -margin, [&](const tCanvasPoint& p) { return p.Y > -margin; });
    ClipEdge(a, b, true, width + margin, [&](const tCanvasPoint& p) { return p.X < width + margin; });
    ClipEdge(b, a, false, height + margin, [&](const tCanvasPoint& p) { return p.Y < height + margin; });
    return a;
}

} // namespace velmoran
