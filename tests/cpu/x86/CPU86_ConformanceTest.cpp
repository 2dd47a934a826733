// The public 8086 and 80286 (real mode) vectors for the one-byte opcodes the
// translator covers: each case runs its instruction in a one-instruction
// block, translated and then again from the retained block, and must leave
// the registers, the flags the vectors define, the listed RAM bytes and any
// exception frame as the silicon did. Cycle counts are not checked here.
#include "cpu/x86/CPU86_Segments.h"
#include "support/ConformanceVectors.h"
#include "support/X86MemoryFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace velmoran::x86 {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kRoot = test::ConformanceFolder();

// The opcode files of the rows translated so far. The 8086 set holds C0h
// and C1h as one file each (an alias of RET there); every other group is one
// file per ModRM reg field.
std::vector<std::string> CoveredFiles(bool is8086) {
    std::vector<std::string> names;
    auto add = [&](unsigned first, unsigned last) {
        for (unsigned op = first; op <= last; ++op) {
            char name[8];
            std::snprintf(name, sizeof name, "%02X", op);
            names.emplace_back(name);
        }
    };
    for (unsigned alu = 0; alu < 0x40; alu += 8) add(alu, alu + 5);
    add(0x07, 0x07);
    add(0x17, 0x17);
    add(0x1F, 0x1F);
    add(0x40, 0x4F);
    add(0x70, 0x7F);
    add(0x84, 0x8E);
    add(0x90, 0x99);
    add(0x9E, 0xA3);
    add(0xA4, 0xA7); // the 8086 set has no A5
    add(0xA8, 0xA9);
    add(0xAA, 0xAF);
    add(0xB0, 0xBF);
    add(0xC4, 0xC7);
    add(0xD7, 0xD7);
    add(0xE0, 0xE3);
    add(0xE4, 0xE7);
    add(0xE9, 0xE9);
    add(0xEB, 0xEB);
    add(0xEC, 0xEF);
    add(0x9A, 0x9A);
    add(0xCA, 0xCF);
    add(0xEA, 0xEA);
    add(0xF5, 0xF5);
    add(0xF8, 0xFB);
    add(0xFC, 0xFD);
    add(0x9B, 0x9B); // WAIT and the FPU escapes
    add(0xD8, 0xDF);
    for (const unsigned group :
         {0x80, 0x81, 0x82, 0x83, 0xC0, 0xC1, 0xD0, 0xD1, 0xD2, 0xD3, 0xF6, 0xF7, 0xFE, 0xFF}) {
        add(group, group);
        if (is8086 && (group == 0xC0 || group == 0xC1)) continue;
        const std::string opcode = names.back();
        names.pop_back();
        for (unsigned reg = 0; reg < 8; ++reg) names.push_back(opcode + "." + std::to_string(reg));
    }
    // The stack, call and adjust rows.
    for (unsigned sreg = 0x06; sreg < 0x20; sreg += 8) add(sreg, sreg);
    for (unsigned bcd = 0x27; bcd < 0x40; bcd += 8) add(bcd, bcd);
    add(0x50, 0x5F);
    add(0x60, 0x62);
    add(0x68, 0x6B);
    add(0x8F, 0x8F);
    add(0x9C, 0x9D);
    add(0xC2, 0xC3);
    add(0xC8, 0xC9);
    add(0xD4, 0xD6);
    add(0xE8, 0xE8);
    for (const unsigned op : {0x6C, 0x6E}) add(op, op); // not 6D/6F: chip steps DI/SI, then #GP at FFFFh
    return names;
}

// Covered files that a set does not hold, as its README and metadata say;
// any other covered file missing means the vectors are incomplete.
const std::set<std::string> kAbsentFrom8086 = {
    "A5",                                           // MOVSW: not available in the set's source
    "9B",                                           // WAIT: not in the set
    "FE.2", "FE.3", "FE.4", "FE.5", "FE.6", "FE.7", // undefined reg fields: not in the set
};
const std::set<std::string> kAbsentFrom80286 = {
    "C8",                                                   // ENTER: not available in the set's source
    "D9",   "DA",   "DB",   "DC",   "DD",   "DE",   "DF",   // FPU escapes: only D8 is in the set
    "FE.2", "FE.3", "FE.4", "FE.5", "FE.6", "FE.7", "FF.7", // undefined reg fields: not in the set
};

