/*
 * Runs the IF and SELECT CASE statements of the script. Their checks go through conditions and
 * branches and record what each branch needs after it has run: a BlockOut call, or a look at its
 * result for an exit signal. IF turns these facts into an index into a table of specialised
 * routines and keeps Evaluate for conditions without a fixed boolean result. SELECT CASE copies a
 * selector that is no variable once per run, looks up leading integer constants in a hash and
 * tests the other cases in order. Setters clear Checked, so that the next check renews the
 * recorded facts.
 */
#include "script/statements/NoxScriptConditions.h"

#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptFunction.h"
#include "script/core/NoxScriptState.h"
#include "script/ops/NoxScriptOp.h"
#include "script/ops/NoxScriptOpAssign.h"
#include "script/ops/NoxScriptOpCompare.h"
#include "script/values/NoxScriptBoolean.h"
#include "script/values/NoxScriptNumber.h"
#include "script/values/NoxScriptVariant.h"

#include <typeinfo>
#include <utility>

namespace velmoran {

namespace {

// The truth of a condition's result: a boolean, or a variant holding one; 16
// at the condition otherwise.
bool ReadTruth(const tNoxScriptItem* result, const tNoxScriptItem& condition) {
    const tNoxScriptVariable* value = result != nullptr ? ScalarAssignmentSource(*result) : nullptr;
    if (value == nullptr || value->ValueKind != vkBoolean)
        RaiseRuntimeError(secIncompatibleTypes, &condition);
    return static_cast<const tNoxScriptBoolean*>(value)->GetValue() != 0;
}

} // namespace

// Gives the boolean that holds the condition's truth after each run, or null if the checked result
// is no such item. A function qualifies only if that result is its own result item. The caller may
// then keep the pointer and ignore what an evaluation returns.
tNoxScriptBoolean* NoxScriptFixedCondition(const tNoxScriptItem& condition, tNoxScriptItem* result) {
    if (const tNoxScriptFunction* function = AsFunction(&condition);
        function != nullptr && function->ResultItem() != result)
        return nullptr;
    return dynamic_cast<tNoxScriptBoolean*>(result);
}

// Finds the single byte that holds the boolean's value. When the storage has no holder of its own,
// holder is set to the address of the caller's own address variable, so that variable must live as
// long as holder is used; IF passes two of its members. On failure both are left alone.
bool NoxScriptBooleanByte(const tNoxScriptBoolean& boolean, void*& address, void* const*& holder) {
    tNoxScriptStorage storage;
    if (!IsPlainVariable(boolean) || !boolean.GetStorage(storage) || storage.Width != 1 ||
        storage.TypeCode != tcBoolean || (storage.Address == nullptr && storage.Holder == nullptr))
        return false;
    address = storage.Address;
    // Either way, following holder once yields the current address of the byte, so the run routine
    // needs no case distinction.
    holder = storage.Holder != nullptr ? storage.Holder : &address;
    return true;
}

// Copies the comparison's test routine as it stands now, so IF calls this only after the
// condition's own check. For any other condition both members become null and the run routine
// reads the result byte instead.
void tNoxScriptConditionTest::Aim(tNoxScriptItem& condition) {
    auto* comparison = dynamic_cast<tNoxScriptBinaryOp*>(&condition);
    Routine = comparison != nullptr ? comparison->TestRoutine : nullptr;
    Data = Routine != nullptr ? comparison : nullptr;
}

// ---- tNoxScriptIfCommand -----------------------------------------------------------

tNoxScriptIfCommand::tNoxScriptIfCommand() = default;
tNoxScriptIfCommand::~tNoxScriptIfCommand() = default;

void tNoxScriptIfCommand::SetCondition(std::unique_ptr<tNoxScriptItem> condition) {
    Checked = false;
    condition_ = std::move(condition);
    // May have pointed into the old condition, which the assignment above has destroyed.
    conditionResult_ = nullptr;
}
void tNoxScriptIfCommand::SetThenCommand(std::unique_ptr<tNoxScriptCommand> command) {
    Checked = false;
    // Refers to a statement inside the old block, so it must not survive the replacement; the next
    // check finds it anew.
    thenSole_ = nullptr;
    then_ = std::move(command);
}
void tNoxScriptIfCommand::SetElseCommand(std::unique_ptr<tNoxScriptCommand> command) {
    Checked = false;
    elseSole_ = nullptr;
    else_ = std::move(command);
}

bool tNoxScriptIfCommand::CanExit() const {
    return (then_ != nullptr && then_->CanExit()) || (else_ != nullptr && else_->CanExit());
}

void tNoxScriptIfCommand::Reset() {
    tNoxScriptCommand::Reset();
    // The specialised routine uses the condition and the branches without null tests, so it must
    // not stay installed once they are freed.
    ResetEvaluator();
    condition_.reset();
    then_.reset();
    else_.reset();
    conditionResult_ = nullptr;
    thenSole_ = elseSole_ = nullptr;
    ConditionAddress = nullptr;
    // Points back at the member just cleared, so no address of a freed result remains reachable.
    ConditionHolder = &ConditionAddress;
    BranchCanExit = ThenBlockOut = ElseBlockOut = false;
    special_ = direct_ = false;
    test_.Clear();
}

// Decides what a branch hands to the enclosing statement. Ordinary results are dropped, an exit
// aimed at IF ends here, and every other exit signal goes up, including one without a target
// class.
tNoxScriptItem* tNoxScriptIfCommand::PassExit(tNoxScriptItem* result) {
    if (!IsExitSignal(result)) return nullptr;
    const auto& signal = static_cast<const tNoxScriptItemExit&>(*result);
    // EXIT IF names the IF class itself, whichever class holds the branch.
    if (signal.TargetClass != nullptr && *signal.TargetClass == typeid(tNoxScriptIfCommand)) return nullptr;
    return result;
}

// One specialised run routine: the condition runs through its routine
// without any kind test, and a branch's result and BlockOut are looked at
// only when the check found that the branch needs it.
template <bool Direct, bool HasThen, bool HasElse, bool ThenExits, bool ThenOut, bool ElseExits, bool ElseOut>
struct tNoxScriptIfRoutine {
    template <bool Exits, bool Out>
    static tNoxScriptItem* Branch(tNoxScriptCommand& branch, tNoxScriptCommand* sole,
                                  tNoxScriptState& state) {
        tNoxScriptItem* result = nullptr;
        // A sole statement bypasses the block's own routine. The result stays null on this way, so
        // there is no exit to pass on.
        if (sole != nullptr)
            tNoxScriptBlockCommand::RunListed(*sole, state);
        else
            result = branch.EvalCode(branch.EvalData, state);
        // Comes before the result is looked at, so a branch left by an exit signal gets its
        // BlockOut too.
        if constexpr (Out) branch.BlockOut(state);
        if constexpr (Exits)
            return tNoxScriptIfCommand::PassExit(result);
        else
            return nullptr;
    }

