// The start-up a program does, for tests that run machine scripts: the
// framework, then the modules of the chips, the script objects and the cores.
#pragma once

#include "cpu/CPU_Modules.h"
#include "emu/EmuStartup.h"
#include "emu/chips/ChipModules.h"
#include "emu/objects/ScriptModules.h"

#include <string>

namespace velmoran {

inline void StartEmulator(const std::string& programFolder) {
    EmuStartup(programFolder);
    RegisterChipModules();
    RegisterScriptObjectModules();
    RegisterCPUModules();
}

} // namespace velmoran
