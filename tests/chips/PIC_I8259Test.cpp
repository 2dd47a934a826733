#include "chips/PIC_I8259.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

using namespace velmoran;

namespace {

struct PicTest : ::testing::Test {
    tPIC_i8259 pic;

    // The number of words must match what ICW1 asks for: 0x13 (single, with ICW4) takes two, 0x11
    // (cascaded, with ICW4) takes three. With too few, the chip is still initialising and delivers
    // nothing; one too many becomes the interrupt mask.
    static void Program(tPIC_i8259& chip, uint8_t icw1, std::initializer_list<uint8_t> port1Words) {
        chip.SetPort0(icw1);
        for (uint8_t word : port1Words) chip.SetPort1(word);
    }
    // Single chip, 8086 format, vectors from 8 (the PC's programming).
    void InitPC(uint8_t icw4 = 0x01) { Program(pic, 0x13, {0x08, icw4}); }

    // Acknowledges the request: one is taken off the line's count and, without automatic EOI, the
    // line's in-service bit is set.
    int32_t Take(uint32_t* address = nullptr) {
        uint32_t a = 0;
        const int32_t answer = pic.GetIRQ(true, a);
        if (address) *address = a;
        return answer;
    }
    int32_t Peek() {
        uint32_t a = 0;
        return pic.GetIRQ(false, a);
    }
    // The 0x0B written here stays in force, so later plain reads of port 0 also give the
    // in-service register until another choice is written.
    uint8_t ReadISR() {
        pic.SetPort0(0x0B);
        return pic.GetPort0();
    }
    uint8_t ReadIRR() {
        pic.SetPort0(0x0A);
        return pic.GetPort0();
    }
    // ASSERT_TRUE needs a void function and leaves only this one, so the calling test goes on
    // after a failure.
    void Raise(std::initializer_list<int32_t> lines) {
        for (int32_t line : lines) ASSERT_TRUE(pic.SetIRQ(line, true)) << "line " << line;
    }
};

} // namespace

TEST_F(PicTest, In8086ModeEachLineGivesItsVectorAndTableOffset) {
    InitPC();
    EXPECT_EQ(pic.IRQ0Index(), 8);
    for (int32_t line = 0; line < 8; ++line) {
        Raise({line});
        uint32_t address = 0;
        EXPECT_EQ(Take(&address), 8 + line);
        EXPECT_EQ(address, (8u + line) * 4);
        pic.SetPort0(0x20);
    }
}

TEST_F(PicTest, VectorBaseIgnoresTheLowBitsOfICW2) {
    Program(pic, 0x13, {0x0D, 0x01});
    EXPECT_EQ(pic.IRQ0Index(), 8);
    Raise({1});
    EXPECT_EQ(Take(), 9);
}

TEST_F(PicTest, In8080ModeTheAnswerIsTheLineAndTheAddressACall) {
    struct Case {
        // ICW2 is the high byte of the address. The low byte is made of ICW1's upper bits plus
        // line times interval: 0xF6 gives 0xE0 + 3 * 4 = 0xEC, so 0x20EC.
        uint8_t icw1, icw2;
        int32_t line;
        uint32_t address;
    };
    const Case cases[] = {
        {0x16, 0x20, 3, 0x200C}, // interval 4
        {0xF6, 0x20, 3, 0x20EC}, // interval 4: ICW1 bits 7-5 are the low address bits
        {0xD2, 0x40, 3, 0x40D8}, // interval 8: only bits 7-6 count
        {0x12, 0x40, 7, 0x4038},
    };
    for (const Case& c : cases) {
        tPIC_i8259 chip;
        Program(chip, c.icw1, {c.icw2});
        ASSERT_TRUE(chip.SetIRQ(c.line, true));
        uint32_t address = 0;
        EXPECT_EQ(chip.GetIRQ(true, address), c.line) << std::hex << int(c.icw1);
        EXPECT_EQ(address, c.address) << std::hex << int(c.icw1);
    }
}

