// The group rows through the real loop: a nasm-assembled routine of shifts,
// multiplies, divides and read-modify-write groups runs to HLT on the 8086
// and the 386, translated and again from the retained blocks; hand-placed
// instructions show the faults (#DE, #GP, #UD) and the flags a faulting
// write-back must leave alone.
#include "cpu/x86/CPU86_CodeCache.h"
#include "cpu/x86/CPU86_Enter.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Translator.h"
#include "support/X86RoutineFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace velmoran::x86 {
namespace {

// Checks emulated shift, rotate, arithmetic and indirect push and jump instructions by comparing
// registers, memory, EFLAGS and the pending vector after they run. Most tests with hand-placed
// bytes boot a model, place the bytes, call StartAt, set registers and then call Step, which looks
// up the code at CS:EIP and enters it once. Step leaves an exception pending, so a test reads it
// with Pending() and, where it expected one, calls ClearPending before the next case. Running the
// same bytes again without placing them anew reaches the retained block, which Retained()
// confirms. The paging test also installs global hooks and removes them after each pass.
class X86Groups : public test::X86RealModeMachine {
protected:
    X86Groups() { runSlices = 100; }

    // One step of the loop without its delivery of a pending exception: the
    // code at CS:EIP (translated first when it has to be) runs until its run
    // ends, which the small budget makes the first chance.
    void Step() {
        // StartAt moves EIP between steps, so the index left by the previous step must not be
        // reused; this value forces a new lookup at the current CS:EIP.
        cells->CurIndex = kForceLookup;
        CodeCache_Lookup();
        // A failed ASSERT returns from Step only, not from the calling test, which then goes on to
        // its own checks with nothing executed.
        ASSERT_NE(cells->CurEntry, nullptr);
        cells->Remaining = 1;
        x86_enter(cells->CurEntry->Code);
    }
    // The entry is dereferenced without a null check, so call this only for an address that has
    // already been looked up or run.
    bool Retained(uint32_t at = kOrigin) const { return !IsStub(CodeCache_EntryAt(at)->Code); }
};

// ---- The routine ----------------------------------------------------------------------------------

constexpr uint32_t kFinish = 0x9E0, kResults = 0xA00;

// One word of the record; Mask selects the bits the case defines (a flags
// record: flags in the high byte, OF in the low).
struct tRecord {
    const char* what;
    uint16_t value;
    uint16_t mask = 0xFFFF;
    uint16_t on8086 = 0; // the 8086's value where it differs (masked the same)
    // A flag of its own is needed because 0 is a real 8086 result: "shr ax,33" expects 0000h
    // there, so on8086 == 0 cannot stand for "same as value".
    bool differs = false;
};
// The high byte holds SF 80h, ZF 40h, AF 10h, PF 04h and CF 01h; the low byte holds OF as 0 or 1.
// C5h therefore leaves out AF, which shifts and logic operations do not define, and D5h includes
// it. The form without OF is for rotates and shifts by more than one, where OF is undefined.
// Example: 8500h reads as SF, PF and CF set with OF clear.
constexpr uint16_t kSZPC = 0xC5FF, kSZPCnoOF = 0xC500, kArith = 0xD5FF, kCarryOF = 0x01FF;

// The position of a row is its address: row i is compared with the word at kResults + 2 * i. Rows
// must stay in the order in which the routine stores its words, and a row added here needs a store
// at the same place there. The "shr ax,33" pair shows the model column: 33 & 31 = 1 turns 8003h
// into 4001h with CF and OF set, while the 8086 really shifts 33 times and ends at 0 with ZF and
// PF.
const tRecord kRecords[] = {
    {"shl ax,1 flags", 0x0101, kSZPC},
    {"shl ax,1", 0x0002},
    {"sar bl,1 flags", 0x8500, kSZPC},
    {"sar bl,1", 0x00C0},
    {"rol dx,4 keeps SF ZF PF", 0x8500, kSZPCnoOF},
    {"rol dx,4", 0x2341},
    {"rcr si,3 with CF", 0x8400, kSZPCnoOF},
    {"rcr si,3", 0x6000},
    {"shl bx,0 keeps the flags", 0x4400, kSZPC},
    {"shl bx,0", 0x8000},
    {"shr ax,33 flags", 0x0101, kSZPC, 0x4400, true},
    {"shr ax,33: 1 shift, or 33 on the 8086", 0x4001, 0xFFFF, 0x0000, true},
    {"D0 /6 flags as shl", 0x8401, kSZPC},
    {"D0 /6 bl", 0x8082},
    {"rcl [mem],1 flags", 0x8401, kSZPC},
    {"rcl [mem],1", 0x8001},
    {"ror byte [mem],2 flags", 0x8500, kSZPCnoOF},
    {"ror byte [mem],2", 0x00A5},
    {"sar [mem],4 flags", 0x8400, kSZPCnoOF},
    {"sar [mem],4", 0xF800},
    {"mul bx CF OF", 0x0101, kCarryOF},
    {"mul bx ax", 0x5F90},
    {"mul bx dx", 0x0001},
    {"imul cl CF OF", 0x0000, kCarryOF},
    {"imul cl", 0xFFF1},
    {"mul cl CF OF", 0x0101, kCarryOF},
    {"mul cl", 0x012C},
    {"div bx quotient", 0x008E},
    {"div bx remainder", 0x0006},
    {"idiv bx quotient", 0xFF72},
    {"idiv bx remainder", 0xFFFA},
    {"div cl", 0x011A},
    {"idiv cl", 0xFFE6},
    {"div [mem] quotient", 0x03E8},
    {"div [mem] remainder", 0x0000},
    {"imul [mem] CF OF", 0x0000, kCarryOF},
    {"imul [mem] ax", 0x8000},
    {"imul [mem] dx", 0xFFFF},
    {"neg [mem] flags", 0x9100, kArith},
    {"neg [mem]", 0xFFFB},
    {"neg byte [mem] 80h flags", 0x8101, kArith},
    {"neg byte [mem] 80h", 0x0080},
    {"not [mem] keeps the flags", 0x8101, kArith},
    {"not [mem]", 0x0004},
    {"inc byte [mem] keeps CF", 0x5500, kArith},
    {"inc byte [mem]", 0x0000},
    {"dec [mem] flags", 0x1401, kArith},
    {"dec [mem]", 0x7FFF},
    {"inc [bx+si] flags", 0x9401, kArith},
    {"inc [bx+si]", 0x8000},
    {"add [mem],imm16 flags", 0x0400, kArith},
    {"add [mem],imm16", 0x5555},
    {"adc [mem],imm8 flags", 0x1500, kArith},
    {"adc [mem],imm8", 0x5555},
    {"82 /5 sub byte flags", 0x9100, kArith},
    {"82 /5 sub byte", 0x00FE},
    {"cmp [mem],imm8 flags", 0x9500, kArith},
    {"cmp leaves [mem]", 0x0010},
    {"and byte [mem] flags", 0x4400, kSZPC},
    {"and byte [mem]", 0x0000},
    {"test [mem],imm16 flags", 0x8400, kSZPC},
    {"test byte [mem],imm8 flags", 0x4400, kSZPC},
    {"jmp bx", 0x1111},
    {"jmp [mem]", 0x2222},
    {"push [mem]", 0x8001},
    {"push moved sp by", 0x0002},
    {"add sp,2", 0x8000},
};

class X86GroupRoutine : public test::X86OnEachModel<X86Groups> {
protected:
    void CheckRecords() {
        // The model is told by its factory pointer, so a model built by another factory is held to
        // the common value column.
        const bool is8086 = GetParam().factory == &CPU86_CreateI8086;
        for (size_t i = 0; i < std::size(kRecords); ++i) {
            const tRecord& r = kRecords[i];
            const uint16_t expected = is8086 && r.differs ? r.on8086 : r.value;
            // Both sides are masked, so bits a case leaves undefined may differ in the record and
            // even in the table without failing.
            EXPECT_EQ(Word(kResults + 2 * static_cast<uint32_t>(i)) & r.mask, expected & r.mask)
                << i << ": " << r.what;
        }
    }
};

TEST_P(X86GroupRoutine, RunsToHaltWithTheExpectedRecordsAndAgainFromTheRetainedBlocks) {
    BootModel();
    const std::vector<uint8_t> image = test::LoadX86Image(VELMORAN_X86_GROUP_ROUTINES_IMAGE);
    // The image must cover kOrigin to kFinish inclusive, hence the + 1. A routine that grows or
    // shrinks fails here, before a stale kFinish can send the run to the wrong stop address.
    ASSERT_EQ(image.size(), kFinish + 1 - kOrigin);
    RunRoutineTwice(
        image, kFinish, [this] { CheckRecords(); },
        [this] {
            EXPECT_TRUE(Retained()) << "the first block is kept";
            // Clears one word for each row, so values stored by an earlier run cannot satisfy the
            // checks of a later one.
            std::memset(Ram() + kResults, 0, 2 * std::size(kRecords));
        });
}

INSTANTIATE_TEST_SUITE_P(Models, X86GroupRoutine, ::testing::ValuesIn(test::kX86RoutineModels),
                         test::X86RoutineModelName);

// ---- Faults: nothing of the instruction happens ---------------------------------------------------

struct tFaultCase {
    const char* name;
    tCPU86State* (*factory)();
    std::vector<uint8_t> code;
    // These are both the inputs and the expected outputs, since a faulting instruction must leave
    // all four registers as they were.
    uint32_t eax, ebx, ecx, edx;
    int32_t vector;
    bool atRunTime; // the retained block raises it too (else only translation does)
};

// These are the vector numbers Pending() returns; it gives -1 when nothing is pending, so 0 for
// #DE is a real result.
constexpr int32_t kDE = 0, kUD = 6, kGP = 13;

// Each divide row just misses its quotient range. 1000h / 10h = 100h does not fit AL, DX:AX =
// 10000h / 1 does not fit AX, and AX = 8000h is -32768, whose quotient by -1 is 32768, above the
// signed byte limit of 127. In the 32-bit rows EDX:EAX = 5:0 divided by 2 is 2.5 * 2^32, and the
// jump to 12345h lies above FFFFh. The last three rows are encodings the translator itself
// rejects, so they have no retained pass.
const tFaultCase kFaults[] = {
    {"div bl: quotient above FFh", &CPU86_CreateI8086, {0xF6, 0xF3}, 0x1000, 0x10, 0, 0, kDE, true},
    {"div bx by 0", &CPU86_CreateI8086, {0xF7, 0xF3}, 0x1234, 0, 0, 0x5678, kDE, true},
    {"div bx: quotient above FFFFh", &CPU86_CreateI386, {0xF7, 0xF3}, 0, 1, 0, 1, kDE, true},
    {"idiv cl: -32768 / -1", &CPU86_CreateI386, {0xF6, 0xF9}, 0x8000, 0, 0xFF, 0, kDE, true},
    {"idiv bx: -2^31 / -1", &CPU86_CreateI8086, {0xF7, 0xFB}, 0x0000, 0xFFFF, 0, 0x8000, kDE, true},
    {"idiv ebx: INT_MIN / -1",
     &CPU86_CreateI386,
     {0x66, 0xF7, 0xFB},
     0x80000000,
     0xFFFFFFFF,
     0,
     0xFFFFFFFF,
     kDE,
     true},
    {"idiv ebx: -2^63 / -1 (a host trap)",
     &CPU86_CreateI386,
     {0x66, 0xF7, 0xFB},
     0,
     0xFFFFFFFF,
     0,
     0x80000000,
     kDE,
     true},
    {"div ebx: quotient above 2^32", &CPU86_CreateI386, {0x66, 0xF7, 0xF3}, 0, 2, 0, 5, kDE, true},
    {"jmp ebx beyond the CS limit", &CPU86_CreateI386, {0x66, 0xFF, 0xE3}, 0, 0x12345, 0, 0, kGP, true},
    {"C0 on the 8086", &CPU86_CreateI8086, {0xC0, 0xE0, 0x01}, 0, 0, 0, 0, kUD, false},
    {"FE /2", &CPU86_CreateI386, {0xFE, 0xD0}, 0, 0, 0, 0, kUD, false},
    {"FF /7", &CPU86_CreateI386, {0xFF, 0xF8}, 0, 0, 0, 0, kUD, false},
};

TEST_F(X86Groups, AFaultingGroupInstructionChangesNothingTranslatedOrRetained) {
    for (const tFaultCase& c : kFaults) {
        for (const bool retained : {false, true}) {
            if (retained && !c.atRunTime) continue;
            SCOPED_TRACE(std::string(c.name) + (retained ? ", retained" : ", translated"));
            // With false each instruction becomes a block of its own, so a step covers the
            // instruction under test and not the HLT placed after it.
            Boot(c.factory, false);
            Place(c.code);
            Ram()[kOrigin + c.code.size()] = 0xF4;
            if (retained) {
                // A harmless run first: a divisor of 1, a jump within the limit.
                StartAt();
                // EDX has to be zero as well as EAX: with a divisor of 1, a non-zero upper half
                // would already overflow the quotient. 0 / 1 suits every divide row, and EBX = 1
                // is a jump target inside the limit.
                cpu->EAX = cpu->EDX = 0;
                cpu->EBX = cpu->ECX = 1;
                Step();
                ASSERT_EQ(Pending(), -1);
                // Without this check the second pass could quietly translate again and never
                // exercise the fault path of the kept block.
                ASSERT_TRUE(Retained());
            }
            StartAt();
            cpu->EAX = c.eax, cpu->EBX = c.ebx, cpu->ECX = c.ecx, cpu->EDX = c.edx;
            const uint32_t flags = cpu->EFLAGS;
            Step();
            EXPECT_EQ(Pending(), c.vector);
            // A fault points at its own instruction so that it can be restarted; EIP must not have
            // moved past it.
            EXPECT_EQ(cpu->EIP, kOrigin);
            EXPECT_EQ(cpu->EAX, c.eax);
            EXPECT_EQ(cpu->EBX, c.ebx);
            EXPECT_EQ(cpu->ECX, c.ecx);
            EXPECT_EQ(cpu->EDX, c.edx);
            EXPECT_EQ(cpu->EFLAGS, flags);
            // No exception frame has been pushed either, because Step ends before delivery.
            EXPECT_EQ(cpu->ESP, 0x8000u);
            ClearPending();
        }
    }
}

TEST_F(X86Groups, TheLargestQuotientsThatFitAreNotFaults) {
    struct tCase {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t eax, ebx, edx, eaxAfter, edxAfter;
    };
    // Each result sits on the edge of its range. AX = FF00h is -256, and -256 / 2 = -128 goes to
    // AL as 80h with remainder 0 in AH. 0FFFh / 10h gives FFh remainder 0Fh, so AX reads 0FFFh
    // again. Signed division truncates toward zero: -7 / 2 is -3 with remainder -1, not -4 with
    // remainder 1.
    const tCase cases[] = {
        {"idiv bl: -256 / 2 = -128", {0xF6, 0xFB}, 0xFF00, 2, 0, 0x0080, 0},
        {"idiv bx: -65536 / 2 = -32768", {0xF7, 0xFB}, 0x0000, 2, 0xFFFF, 0x8000, 0},
        {"div bl: 255 * 16 + 15", {0xF6, 0xF3}, 0x0FFF, 0x10, 0, 0x0FFF, 0},
        {"idiv ebx: -7 / 2", {0x66, 0xF7, 0xFB}, 0xFFFFFFF9, 2, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        Boot(&CPU86_CreateI386, false);
        Place(c.code);
        StartAt();
        cpu->EAX = c.eax, cpu->EBX = c.ebx, cpu->EDX = c.edx;
        Step();
        EXPECT_EQ(Pending(), -1);
        EXPECT_EQ(cpu->EAX, c.eaxAfter);
        EXPECT_EQ(cpu->EDX, c.edxAfter);
    }
}

// ---- A write-back that faults ---------------------------------------------------------------------

// The data page at 2000h takes reads and updates but faults on the write.
bool WriteProtectedData(uint32_t& addr, tCPU86Walk walk) {
    // Only the Write walk inside 2000h to 2FFFh fails. The walk made for the read half of an
    // update passes, so the fault comes at the store, after the result and its flags have been
    // worked out.
    if (walk == tCPU86Walk::Write && addr >= 0x2000 && addr < 0x3000) {
        CPU86_RaisePFWriteProt(false, addr);
        return false;
    }
    // The address is left as it came, which maps every other access to itself; the code and the
    // stack stay where the test put them.
    return true;
}

TEST_F(X86Groups, AFaultingWriteBackLeavesTheOperandAndEflagsUnchanged) {
    struct tCase {
        const char* name;
        std::vector<uint8_t> code;
    };
    // Each would change SF, OF or ZF on the operand 7F7F7F7Fh.
    const tCase cases[] = {
        {"inc byte", {0xFE, 0x06, 0x00, 0x20}},
        {"dec byte", {0xFE, 0x0E, 0x00, 0x20}},
        {"inc word", {0xFF, 0x06, 0x00, 0x20}},
        {"dec word", {0xFF, 0x0E, 0x00, 0x20}},
        {"inc dword", {0x66, 0xFF, 0x06, 0x00, 0x20}},
        {"neg byte", {0xF6, 0x1E, 0x00, 0x20}},
        {"neg word", {0xF7, 0x1E, 0x00, 0x20}},
        {"not word", {0xF7, 0x16, 0x00, 0x20}},
        {"add byte, imm8", {0x80, 0x06, 0x00, 0x20, 0x01}},
        {"sbb word, imm8", {0x83, 0x1E, 0x00, 0x20, 0x01}},
        {"shl word, 1", {0xD1, 0x26, 0x00, 0x20}},
        {"rcl byte, cl", {0xD2, 0x16, 0x00, 0x20}},
        {"sar word, 3", {0xC1, 0x3E, 0x00, 0x20, 0x03}},
    };
    for (const tCase& c : cases) {
        for (const bool retained : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (retained ? ", retained" : ", translated"));
            Boot(&CPU86_CreateI386, false);
            Place(c.code);
            // The harmless run happens before the page is protected, so its store succeeds and the
            // block is kept for the faulting run.
            if (retained) {
                StartAt();
                Step();
                ASSERT_EQ(Pending(), -1);
                ASSERT_TRUE(Retained());
            }
            // Refills the operand after the harmless run, which has changed it. Four bytes cover
            // the byte, word and dword forms.
            std::memset(Ram() + 0x2000, 0x7F, 4);
            CPU86_PageTranslate = &WriteProtectedData;
            CPU86_PagingOn = 0xFF;
            // Must follow the harmless run, which wrote this same operand with paging off. A store
            // that reused an entry from that time would not ask WriteProtectedData and would not
            // fault.
            CPU86_ResetFastCaches();
            std::memset(cells->FastWriteDword, 0xFF, sizeof cells->FastWriteDword);
            StartAt();
            // The count for the RCL by CL row; the other rows do not read ECX.
            cpu->ECX = 1;
            // All status flags start clear, so a flag committed too early shows up. INC on 7Fh,
            // for example, gives 80h and would set SF, OF and AF.
            cpu->EFLAGS = 0x0002;
            Step();
            EXPECT_EQ(Pending(), 14);
            EXPECT_EQ(cpu->EIP, kOrigin);
            EXPECT_EQ(cpu->EFLAGS, 0x0002u);
            for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Ram()[0x2000 + i], 0x7F) << i;
            ClearPending();
            // The hook and the switch are globals that the next Boot and other tests would see.
            // Paging goes off before the hook becomes null. Between installing and removing them
            // this loop uses only EXPECT, so a failed check still gets here; keep it that way.
            CPU86_PagingOn = 0;
            CPU86_PageTranslate = nullptr;
        }
    }
}

