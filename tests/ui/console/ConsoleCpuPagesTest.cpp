// The register pages' producers over the cores' own records: which page a
// record gets, the flag lines with every bit set, and cell texts that read
// the registers as the console shows them; on the x86 page, the system
// tables read from guest memory.
#include "ui/console/ConsoleCpuPages.h"

#include "cpu/i8080/CPU_I8080.h"
#include "cpu/m6502/CPU_M65.h"
#include "cpu/m68k/CPU_M68K.h"
#include "cpu/pdp11/CPU_PDP.h"
#include "cpu/z80/CPU_Z80.h"
#include "support/X86Fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

using namespace velmoran;

namespace {

// Pins down the text that the register pages make from a core's record. A test finds the page
// through ConsoleCpuPageOf, writes register fields straight into the record and asks the page's
// grid, flag or line functions for strings; they take the record on each call, so a later change
// shows at the next read. For the x86 page the fixture also encodes descriptors, gates and task
// segments into the test bus's RAM and points GDTR, IDTR, LDTR or TR at them. Cell needs a record
// that has a page, since it does not test for null.
std::string Cell(const tCPUContext& cpu, size_t grid, int32_t row, int32_t column) {
    const tConsoleCpuPage* page = ConsoleCpuPageOf(&cpu);
    return page->Grids.at(grid).Cell(cpu, row, column);
}

TEST(ConsoleCpuPagesTest, EachCoreFindsItsOwnPage) {
    struct tCase {
        tCPUContext* record;
        tConsolePageIndex index;
        const char* caption;
    };
    for (const tCase& c :
         {tCase{Z80_CreateCore(), cpZ80, "CPU Z80"}, tCase{I8080_CreateCore(), cpI8080, "CPU I8080"},
          tCase{M65_CreateCore(), cpM65, "CPU M65xx"}, tCase{PDP_CreateCore(), cpPDP11, "CPU PDP-11"},
          tCase{M68k_CreateCore(), cpM68K, "CPU M68K"}}) {
        const tConsoleCpuPage* page = ConsoleCpuPageOf(c.record);
        ASSERT_NE(page, nullptr) << c.caption;
        EXPECT_EQ(page->Index, c.index);
        EXPECT_STREQ(page->Caption, c.caption);
    }
    test::X86Core x86;
    const tConsoleCpuPage* page = ConsoleCpuPageOf(x86.cpu);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Index, cpX86);
    EXPECT_STREQ(page->Caption, "CPU X86");
    // The pages are asked in this order.
    EXPECT_EQ(ConsoleCpuPages().front().Index, cpX86);
    EXPECT_EQ(ConsoleCpuPages().back().Index, cpM68K);
    tCPUContext unknown;
    EXPECT_EQ(ConsoleCpuPageOf(&unknown), nullptr);
    EXPECT_EQ(ConsoleCpuPageOf(nullptr), nullptr);
}

TEST(ConsoleCpuPagesTest, FlagLinesWithEveryBitSet) {
    tCPUZ80State& z80 = *Z80_CreateCore();
    tCPUI8080State& i8080 = *I8080_CreateCore();
    tCPUM65State& m65 = *M65_CreateCore();
    tCPUPDPState& pdp = *PDP_CreateCore();
    z80.F = 0xFF;
    i8080.F = 0xFF;
    m65.P = 0xFF;
    pdp.PSW = 0xFFFF;
    // Each line is eight slots joined by dashes, 15 characters, with the flag of bit 0 at the end.
    // Set bits without a letter stay dashes, such as bits 5 and 3 of the Z80's F.
    EXPECT_EQ(ConsoleCpuPageOf(&z80)->FlagLine(z80), "FLAGS: ----S-Z-H-P-N-C");
    EXPECT_EQ(ConsoleCpuPageOf(&i8080)->FlagLine(i8080), "FLAGS: ----S-Z-A-P---C");
    EXPECT_EQ(ConsoleCpuPageOf(&m65)->FlagLine(m65), "FLAGS: S-O---B-D-I-Z-C");
    EXPECT_EQ(ConsoleCpuPageOf(&pdp)->FlagLine(pdp), "FLAGS: ------T-S-Z-V-C");
    // Bit 5 of the 6502's P has no letter.
    m65.P = 0x20;
    EXPECT_EQ(ConsoleCpuPageOf(&m65)->FlagLine(m65), "FLAGS: ---------------");
    z80.F = 0x41;
    EXPECT_EQ(ConsoleCpuPageOf(&z80)->FlagLine(z80), "FLAGS: ------Z-------C");
}

