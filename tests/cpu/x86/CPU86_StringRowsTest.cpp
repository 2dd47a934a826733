// The string instructions through the real loop on 1 MB of RAM: a nasm
// routine with every string form run to HLT, the REP rules (zero counts,
// REPE/REPNE ends, faults inside a run, TF), address-size wrapping, and the
// batch routine's sizing and charging called on its own.
#include "cpu/x86/CPU86_StringRows.h"

#include "cpu/x86/CPU86_CodeCache.h"
#include "cpu/x86/CPU86_CycleTables.h"
#include "cpu/x86/CPU86_Translator.h"
#include "support/X86RoutineFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace velmoran::x86 {
namespace {

constexpr uint32_t kFlagDF = 0x400, kFlagTF = 0x100, kFlagZF = 0x40, kFlagCF = 0x01;

class X86Strings : public test::X86RealModeMachine {
protected:
    static constexpr uint32_t kHandler = 0x3000; // a HLT every vector points at

    // Code is written behind the core's back: its old translations go.
    X86Strings() {
        runSlices = 100;
        placeDropsTranslations = true;
    }

    void Boot(tCPU86State* (*factory)() = &CPU86_CreateI386, bool recompile = true) {
        X86RealModeMachine::Boot(factory, recompile);
        for (uint32_t v = 0; v < 32; ++v) {
            Ram()[v * 4] = kHandler & 0xFF;
            Ram()[v * 4 + 1] = kHandler >> 8;
        }
        Ram()[kHandler] = 0xF4;
    }
    // Runs Code (ending in HLT) at the origin to its HLT.
    void RunCode(const std::vector<uint8_t>& code) {
        Place(code);
        StartAt();
        RunTo(kOrigin + static_cast<uint32_t>(code.size()) - 1);
    }
    // The IP a delivered exception pushed (real mode: IP, CS, FLAGS).
    uint16_t PushedIP() const { return Word(cpu->ESP & 0xFFFF); }
};

// ---- The nasm routine ------------------------------------------------------------------------

// Addresses in string_routines.asm.
constexpr uint32_t kHlt = 0x194;
constexpr uint32_t kSrc = 0x800, kDst1 = 0x80C, kDst2 = 0x818, kDst3 = 0x824, kDst4 = 0x830, kOver = 0x83C,
                   kShift = 0x844, kFill = 0x84E, kScan = 0x86A, kCmpA = 0x85A, kCmpCX = 0x874,
                   kCmpSI = 0x876, kCmpFlags = 0x878, kScanCX = 0x879, kScanDI = 0x87B, kScanFlags = 0x87D,
                   kLodSum = 0x87E, kDataEnd = 0x880;

class X86StringRoutines : public test::X86OnEachModel<X86Strings> {
protected:
    std::string Text(uint32_t at, uint32_t n) const { return {reinterpret_cast<const char*>(Ram() + at), n}; }

    void CheckResults() {
        const std::string hello = "Hello, world";
        EXPECT_EQ(Text(kDst1, 12), hello) << "bytes upwards";
        EXPECT_EQ(Text(kDst2, 12), hello) << "words upwards";
        EXPECT_EQ(Text(kDst3, 12), hello) << "bytes downwards";
        EXPECT_EQ(Text(kDst4, 12), hello) << "words downwards";
        EXPECT_EQ(std::vector<uint8_t>(Ram() + kOver, Ram() + kOver + 8), std::vector<uint8_t>(8, 1))
            << "an overlapping upward move spreads the first byte";
        EXPECT_EQ(std::vector<uint8_t>(Ram() + kShift, Ram() + kShift + 10),
                  (std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 5, 6, 0, 0}))
            << "an overlapping downward move shifts the block";
        for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Word(kFill + 2 * i), 0xA55A) << i;
        EXPECT_EQ(Word(kFill + 10), 0u) << "the fill stops at its count";
        EXPECT_EQ(Word(kCmpCX), 4u) << "REPE CMPSB stops after the mismatch at the fourth byte";
        EXPECT_EQ(Word(kCmpSI), kCmpA + 4);
        EXPECT_EQ(Ram()[kCmpFlags] & (kFlagZF | kFlagCF), 0u) << "'d' - 'X': not equal, no borrow";
        EXPECT_EQ(Word(kScanCX), 3u) << "REPNE SCASB stops one past the 'x'";
        EXPECT_EQ(Word(kScanDI), kScan + 7);
        EXPECT_EQ(Ram()[kScanFlags] & kFlagZF, kFlagZF);
        const std::string sum = hello;
        EXPECT_EQ(Word(kLodSum), std::accumulate(sum.begin(), sum.end(), 0u));
        EXPECT_EQ(cpu->EFLAGS & kFlagDF, 0u);
    }
};

