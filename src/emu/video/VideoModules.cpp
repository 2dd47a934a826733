/*
 * Registers the video chip modules by name with the emulator's module registry, all with the
 * permanent lifetime.
 */
#include "emu/video/VideoModules.h"

#include "emu/EmuModules.h"
#include "emu/video/ScriptNES.h"
#include "emu/video/ScriptSMD.h"
#include "emu/video/ScriptSMS.h"
#include "emu/video/ScriptTMS9918.h"
#include "emu/video/ScriptVGA.h"
#include "emu/video/ScriptVIC.h"

namespace velmoran {

// Each name is paired with a LoadObjectModule instance that has the module's New function as its
// template argument, so a further module needs its header above and one more call here.
void RegisterVideoModules() {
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