TEST_F(PicTest, UnprogrammedChipDeliversAtOnceIn8080Format) {
    Raise({5});
    uint32_t address = 0;
    EXPECT_EQ(Take(&address), 5);
    EXPECT_EQ(address, 0x28u);
}

TEST_F(PicTest, LookingDoesNotConsumeAndNothingPendingLeavesAddressAlone) {
    InitPC();
    uint32_t address = 0x1234;
    EXPECT_EQ(pic.GetIRQ(true, address), -1);
    EXPECT_EQ(address, 0x1234u);
    Raise({6});
    EXPECT_EQ(Peek(), 14);
    EXPECT_EQ(Peek(), 14);
    EXPECT_EQ(Take(), 14);
    EXPECT_EQ(ReadISR(), 0x40);
}

// A line keeps a count, not a single latched bit, and the seventeenth request is refused. Each one
// is delivered separately and needs its own EOI before the next.
TEST_F(PicTest, EachLineCountsUpToSixteenRequests) {
    InitPC();
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(pic.SetIRQ(3, true));
    EXPECT_FALSE(pic.SetIRQ(3, true));
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(Take(), 11) << "request " << i;
        pic.SetPort0(0x20);
    }
    EXPECT_FALSE(pic.HasIRQ(3));
    EXPECT_FALSE(pic.HasIRQs());
    EXPECT_EQ(Take(), -1);
}

TEST_F(PicTest, AutoEOIDrainsALineWithoutCommands) {
    // Bit 1 of ICW4 turns on automatic EOI, so no in-service bit stays behind to block the next
    // request of the same line.
    InitPC(0x03);
    Raise({4, 4, 4});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Take(), 12);
    EXPECT_EQ(ReadISR(), 0);
    EXPECT_EQ(Take(), -1);
}

TEST_F(PicTest, LoweringALineTakesBackOneRequest) {
    InitPC();
    Raise({2, 2});
    EXPECT_TRUE(pic.SetIRQ(2, false));
    EXPECT_TRUE(pic.HasIRQ(2));
    EXPECT_TRUE(pic.SetIRQ(2, false));
    EXPECT_FALSE(pic.HasIRQ(2));
    // With the count at zero there is nothing to take back, and the call says so.
    EXPECT_FALSE(pic.SetIRQ(2, false));
}

TEST_F(PicTest, LinesOutsideTheChipAreRefused) {
    InitPC();
    for (int32_t line : {-1, 8, 1000}) EXPECT_FALSE(pic.SetIRQ(line, true)) << line;
    EXPECT_FALSE(pic.HasIRQ(8));
    EXPECT_FALSE(pic.HasIRQs());
}

TEST_F(PicTest, MaskedLineKeepsCountingAndIsDeliveredWhenUnmasked) {
    InitPC();
    pic.SetPort1(0x02);
    EXPECT_EQ(pic.GetPort1(), 0x02);
    Raise({1, 1});
    // The request register shows a masked line too; the mask only stops delivery.
    EXPECT_EQ(ReadIRR(), 0x02);
    EXPECT_EQ(Take(), -1);
    pic.SetPort1(0x00);
    EXPECT_EQ(Take(), 9);
    pic.SetPort0(0x20);
    EXPECT_EQ(Take(), 9);
}

TEST_F(PicTest, LineInServiceHoldsBackLowerPrioritiesUntilEOI) {
    InitPC();
    Raise({1});
    EXPECT_EQ(Take(), 9);
    Raise({4});
    EXPECT_EQ(Take(), -1);
    Raise({0}); // a higher priority still nests
    EXPECT_EQ(Take(), 8);
    EXPECT_EQ(ReadISR(), 0x03);
    pic.SetPort0(0x20); // clears line 0, the highest in service
    EXPECT_EQ(ReadISR(), 0x02);
    EXPECT_EQ(Take(), -1);
    pic.SetPort0(0x20);
    EXPECT_EQ(Take(), 12);
}

