/*
 * Keeps a byte queue in a ring that also works as a seekable memory stream. The queue starts at
 * head_ and holds count_ bytes, and position_ counts from the head, not from the start of the
 * ring. Push and Pop work at the two ends and may wrap, while Read and Write work at position_.
 * Compact turns the ring so that the head is at 0, which must happen before the ring is resized or
 * handed out as one block. The script class adds typed pushes and pops on top.
 */
#include "emu/objects/ScriptQueueStream.h"

#include "script/core/NoxScriptError.h"

#include <algorithm>
#include <cstring>

namespace velmoran {

// ---- tQueueStream ----

uint8_t* tQueueStream::Ring() {
    uint8_t* memory = nullptr;
    int64_t size = 0;
    tMemStream::GetMemory(memory, size);
    return memory;
}

// With ring 8, head 6 and count 4, the bytes lie at 6, 7, 0 and 1 and move to 0 to 3. Lengthening
// the ring without this would open a gap in the middle of the queue.
void tQueueStream::Compact() {
    if (head_ == 0) return;
    uint8_t* ring = Ring();
    // Rotating the whole ring keeps a wrapped queue in order as well.
    std::rotate(ring, ring + head_, ring + RingLength());
    head_ = 0;
}

bool tQueueStream::ResizeRing(int64_t length) {
    // The memory stream clamps its position to a shrinking block; the queue's
    // position counts from the head and must survive that.
    const int64_t position = position_;
    // Changed is put back as well, leaving it to the callers to raise it once their operation has
    // succeeded.
    const bool changed = Changed;
    const bool resized = tMemStream::SetSize(length);
    position_ = position;
    Changed = changed;
    return resized;
}

// Needs a ring longer than 0 and a count no larger than the ring, so two pieces are enough. With
// ring 10, start 8 and count 5, two bytes come from the end and three from the beginning.
void tQueueStream::CopyOut(int64_t start, uint8_t* data, int64_t count) {
    const int64_t ring = RingLength();
    const uint8_t* block = Ring();
    start %= ring;
    const int64_t first = std::min(count, ring - start);
    std::memcpy(data, block + start, static_cast<size_t>(first));
    if (count > first) std::memcpy(data + first, block, static_cast<size_t>(count - first));
}

void tQueueStream::CopyIn(int64_t start, const uint8_t* data, int64_t count) {
    const int64_t ring = RingLength();
    uint8_t* block = Ring();
    start %= ring;
    const int64_t first = std::min(count, ring - start);
    std::memcpy(block + start, data, static_cast<size_t>(first));
    if (count > first) std::memcpy(block, data + first, static_cast<size_t>(count - first));
}

int64_t tQueueStream::Push(const void* data, int64_t count) {
    if (count <= 0) return 0;
    const int64_t ring = RingLength();
    if (count_ + count > ring) {
        Compact();
        // With ring 4096, 4000 bytes held and 200 added, the rule gives 6152. With 100 held and
        // 4000 added it gives only 2152, so the needed 4100 is taken. If the roomy length is
        // refused, the exact one is tried before giving up.
        const int64_t length = std::max(count_ + count, 2 * count_ + count - ring + ring / 4 + 1024);
        if (!ResizeRing(length) && !ResizeRing(count_ + count)) return 0;
    }
    CopyIn(head_ + count_, static_cast<const uint8_t*>(data), count);
    count_ += count;
    Changed = true;
    return count;
}

// Takes what is there when fewer bytes are queued than asked for. Without remove it is a peek that
// leaves the queue as it was.
int64_t tQueueStream::Pop(void* data, int64_t count, bool remove) {
    count = std::clamp<int64_t>(count, 0, count_);
    if (count == 0) return 0;
    CopyOut(head_, static_cast<uint8_t*>(data), count);
    if (remove) {
        count_ -= count;
        head_ = (head_ + count) % RingLength();
        // A removal can leave the position past the new end, so it is cut to the remaining count.
        position_ = std::min(position_, count_);
        Changed = true;
    }
    return count;
}

// Compacting first makes a shrink drop the newest bytes and keep the oldest. After growth the
// added bytes count as queued, because count_ becomes the whole size.
bool tQueueStream::SetSize(int64_t size) {
    size = std::max<int64_t>(size, 0);
    Compact();
    if (!ResizeRing(size)) return false;
    count_ = size;
    position_ = std::min(position_, count_);
    Changed = true;
    return true;
}

int64_t tQueueStream::Read(void* buffer, int64_t count) {
    if (position_ < 0) return 0;
    count = std::clamp<int64_t>(count, 0, count_ - position_);
    if (count <= 0) return 0;
    CopyOut(head_ + position_, static_cast<uint8_t*>(buffer), count);
    position_ += count;
    return count;
}

int64_t tQueueStream::Write(const void* buffer, int64_t count) {
    if (count <= 0 || position_ < 0) return 0;
    const int64_t end = position_ + count;
    if (end > kMaxSize) return 0;
    const int64_t ring = RingLength();
    // Write makes one unbroken copy, unlike CopyIn, so the run must end inside the ring. With ring
    // 16, head 10, position 2 and count 8, it would end at 20; compacting brings the end to 10 and
    // no growth is needed.
    if (head_ + end > ring) {
        Compact();
        // The ring always covers the bytes written, however small the
        // growth rule's margin comes out.
        if (end > ring && !ResizeRing(std::max(end, end - ring + ring / 4 + 1024 + count_))) return 0;
    }
    std::memcpy(Ring() + head_ + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    // Overwriting inside the queue keeps its length; only a write past the end extends it.
    count_ = std::max(count_, end);
    Changed = true;
    return count;
}

// The pointer stays good only until the ring is next compacted or resized. An empty queue answers
// false with a null pointer.
bool tQueueStream::GetMemory(uint8_t*& memory, int64_t& size) {
    Compact();
    memory = count_ > 0 ? Ring() : nullptr;
    size = count_;
    return count_ > 0;
}

// ---- tScriptQueueStream ----

tScriptQueueStream::tScriptQueueStream() { SetNative(std::make_unique<tQueueStream>()); }

tScriptQueueStream::tScriptQueueStream(std::string prefix) : tScriptMemoryStream(std::move(prefix)) {
    SetNative(std::make_unique<tQueueStream>());
}

tQueueStream& tScriptQueueStream::NeedQueue() const {
    tQueueStream* queue = Queue();
    if (queue == nullptr) RaiseCallError(*this, secForbiddenOperation);
    return *queue;
}

// May return less than the variable's width: a four-byte variable with three bytes queued gets
// three and the result is 3.
int64_t tScriptQueueStream::PopVariable(tNoxScriptItem& variable, std::optional<bool> remove) {
    tQueueStream& queue = NeedQueue();
    if (!CanRead) RaiseCallError(*this, secForbiddenOperation);
    int32_t width = 0;
    void* storage = NeedTargetVariableStorage(variable, width);
    return queue.Pop(storage, width, remove.value_or(true));
}

int64_t tScriptQueueStream::PushVariable(tNoxScriptItem& variable) {
    tQueueStream& queue = NeedQueue();
    if (!CanWrite) RaiseCallError(*this, secForbiddenOperation);
    int32_t width = 0;
    void* storage = NeedVariableStorage(variable, width);
    if (queue.Push(storage, width) != width) RaiseCallError(*this, secIncorrectParameter);
    return width;
}

template <typename T>
T tScriptQueueStream::PopValue(std::optional<bool> remove) {
    tQueueStream& queue = NeedQueue();
    // Checked before popping, so a queue that is too short raises an error and loses no bytes.
    if (queue.Count() < static_cast<int64_t>(sizeof(T))) RaiseCallError(*this, secForbiddenOperation);
    T value{};
    queue.Pop(&value, sizeof(T), remove.value_or(true));
    return value;
}

template <typename T>
void tScriptQueueStream::PushValue(T value) {
    // Push stores the whole value or nothing, so a failure leaves no partial value queued.
    if (NeedQueue().Push(&value, sizeof(T)) != static_cast<int64_t>(sizeof(T)))
        RaiseCallError(*this, secIncorrectParameter);
}

void tScriptQueueStream::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptMemoryStream::RegisterMembers(state, reserved);
    static const std::vector<tScriptMember> members = {
        ScriptFunction<&tScriptQueueStream::PopVariable>("Pop"),
        ScriptFunction<&tScriptQueueStream::PushVariable>("Push"),
        ScriptFunction<&tScriptQueueStream::PopValue<uint8_t>>("PopByte"),
        ScriptFunction<&tScriptQueueStream::PopValue<uint16_t>>("PopWord"),
        ScriptFunction<&tScriptQueueStream::PopValue<uint32_t>>("PopDword"),
        ScriptFunction<&tScriptQueueStream::PopValue<int64_t>>("PopInt64"),
        ScriptProcedure<&tScriptQueueStream::PushValue<uint8_t>>("PushByte"),
        ScriptProcedure<&tScriptQueueStream::PushValue<uint16_t>>("PushWord"),
        ScriptProcedure<&tScriptQueueStream::PushValue<uint32_t>>("PushDword"),
        ScriptProcedure<&tScriptQueueStream::PushValue<int64_t>>("PushInt64"),
    };
    RegisterScriptMembers(state, *this, members);
}

} // namespace velmoran
