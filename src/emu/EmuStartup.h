// Start-up of the emulator framework for a program: the folders derived from
// the program's folder, the script core's base folder, the code arena the
// runners hand to machine scripts, and the wiring between the global bus and
// the computer. The desktop shell and the headless driver call EmuStartup
// once before any script is compiled, then register the modules of the
// libraries built on this one (RegisterChipModules, RegisterScriptObjectModules,
// RegisterCPUModules, RegisterVideoModules), and call EmuShutdown at exit.
#pragma once

#include <string>

namespace velmoran {

// ProgramFolder holds Configs/, Library/ and Settings/ (the last created
// when missing). Calling it again re-applies the same wiring.
void EmuStartup(const std::string& programFolder);

// Releases what scripts loaded for the whole program (their DLLs). Call it
// once no script runs any more.
void EmuShutdown();

} // namespace velmoran
