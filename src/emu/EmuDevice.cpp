/*
 * Registers devices written in script, runs their start and stop routines, and gives scripts two
 * views of a device list. AddDevice has PrepareRoutine resolve and check an object's four
 * routines, and the device keeps the resulting call nodes with their arguments attached.
 * InitDevice and DoneDevice go through RunRoutine, which aims the first argument at a fresh stream
 * object, evaluates the node and turns a script error into a false answer. On the script side
 * Check has to run before Evaluate, since it makes the result item that Evaluate fills.
 */
#include "emu/EmuDevice.h"

#include "emu/EmuBus.h"
#include "emu/EmuScript.h"
#include "emu/ScriptStream.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptExpression.h"
#include "script/core/NoxScriptToken.h"
#include "script/ops/NoxScriptOp.h"
#include "script/statements/NoxScriptUserFunction.h"
#include "script/values/NoxScriptBoolean.h"
#include "script/values/NoxScriptNumber.h"
#include "script/values/NoxScriptObject.h"
#include "script/values/NoxScriptTypedNumber.h"

namespace velmoran {

namespace {

enum tRoutine : uint8_t { rtInit, rtDone, rtLoad, rtSave };

// Indexed by tRoutine, so both have to keep the same order: rtLoad is 2 and picks "DEV_LOAD".
constexpr const char* kRoutineNames[] = {"DEV_INIT", "DEV_DONE", "DEV_LOAD", "DEV_SAVE"};

// The call node of one device routine with its arguments attached and
// checked in State, or null when the object's routine does not qualify.
std::unique_ptr<tNoxScriptFunction> PrepareRoutine(tNoxScriptState& state, tNoxScriptState& scope,
                                                   tRoutine routine) {
    tNoxScriptNameOrder order;
    order.FunctionPos = 0;
    order.SetterPos = 1;
    order.VariablePos = 2;
    order.SubStatePos = 3;
    tNoxScriptTextToken name(kRoutineNames[routine], -1);
    std::unique_ptr<tNoxScriptItem> found =
        ResolveName(&scope, nullptr, &name, kNoxScriptAllVisibilities, 0, false, order);
    if (AsFunction(found.get()) == nullptr) return nullptr;
    std::unique_ptr<tNoxScriptFunction> node(static_cast<tNoxScriptFunction*>(found.release()));

    // DEV_DONE has to be callable, while the other three have to be readable and yield a Boolean.
    // A DEV_SAVE that returns a number gives null here, and AddDevice then answers -1.
    const bool callable = routine == rtDone;
    if (callable ? !node->CanCall(node->AliasIndex) : !node->CanRead(node->AliasIndex)) return nullptr;
    if (node->Visibility != vaPublic && node->Visibility != vaProtected) return nullptr;
    if (!callable && dynamic_cast<const tNoxScriptBoolean*>(node->ResultItem()) == nullptr) return nullptr;

    // A routine declared with too few parameters refuses the argument with
    // error 10, which reaches the registering script.
    node->AddParam(std::make_unique<tNoxScriptItemRef>(), false);
    // DEV_INIT alone takes a second argument, the frequency. InitDevice casts parameter 1 back to
    // a number, so the item attached here has to stay a number type.
    if (routine == rtInit) node->AddParam(std::make_unique<tNoxScriptInt32Number>(), false);

    // Parameter modes are examined on user functions alone; a node of another class passes on the
    // checks above. DEV_INIT needs its second parameter by reference so that a changed frequency
    // can come back.
    if (const auto* user = dynamic_cast<const tNoxScriptUserFunction*>(node.get())) {
        if (routine == rtInit) {
            if (user->UserParamCount() != 2 || user->UserParamMode(0) != pmByValue ||
                user->UserParamMode(1) != pmByRef)
                return nullptr;
        } else if (user->UserParamCount() != 1 || user->UserParamMode(0) != pmByValue) {
            return nullptr;
        }
    }
    tNoxScriptItem* result = nullptr;
    // The check runs once, at registration and in the registering script's state; later runs just
    // evaluate the node in the device's own state.
    node->Check(state, result, false);
    return node;
}

// The routine's stream argument is an object whose scope holds the stream
// and its members. The scope keeps the stream alive: a routine may keep the
// object beyond its call.
std::shared_ptr<tNoxScriptState> MakeStreamScope(const std::shared_ptr<tScriptStream>& stream) {
    // The deleter's copy of the stream pointer ties the two lifetimes: this hold on the stream
    // ends after the scope, whose members refer to it, has been deleted.
    std::shared_ptr<tNoxScriptState> scope(new tEmuScriptState(),
                                           [keep = stream](tNoxScriptState* made) { delete made; });
    AddFunctions(*scope, *stream);
    stream->RegisterMembers(*scope, 0);
    return scope;
}

// Runs Node with its first argument aimed at an object holding the stream;
// false after a script error, which is shown and reported through OnError.
bool RunRoutine(tNoxScriptFunction& node, tNoxScriptState& state,
                const std::shared_ptr<tScriptStream>& stream, tMethod<void()> onError,
                tNoxScriptItem*& result) {
    // The node outlives this local object, so the reference may point at it for this call alone.
    // aimOff is declared later and therefore destroyed first, which clears the target before the
    // object goes away, also when an exception passes through.
    tNoxScriptObject streamObject;
    streamObject.SetState(MakeStreamScope(stream), true);
    auto& reference = static_cast<tNoxScriptItemRef&>(*node.GetParamItem(0));
    reference.SetTarget(&streamObject, false);
    struct tAimOff {
        tNoxScriptItemRef& reference;
        ~tAimOff() { reference.SetTarget(nullptr, false); }
    } aimOff{reference};
    try {
        result = node.Eval(state);
    } catch (const ENoxScriptError& error) {
        ShowScriptError(error, false);
        if (onError) onError();
        return false;
    }
    return true;
}

} // namespace

// ---- tDevices --------------------------------------------------------------------------------------

int32_t tDevices::AddDevice(tNoxScriptState* state, tNoxScriptItem* item) {
    if (Count() >= kCapacity || state == nullptr) return -1;
    const auto* object = dynamic_cast<const tNoxScriptObject*>(item);
    if (object == nullptr || object->IsNothing()) return -1;
    auto device = std::make_shared<tDevice>();
    device->Name = object->Text;
    device->State = object->ShareState();
    tNoxScriptState& scope = *device->State;
    // The device joins the list after all four routines are prepared, so a refusal or a script
    // error on the way discards it and leaves the list as it was.
    device->DevInit = PrepareRoutine(*state, scope, rtInit);
    if (device->DevInit == nullptr) return -1;
    device->DevDone = PrepareRoutine(*state, scope, rtDone);
    if (device->DevDone == nullptr) return -1;
    device->DevLoad = PrepareRoutine(*state, scope, rtLoad);
    if (device->DevLoad == nullptr) return -1;
    device->DevSave = PrepareRoutine(*state, scope, rtSave);
    if (device->DevSave == nullptr) return -1;
    devices_.push_back(std::move(device));
    return Count() - 1;
}

const tDevice* tDevices::GetDevice(int32_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return devices_[static_cast<size_t>(index)].get();
}

tNoxScriptState* tDevices::GetDeviceState(uint16_t index) const {
    const tDevice* device = GetDevice(index);
    return device != nullptr ? device->State.get() : nullptr;
}

bool tDevices::RemoveDevice(uint16_t index) {
    if (index >= Count()) return false;
    devices_.erase(devices_.begin() + index);
    return true;
}

bool tDevices::InitDevice(int32_t index, const std::shared_ptr<tScriptStream>& stream, int32_t& syncHz,
                          tMethod<void()> onError) {
    if (index < 0 || index >= Count() || stream == nullptr) return false;
    // A plain reference into devices_ would not do: the routine may add or remove devices, which
    // can move or destroy the element.
    const std::shared_ptr<tDevice> device = devices_[static_cast<size_t>(index)];
    auto& frequency = static_cast<tNoxScriptNumber&>(*device->DevInit->GetParamItem(1));
    // The frequency goes in through the argument item and is read back after the run. With syncHz
    // 1000, a routine that sets 4000 and answers False leaves syncHz at 4000 and gives false here.
    frequency.SetInt64(syncHz);
    tNoxScriptItem* result = nullptr;
    if (!RunRoutine(*device->DevInit, *device->State, stream, onError, result)) return false;
    syncHz = static_cast<int32_t>(frequency.GetInt64());
    const auto* answer = dynamic_cast<const tNoxScriptBoolean*>(result);
    return answer != nullptr && answer->GetValue() != 0;
}

void tDevices::DoneDevice(int32_t index, const std::shared_ptr<tScriptStream>& stream,
                          tMethod<void()> onError) {
    if (index < 0 || index >= Count() || stream == nullptr) return;
    const std::shared_ptr<tDevice> device = devices_[static_cast<size_t>(index)];
    tNoxScriptItem* result = nullptr;
    RunRoutine(*device->DevDone, *device->State, stream, onError, result);
}

// ---- tScriptDevices --------------------------------------------------------------------------------

tScriptDevices::tScriptDevices() { SetNative(std::make_unique<tDevices>()); }

tScriptDevices::tScriptDevices(std::string prefix) : tScriptObject(std::move(prefix)) {
    SetNative(std::make_unique<tDevices>());
}

tScriptDevices::tScriptDevices(std::string prefix, tDevices& borrowed) : tScriptObject(std::move(prefix)) {
    SetBorrowedNative(&borrowed);
}

// Raises a script error when the object has no list, so the callers below can use the reference
// without a null test.
tDevices& tScriptDevices::NeedList() const {
    tDevices* list = List();
    if (list == nullptr) RaiseCallError(*this, secForbiddenOperation);
    return *list;
}

// The own aliases follow the base's: if tScriptObject has N names, N is the add and N + 1 the get.
// Both are counted from tScriptObject explicitly, so they keep their places in tVelmoranDevices,
// whose own alias is N + 2.
std::string tScriptDevices::GetName(int32_t index) const {
    if (index == AddAlias()) return NamePrefix + "DEVS_ADD";
    if (index == GetAlias()) return NamePrefix + "DEVS_GET";
    return tScriptObject::GetName(index);
}

void tScriptDevices::GetParamRange(int32_t index, int32_t& min, int32_t& max) const {
    // An index of -1 stands for the node's current alias and is resolved before the comparison.
    if (index == -1) index = AliasIndex;
    if (index == AddAlias() || index == GetAlias()) {
        min = max = 1;
        return;
    }
    tScriptObject::GetParamRange(index, min, max);
}

tNoxScriptAccessFlags tScriptDevices::GetAccessFlags(int32_t index) const {
    if (index == AddAlias()) return {true, true, false};
    if (index == GetAlias()) return {true, false, false};
    return tScriptObject::GetAccessFlags(index);
}

void tScriptDevices::CheckAdd(tNoxScriptState& state) {
    CheckParam(state, 0, vkObject, true);
    SetResultItem(NewOpResultValue(state, tcMegaNumber, *this));
}

bool tScriptDevices::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    const bool handled = tScriptObject::Check(state, resultItem, force);
    if (AliasIndex == AddAlias()) {
        CheckAdd(state);
        resultItem = ResultItem();
    } else if (AliasIndex == GetAlias()) {
        CheckParam(state, 0, vkNumber, true);
        // As with "Object", the reference is known only when it runs: it is
        // the node's result but not answered as the check's.
        SetResultItem(std::make_unique<tNoxScriptItemRef>(new tNoxScriptMegaObject(), true));
        resultItem = nullptr;
    }
    return handled;
}

