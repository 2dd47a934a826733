/*
 * Runs counting loops and condition loops. At check time, Check studies the operands and installs
 * a routine that leaves out work they prove needless; where the proof fails, Evaluate does the
 * same job with run-time type tests. The typed routines hold raw pointers into the operands'
 * storage and the body's statements, so the setters clear Checked and Check has to run again
 * before the changed statement does. In both loops an exit signal from the body ends the run and
 * is returned to the caller, after EndLoop has released what the loop's parts declared.
 */
#include "script/statements/NoxScriptLoops.h"

#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptFunction.h"
#include "script/ops/NoxScriptOp.h"
#include "script/statements/NoxScriptConditions.h"
#include "script/values/NoxScriptBoolean.h"
#include "script/values/NoxScriptMegaNumber.h"
#include "script/values/NoxScriptNumber.h"
#include "script/values/NoxScriptVariant.h"

#include <array>
#include <cstdint>
#include <new>

namespace velmoran {

namespace {

// The routine Check settled on for a FOR. The generic one needs no proof; the integer ones need an
// integer counter, from, to and step of fixed type; the typed ones also need the counter's storage
// address. The exit-aware pair looks at the body's result after a pass, while the others may
// ignore it.
enum : int32_t {
    kGenericRoutine = 0,
    kCountOnlyRoutine = 1,
    kIntegerRoutine = 2,
    kExitAwareIntegerRoutine = 3,
    kInlineTypedRoutine = 4,
    kExitAwareTypedRoutine = 5,
};

// What a FOR value's check proves: it yields a number of fixed type that
// holds an integer. A call node delivers its value in its own result item.
bool IsFixedIntegerResult(const tNoxScriptItem& item, const tNoxScriptItem* checkResult) {
    if (const tNoxScriptFunction* function = AsFunction(&item)) checkResult = function->ResultItem();
    // A null check result fails this cast too, so a value whose type is unknown counts as not
    // proven and the FOR stays generic.
    const auto* number = dynamic_cast<const tNoxScriptNumber*>(checkResult);
    return number != nullptr && number->HasStaticType() && number->IsInteger();
}

// A value of the generic routine: a number, or a variant holding one; 13 at
// the expression otherwise.
const tNoxScriptNumber& RequireNumber(const tNoxScriptItem* result, const tNoxScriptItem& at) {
    // A null result passes through as a null value and ends in the same error as a wrong type. The
    // reference returned points into the expression's own result, so the caller must copy what it
    // needs before anything else is evaluated.
    const tNoxScriptVariable* value = result != nullptr ? ScalarAssignmentSource(*result) : nullptr;
    const auto* number = dynamic_cast<const tNoxScriptNumber*>(value);
    if (number == nullptr) RaiseRuntimeError(secIncorrectParameterType, &at);
    return *number;
}

// A value the check proved to be an integer number.
int64_t ProvenInteger(tNoxScriptState& state, tNoxScriptItem& item) {
    tNoxScriptItem* result = item.Eval(state);
    // The static_cast below relies on this test. The check proved the type, but the result pointer
    // and its kind are still looked at on each run.
    if (result == nullptr || result->ValueKind != vkNumber)
        RaiseRuntimeError(secIncorrectParameterType, &item);
    return static_cast<const tNoxScriptNumber*>(result)->GetInt64();
}

// The exit signal a body produced, or null.
inline tNoxScriptItem* ExitOf(tNoxScriptItem* result) { return IsExitSignal(result) ? result : nullptr; }

} // namespace

// ---- tNoxScriptForCommand ----------------------------------------------------------

tNoxScriptForCommand::tNoxScriptForCommand() = default;
tNoxScriptForCommand::~tNoxScriptForCommand() = default;

// Clearing Checked, here and in the other setters, makes the next Check go through in full even
// without force. A routine chosen for the old counter may write through an address that no longer
// belongs to it.
void tNoxScriptForCommand::SetVariable(std::unique_ptr<tNoxScriptVariable> counter) {
    Checked = false;
    counter_ = std::move(counter);
}
void tNoxScriptForCommand::SetFromValue(std::unique_ptr<tNoxScriptItem> value) {
    Checked = false;
    from_ = std::move(value);
}
void tNoxScriptForCommand::SetToValue(std::unique_ptr<tNoxScriptItem> value) {
    Checked = false;
    to_ = std::move(value);
}
void tNoxScriptForCommand::SetStepValue(std::unique_ptr<tNoxScriptItem> value) {
    Checked = false;
    step_ = std::move(value);
}
void tNoxScriptForCommand::SetBody(std::unique_ptr<tNoxScriptCommand> body) {
    Checked = false;
    // These pointers are borrowed from the old body, so they go before it is freed.
    bodyStatements_.clear();
    body_ = std::move(body);
}

bool tNoxScriptForCommand::CanExit() const { return body_ != nullptr && body_->CanExit(); }

void tNoxScriptForCommand::Reset() {
    tNoxScriptCommand::Reset();
    // Drops the installed routine along with the operands: the integer routines use counter_,
    // from_, to_ and step_ without null tests.
    ResetEvaluator();
    counter_.reset();
    from_.reset();
    to_.reset();
    step_.reset();
    body_.reset();
    bodyStatements_.clear();
    CounterAddress = nullptr;
    // The holder points at this object's own field, so reading through it gives null until Check
    // finds real storage.
    CounterHolder = &CounterAddress;
    BodyCanExit = false;
    BodyBlockOut = false;
    routineKind_ = kGenericRoutine;
}

// Works by narrowing. It starts from the generic routine, installs an integer routine once the
// operands are proven, then replaces that with a typed one if the counter's memory can be written
// directly. An early return keeps the best routine found so far and still answers true, since a
// failed proof is not an error.
bool tNoxScriptForCommand::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    resultItem = nullptr;
    if (Checked && !force) return true;
    tNoxScriptCommand::Check(state, resultItem, force);
    // Set before the parts are checked, so an unforced Check that comes back to this statement
    // meanwhile returns at once.
    Checked = true;
    // The loop releases its body itself in EndLoop, so it reports nothing for an enclosing
    // statement to release.
    HasBlockOut = false;
    BodyBlockOut = false;
    ResetEvaluator();
    routineKind_ = kGenericRoutine;
    bodyStatements_.clear();
    CounterAddress = nullptr;
    CounterHolder = &CounterAddress;