TEST_P(X86StringRoutines, RunToHaltWithTheExpectedResultsAndAgainFromTheRetainedBlocks) {
    BootModel();
    const std::vector<uint8_t> image = test::LoadX86Image(VELMORAN_X86_STRING_ROUTINES_IMAGE);
    ASSERT_GE(image.size(), kDataEnd - kOrigin);
    const auto runs = RunRoutineTwice(
        image, kHlt, [this] { CheckResults(); }, [&] { RestoreImage(image, kSrc, kDataEnd); });
    EXPECT_LT(runs.againTranslations, runs.firstTranslations) << "blocks ran as retained";
}

INSTANTIATE_TEST_SUITE_P(Models, X86StringRoutines, ::testing::ValuesIn(test::kX86RoutineModels),
                         test::X86RoutineModelName);

// ---- REP rules -------------------------------------------------------------------------------

TEST_F(X86Strings, RepMovsbWithAZeroCountChangesNothingAndCostsOnlyItsPrefix) {
    Boot(&CPU86_CreateI8086);
    Place({0xF3, 0xA4, 0xF4}); // rep movsb; hlt
    std::memset(Ram() + 0x1000, 0x11, 16);
    StartAt();
    cpu->ECX = 0;
    cpu->ESI = 0x1000;
    cpu->EDI = 0x2000;
    const int64_t before = cpu->GetCycles();
    cpu->Execute(1);
    const auto& cost = CPU86_CycleTable.Cost;
    EXPECT_EQ(cpu->GetCycles() - before, std::max<int64_t>(cost[0xF3][0] + cost[0xA4][1], 1));
    EXPECT_EQ(cpu->EIP, kOrigin + 2);
    EXPECT_EQ(cpu->ESI, 0x1000u);
    EXPECT_EQ(cpu->EDI, 0x2000u);
    EXPECT_EQ(Ram()[0x2000], 0u);
}

TEST_F(X86Strings, RepeatedComparesWithAZeroCountLeaveTheFlags) {
    for (const uint8_t op : {0xA6, 0xAE}) { // cmpsb, scasb
        for (const uint8_t rep : {0xF2, 0xF3}) {
            SCOPED_TRACE(std::to_string(op) + " after " + std::to_string(rep));
            Boot();
            cpu->ECX = 0;
            cpu->EFLAGS = (cpu->EFLAGS & ~0x8D5u) | kFlagZF | kFlagCF | 0x80;
            const uint32_t flags = cpu->EFLAGS;
            RunCode({rep, op, 0xF4});
            EXPECT_EQ(cpu->EFLAGS, flags);
            EXPECT_EQ(cpu->ESI | cpu->EDI, 0u);
        }
    }
}

TEST_F(X86Strings, RepeCmpsbStopsAfterTheMismatchAndRepneScasbAfterTheMatch) {
    Boot();
    std::memcpy(Ram() + 0x1000, "abcdef", 6);
    std::memcpy(Ram() + 0x2000, "abXdef", 6);
    cpu->ECX = 10, cpu->ESI = 0x1000, cpu->EDI = 0x2000;
    RunCode({0xF3, 0xA6, 0xF4}); // repe cmpsb
    EXPECT_EQ(cpu->ECX, 7u);
    EXPECT_EQ(cpu->ESI, 0x1003u);
    EXPECT_EQ(cpu->EDI, 0x2003u);
    EXPECT_EQ(cpu->EFLAGS & kFlagZF, 0u);

    cpu->ECX = 10, cpu->EDI = 0x2000, cpu->EAX = 0x1200 | 'd';
    RunCode({0xF2, 0xAE, 0xF4}); // repne scasb
    EXPECT_EQ(cpu->EDI, 0x2004u);
    EXPECT_EQ(cpu->ECX, 6u);
    EXPECT_EQ(cpu->EFLAGS & kFlagZF, kFlagZF);
}

