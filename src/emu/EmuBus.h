// The machine's I/O backbone: port tables consulted by the CPU's port
// callbacks, the interrupt line and acknowledge hooks, software-interrupt
// hooks, key, mouse and window-title hooks, per-page memory hooks, the
// periodic (frequency) events the run loop ticks at every synchronisation
// point, and the script device list. Every hook holds a script function, a
// bound host member or a variable (a port also a C++ method); installers
// check it against its kind's one shape description and cache the storage of
// its parameters and result, so a later call is a direct write, run and read
// without argument evaluation. Ports and pages also take peeks: reads for the
// debugger that change nothing.
#pragma once

#include "base/EmuMethod.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace velmoran {

struct tCPUContext;
class tDevices;
class tNoxScriptFunction;
class tNoxScriptHostFunction;
class tNoxScriptItem;
class tNoxScriptState;
class tNoxScriptVariable;

using tNoxScriptHostRoutine = void (*)(void* instance, tNoxScriptHostFunction& call, tNoxScriptState& state);

// ---- handler shapes -------------------------------------------------------------------------

// Every kind of handler the bus takes. The first nine are port tables, in
// this order (read byte, write byte, ..., then the three peek tables).
enum class tBusHandler : uint8_t {
    ReadPort,
    WritePort,
    ReadPort16,
    WritePort16,
    ReadPort32,
    WritePort32,
    PeekPort, // a port read without side effects, for the debugger
    PeekPort16,
    PeekPort32,
    EmuInt,
    Int,
    IRQ,
    GetIRQ,
    FreqEvent,
    Key,
    Mouse,
    PageReader, // also the page peek and the external reader
    PageWriter,
    Title,
    Count,
};

// What one parameter or the result of a handler holds.
enum class tBusCell : uint8_t { None, Byte, Word, Dword, Int32, Boolean, Single, Text };

// How a function handler is called.
enum class tBusCall : uint8_t {
    Read,      // a readable function: answers Result
    Write,     // a procedure or a setter: takes the value last, answers nothing
    Procedure, // a procedure only
};

// Which variables serve as a handler instead of a function.
enum class tBusVariable : uint8_t { None, Any, NonConstant };

// One handler shape, written once: the installers bind by it and the
// script sets check a handler's parameters against it. Params lists the
// most a handler takes; one taking fewer (down to MinParams) drops leading
// ones (a port handler's port, a software interrupt's parameter).
struct tBusShape {
    tBusCell Params[5];
    uint8_t MinParams;
    uint8_t MaxParams;
    tBusCell Result;
    tBusCall Call;
    tBusVariable Variable; // a variable of the value's cell (Result, or the last parameter)
};

const tBusShape& BusShape(tBusHandler handler);

// The cells a function taking `given` parameters must declare under
// Shape: the last ones of Params, their number `given` brought into
// MinParams..MaxParams.
std::span<const tBusCell> BusShapeParams(const tBusShape& shape, int32_t given);

// ---- table entries and hooks --------------------------------------------------------------------

// A port handler in C++: called with the full port; the value is the
// table's width (reads answer it, writes take it).
using tBusPortReader = tMethod<uint32_t(uint32_t port)>;
using tBusPortWriter = tMethod<void(uint32_t port, uint32_t value)>;
// A page reader or writer in C++, the shape physical memory calls.
using tBusPageReader = tMethod<bool(uint32_t addr, uint8_t& value)>;
using tBusPageWriter = tMethod<bool(uint32_t addr, uint8_t value)>;

enum tBusHandlerKind : uint8_t {
    phNone = 0,
    phScript = 1,     // a function node run through RunDirect
    phNative = 2,     // a host member bound to an object, called without the virtual step
    phScriptPort = 3, // as phScript, and the handler also receives the port
    phNativePort = 4, // as phNative, with the port
    phVariable = 5,   // the value lives in a script variable
    phMethod = 6,     // a C++ method (tBusPortReader or tBusPortWriter): no script state
};

// One entry of a port table. The storages are the handler's own parameter
// and result cells, found when it was installed.
struct tSystemBusPortEntry {
    void* ValueStorage = nullptr; // result (reads), value parameter (writes) or the variable
    void* PortStorage = nullptr;  // the 16-bit port parameter of the port-taking kinds
    tNoxScriptState* State = nullptr;
    tNoxScriptItem* Handler = nullptr; // the function node or the variable
    // phMethod: the method of the table's direction (tBusPortReader or
    // tBusPortWriter), held as its routine and object.
    union {
        tBusPortReader::Routine ReadRoutine = nullptr;
        tBusPortWriter::Routine WriteRoutine;
    };
    void* Object = nullptr;
    tBusHandlerKind Kind = phNone;
};

