// The executable-code arena: native code blocks are assembled in memory taken
// from the system with read, write and execute permission. One arena lives for
// the whole program; script states refer to it and it is emptied before every
// machine start, which invalidates every block it handed out.
//
// Room rules. Memory comes in 64 KB chunks. BeginBlock(MaxSize) guarantees
// MaxSize bytes plus the return instruction in the current chunk, or takes a new
// chunk (the rest of the old one is abandoned). A MaxSize that does not fit a
// 64 KB chunk takes one larger chunk of MaxSize + 1 rounded up to 64 KB, so a
// block is never refused for its size alone. Extra, the bytes kept behind the
// return instruction, is only named at EndBlock: a code generator counts it in
// MaxSize, and EndBlock answers null (abandoning the block) rather than hand out
// a block whose code, return and Extra run past its chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmoran {

class tNoxCompiler {
public:
    static constexpr uint32_t kChunkSize = 64 * 1024;
    static constexpr uint8_t kReturnOpcode = 0xC3;

    tNoxCompiler() = default;
    tNoxCompiler(const tNoxCompiler&) = delete;
    tNoxCompiler& operator=(const tNoxCompiler&) = delete;
    virtual ~tNoxCompiler();

    // Starts a block that will take at most maxSize bytes before its return
    // instruction. Answers false for size 0 or when the system refuses memory.
    // A block begun and not ended is abandoned; its bytes are reused.
    virtual bool BeginBlock(uint32_t maxSize, uint8_t flag);
    // Closes the block with a return instruction followed by extra reserved
    // bytes and answers its start, or null when nothing was emitted or the
    // block with its return and extra bytes would overrun its chunk.
    virtual void* EndBlock(uint32_t extra);
    // Releases every chunk; every block handed out so far becomes invalid.
    void Reset();

    // Appends code bytes at the cursor. Answers false, writing nothing, before
    // the first chunk is taken or when the bytes would leave no room in the
    // chunk for the return instruction.
    bool Emit(const void* bytes, size_t count);
    bool Emit(uint8_t byte) { return Emit(&byte, 1); }

    uint32_t Capacity() const { return capacity_; }
    uint32_t Used() const { return used_; }
    int32_t BeginCount() const { return beginCount_; }
    int32_t BlockCount() const { return blockCount_; }
    uint8_t* BlockStart() const { return blockStart_; }
    uint8_t* Cursor() const { return cursor_; }
    uint8_t InBlock() const { return inBlock_; }
    size_t ChunkCount() const { return chunks_.size(); }

private:
    struct tChunk {
        uint8_t* start;
        size_t size;
    };

    bool TakeChunk(size_t size);

    std::vector<tChunk> chunks_;
    uint32_t capacity_ = 0;
    // Counted over all chunks as if they were one run: taking a chunk moves it
    // to the old capacity, so the tail of the previous chunk counts as used.
    uint32_t used_ = 0;
    int32_t beginCount_ = 0;
    int32_t blockCount_ = 0;
    uint8_t* blockStart_ = nullptr;
    uint8_t* cursor_ = nullptr;
    uint8_t* chunkEnd_ = nullptr;
    uint8_t inBlock_ = 0;
};

} // namespace velmoran
