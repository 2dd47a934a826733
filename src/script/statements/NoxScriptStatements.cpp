/*
 * Checks and runs the simple statements in two phases. Check visits a statement's child items and
 * settles what can be known before running: an array's size, or which routine an item statement
 * should use. Evaluate then relies on those choices, and raises runtime errors for what could not
 * be settled earlier. A declaration's storage and its name end separately, through BlockOut and
 * EndScope, and an item statement forwards both calls to the command it wraps. Exit signals travel
 * outward as results, while ordinary results are dropped at the statement.
 */
#include "script/statements/NoxScriptStatements.h"

#include "script/core/NoxScript.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptExpression.h"
#include "script/core/NoxScriptFunction.h"
#include "script/core/NoxScriptState.h"
#include "script/ops/NoxScriptOp.h"
#include "script/values/NoxScriptNumber.h"

#include <limits>

namespace velmoran {

namespace {

// A bound the check can size from: a constant integer of fixed type that is
// read in place.
bool IsStaticBound(const tNoxScriptItem* item, int64_t& value) {
    // A missing item also fails this cast, so it counts as not static. The value is written only
    // when the function returns true.
    const auto* number = dynamic_cast<const tNoxScriptNumber*>(item);
    if (number == nullptr || number->NeedsEvaluation() || !number->IsConstant() || !number->HasStaticType() ||
        !number->IsInteger())
        return false;
    value = number->GetInt64();
    return true;
}

// One dimension from its bounds ("n", or "a TO b"); false when it would hold
// no element or more than an element count can describe.
bool MakeDimension(int64_t first, bool hasSecond, int64_t second, tArrayDimension& dimension) {
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    // A single bound "5" gives low 0 and count 5. The pair "3 TO 7" gives low 3 and count 7 - 3 +
    // 1 = 5, while "5 TO 4" gives count 0 and is refused below.
    int64_t low = 0;
    int64_t count = first;
    if (hasSecond) {
        low = first;
        // The bounds are full 64-bit script integers, so both the difference and the added one can
        // overflow. That has to be caught here, since a wrapped count could look valid to the
        // range test below.
        if (__builtin_sub_overflow(second, first, &count) || __builtin_add_overflow(count, 1, &count))
            return false;
    }
    if (count <= 0 || count > kMax || low < kMin || low > kMax) return false;
    dimension = {static_cast<int32_t>(low), static_cast<int32_t>(count)};
    return true;
}

// Multiplies the running element count; false past the 32-bit range.
bool GrowElementCount(int64_t& total, int32_t count) {
    // Both factors fit in 32 bits as long as the caller stops at the first false, so the 64-bit
    // product cannot overflow.
    total *= count;
    return total <= std::numeric_limits<int32_t>::max();
}

// False when Total elements of Variable would pass the value cap. Element
// kinds without direct storage (strings, variants, objects) count as 32
// bytes each, their holders' size.
bool WithinValueCap(const tNoxScriptVariable& variable, int64_t total) {
    tNoxScriptArrayStorage storage;
    // The stride is read only when GetArrayStorage succeeded. With the fallback width, 1000
    // strings are counted as 32000 bytes.
    const int64_t width = variable.GetArrayStorage(storage) && storage.Stride > 0 ? storage.Stride : 32;
    return total * width <= kNoxScriptMaxValueBytes;
}

// A bound's value at run time: a number, or a variant holding one.
int64_t RunBound(tNoxScriptState& state, tNoxScriptItem& bound) {
    tNoxScriptItem* result = bound.Eval(state);
    const tNoxScriptVariable* value = result != nullptr ? ScalarAssignmentSource(*result) : nullptr;
    const auto* number = dynamic_cast<const tNoxScriptNumber*>(value);
    // Covers a bound that yields nothing as well as one of the wrong kind. The raise must not
    // return, because number is dereferenced on the next line.
    if (number == nullptr) RaiseRuntimeError(secIncompatibleTypes, &bound);
    return number->GetInt64();
}

} // namespace

// ---- tNoxScriptVarCommand ----------------------------------------------------------

void tNoxScriptVarCommand::SetVariable(std::unique_ptr<tNoxScriptVariable> variable) {
    variable_ = std::move(variable);
}

void tNoxScriptVarCommand::SetInitValue(std::unique_ptr<tNoxScriptItem> value) {
    initValue_ = std::move(value);
}

void tNoxScriptVarCommand::SetBounds(std::vector<tNoxScriptVarBound> bounds) { bounds_ = std::move(bounds); }

void tNoxScriptVarCommand::AddBound(std::unique_ptr<tNoxScriptItem> first,
                                    std::unique_ptr<tNoxScriptItem> second) {
    bounds_.push_back({std::move(first), std::move(second)});
}

bool tNoxScriptVarCommand::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    resultItem = nullptr;
    // The Check methods here share this guard: a checked statement is visited again only when
    // forced. Checked is set before the children are visited, so an unforced check that comes back
    // to this statement returns at once.
    if (Checked && !force) return true;
    tNoxScriptCommand::Check(state, resultItem, force);
    Checked = true;
    if (variable_ == nullptr) {
        HasBlockOut = false;
        return true;
    }
    tNoxScriptVariable& variable = *variable_;
    // Makes the next Evaluate give the variable its initial value again, even if it kept one from
    // before this check.
    variable.SetInitialised(false);
    // Persistent storage outlives the block; only the rest is released there.
    HasBlockOut = !variable.IsPersistent();
    tNoxScriptItem* ignored = nullptr;
    for (tNoxScriptVarBound& bound : bounds_) {
        if (bound.First != nullptr) bound.First->Check(state, ignored, force);
        if (bound.Second != nullptr) bound.Second->Check(state, ignored, force);
    }
    if (initValue_ != nullptr && initValue_.get() != variable_.get())
        initValue_->Check(state, ignored, force);