    tNoxScriptItem* ignored = nullptr;
    if (body_ != nullptr) {
        body_->Check(state, ignored, force);
        BodyBlockOut = body_->HasBlockOut;
    }
    // Asked after the body's own check; the choice between exit-aware and plain routines below
    // rests on it.
    BodyCanExit = CanExit();
    if (counter_ != nullptr) counter_->Check(state, ignored, force);
    std::array<tNoxScriptItem*, 3> results{};
    std::array<tNoxScriptItem*, 3> values{from_.get(), to_.get(), step_.get()};
    for (size_t index = 0; index < values.size(); ++index)
        if (values[index] != nullptr) values[index]->Check(state, results[index], force);

    const auto* counter = dynamic_cast<const tNoxScriptNumber*>(counter_.get());
    if (counter == nullptr || !counter->HasStaticType() || !counter->IsInteger()) return true;
    // A missing value fails the proof as well, so a FOR without a step runs in Evaluate, which
    // supplies the step of 1. The integer routines can therefore read step_ without a null test.
    for (size_t index = 0; index < values.size(); ++index)
        if (values[index] == nullptr || !IsFixedIntegerResult(*values[index], results[index])) return true;

    const auto* block = dynamic_cast<const tNoxScriptBlockCommand*>(body_.get());
    const bool emptyBody = body_ == nullptr || (block != nullptr && block->ChildCount() == 0);
    if (emptyBody) {
        routineKind_ = kCountOnlyRoutine;
        SetEvaluator<&tNoxScriptForCommand::RunCountOnly>(this);
    } else if (BodyCanExit) {
        routineKind_ = kExitAwareIntegerRoutine;
        SetEvaluator<&tNoxScriptForCommand::RunInteger<true>>(this);
    } else {
        routineKind_ = kIntegerRoutine;
        SetEvaluator<&tNoxScriptForCommand::RunInteger<false>>(this);
    }

