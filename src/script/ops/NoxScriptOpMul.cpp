/*
 * Checks and evaluates multiplication, division, power and the range test of a SELECT CASE entry.
 * For "/" and "^" a check builds the result item and, where the operands allow it, installs a
 * specialised routine; Evaluate is the generic path, which tests the operand kinds at run time.
 * Both paths end in the same Floats function, so values and fault codes come out alike. Evaluate
 * writes into the item that the check stored in the node, so the check has to come first.
 */
#include "script/ops/NoxScriptOpMul.h"

#include "script/values/NoxScriptTypes.h"

#include <cmath>

namespace velmoran {

void ReadTwoNumbers(const tNoxScriptBinaryOp& node, tNoxScriptState& state, tNoxScriptNumberValue& left,
                    tNoxScriptNumberValue& right) {
    tNoxScriptOperandValue leftValue;
    tNoxScriptOperandValue rightValue;
    ReadOperandValues(node, state, leftValue, rightValue);
    // Both operands have run by now, so the side effects of the right one happen even if the left
    // one is no number.
    if (leftValue.Kind != vkNumber || rightValue.Kind != vkNumber)
        RaiseRuntimeError(secIncompatibleTypes, &node);
    left = leftValue.Number;
    right = rightValue.Number;
}

// ---- multiplication ------------------------------------------------------------------------

std::unique_ptr<tNoxScriptVariable> tNoxScriptMultiplyOperation::MakeResult(const tNoxScriptState& state,
                                                                            const tNoxScriptItem& node,
                                                                            const tNoxScriptItem* /*left*/,
                                                                            const tNoxScriptItem* /*right*/) {
    return NewOpResultValue(state, tcMegaNumber, node);
}

// The header declares this instantiation extern, so the template's code for "*" has to be emitted
// here.
template class tNoxScriptArithmeticOp<tNoxScriptMultiplyOperation>;

tNoxScriptItem* tNoxScriptOpMULTIPLY::Evaluate(tNoxScriptState& state) {
    tNoxScriptNumberValue left;
    tNoxScriptNumberValue right;
    ReadTwoNumbers(*this, state, left, right);
    ApplyNumbers<tNoxScriptMultiplyOperation>(*ResultItem(), left, right);
    return ResultItem();
}

// ---- division and power ----------------------------------------------------------------------

uint8_t tNoxScriptDivideOperation::Floats(long double a, long double b, long double& out) {
    // A NaN dividend passes through quietly, as IEEE has it.
    if (b == 0 && !std::isnan(a)) return a == 0 ? secInvalidArgument : secDivisionByZero;
    // Infinity over infinity has no value. The quotient below handles the rest: 5 over infinity
    // gives 0, and infinity over 5 stays infinite.
    if (std::isinf(a) && std::isinf(b)) return secInvalidArgument;
    out = a / b;
    return 0;
}

uint8_t tNoxScriptPowerOperation::Floats(long double base, long double exponent, long double& out) {
    // Tested before NaN and before a zero base, so anything to the power 0 is 1, those two
    // included.
    if (exponent == 0) {
        out = 1;
        return 0;
    }
    // The sum is NaN if either side is, so NaN passes on without a fault.
    if (std::isnan(base) || std::isnan(exponent)) {
        out = base + exponent;
        return 0;
    }
    if (base == 0) {
        if (exponent < 0) return secDivisionByZero;
        out = 0;
        return 0;
    }
    const long double magnitude = std::fabs(exponent);
    // The bound keeps the cast in range and the loop at 31 rounds at most. Infinity fails it, and
    // fractional or larger exponents go on to the logarithm.
    if (magnitude <= 2147483647.0L && exponent == std::trunc(exponent)) {
        // Repeated squaring keeps integral powers exact as long as they fit.
        auto count = static_cast<uint32_t>(magnitude);
        long double power = 1;
        long double square = base;
        // For 3 ^ 5, count 5 gives power 3 and square 9, count 2 only squares to 81, and count 1
        // gives 243. Leaving before the squaring avoids a last square that nobody needs.
        for (;;) {
            if ((count & 1) != 0) power *= square;
            count >>= 1;
            if (count == 0) break;
            square *= square;
        }
        if (exponent > 0) {
            out = power;
            return 0;
        }
        // A power that underflowed to zero is a division by zero too.
        if (power == 0) return secDivisionByZero;
        // 2 ^ -3 has computed 8 and gives 0.125; a power that overflowed to infinity gives 0.
        out = 1 / power;
        return 0;
    }
    // The logarithm needs a positive base, so a negative one is refused here even with a whole
    // exponent beyond the loop's bound.
    if (base < 0) return secInvalidArgument;
    // Uses base ^ e = 2 ^ (e * log2(base)): for 4 ^ 0.5, scaled is 0.5 * 2 = 1 and the outcome 2.
    const long double scaled = exponent * std::log2(base);
    // An infinite exponent on the base 1 multiplies infinity by zero.
    if (std::isnan(scaled)) return secInvalidArgument;
    out = std::exp2(scaled);
    return 0;
}

bool tNoxScriptFloatOp::CheckFloat(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force,
                                   tNoxScriptEvalRoutine (*select)(bool leftRuns, bool rightRuns,
                                                                   bool directResult)) {
    if (!BeginCheck(state, resultItem, force)) return false;
    ForgetCells();
    tNoxScriptItem* left = nullptr;
    tNoxScriptItem* right = nullptr;
    CheckOperands(state, force, left, right);
    CheckOperandKinds(*this, left, right, NoxScriptKindBit(vkNumber));

    std::unique_ptr<tNoxScriptVariable> made = NewOpResultValue(state, tcMegaNumber, *this);
    tNoxScriptVariable& result = *made;
    result.SetPersistent(true);
    // Gives the result its float representation before its storage is asked for below, since a
    // routine may write a long double straight into it.
    static_cast<tNoxScriptNumber&>(result).SetFloat(0);
    result.SetStaticType(true);
    SetResultItem(std::move(made));
    resultItem = &result;

    // A left element read late is left to the generic routine: it is met
    // only beside a call, which costs more than the routine's tests.
    if (ChooseLeftRead() == tNoxScriptLeftRead::Element) {
        ReadLeftElementLate();
        return false;
    }
    if (!StableOperands(left, right)) return false;
    // A null here makes select choose a routine that stores through SetFloat instead of writing
    // through ResultData.
    ResultData = NoxScriptResultStorage(result, tcFloat, 10);
    // The routines cast their operands to numbers without a test, so a left operand of another
    // kind, such as a variant, gets none of them.
    if (left->ValueKind == vkNumber)
        SetEvaluator(select(Left->NeedsEvaluation(), Right->NeedsEvaluation(), ResultData != nullptr), this);
    return false;
}

tNoxScriptItem* tNoxScriptOpDIVIDE::Evaluate(tNoxScriptState& state) {
    return EvaluateFloat<tNoxScriptDivideOperation>(state);
}

bool tNoxScriptOpDIVIDE::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    // Has to name the same operation as Evaluate, or the two paths would compute different things.
    return CheckFloat(state, resultItem, force, &tNoxScriptFloatFamilies<tNoxScriptDivideOperation>::Select);
}

