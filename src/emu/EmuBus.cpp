#include "emu/EmuBus.h"

#include "emu/EmuDevice.h"
#include "emu/EmuScript.h"
#include "emu/ScriptStream.h"
#include "emu/machine/CPU_Common.h"
#include "emu/machine/EmuMemory.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptFunction.h"
#include "script/core/NoxScriptHost.h"
#include "script/core/NoxScriptVariable.h"
#include "script/values/NoxScriptString.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>

namespace velmoran {

tSystemBus SystemBus;

namespace {

// What a handler's parameter or result cell must be.
struct tCell {
    uint8_t TypeCode;
    int32_t Width;
};
constexpr tCell kByte{tcUnsigned, 1};
constexpr tCell kWord{tcUnsigned, 2};
constexpr tCell kDword{tcUnsigned, 4};
constexpr tCell kInt32{tcSigned, 4};
constexpr tCell kBoolean{tcBoolean, 1};
constexpr tCell kSingle{tcFloat, 4};

constexpr tCell UnsignedCell(int32_t width) { return {tcUnsigned, width}; }

// The storage of a scalar variable of exactly that cell, or null. Only an
// address known now qualifies: an element reference moves with its index.
void* CellOf(const tNoxScriptItem* item, tCell cell) {
    const auto* variable = dynamic_cast<const tNoxScriptVariable*>(item);
    if (variable == nullptr || variable->IsArray()) return nullptr;
    tNoxScriptStorage storage;
    if (!variable->GetStorage(storage) || storage.Address == nullptr) return nullptr;
    if (storage.TypeCode != cell.TypeCode || storage.Width != cell.Width) return nullptr;
    return storage.Address;
}

// Cells are written and read with memcpy: script storage makes no
// alignment promise, and the compiler turns it into one move.
template <typename T>
inline void Store(void* cell, T value) {
    std::memcpy(cell, &value, sizeof value);
}
template <typename T>
inline T Load(const void* cell) {
    T value;
    std::memcpy(&value, cell, sizeof value);
    return value;
}
// Script Booleans hold -1 for true.
inline void StoreBoolean(void* cell, bool value) { Store<uint8_t>(cell, value ? 0xFF : 0x00); }
inline bool LoadBoolean(const void* cell) { return Load<uint8_t>(cell) != 0; }

bool IsNative(const tNoxScriptFunction& function) {
    const auto* host = dynamic_cast<const tNoxScriptHostFunction*>(&function);
    return host != nullptr && host->Signature().Code != nullptr && host->Signature().Instance != nullptr;
}

tNoxScriptAccessFlags AccessOf(const tNoxScriptFunction& function) {
    return function.GetAccessFlags(function.AliasIndex);
}
bool Readable(const tNoxScriptFunction& function) { return AccessOf(function).CanRead; }
// A procedure or a setter: something that takes a value and answers nothing.
bool Writer(const tNoxScriptFunction& function) {
    const tNoxScriptAccessFlags access = AccessOf(function);
    return (access.CanCall && !access.CanRead) || access.CanWrite;
}
bool Procedure(const tNoxScriptFunction& function) {
    const tNoxScriptAccessFlags access = AccessOf(function);
    return access.CanCall && !access.CanRead;
}

// Fills the hook's parameter cells; false unless the function declares
// exactly these parameters.
bool BindParams(const tNoxScriptFunction& function, std::initializer_list<tCell> params, tBusHook& hook) {
    if (function.DirectParamCount() != static_cast<int32_t>(params.size())) return false;
    int32_t index = 0;
    for (const tCell cell : params) {
        void* address = CellOf(function.DirectParam(index), cell);
        if (address == nullptr) return false;
        hook.ParamStorage[index++] = address;
    }
    return true;
}

// A readable function with these parameters and this result, made a hook.
bool BindReadable(tNoxScriptItem* handler, tNoxScriptState* state, std::initializer_list<tCell> params,
                  tCell result, tBusHook& hook) {
    tNoxScriptFunction* function = AsFunction(handler);
    if (state == nullptr || function == nullptr || !Readable(*function)) return false;
    tBusHook made;
    if (!BindParams(*function, params, made)) return false;
    made.ResultStorage = CellOf(function->ResultItem(), result);
    if (made.ResultStorage == nullptr) return false;
    made.State = state;
    made.Handler = function;
    made.Native = IsNative(*function);
    made.Kind = made.Native ? 2 : 1;
    hook = made;
    return true;
}

inline void RunFunction(tNoxScriptItem* handler, tNoxScriptState* state, bool native) {
    if (native)
        static_cast<tNoxScriptHostFunction*>(handler)->RunHost(*state);
    else
        static_cast<tNoxScriptFunction*>(handler)->RunDirect(*state);
}
inline void Run(const tBusHook& hook) { RunFunction(hook.Handler, hook.State, hook.Native); }

int64_t SteadyNanoseconds(void*) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

tSystemBus::tSystemBus() : devices_(std::make_unique<tDevices>()) {
    for (auto& table : ports_) table = std::make_unique<tSystemBusPortEntry[]>(kPortCount);
    HostTicks = {&SteadyNanoseconds, nullptr};
    Reset();
}

tSystemBus::~tSystemBus() = default;

void tSystemBus::Reset() {
    // First: the devices' call nodes refer into the scripts the handlers
    // below come from.
    devices_->Clear();
    PortIndexMask = 0xFFFF;
    for (auto& table : ports_) std::fill_n(table.get(), kPortCount, tSystemBusPortEntry{});
    std::fill(std::begin(emuInts_), std::end(emuInts_), tBusHook{});
    std::fill(std::begin(ints_), std::end(ints_), tBusHook{});
    irq_ = getIrq_ = key_ = mouse_ = title_ = externalReader_ = tBusHook{};
    kbReadHooks_.clear();
    kbWriteHooks_.clear();
    releaseEvents();
}

// ---- ports ---------------------------------------------------------------------------------------

bool tSystemBus::setReadHandler(tPortTable table, int32_t width, int64_t port, tNoxScriptState* state,
                                tNoxScriptItem* handler) {
    if (port < 0 || port > 0xFFFF || state == nullptr || handler == nullptr) return false;
    tSystemBusPortEntry entry;
    entry.State = state;
    entry.Handler = handler;
    const tCell value = UnsignedCell(width);
    if (tNoxScriptFunction* function = AsFunction(handler)) {
        if (!Readable(*function)) return false;
        const int32_t count = function->DirectParamCount();
        if (count > 1) return false;
        if (count == 1 && (entry.PortStorage = CellOf(function->DirectParam(0), kWord)) == nullptr)
            return false;
        if ((entry.ValueStorage = CellOf(function->ResultItem(), value)) == nullptr) return false;
        const bool native = IsNative(*function);
        entry.Kind = count == 1 ? (native ? phNativePort : phScriptPort) : (native ? phNative : phScript);
    } else if ((entry.ValueStorage = CellOf(handler, value)) != nullptr) {
        entry.Kind = phVariable;
    } else {
        return false;
    }
    ports_[table][port] = entry;
    return installed();
}

bool tSystemBus::setWriteHandler(tPortTable table, int32_t width, int64_t port, tNoxScriptState* state,
                                 tNoxScriptItem* handler) {
    if (port < 0 || port > 0xFFFF || state == nullptr || handler == nullptr) return false;
    tSystemBusPortEntry entry;
    entry.State = state;
    entry.Handler = handler;
    const tCell value = UnsignedCell(width);
    if (tNoxScriptFunction* function = AsFunction(handler)) {
        if (!Writer(*function)) return false;
        const int32_t count = function->DirectParamCount();
        if (count < 1 || count > 2) return false;
        if (count == 2 && (entry.PortStorage = CellOf(function->DirectParam(0), kWord)) == nullptr)
            return false;
        if ((entry.ValueStorage = CellOf(function->DirectParam(count - 1), value)) == nullptr) return false;
        const bool native = IsNative(*function);
        entry.Kind = count == 2 ? (native ? phNativePort : phScriptPort) : (native ? phNative : phScript);
    } else if (const auto* variable = AsVariable(*handler);
               variable != nullptr && !variable->IsConstant() &&
               (entry.ValueStorage = CellOf(handler, value)) != nullptr) {
        entry.Kind = phVariable;
    } else {
        return false;
    }
    ports_[table][port] = entry;
    return installed();
}

bool tSystemBus::SetReadPortHandler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler) {
    return setReadHandler(ptReadByte, 1, port, state, handler);
}
bool tSystemBus::SetReadPort16Handler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler) {
    return setReadHandler(ptReadWord, 2, port, state, handler);
}
bool tSystemBus::SetReadPort32Handler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler) {
    return setReadHandler(ptReadDword, 4, port, state, handler);
}
bool tSystemBus::SetWritePortHandler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler) {
    return setWriteHandler(ptWriteByte, 1, port, state, handler);
}
bool tSystemBus::SetWritePort16Handler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler) {
    return setWriteHandler(ptWriteWord, 2, port, state, handler);
}
bool tSystemBus::SetWritePort32Handler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler) {
    return setWriteHandler(ptWriteDword, 4, port, state, handler);
}