    tNoxScriptStorage storage;
    // From here on, a return leaves the integer routine installed above, which writes the counter
    // through SetInt64 and needs no address.
    if (!IsPlainVariable(*counter) || !counter->GetStorage(storage)) return true;
    const int32_t storageIndex = NoxScriptIntegerStorageIndex(storage.TypeCode, storage.Width);
    // A negative index means the storage has no matching entry in the tables below, whose order
    // must stay in step with NoxScriptIntegerStorageIndex.
    if (storageIndex < 0) return true;
    const bool inline_ = !BodyCanExit && block != nullptr && block->ChildCount() > 0;
    // A body that cannot exit needs a block with statements to be run inline. An empty body thus
    // keeps the count-only routine, and a single statement that is not a block keeps the plain
    // integer one.
    if (!BodyCanExit && !inline_) return true;
    CounterAddress = storage.Address;
    // With a holder, the address is read afresh on each run, so storage that moved between runs is
    // still found. Without one, the holder is aimed at the address just stored.
    CounterHolder = storage.Holder != nullptr ? storage.Holder : &CounterAddress;
    using tRoutine = tNoxScriptEvalRoutine;
    // By NoxScriptIntegerStorageIndex: signed 1, 2, 4, 8 bytes, unsigned 1, 2, 4.
    static const std::array<tRoutine, 7> kInline = {
        EvalRoutine<&tNoxScriptForCommand::RunInlineTyped<int8_t>, tNoxScriptForCommand>(),
        EvalRoutine<&tNoxScriptForCommand::RunInlineTyped<int16_t>, tNoxScriptForCommand>(),
        EvalRoutine<&tNoxScriptForCommand::RunInlineTyped<int32_t>, tNoxScriptForCommand>(),
        EvalRoutine<&tNoxScriptForCommand::RunInlineTyped<int64_t>, tNoxScriptForCommand>(),
        EvalRoutine<&tNoxScriptForCommand::RunInlineTyped<uint8_t>, tNoxScriptForCommand>(),
        EvalRoutine<&tNoxScriptForCommand::RunInlineTyped<uint16_t>, tNoxScriptForCommand>(),
        EvalRoutine<&tNoxScriptForCommand::RunInlineTyped<uint32_t>, tNoxScriptForCommand>(),
    };
    static const std::array<tRoutine, 7> kExitAware = {
        EvalRoutine<&tNoxScriptForCommand::RunExitAwareTyped<int8_t>, tNoxScriptForCommand>(),
        EvalRoutine<&tNoxScriptForCommand::RunExitAwareTyped<int16_t>, tNoxScriptForCommand>(),
        EvalRoutine<&tNoxScriptForCommand::RunExitAwareTyped<int32_t>, tNoxScriptForCommand>(),
        EvalRoutine<&tNoxScriptForCommand::RunExitAwareTyped<int64_t>, tNoxScriptForCommand>(),
        EvalRoutine<&tNoxScriptForCommand::RunExitAwareTyped<uint8_t>, tNoxScriptForCommand>(),
        EvalRoutine<&tNoxScriptForCommand::RunExitAwareTyped<uint16_t>, tNoxScriptForCommand>(),
        EvalRoutine<&tNoxScriptForCommand::RunExitAwareTyped<uint32_t>, tNoxScriptForCommand>(),
    };
    if (BodyCanExit) {
        routineKind_ = kExitAwareTypedRoutine;
        SetEvaluator(kExitAware[static_cast<size_t>(storageIndex)], this);
    } else {
        routineKind_ = kInlineTypedRoutine;
        bodyStatements_.reserve(static_cast<size_t>(block->ChildCount()));
        // The statements stay owned by the block; the list lets a pass call them directly, without
        // going through the block's Eval.
        for (int32_t index = 0; index < block->ChildCount(); ++index)
            bodyStatements_.push_back(block->Child(index));
        SetEvaluator(kInline[static_cast<size_t>(storageIndex)], this);
    }
    return true;
}

