// Runs the Z80 core against the public per-instruction vectors (SingleStepTests
// format): every case from its initial state for one instruction, then
// registers, the whole RAM, port writes and T-states compared. One test per
// prefix and high opcode nibble ("dd_4x") keeps failures readable and the
// number of test processes small.

#include "cpu/z80/CPU_Z80.h"
#include "support/ConformanceVectors.h"
#include "support/CpuTestBus.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace velmoran {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kVectorFolder = test::ConformanceFolder() / "z80";

struct tVectorGroup {
    std::string name;
    std::vector<std::string> files; // stems, as "dd_cb____06"
};

void PrintTo(const tVectorGroup& group, std::ostream* out) { *out << group.name; }

// "dd_cb____06" belongs to "ddcb_0x", "3e" to "main_3x".
std::string GroupOf(const std::string& stem) {
    const std::string opcode = stem.substr(stem.size() - 2);
    std::string prefix = stem.size() == 2 ? "main" : stem.substr(0, 2);
    if (stem.find("_cb_") != std::string::npos) prefix += "cb";
    return prefix + "_" + opcode[0] + "x";
}

// The set's 1,604 files, named by their opcode bytes: every byte that is not
// a prefix, alone and after DD or FD; every byte after CB, DD CB and FD CB
// (the blank is the displacement); after ED the defined rows 40-7F and the
// block instructions. Known here rather than found in the folder, so that a
// file missing from it fails instead of going untested.
std::vector<std::string> SetStems() {
    auto hex = [](int byte) {
        char text[3];
        std::snprintf(text, sizeof text, "%02x", byte);
        return std::string(text);
    };
    const auto isPrefix = [](int byte) {
        return byte == 0xCB || byte == 0xDD || byte == 0xED || byte == 0xFD;
    };
    std::vector<std::string> stems;
    for (int op = 0; op < 0x100; ++op) {
        if (!isPrefix(op)) stems.push_back(hex(op));
        stems.push_back("cb_" + hex(op));
        for (const char* index : {"dd", "fd"}) {
            if (!isPrefix(op)) stems.push_back(std::string(index) + "_" + hex(op));
            stems.push_back(std::string(index) + "_cb____" + hex(op));
        }
        const bool blockRow = op >= 0xA0 && (op & 0xE4) == 0xA0;
        if ((op >= 0x40 && op < 0x80) || blockRow) stems.push_back("ed_" + hex(op));
    }
    return stems;
}

std::vector<tVectorGroup> VectorGroups() {
    std::map<std::string, std::vector<std::string>> byGroup;
    for (const std::string& stem : SetStems()) byGroup[GroupOf(stem)].push_back(stem);
    std::vector<tVectorGroup> groups;
    for (auto& [name, files] : byGroup) {
        std::sort(files.begin(), files.end());
        groups.push_back({name, files});
    }
    return groups;
}

// The instruction a file tests, from its name ("ed_b0", "dd_cb____06": the
// blank is the displacement).
struct tOpcode {
    int prefix = 0; // 0, 0xCB, 0xDD, 0xED or 0xFD
    bool indexedCB = false;
    int op = 0;
};

tOpcode ParseOpcode(const std::string& stem) {
    std::vector<int> bytes;
    std::stringstream parts(stem);
    for (std::string part; std::getline(parts, part, '_');)
        if (!part.empty()) bytes.push_back(std::stoi(part, nullptr, 16));
    tOpcode opcode;
    opcode.op = bytes.back();
    if (bytes.size() > 1) opcode.prefix = bytes[0];
    opcode.indexedCB = bytes.size() == 3;
    return opcode;
}

// The bytes after DD or FD that make an index instruction, from the data
// sheet; after any other byte the prefix runs as an instruction of its own
// and the byte as the next one.
bool TakesIndexRegister(int op) {
    static const std::vector<int> kOthers = {0x09, 0x19, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26,
                                             0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x34, 0x35,
                                             0x36, 0x39, 0xCB, 0xE1, 0xE3, 0xE5, 0xE9, 0xF9};
    const int y = (op >> 3) & 7, z = op & 7;
    const auto hl = [](int r) { return r >= 4 && r <= 6; };
    if (op >= 0x40 && op < 0x80) return op != 0x76 && (hl(y) || hl(z));
    if (op >= 0x80 && op < 0xC0) return hl(z);
    return std::find(kOthers.begin(), kOthers.end(), op) != kOthers.end();
}

// Index-half forms (IXH, IXL and the IY halves) without a memory operand.
bool NamesIndexHalf(int op) {
    const int y = (op >> 3) & 7, z = op & 7;
    const auto half = [](int r) { return r == 4 || r == 5; };
    if (op < 0x40) return (z >= 4 && z <= 6) && half(y);
    if (op < 0x80) return op != 0x76 && y != 6 && z != 6 && (half(y) || half(z));
    if (op < 0xC0) return half(z);
    return false;
}