// The entry is copied before the handler runs: a handler may install
// another one on its own port, or the machine may be reset under it.
template <typename T>
bool tSystemBus::readPort(tPortTable table, uint32_t port, T& value) {
    const tSystemBusPortEntry entry = ports_[table][port & PortIndexMask];
    switch (entry.Kind) {
    case phScriptPort: Store<uint16_t>(entry.PortStorage, static_cast<uint16_t>(port)); [[fallthrough]];
    case phScript: static_cast<tNoxScriptFunction*>(entry.Handler)->RunDirect(*entry.State); break;
    case phNativePort: Store<uint16_t>(entry.PortStorage, static_cast<uint16_t>(port)); [[fallthrough]];
    case phNative: static_cast<tNoxScriptHostFunction*>(entry.Handler)->RunHost(*entry.State); break;
    case phVariable: break;
    default: return false;
    }
    value = Load<T>(entry.ValueStorage);
    return true;
}

template <typename T>
bool tSystemBus::writePort(tPortTable table, uint32_t port, T value) {
    const tSystemBusPortEntry entry = ports_[table][port & PortIndexMask];
    switch (entry.Kind) {
    case phScriptPort: Store<uint16_t>(entry.PortStorage, static_cast<uint16_t>(port)); [[fallthrough]];
    case phScript:
        Store<T>(entry.ValueStorage, value);
        static_cast<tNoxScriptFunction*>(entry.Handler)->RunDirect(*entry.State);
        return true;
    case phNativePort: Store<uint16_t>(entry.PortStorage, static_cast<uint16_t>(port)); [[fallthrough]];
    case phNative:
        Store<T>(entry.ValueStorage, value);
        static_cast<tNoxScriptHostFunction*>(entry.Handler)->RunHost(*entry.State);
        return true;
    case phVariable: Store<T>(entry.ValueStorage, value); return true;
    default: return false;
    }
}

