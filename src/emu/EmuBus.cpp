/*
 * Routes port accesses, software interrupts, interrupt lines, host input, timer ticks and hooked
 * memory pages of the emulated machine to script or native handlers. Installing does the checking:
 * a handler is matched against its shape in kShapes, and the addresses of its parameter and result
 * cells are kept in a hook or a port entry. A later call stores the arguments in those cells, runs
 * the handler and loads the answer, without checking types again. Reset empties the tables, so
 * handlers are installed after it, and DescribeMembers must come before the installs that should
 * benefit from it.
 */
#include "emu/EmuBus.h"

#include "emu/EmuDevice.h"
#include "emu/EmuScript.h"
#include "emu/ScriptStream.h"
#include "machine/CPU_Common.h"
#include "machine/EmuMemory.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptFunction.h"
#include "script/core/NoxScriptHost.h"
#include "script/core/NoxScriptVariable.h"
#include "script/values/NoxScriptString.h"
#include "script/values/NoxScriptTypedNumber.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace velmoran {

namespace {

// What a handler's parameter or result cell must be.
struct tCell {
    // Compared for equality in CellOf together with the width in bytes, so signedness counts: a
    // signed 4-byte variable is refused where Dword is asked for, although the sizes agree.
    uint8_t TypeCode;
    int32_t Width;
};

// None and Text have no fixed cell and give a width of 0; BindFunction handles both before it
// would ask for one.
constexpr tCell CellFor(tBusCell cell) {
    switch (cell) {
    case tBusCell::Byte: return {tcUnsigned, 1};
    case tBusCell::Word: return {tcUnsigned, 2};
    case tBusCell::Dword: return {tcUnsigned, 4};
    case tBusCell::Int32: return {tcSigned, 4};
    case tBusCell::Boolean: return {tcBoolean, 1};
    case tBusCell::Single: return {tcFloat, 4};
    default: return {0, 0};
    }
}

using C = tBusCell;
// The port number is optional (0 to 1 parameters), so one handler can serve a single port without
// a parameter, or several ports by looking at the number it is given.
constexpr tBusShape ReadShape(tBusCell value) {
    return {{C::Word}, 0, 1, value, tBusCall::Read, tBusVariable::Any};
}
// The value stands last because BusShapeParams drops parameters from the front: a writer with one
// parameter gets the value, one with two gets port and value.
constexpr tBusShape WriteShape(tBusCell value) {
    return {{C::Word, value}, 1, 2, C::None, tBusCall::Write, tBusVariable::NonConstant};
}
// Readers and writers of pages share this shape. The Boolean result says whether the handler took
// the access, so a reader has to hand its byte back through the second parameter.
constexpr tBusShape kPageHandler{{C::Dword, C::Byte}, 2, 2, C::Boolean, tBusCall::Read, tBusVariable::None};

// In tBusHandler order.
constexpr tBusShape kShapes[] = {
    ReadShape(C::Byte),
    WriteShape(C::Byte),
    ReadShape(C::Word),
    WriteShape(C::Word),
    ReadShape(C::Dword),
    WriteShape(C::Dword),
    ReadShape(C::Byte),
    ReadShape(C::Word),
    ReadShape(C::Dword),
    /* EmuInt    */ {{}, 0, 0, C::Boolean, tBusCall::Read, tBusVariable::Any},
    /* Int       */ {{C::Dword}, 0, 1, C::Boolean, tBusCall::Read, tBusVariable::Any},
    /* IRQ       */ {{C::Int32, C::Boolean}, 2, 2, C::Boolean, tBusCall::Read, tBusVariable::None},
    /* GetIRQ    */ {{C::Boolean, C::Dword}, 2, 2, C::Int32, tBusCall::Read, tBusVariable::None},
    /* FreqEvent */ {{C::Int32, C::Dword}, 2, 2, C::Boolean, tBusCall::Read, tBusVariable::None},
    /* Key       */ {{C::Byte, C::Boolean}, 2, 2, C::None, tBusCall::Procedure, tBusVariable::None},
    /* Mouse     */
    {{C::Byte, C::Single, C::Single, C::Single, C::Single},
     5,
     5,
     C::None,
     tBusCall::Procedure,
     tBusVariable::None},
    kPageHandler,
    kPageHandler,
    /* Title     */ {{}, 0, 0, C::Text, tBusCall::Read, tBusVariable::None},
};
// This catches a missing or surplus entry but not two swapped ones; BusShape indexes by the enum
// value, so a new handler kind needs its shape at the same position.
static_assert(std::size(kShapes) == static_cast<size_t>(tBusHandler::Count));

// Relies on the port kinds standing first in tBusHandler, with PeekPort32 the last of them. A port
// kind added behind it would be refused by SetPortHandler.
constexpr bool IsPortTable(tBusHandler handler) { return handler <= tBusHandler::PeekPort32; }
constexpr bool IsReadTable(tBusHandler handler) {
    return handler == tBusHandler::ReadPort || handler == tBusHandler::ReadPort16 ||
           handler == tBusHandler::ReadPort32;
}
// The peek table beside a read table.
constexpr tBusHandler PeekOf(tBusHandler read) {
    // Anything that is not one of the first two kinds ends up at PeekPort32, so callers make sure
    // of IsReadTable first or pass a read kind fixed at compile time.
    return read == tBusHandler::ReadPort     ? tBusHandler::PeekPort
           : read == tBusHandler::ReadPort16 ? tBusHandler::PeekPort16
                                             : tBusHandler::PeekPort32;
}

// The storage of a scalar variable of exactly that cell, or null. Only an
// address known now qualifies: an element reference moves with its index.
void* CellOf(const tNoxScriptItem* item, tCell cell) {
    // The cast also turns a null item into a null answer, so a function without a result item is
    // refused by BindFunction without a test of its own.
    const auto* variable = dynamic_cast<const tNoxScriptVariable*>(item);
    if (variable == nullptr || variable->IsArray()) return nullptr;
    tNoxScriptStorage storage;
    if (!variable->GetStorage(storage) || storage.Address == nullptr) return nullptr;
    // The match must be exact because the address is later used by Store and Load with a fixed C++
    // type: a 4-byte store into a 2-byte variable would overwrite what lies behind it.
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

// A host function counts as native only when it has both code and an object to run it on. Without
// either it is still accepted as a handler, but is run through RunDirect like a script function.
const tNoxScriptHostFunction* NativeHost(const tNoxScriptFunction& function) {
    const auto* host = dynamic_cast<const tNoxScriptHostFunction*>(&function);
    return host != nullptr && host->Signature().Code != nullptr && host->Signature().Instance != nullptr
               ? host
               : nullptr;
}

// The flags are asked for under the function's own AliasIndex, so what a handler may be used for
// can depend on the name it was referred to by.
tNoxScriptAccessFlags AccessOf(const tNoxScriptFunction& function) {
    return function.GetAccessFlags(function.AliasIndex);
}

// The direction has to fit as well as the parameters: a function that returns a value is refused
// for keys and mouse, and for port writes too unless it can also be assigned to.
bool Callable(const tNoxScriptFunction& function, tBusCall call) {
    const tNoxScriptAccessFlags access = AccessOf(function);
    switch (call) {
    case tBusCall::Read: return access.CanRead;
    // A procedure or a setter: something that takes a value and answers nothing.
    case tBusCall::Write: return (access.CanCall && !access.CanRead) || access.CanWrite;
    case tBusCall::Procedure: return access.CanCall && !access.CanRead;
    }
    return false;
}

// Binds a function by Shape: its parameter and result cells and how it
// runs. False, with Hook untouched, for anything the shape refuses.
bool BindFunction(tNoxScriptFunction& function, tNoxScriptState* state, tBusHandler kind, tBusHook& hook) {
    // The hook is built in a local and copied out at the very end, so a refusal at any step leaves
    // the handler that was installed before in working order. Several setters pass their live
    // member as the hook and depend on this.
    const tBusShape& shape = BusShape(kind);
    if (state == nullptr || !Callable(function, shape.Call)) return false;
    const int32_t count = function.DirectParamCount();
    if (count < shape.MinParams || count > shape.MaxParams) return false;
    tBusHook made;
    // The shape's parameters are cut to the tail the function declares, so index 0 here is the
    // handler's own first parameter, which need not be the first of the shape. For a port writer
    // with one parameter it is the value.
    const std::span<const tBusCell> params = BusShapeParams(shape, count);
    for (int32_t index = 0; index < count; ++index) {
        made.ParamStorage[index] = CellOf(function.DirectParam(index), CellFor(params[index]));
        if (made.ParamStorage[index] == nullptr) return false;
    }
    if (shape.Result == tBusCell::Text) {
        // Text has no fixed-size cell to point at, so just the kind of the result is checked and
        // ResultStorage is not filled in; GetTitleString takes the text from the item that the run
        // returns.
        const tNoxScriptItem* result = function.ResultItem();
        if (result == nullptr || (result->ValueKind != vkString && result->ValueKind != vkVariant))
            return false;
    } else if (shape.Result != tBusCell::None) {
        made.ResultStorage = CellOf(function.ResultItem(), CellFor(shape.Result));
        if (made.ResultStorage == nullptr) return false;
    }
    made.State = state;
    made.Handler = &function;
    // Decided once here, so that Run can pick its cast and call from the kind instead of a
    // dynamic_cast on each call.
    made.Kind = NativeHost(function) != nullptr ? tBusHookKind::Native : tBusHookKind::Script;
    made.ParamCount = static_cast<uint8_t>(count);
    hook = made;
    return true;
}

// A function handler made a hook by Shape.
bool BindHook(tNoxScriptItem* handler, tNoxScriptState* state, tBusHandler kind, tBusHook& hook) {
    tNoxScriptFunction* function = AsFunction(handler);
    return function != nullptr && BindFunction(*function, state, kind, hook);
}

// A variable handler of a software interrupt: its Boolean is the answer.
bool BindBooleanVariable(tNoxScriptItem* handler, tNoxScriptState* state, tBusHook& hook) {
    // The variable's address becomes the result cell, and the interrupt calls skip the run for
    // this kind. A script thus answers an interrupt just by setting the variable, and its value at
    // the moment of the call counts.
    void* storage = CellOf(handler, CellFor(tBusCell::Boolean));
    if (storage == nullptr) return false;
    hook = tBusHook{};
    hook.ResultStorage = storage;
    hook.State = state;
    hook.Handler = handler;
    hook.Kind = tBusHookKind::Variable;
    return true;
}

// Casts by the recorded kind without a check, so a hook of kind None or Variable must be filtered
// out by the caller. Unlike tSystemBus::run it leaves handlerRuns_ alone, which GetIRQ and the
// page peeks make use of.
inline void Run(const tBusHook& hook) {
    if (hook.Kind == tBusHookKind::Native)
        static_cast<tNoxScriptHostFunction*>(hook.Handler)->RunHost(*hook.State);
    else
        static_cast<tNoxScriptFunction*>(hook.Handler)->RunDirect(*hook.State);
}

// ---- what modules told of their members ----

std::mutex MemberTraitsLock;
// Guarded by MemberTraitsLock and keyed by the member's code address. The list belongs to the
// modules rather than to one machine, so a bus Reset leaves it as it is.
std::vector<tBusMemberTraits> MemberTraits;

// What is known of a native host member; false for anything else.
bool TraitsOf(const tNoxScriptFunction& function, tBusMemberTraits& traits, void*& object) {
    // The traits are copied out under the lock, so the caller can use them after it is released.
    // They describe the code, while the object comes from this function's signature, so one entry
    // serves every instance of a chip.
    const tNoxScriptHostFunction* host = NativeHost(function);
    if (host == nullptr) return false;
    const std::lock_guard lock(MemberTraitsLock);
    for (const tBusMemberTraits& known : MemberTraits) {
        if (known.Code != host->Signature().Code) continue;
        traits = known;
        object = host->Signature().Instance;
        return true;
    }
    return false;
}

// A member that serves pages natively, bound to its object; empty for
// any other handler. Bind is BindPageReader or BindPageWriter.
template <auto Bind>
auto NativePageHandler(tNoxScriptItem* handler) -> decltype((tBusMemberTraits{}.*Bind)(nullptr)) {
    // The return type is whatever the chosen binder returns, so one template gives page readers
    // and page writers. The empty value tests false, and callers take that as the sign to bind the
    // handler through its script node instead.
    const tNoxScriptFunction* function = AsFunction(handler);
    tBusMemberTraits traits;
    void* object = nullptr;
    if (function == nullptr || !TraitsOf(*function, traits, object) || traits.*Bind == nullptr) return {};
    return (traits.*Bind)(object);
}

// Traits exist for native members only, so this is false for a function written in script: such a
// reader gets a peek only when one is installed for it explicitly.
bool SideEffectFree(tNoxScriptItem* handler) {
    const tNoxScriptFunction* function = AsFunction(handler);
    tBusMemberTraits traits;
    void* object = nullptr;
    return function != nullptr && TraitsOf(*function, traits, object) && traits.SideEffectFree;
}

// Object and Kind are shared by both directions, so an entry serves either reading or writing.
// Called on an entry already filled, this turns it into a direct call and leaves its other fields
// as they were.
void SetMethod(tSystemBusPortEntry& entry, tBusPortReader reader) {
    entry.ReadRoutine = reader.routine;
    entry.Object = reader.object;
    entry.Kind = phMethod;
}
void SetMethod(tSystemBusPortEntry& entry, tBusPortWriter writer) {
    entry.WriteRoutine = writer.routine;
    entry.Object = writer.object;
    entry.Kind = phMethod;
}

// All bits of the width: what a bus with nothing there reads.
template <typename T>
constexpr T kFloating = static_cast<T>(~T{0});

// The starting value of HostTicks, counting in nanoseconds. Whoever replaces the clock must give
// CyclesPerTick in the new clock's units, since CallSoftInt multiplies the two.
int64_t SteadyNanoseconds(void*) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The flag goes up before the call, so it is set even when the handler throws. Paths that run a
// handler without this method set it themselves where it is wanted.
void tSystemBus::run(const tBusHook& hook) {
    handlerRuns_ = true;
    Run(hook);
}

// Creates the page on first use, so it is meant for installing. Lookups go through pages_, where
// ports without a page of their own share one empty page; calling this merely to look would
// allocate a page for nothing.
tSystemBusPortEntry& tBusPortTable::Slot(uint32_t port) {
    const uint32_t page = (port >> kPageBits) & 0xFF;
    if (owned_[page] == nullptr) {
        owned_[page] = std::make_unique<tPage>();
        pages_[page] = owned_[page]->data();
    }
    return (*owned_[page])[port & kPageMask];
}

void tBusPortTable::Clear() {
    for (size_t page = 0; page < owned_.size(); ++page) {
        if (owned_[page] == nullptr) continue;
        // The lookup pointer is turned to the shared empty page before the page is freed, so it
        // does not refer to released memory.
        pages_[page] = kEmptyPage;
        owned_[page].reset();
    }
}

// The members start as Reset leaves them.
constexpr tSystemBus::tSystemBus() : HostTicks{&SteadyNanoseconds, nullptr} {}

// Initialised at compile time, so code that runs during static initialisation elsewhere can
// already use the bus. This rules out allocation in the constructor, which is why Devices makes
// its list on first use.
constinit tSystemBus SystemBus;

// Defined here because destroying the device list needs the complete tDevices type.
tSystemBus::~tSystemBus() = default;

tDevices& tSystemBus::Devices() {
    // The flag is never reset, so the list is made once for the life of the bus, even when several
    // threads ask first; Reset clears its contents and keeps the object.
    std::call_once(devicesMade_, [this] { devices_ = std::make_unique<tDevices>(); });
    return *devices_;
}

// Returns the bus to having no handlers. The synchronisation frequency, HostTicks, CyclesPerTick
// and the error callbacks are kept, so an event added afterwards is computed from the old
// frequency until SetSyncFrequency is called again.
void tSystemBus::Reset() {
    // First: the devices' call nodes refer into the scripts the handlers
    // below come from.
    Devices().Clear();
    // Applied on lookup but not on install. With a mask of 0x3FF an access to port 0x7F8 finds the
    // handler of 0x3F8, and a handler installed above the mask is not reached; the handler is
    // still told the port that was accessed.
    PortIndexMask = 0xFFFF;
    for (tBusPortTable& entries : ports_) entries.Clear();
    std::fill(std::begin(emuInts_), std::end(emuInts_), tBusHook{});
    std::fill(std::begin(ints_), std::end(ints_), tBusHook{});
    irq_ = getIrq_ = key_ = mouse_ = title_ = externalReader_ = externalPeek_ = tBusHook{};
    kbReadHooks_.clear();
    kbPeekHooks_.clear();
    kbWriteHooks_.clear();
    kbReadMethods_.clear();
    externalReadMethod_ = {};
    releaseEvents();
}

// ---- ports ---------------------------------------------------------------------------------------

bool tSystemBus::SetPortHandler(tBusHandler kind, int64_t port, tNoxScriptState* state,
                                tNoxScriptItem* handler) {
    // Takes a function or a plain variable for any of the port tables. An entry is completed
    // before it is stored, so a refused handler leaves the port as it was.
    if (!IsPortTable(kind) || port < 0 || port > 0xFFFF || state == nullptr || handler == nullptr)
        return false;
    const tBusShape& shape = BusShape(kind);
    const bool reads = shape.Call == tBusCall::Read;
    tSystemBusPortEntry entry;
    entry.State = state;
    entry.Handler = handler;
    bool ownPeek = false;
    if (tNoxScriptFunction* function = AsFunction(handler)) {
        tBusHook hook;
        if (!BindFunction(*function, state, kind, hook)) return false;
        // True when the function declares the shape's full list, one parameter for a reader and
        // two for a writer. Parameter 0 is then the port number.
        const bool takesPort = hook.ParamCount == shape.MaxParams;
        const bool native = hook.Kind == tBusHookKind::Native;
        entry.PortStorage = takesPort ? hook.ParamStorage[0] : nullptr;
        // A reader answers in its result cell. A writer receives the value in its last parameter,
        // which is index 0 without a port parameter and index 1 with one.
        entry.ValueStorage = reads ? hook.ResultStorage : hook.ParamStorage[hook.ParamCount - 1];
        entry.Kind = takesPort ? (native ? phNativePort : phScriptPort) : (native ? phNative : phScript);
        tBusMemberTraits traits;
        void* object = nullptr;
        if (native && TraitsOf(*function, traits, object)) {
            ownPeek = traits.SideEffectFree;
            // A chip member called straight, without its script node.
            if (!takesPort && reads && traits.BindReader != nullptr) {
                // The routine returns the byte itself, so the script cells noted above go unused.
                // A member that declares a port parameter keeps the slower way through its node,
                // which fills in that parameter.
                SetMethod(entry, traits.BindReader(object));
            } else if (!takesPort && !reads && traits.BindWriter != nullptr) {
                SetMethod(entry, traits.BindWriter(object));
            }
        }
    } else {
        // A port read may be answered by a constant, but a write has to change something, so the
        // write shapes demand a variable that is not constant.
        if (shape.Variable == tBusVariable::NonConstant) {
            const auto* variable = AsVariable(*handler);
            if (variable == nullptr || variable->IsConstant()) return false;
        }
        // The guest's access becomes a plain copy to or from this cell and no script runs, so the
        // variable must have the exact type and width of the port access.
        entry.ValueStorage =
            CellOf(handler, CellFor(reads ? shape.Result : shape.Params[shape.MaxParams - 1]));
        if (entry.ValueStorage == nullptr) return false;
        entry.Kind = phVariable;
    }
    setPortEntry(kind, port, entry);
    // Must follow the line above, which removes the peek the port had before. The same entry then
    // serves both tables, as reading it has no side effect.
    if (ownPeek && IsReadTable(kind)) setPortEntry(PeekOf(kind), port, entry);
    return installed();
}

// For native code that has a routine at hand and needs no script node. Without a peek routine the
// port floats high for debug reads, because a reader is not assumed to be free of side effects.
bool tSystemBus::SetPortReader(tBusHandler kind, int64_t port, tBusPortReader reader, tBusPortReader peek) {
    if (!IsReadTable(kind) || port < 0 || port > 0xFFFF || !reader) return false;
    tSystemBusPortEntry entry;
    SetMethod(entry, reader);
    setPortEntry(kind, port, entry);
    if (peek) {
        // The entry is reused: routine and object are overwritten with those of the peek. The
        // reader was copied into its table already, and storing it removed an older peek, so this
        // order matters here too.
        SetMethod(entry, peek);
        setPortEntry(PeekOf(kind), port, entry);
    }
    return true;
}

bool tSystemBus::SetPortWriter(tBusHandler kind, int64_t port, tBusPortWriter writer) {
    // The shape's call direction separates the write tables from the read and peek tables, which
    // IsPortTable accepts as well.
    if (!IsPortTable(kind) || BusShape(kind).Call != tBusCall::Write || port < 0 || port > 0xFFFF || !writer)
        return false;
    tSystemBusPortEntry entry;
    SetMethod(entry, writer);
    setPortEntry(kind, port, entry);
    return true;
}

// A reader replaces the peek its port had: the peek described the old one.
void tSystemBus::setPortEntry(tBusHandler kind, int64_t port, const tSystemBusPortEntry& entry) {
    ports_[static_cast<size_t>(kind)].Slot(static_cast<uint32_t>(port)) = entry;
    // Looks through table() first, so that installing a reader does not create a page in the peek
    // table just to clear an entry that is empty anyway.
    if (IsReadTable(kind) && table(PeekOf(kind))[static_cast<uint32_t>(port)].Kind != phNone)
        ports_[static_cast<size_t>(PeekOf(kind))].Slot(static_cast<uint32_t>(port)) = tSystemBusPortEntry{};
}

bool tSystemBus::SetReadPortHandler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler) {
    return SetPortHandler(tBusHandler::ReadPort, port, state, handler);
}
bool tSystemBus::SetReadPort16Handler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler) {
    return SetPortHandler(tBusHandler::ReadPort16, port, state, handler);
}
bool tSystemBus::SetReadPort32Handler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler) {
    return SetPortHandler(tBusHandler::ReadPort32, port, state, handler);
}
bool tSystemBus::SetWritePortHandler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler) {
    return SetPortHandler(tBusHandler::WritePort, port, state, handler);
}
bool tSystemBus::SetWritePort16Handler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler) {
    return SetPortHandler(tBusHandler::WritePort16, port, state, handler);
}
bool tSystemBus::SetWritePort32Handler(int64_t port, tNoxScriptState* state, tNoxScriptItem* handler) {
    return SetPortHandler(tBusHandler::WritePort32, port, state, handler);
}

