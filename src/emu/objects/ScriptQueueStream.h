// The byte queue scripts keep keyboard and serial buffers in ("QUEUESTREAM"):
// a first-in first-out ring that is also a memory stream, whose position
// counts from the oldest byte, so that scripts can peek and patch bytes that
// are still queued.
#pragma once

#include "emu/ScriptStream.h"

#include <cstdint>
#include <optional>

namespace velmoran {

// The ring is the memory stream's block and its length the memory stream's
// size; the queue's own size is Count().
class tQueueStream : public tMemStream {
public:
    int64_t Count() const { return count_; }
    int64_t Head() const { return head_; }
    int64_t RingLength() const { return tMemStream::GetSize(); }

    // Appends Count bytes at the tail, growing the ring when they do not fit;
    // the bytes appended (0 when the ring cannot grow).
    int64_t Push(const void* data, int64_t count);
    // Takes up to Count bytes from the head; without Remove the queue stays
    // as it is (a peek). The bytes taken.
    int64_t Pop(void* data, int64_t count, bool remove);

    // ---- stream access: the position counts from the head ----
    int64_t GetSize() const override { return count_; }
    // Compacts, then makes both the ring and the queue Size bytes long.
    bool SetSize(int64_t size) override;
    int64_t Read(void* buffer, int64_t count) override;
    // Bytes written past the tail join the queue.
    int64_t Write(const void* buffer, int64_t count) override;
    // The queue's bytes as one block, oldest first; false when empty.
    bool GetMemory(uint8_t*& memory, int64_t& size) override;

private:
    uint8_t* Ring();
    // Moves the bytes so that the head is at ring index 0, keeping their order.
    void Compact();
    // Makes the ring Length bytes long after a compaction.
    bool ResizeRing(int64_t length);
    // Copies between Data and the ring from ring index Start on, wrapping.
    void CopyOut(int64_t start, uint8_t* data, int64_t count);
    void CopyIn(int64_t start, const uint8_t* data, int64_t count);

    int64_t count_ = 0;
    int64_t head_ = 0;
};

class tScriptQueueStream : public tScriptMemoryStream {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptQueueStream)

    // Starts over a new empty queue of its own.
    tScriptQueueStream();
    explicit tScriptQueueStream(std::string prefix);

    tQueueStream* Queue() const { return dynamic_cast<tQueueStream*>(Stream()); }

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    // ---- members ----
    int64_t PopVariable(tNoxScriptItem& variable, std::optional<bool> remove);
    int64_t PushVariable(tNoxScriptItem& variable);
    template <typename T>
    T PopValue(std::optional<bool> remove);
    template <typename T>
    void PushValue(T value);

private:
    tQueueStream& NeedQueue() const;
};

} // namespace velmoran