// One port table, sparse: 256 pages of 256 entries, where a page no handler
// was installed in is a shared empty page. A machine installs a few ports,
// so the bus neither allocates nor clears 65,536 entries per table; a read
// is two loads either way.
// What every port of a page no handler was installed in reads.
inline constexpr std::array<tSystemBusPortEntry, 256> kEmptyPortPage{};

class tBusPortTable {
public:
    constexpr tBusPortTable() { pages_.fill(kEmptyPage); }
    const tSystemBusPortEntry& operator[](uint32_t port) const {
        return pages_[(port >> kPageBits) & 0xFF][port & kPageMask];
    }
    // The entry to install a handler in; its page is made on first use.
    tSystemBusPortEntry& Slot(uint32_t port);
    // Empties the pages handlers were installed in, and only those.
    void Clear();

private:
    static constexpr uint32_t kPageBits = 8;
    static constexpr uint32_t kPageMask = (1u << kPageBits) - 1;
    using tPage = std::array<tSystemBusPortEntry, 1u << kPageBits>;
    static constexpr const tSystemBusPortEntry* kEmptyPage = kEmptyPortPage.data();

    std::array<const tSystemBusPortEntry*, 256> pages_{};
    std::array<std::unique_ptr<tPage>, 256> owned_{};
};

// How a hook other than a port runs.
enum class tBusHookKind : uint8_t {
    None,
    Script,   // a function node run through RunDirect
    Native,   // a host member bound to an object, run without the virtual step
    Variable, // a Boolean variable holds the answer (software interrupts)
};

// A hook other than a port: up to five parameter cells and a result cell.
struct tBusHook {
    static constexpr int kMaxParams = 5;
    void* ParamStorage[kMaxParams] = {};
    void* ResultStorage = nullptr;
    tNoxScriptState* State = nullptr;
    tNoxScriptItem* Handler = nullptr;
    tBusHookKind Kind = tBusHookKind::None;
    uint8_t ParamCount = 0; // of the function; an Int hook takes its parameter or not
};

// What the bus may know of a host member beyond its script shape, told by
// the module that publishes it (a chip's script object, the memory
// buffer). Installed as a handler, such a member is bound natively.
struct tBusMemberTraits {
    tNoxScriptHostRoutine Code = nullptr; // the member's invoker, as its host node holds it
    // A read that changes nothing: installed as a reader it is its own peek.
    bool SideEffectFree = false;
    // The member as a port method on the object its node is bound to; null
    // where it has none. Used for a handler without the port parameter.
    tBusPortReader (*BindReader)(void* object) = nullptr;
    tBusPortWriter (*BindWriter)(void* object) = nullptr;
    // The member as a page reader or writer that physical memory calls
    // straight (a memory buffer's): installed on a page, it costs what a
    // C++ handler costs. Empty when the object has nothing to serve.
    tBusPageReader (*BindPageReader)(void* object) = nullptr;
    tBusPageWriter (*BindPageWriter)(void* object) = nullptr;
};

// A periodic event. Records are kept for reuse once their handler declines.
struct tFreqEvent {
    uint16_t Countdown = 0;
    uint16_t Reload = 0;
    uint32_t Param = 0;
    int32_t AskedHz = 0;
    uint32_t EffectiveHz = 0;
    tBusHook Hook;
    tFreqEvent* Prev = nullptr;
    tFreqEvent* Next = nullptr;
};

class tSystemBus {
public:
    // Constant: the global bus is laid out by the compiler, so a program
    // that builds no machine spends nothing on it at start.
    constexpr tSystemBus();
    ~tSystemBus();
    tSystemBus(const tSystemBus&) = delete;
    tSystemBus& operator=(const tSystemBus&) = delete;

    // Empties every table, hook, event and the device list for the next
    // machine. SyncFrequency keeps its value.
    void Reset();

    // ---- installers: false when the shape is refused (the entry unchanged) ----
    //
    // A handler is a function node (script function or host member; a host
    // member with an instance counts as native) or, where its shape allows
    // it, a variable with direct storage; BusShape describes each kind.
    // Every installer refuses a null state. Meanings beyond the shape:
    //   EmuInt, Int: the answer is true when the hook handled the interrupt
    //   IRQ: (Line, Level): accepted; GetIRQ: (Ack, Address): the vector
    //   FreqEvent: (Freq, Param): keep running
    //   page readers, writers, peeks: (Addr, Value): handled (false leaves
    //                the access to RAM)
    //
    // Debug reads: a port's or a page's peek answers them. Installing a
    // reader drops the peek the port or page had; a reader that is a member
    // told side-effect-free is its own peek; install a script peek after
    // its reader. A reader without a peek answers a debug read with 0xFF
    // (all bits of the width) without running: a script handler may count,
    // move a latch or raise a line, and a debugger's view must not.

