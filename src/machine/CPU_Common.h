// The CPU interface record: the contract between the framework and every CPU
// core. A core fills one static record (this header followed by its own
// state); the framework drives it through CurrentCPU and never names a core.
// Also holds the page attribute bits and the direct-RAM fast path that every
// core shares, so no core carries its own copy of the rules.
#pragma once

#include "base/EmuMethod.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace velmoran {

// Page attribute byte, one per 1 KB page of physical memory.
enum tPageFlags : uint8_t {
    pfRead = 0x01,
    pfWrite = 0x02,
    pfReadHandler = 0x04,
    pfWriteHandler = 0x08,
    pfReadRemapped = 0x10,
    pfWriteRemapped = 0x20,
    pfNoDirectFetch = 0x40,  // never set by memory; a core fetches directly only while clear
    pfTranslatedCode = 0x80, // set by a translating core on pages holding translated code
};

constexpr uint32_t kPageShift = 10;
constexpr uint32_t kPageSize = 1u << kPageShift;

// A page's direct path is open when the masked flags equal pfRead (fetch, read)
// or pfWrite (write): any handler, remapping, missing access or translated
// code sends the access through the callbacks instead.
constexpr uint8_t kDirectFetchMask = 0x55;
constexpr uint8_t kDirectReadMask = 0x15;
constexpr uint8_t kDirectWriteMask = 0xAA;

// Page reader and writer shapes, shared by physical memory, the memory buffer,
// the bus's page hooks and the video chips. Addr is the full physical address.
// Answering false declines: the caller then uses RAM itself. A page's peek,
// the side-effect-free read debug accesses use, has the reader's shape.
using tPhisMemoryReader = tMethod<bool(uint32_t addr, uint8_t& value)>;
using tPhisMemoryWriter = tMethod<bool(uint32_t addr, uint8_t value)>;

// A core's display name: at most 15 characters, stored inline so the record
// stays a plain block of memory.
struct tCPUName {
    uint8_t length = 0;
    char text[15] = {};

    std::string_view view() const { return {text, length}; }
    void assign(std::string_view name);
};

// Truth values in records are bytes, 0 for false and 0xFF (every bit) for
// true, never bool: the record stays a plain block of memory whose layout a
// translating core's generated code may rely on, and the hot loops combine
// flags with AND/OR (IRQCheck & IFF1) before one test.
constexpr uint8_t kCpuFalse = 0;
constexpr uint8_t kCpuTrue = 0xFF;
constexpr uint8_t cpuTruth(bool value) { return value ? kCpuTrue : kCpuFalse; }

struct tCPUContext {
    // Operations, filled by the core's factory (tCPUCoreSkeleton fills the
    // shared ones). They take no record argument: each core keeps its one
    // record as `cpu` in its own namespace (z80::cpu, i8080::cpu, m6502::cpu).
    void (*Init)() = nullptr;
    void (*Reset)() = nullptr;
    void (*Execute)(int32_t cycles) = nullptr;
    // Ends the running slice after the current instruction (safe from any
    // handler) and answers PC.
    uint32_t (*StopSlice)() = nullptr;
    uint32_t (*Reserved4)() = nullptr;
    int32_t (*Disassemble)(uint32_t addr, std::string& text, std::string& bytes, std::string& explain,
                           std::string& flagsText, std::string& operand, std::string& cycles,
                           uint8_t& flags) = nullptr;
    bool (*SaveState)(void* buffer, uint32_t& size) = nullptr;
    bool (*LoadState)(const void* buffer, uint32_t& size) = nullptr;
    uint32_t (*Reserved8)() = nullptr;
    uint32_t (*Reserved9)() = nullptr;
    bool (*DebugReadByte)(uint32_t addr, uint8_t& value, bool translate) = nullptr;
    bool (*DebugWriteByte)(uint32_t addr, uint8_t value, bool translate) = nullptr;
    bool (*TranslateAddress)(uint32_t& addr) = nullptr;
    void (*InvalidateCode)(int32_t page) = nullptr;
    // Cycles run so far: TotalCycles plus the running slice's charged part,
    // where the running instruction counts with its base cycles from its
    // fetch. Exact inside a handler, between slices and after a single step.
    int64_t (*GetCycles)() = nullptr;
    int64_t (*GetPC)() = nullptr;

