// The shared states on the raster kinds, on Qt's offscreen platform.
#include "ui/surfaces/NoxCanvas2DStates.h"

using namespace velmoran;
using namespace velmoran::test;

INSTANTIATE_TEST_SUITE_P(RasterKinds, CanvasStates, ::testing::Values(sckGDI, sckBitmap), KindName);
