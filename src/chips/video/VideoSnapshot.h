// Byte-level helpers of the PC video chip's snapshot layers: little-endian
// fields, signatures and the checks a loader makes.
#pragma once

#include "gfx/NoxByteStream.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace velmoran {

using tSnapshotSignature = std::array<uint8_t, 16>;

class tSnapshotWriter {
public:
    explicit tSnapshotWriter(tNoxByteSink& sink) : sink_(&sink) {}

    void Bytes(const void* data, int64_t count) {
        if (ok_ && sink_->Write(data, count) != count) ok_ = false;
    }
    template <typename T>
    void Put(T value) {
        Bytes(&value, sizeof value);
    }
    void Layer(const tSnapshotSignature& signature) {
        Bytes(signature.data(), signature.size());
        Put<uint8_t>(0);
    }
    bool Ok() const { return ok_; }

private:
    tNoxByteSink* sink_;
    bool ok_ = true;
};

class tSnapshotReader {
public:
    explicit tSnapshotReader(tNoxByteSource& source) : source_(&source) {}

    void Bytes(void* data, int64_t count) {
        if (ok_ && source_->Read(data, count) != count) ok_ = false;
    }
    template <typename T>
    T Get() {
        T value{};
        Bytes(&value, sizeof value);
        return value;
    }
    // A Boolean byte: anything but 0 or 1 refuses the snapshot.
    bool Flag() {
        const auto byte = Get<uint8_t>();
        if (byte > 1) ok_ = false;
        return byte == 1;
    }
    // The signature and version 0.
    void Layer(const tSnapshotSignature& signature) {
        tSnapshotSignature read{};
        Bytes(read.data(), read.size());
        if (Get<uint8_t>() != 0 || read != signature) ok_ = false;
    }
    void Require(bool condition) {
        if (!condition) ok_ = false;
    }
    bool Ok() const { return ok_; }

private:
    tNoxByteSource* source_;
    bool ok_ = true;
};

} // namespace velmoran
