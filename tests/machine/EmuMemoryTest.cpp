/*
 * Checks the emulated machine's memory: 1 KiB pages with access bits, read and write remapping,
 * and optional handlers, plus an external handler for addresses past the size. Three fixtures
 * drive it: MemoryTest for direct calls, InvalidateTest for dropping translated code, and
 * DirectPathTest for a small program run on a test core. Handler and CallbackCounter log what
 * reaches them, so tests can tell which path an access took. A core sees changes through its RAM
 * pointer, RAM size and page flags, and CurrentCPU must be set for that. CurrentCPU is global, so
 * the fixtures reset it when they end.
 */
#include "machine/EmuMemory.h"

#include "support/TestCore.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <vector>

using namespace velmoran;
using namespace velmoran::test;

namespace {

// A chip's page handler that logs what reaches it.
struct Handler {
    // When false both callbacks decline, which tells the memory to use RAM instead.
    bool handles = true;
    uint8_t answer = 0xA5;
    std::vector<uint32_t> reads;
    std::vector<std::pair<uint32_t, uint8_t>> writes;
    // Optional; while it is null no depths are recorded.
    const tPhisMemory* memory = nullptr;
    std::vector<int32_t> depths; // the debug depth seen inside each read

    bool read(uint32_t addr, uint8_t& value) {
        reads.push_back(addr);
        if (memory) depths.push_back(memory->GetDebugReadDepth());
        // A declined read leaves value alone, as the memory must then supply it.
        if (handles) value = answer;
        return handles;
    }
    bool write(uint32_t addr, uint8_t value) {
        // Declined writes are logged too, so the list shows calls, not stored bytes.
        writes.emplace_back(addr, value);
        return handles;
    }
    // The delegate points at this object, so a Handler must outlive its use by the memory.
    tPhisMemoryReader reader() { return tPhisMemoryReader::bind<&Handler::read>(this); }
    tPhisMemoryWriter writer() { return tPhisMemoryWriter::bind<&Handler::write>(this); }
};

struct MemoryTest : ::testing::Test {
    tPhisMemory memory;

    // The body runs before the memory member is destroyed, so the global core pointer is gone
    // before the memory it was attached to.
    ~MemoryTest() override { CurrentCPU = nullptr; }

    // Attaches the core before any sizing, so that a later SetSize publishes RAM to it.
    tCPUContext& attachCore() {
        CurrentCPU = TestCore_CreateCore();
        memory.AttachTo(*CurrentCPU);
        CurrentCPU->Init();
        return *CurrentCPU;
    }
    // Counts invalidations by page number; the key -1 stands for all pages at once.
    static std::map<int32_t, int>& invalidated() { return TestCore_State().Invalidated; }
};

} // namespace

// --- Sizing -----------------------------------------------------------------------------------------

struct SizeCase {
    int64_t request;
    uint32_t size;
    int32_t pages;
    // The highest valid address, size - 1, or 0 when there is no memory.
    uint32_t limit;
    bool fixed;
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const SizeCase& c, std::ostream* os) { *os << "request " << c.request; }

class MemorySizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(MemorySizeTest, GivesWholePagesOfZeroedAlignedRam) {
    const SizeCase& c = GetParam();
    tPhisMemory memory;
    memory.SetSize(c.request);
    EXPECT_EQ(memory.GetSize(), c.size);
    // A size that is not a multiple of 1024 is rounded up to whole pages: 1500 bytes take 2 pages,
    // yet GetSize still says 1500.
    EXPECT_EQ(memory.GetPageCount(), c.pages);
    EXPECT_EQ(memory.GetKBIndexCount(), c.pages);
    EXPECT_EQ(memory.GetLimit(), c.limit);
    EXPECT_EQ(memory.IsSizeFixed(), c.fixed);
    if (c.size == 0) {
        EXPECT_EQ(memory.GetRAM(), nullptr);
        return;
    }
    // The block starts on a 4096-byte boundary, coarser than the 1 KiB pages the machine itself
    // uses.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory.GetRAM()) % 4096, 0u);
    // The whole last page is allocated and clear, not only up to the size.
    for (uint32_t i = 0; i < static_cast<uint32_t>(c.pages) * kPageSize; ++i)
        ASSERT_EQ(memory.GetRAM()[i], 0) << i;
    // A new page is readable and writable, and both of its indexes point at itself.
    for (uint32_t page = 0; page < static_cast<uint32_t>(c.pages); ++page) {
        EXPECT_EQ(memory.GetPageFlags(page), pfRead | pfWrite);
        EXPECT_EQ(memory.GetKBReadIndex(page), page);
        EXPECT_EQ(memory.GetKBWriteIndex(page), page);
    }
}

// 1024 and 1025 lie on the two sides of a page boundary, giving 1 and 2 pages. Zero and negative
// requests leave no memory and no fixed size.
INSTANTIATE_TEST_SUITE_P(Sizes, MemorySizeTest,
                         ::testing::Values(SizeCase{65536, 65536, 64, 65535, true},
                                           SizeCase{1500, 1500, 2, 1499, true},
                                           SizeCase{1024, 1024, 1, 1023, true},
                                           SizeCase{1025, 1025, 2, 1024, true}, SizeCase{0, 0, 0, 0, false},
                                           SizeCase{-7, 0, 0, 0, false}));