void tSystemBus::ReadPort(uint32_t port, uint8_t& value) {
    if (!readPort(ptReadByte, port, value)) value = 0xFF;
}

void tSystemBus::ReadPort16(uint32_t port, uint16_t& value) {
    if (readPort(ptReadWord, port, value)) return;
    uint8_t low = 0xFF;
    uint8_t high = 0xFF;
    ReadPort(port, low);
    ReadPort(port + 1, high);
    value = static_cast<uint16_t>(low | (high << 8));
}

void tSystemBus::ReadPort32(uint32_t port, uint32_t& value) {
    if (readPort(ptReadDword, port, value)) return;
    uint16_t low = 0xFFFF;
    uint16_t high = 0xFFFF;
    ReadPort16(port, low);
    ReadPort16(port + 2, high);
    value = low | (uint32_t{high} << 16);
}

void tSystemBus::WritePort(uint32_t port, uint8_t value) { writePort(ptWriteByte, port, value); }

void tSystemBus::WritePort16(uint32_t port, uint16_t value) {
    if (writePort(ptWriteWord, port, value)) return;
    WritePort(port, static_cast<uint8_t>(value));
    WritePort(port + 1, static_cast<uint8_t>(value >> 8));
}

void tSystemBus::WritePort32(uint32_t port, uint32_t value) {
    if (writePort(ptWriteDword, port, value)) return;
    WritePort16(port, static_cast<uint16_t>(value));
    WritePort16(port + 2, static_cast<uint16_t>(value >> 16));
}

void tSystemBus::AttachTo(tCPUContext& cpu) {
    cpu.ReadPort = decltype(cpu.ReadPort)::bind<&tSystemBus::ReadPort>(this);
    cpu.WritePort = decltype(cpu.WritePort)::bind<&tSystemBus::WritePort>(this);
    cpu.ReadPort16 = decltype(cpu.ReadPort16)::bind<&tSystemBus::ReadPort16>(this);
    cpu.WritePort16 = decltype(cpu.WritePort16)::bind<&tSystemBus::WritePort16>(this);
    cpu.ReadPort32 = decltype(cpu.ReadPort32)::bind<&tSystemBus::ReadPort32>(this);
    cpu.WritePort32 = decltype(cpu.WritePort32)::bind<&tSystemBus::WritePort32>(this);
    cpu.GetIRQ = decltype(cpu.GetIRQ)::bind<&tSystemBus::GetIRQ>(this);
    cpu.CallSoftInt = decltype(cpu.CallSoftInt)::bind<&tSystemBus::CallSoftInt>(this);
}