TEST_F(X86Strings, RepneMovsbMovesLikeRepMovsb) {
    Boot();
    std::memcpy(Ram() + 0x1000, "abcdef", 6);
    cpu->ECX = 6, cpu->ESI = 0x1000, cpu->EDI = 0x2000;
    RunCode({0xF2, 0xA4, 0xF4});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Ram() + 0x2000), 6), "abcdef");
    EXPECT_EQ(cpu->ECX, 0u);
}

TEST_F(X86Strings, AFaultInsideARepMovswLeavesTheRegistersAtTheFaultingWord) {
    Boot();
    // 67h: 32-bit addresses, so the fifth word (at 10000h) passes DS's limit.
    Place({0x67, 0xF3, 0xA5, 0xF4});
    for (uint32_t i = 0; i < 16; ++i) Ram()[0xFFF8 + i] = static_cast<uint8_t>(0x40 + i);
    StartAt();
    cpu->ECX = 10, cpu->ESI = 0xFFF8, cpu->EDI = 0x2000;
    RunTo(kHandler);
    ASSERT_EQ(cpu->EIP, kHandler) << "#GP delivered";
    EXPECT_EQ(PushedIP(), kOrigin) << "the return address is the instruction";
    EXPECT_EQ(cpu->ECX, 6u);
    EXPECT_EQ(cpu->ESI, 0xFFF8u + 8);
    EXPECT_EQ(cpu->EDI, 0x2000u + 8);
    EXPECT_EQ(std::memcmp(Ram() + 0x2000, Ram() + 0xFFF8, 8), 0) << "four words moved";
    EXPECT_EQ(Word(0x2008), 0u) << "the fifth not";
}

TEST_F(X86Strings, SixteenBitAddressesWrapInTheLowWordsAndKeepTheUpperOnes) {
    Boot();
    Ram()[0xFFFF] = 1, Ram()[0] = 2, Ram()[1] = 3;
    cpu->ESI = 0x1234FFFF, cpu->EDI = 0x5678FFFE, cpu->ECX = 0xABCD0003;
    RunCode({0xF3, 0xA4, 0xF4});
    EXPECT_EQ(cpu->ESI, 0x12340002u);
    EXPECT_EQ(cpu->EDI, 0x56780001u);
    EXPECT_EQ(cpu->ECX, 0xABCD0000u);
    EXPECT_EQ(Ram()[0xFFFE], 1);
    EXPECT_EQ(Ram()[0xFFFF], 2);
    EXPECT_EQ(Ram()[0], 3);
}

TEST_F(X86Strings, LodsLoadsItsWidthOfTheAccumulator) {
    Boot();
    const uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(Ram() + 0x1000, data, 4);
    cpu->EAX = 0xAABBCCDD, cpu->ESI = 0xFFFF1000;
    RunCode({0x66, 0xAD, 0xF4}); // lodsd with 16-bit addresses
    EXPECT_EQ(cpu->EAX, 0x44332211u);
    EXPECT_EQ(cpu->ESI, 0xFFFF1004u);
    cpu->EAX = 0xAABBCCDD, cpu->ESI = 0x1000;
    RunCode({0xAC, 0xF4}); // lodsb
    EXPECT_EQ(cpu->EAX, 0xAABBCC11u);
    cpu->EAX = 0xAABBCCDD, cpu->ESI = 0x1000, cpu->ECX = 3;
    RunCode({0xF3, 0xAD, 0xF4}); // rep lodsw: the last word stays
    EXPECT_EQ(cpu->EAX, 0xAABB0000u);
    EXPECT_EQ(cpu->ESI, 0x1006u);
}

TEST_F(X86Strings, OverlappingUpwardMovesSeeTheElementsJustStored) {
    struct tCase {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t size, distance;
    };
    const tCase cases[] = {
        {"bytes one apart", {0xF3, 0xA4, 0xF4}, 1, 1},
        {"words one byte apart", {0xF3, 0xA5, 0xF4}, 2, 1},
        {"words one word apart", {0xF3, 0xA5, 0xF4}, 2, 2},
        {"dwords three bytes apart", {0x66, 0xF3, 0xA5, 0xF4}, 4, 3},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        Boot();
        std::vector<uint8_t> expected(64);
        for (uint32_t i = 0; i < 64; ++i) expected[i] = Ram()[0x1000 + i] = static_cast<uint8_t>(i + 1);
        // The processor's order: each element read, then written, upwards.
        const uint32_t count = 12;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t element[4];
            std::memcpy(element, &expected[i * c.size], c.size);
            std::memcpy(&expected[c.distance + i * c.size], element, c.size);
        }
        cpu->ECX = count, cpu->ESI = 0x1000, cpu->EDI = 0x1000 + c.distance;
        RunCode(c.code);
        EXPECT_EQ(std::vector<uint8_t>(Ram() + 0x1000, Ram() + 0x1040), expected);
    }
}

