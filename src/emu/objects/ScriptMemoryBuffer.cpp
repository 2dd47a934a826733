/*
 * Serves one block of memory in two independent ways. Stream transfers run circularly from
 * position_, while the address calls translate an address through the window and leave position_
 * alone. The script class fetches its native buffer through NeedBuffer for each member call and
 * forwards to it. The page handlers are bound to the native buffer itself, so they share its
 * bytes, window and Changed flag with the script members.
 */
#include "emu/objects/ScriptMemoryBuffer.h"

#include "emu/EmuBusMembers.h"
#include "script/core/NoxScriptError.h"
#include "script/values/NoxScriptTypedNumber.h"

#include <cstring>

namespace velmoran {

// ---- tMemoryBuffer ----

bool tMemoryBuffer::ReadMemory(uint32_t address, uint8_t& value) {
    // Testing against the base first keeps the unsigned subtraction from wrapping to a huge
    // offset. The range is tested before the mask, so the mask only folds addresses already inside
    // the window. With base 0x8000, range 0x4000, mask 0x1FFF and 0x2000 bytes, address 0xA005 has
    // offset 0x2005 and reads byte 0x0005. The range starts at 0, so a new buffer refuses every
    // address until it is set.
    if (address < baseAddress_) return false;
    const uint32_t offset = address - baseAddress_;
    if (offset >= addressRange_) return false;
    const uint32_t masked = offset & addressMask_;
    uint8_t* data = nullptr;
    int64_t size = 0;
    tMemStream::GetMemory(data, size);
    // An empty buffer fails here for any offset, so data is not touched without a block.
    if (masked >= size) return false;
    value = data[masked];
    return true;
}

// Uses the same translation as ReadMemory, so a byte is read back at the address it was written to
// while window and size stay put. A refused write leaves Changed as it was.
bool tMemoryBuffer::WriteMemory(uint32_t address, uint8_t value) {
    if (address < baseAddress_) return false;
    const uint32_t offset = address - baseAddress_;
    if (offset >= addressRange_) return false;
    const uint32_t masked = offset & addressMask_;
    uint8_t* data = nullptr;
    int64_t size = 0;
    tMemStream::GetMemory(data, size);
    if (masked >= size) return false;
    data[masked] = value;
    Changed = true;
    return true;
}

// Size must be above 0, which transfer checks before the call. The remainder keeps the sign of the
// position, hence the last correction: with size 10, 25 becomes 5 and -3 becomes 7.
int64_t tMemoryBuffer::wrappedPosition(int64_t size) const {
    int64_t position = position_;
    if (position >= size) position -= size;
    position %= size;
    return position < 0 ? position + size : position;
}

template <bool IntoBuffer>
int64_t tMemoryBuffer::transfer(std::conditional_t<IntoBuffer, const uint8_t*, uint8_t*> outside,
                                int64_t count) {
    uint8_t* data = nullptr;
    int64_t size = 0;
    tMemStream::GetMemory(data, size);
    if (size <= 0 || count <= 0) return 0;
    // The comparison is strict: a run that stops exactly at the end takes the loop below, which
    // leaves position_ at 0 instead of at size.
    if (position_ >= 0 && position_ + count < size) {
        if constexpr (IntoBuffer)
            std::memcpy(data + position_, outside, static_cast<size_t>(count));
        else
            std::memcpy(outside, data + position_, static_cast<size_t>(count));
        position_ += count;
        return count;
    }
    // With size 8, position 6 and count 4, bytes 6, 7, 0 and 1 are visited and position_ ends at
    // 2. A count above size goes round again, so a write then keeps only its last size bytes.
    int64_t position = wrappedPosition(size);
    for (int64_t i = 0; i < count; ++i) {
        if constexpr (IntoBuffer)
            data[position] = outside[i];
        else
            outside[i] = data[position];
        if (++position == size) position = 0;
    }
    position_ = position;
    return count;
}

int64_t tMemoryBuffer::Read(void* buffer, int64_t count) {
    return transfer<false>(static_cast<uint8_t*>(buffer), count);
}

int64_t tMemoryBuffer::Write(const void* buffer, int64_t count) {
    Changed = true;
    return transfer<true>(static_cast<const uint8_t*>(buffer), count);
}

// With size 10, 13 becomes 3 and 25 becomes 5, while 20 becomes 10, the end, which the next
// transfer folds to 0. A negative position is stored unchanged and folded by transfer.
void tMemoryBuffer::SetPos(int64_t position) {
    const int64_t size = GetSize();
    if (position > size) {
        position -= size;
        if (position > size) position = size > 0 ? position % size : 0;
    }
    position_ = position;
}

// ---- tScriptMemoryBuffer ----

tScriptMemoryBuffer::tScriptMemoryBuffer() { SetNative(std::make_unique<tMemoryBuffer>()); }

tScriptMemoryBuffer::tScriptMemoryBuffer(std::string prefix) : tScriptMemoryStream(std::move(prefix)) {
    SetNative(std::make_unique<tMemoryBuffer>());
}

// Growth is withdrawn after the base call, so whatever that call leaves in CanGrow does not last.
void tScriptMemoryBuffer::AttachNative(void* native, tScriptNativeRelease release) {
    tScriptMemoryStream::AttachNative(native, release);
    CanGrow = false;
}

// Fails when no stream is attached and also when the stream is of another kind, since Buffer uses
// a dynamic cast. The dereference relies on RaiseCallError not returning.
tMemoryBuffer& tScriptMemoryBuffer::NeedBuffer() const {
    tMemoryBuffer* buffer = Buffer();
    if (buffer == nullptr) RaiseCallError(*this, secForbiddenOperation);
    return *buffer;
}

void tScriptMemoryBuffer::SetPos(int64_t position) {
    tMemoryBuffer& buffer = NeedBuffer();
    if (position < 0) RaiseCallError(*this, secIncorrectParameter);
    buffer.SetPos(position);
}

// A negative index keeps the current position, so the access goes on from where the last one
// ended.
void tScriptMemoryBuffer::PlaceForRead(int64_t index) {
    tMemoryBuffer& buffer = NeedBuffer();
    if (index >= 0) buffer.SetPos(index);
}

void tScriptMemoryBuffer::PlaceForWrite(int64_t index) {
    tMemoryBuffer& buffer = NeedBuffer();
    if (index >= 0) buffer.SetPos(index);
}

void tScriptMemoryBuffer::Reset() { NeedBuffer().Reset(); }
uint32_t tScriptMemoryBuffer::GetBaseAddress() { return NeedBuffer().GetBaseAddress(); }
void tScriptMemoryBuffer::SetBaseAddress(uint32_t address) { NeedBuffer().SetBaseAddress(address); }
uint32_t tScriptMemoryBuffer::GetAddressRange() { return NeedBuffer().GetAddressRange(); }
void tScriptMemoryBuffer::SetAddressRange(uint32_t range) { NeedBuffer().SetAddressRange(range); }
uint32_t tScriptMemoryBuffer::GetAddressOffset() { return NeedBuffer().GetAddressOffset(); }
void tScriptMemoryBuffer::SetAddressOffset(uint32_t offset) { NeedBuffer().SetAddressOffset(offset); }
uint32_t tScriptMemoryBuffer::GetAddressMask() { return NeedBuffer().GetAddressMask(); }
void tScriptMemoryBuffer::SetAddressMask(uint32_t mask) { NeedBuffer().SetAddressMask(mask); }

bool tScriptMemoryBuffer::ReadMemory(uint32_t address, tNoxScriptItem& value) {
    uint8_t byte = 0;
    if (!NeedBuffer().ReadMemory(address, byte)) return false;
    // The byte travels as a typed number so that Assign can apply the script's type rules; a
    // variable that cannot take it raises an error instead of returning false.
    tNoxScriptTypedNumber<uint8_t> read;
    read.SetInt64(byte);
    if (!value.Assign(read)) RaiseCallError(*this, secIncompatibleTypes);
    return true;
}

bool tScriptMemoryBuffer::WriteMemory(uint32_t address, uint8_t value) {
    return NeedBuffer().WriteMemory(address, value);
}

namespace {

// The pointer must have started as a tScriptObject*, because a void* may only be cast back to the
// type it came from; the second cast then goes down to the class.
tMemoryBuffer* BufferOf(void* object) {
    return static_cast<tScriptMemoryBuffer*>(static_cast<tScriptObject*>(object))->Buffer();
}

tBusMemberTraits PageReaderTraits() {
    tBusMemberTraits traits = BusSideEffectFree<&tScriptMemoryBuffer::ReadMemory>();
    traits.BindPageReader = [](void* object) {
        tMemoryBuffer* buffer = BufferOf(object);
        return buffer != nullptr ? buffer->PageReader() : tBusPageReader{};
    };
    return traits;
}

// Code is filled in by hand here, without the side-effect-free helper the reader uses, because a
// write alters the buffer.
tBusMemberTraits PageWriterTraits() {
    tBusMemberTraits traits;
    traits.Code = &script_member::Invoke<&tScriptMemoryBuffer::WriteMemory>;
    traits.BindPageWriter = [](void* object) {
        tMemoryBuffer* buffer = BufferOf(object);
        return buffer != nullptr ? buffer->PageWriter() : tBusPageWriter{};
    };
    return traits;
}

} // namespace

void tScriptMemoryBuffer::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptMemoryStream::RegisterMembers(state, reserved);
    static const std::vector<tScriptMember> members = {
        ScriptProcedure<&tScriptMemoryBuffer::Reset>("Reset"),
        ScriptGetter<&tScriptMemoryBuffer::GetBaseAddress>("BaseAddress"),
        ScriptSetter<&tScriptMemoryBuffer::SetBaseAddress>("BaseAddress"),
        ScriptGetter<&tScriptMemoryBuffer::GetAddressRange>("AddressRange"),
        ScriptSetter<&tScriptMemoryBuffer::SetAddressRange>("AddressRange"),
        ScriptGetter<&tScriptMemoryBuffer::GetAddressOffset>("AddressOffset"),
        ScriptSetter<&tScriptMemoryBuffer::SetAddressOffset>("AddressOffset"),
        ScriptGetter<&tScriptMemoryBuffer::GetAddressMask>("AddressMask"),
        ScriptSetter<&tScriptMemoryBuffer::SetAddressMask>("AddressMask"),
        ScriptFunction<&tScriptMemoryBuffer::ReadMemory>("ReadMemory"),
        ScriptFunction<&tScriptMemoryBuffer::WriteMemory>("WriteMemory"),
    };
    RegisterScriptMembers(state, *this, members);
    // Installed as page handlers, the buffer's reader and writer are called
    // by physical memory straight, without their script nodes; reading
    // changes nothing, so the reader also answers the debugger's reads.
    static const tBusMemberTraits traits[] = {PageReaderTraits(), PageWriterTraits()};
    tSystemBus::DescribeMembers(traits);
}

} // namespace velmoran
