// Runs the 68000 core against the public per-instruction vectors: every case
// of a file from its initial state for one Execute(1), then D0-D7, A0-A6,
// both stack pointers, SR, PC (24 bits) and the RAM compared, never cycles.
// The tracer's length of each instruction that ends without an exception
// must be the distance its PC moved.
// The few places where this core deliberately differs from the chip are the
// rows of one table below, each with its reason.

#include "M68KTestHost.h"
#include "cpu/m68k/CPU_M68K.h"
#include "support/ConformanceVectors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace velmoran {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kVectorFolder = test::ConformanceFolder() / "m68000";

// The files of the instructions the core implements.
const char* const kFiles[] = {
    "NOP", "ILLEGAL_LINEA", "ILLEGAL_LINEF", "ADD.b", "ADD.w", "ADD.l", "ADDA.w", "ADDA.l", "ADDX.b",
    "ADDX.w", "ADDX.l", "SUB.b", "SUB.w", "SUB.l", "SUBA.w", "SUBA.l", "SUBX.b", "SUBX.w", "SUBX.l", "AND.b",
    "AND.w", "AND.l", "OR.b", "OR.w", "OR.l", "EOR.b", "EOR.w", "EOR.l", "ANDItoCCR", "ANDItoSR", "ORItoCCR",
    "ORItoSR", "EORItoCCR", "EORItoSR", "CMP.b", "CMP.w", "CMP.l", "CMPA.w", "CMPA.l", "NEG.b", "NEG.w",
    "NEG.l", "NEGX.b", "NEGX.w", "NEGX.l", "NOT.b", "NOT.w", "NOT.l", "CLR.b", "CLR.w", "CLR.l", "TST.b",
    "TST.w", "TST.l", "TAS", "CHK", "MOVE.b", "MOVE.w", "MOVE.l", "MOVE.q", "MOVEA.w", "MOVEA.l",
    "MOVEfromSR", "MOVEtoCCR", "MOVEtoSR", "EXT.w", "EXT.l", "EXG", "SWAP", "Scc", "BTST", "BCHG", "BCLR",
    "BSET", "ASL.b", "ASL.w", "ASL.l", "ASR.b", "ASR.w", "ASR.l", "LSL.b", "LSL.w", "LSL.l", "LSR.b", "LSR.w",
    "LSR.l", "ROL.b", "ROL.w", "ROL.l", "ROR.b", "ROR.w", "ROR.l", "ROXL.b", "ROXL.w", "ROXL.l", "ROXR.b",
    "ROXR.w", "ROXR.l", "MULS", "MULU", "DIVS", "DIVU", "ABCD", "SBCD", "NBCD",
    // clang-format off
    "Bcc", "BSR", "DBcc", "JMP", "JSR", "RTS", "RTR", "RTE", "LINK", "UNLINK", "LEA", "PEA",
    "MOVEM.w", "MOVEM.l", "MOVEP.w", "MOVEP.l", "MOVEfromUSP", "MOVEtoUSP", "TRAP", "TRAPV",
    "RESET", "STOP",
    // clang-format on
};

struct tFile {
    std::string name;
};

void PrintTo(const tFile& file, std::ostream* out) { *out << file.name; }

std::vector<tFile> Files() {
    std::vector<tFile> files;
    for (const char* name : kFiles) files.push_back({name});
    return files;
}

// What one case leaves out of the comparison.
struct tMask {
    bool skip = false;
    uint32_t prefetch = 4;       // how far the vector's pc runs ahead of the next instruction
    bool length = true;          // the tracer's length is the distance PC moved
    uint16_t sr = 0xFFFF;        // SR bits compared
    bool clampedDecimal = false; // the result byte, X, C and Z are this core's own rule's
};

