/*
 * Serves the "pc" names that let a script reach ports, interrupts, keyboard, mouse, screen and
 * title. Each alias can work in two ways: with a value assigned to it, the node installs that
 * script item on SystemBus as a handler; without one, it acts at once or answers a value. Check
 * settles the form, the parameter types and the result item, and Evaluate relies on those choices
 * when it branches to installHandler or evaluateValue. The func_, proc_, get_ and set_ methods at
 * the end are a second route to the same machine, published by RegisterMembers. Bus access from
 * either route mostly runs under Computer.LockMachine, since the bus is shared with the running
 * machine.
 */
#include "emu/Emu.h"
#include "emu/EmuBus.h"
#include "emu/EmuFunctions.h"
#include "emu/ScriptObject.h"
#include "machine/CPU_Common.h"
#include "machine/EmuHost.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptItem.h"
#include "script/ops/NoxScriptOp.h"
#include "script/values/NoxScriptBoolean.h"
#include "script/values/NoxScriptNumber.h"
#include "script/values/NoxScriptString.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace velmoran {

namespace {

// Alias indexes. The first six are left empty so that "pc.Object" and the
// device members stay with the bus's device list, which shares the prefix.
enum tPCAlias : int32_t {
    // The enum order must match the row order of kAliases, because the row is found by subtracting
    // paFirst: paWritePort is 7, so it reads row 1. A new alias needs an entry at the same place
    // in both.
    paFirst = 6,
    paReadPort = paFirst,
    paWritePort,
    paReadPort16,
    paWritePort16,
    paReadPort32,
    paWritePort32,
    paCallEmuInt,
    paCallInt,
    paSetIRQ,
    paGetIRQ,
    paHandleKey,
    paNewFreqEvent,
    paDrawScreen,
    paProcessorsAdd,
    paHandleMouse,
    paGetTitleString,
    paPeekPort,
    paPeekPort16,
    paPeekPort32,
    paCount,
};

constexpr tNoxScriptAccessFlags kTarget{false, false, true};
constexpr tNoxScriptAccessFlags kCall{false, true, false};
constexpr tNoxScriptAccessFlags kCallTarget{false, true, true};
constexpr tNoxScriptAccessFlags kAll{true, true, true};
constexpr tNoxScriptAccessFlags kReadTarget{true, false, true};

// An alias and the handler kind it installs (Count: it installs none).
struct tPCAliasRow {
    tNoxScriptFunctionAlias Alias;
    tBusHandler Handler;
};

// ReadPort and WritePort also read and write a port when used without a
// handler: a statement finds the setter first, so the alias must be callable
// itself for "pc.WritePort(P, V)" to reach the port. PeekPort reads a port
// as the debugger does, without side effects.
const tPCAliasRow kAliases[paCount - paFirst] = {
    {{"ReadPort", 1, 1, kAll}, tBusHandler::ReadPort},
    {{"WritePort", 1, 2, kCallTarget}, tBusHandler::WritePort},
    {{"ReadPort16", 1, 1, kTarget}, tBusHandler::ReadPort16},
    {{"WritePort16", 1, 2, kTarget}, tBusHandler::WritePort16},
    {{"ReadPort32", 1, 1, kTarget}, tBusHandler::ReadPort32},
    {{"WritePort32", 1, 2, kTarget}, tBusHandler::WritePort32},
    {{"CallEmuInt", 1, 1, kAll}, tBusHandler::EmuInt},
    {{"CallInt", 1, 1, kAll}, tBusHandler::Int},
    {{"SetIRQ", 0, 2, kAll}, tBusHandler::IRQ},
    {{"GetIRQ", 0, 2, kAll}, tBusHandler::GetIRQ},
    {{"HandleKey", 0, 2, kCallTarget}, tBusHandler::Key},
    {{"NewFreqEvent", 0, 2, kTarget}, tBusHandler::FreqEvent},
    {{"DrawScreen", 1, 2, kCall}, tBusHandler::Count},
    {{"Processors.Add", 1, 2, kCall}, tBusHandler::Count},
    {{"HandleMouse", 0, 5, kCallTarget}, tBusHandler::Mouse},
    {{"GetTitleString", 0, 0, kReadTarget}, tBusHandler::Title},
    {{"PeekPort", 1, 1, kReadTarget}, tBusHandler::PeekPort},
    {{"PeekPort16", 1, 1, kTarget}, tBusHandler::PeekPort16},
    {{"PeekPort32", 1, 1, kTarget}, tBusHandler::PeekPort32},
};

// Indexes below paFirst and the -1 of a node not yet matched give null, so callers can pass any
// index: 5 gives null, 6 gives the ReadPort row.
const tNoxScriptFunctionAlias* AliasAt(int32_t index) {
    return index >= paFirst && index < paCount ? &kAliases[index - paFirst].Alias : nullptr;
}

// Answers Count both for an index outside the table and for a row that installs nothing, so
// callers need only one test for "no handler kind".
tBusHandler HandlerAt(int32_t index) {
    return index >= paFirst && index < paCount ? kAliases[index - paFirst].Handler : tBusHandler::Count;
}

} // namespace