// ---- D0h-D3h, C0h/C1h /6 ----------------------------------------------------------------------------

TEST_F(X86Groups, RegSixOfTheShiftGroupsShiftsAsRegFour) {
    // Each form on AX (or AL) = 4321h with CL = 3, as /4 and as /6.
    const std::vector<std::vector<uint8_t>> forms = {
        {0xD0, 0xE0}, {0xD1, 0xE0}, {0xD2, 0xE0}, {0xD3, 0xE0}, {0xC0, 0xE0, 0x05}, {0xC1, 0xE0, 0x05},
    };
    for (const auto& form : forms) {
        // First index 0 is /4 and 1 is /6; the second is EAX, then EFLAGS.
        uint32_t results[2][2] = {};
        for (const unsigned reg : {4u, 6u}) {
            std::vector<uint8_t> code = form;
            // Rebuilds the ModRM byte with register 0 as operand: reg 4 gives E0h and reg 6 gives
            // F0h. An immediate in the third byte stays.
            code[1] = static_cast<uint8_t>(0xC0 | reg << 3);
            Boot(&CPU86_CreateI386, false);
            Place(code);
            StartAt();
            cpu->EAX = 0x4321;
            cpu->ECX = 3;
            cpu->EFLAGS = 0x0002;
            Step();
            ASSERT_EQ(Pending(), -1) << std::hex << int{form[0]} << " /" << reg;
            results[reg == 6][0] = cpu->EAX;
            results[reg == 6][1] = cpu->EFLAGS;
        }
        SCOPED_TRACE(std::to_string(form[0]));
        // Two forms that both did nothing would also agree, so the /4 result must differ from its
        // input. D3h with CL = 3 turns 4321h into 1908h.
        EXPECT_NE(results[0][0], 0x4321u) << "shifted";
        EXPECT_EQ(results[1][0], results[0][0]);
        EXPECT_EQ(results[1][1], results[0][1]);
    }
}