void tNoxScriptForCommand::ReadIntegerBounds(tNoxScriptState& state, int64_t& from, int64_t& to,
                                             int64_t& step) {
    // The order from, to, step matches Evaluate, so side effects in these expressions happen in
    // the same order whichever routine runs. Each value is copied out before the next expression
    // is evaluated.
    from = ProvenInteger(state, *from_);
    to = ProvenInteger(state, *to_);
    step = ProvenInteger(state, *step_);
}

tNoxScriptItem* tNoxScriptForCommand::EndLoop(tNoxScriptState& state, tNoxScriptItem* result) {
    // BodyBlockOut is set from a body that exists, hence no null test. The release comes once
    // after the last pass, not after each one, and also when there was no pass at all.
    if (BodyBlockOut) body_->BlockOut(state);
    return result;
}

// Every integer routine counts here: Store writes a value to the counter,
// Pass runs the body once and answers the exit signal that ends the loop.
template <typename Store, typename Pass>
tNoxScriptItem* tNoxScriptForCommand::CountIntegers(tNoxScriptState& state, int64_t from, int64_t to,
                                                    int64_t step, Store store, Pass pass) {
    // The count lives in this 64-bit local and is not read back from the counter. A body that
    // assigns to the counter does not change the number of passes, and a narrow counter cannot
    // wrap into an endless loop: with an int8_t counter and to = 127, value reaches 128 and the
    // loop ends, while the counter holds -128.
    int64_t value = from;
    // Written before the first test, so a loop that makes no pass still leaves from in the
    // counter.
    store(value);
    tNoxScriptItem* result = nullptr;
    if (step < 0) {
        while (value >= to) {
            // Leaving here skips the step, so after an exit the counter keeps the value of the
            // pass that was interrupted.
            if ((result = pass()) != nullptr) break;
            int64_t next;
            const bool overflow = __builtin_add_overflow(value, step, &next);
            store(next);
            // Past the bottom of the range there is no next value.
            if (overflow) break;
            value = next;
        }
    } else {
        // From 1 to 6 by 2 makes passes at 1, 3 and 5 and leaves 7 in the counter. A step of 0
        // also lands here and repeats until the body exits, or makes no pass when from is above
        // to.
        while (value <= to) {
            if ((result = pass()) != nullptr) break;
            int64_t next;
            const bool overflow = __builtin_add_overflow(value, step, &next);
            store(next);
            // With to at the largest int64_t, value <= to would hold for good. The wrapped next
            // value is stored, but the loop ends here instead of going on from it.
            if (overflow) break;
            value = next;
        }
    }
    return EndLoop(state, result);
}

// ExitAware is fixed at compile time from BodyCanExit. When the body cannot exit, its result is
// dropped without a look.
template <bool ExitAware>
tNoxScriptItem* tNoxScriptForCommand::RunInteger(tNoxScriptState& state) {
    int64_t from, to, step;
    ReadIntegerBounds(state, from, to, step);
    auto& counter = static_cast<tNoxScriptNumber&>(*counter_);
    tNoxScriptCommand& body = *body_;
    return CountIntegers(
        state, from, to, step, [&counter](int64_t value) { counter.SetInt64(value); },
        [&body, &state]() -> tNoxScriptItem* {
            tNoxScriptItem* result = body.Eval(state);
            if constexpr (ExitAware)
                return ExitOf(result);
            else
                return nullptr;
        });
}

