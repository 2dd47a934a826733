// Makes the surface of a drawing kind, for the main window, which owns one
// and replaces it when the kind changes.
#pragma once

#include "ui/surfaces/NoxCanvas2D.h"

#include <memory>

namespace velmoran {

// sckBitmap an off-screen bitmap surface, sckOpenGL an OpenGL one, any other
// kind a GDI one; none of them is attached yet.
std::unique_ptr<TNoxCanvas2D> MakeCanvas2D(uint8_t kind);

} // namespace velmoran
