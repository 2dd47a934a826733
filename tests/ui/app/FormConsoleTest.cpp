// The debug console as a user meets it: the window over its output ring,
// the command line and its history, and on the CP/M and 68000 test machines
// (run by the computer's loop on a thread of its own, as the program's run
// loop would) the register pages, "dasm" at PC and the Start button's step;
// the x86 page over an x86 record set up as the core's tests do, and its
// SYS page whole at the window's own size on the x86 test machine.
#include "ui/app/FormConsole.h"

#include "emu/Emu.h"
#include "emu/EmuBus.h"
#include "emu/EmuDevice.h"
#include "emu/EmuDrive.h"
#include "emu/EmuScript.h"
#include "machine/CPU_Common.h"
#include "script/core/NoxScriptModules.h"
#include "support/FakeEmuHost.h"
#include "support/QtTestEnvironment.h"
#include "support/StartEmulator.h"
#include "support/TempFolder.h"
#include "support/X86Fixture.h"
#include "ui/app/ConsolePages.h"
#include "ui/app/QtScriptDispatcher.h"
#include "ui/console/X86EventMasks.h"
#include "ui/settings/Flags.h"
#include "ui/texts/InterfaceTexts.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace velmoran {
namespace {

// The main window as the framework sees it, with the console behind it.
class ConsoleHost : public test::FakeEmuHost {
public:
    TConsoleForm* console = nullptr;
    bool ConsoleVisible() const override { return console->ConsoleVisible(); }
    bool ConsoleIsBusy() const override { return console->IsBusy(); }
    void ConsoleWriteChar(char c) override { console->WriteChar(c); }
    void ConsoleEndLine() override { console->EndLine(); }
    void ConsoleFlushOutput() override { console->FlushOutput(); }
    void ConsoleShowDisasm() override {
        console->ShowDisasm();
        disasmAsked = true;
    }
    // Set once the loop thread has asked for the listing (and posted it).
    std::atomic<bool> disasmAsked{false};
    void ConsoleBuildDeviceTree() override { console->BuildDeviceTree(); }
};

// Processes the UI thread's events until Done answers true (10 s at most).
bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class FormConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        SelectTexts(true);
        dispatcherTarget_ = std::make_unique<QObject>();
        dispatcher_ = std::make_unique<tQtScriptDispatcher>(*dispatcherTarget_);
        SetNoxScriptMainDispatcher(dispatcher_.get());
        console = std::make_unique<TConsoleForm>(nullptr, flags);
        console->ApplyTexts(CurrentTexts());
        host.console = console.get();
        SetEmuHost(&host);
    }
    void TearDown() override {
        Computer.Stop();
        if (loop_.joinable()) loop_.join();
        console->FinishRuns();
        FreeModules();
        SystemBus.Reset();
        EmuDrives.ResetAll();
        SetEmuHost(nullptr);
        console.reset();
        SetNoxScriptMainDispatcher(nullptr);
        EmuSettings = savedSettings_;
        EmuFolders = savedFolders_;
    }

    // Chooses the CP/M machine with its hello program and starts it paused.
    void StartCpm() {
        StartEmulator(VELMORAN_SOURCE_DIR "/runtime/");
        EmuSettings.Overclocking = 100;
        EmuSettings.PCConfig = "cpm-z80";
        EmuFolders.CurrentConfig = EmuFolders.Configs + "cpm-z80/";
        EmuDrives.ResetAll();
        ASSERT_TRUE(RunScriptFile(EmuFolders.CurrentConfig + "config", true, false));
        SetEmuRunningQuery([] { return Computer.Running(); });
        flags.SetPCCaption("CP/M test machine (Z80)");
        ASSERT_TRUE(EmuDrives.GetDrive(dkProgram, 0)->Load(VELMORAN_CPM_HELLO_IMAGE));
        StartPaused();
    }

    // Chooses the 68000 test machine with its self-test and starts it paused.
    void StartM68000() {
        StartEmulator(VELMORAN_SOURCE_DIR "/runtime/");
        EmuSettings.Overclocking = 100;
        EmuSettings.PCConfig = "m68000";
        EmuFolders.CurrentConfig = EmuFolders.Configs + "m68000/";
        EmuDrives.ResetAll();
        ASSERT_TRUE(RunScriptFile(EmuFolders.CurrentConfig + "config", true, false));
        SetEmuRunningQuery([] { return Computer.Running(); });
        flags.SetPCCaption("68000 test machine");
        ASSERT_TRUE(EmuDrives.GetDrive(dkROM, 0)->Load(VELMORAN_M68000_SELFTEST_IMAGE));
        StartPaused();
    }

    // Chooses the x86 test machine (80386) with its console ROM and starts
    // it paused.
    void StartX86() {
        StartEmulator(VELMORAN_SOURCE_DIR "/runtime/");
        EmuSettings.Overclocking = 100;
        EmuSettings.PCConfig = "x86-386";
        EmuFolders.CurrentConfig = EmuFolders.Configs + "x86-386/";
        EmuDrives.ResetAll();
        ASSERT_TRUE(RunScriptFile(EmuFolders.CurrentConfig + "config", true, false));
        SetEmuRunningQuery([] { return Computer.Running(); });
        flags.SetPCCaption("x86 test machine (80386)");
        ASSERT_TRUE(EmuDrives.GetDrive(dkROM, 0)->Load(VELMORAN_X86_CONSOLE_IMAGE));
        StartPaused();
    }

    // Runs the machine's loop on its own thread and waits until it is paused
    // and the listing it asked for on pausing has reached the console, so
    // that the listing never lands in the middle of a test's output.
    void StartPaused() {
        host.disasmAsked = false;
        loop_ = std::thread([] { Computer.Run(true); });
        ASSERT_TRUE(
            PumpUntil([this] { return Computer.Running() && Computer.Paused() && host.disasmAsked; }));
        QCoreApplication::processEvents();
        ASSERT_TRUE(WaitIdle());
        console->UpdateView(false);
    }

    // Stops the machine and starts it again, paused.
    void Restart() {
        Computer.Stop();
        loop_.join();
        console->UpdateView(false);
        StartPaused();
    }

    // The output view's lines without trailing blanks, empty lines dropped.
    QStringList Shown() {
        console->UpdateView(false);
        QStringList lines;
        for (QString line : console->Output().toPlainText().split('\n')) {
            while (line.endsWith(' ')) line.chop(1);
            if (!line.isEmpty()) lines << line;
        }
        return lines;
    }

    bool WaitIdle() {
        return PumpUntil([this] { return console->Commands().Idle(); });
    }

    void Type(const QString& text) {
        QLineEdit* edit = console->Input().lineEdit();
        edit->setText(text);
        // Keys go to the box, as the line's focus proxy, like a user's.
        QTest::keyClick(&console->Input(), Qt::Key_Return);
    }

    tFlags flags{test::TempFolder().File("settings.ini")};
    ConsoleHost host;
    std::unique_ptr<TConsoleForm> console;