tPCScriptFunctions::tPCScriptFunctions() = default;

tPCScriptFunctions::tPCScriptFunctions(std::string prefix) : tScriptObject(std::move(prefix)) {}

// ---- aliases ----------------------------------------------------------------------------------

int32_t tPCScriptFunctions::NameCount() const { return paCount; }

// NameCount includes the six empty slots, so a search by name meets empty strings there and the
// indexes it finds stay equal to the enum values.
std::string tPCScriptFunctions::GetName(int32_t index) const {
    const tNoxScriptFunctionAlias* alias = AliasAt(index);
    return alias != nullptr ? NamePrefix + alias->Name : std::string();
}

void tPCScriptFunctions::GetParamRange(int32_t index, int32_t& min, int32_t& max) const {
    // -1 asks about the alias this node was matched to. If the node has none yet, AliasIndex is
    // still outside the table and the range comes out as 0 to 0.
    if (index == -1) index = AliasIndex;
    const tNoxScriptFunctionAlias* alias = AliasAt(index);
    min = alias != nullptr ? alias->MinParams : 0;
    max = alias != nullptr ? alias->MaxParams : 0;
}

tNoxScriptAccessFlags tPCScriptFunctions::GetAccessFlags(int32_t index) const {
    if (index == -1) index = AliasIndex;
    const tNoxScriptFunctionAlias* alias = AliasAt(index);
    return alias != nullptr ? alias->Access : tNoxScriptAccessFlags{false, false, false};
}

tNoxScriptAssignLookup tPCScriptFunctions::GetAssignLookup() const {
    tNoxScriptAssignLookup lookup;
    lookup.ByName = true;
    // The parser asks before the node is checked, when AliasIndex is not
    // picked yet: the name the node was written with tells.
    int32_t index = AliasIndex;
    // Runs only while AliasIndex is negative, and stops at the first match because index then is
    // no longer below zero. GetName includes the prefix, so Text has to be the full written name.
    for (int32_t i = 0; index < 0 && i < NameCount(); ++i) {
        const std::string name = GetName(i);
        // The four-iterator form of std::equal also compares lengths, so "pc.ReadPort" does not
        // match "pc.ReadPort16". The casts to unsigned char are needed because toupper is
        // undefined for negative char values.
        if (std::equal(name.begin(), name.end(), Text.begin(), Text.end(), [](char a, char b) {
                return std::toupper(static_cast<unsigned char>(a)) ==
                       std::toupper(static_cast<unsigned char>(b));
            }))
            index = i;
    }
    // A name that matched nothing leaves index at -1 and takes the default branch, so the parser
    // still gets a usable lookup.
    switch (index) {
    case paWritePort:
    case paWritePort16:
    case paWritePort32:
    case paNewFreqEvent:
        // Handlers that take a value: a setter is the natural one.
        lookup.SetterPos = 0;
        lookup.VariablePos = 1;
        lookup.FunctionPos = 2;
        lookup.SubStatePos = 3;
        break;
    default:
        // SetterPos is not touched here and keeps the value tNoxScriptAssignLookup starts with.
        // Only the function, variable and sub-state positions are ranked.
        lookup.FunctionPos = 0;
        lookup.VariablePos = 1;
        lookup.SubStatePos = 2;
        break;
    }
    return lookup;
}

