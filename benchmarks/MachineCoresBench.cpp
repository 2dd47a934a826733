// Emulated speed of the Z80, i8080 and 6502 cores on the same guest program
// three ways, side by side in one process: the bare core in slices as the
// run loop hands them out, the core inside its shipped machine built by the
// machine's scripts and run by the computer's loop (synchronisation off, the
// desktop's 49 slices per frame), and, where the peers folder was found at
// configure time, a plain switch-dispatch C emulator of the same chip. Each
// row reports emulated MHz per second of the thread's processor time (so
// that a busy shared host does not blur the comparison); the rows run in
// rounds, and the program ends with the ratios that matter, taken within
// each round: machine over bare core, and bare core over the C emulator.

#include "cpu/i8080/CPU_I8080.h"
#include "cpu/m6502/CPU_M65.h"
#include "cpu/z80/CPU_Z80.h"
#include "emu/Emu.h"
#include "emu/EmuDrive.h"
#include "emu/EmuScript.h"
#include "machine/CPU_Common.h"
#include "machine/EmuHost.h"
#include "machine/EmuPerfCounter.h"
#include "support/BenchmarkRounds.h"
#include "support/CpuTestBus.h"
#include "support/StartEmulator.h"

#ifdef VELMORAN_SPEED_PEERS
extern "C" {
#include "i8080/i8080.h"
#include "z80/z80.h"
}
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmoran {
namespace {

using test::ThreadNanoseconds;
using test::ThreadSecondsSince;

// The desktop's default synchronisation: 49 slices per frame of 1/50 s.
constexpr int32_t kSlicesPerFrame = 49;

// One core's guest and the machine that runs it.
struct tGuest {
    const char* core;     // row name
    const char* config;   // runtime/Configs folder
    int32_t driveKind;    // where the machine finds the image
    const char* image;    // the assembled guest
    uint16_t loadAddress; // where it lives and starts
    uint32_t frequency;   // the machine's CPU clock
    int64_t frames;       // frames of 1/50 s one run takes
    int64_t Cycles() const { return frames * frequency / 50; }
};

const tGuest kZ80{"Z80", "cpm-z80", dkProgram, VELMORAN_Z80_WORK_IMAGE, 0x0100, 4'000'000, 5'000};
const tGuest kI8080{"i8080", "cpm-i8080", dkProgram, VELMORAN_I8080_WORK_IMAGE, 0x0100, 2'000'000, 10'000};
const tGuest kM6502{"6502", "m6502", dkROM, VELMORAN_M6502_WORK_IMAGE, 0x0400, 1'000'000, 10'000};

std::vector<uint8_t> ReadImage(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The run loop's clock for the machine rows: the host's steady clock, as the
// program uses, since the loop reads it every frame and the thread's
// processor time is a system call of about two microseconds on a virtual
// host (3-8 % of a frame of these guests, which the bare core never pays). The row is
// timed in the thread's processor time instead, from the loop's first
// reading (the machine is built by then) to the end of the run.
class tRunClock final : public tPerformanceCounter {
public:
    int64_t Frequency() const override { return 1'000'000'000; }
    int64_t Now() override {
        if (!started_) {
            started_ = true;
            threadStart_ = ThreadNanoseconds();
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
    }
    // Starts a run: the next reading notes the thread's processor time.
    void Arm() { started_ = false; }
    bool Started() const { return started_; }
    int64_t ThreadStart() const { return threadStart_; }

private:
    bool started_ = false;
    int64_t threadStart_ = 0;
};

void Report(benchmark::State& state, int64_t cycles, double seconds) {
    state.SetIterationTime(seconds);
    state.counters["MHz"] = static_cast<double>(cycles) / seconds / 1e6;
}

// ---- the bare core ----

// Runs Cycles in slices of a frame's share, carrying each slice's overrun
// as the run loop does.
void RunSlices(tCPUContext& cpu, int64_t cycles, int32_t slice) {
    for (int64_t budget = 0; cycles > 0;) {
        budget += slice;
        cpu.Execute(static_cast<int32_t>(budget));
        budget -= cpu.SliceCycles;
        cycles -= cpu.SliceCycles;
        cpu.SliceCycles = 0;
    }
}

template <class tState>
void BareCore(benchmark::State& state, const tGuest& guest, tState* (*create)(),
              void (*setPC)(tState&, uint16_t)) {
    static test::CpuTestBus bus;
    bus.ram.fill(0);
    const std::vector<uint8_t> image = ReadImage(guest.image);
    std::copy(image.begin(), image.end(), bus.ram.begin() + guest.loadAddress);
    tState& cpu = *create();
    bus.attach(cpu, true);
    cpu.Init();
    setPC(cpu, guest.loadAddress);
    const int32_t slice = static_cast<int32_t>(guest.frequency / 50 / kSlicesPerFrame);
    for (auto _ : state) {
        const int64_t start = ThreadNanoseconds();
        RunSlices(cpu, guest.Cycles(), slice);
        Report(state, guest.Cycles(), ThreadSecondsSince(start));
    }
}

// ---- the core inside its machine ----

void InMachine(benchmark::State& state, const tGuest& guest) {
    EmuSettings.SyncPointsPerFrame = kSlicesPerFrame;
    EmuSettings.Overclocking = 100;
    EmuSettings.PCConfig = guest.config;
    EmuFolders.CurrentConfig = EmuFolders.Configs + guest.config + "/";
    EmuDrives.ResetAll();
    if (!RunScriptFile(EmuFolders.CurrentConfig + "config", true, false)) {
        state.SkipWithError("the machine's config script failed");
        return;
    }
    tEmuDrive* drive = EmuDrives.GetDrive(guest.driveKind, 0);
    if (drive == nullptr || !drive->Load(guest.image)) {
        state.SkipWithError("the guest did not load into the drive");
        return;
    }
    drive->Latched = true;
    tRunClock clock;
    Computer.SetPerfCounter(&clock);
    for (auto _ : state) {
        clock.Arm();
        const tComputerRunResult result = Computer.RunLimited({.Frames = guest.frames});
        if (!result.Started || result.Faulted || !clock.Started()) {
            state.SkipWithError("the machine did not run");
            break;
        }
        // The loop's own time: building the machine before the loop is not
        // the core's speed.
        Report(state, result.Cycles, ThreadSecondsSince(clock.ThreadStart()));
    }
    Computer.SetPerfCounter(nullptr);
}

// ---- the C emulators ----

#ifdef VELMORAN_SPEED_PEERS
struct tPeerMemory {
    uint8_t ram[0x10000];
};
uint8_t PeerRead(void* memory, uint16_t address) { return static_cast<tPeerMemory*>(memory)->ram[address]; }
void PeerWrite(void* memory, uint16_t address, uint8_t value) {
    static_cast<tPeerMemory*>(memory)->ram[address] = value;
}

template <class tPeer>
void Peer(benchmark::State& state, const tGuest& guest, void (*init)(tPeer*), void (*step)(tPeer*)) {
    static tPeerMemory memory;
    std::fill(std::begin(memory.ram), std::end(memory.ram), 0);
    const std::vector<uint8_t> image = ReadImage(guest.image);
    std::copy(image.begin(), image.end(), memory.ram + guest.loadAddress);
    tPeer cpu;
    init(&cpu);
    cpu.read_byte = PeerRead;
    cpu.write_byte = PeerWrite;
    cpu.userdata = &memory;
    cpu.pc = guest.loadAddress;
    for (auto _ : state) {
        const int64_t start = ThreadNanoseconds();
        const unsigned long end = cpu.cyc + static_cast<unsigned long>(guest.Cycles());
        while (cpu.cyc < end) step(&cpu);
        Report(state, guest.Cycles(), ThreadSecondsSince(start));
    }
}
#endif

void SetZ80PC(tCPUZ80State&, uint16_t pc) { Z80_SetPC(pc); }
void SetI8080PC(tCPUI8080State& cpu, uint16_t pc) { cpu.PC = pc; }
void SetM65PC(tCPUM65State&, uint16_t pc) { M65_SetPC(pc); }

} // namespace
} // namespace velmoran

int main(int argc, char** argv) {
    using namespace velmoran;
    StartEmulator(VELMORAN_SOURCE_DIR "/runtime/");
    // Each core bare, inside its machine and against its C emulator.
    const std::vector<std::pair<std::string, std::function<void(benchmark::State&)>>> rows = {
        {"Z80/bare", [](benchmark::State& s) { BareCore(s, kZ80, Z80_CreateCore, SetZ80PC); }},
        {"Z80/machine", [](benchmark::State& s) { InMachine(s, kZ80); }},
#ifdef VELMORAN_SPEED_PEERS
        {"Z80/peer", [](benchmark::State& s) { Peer<::z80>(s, kZ80, z80_init, z80_step); }},
#endif
        {"i8080/bare", [](benchmark::State& s) { BareCore(s, kI8080, I8080_CreateCore, SetI8080PC); }},
        {"i8080/machine", [](benchmark::State& s) { InMachine(s, kI8080); }},
#ifdef VELMORAN_SPEED_PEERS
        {"i8080/peer", [](benchmark::State& s) { Peer<::i8080>(s, kI8080, i8080_init, i8080_step); }},
#endif
        {"6502/bare", [](benchmark::State& s) { BareCore(s, kM6502, M65_CreateCore, SetM65PC); }},
        {"6502/machine", [](benchmark::State& s) { InMachine(s, kM6502); }},
    };
    test::RegisterRounds(rows, "MHz", 11);
    // After the table, each core's ratios, taken within each round between
    // two runs made a second apart.
    return test::RunRounds(argc, argv, "MHz", [] {
        for (const tGuest* guest : {&kZ80, &kI8080, &kM6502}) {
            const std::string core = guest->core;
            test::PrintRoundRatio(core + ": machine / bare core", core + "/machine", core + "/bare");
            test::PrintRoundRatio(core + ": bare core / C emulator", core + "/bare", core + "/peer");
        }
    });
}