TEST(ConsoleCpuPagesTest, Z80CellsPairTheRegisters) {
    tCPUZ80State& z80 = *Z80_CreateCore();
    // A and F are separate bytes in the record; the cell puts A in the high half, so 12h and 0Bh
    // read 120B.
    z80.A = 0x12;
    z80.F = 0x0B;
    z80.PC = 0xBEEF;
    z80.SP = 0x00FE;
    z80.AltA = 0xA5;
    z80.AltF = 0x5A;
    z80.IY.w = 0x1234;
    z80.I = 0x3F;
    z80.R = 0x07;
    EXPECT_EQ(Cell(z80, 0, 0, 0), "PC");
    EXPECT_EQ(Cell(z80, 0, 0, 1), "BEEF");
    EXPECT_EQ(Cell(z80, 0, 0, 3), "00FE");
    EXPECT_EQ(Cell(z80, 1, 0, 0), "AF");
    EXPECT_EQ(Cell(z80, 1, 0, 1), "120B");
    EXPECT_EQ(Cell(z80, 1, 0, 2), " AF'");
    EXPECT_EQ(Cell(z80, 1, 0, 3), "A55A");
    EXPECT_EQ(Cell(z80, 1, 5, 1), "1234");
    EXPECT_EQ(Cell(z80, 1, 4, 2), "I");
    EXPECT_EQ(Cell(z80, 1, 4, 3), "3F");
    EXPECT_EQ(Cell(z80, 1, 5, 3), "07");
}

TEST(ConsoleCpuPagesTest, SmallCoresShowTheirWidths) {
    tCPUM65State& m65 = *M65_CreateCore();
    m65.S = 0xFD;
    m65.P = 0x24;
    m65.Y = 0x9;
    EXPECT_EQ(Cell(m65, 0, 0, 3), "FD");
    EXPECT_EQ(Cell(m65, 1, 1, 0), "F");
    EXPECT_EQ(Cell(m65, 1, 1, 1), "24");
    EXPECT_EQ(Cell(m65, 1, 3, 1), "09");

    tCPUI8080State& i8080 = *I8080_CreateCore();
    i8080.A = 0xFF;
    i8080.F = 0x02;
    i8080.HL = 0xC0DE;
    EXPECT_EQ(Cell(i8080, 1, 0, 1), "FF02");
    EXPECT_EQ(Cell(i8080, 1, 3, 0), "HL");
    EXPECT_EQ(Cell(i8080, 1, 3, 1), "C0DE");
}

TEST(ConsoleCpuPagesTest, PdpRegistersInSixOctalDigits) {
    tCPUPDPState& pdp = *PDP_CreateCore();
    pdp.R[0] = 0x8000;
    pdp.R[5] = 0xFFFF;
    // The leading zero makes this an octal literal, 512 in decimal, so the cell shows the same
    // digits padded to six. R6 and R7, the stack pointer and program counter, are read from the
    // first grid.
    pdp.R[6] = 01000;
    pdp.R[7] = 7;
    EXPECT_EQ(Cell(pdp, 1, 0, 1), "100000");
    EXPECT_EQ(Cell(pdp, 1, 5, 0), "R5");
    EXPECT_EQ(Cell(pdp, 1, 5, 1), "177777");
    EXPECT_EQ(Cell(pdp, 0, 0, 1), "000007");
    EXPECT_EQ(Cell(pdp, 0, 0, 3), "001000");
}