tNoxScriptItem* tScriptDevices::EvaluateAdd(tNoxScriptState& state) {
    try {
        tNoxScriptItem* object = GetParamValue(state, 0, vkObject);
        const int32_t index = NeedList().AddDevice(&state, object);
        // AddDevice gives -1 both for a full list and for a refused object, so a script sees the
        // same error for either.
        if (index < 0) RaiseError(secIncompatibleTypes, this);
        static_cast<tNoxScriptNumber&>(*ResultItem()).SetInt64(index);
    } catch (const ENoxScriptError& error) {
        // Thrown again as a copy placed at this node, including an error that came up while
        // AddDevice attached a routine's arguments.
        error.CloneAt(this)->Throw();
    }
    return ResultItem();
}

tNoxScriptItem* tScriptDevices::Evaluate(tNoxScriptState& state) {
    if (AliasIndex < AddAlias()) return tScriptObject::Evaluate(state);
    if (AliasIndex == AddAlias()) return EvaluateAdd(state);
    if (AliasIndex != GetAlias()) RaiseError(secIncorrectParameterType, this);
    try {
        const auto* number = static_cast<const tNoxScriptNumber*>(GetParamValue(state, 0, vkNumber));
        const long double value = number->GetFloat();
        const tDevices& list = NeedList();
        // Written as a negated range so that a NaN is refused too. With three devices 2.7 passes
        // and is cut to index 2, while 3 and -0.5 are refused.
        if (!(value >= 0 && value < list.Count())) RaiseError(secIncorrectParameter, this);
        const tDevice& device = *list.GetDevice(static_cast<int32_t>(value));
        const auto& reference = static_cast<const tNoxScriptItemRef&>(*ResultItem());
        // Check made the object behind the reference; evaluating the same node again aims that
        // same object at another device's scope.
        static_cast<tNoxScriptObject&>(*reference.Target()).SetState(device.State, false);
    } catch (const ENoxScriptError& error) {
        error.CloneAt(this)->Throw();
    }
    return ResultItem();
}