class X86Conformance : public test::X86Memory {
protected:
    void SetUp() override {}

    void Use(tCPU86State* (*factory)(), uint32_t ramSize, const fs::path& folder) {
        Import(factory, ramSize);
        cpu->RecompileBlocks = 0;
        std::ifstream meta(folder / "metadata.json");
        if (meta) metadata_ = json::parse(meta);
    }

    // The entry of an opcode file: "F6.6" is reg 6 under opcode F6.
    const json* OpcodeEntry(const std::string& op) const {
        const std::string opcode = op.substr(0, 2);
        if (!metadata_.contains("opcodes") || !metadata_["opcodes"].contains(opcode)) return nullptr;
        const json& m = metadata_["opcodes"][opcode];
        if (op.size() == 2) return &m;
        const std::string reg = op.substr(3);
        return m.contains("reg") && m["reg"].contains(reg) ? &m["reg"][reg] : nullptr;
    }

    uint16_t FlagsMask(const std::string& op) const {
        const json* m = OpcodeEntry(op);
        return m != nullptr && m->contains("flags-mask")
                   ? static_cast<uint16_t>((*m)["flags-mask"].get<int>())
                   : 0xFFFF;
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

    // The length up to the opcode of an instruction with a REP prefix, else 0.
    static uint32_t RepeatedLength(const std::vector<uint8_t>& bytes) {
        bool repeated = false;
        for (uint32_t i = 0; i < bytes.size(); ++i) {
            const uint8_t b = bytes[i];
            if (b == 0xF2 || b == 0xF3)
                repeated = true;
            else if ((b & 0xE7) != 0x26 && b != 0xF0)
                return repeated ? i + 1 : 0;
        }
        return 0;
    }

    // The 80286 cases end with a HLT (at the branch target where control
    // moves): the core rests on it, the vectors count it as executed.
    // FromRetained: the case runs again from the same state without
    // invalidating the code, so its instruction runs from the block the first
    // run left in the cache.
    void RunCase(const json& c, const std::string& op, bool untilHalt, bool fromRetained) {
        const json& in = c["initial"];
        const json& regs = in["regs"];
        cells->PendingVector = -1;
        for (const auto& pair : in["ram"]) Ram()[pair[0].get<uint32_t>()] = pair[1].get<uint8_t>();
        if (!fromRetained) CPU86_InvalidateCode(-1);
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
        // A repeated string instruction does one pass per slice of one
        // cycle: single steps until EIP leaves it, as a debugger steps.
        const uint32_t start = cpu->EIP;
        const uint32_t length = RepeatedLength(c["bytes"].get<std::vector<uint8_t>>());
        for (int i = 0; i < 1000 && length != 0 && cpu->EIP - start < length && Pending() == -1; ++i)
            cpu->Execute(1);
        if (length == 0 || untilHalt) cpu->Execute(untilHalt ? 1000 : 1);
        // A HLT at IP FFFFh rests with EIP rewound past zero (the rewind
        // is a dword subtraction): the offset is taken in its low word.
        if (untilHalt && Ram()[(cpu->CS.Base + (cpu->EIP & 0xFFFF)) & 0xFFFFFF] == 0xF4) cpu->EIP += 1;

        const json& out = c["final"]["regs"];
        for (const tReg& r : gprs) {
            const uint32_t expected =
                out.contains(r.name) ? out[r.name].get<uint32_t>() : regs[r.name].get<uint32_t>();
            EXPECT_EQ(*r.cell & 0xFFFF, expected) << r.name;
        }
        const std::pair<const char*, const tCPU86SegReg*> segs[] = {
            {"cs", &cpu->CS}, {"ss", &cpu->SS}, {"ds", &cpu->DS}, {"es", &cpu->ES}};
        for (const auto& [name, seg] : segs) {
            const uint32_t expected =
                out.contains(name) ? out[name].get<uint32_t>() : regs[name].get<uint32_t>();
            EXPECT_EQ(seg->Selector, expected) << name;
            EXPECT_EQ(seg->Base, expected << 4) << name;
        }
        const uint16_t mask = FlagsMask(op);
        const uint32_t flags =
            out.contains("flags") ? out["flags"].get<uint32_t>() : regs["flags"].get<uint32_t>();
        EXPECT_EQ(cpu->EFLAGS & mask, flags & mask) << "flags";
        // The FLAGS an exception or interrupt pushed hold the instruction's
        // undefined flags too: compared under the same mask.
        // Taken from the frame itself (FLAGS above CS and IP at the final
        // SS:SP): a few cases give a flag_address one byte off.
        // The 8086 set marks no exception: its divide errors are known by
        // their handler (DivideErrorIPAddress).
        const uint32_t finalSS = out.contains("ss") ? out["ss"].get<uint32_t>() : regs["ss"].get<uint32_t>();
        const int64_t pushedIP = DivideErrorIPAddress(c, untilHalt);
        const bool divideError =
            pushedIP >= 0 || (c.contains("exception") && c["exception"]["number"].get<int>() == 0);
        const int64_t pushedFlags = c.contains("exception") || pushedIP >= 0
                                        ? ((finalSS << 4) + ((out["sp"].get<uint32_t>() + 4) & 0xFFFF)) &
                                              (untilHalt ? 0xFFFFFF : 0xFFFFF)
                                        : -1;
        for (const auto& pair : c["final"]["ram"]) {
            const auto at = pair[0].get<uint32_t>();
            if (at == pushedIP || at == pushedIP + 1) continue;
            // A divide error leaves the arithmetic flags as the chip's
            // microcode had them when it gave up; the core leaves them as
            // they were.
            const uint16_t pushedMask = divideError ? static_cast<uint16_t>(mask & ~0x8D5u) : mask;
            const uint8_t byteMask = at == pushedFlags       ? static_cast<uint8_t>(pushedMask)
                                     : at == pushedFlags + 1 ? static_cast<uint8_t>(pushedMask >> 8)
                                                             : 0xFF;
            EXPECT_EQ(Ram()[at] & byteMask, pair[1].get<uint8_t>() & byteMask) << "ram " << pair[0];
        }
        EXPECT_EQ(Pending(), -1);
    }

    // The group cases where the 8086 model deliberately differs from the
    // silicon.
    static bool SkippedGroupCase(const std::string& op, const std::vector<uint8_t>& bytes, bool is8086) {
        const std::string opcode = op.substr(0, 2);
        if (!is8086) return false;
        // Aliases and undefined encodings that the 8086 decodes and the
        // model raises #UD for: C0/C1 (RET), FE /2-/7, FF /7.
        if (opcode == "C0" || opcode == "C1" || op == "FF.7") return true;
        if (opcode == "FE" && op != "FE.0" && op != "FE.1") return true;
        // D0-D3 /6 is SETMO/SETMOC on the 8086; the model shifts as /4,
        // as the 186 and later do.
        if (op.size() == 4 && op[0] == 'D' && op[3] == '6') return true;
        size_t at = 0;
        while (at < bytes.size() && (bytes[at] == 0xF2 || bytes[at] == 0xF3 || (bytes[at] & 0xE7) == 0x26))
            ++at;
        // A REP prefix before IDIV negates the quotient on the 8086: a quirk
        // of its microcode the model does not copy.
        if ((op == "F6.7" || op == "F7.7") && at > 0 &&
            std::any_of(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(at),
                        [](uint8_t b) { return b == 0xF2 || b == 0xF3; }))
            return true;
        // PUSH SP (FF /6 with ModRM F4h): the 8086 pushes the decremented
        // SP; the model pushes the value before the push on every model.
        if (op == "FF.6" && at + 1 < bytes.size() && bytes[at + 1] == 0xF4) return true;
        return false;
    }

    // The status the vectors' metadata gives the case's opcode (and reg
    // field where that selects the instruction).
    std::string Status(const std::string& op, uint8_t modrm) const {
        if (!metadata_.contains("opcodes") || !metadata_["opcodes"].contains(op)) return "normal";
        const json& m = metadata_["opcodes"][op];
        if (m.contains("reg")) {
            const json& reg = m["reg"][std::to_string((modrm >> 3) & 7)];
            return reg.contains("status") ? reg["status"].get<std::string>() : "normal";
        }
        return m.contains("status") ? m["status"].get<std::string>() : "normal";
    }

    // An escape that writes its memory operand (FST, FIST, FBSTP, the
    // environment and save images, FNSTCW, FNSTSW) or AX (FNSTSW AX).
    static bool StoringEscape(uint8_t escape, uint8_t modrm) {
        if (modrm >= 0xC0) return escape == 0xDF && modrm == 0xE0;
        const unsigned reg = (modrm >> 3) & 7;
        switch (escape) {
        case 0xD9: return reg == 2 || reg == 3 || reg >= 6;
        case 0xDB: return reg == 2 || reg == 3 || reg == 7;
        case 0xDD:
        case 0xDF: return reg == 2 || reg == 3 || reg >= 6;
        default: return false;
        }
    }

    // Where the core deliberately differs from the silicon: the reason, or
    // nullptr for a case that must match.
    const char* Deliberate(const std::string& op, const json& c, bool is286) const {
        const std::vector<uint8_t> bytes = c["bytes"].get<std::vector<uint8_t>>();
        size_t at = 0;
        while (at + 1 < bytes.size() &&
               (bytes[at] == 0xF0 || bytes[at] == 0xF2 || bytes[at] == 0xF3 || (bytes[at] & 0xE7) == 0x26))
            ++at;
        const uint8_t modrm = at + 1 < bytes.size() ? bytes[at + 1] : 0;
        const std::string status = Status(op, modrm);
        // The 8086 model raises #UD where its silicon runs an alias (60h-6Fh
        // as Jcc, C8h/C9h as RETF) or an undefined reg field (8Fh /1-/7);
        // the 286 raises #UD for 8Fh /1-/7, which the model decodes as /0.
        if (status == "alias" || status == "undefined") return "alias or undefined form";
        // The 8086 pushes SP after decrementing it; the model pushes the old
        // value on every model.
        if (!is286 && op == "54") return "PUSH SP pushes the new SP";
        // The 8086 of these vectors has no coprocessor; the model's FPU
        // stores what an escape writes to memory or to AX.
        if (!is286 && op[0] == 'D' && op[1] >= '8' && StoringEscape(bytes[at], modrm))
            return "an FPU store on a chip without an FPU";
        return nullptr;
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

    // Every covered opcode file of Folder, every case of each whatever
    // failed before it; answers the cases run. A covered file the set should
    // hold and does not is a failure.
    int RunFolder(const fs::path& folder, bool untilHalt, const std::set<std::string>& absent) {
        int cases = 0;
        std::vector<std::string> failed;
        for (const std::string& op : CoveredFiles(!untilHalt)) {
            std::ifstream in(folder / (op + ".jsonl"));
            if (!in) {
                EXPECT_TRUE(absent.contains(op)) << "incomplete vectors: no " << (folder / (op + ".jsonl"));
                continue;
            }
            std::string line;
            while (std::getline(in, line)) {
                const json c = json::parse(line);
                // The 8086 decodes a segment-register field of 4 to 7 as ES
                // to DS and lets 8Eh load CS; the core raises #UD for all of
                // them on every model, as the 286 does for 4 to 7 and CS (its
                // vectors take the exception and are compared).
                const std::vector<uint8_t> bytes = c["bytes"].get<std::vector<uint8_t>>();
                const size_t at = bytes.size() > 2 && (bytes[0] & 0xE7) == 0x26 ? 1 : 0;
                const unsigned segField = bytes.size() > at + 1 ? (bytes[at + 1] >> 3) & 7 : 0;
                if (!untilHalt &&
                    ((op == "8C" && segField >= 4) || (op == "8E" && (segField >= 4 || segField == 1))))
                    continue;
                if (SkippedGroupCase(op, bytes, !untilHalt)) continue;
                if (Deliberate(op, c, untilHalt) != nullptr) continue;
                if (untilHalt && Skipped286(op, bytes, c)) continue;
                const std::string name = op + ": " + c["name"].get<std::string>();
                SCOPED_TRACE(name);
                const int failuresBefore = FailedAssertions();
                RunCase(c, op, untilHalt, false);
                {
                    SCOPED_TRACE("again from the retained block");
                    RunCase(c, op, untilHalt, true);
                }
                if (FailedAssertions() != failuresBefore) failed.push_back(name);
                ++cases;
            }
        }
        std::string list;
        for (const std::string& name : failed) list += "\n  " + name;
        EXPECT_TRUE(failed.empty()) << failed.size() << " of " << cases << " cases failed:" << list;
        return cases;
    }

    // The failed expectations of the running test so far.
    static int FailedAssertions() {
        const ::testing::TestResult* result =
            ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int count = 0;
        for (int i = 0; i < result->total_part_count(); ++i)
            if (result->GetTestPartResult(i).failed()) ++count;
        return count;
    }

    // Where the 286 core deliberately differs from the 80C286 these
    // vectors come from.
    static bool Skipped286(const std::string& op, const std::vector<uint8_t>& bytes, const json& c) {
        if (c.contains("exception")) {
            // LEAVE with BP = FFFFh pops a word across the stack segment's
            // end: #GP on the chip, #SS in the core as on the 386.
            if (op == "C9" && c["initial"]["regs"]["bp"].get<uint32_t>() == 0xFFFF) return true;
        }
        size_t at = 0;
        bool overridden = false;
        for (; at < bytes.size() && ((bytes[at] & 0xE7) == 0x26 || bytes[at] == 0xF0); ++at)
            overridden = overridden || bytes[at] != 0xF0;
        if (at + 1 >= bytes.size()) return false;
        const uint8_t modrm = bytes[at + 1];
        // C6 and C7 with a reg field other than 0: the chip ignores the field;
        // the core raises #UD, as later models do.
        if ((op == "C6" || op == "C7") && (modrm & 0x38) != 0) return true;
        // A word at offset FFFFh of the stack segment ([BP+..] without a
        // segment override): the chip raises #GP (13), the core #SS (12) as
        // the 386 does for a stack-segment overrun.
        const bool stackBased =
            !overridden && (modrm & 0xC0) != 0xC0 &&
            ((modrm & 7) == 2 || (modrm & 7) == 3 || ((modrm & 7) == 6 && (modrm & 0xC0) != 0));
        return stackBased && c.contains("exception") && c["exception"]["number"].get<int>() == 13;
    }

    json metadata_;
};

// The vectors lie beside the checkout (../shared/conformance): without that
// folder the tests skip; with it, missing vectors fail rather than pass on
// nothing.
TEST_F(X86Conformance, TranslatedOneByteOpcodesMatchThe8086) {
    VELMORAN_SKIP_WITHOUT_CONFORMANCE("the 8086 vectors");
    const fs::path folder = kRoot / "x86-8086";
    ASSERT_TRUE(fs::exists(folder / "metadata.json")) << "no vectors at " << folder;
    Use(&CPU86_CreateI8086, 1024 * 1024, folder);
    EXPECT_GT(RunFolder(folder, false, kAbsentFrom8086), 7200);
}

TEST_F(X86Conformance, TranslatedOneByteOpcodesMatchThe80286InRealMode) {
    VELMORAN_SKIP_WITHOUT_CONFORMANCE("the 80286 vectors");
    const fs::path folder = kRoot / "x86-80286";
    ASSERT_TRUE(fs::exists(folder / "metadata.json")) << "no vectors at " << folder;
    Use(&CPU86_CreateI286, 2 * 1024 * 1024, folder);
    EXPECT_GT(RunFolder(folder, true, kAbsentFrom80286), 8000);
}

} // namespace
} // namespace velmoran::x86