namespace {

// A script handler's entry is copied (taken by value) before it runs: it
// may install another one on its own port, or the machine may be reset
// under it. Kept out of line so the variable and method paths inline.
template <typename T>
bool RunPortReader(const tSystemBusPortEntry entry, uint32_t port, T& value) {
    // The cases with a port parameter fill its cell and fall through to the plain run. Empty
    // entries, variables and methods are dealt with by readPort, so the default is not taken from
    // there.
    switch (entry.Kind) {
    case phScriptPort: Store<uint16_t>(entry.PortStorage, static_cast<uint16_t>(port)); [[fallthrough]];
    case phScript: static_cast<tNoxScriptFunction*>(entry.Handler)->RunDirect(*entry.State); break;
    case phNativePort: Store<uint16_t>(entry.PortStorage, static_cast<uint16_t>(port)); [[fallthrough]];
    case phNative: static_cast<tNoxScriptHostFunction*>(entry.Handler)->RunHost(*entry.State); break;
    default: return false;
    }
    // Must come after the run, as the handler leaves its answer in the cell. The address is from
    // the copied entry, so it stays that of the handler just run even if the port has a new one by
    // now.
    value = Load<T>(entry.ValueStorage);
    return true;
}

template <typename T>
bool RunPortWriter(const tSystemBusPortEntry entry, uint32_t port, T value) {
    switch (entry.Kind) {
    case phScriptPort: Store<uint16_t>(entry.PortStorage, static_cast<uint16_t>(port)); [[fallthrough]];
    case phScript:
        // Port and value must both be in the parameter cells before the handler starts, since
        // RunDirect is given nothing but the state.
        Store<T>(entry.ValueStorage, value);
        static_cast<tNoxScriptFunction*>(entry.Handler)->RunDirect(*entry.State);
        return true;
    case phNativePort: Store<uint16_t>(entry.PortStorage, static_cast<uint16_t>(port)); [[fallthrough]];
    case phNative:
        Store<T>(entry.ValueStorage, value);
        static_cast<tNoxScriptHostFunction*>(entry.Handler)->RunHost(*entry.State);
        return true;
    default: return false;
    }
}

} // namespace

