// The console's descriptor views on a 386 with tables laid in its RAM: the
// type and detail texts of segments, system descriptors and gates, the
// table limits, the real-mode vector view, and reads inside a segment.
#include "cpu/x86/CPU86_Debugger.h"
#include "support/X86Fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

using namespace velmoran;
using namespace velmoran::x86;

namespace {

// Lays hand-written descriptor bytes in a 386's guest RAM and checks what the debugger makes of
// them, so the expected texts do not depend on the project's own encoder. SetUp fills the GDT, LDT
// and IDT before each test but points only GDTR at its table; LDTR waits for UseLdt, and IDTR is
// set by the test that needs it. View chains the two debugger calls, from selector to descriptor
// to texts. The last two tests need no table: one fills a descriptor by hand, the other passes a
// context that is no x86 core.
constexpr uint32_t kGdt = 0x1000, kLdt = 0x2000, kIdt = 0x3000;

class DescriptorViews : public ::testing::Test {
protected:
    test::X86Core core{&CPU86_CreateI386};
    tCPU86State& c = *core.cpu;

    void Put(uint32_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) core.bus.ram[at++] = b;
    }
    // Mode is not set here, so the GDT and LDT views run in whatever mode the core starts in.
    void SetUp() override {
        c.GDTR = {0x3F, kGdt};
        Put(kGdt + 0x08, {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x92, 0xCF, 0x00}); // flat data, 4 GB
        Put(kGdt + 0x10, {0xFF, 0xFF, 0x00, 0x00, 0x0F, 0x9A, 0x00, 0x00}); // 64 KB code at F0000h
        Put(kGdt + 0x18, {0x67, 0x00, 0x00, 0x40, 0x00, 0x8B, 0x00, 0x00}); // busy 32-bit TSS at 4000h
        Put(kGdt + 0x20, {0x00, 0x00, 0x08, 0x00, 0x00, 0x85, 0x00, 0x00}); // task gate to the data segment
        Put(kGdt + 0x28, {0x00, 0x00, 0x18, 0x00, 0x00, 0x85, 0x00, 0x00}); // task gate to the TSS
        // The offset is split around the selector: 5678h in front, 1234h at the end. The count of
        // 3 dwords becomes 12 parameter bytes in the text.
        Put(kGdt + 0x30, {0x78, 0x56, 0x10, 0x00, 0x03, 0xEC, 0x34, 0x12}); // 32-bit call gate, DPL 3
        Put(kGdt + 0x38, {0x0F, 0x00, 0x00, 0x20, 0x00, 0x82, 0x00, 0x00}); // LDT at 2000h
        Put(kLdt, {0xFF, 0x0F, 0x00, 0x00, 0x01, 0x96, 0x40, 0x00});        // expand-down 32-bit stack
        Put(kLdt + 8, {0x00, 0x00, 0x00, 0x00, 0x00, 0x8D, 0x00, 0x00});    // reserved system type
        Put(kIdt + 0x0E * 8, {0x00, 0x10, 0x10, 0x00, 0x00, 0x8E, 0x00, 0x00}); // 32-bit interrupt gate
        Put(kIdt + 0x0D * 8, {0x34, 0x12, 0x08, 0x00, 0x00, 0x07, 0x00, 0x00}); // absent 16-bit trap gate
    }
    // ASSERT_TRUE leaves only this helper on failure, so the calling test would go on without an
    // LDT.
    void UseLdt() {
        tCPU86Descriptor ldt;
        ASSERT_TRUE(CPU86Dbg_ReadDescriptor(c, 0x38, dtGDT, ldt));
        static_cast<tCPU86Descriptor&>(c.LDTR) = ldt;
        c.LDTR.Selector = 0x38;
    }
    struct tView {
        // False both when the table read fails and when the type is unknown; a failed read also
        // leaves the texts empty.
        bool ok = false;
        std::string type, detail;
        bool gate = false;
    };
    tView View(uint16_t selector, uint8_t table) {
        tView v;
        tCPU86Descriptor d;
        if (!CPU86Dbg_ReadDescriptor(c, selector, table, d)) return v;
        v.ok = CPU86Dbg_DescriptorText(c, d, v.type, v.detail, v.gate);
        return v;
    }
};