// A shift or rotate of Width bits by Count, one bit at a time, as the 8086
// and 286 do it: the value and the flags CF and OF of the last step, and SF
// ZF PF of a shift's result. AF and, for rotates, SF ZF PF stay.
struct tShiftResult {
    uint32_t value, flags;
};
// Reference model for the test below. op is the reg field of the ModRM byte; 6 must not be passed,
// as the default branch would treat it as SAR. count is used as given, so the caller applies the
// 5-bit mask of the later chips.
tShiftResult ShiftOneBitAtATime(unsigned op, unsigned width, uint32_t value, unsigned count, uint32_t flags) {
    // Shifting a 32-bit 1 by 32 is undefined in C++, so the dword mask is written out.
    const uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1, top = 1u << (width - 1);
    uint32_t v = value & mask, cf = flags & 1, of = (flags >> 11) & 1;
    auto msb = [&](uint32_t x) { return (x & top) != 0 ? 1u : 0u; };
    for (unsigned i = 0; i < count; ++i) {
        switch (op) {
        case 0: cf = msb(v), v = (v << 1 | cf) & mask, of = msb(v) ^ cf; break;                 // ROL
        // After a right rotate OF is the XOR of the two top bits of the result. v << 1 brings the
        // second one to the top, and msb ignores whatever moved beyond it.
        case 1: cf = v & 1, v = v >> 1 | (cf != 0 ? top : 0), of = msb(v) ^ msb(v << 1); break; // ROR
        case 2: {                                                                               // RCL
            const uint32_t out = msb(v);
            // The old CF enters at the bottom before the saved top bit replaces it. For a byte 80h
            // with CF = 1 the result is 01h, CF = 1 and OF = 0 ^ 1 = 1.
            v = (v << 1 | cf) & mask, cf = out, of = msb(v) ^ cf;
            break;
        }
        case 3: { // RCR
            // OF is taken before the rotate because the old CF and the old top bit become the two
            // top bits of the result.
            of = msb(v) ^ cf;
            const uint32_t out = v & 1;
            v = v >> 1 | (cf != 0 ? top : 0), cf = out;
            break;
        }
        case 4: cf = msb(v), v = (v << 1) & mask, of = msb(v) ^ cf; break; // SHL
        // OF is the top bit before this step, so after two or more steps it is 0: a zero has been
        // shifted in by then.
        case 5: of = msb(v), cf = v & 1, v >>= 1; break;                   // SHR
        default: of = 0, cf = v & 1, v = v >> 1 | (v & top); break;        // SAR
        }
    }
    // A zero count changes no flag at all; going on would recompute SF, ZF and PF from the value.
    if (count == 0) return {v, flags};
    uint32_t out = (flags & ~0x801u) | cf | of << 11;
    if (op >= 4) {
        out &= ~0xC4u;
        if (v == 0) out |= 0x40;
        if (msb(v) != 0) out |= 0x80;
        // Parity counts the low byte only, also for words and dwords.
        if ((__builtin_popcount(v & 0xFF) & 1) == 0) out |= 0x04;
    }
    return {v, out};
}