template <tBusHandler Kind, typename T>
bool tSystemBus::readPort(uint32_t port, T& value) {
    // False means that no handler of this width is installed, with the value untouched; the
    // callers then try the next smaller width. A handler of the full width therefore takes
    // precedence over narrower ones on the same port.
    const tSystemBusPortEntry& entry = table(Kind)[port & PortIndexMask];
    switch (entry.Kind) {
    case phNone: return false;
    case phVariable: value = Load<T>(entry.ValueStorage); return true;
    case phMethod:
        handlerRuns_ = true;
        value = static_cast<T>(entry.ReadRoutine(entry.Object, port));
        return true;
    default: handlerRuns_ = true; return RunPortReader(entry, port, value);
    }
}

// A peek of the port when one is installed; a variable is read, as that
// changes nothing; any other reader is not run and floats high.
template <tBusHandler Kind, typename T>
bool tSystemBus::peekPort(uint32_t port, T& value) {
    // A peek table entry is run through the ordinary read path of its own kind, so the peek can
    // itself be a variable, a script function or a method.
    if (table(PeekOf(Kind))[port & PortIndexMask].Kind != phNone) return readPort<PeekOf(Kind)>(port, value);
    const tSystemBusPortEntry& entry = table(Kind)[port & PortIndexMask];
    switch (entry.Kind) {
    case phNone: return false;
    case phVariable: value = Load<T>(entry.ValueStorage); return true;
    default: value = kFloating<T>; return true;
    }
}