TEST_F(MemoryTest, SameSizeAgainChangesNothing) {
    attachCore();
    memory.SetSize(65536);
    memory.GetRAM()[0x1234] = 0x55;
    memory.SetPageAccess(3, pfRead);
    memory.SetPosition(17);
    // Forgets the invalidation caused by the first sizing, so that the map shows just what the
    // second one does.
    invalidated().clear();

    memory.SetSize(65536);
    EXPECT_EQ(memory.GetRAM()[0x1234], 0x55);
    EXPECT_EQ(memory.GetPageFlags(3), pfRead);
    EXPECT_EQ(memory.GetPosition(), 17);
    EXPECT_TRUE(invalidated().empty());
}

TEST_F(MemoryTest, ResizeClearsRamAndKeepsTheMapOfPagesThatRemain) {
    memory.SetSize(4 * kPageSize);
    memory.SetPageAccess(1, pfRead);
    memory.SetKBWriteIndex(0, 3);
    memory.GetRAM()[5] = 0x77;

    // Pages 2 and 3 disappear. Page 1 keeps its read-only flag, while the RAM content is lost.
    memory.SetSize(2 * kPageSize);
    EXPECT_EQ(memory.GetRAM()[5], 0);
    EXPECT_EQ(memory.GetPageFlags(1), pfRead);
    EXPECT_EQ(memory.GetKBWriteIndex(0), 0u) << "page 3 is gone; page 0 must not point at it";
    memory.WriteByte(5, 0x42);
    EXPECT_EQ(memory.GetRAM()[5], 0x42);

    memory.SetSize(8 * kPageSize);
    EXPECT_EQ(memory.GetPageFlags(1), pfRead);
    // Page 7 did not exist before this growth, so it starts with the default flags and index.
    EXPECT_EQ(memory.GetPageFlags(7), pfRead | pfWrite);
    EXPECT_EQ(memory.GetKBReadIndex(7), 7u);
}

TEST_F(MemoryTest, ClearEmptiesMemoryAndAllowsSizingAgain) {
    Handler external;
    memory.SetSize(4096);
    // With four pages, number 999 is out of range and so installs the external reader.
    memory.SetPageReader(999, external.reader());
    memory.SetPosition(10);
    memory.Clear();
    EXPECT_EQ(memory.GetSize(), 0u);
    EXPECT_EQ(memory.GetPageCount(), 0);
    EXPECT_EQ(memory.GetPosition(), 0);
    EXPECT_FALSE(memory.IsSizeFixed());
    // With a size of 0 address 0x10 is already outside, and the default external reader answers
    // 0xFF.
    EXPECT_EQ(memory.ReadByte(0x10), 0xFF);
    EXPECT_TRUE(external.reads.empty()) << "the external reader is reset too";
}

TEST_F(MemoryTest, LimitSurvivesGrowingAndFollowsShrinking) {
    tCPUContext& cpu = attachCore();
    memory.SetSize(0x10000);
    // The limit is the last usable address, so it has to be below the size; 0x10000 equals it and
    // is refused.
    EXPECT_FALSE(memory.SetLimit(0x10000));
    ASSERT_TRUE(memory.SetLimit(0x7FFF));
    // The core gets a length, not a last address: 0x7FFF + 1 = 0x8000.
    EXPECT_EQ(cpu.RAMSize, 0x8000u);

    memory.SetSize(0x20000);
    EXPECT_EQ(memory.GetLimit(), 0x7FFFu);
    EXPECT_EQ(cpu.RAMSize, 0x8000u);
    // The old limit 0x7FFF no longer fits into 0x4000 bytes, so it drops to the new last address.
    memory.SetSize(0x4000);
    EXPECT_EQ(memory.GetLimit(), 0x3FFFu);
    EXPECT_EQ(cpu.RAMSize, 0x4000u);
}

TEST_F(MemoryTest, SizingPublishesRamToTheAttachedCore) {
    tCPUContext& cpu = attachCore();
    memory.SetSize(65536);
    EXPECT_EQ(cpu.RAMBase, memory.GetRAM());
    EXPECT_EQ(cpu.RAMSize, 65536u);
    ASSERT_NE(cpu.PageFlags, nullptr);
    EXPECT_EQ(cpu.PageFlags[63], pfRead | pfWrite);
    // One call for all pages, not 64 separate ones.
    EXPECT_EQ(invalidated(), (std::map<int32_t, int>{{-1, 1}}));

    memory.Clear();
    // The core must not keep a size for RAM that is gone, or its direct path would read freed
    // memory.
    EXPECT_EQ(cpu.RAMSize, 0u);
}

TEST_F(MemoryTest, MemorySizedBeforeTheCoreIsNotPublishedUntilLimitIsSet) {
    memory.SetSize(0x8000);
    tCPUContext& cpu = attachCore();
    // Attaching alone publishes nothing; with a RAM size of 0 the core sends its accesses through
    // the callbacks.
    EXPECT_EQ(cpu.RAMSize, 0u);
    EXPECT_EQ(cpu.RAMBase, nullptr);

    // Setting the limit must not open a direct path onto a null RAM pointer.
    ASSERT_TRUE(memory.SetLimit(0x3FF));
    EXPECT_EQ(cpu.RAMSize, 0x400u);
    EXPECT_EQ(cpu.RAMBase, memory.GetRAM());
    EXPECT_NE(cpu.PageFlags, nullptr);
}

