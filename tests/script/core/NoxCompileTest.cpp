/*
 * Exercises tNoxCompiler, an arena that gathers machine code in chunks and hands out finished
 * blocks. A block goes through BeginBlock, Emit and EndBlock in that order. EndBlock puts the
 * return opcode behind the emitted bytes, so the size a block needs is its code plus one. The
 * tests follow the counters and pointers through this sequence, with sizes chosen around the end
 * of a chunk. Several also call the finished block as a function, which needs an x86-64 machine.
 */
#include "script/core/NoxCompile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace velmoran {
namespace {

using IntRoutine = int (*)();

// mov eax, imm32: the smallest complete routine body on x86-64.
std::vector<uint8_t> movEax(uint32_t value) {
    std::vector<uint8_t> code{0xB8, 0, 0, 0, 0};
    // The immediate of this instruction is little-endian, which is also the byte order of an
    // x86-64 host, so a plain copy is enough.
    std::memcpy(&code[1], &value, 4);
    return code;
}

// Emits no return itself, since EndBlock adds it. The extra bytes must already be counted in
// BeginBlock so that EndBlock finds room for them: with extra 10 the block asks for 15 bytes and
// takes up 5 + 1 + 10 = 16. A refusal at any step comes back as null.
void* buildReturning(tNoxCompiler& arena, uint32_t value, uint32_t extra = 0) {
    const std::vector<uint8_t> code = movEax(value);
    if (!arena.BeginBlock(static_cast<uint32_t>(code.size()) + extra, 1)) return nullptr;
    if (!arena.Emit(code.data(), code.size())) return nullptr;
    return arena.EndBlock(extra);
}

// The defaulted comparison covers the pointers as well as the counts. InBlock is left out on
// purpose of the snapshot, because ending an empty block does change it, and it is tested
// separately.
struct tCounters {
    uint32_t capacity, used;
    int32_t beginCount, blockCount;
    uint8_t *blockStart, *cursor;
    size_t chunkCount;
    bool operator==(const tCounters&) const = default;
};

tCounters countersOf(const tNoxCompiler& arena) {
    return {arena.Capacity(),   arena.Used(),   arena.BeginCount(), arena.BlockCount(),
            arena.BlockStart(), arena.Cursor(), arena.ChunkCount()};
}

TEST(NoxCompile, EndingAnEmptyBlockAnswersNullAndOnlyClearsTheFlag) {
    tNoxCompiler arena;
    ASSERT_TRUE(arena.BeginBlock(16, 7));
    EXPECT_EQ(arena.InBlock(), 7);
    const tCounters before = countersOf(arena);

    EXPECT_EQ(arena.EndBlock(0), nullptr);
    EXPECT_EQ(countersOf(arena), before);
    EXPECT_EQ(arena.InBlock(), 0);
}

TEST(NoxCompile, EndedBlocksRunAndStayValidAsMoreAreAdded) {
    tNoxCompiler arena;
    void* first = buildReturning(arena, 42);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(first)[5], tNoxCompiler::kReturnOpcode);
    void* second = buildReturning(arena, 0xFFFFFFFF, 10);
    ASSERT_NE(second, nullptr);

    // Both calls come after the second block was built, so adding it must not have moved or
    // spoiled the first. All bits set in eax read as -1 through an int.
    EXPECT_EQ(reinterpret_cast<IntRoutine>(first)(), 42);
    EXPECT_EQ(reinterpret_cast<IntRoutine>(second)(), -1);
    // The second block follows the first's code and return; its extra bytes
    // push the next start further on.
    EXPECT_EQ(static_cast<uint8_t*>(second), static_cast<uint8_t*>(first) + 6);
    EXPECT_EQ(arena.BlockStart(), static_cast<uint8_t*>(second) + 6 + 10);
    EXPECT_EQ(arena.Used(), 6u + 16u);
    EXPECT_EQ(arena.BlockCount(), 2);
    EXPECT_EQ(arena.BeginCount(), 2);
    EXPECT_EQ(arena.ChunkCount(), 1u);
}

TEST(NoxCompile, ZeroSizeIsRefusedButCounted) {
    tNoxCompiler arena;
    EXPECT_FALSE(arena.BeginBlock(0, 1));
    EXPECT_EQ(arena.BeginCount(), 1);
    EXPECT_EQ(arena.ChunkCount(), 0u);
    EXPECT_EQ(arena.InBlock(), 0);
}

TEST(NoxCompile, BeginningAgainAbandonsTheOpenBlock) {
    tNoxCompiler arena;
    ASSERT_TRUE(arena.BeginBlock(16, 1));
    uint8_t* start = arena.BlockStart();
    ASSERT_TRUE(arena.Emit(0x90));
    ASSERT_TRUE(arena.BeginBlock(16, 1));
    // The cursor is back at the old start, so the next Emit overwrites the abandoned byte.
    EXPECT_EQ(arena.Cursor(), start);
    EXPECT_EQ(arena.BlockCount(), 0);
}

