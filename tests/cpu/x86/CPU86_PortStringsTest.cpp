// INS and OUTS through the real loop on 1 MB of RAM: one element each way
// with DF clear and set, REP runs fed by a device that answers a sequence, a
// segment override on OUTS, zero counts, a faulting destination that must
// not take a value from the port, and #UD on the 8086.
#include "cpu/x86/CPU86_InsOutsRows.h"

#include "cpu/x86/CPU86_CodeCache.h"
#include "cpu/x86/CPU86_Faults.h"
#include "support/X86MemoryFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace velmoran::x86 {
namespace {

constexpr uint32_t kFlagDF = 0x400;

// The device: logs every access; reads answer First, First + 1, ... in turn.
struct tDevice {
    std::vector<std::string> accesses;
    uint32_t next = 0;

    void Log(const char* kind, uint32_t port, uint32_t value) {
        char text[40];
        std::snprintf(text, sizeof text, "%s %04X=%X", kind, port, value);
        accesses.emplace_back(text);
    }
    void Read8(uint32_t port, uint8_t& v) { Log("in8", port, v = static_cast<uint8_t>(next++)); }
    void Read16(uint32_t port, uint16_t& v) { Log("in16", port, v = static_cast<uint16_t>(next++)); }
    void Read32(uint32_t port, uint32_t& v) { Log("in32", port, v = next++); }
    void Write8(uint32_t port, uint8_t v) { Log("out8", port, v); }
    void Write16(uint32_t port, uint16_t v) { Log("out16", port, v); }
    void Write32(uint32_t port, uint32_t v) { Log("out32", port, v); }
};

class X86PortStrings : public test::X86Memory {
protected:
    static constexpr uint32_t kOrigin = 0x100;
    static constexpr uint32_t kHandler = 0x3000; // a HLT every vector points at
    static constexpr uint32_t kPort = 0x1F0;

    tDevice device;