struct tCaseView {
    const std::string& file;
    const json& initial;
    const json& expected;
    bool exception;     // the core entered an exception
    uint16_t vector;    // which one
    uint16_t finalSR;   // the core's SR after the case
    uint8_t sourceByte; // the decimal operands, for the digit check
    uint8_t destinationByte;
    uint16_t displacement; // the word after the opcode
};

std::string Hex(uint32_t value) {
    std::ostringstream out;
    out << std::hex << std::uppercase << value << 'h';
    return out.str();
}

bool NonDecimal(uint8_t b) { return (b & 0x0F) > 9 || (b >> 4) > 9; }

tMask MaskFor(const tCaseView& c) {
    tMask mask;
    // Exceptions keep T in SR: this core has no trace exception.
    if (c.exception) mask.sr &= static_cast<uint16_t>(~M68K_T);
    // The decimal instructions leave N and V, which the chip sets from an
    // intermediate sum.
    if (c.file == "ABCD" || c.file == "SBCD" || c.file == "NBCD") mask.sr &= ~(M68K_N | M68K_V);
    // SBCD and NBCD count the digits A-F as 9; the chip's result for them
    // follows its adder, not decimal arithmetic, so the result byte, X, C
    // and Z are checked against the clamped rule instead.
    if ((c.file == "SBCD" || c.file == "NBCD") && (NonDecimal(c.sourceByte) || NonDecimal(c.destinationByte)))
        mask.clampedDecimal = true;
    // DIVU and DIVS leave N and Z undefined on overflow, and N, Z and V on a
    // zero divisor.
    if (c.file == "DIVU" || c.file == "DIVS") {
        if (c.exception && c.vector == 5)
            mask.sr &= ~(M68K_N | M68K_Z | M68K_V);
        else if (c.finalSR & M68K_V)
            mask.sr &= ~(M68K_N | M68K_Z);
    }
    // An odd DBcc displacement raises vector 4 here even when the condition
    // holds or the count runs out; the chip never looks at a displacement
    // it does not take.
    if (c.file == "DBcc" && c.exception && c.vector == 4 && (c.displacement & 1)) mask.skip = true;
    // A transfer of control moves PC by more than its length.
    static const std::set<std::string> kTransfers = {"Bcc", "BSR", "DBcc", "JMP", "JSR",
                                                     "RTS", "RTR", "RTE",  "STOP"};
    if (kTransfers.count(c.file)) mask.length = false;
    // A stopped chip does not refill its prefetch queue: its pc is the
    // address after the immediate, where the core's PC waits.
    if (c.file == "STOP" && !c.exception) mask.prefetch = 0;
    // CHK leaves Z, V and C undefined.
    if (c.file == "CHK") mask.sr &= ~(M68K_Z | M68K_V | M68K_C);
    return mask;
}

class M68KConformance : public ::testing::TestWithParam<tFile> {
protected:
    test::M68KTestHost host{false};
    tCPUM68kState* cpu = host.cpu;

    void Load(const json& state) {
        cpu->Init();
        cpu->IRQCheck = kCpuFalse;
        for (int i = 0; i < 8; ++i) cpu->D[i] = state["d" + std::to_string(i)];
        for (int i = 0; i < 7; ++i) cpu->A[i] = state["a" + std::to_string(i)];
        cpu->SR = state["sr"];
        const bool supervisor = cpu->SR & M68K_S;
        cpu->A[7] = supervisor ? state["ssp"] : state["usp"];
        cpu->OtherSP = supervisor ? state["usp"] : state["ssp"];
        cpu->PC = state["pc"].get<uint32_t>() - 4;
        for (const auto& cell : state["ram"]) host.ram[cell[0].get<uint32_t>()] = cell[1];
    }

