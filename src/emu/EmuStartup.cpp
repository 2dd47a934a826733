#include "emu/EmuStartup.h"

#include "emu/Emu.h"
#include "emu/EmuBus.h"
#include "emu/EmuScript.h"
#include "machine/EmuHost.h"
#include "script/core/NoxCompile.h"
#include "script/core/NoxScriptFiles.h"
#include "script/core/NoxScriptNativeCall.h"

#include <filesystem>
#include <system_error>

namespace velmoran {

namespace {

// The globals live in separate units, so they are joined here, at run time,
// rather than by their constructors.
void WireMachine() {
    // Soft-interrupt hooks are timed with the computer's own counter, whose
    // units the computer's CyclesPerTick (copied into the bus) is given in.
    SystemBus.HostTicks = tMethod<int64_t()>::bind<&tComputer::PerfCounterNow>(&Computer);
    SystemBus.CyclesPerTick = Computer.CyclesPerTick();
    // A script error in a soft-interrupt hook or a device routine has been
    // shown by then; the run ends at the loop's next check.
    SystemBus.OnSoftIntError = tMethod<void()>::bind<&tComputer::Stop>(&Computer);
    SystemBus.OnDeviceError = tMethod<void()>::bind<&tComputer::Stop>(&Computer);
}

} // namespace

void EmuStartup(const std::string& programFolder) {
    // Absolute folders: scripts compare their own paths against them.
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::absolute(programFolder, ignored).lexically_normal();
    SetEmuProgramFolder(folder.empty() ? programFolder : folder.string());
    std::filesystem::create_directories(EmuFolders.Settings, ignored);
    SetBaseDir(EmuFolders.StdLib);
    // The computer installs the program's arena; a program without one gets
    // an arena that lives as long as the program.
    if (EmuCodeArena() == nullptr) {
        static tNoxCompiler arena;
        SetEmuCodeArena(&arena);
    }
    WireMachine();
}

void EmuShutdown() { FreeScriptDlls(); }

} // namespace velmoran
