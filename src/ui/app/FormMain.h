// The main window. It loads the program and family settings when it is
// made, selects the stored machine again, holds the menus, and writes the
// settings when it goes. It is the framework's host (tEmuHost): message
// boxes, window messages and the refresh after a run's state changes reach
// the user interface through it.
//
// It also runs the machine. There is no emulation thread: Computer.Run is
// called from the reset timer's tick and pumps this window's events itself,
// so every button, menu command and timer tick below is handled while a run
// is active further down the same stack. The handlers therefore only set
// requests and state of Computer and never wait for the loop. The screen
// panel holds the drawing surface the frames are presented on; keys reach
// the machine through an application event filter and the mouse through the
// screen panel's events.
#pragma once

#include "machine/EmuHost.h"
#include "ui/app/MainMenu.h"
#include "ui/settings/FamilyFlags.h"
#include "ui/settings/Flags.h"

#include <QMainWindow>
#include <QPoint>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

class QKeyEvent;
class QToolButton;
class QToolBar;
class QTimer;

namespace velmoran {

class TAboutForm;
class TNoxCanvas2D;
class TReadmeForm;
class TWhatsNewForm;
class tConfigMenu;
class tCursorService;
class tDialogService;
class tDrivePanels;
class tKeyStatePoll;
class tMenuStyle;
class tNoxSoundOut;
class tSoundMenu;
class TConsoleForm;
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
    tDrivePanels& DrivePanels() { return *drivePanels_; }
    // The tool bar across the top and its tools panel, right of the drive
    // panels.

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
    // The debug console the framework writes to (not owned; null before it
    // is made and once it is gone).
    void SetConsole(TConsoleForm* console);

    // The windows the Emulation and Help menus show (not owned; any may be
    // null, and its command then does nothing).
    struct tToolWindows {
        QWidget* Console = nullptr;
        QWidget* Editor = nullptr;
        TAboutForm* About = nullptr;
        TReadmeForm* Readme = nullptr;
        TWhatsNewForm* WhatsNew = nullptr;
    };
    void SetToolWindows(const tToolWindows& windows);
    // Tests move a pointer of their own; the service must outlive the window.
    void SetCursorService(tCursorService& cursor) { cursor_ = &cursor; }
    // Tests hold keys of their own; the poll must outlive the window.
    void SetKeyStatePoll(tKeyStatePoll& poll) { keyPoll_ = &poll; }

    // ---- run control ----

    // Start while stopped (a surface, then a run at the next reset tick);
    // Reset while running (the run is asked to stop and starts again once
    // it has ended).
    void btnStartClick();
    void btnPauseClick();
    void btnStopClick();
    // The 100 ms reset timer's tick: starts the run once no run is active;
    // returns when that run has ended.
    void ResetTimerTimer();
    // The 5 ms key timer's tick: the mouse capture check and, while the
    // program is active, the poll of the keys that send no reliable key
    // events (KeyStatePoll.h) and, every fourth tick, the window caption.
    void KeysTimerTimer();
    void mnuConsoleClick();
    void mnuScriptEditorClick();
    void mnuSaveStateClick();
    void mnuLoadStateClick();
    void mnuAboutClick();
    void mnuReadmeClick();
    void mnuWhatsNewClick();

    QToolBar& MainTopPanel() { return *topPanel_; }
    // Where the drive panels go on the tool bar.
    QWidget& DrivesPanel() { return *drivesPanel_; }
    QToolButton& StartButton() { return *btnStart_; }
    QToolButton& PauseButton() { return *btnPause_; }
    QToolButton& StopButton() { return *btnStop_; }
    QToolButton& ConsoleButton() { return *btnConsole_; }
    QToolButton& EditorButton() { return *btnEditor_; }
    QTimer& ResetTimer() { return resetTimer_; }
    QTimer& KeysTimer() { return keysTimer_; }
    // True while the start button reads Reset; true while a reset waits for
    // the old run to end.
    bool StartShowsReset() const { return startShowsReset_; }
    bool ResetPending() const { return resetPending_; }
    // The glyph the start button shows (see RunGlyphs.h).
    int StartGlyph() const { return startGlyph_; }

    // ---- screen ----

    QWidget& CenterPanel() { return *centerPanel_; }
    QWidget& EmuScreen() { return *emuScreen_; }
    // Null until the first start.
    TNoxCanvas2D* Canvas() { return canvas_.get(); }
    // Keeps a surface of Kind, else makes one and attaches it to the screen;
    // a kind that cannot attach gives a raster surface of Kind 0.
    void CreateScreenCanvas(uint8_t kind);
    // A running machine's last frame again; else the start or reset message.
    void EmuScreenPaint();
    // The text "Launch" or "Rebooting" shows on the stopped screen now.
    QString ScreenMessage() const;
    // Mouse buttons held for the machine: bit 0 left, bit 1 right.
    uint8_t MouseButtons() const { return mouseButtons_; }
    bool MouseCaptured() const;