private:
    std::unique_ptr<QObject> dispatcherTarget_;
    std::unique_ptr<tQtScriptDispatcher> dispatcher_;
    std::thread loop_;
    tEmuSettings savedSettings_ = EmuSettings;
    tEmuFolders savedFolders_ = EmuFolders;
};

TEST_F(FormConsoleTest, NoMachineShowsTheOutputAndTheCommandLineOnly) {
    console->show();
    EXPECT_EQ(console->width(), 660);
    EXPECT_EQ(console->height(), 347);
    EXPECT_FALSE(console->Pages().isVisible());
    EXPECT_EQ(console->windowTitle(), "Emulation Console - type \"help\" to see list of current commands");
    // Nothing runs: commands wait for a paused machine.
    EXPECT_FALSE(console->Input().isEnabled());
    EXPECT_TRUE(console->StartButton().isVisible());
    EXPECT_FALSE(console->StartButton().isEnabled());
    // Eighty-nine columns fit on a line of the view.
    const QFontMetrics metrics(console->Output().font());
    EXPECT_LE(metrics.horizontalAdvance(QString(89, 'W')), console->Output().viewport()->width());
}

// The page control holds every page at its index; "LOG" is there with its
// tab hidden, whatever machine runs.
TEST_F(FormConsoleTest, ThePagesSitAtTheirIndicesAndTheLogTabStaysHidden) {
    tConsolePages& pages = console->Pages();
    const std::pair<tConsolePageIndex, const char*> order[] = {
        {cpX86, "CPU X86"},      {cpZ80, "CPU Z80"},
        {cpI8080, "CPU I8080"},  {cpM65, "CPU M65xx"},
        {cpPDP11, "CPU PDP-11"}, {cpM68K, "CPU M68K"},
        {cpLog, "LOG"},          {cpBreakpoints, "Breakpoints"},
        {cpTracing, "Tracing"},  {cpStatistic, "Statistic"},
        {cpSymbols, "Symbols"},  {cpDevices, "Devices"}};
    ASSERT_EQ(pages.count(), cpPageCount);
    for (const auto& [page, caption] : order) {
        EXPECT_EQ(pages.TabOf(page), page) << caption;
        EXPECT_EQ(pages.tabText(page), caption);
    }
    EXPECT_FALSE(pages.isTabVisible(pages.TabOf(cpLog)));
    console->show();
    ASSERT_NO_FATAL_FAILURE(StartCpm());
    console->UpdateView(false);
    EXPECT_TRUE(pages.isTabVisible(pages.TabOf(cpZ80)));
    EXPECT_FALSE(pages.isTabVisible(pages.TabOf(cpLog)));
}