TEST_F(X86Strings, DownwardStoresGoElementByElement) {
    Boot();
    cpu->EFLAGS |= kFlagDF;
    cpu->EAX = 0x77, cpu->ECX = 5, cpu->EDI = 0x1004;
    RunCode({0xF3, 0xAA, 0xF4}); // std'd rep stosb
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Ram()[0x1000 + i], 0x77) << i;
    EXPECT_EQ(Ram()[0x0FFF], 0);
    EXPECT_EQ(cpu->EDI, 0x0FFFu);
}

TEST_F(X86Strings, ALargeFillRunsAcrossSlices) {
    Boot();
    cpu->EAX = 0x5A, cpu->ECX = 5000, cpu->EDI = 0x1000;
    RunCode({0xF3, 0xAA, 0xF4});
    for (uint32_t i = 0; i < 5000; ++i) ASSERT_EQ(Ram()[0x1000 + i], 0x5A) << i;
    EXPECT_EQ(Ram()[0x1000 + 5000], 0);
    EXPECT_EQ(cpu->EDI, 0x1000u + 5000);
}

TEST_F(X86Strings, UnderTFEachPassMovesOneWordAndTrapsAfterIt) {
    for (const uint32_t count : {3u, 1u}) {
        SCOPED_TRACE(count);
        Boot();
        Place({0xF3, 0xA5, 0xF4}); // rep movsw
        Ram()[0x1000] = 0x34, Ram()[0x1001] = 0x12;
        StartAt();
        cpu->EFLAGS |= kFlagTF;
        cpu->ECX = count, cpu->ESI = 0x1000, cpu->EDI = 0x2000;
        RunTo(kHandler);
        ASSERT_EQ(cpu->EIP, kHandler) << "#DB delivered";
        EXPECT_EQ(cpu->ECX, count - 1);
        EXPECT_EQ(cpu->EDI, 0x2002u);
        EXPECT_EQ(Word(0x2000), 0x1234u);
        EXPECT_EQ(Word(0x2002), 0u);
        EXPECT_EQ(PushedIP(), count > 1 ? kOrigin : kOrigin + 2)
            << "on the instruction while words remain, past it after the last";
    }
}

TEST_F(X86Strings, SingleElementsStepTheirIndexRegistersByDF) {
    struct tCase {
        const char* name;
        std::vector<uint8_t> code;
        int32_t si, di; // the steps with DF clear
    };
    const tCase cases[] = {
        {"movsb", {0xA4}, 1, 1},       {"movsw", {0xA5}, 2, 2},
        {"movsd", {0x66, 0xA5}, 4, 4}, {"movsw a32", {0x67, 0xA5}, 2, 2},
        {"stosb", {0xAA}, 0, 1},       {"stosd a32", {0x67, 0x66, 0xAB}, 0, 4},
        {"lodsb", {0xAC}, 1, 0},       {"lodsw a32", {0x67, 0xAD}, 2, 0},
        {"cmpsb", {0xA6}, 1, 1},       {"cmpsd a32", {0x66, 0x67, 0xA7}, 4, 4},
        {"scasw", {0xAF}, 0, 2},       {"scasb a32", {0x67, 0xAE}, 0, 1},
    };
    for (const tCase& c : cases) {
        for (const bool down : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (down ? " down" : " up"));
            Boot();
            std::vector<uint8_t> code = c.code;
            code.push_back(0xF4);
            if (down) cpu->EFLAGS |= kFlagDF;
            cpu->ESI = 0x1000, cpu->EDI = 0x2000;
            RunCode(code);
            const int32_t sign = down ? -1 : 1;
            EXPECT_EQ(cpu->ESI, static_cast<uint32_t>(0x1000 + sign * c.si));
            EXPECT_EQ(cpu->EDI, static_cast<uint32_t>(0x2000 + sign * c.di));
            EXPECT_EQ(cpu->EIP, kOrigin + code.size() - 1);
        }
    }
}

