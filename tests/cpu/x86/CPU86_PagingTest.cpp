// Paging on a 486 in protected mode: the walk's error codes and its accessed
// and dirty bits over every kind of access, tables outside RAM, the A20
// mask, TLBs that keep answers per privilege level until a flush, the
// debugger's quiet translation, split and linear accesses, and guest code run
// through the real loop that remaps pages and makes the change visible.
#include "cpu/x86/CPU86_Paging.h"
#include "cpu/x86/CPU86_ControlRegisters.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Privilege.h"
#include "cpu/x86/CPU86_WideMemory.h"
#include "support/X86ProtectedFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velmoran::x86 {
namespace {

using test::X86Descriptor;

constexpr int32_t kNone = -1;
constexpr int32_t kGP = 13;
constexpr int32_t kPF = 14;

// Directory and table entry bits.
constexpr uint32_t P = 1, RW = 2, US = 4;
constexpr uint32_t kA = 0x20, kD = 0x40;
constexpr uint32_t kWP = 0x10000;

constexpr uint16_t kCode0 = 0x08, kData0 = 0x10;

class X86Paging : public test::X86ProtectedMachine {
protected:
    static constexpr uint32_t kDir = 0x20000;
    static constexpr uint32_t kLowTable = 0x21000;  // linear 0 to 3FFFFFh: the first MB identity-mapped
    static constexpr uint32_t kHighTable = 0x22000; // linear 400000h to 7FFFFFh: each test maps its pages
    static constexpr uint32_t kLinear = 0x400123;   // in the first page of the high table
    static constexpr uint32_t kFrame = 0x30000;     // where that page is mapped

    void SetUp() override { BootPaged(); }

    // A 486 at CPL 0 with flat 32-bit segments, the tables above and paging
    // on; RAM of Size bytes.
    void BootPaged(uint32_t size = kRealModeRam, tCPU86State* (*factory)() = &CPU86_CreateI486) {
        BootProtected(factory);
        if (size != kRealModeRam) {
            memory.SetSize(size);
            memory.SetLimit(size - 1); // a resize keeps the old limit
        }
        constexpr uint8_t kFlat = test::kX86Granular | test::kX86Big;
        PutGdt(kCode0, X86Descriptor(0, 0xFFFFF, 0x9A, kFlat));
        PutGdt(kData0, X86Descriptor(0, 0xFFFFF, 0x92, kFlat));
        cpu->GDTR = {kTableLimit, kGdt};
        cpu->IDTR = {kTableLimit, kIdt};
        PutDword(kDir, kLowTable | P | RW | US);
        PutDword(kDir + 4, kHighTable | P | RW | US);
        for (uint32_t page = 0; page < 256; ++page) PutDword(kLowTable + 4 * page, page << 12 | P | RW | US);
        EnterProtected(kCode0, kData0, kData0);
        cpu->CR3 = kDir;
        cpu->CR0 |= 0x80000000u;
        CPU86_SetPagingOn(true);
    }

    void PutDword(uint32_t at, uint32_t value) { std::memcpy(Ram() + at, &value, 4); }
    // The page table entry of a linear address in the high table.
    uint32_t PteAt(uint32_t linear) const { return kHighTable + ((linear >> 10) & 0xFFC); }
    void Map(uint32_t linear, uint32_t frame, uint32_t bits) { PutDword(PteAt(linear), frame | bits); }

