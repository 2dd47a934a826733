// The console's register pages, one per CPU kind, as data: the page's tab,
// the identity test of its core, its flag line and its grids, each grid a
// producer of cell texts. A core gets its page by adding one entry to the
// table in ConsoleCpuPages.cpp; the console window only paints what the
// producers answer. Plain functions of the CPU record, tested without a
// display.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmoran {

struct tCPUContext;

// The page indices of the console's page control; a CPU page reports its own.
enum tConsolePageIndex : int32_t {
    cpX86 = 0,
    cpZ80 = 1,
    cpI8080 = 2,
    cpM65 = 3,
    cpPDP11 = 4,
    cpM68K = 5,
    cpLog = 6,
    cpBreakpoints = 7,
    cpTracing = 8,
    cpStatistic = 9,
    cpSymbols = 10,
    cpDevices = 11,
    cpPageCount = 12
};

// One register grid: label cells (raised) and value cells (white).
struct tConsoleGrid {
    // The rows of a fixed grid.
    int32_t Rows = 0;
    int32_t Columns = 0;
    // Pixel widths of the columns.
    std::array<int16_t, 4> Widths{};
    // The 8-bit cores and the PDP-11 close the value cell of column 1 with
    // a line along its right edge.
    bool CloseColumnOne = false;
    // The text of a cell.
    std::string (*Cell)(const tCPUContext& cpu, int32_t row, int32_t column) = nullptr;
    // A table whose rows follow the CPU's state: its row count now. At 0
    // the grid is hidden and its panel, captioned EmptyCaption, shows.
    int32_t (*RowCount)(const tCPUContext& cpu) = nullptr;
    const char* EmptyCaption = "(empty)";
    // Bit c set: column c holds labels.
    uint8_t LabelColumns = 0x5;
    int8_t PointSize = 10;
    // Placed under the grid before it rather than beside it.
    bool Below = false;
};

// A text line of a page, rewritten only when it changes.
using tConsoleLine = std::string (*)(const tCPUContext& cpu);

// A page of a CPU page's own page control; one without lines and grids
// shows "(TODO)".
struct tConsoleSubPage {
    const char* Caption = "";
    std::vector<tConsoleLine> Lines{};
    std::vector<tConsoleGrid> Grids;
};

struct tConsoleCpuPage {
    tConsolePageIndex Index = cpZ80;
    const char* Caption = "";
    bool (*IsCore)(const tCPUContext* record) = nullptr;
    // Null for a page without a flag line.
    tConsoleLine FlagLine = nullptr;
    std::vector<tConsoleGrid> Grids;
    // Beside the grids, with their tabs at the bottom.
    std::vector<tConsoleSubPage> SubPages{};
};

// Every CPU page, in the order the console asks them.
const std::vector<tConsoleCpuPage>& ConsoleCpuPages();
// The page of Record's core; null when no page knows it.
const tConsoleCpuPage* ConsoleCpuPageOf(const tCPUContext* record);

// A flag line: "FLAGS: " and 15 dashes, with a letter at its position for
// each set bit. Letters: for bit b, Letters[b] at Positions[b] (0: none).
struct tFlagLetters {
    std::array<char, 8> Letters{};
    std::array<uint8_t, 8> Positions{};
};
std::string ConsoleFlagLine(uint32_t bits, const tFlagLetters& letters);

// Fixed-width upper-case hexadecimal.
std::string ConsoleHex(uint32_t value, int32_t digits);

// The x86 page: its register grids and the system-table pages
// (ConsoleX86Page.cpp).
tConsoleCpuPage ConsoleX86Page();

} // namespace velmoran
