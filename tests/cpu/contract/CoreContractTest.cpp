// The contract every core keeps with the framework, checked once over the
// Z80, i8080, 6502 and PDP-11: slice accounting and GetCycles, StopSlice from a
// handler, the debugger's read, saved states and fault reports. Each core
// supplies a few bytes of machine code for the forms the cases need.

#include "cpu/i8080/CPU_I8080.h"
#include "cpu/m6502/CPU_M65.h"
#include "cpu/pdp11/CPU_PDP.h"
#include "cpu/z80/CPU_Z80.h"
#include "support/CpuTestBus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmoran {
namespace {

using test::CpuTestBus;
using tCode = std::vector<uint8_t>;

// Checks the same promises over several cores by compile-time traits: a struct per core gives its
// machine code, cycle counts and ways to set registers, and the typed fixture runs each test body
// once for every struct in a list. SetUp wires the core to a test bus and places PC, Load writes
// the program into the bus's RAM, and Execute then runs slices over it. Handlers on the bus look
// at the core in the middle of an instruction. The fault structs inherit a core's traits and add
// what brings the fault about.
uint8_t Low(uint16_t value) { return static_cast<uint8_t>(value); }
uint8_t High(uint16_t value) { return static_cast<uint8_t>(value >> 8); }

struct Z80Core {
    static constexpr const char* kName = "Z80";
    using State = tCPUZ80State;
    static State& Create() { return *Z80_CreateCore(); }
    static void SetPC(State&, uint16_t pc) { Z80_SetPC(pc); }
    static tCode Nop() { return {0x00}; }
    static constexpr int kNopCycles = 4;
    // SliceCycles as Execute(0) leaves it.
    static constexpr int kIdleSliceCycles = 1;
    // The address goes low byte first: Store(0x4000) is 32 00 40.
    static tCode Store(uint16_t addr) { return {0x32, Low(addr), High(addr)}; } // LD (nn),A
    static constexpr int kStoreCycles = 13;
    static tCode Out(uint8_t port) { return {0xD3, port}; } // OUT (n),A
    static constexpr int kOutCycles = 11;
    // Gives registers values that differ by seed: 0x21 makes BC 0x2122 and IX 0x2123, 0x84 makes
    // them 0x8485 and 0x8486. The remainder keeps IM within 0 to 2.
    static void Scramble(State& cpu, uint8_t seed) {
        cpu.A = seed;
        cpu.BC.w = static_cast<uint16_t>(seed * 0x0101 + 1);
        cpu.IX.w = static_cast<uint16_t>(seed * 0x0101 + 2);
        cpu.IM = seed % 3;
        cpu.IFF1 = cpu.IFF2 = cpuTruth(seed & 1);
    }
};

struct I8080Core {
    static constexpr const char* kName = "I8080";
    using State = tCPUI8080State;
    static State& Create() { return *I8080_CreateCore(); }
    static void SetPC(State& cpu, uint16_t pc) { cpu.PC = pc; }
    static tCode Nop() { return {0x00}; }
    static constexpr int kNopCycles = 4;
    static constexpr int kIdleSliceCycles = 1;
    static tCode Store(uint16_t addr) { return {0x32, Low(addr), High(addr)}; } // STA nn
    static constexpr int kStoreCycles = 13;
    static tCode Out(uint8_t port) { return {0xD3, port}; } // OUT n
    static constexpr int kOutCycles = 10;
    static void Scramble(State& cpu, uint8_t seed) {
        cpu.A = seed;
        cpu.BC = static_cast<uint16_t>(seed * 0x0101 + 1);
        cpu.HL = static_cast<uint16_t>(seed * 0x0101 + 2);
        cpu.INTE = cpuTruth(seed & 1);
    }
};

// The 6502 has no port instructions, so there is no Out here and the struct stays out of
// PortCores.
struct M6502Core {
    static constexpr const char* kName = "M6502";
    using State = tCPUM65State;
    static State& Create() { return *M65_CreateCore(); }
    static void SetPC(State&, uint16_t pc) { M65_SetPC(pc); }
    static tCode Nop() { return {0xEA}; }
    static constexpr int kNopCycles = 2;
    static constexpr int kIdleSliceCycles = 1;
    static tCode Store(uint16_t addr) { return {0x8D, Low(addr), High(addr)}; } // STA abs
    static constexpr int kStoreCycles = 4;
    static void Scramble(State& cpu, uint8_t seed) {
        cpu.A = seed;
        cpu.X = static_cast<uint8_t>(seed + 1);
        cpu.Y = static_cast<uint8_t>(seed + 2);
        cpu.S = static_cast<uint8_t>(seed + 3);
        M65_SetP(seed);
    }
};

struct PDP11Core {
    static constexpr const char* kName = "PDP11";
    using State = tCPUPDPState;
    static State& Create() { return *PDP_CreateCore(); }
    static void SetPC(State&, uint16_t pc) { PDP_SetPC(pc); }
    // Instruction words are split into bytes, low one first: 000240 is 0240, 0, and the 110037 of
    // Store (0x901F) is 037 (0x1F), 0220 (0x90).
    static tCode Nop() { return {0240, 0}; } // NOP, 000240
    static constexpr int kNopCycles = 7;
    static constexpr int kIdleSliceCycles = 10;
    // MOVB R0,@#addr (110037): one byte written; the source's mode 0 costs nothing.
    static tCode Store(uint16_t addr) { return {037, 0220, Low(addr), High(addr)}; }
    static constexpr int kStoreCycles = 7;
    static void Scramble(State& cpu, uint8_t seed) {
        // R6 and R7 are the stack pointer and PC, so the loop stops before them; SetPC moves the
        // PC.
        for (int i = 0; i < 6; ++i) cpu.R[i] = static_cast<uint16_t>(seed * 0x0101 + i);
        PDP_SetPSW(seed);
    }
};

struct CoreName {
    // googletest calls this to name each instance, so results read CoreContract/Z80 instead of a
    // bare number.
    template <class Core>
    static std::string GetName(int) {
        return Core::kName;
    }
};

template <class Core>
class CoreContract : public ::testing::Test {
protected:
    // Even, as PDP-11 instructions require, and above the 6502's zero page and stack. M6502Fault's
    // JAM address and text depend on this value.
    static constexpr uint16_t kStart = 0x0200;
    static constexpr uint16_t kDevice = 0x4000; // a page with a write handler

