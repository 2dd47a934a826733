#include "ui/surfaces/NoxGLPlacement.h"

#include "ui/surfaces/NoxCanvas2D.h"

#include <algorithm>
#include <cmath>

namespace velmoran {

namespace {

bool PowerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

bool SameRect(const tScreenRect& a, const tScreenRect& b) {
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// One axis of the map from source pixels to surface pixels and back.
class tAxis {
public:
    tAxis(int32_t sourceFrom, int32_t sourceTo, int32_t destFrom, int32_t destTo)
        : sourceFrom_(sourceFrom), sourceSpan_(sourceTo - sourceFrom), destFrom_(destFrom),
          destSpan_(destTo - destFrom) {}

    // Rounded halves to even, as the surface pixel grid wants.
    int32_t Map(int32_t source) const {
        return static_cast<int32_t>(
            std::nearbyint(static_cast<double>(source - sourceFrom_) * destSpan_ / sourceSpan_ + destFrom_));
    }
    double Unmap(int32_t dest) const {
        return static_cast<double>(dest - destFrom_) * sourceSpan_ / destSpan_ + sourceFrom_;
    }
    // Surface pixels per source pixel, the rectangles counted inclusively:
    // 1 when the sizes agree, so that no line is dropped.
    double Zoom() const { return static_cast<double>(destSpan_ + 1) / (sourceSpan_ + 1); }

private:
    int32_t sourceFrom_, sourceSpan_, destFrom_, destSpan_;
};

} // namespace

bool tGLBlitKey::operator==(const tGLBlitKey& other) const {
    return BitmapWidth == other.BitmapWidth && BitmapHeight == other.BitmapHeight &&
           SameRect(Source, other.Source) && SameRect(Dest, other.Dest) &&
           SurfaceWidth == other.SurfaceWidth && SurfaceHeight == other.SurfaceHeight &&
           MaxSide == other.MaxSide;
}

bool PlaceGLBlit(const tGLBlitKey& key, tGLPlacement& placement) {
    if (!PowerOfTwo(key.BitmapWidth) || !PowerOfTwo(key.BitmapHeight) || key.BitmapWidth > key.MaxSide ||
        key.BitmapHeight > key.MaxSide)
        return false;
    // Rows run opposite ways when one rectangle has its Top below its Bottom
    // and the other not.
    const bool flip = int64_t{key.Source.Bottom - key.Source.Top} * (key.Dest.Bottom - key.Dest.Top) < 0;
    const tScreenRect s = Normalised(key.Source);
    const tScreenRect d = Normalised(key.Dest);
    // A rectangle one pixel wide or tall would divide by zero below.
    if (s.Right == s.Left || s.Bottom == s.Top || d.Right == d.Left || d.Bottom == d.Top) return false;
    const tAxis x(s.Left, s.Right, d.Left, d.Right);
    const tAxis y(s.Top, s.Bottom, d.Top, d.Bottom);

    // The source block under the surface's corner pixels.
    int32_t first = static_cast<int32_t>(std::floor(x.Unmap(0)));
    int32_t top = static_cast<int32_t>(std::floor(y.Unmap(0)));
    int32_t last = static_cast<int32_t>(std::ceil(x.Unmap(key.SurfaceWidth - 1)));
    int32_t bottom = static_cast<int32_t>(std::ceil(y.Unmap(key.SurfaceHeight - 1)));
    if (first >= key.BitmapWidth || top >= key.BitmapHeight || last < 0 || bottom < 0) return false;
    first = std::max(first, 0);
    top = std::max(top, 0);
    last = std::min(last, key.BitmapWidth - 1);
    bottom = std::min(bottom, key.BitmapHeight - 1);

    const int32_t x0 = x.Map(first);
    int32_t yn = y.Map(bottom);
    placement.FirstColumn = first;
    placement.FirstRow = top;
    placement.LastColumn = last;
    placement.LastRow = bottom;
    placement.Columns = last - first + 1;
    placement.Rows = bottom - top + 1;
    placement.ZoomX = x.Zoom();
    placement.ZoomY = y.Zoom();
    if (flip) {
        yn -= static_cast<int32_t>(std::ceil(placement.Rows * placement.ZoomY));
        placement.ZoomY = -placement.ZoomY;
    }
    placement.RasterX = x0;
    placement.RasterRow = yn;
    return true;
}

const tGLPlacement* tGLPlacementCache::Place(const tGLBlitKey& key, bool& recomputed) {
    recomputed = !(valid_ && key == key_);
    if (!recomputed) return &placement_;
    valid_ = PlaceGLBlit(key, placement_);
    key_ = key;
    return valid_ ? &placement_ : nullptr;
}

} // namespace velmoran
