/*
 * Turns the registers of a CPU record into the texts of the console's register grids, with one
 * page per core type. ConsoleCpuPageOf finds the page whose IsCore accepts the record, and that
 * page's functions then cast the record to their own state type without a check, so they may only
 * be given a record their page has accepted. Cell functions index plain arrays by row, so the row
 * and column counts in the page table must agree with those arrays.
 */
#include "ui/console/ConsoleCpuPages.h"

#include "base/FormatOctal.h"
#include "cpu/i8080/CPU_I8080.h"
#include "cpu/m6502/CPU_M65.h"
#include "cpu/m68k/CPU_M68K.h"
#include "cpu/pdp11/CPU_PDP.h"
#include "cpu/z80/CPU_Z80.h"

#include <cstdio>

namespace velmoran {

namespace {

// Label and value of a cell pair: even columns carry the label.
std::string Pair(int32_t column, const char* label, const std::string& value) {
    // In a grid of four columns, 0 and 2 hold labels, 1 and 3 values.
    return column % 2 == 0 ? std::string(label) : value;
}

// One row of four cells. PC has four digits for each caller, while the width of SP depends on the
// core.
std::string PCSPCell(uint32_t pc, uint32_t sp, int32_t spDigits, int32_t column) {
    switch (column) {
    case 0: return "PC";
    case 1: return ConsoleHex(pc, 4);
    case 2: return "SP";
    default: return ConsoleHex(sp, spDigits);
    }
}

// ---- Z80 ----

const tCPUZ80State& Z80(const tCPUContext& cpu) { return static_cast<const tCPUZ80State&>(cpu); }

std::string Z80FlagsCell(const tCPUContext& cpu, int32_t, int32_t column) {
    return PCSPCell(Z80(cpu).PC, Z80(cpu).SP, 4, column);
}

std::string Z80RegsCell(const tCPUContext& cpu, int32_t row, int32_t column) {
    const tCPUZ80State& z = Z80(cpu);
    static const char* const left[] = {"AF", "BC", "DE", "HL", "IX", "IY"};
    static const char* const right[] = {" AF'", " BC'", " DE'", " HL'", "I", "R"};
    if (column < 2) {
        const uint16_t values[] = {z.AF(), z.BC.w, z.DE.w, z.HL.w, z.IX.w, z.IY.w};
        return Pair(column, left[row], ConsoleHex(values[row], 4));
    }
    // The alternate A and F are joined as one word: 0x12 and 0x34 give 0x1234. The cast is needed
    // because the shift yields an int, which braces do not narrow.
    const uint16_t values[] = {
        static_cast<uint16_t>(z.AltA << 8 | z.AltF), z.AltBC.w, z.AltDE.w, z.AltHL.w, z.I, z.R};
    return Pair(column, right[row], ConsoleHex(values[row], row < 4 ? 4 : 2));
}

std::string Z80Flags(const tCPUContext& cpu) {
    // Letters are listed from bit 0 upwards, with their places in the line beside them. Bits 3 and
    // 5 have no letter and no gap is kept for them: H at 15 stands next to P at 17.
    static constexpr tFlagLetters letters{{'C', 'N', 'P', 0, 'H', 0, 'Z', 'S'},
                                          {21, 19, 17, 0, 15, 0, 13, 11}};
    return ConsoleFlagLine(Z80(cpu).F, letters);
}

// ---- i8080 ----

const tCPUI8080State& I8080(const tCPUContext& cpu) { return static_cast<const tCPUI8080State&>(cpu); }

std::string I8080FlagsCell(const tCPUContext& cpu, int32_t, int32_t column) {
    return PCSPCell(I8080(cpu).PC, I8080(cpu).SP, 4, column);
}

std::string I8080RegsCell(const tCPUContext& cpu, int32_t row, int32_t column) {
    const tCPUI8080State& c = I8080(cpu);
    static const char* const labels[] = {"AF", "BC", "DE", "HL"};
    const uint16_t values[] = {static_cast<uint16_t>(c.A << 8 | c.F), c.BC, c.DE, c.HL};
    return Pair(column, labels[row], ConsoleHex(values[row], 4));
}

std::string I8080Flags(const tCPUContext& cpu) {
    // The letters stand where the Z80 line has its own; only place 19, the Z80's N, stays a dash.
    static constexpr tFlagLetters letters{{'C', 0, 'P', 0, 'A', 0, 'Z', 'S'}, {21, 0, 17, 0, 15, 0, 13, 11}};
    return ConsoleFlagLine(I8080(cpu).F, letters);
}

// ---- 6502 ----

const tCPUM65State& M65(const tCPUContext& cpu) { return static_cast<const tCPUM65State&>(cpu); }

std::string M65FlagsCell(const tCPUContext& cpu, int32_t, int32_t column) {
    // The stack pointer is a single byte, so two digits are enough.
    return PCSPCell(M65(cpu).PC, M65(cpu).S, 2, column);
}

std::string M65RegsCell(const tCPUContext& cpu, int32_t row, int32_t column) {
    const tCPUM65State& c = M65(cpu);
    static const char* const labels[] = {"A", "F", "X", "Y"};
    // The row labelled F shows the status register P. Its upper bits are masked off because
    // ConsoleHex would print them as extra digits.
    const uint32_t values[] = {c.A, static_cast<uint32_t>(c.P & 0xFF), c.X, c.Y};
    return Pair(column, labels[row], ConsoleHex(values[row], 2));
}

std::string M65Flags(const tCPUContext& cpu) {
    // Bit 5 has no letter: its position stays a dash.
    static constexpr tFlagLetters letters{{'C', 'Z', 'I', 'D', 'B', 0, 'O', 'S'},
                                          {21, 19, 17, 15, 13, 0, 9, 7}};
    return ConsoleFlagLine(M65(cpu).P, letters);
}

// ---- PDP-11 ----

const tCPUPDPState& PDP(const tCPUContext& cpu) { return static_cast<const tCPUPDPState&>(cpu); }

std::string Octal(uint16_t value) { return FormatOctal(value, tOctalDigits::Fixed); }

std::string PDPFlagsCell(const tCPUContext& cpu, int32_t, int32_t column) {
    const tCPUPDPState& c = PDP(cpu);
    // On this machine the program counter is R7 and the stack pointer R6, which is why the
    // register grid ends at R5.
    return column < 2 ? Pair(column, "PC", Octal(c.R[7])) : Pair(column, "SP", Octal(c.R[6]));
}

std::string PDPRegsCell(const tCPUContext& cpu, int32_t row, int32_t column) {
    static const char* const labels[] = {"R0", "R1", "R2", "R3", "R4", "R5"};
    return Pair(column, labels[row], Octal(PDP(cpu).R[row]));
}

std::string PDPFlags(const tCPUContext& cpu) {
    // Bit 3, the negative flag, is lettered S here. Bits 5 to 7 hold the interrupt priority and
    // have no letter, so their positions are never used.
    static constexpr tFlagLetters letters{{'C', 'V', 'Z', 'S', 'T', 0, 0, 0}, {21, 19, 17, 15, 13, 0, 0, 0}};
    return ConsoleFlagLine(PDP(cpu).PSW & 0xFF, letters);
}

// ---- 68000 ----

const tCPUM68kState& M68k(const tCPUContext& cpu) { return static_cast<const tCPUM68kState&>(cpu); }

std::string M68kDataCell(const tCPUContext& cpu, int32_t row, int32_t column) {
    static const char* const labels[] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"};
    return Pair(column, labels[row], ConsoleHex(M68k(cpu).D[row], 8));
}

std::string M68kAddrCell(const tCPUContext& cpu, int32_t row, int32_t column) {
    static const char* const labels[] = {"A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7"};
    return Pair(column, labels[row], ConsoleHex(M68k(cpu).A[row], 8));
}

std::string M68kMainCell(const tCPUContext& cpu, int32_t row, int32_t column) {
    const tCPUM68kState& c = M68k(cpu);
    // A7 is the active stack pointer; OtherSP holds the one S does not select.
    const bool supervisor = (c.SR & M68K_S) != 0;
    static const char* const labels[] = {"PC", "SP", "SSP", "USP", "SR"};
    // With S set, SP and SSP both show A7 and USP shows OtherSP; with S clear, SP and USP show A7
    // and SSP shows OtherSP. SR is padded like the rest, so 0x2700 reads 00002700.
    const uint32_t values[] = {c.PC, c.A[7], supervisor ? c.A[7] : c.OtherSP, supervisor ? c.OtherSP : c.A[7],
                               c.SR};
    return Pair(column, labels[row], ConsoleHex(values[row], 8));
}

// The PC/SP grid and the register grid of the small cores share their widths.
constexpr std::array<int16_t, 4> kPairWidths = {37, 45, 37, 45};

} // namespace

// The table is built at the first call and never changes, so pointers to its pages stay valid. A
// page gives its id, title, core test, flag line function and grids, each grid starting with its
// rows and columns. The 68000 page has a null flag function, which a caller must test for before
// calling.
const std::vector<tConsoleCpuPage>& ConsoleCpuPages() {
    static const std::vector<tConsoleCpuPage> pages = {
        ConsoleX86Page(),
        {cpZ80,
         "CPU Z80",
         Z80_IsCore,
         Z80Flags,
         {{1, 4, kPairWidths, true, Z80FlagsCell}, {6, 4, kPairWidths, true, Z80RegsCell}}},
        {cpI8080,
         "CPU I8080",
         I8080_IsCore,
         I8080Flags,
         {{1, 4, kPairWidths, true, I8080FlagsCell}, {4, 2, {37, 45}, true, I8080RegsCell}}},
        {cpM65,
         "CPU M65xx",
         M65_IsCore,
         M65Flags,
         {{1, 4, {37, 45, 37, 24}, true, M65FlagsCell}, {4, 2, {37, 24}, true, M65RegsCell}}},
        {cpPDP11,
         "CPU PDP-11",
         PDP_IsCore,
         PDPFlags,
         {{1, 4, {37, 56, 37, 56}, true, PDPFlagsCell}, {6, 2, {37, 56}, true, PDPRegsCell}}},
        {cpM68K,
         "CPU M68K",
         M68k_IsCore,
         nullptr,
         {{8, 2, {52, 72}, false, M68kDataCell},
          {8, 2, {52, 72}, false, M68kAddrCell},
          {5, 2, {52, 72}, false, M68kMainCell}}},
    };
    return pages;
}

// The first page that accepts the record wins. The result is null without a record or when no page
// knows the core.
const tConsoleCpuPage* ConsoleCpuPageOf(const tCPUContext* record) {
    if (record == nullptr) return nullptr;
    for (const tConsoleCpuPage& page : ConsoleCpuPages())
        if (page.IsCore(record)) return &page;
    return nullptr;
}

// Positions count from the start of the line, where the dashes begin at 7 and end at 21. For the
// Z80, 0x41 has bits 0 and 6 set, which puts C at 21 and Z at 13 and leaves the other dashes. A
// letter of zero is skipped before its position is looked at.
std::string ConsoleFlagLine(uint32_t bits, const tFlagLetters& letters) {
    std::string line = "FLAGS: ---------------";
    for (size_t bit = 0; bit < 8; ++bit)
        if ((bits >> bit & 1) != 0 && letters.Letters[bit] != 0)
            line[letters.Positions[bit]] = letters.Letters[bit];
    return line;
}

// Digits is a minimum width, not a limit: 0x1F with 4 gives 001F, but 0x12345 with 4 gives all
// five digits. The buffer has room for the eight digits of the largest value.
std::string ConsoleHex(uint32_t value, int32_t digits) {
    char text[12];
    std::snprintf(text, sizeof text, "%0*X", static_cast<int>(digits), static_cast<unsigned>(value));
    return text;
}

} // namespace velmoran