    // Everything below only sizes arrays. A scalar, or an array declared without bounds, is done
    // here.
    if (!variable.IsArray() || bounds_.empty()) return true;
    variable.SetCount(0);
    variable.SetDimensionCount(static_cast<uint8_t>(bounds_.size()));
    // Decided afresh on each sizing check, so a forced check after a first run makes an array with
    // evaluated bounds be sized again.
    DynamicBounds = false;
    int64_t total = 1;
    for (size_t index = 0; index < bounds_.size(); ++index) {
        const tNoxScriptVarBound& bound = bounds_[index];
        int64_t first = 0;
        int64_t second = 0;
        const bool hasSecond = bound.Second != nullptr;
        if (!IsStaticBound(bound.First.get(), first) ||
            (hasSecond && !IsStaticBound(bound.Second.get(), second))) {
            // One such bound leaves the whole array to Evaluate, which then works out all
            // dimensions again. The loop still goes on, so that a bad constant bound in a later
            // dimension is reported now and not at run time.
            DynamicBounds = true;
            continue;
        }
        const tNoxScriptItem* at = hasSecond ? bound.Second.get() : bound.First.get();
        tArrayDimension dimension;
        if (!MakeDimension(first, hasSecond, second, dimension)) RaiseSyntaxError(secIncorrectValue, at);
        variable.SetDimension(static_cast<int32_t>(index), dimension);
        // The order matters: the count is held to 32 bits before WithinValueCap multiplies it by
        // the element width. For bounds 10 and "1 TO 20" the total goes from 1 to 10 to 200.
        if (!GrowElementCount(total, dimension.Count) || !WithinValueCap(variable, total))
            RaiseSyntaxError(secIncorrectValue, at);
    }
    if (!DynamicBounds) {
        variable.SetCount(static_cast<int32_t>(total));
        variable.SetDynamicArray(false);
    }
    return true;
}

