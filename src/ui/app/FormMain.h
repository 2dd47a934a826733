// The main window. It loads the program and family settings when it is
// made, selects the stored machine again, holds the menus, and writes the
// settings when it goes. It is the framework's host (tEmuHost): message
// boxes, window messages and the refresh after a run's state changes reach
// the user interface through it.
#pragma once

#include "emu/machine/EmuHost.h"
#include "ui/app/MainMenu.h"
#include "ui/settings/FamilyFlags.h"
#include "ui/settings/Flags.h"

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velmoran {

class tConfigMenu;
class tDialogService;
class tMenuStyle;
class tNoxSoundOut;
class tSoundMenu;
struct tEmuConfig;
struct tInterfaceTexts;

class TMainForm final : public QMainWindow, public tEmuHost {
public:
    // Loads the settings from SettingsPath and the family file, checks the
    // option menus against them, builds the Sound menu from SoundOut (which
    // must outlive the window) and selects the stored machine, whose
    // "config" script runs.
    TMainForm(const std::string& settingsPath, tDialogService& dialogs, tNoxSoundOut& soundOut);
    // Saves the family file and the settings (a failure goes to standard
    // error: the program is ending).
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    tFlags& Flags() { return flags_; }
    tFamilyFlags& FamilyFlags() { return familyFlags_; }
    tMainMenu& Menu() { return menu_; }
    tConfigMenu& ConfigMenu() { return *configMenu_; }
    tSoundMenu& SoundMenu() { return *soundMenu_; }

    // The user chose a language from the Settings menu; the program applies
    // it to every window.
    std::function<void(bool english)> LanguageChosen;
    // Reloads the script editor's list after a machine choice; answers
    // whether the machine offers editor scripts.
    std::function<bool()> ReloadEditorScripts;
    // Brings the script editor's controls in step with the machine's run.
    std::function<void()> UpdateEditorControls;

    // Chooses a machine: Entry from the Computer menu, or null to select the
    // stored machine again (model 0). A stored machine whose folder is not
    // there is passed over without a box.
    void mnuPCConfigClick(const tEmuConfig* entry);
    // After the machine list has filled the menu: when the stored machine
    // was passed over, chooses the menu's first machine entry as a click
    // would.
    void ChooseDefaultMachine();
    // Refreshes the controls from the settings and the machine's state,
    // the machine entries' check marks and the window caption among them.
    void UpdateControls();
    void ApplyTexts(const tInterfaceTexts& texts);

    // ---- tEmuHost ----
    void ShowMessage(std::string_view text) override;
    void PumpMessages() override;
    bool MainWindowActive() const override;
    void ComputerStateChanged() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The start-up's checks of the speed, cache and synchronisation menus.
    void checkOptionMenus();
    void connectOptionMenus();
    void chooseLanguage(bool english);
    void updateMachineEntries();
    void saveSettings();

    tDialogService& dialogs_;
    tMainMenu menu_;
    tMenuStyle* menuStyle_ = nullptr; // owned by the menu bar, which outlives its menus
    std::unique_ptr<tConfigMenu> configMenu_;
    std::unique_ptr<tSoundMenu> soundMenu_;
    tFlags flags_;
    tFamilyFlags familyFlags_;
    // The choice made while the window is created is the first.
    int32_t machineChoices_ = 0;
    bool storedMachineMissing_ = false;
};

} // namespace velmoran