    // A fresh instruction: nothing queued, CR2 clear.
    void Fresh() {
        CPU86_InitFaultQueue(kFaultCapacity);
        cpu->CR2 = 0;
    }
    int32_t Error() const { return cells->PendingError; }
};

// ---- The walk's answers ----------------------------------------------------------------------

enum class tAccess { Read, Write, Update, Fetch };

// One byte access at kLinear of the kind, as the memory routines and the
// translator make it.
bool Access(tCPU86State& c, tAccess access) {
    uint8_t value = 0;
    switch (access) {
    case tAccess::Read: return CPU86_ReadByte(&c.DS, 0x400123, &value);
    case tAccess::Write: return CPU86_WriteByte(&c.DS, 0x400123, 0x5A);
    case tAccess::Update:
        CPU86_ReadByteForUpdate(&c.DS, 0x400123, &value, nullptr);
        return cells->PendingVector < 0;
    case tAccess::Fetch: {
        const uint32_t eip = c.EIP;
        c.EIP = 0x400123;
        const bool ok = CPU86_FetchCodeByte(value);
        c.EIP = eip;
        return ok;
    }
    }
    return false;
}

TEST_F(X86Paging, WalksGiveTheProcessorsErrorCodesAndSetAccessedAndDirtyBits) {
    struct tCase {
        const char* name;
        tAccess access;
        uint8_t cpl;
        bool wp;
        uint32_t pde, pte;
        int32_t error; // kNone: the access is made
        bool dirA, tableA, tableD;
    } const cases[] = {
        {"supervisor read of a supervisor page", tAccess::Read, 0, false, P | RW, P | RW, kNone, 1, 1, 0},
        {"user read of a read-only user page", tAccess::Read, 3, true, P | US, P | US, kNone, 1, 1, 0},
        {"user read, directory without U/S", tAccess::Read, 3, false, P | RW, P | RW | US, 5, 1, 0, 0},
        {"user read, table without U/S", tAccess::Read, 3, false, P | RW | US, P | RW, 5, 1, 0, 0},
        {"user read, table not present", tAccess::Read, 3, false, P | RW | US, RW | US, 4, 1, 0, 0},
        {"supervisor read, directory not present", tAccess::Read, 0, false, RW | US, P | RW | US, 0, 0, 0, 0},
        {"supervisor fetch of a supervisor page", tAccess::Fetch, 0, false, P, P, kNone, 1, 1, 0},
        {"user fetch of a supervisor page", tAccess::Fetch, 3, false, P | RW | US, P | RW, 5, 1, 0, 0},
        {"user fetch, table not present", tAccess::Fetch, 3, false, P | US, US, 4, 1, 0, 0},
        {"supervisor write to a read-only page, WP clear", tAccess::Write, 0, false, P | RW, P, kNone, 1, 1,
         1},
        {"supervisor write to a read-only page, WP set", tAccess::Write, 0, true, P | RW, P, 3, 1, 0, 0},
        {"supervisor write, read-only user directory, WP set", tAccess::Write, 0, true, P | US, P | RW, 3, 1,
         0, 0},
        {"supervisor write, read-only supervisor directory, WP set", tAccess::Write, 0, true, P, P | RW, 3, 1,
         0, 0},
        {"supervisor write, read-only directory and table, WP clear", tAccess::Write, 0, false, P, P, kNone,
         1, 1, 1},
        {"user write to a user page", tAccess::Write, 3, true, P | RW | US, P | RW | US, kNone, 1, 1, 1},
        {"user write to a read-only user page", tAccess::Write, 3, false, P | RW | US, P | US, 7, 1, 0, 0},
        {"user write, directory without U/S", tAccess::Write, 3, false, P | RW, P | RW | US, 7, 1, 0, 0},
        {"user write, read-only directory", tAccess::Write, 3, false, P | US, P | RW | US, 7, 1, 0, 0},
        {"user write, table not present", tAccess::Write, 3, false, P | RW | US, RW | US, 6, 1, 0, 0},
        {"supervisor write, directory not present", tAccess::Write, 0, false, RW, P | RW, 2, 0, 0, 0},
        {"user update of a user page", tAccess::Update, 3, false, P | RW | US, P | RW | US, kNone, 1, 1, 1},
        {"user update of a read-only user page", tAccess::Update, 3, false, P | RW | US, P | US, 7, 1, 0, 0},
        {"user update of a supervisor page", tAccess::Update, 3, false, P | RW | US, P | RW, 5, 1, 0, 0},
        {"user update, directory without U/S", tAccess::Update, 3, false, P | RW, P | RW | US, 5, 1, 0, 0},
        {"user update, read-only directory", tAccess::Update, 3, false, P | US, P | RW | US, 7, 1, 0, 0},
        {"user update, table not present", tAccess::Update, 3, false, P | RW | US, RW | US, 4, 1, 0, 0},
        {"supervisor update of a read-only page, WP set", tAccess::Update, 0, true, P | RW, P, 3, 1, 0, 0},
        {"supervisor update, read-only supervisor directory, WP set", tAccess::Update, 0, true, P, P | RW, 3,
         1, 0, 0},
        {"supervisor update of a read-only page, WP clear", tAccess::Update, 0, false, P | RW, P, kNone, 1, 1,
         1},
    };
    for (const tCase& k : cases) {
        SCOPED_TRACE(k.name);
        PutDword(kDir + 4, kHighTable | k.pde);
        Map(kLinear, kFrame, k.pte);
        Ram()[kFrame + 0x123] = 0;
        cpu->CR0 = k.wp ? cpu->CR0 | kWP : cpu->CR0 & ~kWP;
        CPU86_SetCPL(k.cpl);
        CPU86_FlushTLB();
        Fresh();

        const bool made = Access(*cpu, k.access);

        EXPECT_EQ(made, k.error == kNone);
        if (k.error == kNone) {
            EXPECT_EQ(Pending(), kNone);
        } else {
            EXPECT_EQ(Pending(), kPF);
            EXPECT_EQ(Error(), k.error);
            EXPECT_EQ(cpu->CR2, kLinear);
        }
        EXPECT_EQ(Ram()[kFrame + 0x123], k.access == tAccess::Write && made ? 0x5A : 0) << "the byte";
        EXPECT_EQ((Dword(kDir + 4) & kA) != 0, k.dirA) << "directory A";
        EXPECT_EQ((Dword(PteAt(kLinear)) & kA) != 0, k.tableA) << "table A";
        EXPECT_EQ((Dword(PteAt(kLinear)) & kD) != 0, k.tableD) << "table D";
        EXPECT_EQ(Dword(kDir + 4) & kD, 0u) << "a directory entry never gets D";
    }
}

// The 386 had no WP: its CR0 reads bit 16 as set from reset, yet a
// supervisor write to a read-only page is made and marks it dirty.
TEST_F(X86Paging, The386IgnoresWriteProtect) {
    BootPaged(kRealModeRam, &CPU86_CreateI386);
    ASSERT_NE(cpu->CR0 & kWP, 0u) << "the 386's reset value";
    Map(kLinear, kFrame, P | US);
    CPU86_FlushTLB();
    Fresh();
    EXPECT_TRUE(Access(*cpu, tAccess::Write));
    EXPECT_EQ(Pending(), kNone);
    EXPECT_EQ(Ram()[kFrame + 0x123], 0x5A);
    EXPECT_NE(Dword(PteAt(kLinear)) & kD, 0u);
}

// A write the TLB let through under WP clear is refused once MOV CR0 sets WP.
TEST_F(X86Paging, SettingWriteProtectTakesBackWritesTheTlbAllowed) {
    Map(kLinear, kFrame, P | US);
    cpu->CR0 &= ~kWP;
    CPU86_FlushTLB();
    Fresh();
    ASSERT_TRUE(Access(*cpu, tAccess::Write));
    cells->OpTemp[0] = cpu->CR0 | kWP;
    CPU86_WriteCR0();
    Fresh();
    EXPECT_FALSE(Access(*cpu, tAccess::Write));
    EXPECT_EQ(Pending(), kPF);
    EXPECT_EQ(Error(), 3);
}

TEST_F(X86Paging, TablesNotWhollyInRamGiveGeneralProtectionAndTheQuietWalkFails) {
    uint8_t value = 0;
    struct tCase {
        const char* name;
        uint32_t cr3, pde;
    } const cases[] = {
        {"directory at RAMSize", kRealModeRam, kHighTable | P | RW | US},
        {"table at RAMSize", kDir, kRealModeRam | P | RW | US},
        {"table far beyond RAM", kDir, 0xFFFFF000u | P | RW | US},
    };
    for (const tCase& k : cases) {
        SCOPED_TRACE(k.name);
        cpu->CR3 = k.cr3;
        PutDword(kDir + 4, k.pde);
        Map(kLinear, kFrame, P | RW | US);
        CPU86_FlushTLB();
        Fresh();
        EXPECT_FALSE(CPU86_ReadByte(&cpu->DS, kLinear, &value));
        EXPECT_EQ(Pending(), kGP);
        EXPECT_EQ(Error(), 0);

        Fresh();
        uint32_t addr = kLinear;
        EXPECT_FALSE(CPU86_TranslateAddress(addr));
        EXPECT_FALSE(cpu->DebugReadByte(kLinear, value, true));
        EXPECT_EQ(value, 0xFF);
        EXPECT_EQ(Pending(), kNone) << "the debugger's walk raises nothing";
    }
}

TEST_F(X86Paging, WithA20MaskedTheTablesAndTheFrameLoseBit20) {
    BootPaged(2 * 1024 * 1024);
    // The tables at 20000h answer for a CR3 of 120000h; the ones there are empty.
    cpu->CR3 = 0x100000 | kDir;
    Map(kLinear, 0x100000 | kFrame, P | RW | US);
    Ram()[kFrame + 0x123] = 0x77;
    Ram()[0x100000 + kFrame + 0x123] = 0x11;
    cpu->SetAddressMask(0xFFEFFFFFu);
    uint8_t value = 0;
    Fresh();
    EXPECT_TRUE(CPU86_ReadByte(&cpu->DS, kLinear, &value));
    EXPECT_EQ(value, 0x77);
    EXPECT_NE(Dword(kDir + 4) & kA, 0u);
    EXPECT_EQ(Dword(0x100000 + kDir + 4), 0u) << "nothing read or marked above 1 MB";

    // Opening the gate flushes: the walk now reads the empty directory.
    cpu->SetAddressMask(0xFFFFFFFFu);
    Fresh();
    EXPECT_FALSE(CPU86_ReadByte(&cpu->DS, kLinear, &value));
    EXPECT_EQ(Pending(), kPF);
    EXPECT_EQ(Error(), 0);
}

// ---- The TLBs -------------------------------------------------------------------------------

TEST_F(X86Paging, AnEntryFilledAtCpl0DoesNotServeCpl3) {
    Map(kLinear, kFrame, P | RW); // supervisor only
    uint8_t value = 0;
    Fresh();
    ASSERT_TRUE(CPU86_ReadByte(&cpu->DS, kLinear, &value));
    CPU86_SetCPL(3);
    Fresh();
    EXPECT_FALSE(CPU86_ReadByte(&cpu->DS, kLinear, &value));
    EXPECT_EQ(Pending(), kPF);
    EXPECT_EQ(Error(), 5);
}

TEST_F(X86Paging, EntriesServeUntilAFlushAndEveryHitSetsTheAccessedBitsAgain) {
    Map(kLinear, kFrame, P | RW | US);
    Ram()[kFrame + 0x123] = 0x42;
    uint8_t value = 0;
    Fresh();
    ASSERT_TRUE(CPU86_ReadByte(&cpu->DS, kLinear, &value));
    cpu->DS.Slot = 0; // every read asks the TLB, none the fast cache

    // The guest unmaps the page and clears A without flushing: the entry stands.
    Map(kLinear, kFrame, RW | US);
    Ram()[kDir + 4] &= static_cast<uint8_t>(~kA);
    EXPECT_TRUE(CPU86_ReadByte(&cpu->DS, kLinear, &value));
    EXPECT_EQ(value, 0x42);
    EXPECT_NE(Dword(kDir + 4) & kA, 0u);
    EXPECT_NE(Dword(PteAt(kLinear)) & kA, 0u);

    CPU86_FlushTLB();
    Fresh();
    EXPECT_FALSE(CPU86_ReadByte(&cpu->DS, kLinear, &value));
    EXPECT_EQ(Pending(), kPF);
}

TEST_F(X86Paging, ARamResizeEmptiesTheTlbs) {
    Map(kLinear, kFrame, P | RW | US);
    uint8_t value = 0;
    Fresh();
    ASSERT_TRUE(CPU86_ReadByte(&cpu->DS, kLinear, &value));
    memory.SetSize(2 * 1024 * 1024); // cleared: no tables any more
    cpu->DS.Slot = 0;
    Fresh();
    EXPECT_FALSE(CPU86_ReadByte(&cpu->DS, kLinear, &value));
    EXPECT_EQ(Pending(), kPF);
    EXPECT_EQ(Error(), 0);
}

TEST_F(X86Paging, CodeChecksAndSystemWalksIgnoreRightsAndReportWhenAsked) {
    CPU86_SetCPL(3);
    cpu->CR0 |= kWP;
    Map(kLinear, kFrame, P); // supervisor, read-only
    Map(0x401000, kFrame + 0x1000, RW | US);
    Fresh();
    EXPECT_TRUE(CPU86_PageCheckCode(kLinear));
    EXPECT_EQ(Dword(PteAt(kLinear)) & (kA | kD), kA);
    EXPECT_FALSE(CPU86_PageCheckCode(0x401000));
    EXPECT_EQ(Pending(), kPF);
    EXPECT_EQ(Error(), 0) << "a supervisor's fault whatever the CPL";
    EXPECT_EQ(cpu->CR2, 0x401000u);

    // Its TLB answers for the page until a flush.
    Map(kLinear, kFrame, 0);
    Fresh();
    EXPECT_TRUE(CPU86_PageCheckCode(kLinear));
    CPU86_FlushTLB();
    EXPECT_FALSE(CPU86_PageCheckCode(kLinear));

    // The supervisor walk without an entry: silent unless asked to report.
    for (const bool report : {false, true}) {
        SCOPED_TRACE(report);
        Fresh();
        uint32_t addr = 0x401010;
        EXPECT_FALSE(CPU86_PageTranslateSys(addr, report));
        EXPECT_EQ(addr, 0x401010u);
        EXPECT_EQ(Pending(), report ? kPF : kNone);
        EXPECT_EQ(cpu->CR2, report ? 0x401010u : 0u);
    }
    Map(0x402000, kFrame + 0x2000, P | US);
    Fresh();
    uint32_t addr = 0x402010;
    EXPECT_TRUE(CPU86_PageTranslateSys(addr, false));
    EXPECT_EQ(addr, kFrame + 0x2010);
}

// ---- The debugger ---------------------------------------------------------------------------

TEST_F(X86Paging, DebuggerReadsSetAccessedOnlyAndItsWritesMarkThePageDirty) {
    Map(kLinear, kFrame, P | US); // read-only: the debugger ignores rights
    Ram()[kFrame + 0x123] = 0x42;
    uint8_t value = 0;
    for (int pass = 0; pass < 2; ++pass) { // the second finds A set already
        SCOPED_TRACE(pass);
        EXPECT_TRUE(cpu->DebugReadByte(kLinear, value, true));
        EXPECT_EQ(value, 0x42);
        uint32_t addr = kLinear;
        EXPECT_TRUE(CPU86_TranslateAddress(addr));
        EXPECT_EQ(addr, kFrame + 0x123);
        uint8_t peeked = 0;
        EXPECT_EQ(cpu->PeekSegByte(cpu->DS, kLinear, peeked), 0) << "the disassembler's byte";
        EXPECT_EQ(peeked, 0x42);
        EXPECT_EQ(Dword(PteAt(kLinear)) & (kA | kD), kA);
    }
    EXPECT_EQ(cpu->PeekSegByte(cpu->DS, kLinear + 0x1000, value), 0xFF) << "a page not present";
    CPU86_SetCPL(3);
    EXPECT_TRUE(cpu->DebugWriteByte(kLinear, 0x99, true));
    EXPECT_EQ(Ram()[kFrame + 0x123], 0x99);
    EXPECT_EQ(Dword(PteAt(kLinear)) & (kA | kD), kA | kD);
    EXPECT_EQ(Pending(), kNone);
}

// ---- Split and linear accesses --------------------------------------------------------------

TEST_F(X86Paging, ASplitWriteWhoseSecondPageFaultsWritesNeitherPage) {
    Map(0x400000, kFrame, P | RW | US);
    Map(0x401000, kFrame + 0x1000, RW | US); // not present
    Fresh();
    EXPECT_FALSE(CPU86_WriteDword(&cpu->DS, 0x400FFE, 0xAABBCCDD));
    EXPECT_EQ(Pending(), kPF);
    EXPECT_EQ(Error(), 2);
    EXPECT_EQ(cpu->CR2, 0x401000u);
    EXPECT_EQ(Word(kFrame + 0xFFE), 0);
    EXPECT_EQ(Word(kFrame + 0x1000), 0);
}

TEST_F(X86Paging, LinearQwordsAreSupervisorAccessesWhateverTheCpl) {
    CPU86_SetCPL(3);
    cpu->CR0 |= kWP;
    uint8_t descriptor[8] = {1, 2, 3, 4, 5, 6, 7, 8};

    // A descriptor table entry in a page that is not present.
    Map(0x401000, kFrame + 0x1000, RW | US);
    Fresh();
    EXPECT_FALSE(CPU86_ReadLinearQword(0x401008, descriptor));
    EXPECT_EQ(Pending(), kPF);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(cpu->CR2, 0x401008u);

    // A read-only supervisor page is written, and marked dirty.
    Map(0x400000, kFrame, P);
    Fresh();
    EXPECT_TRUE(CPU86_WriteLinearQword(0x400010, descriptor));
    EXPECT_EQ(Pending(), kNone);
    EXPECT_EQ(std::memcmp(Ram() + kFrame + 0x10, descriptor, 8), 0);
    EXPECT_EQ(Dword(PteAt(0x400000)) & (kA | kD), kA | kD);
}

// ---- Guest code through the loop ------------------------------------------------------------

class X86PagedRoutines : public X86Paging {
protected:
    void SetUp() override {
        X86Paging::SetUp();
        Place(test::LoadX86Image(VELMORAN_X86_PAGING_ROUTINES_IMAGE));
        struct {
            uint32_t frame, value;
        } const pages[] = {
            {0x30000, 0x11111111}, {0x31000, 0x22222222}, {0x34000, 0x33333333}, {0x35000, 0x44444444}};
        for (const auto& page : pages) PutDword(page.frame, page.value);
        Map(0x400000, 0x30000, P | RW);
        Map(0x402000, 0x34000, P | RW);
        // 401000h: MOV EAX, 1 / RET; 33000h holds MOV EAX, 2 / RET.
        const uint8_t one[] = {0xB8, 1, 0, 0, 0, 0xC3}, two[] = {0xB8, 2, 0, 0, 0, 0xC3};
        std::memcpy(Ram() + 0x32000, one, sizeof one);
        std::memcpy(Ram() + 0x33000, two, sizeof two);
        Map(0x401000, 0x32000, P | RW);
    }