int32_t tScriptDevices::func_Count() { return NeedList().Count(); }

void tScriptDevices::proc_Remove(int32_t index) {
    tDevices& list = NeedList();
    // The test is made on the full 32-bit value, before the cast: 65536 would otherwise narrow to
    // 0 and remove the first device.
    if (index < 0 || index >= list.Count()) RaiseCallError(*this, secIncorrectParameter);
    list.RemoveDevice(static_cast<uint16_t>(index));
}

void tScriptDevices::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptObject::RegisterMembers(state, reserved);
    static const std::vector<tScriptMember> members = {
        ScriptFunction<&tScriptDevices::func_Count>("DEVS_COUNT"),
        ScriptProcedure<&tScriptDevices::proc_Remove>("DEVS_REMOVE"),
    };
    RegisterScriptMembers(state, *this, members);
}

// ---- tVelmoranDevices ------------------------------------------------------------------------------

tVelmoranDevices::tVelmoranDevices() : tScriptDevices("pc.", SystemBus.Devices()) {}

tVelmoranDevices::tVelmoranDevices(std::string prefix, tDevices& list)
    : tScriptDevices(std::move(prefix), list) {}

std::string tVelmoranDevices::GetName(int32_t index) const {
    if (index == AddDeviceAlias()) return NamePrefix + "AddDevice";
    return tScriptDevices::GetName(index);
}

