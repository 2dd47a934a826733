// Multiplication, division, power and the range test of SELECT CASE.
// Products of integers are exact 64-bit values that wrap silently; "/" and
// "^" always compute in extended floats and give a float, so there is no
// integer division. Their faults (a zero divisor, an invalid operation) are
// found by testing the operands, since every floating-point exception of the
// program is masked, and leave the result as it was.
#pragma once

#include "script/core/NoxScriptError.h"
#include "script/ops/NoxScriptOp.h"
#include "script/ops/NoxScriptOpAdd.h"
#include "script/ops/NoxScriptOpFamilies.h"

#include <cstdint>
#include <memory>

namespace velmoran {

inline int64_t WrapMul(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Runs Left, then Right, and reads them as numbers in the order of
// ReadOperandValues. A variant stands for what it holds; a missing result, an empty variant or a
// value that is no number raises run-time 16 at the node.
void ReadTwoNumbers(const tNoxScriptBinaryOp& node, tNoxScriptState& state, tNoxScriptNumberValue& left,
                    tNoxScriptNumberValue& right);

struct tNoxScriptMultiplyOperation {
    static constexpr uint8_t kKinds = NoxScriptKindBit(vkNumber);
    static int64_t Integers(int64_t a, int64_t b) { return WrapMul(a, b); }
    static long double Floats(long double a, long double b) { return a * b; }
    // Always a generic number, whatever the operands' kinds.
    static std::unique_ptr<tNoxScriptVariable> MakeResult(const tNoxScriptState& state,
                                                          const tNoxScriptItem& node,
                                                          const tNoxScriptItem* left,
                                                          const tNoxScriptItem* right);
};

// The float operations answer 0 and the outcome, or the code of the fault
// (18 "Division by zero", 19 "Invalid argument") and leave Out alone.
struct tNoxScriptDivideOperation {
    static uint8_t Floats(long double a, long double b, long double& out);
};
struct tNoxScriptPowerOperation {
    static uint8_t Floats(long double base, long double exponent, long double& out);
};

extern template class tNoxScriptArithmeticOp<tNoxScriptMultiplyOperation>;

// "*"
class tNoxScriptOpMULTIPLY final : public tNoxScriptArithmeticOp<tNoxScriptMultiplyOperation> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptOpMULTIPLY)

    // Anything but two numbers is "Incompatible types" here, never 15.
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
};

// The routines of "/" and "^": both operands read as extended floats, the
// outcome stored through the result's setter or into its 10-byte storage.
template <typename Operation>
struct tNoxScriptFloatFamilies {
    // A left side that runs code is read before the right one runs, a left
    // variable after it.
    template <bool LeftRuns, bool RightRuns, bool DirectResult>
    static tNoxScriptItem* Run(void* data, tNoxScriptState& state) {
        auto& node = *static_cast<tNoxScriptBinaryOp*>(data);
        long double left = 0;
        if constexpr (LeftRuns) left = static_cast<tNoxScriptNumber*>(node.Left->Eval(state))->GetFloat();
        tNoxScriptItem* rightItem = node.Right;
        if constexpr (RightRuns) rightItem = rightItem->Eval(state);
        const long double right = static_cast<tNoxScriptNumber*>(rightItem)->GetFloat();
        if constexpr (!LeftRuns) left = static_cast<tNoxScriptNumber*>(node.Left)->GetFloat();
        long double outcome = 0;
        if (const uint8_t fault = Operation::Floats(left, right, outcome)) RaiseRuntimeError(fault, &node);
        if constexpr (DirectResult)
            *static_cast<long double*>(node.ResultData) = outcome;
        else
            static_cast<tNoxScriptNumber*>(node.ResultItem())->SetFloat(outcome);
        return node.ResultItem();
    }

    static tNoxScriptEvalRoutine Select(bool leftRuns, bool rightRuns, bool directResult) {
        static constexpr tNoxScriptEvalRoutine table[2][2][2] = {
            {{&Run<false, false, false>, &Run<false, false, true>},
             {&Run<false, true, false>, &Run<false, true, true>}},
            {{&Run<true, false, false>, &Run<true, false, true>},
             {&Run<true, true, false>, &Run<true, true, true>}}};
        return table[leftRuns][rightRuns][directResult];
    }
};

// The check and generic routine of "/" and "^". The result is a generic
// number in float representation from the start.
class tNoxScriptFloatOp : public tNoxScriptBinaryOp {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptFloatOp)

protected:
    bool CheckFloat(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force,
                    tNoxScriptEvalRoutine (*select)(bool leftRuns, bool rightRuns, bool directResult));
    template <typename Operation>
    tNoxScriptItem* EvaluateFloat(tNoxScriptState& state) {
        tNoxScriptNumberValue left;
        tNoxScriptNumberValue right;
        ReadTwoNumbers(*this, state, left, right);
        long double outcome = 0;
        if (const uint8_t fault = Operation::Floats(left.AsFloat(), right.AsFloat(), outcome))
            RaiseRuntimeError(fault, this);
        static_cast<tNoxScriptNumber*>(ResultItem())->SetFloat(outcome);
        return ResultItem();
    }
};

// "/"
class tNoxScriptOpDIVIDE final : public tNoxScriptFloatOp {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptOpDIVIDE)

    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
};

// "^"
class tNoxScriptOpPOWER final : public tNoxScriptFloatOp {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptOpPOWER)

    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
};

// The range test of a SELECT CASE entry "low TO high": operand 0 the tested
// value (lent by the selector), operands 1 and 2 the bounds in either order,
// both included. It runs only through its generic routine.
class tNoxScriptOpINTERVAL final : public tNoxScriptOp {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptOpINTERVAL)

    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    void GetOperandRange(int32_t& min, int32_t& max) const override {
        min = 3;
        max = 3;
    }
};

} // namespace velmoran