// ---- software interrupts -------------------------------------------------------------------------

bool tSystemBus::SetEmuIntHandler(int64_t n, tNoxScriptState* state, tNoxScriptItem* handler) {
    if (n < 0 || n > 255 || state == nullptr || handler == nullptr) return false;
    tBusHook hook;
    if (AsFunction(handler) != nullptr) {
        if (!BindReadable(handler, state, {}, kBoolean, hook)) return false;
        hook.Kind = 1;
    } else if ((hook.ResultStorage = CellOf(handler, kBoolean)) != nullptr) {
        hook.State = state;
        hook.Handler = handler;
        hook.Kind = 2;
    } else {
        return false;
    }
    emuInts_[n] = hook;
    return installed();
}

bool tSystemBus::SetIntHandler(int64_t n, tNoxScriptState* state, tNoxScriptItem* handler) {
    if (n < 0 || n > 255 || state == nullptr || handler == nullptr) return false;
    tBusHook hook;
    if (tNoxScriptFunction* function = AsFunction(handler)) {
        const bool takesParam = function->DirectParamCount() == 1;
        if (takesParam ? !BindReadable(handler, state, {kDword}, kBoolean, hook)
                       : !BindReadable(handler, state, {}, kBoolean, hook))
            return false;
        hook.Kind = takesParam ? 3 : 1;
    } else if ((hook.ResultStorage = CellOf(handler, kBoolean)) != nullptr) {
        hook.State = state;
        hook.Handler = handler;
        hook.Kind = 2;
    } else {
        return false;
    }
    ints_[n] = hook;
    return installed();
}

bool tSystemBus::CallEmuInt(int64_t n, bool& result) {
    result = false;
    if (n < 0 || n > 255) return false;
    const tBusHook hook = emuInts_[n];
    if (hook.Kind == 0) return false;
    if (hook.Kind == 1) Run(hook);
    result = LoadBoolean(hook.ResultStorage);
    return true;
}

bool tSystemBus::CallInt(int64_t n, uint32_t param, bool& result) {
    result = false;
    if (n < 0 || n > 255) return false;
    const tBusHook hook = ints_[n];
    if (hook.Kind == 0) return false;
    if (hook.Kind == 3) Store<uint32_t>(hook.ParamStorage[0], param);
    if (hook.Kind != 2) Run(hook);
    result = LoadBoolean(hook.ResultStorage);
    return true;
}

bool tSystemBus::CallSoftInt(uint16_t n, uint32_t param, int32_t& cycles, bool* flag, bool isEmuInt) {
    if (n > 255) return false;
    if ((isEmuInt ? emuInts_[n] : ints_[n]).Kind == 0) return false;
    const int64_t start = HostTicks();
    if (flag != nullptr) *flag = false;
    bool result = false;
    try {
        const bool called = isEmuInt ? CallEmuInt(n, result) : CallInt(n, param, result);
        if (!called) result = false;
    } catch (const ENoxScriptError& error) {
        ShowScriptError(error, false);
        if (OnSoftIntError) OnSoftIntError();
        return true;
    }
    const double spent = std::round(static_cast<double>(HostTicks() - start) * CyclesPerTick);
    cycles = static_cast<int32_t>(std::clamp(spent, 0.0, static_cast<double>(INT32_MAX)));
    return result;
}

// ---- interrupt lines -------------------------------------------------------------------------------

bool tSystemBus::SetIRQHandler(tNoxScriptState* state, tNoxScriptItem* handler) {
    return BindReadable(handler, state, {kInt32, kBoolean}, kBoolean, irq_) && installed();
}

bool tSystemBus::SetGetIRQHandler(tNoxScriptState* state, tNoxScriptItem* handler) {
    return BindReadable(handler, state, {kBoolean, kDword}, kInt32, getIrq_) && installed();
}

