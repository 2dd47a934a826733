// The machine function sets as machine scripts and console commands use
// them: handlers installed by the "functions" test machine's Init and by
// console commands, served to the test core and to "pc." reads and writes;
// shape errors at install; the menu model built by "emu.Configs"; and the
// debugger's members against a computer run by its loop on a fake clock.
#include "support/EmuScriptTestKit.h"
#include "support/FakeEmuHost.h"
#include "support/TestCore.h"

#include "emu/Emu.h"
#include "emu/EmuConfigs.h"
#include "emu/EmuModules.h"
#include "support/StartEmulator.h"

#include <thread>

using namespace velmoran;
using namespace velmoran::test;

namespace {

class tFunctionsTest : public tEmuScriptFixture {
protected:
    void SetUp() override {
        tEmuScriptFixture::SetUp();
        SetEmuHost(&canvasHost_);
        ASSERT_TRUE(RegisterEmuCPUModule("CPU_TEST", &TestCore_CreateCore));
    }
    void TearDown() override {
        UnregisterEmuModule("CPU_TEST");
        EmuConfigs.Clear();
        EmuEditorFiles.Clear();
        SetEmuHost(&Host);
        tEmuScriptFixture::TearDown();
    }

    // Builds the "functions" machine as a machine start does.
    void BuildMachine() {
        BuildingMachine("functions");
        ASSERT_TRUE(RunCommand("exit", true, false)) << canvasHost_.Console();
        printed_ = canvasHost_.Console().size();
    }

    // What a console command printed (its error text when it failed).
    std::string Command(const std::string& text) {
        RunConsoleCommand(text, true, false);
        const std::string console = canvasHost_.Console();
        std::string added = console.substr(printed_);
        printed_ = console.size();
        return added;
    }

    // Runs the test core from address 0 with Program there.
    std::string RunCore(std::vector<uint8_t> program) {
        {
            auto lock = Computer.LockMachine();
            std::copy(program.begin(), program.end(), PhisMemory.GetRAM());
            CurrentCPU->Init();
            CurrentCPU->Execute(200);
        }
        return Command("");
    }

    static std::string Error(const char* message) {
        return std::string("Error in command (") + message + ")\n";
    }

