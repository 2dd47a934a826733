// What the emulator framework needs of the application around it: the debug
// console, message boxes, the main window's controls, window-message pumping,
// the screen surface, the drive panels, key mapping, and the settings and
// folders it reads. The desktop program installs its implementation at
// start-up; tests and the headless driver install their own. Every member
// has a harmless default, so a host overrides only what it offers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmoran {

class tEmuScreenCanvas;

class tEmuHost {
public:
    tEmuHost() = default;
    virtual ~tEmuHost() = default;
    tEmuHost(const tEmuHost&) = delete;
    tEmuHost& operator=(const tEmuHost&) = delete;

    // ---- debug console ----

    virtual bool ConsoleExists() const { return true; }
    virtual bool ConsoleVisible() const { return false; }
    // True while the console is writing or refreshing; writers wait.
    virtual bool ConsoleIsBusy() const { return false; }
    // Appends one character to the console's output (never 0 or CR).
    virtual void ConsoleWriteChar(char /*c*/) {}
    // Ends the current output line.
    virtual void ConsoleEndLine() {}
    // Copies new output into the console's view.
    virtual void ConsoleFlushOutput() {}
    // Refreshes the disassembly view (runs the console command "dasm").
    virtual void ConsoleShowDisasm() {}
    // Rebuilds the console's device page from the bus's device list.
    virtual void ConsoleBuildDeviceTree() {}
    // The console menu command: shows the console (maybe pausing) or hides it.
    virtual void ConsoleToggle() {}

    // ---- message boxes and window messages ----

    // A modal box with an OK button, on the main thread.
    virtual void ShowMessage(std::string_view /*text*/) {}
    // Processes pending window messages and returns when none are left.
    virtual void PumpMessages() {}

    // ---- main window ----

    // While false, key presses are ignored and mouse buttons read 0.
    virtual bool MainWindowActive() const { return true; }
    virtual bool PauseButtonDown() const { return false; }
    // Toggles the pause button as a click would (pausing or resuming).
    virtual void ClickPause() {}
    // The start button: reboots a running machine.
    virtual void ClickStart() {}
    virtual bool AutoSpeedChecked() const { return false; }
    virtual void ClickAutoSpeed() {}
    virtual void ClickSpeed100() {}
    // Sizes the screen control after a frame was presented.
    virtual void LayoutEmuScreen() {}
    // The surface frames are presented on (not owned); null while the main
    // window has none, and frames are then only kept.
    virtual tEmuScreenCanvas* ScreenCanvas() { return nullptr; }
    // Running or pausing changed.
    virtual void ComputerStateChanged() {}
    // Maps a host key code (with its extended-key flag) to the emulator key
    // code; false for keys without one.
    virtual bool MapHostKey(uint16_t /*virtualKey*/, uint8_t& /*code*/) { return false; }

    // ---- drive panels ----

    virtual void RepaintDriveIcons() {}
    virtual void UpdateDrivePanels(bool /*repaint*/) {}
};

// Installs the host (not owned; null restores the default, which does
// nothing) and answers the previous one.
tEmuHost* SetEmuHost(tEmuHost* host);
tEmuHost& EmuHost();

// The settings the framework reads.
struct tEmuSettings {
    bool HalftoneScreen = false;
    int32_t Overclocking = 100; // percent of the nominal frequency; 0 Auto
    bool RecompileBlocks = false;
    uint8_t CacheSize = 0;
    std::string PCConfig;    // folder name of the chosen configuration
    int32_t ModelNumber = 0; // model number of the chosen machine entry
    // Synchronisation points per 1/50 s: 49, 147, 294, 441 or 882.
    uint16_t SyncPointsPerFrame = 882;
};

// The program's folders, each with a trailing '/'.
struct tEmuFolders {
    std::string Program;
    std::string Configs;
    std::string StdLib;
    std::string EmuLib;
    std::string Settings;      // the families' settings files
    std::string CurrentConfig; // Configs + PCConfig + '/', empty until chosen
};

extern tEmuSettings EmuSettings;
extern tEmuFolders EmuFolders;

// Derives the folders from the program folder (the library folders beside it).
void SetEmuProgramFolder(const std::string& programFolder);

} // namespace velmoran