bool tSystemBus::SetIRQ(int32_t line, bool level, bool& accepted) {
    accepted = false;
    const tBusHook hook = irq_;
    if (hook.Kind == 0) return false;
    Store<int32_t>(hook.ParamStorage[0], line);
    StoreBoolean(hook.ParamStorage[1], level);
    Run(hook);
    accepted = LoadBoolean(hook.ResultStorage);
    if (accepted && level && CurrentCPU != nullptr) CurrentCPU->IRQCheck = 0xFF;
    return true;
}

int32_t tSystemBus::GetIRQ(bool ack, uint32_t& address) {
    const tBusHook hook = getIrq_;
    if (hook.Kind == 0) return -1;
    StoreBoolean(hook.ParamStorage[0], ack);
    Store<uint32_t>(hook.ParamStorage[1], address);
    Run(hook);
    address = Load<uint32_t>(hook.ParamStorage[1]);
    return Load<int32_t>(hook.ResultStorage);
}

// ---- key, mouse and title --------------------------------------------------------------------------

namespace {

// A callable function with no result and exactly these parameters.
bool BindProcedure(tNoxScriptItem* handler, tNoxScriptState* state, std::initializer_list<tCell> params,
                   tBusHook& hook) {
    tNoxScriptFunction* function = AsFunction(handler);
    if (state == nullptr || function == nullptr || !Procedure(*function)) return false;
    tBusHook made;
    if (!BindParams(*function, params, made)) return false;
    made.State = state;
    made.Handler = function;
    made.Kind = 1;
    hook = made;
    return true;
}

} // namespace

bool tSystemBus::SetKeyHandler(tNoxScriptState* state, tNoxScriptItem* handler) {
    return BindProcedure(handler, state, {kByte, kBoolean}, key_) && installed();
}

bool tSystemBus::SetMouseHandler(tNoxScriptState* state, tNoxScriptItem* handler) {
    return BindProcedure(handler, state, {kByte, kSingle, kSingle, kSingle, kSingle}, mouse_) && installed();
}

bool tSystemBus::KeyEvent(uint8_t code, bool pressed) {
    const tBusHook hook = key_;
    if (hook.Kind == 0) return false;
    Store<uint8_t>(hook.ParamStorage[0], code);
    StoreBoolean(hook.ParamStorage[1], pressed);
    static_cast<tNoxScriptFunction*>(hook.Handler)->RunDirect(*hook.State);
    return true;
}

bool tSystemBus::MouseEvent(uint8_t buttons, float dx, float dy, float emuDx, float emuDy) {
    const tBusHook hook = mouse_;
    if (hook.Kind == 0) return false;
    // Moving the host cursor from inside the handler reports a movement
    // again; that one is dropped rather than recursing.
    if (mouseRunning_) return true;
    struct tRunning {
        bool& flag;
        explicit tRunning(bool& f) : flag(f) { flag = true; }
        ~tRunning() { flag = false; }
    } running(mouseRunning_);
    Store<uint8_t>(hook.ParamStorage[0], buttons);
    Store<float>(hook.ParamStorage[1], dx);
    Store<float>(hook.ParamStorage[2], dy);
    Store<float>(hook.ParamStorage[3], emuDx);
    Store<float>(hook.ParamStorage[4], emuDy);
    static_cast<tNoxScriptFunction*>(hook.Handler)->RunDirect(*hook.State);
    return true;
}

bool tSystemBus::HasMouseHandler() const { return mouse_.Kind != 0; }

bool tSystemBus::SetTitleStringHandler(tNoxScriptState* state, tNoxScriptItem* handler) {
    tNoxScriptFunction* function = AsFunction(handler);
    if (state == nullptr || function == nullptr || !Readable(*function) || function->DirectParamCount() != 0)
        return false;
    const tNoxScriptItem* result = function->ResultItem();
    if (result == nullptr || (result->ValueKind != vkString && result->ValueKind != vkVariant)) return false;
    title_ = tBusHook{};
    title_.State = state;
    title_.Handler = function;
    title_.Kind = 1;
    return installed();
}

std::string tSystemBus::GetTitleString() {
    const tBusHook hook = title_;
    if (hook.Kind == 0) return {};
    const tNoxScriptItem* result = static_cast<tNoxScriptFunction*>(hook.Handler)->RunDirect(*hook.State);
    if (result == nullptr) return {};
    const tNoxScriptItem* value = result;
    if (const tNoxScriptVariable* variable = AsVariable(*result)) {
        if (const tNoxScriptVariable* held = variable->HeldVariable()) value = held;
    }
    const auto* text = dynamic_cast<const tNoxScriptString*>(value);
    return text != nullptr && !text->IsArray() ? text->GetText() : std::string();
}