    static tNoxScriptItem* Run(void* data, tNoxScriptState& state) {
        auto& self = *static_cast<tNoxScriptIfCommand*>(data);
        tNoxScriptItem& condition = *self.condition_;
        bool truth;
        if constexpr (Direct) {
            // A comparison with a test routine answers directly, and the result byte is not read
            // at all.
            if (self.test_.Routine != nullptr) {
                truth = self.test_.Routine(self.test_.Data, state);
            } else {
                condition.EvalCode(condition.EvalData, state);
                // The holder is followed after the condition has run, so an address that changed
                // during the run is picked up.
                truth = *static_cast<const uint8_t*>(*self.ConditionHolder) != 0;
            }
        } else {
            condition.EvalCode(condition.EvalData, state);
            // Reads the boolean found by the check; the value returned by the evaluation is not
            // needed.
            truth = self.conditionResult_->GetValue() != 0;
        }
        if (truth) {
            if constexpr (HasThen) return Branch<ThenExits, ThenOut>(*self.then_, self.thenSole_, state);
        } else {
            if constexpr (HasElse) return Branch<ElseExits, ElseOut>(*self.else_, self.elseSole_, state);
        }
        // Reached when the chosen side has no branch, as with a false condition and no ELSE.
        return nullptr;
    }
};

namespace {

// Index: direct 64, THEN present 32, ELSE present 16, then the branch bits
// THEN exits 8, THEN BlockOut 4, ELSE exits 2, ELSE BlockOut 1.
template <size_t Index>
constexpr tNoxScriptEvalRoutine IfRoutineAt() {
    // Index 104 is 64 + 32 + 8: a direct condition and a THEN branch that can exit, without
    // BlockOut and without ELSE. Check builds its index from the same bits, so both places have to
    // change together.
    return &tNoxScriptIfRoutine<(Index & 64) != 0, (Index & 32) != 0, (Index & 16) != 0, (Index & 8) != 0,
                                (Index & 4) != 0, (Index & 2) != 0, (Index & 1) != 0>::Run;
}

template <size_t... Index>
constexpr std::array<tNoxScriptEvalRoutine, sizeof...(Index)> MakeIfRoutines(std::index_sequence<Index...>) {
    return {IfRoutineAt<Index>()...};
}

// Seven flags make 2^7 = 128 entries. Combinations that Check never forms, such as exit bits
// without a branch, are filled as well, so the index can be used as it is.
constexpr auto kIfRoutines = MakeIfRoutines(std::make_index_sequence<128>());

} // namespace

// Checks the branches, then the condition, and picks the run routine last, since its index depends
// on all of them. A missing condition or one without a fixed boolean is no error here; it only
// means that no specialised routine is installed.
bool tNoxScriptIfCommand::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    resultItem = nullptr;
    if (Checked && !force) return true;
    tNoxScriptCommand::Check(state, resultItem, force);
    Checked = true;
    HasBlockOut = false;
    // Everything an earlier check derived is dropped first, because checking the children again
    // may replace the items it points to.
    ResetEvaluator();
    special_ = direct_ = false;
    test_.Clear();
    conditionResult_ = nullptr;
    ConditionAddress = nullptr;
    ConditionHolder = &ConditionAddress;
    thenSole_ = elseSole_ = nullptr;