tNoxScriptItem* tNoxScriptOpPOWER::Evaluate(tNoxScriptState& state) {
    return EvaluateFloat<tNoxScriptPowerOperation>(state);
}

bool tNoxScriptOpPOWER::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    return CheckFloat(state, resultItem, force, &tNoxScriptFloatFamilies<tNoxScriptPowerOperation>::Select);
}

// ---- range test -------------------------------------------------------------------------------

bool tNoxScriptOpINTERVAL::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    if (!BeginCheck(state, resultItem, force)) return false;
    tNoxScriptItem* results[3] = {};
    for (int32_t i = 0; i < 3; ++i) GetOperand(i)->Check(state, results[i], force);
    // Every pair is tested for a kind conflict before any kind is refused.
    static constexpr uint8_t kAnyKind = 0xFF;
    CheckOperandKinds(*this, results[0], results[1], kAnyKind);
    CheckOperandKinds(*this, results[0], results[2], kAnyKind);
    CheckOperandKinds(*this, results[1], results[2], kAnyKind);
    for (const tNoxScriptItem* result : results)
        CheckOperandKinds(*this, result, nullptr, NoxScriptKindBit(vkNumber));

    std::unique_ptr<tNoxScriptVariable> made = NewOpResultValue(state, tcBoolean, *this);
    made->SetStaticType(true);
    made->SetPersistent(true);
    // Taken before the move, which leaves made empty.
    resultItem = made.get();
    SetResultItem(std::move(made));
    return false;
}

tNoxScriptItem* tNoxScriptOpINTERVAL::Evaluate(tNoxScriptState& state) {
    // All three run before anything is tested; each is read before the next
    // runs, since a call may change a variable read earlier.
    tNoxScriptNumberValue values[3];
    // A wrong kind is only noted here and raised after the third operand has run.
    bool numbers[3] = {};
    for (size_t i = 0; i < 3; ++i) {
        const tNoxScriptItem* item = operands_[i].Item->Eval(state);
        if (item != nullptr && item->ValueKind == vkVariant)
            item = static_cast<const tNoxScriptVariant*>(item)->GetValue();
        numbers[i] = item != nullptr && item->ValueKind == vkNumber;
        if (numbers[i]) values[i] = ReadNumberValue(*item);
    }
    for (const bool number : numbers) {
        if (!number) RaiseRuntimeError(secIncompatibleTypes, this);
    }
    // For value 5 and bounds 9 and 1 the first half fails at 9 <= 5 and the second holds. A NaN
    // fails every comparison and so lies outside.
    const auto within = [](const auto value, const auto bound1, const auto bound2) {
        return (bound1 <= value && value <= bound2) || (bound2 <= value && value <= bound1);
    };
    bool inside = false;
    // A single float among the three moves the whole comparison to extended floats.
    if (values[0].IsInteger && values[1].IsInteger && values[2].IsInteger)
        inside = within(values[0].Integer, values[1].Integer, values[2].Integer);
    else
        inside = within(values[0].AsFloat(), values[1].AsFloat(), values[2].AsFloat());
    opwrite::Store(*ResultItem(), inside);
    return ResultItem();
}

} // namespace velmoran
