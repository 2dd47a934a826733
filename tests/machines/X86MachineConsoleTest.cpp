// The x86 test machine under the debug console while it runs: a #GP traced
// on the console names the faulting instruction and its place, and console
// commands that disassemble, read and write memory and look at the
// interrupt table from their own thread while the machine raises and
// delivers guest faults neither lose a fault nor race with the run (the
// test also runs under ThreadSanitizer).
#include "ShippedMachineFixture.h"
#include "support/FakeEmuHost.h"

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Debugger.h"
#include "cpu/x86/CPU86_Trace.h"
#include "emu/Emu.h"
#include "emu/EmuDrive.h"
#include "emu/EmuScript.h"
#include "machine/CPU_Common.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace velmoran;
using namespace velmoran::test;

namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> ReadImage(const char* path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    return {std::istreambuf_iterator<char>(file), {}};
}

class X86MachineConsoleTest : public ShippedMachineFixture {
protected:
    FakeEmuHost host;
    std::thread loop;

    // Call through ASSERT_NO_FATAL_FAILURE.
    void Start(const char* image, bool paused) {
        ASSERT_NO_FATAL_FAILURE(Choose(host, VELMORAN_SOURCE_DIR "/runtime/", "x86-386"));
        ASSERT_TRUE(EmuDrives.GetDrive(dkROM, 0)->Load(image));
        loop = std::thread([paused] { Computer.Run(paused); });
        while (!Computer.Running() || (paused && !Computer.Paused())) std::this_thread::yield();
    }
    void TearDown() override {
        Computer.Stop();
        if (loop.joinable()) loop.join();
        ShippedMachineFixture::TearDown();
    }
    // Waits (at most a minute) until the console holds Text; false if not.
    bool WaitForConsole(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (host.Console().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
};

TEST_F(X86MachineConsoleTest, ATracedGeneralProtectionFaultNamesTheInstructionAndItsPlace) {
    // The self-test's segment-wrap stage reads a word at offset FFFFh
    // (A1 FFFF) right after it loads AX with 5A5Ah (B8 5A5A).
    const std::vector<uint8_t> rom = ReadImage(VELMORAN_X86_SELFTEST_IMAGE);
    const std::vector<uint8_t> read = {0xB8, 0x5A, 0x5A, 0xA1, 0xFF, 0xFF};
    const auto found = std::search(rom.begin(), rom.end(), read.begin(), read.end());
    ASSERT_NE(found, rom.end());
    char place[16];
    std::snprintf(place, sizeof place, "F000:%08X", static_cast<unsigned>(found - rom.begin() + 3));

    ASSERT_NO_FATAL_FAILURE(Start(VELMORAN_X86_SELFTEST_IMAGE, true));
    // The core keeps its masks from run to run, as the console's lists do.
    x86::tCPU86State* core = nullptr;
    {
        auto lock = Computer.LockMachine();
        ASSERT_TRUE(x86::CPU86_IsCore(CurrentCPU));
        core = static_cast<x86::tCPU86State*>(CurrentCPU);
        core->TraceMask = x86::emGeneralProtection;
    }
    Computer.Resume();
    const bool ended = WaitForConsole("X86 TEST END");
    {
        auto lock = Computer.LockMachine();
        core->TraceMask = 0;
    }
    ASSERT_TRUE(ended) << host.Console();
    EXPECT_NE(host.Console().find("Segment wrap\nPOST 0C\n[TRACE] General Protection Fault (CPL=0 IOPL=0) (" +
                                  std::string(place) + " MOV AX,DS:[-0001h])\nGeneration\n"),
              std::string::npos)
        << host.Console();
    EXPECT_NE(host.Console().find("X86 TEST END 00\n"), std::string::npos) << host.Console();
}

// The modes ROM runs 1000 LOOPs in real mode and 3000 in protected mode (some
// 11 or 12 cycles each on the 386), then waits in real mode. The counters, read by a
// console command while the machine is paused, share the cycles since the
// reset between them; the protected-mode counter holds still once the mode
// is left, and no cycle went to virtual-8086 mode.
TEST_F(X86MachineConsoleTest, TheModeCountersShareTheCyclesBetweenTheModesRun) {
    ASSERT_NO_FATAL_FAILURE(Start(VELMORAN_X86_MODES_IMAGE, false));
    ASSERT_TRUE(WaitForConsole("modes done\n")) << host.Console();
    const auto read = [this] {
        Computer.Pause();
        while (!Computer.Paused()) std::this_thread::yield();
        const size_t from = host.Console().size();
        EXPECT_TRUE(
            RunConsoleCommand("PRINT RealModeCycles; \" \"; ProtectedModeCycles; \" \"; V86ModeCycles; "
                              "\" \"; Cycles",
                              true, false));
        long long real = -1, protectedMode = -1, v86 = -1, cycles = -1;
        EXPECT_EQ(std::sscanf(host.Console().c_str() + from, "%lld %lld %lld %lld", &real, &protectedMode,
                              &v86, &cycles),
                  4)
            << host.Console();
        Computer.Resume();
        return std::array{real, protectedMode, v86, cycles};
    };
    const auto first = read();
    EXPECT_GE(first[0], 1000 * 11);
    EXPECT_GE(first[1], 3000 * 11);
    EXPECT_LT(first[1], 3000 * 13);
    EXPECT_EQ(first[2], 0);
    EXPECT_EQ(first[0] + first[1] + first[2], first[3]);
    std::this_thread::sleep_for(50ms);
    const auto second = read();
    EXPECT_GT(second[0], first[0]) << "real mode goes on counting";
    EXPECT_EQ(second[1], first[1]);
    EXPECT_EQ(second[0] + second[1] + second[2], second[3]);
}

TEST_F(X86MachineConsoleTest, ConsoleCommandsBesideTheRunLoseNoGuestFault) {
    // The console ROM raises 128000 #GPs and reports whether its handler
    // saw each one; meanwhile the console disassembles, reads and writes
    // memory, and reads the #GP vector, as its window and commands do.
    ASSERT_NO_FATAL_FAILURE(Start(VELMORAN_X86_CONSOLE_IMAGE, false));
    int commands = 0;
    int views = 0;
    while (host.Console().find("fault") == std::string::npos && Computer.Running()) {
        ASSERT_TRUE(RunConsoleCommand("DIM T AS STRING : DIM B AS BYTE : T = dbg.DisAsm : "
                                      "B = mem.Byte(0xFFFF0) : mem.Byte(0x7E00) = B",
                                      true, false));
        ++commands;
        auto lock = Computer.LockMachine();
        if (!Computer.Running() || !x86::CPU86_IsCore(CurrentCPU)) break;
        const tCPUContext& record = *CurrentCPU;
        std::string text, bytes, explain, flagsText, operand, cycles;
        uint8_t flags = 0;
        ASSERT_GT(CurrentCPU->Disassemble(0, text, bytes, explain, flagsText, operand, cycles, flags), 0)
            << text;
        x86::tCPU86Descriptor gate;
        std::string type, detail;
        bool isGate = false;
        if (x86::CPU86Dbg_ReadDescriptor(record, 0x0D, x86::dtIDT, gate) &&
            x86::CPU86Dbg_DescriptorText(record, gate, type, detail, isGate))
            ++views;
        EXPECT_EQ(type, "intr16");
    }
    ASSERT_TRUE(WaitForConsole("fault")) << host.Console();
    EXPECT_EQ(host.Console(), "faults delivered\n");
    // A slow build (ThreadSanitizer) may see the ROM finish during the first
    // command; that command still ran while the machine did.
    EXPECT_GT(commands, 0) << "the console ran beside the machine";
    EXPECT_GT(views, 0);
    auto lock = Computer.LockMachine();
    uint8_t copied = 0;
    ASSERT_TRUE(CurrentCPU->DebugReadByte(0x7E00, copied, false));
    EXPECT_EQ(copied, 0xEA) << "the reset vector's far jump, copied by the console";
}

} // namespace
