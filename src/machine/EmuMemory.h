// Physical memory of the emulated machine: one RAM block in 1 KB pages, each
// page read and written directly, through a chip's handler, remapped onto
// another page or not at all. CPU cores reach it through their record's
// memory callbacks; scripts and the debugger read and write it as a stream.
#pragma once

#include "machine/CPU_Common.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velmoran {

class tPhisMemory {
public:
    tPhisMemory();
    // Frees without calling the CPU: at program end the core may be gone already.
    ~tPhisMemory() = default;
    tPhisMemory(const tPhisMemory&) = delete;
    tPhisMemory& operator=(const tPhisMemory&) = delete;

    // Empties memory for the next machine: no RAM, no pages, no external
    // handlers, and sizing allowed again.
    void Clear();

    // Resizes and zeroes RAM; a negative size means 0 and the same size does
    // nothing. Publishes RAM and page bytes to the attached CPU record.
    void SetSize(int64_t newSize);

    // Lowers the part of RAM the CPU may touch directly; refused (false) for a
    // limit not below the size.
    bool SetLimit(uint32_t limit);

    // The CPU callbacks, for every access the direct path does not take.
    // Reads that nothing answers give 0xFF; writes nothing takes are dropped.
    uint8_t ReadByte(uint32_t addr);
    void WriteByte(uint32_t addr, uint8_t value);
    // False only when the external reader declines an address at or above the
    // size (value untouched then). With `debug` the access is a peek (the
    // debugger's, a disassembly's): it calls each page's peek, never its
    // reader, so it changes nothing; the peek can tell from
    // GetDebugReadDepth that the debugger is reading.
    bool ReadByteEx(uint32_t addr, uint8_t& value, bool debug);
    bool WriteByteEx(uint32_t addr, uint8_t value);

    // The handler a CPU calls for a multi-byte access within one page. A
    // reader that declines leaves the access to RAM, so beyond the pages the
    // answer never declines: there is no RAM there.
    void GetPageReader(uint32_t page, tPhisMemoryReader& reader);
    void GetPageWriter(uint32_t page, tPhisMemoryWriter& writer);

    // Page operations ignore pages outside memory; the getters answer 0 or
    // the page itself for them.
    uint8_t GetPageFlags(uint32_t page) const;
    void SetPageAccess(uint32_t page, uint8_t access);
    int32_t GetPageCount() const { return pageCount_; }
    uint32_t GetKBReadIndex(uint32_t page) const;
    uint32_t GetKBWriteIndex(uint32_t page) const;
    // Mapping a page back onto itself keeps its remapped bit: the page then
    // simply reads itself through the remapped path.
    void SetKBReadIndex(uint32_t page, uint32_t target);
    void SetKBWriteIndex(uint32_t page, uint32_t target);
    int32_t GetKBIndexCount() const { return static_cast<int32_t>(readIndex_.size()); }

    // A page beyond the pages (a negative one arrives as a huge number)
    // installs the external handler for addresses at or above the size. An
    // empty method restores the default, which leaves every access to RAM.
    // Peek is the reader's side-effect-free twin that debug reads call (a
    // reader without side effects passes itself). A reader installed without
    // one answers debug reads with 0xFF rather than run: reading a chip's
    // data register may move its latch or address.
    void SetPageReader(uint32_t page, tPhisMemoryReader reader, tPhisMemoryReader peek = {});
    void SetPageWriter(uint32_t page, tPhisMemoryWriter writer);

    // Stream access from the position, at most up to the size, byte by byte
    // through the attached CPU's debug accessors (untranslated), or straight
    // into memory while no CPU is attached. Answers the bytes transferred; the
    // first byte refused ends the transfer.
    int64_t Read(void* buffer, int64_t count);
    int64_t Write(const void* buffer, int64_t count);
    int64_t GetPosition() const { return position_; }
    void SetPosition(int64_t position) { position_ = position; }

    // Wires the memory callbacks of a CPU record to this memory.
    void AttachTo(tCPUContext& cpu);

    uint32_t GetSize() const { return size_; }
    uint32_t GetLimit() const { return limit_; }
    uint8_t* GetRAM() const { return ram_; }
    bool IsSizeFixed() const { return sizeFixed_; }
    int32_t GetDebugReadDepth() const { return debugReadDepth_; }

    // The shared handlers, public so that chips and tests can compare
    // against or install them.
    bool DefaultReader(uint32_t addr, uint8_t& value);
    bool DefaultWriter(uint32_t addr, uint8_t value);
    bool UnmappedReader(uint32_t addr, uint8_t& value);
    bool UnmappedWriter(uint32_t addr, uint8_t value);
    bool RemappedReader(uint32_t addr, uint8_t& value);
    bool RemappedWriter(uint32_t addr, uint8_t value);

private:
    template <bool Debug>
    bool read(uint32_t addr, uint8_t& value);
    uint8_t readPage(uint32_t page, uint32_t addr);
    void writePage(uint32_t page, uint32_t addr, uint8_t value);
    bool externalPageReader(uint32_t addr, uint8_t& value);
    bool externalPageWriter(uint32_t addr, uint8_t value);
    void setIndex(std::vector<uint32_t>& index, uint8_t remappedBit, uint32_t page, uint32_t target);
    void publish();

    std::vector<uint8_t> flags_;
    std::vector<uint32_t> readIndex_;
    std::vector<uint32_t> writeIndex_;
    std::vector<tPhisMemoryReader> readers_;
    // Beside readers_, not in one record with it: the CPU's path reads only
    // readers_ and keeps its cache lines.
    std::vector<tPhisMemoryReader> peeks_;
    std::vector<tPhisMemoryWriter> writers_;
    tPhisMemoryReader externalReader_;
    tPhisMemoryReader externalPeek_;
    tPhisMemoryWriter externalWriter_;
    int32_t pageCount_ = 0;
    uint32_t limit_ = 0;
    int32_t debugReadDepth_ = 0;
    // Whole pages plus alignment slack, so a remapped page or a declining
    // handler on the last, partial page stays inside the block.
    std::unique_ptr<uint8_t[]> block_;
    uint8_t* ram_ = nullptr;
    uint32_t size_ = 0;
    int64_t position_ = 0;
    bool sizeFixed_ = false;
};

// The machine's one physical memory.
extern tPhisMemory PhisMemory;

} // namespace velmoran