TEST_F(FormConsoleTest, TheViewFollowsNewOutputAndScrollsBack) {
    console->show();
    for (int i = 0; i < 40; ++i) console->WriteLine("line " + std::to_string(i));
    console->WriteChar('\0');
    QStringList lines = Shown();
    // The view followed the last printable character; the blank line
    // begun after it is in the scroll range.
    ASSERT_EQ(lines.size(), 18);
    EXPECT_EQ(lines.front(), "line 22");
    EXPECT_EQ(lines.back(), "line 39");
    QScrollBar& bar = console->OutputScroll();
    EXPECT_TRUE(bar.isEnabled());
    EXPECT_EQ(bar.maximum(), 41 - 18);
    EXPECT_EQ(bar.value(), 22);
    EXPECT_EQ(bar.pageStep(), 18);

    QTest::keyClick(&console->Input(), Qt::Key_PageUp);
    EXPECT_EQ(bar.value(), 22 - 18);
    EXPECT_EQ(Shown().front(), "line 4");
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(console->Output().viewport(), &wheel);
    EXPECT_EQ(Shown().front(), "line 3");

    // New output brings the newest lines back.
    console->WriteLine("newest");
    console->WriteChar('\0');
    EXPECT_EQ(Shown().back(), "newest");
}

TEST_F(FormConsoleTest, OnTheCpmMachineDasmShowsPCAndStartStepsAndRunsOn) {
    ASSERT_NO_FATAL_FAILURE(StartCpm());
    console->show();
    console->BuildDeviceTree();
    ASSERT_TRUE(WaitIdle());

    // The machine's page comes up.
    EXPECT_EQ(console->height(), 549);
    tConsolePages& pages = console->Pages();
    EXPECT_EQ(pages.tabText(pages.currentIndex()), "CPU Z80");
    EXPECT_TRUE(pages.isTabVisible(pages.TabOf(cpZ80)));
    EXPECT_FALSE(pages.isTabVisible(pages.TabOf(cpI8080)));
    const tConsoleGridView* pcGrid = pages.Grid(cpZ80, 0);
    ASSERT_NE(pcGrid, nullptr);
    EXPECT_EQ(pcGrid->CellText(0, 1), "0000");

    console->ShowDisasm();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(Shown().contains("JP 0xFF10")) << Shown().join("|").toStdString();
    // VELMORAN_CONSOLE_PICTURE names a PNG to look at the window in.
    if (const char* picture = std::getenv("VELMORAN_CONSOLE_PICTURE")) console->grab().save(picture);

    // Start steps past the instruction and lets the machine run on.
    ASSERT_TRUE(console->StartButton().isEnabled());
    QTest::mouseClick(&console->StartButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(Shown().join("|").contains("LD SP,0xFE00")) << Shown().join("|").toStdString();
    // The program then runs to its end, its output reaching the console.
    EXPECT_TRUE(PumpUntil([this] { return Shown().contains("Hello, CP/M!"); }))
        << Shown().join("|").toStdString();
}

// On the x86 test machine a typed step over the ROM's CALL runs the routine
// (its INT 10h text reaches the console) and stops behind the CALL; a typed
// step onto a word read at offset FFFFh shows the #GP as a trace line, since
// a command runs with every trace event on.
TEST_F(FormConsoleTest, OnTheX86MachineTypedStepsGoOverACallAndTraceAFault) {
    std::ifstream file(VELMORAN_X86_CONSOLE_IMAGE, std::ios::binary);
    const std::string rom{std::istreambuf_iterator<char>(file), {}};
    const size_t read = rom.find("\xA1\xFF\xFF");
    ASSERT_NE(read, std::string::npos);
    char ip[8], place[16];
    std::snprintf(ip, sizeof ip, "%zu", read);
    std::snprintf(place, sizeof place, "F000:%08zX", read);

    ASSERT_NO_FATAL_FAILURE(StartX86());
    console->show();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Shown().last(), "JMPF F000h:0000h");

    Type("IP = 0x100 : PRINT dbg.StepOver : PRINT Hex(IP, 4) : PRINT BX");
    ASSERT_TRUE(WaitIdle());
    QStringList shown = Shown();
    ASSERT_GE(shown.size(), 4);
    EXPECT_EQ(shown.mid(shown.size() - 4), (QStringList{"called", "TRUE", "0103", "1"}))
        << shown.join("|").toStdString();

    Type(QString("IP = %1 : PRINT dbg.Step").arg(ip));
    ASSERT_TRUE(WaitIdle());
    shown = Shown();
    EXPECT_TRUE(shown.contains(
        QString("[TRACE] General Protection Fault (CPL=0 IOPL=0) (%1 MOV AX,DS:[-0001h])").arg(place)))
        << shown.join("|").toStdString();
    EXPECT_EQ(shown.last(), "TRUE");
    if (const char* picture = std::getenv("VELMORAN_CONSOLE_PICTURE")) console->grab().save(picture);
}