void tPCScriptFunctions::CheckAssignedValue(tNoxScriptState& state) {
    // AliasIndex is not picked until the node is checked; the setter's
    // text names it already.
    AliasIndex = MatchNameIndex(state);
    // An alias with a handler kind is checked against the signature of that kind. One without is
    // checked against an empty parameter list.
    const tBusHandler handler = HandlerAt(AliasIndex);
    if (handler == tBusHandler::Count)
        CheckHandlerSignature(state, AssignedValue(), std::vector<std::unique_ptr<tNoxScriptVariable>>());
    else
        CheckHandlerSignature(state, AssignedValue(), handler);
}

bool tPCScriptFunctions::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    resultItem = nullptr;
    // A node is checked once unless forced. The early return leaves resultItem null, so a caller
    // must not take null here as "no result"; the item made by the first check remains in the
    // node.
    if (Checked && !force) return false;
    // The device list owns the "Object" alias of this prefix: the base
    // object's check is skipped.
    const bool handled = tNoxScriptFunction::Check(state, resultItem, force);
    // Drops whatever the base check answered. The handler form returns with null, as installing
    // yields no value, and the value form fills it again from ResultItem() at the end.
    resultItem = nullptr;
    const int32_t count = ParamCount();
    if (AssignedValue() != nullptr) {
        switch (AliasIndex) {
        // The bus has a single slot for each of these handlers, so there is nothing for a
        // parameter to select. The table still allows parameters because the same alias takes them
        // when it is called.
        case paSetIRQ:
        case paGetIRQ:
        case paHandleKey:
        case paHandleMouse:
            if (count > 0) RaiseSyntaxError(secTooManyParameters, this);
            break;
        default:
            // Here the parameters select what the handler is for, such as the port in
            // "pc.ReadPort(P)" or the frequency of an event, so they must all be numbers.
            for (int32_t i = 0; i < count; ++i) CheckParam(state, i, vkNumber, true);
            break;
        }
        return handled;
    }
    // The table's minimum has to suit both forms, so it is too low for a call: SetIRQ has 0 there
    // for its handler form, while calling it takes 2. The value form therefore counts again.
    const auto needAtLeast = [&](int32_t least) {
        if (count < least) RaiseSyntaxError(secNotEnoughParameters, this);
    };
    switch (AliasIndex) {
    case paReadPort:
    case paPeekPort:
        CheckParam(state, 0, vkNumber, true);
        // The result item is made once at check time and overwritten by each evaluation. Its type
        // code must agree with the static_cast in evaluateValue: a number for port reads and
        // GetIRQ, a boolean for the interrupt calls and SetIRQ, a string for the title.
        SetResultItem(NewOpResultValue(state, tcMegaNumber, *this));
        break;
    case paWritePort:
        needAtLeast(2);
        CheckParam(state, 0, vkNumber, true);
        CheckParam(state, 1, vkNumber, true);
        break;
    case paCallEmuInt:
    case paCallInt:
        CheckParam(state, 0, vkNumber, true);
        SetResultItem(NewOpResultValue(state, tcBoolean, *this));
        break;
    case paSetIRQ:
        needAtLeast(2);
        CheckParam(state, 0, vkNumber, true);
        CheckParam(state, 1, vkBoolean, true);
        SetResultItem(NewOpResultValue(state, tcBoolean, *this));
        break;
    case paGetIRQ: {
        needAtLeast(2);
        CheckParam(state, 0, vkBoolean, true);
        CheckParam(state, 1, vkNumber, true);
        const auto* address = dynamic_cast<const tNoxScriptVariable*>(GetParamItem(1));
        // Remembered for evaluateValue, which stores the bus's updated address back into the
        // argument. A constant or a computed expression must not be overwritten, so only a
        // non-constant variable sets the flag.
        addressIsVariable_ = address != nullptr && !address->IsConstant();
        SetResultItem(NewOpResultValue(state, tcMegaNumber, *this));
        break;
    }
    case paHandleKey:
        needAtLeast(2);
        CheckParam(state, 0, vkNumber, true);
        CheckParam(state, 1, vkBoolean, true);
        break;
    case paDrawScreen:
    case paProcessorsAdd:
        CheckParam(state, 0, vkObject, true);
        if (count > 1) CheckParam(state, 1, vkNumber, true);
        break;
    case paHandleMouse:
        needAtLeast(3);
        for (int32_t i = 0; i < count; ++i) CheckParam(state, i, vkNumber, true);
        break;
    case paGetTitleString: SetResultItem(NewOpResultValue(state, tcString, *this)); break;
    // Aliases such as ReadPort16 and NewFreqEvent have no value form and get no result item.
    // Evaluating one without a handler ends in secIncorrectCall.
    default: break;
    }
    resultItem = ResultItem();
    return handled;
}

