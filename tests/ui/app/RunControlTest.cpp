// Running a machine from the main window: Start, Reset, Pause and Stop, the
// pause while a menu or a Help dialog is open, the console's break, and
// what the buttons, menus and caption show meanwhile.
#include "MainWindowFixture.h"
#include "emu/EmuConfigs.h"
#include "support/HangGuard.h"
#include "support/QtTestEnvironment.h"
#include "ui/app/ConsolePages.h"
#include "ui/app/FormAbout.h"
#include "ui/app/FormReadme.h"
#include "ui/app/FormWhatsNew.h"
#include "ui/app/RunGlyphs.h"
#include "ui/surfaces/NoxCanvas2D.h"

#include <QAction>
#include <QDialog>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <sys/stat.h>

namespace velmoran::test {
namespace {

// Test bodies arrange the state first and pass their checks to RunMachine as a callback. The
// checks written after the call see the machine already stopped.
class RunControlTest : public MainWindowTest {
protected:
    // The options a run disables.
    std::vector<QAction*> BuildOptions() {
        // Three of the entries are submenus and carry no enabled flag in a run's list of actions,
        // so their menuAction() stands in for them beside the plain actions. The menu keeps
        // ownership, and the window must be open before this is called.
        tMainMenu& menu = Main().Menu();
        return {menu.mnuCPUOverclocking->menuAction(),
                menu.mnuCacheSize->menuAction(),
                menu.mnuEmuSyncFreq->menuAction(),
                menu.mnuRecompileBlocks,
                menu.mnuOpenGLRendering,
                menu.mnuHalftoneImage};
    }

    // Opens a top-level menu as a click on the menu bar does.
    static void OpenMenu(QMenu& menu) {
        // popup() returns at once, where exec() would block until the menu closed, so the test
        // goes on with the menu open. Pump then lets the window react before the caller checks
        // anything.
        menu.popup(QPoint(10, 10));
        Pump();
    }