    void Boot(tCPU86State* (*factory)() = &CPU86_CreateI286, bool recompile = true) {
        Import(factory, 1024 * 1024);
        cpu->RecompileBlocks = recompile ? 1 : 0;
        for (uint32_t v = 0; v < 32; ++v) {
            Ram()[v * 4] = kHandler & 0xFF;
            Ram()[v * 4 + 1] = kHandler >> 8;
        }
        Ram()[kHandler] = 0xF4;
        cpu->ReadPort = decltype(cpu->ReadPort)::bind<&tDevice::Read8>(&device);
        cpu->ReadPort16 = decltype(cpu->ReadPort16)::bind<&tDevice::Read16>(&device);
        cpu->ReadPort32 = decltype(cpu->ReadPort32)::bind<&tDevice::Read32>(&device);
        cpu->WritePort = decltype(cpu->WritePort)::bind<&tDevice::Write8>(&device);
        cpu->WritePort16 = decltype(cpu->WritePort16)::bind<&tDevice::Write16>(&device);
        cpu->WritePort32 = decltype(cpu->WritePort32)::bind<&tDevice::Write32>(&device);
        cpu->EDX = kPort;
        cpu->ESP = 0x8000;
    }
    // Runs Code (ending in HLT) at the origin until EIP rests on Stop.
    void Run(const std::vector<uint8_t>& code, uint32_t stop = 0) {
        std::memcpy(Ram() + kOrigin, code.data(), code.size());
        CPU86_InvalidateCode(-1);
        if (stop == 0) stop = kOrigin + static_cast<uint32_t>(code.size()) - 1;
        cpu->CS.Selector = 0;
        cpu->CS.Base = 0;
        cpu->EIP = kOrigin;
        cells->CurIndex = kForceLookup;
        for (int i = 0; i < 100 && !(i > 0 && cpu->EIP == stop); ++i) cpu->Execute(500);
    }
    uint16_t Word(uint32_t at) const { return static_cast<uint16_t>(Ram()[at] | Ram()[at + 1] << 8); }
    // The IP a delivered exception pushed (real mode: IP, CS, FLAGS).
    uint16_t PushedIP() const { return Word(cpu->ESP & 0xFFFF); }
};

// ---- One element ------------------------------------------------------------------------------

struct tElementCase {
    const char* name;
    tCPU86State* (*factory)();
    std::vector<uint8_t> code; // ends in HLT
    bool df;
    uint32_t si, di;                   // after the element (both start at 1000h)
    std::vector<std::string> accesses; // the device's log
    std::vector<uint8_t> written;      // at the starting DI
};

class X86PortElement : public X86PortStrings, public ::testing::WithParamInterface<tElementCase> {};

TEST_P(X86PortElement, MovesOneElementAndStepsItsIndexByDF) {
    const tElementCase& t = GetParam();
    for (const bool recompile : {true, false}) {
        SCOPED_TRACE(recompile ? "recompiled" : "translated once");
        device = {};
        device.next = 0xA1B2C3D4;
        Boot(t.factory, recompile);
        const uint8_t source[4] = {0x11, 0x22, 0x33, 0x44};
        std::memcpy(Ram() + 0x1000, source, 4);
        std::memset(Ram() + 0x2000, 0xEE, 8);
        cpu->ESI = 0x1000, cpu->EDI = 0x2000;
        if (t.df) cpu->EFLAGS |= kFlagDF;
        Run(t.code);
        EXPECT_EQ(device.accesses, t.accesses);
        EXPECT_EQ(cpu->ESI, t.si);
        EXPECT_EQ(cpu->EDI, t.di);
        EXPECT_EQ(std::vector<uint8_t>(Ram() + 0x2000, Ram() + 0x2000 + t.written.size()), t.written);
        EXPECT_EQ(cpu->EFLAGS & kFlagDF, t.df ? kFlagDF : 0u);
    }
}

const std::vector<uint8_t> kUntouched4 = {0xEE, 0xEE, 0xEE, 0xEE};

INSTANTIATE_TEST_SUITE_P(
    Widths, X86PortElement,
    ::testing::Values(
        tElementCase{
            "Insb", &CPU86_CreateI286, {0x6C, 0xF4}, false, 0x1000, 0x2001, {"in8 01F0=D4"}, {0xD4, 0xEE}},
        tElementCase{
            "InsbDown", &CPU86_CreateI286, {0x6C, 0xF4}, true, 0x1000, 0x1FFF, {"in8 01F0=D4"}, {0xD4, 0xEE}},
        tElementCase{"Insw",
                     &CPU86_CreateI286,
                     {0x6D, 0xF4},
                     false,
                     0x1000,
                     0x2002,
                     {"in16 01F0=C3D4"},
                     {0xD4, 0xC3, 0xEE}},
        tElementCase{"InswDown",
                     &CPU86_CreateI286,
                     {0x6D, 0xF4},
                     true,
                     0x1000,
                     0x1FFE,
                     {"in16 01F0=C3D4"},
                     {0xD4, 0xC3, 0xEE}},
        tElementCase{
            "Outsb", &CPU86_CreateI286, {0x6E, 0xF4}, false, 0x1001, 0x2000, {"out8 01F0=11"}, kUntouched4},
        tElementCase{"OutsbDown",
                     &CPU86_CreateI286,
                     {0x6E, 0xF4},
                     true,
                     0x0FFF,
                     0x2000,
                     {"out8 01F0=11"},
                     kUntouched4},
        tElementCase{"Outsw",
                     &CPU86_CreateI286,
                     {0x6F, 0xF4},
                     false,
                     0x1002,
                     0x2000,
                     {"out16 01F0=2211"},
                     kUntouched4},
        tElementCase{"OutswDown",
                     &CPU86_CreateI286,
                     {0x6F, 0xF4},
                     true,
                     0x0FFE,
                     0x2000,
                     {"out16 01F0=2211"},
                     kUntouched4},
        // The dword forms and 32-bit addresses exist from the 386 on.
        tElementCase{"Insd",
                     &CPU86_CreateI386,
                     {0x66, 0x6D, 0xF4},
                     false,
                     0x1000,
                     0x2004,
                     {"in32 01F0=A1B2C3D4"},
                     {0xD4, 0xC3, 0xB2, 0xA1, 0xEE}},
        tElementCase{"OutsdDown",
                     &CPU86_CreateI386,
                     {0x66, 0x6F, 0xF4},
                     true,
                     0x0FFC,
                     0x2000,
                     {"out32 01F0=44332211"},
                     kUntouched4},
        tElementCase{"InswAddress32",
                     &CPU86_CreateI386,
                     {0x67, 0x6D, 0xF4},
                     false,
                     0x1000,
                     0x2002,
                     {"in16 01F0=C3D4"},
                     {0xD4, 0xC3}}),
    [](const auto& param) { return param.param.name; });

// ---- REP ----------------------------------------------------------------------------------------

TEST_F(X86PortStrings, RepInswStoresTheWordsTheDeviceHandsOver) {
    Boot();
    device.next = 0x1000;
    cpu->ECX = 0xABCD0005, cpu->EDI = 0x56782000;
    Run({0xF3, 0x6D, 0xF4}); // rep insw
    ASSERT_EQ(device.accesses.size(), 5u) << "one read per word";
    EXPECT_EQ(device.accesses.front(), "in16 01F0=1000");
    EXPECT_EQ(device.accesses.back(), "in16 01F0=1004");
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Word(0x2000 + 2 * i), 0x1000 + i) << i;
    EXPECT_EQ(Word(0x200A), 0u) << "no sixth word";
    EXPECT_EQ(cpu->ECX, 0xABCD0000u) << "16-bit addresses keep the upper words";
    EXPECT_EQ(cpu->EDI, 0x5678200Au);
    EXPECT_EQ(cpu->EIP, kOrigin + 2);
}

