/*
 * Enters the video chips' import names into the emulator's module table, pairing each name with a
 * loader built around that chip's factory function.
 */
#include "emu/bindings/VideoModules.h"

#include "emu/EmuModules.h"
#include "emu/bindings/ScriptNES.h"
#include "emu/bindings/ScriptSMD.h"
#include "emu/bindings/ScriptSMS.h"
#include "emu/bindings/ScriptTMS9918.h"
#include "emu/bindings/ScriptVGA.h"
#include "emu/bindings/ScriptVIC.h"

namespace velmoran {

void RegisterVideoModules() {
    // One lifetime serves all the rows. The factory is a template argument, so each name gets a
    // plain function pointer without a hand-written wrapper.
    constexpr auto permanent = tEmuModuleLife::Permanent;
    RegisterEmuModule("VGAVIDEO", &LoadObjectModule<&NewVGAVideoModule>, permanent);
    RegisterEmuModule("SVGAVIDEO", &LoadObjectModule<&NewSVGAVideoModule>, permanent);
    RegisterEmuModule("TMS9918", &LoadObjectModule<&NewTMS9918Module>, permanent);
    RegisterEmuModule("SMSVIDEO", &LoadObjectModule<&NewSMSVideoModule>, permanent);
    RegisterEmuModule("NESPPU", &LoadObjectModule<&NewNESVideoModule>, permanent);
    RegisterEmuModule("VICIIVIDEO", &LoadObjectModule<&NewVICVideoModule>, permanent);
    RegisterEmuModule("SMDVIDEO", &LoadObjectModule<&NewSMDVideoModule>, permanent);
}

} // namespace velmoran