// --- Byte access ------------------------------------------------------------------------------------

TEST_F(MemoryTest, PageRemappedOntoThePartialLastPageStaysInsideTheBlock) {
    // Page 1 covers 1024 to 2047 although the size ends at 1499, and all of it is allocated.
    memory.SetSize(1500);
    memory.SetKBReadIndex(0, 1);
    memory.SetKBWriteIndex(0, 1);
    // Remapped, 475 lands on 1499, the last byte inside the size, and 476 on 1500, the first one
    // past it. Both must work, since the size is checked against the address before remapping.
    for (uint32_t addr : {0u, 475u, 476u, 1023u}) {
        // Setting bit 0 keeps the value from being 0, which untouched RAM holds anyway.
        memory.WriteByte(addr, static_cast<uint8_t>(addr | 1));
        EXPECT_EQ(memory.GetRAM()[1024 + addr], static_cast<uint8_t>(addr | 1)) << addr;
        EXPECT_EQ(memory.ReadByte(addr), static_cast<uint8_t>(addr | 1)) << addr;
    }
    tPhisMemoryReader reader;
    memory.GetPageReader(0, reader);
    uint8_t value = 0;
    EXPECT_TRUE(reader(1023, value));
    EXPECT_EQ(value, 1023 & 0xFF);

    // A handler on the partial page that declines falls back to RAM there.
    Handler declining;
    declining.handles = false;
    memory.SetPageReader(1, declining.reader());
    EXPECT_EQ(memory.ReadByte(1023), 1023 & 0xFF);
    // 1023 on page 0 becomes 1024 + 1023 = 2047, the address the handler of page 1 sees.
    EXPECT_EQ(declining.reads, (std::vector<uint32_t>{2047}));
}

TEST_F(MemoryTest, AddressesAtOrAboveTheSizeGoToTheExternalHandlers) {
    memory.SetSize(1500);
    // 1500 and 2047 belong to the allocated page 1, but the size decides here, not the page.
    for (uint32_t addr : {1500u, 1501u, 2047u, 0xFFFFFFFFu}) {
        EXPECT_EQ(memory.ReadByte(addr), 0xFF) << addr;
        uint8_t value = 0x11;
        EXPECT_FALSE(memory.ReadByteEx(addr, value, false)) << addr;
        EXPECT_EQ(value, 0x11) << "a declined read leaves the value alone";
        EXPECT_FALSE(memory.WriteByteEx(addr, 0x99)) << addr;
        memory.WriteByte(addr, 0x99);
    }
    EXPECT_EQ(memory.GetRAM()[1500], 0) << "writes past the size never reach RAM";

    Handler external;
    // Any page number outside the range selects the external handlers, so -1 and 2 have the same
    // effect with two pages.
    memory.SetPageReader(-1, external.reader());
    memory.SetPageWriter(2, external.writer());
    EXPECT_EQ(memory.ReadByte(0x12345), 0xA5);
    // 1600 would fall on page 1, yet it is above 1500 and goes to the external writer.
    memory.WriteByte(1600, 0x31);
    EXPECT_EQ(external.reads, (std::vector<uint32_t>{0x12345}));
    EXPECT_EQ(external.writes, (std::vector<std::pair<uint32_t, uint8_t>>{{1600, 0x31}}));
    EXPECT_EQ(memory.GetPageFlags(1) & (pfReadHandler | pfWriteHandler), 0) << "no page got the handlers";
}

TEST_F(MemoryTest, ReadRemappingLeavesWritesOnThePageItself) {
    memory.SetSize(0x4000);
    uint8_t* ram = memory.GetRAM();
    ram[0x1410] = 0x5A;
    // Page 2 starts at 0x0800 and page 5 at 0x1400, so a read at 0x0810 now comes from 0x1410.
    memory.SetKBReadIndex(2, 5);
    EXPECT_EQ(memory.GetPageFlags(2), pfRead | pfWrite | pfReadRemapped);
    EXPECT_EQ(memory.ReadByte(0x0810), 0x5A);
    memory.WriteByte(0x0810, 0x66);
    EXPECT_EQ(ram[0x0810], 0x66);
    EXPECT_EQ(ram[0x1410], 0x5A);

    // Reads and writes have separate indexes; from here on both lead to page 5.
    memory.SetKBWriteIndex(2, 5);
    memory.WriteByte(0x0810, 0x67);
    EXPECT_EQ(ram[0x1410], 0x67);

    // Mapped back onto itself the bit stays, and the page reads itself again.
    memory.SetKBReadIndex(2, 2);
    EXPECT_TRUE(memory.GetPageFlags(2) & pfReadRemapped);
    EXPECT_EQ(memory.ReadByte(0x0810), 0x66);
}

TEST_F(MemoryTest, RemappingIsFollowedOneLevelOnly) {
    memory.SetSize(0x1000);
    uint8_t* ram = memory.GetRAM();
    ram[0x0401] = 0x11;
    ram[0x0801] = 0x22;
    memory.SetKBReadIndex(0, 1);
    memory.SetKBReadIndex(1, 2);
    // Page 0 takes page 1's own RAM at 0x0401. Following page 1's index as well would give 0x22
    // from page 2.
    EXPECT_EQ(memory.ReadByte(0x0001), 0x11);
    EXPECT_EQ(memory.ReadByte(0x0401), 0x22);
}

