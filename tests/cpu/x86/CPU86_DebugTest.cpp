// The debugger's view of the x86 system state: descriptors decoded from the
// bytes the core would encode, table entries read from guest memory with
// their limits, the texts the console shows, and reads inside a segment.
#include "cpu/x86/CPU86_Debugger.h"
#include "support/X86Fixture.h"

#include <cstring>
#include <string>

using namespace velmoran;
using namespace velmoran::x86;
using velmoran::test::X86Core;

namespace {

// Builds descriptors field by field, has EncodeDescriptor produce their eight raw bytes, and
// checks that the debugger gets the fields and the console texts back from those bytes. The first
// test works on the bytes alone. The fixture then copies them into guest RAM, frames them with
// GDTR, LDTR and IDTR, and reads them by selector or vector number, so limits, table choice and
// CPU mode decide what comes back. The last test reads words and dwords at offsets inside an
// encoded segment.
tCPU86SegReg Descriptor(uint32_t flags, uint32_t base, uint32_t limit, uint8_t dpl) {
    tCPU86SegReg d;
    d.Flags = flags;
    d.Base = base;
    d.Limit = limit;
    d.DPL = dpl;
    EncodeDescriptor(d);
    return d;
}

// A gate has no base or limit, so its target offset travels in LowerBound and its target selector
// in GateSelector. dfSystem is added here, so the cases leave it out.
tCPU86SegReg Gate(uint32_t flags, uint16_t selector, uint32_t offset, uint8_t dpl, uint8_t paramBytes = 0) {
    tCPU86SegReg d;
    d.Flags = flags | dfSystem;
    d.GateSelector = selector;
    d.LowerBound = offset;
    d.DPL = dpl;
    d.ParamBytes = paramBytes;
    EncodeDescriptor(d);
    return d;
}

struct tTextCase {
    const char* name;
    tCPU86SegReg descriptor;
    const char* type;
    bool gate;
    const char* detail;
};

// Only the raw bytes cross over, so the fields compared later come from DecodeDescriptor and not
// from the struct that was encoded.
tCPU86Descriptor Decoded(const uint8_t raw[8]) {
    tCPU86Descriptor d;
    std::memcpy(d.Raw, raw, 8);
    DecodeDescriptor(d);
    return d;
}

// The texts the console shows of a descriptor.
struct tTexts {
    std::string Type;
    std::string Detail;
    bool IsGate = false;
};

// The CPU is passed along because a task gate's type text depends on what its selector names in
// that CPU's tables, not on the gate's bytes alone.
bool Texts(tCPU86State& cpu, const tCPU86Descriptor& d, tTexts& texts) {
    return CPU86Dbg_DescriptorText(cpu, d, texts.Type, texts.Detail, texts.IsGate);
}

// System descriptors decode as readable and writable besides their kind.
constexpr uint32_t kAccessFlags = dfReadable | dfWritable;

constexpr uint32_t kCodeData = dfPresent | dfAccessed | dfReadable;

TEST(CPU86DebugTest, DecodingUndoesTheEncodingAndTheTextsNameTheKinds) {
    X86Core core;
    const tTextCase cases[] = {
        {"code",
         Descriptor(kCodeData | dfCode | dfBig | dfGranular | dfConforming, 0x00100000, 0xFFFFFFFF, 0),
         "CODE32", false, "00100000+FFFFFFFF,L0,PARwC"},
        {"data", Descriptor(dfPresent | dfData | dfWritable, 0xB8000, 0x7FFF, 3), "DATA16", false,
         "000B8000+00007FFF,L3,PaRW"},
        {"stack", Descriptor(dfPresent | dfData | dfWritable | dfExpandDown | dfBig, 0x20000, 0xFFF, 0),
         "STACK32", false, "00020000-00000FFF,L0,PaRW"},
        {"busy 32-bit task", Descriptor(dfPresent | dfSystem | dfTSS | dfBig | dfBusy, 0x3000, 0x67, 0),
         "TSS32", false, "00003000+00000067,L0,PB"},
        {"16-bit task", Descriptor(dfPresent | dfSystem | dfTSS, 0x3100, 0x2B, 1), "TSS16", false,
         "00003100+0000002B,L1,Pb"},
        {"LDT", Descriptor(dfPresent | dfSystem | dfLDT, 0x4000, 0x17, 0), "LDT", false,
         "00004000+00000017,L0,P"},
        {"call gate", Gate(dfPresent | dfCallGate | dfBig, 0x0008, 0x12345678, 3, 12), "call32", true,
         "GDT=0008:12345678,12,L3,P"},
        {"interrupt gate", Gate(dfPresent | dfInterruptGate, 0x000C, 0x1234, 0), "intr16", true,
         "LDT=000C:00001234,L0,P"},
        {"trap gate", Gate(dfTrapGate | dfBig, 0x0010, 0xC0001000, 2), "trap32", true,
         "GDT=0010:C0001000,L2,p"},
        // The target of the task gate is not in any table here.
        {"task gate", Gate(dfPresent | dfTaskGate, 0x0028, 0, 0), "taskgt", true, "GDT=0028,L0,P"},
    };
    for (const tTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const tCPU86Descriptor decoded = Decoded(c.descriptor.Raw);
        // The cases do not name these two flags for system descriptors, so they are masked on both
        // sides; for code and data they are compared.
        const uint32_t ignored = (decoded.Flags & dfSystem) != 0 ? kAccessFlags : 0;
        EXPECT_EQ(decoded.Flags & ~ignored, c.descriptor.Flags & ~ignored);
        EXPECT_EQ(decoded.DPL, c.descriptor.DPL);
        if ((decoded.Flags & (dfCallGate | dfTaskGate | dfInterruptGate | dfTrapGate)) != 0) {
            EXPECT_EQ(decoded.GateSelector, c.descriptor.GateSelector);
            EXPECT_EQ(decoded.LowerBound, c.descriptor.LowerBound);
            EXPECT_EQ(decoded.ParamBytes, c.descriptor.ParamBytes);
        } else {
            EXPECT_EQ(decoded.Base, c.descriptor.Base);
            // The code case keeps its limit through the 20-bit field because it is granular:
            // FFFFFFFFh is stored as FFFFFh and read back as FFFFFh * 1000h + FFFh.
            EXPECT_EQ(decoded.Limit, c.descriptor.Limit);
            EXPECT_EQ(decoded.LowerBound, c.descriptor.LowerBound);
            EXPECT_EQ(decoded.UpperBound, c.descriptor.UpperBound);
        }
        tTexts text;
        EXPECT_TRUE(Texts(*core.cpu, decoded, text));
        EXPECT_EQ(text.Type, c.type);
        EXPECT_EQ(text.IsGate, c.gate);
        // Capital letters mark a set flag and small ones a clear flag, as in PaRW for present, not
        // accessed, readable and writable. A minus sign between base and limit marks expand-down.
        EXPECT_EQ(text.Detail, c.detail);
    }

    // A reserved system type is no kind the debugger knows.
    const uint8_t reserved[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x88, 0x77, 0x66};
    const tCPU86Descriptor unknown = Decoded(reserved);
    tTexts text;
    EXPECT_FALSE(Texts(*core.cpu, unknown, text));
    EXPECT_EQ(text.Type, "???");
    // The raw bytes are shown as one number, last byte first: 66h at offset 7 leads and 11h at
    // offset 0 ends.
    EXPECT_EQ(text.Detail, "6677885544332211");
}

class CPU86DebugTables : public ::testing::Test {
protected:
    X86Core core;
    tCPU86State& c = *core.cpu;

