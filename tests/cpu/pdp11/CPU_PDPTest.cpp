// The PDP-11 core on the shared test bus: record operations, addressing
// modes, condition codes, costs, traps and interrupts. Instruction words are
// written as C++ octal literals, as the processor's handbook writes them.

#include "cpu/pdp11/CPU_PDP.h"
#include "cpu/pdp11/CPU_PDP_Core.h"
#include "support/PDPFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

using namespace velmoran;

namespace {

// Runs small pieces of PDP-11 code on the fixture's bus and checks registers, PSW, memory, cycle
// counts and the log of bus calls. A typical test puts octal words at kCode, sets registers and
// flags, runs one instruction through Run and reads the state back, while interrupt and slice
// tests call Execute themselves to control the budget. Traps and interrupts go through vectors
// that a test must write first, unless a soft-interrupt hook claims the event. Tables of cases
// restore the registers they depend on in each pass, because the instructions move them.
constexpr uint16_t kCode = test::kPDPCode;
constexpr uint16_t kStack = test::kPDPStack;
constexpr uint16_t kData = test::kPDPData;
// Cuts the condition codes out of the PSW, so a comparison ignores the T bit and the priority.
constexpr uint16_t kNZVC = PDP_N | PDP_Z | PDP_V | PDP_C;

// Adds two helpers to the shared fixture. Run changes just the code words and the PC, so
// registers, PSW and stack carry over from one Run to the next within a test.
class PDPTest : public test::PDPFixture {
protected:
    // Runs the one instruction at kCode and answers its cycles.
    int32_t Run(const std::vector<uint16_t>& code) {
        Put(kCode, code);
        cpu->R[kPDPPC] = kCode;
        // A budget of one cycle still runs a whole instruction. The cheapest costs 7, which
        // overdraws the budget and ends the slice.
        cpu->Execute(1);
        return cpu->SliceCycles;
    }