    typename Core::State& cpu = Core::Create();
    CpuTestBus bus;

    // PC is set last, so that kStart stands whatever Init leaves there.
    void SetUp() override {
        bus.attach(cpu);
        cpu.Init();
        bus.pageFlags[kDevice >> kPageShift] |= pfWriteHandler;
        Core::SetPC(cpu, kStart);
    }

    // Lays out the pieces from kStart, followed by NOPs.
    void Load(std::initializer_list<tCode> pieces) {
        uint16_t at = kStart;
        for (const tCode& piece : pieces)
            for (uint8_t b : piece) bus.ram[at++] = b;
        // Room for the slices that use up their budget; those of 1000 cycles are cut short by
        // StopSlice or a fault.
        for (int i = 0; i < 64; ++i)
            for (uint8_t b : Core::Nop()) bus.ram[at++] = b;
    }

    std::vector<uint8_t> Saved() {
        // A null buffer asks for the size alone. The second call counts room down by what it
        // writes, so 0 means an exact fit. EXPECT is used because ASSERT needs a function
        // returning void.
        uint32_t size = 0;
        EXPECT_TRUE(cpu.SaveState(nullptr, size));
        std::vector<uint8_t> buffer(size);
        uint32_t room = size;
        EXPECT_TRUE(cpu.SaveState(buffer.data(), room));
        EXPECT_EQ(room, 0u);
        return buffer;
    }
};

using AllCores = ::testing::Types<Z80Core, I8080Core, M6502Core, PDP11Core>;
TYPED_TEST_SUITE(CoreContract, AllCores, CoreName);

TYPED_TEST(CoreContract, CyclesBetweenSlicesAndAfterSteps) {
    auto& cpu = this->cpu;
    constexpr int nop = TypeParam::kNopCycles;
    this->Load({});
    EXPECT_EQ(cpu.GetCycles(), 0);

    cpu.Execute(3 * nop);
    EXPECT_EQ(cpu.SliceCycles, 3 * nop);
    EXPECT_EQ(cpu.TotalCycles, 3 * nop);
    EXPECT_EQ(cpu.GetCycles(), 3 * nop) << "a finished slice counts once, though SliceCycles still holds it";
    cpu.SliceCycles = 0; // as the run loop takes it
    EXPECT_EQ(cpu.GetCycles(), 3 * nop);

    // A budget of 1 still runs a whole instruction, so each step adds 4 on the Z80. Nothing clears
    // SliceCycles between the steps, yet it reads one NOP: Execute starts it afresh.
    for (int step = 1; step <= 2; ++step) {
        cpu.Execute(1);
        EXPECT_EQ(cpu.SliceCycles, nop) << "step " << step;
        EXPECT_EQ(cpu.TotalCycles, (3 + step) * nop) << "step " << step;
        EXPECT_EQ(cpu.GetCycles(), (3 + step) * nop) << "step " << step;
    }

    cpu.Execute(0);
    EXPECT_EQ(cpu.SliceCycles, TypeParam::kIdleSliceCycles)
        << "an empty slice still shows the run loop progress";
    // Compared with TotalCycles and not with a number, which leaves open whether idle cycles enter
    // the total.
    EXPECT_EQ(cpu.GetCycles(), cpu.TotalCycles);
}

// Inside a handler the running instruction counts with its base cycles.
TYPED_TEST(CoreContract, CyclesInsideAHandlerCountTheRunningInstruction) {
    auto& cpu = this->cpu;
    constexpr int nop = TypeParam::kNopCycles;
    this->Load({TypeParam::Nop(), TypeParam::Nop(), TypeParam::Store(this->kDevice)});
    // On the Z80 the budget is 5: one NOP leaves 1 cycle, so the second runs as well and the slice
    // ends at 8, before the store.
    cpu.Execute(nop + 1); // a finished slice before: the two NOPs, short of the store
    const int64_t before = cpu.TotalCycles;
    ASSERT_EQ(before, 2 * nop);
    TypeParam::SetPC(cpu, this->kStart);
    std::vector<int64_t> seen;
    this->bus.onWrite = [&](uint32_t, uint8_t) { seen.push_back(cpu.GetCycles()); };
    // On the Z80 the budget is 8 + 13 + 12 = 33 and the handler must see 8 + 8 + 13 = 29. Neither
    // the earlier slice's 8, counted twice, nor the 12 cycles still to run may slip in.
    cpu.Execute(2 * nop + TypeParam::kStoreCycles + 3 * nop);
    EXPECT_EQ(seen, (std::vector<int64_t>{before + 2 * nop + TypeParam::kStoreCycles}));
    EXPECT_EQ(cpu.GetCycles(), cpu.TotalCycles);
}

TYPED_TEST(CoreContract, StopSliceFromAMemoryHandlerEndsAfterThatInstruction) {
    auto& cpu = this->cpu;
    constexpr int nop = TypeParam::kNopCycles;
    const tCode store = TypeParam::Store(this->kDevice);
    // StopSlice answers the address after the running instruction: 0x0204 on the Z80 with 1 + 3
    // bytes, 0x0206 on the PDP-11 with 2 + 4.
    const int64_t after = this->kStart + static_cast<int64_t>(TypeParam::Nop().size() + store.size());
    this->Load({TypeParam::Nop(), store});
    this->bus.onWrite = [&](uint32_t, uint8_t) { EXPECT_EQ(cpu.StopSlice(), after); };
    cpu.Execute(1000);
    EXPECT_EQ(cpu.GetPC(), after);
    EXPECT_EQ(cpu.SliceCycles, nop + TypeParam::kStoreCycles);
    EXPECT_EQ(cpu.TotalCycles, nop + TypeParam::kStoreCycles);
    EXPECT_EQ(cpu.GetCycles(), nop + TypeParam::kStoreCycles);
    EXPECT_EQ(cpu.Budget, 0);
    EXPECT_EQ(cpu.Remaining, 0);

    EXPECT_EQ(cpu.StopSlice(), cpu.GetPC()) << "outside a slice StopSlice only answers PC";
    EXPECT_EQ(cpu.GetCycles(), nop + TypeParam::kStoreCycles);
}

TYPED_TEST(CoreContract, DebugReadRaisesTheDebugFlagAndChangesNothing) {
    auto& cpu = this->cpu;
    this->Load({TypeParam::Nop()});
    this->bus.ram[0x1234] = 0x5A;
    const std::vector<uint8_t> before = this->Saved();
    const int callbacks = this->bus.byteCallbacks;
    uint8_t value = 0;
    // Translation brings 0x11234 down to 0x1234; untranslated, the same address is refused and
    // value becomes 0xFF.
    EXPECT_TRUE(cpu.DebugReadByte(0x11234, value, true)) << "translated into the address space";
    EXPECT_EQ(value, 0x5A);
    EXPECT_EQ(this->bus.readExLog, (std::vector<bool>{true}));
    EXPECT_FALSE(cpu.DebugReadByte(0x11234, value, false)) << "beyond RAM untranslated";
    EXPECT_EQ(value, 0xFF);
    EXPECT_EQ(this->bus.byteCallbacks, callbacks) << "no CPU access";
    EXPECT_EQ(this->Saved(), before);
    EXPECT_EQ(cpu.GetCycles(), 0);
}

TYPED_TEST(CoreContract, SavedStateRoundTripsAndAShortBufferChangesNothing) {
    auto& cpu = this->cpu;
    this->Load({});
    TypeParam::Scramble(cpu, 0x21);
    // One NOP moves PC off kStart, which the PC check after the load relies on.
    cpu.Execute(1);
    const std::vector<uint8_t> first = this->Saved();
    ASSERT_GT(first.size(), 1u);

    TypeParam::Scramble(cpu, 0x84);
    TypeParam::SetPC(cpu, 0x0300);
    const std::vector<uint8_t> second = this->Saved();
    ASSERT_NE(first, second);
    // Every length short of the full one is tried, so LoadState may not change the core before it
    // knows that the whole state is there.
    for (uint32_t length = 0; length < first.size(); ++length) {
        uint32_t left = length;
        EXPECT_FALSE(cpu.LoadState(first.data(), left)) << length << " bytes";
        EXPECT_EQ(this->Saved(), second) << length << " bytes";
    }
    std::vector<uint8_t> foreign = first;
    foreign[0] ^= 0xFF;
    uint32_t left = static_cast<uint32_t>(foreign.size());
    EXPECT_FALSE(cpu.LoadState(foreign.data(), left)) << "another version";
    EXPECT_EQ(this->Saved(), second);

    left = static_cast<uint32_t>(first.size());
    ASSERT_TRUE(cpu.LoadState(first.data(), left));
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(this->Saved(), first);
    EXPECT_EQ(cpu.GetPC(), this->kStart + static_cast<int64_t>(TypeParam::Nop().size()));

    uint32_t room = static_cast<uint32_t>(first.size() - 1);
    // The buffer has the full size although room claims one byte less, so a save that ignored room
    // would still write inside it.
    std::vector<uint8_t> small(first.size());
    EXPECT_FALSE(cpu.SaveState(small.data(), room)) << "a save that does not fit";
}

// --- Cores with I/O ports ----------------------------------------------------------------------

template <class Core>
using PortContract = CoreContract<Core>;
using PortCores = ::testing::Types<Z80Core, I8080Core>;
// PortContract is the same fixture under another name, which gives the port tests their own list
// of cores; the suite CoreContract is already bound to AllCores.
TYPED_TEST_SUITE(PortContract, PortCores, CoreName);

TYPED_TEST(PortContract, StopSliceFromAPortHandlerEndsAfterThatOut) {
    auto& cpu = this->cpu;
    constexpr int nop = TypeParam::kNopCycles;
    this->Load({TypeParam::Nop(), TypeParam::Out(0x10)});
    int64_t seen = -1;
    this->bus.onPortWrite = [&](uint32_t, uint8_t) {
        seen = cpu.GetCycles();
        cpu.StopSlice();
    };
    cpu.Execute(1000);
    // The OUT counts in full while its handler runs: 4 + 11 = 15 on the Z80, 4 + 10 = 14 on the
    // i8080.
    EXPECT_EQ(seen, nop + TypeParam::kOutCycles);
    EXPECT_EQ(cpu.GetPC(), this->kStart + 3);
    EXPECT_EQ(cpu.SliceCycles, nop + TypeParam::kOutCycles);
    EXPECT_EQ(cpu.GetCycles(), nop + TypeParam::kOutCycles);
}

// --- Faults ------------------------------------------------------------------------------------

// Each core's fault: what arranges it, where PC stays, what the slice ran.
struct Z80Fault : Z80Core {
    // In mode 0 the interrupting device puts an instruction on the bus. Interrupts have to be
    // enabled, or the request would not be accepted.
    static void Arrange(State& cpu, CpuTestBus& bus) {
        cpu.IM = 0;
        cpu.IFF1 = cpu.IFF2 = kCpuTrue;
        bus.pendingVector = 0;
        bus.pendingAddress = 0x00; // NOP on the bus: no restart
        cpu.IRQCheck = kCpuTrue;
    }
    static constexpr const char* kText = "IMR0 can not be processed!";
    static constexpr uint16_t kFaultOffset = 0; // the interrupt comes before any instruction
    static constexpr int kSliceCycles = 1;      // nothing ran
};

struct M6502Fault : M6502Core {
    static void Arrange(State&, CpuTestBus& bus) { bus.load(0x0201, {0x02}); } // JAM after a NOP
    static constexpr const char* kText = "M6502 halted: JAM opcode $02 at $0201";
    static constexpr uint16_t kFaultOffset = 1;
    static constexpr int kSliceCycles = 2 + 2;
};

template <class Core>
using FaultContract = CoreContract<Core>;
using FaultCores = ::testing::Types<Z80Fault, M6502Fault>;
TYPED_TEST_SUITE(FaultContract, FaultCores, CoreName);

TYPED_TEST(FaultContract, FaultIsRaisedAndEndsTheSlice) {
    auto& cpu = this->cpu;
    this->Load({TypeParam::Nop()});
    // Has to follow Load, because M6502Fault writes its JAM over the second NOP, at 0x0201.
    TypeParam::Arrange(cpu, this->bus);
    cpu.Execute(1000);
    ASSERT_TRUE(cpuHasFault(cpu));
    EXPECT_EQ(std::string(cpu.FaultText), TypeParam::kText);
    EXPECT_EQ(cpu.GetPC(), this->kStart + TypeParam::kFaultOffset) << "PC stays on the fault";
    EXPECT_EQ(cpu.SliceCycles, TypeParam::kSliceCycles) << "the slice ended at the fault";
    EXPECT_EQ(cpu.GetCycles(), cpu.TotalCycles);
    cpuClearFault(cpu);
    EXPECT_FALSE(cpuHasFault(cpu));
}

} // namespace
} // namespace velmoran