    void Put(uint32_t address, const tCPU86SegReg& d) { std::memcpy(&core.bus.ram[address], d.Raw, 8); }
};

TEST_F(CPU86DebugTables, TableEntriesAreReadWithinTheirLimits) {
    c.Mode = cmProtected;
    // Limit first, then base. 17h is the last valid offset, so the table holds entries 0 to 2.
    c.GDTR = {0x17, 0x1000};
    Put(0x1008, Descriptor(kCodeData | dfCode | dfBig, 0, 0xFFFFF, 0));
    Put(0x1010, Descriptor(dfPresent | dfSystem | dfLDT, 0x2000, 0xF, 0));
    tCPU86Descriptor d;
    EXPECT_FALSE(CPU86Dbg_ReadDescriptor(c, 0x0007, dtGDT, d)) << "the null selector";
    // Bh is entry 1 of the GDT with RPL 3; the two low bits take no part in the lookup.
    ASSERT_TRUE(CPU86Dbg_ReadDescriptor(c, 0x000B, dtEither, d));
    EXPECT_EQ(d.Flags & dfCode, uint32_t{dfCode});
    EXPECT_TRUE(CPU86Dbg_ReadDescriptor(c, 0x0010, dtGDT, d));
    EXPECT_FALSE(CPU86Dbg_ReadDescriptor(c, 0x0018, dtGDT, d)) << "past the limit";

    // The LDT is there only while LDTR names one.
    Put(0x2008, Descriptor(dfPresent | dfData | dfWritable, 0x5000, 0xFFFF, 3));
    EXPECT_FALSE(CPU86Dbg_ReadDescriptor(c, 0x000C, dtEither, d));
    ASSERT_TRUE(CPU86Dbg_ReadDescriptor(c, 0x0010, dtGDT, d));
    // The selector is not part of what this assignment copies, so it is set on its own next.
    static_cast<tCPU86Descriptor&>(c.LDTR) = d;
    c.LDTR.Selector = 0x0010;
    ASSERT_TRUE(CPU86Dbg_ReadDescriptor(c, 0x000F, dtEither, d));
    EXPECT_EQ(d.Base, 0x5000u);
    EXPECT_FALSE(CPU86Dbg_ReadDescriptor(c, 0x0010, dtLDT, d));

    // Protected mode: 8-byte gates.
    c.IDTR = {0x7F, 0x3000};
    Put(0x3000 + 14 * 8, Gate(dfPresent | dfInterruptGate | dfBig, 0x0008, 0x8000, 0));
    // For the IDT the argument is a vector number rather than a selector: 14 * 8 = 70h into the
    // table.
    ASSERT_TRUE(CPU86Dbg_ReadDescriptor(c, 14, dtIDT, d));
    EXPECT_EQ(d.LowerBound, 0x8000u);
    EXPECT_TRUE(CPU86Dbg_ReadDescriptor(c, 15, dtIDT, d));
    EXPECT_FALSE(CPU86Dbg_ReadDescriptor(c, 16, dtIDT, d));

    // Real mode: 4-byte vectors, offset then segment.
    c.Mode = cmReal;
    c.IDTR = {0x3FF, 0};
    const uint8_t vector[] = {0x34, 0x12, 0x00, 0xF0};
    std::memcpy(&core.bus.ram[0x21 * 4], vector, 4);
    ASSERT_TRUE(CPU86Dbg_ReadDescriptor(c, 0x21, dtIDT, d));
    EXPECT_EQ(d.GateSelector, 0xF000);
    EXPECT_EQ(d.LowerBound, 0x1234u);
    EXPECT_EQ(d.Base, 0xF0000u);
    // A real-mode vector has no access byte, so the reader supplies the flags of a present
    // interrupt gate.
    EXPECT_EQ(d.Flags, uint32_t{dfSystem | dfInterruptGate | dfPresent | kAccessFlags});
    EXPECT_TRUE(CPU86Dbg_ReadDescriptor(c, 255, dtIDT, d));
    c.IDTR.Limit = 0x3FE;
    EXPECT_FALSE(CPU86Dbg_ReadDescriptor(c, 255, dtIDT, d));

    // A byte beyond the machine's memory cannot be read.
    c.Mode = cmProtected;
    c.GDTR = {0xFFFF, 0xFFF8};
    // The entry lies at FFF8h + 8 = 10000h. The table limit allows it, so the refusal comes from
    // memory.
    EXPECT_FALSE(CPU86Dbg_ReadDescriptor(c, 0x0008, dtGDT, d));
}

TEST_F(CPU86DebugTables, ReadsViaASegmentStayInsideIt) {
    const tCPU86SegReg data = Descriptor(dfPresent | dfData | dfWritable, 0x4000, 0x0F, 0);
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(&core.bus.ram[0x400C], bytes, 4);
    uint16_t word = 0;
    uint32_t dword = 0;
    EXPECT_TRUE(CPU86Dbg_ReadWordVia(c, 0x0E, data, word));
    EXPECT_EQ(word, 0x4433);
    EXPECT_FALSE(CPU86Dbg_ReadWordVia(c, 0x0F, data, word));
    EXPECT_TRUE(CPU86Dbg_ReadDwordVia(c, 0x0C, data, dword));
    EXPECT_EQ(dword, 0x44332211u);
    EXPECT_FALSE(CPU86Dbg_ReadDwordVia(c, 0x0D, data, dword));
    // FFFFFFFEh + 3 is 1 in 32 bits, so a check of the wrapped end alone would accept it.
    EXPECT_FALSE(CPU86Dbg_ReadDwordVia(c, 0xFFFFFFFE, data, dword)) << "no wrap past 4 GB";
    // Below an expand-down segment's lower bound nothing is read.
    const tCPU86SegReg stack = Descriptor(dfPresent | dfData | dfWritable | dfExpandDown, 0x4000, 0x0B, 0);
    // Valid offsets start at limit + 1 = 0Ch, so a dword at 08h, ending at 0Bh, lies wholly below
    // them.
    EXPECT_FALSE(CPU86Dbg_ReadDwordVia(c, 0x08, stack, dword));
    EXPECT_TRUE(CPU86Dbg_ReadDwordVia(c, 0x0C, stack, dword));
}

} // namespace
