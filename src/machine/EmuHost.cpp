/*
 * Keeps the installed host, the framework's settings and the folder paths built from them; a
 * private default object stands in while no host is installed.
 */
#include "machine/EmuHost.h"

namespace velmoran {

namespace {
tEmuHost defaultHost;
tEmuHost* currentHost = &defaultHost;
} // namespace

tEmuSettings EmuSettings;
tEmuFolders EmuFolders;

tEmuHost* SetEmuHost(tEmuHost* host) {
    // The default is reported as null, so handing the answer back later restores it.
    tEmuHost* previous = currentHost == &defaultHost ? nullptr : currentHost;
    currentHost = host ? host : &defaultHost;
    return previous;
}

tEmuHost& EmuHost() { return *currentHost; }

void SetEmuProgramFolder(const std::string& programFolder) {
    std::string base = programFolder;
    if (!base.empty() && base.back() != '/') base += '/';
    EmuFolders.Program = base;
    EmuFolders.Configs = base + "Configs/";
    EmuFolders.StdLib = base + "Library/StdLib/";
    EmuFolders.EmuLib = base + "Library/EmuLib/";
    EmuFolders.Settings = base + "Settings/";
    // Uses PCConfig as it is now; a later change needs another call.
    EmuFolders.CurrentConfig =
        EmuSettings.PCConfig.empty() ? std::string() : EmuFolders.Configs + EmuSettings.PCConfig + '/';
}

} // namespace velmoran
