// The drawing primitives' cases: what each draws on a 640 x 400 surface with
// a black back, a red pen and green fills, and the pixels that show it. The
// raster kinds are checked at the samples; the OpenGL kind's pictures are
// compared with theirs.
#pragma once

#include "ui/surfaces/SurfaceTestKit.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace velmoran::test {

// Surface colours are $00BBGGRR: the pen draws red, fills are green.
constexpr uint32_t kPen = 0x0000FF;
constexpr uint32_t kFill = 0x00FF00;
constexpr uint32_t kBack = 0x000000;

struct tSample {
    int x, y;
    uint32_t pixel; // $00RRGGBB as grabbed
    // Curves: the colour within one pixel of (x, y).
    bool near = false;
};

struct tDrawCase {
    const char* name;
    std::function<void(TNoxCanvas2D&)> draw;
    std::vector<tSample> samples;
    // How far (in pixels) the OpenGL kind's picture may lie from the raster
    // kinds'; negative: not compared (no OpenGL form, or a pattern of its
    // own).
    int openGLTolerance = 1;
};

constexpr uint32_t kBlack = 0, kWhite = 0xFFFFFF;

inline const tDrawCase kDrawCases[] = {
    {"Pixel",
     [](TNoxCanvas2D& c) { c.DrawPixel(10, 10); },
     {{10, 10, kRed}, {11, 10, kBlack}, {10, 9, kBlack}}},
    {"Line",
     [](TNoxCanvas2D& c) { c.DrawLine(10, 20, 100, 20); },
     {{10, 20, kRed},
      {55, 20, kRed},
      {99, 20, kRed},
      {9, 20, kBlack},
      {55, 21, kBlack},
      {55, 19, kBlack},
      {100, 20, kBlack}, // a line to a point stops before it
      {101, 20, kBlack}}},
    {"DiagonalLine",
     [](TNoxCanvas2D& c) { c.DrawLine(10, 10, 50, 50); },
     {{10, 10, kRed}, {30, 30, kRed}, {49, 49, kRed}, {50, 50, kBlack}, {31, 29, kBlack}, {29, 31, kBlack}}},
    {"LineF",
     [](TNoxCanvas2D& c) { c.DrawLineF(10.4, 30.4, 99.4, 29.6); },
     {{10, 30, kRed}, {55, 30, kRed}, {55, 31, kBlack}, {9, 30, kBlack}}},
    {"WideLine",
     [](TNoxCanvas2D& c) {
         c.SetPenWidth(5);
         c.DrawLine(50, 100, 150, 100);
     },
     {{100, 98, kRed}, {100, 102, kRed}, {100, 104, kBlack}, {100, 96, kBlack}},
     3},
    {"DashedLine",
     [](TNoxCanvas2D& c) { c.DrawStyledLine(10, 40, 200, 40, 1); },
     {{10, 40, kRed}, {100, 41, kBlack}, {100, 39, kBlack}},
     -1},
    {"Rect",
     [](TNoxCanvas2D& c) { c.DrawRect(60, 40, 20, 20); }, // any corner order
     {{20, 20, kRed},
      {59, 20, kRed},
      {20, 39, kRed},
      {59, 39, kRed},
      {40, 39, kRed},
      {40, 30, kBlack},
      {60, 30, kBlack},
      {40, 40, kBlack},
      {19, 30, kBlack}}},
    {"FillRect",
     [](TNoxCanvas2D& c) { c.FillRect(20, 20, 60, 40, kFill); },
     {{40, 30, kGreen},
      {21, 21, kGreen},
      {58, 38, kGreen},
      {20, 30, kRed},
      {59, 30, kRed},
      {40, 39, kRed},
      {60, 30, kBlack},
      {40, 40, kBlack}}},
    {"FillRectF",
     [](TNoxCanvas2D& c) { c.FillRectF(kFill, 19.6, 20.4, 59.5, 40.2); },
     {{40, 30, kGreen}, {20, 30, kRed}, {59, 30, kRed}, {60, 30, kBlack}}},
    {"Triangle",
     [](TNoxCanvas2D& c) { c.DrawTriangle(100, 100, 200, 100, 150, 180); },
     {{150, 100, kRed}, {100, 100, kRed}, {150, 130, kBlack}, {150, 99, kBlack}, {150, 185, kBlack}}},
    {"FillTriangle",
     [](TNoxCanvas2D& c) { c.FillTriangle(100, 100, 200, 100, 150, 180, kFill); },
     {{150, 130, kGreen}, {150, 100, kRed}, {150, 99, kBlack}, {150, 185, kBlack}, {105, 150, kBlack}}},
    {"Polygon",
     [](TNoxCanvas2D& c) {
         const tCanvasPoint square[] = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
         c.DrawPolygon(square);
     },
     {{150, 100, kRed}, {200, 150, kRed}, {100, 150, kRed}, {150, 150, kBlack}, {150, 201, kBlack}}},
    // A pentagram: its tips are inside once, its middle twice and so out.
    {"FillPolygonAlternately",
     [](TNoxCanvas2D& c) {
         const tCanvasPoint star[] = {{150, 50}, {209, 231}, {55, 119}, {245, 119}, {91, 231}};
         c.FillPolygon(star, kFill, false);
     },
     {{150, 70, kGreen}, {225, 125, kGreen}, {150, 150, kBlack}, {150, 45, kBlack}, {150, 56, kGreen}}},
    {"FillPolygonOutlined",
     [](TNoxCanvas2D& c) {
         const tCanvasPoint square[] = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
         c.FillPolygon(square, kFill, true);
     },
     {{150, 150, kGreen}, {150, 100, kRed}, {100, 150, kRed}, {150, 99, kBlack}, {99, 150, kBlack}}},
    // The box's pixels are 100..200 by 100..150.
    {"Ellipse",
     [](TNoxCanvas2D& c) { c.DrawEllipse(100, 100, 201, 151); },
     {{150, 100, kRed},
      {150, 150, kRed},
      {100, 125, kRed},
      {200, 125, kRed},
      {150, 125, kBlack},
      {150, 99, kBlack},
      {150, 151, kBlack},
      {99, 125, kBlack},
      {201, 125, kBlack},
      {101, 101, kBlack}},
     2},
    {"FillEllipse",
     [](TNoxCanvas2D& c) { c.FillEllipse(100, 100, 201, 151, kFill); },
     {{150, 125, kGreen},
      {110, 125, kGreen},
      {150, 100, kRed},
      {200, 125, kRed},
      {101, 101, kBlack},
      {201, 125, kBlack}},
     2},
    // B(1/2) of this arch is (60, 125).
    {"BezierSegment",
     [](TNoxCanvas2D& c) { c.DrawBezierSegment(10, 200, 10, 100, 110, 100, 110, 200); },
     {{10, 200, kRed},
      {110, 200, kRed},
      {60, 125, kRed, true},
      {60, 122, kBlack},
      {60, 128, kBlack},
      {60, 150, kBlack}},
     2},
    {"BezierSegmentF",
     [](TNoxCanvas2D& c) { c.DrawBezierSegmentF(10.2, 199.8, 10, 100, 110, 100, 109.7, 200.4); },
     {{10, 200, kRed}, {110, 200, kRed}, {60, 125, kRed, true}, {60, 150, kBlack}},
     2},
    {"BezierOfTwoSegments",
     [](TNoxCanvas2D& c) {
         const tCanvasPoint wave[] = {{10, 100},  {10, 50},   {110, 50}, {110, 100},
                                      {110, 150}, {210, 150}, {210, 100}};
         c.DrawBezier(wave, 7);
     },
     {{10, 100, kRed},
      {110, 100, kRed},
      {210, 100, kRed},
      {60, 62, kRed, true},
      {160, 138, kRed, true},
      {60, 100, kBlack},
      {160, 100, kBlack}},
     2},
    {"BezierOfAWrongCount",
     [](TNoxCanvas2D& c) {
         const tCanvasPoint wave[] = {{10, 100},  {10, 50},   {110, 50}, {110, 100},
                                      {110, 150}, {210, 150}, {210, 100}};
         c.DrawBezier(wave, 5);
         c.DrawBezier(wave, 3);
     },
     {{10, 100, kBlack}, {110, 100, kBlack}, {60, 62, kBlack, false}}},
    {"FillBezier",
     [](TNoxCanvas2D& c) {
         // The arch closed by its chord.
         const tCanvasPoint arch[] = {{10, 200}, {10, 100}, {110, 100}, {110, 200}};
         c.FillBezier(arch, kFill, true);
     },
     {{60, 170, kGreen},
      {60, 130, kGreen},
      {10, 200, kRed, true},
      {60, 125, kRed, true},
      {60, 115, kBlack},
      {5, 190, kBlack}},
     2},
    {"Clip",
     [](TNoxCanvas2D& c) {
         c.SetClipRect({50, 50, 100, 100});
         c.DrawLine(0, 75, 200, 75);
         c.FillRect(0, 90, 200, 200, kFill);
     },
     {{50, 75, kRed},
      {99, 75, kRed},
      {49, 75, kBlack},
      {100, 75, kBlack},
      {75, 95, kGreen},
      {75, 100, kBlack},
      {49, 95, kBlack},
      {100, 95, kBlack}}},
    {"Graphic",
     [](TNoxCanvas2D& c) {
         QImage picture(4, 4, QImage::Format_RGB32);
         picture.fill(Qt::white);
         c.DrawGraphic(30, 40, picture);
         c.DrawGraphic(60, 40, QImage());
     },
     {{30, 40, kWhite},
      {33, 43, kWhite},
      {34, 43, kBlack},
      {33, 44, kBlack},
      {29, 40, kBlack},
      {30, 39, kBlack}}},
    {"StretchedGraphic",
     [](TNoxCanvas2D& c) {
         QImage picture(2, 2, QImage::Format_RGB32);
         picture.setPixel(0, 0, 0xFFFF0000);
         picture.setPixel(1, 0, 0xFF00FF00);
         picture.setPixel(0, 1, 0xFF0000FF);
         picture.setPixel(1, 1, 0xFFFFFFFF);
         c.StretchGraphic(picture);
     },
     // Over 639 x 399 pixels: the last column and row stay.
     {{0, 0, kRed},
      {630, 5, kGreen},
      {5, 390, 0x0000FF},
      {630, 390, kWhite},
      {639, 100, kBlack},
      {100, 399, kBlack}},
     -1},
};