// The presence of an assigned value decides the form, just as in Check. A script error from either
// path is raised again as a clone made at this node; other exceptions pass through unchanged.
tNoxScriptItem* tPCScriptFunctions::Evaluate(tNoxScriptState& state) {
    try {
        if (AssignedValue() == nullptr) return evaluateValue(state);
        installHandler(state);
    } catch (const ENoxScriptError& error) {
        error.CloneAt(this)->Throw();
    }
    return nullptr;
}

// Evaluates a parameter and returns it as an integer within min and max, both included. The range
// is tested before the fraction is cut off: with 0 to 255, 12.9 gives 12, but 255.5 and -0.5 are
// errors.
int64_t tPCScriptFunctions::numberArgument(tNoxScriptState& state, int32_t index, int64_t min, int64_t max) {
    const auto* number = static_cast<const tNoxScriptNumber*>(GetParamValue(state, index, vkNumber));
    const long double value = number->GetFloat();
    // Written as a negated "inside" test so that NaN, for which every comparison is false, is
    // rejected too instead of reaching the integer cast.
    if (!(value >= min && value <= max)) RaiseError(secIncorrectParameter, this);
    return static_cast<int64_t>(value);
}

bool tPCScriptFunctions::booleanArgument(tNoxScriptState& state, int32_t index) {
    return static_cast<const tNoxScriptBoolean*>(GetParamValue(state, index, vkBoolean))->GetValue() != 0;
}