    tNoxScriptItem* ignored = nullptr;
    bool thenExits = false;
    bool elseExits = false;
    ThenBlockOut = ElseBlockOut = false;
    if (then_ != nullptr) {
        then_->Check(state, ignored, force);
        // Read after the branch's own check, which is what brings this flag up to date.
        ThenBlockOut = then_->HasBlockOut;
        thenExits = then_->CanExit();
        // Only a block can offer a sole statement; any other command keeps the null and runs
        // through its own routine.
        if (const auto* block = dynamic_cast<const tNoxScriptBlockCommand*>(then_.get()))
            thenSole_ = block->SolePlainStatement();
    }
    if (else_ != nullptr) {
        else_->Check(state, ignored, force);
        ElseBlockOut = else_->HasBlockOut;
        elseExits = else_->CanExit();
        if (const auto* block = dynamic_cast<const tNoxScriptBlockCommand*>(else_.get()))
            elseSole_ = block->SolePlainStatement();
    }
    BranchCanExit = thenExits || elseExits;

    // Evaluate raises the run-time error for this when the statement is actually run.
    if (condition_ == nullptr) return true;
    tNoxScriptItem* result = nullptr;
    condition_->Check(state, result, force);
    tNoxScriptBoolean* boolean = NoxScriptFixedCondition(*condition_, result);
    if (boolean == nullptr) return true;
    conditionResult_ = boolean;
    special_ = true;
    direct_ = NoxScriptBooleanByte(*boolean, ConditionAddress, ConditionHolder);
    // The run routine looks at test_ only in its direct variants, so there is no use in aiming it
    // otherwise.
    if (direct_) test_.Aim(*condition_);
    size_t index = (direct_ ? 64u : 0u) | (then_ != nullptr ? 32u : 0u) | (else_ != nullptr ? 16u : 0u);
    // Bits of an absent branch stay 0. A direct condition, a THEN that can exit and an ELSE with
    // BlockOut give 64 + 32 + 16 + 8 + 1 = 121.
    if (then_ != nullptr) index |= (thenExits ? 8u : 0u) | (ThenBlockOut ? 4u : 0u);
    if (else_ != nullptr) index |= (elseExits ? 2u : 0u) | (ElseBlockOut ? 1u : 0u);
    SetEvaluator(kIfRoutines[index], this);
    return true;
}

