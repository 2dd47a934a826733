// Descriptors and segment registers: the decode of raw descriptors and its
// cache, the loads of DS, SS and CS by the rules of each mode with their
// faults and error codes, and the descriptor-table instructions LLDT, LTR,
// LAR, LSL, VERR, VERW and ARPL on a GDT laid out in guest RAM.
#include "cpu/x86/CPU86_SegmentLoads.h"
#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_DescriptorCache.h"
#include "cpu/x86/CPU86_DescriptorTables.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Operands.h"
#include "cpu/x86/CPU86_Privilege.h"
#include "cpu/x86/CPU86_Rows.h"
#include "support/X86MemoryFixture.h"
#include "support/X86ProtectedFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <span>
#include <vector>

namespace velmoran::x86 {
namespace {

using tRaw = test::tX86RawDescriptor;
using test::X86Descriptor;
using test::X86Gate;
constexpr uint8_t kG = test::kX86Granular, kBig = test::kX86Big;

tCPU86Descriptor Decoded(const tRaw& raw, uint8_t cacheIndex = 0x77) {
    tCPU86Descriptor d;
    std::memcpy(d.Raw, raw.data(), 8);
    CPU86_DecodeDescriptor(d, cacheIndex);
    return d;
}

TEST(X86Descriptors, DecodeGivesBoundsGranularityAndSystemTypes) {
    struct tCase {
        const char* name;
        tRaw raw;
        uint32_t flags, limit, lower, upper;
    } const cases[] = {
        {"expand-down 16-bit, limit FFFFh: empty", X86Descriptor(0, 0xFFFF, 0x96), 0x4035, 0xFFFF, 0xFFFF,
         0xFFFE},
        {"expand-down 16-bit, limit 0FFFh", X86Descriptor(0, 0x0FFF, 0x96), 0x4035, 0x0FFF, 0x1000, 0xFFFF},
        {"expand-down 32-bit, limit 0FFFh", X86Descriptor(0, 0x0FFF, 0x96, kBig), 0xC035, 0x0FFF, 0x1000,
         0xFFFFFFFF},
        {"G with raw limit 0", X86Descriptor(0, 0, 0x92, kG), 0x14025, 0xFFF, 0, 0xFFF},
        {"G with raw limit FFFFFh", X86Descriptor(0, 0xFFFFF, 0x93, kG | kBig), 0x1C027, 0xFFFFFFFF, 0,
         0xFFFFFFFF},
        {"execute-only conforming code", X86Descriptor(0, 0xFFFF, 0x9C), 0x4048, 0xFFFF, 0, 0xFFFF},
        {"available 32-bit TSS", X86Descriptor(0x5000, 0x67, 0x89), 0xC285, 0x67, 0, 0x67},
        {"busy 16-bit TSS", X86Descriptor(0x5000, 0x2B, 0x83), 0x24285, 0x2B, 0, 0x2B},
        {"LDT", X86Descriptor(0x6000, 0x1F, 0x82), 0x4185, 0x1F, 0, 0x1F},
        {"undefined type 8", X86Descriptor(0, 0x10, 0x88), 0x4085, 0x10, 0, 0x10},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        const tCPU86Descriptor d = Decoded(c.raw);
        EXPECT_EQ(d.Flags, c.flags);
        EXPECT_EQ(d.Limit, c.limit);
        EXPECT_EQ(d.LowerBound, c.lower);
        EXPECT_EQ(d.UpperBound, c.upper);
    }

    const tCPU86Descriptor call32 = Decoded(X86Gate(0x12345678, 0x0028, 0xEC, 3));
    EXPECT_EQ(call32.Flags, 0xC885u); // present, 32-bit call gate
    EXPECT_EQ(call32.DPL, 3);
    EXPECT_EQ(call32.ParamBytes, 12) << "three dwords";
    EXPECT_EQ(call32.LowerBound, 0x12345678u) << "entry offset";
    EXPECT_EQ(call32.GateSelector, 0x28);
    const tCPU86Descriptor int16 = Decoded(X86Gate(0x12345678, 0x0030, 0x86));
    EXPECT_EQ(int16.Flags, 0x6085u); // present, 16-bit interrupt gate
    EXPECT_EQ(int16.LowerBound, 0x5678u) << "a 16-bit gate's offset is one word";
    const tCPU86Descriptor task = Decoded(X86Gate(0, 0x0040, 0x85));
    EXPECT_EQ(task.Flags, 0x4485u);
    EXPECT_EQ(task.GateSelector, 0x40);
}

TEST(X86Descriptors, EqualRawBytesCopyTheCacheEntryAndOtherBytesReplaceIt) {
    // A gate leaves the segment fields as the record had them: a hit hands
    // out the entry's copy, which shows it was not decoded again.
    const tRaw gate = X86Gate(0x1000, 0x08, 0x8E);
    tCPU86Descriptor first;
    first.Base = 0xAAAA0000;
    std::memcpy(first.Raw, gate.data(), 8);
    CPU86_DecodeDescriptor(first, 0x42);
    tCPU86Descriptor again;
    again.Base = 0x12345678;
    std::memcpy(again.Raw, gate.data(), 8);
    CPU86_DecodeDescriptor(again, 0x42);
    EXPECT_EQ(again.Base, 0xAAAA0000u) << "copied from the entry";

    tCPU86Descriptor elsewhere;
    elsewhere.Base = 0x12345678;
    std::memcpy(elsewhere.Raw, gate.data(), 8);
    CPU86_DecodeDescriptor(elsewhere, 0x43);
    EXPECT_EQ(elsewhere.Base, 0x12345678u) << "another entry: decoded";

    const tCPU86Descriptor data = Decoded(X86Descriptor(0x9000, 0xFF, 0x92), 0x42);
    EXPECT_EQ(CPU86_DescriptorCacheEntry(0x42).Base, 0x9000u) << "a different descriptor replaces the entry";
    EXPECT_EQ(data.Base, 0x9000u);

    CPU86_ResetDescriptorCache();
    for (int i : {0, 0x42, 0xFF}) {
        const tCPU86Descriptor& null = CPU86_DescriptorCacheEntry(static_cast<uint8_t>(i));
        EXPECT_EQ(null.Flags, 0x85u) << i;
        EXPECT_EQ(null.Limit, 0u) << i;
        EXPECT_EQ(null.UpperBound, 0u) << i;
    }
}

// A GDT at 1000h in the 64 KB of the memory fixture; the core in protected
// mode at the level a case asks for.
constexpr uint32_t kGdt = 0x1000;

enum tSel : uint16_t {
    sData0 = 0x08,      // RW data DPL 0
    sData2 = 0x10,      // RW data DPL 2
    sData3 = 0x18,      // RW data DPL 3
    sConform0 = 0x20,   // readable conforming code DPL 0
    sExecOnly3 = 0x28,  // execute-only code DPL 3
    sAbsent3 = 0x30,    // not-present RW data DPL 3
    sReadOnly3 = 0x38,  // read-only data DPL 3
    sCode3 = 0x40,      // readable code DPL 3
    sAbsentCode = 0x48, // not-present code DPL 0
    sTss = 0x50,        // available 32-bit TSS
    sCallGate = 0x58,   // 32-bit call gate DPL 3
    sLdt = 0x60,        // LDT at 1800h, two entries
    sBig = 0x68,        // 4 GB data DPL 0, base 0
    sIntGate = 0x70,    // 32-bit interrupt gate DPL 3
    sStack32 = 0x78,    // RW data DPL 0, B set
    kGdtEnd = 0x80,
};

class X86SegmentLoads : public test::X86Memory {
protected:
    void SetUp() override {
        Import(&CPU86_CreateI386);
        Put(sData0, X86Descriptor(0x2000, 0xFFFF, 0x92));
        Put(sData2, X86Descriptor(0x2400, 0xFFFF, 0xD2));
        Put(sData3, X86Descriptor(0x2800, 0xFFFF, 0xF2));
        Put(sConform0, X86Descriptor(0x3000, 0xFFFF, 0x9E));
        Put(sExecOnly3, X86Descriptor(0x3000, 0xFFFF, 0xF8));
        Put(sAbsent3, X86Descriptor(0x2800, 0xFFFF, 0x72));
        Put(sReadOnly3, X86Descriptor(0x2800, 0xFFFF, 0xF0));
        Put(sCode3, X86Descriptor(0x3000, 0xFFFF, 0xFA));
        Put(sAbsentCode, X86Descriptor(0x3000, 0xFFFF, 0x1A));
        Put(sTss, X86Descriptor(0x5000, 0x67, 0x89));
        Put(sCallGate, X86Gate(0x1234, sCode3, 0xEC, 2));
        Put(sLdt, X86Descriptor(0x1800, 0x0F, 0x82));
        Put(sBig, X86Descriptor(0, 0xFFFFF, 0x92, kG | kBig));
        Put(sIntGate, X86Gate(0x1234, sCode3, 0xEE));
        Put(sStack32, X86Descriptor(0x4000, 0xFFFF, 0x92, kBig));
        // The LDT's entry 1 (selector 0Ch): RW data DPL 3 at 2C00h.
        std::memcpy(Ram() + 0x1808, X86Descriptor(0x2C00, 0xFFF, 0xF2).data(), 8);
        cpu->GDTR = {kGdtEnd - 1, kGdt};
        Enter(cmProtected, 0);
    }