TEST_F(FormConsoleTest, TypedCommandsRunAndGoToTheHistory) {
    ASSERT_NO_FATAL_FAILURE(StartCpm());
    console->show();
    ASSERT_TRUE(console->Input().isEnabled());
    Type("help");
    // The line is locked while the command runs.
    EXPECT_FALSE(console->Input().isEnabled());
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(Shown().join("|").contains("dasm             the instruction at PC"));
    EXPECT_TRUE(console->Input().isEnabled());
    EXPECT_EQ(console->Input().currentText(), "help");

    Type("PRINT 6 *");
    ASSERT_TRUE(WaitIdle());
    // The listing shown on the paused start, the help text, then one error.
    const QStringList shown = Shown();
    EXPECT_EQ(shown.first(), "JP 0xFF10");
    EXPECT_EQ(shown.indexOf(QRegularExpression("^help .*")), 1);
    EXPECT_EQ(shown.filter("Error in command").size(), 1) << shown.join("|").toStdString();
    EXPECT_EQ(shown.last(), "Error in command (Error in expression)");
    Type("Help");
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(console->Input().count(), 2);
    EXPECT_EQ(console->Input().itemText(0), "Help");
    EXPECT_EQ(console->Input().itemText(1), "PRINT 6 *");

    // Up walks back through the history, Down forward again.
    QLineEdit* edit = console->Input().lineEdit();
    edit->clear();
    QTest::keyClick(&console->Input(), Qt::Key_Up);
    EXPECT_EQ(edit->text(), "Help");
    QTest::keyClick(&console->Input(), Qt::Key_Up);
    EXPECT_EQ(edit->text(), "PRINT 6 *");
    QTest::keyClick(&console->Input(), Qt::Key_Down);
    EXPECT_EQ(edit->text(), "Help");

    // The device page lists the machine's script devices (none here).
    console->BuildDeviceTree();
    EXPECT_FALSE(console->Pages().DeviceTree().isEnabled());
    EXPECT_EQ(console->Pages().DeviceTree().topLevelItemCount(), 0);
}