// With nothing to run, the counter's final value is computed instead of counted. It must match
// what CountIntegers would leave, including the case of no pass, where the counter holds from.
tNoxScriptItem* tNoxScriptForCommand::RunCountOnly(tNoxScriptState& state) {
    int64_t from, to, step;
    ReadIntegerBounds(state, from, to, step);
    auto& counter = static_cast<tNoxScriptNumber&>(*counter_);
    counter.SetInt64(from);
    if (step < 0 ? from < to : from > to) return EndLoop(state, nullptr);
    // This must come before the division below, as a step of 0 gives a stride of 0. If from is
    // above to, the test above has already returned.
    if (step == 0) {
        // Nothing can leave this loop; it spins as the script asks, touching
        // the counter so that the spin stays observable.
        volatile int64_t spin = from;
        for (;;) counter.SetInt64(spin);
    }
    // The passes and the value after them, in wrapping 64-bit arithmetic:
    // the last pass's value plus the step, as the counting loop leaves it.
    const uint64_t span = step > 0 ? static_cast<uint64_t>(to) - static_cast<uint64_t>(from)
                                   : static_cast<uint64_t>(from) - static_cast<uint64_t>(to);
    // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive
    // counterpart does not fit in the signed type.
    const uint64_t stride = step > 0 ? static_cast<uint64_t>(step) : 0 - static_cast<uint64_t>(step);
    // From 10 down to 1 by -4: span 9, stride 4, passes 9 / 4 + 1 = 3, and the counter ends at 10
    // - 12 = -2, as after passes at 10, 6 and 2. For the full 64-bit range by 1 the sum wraps to
    // 0, which still gives the right final value modulo 2^64.
    const uint64_t passes = span / stride + 1;
    counter.SetInt64(
        static_cast<int64_t>(static_cast<uint64_t>(from) + passes * static_cast<uint64_t>(step)));
    return EndLoop(state, nullptr);
}

template <typename T>
tNoxScriptItem* tNoxScriptForCommand::RunInlineTyped(tNoxScriptState& state) {
    int64_t from, to, step;
    ReadIntegerBounds(state, from, to, step);
    // Fetched after the bounds have been evaluated and then kept for the whole loop, so a pass
    // costs one plain store of width T.
    T* slot = static_cast<T*>(*CounterHolder);
    tNoxScriptCommand* const* first = bodyStatements_.data();
    tNoxScriptCommand* const* last = first + bodyStatements_.size();
    return CountIntegers(
        state, from, to, step, [slot](int64_t value) { *slot = static_cast<T>(value); },
        [first, last, &state]() -> tNoxScriptItem* {
            // Ignoring the statements' results is allowed because Check picks this routine for
            // bodies that cannot exit.
            for (tNoxScriptCommand* const* statement = first; statement != last; ++statement)
                (*statement)->EvalCode((*statement)->EvalData, state);
            return nullptr;
        });
}

template <typename T>
tNoxScriptItem* tNoxScriptForCommand::RunExitAwareTyped(tNoxScriptState& state) {
    int64_t from, to, step;
    ReadIntegerBounds(state, from, to, step);
    T* slot = static_cast<T*>(*CounterHolder);
    // The body is run through its own Eval, not statement by statement, because its result has to
    // be tested for an exit signal.
    tNoxScriptCommand& body = *body_;
    return CountIntegers(
        state, from, to, step, [slot](int64_t value) { *slot = static_cast<T>(value); },
        [&body, &state]() { return ExitOf(body.Eval(state)); });
}