    // Runs Check once Dialog is shown modally, then closes it.
    static void WhenShown(QDialog& dialog, std::function<void()> check) {
        // The zero timer fires only when an event loop next runs, so call this before triggering
        // the item that opens the dialog. The check is copied, but what it captures by reference
        // must live until then. The dialog is the timer's context, so nothing fires if it is
        // destroyed first.
        QTimer::singleShot(0, &dialog, [&dialog, check] {
            // EXPECT rather than ASSERT: an ASSERT would leave the lambda before accept() and the
            // dialog would stay open.
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_TRUE(dialog.isModal());
            check();
            dialog.accept();
        });
    }
};

// count() includes hidden tabs, hence the filter. Titles come in tab order, so a comparison with a
// list checks the order as well.
QStringList VisibleTabs(QTabWidget& tabs) {
    QStringList titles;
    for (int i = 0; i < tabs.count(); ++i)
        if (tabs.isTabVisible(i)) titles << tabs.tabText(i);
    return titles;
}

TEST_F(RunControlTest, StartRunsTheMachineFromTheResetTickAndTheControlsFollowItsState) {
    // OpenGLRender=0 decides which kind of canvas the run is expected to have further down.
    Open({}, "[Video]\nOpenGLRender=0\n");
    TMainForm& main = Main();
    tMainMenu& menu = main.Menu();
    EXPECT_TRUE(main.StartButton().isEnabled());
    EXPECT_FALSE(main.PauseButton().isEnabled());
    EXPECT_FALSE(main.StopButton().isEnabled());
    EXPECT_FALSE(menu.mnuPause->isEnabled());
    EXPECT_EQ(menu.mnuStart->text(), "Start");
    EXPECT_EQ(main.StartGlyph(), rgStart);
    for (QAction* option : BuildOptions()) EXPECT_TRUE(option->isEnabled()) << option->text().toStdString();
    // The surface is made by the start, so before the first one there is none.
    EXPECT_EQ(main.Canvas(), nullptr);

    RunMachine([&] {
        EXPECT_FALSE(Computer.Paused());
        EXPECT_TRUE(main.StartShowsReset());
        EXPECT_EQ(menu.mnuStart->text(), "Reset");
        EXPECT_EQ(main.StartButton().toolTip(), "Reset");
        EXPECT_EQ(main.StartGlyph(), rgReset);
        EXPECT_TRUE(main.PauseButton().isEnabled());
        EXPECT_TRUE(main.StopButton().isEnabled());
        EXPECT_TRUE(menu.mnuStop->isEnabled());
        for (QAction* option : BuildOptions())
            EXPECT_FALSE(option->isEnabled()) << option->text().toStdString();
        // The raster option asks for an off-screen bitmap surface.
        ASSERT_NE(main.Canvas(), nullptr);
        EXPECT_EQ(main.Canvas()->Kind(), sckBitmap);

        // Two clicks make a whole cycle of pause and resume, with button, menu item and machine
        // agreeing at both ends. The third click, below, leaves the machine paused as the callback
        // returns.
        main.btnPauseClick();
        EXPECT_TRUE(Computer.Paused());
        EXPECT_TRUE(main.PauseButton().isChecked());
        EXPECT_TRUE(menu.mnuPause->isChecked());
        main.btnPauseClick();
        EXPECT_FALSE(Computer.Paused());
        EXPECT_FALSE(main.PauseButton().isChecked());
        // Stop while paused resumes first.
        main.btnPauseClick();
    });
    // The last click in the run left the button checked, so this shows that stopping cleared it
    // and did not merely find it clear.
    EXPECT_FALSE(main.PauseButton().isChecked());
    EXPECT_FALSE(main.StartShowsReset());
    EXPECT_EQ(menu.mnuStart->text(), "Start");
    EXPECT_EQ(main.StartGlyph(), rgStart);
    EXPECT_FALSE(main.PauseButton().isEnabled());
    EXPECT_FALSE(main.StopButton().isEnabled());
    for (QAction* option : BuildOptions()) EXPECT_TRUE(option->isEnabled()) << option->text().toStdString();
}

TEST_F(RunControlTest, WithTheConsoleShownARunStartsPaused) {
    Open();
    // Shown before the start, so the pause must come from the start itself and not from the
    // console appearing during the run.
    program_->Windows().ConsoleForm->show();
    RunMachine([&] {
        EXPECT_TRUE(Computer.Paused());
        EXPECT_TRUE(Main().PauseButton().isChecked());
    });
}

TEST_F(RunControlTest, EveryStartBeginsWithAnEmptyConsole) {
    Open();
    TConsoleForm& console = *program_->Windows().ConsoleForm;
    // Flushes before reading, so a check that a line is absent cannot pass just because the line
    // was still waiting to be displayed.
    const auto shown = [&] {
        console.FlushOutput();
        return console.Output().toPlainText();
    };
    console.WriteLine("left by the run before");
    // Proves the line had reached the console; without this the next check could pass on text that
    // never arrived.
    ASSERT_TRUE(shown().contains("left by the run before"));
    Main().btnStartClick();
    EXPECT_FALSE(shown().contains("left by the run before"));
    // The click armed the timer. Stopping it keeps a later tick from starting a run that
    // RunMachine does not control.
    Main().ResetTimer().stop();

    // A reset of the running machine as well.
    RunMachine([&] {
        console.WriteLine("left by this run");
        ASSERT_TRUE(shown().contains("left by this run"));
        Main().btnStartClick();
        EXPECT_FALSE(shown().contains("left by this run"));
        // The console is already cleared by the click alone, so the tick that would follow the
        // reset is not needed.
        Main().ResetTimer().stop();
    });
}

TEST_F(RunControlTest, StopAndStartKeepTheConsolePageTheUserClicked) {
    Open({}, "[Settings]\nBreakOnConsole=0\n");
    TConsoleForm& console = *program_->Windows().ConsoleForm;
    tConsolePages& pages = console.Pages();
    console.show();
    const auto click = [&](tConsolePageIndex page) {
        QTabBar& bar = *pages.tabBar();
        // A real mouse click on the tab, not setCurrentIndex(), because the test is about a page
        // the user chose. TabOf turns the page into its tab index, which tabRect needs.
        QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.tabRect(pages.TabOf(page)).center());
    };
    // Each call is one whole run: start, check the front page, act, stop. What one call clicks in
    // its last step is therefore what the next call expects to find in front.
    const auto runShowing = [&](tConsolePageIndex expected, const std::function<void()>& then) {
        RunMachine([&] {
            // Refreshed by hand, so the tabs reflect the running machine before the current index
            // is read.
            console.UpdateView(true);
            EXPECT_EQ(pages.currentIndex(), pages.TabOf(expected))
                << pages.tabText(pages.currentIndex()).toStdString();
            then();
        });
        // Stopped, the CPU page is hidden.
        console.UpdateView(true);
        // Hiding the tab in front makes Qt select another one, so the user's choice cannot simply
        // survive in currentIndex(); it has to be brought back at the next run.
        EXPECT_FALSE(pages.isTabVisible(pages.TabOf(cpZ80)));
    };
    // The machine's CPU page comes to the front by itself at the first run
    // and is still in front at the next; a page clicked stays in front.
    runShowing(cpZ80, [] {});
    // The second run still finds cpZ80 and clicks cpDevices. The third must open on cpDevices
    // although the CPU page is visible again, and clicks cpZ80. The fourth must return to cpZ80
    // although it was hidden in between.
    runShowing(cpZ80, [&] { click(cpDevices); });
    runShowing(cpDevices, [&] { click(cpZ80); });
    runShowing(cpZ80, [] {});
}

TEST_F(RunControlTest, TheScriptsButtonKeepsItsCaptionAndFollowsTheEditorItem) {
    Open();
    tMainMenu& menu = Main().Menu();
    QToolButton& button = Main().EditorButton();
    EXPECT_EQ(button.text(), "Scripts");
    // Choosing a machine is a moment when the caption could be replaced, so it is done once in
    // each language and the text compared after it.
    Main().mnuPCConfigClick(EmuConfigs.Entries()[0].get());
    EXPECT_EQ(button.text(), "Scripts");
    menu.mnuRussian->trigger();
    Main().mnuPCConfigClick(EmuConfigs.Entries()[0].get());
    EXPECT_EQ(button.text(), "Скрипты");
    EXPECT_EQ(menu.mnuScriptEditor->text(), "Редактор скриптов");

    // The button opens and closes the editor as the item does.
    QWidget& editor = *program_->Windows().EditorForm;
    // Set on the menu item only; the button has to pick up the state from there, and does so again
    // when the item is disabled at the end.
    menu.mnuScriptEditor->setEnabled(true);
    EXPECT_TRUE(button.isEnabled());
    button.click();
    EXPECT_TRUE(editor.isVisible());
    EXPECT_TRUE(button.isChecked());
    EXPECT_TRUE(menu.mnuScriptEditor->isChecked());
    button.click();
    EXPECT_FALSE(editor.isVisible());
    EXPECT_FALSE(button.isChecked());
    menu.mnuScriptEditor->setEnabled(false);
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.text(), "Скрипты");
}