TEST(ConsoleCpuPagesTest, M68kStackPointersFollowTheSupervisorBit) {
    tCPUM68kState& m68k = *M68k_CreateCore();
    m68k.D[7] = 0x7FFFFFFF;
    m68k.A[0] = 0x00FF0010;
    // A[7] is whichever stack pointer is active and OtherSP the one set aside; bit 13 of SR tells
    // which of them is SSP and which USP.
    m68k.A[7] = 0x1000; // active
    m68k.OtherSP = 0x2000;
    m68k.PC = 0x400;
    m68k.SR = 0x0004; // user mode
    const tConsoleCpuPage& page = *ConsoleCpuPageOf(&m68k);
    // This page has no flag line, so a caller must check for null before calling it.
    EXPECT_EQ(page.FlagLine, nullptr);
    ASSERT_EQ(page.Grids.size(), 3u);
    EXPECT_EQ(Cell(m68k, 0, 7, 0), "D7");
    EXPECT_EQ(Cell(m68k, 0, 7, 1), "7FFFFFFF");
    EXPECT_EQ(Cell(m68k, 1, 0, 1), "00FF0010");
    EXPECT_EQ(Cell(m68k, 1, 7, 1), "00001000");
    const char* const labels[] = {"PC", "SP", "SSP", "USP", "SR"};
    const char* const user[] = {"00000400", "00001000", "00002000", "00001000", "00000004"};
    const char* const supervisor[] = {"00000400", "00001000", "00001000", "00002000", "00002004"};
    for (int32_t row = 0; row < 5; ++row) EXPECT_EQ(Cell(m68k, 2, row, 1), user[row]) << labels[row];
    // Setting bit 13 alone leaves A[7] and OtherSP where they are, so the same two values swap
    // labels: SSP now reads 1000h and USP 2000h, while SP stays with A[7].
    m68k.SR = 0x2004;
    for (int32_t row = 0; row < 5; ++row) {
        EXPECT_EQ(Cell(m68k, 2, row, 0), labels[row]);
        EXPECT_EQ(Cell(m68k, 2, row, 1), supervisor[row]) << labels[row];
    }
}

// The x86 page over a record set up as the core's tests do, with its
// system tables in the test bus's RAM.
class ConsoleX86PageTest : public ::testing::Test {
protected:
    // Must stay ahead of c and page: members are initialised in declaration order, and both
    // references are made from core.
    test::X86Core core;
    x86::tCPU86State& c = *core.cpu;
    const tConsoleCpuPage& page = *ConsoleCpuPageOf(core.cpu);

    const tConsoleSubPage& Sub(const char* caption) const {
        for (const tConsoleSubPage& sub : page.SubPages)
            if (std::string(sub.Caption) == caption) return sub;
        throw std::runtime_error(caption);
    }
    const tConsoleGrid& Grid(const char* caption, size_t index = 0) const {
        return Sub(caption).Grids.at(index);
    }
    int32_t Rows(const char* caption, size_t index = 0) const { return Grid(caption, index).RowCount(c); }
    std::string At(const char* caption, int32_t row, int32_t column, size_t index = 0) const {
        return Grid(caption, index).Cell(c, row, column);
    }
    std::string Line(const char* caption, size_t index) const { return Sub(caption).Lines.at(index)(c); }
    // Row: label, value.
    std::string Row(const char* caption, int32_t row, size_t index = 0) const {
        return At(caption, row, 0, index) + " " + At(caption, row, 1, index);
    }

    // Copies the 8 encoded bytes, so d has to come from Segment or Gate, which run
    // EncodeDescriptor to fill Raw from the fields.
    void Put(uint32_t address, const x86::tCPU86SegReg& d) { std::memcpy(&core.bus.ram[address], d.Raw, 8); }
    static x86::tCPU86SegReg Segment(uint32_t flags, uint32_t base, uint32_t limit, uint8_t dpl = 0) {
        x86::tCPU86SegReg d;
        d.Flags = flags;
        d.Base = base;
        d.Limit = limit;
        d.DPL = dpl;
        x86::EncodeDescriptor(d);
        return d;
    }
    static x86::tCPU86SegReg Gate(uint32_t kind, uint16_t selector, uint32_t offset) {
        x86::tCPU86SegReg d;
        d.Flags = kind | x86::dfSystem | x86::dfPresent | x86::dfBig;
        d.GateSelector = selector;
        d.LowerBound = offset;
        x86::EncodeDescriptor(d);
        return d;
    }
    void PutImage(size_t offset, uint16_t word) {
        c.FPUImage[offset] = static_cast<uint8_t>(word);
        c.FPUImage[offset + 1] = static_cast<uint8_t>(word >> 8);
    }
    void PutWords(uint32_t address, std::initializer_list<uint16_t> words) {
        for (uint16_t word : words) {
            core.bus.ram[address++] = static_cast<uint8_t>(word);
            core.bus.ram[address++] = static_cast<uint8_t>(word >> 8);
        }
    }
};