TEST_F(MemoryTest, OutOfRangeIndexesAreIgnoredAndAnswerThePageItself) {
    memory.SetSize(0x1000);
    // Four pages are numbered 0 to 3, so 4 is the first number out of range, both as a target and
    // as a page.
    memory.SetKBReadIndex(1, 4);
    memory.SetKBWriteIndex(4, 1);
    EXPECT_EQ(memory.GetKBReadIndex(1), 1u);
    EXPECT_EQ(memory.GetPageFlags(1), pfRead | pfWrite);
    // A page out of range answers its own number and has no flags.
    EXPECT_EQ(memory.GetKBWriteIndex(4), 4u);
    EXPECT_EQ(memory.GetPageFlags(4), 0);
    // Nothing to compare afterwards; the call must just not write outside the page table.
    memory.SetPageAccess(4, 0);
}

// One setting of the access bits and what it should allow.
struct AccessCase {
    uint8_t access;
    bool readable;
    bool writable;
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const AccessCase& c, std::ostream* os) { *os << "access " << int(c.access); }

class PageAccessTest : public ::testing::TestWithParam<AccessCase> {};

// The same rule must hold for the page itself and for a page remapped onto it.
TEST_P(PageAccessTest, AccessBitsGateReadsAndWrites) {
    const AccessCase& c = GetParam();
    tPhisMemory memory;
    memory.SetSize(0x1000);
    uint8_t* ram = memory.GetRAM();
    // Page 0 leads to page 3, so 0x0010 and 0x0C10 reach the same byte. The access bits are
    // changed on page 3 alone and must count for both addresses.
    memory.SetKBReadIndex(0, 3);
    memory.SetKBWriteIndex(0, 3);
    memory.SetPageAccess(3, c.access);
    EXPECT_EQ(memory.GetPageFlags(3), c.access);
    for (uint32_t addr : {0x0C10u, 0x0010u}) {
        // Filled again for each address, because the write of the previous round may have changed
        // it.
        ram[0x0C10] = 0x3C;
        // A read without permission answers 0xFF instead of failing.
        EXPECT_EQ(memory.ReadByte(addr), c.readable ? 0x3C : 0xFF) << addr;
        memory.WriteByte(addr, 0x4D);
        EXPECT_EQ(ram[0x0C10], c.writable ? 0x4D : 0x3C) << addr;
        tPhisMemoryReader reader;
        memory.GetPageReader(addr >> kPageShift, reader);
        uint8_t value = 0;
        ram[0x0C10] = 0x3C;
        // True means the reader supplied the value itself; false asks the caller to take it from
        // RAM, which would bypass the check on a page that may not be read.
        if (reader(addr, value)) {
            EXPECT_EQ(value, c.readable ? 0x3C : 0xFF) << addr;
        } else {
            EXPECT_TRUE(c.readable) << "only a readable page may leave the read to RAM";
        }
    }
}

// The four combinations of the read and write bits.
INSTANTIATE_TEST_SUITE_P(Access, PageAccessTest,
                         ::testing::Values(AccessCase{0, false, false}, AccessCase{pfRead, true, false},
                                           AccessCase{pfWrite, false, true},
                                           AccessCase{pfRead | pfWrite, true, true}));

TEST_F(MemoryTest, PageHandlersSeeFullAddressesAndMayDecline) {
    memory.SetSize(0x2000);
    uint8_t* ram = memory.GetRAM();
    ram[0x1005] = 0x12;
    Handler chip;
    memory.SetPageReader(4, chip.reader());
    memory.SetPageWriter(4, chip.writer());
    // Installing a handler sets its flag bit and keeps the access bits.
    EXPECT_EQ(memory.GetPageFlags(4), pfRead | pfWrite | pfReadHandler | pfWriteHandler);

    EXPECT_EQ(memory.ReadByte(0x1005), 0xA5);
    memory.WriteByte(0x1005, 0x34);
    EXPECT_EQ(ram[0x1005], 0x12) << "a handled write leaves RAM alone";

    // A handler that declines gives the access back to RAM, for reads and writes alike.
    chip.handles = false;
    EXPECT_EQ(memory.ReadByte(0x1005), 0x12);
    memory.WriteByte(0x1005, 0x56);
    EXPECT_EQ(ram[0x1005], 0x56);

    // A page remapped onto page 4 reaches its handler with page 4's address.
    memory.SetKBReadIndex(1, 4);
    // 0x0405 is offset 5 of page 1, so the handler on page 4 gets 0x1000 + 5.
    memory.ReadByte(0x0405);
    EXPECT_EQ(chip.reads.back(), 0x1005u);

    // An empty delegate removes the handler and clears its bit, which reopens the core's direct
    // path.
    memory.SetPageReader(4, {});
    memory.SetPageWriter(4, {});
    EXPECT_EQ(memory.GetPageFlags(4), pfRead | pfWrite);
    // The total so far; later accesses must leave it unchanged.
    const size_t calls = chip.reads.size() + chip.writes.size();
    memory.ReadByte(0x1005);
    memory.WriteByte(0x1005, 1);
    EXPECT_EQ(chip.reads.size() + chip.writes.size(), calls);
}

