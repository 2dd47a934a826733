/*
 * Maps a kind number to a new surface owned by the caller; one raster class serves two kinds, and
 * unknown numbers get the GDI one.
 */
#include "ui/surfaces/NoxCanvas2DFactory.h"

#include "ui/surfaces/NoxGLCanvas2D.h"
#include "ui/surfaces/NoxRasterCanvas2D.h"

namespace velmoran {

std::unique_ptr<TNoxCanvas2D> MakeCanvas2D(uint8_t kind) {
    switch (kind) {
    case sckBitmap: return std::make_unique<TNoxRasterCanvas2D>(sckBitmap);
    case sckOpenGL: return std::make_unique<TNoxGLCanvas2D>();
    default: return std::make_unique<TNoxRasterCanvas2D>(sckGDI);
    }
}

} // namespace velmoran