tNoxScriptItem* tNoxScriptVarCommand::Evaluate(tNoxScriptState& state) {
    if (variable_ == nullptr) return nullptr;
    tNoxScriptVariable& variable = *variable_;
    // The parser may have registered the name already. Otherwise the first run does it, and later
    // runs skip it.
    if (!Registered) {
        state.AddVariable(Name, variable);
        Registered = true;
    }
    if (DynamicBounds) {
        // Sized once: later runs keep the size of the first.
        DynamicBounds = false;
        int64_t total = 1;
        for (size_t index = 0; index < bounds_.size(); ++index) {
            const tNoxScriptVarBound& bound = bounds_[index];
            const int64_t first = RunBound(state, *bound.First);
            const bool hasSecond = bound.Second != nullptr;
            // The 0 is only a filler: MakeDimension ignores it when hasSecond is false.
            const int64_t second = hasSecond ? RunBound(state, *bound.Second) : 0;
            const tNoxScriptItem* at = hasSecond ? bound.Second.get() : bound.First.get();
            tArrayDimension dimension;
            if (!MakeDimension(first, hasSecond, second, dimension)) RaiseRuntimeError(secIncorrectValue, at);
            variable.SetDimension(static_cast<int32_t>(index), dimension);
            if (!GrowElementCount(total, dimension.Count) || !WithinValueCap(variable, total))
                RaiseRuntimeError(secIncorrectValue, at);
        }
        variable.SetCount(static_cast<int32_t>(total));
        variable.AllocateStorage(true);
    } else {
        variable.AllocateStorage(true);
        // A variable that keeps its value is still marked from an earlier run and must not be
        // initialised twice. The others get past this test and start afresh. The branch above has
        // no such test, because newly sized storage needs its first value.
        if (variable.IsInitialised()) return nullptr;
    }
    if (initValue_ != nullptr) {
        tNoxScriptItem* value = initValue_->Eval(state);
        // An initial value that yields nothing and one the variable refuses raise the same error,
        // placed at the value expression.
        if (value == nullptr || !variable.Assign(*value))
            RaiseRuntimeError(secIncompatibleTypes, initValue_.get());
    } else if (!variable.IsConstant()) {
        variable.ClearValue();
    }
    // After the value: clearing a value also clears the marker.
    variable.SetInitialised(variable.KeepsValue());
    return nullptr;
}

// Unlike the other statements' Reset, this one keeps the owned items: the variable, its initial
// value and its bounds stay. Only the run-time marks go, so the next run registers the name again.
void tNoxScriptVarCommand::Reset() {
    tNoxScriptCommand::Reset();
    Registered = false;
    DynamicBounds = false;
}

void tNoxScriptVarCommand::EndScope(tNoxScriptState& state) {
    // Registered stays set after the name is removed, so later runs use the variable without
    // putting its name back into the state.
    if (variable_ != nullptr && Registered && !KeepName) state.RemoveVariable(Name, false);
}

// Does not ask whether the variable is persistent: the caller must go by HasBlockOut, which Check
// leaves false for those. Clearing the marker is what lets the next run past the early return in
// Evaluate.
void tNoxScriptVarCommand::BlockOut(tNoxScriptState& /*state*/) {
    if (variable_ == nullptr) return;
    variable_->FreeStorage();
    variable_->SetInitialised(false);
}

// ---- tNoxScriptItemCommand ---------------------------------------------------------

void tNoxScriptItemCommand::SetMainItem(std::unique_ptr<tNoxScriptItem> item) {
    // The installed routine may belong to the old item.
    ResetEvaluator();
    Checked = false;
    mainItem_ = std::move(item);
}

std::unique_ptr<tNoxScriptItem> tNoxScriptItemCommand::ReleaseMainItem() {
    // The installed routine can be the item's own, with data belonging to it, so it must go before
    // the item passes to the caller.
    ResetEvaluator();
    Checked = false;
    return std::move(mainItem_);
}