TEST_F(MemoryTest, PageReadersAndWritersAnswerAsTheByteAccessWould) {
    memory.SetSize(6 * kPageSize);
    uint8_t* ram = memory.GetRAM();
    Handler chip;
    // Page 1 has a handler, page 2 is remapped to the plain page 0, page 3 to page 5 without
    // access, and page 4 has no access itself.
    memory.SetPageReader(1, chip.reader());
    memory.SetPageWriter(1, chip.writer());
    memory.SetKBReadIndex(2, 0);
    memory.SetKBWriteIndex(2, 0);
    memory.SetKBReadIndex(3, 5);
    memory.SetKBWriteIndex(3, 5);
    memory.SetPageAccess(4, 0);
    memory.SetPageAccess(5, 0);
    ram[0x0007] = 0x70;

    struct Expect {
        uint32_t addr;
        bool answered; // false: the caller reads RAM itself
        uint8_t value;
    };
    // 0x0807 is remapped to 0x0007 and gives 0x70. A plain page declines, since the caller can
    // read its RAM directly. 0x7FFF07 lies past the pages and must answer 0xFF itself.
    for (const Expect& e :
         {Expect{0x0007, false, 0}, Expect{0x0407, true, 0xA5}, Expect{0x0807, true, 0x70},
          Expect{0x0C07, true, 0xFF}, Expect{0x1007, true, 0xFF}, Expect{0x7FFF07, true, 0xFF}}) {
        tPhisMemoryReader reader;
        memory.GetPageReader(e.addr >> kPageShift, reader);
        uint8_t value = 0;
        ASSERT_TRUE(reader) << e.addr;
        EXPECT_EQ(reader(e.addr, value), e.answered) << e.addr;
        if (e.answered) {
            EXPECT_EQ(value, e.value) << e.addr;
        }
        // The page reader is a shortcut for ReadByte, so both must agree; where it declined, RAM
        // has the value.
        EXPECT_EQ(memory.ReadByte(e.addr), e.answered ? e.value : ram[e.addr]) << e.addr;
    }

    tPhisMemoryWriter writer;
    memory.GetPageWriter(2, writer);
    EXPECT_TRUE(writer(0x0809, 0x44));
    EXPECT_EQ(ram[0x0009], 0x44) << "the remapped writer stores into the target page";
    memory.GetPageWriter(3, writer);
    // Returning true matters here: false would make the caller store the byte after all.
    EXPECT_TRUE(writer(0x0C09, 0x45)) << "a target without write access drops the value";
    EXPECT_EQ(ram[0x1409], 0);
    memory.GetPageWriter(1, writer);
    EXPECT_TRUE(writer(0x0409, 0x46));
    EXPECT_EQ(chip.writes.back(), (std::pair<uint32_t, uint8_t>{0x0409, 0x46}));
    // 0x40009 >> 10 is 0x100, far past the six pages.
    memory.GetPageWriter(0x100, writer);
    EXPECT_TRUE(writer(0x40009, 0x47)) << "beyond the pages nothing may fall back to RAM";
}

