// The host code translated instructions reach guest memory with, emitted into
// a cache page and run: the inline fast paths and the call tails, whose
// routine turns the NOP after its CALL into RET on a fault. Which path ran is
// told by shrinking the segment's limit behind the fast cache's back: the
// inline path does not look at it, the routine raises #GP.
#include "cpu/x86/CPU86_MemoryEmit.h"
#include "cpu/x86/CPU86_WideMemory.h"
#include "support/X86MemoryFixture.h"

using namespace velmoran;
using namespace velmoran::x86;
using velmoran::test::X86Memory;

namespace {

// Pending() gives this value when no fault is waiting; the other constant is the vector number of
// the general-protection fault.
constexpr int32_t kNone = -1;
constexpr int32_t kGP = 13;

using tEmitter = void (*)(const tCPU86SegReg*, uint32_t, uint32_t);

// The width is in bytes and must match the emitter, since the masks and the last offset that fits
// in a KB are computed from it. The write flag tells on which side of the access OpTemp stands.
struct tForm {
    const char* name;
    unsigned width;
    bool write;
    tEmitter emit;
};

uint32_t Low(const void* p) { return LowAddress(p); }

// Emits one access followed by a store into a marker cell, so a test learns from Run's result
// whether execution got past the access or ended at it.
class EmittedAccess : public X86Memory {
protected:
    uint32_t marker = 0;
    uint8_t* markerStore = nullptr; // the code right after the access

    // The access, then a store of 1 into the marker cell, then RET.
    uint8_t* Emit(tEmitter emit, bool segGiven) {
        uint8_t* start = BeginCode();
        // With a null segment the emitted code has to get it from the OperandSeg cell at run time.
        // That cell is set to DS below in both cases, so the two variants reach the same memory.
        emit(segGiven ? &cpu->DS : nullptr, Low(&cells->OperandOfs), Low(cells->OpTemp));
        // Taken between the access and the marker store: PatchByte looks at the byte just before
        // this address, so nothing may be emitted in between.
        markerStore = EmitCursor;
        EmitMovMem32Imm32(Low(markerCell_), 1);
        EmitRet();
        cells->OperandSeg = &cpu->DS;
        return start;
    }
    // Returns true when the code after the access ran. The marker is cleared before each entry, so
    // a 1 left by an earlier run of the same code cannot count as success.
    bool Run(uint8_t* code, uint32_t offset) {
        cells->OperandOfs = offset;
        *markerCell_ = 0;
        x86_enter(code);
        return *markerCell_ == 1;
    }
    // The last byte of the access: 90h (NOP) as emitted, C3h (RET) once the call tail has faulted.
    // Valid only after Emit has set the address.
    uint8_t PatchByte() const { return markerStore[-1]; }

    void SetUp() override {
        X86Memory::SetUp();
        // Allocated on first use and then kept in a static pointer for the later tests. The
        // emitted store holds the cell's address in 32 bits, hence the arena.
        if (markerCell_ == nullptr) markerCell_ = static_cast<uint32_t*>(ArenaAllocate(4, 4));
    }