bool tNoxScriptItemCommand::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    resultItem = nullptr;
    if (Checked && !force) return true;
    tNoxScriptCommand::Check(state, resultItem, force);
    Checked = true;
    // Both flags and the routine are worked out again from the current main item, so a forced
    // check carries over nothing from the last one.
    RunsBodyBlockOut = false;
    HasBlockOut = false;
    ResetEvaluator();
    if (mainItem_ == nullptr) return true;
    tNoxScriptItem* mainResult = nullptr;
    mainItem_->Check(state, mainResult, force);
    // Asked after the check: a block learns whom to call on leaving there.
    if (const auto* command = dynamic_cast<const tNoxScriptCommand*>(mainItem_.get()); command != nullptr) {
        // Passes the main item's request up, so that the enclosing block calls BlockOut here and
        // it is forwarded. For a routine body this command makes the call itself and asks for
        // nothing, otherwise the release would happen twice.
        HasBlockOut = command->HasBlockOut;
        if (RoutineBody && HasBlockOut) {
            RunsBodyBlockOut = true;
            HasBlockOut = false;
        }
    }
    // Exits and block-out are independent, which gives four cases. A routine body that can exit
    // and has locals takes the first; a body with locals but no exit takes the third. Only when
    // neither applies may the wrapper be left out.
    const bool canExit = CanExit();
    if (canExit && RunsBodyBlockOut) {
        SetEvaluator<&tNoxScriptItemCommand::RunPassingExitsWithBlockOut>(this);
    } else if (canExit) {
        SetEvaluator<&tNoxScriptItemCommand::RunPassingExits>(this);
    } else if (RunsBodyBlockOut) {
        SetEvaluator<&tNoxScriptItemCommand::RunWithBlockOut>(this);
    } else if (const auto* op = dynamic_cast<const tNoxScriptOp*>(mainItem_.get());
               op != nullptr && op->CanServeAsStatement()) {
        // Copies the operator's routine and data, so this must come after the main item's check,
        // which may install them. A later change to the operator's routine is not seen until this
        // command is checked again.
        SetEvaluator(op->EvalCode, op->EvalData);
    } else if (const auto* block = dynamic_cast<const tNoxScriptBlockCommand*>(mainItem_.get());
               block != nullptr && block->RunsPlainly()) {
        // A routine body: the block's own routine runs it, one call fewer
        // on every call of the routine.
        SetEvaluator(block->EvalCode, block->EvalData);
    } else {
        SetEvaluator<&tNoxScriptItemCommand::RunPlain>(this);
    }
    return true;
}

// Used when no special routine is installed. It takes the exit-passing forms without asking
// CanExit, which is right for any main item, since PassExit turns ordinary results into null.
tNoxScriptItem* tNoxScriptItemCommand::Evaluate(tNoxScriptState& state) {
    if (mainItem_ == nullptr) return nullptr;
    return RunsBodyBlockOut ? RunPassingExitsWithBlockOut(state) : RunPassingExits(state);
}

tNoxScriptItem* tNoxScriptItemCommand::PassExit(tNoxScriptItem* result) const {
    // The signal test must come first, as it is what makes the cast valid. An exit aimed at this
    // command has arrived and becomes null, so the caller carries on normally; any other exit is
    // handed outward.
    if (!IsExitSignal(result) || static_cast<const tNoxScriptItemExit*>(result)->IsAimedAt(*this))
        return nullptr;
    return result;
}

tNoxScriptItem* tNoxScriptItemCommand::RunPassingExits(tNoxScriptState& state) {
    return PassExit(mainItem_->Eval(state));
}

tNoxScriptItem* tNoxScriptItemCommand::RunPassingExitsWithBlockOut(tNoxScriptState& state) {
    // The result is settled before BlockOut releases the body's storage, and the release happens
    // whether or not the body ended by an exit.
    tNoxScriptItem* result = PassExit(mainItem_->Eval(state));
    static_cast<tNoxScriptCommand*>(mainItem_.get())->BlockOut(state);
    return result;
}

tNoxScriptItem* tNoxScriptItemCommand::RunWithBlockOut(tNoxScriptState& state) {
    mainItem_->Eval(state);
    // The cast holds because RunsBodyBlockOut, which leads to this routine, is set only after the
    // main item was found to be a command.
    static_cast<tNoxScriptCommand*>(mainItem_.get())->BlockOut(state);
    return nullptr;
}

tNoxScriptItem* tNoxScriptItemCommand::RunPlain(tNoxScriptState& state) {
    mainItem_->Eval(state);
    return nullptr;
}

void tNoxScriptItemCommand::Reset() {
    tNoxScriptCommand::Reset();
    // Dropped before the main item is freed, since the routine may point into it.
    ResetEvaluator();
    mainItem_.reset();
    RunsBodyBlockOut = false;
    HasBlockOut = false;
}