TEST_F(DescriptorViews, SegmentsAndSystemDescriptorsOfTheGdt) {
    struct {
        uint16_t selector;
        const char* type;
        const char* detail;
        bool gate;
    } const cases[] = {
        {0x08, "DATA32", "00000000+FFFFFFFF,L0,PaRW", false},
        {0x10, "CODE16", "000F0000+0000FFFF,L0,PaRw", false},
        {0x18, "TSS32", "00004000+00000067,L0,PB", false},
        {0x20, "taskgt", "GDT=0008,L0,P", true},
        {0x28, "task32", "GDT=0018,L0,P", true},
        {0x30, "call32", "GDT=0010:12345678,12,L3,P", true},
        {0x3B, "LDT", "00002000+0000000F,L0,P", false},
    };
    for (const auto& k : cases) {
        // dtEither lets bit 2 of the selector choose the table; it is clear in all of these, 3Bh
        // being entry 38h with RPL 3.
        const tView v = View(k.selector, dtEither);
        EXPECT_TRUE(v.ok) << k.type;
        EXPECT_EQ(v.type, k.type);
        EXPECT_EQ(v.detail, k.detail);
        EXPECT_EQ(v.gate, k.gate) << k.type;
    }
    // Byte 5 is the access byte; 92h becomes 93h, and the next view shows it because the entry is
    // read from RAM again.
    core.bus.ram[kGdt + 8 + 5] |= 1; // the guest sets the accessed bit
    EXPECT_EQ(View(0x08, dtGDT).detail, "00000000+FFFFFFFF,L0,PARW");
}

TEST_F(DescriptorViews, TableLimitsAndTheNullSelector) {
    tCPU86Descriptor d;
    EXPECT_FALSE(CPU86Dbg_ReadDescriptor(c, 0, dtGDT, d));
    EXPECT_FALSE(CPU86Dbg_ReadDescriptor(c, 7, dtGDT, d));
    EXPECT_FALSE(CPU86Dbg_ReadDescriptor(c, 0x40, dtGDT, d)) << "past the GDT limit";
    EXPECT_FALSE(CPU86Dbg_ReadDescriptor(c, 4, dtLDT, d)) << "no LDT loaded";
    // Selector 8 is a good GDT entry, so it is the table argument 4 that is refused.
    EXPECT_FALSE(CPU86Dbg_ReadDescriptor(c, 8, 4, d));
    UseLdt();
    // Index 0 is refused as null only in the GDT; in the LDT it is an ordinary entry.
    const tView stack = View(4, dtEither);
    EXPECT_EQ(stack.type, "STACK32") << "selector 4 is LDT entry 0";
    EXPECT_EQ(stack.detail, "00010000-00000FFF,L0,PaRW");
    EXPECT_FALSE(CPU86Dbg_ReadDescriptor(c, 0x14, dtLDT, d)) << "past the LDT limit";

    ASSERT_TRUE(CPU86Dbg_ReadDescriptor(c, 0x0C, dtEither, d));
    std::string type, detail;
    // Starts true so that the check below proves the call cleared it.
    bool gate = true;
    EXPECT_FALSE(CPU86Dbg_DescriptorText(c, d, type, detail, gate)) << "a reserved system type";
    EXPECT_EQ(type, "???");
    EXPECT_EQ(detail, "00008D0000000000");
    EXPECT_FALSE(gate);
}