TEST_F(RunControlTest, StartTwiceBeforeTheTickKeepsTheSurfaceAndResetStartsAgainAfterTheOldRun) {
    Open();
    TMainForm& main = Main();
    // The click prepares the surface and arms the timer, but nothing runs until ResetTimerTimer is
    // called, so the state between the two can be checked.
    main.btnStartClick();
    TNoxCanvas2D* surface = main.Canvas();
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(main.ResetTimer().isActive());
    EXPECT_EQ(main.ScreenMessage(), "Launch");
    // With no machine running, a second click is still a first start: the same surface is kept and
    // no reset becomes pending.
    main.btnStartClick();
    EXPECT_EQ(main.Canvas(), surface);
    EXPECT_TRUE(main.ResetTimer().isActive());
    EXPECT_FALSE(main.ResetPending());

    int runs = 0;
    bool stuck = false;
    // Ends a run that never finishes after 20 seconds, so the test fails on the stuck flag instead
    // of hanging.
    QTimer::singleShot(20000, &main, [&] {
        stuck = true;
        Computer.Stop();
    });
    // Acts once the run's loop pumps events.
    std::function<void()> act;
    // Looks again every 5 ms until the machine runs, then counts the run and acts once. It refers
    // to itself and to act by reference, so both must outlive the timers queued here.
    std::function<void()> wait = [&] {
        if (!Computer.Running()) {
            QTimer::singleShot(5, &main, wait);
            return;
        }
        ++runs;
        act();
    };
    // Must be called before ResetTimerTimer, which returns only after the run has ended. The
    // action is stored before the timer is queued, so wait finds the new one.
    const auto whenRunning = [&](std::function<void()> then) {
        act = std::move(then);
        QTimer::singleShot(0, &main, wait);
    };
    // Start during a run asks for a reset. The nested tick that follows must leave the old run
    // alone, since a second run would otherwise begin inside the first.
    whenRunning([&] {
        main.btnStartClick();
        EXPECT_TRUE(main.ResetPending());
        EXPECT_TRUE(main.ResetTimer().isActive());
        // The old run winds down before the timer may start another.
        main.ResetTimerTimer();
        EXPECT_TRUE(Computer.Running());
    });
    main.ResetTimerTimer();
    // The first run has ended; the reset is pending and says so.
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(Computer.Running());
    EXPECT_TRUE(main.ResetPending());
    EXPECT_TRUE(main.StartShowsReset());
    EXPECT_EQ(main.ScreenMessage(), "Rebooting");
    // The next tick starts it again.
    whenRunning([&] { main.btnStopClick(); });
    // Makes the count two: one run from the first start and one from the reset. Stop, unlike the
    // reset, leaves nothing pending, so the timer is idle and the screen message empty.
    main.ResetTimerTimer();
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(stuck);
    EXPECT_FALSE(main.ResetPending());
    EXPECT_FALSE(main.ResetTimer().isActive());
    EXPECT_EQ(main.ScreenMessage(), "");
}