TEST_F(PicTest, SpecialMaskLetsLowerPrioritiesThrough) {
    InitPC();
    Raise({1});
    EXPECT_EQ(Take(), 9);
    pic.SetPort0(0x68); // OCW3: set special mask
    Raise({4, 1});
    EXPECT_EQ(Take(), 12);
    EXPECT_EQ(Take(), -1); // line 1 is still in service and excludes itself
    pic.SetPort0(0x48);    // clear special mask
    pic.SetPort0(0x61);    // specific EOI 1
    pic.SetPort0(0x64);    // specific EOI 4
    EXPECT_EQ(Take(), 9);
}

TEST_F(PicTest, InitialisationWordsFollowICW1) {
    struct Case {
        uint8_t icw1;
        int wordsBeforeMask; // ICW2, then ICW3 unless single, then ICW4 when asked
    };
    for (const Case& c : {Case{0x12, 1}, Case{0x13, 2}, Case{0x10, 2}, Case{0x11, 3}}) {
        tPIC_i8259 chip;
        chip.SetPort0(c.icw1);
        // Raised after ICW1, which would have discarded it.
        ASSERT_TRUE(chip.SetIRQ(0, true));
        uint32_t address = 0;
        for (int i = 0; i < c.wordsBeforeMask; ++i) {
            EXPECT_EQ(chip.GetIRQ(false, address), -1) << "no delivery while initialising";
            // The same byte serves as ICW2, ICW3 and ICW4. The mask must still read 0 afterwards,
            // which shows that none of these writes reached it.
            chip.SetPort1(0x48);
        }
        EXPECT_EQ(chip.GetPort1(), 0x00) << std::hex << int(c.icw1);
        chip.SetPort1(0xA5);
        EXPECT_EQ(chip.GetPort1(), 0xA5) << std::hex << int(c.icw1);
    }
}

TEST_F(PicTest, ICW1DiscardsEverythingCountedBefore) {
    InitPC();
    pic.SetPort1(0xFF);
    Raise({3, 5});
    EXPECT_EQ(pic.GetPort1(), 0xFF);
    pic.SetPort1(0x00);
    EXPECT_EQ(Take(), 11);
    InitPC();
    EXPECT_FALSE(pic.HasIRQs());
    EXPECT_EQ(ReadISR(), 0);
    EXPECT_EQ(pic.GetPort1(), 0);
}

TEST_F(PicTest, OCW2SetPriorityMakesTheNextLineHighest) {
    InitPC(0x03);
    pic.SetPort0(0xC7); // line 7 lowest, so line 0 highest
    Raise({7, 0});
    EXPECT_EQ(Take(), 8);
    pic.SetPort0(0xC3); // line 3 lowest, so line 4 highest
    Raise({2, 5});
    EXPECT_EQ(Take(), 13);
    EXPECT_EQ(Take(), 15); // line 7, left from before
    EXPECT_EQ(Take(), 10);
}

TEST_F(PicTest, RotateOnSpecificEOIClearsThatLineAndRotates) {
    InitPC();
    Raise({3});
    EXPECT_EQ(Take(), 11);
    pic.SetPort0(0xE3);
    EXPECT_EQ(ReadISR(), 0);
    Raise({3, 4});
    EXPECT_EQ(Take(), 12);
}