TEST_F(ConsoleX86PageTest, RegisterGridsAndTheSystemLines) {
    c.EAX = 0x12345678;
    c.EBP = 0xCAFE;
    c.EIP = 0xFFF0;
    c.EFLAGS = 0xFFFFFFFF;
    c.SS.Flags |= x86::dfBig;
    c.SS.Selector = 0x30;
    c.SS.Base = 0x300;
    ASSERT_EQ(page.Grids.size(), 3u);
    EXPECT_EQ(page.Grids[0].Cell(c, 0, 0), "FLAGS");
    EXPECT_EQ(page.Grids[0].Cell(c, 0, 1), "FFFFFFFF");
    EXPECT_EQ(page.Grids[0].Cell(c, 1, 1), "0000FFF0");
    EXPECT_EQ(page.Grids[1].Cell(c, 0, 0), "CS16");
    EXPECT_EQ(page.Grids[1].Cell(c, 0, 1), "F000");
    EXPECT_EQ(page.Grids[1].Cell(c, 1, 0), "SS32");
    EXPECT_EQ(page.Grids[1].Cell(c, 1, 2), "00000300");
    EXPECT_EQ(page.Grids[2].Cell(c, 0, 1), "12345678");
    EXPECT_EQ(page.Grids[2].Cell(c, 7, 0), "EBP");
    EXPECT_EQ(page.Grids[2].Cell(c, 7, 1), "0000CAFE");

    EXPECT_EQ(Line("SYS", 0), "N-O-D-I-T-S-Z-A-P-C");
    // Only the model's valid bits light a letter: the 8086 has no NT.
    c.EFlagsMask = 0x0FD5;
    // FD5h has bits 0, 2, 4 and 6 to 11. NT is bit 14, so N goes dark while EFLAGS still holds it.
    EXPECT_EQ(Line("SYS", 0), "--O-D-I-T-S-Z-A-P-C");
    c.EFLAGS = 0x2;
    EXPECT_EQ(Line("SYS", 0), "-------------------");
    EXPECT_EQ(Line("SYS", 1), "CPL=0, IOPL=0, A20=ON, REAL");
    c.Mode = x86::cmProtected;
    c.CPL = 3;
    // IOPL is bits 12 and 13, so 3002h gives 3. Bit 31 of CR0 adds PAGING, and the address mask
    // set below has bit 20 clear, which reads as A20=OFF.
    c.EFLAGS = 0x3002;
    c.CR0 = 0x80000011;
    c.AddressMask = 0xFFEFFFFF;
    EXPECT_EQ(Line("SYS", 1), "CPL=3, IOPL=3, A20=OFF, PROT, PAGING");
    c.Mode = x86::cmV86;
    c.CR0 = 0x11;
    EXPECT_EQ(Line("SYS", 1), "CPL=3, IOPL=3, A20=OFF, VM86");
    c.Mode = 7;
    EXPECT_EQ(Line("SYS", 1), "CPL=3, IOPL=3, A20=OFF, UNKN");

    c.CR3 = 0x1000;
    EXPECT_EQ(Row("SYS", 3), "CR3 00001000");
    c.GDTR = {0x17, 0x12340};
    EXPECT_EQ(Row("SYS", 0, 1), "GDTR 00012340+0017");
    EXPECT_EQ(Row("SYS", 2, 1), "LDTR 0000(null)");
    c.TR.Selector = 0x28;
    c.TR.Flags |= x86::dfBig;
    EXPECT_EQ(Row("SYS", 3, 1), "TR32 0028(GDT)");
    // Selector 3 has index 0 with just the privilege bits set, so it counts as null, and the 32 is
    // dropped even though dfBig is still set.
    c.TR.Selector = 3;
    EXPECT_EQ(Row("SYS", 3, 1), "TR 0003(null)");

    // The segment caches as the reset left them.
    EXPECT_EQ(At("SEG", 0, 0), "CS");
    EXPECT_EQ(At("SEG", 0, 1), "CODE16");
    EXPECT_EQ(At("SEG", 2, 1), "DATA16");
    // A capital letter marks a set attribute and a small one a clear one: here present, accessed,
    // readable and writable.
    EXPECT_EQ(At("SEG", 2, 2), "00000000+0000FFFF,L0,PARW");
    EXPECT_EQ(At("SEG", 0, 3), "F000");
}