// Debug reads (the debugger's, a disassembly's, the stream's) must not
// change the machine: they call a page's peek, never its reader, and a
// reader installed without a peek is not run at all.
TEST_F(MemoryTest, DebugReadsCallThePeekNeverTheReader) {
    memory.SetSize(0x1000);
    Handler chip, chipPeek, bare, external, externalPeek;
    // Peeks and readers give different values, so each result shows which of them ran.
    chipPeek.answer = 0x5A;
    externalPeek.answer = 0x6B;
    for (Handler* each : {&chip, &chipPeek, &bare, &external, &externalPeek}) each->memory = &memory;
    memory.SetPageReader(1, chip.reader(), chipPeek.reader());
    memory.SetPageReader(2, bare.reader());
    memory.SetPageReader(-1, external.reader(), externalPeek.reader());
    memory.SetKBReadIndex(3, 1); // a remapped page peeks its target

    struct tCase {
        uint32_t addr;
        uint8_t debugValue;
        uint8_t readValue;
    };
    // In order: a page with a peek, page 3 remapped to it, page 2 with a reader but no peek, and
    // an address past the size. Without a peek the debug read still succeeds but answers 0xFF.
    const tCase cases[] = {
        {0x0400, 0x5A, 0xA5}, {0x0C00, 0x5A, 0xA5}, {0x0800, 0xFF, 0xA5}, {0x9000, 0x6B, 0xA5}};
    for (const tCase& c : cases) {
        uint8_t value = 0;
        EXPECT_TRUE(memory.ReadByteEx(c.addr, value, true)) << c.addr;
        EXPECT_EQ(value, c.debugValue) << c.addr;
    }
    EXPECT_TRUE(chip.reads.empty());
    EXPECT_TRUE(bare.reads.empty());
    EXPECT_TRUE(external.reads.empty());
    // Two entries, for 0x0400 and 0x0C00, which both end at page 1.
    EXPECT_EQ(chipPeek.depths, (std::vector<int32_t>{1, 1})) << "the peek can tell it is a debug read";
    EXPECT_EQ(externalPeek.depths, (std::vector<int32_t>{1}));

    // The CPU's reads still run the readers, and only them.
    for (const tCase& c : cases) {
        uint8_t value = 0;
        EXPECT_TRUE(memory.ReadByteEx(c.addr, value, false)) << c.addr;
        EXPECT_EQ(value, c.readValue) << c.addr;
        EXPECT_EQ(memory.ReadByte(c.addr), c.readValue) << c.addr;
    }
    // Two addresses, read once by ReadByteEx and once by ReadByte, make four calls at depth 0.
    EXPECT_EQ(chip.depths, (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(bare.reads.size(), 2u);
    EXPECT_EQ(external.reads.size(), 2u);
    // Still the two calls from the debug reads above.
    EXPECT_EQ(chipPeek.reads.size(), 2u);
    EXPECT_EQ(memory.GetDebugReadDepth(), 0);

    // Removing the reader removes its peek: the debug read is RAM's again.
    memory.GetRAM()[0x0400] = 0x33;
    memory.SetPageReader(1, {});
    uint8_t value = 0;
    EXPECT_TRUE(memory.ReadByteEx(0x0400, value, true));
    EXPECT_EQ(value, 0x33);
}

namespace {
// Stands for a handler whose code throws instead of answering.
struct ThrowingChip {
    bool read(uint32_t, uint8_t&) { throw std::runtime_error("script error in a handler"); }
};
} // namespace

TEST_F(MemoryTest, APeekThatFailsLeavesTheDebugDepthBalanced) {
    memory.SetSize(0x1000);
    ThrowingChip chip;
    const auto reader = tPhisMemoryReader::bind<&ThrowingChip::read>(&chip);
    // The same delegate serves as reader and as peek, so that the debug read runs it.
    memory.SetPageReader(0, reader, reader);
    uint8_t value = 0;
    EXPECT_THROW(memory.ReadByteEx(0, value, true), std::runtime_error);
    // The depth must be restored while the exception unwinds, or later ordinary reads would look
    // like debug reads to a handler.
    EXPECT_EQ(memory.GetDebugReadDepth(), 0);
}

// --- Invalidating translated code ----------------------------------------------------------------

struct InvalidateCase {
    const char* name;
    // A plain function pointer, so the lambdas in the list may not capture anything.
    void (*change)(tPhisMemory&);
    // Expected page numbers and how often each is invalidated.
    std::map<int32_t, int> pages;
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const InvalidateCase& c, std::ostream* os) { *os << c.name; }

class InvalidateTest : public ::testing::TestWithParam<InvalidateCase> {
protected:
    ~InvalidateTest() override { CurrentCPU = nullptr; }
};

TEST_P(InvalidateTest, EveryMapChangeDropsTheCodeOfThePagesItTouches) {
    tPhisMemory memory;
    // The core is made current but not attached, so the invalidations must reach it through
    // CurrentCPU.
    CurrentCPU = TestCore_CreateCore();
    memory.SetSize(8 * kPageSize);
    // Sizing has just invalidated everything; that must not count for the change under test.
    TestCore_State().Invalidated.clear();
    GetParam().change(memory);
    EXPECT_EQ(TestCore_State().Invalidated, GetParam().pages);
}

// There are eight pages, so 8 is the first number outside and touches no code. Remapping page 2 to
// 5 drops both pages once, and mapping page 2 onto itself drops it once, not twice. A resize drops
// all pages under the key -1.
INSTANTIATE_TEST_SUITE_P(
    Changes, InvalidateTest,
    ::testing::Values(
        InvalidateCase{"ReaderOnPage4",
                       [](tPhisMemory& m) {
                           m.SetPageReader(4, tPhisMemoryReader::bind<&tPhisMemory::UnmappedReader>(&m));
                       },
                       {{4, 1}}},
        InvalidateCase{"WriterRemoved", [](tPhisMemory& m) { m.SetPageWriter(6, {}); }, {{6, 1}}},
        InvalidateCase{"ExternalReader",
                       [](tPhisMemory& m) {
                           m.SetPageReader(8, tPhisMemoryReader::bind<&tPhisMemory::UnmappedReader>(&m));
                       },
                       {}},
        InvalidateCase{"Access", [](tPhisMemory& m) { m.SetPageAccess(3, pfRead); }, {{3, 1}}},
        InvalidateCase{"AccessOutside", [](tPhisMemory& m) { m.SetPageAccess(8, 0); }, {}},
        InvalidateCase{"ReadIndex", [](tPhisMemory& m) { m.SetKBReadIndex(2, 5); }, {{2, 1}, {5, 1}}},
        InvalidateCase{"WriteIndexToItself", [](tPhisMemory& m) { m.SetKBWriteIndex(2, 2); }, {{2, 1}}},
        InvalidateCase{"IndexOutside", [](tPhisMemory& m) { m.SetKBReadIndex(2, 8); }, {}},
        InvalidateCase{"Resize", [](tPhisMemory& m) { m.SetSize(2 * kPageSize); }, {{-1, 1}}}),
    [](const auto& test) { return std::string(test.param.name); });

// --- Stream access ---------------------------------------------------------------------------------

TEST_F(MemoryTest, StreamWorksWithoutACoreUpToTheSize) {
    memory.SetSize(1500);
    uint8_t* ram = memory.GetRAM();
    for (uint32_t i = 0; i < 1500; ++i) ram[i] = static_cast<uint8_t>(i);
    // Page 0 now reads from page 1, so stream position 0 delivers the byte at 1024.
    memory.SetKBReadIndex(0, 1);

    uint8_t buffer[100] = {};
    memory.SetPosition(0);
    ASSERT_EQ(memory.Read(buffer, 2), 2);
    EXPECT_EQ(buffer[0], ram[1024]) << "page handling applies to the stream as well";

    memory.SetPosition(1490);
    // 1500 - 1490 leaves 10 bytes, so the read is cut short and the position stops at the size.
    EXPECT_EQ(memory.Read(buffer, 100), 10);
    EXPECT_EQ(buffer[9], ram[1499]);
    EXPECT_EQ(memory.GetPosition(), 1500);
    EXPECT_EQ(memory.Read(buffer, 1), 0);

    const uint8_t data[4] = {9, 8, 7, 6};
    memory.SetPosition(1498);
    // Two bytes fit before 1500. The other two are not written, even though the last page has room
    // for them.
    EXPECT_EQ(memory.Write(data, 4), 2);
    EXPECT_EQ(ram[1498], 9);
    EXPECT_EQ(ram[1499], 8);
    EXPECT_EQ(ram[1500], 0);
    EXPECT_EQ(memory.GetPosition(), 1500);

    // A negative position transfers nothing and is itself left unchanged.
    memory.SetPosition(-3);
    EXPECT_EQ(memory.Read(buffer, 10), 0);
    EXPECT_EQ(memory.Write(data, 4), 0);
    EXPECT_EQ(memory.GetPosition(), -3);
}

namespace {
// Global, because DebugReadByte is given a plain function here, which has no object to log into.
std::vector<std::pair<uint32_t, bool>> debugCalls;
// Accepts addresses 0 to 2 and refuses from 3 on. It fills value even when refusing, so the caller
// has to go by the result.
bool refuseFromThree(uint32_t addr, uint8_t& value, bool translate) {
    debugCalls.emplace_back(addr, translate);
    value = 0x5E;
    return addr < 3;
}
} // namespace

TEST_F(MemoryTest, StreamGoesThroughTheCoresDebugAccessAndStopsAtARefusal) {
    tCPUContext& cpu = attachCore();
    memory.SetSize(0x1000);
    memory.GetRAM()[0x10] = 0x21;
    uint8_t buffer[8] = {};
    memory.SetPosition(0x10);
    ASSERT_EQ(memory.Read(buffer, 1), 1);
    EXPECT_EQ(buffer[0], 0x21);

    const uint8_t data[2] = {0x31, 0x32};
    memory.SetPosition(0x20);
    ASSERT_EQ(memory.Write(data, 2), 2);
    EXPECT_EQ(memory.GetRAM()[0x21], 0x32);

    debugCalls.clear();
    cpu.DebugReadByte = refuseFromThree;
    memory.SetPosition(0);
    // The read stops at the first refusal and counts just the bytes before it, leaving the
    // position at the refused address.
    EXPECT_EQ(memory.Read(buffer, 8), 3);
    EXPECT_EQ(memory.GetPosition(), 3);
    // The refused call at 3 is the last one; nothing is tried beyond it.
    EXPECT_EQ(debugCalls,
              (std::vector<std::pair<uint32_t, bool>>{{0, false}, {1, false}, {2, false}, {3, false}}));
}

// --- The core's direct path ------------------------------------------------------------------------

namespace {

// Sits between the core and memory and counts what misses the direct path.
struct CallbackCounter {
    // Receives the accesses after they are counted, so the program still gets the right data.
    tPhisMemory* memory = nullptr;
    int fetches = 0;
    int reads = 0;
    int writes = 0;

    uint8_t fetch(uint32_t addr) {
        ++fetches;
        return memory->ReadByte(addr);
    }
    uint8_t read(uint32_t addr) {
        ++reads;
        return memory->ReadByte(addr);
    }
    void write(uint32_t addr, uint8_t value) {
        ++writes;
        memory->WriteByte(addr, value);
    }
    // Replaces the core's three callbacks, so it has to run after AttachTo, which sets them as
    // well.
    void wire(tCPUContext& cpu) {
        cpu.FetchByte = decltype(cpu.FetchByte)::bind<&CallbackCounter::fetch>(this);
        cpu.ReadByte = decltype(cpu.ReadByte)::bind<&CallbackCounter::read>(this);
        cpu.WriteByte = decltype(cpu.WriteByte)::bind<&CallbackCounter::write>(this);
    }
};

struct DirectPathCase {
    const char* name;
    // Runs after sizing, Init and filling RAM, so it can change pages and flags that already
    // exist.
    void (*setup)(tPhisMemory&, tCPUContext&);
    // True sizes the memory while no core is attached, so RAM is not published to the core.
    bool sizeBeforeCore;
    int fetches;
    int reads;
    int writes;
    uint8_t stored; // what ends up at 0x2000
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const DirectPathCase& c, std::ostream* os) { *os << c.name; }

// LD A,(1000h); LD (2000h),A; HALT: fetches from page 0, reads page 4, writes page 8.
constexpr uint8_t kProgram[] = {tcLD_A_mem, 0x00, 0x10, tcST_A, 0x00, 0x20, tcHALT};
// 3 + 3 + 1 = 7 bytes, which is also the number of fetches when none can go directly.
constexpr int kProgramBytes = sizeof kProgram;

} // namespace

class DirectPathTest : public ::testing::TestWithParam<DirectPathCase> {
protected:
    ~DirectPathTest() override { CurrentCPU = nullptr; }
};

TEST_P(DirectPathTest, CoreTakesTheDirectPathOnlyWhereThePageAllows) {
    const DirectPathCase& c = GetParam();
    tPhisMemory memory;
    if (c.sizeBeforeCore) memory.SetSize(0x10000);
    tCPUContext& cpu = *TestCore_CreateCore();
    memory.AttachTo(cpu);
    CallbackCounter counter{&memory};
    counter.wire(cpu);
    CurrentCPU = &cpu;
    // In the usual case sizing comes after the core is current and attached, and this is what
    // opens the direct path.
    if (!c.sizeBeforeCore) memory.SetSize(0x10000);
    cpu.Init();

    uint8_t* ram = memory.GetRAM();
    std::copy(std::begin(kProgram), std::end(kProgram), ram);
    // 0x1000 is the start of page 4, which the program reads. 0x3000 is the start of page 12, the
    // target when page 4 is remapped.
    ram[0x1000] = 0x5C;
    ram[0x3000] = 0x6D;
    c.setup(memory, cpu);

    cpu.Execute(33);
    // The counts mean something only if the program ran to its HALT.
    EXPECT_TRUE(TestCore_State().Halted);
    EXPECT_EQ(counter.fetches, c.fetches);
    EXPECT_EQ(counter.reads, c.reads);
    EXPECT_EQ(counter.writes, c.writes);
    EXPECT_EQ(ram[0x2000], c.stored);
}

// Plain RAM needs no callbacks. A read-only target sends the write to the callback, where it is
// dropped, so 0 stays; translated code sends it there too, but it is stored. A limit of 0x1FFF
// makes 0x2000 the first address off the direct path, while the memory still accepts the write.
// Sizing before attaching sends 7 fetches, one read and one write through the callbacks.
INSTANTIATE_TEST_SUITE_P(
    Pages, DirectPathTest,
    ::testing::Values(
        DirectPathCase{"PlainRam", [](tPhisMemory&, tCPUContext&) {}, false, 0, 0, 0, 0x5C},
        DirectPathCase{"ReaderOnSourcePage",
                       [](tPhisMemory& m, tCPUContext&) {
                           // The default reader changes no values; its presence alone takes the
                           // page off the direct path.
                           m.SetPageReader(4, tPhisMemoryReader::bind<&tPhisMemory::DefaultReader>(&m));
                       },
                       false, 0, 1, 0, 0x5C},
        DirectPathCase{"SourcePageRemapped", [](tPhisMemory& m, tCPUContext&) { m.SetKBReadIndex(4, 12); },
                       false, 0, 1, 0, 0x6D},
        DirectPathCase{"TargetPageReadOnly", [](tPhisMemory& m, tCPUContext&) { m.SetPageAccess(8, pfRead); },
                       false, 0, 0, 1, 0},
        DirectPathCase{"TranslatedCodeOnTargetPage",
                       [](tPhisMemory&, tCPUContext& cpu) { cpu.PageFlags[8] |= pfTranslatedCode; }, false, 0,
                       0, 1, 0x5C},
        DirectPathCase{"NoDirectFetchOnCodePage",
                       [](tPhisMemory&, tCPUContext& cpu) { cpu.PageFlags[0] |= pfNoDirectFetch; }, false,
                       kProgramBytes, 0, 0, 0x5C},
        DirectPathCase{"LimitBelowTargetPage", [](tPhisMemory& m, tCPUContext&) { m.SetLimit(0x1FFF); },
                       false, 0, 0, 1, 0x5C},
        DirectPathCase{"SizedBeforeCoreAttached", [](tPhisMemory&, tCPUContext&) {}, true, kProgramBytes, 1,
                       1, 0x5C}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(PhisMemoryGlobal, WiresACoreToTheMachinesMemory) {
    // The global memory outlives this test, so it is emptied here and again at the end.
    PhisMemory.Clear();
    tCPUContext& cpu = *TestCore_CreateCore();
    PhisMemory.AttachTo(cpu);
    PhisMemory.SetSize(0x1000);
    PhisMemory.GetRAM()[0x123] = 0x7E;
    EXPECT_EQ(cpu.ReadByte(0x123), 0x7E);
    EXPECT_EQ(cpu.FetchByte(0x123), 0x7E);
    cpu.WriteByte(0x124, 0x7F);
    uint8_t value = 0;
    // The debug read finds what the core's write callback stored, so both work on the same memory.
    EXPECT_TRUE(cpu.ReadByteEx(0x124, value, true));
    EXPECT_EQ(value, 0x7F);
    // 0x5000 is past the 0x1000 bytes, and the default external writer declines.
    EXPECT_FALSE(cpu.WriteByteEx(0x5000, 1));
    tPhisMemoryReader reader;
    cpu.GetFetchPageReader(0, reader);
    EXPECT_FALSE(reader(0x123, value)) << "a plain page leaves the fetch to RAM";
    PhisMemory.Clear();
}