    // Host callbacks, wired by the CPU import before Init: the bus for ports
    // and interrupts, physical memory for everything else.
    tMethod<void(uint32_t port, uint8_t& value)> ReadPort;
    tMethod<void(uint32_t port, uint8_t value)> WritePort;
    tMethod<void(uint32_t port, uint16_t& value)> ReadPort16;
    tMethod<void(uint32_t port, uint16_t value)> WritePort16;
    tMethod<void(uint32_t port, uint32_t& value)> ReadPort32;
    tMethod<void(uint32_t port, uint32_t value)> WritePort32;
    // Answers the pending interrupt's number (negative: none); Ack false only looks.
    tMethod<int32_t(bool ack, uint32_t& address)> GetIRQ;
    // Answers true when a script hook handled the entry; Cycles then holds its cost.
    tMethod<bool(uint16_t n, uint32_t param, int32_t& cycles, bool* flag, bool isEmuInt)> CallSoftInt;
    tMethod<uint8_t(uint32_t addr)> ReadByte;
    tMethod<void(uint32_t addr, uint8_t value)> WriteByte;
    tMethod<uint8_t(uint32_t addr)> FetchByte;
    tMethod<bool(uint32_t addr, uint8_t& value, bool debug)> ReadByteEx;
    tMethod<bool(uint32_t addr, uint8_t value)> WriteByteEx;
    tMethod<void(uint32_t page, tPhisMemoryReader& reader)> GetPageReader;
    tMethod<void(uint32_t page, tPhisMemoryWriter& writer)> GetPageWriter;
    tMethod<void(uint32_t page, tPhisMemoryReader& reader)> GetFetchPageReader;

    int32_t CoreID = 0;
    uint32_t Frequency = 0;
    tCPUName Name;
    uint32_t AddressMask = 0;
    uint8_t* RAMBase = nullptr; // written only by physical memory
    uint32_t RAMSize = 0;       // bytes the fast path may touch; 0 disables it
    uint8_t* PageFlags = nullptr;
    int64_t TotalCycles = 0;
    int32_t SliceCycles = 0;
    uint8_t IRQCheck = kCpuFalse;   // truth byte: poll GetIRQ at the next boundary
    uint8_t RecompileBlocks = 0;    // truth byte: block translation allowed
    uint8_t NMIRequest = kCpuFalse; // truth byte: a non-maskable interrupt is pending
    // A core fault (an opcode that locks the processor, an interrupt the core
    // cannot take), set by cpuRaiseFault; empty while there is none. The
    // computer stops the run after the slice, shows the text and clears it.
    char FaultText[80] = {};
};

// Disassemble's Flags byte.
constexpr uint8_t kDisasmCallLike = 0x01; // a step over may skip it
constexpr uint8_t kDisasmNoReturn = 0x02; // jumps and returns: execution does not come back

// Empties the six texts of a Disassemble call; a core clears what it does not fill.
inline void cpuClearDisasmTexts(std::string& text, std::string& bytes, std::string& explain,
                                std::string& flagsText, std::string& operand, std::string& cycles) {
    for (std::string* s : {&text, &bytes, &explain, &flagsText, &operand, &cycles}) s->clear();
}

// The attached CPU record, or null while no CPU module is imported.
extern tCPUContext* CurrentCPU;

// --- The direct-RAM fast path, shared by every core ---------------------------------------------
// Forced inline: a core's dispatch function outgrows the compiler's inlining
// limits, and a call per access costs more than the access.
//
// The direct path stores guest bytes through this type, not unsigned char: a
// char store may alias every field of the record, so after each guest write
// the compiler would reload PC, the cycle budget and the registers from memory.
enum class tRAMByte : uint8_t {};

[[gnu::always_inline]] inline uint8_t cpuFetchByte(tCPUContext& cpu, uint32_t addr) {
    const uint32_t a = addr & cpu.AddressMask;
    if (a < cpu.RAMSize && (cpu.PageFlags[a >> kPageShift] & kDirectFetchMask) == pfRead)
        return cpu.RAMBase[a];
    return cpu.FetchByte(a);
}

[[gnu::always_inline]] inline uint8_t cpuReadByte(tCPUContext& cpu, uint32_t addr) {
    const uint32_t a = addr & cpu.AddressMask;
    if (a < cpu.RAMSize && (cpu.PageFlags[a >> kPageShift] & kDirectReadMask) == pfRead)
        return cpu.RAMBase[a];
    return cpu.ReadByte(a);
}

