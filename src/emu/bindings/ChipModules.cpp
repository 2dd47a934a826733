/*
 * Gives the timers the address of the global Computer as their clock, then enters four chip
 * factories in the module table by name, each wrapped in LoadObjectModule and marked with the same
 * Permanent life.
 */
#include "emu/bindings/ChipModules.h"

#include "emu/Emu.h"
#include "emu/EmuModules.h"
#include "emu/bindings/ScriptPIC8259.h"
#include "emu/bindings/ScriptTimer8253.h"

namespace velmoran {

void RegisterChipModules() {
    // Counters read the emulated time of the running machine.
    SetScriptTimerClock(&Computer);
    constexpr auto permanent = tEmuModuleLife::Permanent;
    RegisterEmuModule("TIMER8253CHANNEL", &LoadObjectModule<&NewTimer8253ChannelModule>, permanent);
    RegisterEmuModule("TIMER8253", &LoadObjectModule<&NewTimer8253Module>, permanent);
    RegisterEmuModule("PIC8259", &LoadObjectModule<&NewPIC8259Module>, permanent);
    RegisterEmuModule("PICS8259AT", &LoadObjectModule<&NewPICs8259ATModule>, permanent);
}

} // namespace velmoran