    void Put(uint16_t selector, const tRaw& raw) {
        std::memcpy(Ram() + kGdt + (selector & 0xFFF8), raw.data(), 8);
    }
    uint8_t Access(uint16_t selector) const { return Ram()[kGdt + (selector & 0xFFF8) + 5]; }

    void Enter(tCPU86Mode mode, uint8_t cpl) {
        cpu->Mode = mode;
        CPU86_SetCPL(cpl);
        CPU86_InitFaultQueue(kFaultCapacity);
    }

    void Select(uint16_t selector) { cells->OpTemp[0] = selector; }
    bool ZF() const { return (cpu->EFLAGS & 0x40) != 0; }
    void SetZF(bool on) { cpu->EFLAGS = on ? cpu->EFLAGS | 0x40 : cpu->EFLAGS & ~0x40u; }
};

TEST_F(X86SegmentLoads, ProtectedLoadsApplyTheRulesOfTheirRegister) {
    struct tCase {
        const char* name;
        bool (*load)() noexcept;
        tCPU86SegReg tCPU86State::*reg;
        uint8_t cpl;
        uint16_t selector;
        int32_t vector; // -1: loaded
        int32_t error;
    } const cases[] = {
        {"DS: RPL 1 to DPL 2 at CPL 2", &CPU86_LoadDS, &tCPU86State::DS, 2, sData2 | 1, -1, 0},
        {"DS: the same at CPL 3", &CPU86_LoadDS, &tCPU86State::DS, 3, sData2 | 1, 13, sData2},
        {"DS: RPL 3 above DPL 2 at CPL 0", &CPU86_LoadDS, &tCPU86State::DS, 0, sData2 | 3, 13, sData2},
        {"DS: conforming code DPL 0 at CPL 3", &CPU86_LoadDS, &tCPU86State::DS, 3, sConform0 | 3, -1, 0},
        {"DS: execute-only code", &CPU86_LoadDS, &tCPU86State::DS, 3, sExecOnly3 | 3, 13, sExecOnly3},
        {"DS: readable code DPL 3", &CPU86_LoadDS, &tCPU86State::DS, 3, sCode3 | 3, -1, 0},
        {"DS: not present", &CPU86_LoadDS, &tCPU86State::DS, 3, sAbsent3 | 3, 11, sAbsent3},
        {"DS: a TSS", &CPU86_LoadDS, &tCPU86State::DS, 0, sTss, 13, sTss},
        {"DS: beyond the GDT", &CPU86_LoadDS, &tCPU86State::DS, 0, kGdtEnd | 2, 13, kGdtEnd},
        {"DS: an LDT selector with no LDT", &CPU86_LoadDS, &tCPU86State::DS, 0, 0x0C, 13, 0x0C},
        {"SS: RW data at its level", &CPU86_LoadSS, &tCPU86State::SS, 3, sData3 | 3, -1, 0},
        {"SS: RPL differs from CPL", &CPU86_LoadSS, &tCPU86State::SS, 3, sData3, 13, sData3},
        {"SS: read-only data", &CPU86_LoadSS, &tCPU86State::SS, 3, sReadOnly3 | 3, 13, sReadOnly3},
        {"SS: DPL differs from CPL", &CPU86_LoadSS, &tCPU86State::SS, 0, sData2, 13, sData2},
        {"SS: code", &CPU86_LoadSS, &tCPU86State::SS, 3, sCode3 | 3, 13, sCode3},
        {"SS: not present", &CPU86_LoadSS, &tCPU86State::SS, 3, sAbsent3 | 3, 12, sAbsent3},
        {"SS: null", &CPU86_LoadSS, &tCPU86State::SS, 0, 0, 13, 0},
        {"CS: conforming code", &CPU86_LoadCS, &tCPU86State::CS, 0, sConform0, -1, 0},
        {"CS: code of any DPL (the far transfer checked it)", &CPU86_LoadCS, &tCPU86State::CS, 0, sCode3, -1,
         0},
        {"CS: data", &CPU86_LoadCS, &tCPU86State::CS, 0, sData0, 13, sData0},
        {"CS: not present", &CPU86_LoadCS, &tCPU86State::CS, 0, sAbsentCode, 11, sAbsentCode},
        {"CS: null", &CPU86_LoadCS, &tCPU86State::CS, 0, 3, 13, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        Enter(cmProtected, c.cpl);
        tCPU86SegReg& reg = cpu->*c.reg;
        const tCPU86SegReg before = reg;
        Select(c.selector);
        const bool loaded = c.load();
        EXPECT_EQ(loaded, c.vector < 0);
        EXPECT_EQ(Pending(), c.vector);
        if (c.vector >= 0) {
            EXPECT_EQ(cells->PendingError, c.error);
            EXPECT_EQ(reg.Selector, before.Selector) << "a refused load changes nothing";
            EXPECT_EQ(reg.Base, before.Base);
            EXPECT_EQ(reg.Flags, before.Flags);
            EXPECT_EQ(std::memcmp(reg.Raw, before.Raw, 8), 0);
        } else {
            EXPECT_EQ(reg.Selector, c.selector);
            EXPECT_EQ(reg.Base, uint32_t{Ram()[kGdt + (c.selector & 0xFFF8) + 2]} |
                                    uint32_t{Ram()[kGdt + (c.selector & 0xFFF8) + 3]} << 8);
            EXPECT_NE(Access(c.selector) & 1, 0) << "the GDT entry is marked accessed";
        }
        CPU86_InitFaultQueue(kFaultCapacity);
        reg = before;
    }
}

TEST_F(X86SegmentLoads, ANullDataSelectorLeavesAnUnusableRegisterWithItsRpl) {
    Select(3);
    ASSERT_TRUE(CPU86_LoadES());
    EXPECT_EQ(cpu->ES.Selector, 3);
    EXPECT_GT(cpu->ES.LowerBound, cpu->ES.UpperBound) << "every access fails its bounds";
    uint16_t value = 0;
    EXPECT_FALSE(CPU86_ReadWord(&cpu->ES, 0, &value));
    EXPECT_EQ(Pending(), 13);
}

TEST_F(X86SegmentLoads, TheStackWidthAndTheInterruptShadowFollowSs) {
    cells->StackSize32 = 0;
    cpu->IntShadow = 0;
    Select(sStack32);
    ASSERT_TRUE(CPU86_LoadSS());
    EXPECT_EQ(cells->StackSize32, 0xFF);
    EXPECT_NE(cpu->IntShadow, 0);
    Select(sData0);
    ASSERT_TRUE(CPU86_LoadSS());
    EXPECT_EQ(cells->StackSize32, 0);

    // Virtual-8086 mode keeps 16-bit segments.
    Select(sStack32);
    ASSERT_TRUE(CPU86_LoadSS());
    Enter(cmV86, 3);
    Select(0x1234);
    ASSERT_TRUE(CPU86_LoadSS());
    EXPECT_EQ(cells->StackSize32, 0);
    EXPECT_EQ(cpu->SS.Flags & dfBig, 0u);
}

TEST_F(X86SegmentLoads, RealModeKeepsTheLimitAProtectedLoadGave) {
    Select(sBig);
    ASSERT_TRUE(CPU86_LoadDS());
    ASSERT_EQ(cpu->DS.UpperBound, 0xFFFFFFFFu);
    Enter(cmReal, 0);
    Select(0x1234);
    ASSERT_TRUE(CPU86_LoadDS());
    EXPECT_EQ(cpu->DS.Selector, 0x1234);
    EXPECT_EQ(cpu->DS.Base, 0x12340u);
    EXPECT_EQ(cpu->DS.Raw[2] | cpu->DS.Raw[3] << 8 | cpu->DS.Raw[4] << 16, 0x12340) << "Raw follows the base";
    EXPECT_EQ(cpu->DS.Limit, 0xFFFFFFFFu) << "unreal mode";
    EXPECT_EQ(cpu->DS.UpperBound, 0xFFFFFFFFu);
    uint16_t value = 0;
    EXPECT_TRUE(CPU86_ReadWord(&cpu->DS, 0x10000, &value)) << "an offset above FFFFh";

    // Virtual-8086 mode cuts the raw limit to 1 MB and drops G and D/B.
    Enter(cmV86, 3);
    Select(0x0040);
    ASSERT_TRUE(CPU86_LoadDS());
    EXPECT_EQ(cpu->DS.Raw[0], 0xFF);
    EXPECT_EQ(cpu->DS.Raw[1], 0xFF);
    EXPECT_EQ(cpu->DS.Raw[6], 0x0F);
    EXPECT_EQ(cpu->DS.Flags & dfBig, 0u);
}

TEST_F(X86SegmentLoads, ASlotNeedsABaseOnAKilobyteBoundary) {
    Enter(cmReal, 0);
    const struct {
        uint16_t selector;
        uint16_t slot;
    } cases[] = {{0x0040, 3}, {0x0041, 0}, {0x1000, 3}};
    for (const auto& c : cases) {
        Select(c.selector);
        ASSERT_TRUE(CPU86_LoadDS());
        EXPECT_EQ(cpu->DS.Slot, c.slot) << std::hex << c.selector;
    }
    Select(0x0080);
    ASSERT_TRUE(CPU86_LoadGS());
    EXPECT_EQ(cpu->GS.Slot, 6);
}

TEST_F(X86SegmentLoads, DataSegLoadableRefusesOnlyASegmentAboveBothRplAndCpl) {
    Enter(cmProtected, 3);
    EXPECT_TRUE(CPU86_CheckDataSegLoadable(sData2 | 1)) << "RPL 1 is within DPL 2";
    EXPECT_FALSE(CPU86_CheckDataSegLoadable(sData2 | 3));
    EXPECT_TRUE(CPU86_CheckDataSegLoadable(sAbsent3 | 3)) << "presence is not looked at";
    EXPECT_TRUE(CPU86_CheckDataSegLoadable(sConform0 | 3));
    EXPECT_FALSE(CPU86_CheckDataSegLoadable(sExecOnly3 | 3));
    EXPECT_FALSE(CPU86_CheckDataSegLoadable(0));
    EXPECT_FALSE(CPU86_CheckDataSegLoadable(kGdtEnd));
    EXPECT_EQ(Pending(), -1) << "nothing is reported";
    EXPECT_EQ(Access(sData2) & 1, 0) << "nor marked accessed";
    // The load itself refuses what the check lets through.
    Select(sData2 | 1);
    EXPECT_FALSE(CPU86_LoadDS());
}

TEST_F(X86SegmentLoads, LtrMarksTheTssBusyAndRefusesABusyOne) {
    Select(sTss);
    ASSERT_TRUE(CPU86_LTR());
    EXPECT_EQ(cpu->TR.Selector, sTss);
    EXPECT_EQ(cpu->TR.Base, 0x5000u);
    EXPECT_NE(cpu->TR.Flags & dfBusy, 0u);
    EXPECT_EQ(Access(sTss), 0x8B) << "type 0Bh: busy 32-bit TSS";

    Select(sTss);
    EXPECT_FALSE(CPU86_LTR());
    EXPECT_EQ(Pending(), 13);
    EXPECT_EQ(cells->PendingError, sTss);

    const struct {
        const char* name;
        tCPU86Mode mode;
        uint8_t cpl;
        uint16_t selector;
        int32_t vector, error;
    } refused[] = {
        {"CPL 3", cmProtected, 3, sTss, 13, 0},
        {"real mode", cmReal, 0, sTss, 6, -1},
        {"null", cmProtected, 0, 0, 13, 0},
        {"an LDT selector", cmProtected, 0, sTss | 4, 13, sTss | 4},
        {"not a TSS", cmProtected, 0, sData0, 13, sData0},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        Enter(c.mode, c.cpl);
        Select(c.selector);
        EXPECT_FALSE(CPU86_LTR());
        EXPECT_EQ(Pending(), c.vector);
        EXPECT_EQ(cells->PendingError, c.error);
        EXPECT_EQ(cpu->TR.Selector, sTss);
    }
}

TEST_F(X86SegmentLoads, LldtLoadsTheLdtThatLdtSelectorsThenReach) {
    Select(sLdt);
    ASSERT_TRUE(CPU86_LLDT());
    EXPECT_EQ(cpu->LDTR.Base, 0x1800u);
    EXPECT_EQ(cpu->LDTR.Slot, 0);
    Enter(cmProtected, 3);
    Select(0x0C | 3);
    ASSERT_TRUE(CPU86_LoadFS());
    EXPECT_EQ(cpu->FS.Base, 0x2C00u);
    Select(0x14 | 3); // beyond the LDT's limit
    EXPECT_FALSE(CPU86_LoadFS());
    EXPECT_EQ(cells->PendingError, 0x14);

    Enter(cmProtected, 0);
    Select(sTss);
    EXPECT_FALSE(CPU86_LLDT()) << "not an LDT";
    EXPECT_EQ(cells->PendingError, sTss);
    Enter(cmProtected, 0);
    Select(0);
    ASSERT_TRUE(CPU86_LLDT()) << "null: no LDT";
    Select(0x0C | 3);
    EXPECT_FALSE(CPU86_LoadFS());
}

TEST_F(X86SegmentLoads, LarLslVerrVerwAnswerInZf) {
    struct tCase {
        const char* name;
        void (*probe)() noexcept;
        uint8_t cpl;
        uint16_t selector;
        bool zf;
        uint32_t result; // the second dword of OpTemp (55555555h: untouched)
    } const cases[] = {
        {"LAR call gate", &CPU86_LAR, 3, sCallGate | 3, true, 0x0000EC00},
        {"LSL call gate", &CPU86_LSL, 3, sCallGate | 3, false, 0x55555555},
        {"LAR interrupt gate", &CPU86_LAR, 0, sIntGate, false, 0x55555555},
        {"LAR 4 GB data", &CPU86_LAR, 0, sBig, true, 0x00C09200},
        {"LSL 4 GB data", &CPU86_LSL, 0, sBig, true, 0xFFFFFFFF},
        {"LSL TSS", &CPU86_LSL, 0, sTss, true, 0x67},
        {"LSL data above CPL", &CPU86_LSL, 3, sData0 | 3, false, 0x55555555},
        {"LAR conforming code below CPL", &CPU86_LAR, 3, sConform0 | 3, true, 0x00009E00},
        {"LAR null", &CPU86_LAR, 0, 0, false, 0x55555555},
        {"LSL beyond the GDT", &CPU86_LSL, 0, kGdtEnd, false, 0x55555555},
        {"VERR execute-only code", &CPU86_VERR, 3, sExecOnly3 | 3, false, 0x55555555},
        {"VERR conforming code DPL 0 at CPL 3", &CPU86_VERR, 3, sConform0 | 3, true, 0x55555555},
        {"VERR data at its level", &CPU86_VERR, 3, sData3 | 3, true, 0x55555555},
        {"VERR data RPL above DPL", &CPU86_VERR, 0, sData2 | 3, false, 0x55555555},
        {"VERR a TSS", &CPU86_VERR, 0, sTss, false, 0x55555555},
        {"VERW read-only data", &CPU86_VERW, 3, sReadOnly3 | 3, false, 0x55555555},
        {"VERW writable data", &CPU86_VERW, 3, sData3 | 3, true, 0x55555555},
        {"VERW readable code", &CPU86_VERW, 3, sCode3 | 3, false, 0x55555555},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        Enter(cmProtected, c.cpl);
        SetZF(!c.zf);
        cells->OpTemp[0] = c.selector;
        cells->OpTemp[1] = 0x55555555;
        c.probe();
        EXPECT_EQ(ZF(), c.zf);
        EXPECT_EQ(cells->OpTemp[1], c.result);
        EXPECT_EQ(Pending(), -1) << "nothing raised";
    }
    Enter(cmReal, 0);
    CPU86_LAR();
    EXPECT_EQ(Pending(), 6) << "#UD outside protected mode";
}

TEST_F(X86SegmentLoads, ArplRaisesTheRplOnlyWhenItIsLower) {
    const uint16_t words[][3] = {
        // destination, source, result
        {0x0010, 0x0003, 0x0013},
        {0x0013, 0x0001, 0x0013},
        {0x0012, 0x0002, 0x0012},
    };
    for (const auto& w : words) {
        cells->OpTemp[0] = w[0] | uint32_t{w[1]} << 16;
        CPU86_Arpl();
        EXPECT_EQ(cells->OpTemp[0] & 0xFFFF, w[2]);
        EXPECT_EQ(ZF(), w[2] != w[0]);
    }
    Enter(cmV86, 3);
    CPU86_Arpl();
    EXPECT_EQ(Pending(), 6);
}

// The rows in protected mode, through a seam: a row of the one-byte or the
// two-byte family translates the bytes after its opcode at CS:EIP, and the
// code it emitted runs at once (the two-byte table that will apply the 0Fh
// family is not part of the core yet).
class X86SegmentRowsProtected : public X86SegmentLoads {
protected:
    static constexpr uint32_t kCode = 0x100;

    void SetUp() override {
        X86SegmentLoads::SetUp();
        cpu->CS.Base = 0;
        cpu->ESP = 0x8000;
    }

    // Translates and runs Opcode's row of Family with Rest after the
    // opcode; a 32-bit operand size when Wide.
    void Run(std::span<const rows::tRowRange> family, uint8_t opcode, std::vector<uint8_t> rest,
             bool wide = false) {
        rows::tRowFn row = nullptr;
        for (const rows::tRowRange& r : family)
            for (unsigned op = r.first; op <= r.last; op += r.step)
                if (op == opcode) row = r.fn;
        ASSERT_NE(row, nullptr) << std::hex << int{opcode};
        if (!rest.empty()) std::memcpy(Ram() + kCode, rest.data(), rest.size());
        cpu->EIP = kCode;
        cpu->DataSeg = &cpu->DS;
        cpu->StackSeg = &cpu->SS;
        CPU86_OperandSize32 = CPU86_AddressSize32 = CPU86_OperandSizePrefix = 0;
        CPU86_OperandSize32 = wide ? 0xFF : 0;
        uint8_t* code = BeginCode();
        Xlat86_BeginRun();
        Xlat86_BeginInstruction();
        Xlat86_ResetOperandSeg();
        row(static_cast<uint16_t>(opcode | (wide ? 0x100 : 0)));
        EmitByte(0xC3);
        if (Pending() < 0) x86_enter(code);
    }
    void RunOneByte(uint8_t opcode, std::vector<uint8_t> rest, bool wide = false) {
        Run(rows::SegmentRows(), opcode, std::move(rest), wide);
    }
    void Run0F(uint8_t second, std::vector<uint8_t> rest, bool wide = false) {
        Run(rows::SegmentRows0F(), second, std::move(rest), wide);
    }
    uint16_t Word(uint32_t at) const { return static_cast<uint16_t>(Ram()[at] | Ram()[at + 1] << 8); }
};

TEST_F(X86SegmentRowsProtected, MovSregAndLdsRefuseWithTheSelectorsErrorCodeAndKeepTheRegister) {
    cpu->EAX = sData2 | 3;
    RunOneByte(0x8E, {0xD8}); // MOV DS, AX
    EXPECT_EQ(Pending(), 13);
    EXPECT_EQ(cells->PendingError, sData2);
    EXPECT_EQ(cpu->DS.Selector, 0);

    Enter(cmProtected, 0);
    cpu->EAX = sData2;
    RunOneByte(0x8E, {0xD8});
    EXPECT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->DS.Base, 0x2400u);

    // LDS SI, [4000h] through DS (base 2400h).
    Ram()[0x6400] = 0x34, Ram()[0x6401] = 0x12;
    Ram()[0x6402] = sAbsent3 | 3, Ram()[0x6403] = 0;
    cpu->ESI = 0xAAAA;
    Enter(cmProtected, 3);
    RunOneByte(0xC5, {0x36, 0x00, 0x40});
    EXPECT_EQ(Pending(), 11);
    EXPECT_EQ(cells->PendingError, sAbsent3);
    EXPECT_EQ(cpu->ESI, 0xAAAAu) << "the offset is not written";
    Enter(cmProtected, 3);
    Ram()[0x6402] = sData3 | 3;
    RunOneByte(0xC5, {0x36, 0x00, 0x40});
    EXPECT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->ESI, 0x1234u);
    EXPECT_EQ(cpu->DS.Base, 0x2800u);
}

TEST_F(X86SegmentRowsProtected, ArplThroughItsRowWritesTheRegisterAndZf) {
    cpu->EAX = 0x12340010;
    cpu->ECX = 0x0003;
    RunOneByte(0x63, {0xC8}); // ARPL AX, CX
    EXPECT_EQ(cpu->EAX, 0x12340013u);
    EXPECT_TRUE(ZF());
    Enter(cmReal, 0);
    RunOneByte(0x63, {0xC8});
    EXPECT_EQ(Pending(), 6) << "#UD while translating in real mode";
}

TEST_F(X86SegmentRowsProtected, LtrStrAndLarLslThroughTheTwoByteRows) {
    cpu->EAX = sTss;
    Run0F(0x00, {0xD8}); // LTR AX
    ASSERT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->TR.Selector, sTss);
    Run0F(0x00, {0x0E, 0x00, 0x50}); // STR [5000h]
    EXPECT_EQ(Word(0x5000), sTss);
    cpu->EDX = 0xFFFFFFFF;
    Run0F(0x00, {0xCA}, true); // STR EDX
    EXPECT_EQ(cpu->EDX, uint32_t{sTss}) << "the upper word cleared";

