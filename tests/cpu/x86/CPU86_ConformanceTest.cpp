// The public 8086 and 80286 (real mode) vectors for the one-byte opcodes the
// translator covers: each case runs its instruction in a one-instruction
// block and must leave the registers, the flags the vectors define and the
// listed RAM bytes as the silicon did. Cycle counts are not checked here.
#include "cpu/x86/CPU86_Segments.h"
#include "support/X86MemoryFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

namespace velmoran::x86 {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kRoot = fs::path(VELMORAN_CONFORMANCE_DIR);

// The opcode files of the rows translated so far.
std::vector<std::string> CoveredFiles() {
    std::vector<std::string> names;
    auto add = [&](unsigned first, unsigned last) {
        for (unsigned op = first; op <= last; ++op) {
            char name[8];
            std::snprintf(name, sizeof name, "%02X", op);
            names.emplace_back(name);
        }
    };
    for (unsigned alu = 0; alu < 0x40; alu += 8) add(alu, alu + 5);
    add(0x40, 0x4F);
    add(0x70, 0x7F);
    add(0x84, 0x8D);
    add(0x90, 0x99);
    add(0x9E, 0xA3);
    add(0xA8, 0xA9);
    add(0xB0, 0xBF);
    add(0xC6, 0xC7);
    add(0xD7, 0xD7);
    add(0xE0, 0xE3);
    add(0xE9, 0xE9);
    add(0xEB, 0xEB);
    add(0x9A, 0x9A);
    add(0xCA, 0xCF);
    add(0xEA, 0xEA);
    add(0xF5, 0xF5);
    add(0xF8, 0xFB);
    add(0xFC, 0xFD);
    return names;
}

class X86Conformance : public test::X86Memory {
protected:
    void SetUp() override {}

    void Use(tCPU86State* (*factory)(), uint32_t ramSize, const fs::path& folder) {
        Import(factory, ramSize);
        cpu->RecompileBlocks = 0;
        std::ifstream meta(folder / "metadata.json");
        if (meta) metadata_ = json::parse(meta);
    }

    uint16_t FlagsMask(const std::string& op) const {
        if (!metadata_.contains("opcodes") || !metadata_["opcodes"].contains(op)) return 0xFFFF;
        const json& m = metadata_["opcodes"][op];
        return m.contains("flags-mask") ? static_cast<uint16_t>(m["flags-mask"].get<int>()) : 0xFFFF;
    }

    static void LoadSeg(tCPU86SegReg& seg, uint16_t selector) {
        seg.Selector = selector;
        seg.Base = uint32_t{selector} << 4;
        EncodeDescriptor(seg);
    }

    struct tReg {
        const char* name;
        uint32_t* cell;
    };

    // The 80286 cases end with a HLT (at the branch target where control
    // moves): the core rests on it, the vectors count it as executed.
    void RunCase(const json& c, const std::string& op, bool untilHalt = false) {
        const json& in = c["initial"];
        const json& regs = in["regs"];
        cells->PendingVector = -1;
        for (const auto& pair : in["ram"]) Ram()[pair[0].get<uint32_t>()] = pair[1].get<uint8_t>();
        CPU86_InvalidateCode(-1);
        const tReg gprs[] = {{"ax", &cpu->EAX}, {"bx", &cpu->EBX}, {"cx", &cpu->ECX},
                             {"dx", &cpu->EDX}, {"sp", &cpu->ESP}, {"bp", &cpu->EBP},
                             {"si", &cpu->ESI}, {"di", &cpu->EDI}, {"ip", &cpu->EIP}};
        for (const tReg& r : gprs) *r.cell = regs[r.name].get<uint32_t>();
        // Real mode cannot set IOPL and NT on the 286; its vectors start with them.
        cpu->EFLAGS = regs["flags"].get<uint32_t>() & (untilHalt ? 0x0FFFu : 0xFFFFu);
        LoadSeg(cpu->CS, regs["cs"].get<uint16_t>());
        LoadSeg(cpu->SS, regs["ss"].get<uint16_t>());
        LoadSeg(cpu->DS, regs["ds"].get<uint16_t>());
        LoadSeg(cpu->ES, regs["es"].get<uint16_t>());
        cells->CurIndex = kForceLookup;
        cpu->Execute(untilHalt ? 1000 : 1);
        if (untilHalt && Ram()[(cpu->CS.Base + cpu->EIP) & 0xFFFFFF] == 0xF4) cpu->EIP += 1;

        const json& out = c["final"]["regs"];
        for (const tReg& r : gprs) {
            const uint32_t expected =
                out.contains(r.name) ? out[r.name].get<uint32_t>() : regs[r.name].get<uint32_t>();
            EXPECT_EQ(*r.cell & 0xFFFF, expected) << r.name;
        }
        const uint16_t mask = FlagsMask(op);
        const uint32_t flags =
            out.contains("flags") ? out["flags"].get<uint32_t>() : regs["flags"].get<uint32_t>();
        EXPECT_EQ(cpu->EFLAGS & mask, flags & mask) << "flags";
        // The FLAGS an exception or interrupt pushed hold the instruction's
        // undefined flags too: compared under the same mask.
        const int64_t pushedFlags =
            c.contains("exception") ? c["exception"]["flag_address"].get<int64_t>() : -1;
        const int64_t pushedIP = DivideErrorIPAddress(c, untilHalt);
        for (const auto& pair : c["final"]["ram"]) {
            const auto at = pair[0].get<uint32_t>();
            if (at == pushedIP || at == pushedIP + 1) continue;
            const uint8_t byteMask = at == pushedFlags       ? static_cast<uint8_t>(mask)
                                     : at == pushedFlags + 1 ? static_cast<uint8_t>(mask >> 8)
                                                             : 0xFF;
            EXPECT_EQ(Ram()[at] & byteMask, pair[1].get<uint8_t>() & byteMask) << "ram " << pair[0];
        }
        EXPECT_EQ(Pending(), -1);
    }

