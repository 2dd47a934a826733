// Port I/O: the permission rules over mode, CPL, IOPL and the TSS's bitmap,
// run on the port routines with the record set up by each case; and IN and
// OUT translated and run, reaching the machine's handlers at every width,
// stopping before the handler on a break and writing the trace line.
#include "cpu/x86/CPU86_PortIO.h"
#include "cpu/x86/CPU86_Console.h"
#include "cpu/x86/CPU86_DescriptorTables.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Trace.h"
#include "support/X86MemoryFixture.h"
#include "support/X86ProtectedFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace velmoran::x86 {
namespace {

// The machine's side: logs each access and answers reads with fixed values.
struct tPortLog {
    std::vector<std::string> accesses;

    void Log(const char* kind, uint32_t port, uint32_t value) {
        char text[40];
        std::snprintf(text, sizeof text, "%s %04X=%X", kind, port, value);
        accesses.emplace_back(text);
    }
    void Read8(uint32_t port, uint8_t& v) { Log("in8", port, v = 0x5A); }
    void Read16(uint32_t port, uint16_t& v) { Log("in16", port, v = 0x1234); }
    void Read32(uint32_t port, uint32_t& v) { Log("in32", port, v = 0x89ABCDEF); }
    void Write8(uint32_t port, uint8_t v) { Log("out8", port, v); }
    void Write16(uint32_t port, uint16_t v) { Log("out16", port, v); }
    void Write32(uint32_t port, uint32_t v) { Log("out32", port, v); }
};

std::vector<std::string> consoleLines;
int breaks = 0;

class X86Ports : public test::X86Memory {
protected:
    static constexpr uint32_t kTss = 0x20000;
    static constexpr uint32_t kMapBase = 104;
    static constexpr uint32_t kCode = 0x100;

    tPortLog log;

    void SetUp() override {
        Import(&CPU86_CreateI386, 1024 * 1024);
        using M8 = decltype(cpu->ReadPort);
        cpu->ReadPort = M8::bind<&tPortLog::Read8>(&log);
        cpu->ReadPort16 = decltype(cpu->ReadPort16)::bind<&tPortLog::Read16>(&log);
        cpu->ReadPort32 = decltype(cpu->ReadPort32)::bind<&tPortLog::Read32>(&log);
        cpu->WritePort = decltype(cpu->WritePort)::bind<&tPortLog::Write8>(&log);
        cpu->WritePort16 = decltype(cpu->WritePort16)::bind<&tPortLog::Write16>(&log);
        cpu->WritePort32 = decltype(cpu->WritePort32)::bind<&tPortLog::Write32>(&log);
        consoleLines.clear();
        breaks = 0;
        SetConsoleServices([](const std::string& line) { consoleLines.push_back(line); },
                           [](bool) { ++breaks; });
    }
    void TearDown() override {
        SetConsoleServices(nullptr, nullptr);
        cpu->Mode = cmReal;
        cpu->CPL = 0;
        test::X86Memory::TearDown();
    }

    // TR on a TSS at kTss: 32-bit or 16-bit, with the given limit; the map
    // base word at offset 102 points at kMapBase.
    void LoadTR(bool is32, uint32_t limit, uint16_t selector = 0x28) {
        std::memset(Ram() + kTss, 0, 0x2000);
        Ram()[kTss + 102] = kMapBase;
        cpu->TR.Selector = selector;
        uint8_t* r = cpu->TR.Raw;
        r[0] = static_cast<uint8_t>(limit);
        r[1] = static_cast<uint8_t>(limit >> 8);
        r[2] = static_cast<uint8_t>(kTss);
        r[3] = static_cast<uint8_t>(kTss >> 8);
        r[4] = static_cast<uint8_t>(kTss >> 16);
        r[5] = is32 ? 0x89 : 0x81;
        r[6] = static_cast<uint8_t>(limit >> 16);
        r[7] = 0;
        DecodeDescriptor(cpu->TR);
    }
    // The same TSS, loaded as a system loads it: its descriptor in a GDT and
    // LTR at CPL 0 in protected mode. The port checks then read the bitmap
    // through the register LTR built (busy, DPL 3).
    void LoadTRByLTR(bool is32, uint32_t limit, uint16_t selector = 0x28) {
        constexpr uint32_t kGdt = 0x9000;
        LoadTR(is32, limit, selector);
        std::memset(Ram() + kGdt, 0, 0x100);
        std::memcpy(Ram() + kGdt + selector, test::X86TssDescriptor(kTss, limit, is32).data(), 8);
        cpu->GDTR = {0xFF, kGdt};
        cpu->TR = tCPU86SegReg{};
        cpu->Mode = cmProtected;
        cpu->CPL = 0;
        cells->OpTemp[0] = selector;
        ASSERT_TRUE(CPU86_LTR());
        ASSERT_EQ(cpu->TR.Selector, selector);
        ASSERT_EQ(Ram()[kGdt + selector + 5] & 2, 2) << "busy in the GDT";
    }
    void DenyPort(uint32_t port) {
        Ram()[kTss + kMapBase + (port >> 3)] |= static_cast<uint8_t>(1 << (port & 7));
    }