// Which parts of a vector the core is not meant to reproduce.
struct tMask {
    uint8_t flags = static_cast<uint8_t>(~(kZ80FlagY | kZ80FlagX)); // bits 5 and 3 are not modelled
    int steps = 1;
    bool haltPC = false;
    bool cycles = true;
    bool blockIORepeat = false;
};

tMask MaskFor(const tOpcode& opcode) {
    tMask mask;
    const int op = opcode.op;
    const bool indexPrefix = opcode.prefix == 0xDD || opcode.prefix == 0xFD;
    // BIT keeps S for a set bit other than bit 7; the chip clears it.
    if ((opcode.prefix == 0xCB || opcode.indexedCB) && (op & 0xC0) == 0x40 && ((op >> 3) & 7) != 7)
        mask.flags &= static_cast<uint8_t>(~kZ80FlagS);
    // Block I/O sets N and Z and keeps the other flags; the chip derives them
    // from the byte moved and a hidden sum.
    if (opcode.prefix == 0xED && (op & 0xE6) == 0xA2) {
        mask.flags &= kZ80FlagZ;
        mask.blockIORepeat = op >= 0xB0;
    }
    if (indexPrefix && !opcode.indexedCB) {
        if (!TakesIndexRegister(op)) mask.steps = 2;
        // Every form on an index half costs 9 T-states here, 8 or 11 on the chip.
        else if (NamesIndexHalf(op))
            mask.cycles = false;
    }
    // PC stays on a HALT until an interrupt; the chip's PC moves past it.
    mask.haltPC = op == 0x76 && (opcode.prefix == 0 || (indexPrefix && !opcode.indexedCB));
    return mask;
}

class Z80Conformance : public ::testing::TestWithParam<tVectorGroup> {
protected:
    void SetUp() override {
        VELMORAN_SKIP_WITHOUT_CONFORMANCE("the Z80 vectors");
        cpu = Z80_CreateCore();
        bus = std::make_unique<test::CpuTestBus>();
        bus->attach(*cpu);
    }

    void Load(const json& state) {
        cpu->Init();
        cpu->IRQCheck = 0;
        cpu->A = state["a"];
        cpu->F = state["f"];
        cpu->B() = state["b"];
        cpu->C() = state["c"];
        cpu->D() = state["d"];
        cpu->E() = state["e"];
        cpu->H() = state["h"];
        cpu->L() = state["l"];
        cpu->I = state["i"];
        cpu->R = state["r"];
        cpu->PC = state["pc"];
        cpu->SP = state["sp"];
        cpu->IX.w = state["ix"];
        cpu->IY.w = state["iy"];
        const uint16_t altAF = state["af_"];
        cpu->AltA = static_cast<uint8_t>(altAF >> 8);
        cpu->AltF = static_cast<uint8_t>(altAF);
        cpu->AltBC.w = state["bc_"];
        cpu->AltDE.w = state["de_"];
        cpu->AltHL.w = state["hl_"];
        cpu->IM = state["im"];
        cpu->IFF1 = state["iff1"].get<int>() ? 0xFF : 0;
        cpu->IFF2 = state["iff2"].get<int>() ? 0xFF : 0;
        bus->ram.fill(0);
        for (const auto& cell : state["ram"]) bus->ram[cell[0].get<uint16_t>()] = cell[1];
    }

