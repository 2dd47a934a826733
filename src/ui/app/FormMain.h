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
#include <string>

namespace velmoran {

class tDialogService;
struct tEmuConfig;
struct tInterfaceTexts;

class TMainForm final : public QMainWindow, public tEmuHost {
public:
    // Loads the settings from SettingsPath and the family file, checks the
    // option menus against them and selects the stored machine, whose
    // "config" script runs.
    TMainForm(const std::string& settingsPath, tDialogService& dialogs);
    // Saves the family file and the settings (a failure goes to standard
    // error: the program is ending).
    ~TMainForm() override;

    tFlags& Flags() { return flags_; }
    tFamilyFlags& FamilyFlags() { return familyFlags_; }
    tMainMenu& Menu() { return menu_; }

    // The user chose a language from the Settings menu; the program applies
    // it to every window.
    std::function<void(bool english)> LanguageChosen;

    // Chooses a machine: Entry from the Computer menu, or null to select the
    // stored machine again (model 0).
    void mnuPCConfigClick(const tEmuConfig* entry);
    // Refreshes the controls from the settings and the machine's state.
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
    void saveSettings();

    tDialogService& dialogs_;
    tMainMenu menu_;
    tFlags flags_;
    tFamilyFlags familyFlags_;
    // The choice made while the window is created is the first.
    int32_t machineChoices_ = 0;
};

} // namespace velmoran