TEST_F(ConsoleX86PageTest, DescriptorTablesListTheirEntries) {
    c.Mode = x86::cmProtected;
    // A limit of 7 holds the null descriptor only.
    c.GDTR = {7, 0x1000};
    ASSERT_EQ(Rows("GDT"), 1);
    EXPECT_EQ(At("GDT", 0, 0), "0000");
    EXPECT_EQ(At("GDT", 0, 1), "(null)");
    EXPECT_EQ(At("GDT", 0, 2), "--------");
    // Rows are (limit + 1) / 8 rounded down: limit 0 gives none, 2Fh gives 6 and FFFFh gives 8192.
    c.GDTR = {0, 0x1000};
    EXPECT_EQ(Rows("GDT"), 0) << "hidden behind (empty)";

    c.GDTR = {0x2F, 0x1000};
    Put(0x1008, Segment(x86::dfPresent | x86::dfCode | x86::dfReadable | x86::dfBig, 0, 0xFFFFF));
    Put(0x1010, Segment(x86::dfPresent | x86::dfSystem | x86::dfLDT, 0x2000, 0x17));
    const uint8_t reserved[8] = {0, 0, 0, 0, 0, 0x80, 0, 0};
    std::memcpy(&core.bus.ram[0x1018], reserved, 8);
    ASSERT_EQ(Rows("GDT"), 6);
    EXPECT_EQ(At("GDT", 1, 0), "0008");
    EXPECT_EQ(At("GDT", 1, 1), "CODE32");
    EXPECT_EQ(At("GDT", 1, 2), "00000000+000FFFFF,L0,PaRw");
    EXPECT_EQ(At("GDT", 2, 1), "LDT");
    EXPECT_EQ(At("GDT", 3, 1), "??? ");
    EXPECT_EQ(At("GDT", 3, 2), "0000800000000000");
    // Past the machine's memory nothing can be read.
    c.GDTR = {0xFFFF, 0xFFF0};
    // The row count comes from the limit alone. Entry 2 lies at FFF0h + 10h = 10000h, and reading
    // it fails.
    EXPECT_EQ(Rows("GDT"), 8192);
    EXPECT_EQ(At("GDT", 2, 1), "???");
    EXPECT_EQ(At("GDT", 2, 2), "Error");

    // LDTR 0 hides the LDT; a limit above FFFFh counts as FFFFh.
    EXPECT_EQ(Rows("LDT"), 0);
    c.GDTR = {0x2F, 0x1000};
    c.LDTR = Segment(x86::dfPresent | x86::dfSystem | x86::dfLDT, 0x2000, 0x17);
    c.LDTR.Selector = 0x10;
    ASSERT_EQ(Rows("LDT"), 3);
    // Entry 1 of the LDT, at 2000h + 8. Expand-down makes the kind STACK and puts a minus instead
    // of a plus between base and limit.
    Put(0x2008,
        Segment(x86::dfPresent | x86::dfData | x86::dfWritable | x86::dfExpandDown, 0x8000, 0xFFF, 3));
    EXPECT_EQ(At("LDT", 1, 1), "STACK16");
    EXPECT_EQ(At("LDT", 1, 2), "00008000-00000FFF,L3,PaRW");
    c.LDTR.Limit = 0xFFFFF;
    EXPECT_EQ(Rows("LDT"), 8192);
}

