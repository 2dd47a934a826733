// The video chips machine scripts import by name: "VGAVIDEO", "SVGAVIDEO",
// "TMS9918", "SMSVIDEO", "NESPPU" and the placeholders "VICIIVIDEO" and
// "SMDVIDEO".
#pragma once

namespace velmoran {

// Adds the rows to the emulator's module table; each import makes a new
// chip. A program calls it once after EmuStartup; calling it again changes
// nothing.
void RegisterVideoModules();

} // namespace velmoran
