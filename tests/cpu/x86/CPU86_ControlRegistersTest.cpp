// Control registers, flags and modes as guest programs meet them: CR0 writes
// that switch between real and protected mode and turn paging on, with their
// console trace lines and the break that stops before the switch; LMSW; the
// CR4 bits each model has; CR3 reloads; the FPU availability flags; the
// alignment check; the AC and ID toggles of the processor check; entering
// and leaving virtual-8086 mode through EFLAGS; and the privilege rule.
#include "cpu/x86/CPU86_ControlRegisters.h"
#include "cpu/x86/CPU86_Console.h"
#include "cpu/x86/CPU86_ModeTime.h"
#include "cpu/x86/CPU86_Modes.h"
#include "cpu/x86/CPU86_Trace.h"
#include "cpu/x86/CPU86_WriteEFLAGS.h"
#include "support/X86ProtectedFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace velmoran::x86 {
namespace {

constexpr uint32_t kCR0PE = 0x1, kCR0MP = 0x2, kCR0EM = 0x4, kCR0TS = 0x8;
constexpr uint32_t kCR0AM = 0x40000, kCR0PG = 0x80000000u;
constexpr uint32_t kFlagAC = 0x40000, kFlagID = 0x200000, kFlagVM = 0x20000, kIOPL3 = 0x3000;

// Entry points and addresses in control_routines.asm.
constexpr uint32_t kFlagToggles = 0x100, kPeAndPg = 0x200, kEnterProtected = 0x280, kLmswSteps = 0x300,
                   kUnreal = 0x380;
// Address of the MOV that clears PE and PG again. The instruction is three bytes long, so a
// routine that runs past it rests at 21Bh + 3 = 21Eh, on its HLT. The first write lies at 212h, as
// the trace lines show. These offsets belong to the assembled image and move whenever instructions
// before them in control_routines.asm change length.
constexpr uint32_t kPeAndPgSecondWrite = 0x21B;
constexpr uint32_t kEnterProtectedWrite = 0x285;

// GDT selectors the tests lay out.
constexpr uint16_t kCode0 = 0x08, kData0 = 0x10, kCode3 = 0x1B, kData3 = 0x23, kFlat = 0x28, kStack32 = 0x30;

// The two lambdas that BootWith gives to SetConsoleServices capture nothing, so they reach these
// through namespace scope. BootWith empties both, which also covers a test that boots once for
// each of its cases.
std::vector<std::string> consoleLines;
int breaks = 0;

// Tests drive the core in one of two ways. Routines from the image run in whole slices through
// StartAt and RunToHalt, while short byte strings go through RunBytes, which leaves a fault
// pending so that its vector can be checked. Mode changes without guest code call the core's write
// functions directly, with the operand in OpTemp[0].
class X86Control : public test::X86ProtectedMachine {
protected:
    // The directory's address, with its one page table 1000h above it. Both must lie on 4 KB
    // boundaries, because CR3 and a directory entry hold only the upper 20 bits of such an
    // address.
    static constexpr uint32_t kPageDirectory = 0x10000;

    // Boots nothing, because the model differs from test to test. Each test has to call BootWith
    // before it uses cpu.
    void SetUp() override {}
    // The console services go first, so that nothing done afterwards adds to the collected lines.
    // The masks, the mode and the CPL are then put back by plain assignment, and the base class's
    // teardown finds a core in real mode at CPL 0. The null check covers a test that ended before
    // a core was made.
    void TearDown() override {
        SetConsoleServices(nullptr, nullptr);
        if (cpu != nullptr) {
            cpu->TraceMask = cpu->BreakMask = 0;
            cpu->Mode = cmReal;
            cpu->CPL = 0;
        }
        test::X86ProtectedMachine::TearDown();
    }

    // Factory's model with the tests' descriptors, the routines in place and
    // the console's lines and stops collected.
    void BootWith(tCPU86State* (*factory)()) {
        BootProtected(factory);
        PutGdt(kCode0, test::X86Descriptor(0, 0xFFFF, 0x9A));
        PutGdt(kData0, test::X86Descriptor(0, 0xFFFF, 0x92));
        // The ring 3 descriptors are the ring 0 ones with both DPL bits (5 and 6) set: 9Ah becomes
        // FAh and 92h becomes F2h. The selectors carry RPL 3 to match, so 1Bh is the entry at 18h
        // with RPL 3.
        PutGdt(kCode3, test::X86Descriptor(0, 0xFFFF, 0xFA));
        PutGdt(kData3, test::X86Descriptor(0, 0xFFFF, 0xF2));
        // The limit counts 4 KB units here, so FFFFFh reaches offset (FFFFFh << 12) | FFFh =
        // FFFFFFFFh.
        PutGdt(kFlat, test::X86Descriptor(0, 0xFFFFF, 0x92, test::kX86Granular));
        PutGdt(kStack32, test::X86Descriptor(0, 0xFFFF, 0x92, test::kX86Big));
        // The first megabyte mapped 1:1, for the routines that turn paging on.
        for (uint32_t page = 0; page < 256; ++page)
            PutDword(kPageDirectory + 0x1000 + 4 * page, page << 12 | 7);
        // Directory entry 0 covers linear addresses 0 to 4 MB and points to the table at 11000h,
        // which gives the value 11007h. The 7 sets present, writable and user in the directory as
        // in the table, so paging itself keeps no ring out of the first megabyte.
        PutDword(kPageDirectory, (kPageDirectory + 0x1000) | 7);
        Place(test::LoadX86Image(VELMORAN_X86_CONTROL_ROUTINES_IMAGE));
        consoleLines.clear();
        breaks = 0;
        SetConsoleServices([](const std::string& line) { consoleLines.push_back(line); },
                           [](bool) { ++breaks; });
        StartAt();
    }