template <tBusHandler Kind, typename T>
bool tSystemBus::writePort(uint32_t port, T value) {
    // As for readPort, false means that this width has no handler, which tells the wider writes to
    // split the value.
    const tSystemBusPortEntry& entry = table(Kind)[port & PortIndexMask];
    switch (entry.Kind) {
    case phNone: return false;
    case phVariable: Store<T>(entry.ValueStorage, value); return true;
    case phMethod:
        handlerRuns_ = true;
        entry.WriteRoutine(entry.Object, port, value);
        return true;
    default: handlerRuns_ = true; return RunPortWriter(entry, port, value);
    }
}

template <typename Half, void (tSystemBus::*Read)(uint32_t, Half&)>
auto tSystemBus::readHalves(uint32_t port) {
    using Whole = std::conditional_t<sizeof(Half) == 1, uint16_t, uint32_t>;
    // Both halves start as all ones, the reading of an empty port. The low half comes from the
    // port itself: 0x34 at the port and 0x12 one above give 0x1234. At port 0xFFFF the upper byte
    // is looked up at 0x10000, which the default mask wraps to port 0.
    Half low = static_cast<Half>(~Half{0});
    Half high = static_cast<Half>(~Half{0});
    (this->*Read)(port, low);
    (this->*Read)(port + sizeof(Half), high);
    return static_cast<Whole>(low | (Whole{high} << (8 * sizeof(Half))));
}

void tSystemBus::ReadPort(uint32_t port, uint8_t& value) {
    if (!readPort<tBusHandler::ReadPort>(port, value)) value = 0xFF;
}

void tSystemBus::ReadPort16(uint32_t port, uint16_t& value) {
    if (!readPort<tBusHandler::ReadPort16>(port, value))
        value = readHalves<uint8_t, &tSystemBus::ReadPort>(port);
}

// Each half finds its own handler, so widths can mix: a read at port 0x1F0 may take a word handler
// there and two byte handlers at 0x1F2 and 0x1F3. Parts without a handler read as ones.
void tSystemBus::ReadPort32(uint32_t port, uint32_t& value) {
    if (!readPort<tBusHandler::ReadPort32>(port, value))
        value = readHalves<uint16_t, &tSystemBus::ReadPort16>(port);
}