    static inline uint32_t* markerCell_ = nullptr;
};

// ---- Reads and dword writes with a fast path -------------------------------------------------

struct tFastCase {
    tForm form;
    bool segGiven;
};

std::ostream& operator<<(std::ostream& out, const tFastCase& c) {
    return out << c.form.name << (c.segGiven ? "Seg" : "OperandSeg");
}

class FastPaths : public EmittedAccess, public ::testing::WithParamInterface<tFastCase> {
protected:
    // The low bytes of OpTemp that the form covers, zero-extended; what a narrow read leaves in
    // the higher bytes is not looked at.
    uint32_t Value() const {
        uint32_t v = 0;
        std::memcpy(&v, cells->OpTemp, GetParam().form.width);
        return v;
    }
    // Prepares the source of the access: OpTemp for a write, RAM for a read. For a read OpTemp is
    // zeroed as well, so the value of the previous access cannot pass for the new one. RAM gets
    // four bytes whatever the width, which is why expectations are masked.
    void Put(uint32_t offset, uint32_t value) {
        if (GetParam().form.write) {
            cells->OpTemp[0] = value;
        } else {
            std::memcpy(Ram() + offset, &value, 4);
            cells->OpTemp[0] = 0;
        }
    }
    uint32_t Stored(uint32_t offset) const {
        uint32_t v = 0;
        std::memcpy(&v, Ram() + offset, GetParam().form.width);
        return v;
    }
    // Looks at the destination of the access, the opposite side from the one Put filled.
    uint32_t Got(uint32_t offset) const { return GetParam().form.write ? Stored(offset) : Value(); }
    uint32_t Mask() const {
        // Four bytes are handled apart because shifting a 32-bit value by 32 is undefined; a width
        // of 2 gives (1 << 16) - 1 = FFFFh.
        return GetParam().form.width == 4 ? 0xFFFFFFFFu : (1u << (8 * GetParam().form.width)) - 1;
    }
};

TEST_P(FastPaths, TheFirstAccessFillsAndTheNextIsServedInline) {
    const tForm& form = GetParam().form;
    uint8_t* code = Emit(form.emit, GetParam().segGiven);
    Put(0x1234, 0x89ABCDEF);
    ASSERT_TRUE(Run(code, 0x1234));
    EXPECT_EQ(Got(0x1234), 0x89ABCDEFu & Mask());
    // The routine filled the entry; from now on the inline path serves the KB.
    cpu->DS.UpperBound = 0;
    // 1300h lies in the same KB as 1234h (1000h to 13FFh). With the limit now 0 the routine would
    // refuse it, so success proves the inline path.
    Put(0x1300, 0x01020304);
    EXPECT_TRUE(Run(code, 0x1300));
    EXPECT_EQ(Pending(), kNone);
    EXPECT_EQ(Got(0x1300), 0x01020304u & Mask());
    // The last offset that fits in the KB is inline; one more needs the routine.
    const uint32_t last = 0x1400 - form.width;
    // For a dword this is 1400h - 4 = 13FCh, whose last byte is 13FFh; for a byte it is 13FFh
    // itself.
    Put(last, 0x55667788);
    EXPECT_TRUE(Run(code, last));
    EXPECT_EQ(Got(last), 0x55667788u & Mask());
    // A byte cannot straddle two KBs. A dword at 13FDh would end at 1400h, so the inline path must
    // hand it to the routine, which then sees the limit of 0.
    if (form.width > 1) {
        EXPECT_FALSE(Run(code, last + 1)) << "crosses the KB: the call tail";
        EXPECT_EQ(Pending(), kGP);
        EXPECT_EQ(PatchByte(), 0xC3);
    }
}

TEST_P(FastPaths, ASegmentWithoutASlotAlwaysTakesTheCallTail) {
    cpu->DS.Slot = 0;
    uint8_t* code = Emit(GetParam().form.emit, GetParam().segGiven);
    Put(0x200, 0x11223344);
    ASSERT_TRUE(Run(code, 0x200));
    EXPECT_EQ(Got(0x200), 0x11223344u & Mask());
    EXPECT_EQ(PatchByte(), 0x90);
    // Same code and same offset as the run that just succeeded: a cache hit would succeed again,
    // so the fault shows that the routine is called both times.
    cpu->DS.UpperBound = 0;
    EXPECT_FALSE(Run(code, 0x200));
    EXPECT_EQ(Pending(), kGP);
}

// Reads of three sizes and the dword writes, each with 16-bit and 32-bit offsets. Byte and word
// writes are absent because they have no inline path; a later test covers them.
const tForm kFastForms[] = {
    {"ReadByte16", 1, false, &Xlat86_EmitReadByte16},    {"ReadByte32", 1, false, &Xlat86_EmitReadByte32},
    {"ReadWord16", 2, false, &Xlat86_EmitReadWord16},    {"ReadWord32", 2, false, &Xlat86_EmitReadWord32},
    {"ReadDword16", 4, false, &Xlat86_EmitReadDword16},  {"ReadDword32", 4, false, &Xlat86_EmitReadDword32},
    {"WriteDword16", 4, true, &Xlat86_EmitWriteDword16}, {"WriteDword32", 4, true, &Xlat86_EmitWriteDword32},
};

// Crosses the 8 forms with both ways of giving the segment, 16 cases in all.
std::vector<tFastCase> FastCases() {
    std::vector<tFastCase> cases;
    for (const tForm& form : kFastForms)
        for (bool segGiven : {true, false}) cases.push_back({form, segGiven});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Forms, FastPaths, ::testing::ValuesIn(FastCases()),
                         [](const ::testing::TestParamInfo<tFastCase>& param) {
                             // The suffix keeps the two cases of one form apart, as googletest
                             // needs unique names: ReadByte16Seg and ReadByte16OperandSeg.
                             return std::string(param.param.form.name) +
                                    (param.param.segGiven ? "Seg" : "OperandSeg");
                         });

TEST_F(EmittedAccess, SixteenBitFormsTakeTheLowWordOfTheOffsetCell) {
    for (tEmitter emit : {&Xlat86_EmitReadByte16, &Xlat86_EmitReadWord16, &Xlat86_EmitReadDword16}) {
        uint8_t* code = Emit(emit, true);
        cells->OpTemp[0] = 0;
        Ram()[0x456] = 0xD0;
        // The upper half of the cell is to be ignored: FFFF0456h must read the byte at 0456h.
        ASSERT_TRUE(Run(code, 0xFFFF0456));
        EXPECT_EQ(cells->OpTemp[0] & 0xFF, 0xD0u);
    }
    uint8_t* code = Emit(&Xlat86_EmitWriteDword16, false);
    cells->OpTemp[0] = 0xA0B0C0D0;
    ASSERT_TRUE(Run(code, 0xFFFF0460));
    // The top byte of the little-endian dword stored at 0460h.
    EXPECT_EQ(Ram()[0x463], 0xA0);
}

// ---- Faults end the run at the access --------------------------------------------------------

TEST_F(EmittedAccess, AFaultingReadMakesItsNopRetAndLeavesThePendingFaultAtTheInstruction) {
    cpu->DS.Flags = dfPresent | dfCode; // execute-only: not readable
    // EIP already stands behind the 3-byte instruction; the fault must take it back to 0103h - 3 =
    // 0100h.
    cpu->EIP = 0x0103;
    cells->InstrInfo = 3;
    uint8_t* code = Emit(&Xlat86_EmitReadDword32, true);
    EXPECT_EQ(PatchByte(), 0x90);
    EXPECT_FALSE(Run(code, 0x10)) << "nothing after the access ran";
    EXPECT_EQ(PatchByte(), 0xC3);
    EXPECT_EQ(Pending(), kGP);
    EXPECT_EQ(cpu->EIP, 0x0100u);
}

TEST_F(EmittedAccess, ReadForUpdateNeedsAWritableSegment) {
    uint8_t* code = Emit(&Xlat86_EmitReadWordForUpdate, true);
    Ram()[0x30] = 0x34, Ram()[0x31] = 0x12;
    ASSERT_TRUE(Run(code, 0x30));
    EXPECT_EQ(cells->OpTemp[0] & 0xFFFF, 0x1234u);
    // The offset has just been read successfully, yet the second run must fault, so the right to
    // write is checked again and not remembered from the first run.
    cpu->DS.Flags &= ~dfWritable;
    EXPECT_FALSE(Run(code, 0x30));
    EXPECT_EQ(Pending(), kGP);
}

TEST_F(EmittedAccess, ByteAndWordWritesGoThroughTheirRoutines) {
    uint8_t* code = Emit(&Xlat86_EmitWriteWord16, false);
    // The upper half is set so that a write wider than a word would show as a nonzero byte at 43h.
    cells->OpTemp[0] = 0xFFFFBEEF;
    ASSERT_TRUE(Run(code, 0x41));
    EXPECT_EQ(Ram()[0x41], 0xEF);
    EXPECT_EQ(Ram()[0x42], 0xBE);
    EXPECT_EQ(Ram()[0x43], 0x00) << "only the word";
    code = Emit(&Xlat86_EmitWriteByte32, true);
    // OpTemp still holds FFFFBEEFh, so the byte form stores its lowest byte, EFh, and leaves 51h
    // alone.
    ASSERT_TRUE(Run(code, 0x50));
    EXPECT_EQ(Ram()[0x50], 0xEF);
    EXPECT_EQ(Ram()[0x51], 0x00);
}

// ---- Wide operands ---------------------------------------------------------------------------

TEST_F(EmittedAccess, WideOperandsMoveBetweenTheOperandAndOpTemp) {
    uint8_t* start = BeginCode();
    Xlat86_EmitRead10Bytes();
    Xlat86_EmitWriteQword();
    EmitRet();
    // Ten bytes go to OpTemp, then the first eight go back to where they came from. There is no
    // marker here; the pending fault alone tells how the run ended.
    for (uint8_t i = 0; i < 10; ++i) Ram()[0x600 + i] = static_cast<uint8_t>(0xB0 + i);
    cells->OperandSeg = &cpu->DS;
    cells->OperandOfs = 0x600;
    std::memset(cells->OpTemp, 0, sizeof cells->OpTemp);
    x86_enter(start);
    const auto* temp = reinterpret_cast<const uint8_t*>(cells->OpTemp);
    for (uint8_t i = 0; i < 10; ++i) EXPECT_EQ(temp[i], 0xB0 + i) << int{i};
    EXPECT_EQ(Pending(), kNone);

    start = BeginCode();
    Xlat86_EmitRead6Bytes();
    EmitRet();
    // Six bytes from FFFBh would end at 10000h, one past the limit.
    cells->OperandOfs = 0xFFFB; // highest - 4
    x86_enter(start);
    EXPECT_EQ(Pending(), kGP);
}

// ---- RAM and code under the fast paths -------------------------------------------------------

TEST_F(EmittedAccess, RamMovedByAResizeIsWhatTheInlinePathReadsNext) {
    uint8_t* code = Emit(&Xlat86_EmitReadDword32, true);
    Ram()[0x700] = 0x11;
    ASSERT_TRUE(Run(code, 0x700));
    memory.SetSize(256 * 1024); // a new block; the old one is freed
    Ram()[0x700] = 0x22;
    // 11h here would mean the read still went to the old block. This run may take either path; the
    // one after the limit is cut can only be inline.
    ASSERT_TRUE(Run(code, 0x700));
    EXPECT_EQ(cells->OpTemp[0], 0x22u);
    cpu->DS.UpperBound = 0; // the inline path from here on
    Ram()[0x704] = 0x33;
    ASSERT_TRUE(Run(code, 0x704));
    EXPECT_EQ(Pending(), kNone);
    EXPECT_EQ(cells->OpTemp[0], 0x33u);
}

TEST_F(EmittedAccess, ADwordWriteIntoAKBThatGainsCodeLeavesTheInlinePath) {
    uint8_t* code = Emit(&Xlat86_EmitWriteDword32, true);
    cells->OpTemp[0] = 0x90909090;
    // Fills the write entry for this KB. If that entry outlived the arrival of code, the later
    // writes would go inline and leave the translation standing.
    ASSERT_TRUE(Run(code, 0x2000));
    // Translating code at 2000h selects a cache page for its KB.
    CodeCache_SizeKBMap(cpu->RAMSize);
    CodeCache_SelectPage(0x2000, false);
    tCPU_CacheEntry* head = CodeCache_EntryAt(0x2000);
    ASSERT_NE(head, nullptr);
    // Gives the entry a code address it can lose, so that the two writes below can be told apart:
    // equal bytes keep it, changed bytes replace it with the written stub.
    head->Code = CodeCache_Page(1)->HostBase;
    cells->OpTemp[0] = 0x90909090;
    ASSERT_TRUE(Run(code, 0x2000));
    EXPECT_EQ(head->Code, CodeCache_Page(1)->HostBase) << "the same dword keeps the translation";
    cells->OpTemp[0] = 0xCCCCCCCC;
    ASSERT_TRUE(Run(code, 0x2000));
    EXPECT_EQ(Ram()[0x2000], 0xCC);
    EXPECT_EQ(head->Code, reinterpret_cast<const void*>(&CodeCache_WrittenStub));
}

} // namespace