    // The address is an offset into RAM with no paging and no bounds check. The bytes are copied
    // in host order, which is what the guest reads only on a little-endian host.
    void PutDword(uint32_t at, uint32_t value) { std::memcpy(Ram() + at, &value, 4); }

    // Slices until CS:EIP rests on a HLT, or the slices run out.
    void RunToHalt(int slices = 20) {
        // The test for HLT is left out before the first slice, so at least one slice runs whatever
        // byte EIP starts on, and RunToHalt(1) is exactly one slice. The byte is read at CS.Base +
        // EIP without a page walk, which holds as long as the code is mapped 1:1. Running out of
        // slices is not reported: a caller that depends on the HLT must check for it.
        for (int i = 0; i < slices && !(i > 0 && Ram()[cpu->CS.Base + cpu->EIP] == 0xF4); ++i)
            cpu->Execute(500);
    }

    // Bytes at the origin, translated and run block by block without the
    // loop, up to the first fault or the closing JMP $; the fault stays
    // pending.
    void RunBytes(const std::vector<uint8_t>& bytes) {
        // The bytes must end in JMP $ (EBh FEh). Without a fault that jump is what ends the loop,
        // and Pending() then still reads -1.
        Place(bytes, cpu->CS.Base + kOrigin);
        cpu->EIP = kOrigin;
        // Only the byte at the start of a block is compared with EBh, so a short jump of any other
        // kind at a block start would also end the run. A vector already pending on entry means
        // that nothing runs at all.
        for (int block = 0; block < 8 && Pending() == -1 && Ram()[cpu->CS.Base + cpu->EIP] != 0xEB; ++block)
            TranslateOnce();
    }