void tSystemBus::PeekPort(uint32_t port, uint8_t& value) {
    if (!peekPort<tBusHandler::ReadPort>(port, value)) value = 0xFF;
}

// Splits through the peek functions rather than the reading ones, so a wide debug read does not
// run an ordinary port reader on its way down.
void tSystemBus::PeekPort16(uint32_t port, uint16_t& value) {
    if (!peekPort<tBusHandler::ReadPort16>(port, value))
        value = readHalves<uint8_t, &tSystemBus::PeekPort>(port);
}

void tSystemBus::PeekPort32(uint32_t port, uint32_t& value) {
    if (!peekPort<tBusHandler::ReadPort32>(port, value))
        value = readHalves<uint16_t, &tSystemBus::PeekPort16>(port);
}

// The answer is dropped on purpose: a write to a port without a handler has no effect and is no
// error.
void tSystemBus::WritePort(uint32_t port, uint8_t value) { writePort<tBusHandler::WritePort>(port, value); }

// Without a word handler the low byte goes out first: 0x1234 sends 0x34 to the port and then 0x12
// to the next one. The order matters to handlers that act when a certain byte arrives.
void tSystemBus::WritePort16(uint32_t port, uint16_t value) {
    if (writePort<tBusHandler::WritePort16>(port, value)) return;
    WritePort(port, static_cast<uint8_t>(value));
    WritePort(port + 1, static_cast<uint8_t>(value >> 8));
}

// Splits the same way by words: 0x12345678 sends 0x5678 to the port and 0x1234 to the port two
// above, and each word may split again into bytes.
void tSystemBus::WritePort32(uint32_t port, uint32_t value) {
    if (writePort<tBusHandler::WritePort32>(port, value)) return;
    WritePort16(port, static_cast<uint16_t>(value));
    WritePort16(port + 2, static_cast<uint16_t>(value >> 16));
}

// The CPU record gets delegates bound to this bus object, so the bus has to outlive their use. The
// handlers are looked up at each call, so one installed later takes effect without attaching
// again.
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
    // A function is bound by its shape, anything else must be a Boolean variable. The table is
    // written only after that succeeded, so a refused handler keeps the previous one.
    if (AsFunction(handler) != nullptr ? !BindHook(handler, state, tBusHandler::EmuInt, hook)
                                       : !BindBooleanVariable(handler, state, hook))
        return false;
    emuInts_[n] = hook;
    return installed();
}

bool tSystemBus::SetIntHandler(int64_t n, tNoxScriptState* state, tNoxScriptItem* handler) {
    if (n < 0 || n > 255 || state == nullptr || handler == nullptr) return false;
    tBusHook hook;
    if (AsFunction(handler) != nullptr ? !BindHook(handler, state, tBusHandler::Int, hook)
                                       : !BindBooleanVariable(handler, state, hook))
        return false;
    ints_[n] = hook;
    return installed();
}

// Gives two answers: the return value says whether a handler is installed, and the result says
// what it answered, which is false when there is none.
bool tSystemBus::CallEmuInt(int64_t n, bool& result) {
    result = false;
    if (n < 0 || n > 255) return false;
    // Copied before running, because the handler may install another one for the same number; the
    // result must then still come from the cell of the one that ran.
    const tBusHook hook = emuInts_[n];
    if (hook.Kind == tBusHookKind::None) return false;
    if (hook.Kind != tBusHookKind::Variable) run(hook);
    result = LoadBoolean(hook.ResultStorage);
    return true;
}

bool tSystemBus::CallInt(int64_t n, uint32_t param, bool& result) {
    result = false;
    if (n < 0 || n > 255) return false;
    const tBusHook hook = ints_[n];
    if (hook.Kind == tBusHookKind::None) return false;
    // The parameter is optional in the shape, so it is stored only for a handler that declares it.
    if (hook.ParamCount == 1) Store<uint32_t>(hook.ParamStorage[0], param);
    if (hook.Kind != tBusHookKind::Variable) run(hook);
    result = LoadBoolean(hook.ResultStorage);
    return true;
}

// Runs the hook for the CPU and charges the host time it took as CPU cycles. True means that the
// hook handled the interrupt. When no handler is found, both the cycles and the flag are left as
// the caller set them.
bool tSystemBus::CallSoftInt(uint16_t n, uint32_t param, int32_t& cycles, bool* flag, bool isEmuInt) {
    if (n > 255) return false;
    if ((isEmuInt ? emuInts_[n] : ints_[n]).Kind == tBusHookKind::None) return false;
    // Taken after the check for a handler, so an interrupt without a hook costs no clock reading.
    const int64_t start = HostTicks();
    if (flag != nullptr) *flag = false;
    bool result = false;
    try {
        const bool called = isEmuInt ? CallEmuInt(n, result) : CallInt(n, param, result);
        if (!called) result = false;
    } catch (const ENoxScriptError& error) {
        ShowScriptError(error, false);
        // The interrupt may stay pending: the slice ends at this instruction
        // rather than meet the failing hook again at every boundary.
        if (CurrentCPU != nullptr && CurrentCPU->StopSlice != nullptr) CurrentCPU->StopSlice();
        if (OnSoftIntError) OnSoftIntError();
        // A failed hook counts as having handled the interrupt, and the cycles stay as the caller
        // set them.
        return true;
    }
    // With the nanosecond clock and 0.1 cycles per tick, a hook that took 2500 ns is charged 250
    // cycles, also when it answers false. The clamp keeps a clock that stepped back, or a very
    // long wait, within the range of the int32_t cast.
    const double spent = std::round(static_cast<double>(HostTicks() - start) * CyclesPerTick);
    cycles = static_cast<int32_t>(std::clamp(spent, 0.0, static_cast<double>(INT32_MAX)));
    return result;
}

// ---- interrupt lines -------------------------------------------------------------------------------

bool tSystemBus::SetIRQHandler(tNoxScriptState* state, tNoxScriptItem* handler) {
    // Binds straight into the live hook, which BindFunction leaves alone when it refuses;
    // installed() is then not reached.
    return BindHook(handler, state, tBusHandler::IRQ, irq_) && installed();
}

bool tSystemBus::SetGetIRQHandler(tNoxScriptState* state, tNoxScriptItem* handler) {
    return BindHook(handler, state, tBusHandler::GetIRQ, getIrq_) && installed();
}

// The return value says whether a handler exists, accepted is what it answered. Lines have no
// state on the bus; keeping their levels is left to the handler.
bool tSystemBus::SetIRQ(int32_t line, bool level, bool& accepted) {
    accepted = false;
    const tBusHook hook = irq_;
    if (hook.Kind == tBusHookKind::None) return false;
    Store<int32_t>(hook.ParamStorage[0], line);
    StoreBoolean(hook.ParamStorage[1], level);
    run(hook);
    accepted = LoadBoolean(hook.ResultStorage);
    // The CPU is told to check for interrupts just when a line was raised and the handler accepted
    // it. A line that is lowered or refused leaves IRQCheck as it is.
    if (accepted && level && CurrentCPU != nullptr) CurrentCPU->IRQCheck = kCpuTrue;
    return true;
}