TEST_F(RunControlTest, StartIsDisabledWithoutAMachine) {
    // Written before Open so that the window comes up with a list holding only a comment line and
    // no machine.
    folder_.Write("Configs/configs", "' no machines\n");
    Open();
    Main().UpdateControls();
    EXPECT_FALSE(Main().StartButton().isEnabled());
    EXPECT_FALSE(Main().Menu().mnuStart->isEnabled());
}

// A named pipe where the machine's Init reads a ROM or loads a library:
// Start shows the script's usual error for a file it cannot open, at once,
// and the window goes on; it never waits for a program to write into the
// pipe.
TEST_F(RunControlTest, StartOnAMachineWhoseFileIsAPipeShowsTheFileErrorAtOnce) {
    // Each case adds one line to the machine's Init: the first reads the pipe as data, the second
    // names it as a library. Each has its own error text.
    const struct {
        const char* how;
        const char* init;
        const char* message;
    } cases[] = {
        {"ArrayFile", "PRINT UBound(ArrayFile(\"demo.bin\"))\n", "(File read error)"},
        {"LIB", "FUNCTION Twice(x AS LONG) AS LONG LIB \"demo.bin\"\n", "(File \"demo.bin\" not found)"},
    };
    // Opening a pipe for reading normally blocks until something opens it for writing. ASSERT,
    // because without the pipe the cases would meet a missing file and prove nothing about
    // waiting.
    ASSERT_EQ(::mkfifo(folder_.File("Configs/recorder/demo.bin").c_str(), 0600), 0);
    Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        RecorderOptions options;
        options.extra = c.init;
        // Rewritten after the window is open, so each start has to read the script afresh.
        folder_.Write("Configs/recorder/Init", RecorderInit(options));
        // Cleared for each case, so the count of one below covers this start alone.
        dialogs_.messages.clear();
        const HangGuard guard;
        Main().btnStartClick();
        Main().ResetTimerTimer();
        EXPECT_FALSE(Computer.Running());
        ASSERT_EQ(dialogs_.messages.size(), 1U);
        // Looks for the text anywhere in the message, since more may surround it.
        EXPECT_NE(dialogs_.messages[0].find(c.message), std::string::npos) << dialogs_.messages[0];
        EXPECT_TRUE(Main().StartButton().isEnabled());
    }
}