    // The 8086 pushes the address after the instruction for a divide error
    // (its handler is 0000:0400h in these vectors); the core pushes the
    // faulting instruction's, as every later model does. The pushed IP's
    // linear address, or -1.
    static int64_t DivideErrorIPAddress(const json& c, bool untilHalt) {
        const json& out = c["final"]["regs"];
        if (untilHalt || !out.contains("cs") || !out.contains("ip") || !out.contains("sp")) return -1;
        if (out["cs"].get<uint32_t>() != 0 || out["ip"].get<uint32_t>() != 0x400) return -1;
        const uint32_t ss =
            out.contains("ss") ? out["ss"].get<uint32_t>() : c["initial"]["regs"]["ss"].get<uint32_t>();
        return ((ss << 4) + out["sp"].get<uint32_t>()) & 0xFFFFF;
    }

    // Every covered opcode file of Folder; answers the cases run.
    int RunFolder(const fs::path& folder, bool untilHalt) {
        int cases = 0;
        for (const std::string& op : CoveredFiles()) {
            std::ifstream in(folder / (op + ".jsonl"));
            if (!in) continue;
            std::string line;
            while (std::getline(in, line)) {
                const json c = json::parse(line);
                // The silicon decodes a segment-register field of 4 to 7 as
                // ES to DS; the core's 8086 and 286 raise #UD there, as for
                // their other aliases.
                const std::vector<uint8_t> bytes = c["bytes"].get<std::vector<uint8_t>>();
                const size_t at = bytes.size() > 2 && (bytes[0] & 0xE7) == 0x26 ? 1 : 0;
                if ((op == "8C" || op == "8E") && bytes.size() > at + 1 && (bytes[at + 1] & 0x20) != 0)
                    continue;
                if (untilHalt && Skipped286(op, bytes, c)) continue;
                SCOPED_TRACE(op + ": " + c["name"].get<std::string>());
                RunCase(c, op, untilHalt);
                ++cases;
                if (HasFailure()) return cases; // the first failing case is the one to read
            }
        }
        return cases;
    }

    // Where the 286 core deliberately differs from the 80C286 these
    // vectors come from.
    static bool Skipped286(const std::string& op, const std::vector<uint8_t>& bytes, const json& c) {
        size_t at = 0;
        while (at < bytes.size() && ((bytes[at] & 0xE7) == 0x26 || bytes[at] == 0xF0)) ++at;
        if (at + 1 >= bytes.size()) return false;
        const uint8_t modrm = bytes[at + 1];
        // C6 and C7 with a reg field other than 0: the chip ignores the field;
        // the core raises #UD, as later models do.
        if ((op == "C6" || op == "C7") && (modrm & 0x38) != 0) return true;
        // A word at offset FFFFh of the stack segment ([BP+..] without a
        // segment override): the chip raises #GP (13), the core #SS (12) as
        // the 386 does for a stack-segment overrun.
        const bool stackBased =
            at == 0 && (modrm & 0xC0) != 0xC0 &&
            ((modrm & 7) == 2 || (modrm & 7) == 3 || ((modrm & 7) == 6 && (modrm & 0xC0) != 0));
        return stackBased && c.contains("exception") && c["exception"]["number"].get<int>() == 13;
    }

    json metadata_;
};

TEST_F(X86Conformance, TranslatedOneByteOpcodesMatchThe8086) {
    const fs::path folder = kRoot / "x86-8086";
    if (!fs::exists(folder)) GTEST_SKIP() << "no vectors at " << folder;
    Use(&CPU86_CreateI8086, 1024 * 1024, folder);
    EXPECT_GT(RunFolder(folder, false), 1000);
}

TEST_F(X86Conformance, TranslatedOneByteOpcodesMatchThe80286InRealMode) {
    const fs::path folder = kRoot / "x86-80286";
    if (!fs::exists(folder)) GTEST_SKIP() << "no vectors at " << folder;
    Use(&CPU86_CreateI286, 2 * 1024 * 1024, folder);
    EXPECT_GT(RunFolder(folder, true), 1000);
}

} // namespace
} // namespace velmoran::x86