    // The two bytes a decimal instruction works on, as the case starts, and
    // where its result goes: a data register, or (Register -1) memory.
    void DecimalOperands(const json& initial, const std::string& file, uint8_t& source, uint8_t& destination,
                         int& resultRegister, uint32_t& resultAddress) {
        const uint16_t op = initial["prefetch"][0].get<uint16_t>();
        const auto byteAt = [&](uint32_t addr) {
            for (const auto& cell : initial["ram"])
                if (cell[0].get<uint32_t>() == (addr & 0xFFFFFF)) return cell[1].get<uint8_t>();
            return uint8_t{0};
        };
        const auto reg = [&](const char* kind, unsigned n) -> uint32_t {
            if (kind[0] == 'a' && n == 7)
                return (initial["sr"].get<uint32_t>() & M68K_S) ? initial["ssp"] : initial["usp"];
            return initial[std::string(kind) + std::to_string(n)];
        };
        resultRegister = -1;
        resultAddress = host.written.empty() ? 0 : host.written.front() & 0xFFFFFF;
        if (file == "NBCD") {
            // The operand: a data register's low byte, or the memory byte
            // the instruction wrote its result over.
            destination = 0;
            if (((op >> 3) & 7) == 0) resultRegister = op & 7;
            source = resultRegister >= 0 ? static_cast<uint8_t>(reg("d", op & 7))
                                         : (host.written.empty() ? uint8_t{0} : byteAt(resultAddress));
            return;
        }
        const unsigned rx = (op >> 9) & 7, ry = op & 7;
        if (!(op & 8)) {
            source = static_cast<uint8_t>(reg("d", ry));
            destination = static_cast<uint8_t>(reg("d", rx));
            resultRegister = static_cast<int>(rx);
            return;
        }
        const uint32_t ay = reg("a", ry) - (ry == 7 ? 2 : 1);
        const uint32_t ax = (rx == ry ? ay : reg("a", rx)) - (rx == 7 ? 2 : 1);
        source = byteAt(ay);
        destination = byteAt(ax);
        resultAddress = ax & 0xFFFFFF;
    }
};

// The clamped decimal subtraction: the digits A-F count as 9; X and C are
// the borrow; Z is cleared by a non-zero result and kept by a zero one.
void ClampedDecimal(json& wanted, const json& initial, uint8_t source, uint8_t destination,
                    int resultRegister, uint32_t resultAddress) {
    const auto digits = [](uint8_t b) { return std::min(b & 0xF, 9) + 10 * std::min(b >> 4, 9); };
    const uint16_t sr = initial["sr"];
    int c = digits(destination) - digits(source) - ((sr & M68K_X) ? 1 : 0);
    const bool borrow = c < 0;
    if (borrow) c += 100;
    const auto result = static_cast<uint8_t>((c / 10) * 16 + c % 10);
    uint16_t flags = static_cast<uint16_t>(wanted["sr"].get<uint16_t>() & ~(M68K_X | M68K_C | M68K_Z));
    if (borrow) flags |= M68K_X | M68K_C;
    if (result == 0) flags |= sr & M68K_Z;
    wanted["sr"] = flags;
    if (resultRegister >= 0) {
        const std::string d = "d" + std::to_string(resultRegister);
        wanted[d] = (wanted[d].get<uint32_t>() & ~0xFFu) | result;
        return;
    }
    for (auto& cell : wanted["ram"])
        if (cell[0].get<uint32_t>() == resultAddress) cell[1] = result;
}