[[gnu::always_inline]] inline void cpuWriteByte(tCPUContext& cpu, uint32_t addr, uint8_t value) {
    const uint32_t a = addr & cpu.AddressMask;
    if (a < cpu.RAMSize && (cpu.PageFlags[a >> kPageShift] & kDirectWriteMask) == pfWrite) {
        reinterpret_cast<tRAMByte*>(cpu.RAMBase)[a] = static_cast<tRAMByte>(value);
        return;
    }
    cpu.WriteByte(a, value);
}

// Little-endian 16-bit access for the 8-bit cores: two byte accesses, each
// through the fast path, with the second address wrapping at AddressMask, so
// a word at the end of the address space or across a page boundary reaches
// each byte's own page.
[[gnu::always_inline]] inline uint16_t cpuFetchWord(tCPUContext& cpu, uint32_t addr) {
    const uint8_t lo = cpuFetchByte(cpu, addr);
    return static_cast<uint16_t>(lo | (cpuFetchByte(cpu, addr + 1) << 8));
}

[[gnu::always_inline]] inline uint16_t cpuReadWord(tCPUContext& cpu, uint32_t addr) {
    const uint8_t lo = cpuReadByte(cpu, addr);
    return static_cast<uint16_t>(lo | (cpuReadByte(cpu, addr + 1) << 8));
}

[[gnu::always_inline]] inline void cpuWriteWord(tCPUContext& cpu, uint32_t addr, uint16_t value) {
    cpuWriteByte(cpu, addr, static_cast<uint8_t>(value));
    cpuWriteByte(cpu, addr + 1, static_cast<uint8_t>(value >> 8));
}

// --- Hot fields in locals across a slice -------------------------------------------------------------
// The direct path's pointers copied out of the record for the length of a
// slice. Fields of the static record are reloaded after every call the
// instruction loop might make, so a core keeps them, with its PC and cycle
// count, in locals its loop never lets escape; around each call out (a
// memory or port callback, a hook) the core writes its hot fields back and
// loads them again, so a handler sees and may change the record as before.
// The size and the address mask stay in the record: an access compares with
// them straight from memory, which costs no more than a register, and the
// registers they would take go to the core's own.
struct tCPUDirectPath {
    uint8_t* ram = nullptr;
    const uint8_t* flags = nullptr;

    [[gnu::always_inline]] void Load(const tCPUContext& cpu) {
        ram = cpu.RAMBase;
        flags = cpu.PageFlags;
    }
    // `a` already masked.
    [[gnu::always_inline]] bool CanFetch(const tCPUContext& cpu, uint32_t a) const {
        return a < cpu.RAMSize && (flags[a >> kPageShift] & kDirectFetchMask) == pfRead;
    }
    [[gnu::always_inline]] bool CanRead(const tCPUContext& cpu, uint32_t a) const {
        return a < cpu.RAMSize && (flags[a >> kPageShift] & kDirectReadMask) == pfRead;
    }
    [[gnu::always_inline]] bool CanWrite(const tCPUContext& cpu, uint32_t a) const {
        return a < cpu.RAMSize && (flags[a >> kPageShift] & kDirectWriteMask) == pfWrite;
    }
    [[gnu::always_inline]] uint8_t Read(uint32_t a) const { return ram[a]; }
    [[gnu::always_inline]] void Write(uint32_t a, uint8_t value) const {
        reinterpret_cast<tRAMByte*>(ram)[a] = static_cast<tRAMByte>(value);
    }
};

// The byte accesses of a core holding its hot fields in locals. Slice is the
// core's local state: a tCPUDirectPath `mem`, and Store() and Load() that
// write the hot fields back to the record and read them again. The callbacks
// are reached only after Store, and Load picks up whatever they changed.
template <class Slice>
[[gnu::always_inline]] inline uint8_t cpuSliceFetch(Slice& s, tCPUContext& cpu, uint32_t addr) {
    const uint32_t a = addr & cpu.AddressMask;
    if (s.mem.CanFetch(cpu, a)) [[likely]]
        return s.mem.Read(a);
    s.Store();
    const uint8_t value = cpu.FetchByte(a);
    s.Load();
    return value;
}

template <class Slice>
[[gnu::always_inline]] inline uint8_t cpuSliceRead(Slice& s, tCPUContext& cpu, uint32_t addr) {
    const uint32_t a = addr & cpu.AddressMask;
    if (s.mem.CanRead(cpu, a)) [[likely]]
        return s.mem.Read(a);
    s.Store();
    const uint8_t value = cpu.ReadByte(a);
    s.Load();
    return value;
}