    tCanvasHost canvasHost_;
    size_t printed_ = 0;
};

TEST_F(tFunctionsTest, InitHandlersServeConsoleCommandsAndTheCore) {
    BuildMachine();
    EXPECT_EQ(Command("PRINT pc.ReadPort(0x60)"), "65\n");
    EXPECT_EQ(Command("pc.WritePort(0x80, 0x55)"), "POST 55\n");
    // The published reader also stands as a statement.
    EXPECT_EQ(Command("pc.ReadPort(0x60)"), "");
    EXPECT_EQ(RunCore({tcLD_A_n, 0xAA, tcOUT, 0x80, tcIN, 0x60, tcST_A, 0x00, 0x02, tcHALT}), "POST AA\n");
    EXPECT_EQ(PhisMemory.GetRAM()[0x200], 65);
    // Nothing on port 61 reads FF; the index mask folds 0x460 onto 60.
    EXPECT_EQ(Command("PRINT pc.ReadPort(0x61)"), "255\n");
    EXPECT_EQ(Command("pc.PortIndexMask = 0x3FF\nPRINT pc.ReadPort(0x460); \" \"; pc.PortIndexMask"),
              "65 1023\n");
}

TEST_F(tFunctionsTest, HandlerMembersCheckTheirArgumentsAndShapes) {
    BuildMachine();
    const struct {
        const char* Command;
        std::string Printed;
    } cases[] = {
        // A WORD result on a byte port, a port out of range: refused at install.
        {"FUNCTION W() AS WORD\nResult = 1\nEND FUNCTION\npc.ReadPort(0x61) = W",
         Error("Incorrect parameter")},
        {"pc.ReadPort(70000) = Port60", Error("Incorrect parameter")},
        {"FUNCTION B() AS BOOLEAN\nEND FUNCTION\npc.CallEmuInt(300) = B", Error("Incorrect parameter")},
        // The handler's signature is checked when the command compiles.
        // The handler's own parameter list is named as the mistake.
        {"FUNCTION Two(A AS BYTE, B AS BYTE) AS BYTE\nEND FUNCTION\npc.ReadPort(0x62) = Two",
         Error("Too many parameters")},
        {"pc.SetIRQ(1) = Port60", Error("Not enough parameters")},
        {"PRINT pc.SetIRQ(4)", Error("Not enough parameters")},
        // Without hooks: no line handler, no acknowledge handler, no title.
        {"PRINT pc.SetIRQ(4, TRUE)", "FALSE\n"},
        {"PRINT pc.CallEmuInt(300); pc.CallInt(3)", "FALSEFALSE\n"},
        {"DIM A AS DWORD\nA = 9\nPRINT pc.GetIRQ(TRUE, A); \" \"; A; \" \"; pc.GetIRQ(FALSE, 3)",
         "-1 9 -1\n"},
        {"PRINT \"[\"; pc.GetTitleString; \"]\"", "[]\n"},
        {"pc.HandleKey(300, TRUE)", Error("Incorrect parameter")},
        // An acknowledge handler hands the address back through the variable.
        {"FUNCTION Ack(A AS BOOLEAN, Address AS DWORD) AS LONG\nAddress = Address + 1\nResult = 42\n"
         "END FUNCTION\npc.GetIRQ = Ack\nDIM X AS DWORD\nX = 9\nPRINT pc.GetIRQ(TRUE, X); \" \"; X",
         "42 10\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Command(c.Command), c.Printed) << c.Command;
}

// A chip's setters and getters stand as port handlers: ICW1..ICW4 written
// through the bus program the 8259A, port 21h reads back its mask, and a
// raised line is acknowledged with the programmed vector.
TEST_F(tFunctionsTest, AChipsPortMembersServeAsPortHandlers) {
    BuildMachine();
    EXPECT_EQ(
        Command("USE INTERNAL \"PIC8259\" AS PIC\n"
                "pc.WritePort(0x20) = PIC.Port0\npc.WritePort(0x21) = PIC.Port1\n"
                "pc.ReadPort(0x21) = PIC.Port1\npc.SetIRQ = PIC.SetIRQ\npc.GetIRQ = PIC.GetIRQ\n"
                "pc.WritePort(0x20, 0x11)\npc.WritePort(0x21, 0x08)\npc.WritePort(0x21, 0x04)\n"
                "pc.WritePort(0x21, 0x01)\npc.WritePort(0x21, 0xFA)\nDIM A AS DWORD\n"
                "PRINT pc.ReadPort(0x21); \" \"; pc.SetIRQ(0, TRUE); \" \"; pc.GetIRQ(TRUE, A); \" \"; A"),
        "250 TRUE 8 32\n");
}

// The debugger's port reads: a script reader with a side effect is not run
// by pc.PeekPort until a peek is installed; the reads still run it.
TEST_F(tFunctionsTest, PeekPortNeverRunsAReadersSideEffect) {
    BuildMachine();
    EXPECT_EQ(
        Command("DIM Reads AS INTEGER\n"
                "FUNCTION DataPort() AS BYTE\nReads = Reads + 1\nResult = 0x40 + Reads\nEND FUNCTION\n"
                "FUNCTION DataPeek() AS BYTE\nResult = 0x41 + Reads\nEND FUNCTION\n"
                "pc.ReadPort(0x98) = DataPort\n"
                "PRINT pc.PeekPort(0x98); \" \"; Reads\n"
                "pc.PeekPort(0x98) = DataPeek\n"
                "PRINT pc.PeekPort(0x98); \" \"; pc.ReadPort(0x98); \" \"; pc.PeekPort(0x98); \" \"; Reads"),
        "255 0\n65 65 66 1\n");
    EXPECT_EQ(Command("FUNCTION W() AS WORD\nResult = 1\nEND FUNCTION\npc.PeekPort(0x98) = W"),
              Error("Incorrect parameter"));
}

TEST_F(tFunctionsTest, HandlersInstalledByACommandOutliveIt) {
    BuildMachine();
    EXPECT_EQ(Command("PRINT 1"), "1\n"); // the first command compiles Console
    const int32_t modules = NoxScriptModules().Count();
    EXPECT_EQ(Command("PRINT 2"), "2\n");
    EXPECT_EQ(NoxScriptModules().Count(), modules); // installs nothing: freed
    EXPECT_EQ(Command("FUNCTION P61() AS BYTE\nResult = 7\nEND FUNCTION\npc.ReadPort(0x61) = P61"), "");
    EXPECT_EQ(NoxScriptModules().Count(), modules + 1); // kept until the next start
    EXPECT_EQ(Command("PRINT pc.ReadPort(0x61)"), "7\n");
    EXPECT_EQ(RunCore({tcIN, 0x61, tcST_A, 0x00, 0x02, tcHALT}), "");
    EXPECT_EQ(PhisMemory.GetRAM()[0x200], 7);

    // A script page reader serves the core's reads of page 2.
    EXPECT_EQ(Command("FUNCTION Page2(Addr AS DWORD, Value AS BYTE) AS BOOLEAN\n"
                      "Value = Addr - 2048 + 0x11\nResult = TRUE\nEND FUNCTION\n"
                      "mem.KBReader(2) = Page2"),
              "");
    EXPECT_EQ(RunCore({tcLD_A_mem, 0x10, 0x08, tcST_A, 0x00, 0x02, tcHALT}), "");
    EXPECT_EQ(PhisMemory.GetRAM()[0x200], 0x21);
}

TEST_F(tFunctionsTest, AFrequencyEventAnsweringFalseIsCalledNoMore) {
    BuildMachine();
    EXPECT_EQ(
        Command("DIM Calls AS INTEGER\n"
                "FUNCTION Three(Hz AS LONG, Param AS DWORD) AS BOOLEAN\n"
                "Calls = Calls + 1\nPRINT \"tick \"; Hz; \" \"; Param\nResult = Calls < 3\nEND FUNCTION\n"
                "pc.NewFreqEvent(100, 5) = Three"),
        "");
    ASSERT_EQ(SystemBus.SetSyncFrequency(44100), 882u);
    EXPECT_EQ(SystemBus.FreqEventCount(), 2); // with Init's
    auto lock = Computer.LockMachine();
    for (int i = 0; i < 440; ++i) SystemBus.TickFreqEvents();
    EXPECT_EQ(Command(""), "");
    for (int i = 0; i < 441 * 5 + 1; ++i) SystemBus.TickFreqEvents();
    EXPECT_EQ(Command(""), "tick 100 5\ntick 100 5\ntick 100 5\n");
    EXPECT_EQ(SystemBus.FreqEventCount(), 1);
}

TEST_F(tFunctionsTest, DrawScreenPresentsTheBitmapWithItsAspect) {
    BuildMachine();
    EXPECT_EQ(Command("USE INTERNAL \"BITMAP\" AS B\nB.Width = 320\nB.Height = 200\npc.DrawScreen(B.Object)\n"
                      "pc.DrawScreen(B.Object, 2)\npc.DrawScreen(B.Object, -1)"),
              Error("Incorrect parameter"));
    ASSERT_EQ(canvasHost_.Canvas.draws.size(), 2u);
    const auto& first = canvasHost_.Canvas.draws.front();
    EXPECT_EQ(first.bitmap->Width(), 320);
    EXPECT_EQ((std::vector<int32_t>{first.source.Right, first.source.Bottom}),
              (std::vector<int32_t>{319, 199}));
    EXPECT_DOUBLE_EQ(Computer.LastAspect(), 2.0);
    EXPECT_EQ(Command("pc.DrawScreen(mem.Object)"), Error("Incorrect parameter"));
}

TEST_F(tFunctionsTest, DrawScreenAspectDefaultsToTheBitmapsShape) {
    BuildMachine();
    Command("USE INTERNAL \"BITMAP\" AS B\nB.Width = 320\nB.Height = 200\npc.DrawScreen(B.Object)");
    EXPECT_DOUBLE_EQ(Computer.LastAspect(), 1.6);
    EXPECT_EQ(Computer.LastWidth(), 320);
    EXPECT_EQ(Computer.LastHeight(), 200);
}

TEST_F(tFunctionsTest, ConfigsBuildTheMachineMenuWithSubmenus) {
    EXPECT_EQ(Command("emu.Configs.Add(7, \" \", \"fixture\", \"Fixture\")\n"
                      "emu.Configs.Separate\n"
                      "emu.Configs.Add(\"Tests\", \"\", \"More machines\", \"Ещё\")\n"
                      "emu.Configs.Add(\"Tests\", \"functions\", \"Functions\", \"Функции\")\n"
                      "emu.Configs.Add(2, \"Tests\", \"broken\", \"Broken\")\n"
                      "emu.Configs.Leave\n"
                      "emu.Configs.Add(\"Tests\", \"last\", \"Last\")"),
              "");
    const auto& entries = EmuConfigs.Entries();
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[0]->ModelNumber, 7);
    EXPECT_EQ(entries[0]->Family, "Default");
    EXPECT_EQ(entries[0]->RussianCaption, "Fixture");
    EXPECT_EQ(entries[2]->Kind, ecSubmenu);
    EXPECT_EQ(entries[2]->Family, "");
    EXPECT_EQ(entries[4]->ModelNumber, 2);

    tEmuMenuItem& menu = EmuConfigs.ComputerMenu();
    std::vector<std::string> top;
    for (const auto& item : menu.Items) top.push_back(item->Separator ? "-" : item->Caption);
    EXPECT_EQ(top, (std::vector<std::string>{"Fixture", "-", "More machines", "Last"}));
    const tEmuMenuItem& sub = *menu.Items[2];
    ASSERT_EQ(sub.Items.size(), 2u);
    EXPECT_EQ(sub.Items[0]->Caption, "Functions");
    EXPECT_EQ(sub.Items[1]->Tag, 4); // the entry's index in the list
    EXPECT_TRUE(sub.Items[1]->ChoosesConfig);
    EXPECT_FALSE(sub.ChoosesConfig);

    EXPECT_EQ(Command("emu.Configs.Add(\"a\", \"b\")"), Error("Not enough parameters"));
}

TEST_F(tFunctionsTest, EditorFilesAreFoundAndListedOnce) {
    BuildMachine();
    EXPECT_EQ(Command("emuScripts.AddEditorFile(\"Init\", \"Machine\")\nemuScripts.AddEditorFile(\"Init\")"),
              "");
    ASSERT_EQ(EmuEditorFiles.Paths.size(), 1u);
    EXPECT_NE(EmuEditorFiles.Paths[0].find("functions/Init"), std::string::npos);
    EXPECT_EQ(EmuEditorFiles.Captions[0], "Machine");
    EXPECT_NE(Command("emuScripts.AddEditorFile(\"Missing\")").find("Missing"), std::string::npos);
}

TEST_F(tFunctionsTest, DisAsmExWhileStoppedAnswersMinusOneAndEmptiesItsVariables) {
    BuildMachine();
    EXPECT_EQ(Command("DIM A AS STRING\nDIM B AS STRING\nDIM C AS STRING\nDIM D AS STRING\n"
                      "DIM E AS STRING\nDIM F AS VARIANT\n"
                      "A = \"a\"\nB = \"b\"\nF = \"f\"\n"
                      "PRINT dbg.DisAsmEx(0, A, B, C, D, E, F); \"|\"; A; B; F; \"|\"; dbg.ReadingMemory"),
              "-1||FALSE\n");
    EXPECT_EQ(Command("DIM A AS STRING\nPRINT dbg.DisAsmEx(0, A, A, A, A, \"x\", A)"),
              Error("Parameter must be variable"));
    EXPECT_EQ(Command("PRINT dbg.Step(5)"), "FALSE\n"); // not running
}

// ---- with the computer's loop ----------------------------------------------------------------------

class tRecordingFakeHost : public FakeEmuHost {
public:
    void ConsoleWriteChar(char c) override {
        const std::lock_guard guard(mutex_);
        console_.push_back(c);
    }
    void ConsoleEndLine() override {
        const std::lock_guard guard(mutex_);
        console_.push_back('\n');
    }
    std::string Console() const {
        const std::lock_guard guard(mutex_);
        return console_;
    }

private:
    mutable std::mutex mutex_;
    std::string console_;
};

class tFunctionsComputerTest : public ::testing::Test {
protected:
    tRecordingFakeHost host;
    FakePerformanceCounter clock;
    tEmuSettings savedSettings = EmuSettings;
    tEmuFolders savedFolders = EmuFolders;

    void SetUp() override {
        StartEmulator(VELMORAN_SOURCE_DIR "/runtime/");
        EmuFolders.Configs = VELMORAN_SOURCE_DIR "/tests/emu/machines/Configs/";
        EmuSettings.PCConfig = "functions";
        EmuFolders.CurrentConfig = EmuFolders.Configs + "functions/";
        EmuSettings.Overclocking = 100;
        EmuSettings.SyncPointsPerFrame = 882;
        SetEmuHost(&host);
        Computer.SetPerfCounter(&clock);
        ASSERT_TRUE(RegisterEmuCPUModule("CPU_TEST", &TestCore_CreateCore));
    }
    void TearDown() override {
        UnregisterEmuModule("CPU_TEST");
        Computer.SetPerfCounter(nullptr);
        SetEmuHost(nullptr);
        FreeModules();
        SystemBus.Reset();
        PhisMemory.Clear();
        CurrentCPU = nullptr;
        EmuSettings = savedSettings;
        EmuFolders = savedFolders;
    }
};

TEST_F(tFunctionsComputerTest, EventsKeysAndStepRefusalWhileTheLoopRuns) {
    int pump = 0;
    host.onPump = [&] {
        if (++pump != 1) return;
        // The first pump ends frame one: the 0 Hz event has run at each of
        // its 882 points.
        Computer.KeyEvent('K', true);
        Computer.KeyEvent('K', true); // auto-repeat
        RunConsoleCommand("PRINT Ticks; \" \"; Presses; \" \"; dbg.Step", true, false);
    };
    const tComputerRunResult result = Computer.RunLimited({.Frames = 1});
    ASSERT_TRUE(result.Started) << host.Console();
    EXPECT_EQ(host.Console(), std::to_string(882) + " 1 FALSE\n");
}

TEST_F(tFunctionsComputerTest, StepOverRunsACallAsOneStep) {
    std::thread loop([] { Computer.Run(true); });
    while (!(Computer.Running() && Computer.Paused())) std::this_thread::yield();
    {
        auto lock = Computer.LockMachine();
        // 0000 CALL 0200; 0003 HALT; 0200 NOP NOP RET
        const uint8_t call[] = {tcCALL, 0x00, 0x02, tcHALT};
        const uint8_t sub[] = {tcNOP, tcNOP, tcRET};
        std::copy(std::begin(call), std::end(call), PhisMemory.GetRAM());
        std::copy(std::begin(sub), std::end(sub), PhisMemory.GetRAM() + 0x200);
        TestCore_State().PC = 0;
    }
    RunConsoleCommand("PRINT dbg.StepOver; \" \"; dbg.DisAsm", true, false);
    {
        auto lock = Computer.LockMachine();
        EXPECT_EQ(CurrentCPU->GetPC(), 3);
    }
    RunConsoleCommand("PRINT dbg.Step(1)", true, false);
    Computer.Stop();
    loop.join();
    EXPECT_EQ(host.Console(), "TRUE HALT\nTRUE\n");
}

} // namespace
