// The start-up a program does, for tests that run machine scripts: the
// framework, then the modules of the chips, the script objects, the cores
// and the video chips.
#pragma once

#include "emu/EmuStartup.h"
#include "emu/bindings/CPU_Modules.h"
#include "emu/bindings/ChipModules.h"
#include "emu/bindings/VideoModules.h"
#include "emu/objects/ScriptModules.h"

#include <string>

namespace velmoran {

inline void StartEmulator(const std::string& programFolder) {
    EmuStartup(programFolder);
    RegisterChipModules();
    RegisterScriptObjectModules();
    RegisterCPUModules();
    RegisterVideoModules();
}

} // namespace velmoran