// ---- periodic events -------------------------------------------------------------------------------

void tSystemBus::computeEvent(tFreqEvent& event) const {
    if (syncFrequency_ == 0) return;
    const uint32_t asked = static_cast<uint32_t>(std::max(event.AskedHz, 1));
    const uint32_t effective = std::min(syncFrequency_, asked);
    const uint32_t countdown = std::clamp<uint32_t>(syncFrequency_ / effective, 1, 0xFFFF);
    event.Countdown = event.Reload = static_cast<uint16_t>(countdown);
    event.EffectiveHz = static_cast<uint32_t>(std::lround(static_cast<double>(syncFrequency_) / countdown));
}

bool tSystemBus::AddFreqEvent(int32_t freq, uint32_t param, tNoxScriptState* state, tNoxScriptItem* handler) {
    tBusHook hook;
    if (!BindReadable(handler, state, {kInt32, kDword}, kBoolean, hook)) return false;
    tFreqEvent* event = freeEvents_;
    if (event != nullptr) {
        freeEvents_ = event->Next;
    } else {
        eventRecords_.push_back(std::make_unique<tFreqEvent>());
        event = eventRecords_.back().get();
    }
    *event = tFreqEvent{};
    event->Hook = hook;
    event->Param = param;
    // Below 1 Hz means every synchronisation point.
    event->AskedHz = freq < 1 ? INT32_MAX : freq;
    event->Prev = eventTail_;
    if (eventTail_ != nullptr)
        eventTail_->Next = event;
    else
        eventHead_ = event;
    eventTail_ = event;
    computeEvent(*event);
    return installed();
}

uint32_t tSystemBus::SetSyncFrequency(uint32_t hz) {
    syncFrequency_ = hz <= 2450    ? 2450
                     : hz <= 7350  ? 7350
                     : hz <= 14700 ? 14700
                     : hz <= 22050 ? 22050
                                   : 44100;
    for (tFreqEvent* event = eventHead_; event != nullptr; event = event->Next) computeEvent(*event);
    return syncFrequency_ / 50;
}

void tSystemBus::TickFreqEvents() {
    for (tFreqEvent* event = eventHead_; event != nullptr;) {
        // A count that was never computed (no frequency yet) fires at once
        // instead of wrapping.
        if (event->Countdown > 1) {
            --event->Countdown;
            event = event->Next;
            continue;
        }
        const tBusHook& hook = event->Hook;
        Store<int32_t>(hook.ParamStorage[0], static_cast<int32_t>(event->EffectiveHz));
        Store<uint32_t>(hook.ParamStorage[1], event->Param);
        Run(hook);
        const bool keep = LoadBoolean(hook.ResultStorage);
        // Read after the run: the handler may have appended events.
        tFreqEvent* next = event->Next;
        if (keep) {
            event->Countdown = event->Reload;
        } else {
            (event->Prev != nullptr ? event->Prev->Next : eventHead_) = event->Next;
            (event->Next != nullptr ? event->Next->Prev : eventTail_) = event->Prev;
            event->Prev = nullptr;
            event->Next = freeEvents_;
            freeEvents_ = event;
        }
        event = next;
    }
}

int32_t tSystemBus::FreqEventCount() const {
    int32_t count = 0;
    for (const tFreqEvent* event = eventHead_; event != nullptr; event = event->Next) ++count;
    return count;
}

void tSystemBus::releaseEvents() {
    eventHead_ = eventTail_ = freeEvents_ = nullptr;
    eventRecords_.clear();
}

// ---- memory hooks ----------------------------------------------------------------------------------

bool tSystemBus::setKBHook(std::vector<tBusHook>& hooks, int64_t page, tNoxScriptState* state,
                           tNoxScriptItem* handler, bool reader) {
    const int32_t pageCount = PhisMemory.GetPageCount();
    if (page < 0 || page >= pageCount) return false;
    if (hooks.size() != static_cast<size_t>(pageCount)) hooks.resize(static_cast<size_t>(pageCount));
    tBusHook hook;
    if (!BindReadable(handler, state, {kDword, kByte}, kBoolean, hook)) return false;
    hooks[static_cast<size_t>(page)] = hook;
    const auto target = static_cast<uint32_t>(page);
    if (reader)
        PhisMemory.SetPageReader(target, tPhisMemoryReader::bind<&tSystemBus::ScriptKBReader>(this));
    else
        PhisMemory.SetPageWriter(target, tPhisMemoryWriter::bind<&tSystemBus::ScriptKBWriter>(this));
    return installed();
}