TEST_F(X86Groups, ShiftsAndRotatesGiveTheFlagsOfTheirLastStepForEveryCount) {
    // Every host defines these flags only for a single step (OF), or for
    // counts below the width (CF of SHL and SHR): each count must give the
    // same result and flags as the chips' one bit at a time, by CL and by an
    // immediate, whatever the host.
    const struct {
        const char* name;
        tCPU86State* (*factory)();
        unsigned widths; // 8 and 16, and 32 from the 386
    } models[] = {
        {"8086", &CPU86_CreateI8086, 2}, {"286", &CPU86_CreateI286, 2}, {"386", &CPU86_CreateI386, 3}};
    // The first two values set the top and bottom bits of different widths, so bits enter and
    // leave at both ends; zero makes ZF and PF come from the result.
    const uint32_t values[] = {0x80000001, 0x4000C3A5, 0x00000000};
    for (const auto& model : models) {
        Boot(model.factory, false);
        uint32_t at = kOrigin; // each form at a place of its own
        const bool is8086 = model.factory == &CPU86_CreateI8086;
        for (unsigned w = 0; w < model.widths; ++w) {
            const unsigned width = 8u << w;
            for (unsigned op = 0; op < 8; ++op) {
                if (op == 6) continue; // SHL again
                // Runs past every width and past the 5-bit mask: 32 becomes 0 on the 286 and 386
                // and must leave the flags alone, 33 becomes 1, and the 8086 performs all 33
                // steps.
                for (unsigned count = 0; count < 34; ++count) {
                    for (const bool byCL : {true, false}) {
                        if (!byCL && (is8086 || count > 31)) continue; // no C0/C1 before the 186
                        std::vector<uint8_t> code;
                        if (width == 32) code.push_back(0x66);
                        code.push_back(static_cast<uint8_t>((byCL ? 0xD2 : 0xC0) + (width > 8 ? 1 : 0)));
                        code.push_back(static_cast<uint8_t>(0xC0 | op << 3)); // AL, AX or EAX
                        if (!byCL) code.push_back(static_cast<uint8_t>(count));
                        code.push_back(0xF4);
                        // Translated by the first case, retained for the others.
                        at += 8;
                        // A form takes at most five bytes (prefix, opcode, ModRM, immediate, HLT),
                        // so steps of 8 keep forms apart. The 386 places 3 * 7 * (34 + 32) = 1386
                        // of them, 11,088 bytes in all.
                        Place(code, at);
                        for (const uint32_t value : values) {
                            // The first has all status flags clear, the second has CF, PF, AF, ZF,
                            // SF and OF all set, so a flag wrongly kept or wrongly changed shows
                            // in one of them.
                            for (const uint32_t flags : {0x0002u, 0x08D7u}) {
                                StartAt(at);
                                cpu->EAX = value;
                                cpu->ECX = count;
                                cpu->EFLAGS = flags;
                                Step();
                                ASSERT_EQ(Pending(), -1);
                                const unsigned steps = is8086 ? count : count & 0x1F;
                                const tShiftResult expected =
                                    ShiftOneBitAtATime(op, width, value, steps, flags);
                                const uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
                                SCOPED_TRACE(std::string(model.name) + " op " + std::to_string(op) +
                                             " width " + std::to_string(width) + " count " +
                                             std::to_string(count) + (byCL ? " by CL" : " by imm") +
                                             " value " + std::to_string(value) + " flags " +
                                             std::to_string(flags));
                                EXPECT_EQ(cpu->EAX & mask, expected.value);
                                // A byte or word form must not touch the rest of EAX.
                                EXPECT_EQ(cpu->EAX & ~mask, value & ~mask);
                                // 8D5h is OF, SF, ZF, AF, PF and CF. The model never changes AF,
                                // so this also requires the emulated shift to leave AF as it was.
                                EXPECT_EQ(cpu->EFLAGS & 0x8D5, expected.flags & 0x8D5);
                            }
                        }
                    }
                }
            }
        }
    }
}