// The generic path finds out on each run what the specialised routines take from the check: the
// kind of the condition's result, which branches exist and whether there is an exit to pass on.
tNoxScriptItem* tNoxScriptIfCommand::Evaluate(tNoxScriptState& state) {
    if (condition_ == nullptr) RaiseRuntimeError(secIncompatibleTypes, this);
    const bool truth = ReadTruth(condition_->Eval(state), *condition_);
    tNoxScriptCommand* branch = truth ? then_.get() : else_.get();
    if (branch == nullptr) return nullptr;
    tNoxScriptItem* result = branch->Eval(state);
    CallBlockOut(state, branch);
    return PassExit(result);
}

// ---- tNoxScriptMyCASECommand -------------------------------------------------------

tNoxScriptMyCASECommand::tNoxScriptMyCASECommand() = default;

tNoxScriptMyCASECommand::~tNoxScriptMyCASECommand() {
    // The conditions borrow the selector value: they go first.
    cases_.clear();
    selectorAssign_.reset();
}

void tNoxScriptMyCASECommand::SetSelector(tNoxScriptState& state, std::unique_ptr<tNoxScriptItem> selector,
                                          tNoxScriptItem* resultItem) {
    // Taken before the call, since the order in which arguments are evaluated is not fixed and a
    // moved pointer would give null.
    tNoxScriptItem* raw = selector.get();
    ReplaceSelector(state, raw, std::move(selector), resultItem);
}

void tNoxScriptMyCASECommand::SetBorrowedSelector(tNoxScriptState& state, tNoxScriptItem* selector,
                                                  tNoxScriptItem* resultItem) {
    // No owner is passed, so the caller has to keep the selector alive for as long as this command
    // uses it.
    ReplaceSelector(state, selector, nullptr, resultItem);
}

// Sets up selectorValue_, the item the cases compare against. A variable serves directly; any
// other selector gets a temporary that is refilled on each run. Since this drops all cases, the
// selector has to be set before the first AddCase.
void tNoxScriptMyCASECommand::ReplaceSelector(tNoxScriptState& state, tNoxScriptItem* selector,
                                              std::unique_ptr<tNoxScriptItem> owned,
                                              tNoxScriptItem* resultItem) {
    Checked = false;
    // Everything that borrowed the old selector value goes with it.
    cases_.clear();
    // The buckets hold plain pointers to the entries just freed.
    buckets_ = {};
    selectorAssign_.reset();
    temporary_.reset();
    selectorValue_ = nullptr;
    selectorNumber_ = nullptr;
    ownedSelector_ = std::move(owned);
    selector_ = selector;
    SelectorIsVariable = false;
    lastHashed_ = -1;
    HashOpen = true;
    if (selector == nullptr) return;

    if (auto* variable = dynamic_cast<tNoxScriptVariable*>(selector)) {
        SelectorIsVariable = true;
        selectorValue_ = variable;
    } else {
        std::unique_ptr<tNoxScriptVariable> temporary;
        // The temporary takes the kind of the checked result where a value class for it exists.
        // Otherwise a variant receives the copy.
        tNoxScriptValueClass valueClass = nullptr;
        if (IsValueItem(resultItem)) valueClass = state.GetValueClass(resultItem->ValueKind, 0, false);
        if (valueClass != nullptr) temporary = valueClass(selector);
        if (temporary != nullptr) {
            // Takes the result's representation, so that comparisons can bind to it.
            temporary->Assign(*resultItem);
            if (const tNoxScriptVariable* result = AsVariable(*resultItem);
                result != nullptr && result->HasStaticType())
                temporary->SetStaticType(true);
        } else {
            temporary = std::make_unique<tNoxScriptMegaVariant>();
            temporary->PlaceAt(selector);
        }
        selectorValue_ = temporary.get();
        temporary_ = std::move(temporary);
    }
    // Stays null for a selector value that is no number, such as a variant. Evaluate then skips
    // the hash and tests all cases in order.
    selectorNumber_ = dynamic_cast<tNoxScriptNumber*>(selectorValue_);
}

