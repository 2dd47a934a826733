// The main window's menu tree, each menu and item under the name of its
// control. Built once with the window; its captions follow the language
// (ApplyTexts); the speed, cache and synchronisation items carry their tag
// (percent or index) as their data.
#pragma once

#include <array>
#include <cstdint>

class QAction;
class QMenu;
class QMenuBar;

namespace velmoran {

struct tInterfaceTexts;

// The speed items' tags: percent of the nominal frequency, 0 for Auto.
inline constexpr std::array<int32_t, 19> kSpeedTags = {0,   25,  50,  75,  100, 125, 150, 200, 250, 300,
                                                       350, 400, 450, 500, 600, 700, 800, 900, 1000};

struct tMainMenu {
    QMenu* mnuEmulation = nullptr;
    QAction* mnuStart = nullptr;
    QAction* mnuStop = nullptr;
    QAction* mnuPause = nullptr;
    QAction* mnuSyncEmu = nullptr;
    QAction* mnuSaveState = nullptr;
    QAction* mnuLoadState = nullptr;
    QAction* mnuImport = nullptr;
    QAction* mnuExport = nullptr;
    QAction* mnuScriptEditor = nullptr;
    QAction* mnuConsole = nullptr;
    QAction* mnuExit = nullptr;

    QMenu* mnuComputer = nullptr;
    // Hidden; the machine entries go before it.
    QAction* mnuComputerTop = nullptr;
    QAction* mnuAfterConfigs = nullptr;
    QAction* mnuRecompileBlocks = nullptr;
    QMenu* mnuCacheSize = nullptr;
    std::array<QAction*, 5> mnuCacheSizeItems = {};
    QAction* mnuRecompileBreak = nullptr;
    QMenu* mnuEmuSyncFreq = nullptr;
    std::array<QAction*, 5> mnuEmuSyncFreqItems = {};
    QMenu* mnuCPUOverclocking = nullptr;
    // By kSpeedTags; the first is mnuAutoEmu, the fifth mnuCPUFreq100.
    std::array<QAction*, kSpeedTags.size()> mnuSpeedItems = {};
    QAction* mnuAutoEmu = nullptr;
    QAction* mnuCPUFreq100 = nullptr;

    QMenu* mnuDevices = nullptr;
    QMenu* mnuDrives = nullptr;
    QMenu* mnuVideo = nullptr;
    QAction* mnuOpenGLRendering = nullptr;
    QAction* mnuHalftoneImage = nullptr;
    QMenu* mnuSound = nullptr;
    QMenu* mnuSettings = nullptr;
    QAction* mnuEnglish = nullptr;
    QAction* mnuRussian = nullptr;
    QAction* mnuBreakOnConsole = nullptr;
    QAction* mnuAllowDriveBlinking = nullptr;
    QAction* mnuShowScriptEditorMaximized = nullptr;
    QAction* mnuShowScreenMessages = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuWhatsNew = nullptr;
    QAction* mnuReadme = nullptr;
    QAction* mnuAbout = nullptr;

    // Fills Bar with the whole tree, captions empty until ApplyTexts.
    void Build(QMenuBar& bar);
    // The captions of the language; mnuCacheSize, whose caption tells the
    // chosen size, is captioned by the window's refresh.
    void ApplyTexts(const tInterfaceTexts& texts);
};

} // namespace velmoran