    cpu->EAX = 0x5555;
    cpu->EBX = sCallGate | 3;
    Run0F(0x02, {0xC3}); // LAR AX, BX
    EXPECT_EQ(cpu->EAX, 0xEC00u);
    EXPECT_TRUE(ZF());
    cpu->EBX = sIntGate;
    Run0F(0x02, {0xC3});
    EXPECT_EQ(cpu->EAX, 0xEC00u) << "a refused selector leaves the register";
    EXPECT_FALSE(ZF());
    cpu->EBX = sBig;
    Run0F(0x03, {0xC3}, true); // LSL EAX, EBX
    EXPECT_EQ(cpu->EAX, 0xFFFFFFFFu);
    EXPECT_TRUE(ZF());
    cpu->EBX = sExecOnly3 | 3;
    Run0F(0x00, {0xE3}); // VERR BX
    EXPECT_FALSE(ZF());
    Run0F(0x00, {0xF8}); // group 6 /7
    EXPECT_EQ(Pending(), 6);
}

TEST_F(X86SegmentRowsProtected, FsAndGsPushPopAndLoadFarPointers) {
    cpu->FS.Selector = 0x1234;
    Run0F(0xA0, {}); // PUSH FS
    EXPECT_EQ(cpu->ESP, 0x7FFEu);
    EXPECT_EQ(Word(0x7FFE), 0x1234);
    Run0F(0xA8, {}, true); // PUSH GS, 32-bit: zero-extended
    EXPECT_EQ(cpu->ESP, 0x7FFAu);

    // POP FS of a selector it refuses leaves ESP; one it takes moves it.
    Ram()[0x7FFA] = sData2 | 3, Ram()[0x7FFB] = 0;
    Run0F(0xA1, {}); // POP FS
    EXPECT_EQ(Pending(), 13);
    EXPECT_EQ(cpu->ESP, 0x7FFAu);
    Enter(cmProtected, 0);
    Ram()[0x7FFA] = sData3;
    Run0F(0xA9, {}); // POP GS
    EXPECT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->GS.Base, 0x2800u);
    EXPECT_EQ(cpu->ESP, 0x7FFCu);

    // LSS ESP, [4000h] with a 6-byte pointer: the stack becomes 32-bit.
    const uint8_t pointer[6] = {0x00, 0x01, 0x00, 0x00, sStack32, 0};
    std::memcpy(Ram() + 0x4000, pointer, 6);
    Run0F(0xB2, {0x26, 0x00, 0x40}, true);
    EXPECT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->SS.Base, 0x4000u);
    EXPECT_EQ(cpu->ESP, 0x100u);
    EXPECT_EQ(cells->StackSize32, 0xFF);
    // LFS BX, [4000h] with a 16-bit pointer: BX := 0100h, FS := 0.
    Run0F(0xB4, {0x1E, 0x00, 0x40});
    EXPECT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->EBX & 0xFFFF, 0x100u);
    EXPECT_EQ(cpu->FS.Selector, 0) << "a null selector loads in protected mode";
    Run0F(0xB5, {0xC3}); // LGS AX, BX: a register operand
    EXPECT_EQ(Pending(), 6);
}

} // namespace
} // namespace velmoran::x86