tNoxScriptItem* tNoxScriptForCommand::Evaluate(tNoxScriptState& state) {
    // The step may be missing, but these three may not. The body may be missing too; the pass
    // below then does nothing.
    if (counter_ == nullptr || from_ == nullptr || to_ == nullptr)
        RaiseRuntimeError(secIncorrectParameterType, this);
    // A variant counter counts in the number it holds, or in a new generic
    // number when it holds none.
    tNoxScriptNumber* counter = dynamic_cast<tNoxScriptNumber*>(counter_.get());
    if (counter == nullptr) {
        auto* variant = dynamic_cast<tNoxScriptVariant*>(counter_.get());
        if (variant == nullptr) RaiseRuntimeError(secIncorrectParameterType, counter_.get());
        counter = dynamic_cast<tNoxScriptNumber*>(variant->GetValue());
        if (counter == nullptr) {
            variant->SetValue(std::make_unique<tNoxScriptMegaNumber>());
            counter = dynamic_cast<tNoxScriptNumber*>(variant->GetValue());
            if (counter == nullptr) RaiseRuntimeError(secIncorrectParameterType, counter_.get());
        }
    }
    // Each value is read before the next one runs: two calls of one routine
    // share its result.
    const tNoxScriptNumber& fromNumber = RequireNumber(from_->Eval(state), *from_);
    // Both readings are copied now, since whether integers or floats are counted is decided
    // further down.
    const int64_t fromInt = fromNumber.GetInt64();
    const long double fromFloat = fromNumber.GetFloat();
    const tNoxScriptNumber& toNumber = RequireNumber(to_->Eval(state), *to_);
    const int64_t toInt = toNumber.GetInt64();
    const long double toFloat = toNumber.GetFloat();
    bool stepInteger = true;
    int64_t stepInt = 1;
    long double stepFloat = 1;
    if (step_ != nullptr) {
        const tNoxScriptNumber& stepNumber = RequireNumber(step_->Eval(state), *step_);
        stepInteger = stepNumber.IsInteger();
        stepInt = stepNumber.GetInt64();
        stepFloat = stepNumber.GetFloat();
    }

    tNoxScriptCommand* body = body_.get();
    // Asked on each run instead of taken from Check, and when false the body's result is not
    // inspected.
    const bool bodyCanExit = body != nullptr && body->CanExit();
    auto pass = [body, bodyCanExit, &state]() -> tNoxScriptItem* {
        if (body == nullptr) return nullptr;
        tNoxScriptItem* result = body->Eval(state);
        return bodyCanExit ? ExitOf(result) : nullptr;
    };
    if (counter->IsInteger()) {
        // Only the step is refused for not being an integer; from and to are used as GetInt64
        // gives them.
        if (!stepInteger) RaiseRuntimeError(secIncompatibleTypes, step_.get());
        return CountIntegers(
            state, fromInt, toInt, stepInt, [counter](int64_t value) { counter->SetInt64(value); }, pass);
    }

    // Float counting works on doubles, whatever the counter's format.
    double value = static_cast<double>(fromFloat);
    const double end = static_cast<double>(toFloat);
    const double step = static_cast<double>(stepFloat);
    counter->SetFloat(value);
    tNoxScriptItem* result = nullptr;
    const bool down = step < 0.0;
    // The value is built up by repeated addition, so rounding can cost a pass: from 0 to 0.3 by
    // 0.1 runs at 0, 0.1 and 0.2, then reaches 0.30000000000000004 and stops. A step of 0 counts
    // upwards and repeats until the body exits.
    while (down ? value >= end : value <= end) {
        if ((result = pass()) != nullptr) break;
        value += step;
        counter->SetFloat(value);
    }
    return EndLoop(state, result);
}

// ---- tNoxScriptLoopCommand ---------------------------------------------------------

tNoxScriptLoopCommand::tNoxScriptLoopCommand() = default;
tNoxScriptLoopCommand::~tNoxScriptLoopCommand() = default;

void tNoxScriptLoopCommand::SetInit(std::unique_ptr<tNoxScriptItem> item) {
    Checked = false;
    init_ = std::move(item);
}
void tNoxScriptLoopCommand::SetCondition(std::unique_ptr<tNoxScriptItem> condition) {
    Checked = false;
    condition_ = std::move(condition);
}
void tNoxScriptLoopCommand::SetBody(std::unique_ptr<tNoxScriptCommand> body) {
    Checked = false;
    body_ = std::move(body);
}