void tNoxScriptMyCASECommand::SetElseScript(std::unique_ptr<tNoxScriptCommand> block) {
    Checked = false;
    else_ = std::move(block);
}

void tNoxScriptMyCASECommand::AddCase(std::unique_ptr<tNoxScriptItem> condition,
                                      std::unique_ptr<tNoxScriptCommand> block) {
    Checked = false;
    // Each entry has its own allocation, so the pointers in the buckets stay valid when cases_
    // grows.
    auto entry = std::make_unique<tCaseEntry>();
    entry->Condition = std::move(condition);
    entry->Block = std::move(block);
    const auto index = static_cast<int32_t>(cases_.size());
    cases_.push_back(std::move(entry));
    if (HashOpen) TryHash(*cases_.back(), index);
}

// The hash holds the leading run of cases of the form "selector = integer
// constant"; the first case of another form closes it for good.
void tNoxScriptMyCASECommand::TryHash(tCaseEntry& entry, int32_t index) {
    const auto* equal = dynamic_cast<const tNoxScriptOpEQUAL*>(entry.Condition.get());
    const tNoxScriptNumber* key = nullptr;
    // The left operand must be the selector value itself, the same object; only then can a lookup
    // by value replace the comparison.
    if (equal != nullptr && selectorValue_ != nullptr && equal->OperandCount() == 2 &&
        equal->GetOperand(0) == selectorValue_)
        key = dynamic_cast<const tNoxScriptNumber*>(equal->GetOperand(1));
    // Closing for good keeps the order of the cases. With "= 1", "> 5", "= 7" only the first is
    // hashed, so a selector of 7 still meets "> 5" before "= 7".
    if (key == nullptr || !key->IsConstant() || !key->IsInteger() || key->NeedsEvaluation()) {
        HashOpen = false;
        return;
    }
    entry.Key = key->GetInt64();
    lastHashed_ = index;
    tBucket& bucket = buckets_[static_cast<size_t>(BucketOf(entry.Key))];
    // Entries are appended at the tail, so of two cases with the same key the earlier one is found
    // first.
    if (bucket.Head == nullptr)
        bucket.Head = &entry;
    else
        bucket.Tail->NextInBucket = &entry;
    bucket.Tail = &entry;
}

bool tNoxScriptMyCASECommand::CanExit() const {
    if (else_ != nullptr && else_->CanExit()) return true;
    for (const std::unique_ptr<tCaseEntry>& entry : cases_)
        if (entry->Block != nullptr && entry->Block->CanExit()) return true;
    return false;
}

