// The byte source and sink that bitmaps read from and write to. The script
// streams implement them; the memory versions here serve tests and callers
// that hold their bytes in a buffer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace velmoran {

class tNoxByteSource {
public:
    virtual ~tNoxByteSource() = default;
    // Answers the bytes read; fewer than count only at the end.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
};

class tNoxByteSink {
public:
    virtual ~tNoxByteSink() = default;
    // Answers the bytes written; fewer than count when the sink is full.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
};

class tNoxMemorySource : public tNoxByteSource {
public:
    explicit tNoxMemorySource(std::span<const uint8_t> data) : data_(data) {}

    int64_t Read(void* buffer, int64_t count) override {
        if (count <= 0) return 0;
        const size_t n = std::min(static_cast<size_t>(count), data_.size() - position_);
        if (n != 0) std::memcpy(buffer, data_.data() + position_, n);
        position_ += n;
        return static_cast<int64_t>(n);
    }

    size_t Position() const { return position_; }

private:
    std::span<const uint8_t> data_;
    size_t position_ = 0;
};

class tNoxMemorySink : public tNoxByteSink {
public:
    int64_t Write(const void* buffer, int64_t count) override {
        if (count <= 0) return 0;
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        Bytes.insert(Bytes.end(), bytes, bytes + count);
        return count;
    }

    std::vector<uint8_t> Bytes;
};

} // namespace velmoran