// A block may use the whole rest of a chunk: MaxSize plus the return.
TEST(NoxCompile, BlockFillingTheRestOfAChunkStaysInIt) {
    tNoxCompiler arena;
    ASSERT_NE(buildReturning(arena, 1), nullptr);
    const uint32_t rest = arena.Capacity() - arena.Used();
    const uint32_t maxSize = rest - 1;

    ASSERT_TRUE(arena.BeginBlock(maxSize, 1));
    EXPECT_EQ(arena.ChunkCount(), 1u);
    // The one-byte 0x90 instructions do nothing, so execution slides through them to the mov in
    // the last five bytes. Filler and tail together make exactly maxSize.
    std::vector<uint8_t> code(maxSize - 5, 0x90);
    const std::vector<uint8_t> tail = movEax(42);
    code.insert(code.end(), tail.begin(), tail.end());
    ASSERT_TRUE(arena.Emit(code.data(), code.size()));
    void* block = arena.EndBlock(0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(arena.Used(), arena.Capacity());
    EXPECT_EQ(reinterpret_cast<IntRoutine>(block)(), 42);
}

TEST(NoxCompile, BlockOneByteTooLargeForTheRestTakesANewChunk) {
    tNoxCompiler arena;
    ASSERT_NE(buildReturning(arena, 1), nullptr);
    const uint32_t rest = arena.Capacity() - arena.Used();

    // With the return this needs rest + 1 bytes, one more than the chunk has left.
    ASSERT_TRUE(arena.BeginBlock(rest, 1));
    EXPECT_EQ(arena.ChunkCount(), 2u);
    EXPECT_EQ(arena.Used(), tNoxCompiler::kChunkSize); // the old chunk's tail is abandoned
    EXPECT_EQ(arena.Capacity(), 2 * tNoxCompiler::kChunkSize);
}

TEST(NoxCompile, OversizedBlockTakesOneChunkRoundedUpToTheChunkSize) {
    struct tCase {
        uint32_t maxSize;
        uint32_t chunkSize;
    };
    const tCase cases[] = {
        {tNoxCompiler::kChunkSize - 1, tNoxCompiler::kChunkSize},
        {tNoxCompiler::kChunkSize, 2 * tNoxCompiler::kChunkSize}, // no room left for the return
        {100000, 2 * tNoxCompiler::kChunkSize},
        {3 * tNoxCompiler::kChunkSize - 1, 3 * tNoxCompiler::kChunkSize},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.maxSize);
        tNoxCompiler arena;
        ASSERT_TRUE(arena.BeginBlock(c.maxSize, 1));
        EXPECT_EQ(arena.Capacity(), c.chunkSize);
        // The filler is as long as the size asked for, so Emit and EndBlock succeed only if the
        // chunk really holds all of it and the return.
        const std::vector<uint8_t> filler(c.maxSize, 0x90);
        ASSERT_TRUE(arena.Emit(filler.data(), filler.size()));
        EXPECT_NE(arena.EndBlock(0), nullptr);
    }
}

TEST(NoxCompile, NeverWritesPastItsChunk) {
    tNoxCompiler arena;
    EXPECT_FALSE(arena.Emit(0x90)); // no chunk yet

    ASSERT_TRUE(arena.BeginBlock(tNoxCompiler::kChunkSize - 1, 1));
    const std::vector<uint8_t> filler(tNoxCompiler::kChunkSize - 1, 0x90);
    ASSERT_TRUE(arena.Emit(filler.data(), filler.size()));
    EXPECT_FALSE(arena.Emit(0x90)); // the last byte is the return's

    // The return fits, the extra byte behind it does not: nothing is handed out.
    EXPECT_EQ(arena.EndBlock(1), nullptr);
    EXPECT_EQ(arena.BlockCount(), 0);
    // The failed end commits nothing: the cursor falls back to the block's start and the emitted
    // bytes no longer count.
    EXPECT_EQ(arena.Used(), 0u);
    EXPECT_EQ(arena.Cursor(), arena.BlockStart());
}

TEST(NoxCompile, ResetReleasesEverythingAndTheNextBlockTakesANewChunk) {
    tNoxCompiler arena;
    ASSERT_NE(buildReturning(arena, 1), nullptr);
    // Leaves a block open in a second chunk, so Reset has to cope with several chunks and an
    // unfinished block at once.
    ASSERT_TRUE(arena.BeginBlock(2 * tNoxCompiler::kChunkSize, 1));

    arena.Reset();
    EXPECT_EQ(countersOf(arena), (tCounters{0, 0, 0, 0, nullptr, nullptr, 0}));
    EXPECT_EQ(arena.InBlock(), 0);

    void* block = buildReturning(arena, 42);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(arena.ChunkCount(), 1u);
    EXPECT_EQ(arena.Capacity(), tNoxCompiler::kChunkSize);
    EXPECT_EQ(reinterpret_cast<IntRoutine>(block)(), 42);
}

} // namespace
} // namespace velmoran