// The address travels both ways: it is stored in the second parameter before the run and read back
// from the same cell afterwards, so a handler that does not touch it leaves it unchanged. Without
// a handler the answer is -1.
int32_t tSystemBus::GetIRQ(bool ack, uint32_t& address) {
    const tBusHook hook = getIrq_;
    if (hook.Kind == tBusHookKind::None) return -1;
    StoreBoolean(hook.ParamStorage[0], ack);
    Store<uint32_t>(hook.ParamStorage[1], address);
    // Uses the free Run, so this query does not raise handlerRuns_ as SetIRQ does.
    Run(hook);
    address = Load<uint32_t>(hook.ParamStorage[1]);
    return Load<int32_t>(hook.ResultStorage);
}

// ---- key, mouse and title --------------------------------------------------------------------------

bool tSystemBus::SetKeyHandler(tNoxScriptState* state, tNoxScriptItem* handler) {
    return BindHook(handler, state, tBusHandler::Key, key_) && installed();
}

bool tSystemBus::SetMouseHandler(tNoxScriptState* state, tNoxScriptItem* handler) {
    return BindHook(handler, state, tBusHandler::Mouse, mouse_) && installed();
}

bool tSystemBus::KeyEvent(uint8_t code, bool pressed) {
    const tBusHook hook = key_;
    if (hook.Kind == tBusHookKind::None) return false;
    Store<uint8_t>(hook.ParamStorage[0], code);
    StoreBoolean(hook.ParamStorage[1], pressed);
    // Set by hand because the handler is started with RunDirect here, whatever its kind, and not
    // through run.
    handlerRuns_ = true;
    static_cast<tNoxScriptFunction*>(hook.Handler)->RunDirect(*hook.State);
    return true;
}

bool tSystemBus::MouseEvent(uint8_t buttons, float dx, float dy, float emuDx, float emuDy) {
    const tBusHook hook = mouse_;
    if (hook.Kind == tBusHookKind::None) return false;
    // Moving the host cursor from inside the handler reports a movement
    // again; that one is dropped rather than recursing.
    if (mouseRunning_) return true;
    // The destructor clears the flag also when the handler throws; left set, it would make every
    // later movement be dropped.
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
    handlerRuns_ = true;
    static_cast<tNoxScriptFunction*>(hook.Handler)->RunDirect(*hook.State);
    return true;
}

bool tSystemBus::HasMouseHandler() const { return mouse_.Kind != tBusHookKind::None; }

bool tSystemBus::SetTitleStringHandler(tNoxScriptState* state, tNoxScriptItem* handler) {
    return BindHook(handler, state, tBusHandler::Title, title_) && installed();
}

// Gives an empty string when there is no handler or when what it returns is not a single text.
std::string tSystemBus::GetTitleString() {
    const tBusHook hook = title_;
    if (hook.Kind == tBusHookKind::None) return {};
    const tNoxScriptItem* result = static_cast<tNoxScriptFunction*>(hook.Handler)->RunDirect(*hook.State);
    if (result == nullptr) return {};
    const tNoxScriptItem* value = result;
    if (const tNoxScriptVariable* variable = AsVariable(*result)) {
        // A Variant result holds its value in another variable, so one level is unwrapped before
        // looking for text. Binding accepts a Variant result without knowing what it will hold; a
        // number in it ends as an empty title.
        if (const tNoxScriptVariable* held = variable->HeldVariable()) value = held;
    }
    const auto* text = dynamic_cast<const tNoxScriptString*>(value);
    return text != nullptr && !text->IsArray() ? text->GetText() : std::string();
}

// ---- periodic events -------------------------------------------------------------------------------

void tSystemBus::computeEvent(tFreqEvent& event) const {
    // Without a frequency yet the event stays uncomputed; SetSyncFrequency goes through the list
    // and makes up for it.
    if (syncFrequency_ == 0) return;
    const uint32_t asked = static_cast<uint32_t>(std::max(event.AskedHz, 1));
    const uint32_t effective = std::min(syncFrequency_, asked);
    // Counts how many synchronisation points lie between two firings. At 22050 Hz an event asking
    // for 1000 Hz gets 22050 / 1000 = 22 points, and its real rate is 22050 / 22, rounded to 1002
    // Hz. Asking for more than the frequency gives 1, a firing at each point.
    const uint32_t countdown = std::clamp<uint32_t>(syncFrequency_ / effective, 1, 0xFFFF);
    // The running count restarts too, so a change of frequency begins a full new period for each
    // event.
    event.Countdown = event.Reload = static_cast<uint16_t>(countdown);
    event.EffectiveHz = static_cast<uint32_t>(std::lround(static_cast<double>(syncFrequency_) / countdown));
}

bool tSystemBus::AddFreqEvent(int32_t freq, uint32_t param, tNoxScriptState* state, tNoxScriptItem* handler) {
    tBusHook hook;
    if (!BindHook(handler, state, tBusHandler::FreqEvent, hook)) return false;
    // Records of finished events are reused before new ones are made. Events are linked by raw
    // pointers, which stay valid when eventRecords_ grows because each record is allocated on its
    // own.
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
    // Appended at the tail, so events due at the same point run in the order they were added.
    event->Prev = eventTail_;
    if (eventTail_ != nullptr)
        eventTail_->Next = event;
    else
        eventHead_ = event;
    eventTail_ = event;
    // Needs AskedHz, so it comes after the field is set; the values it writes would also be lost
    // if the record were cleared later.
    computeEvent(*event);
    return installed();
}

uint32_t tSystemBus::SetSyncFrequency(uint32_t hz) {
    // Rounded up to the next supported rate, so 8000 becomes 14700; anything above 22050, however
    // high, becomes 44100.
    syncFrequency_ = hz <= 2450    ? 2450
                     : hz <= 7350  ? 7350
                     : hz <= 14700 ? 14700
                     : hz <= 22050 ? 22050
                                   : 44100;
    for (tFreqEvent* event = eventHead_; event != nullptr; event = event->Next) computeEvent(*event);
    // Answers the synchronisation points in a frame of 1/50 s. The rates all divide evenly, from
    // 2450 / 50 = 49 to 44100 / 50 = 882.
    return syncFrequency_ / 50;
}

