// The interface speaks English or Russian: one table per language holds the
// message texts the program builds messages and captions from and the
// captions of the windows' controls. The program selects a table at start-up
// and whenever the user switches; code reads the selected one through
// CurrentTexts(), which is all empty until the first selection. Texts are
// UTF-8.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace velmoran {

// Texts the code puts into messages and built captions.
struct tMessageTexts {
    std::string_view Launch;             // the stopped screen while a start is pending
    std::string_view Reboot;             // the stopped screen while a reset is pending
    std::string_view MouseReleaseHint;   // window caption while the mouse is held
    std::string_view SaveError;          // the machine state could not be saved
    std::string_view LoadError;          // a state or drive image could not be loaded
    std::string_view SameFileFirstLine;  // an image already in another drive
    std::string_view SameFileSecondLine; // ... asks whether to load it again
    std::string_view Start;              // mnuStart while stopped
    std::string_view Reset;              // mnuStart while running
    std::string_view LoadTitle;          // the drive file dialog's title
    std::string_view AllFiles;           // drive file filters
    std::string_view AllSupportedFiles;
    std::string_view Warning; // AskYesNo's default caption with the warning icon
    std::string_view FileInUse;
    std::string_view SaveStateQuestion;
    std::string_view SaveStateCaption;
    std::string_view LoadStateQuestion;
    std::string_view LoadStateCaption;
    std::string_view Paused;   // window caption
    std::string_view Question; // AskYesNo's default caption with the question icon
    std::string_view CPUSpeed; // the option menus' built captions
    std::string_view Auto;
    std::string_view Kilobytes;
    std::string_view Megabytes;
    std::string_view Hertz;
    std::string_view Cache;
    std::string_view SyncFrequency;
};

inline constexpr size_t kCacheSizeCount = 5;
inline constexpr size_t kSyncFrequencyCount = 5;
inline constexpr size_t kDriveKindCount = 6;

// Captions of the controls, each named after its control.
struct tCaptionTexts {
    std::string_view mnuEmulation;
    std::string_view mnuStart;
    std::string_view mnuStop;
    std::string_view mnuPause;
    std::string_view mnuSyncEmu;
    std::string_view mnuSaveState;
    std::string_view mnuLoadState;
    std::string_view mnuImport;
    std::string_view mnuExport;
    std::string_view mnuScriptEditor; // also the editor window's caption
    std::string_view btnEditor;
    std::string_view mnuConsole; // also btnConsole
    std::string_view mnuExit;
    std::string_view mnuComputer;
    std::string_view mnuCPUOverclocking;
    std::string_view mnuAutoEmu;
    std::string_view mnuRecompileBlocks;
    std::string_view mnuEmuSyncFreq;
    std::array<std::string_view, kSyncFrequencyCount> mnuEmuSyncFreqItems;
    std::array<std::string_view, kCacheSizeCount> mnuCacheSizeItems;
    std::string_view mnuDrives;
    // Drive submenus by kind (floppy, hard disk, ROM, cassette, CD,
    // program), followed by the drive's number 1-4.
    std::array<std::string_view, kDriveKindCount> DriveSubmenus;
    std::string_view DriveLoad;
    std::string_view DriveUnload;
    std::string_view DriveLatch;
    std::string_view mnuVideo;
    std::string_view mnuOpenGLRendering;
    std::string_view mnuHalftoneImage;
    std::string_view mnuSound;
    std::string_view mnuSettings;
    std::string_view mnuEnglish;
    std::string_view mnuRussian;
    std::string_view mnuBreakOnConsole;
    std::string_view mnuAllowDriveBlinking;
    std::string_view mnuShowScriptEditorMaximized;
    std::string_view mnuShowScreenMessages;
    std::string_view mnuHelp;
    std::string_view mnuWhatsNew;
    std::string_view mnuAbout;
    std::string_view ConsoleWindow;
    std::string_view mnuSaveConsoleToFile;
    std::string_view mnuCopy;
    std::string_view mnuIgnoreEqualStrings;
    std::string_view btnCheck;
    std::string_view btnSave;
    // The editor's popup: Cut, Copy, Paste, Select All, Undo, Redo.
    std::array<std::string_view, 6> EditorPopupItems;
    std::string_view ReadmeWindow;
    // The About dialog's pages of this language.
    std::array<std::string_view, 3> AboutPages;
};

struct tInterfaceTexts {
    tMessageTexts Messages;
    tCaptionTexts Captions;
};

const tInterfaceTexts& EnglishTexts();
const tInterfaceTexts& RussianTexts();

// The table the interface shows now; every text empty until one is selected.
const tInterfaceTexts& CurrentTexts();
void SelectTexts(bool english);
// Back to the empty table (the program's end).
void ClearTexts();

// "Floppy Drive 1" ... : the submenu of drive Index (0-3) of Kind (0-5).
std::string DriveSubmenuCaption(const tInterfaceTexts& texts, int kind, int index);

} // namespace velmoran