    // Kind is one of the nine port tables.
    bool SetPortHandler(tBusHandler kind, int64_t port, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetReadPortHandler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetReadPort16Handler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetReadPort32Handler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetWritePortHandler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetWritePort16Handler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetWritePort32Handler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler);
    // A C++ chip's port handler, without a script. Kind is ReadPort,
    // ReadPort16 or ReadPort32 (with its peek, if any) or a write kind.
    bool SetPortReader(tBusHandler kind, int64_t port, tBusPortReader reader, tBusPortReader peek = {});
    bool SetPortWriter(tBusHandler kind, int64_t port, tBusPortWriter writer);
    bool SetEmuIntHandler(int64_t n, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetIntHandler(int64_t n, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetIRQHandler(tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetGetIRQHandler(tNoxScriptState* state, tNoxScriptItem* handler);
    bool AddFreqEvent(int32_t freq, uint32_t param, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetKeyHandler(tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetMouseHandler(tNoxScriptState* state, tNoxScriptItem* handler);
    // Pages at or beyond physical memory's page count are refused.
    bool SetKBReader(int64_t page, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetKBPeek(int64_t page, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetKBWriter(int64_t page, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetExternalReader(tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetExternalPeek(tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetTitleStringHandler(tNoxScriptState* state, tNoxScriptItem* handler);

    // Adds to what the installers know of host members; kept across machine
    // starts (a module tells it when it publishes its members).
    static void DescribeMembers(std::span<const tBusMemberTraits> traits);

    // ---- accessors (CPU callbacks, script members, chips) ----
    //
    // Script errors of a handler propagate to the caller, except in
    // CallSoftInt.

    void ReadPort(uint32_t port, uint8_t& value);
    // Without a handler of the width, the halves are read with the next
    // smaller width at Port and Port + 1 (word) or Port + 2 (dword).
    void ReadPort16(uint32_t port, uint16_t& value);
    void ReadPort32(uint32_t port, uint32_t& value);
    // The debugger's reads: the port's peek, a variable's value, 0xFF for a
    // handler without a peek; the wide ones split as the reads do.
    void PeekPort(uint32_t port, uint8_t& value);
    void PeekPort16(uint32_t port, uint16_t& value);
    void PeekPort32(uint32_t port, uint32_t& value);
    void WritePort(uint32_t port, uint8_t value);
    void WritePort16(uint32_t port, uint16_t value);
    void WritePort32(uint32_t port, uint32_t value);
    bool CallEmuInt(int64_t n, bool& result);
    bool CallInt(int64_t n, uint32_t param, bool& result);
    // Asked at every CPU interrupt entry; charges the CPU the real time the
    // hook took, at the CPU's rate. A script error in the hook is shown,
    // OnSoftIntError runs, and the call answers true without charging.
    bool CallSoftInt(uint16_t n, uint32_t param, int32_t& cycles, bool* flag, bool isEmuInt);
    // A raised line the hook accepts makes the attached CPU poll GetIRQ.
    bool SetIRQ(int32_t line, bool level, bool& accepted);
    int32_t GetIRQ(bool ack, uint32_t& address);
    bool KeyEvent(uint8_t code, bool pressed);
    // A call while the mouse handler runs returns at once.
    bool MouseEvent(uint8_t buttons, float dx, float dy, float emuDx, float emuDy);
    bool HasMouseHandler() const;
    std::string GetTitleString();

    uint16_t PortIndexMask = 0xFFFF;

    // Counts every handler installed since program start. A handler is a
    // node of the script that named it, so a runner compares the count
    // before and after a run and keeps the script alive when it changed.
    uint64_t InstallCount() const { return installCount_.load(std::memory_order_relaxed); }
    // Counts another reference the machine keeps into a script's objects
    // (the frame a script presented), with the same effect on the runners.
    void NoteScriptReference() { installed(); }

    // Whether the bus ran a handler (not a variable, not a peek, not the
    // interrupt query) since the last call, which clears it. Only a handler
    // can change what the interrupt lines answer (raise a line, unmask or
    // end a request), so the run loop polls the CPU's interrupts after a
    // slice only then.
    bool TakeHandlerRuns() { return std::exchange(handlerRuns_, false); }

    // Wires the port, interrupt and soft-interrupt callbacks of a CPU
    // record to this bus.
    void AttachTo(tCPUContext& cpu);

    // ---- what the computer supplies ----

    // Host time for charging soft-interrupt hooks; nanoseconds of
    // steady_clock unless replaced (tests install a clock they move).
    tMethod<int64_t()> HostTicks;
    // CPU cycles per HostTicks unit, kept current by the computer.
    double CyclesPerTick = 0;
    // Runs after a soft-interrupt hook's script error was shown; the
    // computer stops the run here.
    tMethod<void()> OnSoftIntError;
    // Runs after a device routine's script error was shown (once per
    // failing device); the computer stops the run here.
    tMethod<void()> OnDeviceError;

    // ---- periodic events ----

    // Rounds Hz up to 2450, 7350, 14700, 22050 or 44100, recomputes every
    // event and answers the synchronisation points per 1/50 s.
    uint32_t SetSyncFrequency(uint32_t hz);
    uint32_t SyncFrequency() const { return syncFrequency_; }
    // Once per synchronisation point, from the run loop. A handler
    // answering false is removed.
    void TickFreqEvents();
    int32_t FreqEventCount() const;

    // ---- script devices ----

    // Runs every device's DEV_INIT, in order, all with one fresh memory
    // stream; SyncHz ends as the largest frequency a device asked for, never
    // lower than it was. False when a device failed; the others still run.
    bool InitDevices(int32_t& syncHz);
    // Runs every device's DEV_DONE likewise.
    void DoneDevices();
    // The list the machine scripts register their devices in ("pc."),
    // emptied by Reset.
    tDevices& Devices();

private:
    static constexpr size_t kTableCount = static_cast<size_t>(tBusHandler::PeekPort32) + 1;

    void setPortEntry(tBusHandler kind, int64_t port, const tSystemBusPortEntry& entry);
    const tBusPortTable& table(tBusHandler kind) const { return ports_[static_cast<size_t>(kind)]; }
    template <tBusHandler Kind, typename T>
    bool readPort(uint32_t port, T& value);
    template <tBusHandler Kind, typename T>
    bool peekPort(uint32_t port, T& value);
    template <tBusHandler Kind, typename T>
    bool writePort(uint32_t port, T value);
    // A wide read no handler answers whole: two reads of half the width.
    template <typename Half, void (tSystemBus::*Read)(uint32_t, Half&)>
    auto readHalves(uint32_t port);
    // Binds a page hook into Hooks, sizing every page list to memory. A
    // handler Bound natively leaves the hook empty.
    bool setPageHook(std::vector<tBusHook>& hooks, int64_t page, tNoxScriptState* state,
                     tNoxScriptItem* handler, tBusHandler shape, bool bound);
    void installPageHandlers(uint32_t page);
    void installExternalHandlers();
    bool ScriptKBReader(uint32_t addr, uint8_t& value);
    bool ScriptKBPeek(uint32_t addr, uint8_t& value);
    bool ScriptKBWriter(uint32_t addr, uint8_t value);
    bool ScriptExternalReader(uint32_t addr, uint8_t& value);
    bool ScriptExternalPeek(uint32_t addr, uint8_t& value);
    void computeEvent(tFreqEvent& event) const;
    bool installed() {
        installCount_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    void releaseEvents();
    // Runs a hook, noting that a handler ran.
    void run(const tBusHook& hook);

    tBusPortTable ports_[kTableCount];
    tBusHook emuInts_[256];
    tBusHook ints_[256];
    tBusHook irq_;
    tBusHook getIrq_;
    tBusHook key_;
    tBusHook mouse_;
    tBusHook title_;
    tBusHook externalReader_;
    tBusHook externalPeek_;
    std::vector<tBusHook> kbReadHooks_;
    std::vector<tBusHook> kbPeekHooks_;
    std::vector<tBusHook> kbWriteHooks_;
    // Readers bound natively (a memory buffer's), beside the script hooks:
    // a page or the external reader has one or the other.
    std::vector<tBusPageReader> kbReadMethods_;
    tBusPageReader externalReadMethod_;
    bool mouseRunning_ = false;
    bool handlerRuns_ = false;

    // The event list, and every record ever made (for reuse and release).
    tFreqEvent* eventHead_ = nullptr;
    tFreqEvent* eventTail_ = nullptr;
    tFreqEvent* freeEvents_ = nullptr;
    std::vector<std::unique_ptr<tFreqEvent>> eventRecords_;
    uint32_t syncFrequency_ = 0;

    // Made on first use (by whichever thread asks first).
    std::unique_ptr<tDevices> devices_;
    std::once_flag devicesMade_;
    std::atomic<uint64_t> installCount_{0};
};

// The one bus, created at program start and reset at every machine start.
extern tSystemBus SystemBus;

// For handler members of script objects: attaches argument templates of
// the handler's shape to a function node given by name and checks it, so
// that a wrong parameter count or kind is a compile error at the name.
// Anything but a function node is left to the installer.
void CheckHandlerSignature(tNoxScriptState& state, tNoxScriptItem* handler,
                           std::vector<std::unique_ptr<tNoxScriptVariable>> templates);
// The same with the templates of Shape for the parameters the function has.
void CheckHandlerSignature(tNoxScriptState& state, tNoxScriptItem* handler, tBusHandler shape);

} // namespace velmoran