TEST_F(X86Strings, AMoveOverTranslatedCodeKeepsItWhenEqualAndDropsItWhenChanged) {
    Boot();
    Place({0xF3, 0xA4, 0xF4});  // rep movsb
    Place({0x40, 0xF4}, 0x200); // inc ax; hlt
    StartAt(0x200);
    cpu->EAX = 0;
    RunTo(0x201);
    ASSERT_EQ(cpu->EAX, 1u);
    ASSERT_FALSE(IsStub(CodeCache_EntryAt(0x200)->Code));

    for (const uint8_t byte : {uint8_t{0x40}, uint8_t{0x48}}) {
        Ram()[0x1000] = byte;
        cpu->ECX = 1, cpu->ESI = 0x1000, cpu->EDI = 0x200;
        StartAt();
        RunTo(kOrigin + 2);
        EXPECT_EQ(IsStub(CodeCache_EntryAt(0x200)->Code), byte == 0x48) << "translation of " << int{byte};
    }
    StartAt(0x200);
    cpu->EAX = 5;
    RunTo(0x201);
    EXPECT_EQ(cpu->EAX, 4u) << "the new dec ax ran";
}

// ---- The batch routine -----------------------------------------------------------------------

TEST(X86RepBatchSize, TakesWhatTheSlicePaysForAndOneMore) {
    EXPECT_EQ(CPU86_RepBatchSize(10000, 1000, 7, false), 143u);
    EXPECT_EQ(CPU86_RepBatchSize(100, 1000, 7, false), 100u) << "cut by the count";
    EXPECT_EQ(CPU86_RepBatchSize(100, 1000, 7, true), 1u) << "single steps";
    EXPECT_EQ(CPU86_RepBatchSize(10000, 5, 0, false), 6u) << "a cost of 0 counts as 1";
    EXPECT_EQ(CPU86_RepBatchSize(10000, -50, 7, false), 1u) << "a spent budget still moves on";
    EXPECT_EQ(CPU86_RepBatchSize(0, 1000, 7, false), 0u);
}

class X86RepBatch : public X86Strings {
protected:
    tCPU_CacheEntry entry_{};

    void TearDown() override {
        cells->CurEntry = nullptr;
        X86Strings::TearDown();
    }

    void Prepare(uint16_t repeatCycles) {
        Boot();
        entry_.RepeatCycles = repeatCycles;
        entry_.Head = &entry_;
        entry_.Code = reinterpret_cast<const void*>(&CodeCache_TranslateStub);
        cells->CurEntry = &entry_;
        cells->OperandSeg = &cpu->DS;
    }
};

TEST_F(X86RepBatch, ChargesTheBatchUpFront) {
    for (const uint16_t p : {uint16_t{7}, uint16_t{0}}) {
        SCOPED_TRACE(p);
        Prepare(p);
        cells->Remaining = 1000;
        cpu->ECX = 10000, cpu->ESI = 0x10000, cpu->EDI = 0x20000;
        cpu->DS.UpperBound = cpu->ES.UpperBound = 0xFFFFF;
        CPU86_RepBatch<tStringOp::Movs, 1, true>();
        const uint32_t done = p == 7 ? 143 : 1001;
        EXPECT_EQ(cpu->ECX, 10000 - done);
        EXPECT_EQ(cells->Remaining, -1);
        EXPECT_EQ(cpu->ESI, 0x10000 + done);
        EXPECT_EQ(cpu->EDI, 0x20000 + done);
    }
}

TEST_F(X86RepBatch, RefundsTheElementsAFaultLeftUndone) {
    Prepare(9);
    cells->Remaining = 1000;
    cpu->ECX = 10, cpu->ESI = 0xFFF8, cpu->EDI = 0x2000;
    CPU86_RepBatch<tStringOp::Movs, 2, true>();
    EXPECT_EQ(Pending(), 13);
    EXPECT_EQ(cpu->ECX, 6u);
    EXPECT_EQ(cells->Remaining, 1000 - 4 * 9) << "four words charged";
    EXPECT_EQ(cpu->ESI, 0xFFF8u + 8);
    ClearPending();
}

} // namespace
} // namespace velmoran::x86
