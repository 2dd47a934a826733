#include "emu/video/VideoModules.h"

#include "emu/EmuModules.h"
#include "emu/video/ScriptSMS.h"
#include "emu/video/ScriptTMS9918.h"

namespace velmoran {

void RegisterVideoModules() {
    constexpr auto permanent = tEmuModuleLife::Permanent;
    RegisterEmuModule("TMS9918", &LoadObjectModule<&NewTMS9918Module>, permanent);
    RegisterEmuModule("SMSVIDEO", &LoadObjectModule<&NewSMSVideoModule>, permanent);
}

} // namespace velmoran