bool tSystemBus::SetKBReader(int64_t page, tNoxScriptState* state, tNoxScriptItem* handler) {
    return setKBHook(kbReadHooks_, page, state, handler, true);
}

bool tSystemBus::SetKBWriter(int64_t page, tNoxScriptState* state, tNoxScriptItem* handler) {
    return setKBHook(kbWriteHooks_, page, state, handler, false);
}

bool tSystemBus::SetExternalReader(tNoxScriptState* state, tNoxScriptItem* handler) {
    if (!BindReadable(handler, state, {kDword, kByte}, kBoolean, externalReader_)) return false;
    PhisMemory.SetPageReader(UINT32_MAX, tPhisMemoryReader::bind<&tSystemBus::ScriptExternalReader>(this));
    return installed();
}

// Memory keeps calling these after a bus reset until it is cleared itself;
// a hook that is gone declines, leaving the access to RAM.
bool tSystemBus::ScriptKBReader(uint32_t addr, uint8_t& value) {
    const uint32_t page = addr >> kPageShift;
    if (page >= kbReadHooks_.size() || kbReadHooks_[page].Kind == 0) return false;
    const tBusHook hook = kbReadHooks_[page];
    Store<uint32_t>(hook.ParamStorage[0], addr);
    Run(hook);
    value = Load<uint8_t>(hook.ParamStorage[1]);
    return LoadBoolean(hook.ResultStorage);
}

bool tSystemBus::ScriptKBWriter(uint32_t addr, uint8_t value) {
    const uint32_t page = addr >> kPageShift;
    if (page >= kbWriteHooks_.size() || kbWriteHooks_[page].Kind == 0) return false;
    const tBusHook hook = kbWriteHooks_[page];
    Store<uint32_t>(hook.ParamStorage[0], addr);
    Store<uint8_t>(hook.ParamStorage[1], value);
    Run(hook);
    return LoadBoolean(hook.ResultStorage);
}

bool tSystemBus::ScriptExternalReader(uint32_t addr, uint8_t& value) {
    const tBusHook hook = externalReader_;
    if (hook.Kind == 0) return false;
    Store<uint32_t>(hook.ParamStorage[0], addr);
    Run(hook);
    value = Load<uint8_t>(hook.ParamStorage[1]);
    return LoadBoolean(hook.ResultStorage);
}

// ---- script devices --------------------------------------------------------------------------------

bool tSystemBus::InitDevices(int32_t& syncHz) {
    bool result = true;
    // Shared by the devices of this call, so that what one leaves in it
    // (contents and position) reaches the next; released after the last
    // unless a device kept it.
    const auto stream = std::make_shared<tScriptMemoryStream>(std::string());
    const int32_t count = devices_->Count();
    for (int32_t i = 0; i < count; ++i) {
        int32_t asked = syncHz;
        if (!devices_->InitDevice(i, stream, asked, OnDeviceError)) result = false;
        if (asked > syncHz) syncHz = asked;
    }
    return result;
}

void tSystemBus::DoneDevices() {
    const auto stream = std::make_shared<tScriptMemoryStream>(std::string());
    const int32_t count = devices_->Count();
    for (int32_t i = 0; i < count; ++i) devices_->DoneDevice(i, stream, OnDeviceError);
}

// ---- handler members -------------------------------------------------------------------------------

void CheckHandlerSignature(tNoxScriptState& state, tNoxScriptItem* handler,
                           std::vector<std::unique_ptr<tNoxScriptVariable>> templates) {
    tNoxScriptFunction* function = AsFunction(handler);
    if (function == nullptr) return;
    // A setter receives the written value as its assigned value, not as an
    // argument: the value's template, always the last one, is left off.
    const tNoxScriptAccessFlags access = AccessOf(*function);
    if (access.CanWrite && !access.CanCall && !access.CanRead && !templates.empty()) templates.pop_back();
    function->ClearParams();
    for (auto& made : templates) function->AddParam(std::move(made), true);
    tNoxScriptItem* result = nullptr;
    function->Check(state, result, true);
}

} // namespace velmoran
