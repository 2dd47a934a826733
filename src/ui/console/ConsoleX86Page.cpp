// The "CPU X86" page: the register grids read from the x86 record, and the
// system-table pages (control and table registers, segment caches, GDT, LDT,
// IDT, task-state segments, FPU) read from guest memory through the core's
// debug routines, which change nothing in the machine.
#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Debugger.h"
#include "ui/console/ConsoleCpuPages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace velmoran {

using namespace x86;

namespace {

// The cast is unchecked: the cell and line functions must only be given records that pass
// CPU86_IsCore, the page's identity test.
const tCPU86State& X86(const tCPUContext& cpu) { return static_cast<const tCPU86State&>(cpu); }

bool Big(const tCPU86Descriptor& d) { return (d.Flags & dfBig) != 0; }

// A selector field: "(null)" when it names no descriptor.
std::string Selector(uint32_t value) {
    // Bits 0 and 1 are the requested privilege level, so 0 to 3 are all null. The upper half is
    // dropped because callers pass whole 32-bit task-state fields.
    return (value & 0xFFFC) == 0 ? "(null)" : ConsoleHex(value & 0xFFFF, 4);
}

// Lets one cell function serve both columns of a label and value grid: even columns take the
// label, odd ones the value.
std::string Pair(int32_t column, const char* label, const std::string& value) {
    return column % 2 == 0 ? std::string(label) : value;
}

// Index is a grid row and is not checked; it must be 0 to 5, in the order of kSegmentNames.
const tCPU86SegReg& Segment(const tCPU86State& c, int32_t index) {
    const tCPU86SegReg* const segments[] = {&c.CS, &c.SS, &c.DS, &c.ES, &c.FS, &c.GS};
    return *segments[index];
}

const char* const kSegmentNames[] = {"CS", "SS", "DS", "ES", "FS", "GS"};

// ---- register grids ----

std::string FlagsCell(const tCPUContext& cpu, int32_t row, int32_t column) {
    const tCPU86State& c = X86(cpu);
    return row == 0 ? Pair(column, "FLAGS", ConsoleHex(c.EFLAGS, 8))
                    : Pair(column, "EIP", ConsoleHex(c.EIP, 8));
}

std::string RegsCell(const tCPUContext& cpu, int32_t row, int32_t column) {
    const tCPU86State& c = X86(cpu);
    static const char* const labels[] = {"EAX", "EBX", "ECX", "EDX", "ESI", "EDI", "ESP", "EBP"};
    // The row indexes both arrays, so a register that is added or moved must change in both, and
    // the grid's 8 rows must match.
    const uint32_t values[] = {c.EAX, c.EBX, c.ECX, c.EDX, c.ESI, c.EDI, c.ESP, c.EBP};
    return Pair(column, labels[row], ConsoleHex(values[row], 8));
}

std::string SegsCell(const tCPUContext& cpu, int32_t row, int32_t column) {
    const tCPU86SegReg& s = Segment(X86(cpu), row);
    switch (column) {
    case 0: return kSegmentNames[row] + std::string(Big(s) ? "32" : "16");
    case 1: return ConsoleHex(s.Selector, 4);
    default: return ConsoleHex(s.Base, 8);
    }
}

// ---- SYS ----

std::string FlagLine(const tCPUContext& cpu) {
    const tCPU86State& c = X86(cpu);
    struct tLetter {
        uint8_t Bit;
        char Letter;
        uint8_t Position;
    };
    // Letters stand at even positions, leaving a dash between neighbours: ten letters and nine
    // gaps make the 19 characters.
    static constexpr tLetter letters[] = {{14, 'N', 0}, {11, 'O', 2}, {10, 'D', 4}, {9, 'I', 6},
                                          {8, 'T', 8},  {7, 'S', 10}, {6, 'Z', 12}, {4, 'A', 14},
                                          {2, 'P', 16}, {0, 'C', 18}};
    std::string line(19, '-');
    // Bits outside EFlagsMask stay dashes even when set. If the mask keeps them, EFLAGS 0x246
    // shows bits 9, 6 and 2 as "------I-----Z---P--".
    const uint32_t flags = c.EFLAGS & c.EFlagsMask;
    for (const tLetter& letter : letters)
        if ((flags >> letter.Bit & 1) != 0) line[letter.Position] = letter.Letter;
    return line;
}

std::string InfoLine(const tCPUContext& cpu) {
    const tCPU86State& c = X86(cpu);
    // IOPL is bits 12 and 13 of EFLAGS, so 0x3000 reads 3. A20 is on when the address mask lets
    // bit 20 through.
    std::string line = "CPL=" + std::to_string(c.CPL) + ", IOPL=" + std::to_string(c.EFLAGS >> 12 & 3) +
                       ((c.AddressMask >> 20 & 1) != 0 ? ", A20=ON" : ", A20=OFF");
    // Real and unknown modes return at once; only protected and VM86 mode go on to the paging
    // test, bit 31 of CR0.
    switch (c.Mode) {
    case cmReal: return line + ", REAL";
    case cmProtected: line += ", PROT"; break;
    case cmV86: line += ", VM86"; break;
    default: return line + ", UNKN";
    }
    if ((c.CR0 & 0x80000000u) != 0) line += ", PAGING";
    return line;
}

std::string ControlCell(const tCPUContext& cpu, int32_t row, int32_t column) {
    const tCPU86State& c = X86(cpu);
    const uint32_t values[] = {c.CR0, c.CR1, c.CR2, c.CR3, c.CR4};
    return column == 0 ? "CR" + std::to_string(row) : ConsoleHex(values[row], 8);
}

std::string TableRegisterCell(const tCPUContext& cpu, int32_t row, int32_t column) {
    const tCPU86State& c = X86(cpu);
    // LDTR and TR are loaded with GDT selectors, hence the fixed suffix: 0x0028 reads "0028(GDT)"
    // and 0 reads "0000(null)".
    const auto selector = [](uint16_t value) {
        return ConsoleHex(value, 4) + (value > 3 ? "(GDT)" : "(null)");
    };
    switch (row) {
    case 0: return Pair(column, "GDTR", ConsoleHex(c.GDTR.Base, 8) + "+" + ConsoleHex(c.GDTR.Limit, 4));
    case 1: return Pair(column, "IDTR", ConsoleHex(c.IDTR.Base, 8) + "+" + ConsoleHex(c.IDTR.Limit, 4));
    case 2: return Pair(column, "LDTR", selector(c.LDTR.Selector));
    default: {
        const char* label = c.TR.Selector <= 3 ? "TR" : Big(c.TR) ? "TR32" : "TR16";
        return Pair(column, label, selector(c.TR.Selector));
    }
    }
}

// ---- SEG, GDT, LDT, IDT ----

// Column 1 or 2 of a descriptor: its type, or its details.
std::string DescriptorCell(const tCPU86State& c, const tCPU86Descriptor& d, int32_t column) {
    // The decoder gives both texts at once, so each cell decodes the descriptor anew and keeps the
    // text its column needs.
    std::string type;
    std::string detail;
    bool isGate = false;
    // An unknown descriptor's detail is its raw bytes.
    const bool known = CPU86Dbg_DescriptorText(c, d, type, detail, isGate);
    if (column == 1) return known ? type : "??? ";
    return detail;
}

std::string SegmentCacheCell(const tCPUContext& cpu, int32_t row, int32_t column) {
    const tCPU86State& c = X86(cpu);
    const tCPU86SegReg& s = Segment(c, row);
    switch (column) {
    case 0: return kSegmentNames[row];
    case 3: return ConsoleHex(s.Selector, 4);
    // The segment register itself is passed as the descriptor, so the grid shows what the
    // processor holds, not what the table in memory says now.
    default: return DescriptorCell(c, s, column);
    }
}

// A limit is the offset of the last byte, hence the + 1: 0x27 gives 40 / 8 = 5 rows.
int32_t GdtRows(const tCPUContext& cpu) { return (X86(cpu).GDTR.Limit + 1) / 8; }

int32_t LdtRows(const tCPUContext& cpu) {
    const tCPU86State& c = X86(cpu);
    // Selectors up to 7 have descriptor index 0, so LDTR names no table and the grid is hidden.
    if (c.LDTR.Selector <= 7) return 0;
    // The clamp comes before the + 1, so a limit of 0xFFFFFFFF cannot wrap to 0. It also stops the
    // rows at 8,192, as many as a selector's 13-bit index can reach.
    return static_cast<int32_t>((std::min<uint32_t>(c.LDTR.Limit, 0xFFFF) + 1) / 8);
}

// A real-mode vector is 4 bytes, a gate 8.
int32_t IdtRows(const tCPUContext& cpu) {
    const tCPU86State& c = X86(cpu);
    const uint32_t entry = c.Mode == cmReal ? 4 : 8;
    // An x86 has 256 vectors: a real-mode limit of 0x3FF gives 1,024 / 4 = 256, and a gate table's
    // 0x7FF gives 2,048 / 8 = 256.
    return static_cast<int32_t>(std::min<uint32_t>((c.IDTR.Limit + 1u) / entry, 256));
}

std::string TableCell(const tCPUContext& cpu, int32_t row, int32_t column, tCPU86DescriptorTable table) {
    const tCPU86State& c = X86(cpu);
    if (column == 0) return ConsoleHex(static_cast<uint32_t>(row) * 8, 4);
    // Entry 0 of the GDT is the null descriptor and is not read; entry 0 of an LDT is an ordinary
    // one and goes on.
    if (table == dtGDT && row == 0) return column == 1 ? "(null)" : "--------";
    tCPU86Descriptor d;
    // Row times 8 is a selector whose privilege and table bits are zero, so the table argument has
    // to tell GDT from LDT. With at most 8,192 rows it fits 16 bits.
    if (!CPU86Dbg_ReadDescriptor(c, static_cast<uint16_t>(row * 8), table, d))
        return column == 1 ? "???" : "Error";
    return DescriptorCell(c, d, column);
}

std::string GdtCell(const tCPUContext& cpu, int32_t row, int32_t column) {
    return TableCell(cpu, row, column, dtGDT);
}

std::string LdtCell(const tCPUContext& cpu, int32_t row, int32_t column) {
    return TableCell(cpu, row, column, dtLDT);
}

std::string IdtCell(const tCPUContext& cpu, int32_t row, int32_t column) {
    const tCPU86State& c = X86(cpu);
    if (column == 0) return ConsoleHex(static_cast<uint32_t>(row), 2);
    tCPU86Descriptor d;
    // For the IDT the row goes in as the vector number, not multiplied by the entry size.
    if (!CPU86Dbg_ReadDescriptor(c, static_cast<uint16_t>(row), dtIDT, d))
        return column == 1 ? "???" : "Error";
    // A real-mode entry is only a far address, so it is shown as segment:offset and skips the
    // descriptor decoding.
    if (c.Mode == cmReal)
        return column == 1 ? "vect16" : ConsoleHex(d.GateSelector, 4) + ":" + ConsoleHex(d.LowerBound, 4);
    if (column == 1) return DescriptorCell(c, d, 1);
    static const char* const exceptions[] = {" (DE)", " (DB)", " (NMI)", " (BP)", " (OF)", " (BR)", " (UD)",
                                             " (NM)", " (DF)", " (SO)",  " (TS)", " (NP)", " (SS)", " (GP)",
                                             " (PF)", "",      " (MF)",  " (AC)", " (MC)"};
    // The names cover vectors 0 to 18, with 15 left blank; the bound keeps later rows from reading
    // past the array.
    return DescriptorCell(c, d, 2) + (row < 19 ? exceptions[row] : "");
}

// ---- TSK ----

// The task-state segment a task grid shows: the current one (TR), or the
// one the current task's back link names.
bool TaskSegment(const tCPU86State& c, bool previous, tCPU86Descriptor& d) {
    if (c.TR.Selector <= 3) return false;
    if (!previous) {
        d = c.TR;
        return true;
    }
    uint16_t link = 0;
    // The back link is the word at offset 0 of the current segment. The order of the tests
    // matters: link means something only after the read succeeded, and 0 to 3 name no task.
    return CPU86Dbg_ReadWordVia(c, 0, c.TR, link) && link > 3 &&
           CPU86Dbg_ReadDescriptor(c, link, dtEither, d);
}

int32_t CurrentTaskRows(const tCPUContext& cpu) {
    const tCPU86State& c = X86(cpu);
    if ((c.TR.Selector & 0xFFFC) == 0) return 0;
    // These counts equal the label counts of Task32Cell and Task16Cell, which index their labels
    // by row without a check.
    return Big(c.TR) ? 27 : 22;
}

// The previous-task grid keeps its 10 rows whatever the task's kind.
int32_t PreviousTaskRows(const tCPUContext& cpu) {
    const tCPU86State& c = X86(cpu);
    uint16_t link = 0;
    if ((c.TR.Selector & 0xFFFC) == 0 || !CPU86Dbg_ReadWordVia(c, 0, c.TR, link) || (link & 0xFFFC) == 0)
        return 0;
    return 10;
}

std::string Task32Cell(const tCPU86State& c, const tCPU86Descriptor& d, int32_t row, int32_t column,
                       bool current) {
    static const char* const labels[] = {"Prev.TSS", "ESP0", "SS0",    "ESP1", "SS1", "ESP2", "SS2",
                                         "CR3",      "EIP",  "EFLAGS", "EAX",  "ECX", "EDX",  "EBX",
                                         "ESP",      "EBP",  "ESI",    "EDI",  "ES",  "CS",   "SS",
                                         "DS",       "FS",   "GS",     "LDT",  "T",   "IOMap"};
    if (column == 0) return labels[row];
    // Rows 0 to 24 are consecutive dwords. T and IOMap share the one at 100, T in bit 0 and the
    // map base in the upper half: 0x00680001 gives TRUE and 0068.
    const uint32_t offset = row <= 24 ? static_cast<uint32_t>(row) * 4 : 100;
    uint32_t value = 0;
    if (!CPU86Dbg_ReadDwordVia(c, offset, d, value)) return "ERROR";
    // The arrow appears only in the current task's grid, when its link names a task for the grid
    // beside it.
    if (row == 0) return Selector(value) + (current && (value & 0xFFFC) != 0 ? " ->" : "");
    // In rows 1 to 6 the odd ones are stack pointers and the even ones their stack segments.
    if (row <= 6) return row % 2 == 1 ? ConsoleHex(value, 8) : Selector(value);
    if (row <= 17) return ConsoleHex(value, 8);
    if (row <= 23) return ConsoleHex(value & 0xFFFF, 4);
    if (row == 24) return Selector(value);
    if (row == 25) return (value & 1) != 0 ? "TRUE" : "FALSE";
    return ConsoleHex(value >> 16, 4);
}

std::string Task16Cell(const tCPU86State& c, const tCPU86Descriptor& d, int32_t row, int32_t column) {
    static const char* const labels[] = {"Prev.TSS", "SP0", "SS0", "SP1", "SS1", "SP2", "SS2", "IP",
                                         "FLAGS",    "AX",  "CX",  "DX",  "BX",  "SP",  "BP",  "SI",
                                         "DI",       "ES",  "CS",  "SS",  "DS",  "LDT"};
    if (column == 0) return labels[row];
    uint16_t value = 0;
    // The 16-bit layout is packed words, so LDT in row 21 is read at offset 42.
    if (!CPU86Dbg_ReadWordVia(c, static_cast<uint32_t>(row) * 2, d, value)) return "ERROR";
    // Only the link, SS0 to SS2 and LDT can read "(null)"; the segment registers in rows 17 to 20
    // keep their digits.
    const bool selector = row == 0 || row == 2 || row == 4 || row == 6 || row == 21;
    return selector && value <= 3 ? "(null)" : ConsoleHex(value, 4);
}

std::string TaskCell(const tCPUContext& cpu, int32_t row, int32_t column, bool previous) {
    const tCPU86State& c = X86(cpu);
    tCPU86Descriptor d;
    if (!TaskSegment(c, previous, d)) return {};
    // The layout follows the kind of the task shown, not of the current one, since a 32-bit task
    // may link back to a 16-bit one.
    if (Big(d)) return Task32Cell(c, d, row, column, !previous);
    // The 16-bit labels end at row 21, so a higher row gives empty text instead of reading past
    // them.
    return row < 22 ? Task16Cell(c, d, row, column) : std::string();
}

std::string CurrentTaskCell(const tCPUContext& cpu, int32_t row, int32_t column) {
    return TaskCell(cpu, row, column, false);
}

std::string PreviousTaskCell(const tCPUContext& cpu, int32_t row, int32_t column) {
    return TaskCell(cpu, row, column, true);
}

// ---- FPU ----

// Offsets in the 32-bit FNSAVE image.
constexpr size_t kControlWord = 0, kStatusWord = 4, kTagWord = 8, kStackRegisters = 28;

uint16_t ImageWord(const tCPU86State& c, size_t offset) {
    // The image is little-endian, so the byte at offset is the low half.
    return static_cast<uint16_t>(c.FPUImage[offset] | c.FPUImage[offset + 1] << 8);
}

std::string FpuLine(const tCPUContext& cpu) {
    const tCPU86State& c = X86(cpu);
    // Each register has two tag bits, and 3 means empty, so 0xFFFF is eight empty registers.
    if (ImageWord(c, kTagWord) == 0xFFFF) return " Empty  Stack";
    static const char* const precisions[] = {"Single", "Unknown", "Double", "Extended"};
    static const char* const roundings[] = {", RoundNear", ", RoundDown", ", RoundUp", ", Truncate"};
    // Bits 8 and 9 hold the precision, bits 10 and 11 the rounding: 0x037F gives 3 and 0,
    // "Extended, RoundNear".
    const uint16_t control = ImageWord(c, kControlWord);
    return std::string(precisions[control >> 8 & 3]) + roundings[control >> 10 & 3];
}

// An 80-bit register of the image in C's general format, 6 digits; the
// decimal mark is a point whatever the locale.
std::string Extended(const uint8_t* bytes) {
    long double value = 0;
    static_assert(sizeof(long double) >= 10);
    // The ten bytes are taken as the host's own long double, which must therefore begin with the
    // x87 80-bit format; bytes beyond them keep the zero set above.
    std::memcpy(&value, bytes, 10);
    char text[48];
    std::snprintf(text, sizeof text, "%.6LG", value);
    std::string result = text;
    std::replace(result.begin(), result.end(), ',', '.');
    return result;
}

std::string FpuStackCell(const tCPUContext& cpu, int32_t row, int32_t column) {
    const tCPU86State& c = X86(cpu);
    // Bits 11 to 13 of the status word number the register on top of the stack. With top 6, row 3
    // is (3 + 6) & 7 = 1, shown as "R1=ST3".
    const uint32_t top = ImageWord(c, kStatusWord) >> 11 & 7;
    const uint32_t physical = (static_cast<uint32_t>(row) + top) & 7;
    switch (column) {
    case 0: return "R" + std::to_string(physical) + "=ST" + std::to_string(row);
    // The image stores the registers in stack order, so the row indexes them directly, while the
    // tag word below goes by physical number.
    case 1: return Extended(&c.FPUImage[kStackRegisters + static_cast<size_t>(row) * 10]);
    default: {
        static const char* const tags[] = {"VAL", "ZER", "SPE", "EMP"};
        return tags[ImageWord(c, kTagWord) >> (2 * physical) & 3];
    }
    }
}

std::string FpuRegsCell(const tCPUContext& cpu, int32_t row, int32_t column) {
    static const char* const labels[] = {"Control", "Status", "Tag"};
    static constexpr size_t offsets[] = {kControlWord, kStatusWord, kTagWord};
    return Pair(column, labels[row], ConsoleHex(ImageWord(X86(cpu), offsets[row]), 4));
}

// The system-table grids use a smaller font than the register grids.
tConsoleGrid Table(int32_t rows, int32_t columns, std::array<int16_t, 4> widths,
                   std::string (*cell)(const tCPUContext&, int32_t, int32_t),
                   int32_t (*rowCount)(const tCPUContext&) = nullptr, const char* empty = "(empty)") {
    // Grids with a row-count function pass 0 rows, as that function then decides. The initialisers
    // are positional and must follow the field order of tConsoleGrid.
    tConsoleGrid grid{rows, columns, widths, false, cell, rowCount, empty};
    // The default of 0x5 would also mark column 2, which holds values in these tables, as labels.
    grid.LabelColumns = 0x1;
    grid.PointSize = 9;
    return grid;
}

} // namespace