TEST_F(ConsoleX86PageTest, TheIdtShowsVectorsOrGates) {
    // After reset: real mode, limit FFFFh, so 256 vectors of 4 bytes.
    ASSERT_EQ(Rows("IDT"), 256);
    // Vector 10h sits at 40h with its offset first and its segment second, while the cell shows
    // segment:offset.
    PutWords(0x10 * 4, {0xF065, 0xF000});
    EXPECT_EQ(At("IDT", 0x10, 0), "10");
    EXPECT_EQ(At("IDT", 0x10, 1), "vect16");
    EXPECT_EQ(At("IDT", 0x10, 2), "F000:F065");
    c.IDTR.Limit = 0x3FF;
    EXPECT_EQ(Rows("IDT"), 256);
    c.IDTR.Limit = 0x3;
    EXPECT_EQ(Rows("IDT"), 1);

    c.Mode = x86::cmProtected;
    // Gates take 8 bytes each, so FFh gives 32 rows; FFFFh would give 8192 and is cut to 256, the
    // number of vectors.
    c.IDTR = {0xFF, 0x3000};
    EXPECT_EQ(Rows("IDT"), 32);
    c.IDTR.Limit = 0xFFFF;
    EXPECT_EQ(Rows("IDT"), 256);
    Put(0x3000, Gate(x86::dfInterruptGate, 0x0008, 0x00401000));
    Put(0x3000 + 14 * 8, Gate(x86::dfTrapGate, 0x0008, 0x00402000));
    Put(0x3000 + 15 * 8, Gate(x86::dfInterruptGate, 0x0008, 0x00403000));
    EXPECT_EQ(At("IDT", 0, 1), "intr32");
    EXPECT_EQ(At("IDT", 0, 2), "GDT=0008:00401000,L0,P (DE)");
    EXPECT_EQ(At("IDT", 14, 1), "trap32");
    EXPECT_EQ(At("IDT", 14, 2), "GDT=0008:00402000,L0,P (PF)");
    EXPECT_EQ(At("IDT", 15, 2), "GDT=0008:00403000,L0,P");
    EXPECT_EQ(At("IDT", 13, 1), "??? ") << "an empty entry is no kind";
    // The name in brackets comes from the vector number, not from the entry, so an all-zero entry
    // 13 still shows GP while the valid gate at 15 shows no name.
    EXPECT_EQ(At("IDT", 13, 2), "0000000000000000 (GP)");
    c.IDTR.Base = 0xFF00;
    EXPECT_EQ(At("IDT", 0x20, 1), "???");
    EXPECT_EQ(At("IDT", 0x20, 2), "Error");
}

TEST_F(ConsoleX86PageTest, TaskGridsFollowTheTaskKinds) {
    EXPECT_EQ(Rows("TSK", 0), 0) << "TR 0 hides both";
    EXPECT_EQ(Rows("TSK", 1), 0);
    EXPECT_STREQ(Grid("TSK", 0).EmptyCaption, "(current)");
    EXPECT_STREQ(Grid("TSK", 1).EmptyCaption, "(previous)");

    c.Mode = x86::cmProtected;
    c.GDTR = {0x3F, 0x1000};
    const auto tss32 =
        Segment(x86::dfPresent | x86::dfSystem | x86::dfTSS | x86::dfBig | x86::dfBusy, 0x4000, 0x67);
    const auto tss16 = Segment(x86::dfPresent | x86::dfSystem | x86::dfTSS, 0x5000, 0x2B);
    Put(0x1028, tss32);
    Put(0x1030, tss16);

    // A 32-bit current task, linked to nothing.
    static_cast<x86::tCPU86Descriptor&>(c.TR) = tss32;
    // The assignment above fills the descriptor part of TR. The selector is a step of its own, and
    // with 0 there the page would show no task.
    c.TR.Selector = 0x28;
    ASSERT_EQ(Rows("TSK", 0), 27);
    EXPECT_EQ(Rows("TSK", 1), 0);
    PutWords(0x4000 + 8, {0x10});
    // CR3 is at offset 28 with its low word first, so 0000 and 0010 read 00100000. Offset 100
    // holds the T bit and 102 the I/O map base.
    PutWords(0x4000 + 28, {0x0000, 0x0010});
    PutWords(0x4000 + 100, {0x0001, 0x0068});
    EXPECT_EQ(Row("TSK", 0), "Prev.TSS (null)");
    EXPECT_EQ(Row("TSK", 2), "SS0 0010");
    EXPECT_EQ(Row("TSK", 4), "SS1 (null)");
    EXPECT_EQ(Row("TSK", 7), "CR3 00100000");
    EXPECT_EQ(Row("TSK", 25), "T TRUE");
    EXPECT_EQ(Row("TSK", 26), "IOMap 0068");

    // A 16-bit current task whose back link names the 32-bit one.
    static_cast<x86::tCPU86Descriptor&>(c.TR) = tss16;
    c.TR.Selector = 0x30;
    // Words 0, 1 and 2 are the back link, SP0 and SS0; SS0 is 3, again a null selector. The link
    // 28h leads through the GDT to the 32-bit task, which fills the second grid.
    PutWords(0x5000, {0x28, 0x1234, 0x0003});
    PutWords(0x5000 + 42, {0x0018});
    PutWords(0x4000, {0x30});
    ASSERT_EQ(Rows("TSK", 0), 22);
    ASSERT_EQ(Rows("TSK", 1), 10);
    EXPECT_EQ(Row("TSK", 0), "Prev.TSS 0028") << "no mark in a 16-bit task";
    EXPECT_EQ(Row("TSK", 1), "SP0 1234");
    EXPECT_EQ(Row("TSK", 2), "SS0 (null)");
    EXPECT_EQ(Row("TSK", 21), "LDT 0018");
    EXPECT_EQ(Row("TSK", 0, 1), "Prev.TSS 0030") << "only the current task marks its link";
    EXPECT_EQ(Row("TSK", 9, 1), "EFLAGS 00000000") << "the last of its 10 rows";

    // The 32-bit task as the current one marks its non-null link.
    static_cast<x86::tCPU86Descriptor&>(c.TR) = tss32;
    c.TR.Selector = 0x28;
    EXPECT_EQ(Row("TSK", 0), "Prev.TSS 0030 ->");
    EXPECT_EQ(Rows("TSK", 1), 10);
    EXPECT_EQ(Row("TSK", 1, 1), "SP0 1234");
    // A segment too short for its fields shows the failure.
    c.TR.UpperBound = 0x1D;
    // CR3 takes bytes 1Ch to 1Fh; with the segment ending at 1Dh the read goes past the bound.
    EXPECT_EQ(Row("TSK", 7), "CR3 ERROR");
}

