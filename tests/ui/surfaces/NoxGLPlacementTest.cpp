/*
 * Checks the arithmetic that turns a blit request into a placement: which block of the bitmap to
 * draw, the zoom on each axis and the raster position to start from. A tGLBlitKey holds the
 * bitmap's sides, the source and destination rectangles, the surface size and the largest side the
 * context takes. PlaceGLBlit answers false when there is nothing to draw, and tGLPlacementCache
 * keeps the last result for as long as the key stays the same. No OpenGL context is needed.
 */
#include "ui/surfaces/NoxGLPlacement.h"

#include <gtest/gtest.h>

#include <array>

using namespace velmoran;

namespace {

// Larger than the bitmap sides used below, so the limit only matters in the case that sets its
// own.
constexpr int32_t kMaxSide = 8192;

// Rows drawn from the raster position, downward when ZoomY is negative.
TEST(GLPlacement, FramesOfTheFrameRoadFillTheSurfaceFromItsTopEdge) {
    // Rectangle edges are inclusive, so the zoom is a ratio of counts: columns 0 to 511 over 0 to
    // 255 give 512 / 256 = 2. Drawing downward starts at raster row -1, and drawing upward on a
    // 384-row surface starts at 383. With a surface 256 wide and a zoom of 2, 128 columns would
    // fill it; the block takes one more, 129, and likewise 97 rows for a height of 192.
    const struct {
        const char* name;
        tGLBlitKey key;
        std::array<int32_t, 4> block; // first column, first row, columns, rows
        double zoomX, zoomY;
        int32_t rasterX, rasterRow;
    } cases[] = {
        {"256x192 in 256x256 onto 512x384",
         {256, 256, {0, 0, 255, 191}, {0, 383, 511, 0}, 512, 384, kMaxSide},
         {0, 0, 256, 192},
         2,
         -2,
         0,
         -1},
        {"320x200 in 512x256 onto 640x400",
         {512, 256, {0, 0, 319, 199}, {0, 399, 639, 0}, 640, 400, kMaxSide},
         {0, 0, 320, 200},
         2,
         -2,
         0,
         -1},
        {"native size",
         {256, 256, {0, 0, 255, 191}, {0, 191, 255, 0}, 256, 192, kMaxSide},
         {0, 0, 256, 192},
         1,
         -1,
         0,
         -1},
        {"320x200 in 512x256 onto 960x600",
         {512, 256, {0, 0, 319, 199}, {0, 599, 959, 0}, 960, 600, kMaxSide},
         {0, 0, 320, 200},
         3,
         -3,
         0,
         -1},
        {"same directions: drawn upward from the bottom",
         {256, 256, {0, 0, 255, 191}, {0, 0, 511, 383}, 512, 384, kMaxSide},
         {0, 0, 256, 192},
         2,
         2,
         0,
         383},
        {"a surface smaller than the destination shows a part",
         {256, 256, {0, 0, 255, 191}, {0, 383, 511, 0}, 256, 192, kMaxSide},
         {0, 0, 129, 97},
         2,
         -2,
         0,
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tGLPlacement p;
        ASSERT_TRUE(PlaceGLBlit(c.key, p));
        EXPECT_EQ((std::array{p.FirstColumn, p.FirstRow, p.Columns, p.Rows}), c.block);
        // The last column and row are inclusive: 256 columns from 0 end at 255.
        EXPECT_EQ(p.LastColumn, p.FirstColumn + p.Columns - 1);
        EXPECT_EQ(p.LastRow, p.FirstRow + p.Rows - 1);
        EXPECT_DOUBLE_EQ(p.ZoomX, c.zoomX);
        EXPECT_DOUBLE_EQ(p.ZoomY, c.zoomY);
        EXPECT_EQ(p.RasterX, c.rasterX);
        EXPECT_EQ(p.RasterRow, c.rasterRow);
    }
}

// A rectangle whose opposite edges are equal is refused, even though inclusive edges would make it
// one pixel wide or tall. The last two cases lie wholly outside a 512x384 surface: one starts at
// column 600, the other covers rows 617 to 1000.
TEST(GLPlacement, NothingIsDrawnOfWhatTheContextCannotTakeOrTheSurfaceCannotShow) {
    const struct {
        const char* name;
        tGLBlitKey key;
    } cases[] = {
        {"sides not powers of two", {320, 200, {0, 0, 319, 199}, {0, 399, 639, 0}, 640, 400, kMaxSide}},
        {"larger than the context takes", {512, 256, {0, 0, 319, 199}, {0, 399, 639, 0}, 640, 400, 256}},
        {"empty bitmap", {0, 0, {0, 0, 319, 199}, {0, 399, 639, 0}, 640, 400, kMaxSide}},
        {"source one column wide", {256, 256, {5, 0, 5, 191}, {0, 383, 511, 0}, 512, 384, kMaxSide}},
        {"destination one row tall", {256, 256, {0, 0, 255, 191}, {0, 7, 511, 7}, 512, 384, kMaxSide}},
        {"bitmap right of the surface",
         {256, 256, {0, 0, 255, 191}, {600, 383, 1111, 0}, 512, 384, kMaxSide}},
        {"bitmap below the surface", {256, 256, {0, 0, 255, 191}, {0, 1000, 511, 617}, 512, 384, kMaxSide}},
    };
    for (const auto& c : cases) {
        tGLPlacement p;
        EXPECT_FALSE(PlaceGLBlit(c.key, p)) << c.name;
    }
}

// The cache holds one placement, so going to the resized key and back computes twice. A refused
// key is computed again each time, and it also displaces the good placement before it: the frame
// after the odd keys has to be computed anew.
TEST(GLPlacement, TheCacheComputesAgainOnlyWhenAnArgumentChanged) {
    tGLPlacementCache cache;
    const tGLBlitKey frame{256, 256, {0, 0, 255, 191}, {0, 383, 511, 0}, 512, 384, kMaxSide};
    tGLBlitKey resized = frame;
    // Only the surface width differs, which shows that a change in a single field is enough to
    // miss the cache.
    resized.SurfaceWidth = 1024;
    const tGLBlitKey odd{320, 200, {0, 0, 319, 199}, {0, 383, 511, 0}, 512, 384, kMaxSide};
    const struct {
        const tGLBlitKey& key;
        bool placed, recomputed;
    } steps[] = {{frame, true, true}, {frame, true, false}, {resized, true, true}, {frame, true, true},
                 {odd, false, true},  {odd, false, true},   {frame, true, true},   {frame, true, false}};
    int step = 0;
    for (const auto& s : steps) {
        bool recomputed = false;
        EXPECT_EQ(cache.Place(s.key, recomputed) != nullptr, s.placed) << step;
        EXPECT_EQ(recomputed, s.recomputed) << step;
        ++step;
    }
    // The last step found this frame in the cache, so a new computation here can only come from
    // Clear.
    cache.Clear();
    bool recomputed = false;
    cache.Place(frame, recomputed);
    EXPECT_TRUE(recomputed);
}

} // namespace