TEST_F(X86PortStrings, RepInsdWithThirtyTwoBitAddressesGoesDownwardsUnderDF) {
    Boot(&CPU86_CreateI386);
    device.next = 0x11110000;
    cpu->ECX = 3, cpu->EDI = 0x2008;
    cpu->EFLAGS |= kFlagDF;
    Run({0x66, 0x67, 0xF3, 0x6D, 0xF4}); // rep insd, 32-bit addresses
    EXPECT_EQ(device.accesses.size(), 3u);
    uint32_t stored[3] = {};
    std::memcpy(stored, Ram() + 0x2000, 12);
    EXPECT_EQ(stored[2], 0x11110000u);
    EXPECT_EQ(stored[1], 0x11110001u);
    EXPECT_EQ(stored[0], 0x11110002u);
    EXPECT_EQ(cpu->EDI, 0x1FFCu);
    EXPECT_EQ(cpu->ECX, 0u);
}

TEST_F(X86PortStrings, RepOutsbReadsThroughTheSegmentOverride) {
    Boot();
    std::memcpy(Ram() + 0x1010, "dsd", 3);
    std::memcpy(Ram() + 0x2010, "esX", 3);
    cpu->ECX = 2, cpu->ESI = 0x10;
    Run({
        0xB8,
        0x00,
        0x01, // mov ax, 100h
        0x8E,
        0xD8, // mov ds, ax
        0xB8,
        0x00,
        0x02, // mov ax, 200h
        0x8E,
        0xC0, // mov es, ax
        0x26,
        0xF3,
        0x6E, // rep outsb from ES:SI
        0xF4,
    });
    EXPECT_EQ(device.accesses, (std::vector<std::string>{"out8 01F0=65", "out8 01F0=73"})) << "'e', 's'";
    EXPECT_EQ(cpu->ESI, 0x12u);
    EXPECT_EQ(cpu->ECX, 0u);
    // Without the override the same bytes come from DS.
    device.accesses.clear();
    cpu->ECX = 1, cpu->ESI = 0x10;
    Run({0xF3, 0x6E, 0xF4});
    EXPECT_EQ(device.accesses, (std::vector<std::string>{"out8 01F0=64"})) << "'d'";
}

TEST_F(X86PortStrings, AZeroCountTouchesNeitherThePortNorTheRegisters) {
    Boot();
    for (const uint8_t op : {0x6C, 0x6D, 0x6E, 0x6F}) {
        SCOPED_TRACE(op);
        cpu->ECX = 0x12340000, cpu->ESI = 0x1000, cpu->EDI = 0x2000;
        Run({0xF3, op, 0xF4});
        EXPECT_TRUE(device.accesses.empty());
        EXPECT_EQ(cpu->ECX, 0x12340000u);
        EXPECT_EQ(cpu->ESI, 0x1000u);
        EXPECT_EQ(cpu->EDI, 0x2000u);
        EXPECT_EQ(Ram()[0x2000], 0);
        EXPECT_EQ(cpu->EIP, kOrigin + 2);
    }
}

