// The register pages' producers over the cores' own records: which page a
// record gets, the flag lines with every bit set, and cell texts that read
// the registers as the console shows them.
#include "ui/console/ConsoleCpuPages.h"

#include "cpu/i8080/CPU_I8080.h"
#include "cpu/m6502/CPU_M65.h"
#include "cpu/pdp11/CPU_PDP.h"
#include "cpu/z80/CPU_Z80.h"

#include <gtest/gtest.h>

using namespace velmoran;

namespace {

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
          tCase{M65_CreateCore(), cpM65, "CPU M65xx"}, tCase{PDP_CreateCore(), cpPDP11, "CPU PDP-11"}}) {
        const tConsoleCpuPage* page = ConsoleCpuPageOf(c.record);
        ASSERT_NE(page, nullptr) << c.caption;
        EXPECT_EQ(page->Index, c.index);
        EXPECT_STREQ(page->Caption, c.caption);
    }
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
    pdp.R[6] = 01000;
    pdp.R[7] = 7;
    EXPECT_EQ(Cell(pdp, 1, 0, 1), "100000");
    EXPECT_EQ(Cell(pdp, 1, 5, 0), "R5");
    EXPECT_EQ(Cell(pdp, 1, 5, 1), "177777");
    EXPECT_EQ(Cell(pdp, 0, 0, 1), "000007");
    EXPECT_EQ(Cell(pdp, 0, 0, 3), "001000");
}

} // namespace