TEST_F(FormConsoleTest, TheConsoleGrowsForThePagesAndKeepsThePageTheUserChose) {
    console->move(200, 100);
    console->show();
    EXPECT_EQ(console->height(), 347);
    ASSERT_NO_FATAL_FAILURE(StartCpm());
    // Growing by 202 pixels keeps the centre, but not above the screen.
    EXPECT_EQ(console->height(), 549);
    EXPECT_EQ(console->y(), 0);

    tConsolePages& pages = console->Pages();
    pages.setCurrentIndex(pages.TabOf(cpDevices));
    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_EQ(pages.currentIndex(), pages.TabOf(cpDevices));
    EXPECT_TRUE(pages.isTabVisible(pages.TabOf(cpZ80)));

    // Stopped, the pages go and the console shrinks.
    Computer.Stop();
    ASSERT_TRUE(PumpUntil([] { return !Computer.Running(); }));
    console->UpdateView(false);
    EXPECT_EQ(console->height(), 347);
    EXPECT_FALSE(pages.isTabVisible(pages.TabOf(cpZ80)));
}

// Stands for the x86 record: it claims the Z80's, so that the CP/M machine
// shows the event lists.
class FakeX86Masks : public tX86EventMasks {
public:
    uint32_t Trace = 0x5;
    uint32_t Break = 0x6;
    bool IsCore(const tCPUContext* record) const override {
        return record != nullptr && record == CurrentCPU;
    }
    uint32_t TraceMask() const override { return Trace; }
    void SetTraceMask(uint32_t mask) override { Trace = mask; }
    uint32_t BreakMask() const override { return Break; }
    void SetBreakMask(uint32_t mask) override { Break = mask; }
};

TEST_F(FormConsoleTest, TheEventListsWriteTheX86Masks) {
    FakeX86Masks masks;
    tX86EventMasks* previous = SetX86EventMasks(&masks);
    tConsolePages& pages = console->Pages();
    // Checked while nothing runs: no mask changes.
    pages.FaultList(true).item(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(masks.Trace, 0x5u);
    EXPECT_FALSE(pages.isTabVisible(pages.TabOf(cpTracing)));

    console->show();
    ASSERT_NO_FATAL_FAILURE(StartCpm());
    // The start writes both lists' masks.
    EXPECT_TRUE(pages.isTabVisible(pages.TabOf(cpBreakpoints)));
    EXPECT_TRUE(pages.isTabVisible(pages.TabOf(cpTracing)));
    EXPECT_EQ(masks.Trace, 0x1u);
    EXPECT_EQ(masks.Break, 0x0u);

    pages.EventList(false).item(7)->setCheckState(Qt::Checked); // Hardware Interrupt
    EXPECT_EQ(masks.Break, 0x10000u);
    EXPECT_EQ(masks.Trace, 0x1u);
    pages.SelectAll(true, false);
    EXPECT_EQ(masks.Trace, 0x7C0u | 0x1u);
    pages.SelectAll(false, true);
    EXPECT_EQ(masks.Break, 0x10000u | 0x103Fu);
    pages.ClearAll(false, false);
    EXPECT_EQ(masks.Break, 0x103Fu);
    if (const char* picture = std::getenv("VELMORAN_CONSOLE_PICTURE")) {
        pages.setCurrentIndex(pages.TabOf(cpTracing));
        console->grab().save(QString(picture) + ".events.png");
    }

    // A click while a command holds the masks is what its end restores.
    Type("PRINT 1");
    pages.ClearAll(true, false);
    EXPECT_EQ(masks.Trace, kX86AllEvents);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(masks.Trace, 0x1u);
    EXPECT_EQ(masks.Break, 0x103Fu);

    // A machine built while the console is hidden gets the lists' masks too.
    console->hide();
    masks.Trace = 0x99;
    console->BuildDeviceTree();
    EXPECT_EQ(masks.Trace, 0x1u);
    SetX86EventMasks(previous);
}

TEST_F(FormConsoleTest, TheDeviceTreeListsTheMachinesDevices) {
    StartEmulator(VELMORAN_SOURCE_DIR "/runtime/");
    test::TempFolder folder;
    // A device answers the bus's four routines.
    const std::string device = "PUBLIC FUNCTION DEV_INIT(S AS OBJECT, BYREF Hz AS INTEGER) AS BOOLEAN\n"
                               "Result = TRUE\nEND FUNCTION\n"
                               "PROTECTED PROCEDURE DEV_DONE(S AS OBJECT)\nEND PROCEDURE\n"
                               "PUBLIC FUNCTION DEV_LOAD(S AS OBJECT) AS BOOLEAN\nEND FUNCTION\n"
                               "PUBLIC FUNCTION DEV_SAVE(S AS OBJECT) AS BOOLEAN\nEND FUNCTION\n";
    // The device files lie where the machine's own scripts would.
    EmuFolders.Configs = folder.path().string() + "/";
    EmuSettings.PCConfig.clear();
    std::string command;
    for (const std::string name : {"Disk", "Timer"}) {
        std::ofstream(folder.File(name)) << device;
        command += "USE OBJECT \"" + name + "\" AS " + name + "\npc.AddDevice(" + name + ")\n";
    }
    ASSERT_TRUE(RunCommand(command, true, false)) << console->Ring().Line(0) << console->Ring().Line(1);
    ASSERT_EQ(SystemBus.Devices().Count(), 2);
    flags.SetPCCaption("Test machine");
    console->BuildDeviceTree();

    QTreeWidget& tree = console->Pages().DeviceTree();
    EXPECT_TRUE(tree.isEnabled());
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree.topLevelItem(0);
    EXPECT_EQ(root->text(0), "Velmoran - Test machine");
    EXPECT_TRUE(root->isExpanded());
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(0)->text(0), "Disk");
    EXPECT_EQ(root->child(1)->text(0), "Timer");

    SystemBus.Reset();
    console->BuildDeviceTree();
    EXPECT_FALSE(tree.isEnabled());
    EXPECT_EQ(tree.topLevelItemCount(), 0);
}