TEST_F(RunControlTest, AnOpenMenuPausesTheMachineUntilNoMenuIsOpenAndAButtonPauseStays) {
    Open();
    tMainMenu& menu = Main().Menu();
    RunMachine([&] {
        OpenMenu(*menu.mnuEmulation);
        EXPECT_TRUE(Computer.Paused());
        // From menu to menu: the machine stays paused in between.
        menu.mnuEmulation->hide();
        // No events are handled between hiding the first menu and opening this one, as happens
        // when the user moves along the menu bar.
        OpenMenu(*menu.mnuComputer);
        EXPECT_TRUE(Computer.Paused());
        menu.mnuComputer->hide();
        // Closing a menu may resume the machine from a queued event, so events are handled before
        // the check.
        Pump();
        EXPECT_FALSE(Computer.Paused());

        // A command chosen from the menu runs after the menu's pause ended.
        OpenMenu(*menu.mnuEmulation);
        menu.mnuEmulation->hide();
        // Triggered after the menu is hidden but before events are handled. If the end of the
        // menu's pause came later than the command, it would undo the pause the user had just
        // asked for.
        menu.mnuPause->trigger();
        Pump();
        EXPECT_TRUE(Computer.Paused());
        EXPECT_TRUE(Main().PauseButton().isChecked());

        // Paused by the button: a menu leaves it paused.
        OpenMenu(*menu.mnuVideo);
        menu.mnuVideo->hide();
        Pump();
        EXPECT_TRUE(Computer.Paused());
        // One click is enough to resume, so the menu neither cleared the button's pause nor added
        // one of its own.
        Main().btnPauseClick();
        EXPECT_FALSE(Computer.Paused());
    });
}

TEST_F(RunControlTest, TheCaptionShowsTheMachineCPUSpeedTitlePauseAndLanguage) {
    Open({.mouse = false, .title = "Tape 2", .extra = ""}, "[CPU]\nOverclocking=50\n");
    TMainForm& main = Main();
    // A comma as decimal separator must not reach the caption.
    const QLocale saved;
    // Under this locale 1.75 would be written 1,75 and the pattern below would not match. The
    // default locale belongs to the whole process, so it is put back at the end for the tests that
    // follow.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(main.windowTitle(), "Velmoran - Recorder");
    main.UpdateControls();
    EXPECT_EQ(main.Menu().mnuCPUOverclocking->title(), "CPU Speed  (50%)");
    RunMachine([&] {
        // At 50% the clock reads 1.75, half of the 3.50 shown at 100%. The measured speed varies
        // from run to run, so any digits are accepted for it.
        const QRegularExpression running(
            R"(^Velmoran - Recorder \(CPU Z80=1\.75 Mhz, Speed=\d+%, Tape 2\)$)");
        EXPECT_TRUE(running.match(main.windowTitle()).hasMatch()) << main.windowTitle().toStdString();
        main.btnPauseClick();
        EXPECT_EQ(main.windowTitle(), "Velmoran - Recorder (Paused)");
        main.Menu().mnuRussian->trigger();
        main.UpdateControls();
        EXPECT_EQ(main.windowTitle(), "Velmoran - Самописец (Пауза)");
        // Russian lettering on the Reset glyph.
        EXPECT_EQ(main.StartGlyph(), rgResetRussian);
        EXPECT_EQ(main.Menu().mnuStart->text(), "Сброс");
        // The glyph follows the language at once; no UpdateControls is needed for it.
        main.Menu().mnuEnglish->trigger();
        EXPECT_EQ(main.StartGlyph(), rgReset);
    });
    EXPECT_EQ(main.windowTitle(), "Velmoran - Recorder");
    QLocale::setDefault(saved);
}

TEST_F(RunControlTest, AMachineWithoutATitleEndsItsCaptionAtTheSpeed) {
    Open({}, "[CPU]\nOverclocking=100\n");
    RunMachine([&] {
        // The bracket must close straight after the percent sign, so an empty title may not leave
        // a comma behind.
        const QRegularExpression running(R"(^Velmoran - Recorder \(CPU Z80=3\.50 Mhz, Speed=\d+%\)$)");
        EXPECT_TRUE(running.match(Main().windowTitle()).hasMatch()) << Main().windowTitle().toStdString();
    });
}

