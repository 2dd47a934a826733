/*
 * Checks the timing of an 8254 counter against a clock that moves when a test sets it. A typical
 * test programs a counter, jumps the clock to a chosen tick, then looks at OUT, the latched count
 * or the number of interrupt requests. Nothing runs between two looks, so the counter has to work
 * out from the elapsed ticks what happened meanwhile. Requests gather in the counter's own count,
 * and the delivery tests bind a line that takes them from there. Loops over cases mostly let the
 * clock run on, which is why their ticks are relative to a start taken after programming.
 */
#include "chips/TIMER_I8253.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

using namespace velmoran;

namespace {

// Time stands still between assignments to ticks, so the tests can name the exact tick of an edge.
// Both fields are public because one test also changes the nominal frequency in mid-run.
struct FakeClock : tEmuClock {
    int64_t ticks = 0;
    int64_t nominal = 1'000'000;

    int64_t GetEmuTicks() const override { return ticks; }
    int64_t GetNominalFrequency() const override { return nominal; }
};

// The bus's SetIRQ as the timer sees it: takes up to `room` requests.
struct FakeLine {
    bool installed = true;
    // The default is too large to be reached, so a line accepts everything unless a test lowers
    // it.
    uint32_t room = std::numeric_limits<uint32_t>::max();
    std::vector<int32_t> raised;

    bool SetIRQ(int32_t line, bool level, bool& accepted) {
        // Two answers come back: the return value says whether a handler is there at all, and
        // accepted whether this request was taken. A full line therefore returns true with
        // accepted false.
        accepted = installed && level && raised.size() < room;
        if (accepted) raised.push_back(line);
        return installed;
    }
    // The binding refers to this object, so the line must still exist whenever a counter delivers
    // to it.
    tIRQLine Bind() { return tIRQLine::bind<&FakeLine::SetIRQ>(this); }
};

// One counter, clocked at the nominal frequency unless a test says otherwise,
// so that one tick is one count.
struct TimerTest : ::testing::Test {
    FakeClock clock;
    tTimer_i8254_Channel channel{clock};

    // The gate is high and the output enabled, so counting and requests work without further
    // setup. No line is bound, so requests stay pending where PollIRQCount can show them.
    void SetUp() override {
        channel.SetFreq(1'000'000);
        channel.SetGate(true);
        channel.SetOutputEnabled(true);
        channel.SetIRQIndex(0);
    }
    // Sets a mode and writes its count. Setting a mode may raise OUT, which
    // is a request of its own; the tests start counting after it.
    void Program(uint8_t control, std::initializer_list<uint8_t> count) {
        channel.WriteControl(control);
        for (uint8_t byte : count) channel.WriteData(byte);
        channel.SetIRQCount(0);
    }
    void At(int64_t tick) { clock.ticks = tick; }
    // Latches and reads a count written LSB then MSB.
    uint16_t LatchedCount() {
        // Access bits of 00 make this a latch command for counter 0: it freezes the reading and
        // leaves the programmed mode and access alone.
        channel.WriteControl(0x00);
        // The low byte gets a statement of its own because C++ does not fix the order in which the
        // operands of | are evaluated, and two reads in one expression could swap the bytes.
        const uint8_t low = channel.ReadData();
        return static_cast<uint16_t>(low | channel.ReadData() << 8);
    }
};

} // namespace