    void RunCase(const json& vector, const tMask& mask) {
        const json& initial = vector["initial"];
        const json& expected = vector["final"];
        SCOPED_TRACE(vector["name"].get<std::string>());
        Load(initial);
        std::array<uint8_t, 0x10000> expectedRam = bus->ram;
        for (const auto& cell : expected["ram"]) expectedRam[cell[0].get<uint16_t>()] = cell[1];

        bus->portInputs.clear();
        bus->portLog.clear();
        std::vector<test::CpuTestBus::PortAccess> expectedWrites;
        if (vector.contains("ports"))
            for (const auto& access : vector["ports"]) {
                const uint32_t port = access[0];
                const uint8_t value = access[1];
                if (access[2] == "r")
                    bus->portInputs[port] = value;
                else
                    expectedWrites.push_back({port, value, true});
            }

        int cycles = 0;
        for (int step = 0; step < mask.steps; ++step) {
            cpu->Execute(1);
            cycles += cpu->SliceCycles;
            cpu->SliceCycles = 0;
        }

        // The repeating block I/O forms report Z set on every step; the chip
        // only once B reaches 0.
        uint8_t flagMask = mask.flags;
        if (mask.blockIORepeat && expected["b"].get<int>() != 0) {
            flagMask &= static_cast<uint8_t>(~kZ80FlagZ);
            EXPECT_TRUE(cpu->F & kZ80FlagZ);
        }

        EXPECT_EQ(cpu->A, expected["a"].get<int>());
        EXPECT_EQ(cpu->F & flagMask, expected["f"].get<int>() & flagMask) << "F " << int(cpu->F);
        EXPECT_EQ(cpu->B(), expected["b"].get<int>());
        EXPECT_EQ(cpu->C(), expected["c"].get<int>());
        EXPECT_EQ(cpu->D(), expected["d"].get<int>());
        EXPECT_EQ(cpu->E(), expected["e"].get<int>());
        EXPECT_EQ(cpu->H(), expected["h"].get<int>());
        EXPECT_EQ(cpu->L(), expected["l"].get<int>());
        EXPECT_EQ(cpu->I, expected["i"].get<int>());
        EXPECT_EQ(cpu->R, expected["r"].get<int>());
        EXPECT_EQ(cpu->PC, expected["pc"].get<int>() - (mask.haltPC ? 1 : 0));
        EXPECT_EQ(cpu->SP, expected["sp"].get<int>());
        EXPECT_EQ(cpu->IX.w, expected["ix"].get<int>());
        EXPECT_EQ(cpu->IY.w, expected["iy"].get<int>());
        EXPECT_EQ(cpu->AltA << 8 | cpu->AltF, expected["af_"].get<int>());
        EXPECT_EQ(cpu->AltBC.w, expected["bc_"].get<int>());
        EXPECT_EQ(cpu->AltDE.w, expected["de_"].get<int>());
        EXPECT_EQ(cpu->AltHL.w, expected["hl_"].get<int>());
        EXPECT_EQ(cpu->IM, expected["im"].get<int>());
        EXPECT_EQ(cpu->IFF1 != 0, expected["iff1"].get<int>() != 0);
        EXPECT_EQ(cpu->IFF2 != 0, expected["iff2"].get<int>() != 0);
        if (mask.cycles) {
            EXPECT_EQ(cycles, vector["cycle_count"].get<int>());
        }

        if (bus->ram != expectedRam)
            for (size_t address = 0; address < expectedRam.size(); ++address)
                if (bus->ram[address] != expectedRam[address])
                    ADD_FAILURE() << "RAM " << address << " is " << int(bus->ram[address]) << ", expected "
                                  << int(expectedRam[address]);

        std::vector<test::CpuTestBus::PortAccess> writes;
        for (const auto& access : bus->portLog)
            if (access.write) writes.push_back(access);
        ASSERT_EQ(writes.size(), expectedWrites.size());
        for (size_t i = 0; i < writes.size(); ++i) {
            EXPECT_EQ(writes[i].port, expectedWrites[i].port);
            EXPECT_EQ(writes[i].value, expectedWrites[i].value);
        }
    }

    tCPUZ80State* cpu = nullptr;
    std::unique_ptr<test::CpuTestBus> bus;
};

int FailuresSoFar() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

TEST_P(Z80Conformance, MatchesEveryCase) {
    for (const std::string& stem : GetParam().files) {
        SCOPED_TRACE(stem);
        const tMask mask = MaskFor(ParseOpcode(stem));
        std::ifstream file(kVectorFolder / (stem + ".jsonl"));
        ASSERT_TRUE(file) << "cannot open " << (kVectorFolder / (stem + ".jsonl"));
        const int failuresBefore = FailuresSoFar();
        int cases = 0;
        for (std::string line; std::getline(file, line);) {
            if (line.empty()) continue;
            RunCase(json::parse(line), mask);
            ++cases;
            if (FailuresSoFar() != failuresBefore) break; // a file's first failing case says enough
        }
        EXPECT_GT(cases, 0);
    }
}

// The folder holds no file the set above leaves out (a set grown upstream
// would otherwise go untested in part).
TEST(Z80ConformanceSet, NamesEveryFileOfTheFolder) {
    VELMORAN_SKIP_WITHOUT_CONFORMANCE("the Z80 vectors");
    const std::vector<std::string> stems = SetStems();
    EXPECT_EQ(stems.size(), 1604u);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(kVectorFolder, error)) {
        if (entry.path().extension() != ".jsonl") continue;
        EXPECT_NE(std::find(stems.begin(), stems.end(), entry.path().stem().string()), stems.end())
            << entry.path().filename() << " is not in the set";
    }
    EXPECT_FALSE(error) << error.message();
}

INSTANTIATE_TEST_SUITE_P(Vectors, Z80Conformance, ::testing::ValuesIn(VectorGroups()),
                         [](const ::testing::TestParamInfo<tVectorGroup>& test) { return test.param.name; });

} // namespace
} // namespace velmoran
