// The main window's run control: the Start, Pause and Stop buttons and
// items, the reset and key timers, the pause while a menu is open, the
// tool windows' toggles, the Help dialogs, and the state shown in the run
// buttons and the window caption.
#include "emu/Emu.h"
#include "emu/EmuBus.h"
#include "emu/EmuConfigs.h"
#include "machine/CPU_Common.h"
#include "ui/app/DialogService.h"
#include "ui/app/DrivePanels.h"
#include "ui/app/FormAbout.h"
#include "ui/app/FormConsole.h"
#include "ui/app/FormMain.h"
#include "ui/app/FormReadme.h"
#include "ui/app/FormWhatsNew.h"
#include "ui/app/QtText.h"
#include "ui/app/RunGlyphs.h"
#include "ui/texts/InterfaceTexts.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QToolButton>

namespace velmoran {

void TMainForm::SetToolWindows(const tToolWindows& windows) {
    windows_ = windows;
    for (QWidget* window : {windows_.Console, windows_.Editor})
        if (window != nullptr) window->installEventFilter(this);
    syncToolWindowChecks();
}

// ---- run control ----------------------------------------------------------------------------------------

void TMainForm::btnStartClick() {
    if (pauseDown_) btnPauseClick();
    wasPaused_ = true;
    // Every start, a reset too, begins with an empty console.
    if (console_ != nullptr) console_->ClearOutput();
    if (Computer.Running()) {
        resetPending_ = true;
        Computer.Stop();
    } else {
        CreateScreenCanvas(flags_.OpenGLRender() ? sckOpenGL : sckBitmap);
        resetPending_ = false;
    }
    resetTimer_.start();
    updateScreenMessage();
    EmuScreenPaint();
}

void TMainForm::ResetTimerTimer() {
    // The old run is still winding down further down the stack.
    if (Computer.Running()) return;
    resetTimer_.stop();
    resetPending_ = false;
    mouseButtons_ = 0;
    updateScreenMessage();
    Computer.Run(ConsoleVisible());
}

void TMainForm::btnPauseClick() {
    wasPaused_ = true;
    if (Computer.Running()) {
        if (Computer.Paused()) {
            pauseDown_ = false;
            Computer.Resume();
        } else {
            pauseDown_ = true;
            Computer.Pause();
        }
    }
    // A click on a button that changes nothing leaves it as it was.
    btnPause_->setChecked(pauseDown_);
    menu_.mnuPause->setChecked(pauseDown_);
}

void TMainForm::btnStopClick() {
    if (pauseDown_) btnPauseClick();
    wasPaused_ = true;
    Computer.Stop();
}

void TMainForm::menuOpened() {
    if (menuLoop_) return;
    menuLoop_ = true;
    wasPaused_ = Computer.Paused();
    if (!Computer.Paused()) Computer.Pause();
    Computer.ReleaseAllKeys();
}

void TMainForm::menuClosedCheck() {
    if (!menuLoop_ || QApplication::activePopupWidget() != nullptr) return;
    menuLoop_ = false;
    if (!wasPaused_ && !pauseDown_) Computer.Resume();
    // A menu closed with Escape left the bar holding the keyboard; the
    // keys are the machine's again.
    if (machineTakesKeys()) menuBarLetsGo();
}

void TMainForm::ComputerStateChanged() {
    // A run that ended leaves no pause behind for the next one.
    if (!Computer.Running() && pauseDown_) {
        pauseDown_ = false;
        btnPause_->setChecked(false);
        menu_.mnuPause->setChecked(false);
    }
    // A paused or stopped machine gives the pointer back.
    if (!machineTakesMouse()) releaseMouseCapture();
    UpdateControls();
    if (UpdateEditorControls) UpdateEditorControls();
    RepaintDriveIcons();
    updateScreenMessage();
    // A new run has no frame yet: the screen hides until its first one,
    // rather than showing what the surface kept of the run before.
    LayoutEmuScreen();
    if (Computer.Running())
        EmuScreenPaint();
    else
        emuScreen_->update();
    menu_.mnuSaveState->setEnabled(Computer.CanSaveState());
    menu_.mnuLoadState->setEnabled(Computer.HasSavedState());
}

void TMainForm::mnuSaveStateClick() {
    if (!Computer.Running()) return;
    wasPaused_ = true;
    const bool pausedHere = !Computer.Paused();
    if (pausedHere) Computer.Pause();
    const tMessageTexts& texts = CurrentTexts().Messages;
    if (AskYesNo(dialogs_, texts.SaveStateQuestion, texts.SaveStateCaption, tQuestionKind::Question))
        Computer.RequestSaveState();
    if (pausedHere) Computer.Resume();
    menu_.mnuLoadState->setEnabled(Computer.HasSavedState());
}

void TMainForm::mnuLoadStateClick() {
    if (!Computer.Running()) return;
    wasPaused_ = true;
    const bool pausedHere = !Computer.Paused();
    if (pausedHere) Computer.Pause();
    const tMessageTexts& texts = CurrentTexts().Messages;
    if (AskYesNo(dialogs_, texts.LoadStateQuestion, texts.LoadStateCaption, tQuestionKind::Question))
        Computer.RequestLoadState();
    if (pausedHere) Computer.Resume();
    menu_.mnuLoadState->setEnabled(Computer.HasSavedState());
}

// ---- tool windows and Help dialogs ----------------------------------------------------------------------

void TMainForm::mnuConsoleClick() {
    ConsoleToggle();
    syncToolWindowChecks();
}

void TMainForm::mnuScriptEditorClick() {
    if (windows_.Editor != nullptr) windows_.Editor->setVisible(!windows_.Editor->isVisible());
    syncToolWindowChecks();
}

// The toggles show whether their window is open, also when it was closed
// by its own title bar.
void TMainForm::syncToolWindowChecks() {
    menu_.mnuConsole->setChecked(ConsoleVisible());
    menu_.mnuScriptEditor->setChecked(windows_.Editor != nullptr && windows_.Editor->isVisible());
}

void TMainForm::mnuAboutClick() {
    if (windows_.About != nullptr) windows_.About->ShowAbout();
}

void TMainForm::mnuReadmeClick() {
    if (windows_.Readme != nullptr) windows_.Readme->ShowReadme(flags_.EnglishLang());
}

void TMainForm::mnuWhatsNewClick() {
    if (windows_.WhatsNew != nullptr) windows_.WhatsNew->ShowWhatsNew(flags_.EnglishLang());
}

// ---- the speed items the framework clicks ---------------------------------------------------------------

bool TMainForm::AutoSpeedChecked() const { return menu_.mnuAutoEmu->isChecked(); }

void TMainForm::ClickAutoSpeed() { menu_.mnuAutoEmu->trigger(); }

void TMainForm::ClickSpeed100() { menu_.mnuCPUFreq100->trigger(); }

// ---- timers ---------------------------------------------------------------------------------------------

bool TMainForm::appActive() const { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

void TMainForm::KeysTimerTimer() {
    if (++tickCount_ % 16 == 0) drivePanels_->LookAtLamps();
    checkMouseCapture();
    if (!appActive() || keysTimerBusy_) return;
    keysTimerBusy_ = true;
    ++activeTickCount_;
    if (activeTickCount_ % 4 == 0) updateCaption();
    pollKeys();
    keysTimerBusy_ = false;
}

// ---- state display --------------------------------------------------------------------------------------

void TMainForm::applyRunGlyphs() {
    const bool english = flags_.EnglishLang();
    startGlyph_ = RunGlyphIndex(startShowsReset_ ? rgReset : rgStart, english);
    btnStart_->setIcon(RunGlyph(startGlyph_));
    btnPause_->setIcon(RunGlyph(RunGlyphIndex(rgPause, english)));
    btnStop_->setIcon(RunGlyph(RunGlyphIndex(rgStop, english)));
    const tInterfaceTexts& texts = CurrentTexts();
    menu_.mnuStart->setText(FromUtf8(startShowsReset_ ? texts.Messages.Reset : texts.Messages.Start));
    btnStart_->setToolTip(menu_.mnuStart->text());
    btnPause_->setToolTip(menu_.mnuPause->text());
    btnStop_->setToolTip(menu_.mnuStop->text());
    btnConsole_->setToolTip(menu_.mnuConsole->text());
    btnEditor_->setToolTip(menu_.mnuScriptEditor->text());
    btnEditor_->setText(FromUtf8(texts.Captions.btnEditor));
}

void TMainForm::updateRunButtons() {
    const bool running = Computer.Running();
    if (!resetPending_ && startShowsReset_ != running) {
        startShowsReset_ = running;
        applyRunGlyphs();
    }
    btnPause_->setEnabled(running);
    btnStop_->setEnabled(running);
    btnStart_->setEnabled(!flags_.PCConfig().empty() && !EmuConfigs.Entries().empty());
    menu_.mnuPause->setEnabled(btnPause_->isEnabled());
    menu_.mnuStop->setEnabled(btnStop_->isEnabled());
    menu_.mnuStart->setEnabled(btnStart_->isEnabled());
    // Exit has the platform's quit shortcut only while no machine takes keys.
    menu_.mnuExit->setShortcut(machineTakesKeys() ? QKeySequence() : QKeySequence(QKeySequence::Quit));
}

void TMainForm::updateCaption() {
    const tMessageTexts& texts = CurrentTexts().Messages;
    QString caption = "Velmoran - " + FromUtf8(flags_.PCCaption());
    if (Computer.Running()) {
        if (Computer.Paused()) {
            caption += " (" + FromUtf8(texts.Paused) + ')';
        } else {
            caption += " (";
            if (const tCPUContext* cpu = CurrentCPU) {
                // Always a point: QString::number ignores the locale.
                caption += "CPU " + FromUtf8(cpu->Name.view()) + '=' +
                           QString::number(cpu->Frequency / 1e6, 'f', 2) +
                           " Mhz, Speed=" + QString::number(Computer.SpeedPercent()) + '%';
            }
            std::string title;
            {
                auto lock = Computer.LockMachine();
                title = SystemBus.GetTitleString();
            }
            caption += title.empty() ? QStringLiteral(")") : ", " + FromUtf8(title) + ')';
            if (MouseCaptured() && Computer.HasMouseHandler())
                caption += "   [" + FromUtf8(texts.MouseReleaseHint) + ']';
        }
    }
    if (windowTitle() != caption) setWindowTitle(caption);
}

} // namespace velmoran