template <class Slice>
[[gnu::always_inline]] inline void cpuSliceWrite(Slice& s, tCPUContext& cpu, uint32_t addr, uint8_t value) {
    const uint32_t a = addr & cpu.AddressMask;
    if (s.mem.CanWrite(cpu, a)) [[likely]] {
        s.mem.Write(a, value);
        return;
    }
    s.Store();
    cpu.WriteByte(a, value);
    s.Load();
}

// The registers a core keeps in locals beside PC and the cycle count: none.
// A core that keeps some passes its own type with the same two members. A
// type may also name what makes the record ask for a look at the next
// boundary (see tCPUSlice16::Hold):
//     static bool Watched(const State&);   an interrupt may be pending
struct tCPUNoSliceRegisters {
    template <class State>
    void LoadRegisters(const State&) {}
    template <class State>
    void StoreRegisters(State&) const {}
};

// The hot fields of a core with a 16-bit PC, held in locals for the length of
// a slice, and the accesses every such core makes through them. Record is the
// core's static record. Load at the start of a slice and after every call out
// of the loop, Store before it. PcInMask: the PC advances within the address
// mask (the Z80 puts its PC on the bus as it is), else it wraps at 16 bits.
// Registers: the core's registers held in locals too, loaded and stored with
// the rest.
//
// Boundaries: the loop ends an instruction with one test, remaining <= 0.
// While Registers::Watched answers true (an interrupt may be pending, which
// only a call out of the loop or an instruction of the core itself can
// change) the cycles left are held back in `held` and `remaining` reads 0,
// so that the test fails at the next boundary and the core looks there:
// Release gives the cycles back and the core takes an interrupt, or ends the
// slice when none are left. The record always sees the sum.
//
// Fetch window: the 1 KB page PC is in, when every byte of it may be fetched
// straight from RAM (the whole page inside the address mask and RAMSize, its
// flags open for fetching), so that an opcode fetch there is one comparison
// and one load. Page flags change only in calls out of the loop, after which
// Load looks again; a fetch outside the window takes the checked path and
// moves the window to PC's new page.
template <auto& Record, bool PcInMask, class Registers = tCPUNoSliceRegisters>
struct tCPUSlice16 : Registers {
    uint16_t pc;
    int32_t remaining;
    tCPUDirectPath mem;
    uint32_t fetchPage; // PC's page number while it is the fetch window; else no page (~0u)
    // In memory, not a local: only the cold paths touch it, and the loop
    // needs every register it can get.
    static inline int32_t held = 0;

    [[gnu::always_inline]] void Load() {
        pc = Record.PC;
        mem.Load(Record);
        fetchPage = FetchWindow(pc);
        this->LoadRegisters(Record);
        held = 0;
        remaining = Record.Remaining;
        Hold();
    }
    [[gnu::always_inline]] void Store() const {
        Record.PC = pc;
        Record.Remaining = remaining + held;
        this->StoreRegisters(Record);
    }

    // Holds the cycles back when the record asks for a look at the next
    // boundary; after an instruction that changes what Watched reads.
    [[gnu::always_inline]] void Hold() {
        if constexpr (requires { Registers::Watched(Record); }) {
            if (Registers::Watched(Record)) {
                held += remaining;
                remaining = 0;
            }
        }
    }
    // At a boundary the test stopped: the cycles left, all back in `remaining`.
    [[gnu::always_inline]] int32_t Release() {
        remaining += held;
        held = 0;
        return remaining;
    }