bool tNoxScriptItemCommand::CanExit() const {
    if (mainItem_ == nullptr) return false;
    if (mainItem_->ValueKind == vkExit) return true;
    const auto* command = dynamic_cast<const tNoxScriptCommand*>(mainItem_.get());
    // Errs on the side of true: an exit that PassExit would stop at this very command still
    // counts, which costs only the slower routine.
    return command != nullptr && command->CanExit();
}

void tNoxScriptItemCommand::EndScope(tNoxScriptState& state) {
    // A plain expression, or no main item, fails the cast and has no scope to end.
    if (auto* command = dynamic_cast<tNoxScriptCommand*>(mainItem_.get())) command->EndScope(state);
}

void tNoxScriptItemCommand::BlockOut(tNoxScriptState& state) {
    if (auto* command = dynamic_cast<tNoxScriptCommand*>(mainItem_.get())) command->BlockOut(state);
}

// ---- routine declarations ----------------------------------------------------------

tNoxScriptItem* tNoxScriptFuncCommand::Evaluate(tNoxScriptState& state) {
    tNoxScriptFunction* function = GetFunction();
    if (Registered || function == nullptr) return nullptr;
    bool writable = false;
    // One writable name is enough to register the whole routine through AddSetters. With three
    // names of which only the second is writable, AddFunctions is not called.
    for (int32_t index = 0; index < function->NameCount(); ++index)
        writable = writable || function->CanWrite(index);
    if (writable)
        AddSetters(state, *function);
    else
        AddFunctions(state, *function);
    Registered = true;
    return nullptr;
}

void tNoxScriptFuncCommand::Reset() {
    tNoxScriptCommand::Reset();
    SetFunction(nullptr);
    Registered = false;
}

// Defined here because the header only forward-declares tNoxScriptFunction, and the unique_ptr
// needs the complete type to delete it.
tNoxScriptStdFuncCommand::~tNoxScriptStdFuncCommand() = default;

void tNoxScriptStdFuncCommand::SetFunction(std::unique_ptr<tNoxScriptFunction> function) {
    function_ = std::move(function);
}

// ---- tNoxScriptSetCommand ----------------------------------------------------------

tNoxScriptSetCommand::tNoxScriptSetCommand() = default;
tNoxScriptSetCommand::~tNoxScriptSetCommand() = default;

void tNoxScriptSetCommand::SetValue(std::unique_ptr<tNoxScriptItem> value) { value_ = std::move(value); }

void tNoxScriptSetCommand::SetTarget(std::unique_ptr<tNoxScriptObjectRef> target) {
    target_ = std::move(target);
}

bool tNoxScriptSetCommand::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    resultItem = nullptr;
    if (Checked && !force) return true;
    tNoxScriptCommand::Check(state, resultItem, force);
    Checked = true;
    tNoxScriptItem* ignored = nullptr;
    if (value_ != nullptr) value_->Check(state, ignored, force);
    if (target_ != nullptr) target_->Check(state, ignored, force);
    return true;
}

tNoxScriptItem* tNoxScriptSetCommand::Evaluate(tNoxScriptState& state) {
    tNoxScriptItem* value = value_ != nullptr ? value_->Eval(state) : nullptr;
    // The value is evaluated before the target is touched, so an expression that fails or yields
    // nothing leaves the member unwritten.
    if (value == nullptr || target_ == nullptr) RaiseRuntimeError(secIncompatibleTypes, this);
    target_->AssignValue(*value, state);
    return nullptr;
}

void tNoxScriptSetCommand::Reset() {
    tNoxScriptCommand::Reset();
    value_.reset();
    target_.reset();
}

// ---- exec statements ---------------------------------------------------------------

tNoxScriptItem* tNoxScriptExecCommand::Evaluate(tNoxScriptState& state) {
    tNoxScript* script = GetScript();
    if (script == nullptr) return nullptr;
    // Running is not cleared after the run below, so here it means "has been started". Without
    // RunOnce the script runs again each time.
    if (RunOnce && script->Running) return nullptr;
    tNoxScriptState* runState = GetState();
    // Marked before it runs, so that a library reached again from its own
    // top-level code does not start over.
    script->Running = true;
    script->Eval(runState != nullptr ? *runState : state);
    // The script's result is dropped, so an exit signal from its top-level code does not end the
    // calling block.
    return nullptr;
}

