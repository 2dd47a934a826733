// The emulator's module table as machine scripts meet it through USE
// INTERNAL: names in any case and with blanks, one CPU per machine, and a CPU
// import that leaves the core wired to memory and the bus.
#include "support/EmuScriptTestKit.h"
#include "support/TestCore.h"

#include "emu/Emu.h"
#include "emu/EmuModules.h"
#include "emu/bindings/CPU_Modules.h"
#include "machine/EmuPerfCounter.h"
#include "script/basic/NoxScriptBasicScript.h"
#include "script/core/NoxScriptError.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

using namespace velmoran;
using namespace velmoran::test;

namespace {

// The test core as the test-only module "CPU_TEST"; its script side names
// the core in the importing state.
class tEmuModulesTest : public tEmuScriptFixture {
protected:
    void SetUp() override {
        tEmuScriptFixture::SetUp();
        ASSERT_TRUE(RegisterEmuCPUModule("CPU_TEST", &TestCore_CreateCore, &AddCoreName));
    }
    void TearDown() override {
        UnregisterEmuModule("CPU_TEST");
        tEmuScriptFixture::TearDown();
    }

    static void AddCoreName(tNoxScriptState& state) {
        state.DefineStringConst("CoreName", "test core", vaPublic);
    }

    // The code of the script error a checked command raises; 0 for none.
    static int ImportError(const std::string& module, std::string* tokenText = nullptr) {
        try {
            RunCommand("USE INTERNAL \"" + module + "\"", false, true);
        } catch (const ENoxScriptError& error) {
            if (tokenText != nullptr) *tokenText = error.TokenText;
            return error.Code;
        }
        return 0;
    }

