// The boxes of the script functions ErrorMsg and WarningMsg in the desktop
// program, recorded: a machine's Init and its periodic handlers call them on
// the UI thread, a console command on the console's script thread, and in
// each case the box shows on the UI thread while the script waits for it.
#include "MainWindowFixture.h"
#include "emu/EmuDrive.h"
#include "support/HangGuard.h"
#include "support/QtTestEnvironment.h"

#include <QThread>

#include <filesystem>
#include <sstream>

namespace velmoran::test {
namespace {

class ScriptBoxesTest : public MainWindowTest {
protected:
    TConsoleForm& Console() { return *program_->Windows().ConsoleForm; }

    std::string ConsoleText() {
        std::ostringstream text;
        Console().Ring().WriteLog(text);
        return text.str();
    }
    bool Printed(const std::string& text) { return ConsoleText().find(text) != std::string::npos; }

    // While a box is open: whether it is the UI thread's and whether the
    // script went on before it closed. The box stays open a while, as a
    // user's does.
    void WatchTheBox(const std::string& printedAfter) {
        boxOnUiThread_ = false;
        wentOnMeanwhile_ = true;
        dialogs_.whileShowing = [this, printedAfter] {
            boxOnUiThread_ = QThread::currentThread() == QCoreApplication::instance()->thread();
            QTest::qWait(100);
            wentOnMeanwhile_ = Printed(printedAfter);
        };
    }

    bool boxOnUiThread_ = false;
    bool wentOnMeanwhile_ = true;
};

TEST_F(ScriptBoxesTest, TheBoxesOfAMachinesInitShowTheirTextAndCaptionAndTheScriptWaitsForThem) {
    const struct {
        const char* line;
        bool error; // else a warning
        const char* text;
        const char* caption;
        bool goesOn;
    } cases[] = {
        {"ErrorMsg(\"ROM not found\")", true, "ROM not found", "Error", false},
        {"WarningMsg(\"Check the drive\", \"\", FALSE)", false, "Check the drive", "Warning", true},
        {"ErrorMsg(\"No disk\", \"Floppy\", FALSE)", true, "No disk", "Floppy", true},
        {"WarningMsg(\"Halted\", \"Machine\")", false, "Halted", "Machine", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        program_.reset();
        Open({.mouse = false, .title = "", .extra = std::string(c.line) + "\nPRINT \"after the box\"\n"});
        dialogs_.errors.clear();
        dialogs_.warnings.clear();
        dialogs_.messages.clear();
        WatchTheBox("after the box");
        StartAndWait(c.goesOn ? 300 : 0);
        EXPECT_FALSE(Computer.Running());
        const std::vector<FakeDialogService::Box>& shown = c.error ? dialogs_.errors : dialogs_.warnings;
        ASSERT_EQ(shown.size(), 1U);
        EXPECT_EQ(shown[0].text, c.text);
        EXPECT_EQ(shown[0].caption, c.caption);
        EXPECT_EQ((c.error ? dialogs_.warnings : dialogs_.errors).size(), 0U);
        EXPECT_TRUE(boxOnUiThread_);
        EXPECT_FALSE(wentOnMeanwhile_);
        // The stop a box asks for is silent.
        EXPECT_EQ(Printed("after the box"), c.goesOn);
        EXPECT_TRUE(dialogs_.messages.empty()) << dialogs_.messages.front();
    }
}

// A user who starts the 6502 test machine on a program that ends in a trap
// sees where it stopped.
TEST_F(ScriptBoxesTest, TheSixFiveOhTwoTestMachineShowsItsTrapInABoxAndStops) {
    std::filesystem::copy(std::string(VELMORAN_SOURCE_DIR) + "/runtime/Configs/m6502",
                          folder_.File("Configs/m6502"), std::filesystem::copy_options::recursive);
    folder_.Write("Configs/configs", "emu.Configs.Add(\"M6502\", \"m6502\", \"6502 test machine\")\n");
    folder_.Write("velmoran.ini", "[Settings]\nPCConfig=m6502\nPCFamily=M6502\n");
    // NOP, NOP, then JMP to itself at 0402h.
    folder_.Write("trap.bin", std::string("\xEA\xEA\x4C\x02\x04", 5));
    program_ = Start();
    program_->Show();
    ASSERT_TRUE(EmuDrives.GetDrive(dkROM, 0)->Load(folder_.File("trap.bin")));
    WatchTheBox("no such line");
    const HangGuard guard;
    StartAndWait(0);
    EXPECT_FALSE(Computer.Running());
    ASSERT_EQ(dialogs_.warnings.size(), 1U);
    EXPECT_EQ(dialogs_.warnings[0].text, "TRAP AT 0402");
    EXPECT_EQ(dialogs_.warnings[0].caption, "6502");
    EXPECT_TRUE(boxOnUiThread_);
    EXPECT_TRUE(Printed("TRAP AT 0402"));
    EXPECT_TRUE(dialogs_.messages.empty()) << dialogs_.messages.front();
}

// A console command runs on the console's script thread while the run loop
// goes on taking the machine's lock on the UI thread: the box still shows,
// there, and the command waits for it and then goes on.
TEST_F(ScriptBoxesTest, AConsoleCommandsBoxShowsOnTheUiThreadWhileTheCommandWaits) {
    Open();
    WatchTheBox("after the box");
    const HangGuard guard;
    RunConsoleCommandWhilePaused(
        "WarningMsg(\"from the console\", \"Console\", FALSE) : PRINT \"after the box\"");
    ASSERT_EQ(dialogs_.warnings.size(), 1U);
    EXPECT_EQ(dialogs_.warnings[0].text, "from the console");
    EXPECT_EQ(dialogs_.warnings[0].caption, "Console");
    EXPECT_TRUE(boxOnUiThread_);
    EXPECT_FALSE(wentOnMeanwhile_);
    EXPECT_TRUE(Printed("after the box"));
}

} // namespace
} // namespace velmoran::test
