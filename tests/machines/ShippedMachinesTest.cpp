// The shipped test machines as the program meets them: the machine list
// puts them in the Computer menu, and on the CP/M machine under the debug
// console, commands disassemble at PC, single-step and step over a CALL
// while the run loop holds the machine paused, with the BDOS output of the
// stepped-over call reaching the console.
#include "ShippedMachineFixture.h"
#include "support/FakeEmuHost.h"

#include "emu/Emu.h"
#include "emu/EmuBus.h"
#include "emu/EmuConfigs.h"
#include "emu/EmuDrive.h"
#include "emu/EmuScript.h"
#include "emu/EmuStartup.h"
#include "emu/bindings/CPU_Modules.h"
#include "machine/CPU_Common.h"
#include "machine/EmuHost.h"
#include "machine/EmuMemory.h"
#include "script/core/NoxScriptModules.h"
#include "support/StartEmulator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace velmoran;
using namespace velmoran::test;

namespace {

// The fake host with a console that keeps what is written to it.
class ConsoleHost : public FakeEmuHost {
public:
    void ConsoleWriteChar(char c) override {
        std::lock_guard<std::mutex> guard(mutex_);
        text_ += c;
    }
    void ConsoleEndLine() override { ConsoleWriteChar('\n'); }
    std::string Take() {
        std::lock_guard<std::mutex> guard(mutex_);
        return std::exchange(text_, {});
    }

private:
    std::mutex mutex_;
    std::string text_;
};

class CpmConsoleTest : public ShippedMachineFixture {
protected:
    ConsoleHost host;
    std::thread loop;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Choose(host, VELMORAN_SOURCE_DIR "/runtime/", "cpm-z80"));
        ASSERT_TRUE(EmuDrives.GetDrive(dkProgram, 0)->Load(VELMORAN_CPM_HELLO_IMAGE));
        loop = std::thread([] { Computer.Run(true); });
        while (!(Computer.Running() && Computer.Paused())) std::this_thread::yield();
        host.Take();
    }
    void TearDown() override {
        Computer.Stop();
        if (loop.joinable()) loop.join();
        ShippedMachineFixture::TearDown();
    }

    // What a console command prints.
    std::string Console(const std::string& command) {
        EXPECT_TRUE(RunConsoleCommand(command, true, false)) << command;
        return host.Take();
    }
};

TEST_F(CpmConsoleTest, StepOverRunsTheBdosCallAndStopsBehindIt) {
    // The cold boot's first jump, then its six instructions into the program.
    EXPECT_EQ(Console("PRINT dbg.DisAsm"), "JP 0xFF10\n");
    EXPECT_EQ(Console("PRINT dbg.Step(7)"), "TRUE\n");
    EXPECT_EQ(Console("PRINT dbg.DisAsm"), "LD DE,0x138\n");
    EXPECT_EQ(Console("PRINT dbg.Step(2)"), "TRUE\n");
    EXPECT_EQ(Console("PRINT dbg.DisAsm"), "CALL 0x05\n");

    EXPECT_EQ(Console("PRINT dbg.StepOver"), "Hello, CP/M!\nTRUE\n");
    EXPECT_EQ(Console("PRINT dbg.DisAsm"), "LD HL,0x147\n");
    auto lock = Computer.LockMachine();
    EXPECT_EQ(CurrentCPU->GetPC(), 0x108);
}

TEST_F(CpmConsoleTest, StepIntoACallFollowsItToTheBdos) {
    EXPECT_EQ(Console("PRINT dbg.Step(10)"), "TRUE\n");
    EXPECT_EQ(Console("PRINT dbg.DisAsm"), "JP 0xFE00\n");
    EXPECT_EQ(Console("PRINT dbg.Step(2)"), "TRUE\n");
    // Nothing printed yet: the function number is handed over last.
    EXPECT_EQ(Console("PRINT dbg.DisAsm"), "OUT (0xF1),A\n");
}

TEST(TestMachineMenuTest, TheMachineListOffersTheDemonstrationThenEveryTestMachineInOneSubmenu) {
    FakeEmuHost host;
    SetEmuHost(&host);
    const tEmuFolders savedFolders = EmuFolders;
    StartEmulator(VELMORAN_SOURCE_DIR "/runtime/");
    EmuConfigs.Clear();
    ASSERT_TRUE(RunScriptFile(EmuFolders.Configs + "configs", true, false));

    std::vector<std::string> folders;
    const auto& entries = EmuConfigs.Entries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0]->EnglishCaption, "Z80 + TMS9918 demonstration");
    EXPECT_EQ(entries[0]->RussianCaption, "Демонстрация Z80 + TMS9918");
    EXPECT_EQ(entries[0]->ParentMenu, &EmuConfigs.ComputerMenu());
    for (const auto& entry : entries) {
        if (entry->Kind != ecMachine) continue;
        folders.push_back(entry->Folder);
        // Each one can be chosen and built: its folder has both scripts.
        EXPECT_TRUE(std::filesystem::exists(EmuFolders.Configs + entry->Folder + "/config")) << entry->Folder;
        EXPECT_TRUE(std::filesystem::exists(EmuFolders.Configs + entry->Folder + "/Init")) << entry->Folder;
        if (entry != entries[0]) {
            EXPECT_EQ(entry->ParentMenu, entries[1]->MenuItem) << entry->Folder;
        }
    }
    EXPECT_EQ(folders,
              (std::vector<std::string>{"tms-demo", "cpm-z80", "cpm-i8080", "m6502", "pdp11", "m68000",
                                        "x86-8086", "x86-286", "x86-386", "x86-486", "x86-p5"}));
    EXPECT_EQ(EmuConfigs.Entries().back()->Kind, ecEndSubmenu);

    EmuConfigs.Clear();
    FreeModules();
    EmuFolders = savedFolders;
    SetEmuHost(nullptr);
}

} // namespace