// ---- 32-bit operands ---------------------------------------------------------------------------------

TEST_F(X86Groups, DwordFormsOnThe386) {
    struct tCase {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t eax, ebx, edx;
        uint32_t eaxAfter, edxAfter, flagsMask, flags;
    };
    // MUL sets CF and OF when the upper half matters: 80000000h * 4 leaves 2 in EDX. IMUL of -1 by
    // -1 leaves them clear, as 1 fits EAX. DIV has mask 0 because its flags are undefined. The
    // last row masks 33 to 1 and rotates the preset CF in at the top: 3 becomes 80000001h with CF
    // = 1.
    const tCase cases[] = {
        {"shl eax, 4", {0x66, 0xC1, 0xE0, 0x04}, 0x18000001, 0, 0, 0x80000010, 0, 0x1, 0x1},
        {"mul ebx", {0x66, 0xF7, 0xE3}, 0x80000000, 4, 0, 0, 2, 0x801, 0x801},
        {"imul ebx", {0x66, 0xF7, 0xEB}, 0xFFFFFFFF, 0xFFFFFFFF, 0, 1, 0, 0x801, 0},
        {"div ebx", {0x66, 0xF7, 0xF3}, 0x00000007, 0x10, 1, 0x10000000, 7, 0, 0},
        {"neg eax", {0x66, 0xF7, 0xD8}, 1, 0, 0, 0xFFFFFFFF, 0, 0x8C1, 0x81},
        {"sub eax, imm8", {0x66, 0x83, 0xE8, 0x01}, 0, 0, 0, 0xFFFFFFFF, 0, 0x8C1, 0x81},
        {"add eax, imm32", {0x66, 0x81, 0xC0, 0x00, 0x00, 0x00, 0x80}, 0x80000000, 0, 0, 0, 0, 0x8C1, 0x841},
        {"rcr eax, cl (cl = 33: 1)", {0x66, 0xD3, 0xD8}, 3, 0, 0, 0x80000001, 0, 0x1, 0x1},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        Boot(&CPU86_CreateI386, false);
        Place(c.code);
        StartAt();
        cpu->EAX = c.eax, cpu->EBX = c.ebx, cpu->EDX = c.edx, cpu->ECX = 33;
        cpu->EFLAGS = 0x0003; // CF set
        Step();
        EXPECT_EQ(Pending(), -1);
        EXPECT_EQ(cpu->EAX, c.eaxAfter);
        EXPECT_EQ(cpu->EDX, c.edxAfter);
        EXPECT_EQ(cpu->EFLAGS & c.flagsMask, c.flags);
    }
}

TEST_F(X86Groups, PushAndJumpThroughDwordOperands) {
    Boot(&CPU86_CreateI386, false);
    // push dword [2000h]; then jmp dword [2004h]
    Place({0x66, 0xFF, 0x36, 0x00, 0x20, 0x66, 0xFF, 0x26, 0x04, 0x20});
    const uint32_t pushed = 0xCAFEF00D, target = 0x0300;
    std::memcpy(Ram() + 0x2000, &pushed, 4);
    std::memcpy(Ram() + 0x2004, &target, 4);
    Ram()[target] = 0xF4;
    StartAt();
    RunTo(target);
    EXPECT_EQ(cpu->EIP, target);
    // The dword push moves the stack pointer by 4, from 8000h, although the code segment is
    // 16-bit.
    EXPECT_EQ(cpu->ESP, 0x7FFCu);
    uint32_t top = 0;
    std::memcpy(&top, Ram() + 0x7FFC, 4);
    EXPECT_EQ(top, pushed);
}

} // namespace
} // namespace velmoran::x86
