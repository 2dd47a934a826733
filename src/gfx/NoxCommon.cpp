/*
 * Sorts the two edges of each axis separately.
 */
#include "gfx/NoxCommon.h"

#include <algorithm>

namespace velmoran {

void NormalizeRect(const tRect& src, tRect& dst) {
    const auto [left, right] = std::minmax(src.Left, src.Right);
    const auto [top, bottom] = std::minmax(src.Top, src.Bottom);
    // The sorted values are references into src, so the braces gather all four before dst changes.
    dst = {left, top, right, bottom};
}

} // namespace velmoran
