/*
 * Hands out executable blocks by moving a cursor through mapped chunks. BeginBlock secures room,
 * Emit appends code, and EndBlock adds the return instruction and moves the block start past the
 * finished block. Blocks are not freed singly: Reset unmaps all chunks at once.
 */
#include "script/core/NoxCompile.h"

#include <sys/mman.h>

#include <cstring>
#include <limits>

namespace velmoran {

tNoxCompiler::~tNoxCompiler() { Reset(); }

bool tNoxCompiler::TakeChunk(size_t size) {
    // Capacity and Used are 32-bit counters; an arena past 4 GB is refused
    // rather than let them wrap.
    if (capacity_ + uint64_t{size} > std::numeric_limits<uint32_t>::max()) return false;
    void* memory =
        mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return false;
    chunks_.push_back({static_cast<uint8_t*>(memory), size});
    // Must precede the growth of capacity_: the difference of the two is then the room in the new
    // chunk alone, which BeginBlock tests.
    used_ = capacity_;
    capacity_ += static_cast<uint32_t>(size);
    blockStart_ = cursor_ = static_cast<uint8_t*>(memory);
    chunkEnd_ = blockStart_ + size;
    return true;
}

bool tNoxCompiler::BeginBlock(uint32_t maxSize, uint8_t flag) {
    ++beginCount_;
    if (maxSize == 0) return false;
    // Room for maxSize bytes and the return instruction is left exactly when
    // Used + maxSize stays below Capacity.
    if (uint64_t{used_} + maxSize >= capacity_) {
        // The extra byte is the return instruction: 65535 still fits one 64 KB chunk, while 65536
        // needs 65537 bytes and takes 128 KB.
        const uint64_t needed = uint64_t{maxSize} + 1;
        const uint64_t size = (needed + kChunkSize - 1) / kChunkSize * kChunkSize;
        if (!TakeChunk(size)) return false;
    }
    inBlock_ = flag;
    cursor_ = blockStart_;
    return true;
}

void* tNoxCompiler::EndBlock(uint32_t extra) {
    inBlock_ = 0;
    if (cursor_ == blockStart_) return nullptr;
    // Widened to 64 bits so that the largest extra cannot wrap to 0 and pass.
    if (uint64_t{extra} + 1 > static_cast<uint64_t>(chunkEnd_ - cursor_)) {
        cursor_ = blockStart_;
        return nullptr;
    }
    *cursor_++ = kReturnOpcode;
    // The extra bytes are skipped, not cleared; they may hold code from an abandoned block.
    cursor_ += extra;
    used_ += static_cast<uint32_t>(cursor_ - blockStart_);
    uint8_t* block = blockStart_;
    blockStart_ = cursor_;
    ++blockCount_;
    return block;
}

void tNoxCompiler::Reset() {
    for (const tChunk& chunk : chunks_) munmap(chunk.start, chunk.size);
    chunks_.clear();
    capacity_ = used_ = 0;
    beginCount_ = blockCount_ = 0;
    blockStart_ = cursor_ = chunkEnd_ = nullptr;
    inBlock_ = 0;
}

bool tNoxCompiler::Emit(const void* bytes, size_t count) {
    if (cursor_ == nullptr || count >= static_cast<size_t>(chunkEnd_ - cursor_)) return false;
    std::memcpy(cursor_, bytes, count);
    cursor_ += count;
    return true;
}

} // namespace velmoran