// Hands the assigned item to the bus together with the address of the state it runs in. The bus
// gets plain pointers, so the script's tree and state must outlive the installed handler.
void tPCScriptFunctions::installHandler(tNoxScriptState& state) {
    tNoxScriptItem* handler = AssignedValue();
    const int32_t count = ParamCount();
    // Held until the function ends, also when an error is raised, so the handler tables do not
    // change under a running machine. The parameters are evaluated inside the lock as well.
    auto lock = Computer.LockMachine();
    bool installed = false;
    const tBusHandler kind = HandlerAt(AliasIndex);
    switch (AliasIndex) {
    case paReadPort:
    case paWritePort:
    case paReadPort16:
    case paWritePort16:
    case paReadPort32:
    case paWritePort32:
    case paPeekPort:
    case paPeekPort16:
    case paPeekPort32:
        // One call serves nine aliases because kind, taken from the table row, tells the bus about
        // direction, width and peeking. Parameter 0 exists here, as these rows have a minimum of
        // 1.
        installed = SystemBus.SetPortHandler(kind, numberArgument(state, 0, 0, 0xFFFF), &state, handler);
        break;
    case paCallEmuInt:
        installed = SystemBus.SetEmuIntHandler(numberArgument(state, 0, 0, 255), &state, handler);
        break;
    case paCallInt:
        installed = SystemBus.SetIntHandler(numberArgument(state, 0, 0, 255), &state, handler);
        break;
    case paSetIRQ: installed = SystemBus.SetIRQHandler(&state, handler); break;
    case paGetIRQ: installed = SystemBus.SetGetIRQHandler(&state, handler); break;
    case paHandleKey: installed = SystemBus.SetKeyHandler(&state, handler); break;
    case paHandleMouse: installed = SystemBus.SetMouseHandler(&state, handler); break;
    case paGetTitleString: installed = SystemBus.SetTitleStringHandler(&state, handler); break;
    case paNewFreqEvent: {
        // Both parameters are optional and count as 0 when left out. The full 64-bit range is
        // allowed at this point; narrowing follows in the call below.
        const int64_t freq = count > 0 ? numberArgument(state, 0, INT64_MIN, INT64_MAX) : 0;
        const int64_t param = count > 1 ? numberArgument(state, 1, INT64_MIN, INT64_MAX) : 0;
        // The two values are narrowed differently: a frequency of 3000000000 is clamped to
        // 2147483647, while the parameter keeps its low 32 bits, so -1 arrives as 4294967295.
        installed =
            SystemBus.AddFreqEvent(static_cast<int32_t>(std::clamp<int64_t>(freq, INT32_MIN, INT32_MAX)),
                                   static_cast<uint32_t>(param), &state, handler);
        break;
    }
    default: RaiseError(secIncorrectCall, this);
    }
    // A refusal by the bus is reported like a bad argument, so a script never goes on believing
    // that its handler is in place.
    if (!installed) RaiseError(secIncorrectParameter, this);
}