    // A vector pointing at Handler with PSW 000340; the handler starts with NOPs.
    void Vector(uint16_t vector, uint16_t handler) {
        // A vector is two words, the new PC and the new PSW. 0340 is priority 7, so a request that
        // is still pending can't interrupt the handler.
        Put(vector, {handler, 0340});
        // After an interrupt is entered, the same slice goes on to run the handler's first
        // instruction, so there must be one.
        Put(handler, {0240, 0240});
    }
};

// --- Record operations ---------------------------------------------------------------------------

TEST_F(PDPTest, InitStartsAtZeroWithInterruptsMasked) {
    // Set to something other than 0, so that the zero after Init is Init's work.
    cpu->R[3] = 7;
    cpu->PSW = 0xAB0F; // the high byte is outside the mask
    cpu->Init();
    EXPECT_EQ(cpu->R[kPDPPC], 0);
    EXPECT_EQ(cpu->R[kPDPSP], 0);
    EXPECT_EQ(cpu->R[3], 0);
    // The low byte becomes 0340 = 0xE0 and the result is 0xABE0: the mask of 0xFF limits what Init
    // may replace.
    EXPECT_EQ(cpu->PSW, 0xAB00 | 0340) << "bits 8-15 keep their value";
    EXPECT_EQ(cpu->Name.view(), "PDP-11");
    EXPECT_EQ(cpu->AddressMask, 0xFFFFu);
    EXPECT_EQ(cpu->Frequency, 1'000'000u);
    EXPECT_EQ(cpu->PSWMask, 0xFFu);
    EXPECT_TRUE(PDP_IsCore(cpu));
    EXPECT_EQ(PDP_Holder().Context(), cpu);

    cpu->Execute(0);
    EXPECT_EQ(cpu->SliceCycles, 10) << "an empty slice";
    EXPECT_EQ(cpu->R[kPDPPC], 0) << "nothing ran";
    cpu->Execute(-5);
    EXPECT_EQ(cpu->SliceCycles, 10);
    // The empty and the negative slice each add their 10 cycles to the running total.
    EXPECT_EQ(cpu->TotalCycles, 20);
}

TEST_F(PDPTest, InstructionCosts) {
    struct tCase {
        const char* text;
        std::vector<uint16_t> code;
        int32_t cycles;
    };
    const tCase cases[] = {
        {"MOV R1,R2", {010102}, 7},
        {"MOV (R1)+,(R2)+", {012122}, 47},
        {"CLR (R0)", {005010}, 37},
        {"CMP (R1),(R2)", {021112}, 27},
        {"INC @X(R0)", {005270, 0}, 87},
        {"TST @#addr", {005737, kData}, 47},
        {"MOV R0,@#addr (the source mode counts)", {010037, kData}, 7},
        {"ADD #1,R0 (the destination mode counts)", {062700, 1}, 7},
        {"BR .+2", {000400}, 7},
        {"JSR PC,@#addr", {004737, kData}, 7},
    };
    for (const tCase& c : cases) {
        // Set again for each case, since the autoincrement case leaves R1 and R2 two bytes further
        // on.
        cpu->R[0] = cpu->R[1] = cpu->R[2] = kData;
        Put(kCode, c.code);
        cpu->R[kPDPPC] = kCode;
        // The JSR case pushes a return address, so the stack pointer is restored too.
        cpu->R[kPDPSP] = kStack;
        cpu->Execute(1);
        EXPECT_EQ(cpu->SliceCycles, c.cycles) << c.text;
        // The cost function gets the first word alone, so a cost can depend on the operation and
        // its modes but not on operand values. It must agree with what the slice really charged.
        EXPECT_EQ(PDP_InstructionCycles(c.code[0]), c.cycles) << c.text;
    }
}

TEST_F(PDPTest, WaitSpendsTheBudgetOnItself) {
    cpu->Execute(0); // drops IRQCheck: nothing is pending
    Put(kCode, {000001});
    cpu->R[kPDPPC] = kCode;
    cpu->TotalCycles = 0;
    // WAIT leaves the PC on itself and so runs again and again. Fourteen of them make 98 cycles,
    // still below 100, so a fifteenth runs and the slice ends at 105.
    cpu->Execute(100);
    EXPECT_EQ(cpu->R[kPDPPC], kCode);
    EXPECT_EQ(cpu->SliceCycles, 105) << "fifteen WAITs of 7 cycles";
}

TEST_F(PDPTest, StopSliceFromAHookEndsAfterTheInstruction) {
    // EMT 1 is the way into the hook. The NOPs behind it would run on through the budget of 1000
    // if the stop had no effect.
    Put(kCode, {0104001, 0240, 0240});
    cpu->R[kPDPPC] = kCode;
    bus.onSoftInt = [&](uint16_t, uint32_t, int32_t& cycles) {
        cycles = 3;
        // The PC already stands behind the EMT when the hook runs, and StopSlice answers that
        // address.
        EXPECT_EQ(cpu->StopSlice(), kCode + 2u);
        return true;
    };
    cpu->Execute(1000);
    EXPECT_EQ(cpu->R[kPDPPC], kCode + 2);
    // Counts the cycles used, 7 for the EMT and 3 from the hook, and not the 1000 granted.
    EXPECT_EQ(cpu->SliceCycles, 7 + 3);
}

// --- Addressing modes ----------------------------------------------------------------------------

TEST_F(PDPTest, AddressingModes) {
    struct tCase {
        const char* text;
        std::vector<uint16_t> code;
        uint16_t r0;           // R0 after the instruction
        uint16_t r1;           // R1 after it (starts at kData)
        uint16_t stackPointer; // SP after it (starts at kStack)
    };
    // The first word has 0200 in both bytes, a negative byte that MOVB extends to 0177600, and it
    // doubles as the pointer for @(R1)+. The third word points back at the second, so @4(R1) ends
    // at 0377.
    Put(kData, {0100200, 0377, kData + 2});
    // The low byte is 056 with bit 7 clear, so MOVB from the stack shows no sign extension.
    Put(kStack, {0123456});
    bus.ram[0100200] = 0200;
    // A PC-relative X counts from behind the X word itself, hence kData - (kCode + 4). In the last
    // case the odd address kData + 1 must yield the word at kData: joining the bytes at kData + 1
    // and kData + 2 would give 0177600 instead.
    const tCase cases[] = {
        {"MOV (R1),R0", {011100}, 0100200, kData, kStack},
        {"MOV (R1)+,R0", {012100}, 0100200, kData + 2, kStack},
        {"MOVB (R1)+,R0 steps 1 and sign-extends", {0112100}, 0177600, kData + 1, kStack},
        {"MOVB @(R1)+,R0 steps 2", {0113100}, 0177600, kData + 2, kStack},
        {"MOVB -(R1),R0 steps 1", {0114100}, 0, kData - 1, kStack},
        {"MOV @-(R1),R0", {015100}, 0, kData - 2, kStack},
        {"MOVB (SP)+,R0 steps 2", {0112600}, 0056, kData, kStack + 2},
        {"MOVB -(SP),R0 steps 2", {0114600}, 0, kData, kStack - 2},
        {"MOV 4(R1),R0", {016100, 4}, kData + 2, kData, kStack},
        {"MOV @4(R1),R0", {017100, 4}, 0377, kData, kStack},
        {"MOV #n,R0", {012700, 0765}, 0765, kData, kStack},
        {"MOV @#addr,R0", {013700, kData + 2}, 0377, kData, kStack},
        {"MOV addr,R0 (PC-relative)", {016700, kData - (kCode + 4)}, 0100200, kData, kStack},
        {"MOV @addr,R0 (relative deferred)", {017700, kData + 4 - (kCode + 4)}, 0377, kData, kStack},
        {"MOV 1(R1),R0 (odd word address)", {016100, 1}, 0100200, kData, kStack},
    };
    for (const tCase& c : cases) {
        // Clears the words just below R1 and SP, so the predecrement cases read 0. @-(R1) then
        // follows a pointer of 0 to address 0.
        bus.ram[kData - 1] = bus.ram[kData - 2] = bus.ram[kStack - 2] = bus.ram[kStack - 1] = 0;
        cpu->R[0] = 0;
        cpu->R[1] = kData;
        cpu->R[kPDPSP] = kStack;
        Run(c.code);
        EXPECT_EQ(cpu->R[0], c.r0) << c.text;
        EXPECT_EQ(cpu->R[1], c.r1) << c.text;
        EXPECT_EQ(cpu->R[kPDPSP], c.stackPointer) << c.text;
        // Each extension word must move the PC by 2 just once: MOV #n,R0 has two words and ends at
        // kCode + 4.
        EXPECT_EQ(cpu->R[kPDPPC], kCode + 2 * c.code.size()) << c.text;
    }
}

// The tracer's view of an operand: a peek finds the address the instruction
// will use, X(PC) included, and moves no register.
TEST_F(PDPTest, APeekResolvesTheCommittedAddressAndChangesNothing) {
    using namespace pdp11;
    Put(kCode, {0, 0100}); // an instruction word, then its X
    // Three different pointers around R1 = kData + 2, so a deferred mode that steps at the wrong
    // moment ends at another address: @(R1)+ must give kData + 012 and @-(R1) must give kData +
    // 010.
    Put(kData, {kData + 010, kData + 012, kData + 014});
    // R1 stands for the general registers. R7 is the PC, where the same modes mean immediate,
    // absolute and relative operands.
    for (const unsigned reg : {1u, 7u}) {
        // Mode 0 is left out because a register operand has no address to compare.
        for (unsigned mode = 1; mode < 8; ++mode) {
            const unsigned field = mode << 3 | reg;
            cpu->R[1] = kData + 2;
            // Puts the PC on the X word, where it stands once the instruction word has been
            // fetched.
            cpu->R[kPDPPC] = kCode + 2;
            const std::vector<uint16_t> before(std::begin(cpu->R), std::end(cpu->R));
            tOperand peeked;
            tOperand committed;
            // The peek goes first, while the registers are untouched. The second call then commits
            // its steps from the same start, so the two addresses are comparable. The extra
            // parentheses keep the macro from splitting at the template's commas.
            ASSERT_TRUE((Resolve<tMemoryAccess, tWord, tResolve::Peek>(field, peeked)));
            EXPECT_EQ(std::vector<uint16_t>(std::begin(cpu->R), std::end(cpu->R)), before)
                << std::oct << field;
            ASSERT_TRUE((Resolve<tMemoryAccess, tWord>(field, committed)));
            EXPECT_EQ(peeked.addr, committed.addr) << std::oct << field;
        }
    }
}

TEST_F(PDPTest, ByteWritesToRegisters) {
    cpu->R[0] = 0177400;
    Run({0152700, 1}); // BISB #1,R0
    EXPECT_EQ(cpu->R[0], 0177401) << "the high byte stays";
    Run({0112700, 0200}); // MOVB #200,R0
    EXPECT_EQ(cpu->R[0], 0177600) << "MOVB sign-extends";
    // Priority 4 with no flags. Its bit 7 is the sign bit of the byte that MFPS stores, so R0
    // becomes 0177600.
    cpu->PSW = 0200;
    Run({0106700}); // MFPS R0
    EXPECT_EQ(cpu->R[0], 0177600) << "so does MFPS";
}

// The address is worked out once and used for both the read and the write. If the mode were
// applied again for the write, the 6 would land at kData + 2 and R1 would end at kData + 4.
TEST_F(PDPTest, ReadModifyWriteAppliesTheModeOnce) {
    Put(kData, {5, 7});
    cpu->R[1] = kData;
    Run({005221}); // INC (R1)+
    EXPECT_EQ(Word(kData), 6);
    EXPECT_EQ(cpu->R[1], kData + 2);
    // R0 holds kData as a plain number here, and the 7 stored at kData + 2 is added to it.
    cpu->R[0] = kData;
    Run({066700, kData + 2 - (kCode + 4)}); // ADD addr,R0 PC-relative
    EXPECT_EQ(cpu->R[0], kData + 7);
    // The X word is fetched once, for a PC of kCode + 4, although the destination is both read and
    // written.
    EXPECT_EQ(cpu->R[kPDPPC], kCode + 4);
}

TEST_F(PDPTest, FetchesAtAPageEndAndWithoutRamUseTheCallbacks) {
    cpu->R[kPDPPC] = 01777;   // the word's second byte is in the next page
    // Words are stored low byte first. 0120000 puts 0 at 01776 and 0240 at 01777, and the next
    // word puts 0 at 02000, so the word fetched from 01777 is 0240, a NOP.
    Put(01776, {0120000, 0}); // NOP: 0240 at 01777, 000 at 02000
    bus.byteCallbacks = 0;
    cpu->Execute(1);
    // A word that spans two pages is fetched as two single bytes through the callback, although
    // RAM is attached.
    EXPECT_EQ(bus.byteCallbacks, 2);
    EXPECT_EQ(cpu->R[kPDPPC], 02001) << "PC stays odd";

    // Takes the direct RAM away, so instruction and data accesses alike must go through the
    // callbacks: three words make six bytes.
    bus.attach(*cpu, false);
    cpu->R[1] = kData;
    cpu->R[2] = kData + 2;
    bus.byteCallbacks = 0;
    Run({011112}); // MOV (R1),(R2)
    EXPECT_EQ(bus.byteCallbacks, 6) << "fetch, read and write, a byte at a time";
    uint8_t value = 0;
    EXPECT_FALSE(cpu->DebugReadByte(kData, value, true));
    // The variable started at 0, so the failing read has itself stored FFh.
    EXPECT_EQ(value, 0xFF);
}

// --- Condition codes -----------------------------------------------------------------------------

TEST_F(PDPTest, ConditionCodes) {
    struct tCase {
        const char* text;
        uint16_t word; // operates on R0, with R1 as the source
        uint16_t psw;  // flags before
        uint16_t r0, r1;
        uint16_t result; // R0 after
        uint16_t flags;  // NZVC after
    };
    constexpr uint16_t N = PDP_N, Z = PDP_Z, V = PDP_V, C = PDP_C;
    // CMP takes source minus destination and SUB takes destination minus source, so the operands
    // of the two are not interchangeable. Rotates and shifts set V when N and C differ: ROR of 1
    // gives 0 with C set and N clear, so V is set, while ASR of 100001 sets both and leaves V
    // clear. INC and DEC leave C as they found it.
    const tCase cases[] = {
        {"ADC with C on 177777", 005500, C, 0177777, 0, 0, Z | C},
        {"ADC with C on 5", 005500, C, 5, 0, 6, 0},
        {"ADC without C", 005500, 0, 0177777, 0, 0177777, N},
        {"SBC with C on 0", 005600, C, 0, 0, 0177777, N | C},
        {"SBC with C on 100000", 005600, C, 0100000, 0, 077777, V},
        {"SBCB with C on 0", 0105600, C, 0, 0, 0377, N | C},
        {"ADCB with C on 377", 0105500, C, 0377, 0, 0, Z | C},
        {"CMPB 200,1", 0120100, 0, 1, 0200, 1, V},
        {"CMP 1,2", 020100, 0, 2, 1, 2, N | C},
        {"CMP 100000,1", 020100, 0, 1, 0100000, 1, V},
        {"ADD overflow", 060100, 0, 077777, 1, 0100000, N | V},
        {"ADD carry", 060100, 0, 0177777, 1, 0, Z | C},
        {"SUB borrow", 0160100, 0, 0, 1, 0177777, N | C},
        {"SUB overflow", 0160100, 0, 0100000, 1, 077777, V},
        {"NEG 100000", 005400, 0, 0100000, 0, 0100000, N | V | C},
        {"NEG 0", 005400, C, 0, 0, 0, Z},
        {"INC 77777", 005200, C, 077777, 0, 0100000, N | V | C},
        {"DEC 100000", 005300, 0, 0100000, 0, 077777, V},
        {"INCB 177", 0105200, 0, 0177, 0, 0200, N | V},
        {"COM 0", 005100, 0, 0, 0, 0177777, N | C},
        {"ROR 1", 006000, 0, 1, 0, 0, Z | V | C},
        {"ROR with C", 006000, C, 0, 0, 0100000, N | V},
        {"ROL 100000 with C", 006100, C, 0100000, 0, 1, V | C},
        {"ASR 100001", 006200, 0, 0100001, 0, 0140000, N | C},
        {"ASL 40000", 006300, 0, 040000, 0, 0100000, N | V},
        {"ASLB 300", 0106300, 0, 0300, 0, 0200, N | C},
        {"RORB keeps the high byte", 0106000, 0, 0177401, 0, 0177400, Z | V | C},
        {"SXT with N", 006700, N | C, 5, 0, 0177777, N | C},
        {"SXT without N", 006700, V | C, 5, 0, 0, Z | C},
        {"XOR", 074100, C | V, 07417, 0377, 07760, C},
        {"SWAB", 000300, C | V, 0177400, 0, 0377, N},
        {"TST 0", 005700, N | V | C, 0, 0, 0, Z},
        {"CLR", 005000, N | V | C, 5, 0, 0, Z},
        {"BIT keeps C", 030100, C, 1, 1, 1, C},
        {"BITB keeps C", 0130100, C, 1, 1, 1, C},
        {"BICB keeps C", 0140100, C, 1, 1, 0, Z | C},
        {"BISB keeps C", 0150100, C, 0, 0200, 0200, N | C},
        {"MOV keeps C", 010100, C | V, 5, 0100000, 0100000, N | C},
        {"MFPS keeps C", 0106700, C | V, 5, 0, 3, C},
        {"SEC!SEV", 000263, 0, 5, 0, 5, V | C},
        {"CLN!CLZ", 000254, N | Z | C, 5, 0, 5, C},
        {"SCC", 000277, 0, 5, 0, 5, N | Z | V | C},
        {"CCC", 000257, N | Z | V | C, 5, 0, 5, 0},
        {"NOP 260", 000260, N | C, 5, 0, 5, N | C},
    };
    for (const tCase& c : cases) {
        // Many cases start with flags that the instruction must clear, such as CLR with N, V and C
        // set, so an instruction that left them alone would fail.
        cpu->PSW = c.psw;
        cpu->R[0] = c.r0;
        cpu->R[1] = c.r1;
        Run({c.word});
        EXPECT_EQ(cpu->R[0], c.result) << c.text;
        EXPECT_EQ(cpu->PSW & kNZVC, c.flags) << c.text;
        EXPECT_EQ(cpu->R[kPDPPC], kCode + 2) << c.text << ": no trap";
    }
}

TEST_F(PDPTest, MtpsLoadsThePSWButT) {
    // All eight bits are offered, but T (020) stays clear: 0377 becomes 0357.
    cpu->R[0] = 0377;
    Run({0106400}); // MTPS R0
    EXPECT_EQ(cpu->PSW, 0357);
    // RTI pops the PC first and then the PSW. The low byte of 0177217 is 0217, and the high byte
    // must not get through.
    Put(kStack, {kData, 0177217});
    Run({000002}); // RTI
    EXPECT_EQ(cpu->R[kPDPPC], kData);
    EXPECT_EQ(cpu->PSW, 0217) << "only the low byte loads";
    EXPECT_EQ(cpu->R[kPDPSP], kStack + 4);
}

// --- Branches and subroutines --------------------------------------------------------------------

TEST_F(PDPTest, Branches) {
    struct tCase {
        uint16_t word;
        uint16_t psw;
        bool taken;
    };
    // An offset counts words from behind the branch, so offset 3 leads to kCode + 2 + 6. The
    // signed tests compare N with V: 002003 is taken with both set, and 002403 with N alone.
    const tCase cases[] = {
        {000403, 0, true},      {001003, PDP_Z, false},
        {001403, PDP_Z, true},  {002003, PDP_N | PDP_V, true},
        {002403, PDP_N, true},  {003003, PDP_Z, false},
        {003403, PDP_V, true},  {0100003, PDP_N, false},
        {0100403, PDP_N, true}, {0101003, PDP_C, false},
        {0101403, PDP_Z, true}, {0102003, PDP_V, false},
        {0102403, PDP_V, true}, {0103003, 0, true},
        {0103403, PDP_C, true}, {0103777, PDP_C, true}, // offset -1: to itself
    };
    for (const tCase& c : cases) {
        cpu->PSW = c.psw;
        Run({c.word});
        // The cast makes the low byte signed: 0377 becomes -1, which leads back to kCode.
        const int offset = static_cast<int8_t>(c.word & 0xFF);
        EXPECT_EQ(cpu->R[kPDPPC], c.taken ? kCode + 2 + 2 * offset : kCode + 2) << std::oct << c.word;
    }
}

TEST_F(PDPTest, JsrRtsAndSob) {
    Run({004737, kData}); // JSR PC,@#addr
    EXPECT_EQ(cpu->R[kPDPPC], kData);
    EXPECT_EQ(cpu->R[kPDPSP], kStack - 2);
    // The return address lies behind the X word, so the subroutine comes back to kCode + 4 and not
    // into the operand.
    EXPECT_EQ(Word(kStack - 2), kCode + 4);
    Put(kData, {000207}); // RTS PC
    // Calls Execute directly, because Run would put the PC back to kCode.
    cpu->Execute(1);
    EXPECT_EQ(cpu->R[kPDPPC], kCode + 4);
    EXPECT_EQ(cpu->R[kPDPSP], kStack);

    // A value to recognise on the stack: JSR saves the old link register there before it loads the
    // return address into it.
    cpu->R[5] = 01234;
    Run({004567, 0100}); // JSR R5,X(PC)
    EXPECT_EQ(cpu->R[5], kCode + 4) << "the link register holds the return address";
    EXPECT_EQ(Word(kStack - 2), 01234);
    EXPECT_EQ(cpu->R[kPDPPC], kCode + 4 + 0100);

    // SOB counts R2 down and branches back while the result is not 0. Offset 1 is one word back
    // from kCode + 2, which is the SOB itself. The first run takes R2 from 2 to 1 and loops, and
    // the second reaches 0 and falls through.
    cpu->R[2] = 2;
    Run({077201}); // SOB R2,.
    EXPECT_EQ(cpu->R[kPDPPC], kCode);
    EXPECT_EQ(cpu->R[2], 1);
    Run({077201});
    EXPECT_EQ(cpu->R[kPDPPC], kCode + 2);
    EXPECT_EQ(cpu->R[2], 0);
}

// --- Traps ----------------------------------------------------------------------------------------

TEST_F(PDPTest, TrapsStackPSWAndPCAndVector) {
    struct tCase {
        const char* text;
        uint16_t word;
        uint16_t vector;
    };
    const tCase cases[] = {
        {"HALT", 000000, 004},        {"JMP R0", 000100, 004},     {"JSR PC,R1", 004701, 004},
        {"MUL", 070000, 010},         {"MARK", 006400, 010},       {"SPL", 000230, 010},
        {"MFPT 000007", 000007, 010}, {"FP 170000", 0170000, 010}, {"MFPI", 006500, 010},
        {"BPT", 000003, 014},         {"IOT", 000004, 020},        {"EMT", 0104123, 030},
        {"TRAP", 0104456, 034},
    };
    for (const tCase& c : cases) {
        // Each vector gets a handler address of its own, 04010 for vector 010 for example, so the
        // final PC tells which vector was used.
        Vector(c.vector, 04000 + c.vector);
        cpu->R[kPDPSP] = kStack;
        // All four flags with priority 0, so the old PSW on the stack can't be mistaken for the
        // new one, 0340.
        cpu->PSW = 0017;
        Run({c.word});
        EXPECT_EQ(cpu->R[kPDPPC], 04000 + c.vector) << c.text;
        EXPECT_EQ(cpu->PSW, 0340) << c.text;
        EXPECT_EQ(cpu->R[kPDPSP], kStack - 4) << c.text;
        // The PSW is pushed first and the PC second, so the PC has the lower address. That is the
        // order in which RTI pops them.
        EXPECT_EQ(Word(kStack - 2), 0017) << c.text << ": the PSW";
        EXPECT_EQ(Word(kStack - 4), kCode + 2) << c.text << ": the PC after the instruction";
    }
}

TEST_F(PDPTest, ResetDoesNothing) {
    // R3 and C are not 0, so a RESET that cleared the processor would show.
    cpu->R[3] = 5;
    cpu->PSW = PDP_C;
    Run({000005});
    EXPECT_EQ(cpu->R[3], 5);
    EXPECT_EQ(cpu->PSW, PDP_C);
    EXPECT_EQ(cpu->R[kPDPPC], kCode + 2);
}

TEST_F(PDPTest, AHookTakesAnEmtWithItsParameter) {
    std::vector<uint32_t> seen;
    bus.onSoftInt = [&](uint16_t n, uint32_t param, int32_t& cycles) {
        seen.push_back(n);
        seen.push_back(param);
        cycles = 50;
        // The hook gets the vector address divided by 4, so EMT's 030 arrives as 6, with the low
        // byte of the instruction as parameter. True means handled, and the core then builds no
        // stack frame.
        return n == 6;
    };
    EXPECT_EQ(Run({0104123}), 7 + 50);
    EXPECT_EQ(seen, (std::vector<uint32_t>{6, 0123}));
    EXPECT_EQ(cpu->R[kPDPPC], kCode + 2) << "no frame";
    EXPECT_EQ(cpu->R[kPDPSP], kStack);
}

TEST_F(PDPTest, TBitTrapsAfterEveryInstructionButRtt) {
    Vector(014, 04000);
    // T is set before the NOP, so the trap comes once the NOP is done. The handler's PSW of 0340
    // has T clear.
    cpu->PSW = PDP_T;
    Run({000240}); // NOP
    EXPECT_EQ(cpu->R[kPDPPC], 04000);
    EXPECT_EQ(Word(kStack - 2), PDP_T) << "the stacked PSW has T";
    EXPECT_EQ(Word(kStack - 4), kCode + 2);

    cpu->R[kPDPSP] = kStack;
    // Both returns get the same frame, a PC of kData and a PSW with T. The PC then tells them
    // apart: RTT stays at kData, and RTI goes straight on to the trap handler.
    Put(kStack, {kData, PDP_T});
    cpu->PSW = 0;
    Run({000006}); // RTT sets T, untraced
    EXPECT_EQ(cpu->R[kPDPPC], kData);
    EXPECT_EQ(cpu->PSW, PDP_T);
    cpu->R[kPDPSP] = kStack;
    Put(kStack, {kData, PDP_T});
    cpu->PSW = 0;
    Run({000002}); // RTI sets T and is traced
    EXPECT_EQ(cpu->R[kPDPPC], 04000);
}

// --- Interrupts -----------------------------------------------------------------------------------

TEST_F(PDPTest, InterruptIsPeekedEnteredThenAcknowledged) {
    Vector(0100, 04000);
    Put(kCode, {000240});
    cpu->R[kPDPPC] = kCode;
    // Priority 0 lets the request in, and C marks the PSW so that it can be recognised on the
    // stack.
    cpu->PSW = PDP_C;
    // The bus answers with a vector number. The core reads the vector at four times that number,
    // here 0100.
    bus.pendingVector = 0100 / 4;
    cpu->Execute(1);
    // The first call just asks and the second acknowledges, so a request is not consumed before
    // the core has decided to take it.
    EXPECT_EQ(bus.irqLog, (std::vector<bool>{false, true}));
    EXPECT_EQ(cpu->R[kPDPPC], 04002) << "entered, then one instruction of the handler";
    // The NOP at kCode has not run yet, so the handler must return to it.
    EXPECT_EQ(Word(kStack - 4), kCode);
    EXPECT_EQ(Word(kStack - 2), PDP_C);
    EXPECT_EQ(cpu->SliceCycles, 7) << "the entry itself costs nothing";
}

TEST_F(PDPTest, InterruptAtAWaitReturnsBehindIt) {
    Vector(0100, 04000);
    Put(kCode, {000001});
    cpu->R[kPDPPC] = kCode;
    bus.pendingVector = 0100 / 4;
    cpu->Execute(1);
    // With the WAIT's own address on the stack, the return from the handler would start waiting
    // again.
    EXPECT_EQ(Word(kStack - 4), kCode + 2);
    // Two entries for the two bytes of the word, both marked as debugger reads.
    EXPECT_EQ(bus.readExLog, (std::vector<bool>{true, true})) << "the WAIT check is a debugger read";
}

TEST_F(PDPTest, AnUnreadableWordAtPCDoesNotBlockTheInterrupt) {
    Vector(0100, 04000);
    Put(kCode, {000001});
    cpu->R[kPDPPC] = kCode;
    bus.debugReadsFail = true;
    bus.pendingVector = 0100 / 4;
    cpu->Execute(1);
    EXPECT_EQ(Word(kStack - 4), kCode) << "taken, as if no WAIT stood there";
}

TEST_F(PDPTest, PriorityFourOrMoreMasksInterrupts) {
    Vector(0100, 04000);
    // The priority is in bits 5 to 7, so these are levels 4 and 7.
    for (const uint16_t psw : {0200, 0340}) {
        bus.irqLog.clear();
        bus.pendingVector = 0100 / 4;
        cpu->PSW = psw;
        Run({000240});
        EXPECT_EQ(cpu->R[kPDPPC], kCode + 2) << std::oct << psw;
        // While masked, the core does not even ask the bus.
        EXPECT_TRUE(bus.irqLog.empty()) << std::oct << psw;
    }
    // Level 3. The request from the last pass is still pending, since nobody acknowledged it.
    cpu->PSW = 0140;
    Run({000240});
    EXPECT_EQ(cpu->R[kPDPPC], 04002) << "priority 3 lets it in";
}

TEST_F(PDPTest, ARequestThatNeverClearsDoesNotHangExecute) {
    // Written by hand because the Vector helper would give the handler priority 7, which masks the
    // request and hides the case under test.
    Put(0100, {04000, 0}); // the handler runs at priority 0
    Put(04000, {000240, 000240, 000240, 000240});
    Put(kCode, {000240});
    cpu->R[kPDPPC] = kCode;
    bus.pendingVector = 0100 / 4;
    // The request stays up even after an acknowledge, so it is there again after each instruction.
    bus.requestHeld = true;
    cpu->R[kPDPSP] = 040000;
    // Each round enters the handler for free and runs one NOP of 7 cycles, so a budget of 70 ends
    // after ten rounds. If no instruction ran between two entries, no cycles would be spent and
    // the loop would not end.
    cpu->Execute(70);
    EXPECT_EQ(cpu->SliceCycles, 70) << "one interrupt, then one instruction, ten times";
    // Ten frames of two words each lie on the stack, 40 bytes in all.
    EXPECT_EQ(cpu->R[kPDPSP], 040000 - 10 * 4);
}

TEST_F(PDPTest, AHookTakesAnInterrupt) {
    Put(kCode, {000240});
    cpu->R[kPDPPC] = kCode;
    bus.pendingVector = 5;
    bus.onSoftInt = [](uint16_t n, uint32_t, int32_t& cycles) {
        cycles = 100;
        return n == 5;
    };
    // The hook's 100 cycles overdraw the budget of 1 before an instruction is reached, so the NOP
    // does not run and the PC stays.
    cpu->Execute(1);
    EXPECT_EQ(cpu->SliceCycles, 100);
    EXPECT_EQ(cpu->R[kPDPPC], kCode) << "no entry, and the slice is spent";
    EXPECT_EQ(cpu->R[kPDPSP], kStack);
}

} // namespace
