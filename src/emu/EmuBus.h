// The machine's I/O backbone: port tables consulted by the CPU's port
// callbacks, the interrupt line and acknowledge hooks, software-interrupt
// hooks, key, mouse and window-title hooks, per-page memory hooks, the
// periodic (frequency) events the run loop ticks at every synchronisation
// point, and the script device list. Every hook holds a script function, a
// bound host member or a variable; installers check its shape once and cache
// the storage of its parameters and result, so a later call is a direct
// write, run and read without argument evaluation.
#pragma once

#include "base/EmuMethod.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmoran {

struct tCPUContext;
class tDevices;
class tNoxScriptFunction;
class tNoxScriptItem;
class tNoxScriptState;
class tNoxScriptVariable;

enum tBusHandlerKind : uint8_t {
    phNone = 0,
    phScript = 1,     // a function node run through RunDirect
    phNative = 2,     // a host member bound to an object, called without the virtual step
    phScriptPort = 3, // as phScript, and the handler also receives the port
    phNativePort = 4, // as phNative, with the port
    phVariable = 5,   // the value lives in a script variable
};

// One entry of a port table. The storages are the handler's own parameter
// and result cells, found when it was installed.
struct tSystemBusPortEntry {
    void* ValueStorage = nullptr; // result (reads), value parameter (writes) or the variable
    void* PortStorage = nullptr;  // the 16-bit port parameter of the port-taking kinds
    tNoxScriptState* State = nullptr;
    tNoxScriptItem* Handler = nullptr; // the function node or the variable
    tBusHandlerKind Kind = phNone;
};

// A hook other than a port: up to five parameter cells and a result cell.
// The meaning of Kind is the hook's own (see the installers).
struct tBusHook {
    static constexpr int kMaxParams = 5;
    void* ParamStorage[kMaxParams] = {};
    void* ResultStorage = nullptr;
    tNoxScriptState* State = nullptr;
    tNoxScriptItem* Handler = nullptr;
    uint8_t Kind = 0;
    bool Native = false; // a bound host member: run without the virtual step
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
    tSystemBus();
    ~tSystemBus();
    tSystemBus(const tSystemBus&) = delete;
    tSystemBus& operator=(const tSystemBus&) = delete;

    // Empties every table, hook, event and the device list for the next
    // machine. SyncFrequency keeps its value.
    void Reset();

    // ---- installers: false when the shape is refused (the entry unchanged) ----
    //
    // A handler is a function node (script function or host member; a host
    // member with an instance counts as native) or, where the table allows
    // it, a variable with direct storage. Every installer refuses a null
    // state. Shapes, by parameter:
    //   read ports:  ([Port: Word]): Byte/Word/Dword, or such a variable
    //   write ports: ([Port: Word,] Value: Byte/Word/Dword), a procedure or
    //                setter, or a non-constant variable of the width
    //   EmuInt:      (): Boolean (kind 1), or a Boolean variable (kind 2)
    //   Int:         () or (Dword): Boolean (kinds 1, 3), or a Boolean variable (2)
    //   IRQ:         (Line: Int32, Level: Boolean): Boolean
    //   GetIRQ:      (Ack: Boolean, Address: Dword): Int32
    //   FreqEvent:   (Freq: Int32, Param: Dword): Boolean
    //   Key:         (Code: Byte, Pressed: Boolean), no result
    //   Mouse:       (Buttons: Byte, DX, DY, EmuDX, EmuDY: Single), no result
    //   KB reader/writer, external reader: (Addr: Dword, Value: Byte): Boolean
    //   Title:       (): String or Variant

    bool SetReadPortHandler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetReadPort16Handler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetReadPort32Handler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetWritePortHandler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetWritePort16Handler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetWritePort32Handler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetEmuIntHandler(int64_t n, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetIntHandler(int64_t n, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetIRQHandler(tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetGetIRQHandler(tNoxScriptState* state, tNoxScriptItem* handler);
    bool AddFreqEvent(int32_t freq, uint32_t param, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetKeyHandler(tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetMouseHandler(tNoxScriptState* state, tNoxScriptItem* handler);
    // Pages at or beyond physical memory's page count are refused.
    bool SetKBReader(int64_t page, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetKBWriter(int64_t page, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetExternalReader(tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetTitleStringHandler(tNoxScriptState* state, tNoxScriptItem* handler);

    // ---- accessors (CPU callbacks, script members, chips) ----
    //
    // Script errors of a handler propagate to the caller, except in
    // CallSoftInt.

    void ReadPort(uint32_t port, uint8_t& value);
    // Without a handler of the width, the halves are read with the next
    // smaller width at Port and Port + 1 (word) or Port + 2 (dword).
    void ReadPort16(uint32_t port, uint16_t& value);
    void ReadPort32(uint32_t port, uint32_t& value);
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
    tDevices& Devices() { return *devices_; }

private:
    static constexpr size_t kPortCount = 65536;
    enum tPortTable : uint8_t { ptReadByte, ptWriteByte, ptReadWord, ptWriteWord, ptReadDword, ptWriteDword };

    bool setReadHandler(tPortTable table, int32_t width, int64_t port, tNoxScriptState* state,
                        tNoxScriptItem* handler);
    bool setWriteHandler(tPortTable table, int32_t width, int64_t port, tNoxScriptState* state,
                         tNoxScriptItem* handler);
    template <typename T>
    bool readPort(tPortTable table, uint32_t port, T& value);
    template <typename T>
    bool writePort(tPortTable table, uint32_t port, T value);
    bool setKBHook(std::vector<tBusHook>& hooks, int64_t page, tNoxScriptState* state,
                   tNoxScriptItem* handler, bool reader);
    bool ScriptKBReader(uint32_t addr, uint8_t& value);
    bool ScriptKBWriter(uint32_t addr, uint8_t value);
    bool ScriptExternalReader(uint32_t addr, uint8_t& value);
    void computeEvent(tFreqEvent& event) const;
    bool installed() {
        installCount_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    void releaseEvents();

    std::unique_ptr<tSystemBusPortEntry[]> ports_[6];
    tBusHook emuInts_[256];
    tBusHook ints_[256];
    tBusHook irq_;
    tBusHook getIrq_;
    tBusHook key_;
    tBusHook mouse_;
    tBusHook title_;
    tBusHook externalReader_;
    std::vector<tBusHook> kbReadHooks_;
    std::vector<tBusHook> kbWriteHooks_;
    bool mouseRunning_ = false;

    // The event list, and every record ever made (for reuse and release).
    tFreqEvent* eventHead_ = nullptr;
    tFreqEvent* eventTail_ = nullptr;
    tFreqEvent* freeEvents_ = nullptr;
    std::vector<std::unique_ptr<tFreqEvent>> eventRecords_;
    uint32_t syncFrequency_ = 0;

    std::unique_ptr<tDevices> devices_;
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

} // namespace velmoran