tNoxScriptItem* tPCScriptFunctions::evaluateValue(tNoxScriptState& state) {
    const int32_t count = ParamCount();
    const auto needAtLeast = [&](int32_t least) {
        if (count < least) RaiseError(secNotEnoughParameters, this);
    };
    const auto booleanResult = [&](bool value) {
        // True is stored as -1, all bits set, as is usual in BASIC, so that bitwise operators on
        // the result also work as logical ones.
        static_cast<tNoxScriptBoolean&>(*ResultItem()).SetValue(value ? -1 : 0);
        return ResultItem();
    };
    switch (AliasIndex) {
    case paReadPort:
    case paPeekPort: {
        const auto port = static_cast<uint16_t>(numberArgument(state, 0, 0, 0xFFFF));
        // This is the answer to a peek when the bus leaves value alone. func_ReadPort starts from
        // the same 0xFF, so both kinds of read agree on it.
        uint8_t value = 0xFF;
        // func_ReadPort takes the machine lock itself, which is why only the peek branch locks
        // here.
        if (AliasIndex == paReadPort) {
            value = func_ReadPort(port);
        } else {
            auto lock = Computer.LockMachine();
            SystemBus.PeekPort(port, value);
        }
        static_cast<tNoxScriptNumber&>(*ResultItem()).SetInt64(value);
        return ResultItem();
    }
    case paWritePort: {
        needAtLeast(2);
        const auto port = static_cast<uint16_t>(numberArgument(state, 0, 0, 0xFFFF));
        const auto value =
            static_cast<const tNoxScriptNumber*>(GetParamValue(state, 1, vkNumber))->GetInt64();
        // Unlike the port, the value has no range check: only its low 8 bits are written, so 256
        // writes 0 and -1 writes 255.
        proc_WritePort(port, static_cast<uint8_t>(value));
        return nullptr;
    }
    case paCallEmuInt:
    case paCallInt: {
        // The argument is evaluated before the lock is taken, so script code inside it does not
        // hold up the machine. SetIRQ and GetIRQ below keep the same order.
        const int64_t n = numberArgument(state, 0, 0, 0xFFFF);
        bool result = false;
        auto lock = Computer.LockMachine();
        if (AliasIndex == paCallEmuInt)
            SystemBus.CallEmuInt(n, result);
        else
            SystemBus.CallInt(n, 0, result);
        return booleanResult(result);
    }
    case paSetIRQ: {
        needAtLeast(2);
        const auto line = static_cast<int32_t>(
            static_cast<const tNoxScriptNumber*>(GetParamValue(state, 0, vkNumber))->GetInt64());
        const bool level = booleanArgument(state, 1);
        // Filled in by the bus and returned to the script, so a caller can tell whether the
        // request was accepted.
        bool accepted = false;
        auto lock = Computer.LockMachine();
        SystemBus.SetIRQ(line, level, accepted);
        return booleanResult(accepted);
    }
    case paGetIRQ: {
        needAtLeast(2);
        const bool ack = booleanArgument(state, 0);
        // The cast is dynamic and not const because this parameter may be written to below. A
        // value that is not a tNoxScriptNumber is reported at the argument, not at the whole call.
        auto* address = dynamic_cast<tNoxScriptNumber*>(GetParamValue(state, 1, vkNumber));
        if (address == nullptr) RaiseError(secIncorrectParameter, GetParamItem(1));
        // Goes to the bus by reference: it carries the script's address in and may come back
        // changed. The answer itself is returned separately.
        auto value = static_cast<uint32_t>(address->GetInt64());
        int32_t answer = 0;
        {
            auto lock = Computer.LockMachine();
            answer = SystemBus.GetIRQ(ack, value);
        }
        // The write-back happens after the lock's block has closed and needs the flag set by
        // Check. With a literal address the call still works, and the changed address is dropped.
        if (addressIsVariable_) address->SetInt64(value);
        static_cast<tNoxScriptNumber&>(*ResultItem()).SetInt64(answer);
        return ResultItem();
    }
    case paHandleKey:
        needAtLeast(2);
        numberArgument(state, 0, 0, 255);
        booleanArgument(state, 1);
        return nullptr;
    case paDrawScreen: return drawScreen(state);
    case paProcessorsAdd:
    case paHandleMouse:
        if (AliasIndex == paHandleMouse) needAtLeast(3);
        for (int32_t i = 0; i < count; ++i) EvalParam(state, i);
        return nullptr;
    case paGetTitleString: {
        // The title is copied out under the lock and stored in the result item after it is
        // released, which keeps the locked part short.
        std::string title;
        {
            auto lock = Computer.LockMachine();
            title = SystemBus.GetTitleString();
        }
        static_cast<tNoxScriptString&>(*ResultItem()).SetText(title);
        return ResultItem();
    }
    default:
        // A handler member used without a handler to install.
        RaiseError(secIncorrectCall, this);
    }
}

// Shows an object's picture on the screen. The first argument must lead to a script object that
// can supply a frame; the optional second one overrides the aspect ratio.
tNoxScriptItem* tPCScriptFunctions::drawScreen(tNoxScriptState& state) {
    // "B.Object" is an item reference to the bitmap's script object.
    tNoxScriptItem* argument = EvalParam(state, 0);
    if (const auto* reference = dynamic_cast<const tNoxScriptItemRef*>(argument))
        argument = reference->Target();
    const auto* object = dynamic_cast<const tScriptObject*>(argument);
    tNoxGDI32Bitmap* picture = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    // The null test must come first, since FramePicture also fills picture and both sizes. Nothing
    // below runs unless it succeeded.
    if (object == nullptr || !object->FramePicture(picture, width, height))
        RaiseError(secIncorrectParameter, GetParamItem(0));
    // By default the pixels count as square: 640 by 400 gives 1.6. A height of 0 would divide by
    // zero, so 4:3 stands in.
    double aspect = height != 0 ? static_cast<double>(width) / height : 4.0 / 3.0;
    if (ParamCount() > 1) {
        const long double asked =
            static_cast<const tNoxScriptNumber*>(GetParamValue(state, 1, vkNumber))->GetFloat();
        // Only negative ratios are refused. An explicit 0 replaces the computed ratio and is
        // passed on to PresentFrame as it is.
        if (asked < 0) RaiseError(secIncorrectParameter, GetParamItem(1));
        aspect = static_cast<double>(asked);
    }
    // A surface that takes only power-of-two bitmaps gets a copy made by
    // PresentFrame: the script's picture keeps its size, so the stream's
    // view of it stays what the video chips draw into.
    Computer.PresentFrame(picture, width, height, aspect);
    // The computer keeps the picture as its last frame for repaints, so the
    // script that owns it must live on with the machine.
    if (Computer.LastFrame() == picture) SystemBus.NoteScriptReference();
    return nullptr;
}