inline std::string DrawCaseName(const ::testing::TestParamInfo<tDrawCase>& info) { return info.param.name; }

// One-pixel lines 40 pixels long from (200, 200) in the eight directions, and
// the long line back to the left. Each is a move to its start and a line to
// its end: the start pixel is the pen's and the end pixel is not, whichever
// way the line runs.
struct tLineCase {
    const char* direction;
    int x1, y1, x2, y2;

    int Length() const { return std::max(std::abs(x2 - x1), std::abs(y2 - y1)); }
    // One step along the line.
    int StepX() const { return (x2 > x1) - (x2 < x1); }
    int StepY() const { return (y2 > y1) - (y2 < y1); }
};

inline const tLineCase kLineDirections[] = {
    {"right", 200, 200, 240, 200},    {"left", 200, 200, 160, 200},       {"down", 200, 200, 200, 240},
    {"up", 200, 200, 200, 160},       {"down right", 200, 200, 240, 240}, {"up left", 200, 200, 160, 160},
    {"up right", 200, 200, 240, 160}, {"down left", 200, 200, 160, 240},  {"long left", 100, 20, 10, 20},
};

// The start and the pixel after it are the pen's; the pixel before the start,
// the end and the pixel after it are not; the pen coloured as many pixels as
// the line is long. Answers what differs, empty when nothing does.
inline std::string LineEndsDiffer(const QImage& shown, const tLineCase& line) {
    const int sx = line.StepX();
    const int sy = line.StepY();
    const struct {
        const char* what;
        int x, y;
        uint32_t pixel;
    } samples[] = {{"start", line.x1, line.y1, kRed},
                   {"after the start", line.x1 + sx, line.y1 + sy, kRed},
                   {"before the end", line.x2 - sx, line.y2 - sy, kRed},
                   {"before the start", line.x1 - sx, line.y1 - sy, kBlack},
                   {"end", line.x2, line.y2, kBlack}};
    std::string differs;
    for (const auto& s : samples)
        if (PixelAt(shown, s.x, s.y) != s.pixel)
            differs +=
                std::string(" ") + s.what + " (" + std::to_string(s.x) + "," + std::to_string(s.y) + ")";
    int pen = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) pen += PixelAt(shown, x, y) == kRed;
    if (pen != line.Length()) differs += " " + std::to_string(pen) + " pixels";
    return differs;
}

} // namespace velmoran::test