TEST_F(PicTest, EndOfInterruptCommands) {
    struct Case {
        const char* name;
        uint8_t before; // an OCW2 written before the interrupt, 0x40 for none
        uint8_t eoi;
        uint8_t isrAfter;
        int32_t nextOf3And6; // the vector of whichever of lines 3 and 6 comes first afterwards
    };
    const Case cases[] = {
        {"non-specific", 0x40, 0x20, 0x00, 11},
        {"specific on another line", 0x40, 0x62, 0x20, 11},
        {"specific", 0x40, 0x65, 0x00, 11},
        {"rotate on non-specific", 0x40, 0xA0, 0x00, 14},
        {"rotate flag makes plain EOI rotate", 0x80, 0x20, 0x00, 14},
        {"rotate flag makes specific EOI rotate", 0x80, 0x65, 0x00, 14},
        {"rotate flag cleared", 0x00, 0x20, 0x00, 11},
        {"no operation", 0x40, 0x40, 0x20, 11},
    };
    for (const Case& c : cases) {
        tPIC_i8259 chip;
        Program(chip, 0x13, {0x08, 0x01});
        if (c.before != 0x40) {
            // The flag is set first in each of these rows, so that the row writing 0x00 has
            // something to clear.
            chip.SetPort0(0x80);
            chip.SetPort0(c.before);
        }
        ASSERT_TRUE(chip.SetIRQ(5, true));
        uint32_t address = 0;
        ASSERT_EQ(chip.GetIRQ(true, address), 13);
        chip.SetPort0(c.eoi);
        chip.SetPort0(0x0B);
        EXPECT_EQ(chip.GetPort0(), c.isrAfter) << c.name;
        ASSERT_TRUE(chip.SetIRQ(3, true));
        ASSERT_TRUE(chip.SetIRQ(6, true));
        EXPECT_EQ(chip.GetIRQ(false, address), c.nextOf3And6) << c.name;
    }
}

TEST_F(PicTest, AutoEOIWithRotateFlagRotatesOnAcknowledge) {
    InitPC(0x03);
    pic.SetPort0(0x80);
    Raise({2});
    EXPECT_EQ(Take(), 10);
    Raise({1, 3});
    EXPECT_EQ(Take(), 11);
}

TEST_F(PicTest, OCW3SelectsTheRegisterPort0Reads) {
    InitPC();
    Raise({1, 2});
    EXPECT_EQ(Take(), 9);
    EXPECT_EQ(pic.GetPort0(), 0x04) << "IRR is read after initialisation";
    pic.SetPort0(0x0B);
    EXPECT_EQ(pic.GetPort0(), 0x02);
    pic.SetPort0(0x09); // bits 1-0 = 01 keep the choice
    EXPECT_EQ(pic.GetPort0(), 0x02);
    pic.SetPort0(0x0A);
    EXPECT_EQ(pic.GetPort0(), 0x04);
}

TEST_F(PicTest, PollReadAnswersTheLineAndTakesItIntoService) {
    InitPC();
    pic.SetPort0(0x0C);
    EXPECT_EQ(pic.GetPort0(), 0x00);
    Raise({6});
    pic.SetPort0(0x0C);
    EXPECT_EQ(Take(), -1) << "an armed poll holds back delivery";
    EXPECT_EQ(pic.GetPort0(), 0x86);
    EXPECT_FALSE(pic.HasIRQ(6));
    EXPECT_EQ(ReadISR(), 0x40);
    EXPECT_EQ(pic.GetPort0(), 0x40) << "a poll answers once";
}

// --- The AT pair --------------------------------------------------------------------------------

namespace {

struct PicPairTest : ::testing::Test {
    tPIC_i8259 master, slave;
    tPICs_i8259AT pair;

    void SetUp() override {
        PicTest::Program(master, 0x11, {0x08, 0x04, 0x01});
        PicTest::Program(slave, 0x11, {0x70, 0x02, 0x01});
        pair.SetPICs(&master, &slave);
    }
    static uint8_t ISR(tPIC_i8259& chip) {
        chip.SetPort0(0x0B);
        return chip.GetPort0();
    }
    void EOIBoth() {
        slave.SetPort0(0x20);
        master.SetPort0(0x20);
    }
};

} // namespace