// ---- published members ------------------------------------------------------------------------

uint8_t tPCScriptFunctions::func_ReadPort(uint16_t port) {
    uint8_t value = 0xFF;
    auto lock = Computer.LockMachine();
    SystemBus.ReadPort(port, value);
    return value;
}

// Backs both the published member and the paWritePort case of evaluateValue, so the lock is taken
// in one place for the two.
void tPCScriptFunctions::proc_WritePort(uint16_t port, uint8_t value) {
    auto lock = Computer.LockMachine();
    SystemBus.WritePort(port, value);
}

double tPCScriptFunctions::get_EmuTime() { return Computer.EmuTime(); }

void tPCScriptFunctions::proc_Restart() {
    // Does nothing while the machine is stopped, so a script cannot use Restart to switch it on.
    if (Computer.Running()) EmuHost().ClickStart();
}

bool tPCScriptFunctions::get_AutoCPUFreq() { return EmuHost().AutoSpeedChecked(); }

void tPCScriptFunctions::set_AutoCPUFreq(bool automatic) {
    tEmuHost& host = EmuHost();
    // Comparing first makes assigning the current value harmless. Setting false while automatic
    // speed is already off keeps the speed the user chose, whereas switching it off selects the
    // 100 speed.
    if (automatic == host.AutoSpeedChecked()) return;
    if (automatic)
        host.ClickAutoSpeed();
    else
        host.ClickSpeed100();
}

uint16_t tPCScriptFunctions::get_PortIndexMask() { return SystemBus.PortIndexMask; }

void tPCScriptFunctions::set_PortIndexMask(uint16_t mask) {
    auto lock = Computer.LockMachine();
    SystemBus.PortIndexMask = mask;
}

void tPCScriptFunctions::proc_SetNMI(bool raised) {
    auto lock = Computer.LockMachine();
    // No CPU is attached until a script has imported one, and until then the request is dropped.
    if (CurrentCPU != nullptr) CurrentCPU->NMIRequest = cpuTruth(raised);
}

uint32_t tPCScriptFunctions::get_ModelNumber() { return static_cast<uint32_t>(EmuSettings.ModelNumber); }

void tPCScriptFunctions::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptObject::RegisterMembers(state, reserved);
    // Built on the first call and shared by all instances. That works because the entries name
    // member functions only; the object is supplied by *this at registration. A name with both a
    // getter and a setter is a writable property, so EmuTime and ModelNumber are read-only.
    static const std::vector<tScriptMember> members = {
        ScriptFunction<&tPCScriptFunctions::func_ReadPort>("ReadPort"),
        ScriptProcedure<&tPCScriptFunctions::proc_WritePort>("WritePort"),
        ScriptGetter<&tPCScriptFunctions::get_EmuTime>("EmuTime"),
        ScriptProcedure<&tPCScriptFunctions::proc_Restart>("Restart"),
        ScriptGetter<&tPCScriptFunctions::get_AutoCPUFreq>("AutoCPUFreq"),
        ScriptSetter<&tPCScriptFunctions::set_AutoCPUFreq>("AutoCPUFreq"),
        ScriptGetter<&tPCScriptFunctions::get_PortIndexMask>("PortIndexMask"),
        ScriptSetter<&tPCScriptFunctions::set_PortIndexMask>("PortIndexMask"),
        ScriptProcedure<&tPCScriptFunctions::proc_SetNMI>("SetNMI"),
        ScriptGetter<&tPCScriptFunctions::get_ModelNumber>("ModelNumber"),
    };
    RegisterScriptMembers(state, *this, members);
}

} // namespace velmoran