// ---- Faults -------------------------------------------------------------------------------------

// A value a device has handed over is gone from it (a disk controller's
// next sector word): INS must know the write will go through before it
// reads. Here the third byte's offset (10000h, 32-bit addresses) passes
// ES's limit.
TEST_F(X86PortStrings, RepInsbReadsNoPortForADestinationThatFaults) {
    Boot(&CPU86_CreateI386);
    device.next = 0x70;
    cpu->ECX = 5, cpu->EDI = 0xFFFE;
    Run({0x67, 0xF3, 0x6C, 0xF4}, kHandler);
    ASSERT_EQ(cpu->EIP, kHandler) << "#GP delivered";
    EXPECT_EQ(PushedIP(), kOrigin) << "the return address is the instruction";
    EXPECT_EQ(device.accesses, (std::vector<std::string>{"in8 01F0=70", "in8 01F0=71"}))
        << "two bytes went in; the faulting third was never read";
    EXPECT_EQ(Ram()[0xFFFE], 0x70);
    EXPECT_EQ(Ram()[0xFFFF], 0x71);
    EXPECT_EQ(cpu->ECX, 3u);
    EXPECT_EQ(cpu->EDI, 0x10000u);
    EXPECT_EQ(device.next, 0x72u) << "the device still holds the value for the restart";
}

// The page at 2000h takes reads but faults on the write.
bool WriteProtectedData(uint32_t& addr, tCPU86Walk walk) {
    if (walk == tCPU86Walk::Write && addr >= 0x2000 && addr < 0x3000) {
        CPU86_RaisePFWriteProt(false, addr);
        return false;
    }
    return true;
}

// The disk case: a sector read by REP INSW into a page that is not
// writable yet. The word that meets the page fault stays in the device.
TEST_F(X86PortStrings, RepInswReadsNoWordForAPageThatFaults) {
    Boot(&CPU86_CreateI386);
    device.next = 0x500;
    CPU86_PageTranslate = &WriteProtectedData;
    CPU86_PagingOn = 0xFF;
    CPU86_ResetFastCaches();
    cpu->ECX = 4, cpu->EDI = 0x1FFC;
    Run({0xF3, 0x6D, 0xF4}, kHandler);
    ASSERT_EQ(cpu->EIP, kHandler) << "#PF delivered";
    EXPECT_EQ(PushedIP(), kOrigin);
    EXPECT_EQ(device.accesses, (std::vector<std::string>{"in16 01F0=500", "in16 01F0=501"}));
    EXPECT_EQ(Word(0x1FFC), 0x500);
    EXPECT_EQ(Word(0x1FFE), 0x501);
    EXPECT_EQ(cpu->ECX, 2u);
    EXPECT_EQ(cpu->EDI, 0x2000u);
    EXPECT_EQ(device.next, 0x502u);
}

TEST_F(X86PortStrings, OutsbFromASourceThatFaultsNeverReachesThePort) {
    Boot(&CPU86_CreateI386);
    cpu->ESI = 0x10000;
    Run({0x67, 0x6E, 0xF4}, kHandler);
    ASSERT_EQ(cpu->EIP, kHandler) << "#GP delivered";
    EXPECT_EQ(PushedIP(), kOrigin);
    EXPECT_TRUE(device.accesses.empty());
    EXPECT_EQ(cpu->ESI, 0x10000u);
}

TEST_F(X86PortStrings, TheEightySixHasNoPortStrings) {
    Boot(&CPU86_CreateI8086);
    for (const uint8_t op : {0x6C, 0x6D, 0x6E, 0x6F}) {
        SCOPED_TRACE(op);
        cpu->ESP = 0x8000, cpu->ECX = 1, cpu->ESI = 0x1000, cpu->EDI = 0x2000;
        Run({0xF3, op, 0xF4}, kHandler);
        ASSERT_EQ(cpu->EIP, kHandler) << "#UD delivered";
        EXPECT_EQ(PushedIP(), kOrigin);
        EXPECT_TRUE(device.accesses.empty());
        EXPECT_EQ(cpu->ECX, 1u);
        EXPECT_EQ(cpu->EDI, 0x2000u);
    }
}

} // namespace
} // namespace velmoran::x86
