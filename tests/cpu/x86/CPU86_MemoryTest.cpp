// Guest data accesses as the run-time helpers make them: rights, limits and
// alignment, splits across KBs, handler pages, the FPU bracket around the
// callbacks, writes into KBs of translated code, and the fast page caches.
// Memory is the machine's physical memory, with handlers installed through it.
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Privilege.h"
#include "cpu/x86/CPU86_WideMemory.h"
#include "support/X86MemoryFixture.h"

#include <cmath>
#include <cstring>
#include <functional>

using namespace velmoran;
using namespace velmoran::x86;
using velmoran::test::X86Memory;
using velmoran::test::X86PageHandler;

namespace {

// Pending() gives this value when nothing is pending. The others are the x86 vectors for stack,
// general-protection and alignment faults.
constexpr int32_t kNone = -1;
constexpr int32_t kSS = 12;
constexpr int32_t kGP = 13;
constexpr int32_t kAC = 17;

// One read of Width bytes through the member of that width.
bool ReadN(unsigned width, tCPU86SegReg& seg, uint32_t offset, uint8_t* out) {
    // Any width not listed reads ten bytes. There is no 16-byte read, so callers must not ask for
    // one.
    switch (width) {
    case 1: return CPU86_ReadByte(&seg, offset, out);
    case 2: return CPU86_ReadWord(&seg, offset, reinterpret_cast<uint16_t*>(out));
    case 4: return CPU86_ReadDword(&seg, offset, reinterpret_cast<uint32_t*>(out));
    case 6: return CPU86_Read6Bytes(&seg, offset, out);
    case 8: return CPU86_ReadQword(&seg, offset, out);
    default: return CPU86_Read10Bytes(&seg, offset, out);
    }
}

bool WriteN(unsigned width, tCPU86SegReg& seg, uint32_t offset, uint8_t* in) {
    uint32_t value = 0;
    // Byte, word and dword writes take their value in a register-sized argument, wider ones take
    // the buffer. Copying at most the width leaves the upper bits zero: for width 2 the bytes 01h
    // 02h give 0201h.
    std::memcpy(&value, in, width < 4 ? width : 4);
    switch (width) {
    case 1: return CPU86_WriteByte(&seg, offset, value);
    case 2: return CPU86_WriteWord(&seg, offset, value);
    case 4: return CPU86_WriteDword(&seg, offset, value);
    case 6: return CPU86_Write6Bytes(&seg, offset, in);
    case 8: return CPU86_WriteQword(&seg, offset, in);
    case 10: return CPU86_Write10Bytes(&seg, offset, in);
    default: return CPU86_Write16Bytes(&seg, offset, in);
    }
}

// ---- Rights, limits and alignment ------------------------------------------------------------

enum class tSeg { DS, SS };
// Update stands for the read half of a read-modify-write, which demands the right to write as
// well.
enum class tOp { Read, Write, Update };

// One access and its expected outcome. The bounds are the lowest and highest valid offsets of the
// segment, and a vector of -1 means that the access must succeed.
struct tCheckCase {
    const char* name;
    bool i8086;
    tSeg seg;
    uint32_t flags; // 0: the reset flags
    uint32_t lower, upper;
    tOp op;
    unsigned width;
    uint32_t offset;
    bool alignCheck;
    int32_t vector;
};

std::ostream& operator<<(std::ostream& out, const tCheckCase& c) { return out << c.name; }

// An execute-only segment is a code segment without the readable flag; a read-only one is data
// without the writable flag.
constexpr uint32_t kData = dfPresent | dfData | dfReadable | dfWritable;
constexpr uint32_t kReadOnly = dfPresent | dfData | dfReadable;
constexpr uint32_t kExecOnly = dfPresent | dfCode;

class SegmentChecks : public X86Memory, public ::testing::WithParamInterface<tCheckCase> {};

// A hook in place of the page walk counts its calls. A failed check must leave the count at zero,
// a successful access must raise it.
TEST_P(SegmentChecks, RaiseTheirFaultBeforeAnyTranslation) {
    const tCheckCase& c = GetParam();
    if (c.i8086) Import(&CPU86_CreateI8086);
    // Bound after Import, because Import sets up the core that the row asks for.
    tCPU86SegReg& seg = c.seg == tSeg::SS ? cpu->SS : cpu->DS;
    if (c.flags != 0) seg.Flags = c.flags;
    seg.LowerBound = c.lower;
    seg.UpperBound = c.upper;
    CPU86_AlignCheckOn = cpuTruth(c.alignCheck);
    // Paging "on" with an identity walk that counts: checks fail before it.
    int walks = 0;
    // The hook is a plain function pointer, so its lambda cannot capture; it reaches the local
    // count through this static pointer, which has to be aimed anew for every row.
    static int* counter = nullptr;
    counter = &walks;
    CPU86_PageTranslate = [](uint32_t&, tCPU86Walk) {
        ++*counter;
        return true;
    };
    CPU86_PagingOn = kCpuTrue;
    uint8_t buffer[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    bool ok = false;
    if (c.op == tOp::Read) ok = ReadN(c.width, seg, c.offset, buffer);
    if (c.op == tOp::Write) ok = WriteN(c.width, seg, c.offset, buffer);
    if (c.op == tOp::Update) {
        // The result of these calls is not used; success is read from the pending fault instead,
        // which is why ok is set after all three.
        if (c.width == 1) CPU86_ReadByteForUpdate(&seg, c.offset, buffer, nullptr);
        if (c.width == 2)
            CPU86_ReadWordForUpdate(&seg, c.offset, reinterpret_cast<uint16_t*>(buffer), nullptr);
        if (c.width == 4)
            CPU86_ReadDwordForUpdate(&seg, c.offset, reinterpret_cast<uint32_t*>(buffer), nullptr);
        ok = Pending() == kNone;
    }
    EXPECT_EQ(Pending(), c.vector);
    EXPECT_EQ(ok, c.vector == kNone);
    if (c.vector != kNone) {
        EXPECT_EQ(walks, 0) << "no translation after a failed check";
    } else {
        // Shows that the hook is really on the path; without this the zero expected for failing
        // rows would prove nothing.
        EXPECT_GT(walks, 0);
    }
}

// Rows test both sides of a boundary: with limit FFFFh a word passes at FFFEh and faults at FFFFh.
// A dword at FFFFFFFDh needs offset 100000000h, which wraps to 0 in 32 bits. With limit 2 and
// width 4 the highest start would be 2 - 3, which underflows, so offset 0 must not be compared
// with it. A fault through SS gives the stack vector. Under the alignment check a qword at 104h
// fails, as 104h is not a multiple of 8, while ten bytes may start at an odd offset.
INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentChecks,
    ::testing::Values(
        tCheckCase{"ExecuteOnlyIsNotReadable", false, tSeg::DS, kExecOnly, 0, 0xFFFF, tOp::Read, 1, 0, false,
                   kGP},
        tCheckCase{"ReadOnlyIsNotWritable", false, tSeg::DS, kReadOnly, 0, 0xFFFF, tOp::Write, 2, 0, false,
                   kGP},
        tCheckCase{"ReadForUpdateNeedsWritable", false, tSeg::DS, kReadOnly, 0, 0xFFFF, tOp::Update, 4, 0,
                   false, kGP},
        tCheckCase{"ReadForUpdateOfWritableData", false, tSeg::DS, kData, 0, 0xFFFF, tOp::Update, 2, 0x10,
                   false, kNone},
        tCheckCase{"WordEndingAtTheLimit", false, tSeg::DS, 0, 0, 0xFFFF, tOp::Read, 2, 0xFFFE, false, kNone},
        tCheckCase{"WordPastTheLimit", false, tSeg::DS, 0, 0, 0xFFFF, tOp::Read, 2, 0xFFFF, false, kGP},
        tCheckCase{"WordPastTheStackLimit", false, tSeg::SS, 0, 0, 0xFFFF, tOp::Write, 2, 0xFFFF, false, kSS},
        tCheckCase{"ByteBelowExpandDownBounds", false, tSeg::DS, 0, 0x1000, 0xFFFF, tOp::Read, 1, 0xFFF,
                   false, kGP},
        tCheckCase{"ByteAtExpandDownLowest", false, tSeg::DS, 0, 0x1000, 0xFFFF, tOp::Read, 1, 0x1000, false,
                   kNone},
        tCheckCase{"StackBelowExpandDownBounds", false, tSeg::SS, 0, 0x1000, 0xFFFF, tOp::Read, 4, 0xFFE,
                   false, kSS},
        tCheckCase{"DwordAtTheTopOf4GB", false, tSeg::DS, 0, 0, 0xFFFFFFFF, tOp::Read, 4, 0xFFFFFFFC, false,
                   kNone},
        tCheckCase{"DwordWrappingPast4GB", false, tSeg::DS, 0, 0, 0xFFFFFFFF, tOp::Read, 4, 0xFFFFFFFD, false,
                   kGP},
        tCheckCase{"LimitBelowTheWidth", false, tSeg::DS, 0, 0, 2, tOp::Read, 4, 0, false, kGP},
        // The 8086 wraps within the segment (the next test shows where the
        // bytes go).
        tCheckCase{"I8086WordAtFFFF", true, tSeg::DS, 0, 0, 0xFFFF, tOp::Read, 2, 0xFFFF, false, kNone},
        tCheckCase{"I8086StackWordAtFFFF", true, tSeg::SS, 0, 0, 0xFFFF, tOp::Read, 2, 0xFFFF, false, kNone},
        tCheckCase{"I8086Offset10000IsOffset0", true, tSeg::DS, 0, 0, 0xFFFF, tOp::Read, 2, 0x10000, false,
                   kNone},
        tCheckCase{"SixBytesAtHighestMinus5", false, tSeg::DS, 0, 0, 0xFFFF, tOp::Read, 6, 0xFFFA, false,
                   kNone},
        tCheckCase{"SixBytesAtHighestMinus4", false, tSeg::DS, 0, 0, 0xFFFF, tOp::Read, 6, 0xFFFB, false,
                   kGP},
        tCheckCase{"SixStackBytesAtHighestMinus4", false, tSeg::SS, 0, 0, 0xFFFF, tOp::Write, 6, 0xFFFB,
                   false, kSS},
        tCheckCase{"SixteenBytesPastTheLimit", false, tSeg::DS, 0, 0, 0xFFFF, tOp::Write, 16, 0xFFF1, false,
                   kGP},
        tCheckCase{"OddWordWithAlignmentCheck", false, tSeg::DS, 0, 0, 0xFFFF, tOp::Read, 2, 0x101, true,
                   kAC},
        tCheckCase{"OddByteWithAlignmentCheck", false, tSeg::DS, 0, 0, 0xFFFF, tOp::Read, 1, 0x101, true,
                   kNone},
        tCheckCase{"QwordAtFourWithAlignmentCheck", false, tSeg::DS, 0, 0, 0xFFFF, tOp::Write, 8, 0x104, true,
                   kAC},
        tCheckCase{"OddTenBytesWithAlignmentCheck", false, tSeg::DS, 0, 0, 0xFFFF, tOp::Read, 10, 0x101, true,
                   kNone},
        tCheckCase{"OddWordWithoutAlignmentCheck", false, tSeg::DS, 0, 0, 0xFFFF, tOp::Write, 2, 0x101, false,
                   kNone}),
    [](const ::testing::TestParamInfo<tCheckCase>& param) { return std::string(param.param.name); });

// The 8086's offsets wrap inside a data item as between instructions: the
// byte after FFFFh is offset 0 of the segment. From the 286 on the item faults.
TEST_F(X86Memory, DataPastOffsetFFFFWrapsToTheSegmentsStartOnThe8086Only) {
    for (const bool i8086 : {true, false}) {
        SCOPED_TRACE(i8086 ? "8086" : "286");
        // 256 KB of RAM, so that the segment at 20000h and the bytes just past its end at 30000h
        // are real memory and a missing wrap would show there.
        Import(i8086 ? &CPU86_CreateI8086 : &CPU86_CreateI286, 0x40000);
        constexpr uint32_t kBase = 0x20000;
        cpu->DS.Base = kBase;
        cpu->DS.UpperBound = 0xFFFF;
        // Clears the 64 KB segment and four bytes on either side: 10008h bytes from 1FFFCh.
        std::memset(Ram() + kBase - 4, 0, 0x10008);
        Ram()[kBase + 0xFFFF] = 0x34, Ram()[kBase] = 0x12, Ram()[kBase + 1] = 0x56;
        uint16_t word = 0;
        uint32_t dword = 0;
        // On the 286 both directions fault. The byte at FFFFh must still be 34h afterwards: a
        // refused write may not store its first half.
        if (!i8086) {
            EXPECT_FALSE(CPU86_ReadWord(&cpu->DS, 0xFFFF, &word));
            EXPECT_EQ(Pending(), kGP);
            ClearPending();
            EXPECT_FALSE(CPU86_WriteWord(&cpu->DS, 0xFFFF, 0xBEEF));
            EXPECT_EQ(Pending(), kGP);
            ClearPending();
            EXPECT_EQ(Ram()[kBase + 0xFFFF], 0x34);
            continue;
        }
        EXPECT_TRUE(CPU86_ReadWord(&cpu->DS, 0xFFFF, &word));
        // The low byte 34h comes from FFFFh, the high byte 12h from offset 0.
        EXPECT_EQ(word, 0x1234);
        EXPECT_TRUE(CPU86_ReadDword(&cpu->DS, 0xFFFE, &dword));
        EXPECT_EQ(dword, 0x56123400u) << "bytes FFFEh, FFFFh, 0 and 1";
        EXPECT_TRUE(CPU86_WriteWord(&cpu->DS, 0xFFFF, 0xBEEF));
        EXPECT_EQ(Ram()[kBase + 0xFFFF], 0xEF);
        EXPECT_EQ(Ram()[kBase], 0xBE);
        // Linear 30000h is where the high byte BEh would land if the offset ran on without
        // wrapping.
        EXPECT_EQ(Ram()[kBase + 0x10000], 0) << "not past the segment";
        EXPECT_EQ(Pending(), kNone);
    }
}

TEST_F(X86Memory, AlignmentIsCheckedOnTheOffsetNotTheLinearAddress) {
    cpu->DS.Base = 0x2001;
    // Without a slot no fast entry can answer for this segment, so both reads go through the
    // alignment check.
    cpu->DS.Slot = 0;
    CPU86_AlignCheckOn = kCpuTrue;
    uint16_t value = 0;
    EXPECT_FALSE(CPU86_ReadWord(&cpu->DS, 0x101, &value)) << "linear 2102h is even";
    EXPECT_EQ(Pending(), kAC);
    ClearPending();
    EXPECT_TRUE(CPU86_ReadWord(&cpu->DS, 0x100, &value)) << "linear 2101h is odd";
}

TEST_F(X86Memory, FaultsCarryNoErrorCodeInRealModeAndZeroInProtectedMode) {
    cpu->DS.UpperBound = 0xFF;
    uint8_t value = 0;
    CPU86_ReadByte(&cpu->DS, 0x100, &value);
    // The cell is unsigned; read as signed, -1 marks a fault that pushes no error code. In
    // protected mode the same fault carries the error code 0.
    EXPECT_EQ(static_cast<int32_t>(cells->PendingError), -1);
    ClearPending();
    cpu->Mode = cmProtected;
    CPU86_ReadByte(&cpu->DS, 0x100, &value);
    EXPECT_EQ(cells->PendingError, 0u);
}

TEST_F(X86Memory, AFaultRollsEipBackToTheInstructionStart) {
    cpu->EIP = 0x1234;
    cells->InstrInfo = 3; // a 3-byte instruction with a 16-bit EIP
    cpu->DS.UpperBound = 0xFF;
    uint32_t value = 0;
    EXPECT_FALSE(CPU86_ReadDword(&cpu->DS, 0x100, &value));
    // 1234h - 3 = 1231h, the first byte of the instruction.
    EXPECT_EQ(cpu->EIP, 0x1231u);
    // The running block must not go on after a fault; a write into the executing run leaves the
    // same value here.
    EXPECT_EQ(cells->CurIndex, kForceLookup);
}

// ---- Values, splits and handler pages --------------------------------------------------------

TEST_F(X86Memory, EveryWidthReadsAndWritesLittleEndianThroughTheSegmentBase) {
    cpu->DS.Base = 0x1000;
    for (unsigned width : {1u, 2u, 4u, 6u, 8u, 10u, 16u}) {
        uint8_t in[16], out[16] = {};
        // The pattern starts at 40h + width, so bytes left by another width do not match: width 2
        // writes 42h 43h, width 4 starts with 44h.
        for (unsigned i = 0; i < 16; ++i) in[i] = static_cast<uint8_t>(0x40 + width + i);
        ASSERT_TRUE(WriteN(width, cpu->DS, 0x20, in)) << width;
        for (unsigned i = 0; i < width; ++i) EXPECT_EQ(Ram()[0x1020 + i], in[i]) << width << " byte " << i;
        EXPECT_EQ(Ram()[0x1020 + width], width == 16 ? 0 : Ram()[0x1020 + width]);
        if (width == 16) continue; // no 16-byte read
        ASSERT_TRUE(ReadN(width, cpu->DS, 0x20, out)) << width;
        EXPECT_EQ(0, std::memcmp(in, out, width)) << width;
        // Clears 1000h to 103Fh, which covers the item at 1020h, so the next width starts from
        // zeros.
        std::memset(Ram() + 0x1000, 0, 64);
    }
}

TEST_F(X86Memory, AWordAcrossKBsReachesEachBytesOwnPage) {
    X86PageHandler handler;
    handler.value = 0x77;
    // Pages of the physical memory are 1 KB here, so page 1 begins at 400h, right behind the
    // word's first byte at 3FFh.
    memory.SetPageReader(1, handler.reader());
    memory.SetPageWriter(1, handler.writer());
    Ram()[0x3FF] = 0x11;
    uint16_t word = 0;
    ASSERT_TRUE(CPU86_ReadWord(&cpu->DS, 0x3FF, &word));
    // The low byte 11h is RAM at 3FFh, the high byte 77h the handler's answer for 400h.
    EXPECT_EQ(word, 0x7711);
    EXPECT_EQ(handler.reads, std::vector<uint32_t>{0x400}) << "one byte through the handler";
    ASSERT_TRUE(CPU86_WriteWord(&cpu->DS, 0x3FF, 0xBEEF));
    EXPECT_EQ(Ram()[0x3FF], 0xEF);
    ASSERT_EQ(handler.writes.size(), 1u);
    // BEEFh splits the same way: EFh goes to RAM, BEh to the handler at 400h.
    EXPECT_EQ(handler.writes[0], std::make_pair(0x400u, uint8_t{0xBE}));
}

TEST_F(X86Memory, APageHandlerThatDeclinesLeavesTheBytesToRam) {
    X86PageHandler handler;
    // The handler records the call but does not take the byte, so the access has to fall back to
    // RAM for it.
    handler.answers = false;
    memory.SetPageReader(2, handler.reader());
    memory.SetPageWriter(2, handler.writer());
    const uint8_t bytes[] = {0x10, 0x20, 0x30, 0x40};
    std::memcpy(Ram() + 0x804, bytes, 4);
    uint32_t dword = 0;
    ASSERT_TRUE(CPU86_ReadDword(&cpu->DS, 0x804, &dword));
    EXPECT_EQ(dword, 0x40302010u);
    // The dword is offered byte by byte, so a handler may decline some addresses of one item and
    // answer others.
    EXPECT_EQ(handler.reads, (std::vector<uint32_t>{0x804, 0x805, 0x806, 0x807}));
    ASSERT_TRUE(CPU86_WriteDword(&cpu->DS, 0x808, 0xCAFEF00D));
    EXPECT_EQ(handler.writes.size(), 4u);
    uint32_t stored = 0;
    std::memcpy(&stored, Ram() + 0x808, 4);
    EXPECT_EQ(stored, 0xCAFEF00Du);
}

TEST_F(X86Memory, AnsweringHandlersTakeTheBytesInAscendingOrder) {
    X86PageHandler handler;
    memory.SetPageReader(3, handler.reader());
    memory.SetPageWriter(3, handler.writer());
    uint8_t buffer[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_TRUE(CPU86_Write10Bytes(&cpu->DS, 0xC00, buffer));
    ASSERT_EQ(handler.writes.size(), 10u);
    for (uint8_t i = 0; i < 10; ++i) EXPECT_EQ(handler.writes[i], std::make_pair(0xC00u + i, i));
    EXPECT_EQ(Ram()[0xC00], 0) << "the handler took the bytes";
    ASSERT_TRUE(CPU86_Read10Bytes(&cpu->DS, 0xC00, buffer));
    // A5h is what the handler answers when a test sets no value. It differs from the bytes
    // written, so the data did not come from RAM or from the old buffer.
    for (uint8_t b : buffer) EXPECT_EQ(b, 0xA5);
}

TEST_F(X86Memory, AByteBeyondRamComesFromTheCallbackAndFillsNoFastCache) {
    // 32 KB of RAM end at 7FFFh, so 9000h lies outside.
    Import(&CPU86_CreateI386, 32 * 1024);
    X86PageHandler external;
    external.value = 0x5A;
    // The reader installed under this page number is the one asked for addresses beyond RAM.
    memory.SetPageReader(0xFFFFFFFF, external.reader());
    uint8_t value = 0;
    ASSERT_TRUE(CPU86_ReadByte(&cpu->DS, 0x9000, &value));
    EXPECT_EQ(value, 0x5A);
    // A filled entry would let the next read go straight to memory and skip the callback.
    for (const tCPU86FastEntry& entry : CPU86_FastCaches->ReadByte) EXPECT_EQ(entry.Tag, kFastTagEmpty);
}

TEST_F(X86Memory, AWordAtTheLastByteOfAKBIsTranslatedTwiceAndNeverCached) {
    // Static because the hook cannot capture; cleared first, since a static outlives a single run
    // of the test.
    static std::vector<uint32_t> walked;
    walked.clear();
    CPU86_PageTranslate = [](uint32_t& addr, tCPU86Walk) {
        walked.push_back(addr);
        return true;
    };
    CPU86_PagingOn = kCpuTrue;
    Ram()[0x7FF] = 0x34, Ram()[0x800] = 0x12;
    uint16_t word = 0;
    // The read is repeated on purpose: had the first one filled a fast entry, the second would add
    // no walks and the list would hold two addresses instead of four.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(CPU86_ReadWord(&cpu->DS, 0x7FF, &word));
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(walked, (std::vector<uint32_t>{0x7FF, 0x800, 0x7FF, 0x800}));
}

TEST_F(X86Memory, ASplitWriteTranslatesEveryByteBeforeWritingAny) {
    // The page at 1000h is not present: the walk raises and fails.
    static int walks = 0;
    walks = 0;
    CPU86_PageTranslate = [](uint32_t& addr, tCPU86Walk) {
        ++walks;
        // Fails for one 4 KB page and raises the fault itself, as a page walk does; the caller
        // only passes the failure on.
        if (addr >= 0x1000 && addr < 0x2000) {
            CPU86_RaiseGP(0);
            return false;
        }
        return true;
    };
    CPU86_PagingOn = kCpuTrue;
    // The bytes are FFEh, FFFh, 1000h and 1001h. The first two translate, the third fails, and by
    // then nothing may have been stored.
    EXPECT_FALSE(CPU86_WriteDword(&cpu->DS, 0xFFE, 0xFFFFFFFF));
    EXPECT_EQ(Ram()[0xFFE], 0) << "the first page is left as it was";
    EXPECT_EQ(Ram()[0xFFF], 0);
    ClearPending();
    walks = 0;
    uint8_t block[16];
    std::memset(block, 0xEE, 16);
    EXPECT_FALSE(CPU86_Write16Bytes(&cpu->DS, 0xFF8, block));
    // FF8h to FFFh are eight good translations, the ninth byte at 1000h fails.
    EXPECT_EQ(walks, 9) << "stops at the first failing byte";
    EXPECT_EQ(Ram()[0xFF8], 0);
    ClearPending();
    walks = 0;
    EXPECT_TRUE(CPU86_Write16Bytes(&cpu->DS, 0x3F8, block)) << "across a KB inside one page";
    // One walk for the first byte and one for each of the other 15; the split at 400h makes the
    // write translate byte by byte although the page stays the same.
    EXPECT_EQ(walks, 16) << "15 further translations";
    EXPECT_EQ(Ram()[0x407], 0xEE);
}

// ---- The host FPU bracket --------------------------------------------------------------------

struct X87User {
    bool read(uint32_t, uint8_t& value) {
        // A callback free to use the x87 as it likes.
        asm volatile("fninit\n\tfld1\n\tfld1\n\tfaddp" ::: "memory");
        value = 0x42;
        return true;
    }
};

TEST_F(X86Memory, ACallbackThatUsesTheX87LeavesTheLoadedGuestStateIntact) {
    X87User user;
    memory.SetPageReader(4, tPhisMemoryReader::bind<&X87User::read>(&user));
    // The guest FPU is in the host FPU, holding pi, and the run uses it.
    asm volatile("frstor %0\n\tfldpi" : : "m"(cpu->FPUImage) : "memory");
    // Both flags together tell the memory helpers that the host FPU holds live guest state, which
    // they must put aside around a callback.
    cells->FpuLoaded = kCpuTrue;
    cells->FpuInUse = kCpuTrue;
    uint16_t word = 0;
    ASSERT_TRUE(CPU86_ReadWord(&cpu->DS, 0x1000, &word));
    double top = 0;
    asm volatile("fstpl %0" : "=m"(top) : : "memory");
    // Cleared once the top of the stack has been taken, and before the host FPU is reset, so that
    // nothing later treats its contents as the guest's.
    cells->FpuLoaded = cells->FpuInUse = 0;
    asm volatile("fninit" ::: "memory");
    EXPECT_EQ(word, 0x4242);
    EXPECT_DOUBLE_EQ(top, M_PI);
}

// ---- Writes into KBs of translated code ------------------------------------------------------

class TranslatedCode : public X86Memory {
protected:
    // A run of 4 guest bytes at 2000h, translated into page 0's code.
    tCPU_CacheEntry* head = nullptr;
    const void* code = nullptr;

    void SetUp() override {
        X86Memory::SetUp();
        // The KB map has to be sized to the RAM before BindRun selects a page for the KB at 2000h.
        CodeCache_SizeKBMap(cpu->RAMSize);
        BindRun();
        const uint8_t bytes[] = {0x90, 0x90, 0x40, 0x41};
        std::memcpy(Ram() + 0x2000, bytes, 4);
    }
    // Builds by hand what a translation leaves behind: four entries sharing one head, of which
    // only the first has host code. Tests call it again after something has dropped the
    // translations.
    void BindRun() {
        CodeCache_SelectPage(0x2000, false);
        head = CodeCache_EntryAt(0x2000);
        ASSERT_NE(head, nullptr);
        code = CodeCache_Page(0)->HostBase;
        for (uint32_t i = 0; i < 4; ++i) {
            head[i].Head = head;
            // The bytes inside the run are no entry points of their own; entering at one of them
            // leads to the translate stub.
            head[i].Code = i == 0 ? code : Stub();
        }
        head->Length = 4;
        // No run is executing by default; a test that wants a write to hit the running block sets
        // this to the head.
        cells->CurEntry = nullptr;
        cells->CurIndex = 0;
    }
    static const void* Stub() { return reinterpret_cast<const void*>(&CodeCache_TranslateStub); }
    static const void* Written() { return reinterpret_cast<const void*>(&CodeCache_WrittenStub); }
};

TEST_F(TranslatedCode, TheKBIsMarkedAndAnEqualDwordKeepsTheTranslation) {
    EXPECT_EQ(cpu->PageFlags[0x2000 >> 10] & 0xAA, 0x82);
    // In memory this is 90h 90h 40h 41h, exactly what SetUp stored, so the write changes nothing.
    ASSERT_TRUE(CPU86_WriteDword(&cpu->DS, 0x2000, 0x41409090));
    EXPECT_EQ(head->Code, code);
    uint8_t same[8];
    // The qword reaches four bytes past the run; copying them from RAM keeps these unchanged too.
    std::memcpy(same, Ram() + 0x2000, 8);
    ASSERT_TRUE(CPU86_WriteQword(&cpu->DS, 0x2000, same));
    EXPECT_EQ(head->Code, code);
    for (const tCPU86FastEntry& entry : cells->FastWriteDword)
        EXPECT_EQ(entry.Tag, kFastTagEmpty) << "a KB of code is never a fast write target";
}

TEST_F(TranslatedCode, ADifferentWordDropsBothBytesAndEndsTheRunningBlock) {
    cells->CurEntry = head; // the run is the one executing
    // Changes 2001h and 2002h, both inside the run, while its first byte at 2000h stays the same.
    // The head still loses its code, because the translation covered the changed bytes.
    ASSERT_TRUE(CPU86_WriteWord(&cpu->DS, 0x2001, 0x1234));
    EXPECT_EQ(Ram()[0x2001], 0x34);
    EXPECT_EQ(head->Code, Stub()) << "the run is translated again";
    EXPECT_EQ(head[1].Code, Written());
    EXPECT_EQ(head[2].Code, Written());
    // The byte at 2003h was not written, so its entry keeps the translate stub and does not get
    // the written one.
    EXPECT_EQ(head[3].Code, Stub());
    // The changed byte leaves the run and becomes its own head again.
    EXPECT_EQ(head[1].Head, &head[1]);
    EXPECT_EQ(cells->CurIndex, kForceLookup) << "the block ends after the current instruction";
}

TEST_F(TranslatedCode, HandlerAndSplitWritesDropWhatTheyChange) {
    X86PageHandler handler;
    handler.answers = false;
    memory.SetPageWriter(8, handler.writer()); // drops the translations
    // Installing the writer has dropped the run that SetUp bound, so there would be nothing left
    // for the write to invalidate.
    BindRun();
    ASSERT_TRUE(CPU86_WriteByte(&cpu->DS, 0x2003, 0x99));
    EXPECT_EQ(handler.writes.size(), 1u);
    // The handler was asked and declined, so the byte went to RAM by the slow path; the
    // translation has to be dropped there as well.
    EXPECT_EQ(Ram()[0x2003], 0x99);
    EXPECT_EQ(head[3].Code, Written());
    EXPECT_EQ(head->Code, Stub());
}

// ---- Fast page caches ------------------------------------------------------------------------

const tCPU86FastEntry& DsEntry(const tCPU86FastEntry* table, uint32_t offset) {
    // A table holds eight groups, one per KB of the offset modulo 8 KB, with eight segment slots
    // each; DS has slot 3. Offset 1100h is in KB 4, so its entry is 3 + 8 * 4 = 35. Offsets 8 KB
    // apart share an entry, and the tag tells them apart.
    return table[3 + 8 * ((offset >> 10) & 7)];
}

TEST_F(X86Memory, ADirectReadFillsItsSizesTableAndAHitSkipsTheChecks) {
    uint32_t value = 0;
    ASSERT_TRUE(CPU86_ReadDword(&cpu->DS, 0x1100, &value));
    // The tag is the start of the KB that holds 1100h, and with a zero base the frame is the same
    // address.
    EXPECT_EQ(DsEntry(CPU86_FastCaches->ReadDword, 0x1100).Tag, 0x1000u);
    EXPECT_EQ(DsEntry(CPU86_FastCaches->ReadDword, 0x1100).Frame, 0x1000u);
    // Each size has its own table, so a dword read says nothing about word reads of the same KB.
    EXPECT_EQ(DsEntry(CPU86_FastCaches->ReadWord, 0x1100).Tag, kFastTagEmpty);
    Ram()[0x1300] = 0x66;
    // 1300h is now beyond the limit but inside the cached KB, so the read can succeed only through
    // the entry.
    cpu->DS.UpperBound = 0x10FF; // a hit does not look
    ASSERT_TRUE(CPU86_ReadDword(&cpu->DS, 0x1300, &value));
    EXPECT_EQ(value, 0x66u);
    EXPECT_EQ(Pending(), kNone);
}

TEST_F(X86Memory, AWindowReachingPastTheLimitIsNeverFilled) {
    cpu->DS.UpperBound = 0x1FF;
    uint8_t byte = 0;
    ASSERT_TRUE(CPU86_ReadByte(&cpu->DS, 0x100, &byte));
    // The KB runs to 3FFh but the limit is 1FFh. Since a hit skips the limit check, caching this
    // KB would let the read at 300h below succeed.
    EXPECT_EQ(DsEntry(CPU86_FastCaches->ReadByte, 0x100).Tag, kFastTagEmpty);
    EXPECT_FALSE(CPU86_ReadByte(&cpu->DS, 0x300, &byte)) << "the rest of the KB is past the limit";
    EXPECT_EQ(Pending(), kGP);
}

TEST_F(X86Memory, DwordWritesFillTheWriteTableAndByteAndWordWritesDoNot) {
    ASSERT_TRUE(CPU86_WriteByte(&cpu->DS, 0x500, 1));
    // Tried before the dword write, while the table is still empty, so an entry found after these
    // two could only come from them.
    ASSERT_TRUE(CPU86_WriteWord(&cpu->DS, 0x500, 1));
    EXPECT_EQ(DsEntry(cells->FastWriteDword, 0x500).Tag, kFastTagEmpty);
    ASSERT_TRUE(CPU86_WriteDword(&cpu->DS, 0x500, 1));
    EXPECT_EQ(DsEntry(cells->FastWriteDword, 0x500).Tag, 0x400u);
    cpu->DS.Flags &= ~dfWritable; // a hit does not look
    // The last dword that fits in the KB at 400h, ending at 7FFh. One byte further leaves the fast
    // path, and the check then finds the segment no longer writable.
    ASSERT_TRUE(CPU86_WriteDword(&cpu->DS, 0x7FC, 0xA1B2C3D4));
    EXPECT_EQ(Ram()[0x7FF], 0xA1);
    EXPECT_FALSE(CPU86_WriteDword(&cpu->DS, 0x7FD, 0)) << "would cross the KB: the full scheme";
}

// An event that must empty the fast caches, with the fixture, the core and the memory it may act
// on.
struct tEmptier {
    const char* name;
    std::function<void(X86Memory&, tCPU86State&, tPhisMemory&)> act;
};

std::ostream& operator<<(std::ostream& out, const tEmptier& e) { return out << e.name; }

class FastCacheEmptiers : public X86Memory, public ::testing::WithParamInterface<tEmptier> {};

TEST_P(FastCacheEmptiers, LeaveNoEntryForTheSegment) {
    uint32_t value = 0;
    // Together with the write below this fills both tables, so that the event has an entry to
    // remove in each. Writing back the value just read leaves RAM unchanged.
    ASSERT_TRUE(CPU86_ReadDword(&cpu->DS, 0x100, &value));
    ASSERT_TRUE(CPU86_WriteDword(&cpu->DS, 0x100, value));
    // Tag 0 is a live entry here, the one for the KB at offset 0; an empty entry has a different
    // tag.
    ASSERT_EQ(DsEntry(CPU86_FastCaches->ReadDword, 0x100).Tag, 0u);
    ASSERT_EQ(DsEntry(cells->FastWriteDword, 0x100).Tag, 0u);
    GetParam().act(*this, *cpu, memory);
    EXPECT_NE(DsEntry(CPU86_FastCaches->ReadDword, 0x100).Tag, 0u);
    EXPECT_NE(DsEntry(cells->FastWriteDword, 0x100).Tag, 0u);
}

// The events change what a cached entry took for granted: segment, privilege level, code in a KB,
// handlers or address mask. Invalidating the code of KB 40 must empty the entry of KB 0 as well,
// so the caches are not cleared KB by KB.
INSTANTIATE_TEST_SUITE_P(
    Events, FastCacheEmptiers,
    ::testing::Values(tEmptier{"SegmentLoad", [](X86Memory&, tCPU86State& c,
                                                 tPhisMemory&) { CPU86_RefreshSegmentSlot(c.DS); }},
                      tEmptier{"SegmentLoadOfAnUnalignedBase",
                               [](X86Memory&, tCPU86State& c, tPhisMemory&) {
                                   // A base that is not on a KB boundary gets slot 0, which means
                                   // no caching. The base is then put back so that the entry
                                   // looked up afterwards belongs to slot 3 again.
                                   c.DS.Base = 0x10;
                                   CPU86_RefreshSegmentSlot(c.DS);
                                   EXPECT_EQ(c.DS.Slot, 0);
                                   c.DS.Base = 0;
                                   CPU86_RefreshSegmentSlot(c.DS);
                                   EXPECT_EQ(c.DS.Slot, 3);
                               }},
                      tEmptier{"CplChange", [](X86Memory&, tCPU86State&, tPhisMemory&) { CPU86_SetCPL(3); }},
                      tEmptier{"InvalidateCodeOfAnotherKB",
                               [](X86Memory&, tCPU86State& c, tPhisMemory&) { c.InvalidateCode(40); }},
                      tEmptier{"HandlerInstalled",
                               [](X86Memory&, tCPU86State&, tPhisMemory& m) {
                                   // Static because the memory keeps the reader after this
                                   // function has returned.
                                   static X86PageHandler handler;
                                   m.SetPageReader(0, handler.reader());
                               }},
                      tEmptier{"AddressMaskChange",
                               [](X86Memory&, tCPU86State& c, tPhisMemory&) { c.SetAddressMask(0xFFFFF); }},
                      tEmptier{"Reset", [](X86Memory&, tCPU86State& c, tPhisMemory&) { c.Reset(); }}),
    [](const ::testing::TestParamInfo<tEmptier>& param) { return std::string(param.param.name); });

TEST_F(X86Memory, TheSameCplKeepsTheEntries) {
    uint8_t byte = 0;
    ASSERT_TRUE(CPU86_ReadByte(&cpu->DS, 0x100, &byte));
    // The level is already 0, so nothing changes and the entry just filled must stay, unlike in
    // the case above that goes to level 3.
    CPU86_SetCPL(0);
    EXPECT_EQ(DsEntry(CPU86_FastCaches->ReadByte, 0x100).Tag, 0u);
}

TEST_F(X86Memory, AfterARamResizeReadsUseTheNewBlock) {
    uint32_t value = 0;
    Ram()[0x100] = 0x11;
    ASSERT_TRUE(CPU86_ReadDword(&cpu->DS, 0x100, &value));
    memory.SetSize(128 * 1024); // a new, zeroed block
    // The old block held 11h at this offset, so a read through a stale pointer would show at once.
    Ram()[0x100] = 0x22;
    ASSERT_TRUE(CPU86_ReadDword(&cpu->DS, 0x100, &value));
    EXPECT_EQ(value, 0x22u);
    // The second read after the resize can be served from an entry the first one filled, which
    // must point into the new block too.
    ASSERT_TRUE(CPU86_ReadDword(&cpu->DS, 0x100, &value));
    EXPECT_EQ(value, 0x22u);
}

// ---- Code fetch and linear qwords ------------------------------------------------------------

TEST_F(X86Memory, FetchCodeWordChecksTheHighestOffsetOrWrapsOnThe8086AndStepsEip) {
    Import(&CPU86_CreateI8086);
    cpu->CS.Base = 0;
    Ram()[0xFFFE] = 0xCD, Ram()[0xFFFF] = 0xAB;
    cpu->EIP = 0xFFFE;
    uint16_t word = 0;
    ASSERT_TRUE(CPU86_FetchCodeWord(word));
    EXPECT_EQ(word, 0xABCD);
    // FFFEh + 2 = 10000h, which the 16-bit mask turns into 0.
    EXPECT_EQ(cpu->EIP, 0u) << "highest + 1 under the offset mask";
    // The 8086's offsets wrap inside an immediate as between instructions.
    Ram()[0] = 0x12;
    cpu->EIP = 0xFFFF;
    ASSERT_TRUE(CPU86_FetchCodeWord(word));
    // The low byte ABh is still at FFFFh from above, the high byte 12h comes from offset 0; EIP
    // goes from FFFFh to 1.
    EXPECT_EQ(word, 0x12AB);
    EXPECT_EQ(cpu->EIP, 1u);
    EXPECT_EQ(Pending(), -1);
    // From the 286 on the highest offset is the CS limit.
    Import(&CPU86_CreateI286);
    cpu->CS.Base = 0;
    cpu->CS.UpperBound = 0xFFFF;
    cpu->EIP = 0xFFFF;
    // The second byte would be at 10000h, above the limit, so the fetch faults where the 8086
    // wrapped.
    EXPECT_FALSE(CPU86_FetchCodeWord(word));
    EXPECT_EQ(Pending(), kGP);
}

TEST_F(X86Memory, FetchCodeDwordAcrossKBsTakesTheFetchCallback) {
    X86PageHandler handler;
    handler.value = 0xEE;
    memory.SetPageReader(1, handler.reader());
    cpu->CS.Base = 0;
    // Two bytes before the KB boundary at 400h, so the dword takes its first half from RAM and its
    // second half from page 1.
    cpu->EIP = 0x3FE;
    Ram()[0x3FE] = 0x01, Ram()[0x3FF] = 0x02;
    uint32_t dword = 0;
    ASSERT_TRUE(CPU86_FetchCodeDword(dword));
    // 01h and 02h are the low bytes from RAM; the handler supplies EEh for 400h and 401h.
    EXPECT_EQ(dword, 0xEEEE0201u);
    EXPECT_EQ(cpu->EIP, 0x402u);
}

TEST_F(X86Memory, LinearQwordsNeedNoSegmentAndCompareInACodeKB) {
    const uint8_t descriptor[8] = {0xFF, 0xFF, 0, 0, 0, 0x93, 0xCF, 0};
    // The address is linear: no segment is passed, so no base is added.
    ASSERT_TRUE(CPU86_WriteLinearQword(0x800, descriptor));
    uint8_t back[8] = {};
    ASSERT_TRUE(CPU86_ReadLinearQword(0x800, back));
    EXPECT_EQ(0, std::memcmp(back, descriptor, 8));
    // Bytes 3FCh to 403h lie in two KBs, four in each.
    ASSERT_TRUE(CPU86_WriteLinearQword(0x3FC, descriptor)) << "a split write";
    ASSERT_TRUE(CPU86_ReadLinearQword(0x3FC, back));
    EXPECT_EQ(0, std::memcmp(back, descriptor, 8));
    // Byte 5 of the descriptor, at 3FCh + 5 = 401h, which shows that the second half landed in the
    // next KB.
    EXPECT_EQ(Ram()[0x401], 0x93);
}

} // namespace
