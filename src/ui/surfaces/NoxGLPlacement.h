// Where the OpenGL surface puts a frame: which block of the bitmap is
// visible, the raster position and the pixel zooms of one glDrawPixels. Pure
// arithmetic, cached so that a steady stream of frames of one size costs
// nothing here.
#pragma once

#include "machine/EmuScreen.h"

#include <cstdint>

namespace velmoran {

struct tGLPlacement {
    // The visible block in source coordinates (rows counted up from the
    // bitmap's bottom line), inclusive.
    int32_t FirstColumn = 0;
    int32_t FirstRow = 0;
    int32_t LastColumn = 0;
    int32_t LastRow = 0;
    int32_t Columns = 0;
    int32_t Rows = 0;
    // The raster position in surface pixels (rows top-down); the block's rows
    // are drawn from it upward, or downward when ZoomY is negative.
    int32_t RasterX = 0;
    int32_t RasterRow = 0;
    double ZoomX = 0;
    double ZoomY = 0;
};

struct tGLBlitKey {
    int32_t BitmapWidth = 0;
    int32_t BitmapHeight = 0;
    tScreenRect Source;
    tScreenRect Dest;
    int32_t SurfaceWidth = 0;
    int32_t SurfaceHeight = 0;
    // The largest side the context takes.
    int32_t MaxSide = 0;

    bool operator==(const tGLBlitKey& other) const;
};

// False when nothing is drawn: a side of the bitmap that is not a power of
// two or exceeds MaxSide, a rectangle without width or height, or a source
// wholly off the surface.
bool PlaceGLBlit(const tGLBlitKey& key, tGLPlacement& placement);

// Keeps the last placement and the arguments it came from.
class tGLPlacementCache {
public:
    // The placement for Key, null when nothing is drawn. Recomputed tells
    // whether it was computed anew rather than found.
    const tGLPlacement* Place(const tGLBlitKey& key, bool& recomputed);
    void Clear() { valid_ = false; }

private:
    bool valid_ = false;
    tGLBlitKey key_;
    tGLPlacement placement_;
};

} // namespace velmoran