TEST_F(DescriptorViews, InterruptTableInBothModes) {
    // The core is still in its starting mode, real mode, so entries are 4-byte vectors: 21h * 4 =
    // 84h.
    c.IDTR = {0x3FF, 0};
    Put(0x21 * 4, {0x34, 0x12, 0x00, 0xF0});
    const tView real = View(0x21, dtIDT);
    EXPECT_TRUE(real.ok);
    EXPECT_EQ(real.type, "intr16");
    // The segment is printed as if it were a selector: bit 2 of F000h is clear, hence GDT.
    EXPECT_EQ(real.detail, "GDT=F000:00001234,L0,P");
    EXPECT_TRUE(real.gate);
    c.IDTR.Limit = 0x84 + 2;
    EXPECT_FALSE(View(0x21, dtIDT).ok) << "the vector's last byte is past the limit";

    c.Mode = cmProtected;
    c.IDTR = {0x7F, kIdt};
    const tView pageFault = View(0x0E, dtIDT);
    EXPECT_EQ(pageFault.type, "intr32");
    EXPECT_EQ(pageFault.detail, "GDT=0010:00001000,L0,P");
    const tView trap = View(0x0D, dtIDT);
    EXPECT_EQ(trap.type, "trap16");
    EXPECT_EQ(trap.detail, "GDT=0008:00001234,L0,p");
    EXPECT_FALSE(View(0x10, dtIDT).ok) << "past the IDT limit";
}

TEST_F(DescriptorViews, ReadsInsideASegmentKeepToItsBounds) {
    tCPU86Descriptor data;
    data.Base = 0;
    data.Limit = 0xFFFF;
    data.LowerBound = 0;
    data.UpperBound = 0xFFFF;
    data.Flags = dfPresent | dfData | dfReadable | dfWritable;
    Put(0x7FFE, {0x34, 0x12, 0x78, 0x56});
    uint16_t word = 0;
    uint32_t dword = 0;
    EXPECT_TRUE(CPU86Dbg_ReadWordVia(c, 0x7FFE, data, word));
    EXPECT_EQ(word, 0x1234);
    EXPECT_TRUE(CPU86Dbg_ReadDwordVia(c, 0x7FFE, data, dword));
    EXPECT_EQ(dword, 0x56781234u);
    EXPECT_TRUE(CPU86Dbg_ReadWordVia(c, 0xFFFE, data, word)) << "limit - 1";
    word = 0xAAAA;
    EXPECT_FALSE(CPU86Dbg_ReadWordVia(c, 0xFFFF, data, word));
    EXPECT_EQ(word, 0xAAAA) << "a refused read leaves the value";
    EXPECT_FALSE(CPU86Dbg_ReadDwordVia(c, 0xFFFD, data, dword));

    data.UpperBound = 0xFFFFFFFFu;
    EXPECT_FALSE(CPU86Dbg_ReadWordVia(c, 0xFFFFFFFFu, data, word)) << "no wrap round the top";
    data.Base = 0xF000;
    // F000h + FFEh = FFFEh, so the offsets are within bounds and the last two bytes fall at 10000h
    // and 10001h.
    EXPECT_FALSE(CPU86Dbg_ReadDwordVia(c, 0x0FFE, data, dword)) << "bytes beyond the RAM";
}

// A plain tCPUContext is not an x86 state, so each debugger call must recognise that and refuse
// instead of reading x86 fields from it.
TEST(DescriptorViewsRecord, AnotherCoreGetsFalse) {
    tCPUContext other;
    tCPU86Descriptor d;
    std::string type, detail;
    bool gate = false;
    uint16_t word = 0;
    EXPECT_FALSE(CPU86Dbg_ReadDescriptor(other, 8, dtGDT, d));
    EXPECT_FALSE(CPU86Dbg_ReadRawDescriptor(other, 0, d));
    EXPECT_FALSE(CPU86Dbg_DescriptorText(other, d, type, detail, gate));
    EXPECT_FALSE(CPU86Dbg_ReadWordVia(other, 0, d, word));
}

} // namespace