    void Place(const std::vector<uint8_t>& bytes) {
        std::memcpy(Ram() + kCode, bytes.data(), bytes.size());
        cpu->CS.Selector = 0;
        cpu->CS.Base = 0;
        cpu->EIP = kCode;
        cells->CurIndex = kForceLookup;
    }
};

// ---- Permission ---------------------------------------------------------------------------------

enum class tTss : uint8_t { None, Bits32, Bits16, Short };

struct tPermissionCase {
    const char* name;
    uint8_t mode;
    uint8_t cpl;
    uint8_t iopl;
    tTss tss;
    uint32_t limit;             // of a 32-bit TSS
    std::vector<uint32_t> deny; // bitmap bits set
    uint16_t port;
    unsigned bytes;
    bool allowed;
};

constexpr uint32_t kFullMap = 104 + 0x2000 / 8;

class X86PortPermission : public X86Ports, public ::testing::WithParamInterface<tPermissionCase> {
protected:
    // TR as the case wants it: set up directly, or loaded by LTR.
    void SetUpTss(const tPermissionCase& c, bool byLTR) {
        const auto load = [&](bool is32, uint32_t limit) {
            if (byLTR)
                LoadTRByLTR(is32, limit);
            else
                LoadTR(is32, limit);
        };
        switch (c.tss) {
        case tTss::None: cpu->TR = tCPU86SegReg{}; break;
        case tTss::Bits32: load(true, c.limit); break;
        case tTss::Bits16: load(false, 0x2B); break;
        case tTss::Short: load(true, 100); break;
        }
    }
    void ExpectVerdict(const tPermissionCase& c);
};

TEST_P(X86PortPermission, RefusedAccessRaisesGPAndReachesNoHandler) {
    const tPermissionCase& c = GetParam();
    SetUpTss(c, false);
    ExpectVerdict(c);
}

TEST_P(X86PortPermission, TheVerdictIsTheSameWithATssLoadedByLTR) {
    const tPermissionCase& c = GetParam();
    if (c.tss == tTss::None) GTEST_SKIP() << "no TSS to load";
    SetUpTss(c, true);
    ExpectVerdict(c);
}

void X86PortPermission::ExpectVerdict(const tPermissionCase& c) {
    for (uint32_t port : c.deny) DenyPort(port);
    cpu->Mode = c.mode;
    cpu->CPL = c.cpl;
    cpu->EFLAGS = (cpu->EFLAGS & ~0x3000u) | uint32_t{c.iopl} << 12;
    cells->OpTemp[2] = c.port;
    cells->OpTemp[0] = 0;
    static void (*const kIn[])() noexcept = {nullptr, &CPU86_InPort8, &CPU86_InPort16, nullptr,
                                             &CPU86_InPort32};
    kIn[c.bytes]();
    EXPECT_EQ(Pending(), c.allowed ? -1 : 13);
    EXPECT_EQ(log.accesses.size(), c.allowed ? 1u : 0u);
    EXPECT_EQ(cells->OpTemp[0] != 0, c.allowed) << "a refused IN leaves the value cell alone";
    EXPECT_EQ(cpu->CPL, c.cpl) << "the TSS reads' CPL 0 is temporary";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, X86PortPermission,
    ::testing::Values(
        // Real mode never reads the TSS: with none loaded the access goes through.
        tPermissionCase{"RealModeNeverReadsTheTss", cmReal, 0, 0, tTss::None, 0, {}, 0x60, 1, true},
        tPermissionCase{"ProtectedAtIoplSkipsTheBitmap", cmProtected, 3, 3, tTss::None, 0, {}, 0x60, 1, true},
        tPermissionCase{"ProtectedAboveIoplNeedsATss", cmProtected, 3, 0, tTss::None, 0, {}, 0x60, 1, false},
        tPermissionCase{
            "ProtectedAboveIoplClearBit", cmProtected, 3, 0, tTss::Bits32, kFullMap, {0x61}, 0x60, 1, true},
        tPermissionCase{
            "ProtectedAboveIoplSetBit", cmProtected, 3, 0, tTss::Bits32, kFullMap, {0x60}, 0x60, 1, false},
        // V86 consults the bitmap whatever IOPL is.
        tPermissionCase{"V86AtIopl3SetBit", cmV86, 3, 3, tTss::Bits32, kFullMap, {0x60}, 0x60, 1, false},
        tPermissionCase{"V86AtIopl3ClearBit", cmV86, 3, 3, tTss::Bits32, kFullMap, {}, 0x60, 1, true},
        // A word at 3F7h checks bit 7 of the byte for 3F0h-3F7h and bit 0 of the next.
        tPermissionCase{
            "WordAt3F7ChecksTheNextByte", cmV86, 3, 0, tTss::Bits32, kFullMap, {0x3F8}, 0x3F7, 2, false},
        tPermissionCase{
            "WordAt3F7ChecksItsOwnBit", cmV86, 3, 0, tTss::Bits32, kFullMap, {0x3F7}, 0x3F7, 2, false},
        tPermissionCase{
            "ByteAt3F7IgnoresTheNextPort", cmV86, 3, 0, tTss::Bits32, kFullMap, {0x3F8}, 0x3F7, 1, true},
        tPermissionCase{"DwordChecksFourBits", cmV86, 3, 0, tTss::Bits32, kFullMap, {0x1F3}, 0x1F0, 4, false},
        // The TSS limit ends the bitmap after the byte for 3F0h-3F7h.
        tPermissionCase{
            "BitmapCutByTheLimitAllowsInside", cmV86, 3, 0, tTss::Bits32, 104 + 0x7E, {}, 0x3F7, 1, true},
        tPermissionCase{
            "BitmapCutByTheLimitDeniesBeyond", cmV86, 3, 0, tTss::Bits32, 104 + 0x7E, {}, 0x3F7, 2, false},
        tPermissionCase{"TssTooShortForTheMapBase", cmV86, 3, 0, tTss::Short, 0, {}, 0x60, 1, false},
        // A 16-bit TSS has no bitmap: above IOPL every port is refused.
        tPermissionCase{"Tss16AboveIoplDenies", cmProtected, 3, 0, tTss::Bits16, 0, {}, 0x60, 1, false},
        tPermissionCase{"Tss16AtIoplAllows", cmProtected, 0, 0, tTss::Bits16, 0, {}, 0x60, 1, true}),
    [](const auto& param) { return param.param.name; });

// ---- Translated IN and OUT ----------------------------------------------------------------------

TEST_F(X86Ports, InAndOutReachTheHandlersAtEveryWidth) {
    cpu->EAX = 0x11223344;
    cpu->EDX = 0x000003F8;
    Place({
        0xE6,
        0x80, // OUT 80h, AL
        0xE7,
        0x81, // OUT 81h, AX
        0x66,
        0xE7,
        0x82, // OUT 82h, EAX
        0xEE, // OUT DX, AL
        0xE4,
        0x60, // IN AL, 60h
        0xED, // IN AX, DX
        0x66,
        0xE5,
        0xFF, // IN EAX, 0FFh: the port is the byte, not sign-extended
        0xF4,
    });
    cpu->Execute(200);
    EXPECT_EQ(log.accesses, (std::vector<std::string>{"out8 0080=44", "out16 0081=3344",
                                                      "out32 0082=11223344", "out8 03F8=44", "in8 0060=5A",
                                                      "in16 03F8=1234", "in32 00FF=89ABCDEF"}));
    EXPECT_EQ(cpu->EAX, 0x89ABCDEFu);
    EXPECT_EQ(cpu->EIP, kCode + 14);
}

TEST_F(X86Ports, InAlKeepsTheRestOfEax) {
    cpu->EAX = 0x11223344;
    Place({0xE4, 0x60, 0xF4});
    cpu->Execute(50);
    EXPECT_EQ(cpu->EAX, 0x1122335Au);
}

TEST_F(X86Ports, APortWriteBreakStopsBeforeTheHandler) {
    cpu->BreakMask = emPortWrite;
    cpu->EAX = 0x77;
    cpu->EDX = 0xF0;
    Place({0x90, 0xEE, 0xF4}); // NOP; OUT DX, AL
    cpu->Execute(50);
    EXPECT_TRUE(log.accesses.empty());
    EXPECT_EQ(consoleLines, (std::vector<std::string>{"[BREAK] Write Port8[00F0]"}));
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(cpu->EIP, kCode + 1) << "the OUT is where the machine stopped";
    cpu->BreakMask = 0;
}

TEST_F(X86Ports, InAxDxWritesItsTraceLine) {
    cpu->TraceMask = emPortRead;
    cpu->EDX = 0x1F0;
    Place({0xED, 0xF4}); // IN AX, DX
    cpu->Execute(50);
    ASSERT_EQ(consoleLines.size(), 1u);
    EXPECT_EQ(consoleLines[0].rfind("[TRACE] Read Port16[01F0]=1234 CPL=0 IOPL=0 (0000:00000100 ", 0), 0u)
        << consoleLines[0];
    EXPECT_EQ(cpu->EAX & 0xFFFF, 0x1234u);
    cpu->TraceMask = 0;
}

} // namespace
} // namespace velmoran::x86