    // Chooses a machine written into this test's scratch folder: Files holds
    // (name, text) pairs of its config, Init and Console scripts.
    void ChooseScratchMachine(const std::string& machine,
                              const std::vector<std::pair<std::string, std::string>>& files) {
        const std::filesystem::path configs =
            std::filesystem::path(WriteScript("probe", "")).parent_path() / "Configs";
        std::filesystem::create_directories(configs / machine);
        for (const auto& [name, text] : files)
            std::ofstream(configs / machine / name, std::ios::binary) << text;
        EmuFolders.Configs = configs.string() + "/";
        EmuSettings.PCConfig = machine;
        EmuFolders.CurrentConfig = EmuFolders.Configs + machine + "/";
    }
};

TEST_F(tEmuModulesTest, NamesAreTrimmedAndTakenInAnyCase) {
    struct tCase {
        const char* Name;
        bool Known;
    };
    const tCase cases[] = {
        {"EMULIB", true},     {" emulib ", true},      {"EmuLib", true},
        {"EMULIBS", false},   {"cpu_z80", true},       {" CPU_I8080", true},
        {"CPU_M6502 ", true}, {"CPU_6502", false},     {"", false},
        {"cpu_test", true},   {"MemoryStream", false}, // the dialect's, not the table's
        {" pic8259", true},   {"PICS8259AT", true},    {"timer8253Channel ", true},
        {"TIMER8253", true},  {"MemoryBuffer", true},  {"PARAMLIST", true},
        {"emuDevices", true}, {"PIC8253", false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(IsEmuModuleName(c.Name), c.Known);
    }
    // Through USE INTERNAL, the dialect's modules and the table's alike.
    for (const char* name :
         {" emulib ", "EmuLib", "memorystream", "STDLIB", " fileStream", " pic8259", "PICS8259AT",
          "Timer8253Channel", "TIMER8253", "memorybuffer", "ParamList", "EMUDEVICES"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ImportError(name), 0);
    }
    EXPECT_EQ(ImportError("EMULIBS"), secUnknownName);
}

TEST_F(tEmuModulesTest, AMachineHasOneCPU) {
    std::string token;
    EXPECT_EQ(ImportError(" cpu_test "), 0);
    ASSERT_TRUE(TestCore_IsCore(CurrentCPU));
    // A second CPU, the same core or another one, is refused at its name.
    EXPECT_EQ(ImportError("CPU_TEST", &token), secUnknownName);
    EXPECT_NE(token.find("CPU_TEST"), std::string::npos) << token;
    EXPECT_EQ(ImportError("CPU_Z80", &token), secUnknownName);
    EXPECT_NE(token.find("CPU_Z80"), std::string::npos) << token;
    EXPECT_TRUE(TestCore_IsCore(CurrentCPU));
    // The next machine start detaches it: the import is accepted again.
    NewMachine();
    EXPECT_EQ(ImportError("CPU_Z80"), 0);
    ASSERT_NE(CurrentCPU, nullptr);
    EXPECT_EQ(CurrentCPU->Name.view(), "Z80");
    EXPECT_EQ(ImportError("CPU_I8080"), secUnknownName);
    EXPECT_EQ(CurrentCPU->Name.view(), "Z80");
}

TEST_F(tEmuModulesTest, TheCoresRowsAreRegisteredOnce) {
    // Programs and tests may register them again; the rows stay as they are.
    RegisterCPUModules();
    RegisterCPUModules();
    NewMachine();
    EXPECT_EQ(ImportError("cpu_m6502"), 0);
    ASSERT_NE(CurrentCPU, nullptr);
    EXPECT_EQ(CurrentCPU->Name.view(), "M6502");
}

TEST_F(tEmuModulesTest, EveryImportIsAnObjectOfItsOwn) {
    const std::string script = WriteScript(
        "pics", "USE INTERNAL \"PIC8259\" AS P\nUSE INTERNAL \" pic8259\" AS Q\n"
                "USE INTERNAL \"MEMORYBUFFER\" AS A\nUSE INTERNAL \"MemoryBuffer\" AS B\n"
                "P.SetIRQ(5, TRUE)\nA.Size = 16\n"
                "PRINT P.HasIRQs; \" \"; Q.HasIRQs; \" \"; Q.Port0; \" \"; A.Size; \" \"; B.Size\n");
    EXPECT_TRUE(RunScriptFile(script, true, true));
    EXPECT_EQ(Host.Console(), "TRUE FALSE 0 16 0\n");
}

TEST_F(tEmuModulesTest, EveryShippedCoreImports) {
    const struct {
        const char* Module;
        const char* Name;
    } cores[] = {{"CPU_Z80", "Z80"}, {"CPU_I8080", "i8080"}, {"CPU_M6502", "M6502"}};
    for (const auto& core : cores) {
        SCOPED_TRACE(core.Module);
        NewMachine();
        EXPECT_EQ(ImportError(core.Module), 0);
        ASSERT_NE(CurrentCPU, nullptr);
        EXPECT_EQ(CurrentCPU->Name.view(), core.Name);
        EXPECT_EQ(CurrentCPU->ReadByte.object, &PhisMemory);
        EXPECT_EQ(CurrentCPU->GetIRQ.object, &SystemBus);
    }
}

TEST_F(tEmuModulesTest, TheImportWiresTheCoreToMemoryAndTheBus) {
    // Memory sized before the import: the core reaches it through its
    // callbacks only.
    PhisMemory.SetSize(0x10000);
    const uint8_t program[] = {tcLD_A_n, 0x41, tcST_A, 0x00, 0x01, tcLD_A_mem,
                               0x00,     0x01, tcST_A, 0x01, 0x01, tcHALT};
    std::copy(std::begin(program), std::end(program), PhisMemory.GetRAM());
    TestCore_State().PC = 0x1234;
    ASSERT_EQ(ImportError("CPU_TEST"), 0);
    tCPUContext& cpu = *CurrentCPU;

    EXPECT_EQ(cpu.RAMSize, 0u);
    for (const void* object : {cpu.ReadByte.object, cpu.WriteByte.object, cpu.FetchByte.object,
                               cpu.ReadByteEx.object, cpu.WriteByteEx.object, cpu.GetPageReader.object,
                               cpu.GetPageWriter.object, cpu.GetFetchPageReader.object})
        EXPECT_EQ(object, &PhisMemory);
    for (const void* object :
         {cpu.ReadPort.object, cpu.WritePort.object, cpu.ReadPort16.object, cpu.WritePort16.object,
          cpu.ReadPort32.object, cpu.WritePort32.object, cpu.GetIRQ.object, cpu.CallSoftInt.object})
        EXPECT_EQ(object, &SystemBus);
    // Init has reset the core.
    EXPECT_EQ(TestCore_State().PC, 0);
    EXPECT_EQ(cpu.TotalCycles, 0);

    cpu.Execute(100);
    EXPECT_TRUE(TestCore_State().Halted);
    EXPECT_EQ(PhisMemory.GetRAM()[0x100], 0x41);
    EXPECT_EQ(PhisMemory.GetRAM()[0x101], 0x41);
}

TEST_F(tEmuModulesTest, ACoreBringsItsScriptSide) {
    const std::string script = WriteScript("import", "USE INTERNAL \"CPU_TEST\"\nPRINT CoreName\n");
    EXPECT_TRUE(RunScriptFile(script, true, true));
    EXPECT_EQ(Host.Console(), "test core\n");
}

TEST_F(tEmuModulesTest, EmuLibGivesEveryCommandTheMemoryObject) {
    EXPECT_TRUE(RunCommand("mem.Size = 4 * KB", true, false));
    EXPECT_TRUE(RunConsoleCommand("PRINT mem.Size", true, false));
    EXPECT_EQ(Host.Console(), "4096\n");
    EXPECT_EQ(PhisMemory.GetSize(), 4096u);
}

TEST_F(tEmuModulesTest, TheTableTakesRowsAtRunTime) {
    // Names already in the table stay as they are.
    EXPECT_FALSE(RegisterEmuModule(" emulib", [](tNoxScriptState&) { return true; }));
    EXPECT_FALSE(RegisterEmuCPUModule("cpu_test", &TestCore_CreateCore));
    EXPECT_FALSE(UnregisterEmuModule("EMULIB"));
    EXPECT_FALSE(UnregisterEmuModule("pic8259"));
    // The script-side slot belongs to CPU rows only.
    EXPECT_TRUE(SetEmuCPUScriptSide(" cpu_test", nullptr));
    EXPECT_FALSE(SetEmuCPUScriptSide("EMULIB", nullptr));

    ASSERT_TRUE(RegisterEmuModule("Refusing", [](tNoxScriptState&) { return false; }));
    EXPECT_EQ(ImportError("REFUSING"), secUnknownName);
    EXPECT_TRUE(UnregisterEmuModule("refusing"));
    EXPECT_FALSE(IsEmuModuleName("REFUSING"));
}

// The timer machine of tests/emu/machines, run for 50 frames (one emulated
// second) with the test core in place of its i8080: its counter raises line 0
// a hundred times a second and the interrupt routine counts each one. The
// first ends the first 10 ms; the hundredth ends the last tick of the run and
// reaches the CPU only after it, so 99 are counted.
TEST_F(tEmuModulesTest, ATimerMachineCountsItsInterrupts) {
    const std::filesystem::path source = VELMORAN_SOURCE_DIR "/tests/emu/machines/Configs/timerpc";
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : {"config", "Init", "Console"}) {
        std::ifstream in(source / name, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t cpu = text.find("\"CPU_I8080\"");
        if (cpu != std::string::npos) text.replace(cpu, 11, "\"CPU_TEST\"");
        files.emplace_back(name, std::move(text));
    }
    ChooseScratchMachine("timerpc", files);

    const tComputerRunResult result = Computer.RunLimited({.Frames = 50});
    ASSERT_TRUE(result.Started) << ::testing::PrintToString(Host.Messages());
    EXPECT_TRUE(TestCore_IsCore(CurrentCPU));
    EXPECT_EQ(result.Frames, 50);
    EXPECT_TRUE(Host.Messages().empty()) << ::testing::PrintToString(Host.Messages());

    // The console looks at the machine as the run left it.
    testMachineRunning = true;
    SetEmuRunningQuery([] { return testMachineRunning; });
    EXPECT_TRUE(RunConsoleCommand("ShowTicks", true, false));
    EXPECT_EQ(Host.Console(), "timer interrupts 99\n");
}

// Start-up joins the bus to the computer: a soft-interrupt hook failing with
// a script error shows it once and stops the run at once, and hooks are
// timed with the computer's own counter.
TEST_F(tEmuModulesTest, AFailingSoftInterruptHookStopsTheRun) {
    ChooseScratchMachine("softint",
                         {{"config", ""},
                          {"Init", "USE INTERNAL \"CPU_TEST\"\n"
                                   "DIM Zero AS INTEGER\n"
                                   "FUNCTION Broken AS BOOLEAN\n    Result = 1 / Zero > 0\nEND FUNCTION\n"
                                   "FUNCTION Vector(Ack AS BOOLEAN, Address AS DWORD) AS INTEGER\n"
                                   "    Result = 8\nEND FUNCTION\n"
                                   "mem.Size = 64 * KB\n"
                                   "mem.Byte(0) = 0xFB\nmem.Byte(1) = 0x76\n" // EI, HALT
                                   "pc.GetIRQ = Vector\n"
                                   "pc.CallInt(8) = Broken\n"},
                          {"Console", ""}});
    const tComputerRunResult result = Computer.RunLimited({.Frames = 50});
    ASSERT_TRUE(result.Started);
    EXPECT_EQ(result.Frames, 0);
    ASSERT_EQ(Host.Messages().size(), 1u);
    EXPECT_NE(Host.Messages()[0].find("Division by zero"), std::string::npos) << Host.Messages()[0];

    struct tFixedCounter : tPerformanceCounter {
        int64_t Frequency() const override { return 1000; }
        int64_t Now() override { return 123456; }
    } counter;
    Computer.SetPerfCounter(&counter);
    EXPECT_EQ(SystemBus.HostTicks(), 123456);
    Computer.SetPerfCounter(nullptr);
}

} // namespace
