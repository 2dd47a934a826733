// The machine's I/O backbone: port tables consulted by the CPU's port
// callbacks, the interrupt line and acknowledge hooks, software-interrupt
// hooks, key, mouse and window-title hooks, per-page memory hooks, the
// periodic (frequency) events the run loop ticks at every synchronisation
// point, and the script device list. Every hook holds a script function, a
// bound host member or a variable; installers check its shape once and cache
// the storage of its parameters and result, so a later call is a direct
// write, run and read without argument evaluation.
#pragma once

#include <cstdint>
#include <string>

namespace velmoran {

class tNoxScriptItem;
class tNoxScriptState;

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
    bool SetKBReader(int64_t page, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetKBWriter(int64_t page, tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetExternalReader(tNoxScriptState* state, tNoxScriptItem* handler);
    bool SetTitleStringHandler(tNoxScriptState* state, tNoxScriptItem* handler);

    // ---- accessors (CPU callbacks, script members, chips) ----

    void ReadPort(uint32_t port, uint8_t& value);
    void ReadPort16(uint32_t port, uint16_t& value);
    void ReadPort32(uint32_t port, uint32_t& value);
    void WritePort(uint32_t port, uint8_t value);
    void WritePort16(uint32_t port, uint16_t value);
    void WritePort32(uint32_t port, uint32_t value);
    bool CallEmuInt(int64_t n, bool& result);
    bool CallInt(int64_t n, uint32_t param, bool& result);
    // Asked at every CPU interrupt entry; charges the CPU the real time the
    // hook took, at the CPU's rate.
    bool CallSoftInt(uint16_t n, uint32_t param, int32_t& cycles, bool* flag, bool isEmuInt);
    bool SetIRQ(int32_t line, bool level, bool& accepted);
    int32_t GetIRQ(bool ack, uint32_t& address);
    bool KeyEvent(uint8_t code, bool pressed);
    bool MouseEvent(uint8_t buttons, float dx, float dy, float emuDx, float emuDy);
    bool HasMouseHandler() const;
    std::string GetTitleString();

    uint16_t PortIndexMask = 0xFFFF;

    // ---- periodic events ----

    // Rounds Hz up to 2450, 7350, 14700, 22050 or 44100, recomputes every
    // event and answers the synchronisation points per 1/50 s.
    uint32_t SetSyncFrequency(uint32_t hz);
    uint32_t SyncFrequency() const { return syncFrequency_; }
    // Once per synchronisation point, from the run loop.
    void TickFreqEvents();

    // ---- script devices ----

    // Runs every device's DEV_INIT; SyncHz ends as the largest frequency a
    // device asked for. False when a device failed.
    bool InitDevices(int32_t& syncHz);
    void DoneDevices();

private:
    uint32_t syncFrequency_ = 0;
};

// The one bus, created at program start and reset at every machine start.
extern tSystemBus SystemBus;

} // namespace velmoran