TEST_F(PicPairTest, SlaveLineArrivesThroughTheCascade) {
    ASSERT_TRUE(pair.SetIRQ(10, true));
    EXPECT_TRUE(master.HasIRQ(2));
    uint32_t address = 0;
    EXPECT_EQ(pair.GetIRQ(false, address), 0x72);
    EXPECT_EQ(ISR(master), 0);
    EXPECT_EQ(pair.GetIRQ(true, address), 0x72);
    EXPECT_EQ(address, 0x72u * 4);
    EXPECT_EQ(ISR(master), 0x04);
    EXPECT_EQ(ISR(slave), 0x04);
    EXPECT_FALSE(master.HasIRQs());
    EXPECT_FALSE(slave.HasIRQs());
}

TEST_F(PicPairTest, MasterLinesAreDeliveredDirectly) {
    ASSERT_TRUE(pair.SetIRQ(0, true));
    uint32_t address = 0;
    EXPECT_EQ(pair.GetIRQ(true, address), 0x08);
    EXPECT_EQ(address, 0x20u);
    EXPECT_EQ(ISR(slave), 0);
}

TEST_F(PicPairTest, LineTwoIsRedirectedToTheSlavesLineOne) {
    EXPECT_TRUE(pair.SetIRQ(2, true));
    uint32_t address = 0;
    EXPECT_EQ(pair.GetIRQ(true, address), 0x71);
    EXPECT_EQ(ISR(slave), 0x02);
    EXPECT_TRUE(pair.SetIRQ(2, true));
    EXPECT_TRUE(pair.SetIRQ(2, false));
    EXPECT_FALSE(slave.HasIRQs());
}

TEST_F(PicPairTest, LinesOutsideThePairAreRefused) {
    for (int32_t line : {-1, 16, 100}) EXPECT_FALSE(pair.SetIRQ(line, true)) << line;
    EXPECT_FALSE(master.HasIRQs());
    EXPECT_FALSE(slave.HasIRQs());
}

TEST_F(PicPairTest, RemainingSlaveRequestsStayVisibleThroughTheCascade) {
    ASSERT_TRUE(pair.SetIRQ(10, true));
    ASSERT_TRUE(pair.SetIRQ(11, true));
    master.SetIRQ(2, false); // leave the master's cascade line one short
    uint32_t address = 0;
    EXPECT_EQ(pair.GetIRQ(true, address), 0x72);
    EXPECT_TRUE(master.HasIRQ(2));
    EOIBoth();
    EXPECT_EQ(pair.GetIRQ(true, address), 0x73);
}

TEST_F(PicPairTest, SlaveWithNothingEligibleAnswersNone) {
    ASSERT_TRUE(pair.SetIRQ(12, true));
    slave.SetPort1(0x10);
    uint32_t address = 0x99;
    EXPECT_EQ(pair.GetIRQ(true, address), -1);
    EXPECT_EQ(address, 0x99u);
    EXPECT_EQ(ISR(master), 0);
}

TEST_F(PicPairTest, CascadeWorksIn8080Mode) {
    PicTest::Program(master, 0x14, {0x20, 0x04});
    PicTest::Program(slave, 0x14, {0x30, 0x02});
    ASSERT_TRUE(pair.SetIRQ(10, true));
    uint32_t address = 0;
    EXPECT_EQ(pair.GetIRQ(true, address), 2);
    EXPECT_EQ(address, 0x3008u);
    EXPECT_EQ(ISR(master), 0x04);
    EXPECT_EQ(ISR(slave), 0x04);
}

TEST(PicPairUnwired, AnswersSafelyUntilBothChipsAreNamed) {
    tPIC_i8259 master;
    tPICs_i8259AT pair;
    uint32_t address = 7;
    EXPECT_FALSE(pair.SetIRQ(3, true));
    EXPECT_EQ(pair.GetIRQ(true, address), -1);
    pair.SetPICs(&master, nullptr);
    EXPECT_FALSE(pair.SetIRQ(3, true));
    EXPECT_FALSE(master.HasIRQs());
    EXPECT_EQ(pair.GetIRQ(true, address), -1);
    EXPECT_EQ(address, 7u);
}