    // From protected mode at CPL 0 into virtual-8086 mode with the segment
    // registers' selectors all 0, as an IRET or a task switch would get there.
    bool EnterV86(uint32_t extraFlags = 0) {
        // Entry to virtual-8086 mode builds each base as selector << 4, so zero selectors give
        // zero bases. The core must already be in protected mode: in real mode the VM bit is
        // merely stored. When a break refuses the entry the result is false, and the selectors
        // stay 0.
        for (tCPU86SegReg* seg : {&cpu->CS, &cpu->SS, &cpu->DS, &cpu->ES, &cpu->FS, &cpu->GS})
            seg->Selector = 0;
        cells->OpTemp[0] = cpu->EFLAGS | kFlagVM | extraFlags;
        return CPU86_WriteEFLAGS();
    }
};

// ---- CR0: PE and PG ----------------------------------------------------------------------------

TEST_F(X86Control, PeAndPgTogetherWriteTheirTraceLinesAndTheWayBackTheOthers) {
    BootWith(&CPU86_CreateI386);
    // Set after the boot, so that only the routine's own switches are traced. Each of its two CR0
    // writes changes PE and PG together and gives two lines, the mode's before the paging's, which
    // makes four.
    cpu->TraceMask = emRealMode | emProtectedMode | emPaging;
    StartAt(kPeAndPg);
    RunToHalt();
    ASSERT_EQ(cpu->EIP, kPeAndPgSecondWrite + 3);
    ASSERT_EQ(consoleLines.size(), 4u);
    EXPECT_EQ(consoleLines[0], "[TRACE] Switch to Protected Mode (0000:00000212 MOV CR0,EAX)");
    EXPECT_EQ(consoleLines[1], "[TRACE] Paging Flag Change 0->1 (0000:00000212 MOV CR0,EAX)");
    // With paging on, the line's disassembly is read through the page walk.
    EXPECT_EQ(consoleLines[2].rfind("[TRACE] Switch to Real Mode (0000:0000021B ", 0), 0u) << consoleLines[2];
    EXPECT_EQ(consoleLines[3].rfind("[TRACE] Paging Flag Change 1->0 (0000:0000021B ", 0), 0u)
        << consoleLines[3];
    EXPECT_EQ(cpu->Mode, cmReal);
    EXPECT_EQ(cpu->CR0 & (kCR0PE | kCR0PG), 0u);
    EXPECT_EQ(CPU86_PagingOn, 0);
    EXPECT_EQ(breaks, 0);
}

TEST_F(X86Control, PeAndPgTurnPagingOnAtCplZero) {
    BootWith(&CPU86_CreateI486);
    StartAt(kPeAndPg);
    // Up to the write back to real mode: a break there stops the routine.
    cpu->BreakMask = emRealMode;
    // One slice only. The break leaves EIP on the MOV, where RunToHalt finds no HLT and would go
    // on running slices into the same write.
    RunToHalt(1);
    ASSERT_EQ(breaks, 1);
    EXPECT_EQ(cpu->EIP, kPeAndPgSecondWrite);
    EXPECT_EQ(cpu->Mode, cmProtected);
    EXPECT_EQ(cpu->CPL, 0);
    EXPECT_EQ(cpu->CR0 & (kCR0PE | kCR0PG), kCR0PE | kCR0PG);
    EXPECT_EQ(CPU86_PagingOn, kCpuTrue);
    EXPECT_EQ(cpu->CS.Base, 0u) << "the segment registers stay as real mode left them";
    EXPECT_EQ(consoleLines, (std::vector<std::string>{"[BREAK] Switch to Real Mode"}));
}

TEST_F(X86Control, TheProtectedModeBreakStopsBeforeTheWriteAndTheMovRunsAgainAfter) {
    BootWith(&CPU86_CreateI386);
    cpu->BreakMask = emProtectedMode;
    StartAt(kEnterProtected);
    cpu->Execute(500);
    EXPECT_EQ(consoleLines, (std::vector<std::string>{"[BREAK] Switch to Protected Mode"}));
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(cpu->EIP, kEnterProtectedWrite) << "stopped on the MOV";
    EXPECT_EQ(cpu->CR0 & kCR0PE, 0u);
    EXPECT_EQ(cpu->Mode, cmReal);

    // The stopped MOV has had no effect yet, so with the mask cleared it runs again from the start
    // and makes the switch. The break count staying at 1 shows that this second attempt did not
    // stop.
    cpu->BreakMask = 0;
    RunToHalt();
    EXPECT_EQ(cpu->EIP, kEnterProtectedWrite + 3);
    EXPECT_EQ(cpu->CR0 & kCR0PE, kCR0PE);
    EXPECT_EQ(cpu->Mode, cmProtected);
    EXPECT_EQ(breaks, 1);
}

TEST_F(X86Control, BackInRealModeADataLimitLoadedInProtectedModeStaysAndTheStackIs16Bit) {
    BootWith(&CPU86_CreateI386);
    StartAt(kUnreal);
    RunToHalt();
    ASSERT_EQ(Ram()[cpu->EIP], 0xF4);
    EXPECT_EQ(cpu->Mode, cmReal);
    EXPECT_EQ(Dword(0x20000), 0x12345678u) << "DS's 4 GB limit let the offset through";
    EXPECT_EQ(cpu->DS.Limit, 0xFFFFFFFFu);
    // SS still holds the selector of the descriptor with the 32-bit stack size, while its big flag
    // and the cell for the stack width are both clear. The return to real mode therefore drops the
    // size without reloading the segment.
    EXPECT_EQ(cpu->SS.Selector, kStack32);
    EXPECT_EQ(cpu->SS.Flags & dfBig, 0u);
    EXPECT_EQ(cells->StackSize32, 0);
    EXPECT_EQ(Word(0x908), 0x600D) << "ES, null in protected mode, is usable again";
    EXPECT_EQ(Pending(), -1);
}

// ---- LMSW, CR3, CR4 and the FPU flags ------------------------------------------------------------

class X86LmswOnEachModel : public X86Control, public ::testing::WithParamInterface<tCPU86State* (*)()> {};

// The routine leaves one value per step in EBX, ECX and EDX, because CR0 at the HLT could show
// only the outcome of the last step.
TEST_P(X86LmswOnEachModel, SetsPeFromRealModeAndCannotClearIt) {
    BootWith(GetParam());
    StartAt(kLmswSteps);
    RunToHalt();
    ASSERT_EQ(Ram()[cpu->EIP], 0xF4);
    EXPECT_EQ(cpu->EBX & 1, 1u) << "LMSW 1 in real mode enters protected mode";
    EXPECT_EQ(cpu->ECX & 1, 1u) << "LMSW 0 in protected mode leaves PE set";
    EXPECT_EQ(cpu->EDX & 0xF, 0xFu) << "MP, EM and TS taken, PE kept";
    EXPECT_EQ(cpu->Mode, cmProtected);
}

INSTANTIATE_TEST_SUITE_P(Models, X86LmswOnEachModel,
                         ::testing::Values(&CPU86_CreateI286, &CPU86_CreateI386, &CPU86_CreateP5));

TEST_F(X86Control, MovCr3EmptiesTheFastCachesEvenWithTheSameValue) {
    BootWith(&CPU86_CreateI386);
    // There are eight slots to a KB, and 500h >> 10 = 1, so the entry's index is 3 + 8 = 11.
    constexpr unsigned kDsEntry = 3 + 8 * 1; // DS's slot, the KB of 500h
    const auto filled = [] { return CPU86_FastCaches->ReadDword[kDsEntry].Tag != kFastTagEmpty; };
    const auto run = [&](const std::vector<uint8_t>& bytes) {
        // Each short program replaces the one before it at 600h. They run in real mode with 16-bit
        // operands by default, hence the 66h prefix that makes the load a dword and fills the
        // dword cache.
        Place(bytes, 0x600);
        StartAt(0x600);
        RunToHalt();
    };
    run({0x66, 0xA1, 0x00, 0x05, 0xF4}); // mov eax, [500h]
    ASSERT_TRUE(filled());
    // A control step: another program at the same address, with a move to a control register,
    // leaves the entry filled. The emptying seen after the next program can then be put down to
    // the CR3 write alone.
    run({0x0F, 0x20, 0xD0, 0x0F, 0x22, 0xD0, 0xF4}); // mov eax, cr2; mov cr2, eax
    ASSERT_TRUE(filled()) << "CR2 is no reason to empty them";
    run({0x0F, 0x20, 0xD8, 0x0F, 0x22, 0xD8, 0xF4}); // mov eax, cr3; mov cr3, eax
    EXPECT_FALSE(filled());
}

struct tCR4Case {
    const char* name;
    tCPU86State* (*factory)();
    uint32_t value;
    // An accepted value reads back from CR4 unchanged. A refused one raises vector 13 and leaves
    // CR4 at 0.
    bool accepted;
};

class X86CR4 : public X86Control, public ::testing::WithParamInterface<tCR4Case> {};

TEST_P(X86CR4, KeepsTheBitsTheModelHasAndRefusesOthers) {
    const tCR4Case& c = GetParam();
    BootWith(c.factory);
    const auto v = c.value;
    // mov eax, value; mov cr4, eax; jmp $
    RunBytes({0x66, 0xB8, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24), 0x0F, 0x22, 0xE0, 0xEB, 0xFE});
    // On the P5, 4Fh is bits 0 to 3 and bit 6 and passes whole, while bit 4 or bit 5 alone faults.
    // The 486 takes a write of 0 but faults on bit 0, so it has the register without the bits
    // tried here.
    EXPECT_EQ(Pending(), c.accepted ? -1 : 13);
    EXPECT_EQ(cpu->CR4, c.accepted ? c.value : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, X86CR4,
                         ::testing::Values(tCR4Case{"P5Vme", &CPU86_CreateP5, 0x1, true},
                                           tCR4Case{"P5VmePviTsdDeMce", &CPU86_CreateP5, 0x4F, true},
                                           tCR4Case{"P5Pse", &CPU86_CreateP5, 0x10, false},
                                           tCR4Case{"P5Pae", &CPU86_CreateP5, 0x20, false},
                                           tCR4Case{"I486Vme", &CPU86_CreateI486, 0x1, false},
                                           tCR4Case{"I486Zero", &CPU86_CreateI486, 0x0, true},
                                           tCR4Case{"I386Tsd", &CPU86_CreateI386, 0x4, false}),
                         [](const auto& param) { return std::string(param.param.name); });

struct tFpuCase {
    const char* name;
    // Only the low byte goes into the MOV's immediate, and the other three bytes are zero, so a
    // case's value must stay below 100h. PE is clear in all cases, and the program stays in real
    // mode.
    uint32_t cr0;
    bool clts;
    bool unavailable;
    bool waitUnavailable;
};

class X86FpuFlags : public X86Control, public ::testing::WithParamInterface<tFpuCase> {};

TEST_P(X86FpuFlags, FollowEmMpAndTs) {
    const tFpuCase& c = GetParam();
    BootWith(&CPU86_CreateI486);
    // mov eax, cr0 value; mov cr0, eax; [clts]; hlt
    std::vector<uint8_t> bytes{0x66, 0xB8, static_cast<uint8_t>(c.cr0), 0, 0, 0, 0x0F, 0x22, 0xC0};
    if (c.clts) bytes.insert(bytes.end(), {0x0F, 0x06});
    bytes.push_back(0xF4);
    Place(bytes);
    StartAt();
    RunToHalt();
    // EM or TS alone makes the FPU unavailable, but WAIT is affected only when MP and TS are both
    // set. In the last case the MOV sets both cells and CLTS must clear them again in the same
    // run: a stale cell would show here even though CR0 itself is right.
    EXPECT_EQ(cells->FpuUnavailable, cpuTruth(c.unavailable));
    EXPECT_EQ(cells->FpuWaitUnavailable, cpuTruth(c.waitUnavailable));
    EXPECT_EQ(cpu->CR0 & kCR0TS, c.clts ? 0u : c.cr0 & kCR0TS);
}

INSTANTIATE_TEST_SUITE_P(Cases, X86FpuFlags,
                         ::testing::Values(tFpuCase{"None", 0x10, false, false, false},
                                           tFpuCase{"Mp", 0x10 | kCR0MP, false, false, false},
                                           tFpuCase{"Em", 0x10 | kCR0EM, false, true, false},
                                           tFpuCase{"Ts", 0x10 | kCR0TS, false, true, false},
                                           tFpuCase{"MpTs", 0x10 | kCR0MP | kCR0TS, false, true, true},
                                           tFpuCase{"MpTsThenClts", 0x10 | kCR0MP | kCR0TS, true, false,
                                                    false}),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- Flags: the processor check and the alignment check --------------------------------------

struct tToggleCase {
    const char* name;
    tCPU86State* (*factory)();
    // What the routine stores for each flag: the flag's own mask if the bit could be changed, or 0
    // if it stayed as it was. The 386 changes neither, the 486 only AC, and the P5 both.
    uint32_t ac;
    uint32_t id;
};

class X86FlagToggles : public X86Control, public ::testing::WithParamInterface<tToggleCase> {};

TEST_P(X86FlagToggles, TellTheModelsApart) {
    const tToggleCase& c = GetParam();
    BootWith(c.factory);
    // Taken before the routine runs, to show at the end that its toggling leaves no flag changed.
    const uint32_t flags = cpu->EFLAGS;
    StartAt(kFlagToggles);
    RunToHalt();
    ASSERT_EQ(Ram()[cpu->EIP], 0xF4);
    EXPECT_EQ(Dword(0x900), c.ac) << "AC toggled";
    EXPECT_EQ(Dword(0x904), c.id) << "ID toggled";
    EXPECT_EQ(cpu->EFLAGS, flags) << "and put back";
}

INSTANTIATE_TEST_SUITE_P(Models, X86FlagToggles,
                         ::testing::Values(tToggleCase{"I386", &CPU86_CreateI386, 0, 0},
                                           tToggleCase{"I486", &CPU86_CreateI486, kFlagAC, 0},
                                           tToggleCase{"P5", &CPU86_CreateP5, kFlagAC, kFlagID}),
                         [](const auto& param) { return std::string(param.param.name); });

// Virtual-8086 mode also runs at CPL 3. It is kept apart from Ring3 because its segments are
// formed differently and it is entered from ring 0 through EFLAGS.
enum class tLevel : uint8_t { Ring0, Ring3, V86 };

struct tAlignCase {
    const char* name;
    tCPU86State* (*factory)();
    bool am;
    bool setsAC;
    tLevel level;
    bool faults;
};

class X86AlignmentCheck : public X86Control, public ::testing::WithParamInterface<tAlignCase> {};

TEST_P(X86AlignmentCheck, NeedsAmAcAndCpl3) {
    const tAlignCase& c = GetParam();
    BootWith(c.factory);
    if (c.am) cpu->CR0 |= kCR0AM;
    // A virtual-8086 case takes the ring 0 branch first, since EnterV86 starts from protected mode
    // at CPL 0.
    if (c.level == tLevel::Ring3)
        EnterProtected(kCode3, kData3, kData3);
    else
        EnterProtected(kCode0, kData0, kData0);
    if (c.level == tLevel::V86) {
        // PUSHFD and POPFD fault in virtual-8086 mode with an IOPL below 3. Without IOPL 3 the run
        // would end with vector 13 before it reached the memory reads.
        ASSERT_TRUE(EnterV86(kIOPL3));
        cpu->EIP = kOrigin;
        cpu->ESP = kStackTop;
    }
    // pushfd; pop eax; or/and eax, AC; push eax; popfd; mov eax, [500h];
    // mov eax, [501h]; jmp $. The aligned read first: the misaligned one
    // must not be served by what it left in the fast caches.
    const std::vector<uint8_t> setAC{0x66, 0x0D, 0x00, 0x00, 0x04, 0x00};
    const std::vector<uint8_t> clearAC{0x66, 0x25, 0xFF, 0xFF, 0xFB, 0xFF};
    std::vector<uint8_t> bytes{0x66, 0x9C, 0x66, 0x58};
    // Both forms are six bytes long, so whichever is chosen, the code after it lies at the same
    // offsets.
    const std::vector<uint8_t>& change = c.setsAC ? setAC : clearAC;
    bytes.insert(bytes.end(), change.begin(), change.end());
    bytes.insert(bytes.end(),
                 {0x66, 0x50, 0x66, 0x9D, 0x66, 0xA1, 0x00, 0x05, 0x66, 0xA1, 0x01, 0x05, 0xEB, 0xFE});
    RunBytes(bytes);
    // Address 500h is a multiple of 4 and 501h is not, so of the two dword reads only the second
    // can raise the alignment check, vector 17.
    EXPECT_EQ(Pending(), c.faults ? 17 : -1);
    if (c.faults) {
        EXPECT_EQ(cells->PendingError, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, X86AlignmentCheck,
    ::testing::Values(tAlignCase{"I486AllThree", &CPU86_CreateI486, true, true, tLevel::Ring3, true},
                      tAlignCase{"P5AllThree", &CPU86_CreateP5, true, true, tLevel::Ring3, true},
                      tAlignCase{"I486InV86", &CPU86_CreateI486, true, true, tLevel::V86, true},
                      // A DOS program under a memory manager, after the AC toggle.
                      tAlignCase{"I486InV86WithoutAm", &CPU86_CreateI486, false, true, tLevel::V86, false},
                      tAlignCase{"I486WithoutAm", &CPU86_CreateI486, false, true, tLevel::Ring3, false},
                      tAlignCase{"I486WithoutAc", &CPU86_CreateI486, true, false, tLevel::Ring3, false},
                      tAlignCase{"I486AtCpl0", &CPU86_CreateI486, true, true, tLevel::Ring0, false},
                      tAlignCase{"I386HasNoAc", &CPU86_CreateI386, true, true, tLevel::Ring3, false}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- Virtual-8086 mode through EFLAGS ----------------------------------------------------------

TEST_F(X86Control, AV86EntryBreakStopsOnTheFirstEntryAndOnEveryOneAfter) {
    BootWith(&CPU86_CreateI386);
    EnterProtected(kCode0, kData0, kData0);
    cpu->BreakMask = emV86Mode;
    const uint32_t flags = cpu->EFLAGS;
    for (int entry = 1; entry <= 2; ++entry) {
        // Each pass starts with a fresh fault queue, so that the event checked below belongs to
        // this entry and not to the one before.
        CPU86_InitFaultQueue(kFaultCapacity);
        // False means that the write was refused as a whole: EFLAGS keeps its old value and the
        // mode stays protected. The second pass shows that a first stop does not use the break up.
        EXPECT_FALSE(EnterV86()) << "entry " << entry;
        EXPECT_EQ(Pending(), kBreakEvent);
        EXPECT_EQ(cpu->EFLAGS, flags);
        EXPECT_EQ(cpu->Mode, cmProtected);
    }
    EXPECT_EQ(consoleLines, (std::vector<std::string>{"[BREAK] Switch to Virtual86 Mode",
                                                      "[BREAK] Switch to Virtual86 Mode"}));
}

TEST_F(X86Control, EflagsWithVmEnterV86ModeAndWithoutItLeaveIt) {
    BootWith(&CPU86_CreateI386);
    EnterProtected(kCode0, kData0, kData0);
    cpu->TraceMask = emV86Mode | emProtectedMode;
    // Only the selector is changed here, not the base. The base of 12340h checked below must
    // therefore come from the mode entry, as 1234h << 4. SS likewise gets 10h << 4 = 100h, with a
    // limit of FFFFh and DPL 3.
    cpu->CS.Selector = 0x1234;
    cells->OpTemp[0] = cpu->EFLAGS | kFlagVM;
    ASSERT_TRUE(CPU86_WriteEFLAGS());
    EXPECT_EQ(cpu->Mode, cmV86);
    EXPECT_EQ(cpu->CPL, 3);
    EXPECT_EQ(cpu->CS.Base, 0x12340u);
    EXPECT_EQ(cpu->CS.Flags, dfPresent | dfCode | dfReadable | dfWritable);
    EXPECT_EQ(cpu->SS.Base, uint32_t{kData0} << 4);
    EXPECT_EQ(cpu->SS.Limit, 0xFFFFu);
    EXPECT_EQ(cpu->SS.DPL, 3);
    EXPECT_EQ(cpu->SS.Flags, dfPresent | dfData | dfReadable | dfWritable);
    EXPECT_EQ(cells->StackSize32, 0);
    ASSERT_EQ(consoleLines.size(), 1u);
    EXPECT_EQ(consoleLines[0].rfind("[TRACE] Switch to Virtual86 Mode (1234:", 0), 0u) << consoleLines[0];

    // Clearing VM leads back to protected mode at CPL 0, although virtual-8086 mode ran at CPL 3.
    cells->OpTemp[0] = cpu->EFLAGS & ~kFlagVM;
    ASSERT_TRUE(CPU86_WriteEFLAGS());
    EXPECT_EQ(cpu->Mode, cmProtected);
    EXPECT_EQ(cpu->CPL, 0);
    ASSERT_EQ(consoleLines.size(), 2u);
    EXPECT_EQ(consoleLines[1].rfind("[TRACE] Switch to Protected Mode (", 0), 0u) << consoleLines[1];
}

TEST_F(X86Control, InRealModeVmIsStoredWithoutAModeChange) {
    BootWith(&CPU86_CreateI386);
    cells->OpTemp[0] = cpu->EFLAGS | kFlagVM;
    ASSERT_TRUE(CPU86_WriteEFLAGS());
    EXPECT_EQ(cpu->Mode, cmReal);
    EXPECT_NE(cpu->EFLAGS & kFlagVM, 0u);
    EXPECT_EQ(cpu->CPL, 0);
}

// ---- Time in each mode -------------------------------------------------------------------------

// Cycles pass between the switches (as slices would add them); each switch
// charges the time since the previous one to the mode it leaves, and the
// current mode's counter reads its time so far. A reset starts them again.
TEST_F(X86Control, EveryModeEntryChargesTheTimeSinceTheLastToTheModeLeft) {
    BootWith(&CPU86_CreateI386);
    const auto writeCR0 = [](uint32_t value) {
        cells->OpTemp[0] = value;
        CPU86_WriteCR0();
    };
    const auto counters = [] {
        return std::array{CPU86_ModeTime(cmReal), CPU86_ModeTime(cmProtected), CPU86_ModeTime(cmV86)};
    };
    EXPECT_EQ(counters(), (std::array<int64_t, 3>{0, 0, 0}));
    // The cycles pass first, in the mode the previous step left, and then the switch to the step's
    // mode is made. The counters are what is read after it, in the order real, protected,
    // virtual-8086.
    struct tStep {
        const char* name;
        int64_t cycles;
        tCPU86Mode mode;
        std::array<int64_t, 3> counters;
    };
    // Protected mode runs twice, for 30 and then 5 cycles, and its counter adds up to 35. The last
    // step makes no switch, yet real mode reads 100 + 40 = 140, because the current mode's counter
    // includes the time since its entry.
    const tStep steps[] = {
        {"into protected mode", 100, cmProtected, {100, 0, 0}},
        {"into virtual-8086 mode", 30, cmV86, {100, 30, 0}},
        {"back to protected mode", 7, cmProtected, {100, 30, 7}},
        {"back to real mode", 5, cmReal, {100, 35, 7}},
        {"staying in real mode", 40, cmReal, {140, 35, 7}},
    };
    for (const tStep& step : steps) {
        SCOPED_TRACE(step.name);
        cpu->TotalCycles += step.cycles;
        // The order of these branches matters. The step from virtual-8086 to protected mode also
        // has cmProtected as its target, but it must clear VM in EFLAGS and not set PE, so the
        // current mode is tested before the target.
        if (step.mode == cmV86) {
            ASSERT_TRUE(EnterV86());
        } else if (cpu->Mode == cmV86) {
            cells->OpTemp[0] = cpu->EFLAGS & ~kFlagVM;
            ASSERT_TRUE(CPU86_WriteEFLAGS());
        } else if (step.mode == cmProtected) {
            writeCR0(cpu->CR0 | kCR0PE);
        } else {
            writeCR0(cpu->CR0 & ~kCR0PE);
            CPU86_EnterRealMode(false); // already there: no entry, nothing charged
        }
        ASSERT_EQ(cpu->Mode, step.mode);
        EXPECT_EQ(counters(), step.counters);
    }
    // These 50 cycles are lost in the reset. The 9 added after it are all that real mode shows, so
    // counting starts anew from the reset.
    cpu->TotalCycles += 50;
    cpu->Reset();
    EXPECT_EQ(counters(), (std::array<int64_t, 3>{0, 0, 0}));
    cpu->TotalCycles += 9;
    EXPECT_EQ(counters(), (std::array<int64_t, 3>{9, 0, 0}));
}

// ---- The privilege rule ------------------------------------------------------------------------

struct tPrivilegedCase {
    const char* name;
    std::vector<uint8_t> bytes;
};

class X86Privileged : public X86Control,
                      public ::testing::WithParamInterface<std::tuple<tPrivilegedCase, tLevel>> {};

TEST_P(X86Privileged, GivesGp0AboveCplZeroAndInV86Mode) {
    const auto& [c, level] = GetParam();
    BootWith(&CPU86_CreateI486);
    if (level == tLevel::Ring3) {
        EnterProtected(kCode3, kData3, kData3);
    } else {
        EnterProtected(kCode0, kData0, kData0);
        ASSERT_TRUE(EnterV86());
    }
    // Read after the mode entry, so it has PE set. The MOV to CR0 and LMSW must fault before they
    // write, which the comparison at the end confirms.
    const uint32_t cr0 = cpu->CR0;
    std::vector<uint8_t> bytes = c.bytes;
    bytes.insert(bytes.end(), {0xEB, 0xFE});
    RunBytes(bytes);
    EXPECT_EQ(Pending(), 13);
    EXPECT_EQ(cells->PendingError, 0);
    EXPECT_EQ(cpu->CR0, cr0);
}

INSTANTIATE_TEST_SUITE_P(Cases, X86Privileged,
                         ::testing::Combine(::testing::Values(tPrivilegedCase{"MovToCr0", {0x0F, 0x22, 0xC0}},
                                                              tPrivilegedCase{"MovFromCr0",
                                                                              {0x0F, 0x20, 0xC0}},
                                                              tPrivilegedCase{"MovToCr3", {0x0F, 0x22, 0xD8}},
                                                              tPrivilegedCase{"MovToDr7", {0x0F, 0x23, 0xF8}},
                                                              tPrivilegedCase{"Lmsw", {0x0F, 0x01, 0xF0}},
                                                              tPrivilegedCase{"Clts", {0x0F, 0x06}}),
                                            ::testing::Values(tLevel::Ring3, tLevel::V86)),
                         [](const auto& param) {
                             // Joins both parameters into one test name, such as LmswAtCpl3 or
                             // CltsInV86. The six instructions at two levels give twelve tests,
                             // whose names must all differ.
                             return std::string(std::get<0>(param.param).name) +
                                    (std::get<1>(param.param) == tLevel::Ring3 ? "AtCpl3" : "InV86");
                         });

// ---- CLI and STI: IF, or VIF under VME and PVI ------------------------------------------------

// At ring 3 with IOPL 0 and in V86 mode with IOPL 0 the P5's virtual flag
// stands in for IF when CR4 asks for it; STI waits for a pending virtual
// interrupt (VIP) to be cleared.
TEST_F(X86Control, CliAndStiChangeVifWhereCr4LetsThemAndFaultElsewhere) {
    constexpr uint32_t kIF = 0x200, kVIF = 0x80000, kVIP = 0x100000;
    constexpr uint32_t kVME = 1, kPVI = 2;
    struct tCase {
        const char* name;
        tLevel level;
        uint32_t cr4, flags;
        uint8_t opcode;
        // The vector expected to be pending, or -1 for none. Where it is 13, the expected IF and
        // VIF are the ones the case started with, since a faulting CLI or STI changes neither.
        int32_t vector;
        uint32_t ifAfter, vifAfter;
    } const cases[] = {
        {"STI at ring 3 with PVI", tLevel::Ring3, kPVI, 0, 0xFB, -1, 0, kVIF},
        {"CLI at ring 3 with PVI", tLevel::Ring3, kPVI, kIF | kVIF, 0xFA, -1, kIF, 0},
        {"STI at ring 3 without PVI", tLevel::Ring3, 0, 0, 0xFB, 13, 0, 0},
        {"STI at ring 3 with PVI and VIP", tLevel::Ring3, kPVI, kVIP, 0xFB, 13, 0, 0},
        {"STI in V86 with VME", tLevel::V86, kVME, 0, 0xFB, -1, 0, kVIF},
        {"CLI in V86 with VME", tLevel::V86, kVME, kIF | kVIF, 0xFA, -1, kIF, 0},
        {"CLI in V86 without VME", tLevel::V86, 0, kIF, 0xFA, 13, kIF, 0},
        {"CLI in V86 with IOPL 3", tLevel::V86, kVME, kIF | kVIF | kIOPL3, 0xFA, -1, 0, kVIF},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case boots anew, so that no pending fault, mode or CR4 value is carried over from
        // the case before.
        BootWith(&CPU86_CreateP5);
        if (c.level == tLevel::Ring3) {
            EnterProtected(kCode3, kData3, kData3);
            // Bit 1 of EFLAGS always reads as one. Building the value from 2 leaves IOPL at 0
            // unless the case sets it, and with IOPL 3 CLI clears IF itself and leaves VIF alone.
            cpu->EFLAGS = 2 | c.flags;
        } else {
            EnterProtected(kCode0, kData0, kData0);
            cpu->EFLAGS = 2;
            // The case's flags go in with the VM bit in the same write. EFLAGS was cut down to 2
            // just before, so nothing else comes along.
            ASSERT_TRUE(EnterV86(c.flags));
        }
        cpu->CR4 = c.cr4;
        RunBytes({c.opcode, 0xEB, 0xFE});
        EXPECT_EQ(Pending(), c.vector);
        EXPECT_EQ(cpu->EFLAGS & kIF, c.ifAfter);
        EXPECT_EQ(cpu->EFLAGS & kVIF, c.vifAfter);
    }
}

} // namespace
} // namespace velmoran::x86