TEST_F(RunControlTest, SynchronisationIsDisabledUnderAutoSpeed) {
    Open({}, "[CPU]\nOverclocking=0\n");
    Main().UpdateControls();
    EXPECT_EQ(Main().Menu().mnuCPUOverclocking->title(), "CPU Speed  (Auto)");
    EXPECT_FALSE(Main().Menu().mnuSyncEmu->isEnabled());
    // Picking a fixed speed is enough to enable the item again, without another call to
    // UpdateControls.
    Main().Menu().mnuCPUFreq100->trigger();
    EXPECT_TRUE(Main().Menu().mnuSyncEmu->isEnabled());
    Main().Menu().mnuCacheSizeItems[4]->trigger();
    Main().Menu().mnuEmuSyncFreqItems[0]->trigger();
    EXPECT_EQ(Main().Menu().mnuCacheSize->title(), "Recompiled Cache (1024Kb, 64Mb)");
    EXPECT_EQ(Main().Menu().mnuEmuSyncFreq->title(), "Sync Frequency (2450Hz)");
}

TEST_F(RunControlTest, WithBreakOnConsoleShowingTheConsolePausesAndHidingItResumes) {
    Open({}, "[Settings]\nBreakOnConsole=1\n");
    TMainForm& main = Main();
    // If the setting had not been taken from the file, the pauses below would say nothing about
    // it, so the test ends here.
    ASSERT_TRUE(main.Flags().BreakOnConsole());
    RunMachine([&] {
        main.ConsoleButton().click();
        EXPECT_TRUE(program_->Windows().ConsoleForm->isVisible());
        EXPECT_TRUE(main.Menu().mnuConsole->isChecked());
        EXPECT_TRUE(main.ConsoleButton().isChecked());
        EXPECT_TRUE(Computer.Paused());
        main.ConsoleButton().click();
        EXPECT_FALSE(program_->Windows().ConsoleForm->isVisible());
        EXPECT_FALSE(main.Menu().mnuConsole->isChecked());
        EXPECT_FALSE(Computer.Paused());
    });
}

TEST_F(RunControlTest, HelpDialogsPauseTheRunningMachineAndShowTheLanguagesPagesOnly) {
    Open();
    tProgramWindows& windows = program_->Windows();
    tMainMenu& menu = Main().Menu();
    RunMachine([&] {
        // Chosen from the Help menu while the machine runs.
        OpenMenu(*menu.mnuHelp);
        menu.mnuHelp->hide();
        // Armed before the trigger below, because the check has to run while the dialog is open.
        WhenShown(*windows.AboutForm, [&] {
            EXPECT_TRUE(Computer.Paused());
            EXPECT_EQ(VisibleTabs(windows.AboutForm->Pages()),
                      QStringList({"About", "Acknowledgements", "License"}));
        });
        menu.mnuAbout->trigger();
        // The Help menu was open just before, so its own pause has to end too before the machine
        // is seen running.
        Pump();
        EXPECT_FALSE(Computer.Paused());

        WhenShown(*windows.WhatsNewForm, [&] {
            EXPECT_TRUE(Computer.Paused());
            EXPECT_EQ(windows.WhatsNewForm->windowTitle(), "What's New ?");
            EXPECT_EQ(VisibleTabs(windows.WhatsNewForm->TextPages()), QStringList({"English"}));
            EXPECT_EQ(windows.WhatsNewForm->focusWidget(), &windows.WhatsNewForm->OKButton());
            EXPECT_TRUE(windows.WhatsNewForm->EnglishText().isReadOnly());
            EXPECT_TRUE(windows.WhatsNewForm->EnglishText().toPlainText().startsWith("Version"));
        });
        // No menu was popped up this time, so the machine must be running as soon as the trigger
        // returns.
        menu.mnuWhatsNew->trigger();
        EXPECT_FALSE(Computer.Paused());

        // Paused by the button, it stays paused.
        Main().btnPauseClick();
        WhenShown(*windows.ReadmeForm, [&] {
            EXPECT_EQ(VisibleTabs(windows.ReadmeForm->TextPages()), QStringList({"English"}));
            EXPECT_TRUE(windows.ReadmeForm->EnglishText().toPlainText().contains("VELMORAN"));
        });
        menu.mnuReadme->trigger();
        EXPECT_TRUE(Computer.Paused());
        // Releases the button's pause; otherwise the final check that the machine runs after the
        // Russian dialogs could not hold.
        Main().btnPauseClick();

        menu.mnuRussian->trigger();
        WhenShown(*windows.WhatsNewForm, [&] {
            EXPECT_EQ(windows.WhatsNewForm->windowTitle(), "Что нового ?");
            EXPECT_EQ(VisibleTabs(windows.WhatsNewForm->TextPages()), QStringList({"Русский"}));
            EXPECT_TRUE(windows.WhatsNewForm->RussianText().toPlainText().startsWith("Версия"));
        });
        menu.mnuWhatsNew->trigger();
        WhenShown(*windows.AboutForm, [&] {
            EXPECT_EQ(VisibleTabs(windows.AboutForm->Pages()),
                      QStringList({"Описание", "Благодарности", "Лицензия"}));
        });
        menu.mnuAbout->trigger();
        WhenShown(*windows.ReadmeForm,
                  [&] { EXPECT_EQ(VisibleTabs(windows.ReadmeForm->TextPages()), QStringList({"Русский"})); });
        menu.mnuReadme->trigger();
        EXPECT_FALSE(Computer.Paused());
    });
}