    [[gnu::always_inline]] void Advance(uint32_t bytes) {
        pc = static_cast<uint16_t>(PcInMask ? (pc + bytes) & Record.AddressMask : pc + bytes);
    }
    // The page `address` is in, when all of it may be fetched directly; else ~0u.
    [[gnu::always_inline]] uint32_t FetchWindow(uint32_t address) const {
        const uint32_t page = address >> kPageShift;
        const uint32_t last = address | (kPageSize - 1);
        if ((last & Record.AddressMask) == last && last < Record.RAMSize &&
            (mem.flags[page] & kDirectFetchMask) == pfRead)
            return page;
        return ~0u;
    }
    [[gnu::always_inline]] uint8_t FetchByte() {
        if ((pc >> kPageShift) == fetchPage) [[likely]] {
            const uint8_t value = mem.Read(pc);
            Advance(1);
            return value;
        }
        fetchPage = FetchWindow(pc);
        const uint8_t value = cpuSliceFetch(*this, Record, pc);
        Advance(1);
        return value;
    }
    [[gnu::always_inline]] uint16_t FetchWord() {
        if ((pc >> kPageShift) == fetchPage && ((pc + 1u) >> kPageShift) == fetchPage) [[likely]] {
            const uint16_t value = static_cast<uint16_t>(mem.Read(pc) | (mem.Read(pc + 1u) << 8));
            Advance(2);
            return value;
        }
        const uint8_t lo = cpuSliceFetch(*this, Record, pc);
        const uint16_t value = static_cast<uint16_t>(lo | (cpuSliceFetch(*this, Record, pc + 1u) << 8));
        Advance(2);
        return value;
    }
    [[gnu::always_inline]] uint8_t ReadByte(uint16_t addr) { return cpuSliceRead(*this, Record, addr); }
    [[gnu::always_inline]] void WriteByte(uint16_t addr, uint8_t value) {
        cpuSliceWrite(*this, Record, addr, value);
    }
    [[gnu::always_inline]] uint16_t ReadWord(uint16_t addr) {
        const uint8_t lo = cpuSliceRead(*this, Record, addr);
        return static_cast<uint16_t>(lo | (cpuSliceRead(*this, Record, addr + 1u) << 8));
    }
};

// Runs a rare path (an interrupt entry, an out-of-line page) on the record:
// the hot fields go back before it and are loaded again after, whatever it
// changed.
template <class Slice, class Path>
[[gnu::always_inline]] inline auto cpuOutOfSlice(Slice& s, Path path) {
    s.Store();
    if constexpr (std::is_void_v<decltype(path())>) {
        path();
        s.Load();
    } else {
        const auto result = path();
        s.Load();
        return result;
    }
}

// --- The interrupt handshake ----------------------------------------------------------------------

// First half of the handshake: looks at the pending interrupt without
// acknowledging it. Clears IRQCheck when nothing is pending.
inline int32_t cpuPeekIRQ(tCPUContext& cpu, uint32_t& address) {
    address = 0;
    const int32_t vector = cpu.GetIRQ ? cpu.GetIRQ(false, address) : -1;
    if (vector < 0) cpu.IRQCheck = kCpuFalse;
    return vector;
}

// Second half: acknowledges the interrupt the core has just entered.
inline void cpuAcknowledgeIRQ(tCPUContext& cpu) {
    uint32_t address = 0;
    if (cpu.GetIRQ) cpu.GetIRQ(true, address);
}

// Asks the bus's script hook for interrupt, trap or restart N. True: the hook
// handled it and the core skips its own entry, charging `cycles`.
inline bool cpuCallSoftInt(tCPUContext& cpu, uint16_t n, uint32_t param, int32_t& cycles) {
    return cpu.CallSoftInt && cpu.CallSoftInt(n, param, cycles, nullptr, false);
}

// --- Core faults ------------------------------------------------------------------------------------

// Reports a fault the core cannot go on from: keeps Text (cut to fit) and
// ends the running slice. The core leaves its state as the chip would (PC on
// the faulting opcode).
void cpuRaiseFault(tCPUContext& cpu, std::string_view text);

inline bool cpuHasFault(const tCPUContext& cpu) { return cpu.FaultText[0] != 0; }
inline void cpuClearFault(tCPUContext& cpu) { cpu.FaultText[0] = 0; }

// --- Saved-state fields -----------------------------------------------------------------------------

// With a null cursor only adds `size` to `remaining` (size counting).
bool CPUState_WriteField(const void* field, uint32_t size, uint8_t*& cursor, uint32_t& remaining);
bool CPUState_ReadField(void* field, uint32_t size, const uint8_t*& cursor, uint32_t& remaining);

// Holds a CPU record for the core's script object; each core keeps one,
// holding its static record, not owned.
class tCPU_Object {
public:
    tCPU_Object() = default;
    explicit tCPU_Object(tCPUContext* context) : context_(context) {}
    ~tCPU_Object() { SetContext(nullptr, false); }
    tCPU_Object(const tCPU_Object&) = delete;
    tCPU_Object& operator=(const tCPU_Object&) = delete;

    // An owned record was allocated with operator new and is deleted here.
    void SetContext(tCPUContext* context, bool owned);
    tCPUContext* Context() const { return context_; }

private:
    tCPUContext* context_ = nullptr;
    bool owned_ = false;
};

} // namespace velmoran