void tVelmoranDevices::GetParamRange(int32_t index, int32_t& min, int32_t& max) const {
    if (index == -1) index = AliasIndex;
    if (index == AddDeviceAlias()) {
        min = max = 1;
        return;
    }
    tScriptDevices::GetParamRange(index, min, max);
}

tNoxScriptAccessFlags tVelmoranDevices::GetAccessFlags(int32_t index) const {
    if (index == AddDeviceAlias()) return {true, true, false};
    return tScriptDevices::GetAccessFlags(index);
}

bool tVelmoranDevices::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    const bool handled = tScriptDevices::Check(state, resultItem, force);
    // AddDevice behaves as DEVS_ADD under another alias, so its flags and parameter range have to
    // match those of the inherited add.
    if (AliasIndex == AddDeviceAlias()) {
        CheckAdd(state);
        resultItem = ResultItem();
    }
    return handled;
}

tNoxScriptItem* tVelmoranDevices::Evaluate(tNoxScriptState& state) {
    if (AliasIndex == AddDeviceAlias()) return EvaluateAdd(state);
    return tScriptDevices::Evaluate(state);
}

// Drops the list's hold on the devices; one whose routine is running stays until InitDevice or
// DoneDevice lets go of its copy.
void tVelmoranDevices::RemoveAll() { NeedList().Clear(); }

void tVelmoranDevices::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptDevices::RegisterMembers(state, reserved);
    // The inherited count and removal are registered a second time under these names, beside
    // DEVS_COUNT and DEVS_REMOVE from the base call.
    static const std::vector<tScriptMember> members = {
        ScriptFunction<&tScriptDevices::func_Count>("DeviceCount"),
        ScriptProcedure<&tScriptDevices::proc_Remove>("RemoveDevice"),
        ScriptProcedure<&tVelmoranDevices::RemoveAll>("RemoveAll"),
    };
    RegisterScriptMembers(state, *this, members);
}

// ---- module objects --------------------------------------------------------------------------------

std::unique_ptr<tScriptObject> NewEmuDevicesModule() {
    return std::make_unique<tScriptDevices>(std::string());
}

std::unique_ptr<tScriptObject> NewVelmoranDevices() { return std::make_unique<tVelmoranDevices>(); }

} // namespace velmoran
