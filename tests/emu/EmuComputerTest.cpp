// The computer as the program drives it: machines built by a test builder
// (the test core, or a core that uses exactly the budget it is given), run
// by the loops against a fake clock and a fake host, with clicks and keys
// arriving where the main window delivers them, while the loop pumps
// messages, and console commands arriving from a thread of their own.
#include "support/FakeEmuHost.h"
#include "support/TestCore.h"

#include "emu/Emu.h"
#include "emu/EmuBus.h"
#include "emu/EmuStartup.h"
#include "emu/bindings/CPU_Modules.h"
#include "gfx/NoxGreyTables.h"
#include "machine/CPU_Common.h"
#include "machine/EmuMemory.h"
#include "script/core/NoxScriptModules.h"
#include "support/StartEmulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace velmoran;
using namespace velmoran::test;

namespace {

// A core that uses exactly its budget, except for a chosen overrun, and
// remembers every budget it was given. With a host clock it takes real time
// too, as a host that runs HostCyclesPerTick cycles per clock tick.
struct ExactCore {
    tCPUContext context;
    std::vector<int32_t> budgets;
    std::vector<uint32_t> frequencies; // the record's frequency at each call
    size_t overrunAt = SIZE_MAX;       // index of the Execute call that overruns
    int32_t overrun = 0;
    FakePerformanceCounter* hostClock = nullptr;
    double hostCyclesPerTick = 1;
    size_t haltedCalls = 0;   // the first calls pass their budget at once, as a halted CPU does
    double hostTicksOwed = 0; // the part of a tick not yet passed on to the clock
};
ExactCore exact;

void exactExecute(int32_t cycles) {
    exact.budgets.push_back(cycles);
    exact.frequencies.push_back(exact.context.Frequency);
    int32_t used = std::max(cycles, 0);
    if (exact.budgets.size() - 1 == exact.overrunAt) used += exact.overrun;
    exact.context.SliceCycles = used;
    exact.context.TotalCycles += used;
    if (exact.hostClock != nullptr && exact.budgets.size() > exact.haltedCalls) {
        exact.hostTicksOwed += used / exact.hostCyclesPerTick;
        const double whole = std::floor(exact.hostTicksOwed);
        exact.hostClock->time += static_cast<int64_t>(whole);
        exact.hostTicksOwed -= whole;
    }
}
int64_t exactCycles() { return exact.context.TotalCycles + exact.context.SliceCycles; }
int64_t exactPC() { return 0; }
uint32_t exactStopSlice() { return 0; }

tCPUContext* makeExactCore(uint32_t frequency) {
    exact = ExactCore{};
    exact.context.Execute = exactExecute;
    exact.context.GetCycles = exactCycles;
    exact.context.GetPC = exactPC;
    exact.context.StopSlice = exactStopSlice;
    exact.context.Frequency = frequency;
    exact.context.AddressMask = 0xFFFF;
    return &exact.context;
}

class ComputerTest : public ::testing::Test {
protected:
    FakeEmuHost host;
    FakePerformanceCounter clock;
    tEmuSettings savedSettings = EmuSettings;
    int builds = 0;

    void SetUp() override {
        SetEmuHost(&host);
        Computer.SetPerfCounter(&clock);
        EmuSettings.Overclocking = 100;
        EmuSettings.SyncPointsPerFrame = 882;
        EmuSettings.HalftoneScreen = false;
    }
    void TearDown() override {
        Computer.SetMachineBuilder({});
        Computer.SetPerfCounter(nullptr);
        SetEmuHost(nullptr);
        EmuSettings = savedSettings;
        CurrentCPU = nullptr;
        PhisMemory.Clear();
    }

    // Machines of an exact core at Frequency; none when Frequency is 0.
    void buildExact(uint32_t frequency, size_t overrunAt = SIZE_MAX, int32_t overrun = 0) {
        Computer.SetMachineBuilder([this, frequency, overrunAt, overrun](bool) {
            ++builds;
            if (frequency == 0) return true;
            CurrentCPU = makeExactCore(frequency);
            exact.overrunAt = overrunAt;
            exact.overrun = overrun;
            return true;
        });
    }