tConsoleCpuPage ConsoleX86Page() {
    tConsoleGrid flags{2, 2, {52, 114}, false, FlagsCell};
    tConsoleGrid segments{6, 3, {52, 40, 73}, false, SegsCell};
    // Column 2 holds the segment base, so only column 0 is marked as labels.
    segments.LabelColumns = 0x1;
    segments.Below = true;
    tConsoleGrid registers{8, 2, {52, 72}, false, RegsCell};
    tConsoleGrid control{5, 2, {52, 114}, false, ControlCell};
    control.LabelColumns = 0x1;
    tConsoleGrid tableRegisters{4, 2, {52, 114}, false, TableRegisterCell};
    // Beside the stack it would not fit the page's width.
    tConsoleGrid fpuRegisters = Table(3, 2, {60, 160}, FpuRegsCell);
    fpuRegisters.Below = true;
    // The page's own flag line stays null because the flags are shown on the SYS page, where
    // FlagLine runs as an ordinary text line.
    return {cpX86,
            "CPU X86",
            CPU86_IsCore,
            nullptr,
            {flags, segments, registers},
            {{"SYS", {FlagLine, InfoLine}, {control, tableRegisters}},
             {"SEG", {}, {Table(6, 4, {24, 50, 194, 35}, SegmentCacheCell)}},
             {"GDT", {}, {Table(0, 3, {38, 56, 194}, GdtCell, GdtRows)}},
             {"LDT", {}, {Table(0, 3, {38, 56, 194}, LdtCell, LdtRows)}},
             {"IDT", {}, {Table(0, 3, {24, 56, 208}, IdtCell, IdtRows)}},
             {"TSK",
              {},
              {Table(0, 2, {67, 64}, CurrentTaskCell, CurrentTaskRows, "(current)"),
               Table(0, 2, {67, 64}, PreviousTaskCell, PreviousTaskRows, "(previous)")}},
             {"PAG", {}, {}},
             {"DBG", {}, {}},
             {"FPU", {FpuLine}, {Table(8, 3, {51, 111, 27}, FpuStackCell), fpuRegisters}}}};
}

} // namespace velmoran