    void Run(uint32_t start) {
        cpu->EIP = start;
        cells->CurIndex = kForceLookup;
        RunTo(start + 0xF0);
        ASSERT_EQ(cpu->EIP, start + 0xF0) << "the routine ran to its HLT";
        ASSERT_EQ(Pending(), kNone);
    }
    uint32_t Result(int n) const { return Dword(0x3000 + 4 * n); }
};

TEST_F(X86PagedRoutines, InvlpgDropsItsOwnPageAndNoOther) {
    Run(0x100);
    EXPECT_EQ(Result(0), 0x11111111u);
    EXPECT_EQ(Result(1), 0x33333333u);
    EXPECT_EQ(Result(2), 0x22222222u) << "the page INVLPG named reads its new frame";
    EXPECT_EQ(Result(3), 0x33333333u) << "the other page keeps its TLB entry";
}

TEST_F(X86PagedRoutines, MovCr3OfTheSameValueFlushes) {
    Run(0x200);
    EXPECT_EQ(Result(0), 0x11111111u);
    EXPECT_EQ(Result(1), 0x11111111u) << "before the flush the TLB answers";
    EXPECT_EQ(Result(2), 0x22222222u);
}

TEST_F(X86PagedRoutines, RemappedCodeRunsAfterInvlpg) {
    Run(0x300);
    EXPECT_EQ(Result(0), 1u);
    EXPECT_EQ(Result(1), 1u) << "the code page's translation still stands";
    EXPECT_EQ(Result(2), 2u);
}

TEST_F(X86PagedRoutines, CodeFetchesAndCodeLookupsLeaveTheDirtyBitClear) {
    Run(0x300);
    Run(0x300); // again from the kept blocks
    for (uint32_t pte : {kLowTable, PteAt(0x401000)}) {
        SCOPED_TRACE(pte);
        EXPECT_EQ(Dword(pte) & (kA | kD), kA);
    }
    EXPECT_EQ(Dword(kLowTable + 4 * 3) & (kA | kD), kA | kD) << "the results page was written";
}

TEST_F(X86PagedRoutines, ACodePageThatIsNotPresentFaultsInsteadOfRunningOtherCode) {
    const uint8_t five[] = {0xB8, 5, 0, 0, 0, 0xC3}; // MOV EAX, 5 / RET
    std::memcpy(Ram(), five, sizeof five);
    PutDword(0x3004, 0xFFFFFFFF);
    PutIdt(14, test::X86Gate(0x4F0, kCode0, 0x8E)); // the page fault's handler: the HLT
    cpu->EIP = 0x400;
    cells->CurIndex = kForceLookup;
    RunTo(0x4F0, 3);
    EXPECT_EQ(Result(0), 5u);
    EXPECT_EQ(cpu->CR2, 0x403000u) << "the call's target faulted";
    EXPECT_EQ(Result(1), 0xFFFFFFFFu) << "nothing ran in the missing page's place";
}

} // namespace
} // namespace velmoran::x86
