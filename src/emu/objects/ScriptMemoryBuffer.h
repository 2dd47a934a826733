// Memory buffers: blocks of emulated memory outside physical memory (video
// RAM, banked cartridge RAM). A buffer is a memory stream that wraps around
// at its end plus an address window, so that its ReadMemory and WriteMemory
// can serve pages of physical memory and video chips can take it as their
// video memory. Scripts create one with the module "MEMORYBUFFER".
#pragma once

#include "emu/ScriptStream.h"
#include "machine/CPU_Common.h"

#include <cstdint>
#include <string>
#include <type_traits>

namespace velmoran {

class tMemoryBuffer : public tMemStream {
public:
    uint32_t GetBaseAddress() const { return baseAddress_; }
    uint32_t GetAddressOffset() const { return addressOffset_; }
    uint32_t GetAddressRange() const { return addressRange_; }
    uint32_t GetAddressMask() const { return addressMask_; }
    // Every window change marks the buffer changed, as a write does.
    void SetBaseAddress(uint32_t address) {
        baseAddress_ = address;
        Changed = true;
    }
    // Kept for scripts; the buffer itself never uses it.
    void SetAddressOffset(uint32_t offset) {
        addressOffset_ = offset;
        Changed = true;
    }
    void SetAddressRange(uint32_t range) {
        addressRange_ = range;
        Changed = true;
    }
    void SetAddressMask(uint32_t mask) {
        addressMask_ = mask;
        Changed = true;
    }
    void Reset() { Changed = true; }

    // The page reader and writer shapes: false for an address outside the
    // window or one whose masked offset lies beyond the buffer, which leaves
    // the access to physical memory. A window longer than the buffer mirrors
    // it through the mask. A read changes nothing, so the page reader is
    // also its own peek.
    bool ReadMemory(uint32_t address, uint8_t& value);
    bool WriteMemory(uint32_t address, uint8_t value);
    tPhisMemoryReader PageReader() { return tPhisMemoryReader::bind<&tMemoryBuffer::ReadMemory>(this); }
    tPhisMemoryWriter PageWriter() { return tPhisMemoryWriter::bind<&tMemoryBuffer::WriteMemory>(this); }

    // Circular transfers: the count always goes in full (nothing on an
    // empty buffer), wrapping to the start, so writes never grow the buffer.
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    // A position beyond the size wraps into it; one up to the size stays.
    void SetPos(int64_t position);

private:
    // The position brought into 0..size-1 before a wrapping transfer.
    int64_t wrappedPosition(int64_t size) const;
    // One circular transfer between Outside and the buffer; IntoBuffer
    // picks the direction.
    template <bool IntoBuffer>
    int64_t transfer(std::conditional_t<IntoBuffer, const uint8_t*, uint8_t*> outside, int64_t count);

    uint32_t baseAddress_ = 0;
    uint32_t addressOffset_ = 0;
    uint32_t addressRange_ = 0;
    uint32_t addressMask_ = 0;
};

class tScriptMemoryBuffer : public tScriptMemoryStream {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptMemoryBuffer)

    // Starts over a new, empty buffer of its own.
    tScriptMemoryBuffer();
    explicit tScriptMemoryBuffer(std::string prefix);

    tMemoryBuffer* Buffer() const { return dynamic_cast<tMemoryBuffer*>(Stream()); }

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    // ---- members ----
    // A negative position is refused; any other wraps into the buffer.
    void SetPos(int64_t position) override;
    void Reset();
    uint32_t GetBaseAddress();
    void SetBaseAddress(uint32_t address);
    uint32_t GetAddressRange();
    void SetAddressRange(uint32_t range);
    uint32_t GetAddressOffset();
    void SetAddressOffset(uint32_t offset);
    uint32_t GetAddressMask();
    void SetAddressMask(uint32_t mask);
    // Value is the script's Byte variable, left alone when the address is
    // not served.
    bool ReadMemory(uint32_t address, tNoxScriptItem& value);
    bool WriteMemory(uint32_t address, uint8_t value);

protected:
    // Every capability but growth.
    void AttachNative(void* native, tScriptNativeRelease release) override;
    // A non-negative index wraps into the buffer: no range check.
    void PlaceForRead(int64_t index) override;
    void PlaceForWrite(int64_t index) override;

private:
    tMemoryBuffer& NeedBuffer() const;
};

} // namespace velmoran