bool tNoxScriptLoopCommand::CanExit() const { return body_ != nullptr && body_->CanExit(); }

void tNoxScriptLoopCommand::Reset() {
    tNoxScriptCommand::Reset();
    ResetEvaluator();
    init_.reset();
    condition_.reset();
    body_.reset();
    bodyStatements_.clear();
    ConditionAtBottom = false;
    Until = false;
    ConditionAddress = nullptr;
    ConditionHolder = &ConditionAddress;
    typed_ = false;
    test_.Clear();
}

// Installs RunTyped when the condition promises a boolean whose byte can be read in place;
// otherwise, or with no condition at all, Evaluate runs the loop. The parts are checked in either
// case.
bool tNoxScriptLoopCommand::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    resultItem = nullptr;
    if (Checked && !force) return true;
    tNoxScriptCommand::Check(state, resultItem, force);
    Checked = true;
    HasBlockOut = false;
    ResetEvaluator();
    typed_ = false;
    test_.Clear();
    bodyStatements_.clear();
    ConditionAddress = nullptr;
    ConditionHolder = &ConditionAddress;
    tNoxScriptItem* ignored = nullptr;
    tNoxScriptItem* conditionResult = nullptr;
    if (init_ != nullptr) init_->Check(state, ignored, force);
    if (condition_ != nullptr) condition_->Check(state, conditionResult, force);
    // The body's check is what tells its block whom to call on leaving.
    if (body_ != nullptr) body_->Check(state, ignored, force);

    if (condition_ == nullptr) return true;
    const tNoxScriptBoolean* boolean = NoxScriptFixedCondition(*condition_, conditionResult);
    if (boolean == nullptr || !NoxScriptBooleanByte(*boolean, ConditionAddress, ConditionHolder)) return true;
    typed_ = true;
    // Leaves the test's Routine null unless the condition is an integer comparison; RunTyped then
    // evaluates the condition and reads its byte.
    test_.Aim(*condition_);
    const auto* block = dynamic_cast<const tNoxScriptBlockCommand*>(body_.get());
    // A body that can exit is kept out of the inline form, which does not look at the statements'
    // results.
    const bool inline_ = !CanExit() && block != nullptr && block->ChildCount() > 0;
    if (inline_) {
        bodyStatements_.reserve(static_cast<size_t>(block->ChildCount()));
        for (int32_t index = 0; index < block->ChildCount(); ++index)
            bodyStatements_.push_back(block->Child(index));
    }
    if (ConditionAtBottom)
        SetEvaluator(
            inline_ ? EvalRoutine<&tNoxScriptLoopCommand::RunTyped<true, true>, tNoxScriptLoopCommand>()
                    : EvalRoutine<&tNoxScriptLoopCommand::RunTyped<true, false>, tNoxScriptLoopCommand>(),
            this);
    else
        SetEvaluator(
            inline_ ? EvalRoutine<&tNoxScriptLoopCommand::RunTyped<false, true>, tNoxScriptLoopCommand>()
                    : EvalRoutine<&tNoxScriptLoopCommand::RunTyped<false, false>, tNoxScriptLoopCommand>(),
            this);
    return true;
}

