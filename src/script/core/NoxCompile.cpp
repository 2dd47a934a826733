#include "script/core/NoxCompile.h"

#include <sys/mman.h>

#include <cstring>
#include <limits>

namespace velmoran {

tNoxCompiler::~tNoxCompiler() { Reset(); }

bool tNoxCompiler::TakeChunk(size_t size) {
    // Capacity and Used are 32-bit counters; an arena past 4 GB is refused
    // rather than let them wrap.
    if (capacity + uint64_t{size} > std::numeric_limits<uint32_t>::max()) return false;
    void* memory =
        mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return false;
    chunks.push_back({static_cast<uint8_t*>(memory), size});
    used = capacity;
    capacity += static_cast<uint32_t>(size);
    blockStart = cursor = static_cast<uint8_t*>(memory);
    chunkEnd = blockStart + size;
    return true;
}

bool tNoxCompiler::BeginBlock(uint32_t maxSize, uint8_t flag) {
    ++beginCount;
    if (maxSize == 0) return false;
    // Room for maxSize bytes and the return instruction is left exactly when
    // Used + maxSize stays below Capacity.
    if (uint64_t{used} + maxSize >= capacity) {
        const uint64_t needed = uint64_t{maxSize} + 1;
        const uint64_t size = (needed + kChunkSize - 1) / kChunkSize * kChunkSize;
        if (!TakeChunk(size)) return false;
    }
    inBlock = flag;
    cursor = blockStart;
    return true;
}

void* tNoxCompiler::EndBlock(uint32_t extra) {
    inBlock = 0;
    if (cursor == blockStart) return nullptr;
    if (uint64_t{extra} + 1 > static_cast<uint64_t>(chunkEnd - cursor)) {
        cursor = blockStart;
        return nullptr;
    }
    *cursor++ = kReturnOpcode;
    cursor += extra;
    used += static_cast<uint32_t>(cursor - blockStart);
    uint8_t* block = blockStart;
    blockStart = cursor;
    ++blockCount;
    return block;
}

void tNoxCompiler::Reset() {
    for (const tChunk& chunk : chunks) munmap(chunk.start, chunk.size);
    chunks.clear();
    capacity = used = 0;
    beginCount = blockCount = 0;
    blockStart = cursor = chunkEnd = nullptr;
    inBlock = 0;
}

bool tNoxCompiler::Emit(const void* bytes, size_t count) {
    if (cursor == nullptr || count >= static_cast<size_t>(chunkEnd - cursor)) return false;
    std::memcpy(cursor, bytes, count);
    cursor += count;
    return true;
}

} // namespace velmoran
