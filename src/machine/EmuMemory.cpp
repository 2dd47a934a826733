/*
 * Models the machine's memory as one RAM block plus per-page tables of flags, remap targets and
 * handlers. A byte access tests the address range, the page's permission and one remapping step,
 * then offers itself to the page's handler and ends in RAM when that declines. A CPU comes in
 * through the delegates AttachTo binds, or through the page readers and writers chosen from the
 * same tables. publish copies the RAM pointer, size and flags to CurrentCPU, and changes to a
 * page's entries call invalidateCode. The stream calls move bytes through the CPU's debug access
 * if it has one.
 */
#include "machine/EmuMemory.h"

#include <algorithm>
#include <cstring>

namespace velmoran {

tPhisMemory PhisMemory;

namespace {

// RAM starts on a host page boundary so that a translating core can map or
// protect it page by page.
constexpr size_t kRamAlignment = 4096;

// Does nothing without a current CPU or while its hook is unset. SetSize passes -1, since it
// replaces the whole block and not a single page.
void invalidateCode(int32_t page) {
    if (CurrentCPU && CurrentCPU->InvalidateCode) CurrentCPU->InvalidateCode(page);
}

// Raised around a peek the debugger's read calls; a guard, because a
// script peek may leave by an error.
struct DepthGuard {
    int32_t& depth;
    explicit DepthGuard(int32_t& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};

} // namespace

// externalPeek_ copies externalReader_, so the class must declare externalReader_ first: members
// are initialised in declaration order, not in the order written here.
tPhisMemory::tPhisMemory()
    : externalReader_(tPhisMemoryReader::bind<&tPhisMemory::DefaultReader>(this)),
      externalPeek_(externalReader_),
      externalWriter_(tPhisMemoryWriter::bind<&tPhisMemory::DefaultWriter>(this)) {}

// SetSize(0) empties the page tables, so no flags, remaps or page handlers carry over to the next
// size. It returns early when the size is already 0, so the remaining state is reset here and not
// left to it.
void tPhisMemory::Clear() {
    SetSize(0);
    size_ = 0;
    position_ = 0;
    limit_ = 0;
    sizeFixed_ = false;
    externalReader_ = externalPeek_ = tPhisMemoryReader::bind<&tPhisMemory::DefaultReader>(this);
    externalWriter_ = tPhisMemoryWriter::bind<&tPhisMemory::DefaultWriter>(this);
    debugReadDepth_ = 0;
}

void tPhisMemory::SetSize(int64_t newSize) {
    const auto size = static_cast<uint32_t>(std::clamp<int64_t>(newSize, 0, UINT32_MAX));
    // An unchanged size leaves RAM contents, page map and position alone; only a real change
    // clears.
    if (size == size_) return;

    // Allocated before anything changes, so a failed allocation leaves the
    // memory as it was. Zeroed: resizing always clears RAM.
    const uint32_t pages = static_cast<uint32_t>((uint64_t{size} + kPageSize - 1) >> kPageShift);
    std::unique_ptr<uint8_t[]> block;
    uint8_t* ram = nullptr;
    if (size > 0) {
        // Room for whole pages, even when size ends inside one, plus spare bytes so that the start
        // can be moved up to the boundary.
        block = std::make_unique<uint8_t[]>(size_t{pages} * kPageSize + kRamAlignment);
        const auto start = reinterpret_cast<uintptr_t>(block.get());
        // A start 100 bytes past a boundary moves up 3996; an aligned one gives 4096 % 4096 = 0
        // and stays put.
        ram = block.get() + ((kRamAlignment - start % kRamAlignment) % kRamAlignment);
    }

    if (size > 0) sizeFixed_ = true;
    // Runs before the next line releases the old block, so the CPU's hook still finds the old RAM
    // and size in place.
    invalidateCode(-1);
    block_ = std::move(block);
    ram_ = ram;
    size_ = size;

    // Taken before the resize, because the loop below needs it to tell kept pages from added ones.
    // Kept pages retain flags and handlers; added ones start readable and writable, with handlers
    // that decline.
    const uint32_t oldPages = static_cast<uint32_t>(flags_.size());
    pageCount_ = static_cast<int32_t>(pages);
    flags_.resize(pages, pfRead | pfWrite);
    readIndex_.resize(pages);
    writeIndex_.resize(pages);
    readers_.resize(pages, tPhisMemoryReader::bind<&tPhisMemory::DefaultReader>(this));
    peeks_.resize(pages, tPhisMemoryReader::bind<&tPhisMemory::DefaultReader>(this));
    writers_.resize(pages, tPhisMemoryWriter::bind<&tPhisMemory::DefaultWriter>(this));
    // Shrinking from 8 pages to 4 with page 2 remapped to 6 sends page 2 back to itself. Its
    // remapped bit may stay set; accesses skip the step when target and page are equal.
    for (uint32_t page = 0; page < pages; ++page) {
        // A kept page may be remapped onto a page that no longer exists.
        if (page >= oldPages || readIndex_[page] >= pages) readIndex_[page] = page;
        if (page >= oldPages || writeIndex_[page] >= pages) writeIndex_[page] = page;
    }

    // A limit that still fits is kept: with limit 639, growing to 1024 bytes leaves 639, while
    // shrinking to 512 lowers it to 511.
    if (size_ == 0)
        limit_ = 0;
    else if (limit_ == 0 || limit_ >= size_)
        limit_ = size_ - 1;
    // Has to follow the resizes above, which may move the flags array the CPU's record points
    // into.
    publish();
    position_ = 0;
}

// The limit is the last address, not a count: 639 publishes a RAMSize of 640. With no memory every
// limit is refused.
bool tPhisMemory::SetLimit(uint32_t limit) {
    if (limit >= size_) return false;
    limit_ = limit;
    // Publishes RAM and page bytes too: memory sized before the CPU was
    // attached has never given the record a RAM pointer.
    publish();
    return true;
}

void tPhisMemory::publish() {
    if (!CurrentCPU) return;
    // Cannot wrap, as limit_ stays below size_. The limit shapes only this published size; read
    // and WriteByteEx test against size_.
    CurrentCPU->RAMSize = size_ == 0 ? 0 : limit_ + 1;
    CurrentCPU->RAMBase = ram_;
    CurrentCPU->PageFlags = flags_.data();
}

// --- Byte access ------------------------------------------------------------------------------

namespace {

// A debug read calls the peek, with the depth raised around it.
template <bool Debug>
inline bool CallReader(const tPhisMemoryReader& reader, const tPhisMemoryReader& peek, int32_t& depth,
                       uint32_t addr, uint8_t& value) {
    if constexpr (Debug) {
        DepthGuard guard(depth);
        return peek(addr, value);
    } else {
        return reader(addr, value);
    }
}

} // namespace

// Returns false only when an external handler declines, and value is then untouched. Below size_
// each path answers true, with 0xFF for an unreadable page.
template <bool Debug>
bool tPhisMemory::read(uint32_t addr, uint8_t& value) {
    if (addr >= size_) {
        // A local, so whatever a declining handler wrote into it does not reach the caller's
        // value.
        uint8_t external = 0xFF;
        if (!CallReader<Debug>(externalReader_, externalPeek_, debugReadDepth_, addr, external)) return false;
        value = external;
        return true;
    }
    uint32_t page = addr >> kPageShift;
    uint8_t flags = flags_[page];
    if (!(flags & pfRead)) {
        value = 0xFF;
        return true;
    }
    if (flags & pfReadRemapped) {
        // Followed one level only: the target's own remapping is not applied.
        const uint32_t target = readIndex_[page];
        if (target != page) {
            // Swaps the page number and keeps the offset. From here on the target's permission and
            // handler count, and the handler sees the translated address.
            addr = (target << kPageShift) | (addr & (kPageSize - 1));
            page = target;
            flags = flags_[page];
            if (!(flags & pfRead)) {
                value = 0xFF;
                return true;
            }
        }
    }
    if (flags & pfReadHandler) {
        uint8_t handled = 0xFF;
        // A handler that returns false has only watched the read; the byte then comes from RAM.
        if (CallReader<Debug>(readers_[page], peeks_[page], debugReadDepth_, addr, handled)) {
            value = handled;
            return true;
        }
    }
    value = ram_[addr];
    return true;
}

// The result can be ignored: when an external handler declines, the preset 0xFF is the answer.
uint8_t tPhisMemory::ReadByte(uint32_t addr) {
    uint8_t value = 0xFF;
    read<false>(addr, value);
    return value;
}

bool tPhisMemory::ReadByteEx(uint32_t addr, uint8_t& value, bool debug) {
    return debug ? read<true>(addr, value) : read<false>(addr, value);
}

// A write to a protected page is dropped yet reported as true, so false can come only from the
// external writer. Writers have no peek counterpart: a debugger's write that lands here runs the
// real handler.
bool tPhisMemory::WriteByteEx(uint32_t addr, uint8_t value) {
    if (addr >= size_) return externalWriter_(addr, value);
    uint32_t page = addr >> kPageShift;
    uint8_t flags = flags_[page];
    if (!(flags & pfWrite)) return true;
    if (flags & pfWriteRemapped) {
        const uint32_t target = writeIndex_[page];
        if (target != page) {
            addr = (target << kPageShift) | (addr & (kPageSize - 1));
            page = target;
            flags = flags_[page];
            if (!(flags & pfWrite)) return true;
        }
    }
    if ((flags & pfWriteHandler) && writers_[page](addr, value)) return true;
    ram_[addr] = value;
    return true;
}

void tPhisMemory::WriteByte(uint32_t addr, uint8_t value) { WriteByteEx(addr, value); }

// Reads page `page` at `addr` (inside that page) the way a remapped access
// reaches its target: through the page's reader, else RAM.
uint8_t tPhisMemory::readPage(uint32_t page, uint32_t addr) {
    // Does not test pfRead; GetPageReader tests it for the target before handing out
    // RemappedReader.
    uint8_t value = 0xFF;
    if ((flags_[page] & pfReadHandler) && readers_[page](addr, value)) return value;
    return ram_[addr];
}

void tPhisMemory::writePage(uint32_t page, uint32_t addr, uint8_t value) {
    if ((flags_[page] & pfWriteHandler) && writers_[page](addr, value)) return;
    ram_[addr] = value;
}

// --- Shared handlers ----------------------------------------------------------------------------

bool tPhisMemory::DefaultReader(uint32_t, uint8_t&) { return false; }
// Declining leaves the store to the caller, which is how a page without a handler behaves when its
// writer is called directly.
bool tPhisMemory::DefaultWriter(uint32_t, uint8_t) { return false; }

// Answers true so that the caller does not go on to RAM. SetPageReader also uses it as the peek of
// a reader that came without one.
bool tPhisMemory::UnmappedReader(uint32_t, uint8_t& value) {
    value = 0xFF;
    return true;
}

bool tPhisMemory::UnmappedWriter(uint32_t, uint8_t) { return true; }

// Receives the address in the original page and looks the target up at each call, so it follows
// the current index.
bool tPhisMemory::RemappedReader(uint32_t addr, uint8_t& value) {
    const uint32_t page = addr >> kPageShift;
    if (page >= static_cast<uint32_t>(pageCount_)) return UnmappedReader(addr, value);
    const uint32_t target = readIndex_[page];
    value = readPage(target, (target << kPageShift) | (addr & (kPageSize - 1)));
    // True even when the byte came from RAM: after a false the caller would fall back on the
    // untranslated address.
    return true;
}

bool tPhisMemory::RemappedWriter(uint32_t addr, uint8_t value) {
    const uint32_t page = addr >> kPageShift;
    if (page >= static_cast<uint32_t>(pageCount_)) return true;
    const uint32_t target = writeIndex_[page];
    writePage(target, (target << kPageShift) | (addr & (kPageSize - 1)), value);
    return true;
}

// Beyond the pages a declining external handler must not send the CPU to
// RAM that does not exist: the access ends as ReadByte and WriteByte end it.
bool tPhisMemory::externalPageReader(uint32_t addr, uint8_t& value) {
    if (!externalReader_(addr, value)) value = 0xFF;
    return true;
}

bool tPhisMemory::externalPageWriter(uint32_t addr, uint8_t value) {
    externalWriter_(addr, value);
    return true;
}

// Makes the decisions of read once for a whole page, in the same order. The answer reflects the
// map at the time of the call.
void tPhisMemory::GetPageReader(uint32_t page, tPhisMemoryReader& reader) {
    if (page >= static_cast<uint32_t>(pageCount_)) {
        reader = tPhisMemoryReader::bind<&tPhisMemory::externalPageReader>(this);
        return;
    }
    const uint8_t flags = flags_[page];
    // Index entries stay below the page count, kept so by SetSize and setIndex, so flags_[target]
    // below is in range.
    const uint32_t target = readIndex_[page];
    if (!(flags & pfRead))
        reader = tPhisMemoryReader::bind<&tPhisMemory::UnmappedReader>(this);
    else if (!(flags & pfReadRemapped) || target == page)
        reader = readers_[page];
    else if (flags_[target] & pfRead)
        reader = tPhisMemoryReader::bind<&tPhisMemory::RemappedReader>(this);
    else
        reader = tPhisMemoryReader::bind<&tPhisMemory::UnmappedReader>(this);
}

void tPhisMemory::GetPageWriter(uint32_t page, tPhisMemoryWriter& writer) {
    if (page >= static_cast<uint32_t>(pageCount_)) {
        writer = tPhisMemoryWriter::bind<&tPhisMemory::externalPageWriter>(this);
        return;
    }
    const uint8_t flags = flags_[page];
    const uint32_t target = writeIndex_[page];
    if (!(flags & pfWrite))
        writer = tPhisMemoryWriter::bind<&tPhisMemory::UnmappedWriter>(this);
    else if (!(flags & pfWriteRemapped) || target == page)
        writer = writers_[page];
    else if (flags_[target] & pfWrite)
        writer = tPhisMemoryWriter::bind<&tPhisMemory::RemappedWriter>(this);
    else
        writer = tPhisMemoryWriter::bind<&tPhisMemory::UnmappedWriter>(this);
}

// --- Page map -------------------------------------------------------------------------------------

uint8_t tPhisMemory::GetPageFlags(uint32_t page) const { return page < flags_.size() ? flags_[page] : 0; }

// Only the two permission bits change; other bits in access are masked off. Remapping and handler
// bits survive, so a page closed with 0 works as before once it is reopened.
void tPhisMemory::SetPageAccess(uint32_t page, uint8_t access) {
    if (page >= flags_.size()) return;
    flags_[page] = static_cast<uint8_t>((flags_[page] & ~(pfRead | pfWrite)) | (access & (pfRead | pfWrite)));
    invalidateCode(static_cast<int32_t>(page));
}

uint32_t tPhisMemory::GetKBReadIndex(uint32_t page) const {
    return page < readIndex_.size() ? readIndex_[page] : page;
}

uint32_t tPhisMemory::GetKBWriteIndex(uint32_t page) const {
    return page < writeIndex_.size() ? writeIndex_[page] : page;
}

// Out-of-range pages or targets are ignored. Mapping a page back to itself leaves remappedBit set,
// and the access paths then see equal numbers and skip the step.
void tPhisMemory::setIndex(std::vector<uint32_t>& index, uint8_t remappedBit, uint32_t page,
                           uint32_t target) {
    if (page >= index.size() || target >= index.size()) return;
    index[page] = target;
    if (target != page) flags_[page] |= remappedBit;
    invalidateCode(static_cast<int32_t>(page));
    // The target's bytes are now reachable through a second page, so its code is invalidated too.
    if (target != page) invalidateCode(static_cast<int32_t>(target));
}

void tPhisMemory::SetKBReadIndex(uint32_t page, uint32_t target) {
    setIndex(readIndex_, pfReadRemapped, page, target);
}

void tPhisMemory::SetKBWriteIndex(uint32_t page, uint32_t target) {
    setIndex(writeIndex_, pfWriteRemapped, page, target);
}

void tPhisMemory::SetPageReader(uint32_t page, tPhisMemoryReader reader, tPhisMemoryReader peek) {
    // Noted before an empty reader is replaced, since the flag below depends on what the caller
    // passed. Without a reader the given peek is discarded as well.
    const bool installed = static_cast<bool>(reader);
    if (!installed) reader = peek = tPhisMemoryReader::bind<&tPhisMemory::DefaultReader>(this);
    // The neutral answer for a reader that cannot be read without effects.
    if (!peek) peek = tPhisMemoryReader::bind<&tPhisMemory::UnmappedReader>(this);
    // All pages beyond the end share one handler; the number itself is not kept. Delegates handed
    // out earlier reach the new one, because externalPageReader looks it up at each call.
    if (page >= static_cast<uint32_t>(pageCount_)) {
        externalReader_ = reader;
        externalPeek_ = peek;
        return;
    }
    readers_[page] = reader;
    peeks_[page] = peek;
    // Clearing the bit alone would not remove a handler: GetPageReader returns readers_[page]
    // without testing it, which is why the default was stored above.
    flags_[page] =
        static_cast<uint8_t>(installed ? flags_[page] | pfReadHandler : flags_[page] & ~pfReadHandler);
    invalidateCode(static_cast<int32_t>(page));
}

void tPhisMemory::SetPageWriter(uint32_t page, tPhisMemoryWriter writer) {
    const bool installed = static_cast<bool>(writer);
    if (!installed) writer = tPhisMemoryWriter::bind<&tPhisMemory::DefaultWriter>(this);
    if (page >= static_cast<uint32_t>(pageCount_)) {
        externalWriter_ = writer;
        return;
    }
    writers_[page] = writer;
    flags_[page] =
        static_cast<uint8_t>(installed ? flags_[page] | pfWriteHandler : flags_[page] & ~pfWriteHandler);
    invalidateCode(static_cast<int32_t>(page));
}

// --- Stream ---------------------------------------------------------------------------------------

int64_t tPhisMemory::Read(void* buffer, int64_t count) {
    if (count <= 0 || position_ < 0 || position_ >= size_) return 0;
    // At position 1000 of 1024 bytes, a request for 100 is cut to 24.
    const int64_t n = std::min<int64_t>(count, size_ - position_);
    auto* out = static_cast<uint8_t*>(buffer);
    tCPUContext* cpu = CurrentCPU;
    int64_t done = 0;
    for (; done < n; ++done) {
        const auto addr = static_cast<uint32_t>(position_ + done);
        uint8_t value = 0xFF;
        // Without the CPU's debug read this asks for a debug access, so peeks answer in place of
        // the page readers.
        const bool ok = cpu && cpu->DebugReadByte ? cpu->DebugReadByte(addr, value, false)
                                                  : ReadByteEx(addr, value, true);
        if (!ok) break;
        out[done] = value;
    }
    // Moves past the bytes delivered only, so after a refusal the next call starts at the refused
    // address.
    position_ += done;
    return done;
}

int64_t tPhisMemory::Write(const void* buffer, int64_t count) {
    if (count <= 0 || position_ < 0 || position_ >= size_) return 0;
    const int64_t n = std::min<int64_t>(count, size_ - position_);
    const auto* in = static_cast<const uint8_t*>(buffer);
    tCPUContext* cpu = CurrentCPU;
    int64_t done = 0;
    for (; done < n; ++done) {
        const auto addr = static_cast<uint32_t>(position_ + done);
        // On the WriteByteEx path, bytes dropped by a protected page count as written.
        const bool ok = cpu && cpu->DebugWriteByte ? cpu->DebugWriteByte(addr, in[done], false)
                                                   : WriteByteEx(addr, in[done]);
        if (!ok) break;
    }
    position_ += done;
    return done;
}

// Binds this object by pointer, so it must outlive the CPU's use of these delegates. RAMBase,
// RAMSize and PageFlags are not set here; they come from publish, through SetSize or SetLimit.
void tPhisMemory::AttachTo(tCPUContext& cpu) {
    cpu.ReadByte = decltype(cpu.ReadByte)::bind<&tPhisMemory::ReadByte>(this);
    cpu.WriteByte = decltype(cpu.WriteByte)::bind<&tPhisMemory::WriteByte>(this);
    // Opcode fetches take the same path as data reads, page handlers included.
    cpu.FetchByte = decltype(cpu.FetchByte)::bind<&tPhisMemory::ReadByte>(this);
    cpu.ReadByteEx = decltype(cpu.ReadByteEx)::bind<&tPhisMemory::ReadByteEx>(this);
    cpu.WriteByteEx = decltype(cpu.WriteByteEx)::bind<&tPhisMemory::WriteByteEx>(this);
    cpu.GetPageReader = decltype(cpu.GetPageReader)::bind<&tPhisMemory::GetPageReader>(this);
    cpu.GetPageWriter = decltype(cpu.GetPageWriter)::bind<&tPhisMemory::GetPageWriter>(this);
    cpu.GetFetchPageReader = decltype(cpu.GetFetchPageReader)::bind<&tPhisMemory::GetPageReader>(this);
}

} // namespace velmoran