    // ---- tEmuHost ----
    void ShowMessage(std::string_view text) override;
    void PumpMessages() override;
    bool MainWindowActive() const override;
    void ComputerStateChanged() override;
    bool PauseButtonDown() const override { return pauseDown_; }
    void ClickPause() override { btnPauseClick(); }
    void ClickStart() override { btnStartClick(); }
    bool AutoSpeedChecked() const override;
    void ClickAutoSpeed() override;
    void ClickSpeed100() override;
    void LayoutEmuScreen() override;
    tEmuScreenCanvas* ScreenCanvas() override;
    bool MapHostKey(uint16_t virtualKey, uint8_t& code) override;
    bool ConsoleExists() const override { return console_ != nullptr; }
    bool ConsoleVisible() const override;
    bool ConsoleIsBusy() const override;
    void ConsoleWriteChar(char c) override;
    void ConsoleEndLine() override;
    void ConsoleFlushOutput() override;
    void ConsoleShowDisasm() override;
    void ConsoleBuildDeviceTree() override;
    void ConsoleToggle() override;
    void RepaintDriveIcons() override;
    void UpdateDrivePanels(bool repaintIcons) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Keys for the machine (installed on the application) and the screen's
    // mouse, resize and paint events.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The start-up's checks of the speed, cache and synchronisation menus.
    void checkOptionMenus();
    void connectOptionMenus();
    void chooseLanguage(bool english);
    void updateMachineEntries();
    void saveSettings();

    // FormMain.cpp: the tool bar and the screen panel.
    void buildToolBar();
    void buildScreen();
    void connectCommands();
    // Runs a menu command: a menu that has just closed ends its pause first,
    // as the menu loop ends before its command runs.
    template <class tHandler>
    void onCommand(QAction* item, tHandler handler);
    // FormMainRun.cpp
    void updateRunButtons();
    void applyRunGlyphs();
    void updateCaption();
    void menuOpened();
    void menuClosedCheck();
    void syncToolWindowChecks();
    bool appActive() const;
    // FormMainScreen.cpp
    void paintScreenMessage(QWidget& painter);
    void updateScreenMessage();
    void replaceWithRasterCanvas();
    // FormMainInput.cpp
    bool machineTakesKeys() const;
    // Ends the menu bar's hold on the keyboard, if it has one.
    void menuBarLetsGo();
    // Mouse Event, sent to the menu bar, is on one of its titles.
    bool onMenuTitle(const QEvent& mouseEvent) const;
    bool machineTakesMouse() const;
    bool filterKey(QKeyEvent& event);
    // Sends the polled keys' states to the machine, which drops unchanged ones.
    void pollKeys();
    void releaseHeldKeys();
    void EmuScreenMouseDown(Qt::MouseButton button);
    void EmuScreenMouseUp(Qt::MouseButton button);
    void sendMouseButtons();
    void EmuScreenPainterMouseMove(QPoint globalPosition);
    void releaseMouseCapture();
    QPoint screenCentre() const;
    void checkMouseCapture();
    void updateScreenCursor();

    tDialogService& dialogs_;
    tMainMenu menu_;
    tMenuStyle* menuStyle_ = nullptr; // owned by the menu bar, which outlives its menus
    std::unique_ptr<tConfigMenu> configMenu_;
    std::unique_ptr<tSoundMenu> soundMenu_;
    std::unique_ptr<tDrivePanels> drivePanels_;
    tFlags flags_;
    tFamilyFlags familyFlags_;
    // The choice made while the window is created is the first.
    int32_t machineChoices_ = 0;
    bool storedMachineMissing_ = false;
    TConsoleForm* console_ = nullptr;

    tToolWindows windows_;
    QToolBar* topPanel_ = nullptr;
    QWidget* drivesPanel_ = nullptr;
    QToolButton* btnStart_ = nullptr;
    QToolButton* btnPause_ = nullptr;
    QToolButton* btnStop_ = nullptr;
    QToolButton* btnConsole_ = nullptr;
    QToolButton* btnEditor_ = nullptr;
    QTimer keysTimer_;
    QTimer resetTimer_;
    bool startShowsReset_ = false; // the start button reads Reset
    bool resetPending_ = false;    // a reset waits for the old run to end
    bool keysTimerBusy_ = false;   // a key-timer tick is being handled
    int startGlyph_ = 1;
    bool pauseDown_ = false;
    bool wasPaused_ = false;
    // A top-level menu is open (from its opening until no popup is left).
    bool menuLoop_ = false;
    uint32_t tickCount_ = 0;
    uint32_t activeTickCount_ = 0;

    QWidget* centerPanel_ = nullptr;
    QWidget* emuScreen_ = nullptr;
    QWidget* screenPainter_ = nullptr; // the start and reset message
    std::unique_ptr<TNoxCanvas2D> canvas_;

    std::unique_ptr<tCursorService> ownCursor_;
    tCursorService* cursor_ = nullptr;
    uint8_t mouseButtons_ = 0;
    std::unique_ptr<tKeyStatePoll> ownKeyPoll_;
    tKeyStatePoll* keyPoll_ = nullptr;
    // Host keys sent down to the machine and not yet up.
    std::set<uint16_t> keysDown_;
};

} // namespace velmoran