TEST_F(ConsoleX86PageTest, TheFpuPageReadsTheSavedImage) {
    // The reset image: empty stack, control word 037Fh.
    EXPECT_EQ(Line("FPU", 0), " Empty  Stack");
    EXPECT_EQ(Row("FPU", 0, 1), "Control 037F");
    EXPECT_EQ(Row("FPU", 2, 1), "Tag FFFF");
    EXPECT_EQ(At("FPU", 0, 2), "EMP");

    // The image is laid out as a 32-bit FSAVE stores it: control word at 0, status at 4, tags at
    // 8, registers from 28. In 0A7Fh bits 8-9 hold 2, double, and bits 10-11 hold 2, up.
    PutImage(0, 0x0A7F);              // double precision, round up
    PutImage(4, 5 << 11);             // TOP = 5
    // Two tag bits per physical register: R5 uses bits 10 and 11, where 0 means valid and 3 empty.
    PutImage(8, 0xFFFF & ~(3 << 10)); // R5 valid
    // The precision and rounding text takes the place of the empty-stack text once a register's
    // tag is no longer empty.
    EXPECT_EQ(Line("FPU", 0), "Double, RoundUp");
    PutImage(0, 0x037F);
    EXPECT_EQ(Line("FPU", 0), "Extended, RoundNear");
    const char* const names[] = {"R5=ST0", "R6=ST1", "R7=ST2", "R0=ST3",
                                 "R1=ST4", "R2=ST5", "R3=ST6", "R4=ST7"};
    // Row i is ST(i), kept in physical register (5 + i) mod 8, so row 3 wraps to R0. Tags go by
    // physical register, while the values below are stored in ST order.
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(At("FPU", i, 0), names[i]);
    EXPECT_EQ(At("FPU", 0, 2), "VAL");
    EXPECT_EQ(At("FPU", 1, 2), "EMP");

    const long double values[] = {1.23456789e20L, -0.5L, 0.0L};
    // Copies the 10 bytes of the x87 format, so the host's long double must have that format; the
    // rest of the variable is padding.
    for (int i = 0; i < 3; ++i) std::memcpy(&c.FPUImage[28 + 10 * i], &values[i], 10);
    // Sign and exponent bits are all ones and the fraction is zero. The cell shows the value even
    // though this register's tag says empty.
    const uint8_t infinity[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF}; // -INF
    std::memcpy(&c.FPUImage[28 + 30], infinity, 10);
    EXPECT_EQ(At("FPU", 0, 1), "1.23457E+20");
    EXPECT_EQ(At("FPU", 1, 1), "-0.5");
    EXPECT_EQ(At("FPU", 2, 1), "0");
    EXPECT_EQ(At("FPU", 3, 1), "-INF");
}

} // namespace