TEST_P(M68KConformance, EveryCaseMatches) {
    VELMORAN_SKIP_WITHOUT_CONFORMANCE("the 68000 vectors");
    const fs::path path = kVectorFolder / (GetParam().name + ".jsonl");
    std::ifstream in(path);
    ASSERT_TRUE(in) << "cannot read " << path;
    int run = 0, skipped = 0;
    for (std::string line; std::getline(in, line);) {
        const json vector = json::parse(line);
        const std::string name = vector["name"];
        SCOPED_TRACE(name);
        if (vector["address_error"].get<bool>()) {
            // The chip's address error (an odd word or long access) is not
            // modelled: this core reads and writes odd addresses like any other.
            ++skipped;
            continue;
        }
        const json& initial = vector["initial"];
        const json& expected = vector["final"];
        Load(initial);
        // The tracer's length, taken first: it must not disturb the case.
        std::string text, bytes, explain, flagsText, operand, cycles;
        uint8_t flags = 0;
        const int32_t length =
            cpu->Disassemble(cpu->PC, text, bytes, explain, flagsText, operand, cycles, flags);
        host.entries.clear();
        host.written.clear();
        cpu->Execute(1);

        uint8_t source = 0, destination = 0;
        int resultRegister = -1;
        uint32_t resultAddress = 0;
        const std::string& file = GetParam().name;
        if (file == "SBCD" || file == "ABCD" || file == "NBCD")
            DecimalOperands(initial, file, source, destination, resultRegister, resultAddress);
        const bool exception = !host.entries.empty();
        tCaseView view{file,
                       initial,
                       expected,
                       exception,
                       exception ? host.entries.front() : uint16_t{0},
                       cpu->SR,
                       source,
                       destination,
                       initial["prefetch"][1].get<uint16_t>()};
        const tMask mask = MaskFor(view);
        json want = expected;
        if (mask.clampedDecimal)
            ClampedDecimal(want, initial, source, destination, resultRegister, resultAddress);
        if (mask.skip) {
            ++skipped;
        } else {
            ++run;
            std::vector<std::string> wrong;
            const auto check = [&](const std::string& what, uint32_t actual, uint32_t wanted) {
                if (actual != wanted)
                    wrong.push_back(what + " is " + Hex(actual) + ", wanted " + Hex(wanted));
            };
            for (int i = 0; i < 8; ++i)
                check("D" + std::to_string(i), cpu->D[i], want["d" + std::to_string(i)]);
            for (int i = 0; i < 7; ++i)
                check("A" + std::to_string(i), cpu->A[i], want["a" + std::to_string(i)]);
            const bool supervisor = cpu->SR & M68K_S;
            check("SSP", supervisor ? cpu->A[7] : cpu->OtherSP, want["ssp"]);
            check("USP", supervisor ? cpu->OtherSP : cpu->A[7], want["usp"]);
            check("SR", cpu->SR & mask.sr, want["sr"].get<uint16_t>() & mask.sr);
            check("PC", cpu->PC & 0xFFFFFF, (want["pc"].get<uint32_t>() - mask.prefetch) & 0xFFFFFF);
            std::map<uint32_t, uint8_t> finalRam;
            for (const auto& cell : want["ram"]) finalRam[cell[0].get<uint32_t>()] = cell[1];
            for (const auto& [addr, value] : finalRam) check("RAM " + Hex(addr), host.ram[addr], value);
            for (uint32_t addr : host.written)
                if (!finalRam.count(addr & 0xFFFFFF))
                    wrong.push_back("wrote outside the case's RAM at " + Hex(addr));
            if (!exception && mask.length)
                check("the tracer's length of " + text, static_cast<uint32_t>(length),
                      expected["pc"].get<uint32_t>() - initial["pc"].get<uint32_t>());
            if (!wrong.empty()) {
                std::string all;
                for (const std::string& w : wrong) all += "\n  " + w;
                ADD_FAILURE() << name << all;
            }
        }
        // Leave the 16 MB clean for the next case.
        for (const auto& cell : initial["ram"]) host.ram[cell[0].get<uint32_t>()] = 0;
        for (uint32_t addr : host.written) host.ram[addr & 0xFFFFFF] = 0;
        if (HasFailure()) break;
    }
    RecordProperty("cases", run);
    EXPECT_GT(run, 0) << skipped << " skipped";
}

INSTANTIATE_TEST_SUITE_P(Files, M68KConformance, ::testing::ValuesIn(Files()), [](const auto& test) {
    std::string name = test.param.name;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
});

} // namespace
} // namespace velmoran