TEST_F(FormConsoleTest, ClosingWhileACommandStepsEndsTheCommand) {
    ASSERT_NO_FATAL_FAILURE(StartCpm());
    console->show();
    Type("s(100000000,false)");
    ASSERT_FALSE(console->Commands().Idle());
    // The program's end stops the machine, so the steps end, and waits for
    // the command's thread.
    console->FinishRuns();
    EXPECT_TRUE(console->Commands().Idle());
    EXPECT_FALSE(console->Commands().CommandActive());
}

TEST_F(FormConsoleTest, HidingResumesAPausedMachineOnlyWithBreakOnConsole) {
    ASSERT_NO_FATAL_FAILURE(StartCpm());
    console->show();
    console->hide();
    EXPECT_TRUE(Computer.Paused());
    flags.SetBreakOnConsole(true);
    console->show();
    console->hide();
    EXPECT_FALSE(Computer.Paused());
}

// VELMORAN_CONSOLE_PICTURE names a PNG to look at the window in; Suffix
// tells the pictures of one test apart.
void SavePicture(QWidget& widget, const char* suffix) {
    if (const char* picture = std::getenv("VELMORAN_CONSOLE_PICTURE")) {
        QCoreApplication::processEvents();
        widget.grab().save(QString(picture) + suffix + ".png");
    }
}

TEST_F(FormConsoleTest, The68000PageShowsTheRegistersAfterAStep) {
    console->show();
    ASSERT_NO_FATAL_FAILURE(StartM68000());
    tConsolePages& pages = console->Pages();
    EXPECT_EQ(console->height(), 549);
    EXPECT_EQ(pages.tabText(pages.currentIndex()), "CPU M68K");
    EXPECT_FALSE(pages.isTabVisible(pages.TabOf(cpZ80)));
    EXPECT_FALSE(pages.isTabVisible(pages.TabOf(cpBreakpoints)));
    const tConsoleGridView* data = pages.Grid(cpM68K, 0);
    const tConsoleGridView* main = pages.Grid(cpM68K, 2);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(main, nullptr);
    // The script loaded SP and PC from the image; the core starts supervising.
    EXPECT_EQ(main->CellText(0, 1), "00000100");
    EXPECT_EQ(main->CellText(1, 1), "00080000");
    EXPECT_EQ(main->CellText(2, 0), "SSP");
    EXPECT_EQ(main->CellText(2, 1), "00080000");
    EXPECT_EQ(main->CellText(4, 1), "00002700");

    // The first instruction, MOVE.L #$7FFFFFFF,D0, is six bytes.
    Type("PRINT dbg.Step");
    ASSERT_TRUE(WaitIdle());
    console->UpdateView(false);
    EXPECT_EQ(data->CellText(0, 0), "D0");
    EXPECT_EQ(data->CellText(0, 1), "7FFFFFFF");
    EXPECT_EQ(main->CellText(0, 1), "00000106");
    // The machine's console commands listed the instruction on the paused
    // start; no command failed.
    const QStringList shown = Shown();
    EXPECT_TRUE(shown.first().endsWith("MOVE.L #$7FFFFFFF,D0")) << shown.join("|").toStdString();
    EXPECT_TRUE(shown.filter("Error").isEmpty()) << shown.join("|").toStdString();
    SavePicture(*console, ".m68k");
}