template <bool AtBottom, bool Inline>
tNoxScriptItem* tNoxScriptLoopCommand::RunTyped(tNoxScriptState& state) {
    if (init_ != nullptr) init_->Eval(state);
    tNoxScriptItem& condition = *condition_;
    const bool until = Until;
    // Works on a copy, so the choice between the two ways of testing stays the same throughout the
    // run.
    const tNoxScriptConditionTest direct = test_;
    const auto test = [this, &condition, &state, until, direct]() {
        // Comparing with until turns the condition into "go on": for UNTIL, a true condition gives
        // true != true, which is false, and the loop ends; for WHILE, a true condition carries on.
        if (direct.Routine != nullptr) return direct.Routine(direct.Data, state) != until;
        condition.EvalCode(condition.EvalData, state);
        // The holder is read after the evaluation on each test, so a byte that moved during it is
        // still found.
        return (*static_cast<const uint8_t*>(*ConditionHolder) != 0) != until;
    };
    tNoxScriptItem* result = nullptr;
    if constexpr (Inline) {
        tNoxScriptCommand* const* first = bodyStatements_.data();
        tNoxScriptCommand* const* last = first + bodyStatements_.size();
        // As the block would: memory that runs out fails the statement
        // that asked for it.
        const tNoxScriptCommand* running = nullptr;
        try {
            for (;;) {
                // With the test at the top the body may run zero times; with it at the bottom, at
                // least once.
                if (!AtBottom && !test()) break;
                for (tNoxScriptCommand* const* statement = first; statement != last; ++statement) {
                    running = *statement;
                    (*statement)->EvalCode((*statement)->EvalData, state);
                }
                // Cleared before a bottom test, so that a failed allocation there is not blamed on
                // the last statement.
                running = nullptr;
                if (AtBottom && !test()) break;
            }
        } catch (const std::bad_alloc&) {
            // Null means the condition was running, not a statement, so the exception travels on
            // unchanged.
            if (running == nullptr) throw;
            RaiseRuntimeError(secIncorrectValue, running);
        }
    } else {
        tNoxScriptCommand* body = body_.get();
        for (;;) {
            if (!AtBottom && !test()) break;
            if (body != nullptr) {
                result = ExitOf(body->Eval(state));
                if (result != nullptr) break;
            }
            if (AtBottom && !test()) break;
        }
    }
    EndLoop(state);
    return result;
}

void tNoxScriptLoopCommand::EndLoop(tNoxScriptState& state) {
    // However the loop ended, what it declared is released, as FOR does.
    const bool atTop = condition_ != nullptr && !ConditionAtBottom;
    // Release runs in the reverse of the order of evaluation. A bottom condition ran after the
    // body and is released before it; a top condition ran before the body and is released after
    // it; init, which ran first, comes last.
    const bool atBottom = condition_ != nullptr && ConditionAtBottom;
    if (atBottom) CallBlockOut(state, condition_.get());
    CallBlockOut(state, body_.get());
    if (atTop) CallBlockOut(state, condition_.get());
    CallBlockOut(state, init_.get());
}

// Answers whether the loop goes on, with Until already applied. The value's type is tested on each
// call, because no check has promised a boolean here.
bool tNoxScriptLoopCommand::TestCondition(tNoxScriptState& state) {
    tNoxScriptItem* result = condition_->Eval(state);
    const tNoxScriptVariable* value = result != nullptr ? ScalarAssignmentSource(*result) : nullptr;
    if (value == nullptr || value->ValueKind != vkBoolean) RaiseRuntimeError(secIncompatibleTypes, this);
    const bool truth = static_cast<const tNoxScriptBoolean*>(value)->GetValue() != 0;
    return truth != Until;
}

tNoxScriptItem* tNoxScriptLoopCommand::Evaluate(tNoxScriptState& state) {
    if (init_ != nullptr) init_->Eval(state);
    tNoxScriptItem* result = nullptr;
    const bool atTop = condition_ != nullptr && !ConditionAtBottom;
    const bool atBottom = condition_ != nullptr && ConditionAtBottom;
    // With no condition at either end, an exit signal from the body is the one normal way out of
    // this loop.
    for (;;) {
        if (atTop && !TestCondition(state)) break;
        if (body_ != nullptr) {
            result = ExitOf(body_->Eval(state));
            if (result != nullptr) break;
        }
        if (atBottom && !TestCondition(state)) break;
    }
    EndLoop(state);
    return result;
}

} // namespace velmoran