// To be called once per synchronisation point. A count of 22 goes down to 1 over 21 calls and
// fires on the next, which makes the period exactly 22.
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
        // The handler is told the rate it really gets, not the one it asked for, so that it can
        // keep time by it.
        Store<int32_t>(hook.ParamStorage[0], static_cast<int32_t>(event->EffectiveHz));
        Store<uint32_t>(hook.ParamStorage[1], event->Param);
        run(hook);
        // The Boolean result decides whether the event lives on: false removes it from the list.
        const bool keep = LoadBoolean(hook.ResultStorage);
        // Read after the run: the handler may have appended events.
        tFreqEvent* next = event->Next;
        if (keep) {
            event->Countdown = event->Reload;
        } else {
            (event->Prev != nullptr ? event->Prev->Next : eventHead_) = event->Next;
            (event->Next != nullptr ? event->Next->Prev : eventTail_) = event->Prev;
            // The record moves to the free list, which links through Next as well; the pass goes
            // on from the copy taken above. It is freed only after its handler has returned, so an
            // event added from inside that handler cannot take over the record.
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

// The links are dropped together with the records they point to; the free list too, since its
// records belong to the same vector.
void tSystemBus::releaseEvents() {
    eventHead_ = eventTail_ = freeEvents_ = nullptr;
    eventRecords_.clear();
}

// ---- memory hooks ----------------------------------------------------------------------------------

bool tSystemBus::setPageHook(std::vector<tBusHook>& hooks, int64_t page, tNoxScriptState* state,
                             tNoxScriptItem* handler, tBusHandler shape, bool bound) {
    // Pages are checked against the memory's present size, so memory must be set up before its
    // pages can be hooked.
    const int32_t pageCount = PhisMemory.GetPageCount();
    if (page < 0 || page >= pageCount || state == nullptr) return false;
    tBusHook hook;
    // With a native handler already bound, an empty hook is stored instead, which removes a script
    // handler the page had before.
    if (!bound && !BindHook(handler, state, shape, hook)) return false;
    // The lists are sized together, whichever of them is being set, so that the code for readers
    // and peeks can index the others by the same page without a check.
    for (auto* list : {&kbReadHooks_, &kbPeekHooks_, &kbWriteHooks_})
        if (list->size() != static_cast<size_t>(pageCount)) list->resize(static_cast<size_t>(pageCount));
    if (kbReadMethods_.size() != static_cast<size_t>(pageCount))
        kbReadMethods_.resize(static_cast<size_t>(pageCount));
    hooks[static_cast<size_t>(page)] = hook;
    return true;
}

// Prefers a native member that serves pages directly and otherwise binds the handler as a script
// hook. setPageHook has to succeed first: it checks the page and sizes the lists that the lines
// after it index.
bool tSystemBus::SetKBReader(int64_t page, tNoxScriptState* state, tNoxScriptItem* handler) {
    const tBusPageReader native = NativePageHandler<&tBusMemberTraits::BindPageReader>(handler);
    if (!setPageHook(kbReadHooks_, page, state, handler, tBusHandler::PageReader, static_cast<bool>(native)))
        return false;
    kbReadMethods_[page] = native;
    // A new reader replaces the page's peek as well, so a separate peek has to be installed after
    // its reader. A host member known to be free of side effects serves as both.
    kbPeekHooks_[page] = !native && SideEffectFree(handler) ? kbReadHooks_[page] : tBusHook{};
    installPageHandlers(static_cast<uint32_t>(page));
    return installed();
}

bool tSystemBus::SetKBPeek(int64_t page, tNoxScriptState* state, tNoxScriptItem* handler) {
    if (!setPageHook(kbPeekHooks_, page, state, handler, tBusHandler::PageReader, false)) return false;
    installPageHandlers(static_cast<uint32_t>(page));
    return installed();
}

// Reader and peek go in together: a page with a peek alone reads RAM
// through a reader that declines. A native reader changes nothing, so it is
// its own peek unless a script peek came after it.
void tSystemBus::installPageHandlers(uint32_t page) {
    const tBusPageReader native = kbReadMethods_[page];
    const tBusPageReader peek = native && kbPeekHooks_[page].Kind == tBusHookKind::None
                                    ? native
                                    : tPhisMemoryReader::bind<&tSystemBus::ScriptKBPeek>(this);
    PhisMemory.SetPageReader(
        page, native ? native : tPhisMemoryReader::bind<&tSystemBus::ScriptKBReader>(this), peek);
}

// A native writer goes straight to the memory and is not remembered here, since writers have no
// peek to be combined with later.
bool tSystemBus::SetKBWriter(int64_t page, tNoxScriptState* state, tNoxScriptItem* handler) {
    const tBusPageWriter native = NativePageHandler<&tBusMemberTraits::BindPageWriter>(handler);
    if (!setPageHook(kbWriteHooks_, page, state, handler, tBusHandler::PageWriter, static_cast<bool>(native)))
        return false;
    PhisMemory.SetPageWriter(static_cast<uint32_t>(page),
                             native ? native : tPhisMemoryWriter::bind<&tSystemBus::ScriptKBWriter>(this));
    return installed();
}

bool tSystemBus::SetExternalReader(tNoxScriptState* state, tNoxScriptItem* handler) {
    const tBusPageReader native = NativePageHandler<&tBusMemberTraits::BindPageReader>(handler);
    if (native) {
        // The native way does not pass through BindHook, which refuses a missing state, so the
        // test is made here to treat both kinds alike.
        if (state == nullptr) return false;
        externalReader_ = tBusHook{};
    } else if (!BindHook(handler, state, tBusHandler::PageReader, externalReader_)) {
        return false;
    }
    externalReadMethod_ = native;
    // Replaces an earlier peek just as SetKBReader does for a page.
    externalPeek_ = !native && SideEffectFree(handler) ? externalReader_ : tBusHook{};
    installExternalHandlers();
    return installed();
}

bool tSystemBus::SetExternalPeek(tNoxScriptState* state, tNoxScriptItem* handler) {
    if (!BindHook(handler, state, tBusHandler::PageReader, externalPeek_)) return false;
    installExternalHandlers();
    return installed();
}

// As installPageHandlers, for the addresses beyond memory.
void tSystemBus::installExternalHandlers() {
    const tBusPageReader native = externalReadMethod_;
    const tBusPageReader peek = native && externalPeek_.Kind == tBusHookKind::None
                                    ? native
                                    : tPhisMemoryReader::bind<&tSystemBus::ScriptExternalPeek>(this);
    // UINT32_MAX takes the place of a page number. It cannot collide with a hooked page, as
    // setPageHook keeps those below the memory's page count.
    PhisMemory.SetPageReader(
        UINT32_MAX, native ? native : tPhisMemoryReader::bind<&tSystemBus::ScriptExternalReader>(this), peek);
}

namespace {

// Runs a page reader or peek hook: false when it declines.
bool RunPageReader(const tBusHook& hook, uint32_t addr, uint8_t& value) {
    // The byte is fetched from the second parameter after the run, so the handler answers by
    // assigning to it. When the result is false the byte means nothing and the caller should not
    // use it. Raising handlerRuns_ is left to the callers: the readers do it, the peeks do not.
    Store<uint32_t>(hook.ParamStorage[0], addr);
    Run(hook);
    value = Load<uint8_t>(hook.ParamStorage[1]);
    return LoadBoolean(hook.ResultStorage);
}

// A debug read: the peek; a reader without one is not run and floats high;
// with neither (the bus was reset) memory reads RAM.
bool RunPeek(const tBusHook& peek, const tBusHook& reader, uint32_t addr, uint8_t& value) {
    if (peek.Kind != tBusHookKind::None) return RunPageReader(peek, addr, value);
    if (reader.Kind == tBusHookKind::None) return false;
    value = 0xFF;
    return true;
}

} // namespace

// Memory keeps calling these after a bus reset until it is cleared itself;
// a hook that is gone declines, leaving the access to RAM.
bool tSystemBus::ScriptKBReader(uint32_t addr, uint8_t& value) {
    // The bounds test matters after a Reset, when the lists are empty while memory can still call
    // in.
    const uint32_t page = addr >> kPageShift;
    if (page >= kbReadHooks_.size() || kbReadHooks_[page].Kind == tBusHookKind::None) return false;
    handlerRuns_ = true;
    return RunPageReader(kbReadHooks_[page], addr, value);
}

bool tSystemBus::ScriptKBPeek(uint32_t addr, uint8_t& value) {
    const uint32_t page = addr >> kPageShift;
    // One test covers both lists, because setPageHook sizes them together and Reset clears both.
    if (page >= kbPeekHooks_.size()) return false;
    return RunPeek(kbPeekHooks_[page], kbReadHooks_[page], addr, value);
}

bool tSystemBus::ScriptKBWriter(uint32_t addr, uint8_t value) {
    const uint32_t page = addr >> kPageShift;
    if (page >= kbWriteHooks_.size() || kbWriteHooks_[page].Kind == tBusHookKind::None) return false;
    // Works on a copy, so the result is read from the handler that ran even if it installed
    // another writer for its page.
    const tBusHook hook = kbWriteHooks_[page];
    Store<uint32_t>(hook.ParamStorage[0], addr);
    Store<uint8_t>(hook.ParamStorage[1], value);
    run(hook);
    return LoadBoolean(hook.ResultStorage);
}

bool tSystemBus::ScriptExternalReader(uint32_t addr, uint8_t& value) {
    if (externalReader_.Kind == tBusHookKind::None) return false;
    handlerRuns_ = true;
    return RunPageReader(externalReader_, addr, value);
}

bool tSystemBus::ScriptExternalPeek(uint32_t addr, uint8_t& value) {
    return RunPeek(externalPeek_, externalReader_, addr, value);
}

// ---- script devices --------------------------------------------------------------------------------

bool tSystemBus::InitDevices(int32_t& syncHz) {
    bool result = true;
    // Shared by the devices of this call, so that what one leaves in it
    // (contents and position) reaches the next; released after the last
    // unless a device kept it.
    const auto stream = std::make_shared<tScriptMemoryStream>(std::string());
    tDevices& devices = Devices();
    const int32_t count = devices.Count();
    for (int32_t i = 0; i < count; ++i) {
        // Each device starts from the highest rate so far, in a variable of its own, so it can
        // raise the rate but not lower it. From 2450, devices asking for 22050 and then 7350 leave
        // 22050.
        int32_t asked = syncHz;
        if (!devices.InitDevice(i, stream, asked, OnDeviceError)) result = false;
        if (asked > syncHz) syncHz = asked;
    }
    return result;
}

void tSystemBus::DoneDevices() {
    // A fresh stream, shared by the devices of this call alone; nothing left over from InitDevices
    // is in it.
    const auto stream = std::make_shared<tScriptMemoryStream>(std::string());
    tDevices& devices = Devices();
    const int32_t count = devices.Count();
    for (int32_t i = 0; i < count; ++i) devices.DoneDevice(i, stream, OnDeviceError);
}

// ---- handler members -------------------------------------------------------------------------------

void CheckHandlerSignature(tNoxScriptState& state, tNoxScriptItem* handler,
                           std::vector<std::unique_ptr<tNoxScriptVariable>> templates) {
    // Checks a handler as if it were called with arguments of the template types, so a mismatch
    // shows up as a script error before anything is installed. A handler that is no function has
    // no signature and passes.
    tNoxScriptFunction* function = AsFunction(handler);
    if (function == nullptr) return;
    // A setter receives the written value as its assigned value, not as an
    // argument: the value's template, always the last one, is left off.
    const tNoxScriptAccessFlags access = AccessOf(*function);
    if (access.CanWrite && !access.CanCall && !access.CanRead && !templates.empty()) templates.pop_back();
    // Arguments from an earlier check are removed first, otherwise the templates would be added
    // behind them.
    function->ClearParams();
    for (auto& made : templates) function->AddParam(std::move(made), true);
    tNoxScriptItem* result = nullptr;
    function->Check(state, result, true);
}

void CheckHandlerSignature(tNoxScriptState& state, tNoxScriptItem* handler, tBusHandler shape) {
    tNoxScriptFunction* function = AsFunction(handler);
    if (function == nullptr) return;
    // The node is not checked yet: the error takes the script's name from it.
    if (function->ModuleName.empty()) function->ModuleName = NoxScriptStateModuleName(state);
    // The handler's own parameter list is the mistake: said as such, rather
    // than as the arguments its call would be given.
    const int32_t declared = function->DirectParamCount();
    // These tests come before the parameter list is cut to the shape, since BusShapeParams would
    // quietly clamp a wrong count to one that fits.
    if (declared > BusShape(shape).MaxParams) RaiseSyntaxError(secTooManyParameters, handler);
    if (declared < BusShape(shape).MinParams) RaiseSyntaxError(secNotEnoughParameters, handler);
    std::vector<std::unique_ptr<tNoxScriptVariable>> templates;
    for (const tBusCell cell : BusShapeParams(BusShape(shape), function->DirectParamCount())) {
        switch (cell) {
        case tBusCell::Byte: templates.push_back(std::make_unique<tNoxScriptTypedNumber<uint8_t>>()); break;
        case tBusCell::Word: templates.push_back(std::make_unique<tNoxScriptTypedNumber<uint16_t>>()); break;
        case tBusCell::Dword: templates.push_back(std::make_unique<tNoxScriptTypedNumber<uint32_t>>()); break;
        case tBusCell::Int32: templates.push_back(std::make_unique<tNoxScriptTypedNumber<int32_t>>()); break;
        case tBusCell::Single: templates.push_back(std::make_unique<tNoxScriptTypedNumber<float>>()); break;
        // Script Booleans have their own type code, so the template comes from the state's Boolean
        // class; a byte number would present the wrong type to the check.
        case tBusCell::Boolean: templates.push_back(state.GetValueClass(vkBoolean, 0, false)(nullptr)); break;
        default: break;
        }
    }
    CheckHandlerSignature(state, handler, std::move(templates));
}

const tBusShape& BusShape(tBusHandler handler) { return kShapes[static_cast<size_t>(handler)]; }

std::span<const tBusCell> BusShapeParams(const tBusShape& shape, int32_t given) {
    // Keeps the last parameters of the shape. A port writer has {Word, Byte} with a maximum of 2:
    // given 1, the span starts at 2 - 1 = 1 and holds just the value. The clamp keeps the span
    // inside the shape for any count.
    const int32_t count = std::clamp<int32_t>(given, shape.MinParams, shape.MaxParams);
    return {shape.Params + (shape.MaxParams - count), static_cast<size_t>(count)};
}

// Traits are looked up while a handler is being installed, so describing a member later does not
// change entries already in place. A second description of the same code replaces the first, so a
// module may report its members repeatedly.
void tSystemBus::DescribeMembers(std::span<const tBusMemberTraits> traits) {
    const std::lock_guard lock(MemberTraitsLock);
    for (const tBusMemberTraits& told : traits) {
        const auto known = std::find_if(MemberTraits.begin(), MemberTraits.end(),
                                        [&](const tBusMemberTraits& each) { return each.Code == told.Code; });
        if (known != MemberTraits.end())
            *known = told;
        else
            MemberTraits.push_back(told);
    }
}

} // namespace velmoran