void tNoxScriptExecCommand::Reset() {
    tNoxScriptCommand::Reset();
    RunOnce = false;
}

tNoxScriptStdExecCommand::tNoxScriptStdExecCommand() = default;

tNoxScriptStdExecCommand::~tNoxScriptStdExecCommand() {
    // Left to themselves the members would be destroyed in reverse order of declaration, which
    // would free the state first.
    ownedScript_.reset();
    ownedState_.reset();
}

void tNoxScriptStdExecCommand::SetScript(std::unique_ptr<tNoxScript> script) {
    // The plain pointer has to be taken before the move, which leaves the parameter null.
    script_ = script.get();
    ownedScript_ = std::move(script);
}

void tNoxScriptStdExecCommand::SetBorrowedScript(tNoxScript* script) {
    // With A owned, borrowing B frees A. Borrowing A itself only gives up ownership: A stays
    // alive, and from then on the caller must free it.
    if (ownedScript_ != nullptr && ownedScript_.get() != script) ownedScript_.reset();
    if (ownedScript_ != nullptr) ownedScript_.release();
    script_ = script;
}

void tNoxScriptStdExecCommand::SetState(std::unique_ptr<tNoxScriptState> state) {
    state_ = state.get();
    ownedState_ = std::move(state);
}

void tNoxScriptStdExecCommand::SetBorrowedState(tNoxScriptState* state) {
    // Follows the same rule as SetBorrowedScript: another state frees the owned one, the same
    // state is merely released to the caller.
    if (ownedState_ != nullptr && ownedState_.get() != state) ownedState_.reset();
    if (ownedState_ != nullptr) ownedState_.release();
    state_ = state;
}

void tNoxScriptStdExecCommand::Reset() {
    tNoxScriptExecCommand::Reset();
    // The script may refer to the state: it goes first.
    ownedScript_.reset();
    // Cleared along with the owner, or it would dangle. A borrowed script is only forgotten, not
    // freed.
    script_ = nullptr;
    ownedState_.reset();
    state_ = nullptr;
}

// ---- PRINT -------------------------------------------------------------------------

tNoxScriptItem* tNoxScriptPrintCommand::Evaluate(tNoxScriptState& state) {
    tNoxScriptItem* item = GetItem();
    // Evaluated even with no output or a silenced host, so that calls inside the expression still
    // take effect.
    const tNoxScriptItem* value = item != nullptr ? item->Eval(state) : nullptr;
    if (tNoxScriptOutput* output = state.Output(); output != nullptr && PrintValue(state, value))
        output->Flush();
    return nullptr;
}

bool tNoxScriptPrintCommand::PrintValue(tNoxScriptState& state, const tNoxScriptItem* value) {
    tNoxScriptOutput* output = state.Output();
    // Tested again although Evaluate has done so, because PrintValue is public and can be called
    // directly.
    if (output == nullptr) return false;
    // The host silences scripts by holding its counter above zero.
    if (state.RunCounter != nullptr && *state.RunCounter != 0) return false;
    bool wrote = false;
    if (value != nullptr) {
        const std::string text = value->GetText();
        if (!text.empty()) output->WriteText(text);
        // An empty text still counts as written, so the caller flushes. A null value writes no
        // text, but the line end below still follows.
        wrote = true;
    }
    if (LineEnd != 0) {
        output->WriteChar(static_cast<char>(LineEnd));
        wrote = true;
    }
    return wrote;
}

void tNoxScriptStdPrintCommand::SetItem(std::unique_ptr<tNoxScriptItem> item) { item_ = std::move(item); }

bool tNoxScriptStdPrintCommand::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    resultItem = nullptr;
    if (Checked && !force) return true;
    tNoxScriptCommand::Check(state, resultItem, force);
    Checked = true;
    tNoxScriptItem* ignored = nullptr;
    if (item_ != nullptr) item_->Check(state, ignored, force);
    return true;
}

void tNoxScriptStdPrintCommand::Reset() {
    tNoxScriptPrintCommand::Reset();
    item_.reset();
}

} // namespace velmoran