TEST_F(RunControlTest, HelpTextsWrapInTheirPagesAndWhatsNewNamesEveryCPUCore) {
    Open();
    tProgramWindows& windows = program_->Windows();
    for (tTextPagesDialog* dialog : {static_cast<tTextPagesDialog*>(windows.ReadmeForm.get()),
                                     static_cast<tTextPagesDialog*>(windows.WhatsNewForm.get())}) {
        WhenShown(*dialog, [dialog] {
            QPlainTextEdit& text = dialog->EnglishText();
            // Some line of the text is wider than the page, and wraps.
            const QFontMetrics metrics(text.font());
            bool wider = false;
            // At least one line has to be too wide for the page, or the missing horizontal
            // scrolling checked below would prove nothing about wrapping.
            for (const QString& line : text.toPlainText().split('\n'))
                wider = wider || metrics.horizontalAdvance(line) > text.viewport()->width();
            EXPECT_TRUE(wider);
            EXPECT_EQ(text.lineWrapMode(), QPlainTextEdit::WidgetWidth);
            // A maximum of 0 means there is nothing to scroll to sideways.
            EXPECT_EQ(text.horizontalScrollBar()->maximum(), 0);
        });
        if (dialog == windows.ReadmeForm.get())
            Main().Menu().mnuReadme->trigger();
        else
            Main().Menu().mnuWhatsNew->trigger();
    }
    // Read without opening the dialog, so both languages are checked whichever one is selected.
    for (const QString& text : {windows.WhatsNewForm->EnglishText().toPlainText(),
                                windows.WhatsNewForm->RussianText().toPlainText()})
        for (const char* core : {"Z80", "i8080", "6502", "x86", "68000", "PDP-11"})
            EXPECT_TRUE(text.contains(core)) << core;
}

TEST_F(RunControlTest, ClosingTheWindowWhileAMachineRunsStopsItAndEndsTheProgram) {
    Open();
    bool stuck = false;
    // Stops the machine and makes exec() return 1, so a close that does not end the program fails
    // both checks below instead of hanging.
    QTimer::singleShot(20000, [&] {
        stuck = true;
        Computer.Stop();
        QCoreApplication::exit(1);
    });
    // Queues itself again by reference, so it must outlive exec(). The window is closed from
    // within the run's own event handling, as a user would do it.
    std::function<void()> closeWhenRunning = [&] {
        if (!Computer.Running()) {
            QTimer::singleShot(5, &Main(), closeWhenRunning);
            return;
        }
        Main().close();
    };
    // Starts the machine only once exec() is running, because a quit requested before that would
    // have no effect.
    QTimer::singleShot(0, &Main(), [&] {
        // Queued before the start, since ResetTimerTimer does not return until the run is over and
        // a later call would come too late to close the window.
        QTimer::singleShot(0, &Main(), closeWhenRunning);
        Main().btnStartClick();
        Main().ResetTimerTimer();
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(stuck);
    EXPECT_FALSE(Computer.Running());
}

} // namespace
} // namespace velmoran::test