TEST_F(TimerTest, PCTickIsSixtyFiveThousandFiveHundredThirtySixInputClocks) {
    tTimer_i8254_Channel counter1{clock}, counter2{clock};
    tChannels_i8254 chip;
    chip.SetChannels(&channel, &counter1, &counter2);
    channel.SetFreq(1'193'182);
    // The top two bits of a control byte name the counter. In 0x36 they are 00, so the chip passes
    // it to channel, which is then loaded directly.
    chip.SetMode(0x36);
    channel.WriteData(0x00);
    channel.WriteData(0x00);
    // Setting the mode may already have raised a request, so the later checks are relative to this
    // number.
    const uint32_t atStart = channel.PollIRQCount();

    At(27'462); // half way: 32,767.2 clocks gone
    // A clock that has only partly passed does not count: 65,536 less 32,767 whole clocks is
    // 32,769.
    EXPECT_EQ(LatchedCount(), 32'769);
    At(54'925); // 65,535.5 clocks
    EXPECT_EQ(channel.PollIRQCount(), atStart);
    // 54,926 ticks are about 65,536.7 input clocks, so this is the first tick after the period's
    // end.
    At(54'926);
    EXPECT_EQ(channel.PollIRQCount(), atStart + 1);
    At(1'000'000); // 18.2 periods in one emulated second
    EXPECT_EQ(channel.PollIRQCount(), atStart + 18);
}

TEST_F(TimerTest, CountZeroMeansTheFullRange) {
    struct Case {
        uint8_t control;
        int64_t clocks;
    };
    // Bit 0 of the control byte selects BCD, where four decimal digits give a range of 10,000
    // instead of 65,536. The mode is 0 in both cases.
    for (const Case c : {Case{0x30, 65'536}, Case{0x31, 10'000}}) {
        Program(c.control, {0x00, 0x00});
        // The second case starts at tick 65,536, where the first one left the clock.
        const int64_t start = clock.ticks;
        At(start + c.clocks - 1);
        EXPECT_EQ(channel.PollIRQCount(), 0u) << std::hex << int(c.control);
        EXPECT_EQ(LatchedCount(), 1) << std::hex << int(c.control);
        At(start + c.clocks);
        EXPECT_EQ(channel.PollIRQCount(), 1u) << std::hex << int(c.control);
    }
}

TEST_F(TimerTest, InterruptOnTerminalCountFiresWhenTheCountRunsOut) {
    // Two input clocks pass per tick, so a count of 100 lasts 50 ticks, and at tick 49 there are
    // 100 - 98 = 2 left.
    channel.SetFreq(2'000'000);
    Program(0x30, {100, 0});
    EXPECT_FALSE(channel.GetOut());
    At(49);
    EXPECT_FALSE(channel.GetOut());
    EXPECT_EQ(LatchedCount(), 2);
    EXPECT_EQ(channel.PollIRQCount(), 0u);
    At(50);
    EXPECT_TRUE(channel.GetOut());
    EXPECT_EQ(channel.PollIRQCount(), 1u);
    At(5'000);
    EXPECT_TRUE(channel.GetOut());
    // The reading rests at zero once the count has run out.
    EXPECT_EQ(LatchedCount(), 0);
    EXPECT_EQ(channel.PollIRQCount(), 1u) << "OUT stays high: one interrupt only";
}

TEST_F(TimerTest, HalfWrittenCountHoldsModeZero) {
    Program(0x30, {100, 0});
    At(20);
    channel.WriteData(50); // LSB of a new count
    At(70);
    // Counting stopped at tick 20 with 100 - 20 = 80 left, and 50 more ticks change nothing.
    // Latching here also checks that reading does not disturb the half-finished write.
    EXPECT_EQ(LatchedCount(), 80);
    EXPECT_FALSE(channel.GetOut());
    channel.WriteData(0); // MSB: the count 50 starts now
    At(119);
    EXPECT_FALSE(channel.GetOut());
    // The full count was in place at tick 70, so 50 clocks end at 120.
    At(120);
    EXPECT_TRUE(channel.GetOut());
}

TEST_F(TimerTest, LowGateHoldsTheCountWithoutLosingTime) {
    Program(0x30, {100, 0});
    At(30);
    channel.SetGate(false);
    At(500);
    // 30 clocks ran before the gate fell, and the 470 ticks with the gate low take nothing off the
    // remaining 70.
    EXPECT_EQ(LatchedCount(), 70);
    channel.SetGate(true);
    At(569);
    EXPECT_FALSE(channel.GetOut());
    // The remaining 70 clocks start when the gate rises at 500. Restarting the whole count would
    // have ended at 600.
    At(570);
    EXPECT_TRUE(channel.GetOut());
}

TEST_F(TimerTest, RateGeneratorNeverShowsZeroAndPulsesOncePerPeriod) {
    Program(0x34, {4, 0});
    const uint16_t counts[] = {4, 3, 2, 1, 4, 3, 2, 1, 4};
    for (int64_t tick = 0; tick < 9; ++tick) {
        At(tick);
        EXPECT_EQ(LatchedCount(), counts[tick]) << "tick " << tick;
        // OUT is low during the one clock in which the count is 1, and rises with the reload. That
        // rising edge is the request, so requests appear at ticks 4 and 8, which is tick / 4.
        EXPECT_EQ(channel.GetOut(), counts[tick] != 1) << "tick " << tick;
        EXPECT_EQ(channel.PollIRQCount(), static_cast<uint32_t>(tick / 4)) << "tick " << tick;
    }
}

TEST_F(TimerTest, SquareWaveIsHighForTheLargerHalf) {
    struct Case {
        uint8_t count;
        const char* wave; // OUT over two periods, one character per input clock
    };
    // An even count splits equally. An odd one gives the extra clock to the high part: 5 is 3 high
    // and 2 low.
    for (const Case c : {Case{4, "HHLLHHLL"}, Case{5, "HHHLLHHHLL"}}) {
        Program(0x36, {c.count, 0});
        const int64_t start = clock.ticks;
        // The loop ends at the string's terminating zero, so the length of the wave sets the
        // number of clocks checked.
        for (int64_t i = 0; c.wave[i]; ++i) {
            At(start + i);
            EXPECT_EQ(channel.GetOut(), c.wave[i] == 'H') << "count " << int(c.count) << " clock " << i;
        }
    }
}

TEST_F(TimerTest, EveryPeriodCountsEvenWhenManyPassBetweenLooks) {
    for (uint8_t control : {0x34, 0x36}) {
        Program(control, {10, 0});
        const int64_t start = clock.ticks;
        // One jump passes 1,000 period ends and stops 3 clocks into the next period. Counting a
        // single edge per look would give 1 here.
        At(start + 10 * 1'000 + 3);
        EXPECT_EQ(channel.PollIRQCount(), 1'000u) << std::hex << int(control);
        At(start + 10 * 1'001);
        EXPECT_EQ(channel.PollIRQCount(), 1'001u) << std::hex << int(control);
    }
}

TEST_F(TimerTest, NewCountInRateGeneratorTakesOverAtTheEndOfThePeriod) {
    Program(0x34, {10, 0});
    At(3);
    // Written 3 clocks into a period of 10, the new count has to wait: the old one still reads 1
    // at tick 9.
    channel.WriteData(4);
    channel.WriteData(0);
    At(9);
    EXPECT_EQ(LatchedCount(), 1);
    At(12); // the new count took over at 10, between two looks
    // Two clocks into the new period of 4 leaves 4 - 2 = 2. The requests fall at 10 and 14.
    EXPECT_EQ(LatchedCount(), 2);
    EXPECT_EQ(channel.PollIRQCount(), 1u);
    At(14);
    EXPECT_EQ(LatchedCount(), 4);
    EXPECT_EQ(channel.PollIRQCount(), 2u);
}

TEST_F(TimerTest, GateInRateGeneratorForcesOutHighAndRestartsOnRising) {
    Program(0x34, {10, 0});
    // The last clock of the period, where the count is 1 and OUT is low. The gate must fall here,
    // since forcing OUT high is an edge only when it was low.
    At(9);
    EXPECT_FALSE(channel.GetOut());
    channel.SetGate(false);
    EXPECT_TRUE(channel.GetOut());
    At(100);
    EXPECT_EQ(LatchedCount(), 1) << "held while the gate is low";
    EXPECT_EQ(channel.PollIRQCount(), 1u) << "forcing OUT high is a rising edge";
    // The rising gate reloads the count instead of resuming from 1, so the next period runs from
    // 100 to 110.
    channel.SetGate(true);
    EXPECT_EQ(LatchedCount(), 10);
    At(109);
    EXPECT_EQ(channel.PollIRQCount(), 1u);
    At(110);
    EXPECT_EQ(channel.PollIRQCount(), 2u);
}

TEST_F(TimerTest, OneShotStartsOnTheGatesRisingEdge) {
    // The gate goes low first because this mode starts on a rising edge, and a gate that is
    // already high could not give one.
    channel.SetGate(false);
    Program(0x32, {10, 0});
    At(5);
    EXPECT_TRUE(channel.GetOut());
    channel.SetGate(true);
    EXPECT_FALSE(channel.GetOut());
    At(14);
    EXPECT_FALSE(channel.GetOut());
    // Triggered at 5, OUT stays low for 10 clocks and rises at 15.
    At(15);
    EXPECT_TRUE(channel.GetOut());
    EXPECT_EQ(channel.PollIRQCount(), 1u);
    // The shot is over, so this changes nothing by itself. It makes the next SetGate(true) an
    // edge, which starts another 10 clocks, from 20 to 30.
    channel.SetGate(false);
    At(20);
    channel.SetGate(true); // retriggered
    At(29);
    EXPECT_FALSE(channel.GetOut());
    At(30);
    EXPECT_EQ(channel.PollIRQCount(), 2u);
}

TEST_F(TimerTest, StrobeIsOneClockAndItsInterruptIsNeverLost) {
    Program(0x38, {10, 0}); // mode 4
    At(9);
    EXPECT_TRUE(channel.GetOut());
    At(10);
    EXPECT_FALSE(channel.GetOut());
    At(11);
    EXPECT_TRUE(channel.GetOut());
    // The request comes with the end of the strobe, when OUT returns high at tick 11.
    EXPECT_EQ(channel.PollIRQCount(), 1u);

    // Loaded at tick 11, the count runs out at 21 and OUT is high again at 22, long before the
    // next look at 500.
    Program(0x38, {10, 0});
    At(500); // no look fell inside the strobe
    EXPECT_EQ(channel.PollIRQCount(), 1u);

    channel.SetGate(false);
    Program(0x3A, {10, 0}); // mode 5 waits for the gate
    At(600);
    EXPECT_EQ(channel.PollIRQCount(), 0u);
    channel.SetGate(true);
    // Triggered at 600, the strobe begins at 610 and ends at 611.
    At(611);
    EXPECT_EQ(channel.PollIRQCount(), 1u);
}

TEST_F(TimerTest, ReadBackLatchesStatusAndCount) {
    tTimer_i8254_Channel counter1{clock}, counter2{clock};
    tChannels_i8254 chip;
    chip.SetChannels(&channel, &counter1, &counter2);
    struct Case {
        uint8_t command;
        std::vector<uint8_t> reads; // latched at count 4200 ($1068), read at 4100 ($1004)
    };
    // In a read-back command bit 5 clear latches the count, bit 4 clear latches the status, and
    // bit 1 selects counter 0. For example 0xE2 has bit 5 set, so the count is read live. The
    // status 0x30 is the control byte with OUT, bit 7, still low.
    const Case cases[] = {
        {0xC2, {0x30, 0x68, 0x10, 0x04, 0x10}}, // status, then the latched count, then live
        {0xE2, {0x30, 0x04, 0x10}},             // status only
        {0xD2, {0x68, 0x10, 0x04, 0x10}},       // count only
        {0xC4, {0x04, 0x10}},                   // counter 1 only: counter 0 reads live
    };
    for (const Case& c : cases) {
        const int64_t start = clock.ticks;
        Program(0x30, {0x88, 0x13}); // 5000
        At(start + 800);
        chip.SetMode(c.command);
        chip.SetMode(c.command); // ignored while a latch is unread
        At(start + 900);
        std::vector<uint8_t> reads;
        for (size_t i = 0; i < c.reads.size(); ++i) reads.push_back(channel.ReadData());
        EXPECT_EQ(reads, c.reads) << std::hex << int(c.command);
    }
}

TEST_F(TimerTest, StatusShowsOutAndNullCount) {
    channel.WriteControl(0x34);
    channel.WriteControl(0xE2);
    // 0xF4 is OUT (0x80) and null count (0x40) on top of the control byte 0x34. Loading both bytes
    // clears the null count bit and leaves 0xB4.
    EXPECT_EQ(channel.ReadData(), 0xF4) << "OUT high, no count yet";
    channel.WriteData(4);
    channel.WriteData(0);
    channel.WriteControl(0xE2);
    EXPECT_EQ(channel.ReadData(), 0xB4);
}

TEST_F(TimerTest, CountLatchFreezesTheReadUntilBothBytesAreRead) {
    Program(0x30, {0x00, 0x10}); // 4096
    At(16);
    channel.WriteControl(0x00);
    At(1000);
    channel.WriteControl(0x00); // ignored: the first latch is unread
    // 4096 - 16 = 4080, or $0FF0. A latch taken at tick 1000 would have given 3096, or $0C18.
    EXPECT_EQ(channel.ReadData(), 0xF0);
    At(2000);
    EXPECT_EQ(channel.ReadData(), 0x0F);
    // With both bytes read the latch is free again, so this one takes the count at tick 2000: 4096
    // - 2000.
    EXPECT_EQ(LatchedCount(), 2096);
}

TEST_F(TimerTest, SingleByteAccessModes) {
    struct Case {
        uint8_t control;
        uint8_t written;
        uint8_t readAfterTen;
    };
    const Case cases[] = {
        {0x10, 100, 90},    // LSB only
        {0x20, 2, 0x01},    // MSB only: 512 - 10 = $1F6
        {0x11, 0x25, 0x15}, // LSB only, BCD
    };
    for (const Case& c : cases) {
        const int64_t start = clock.ticks;
        Program(c.control, {c.written});
        At(start + 10);
        // One read is the whole answer in these modes, which is why LatchedCount, with its two
        // reads, is not used here.
        EXPECT_EQ(channel.ReadData(), c.readAfterTen) << std::hex << int(c.control);
    }
}

TEST_F(TimerTest, BCDCountHeldByALowGateReadsBackAsWritten) {
    channel.SetGate(false);
    Program(0x11, {0x25});
    At(100);
    EXPECT_EQ(channel.ReadData(), 0x25);
    // Counting begins at tick 100, so 10 clocks later decimal 25 has become 15 and reads as 0x15.
    channel.SetGate(true);
    At(110);
    EXPECT_EQ(channel.ReadData(), 0x15);
}

TEST_F(TimerTest, ControlReadsBackAndModesSixAndSevenAreTwoAndThree) {
    Program(0x3C, {4, 0}); // mode 6
    // Mode bits 110 count as 010, yet the control byte is kept as it was written.
    EXPECT_EQ(channel.GetControl(), 0x3C);
    At(3);
    EXPECT_FALSE(channel.GetOut());
    At(4);
    EXPECT_EQ(channel.PollIRQCount(), 1u);
}

// Modes 2 and 3 are high from the control word on: neither the load nor the
// reload when the run fixes the time base is an edge, so the first request
// ends the first period.
TEST_F(TimerTest, PeriodicModesRequestFirstAtTheEndOfTheFirstPeriod) {
    for (const uint8_t control : {0x34, 0x36}) {
        clock.nominal = 0; // the computer fixes its frequency only when the run starts
        clock.ticks = 123'456;
        channel.Reset();
        channel.SetOutputEnabled(true);
        channel.WriteControl(control);
        EXPECT_TRUE(channel.GetOut()) << std::hex << int(control);
        channel.WriteData(10);
        channel.WriteData(0);
        // Program is not used here because it clears the count and would hide a request raised by
        // the mode or the load.
        EXPECT_EQ(channel.PollIRQCount(), 0u) << std::hex << int(control);
        clock.nominal = 1'000'000;
        // The clock goes back from 123,456 to 0. The period must start at this first look with a
        // known frequency, not at the tick of the load.
        At(0);
        EXPECT_TRUE(channel.GetOut()) << std::hex << int(control);
        At(9);
        EXPECT_EQ(channel.PollIRQCount(), 0u) << std::hex << int(control);
        At(10);
        EXPECT_EQ(channel.PollIRQCount(), 1u) << std::hex << int(control);
        At(1'000);
        EXPECT_EQ(channel.PollIRQCount(), 100u) << std::hex << int(control);
    }
}

TEST_F(TimerTest, InputClockChangeAppliesFromTheNextLoad) {
    Program(0x30, {100, 0});
    // The count already loaded keeps its rate. At the new one it would have ended at tick 50.
    channel.SetFreq(2'000'000);
    At(99);
    EXPECT_FALSE(channel.GetOut());
    Program(0x30, {100, 0});
    // Loaded again at tick 99, the 100 clocks now take 50 ticks and end at 149.
    At(148);
    EXPECT_FALSE(channel.GetOut());
    At(149);
    EXPECT_TRUE(channel.GetOut());
}

TEST_F(TimerTest, StoppedInputClockFreezesTheCounter) {
    // The frequency is set before the load because a load is what picks it up.
    channel.SetFreq(0);
    Program(0x34, {10, 0});
    At(1'000'000);
    EXPECT_EQ(LatchedCount(), 10);
    EXPECT_EQ(channel.PollIRQCount(), 0u);
}

TEST_F(TimerTest, RequestsNeedAnOutputSwitchAndALine) {
    channel.SetOutputEnabled(false);
    Program(0x34, {10, 0});
    At(100);
    EXPECT_EQ(channel.PollIRQCount(), 0u);
    // The ten periods that passed with the output off are lost, not postponed: tick 200 shows just
    // the ten since 100.
    channel.SetOutputEnabled(true);
    At(200);
    EXPECT_EQ(channel.PollIRQCount(), 10u);
    channel.SetIRQIndex(-1);
    EXPECT_EQ(channel.GetIRQCount(), 0u);
    channel.SetIRQIndex(0);
    EXPECT_EQ(channel.GetIRQCount(), 0u) << "the count was cleared, not hidden";
    // The low byte, 0xFF, is taken as signed and gives -1, the index that stands for no line.
    channel.SetIRQIndex(0x1FF);
    EXPECT_EQ(channel.GetIRQIndex(), -1) << "only the low byte is kept";
}

TEST_F(TimerTest, DeliveryStopsAtTheFirstRefusalAndHalvesTheBacklog) {
    struct Case {
        bool installed;
        uint32_t room;
        uint32_t pending;
        uint32_t left;
    };
    // With room for 16 of 20, four remain and are halved to 2. A single one left stays 1, so
    // halving does not drop the last request. With no handler nothing is delivered and 20 becomes
    // 10.
    const Case cases[] = {
        {true, 1000, 20, 0},
        {true, 16, 20, 2},
        {true, 19, 20, 1},
        {false, 0, 20, 10},
    };
    for (const Case& c : cases) {
        FakeLine line;
        line.installed = c.installed;
        line.room = c.room;
        channel.SetIRQLine(line.Bind());
        channel.SetIRQIndex(5);
        channel.SetIRQCount(c.pending);
        channel.UpdateState();
        EXPECT_EQ(channel.GetIRQCount(), c.left) << c.room;
        // As many entries as the line could take, all carrying the index 5.
        EXPECT_EQ(line.raised, std::vector<int32_t>(std::min(c.room, c.pending), 5));
    }
}

TEST(TimerChip, EventDeliversEachCounterToItsLineInOrder) {
    FakeClock clock;
    FakeLine line;
    tTimer_i8254_Channel counter0{clock}, counter1{clock}, counter2{clock};
    tTimer_i8254_Channel* counters[] = {&counter0, &counter1, &counter2};
    tChannels_i8254 chip;
    chip.SetChannels(&counter0, &counter1, &counter2);
    for (int i = 0; i < 3; ++i) {
        counters[i]->SetIRQLine(line.Bind());
        counters[i]->SetIRQIndex(i * 4);
        counters[i]->SetFreq(1'000'000);
        counters[i]->SetGate(true);
        counters[i]->SetOutputEnabled(true);
        // Shifting i into the top two bits gives 0x34, 0x74 and 0xB4, so the chip sends each byte
        // to its own counter.
        chip.SetMode(static_cast<uint8_t>(i << 6 | 0x34)); // mode 2, every 10 (i + 1) clocks
        counters[i]->WriteData(static_cast<uint8_t>(10 * (i + 1)));
        counters[i]->WriteData(0);
        counters[i]->SetIRQCount(0);
    }
    // The control register does not read back what was written to it.
    EXPECT_EQ(chip.GetMode(), 0);
    clock.ticks = 60;
    EXPECT_TRUE(chip.IRQEvent(100, 0));
    // 60 clocks hold 6, 3 and 2 periods of 10, 20 and 30, and one counter's backlog is delivered
    // whole before the next one's. The extra parentheses keep the macro from splitting the list at
    // its commas.
    EXPECT_EQ(line.raised, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 4, 4, 4, 8, 8}));
}

TEST(TimerChip, IgnoresControlAndEventsUntilAllCountersAreNamed) {
    FakeClock clock;
    tTimer_i8254_Channel counter{clock};
    tChannels_i8254 chip;
    chip.SetMode(0x36);
    EXPECT_TRUE(chip.IRQEvent(100, 0));
    // One missing counter is enough to make the chip ignore control bytes, even for counter 0,
    // which is present.
    chip.SetChannels(&counter, nullptr, &counter);
    chip.SetMode(0x36);
    EXPECT_TRUE(chip.IRQEvent(100, 0));
    EXPECT_EQ(counter.GetControl(), 0);
}