    // Machines of the test core with Program at 0, in 64 KB of RAM; Wire
    // then adds what the test needs around the core.
    void buildTestCore(std::vector<std::pair<uint16_t, std::vector<uint8_t>>> program,
                       std::function<void(tCPUContext&)> wire = {}) {
        Computer.SetMachineBuilder([this, program, wire](bool) {
            ++builds;
            tCPUContext* cpu = TestCore_CreateCore();
            CurrentCPU = cpu;
            PhisMemory.AttachTo(*cpu);
            PhisMemory.SetSize(0x10000);
            for (const auto& [address, bytes] : program)
                for (size_t i = 0; i < bytes.size(); ++i) PhisMemory.GetRAM()[address + i] = bytes[i];
            cpu->Init();
            if (wire) wire(*cpu);
            return true;
        });
    }
};

// ---- the fixed-speed loop --------------------------------------------------------------------------------

TEST_F(ComputerTest, OneFrameAt4MHzRunsExactly80000CyclesIn882Slices) {
    buildExact(4'000'000);
    const tComputerRunResult result = Computer.RunLimited({.Frames = 1});

    ASSERT_TRUE(result.Started);
    EXPECT_EQ(result.Cycles, 80'000);
    EXPECT_EQ(exact.context.TotalCycles, 80'000);
    ASSERT_EQ(exact.budgets.size(), 882u);
    for (int32_t budget : exact.budgets) EXPECT_TRUE(budget == 90 || budget == 91) << budget;
    EXPECT_EQ(SystemBus.SyncFrequency(), 44'100u);
    EXPECT_FALSE(Computer.Running());
}

TEST_F(ComputerTest, AnOverrunComesOffTheRestOfItsFrameOnly) {
    struct Case {
        const char* name;
        size_t overrunAt;
        int frames;
        int64_t total;
    };
    const Case cases[] = {
        {"mid-frame", 10, 1, 80'000},    // the later slices give the 7 cycles back
        {"last slice", 881, 2, 160'007}, // the next frame starts afresh
        {"first of two", 0, 2, 160'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buildExact(4'000'000, c.overrunAt, 7);
        Computer.RunLimited({.Frames = c.frames});
        EXPECT_EQ(exact.context.TotalCycles, c.total);
        ASSERT_EQ(exact.budgets.size(), 882u * c.frames);
        if (c.overrunAt < 881) {
            const int64_t asked = std::accumulate(exact.budgets.begin() + c.overrunAt + 1,
                                                  exact.budgets.begin() + 882, int64_t{0});
            const int64_t before =
                std::accumulate(exact.budgets.begin(), exact.budgets.begin() + c.overrunAt + 1, int64_t{0});
            EXPECT_EQ(before + 7 + asked, 80'000);
        }
        if (c.frames == 2) {
            const int64_t second =
                std::accumulate(exact.budgets.begin() + 882, exact.budgets.end(), int64_t{0});
            EXPECT_EQ(second, 80'000);
        }
    }
}

TEST_F(ComputerTest, DoubleSpeedRunsTwiceTheCyclesForTheSameEmulatedTime) {
    EmuSettings.Overclocking = 200;
    buildExact(1'000'000);
    const tComputerRunResult result = Computer.RunLimited({.Frames = 50});

    ASSERT_TRUE(result.Started);
    EXPECT_EQ(exact.context.TotalCycles, 2'000'000);
    EXPECT_EQ(exact.context.Frequency, 2'000'000u);
    EXPECT_EQ(Computer.GetNominalFrequency(), 1'000'000);
    EXPECT_EQ(Computer.GetEmuTicks(), 1'000'000);
    EXPECT_NEAR(Computer.EmuTime(), 1.0, 1e-9);
    EXPECT_NEAR(result.EmuSeconds, 1.0, 1e-9);
}

TEST_F(ComputerTest, SynchronisedFramesWaitForTheirShareOfRealTime) {
    buildExact(1'000'000);
    const tComputerRunResult result = Computer.RunLimited({.Seconds = 0.5});

    // The clock moves only in the waits: each frame waits for its 1/50 s,
    // less the thousandth of a frame the wait leaves for the loop itself.
    EXPECT_TRUE(result.Frames == 25 || result.Frames == 26) << result.Frames;
    EXPECT_EQ(result.Cycles, result.Frames * 20'000);
    EXPECT_GE(clock.waits.load(), 24);
}

TEST_F(ComputerTest, NoClockTimeDoesNotBreakTheSpeedFigure) {
    // A clock that never moves, synchronisation off: 50 frames in no time.
    buildExact(1'000'000);
    const tComputerRunResult result = Computer.RunLimited({.Frames = 100});
    ASSERT_TRUE(result.Started);
    EXPECT_GT(Computer.SpeedPercent(), 100);
    EXPECT_GT(result.SpeedPercent, 100);
}

TEST_F(ComputerTest, AutoSpeedReachesWhatTheHostRuns) {
    // The clock moves only while the core runs: a host of that many cycles
    // per second is the frequency the loop must measure after 50 frames.
    EmuSettings.Overclocking = 0;
    for (const double hostHz : {3'000'000.0, 250'000.0}) {
        SCOPED_TRACE(hostHz);
        Computer.SetMachineBuilder([this, hostHz](bool) {
            ++builds;
            CurrentCPU = makeExactCore(1'000'000);
            exact.hostClock = &clock;
            exact.hostCyclesPerTick = hostHz / static_cast<double>(clock.Frequency());
            return true;
        });
        const tComputerRunResult result = Computer.RunLimited({.Frames = 50});
        ASSERT_TRUE(result.Started);
        EXPECT_NEAR(exact.context.Frequency, hostHz, hostHz * 0.01);
        EXPECT_EQ(Computer.GetNominalFrequency(), 1'000'000);
        EXPECT_NEAR(Computer.CyclesPerTick(), hostHz / 1e6, hostHz / 1e6 * 0.01);
    }
}

TEST_F(ComputerTest, AutoSpeedAfterAHaltRunsNoChunkLongerThanAFrame) {
    // A halted CPU passes its chunks in no time, so the cycles per tick the
    // loop sees are boundless; the chunk after the wake-up must still be
    // work for a moment, not for minutes of a frozen window.
    EmuSettings.Overclocking = 0;
    EmuSettings.SyncPointsPerFrame = 49;
    clock.advancePerRead = 1;
    const double hostHz = 3'000'000;
    Computer.SetMachineBuilder([this, hostHz](bool) {
        ++builds;
        CurrentCPU = makeExactCore(1'000'000);
        exact.hostClock = &clock;
        exact.hostCyclesPerTick = hostHz / static_cast<double>(clock.Frequency());
        exact.haltedCalls = 5'000;
        return true;
    });
    const tComputerRunResult result = Computer.RunLimited({.Frames = 60});
    ASSERT_TRUE(result.Started);
    ASSERT_GT(exact.budgets.size(), exact.haltedCalls);
    const int32_t longest = *std::max_element(exact.budgets.begin() + exact.haltedCalls, exact.budgets.end());
    EXPECT_LE(longest / hostHz, 0.02);
    EXPECT_EQ(result.Frames, 60);
}

TEST_F(ComputerTest, AutoSpeedStartsAtHalfTheFrequencyAndANegativeSettingCountsAsAuto) {
    clock.advancePerRead = 3;
    for (int32_t speed : {0, -25}) {
        SCOPED_TRACE(speed);
        EmuSettings.Overclocking = speed;
        buildExact(2'000'000);
        const tComputerRunResult result = Computer.RunLimited({.Frames = 2});
        ASSERT_TRUE(result.Started);
        ASSERT_FALSE(exact.frequencies.empty());
        EXPECT_EQ(exact.frequencies.front(), 1'000'000u);
        EXPECT_EQ(Computer.GetNominalFrequency(), 2'000'000);
        EXPECT_EQ(result.Frames, 2);
    }
}

// ---- starting and stopping -------------------------------------------------------------------------------

TEST_F(ComputerTest, AMachineWithoutACpuDoesNotStart) {
    buildExact(0);
    Computer.Run(false);

    EXPECT_EQ(builds, 1);
    EXPECT_FALSE(Computer.Running());
    EXPECT_EQ(host.stateChanges.load(), 1);
    EXPECT_EQ(host.pumps.load(), 0);
    EXPECT_EQ(Computer.GetEmuTicks(), 0);
    EXPECT_EQ(Computer.EmuTime(), 0.0);
}

TEST_F(ComputerTest, AFrequencyScaledToZeroDoesNotStart) {
    EmuSettings.Overclocking = 1;
    buildExact(10); // 10 Hz x 1 % rounds to 0
    EXPECT_FALSE(Computer.RunLimited({.Frames = 1}).Started);
    EXPECT_EQ(host.stateChanges.load(), 1);
}

TEST_F(ComputerTest, ScriptCheckBuildsWithoutRunningAndRaisesTheBuildersError) {
    bool checked = false;
    bool runningInside = false;
    Computer.SetMachineBuilder([&](bool check) {
        checked = check;
        runningInside = Computer.Running();
        throw std::runtime_error("script error");
        return true;
    });
    EXPECT_THROW(Computer.CheckScripts(), std::runtime_error);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(runningInside);
    EXPECT_FALSE(Computer.Running());
}

TEST_F(ComputerTest, SaveAndLoadRequestsAreAnsweredWithTheirFailureMessages) {
    buildExact(1'000'000);
    int pump = 0;
    host.onPump = [&] {
        if (++pump == 1) Computer.RequestSaveState();
        if (pump == 3) Computer.RequestLoadState();
    };
    Computer.RunLimited({.Frames = 3});
    EXPECT_EQ(host.Messages(), (std::vector<std::string>{"Error while saving!", "Error while loading!"}));
    EXPECT_FALSE(Computer.CanSaveState());
    EXPECT_FALSE(Computer.HasSavedState());
}

// ---- stepping from the console thread
// ----------------------------------------------------------------------

TEST_F(ComputerTest, StepsFromTheConsoleThreadStepOverCallsButNotJumps) {
    // 0000 JP 0064; 0064 CALL 0200; 0067 JP 0300; 0200 NOP NOP RET; 0300 HALT
    buildTestCore({{0x0000, {tcJP, 0x64, 0x00}},
                   {0x0064, {tcCALL, 0x00, 0x02, tcJP, 0x00, 0x03}},
                   {0x0200, {tcNOP, tcNOP, tcRET}},
                   {0x0300, {tcHALT}}});
    std::thread loop([] { Computer.Run(true); });
    while (!(Computer.Running() && Computer.Paused())) std::this_thread::yield();

    const auto pc = [] {
        auto lock = Computer.LockMachine();
        return CurrentCPU->GetPC();
    };
    Computer.SetStep(1, false, false);
    ASSERT_TRUE(Computer.WaitForSteps());
    EXPECT_EQ(pc(), 0x64);

    int64_t before = 0;
    {
        auto lock = Computer.LockMachine();
        before = CurrentCPU->TotalCycles;
    }
    Computer.SetStep(1, true, false); // over the CALL: the whole subroutine
    ASSERT_TRUE(Computer.WaitForSteps());
    EXPECT_EQ(pc(), 0x67);
    {
        auto lock = Computer.LockMachine();
        EXPECT_EQ(CurrentCPU->TotalCycles - before, 17 + 4 + 4 + 10);
    }

    Computer.SetStep(1, true, false); // over a jump: one instruction
    ASSERT_TRUE(Computer.WaitForSteps());
    EXPECT_EQ(pc(), 0x300);

    // Running and not paused: what "dbg.Step" refuses.
    Computer.Resume();
    EXPECT_TRUE(Computer.Running());
    EXPECT_FALSE(Computer.Paused());

    // A wait for steps ends when the run stops under it.
    Computer.Pause();
    Computer.SetStep(0xFFFFFFFF, false, false);
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Computer.Stop();
    });
    EXPECT_FALSE(Computer.WaitForSteps());
    stopper.join();
    loop.join();
    EXPECT_FALSE(Computer.Running());
}

TEST_F(ComputerTest, ConsoleReadsAndStepsWhileTheLoopRuns) {
    // A loop at 0000 that stores A into 0400 over and over; the console
    // thread reads memory, disassembles and steps meanwhile.
    buildTestCore({{0x0000, {tcLD_A_n, 0x2A, tcST_A, 0x00, 0x04, tcJP, 0x00, 0x00}}});
    std::thread loop([] { Computer.Run(false); });
    while (!Computer.Running()) std::this_thread::yield();

    int reads = 0;
    while (reads < 200) {
        auto lock = Computer.LockMachine();
        uint8_t value = 0;
        CurrentCPU->DebugReadByte(0x0400, value, true);
        std::string text, bytes, explain, flags, operand, cycles;
        uint8_t flagBits = 0;
        CurrentCPU->Disassemble(static_cast<uint32_t>(CurrentCPU->GetPC()), text, bytes, explain, flags,
                                operand, cycles, flagBits);
        EXPECT_FALSE(text.empty());
        ++reads;
    }
    Computer.Pause();
    {
        // A console command holds the lock while it runs; its wait for the
        // steps gives it up to the loop.
        auto lock = Computer.LockMachine();
        Computer.SetStep(3, false, false);
        EXPECT_TRUE(Computer.WaitForSteps());
    }
    Computer.Resume();
    Computer.Stop();
    loop.join();
    EXPECT_EQ(PhisMemory.GetRAM()[0x0400], 0x2A);
}

// The CPU asks for interrupts after a slice only when a handler ran in it: a
// loop that touches no port is polled once a frame (when the loop takes the
// machine back), one that writes a port with a handler after every slice.
int interruptPolls = 0;
int32_t countPoll(void*, bool, uint32_t&) {
    ++interruptPolls;
    return -1;
}
struct tPortSink {
    void Write(uint32_t, uint32_t) {}
};

TEST_F(ComputerTest, InterruptsArePolledAfterASliceOnlyWhenAHandlerRan) {
    struct Case {
        const char* name;
        std::vector<uint8_t> loop; // at 0001, after EI
        int minPolls;
        int maxPolls;
    };
    constexpr int kFrames = 3;
    const Case cases[] = {
        {"no port", {tcJP, 0x01, 0x00}, 1, kFrames},
        {"a port with a writer", {tcOUT, 0x10, tcJP, 0x01, 0x00}, 882 * kFrames, 882 * kFrames + kFrames},
    };
    tPortSink sink;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buildTestCore({{0x0000, {tcEI}}, {0x0001, c.loop}}, [&sink](tCPUContext& cpu) {
            SystemBus.AttachTo(cpu);
            cpu.GetIRQ = {&countPoll, nullptr};
            SystemBus.SetPortWriter(tBusHandler::WritePort, 0x10,
                                    tBusPortWriter::bind<&tPortSink::Write>(&sink));
        });
        interruptPolls = 0;
        ASSERT_TRUE(Computer.RunLimited({.Frames = kFrames}).Started);
        EXPECT_GE(interruptPolls, c.minPolls);
        EXPECT_LE(interruptPolls, c.maxPolls);
    }
}

// ---- core faults -----------------------------------------------------------------------------------------

TEST_F(ComputerTest, ACoreFaultStopsTheRunAndShowsItsTextOnTheConsole) {
    // 0000 LD A,2A; 0002 LD (0400),A; 0005 FAULT; 0006 JP 0000
    buildTestCore({{0x0000, {tcLD_A_n, 0x2A, tcST_A, 0x00, 0x04, tcFAULT, tcJP, 0x00, 0x00}}});
    tComputerRunResult result = Computer.RunLimited({.Frames = 50});
    ASSERT_TRUE(result.Started);
    EXPECT_TRUE(result.Faulted);
    EXPECT_TRUE(Computer.EndedOnFault());
    EXPECT_FALSE(Computer.Running());
    EXPECT_EQ(result.Frames, 0);
    EXPECT_EQ(result.Cycles, 7 + 13 + 4);
    EXPECT_EQ(host.Console(), "TestCore fault at $0005\n");
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_FALSE(cpuHasFault(*CurrentCPU)) << "shown once, then cleared";
    EXPECT_EQ(CurrentCPU->GetPC(), 5);
    EXPECT_EQ(PhisMemory.GetRAM()[0x0400], 0x2A);

    // The next run starts without it.
    buildExact(1'000'000);
    result = Computer.RunLimited({.Frames = 1});
    EXPECT_FALSE(result.Faulted);
    EXPECT_FALSE(Computer.EndedOnFault());
}

TEST_F(ComputerTest, AFaultWhileSteppingStopsTheRunToo) {
    buildTestCore({{0x0000, {tcNOP, tcFAULT, tcNOP}}});
    std::thread loop([] { Computer.Run(true); });
    while (!(Computer.Running() && Computer.Paused())) std::this_thread::yield();
    Computer.SetStep(3, false, false);
    EXPECT_FALSE(Computer.WaitForSteps());
    loop.join();
    EXPECT_FALSE(Computer.Running());
    EXPECT_TRUE(Computer.EndedOnFault());
    EXPECT_EQ(host.Console(), "TestCore fault at $0001\n");
}

// ---- keys ------------------------------------------------------------------------------------------------

TEST_F(ComputerTest, KeysAreFilteredForRepeatsPausesAndAnInactiveWindow) {
    buildExact(1'000'000);
    std::vector<bool> down;
    int pump = 0;
    host.onPump = [&] {
        switch (++pump) {
        case 1:
            Computer.KeyEvent('A', true);
            Computer.KeyEvent('A', true); // host auto-repeat
            down.push_back(Computer.KeyDown('A'));
            Computer.KeyEvent(0, true); // no emulator code
            host.active = false;
            Computer.KeyEvent('B', true);
            down.push_back(Computer.KeyDown('B'));
            host.active = true;
            break;
        case 2:
            Computer.Pause(); // releases every key
            down.push_back(Computer.KeyDown('A'));
            Computer.KeyEvent('C', true);
            down.push_back(Computer.KeyDown('C'));
            break;
        case 3:
            Computer.Resume();
            Computer.KeyEvent('C', true);
            down.push_back(Computer.KeyDown('C'));
            host.active = false;
            Computer.KeyEvent('C', false); // releases pass while inactive
            down.push_back(Computer.KeyDown('C'));
            host.active = true;
            Computer.Stop();
            break;
        }
    };
    Computer.Run(false);
    EXPECT_EQ(down, (std::vector<bool>{true, false, false, false, true, false}));
}

// ---- presenting frames
// -------------------------------------------------------------------------------------

class PresentFrameTest : public ComputerTest {
protected:
    FakeScreenCanvas canvas;
    tNoxGDI32Bitmap picture;

    void SetUp() override {
        ComputerTest::SetUp();
        host.canvas = &canvas;
        ASSERT_TRUE(picture.SetSize(320, 200, 0, false));
        for (int32_t y = 0; y < 200; ++y)
            for (int32_t x = 0; x < 320; ++x) picture.SetPixel(x, y, 0x00102030u + static_cast<uint32_t>(y));
    }
};

TEST_F(PresentFrameTest, OpenGLGetsAPowerOfTwoCopyWithThePictureAtTheBottom) {
    canvas.kind = sckOpenGL;
    Computer.PresentFrame(&picture, 320, 200, 320.0 / 200);
    Computer.PresentFrame(&picture, 320, 200, -1);

    const tNoxGDI32Bitmap* frame = Computer.LastFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame, &picture);
    EXPECT_EQ(frame->Width(), 512);
    EXPECT_EQ(frame->Height(), 256);
    EXPECT_EQ(frame->GetPixel(0, 56), picture.GetPixel(0, 0));
    EXPECT_EQ(frame->GetPixel(319, 255), picture.GetPixel(319, 199));
    EXPECT_EQ(frame->GetPixel(0, 55), 0u);
    EXPECT_DOUBLE_EQ(Computer.LastAspect(), 1.6); // a negative aspect keeps the last
    EXPECT_EQ(Computer.LastWidth(), 320);
    EXPECT_EQ(Computer.LastHeight(), 200);

    ASSERT_EQ(canvas.draws.size(), 2u);
    EXPECT_EQ(canvas.beginKeepStates, (std::vector<bool>{false, true}));
    const auto& draw = canvas.draws.back();
    EXPECT_EQ(draw.bitmap, frame);
    EXPECT_EQ(
        (std::vector<int32_t>{draw.source.Left, draw.source.Top, draw.source.Right, draw.source.Bottom}),
        (std::vector<int32_t>{0, 0, 319, 199}));
    EXPECT_EQ((std::vector<int32_t>{draw.dest.Left, draw.dest.Top, draw.dest.Right, draw.dest.Bottom}),
              (std::vector<int32_t>{0, 399, 639, 0}));
    EXPECT_TRUE(draw.hadMatrix);
    EXPECT_EQ(canvas.ends, 2);
}

TEST_F(PresentFrameTest, OtherSurfacesGetTheBitmapItselfAndGreyScaleGetsAGreyCopy) {
    Computer.PresentFrame(&picture, 400, 300, 4.0 / 3); // larger than the picture: clipped
    EXPECT_EQ(Computer.LastFrame(), &picture);
    EXPECT_EQ(Computer.LastWidth(), 320);
    EXPECT_EQ(Computer.LastHeight(), 200);

    EmuSettings.HalftoneScreen = true;
    Computer.PresentFrame(&picture, 320, 200, -1);
    const tNoxGDI32Bitmap* frame = Computer.LastFrame();
    ASSERT_NE(frame, &picture);
    const uint32_t grey = GreyValue(picture.GetPixel(5, 7));
    EXPECT_EQ(frame->GetPixel(5, 56 + 7), grey << 16 | grey << 8 | grey);

    Computer.Repaint(); // the copy again, unchanged
    EXPECT_EQ(Computer.LastFrame()->GetPixel(5, 56 + 7), grey << 16 | grey << 8 | grey);
}

TEST_F(PresentFrameTest, NothingIsPresentedOfAnEmptyBitmap) {
    tNoxGDI32Bitmap empty;
    Computer.PresentFrame(&empty, 10, 10, 1);
    Computer.PresentFrame(nullptr, 10, 10, 1);
    EXPECT_TRUE(canvas.draws.empty());
}

} // namespace

// ---- machines built by their scripts
// -----------------------------------------------------------------------

class ScriptMachineTest : public ComputerTest {
protected:
    tEmuFolders savedFolders = EmuFolders;

    void SetUp() override {
        ComputerTest::SetUp();
        StartEmulator(VELMORAN_SOURCE_DIR "/runtime/");
        RegisterCPUModules();
        EmuFolders.Configs = VELMORAN_SOURCE_DIR "/tests/emu/machines/Configs/";
    }
    void TearDown() override {
        FreeModules();
        SystemBus.Reset();
        EmuFolders = savedFolders;
        ComputerTest::TearDown();
    }
    void choose(const std::string& name) {
        EmuSettings.PCConfig = name;
        EmuFolders.CurrentConfig = EmuFolders.Configs + name + "/";
    }
};

TEST_F(ScriptMachineTest, TheFixtureMachineRunsItsCpuForTheFramesAskedFor) {
    choose("fixture");
    const tComputerRunResult result = Computer.RunLimited({.Frames = 50});
    ASSERT_TRUE(result.Started);
    EXPECT_EQ(result.Frames, 50);
    EXPECT_EQ(Computer.GetNominalFrequency(), 2'500'000);
    // Every frame runs its 50,000 cycles, give or take the last instruction.
    EXPECT_NEAR(static_cast<double>(result.Cycles), 2'500'000.0, 50 * 20.0);
    EXPECT_EQ(host.stateChanges.load(), 2);
}

TEST_F(ScriptMachineTest, AMachineWhoseInitFailsDoesNotStart) {
    choose("broken");
    EXPECT_FALSE(Computer.RunLimited({.Frames = 1}).Started);
    EXPECT_FALSE(Computer.Running());
    EXPECT_EQ(host.stateChanges.load(), 1);
}