TEST_F(FormConsoleTest, TheX86PageShowsTheRecordAndGivesWayToTheNextMachine) {
    tConsolePages& pages = console->Pages();
    console->show();
    {
        test::X86Core core;
        x86::tCPU86State& c = *core.cpu;
        c.EAX = 0xDEADBEEF;
        // A protected-mode machine: a code segment in its GDT and an
        // interrupt gate for vector 14 in its IDT.
        c.Mode = x86::cmProtected;
        c.CR0 = 0x11;
        c.GDTR = {0x0F, 0x1000};
        x86::tCPU86SegReg code;
        code.Flags = x86::dfPresent | x86::dfCode | x86::dfReadable | x86::dfBig | x86::dfGranular;
        code.Limit = 0xFFFFFFFF;
        x86::EncodeDescriptor(code);
        std::memcpy(&core.bus.ram[0x1008], code.Raw, 8);
        c.IDTR = {0x77, 0x2000};
        x86::tCPU86SegReg gate;
        gate.Flags = x86::dfSystem | x86::dfPresent | x86::dfInterruptGate | x86::dfBig;
        gate.GateSelector = 0x0008;
        gate.LowerBound = 0x00401000;
        x86::EncodeDescriptor(gate);
        std::memcpy(&core.bus.ram[0x2000 + 14 * 8], gate.Raw, 8);

        // As the window's refresh does while a machine runs.
        ASSERT_TRUE(pages.Update(true));
        EXPECT_EQ(pages.tabText(pages.currentIndex()), "CPU X86");
        EXPECT_TRUE(pages.isTabVisible(pages.TabOf(cpBreakpoints)));
        EXPECT_TRUE(pages.isTabVisible(pages.TabOf(cpTracing)));
        EXPECT_EQ(pages.Grid(cpX86, 2)->CellText(0, 1), "DEADBEEF");
        QTabWidget* system = pages.SubPages(cpX86);
        ASSERT_NE(system, nullptr);
        ASSERT_EQ(system->count(), 9);
        EXPECT_EQ(system->tabText(0), "SYS");
        EXPECT_EQ(system->tabText(8), "FPU");
        EXPECT_EQ(pages.SubPageLine(cpX86, "SYS", 1), "CPL=0, IOPL=0, A20=ON, PROT");
        EXPECT_EQ(pages.SubPageLine(cpX86, "FPU", 0), " Empty  Stack");

        // Grids in order: 3 registers, 2 SYS, SEG, GDT, LDT, IDT, 2 tasks, 2 FPU.
        const tConsoleGridView* gdt = pages.Grid(cpX86, 6);
        const tConsoleGridView* ldt = pages.Grid(cpX86, 7);
        const tConsoleGridView* idt = pages.Grid(cpX86, 8);
        ASSERT_NE(idt, nullptr);
        EXPECT_EQ(gdt->Rows(), 2);
        EXPECT_EQ(gdt->CellText(1, 1), "CODE32");
        EXPECT_EQ(idt->Rows(), 15);
        EXPECT_EQ(idt->CellText(14, 2), "GDT=0008:00401000,L0,P (PF)");
        // No LDT: the grid gives way to its "(empty)" panel.
        EXPECT_EQ(ldt->Rows(), 0);
        EXPECT_TRUE(ldt->isHidden());
        EXPECT_FALSE(ldt->Panel()->isHidden());
        EXPECT_FALSE(idt->isHidden());
        EXPECT_TRUE(idt->Panel()->isHidden());
        // The window shows its pages panel only while the computer runs;
        // here the record stands alone, so the panel is shown by hand.
        pages.parentWidget()->show();
        for (int page = 0; page < system->count(); ++page) {
            system->setCurrentIndex(page);
            SavePicture(pages, (".x86-" + system->tabText(page).toStdString()).c_str());
        }

        // The event lists write the core's own masks.
        c.BreakMask = 0;
        pages.EventList(false).item(7)->setCheckState(Qt::Checked); // Hardware Interrupt
        EXPECT_EQ(c.BreakMask, 0x10000u);
        pages.ClearAll(false, false);
        EXPECT_EQ(c.BreakMask, 0u);
    }

    // The next machine runs on a Z80: its page comes to the front and the
    // three x86 tabs go.
    ASSERT_NO_FATAL_FAILURE(StartCpm());
    EXPECT_EQ(pages.tabText(pages.currentIndex()), "CPU Z80");
    for (const tConsolePageIndex page : {cpX86, cpBreakpoints, cpTracing})
        EXPECT_FALSE(pages.isTabVisible(pages.TabOf(page))) << page;
}

