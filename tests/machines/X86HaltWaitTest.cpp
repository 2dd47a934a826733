// The x86 test machine with a guest that counts the 8253's ticks: waiting
// for them in a HLT loop it gets them at the same emulated rate as a guest
// that polls for them, on every model, at the PC's 18.2 Hz and at 1 kHz
// (a halted processor takes the interrupt as soon as the controller raises
// it, whatever the hold-off after the previous one).
#include "ShippedMachineFixture.h"
#include "support/FakeEmuHost.h"

#include "emu/Emu.h"
#include "emu/EmuDrive.h"
#include "machine/EmuMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace velmoran;
using namespace velmoran::test;

namespace {

constexpr uint32_t kTicks = 0x500; // where the guest counts, 0000:0500h

class X86HaltWaitTest : public ShippedMachineFixture {
protected:
    FakeEmuHost host;

    // The ticks the ROM Program counted in Frames frames on Machine.
    int Ticks(const std::string& machine, const std::string& program, int64_t frames) {
        EXPECT_NO_FATAL_FAILURE(Choose(host, VELMORAN_SOURCE_DIR "/runtime/", machine));
        EmuSettings.SyncPointsPerFrame = 49; // the desktop's default: a HLT ends each of 49 slices a frame
        EXPECT_TRUE(EmuDrives.GetDrive(dkROM, 0)->Load(VELMORAN_MACHINE_PROGRAMS + program + ".bin"));
        const tComputerRunResult result = Computer.RunLimited({.Frames = frames});
        EXPECT_TRUE(result.Started) << machine << " " << program;
        EXPECT_FALSE(result.Faulted) << machine << " " << program;
        const int ticks = PhisMemory.ReadByte(kTicks) | PhisMemory.ReadByte(kTicks + 1) << 8;
        TearDown();
        return ticks;
    }
};

TEST_F(X86HaltWaitTest, AGuestWaitingInHltGetsTheTicksAsOftenAsOneThatPolls) {
    const struct {
        const char* suffix;
        int64_t frames;
        int expected; // the ticks due in that emulated time
    } rates[] = {
        {"", 100, 36},    // two seconds at 18.2 Hz
        {"_1k", 10, 200}, // a fifth of a second at 1 kHz
    };
    for (const char* machine : {"x86-8086", "x86-286", "x86-386", "x86-486", "x86-p5"}) {
        for (const auto& rate : rates) {
            const int halted = Ticks(machine, std::string("x86_tickwait_halt") + rate.suffix, rate.frames);
            const int polled = Ticks(machine, std::string("x86_tickwait_busy") + rate.suffix, rate.frames);
            EXPECT_LE(std::abs(halted - polled), 1)
                << machine << rate.suffix << ": " << halted << " in HLT, " << polled << " polling";
            EXPECT_LE(std::abs(polled - rate.expected), 1) << machine << rate.suffix;
        }
    }
}

} // namespace