void tNoxScriptMyCASECommand::Reset() {
    tNoxScriptCommand::Reset();
    cases_.clear();
    buckets_ = {};
    // The assignment borrows both the temporary and the selector, so it goes before them.
    selectorAssign_.reset();
    temporary_.reset();
    ownedSelector_.reset();
    selector_ = nullptr;
    selectorValue_ = nullptr;
    selectorNumber_ = nullptr;
    else_.reset();
    lastHashed_ = -1;
    SelectorIsVariable = false;
    ElseBlockOut = false;
    HashOpen = true;
}

bool tNoxScriptMyCASECommand::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    resultItem = nullptr;
    if (Checked && !force) return true;
    tNoxScriptCommand::Check(state, resultItem, force);
    Checked = true;
    HasBlockOut = false;
    selectorAssign_.reset();
    tNoxScriptItem* ignored = nullptr;
    if (selector_ != nullptr) {
        if (SelectorIsVariable) {
            selector_->Check(state, ignored, force);
        } else {
            // Builds the assignment "selector value = selector" with target and source both
            // borrowed. Evaluate runs it once at the start of each run, which fills the temporary
            // before a case reads it.
            auto assign = MakeItemAt<tNoxScriptOpLET>(selector_);
            assign->AddBorrowedOperand(selectorValue_);
            assign->AddBorrowedOperand(selector_);
            assign->Check(state, ignored, force);
            selectorAssign_ = std::move(assign);
        }
    }
    ElseBlockOut = false;
    if (else_ != nullptr) {
        else_->Check(state, ignored, force);
        ElseBlockOut = else_->HasBlockOut;
    }
    for (const std::unique_ptr<tCaseEntry>& entry : cases_) {
        // The result is ignored, because the kind of a condition is tested by ReadTruth on each
        // run.
        if (entry->Condition != nullptr) entry->Condition->Check(state, ignored, force);
        entry->BlockOut = entry->CanExit = false;
        if (entry->Block != nullptr) {
            entry->Block->Check(state, ignored, force);
            entry->BlockOut = entry->Block->HasBlockOut;
            entry->CanExit = entry->Block->CanExit();
        }
    }
    return true;
}

// Runs the chosen block and lets only exit signals through. A case without a block matches and
// does nothing. The target of a signal is not examined here but left to the caller.
tNoxScriptItem* tNoxScriptMyCASECommand::RunBlock(tNoxScriptState& state, tNoxScriptCommand* block,
                                                  bool blockOut) {
    if (block == nullptr) return nullptr;
    tNoxScriptItem* result = block->EvalCode(block->EvalData, state);
    if (blockOut) block->BlockOut(state);
    return IsExitSignal(result) ? result : nullptr;
}

tNoxScriptItem* tNoxScriptMyCASECommand::Evaluate(tNoxScriptState& state) {
    // Once per run: the cases compare against this copy.
    if (selectorAssign_ != nullptr) selectorAssign_->Eval(state);
    size_t start = 0;
    // Asked on each run, since a number may hold an integer now and a float later. For a float the
    // search starts at case 0, so the hashed conditions are evaluated one by one as well.
    if (selectorNumber_ != nullptr && selectorNumber_->IsInteger()) {
        const int64_t value = selectorNumber_->GetInt64();
        for (const tCaseEntry* entry = buckets_[static_cast<size_t>(BucketOf(value))].Head; entry != nullptr;
             entry = entry->NextInBucket)
            if (entry->Key == value) return RunBlock(state, entry->Block.get(), entry->BlockOut);
        // Every hashed case has been answered by the lookup.
        start = static_cast<size_t>(lastHashed_ + 1);
    }
    for (size_t index = start; index < cases_.size(); ++index) {
        const tCaseEntry& entry = *cases_[index];
        if (entry.Condition == nullptr) continue;
        // The first true condition ends the search, and the conditions after it are not run.
        if (ReadTruth(entry.Condition->Eval(state), *entry.Condition))
            return RunBlock(state, entry.Block.get(), entry.BlockOut);
    }
    return RunBlock(state, else_.get(), ElseBlockOut);
}

} // namespace velmoran