// At the console window's own size the SYS page of a running x86 machine
// shows every register row whole: nothing lies outside the page's visible
// part (no scroll bar comes up), and each text fits its cell in the font the
// grid really draws with, whichever font that is.
TEST_F(FormConsoleTest, TheX86SysPageShowsEveryRegisterWholeAtTheWindowsSize) {
    console->show();
    ASSERT_NO_FATAL_FAILURE(StartX86());
    ASSERT_EQ(console->size(), QSize(660, 549));
    tConsolePages& pages = console->Pages();
    ASSERT_EQ(pages.tabText(pages.currentIndex()), "CPU X86");
    QTabWidget* system = pages.SubPages(cpX86);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->tabText(0), "SYS");
    system->setCurrentIndex(0);
    QCoreApplication::processEvents();
    auto* area = qobject_cast<QScrollArea*>(system->currentWidget());
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
    QWidget* page = area->viewport();
    const QRect visible = page->rect();
    const auto shown = [page](const QWidget& widget, const QRect& rect) {
        return QRect(widget.mapTo(page, rect.topLeft()), rect.size());
    };

    // The flag line and the mode line.
    for (const QLabel* line : area->widget()->findChildren<QLabel*>()) {
        EXPECT_TRUE(visible.contains(shown(*line, line->contentsRect()))) << line->text().toStdString();
        EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->contentsRect().width())
            << line->text().toStdString();
    }
    EXPECT_EQ(pages.SubPageLine(cpX86, "SYS", 1), "CPL=0, IOPL=0, A20=ON, REAL");

    // Grids 3 and 4: the control registers and the table registers.
    const std::vector<QStringList> labels = {{"CR0", "CR1", "CR2", "CR3", "CR4"},
                                             {"GDTR", "IDTR", "LDTR", "TR"}};
    const QRegularExpression tableRegister("^[0-9A-F]{8}\\+[0-9A-F]{4}$");
    for (size_t grid = 0; grid < labels.size(); ++grid) {
        const tConsoleGridView& view = *pages.Grid(cpX86, 3 + grid);
        ASSERT_EQ(view.Rows(), labels[grid].size());
        const QFontMetrics metrics(view.font());
        for (int32_t row = 0; row < view.Rows(); ++row) {
            EXPECT_EQ(QString::fromStdString(view.CellText(row, 0)), labels[grid][row]);
            for (int32_t column = 0; column < 2; ++column) {
                const QString text = QString::fromStdString(view.CellText(row, column));
                const QRect room = view.TextRect(row, column);
                EXPECT_TRUE(visible.contains(shown(view, view.CellRect(row, column))))
                    << text.toStdString() << " of " << labels[grid][row].toStdString();
                EXPECT_LE(metrics.horizontalAdvance(text), room.width()) << text.toStdString();
                EXPECT_LE(metrics.height(), room.height()) << text.toStdString();
            }
        }
    }
    // GDTR and IDTR show base and limit.
    EXPECT_TRUE(tableRegister.match(QString::fromStdString(pages.Grid(cpX86, 4)->CellText(0, 1))).hasMatch());
    EXPECT_TRUE(tableRegister.match(QString::fromStdString(pages.Grid(cpX86, 4)->CellText(1, 1))).hasMatch());
    SavePicture(*console, ".x86-sys");
}

} // namespace
} // namespace velmoran
