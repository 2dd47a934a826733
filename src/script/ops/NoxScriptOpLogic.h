// "NOT", "OR", "AND", "XOR" and the shifts behind the functions "shl" and
// "shr". On integers they work bitwise on exact 64-bit values (a float
// operand of OR, AND and XOR is truncated toward zero first); on booleans
// logically, true stored as -1. OR and AND run their right operand only when
// the left one does not decide the outcome, so a call there may not happen.
#pragma once

#include "script/core/NoxScriptError.h"
#include "script/ops/NoxScriptOp.h"
#include "script/ops/NoxScriptOpFamilies.h"
#include "script/values/NoxScriptNumber.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace velmoran {

// The result of NOT, OR, AND and XOR: a generic number or a boolean after the
// first operand result of a known kind (left first), else a variant holding a
// generic number.
std::unique_ptr<tNoxScriptVariable> MakeLogicResult(const tNoxScriptState& state, const tNoxScriptItem& node,
                                                    const tNoxScriptItem* left, const tNoxScriptItem* right);

inline int64_t Int64Of(const tNoxScriptNumberValue& value) {
    return value.IsInteger ? value.Integer : TruncateToInt64(value.Float);
}

// ---- the operations, once for every routine family ------------------------------

template <typename Bits>
struct tNoxScriptBitwiseOperation {
    static constexpr uint8_t kKinds = NoxScriptKindBit(vkNumber) | NoxScriptKindBit(vkBoolean);
    static int64_t Integers(int64_t a, int64_t b) { return Bits()(a, b); }
    // The outcome stays an integer: both sides are truncated as GetInt64
    // reads them.
    static int64_t Floats(long double a, long double b) {
        return Integers(TruncateToInt64(a), TruncateToInt64(b));
    }
    static std::unique_ptr<tNoxScriptVariable> MakeResult(const tNoxScriptState& state,
                                                          const tNoxScriptItem& node,
                                                          const tNoxScriptItem* left,
                                                          const tNoxScriptItem* right) {
        return MakeLogicResult(state, node, left, right);
    }
};

// kDecidedBy: the left truth value that is the outcome without the right
// operand running.
struct tNoxScriptOrOperation : tNoxScriptBitwiseOperation<std::bit_or<>> {
    static constexpr bool kDecidedBy = true;
    static bool Booleans(bool a, bool b) { return a || b; }
};
struct tNoxScriptAndOperation : tNoxScriptBitwiseOperation<std::bit_and<>> {
    static constexpr bool kDecidedBy = false;
    static bool Booleans(bool a, bool b) { return a && b; }
};
struct tNoxScriptXorOperation : tNoxScriptBitwiseOperation<std::bit_xor<>> {
    static bool Booleans(bool a, bool b) { return a != b; }
};

struct tNoxScriptNotOperation {
    static constexpr uint8_t kKinds = NoxScriptKindBit(vkNumber) | NoxScriptKindBit(vkBoolean);
    static int64_t Integer(int64_t a) { return ~a; }
    static bool Boolean(bool a) { return !a; }
};

// Direction 0 shifts left, 1 shifts right (logically: zeros enter at the
// top, also for negative values). Only the low 8 bits of the count matter;
// counts 128 to 255 shift by the count modulo 32.
template <uint8_t Direction>
struct tNoxScriptShiftOperation {
    static int64_t Integers(int64_t value, int64_t count) {
        const auto places = static_cast<uint32_t>(count) & 0xFF;
        if (places >= 64 && places < 128) return 0;
        const uint32_t by = places < 64 ? places : places % 32;
        const auto bits = static_cast<uint64_t>(value);
        return static_cast<int64_t>(Direction == 0 ? bits << by : bits >> by);
    }
};

// ---- OR, AND, XOR ---------------------------------------------------------------------

// The generic routine: the left value decides how the right one is taken.
template <typename Operation>
tNoxScriptItem* EvaluateLogic(tNoxScriptBinaryOp& node, tNoxScriptState& state) {
    tNoxScriptOperandValue left;
    tNoxScriptOperandValue right;
    ReadOperandValue(node, *node.Left, state, false, left);
    if (left.Kind == vkNumber) {
        ReadOperandValue(node, *node.Right, state, false, right);
        if (right.Kind != vkNumber) RaiseRuntimeError(secIncompatibleTypes, &node);
        tNoxScriptItem* target = OpResultTarget(node, *node.ResultItem(), vkNumber);
        opwrite::Store(*target, Operation::Integers(Int64Of(left.Number), Int64Of(right.Number)));
        return target;
    }
    if (left.Kind == vkBoolean) {
        tNoxScriptItem* target = OpResultTarget(node, *node.ResultItem(), vkBoolean);
        if constexpr (requires { Operation::kDecidedBy; }) {
            if (left.Truth == Operation::kDecidedBy) {
                opwrite::Store(*target, left.Truth);
                return target;
            }
        }
        ReadOperandValue(node, *node.Right, state, false, right);
        if (right.Kind != vkBoolean) RaiseRuntimeError(secIncompatibleTypes, &node);
        opwrite::Store(*target, Operation::Booleans(left.Truth, right.Truth));
        return target;
    }
    // An empty variant is no operand at all.
    RaiseRuntimeError(left.Kind == vkVariant ? secIncompatibleTypes : secOperatorNotApplicable, &node);
}

// The boolean routines of OR and AND, which leave the right operand alone
// when the left one decides.
template <typename Operation>
struct tNoxScriptShortCircuitFamilies {
    using Node = tNoxScriptBinaryOp;

    static tNoxScriptItem* Booleans(void* data, tNoxScriptState& state) {
        Node& node = *static_cast<Node*>(data);
        bool outcome = static_cast<tNoxScriptBoolean*>(node.Left->Eval(state))->GetValue() != 0;
        if (outcome != Operation::kDecidedBy)
            outcome = static_cast<tNoxScriptBoolean*>(node.Right->Eval(state))->GetValue() != 0;
        opwrite::Store(*node.ResultItem(), outcome);
        return node.ResultItem();
    }

    // Both operands and the result are one-byte booleans in storage; the
    // bytes are read at the addresses known at check time when both are
    // known, else where the holders point now.
    template <bool LeftEval, bool RightEval, bool AtData>
    static tNoxScriptItem* Direct(void* data, tNoxScriptState& state) {
        Node& node = *static_cast<Node*>(data);
        if constexpr (LeftEval) node.Left->Eval(state);
        bool outcome = *static_cast<const int8_t*>(AtData ? node.LeftData : *node.LeftHolder) != 0;
        if (outcome != Operation::kDecidedBy) {
            if constexpr (RightEval) node.Right->Eval(state);
            outcome = *static_cast<const int8_t*>(AtData ? node.RightData : *node.RightHolder) != 0;
        }
        opwrite::Poke(node.ResultData, outcome);
        return node.ResultItem();
    }

    // Both operands answer their truth (TestRoutine): so does this node,
    // for a condition to run in place of its routine.
    static bool Tests(void* data, tNoxScriptState& state) {
        Node& node = *static_cast<Node*>(data);
        auto& left = static_cast<Node&>(*node.Left);
        bool outcome = left.TestRoutine(&left, state);
        if (outcome != Operation::kDecidedBy) {
            auto& right = static_cast<Node&>(*node.Right);
            outcome = right.TestRoutine(&right, state);
        }
        return outcome;
    }

    static tNoxScriptEvalRoutine SelectDirect(bool leftEval, bool rightEval, bool atData) {
        static constexpr tNoxScriptEvalRoutine table[8] = {
            &Direct<false, false, false>, &Direct<false, false, true>, &Direct<false, true, false>,
            &Direct<false, true, true>,   &Direct<true, false, false>, &Direct<true, false, true>,
            &Direct<true, true, false>,   &Direct<true, true, true>};
        return table[(leftEval ? 4 : 0) | (rightEval ? 2 : 0) | (atData ? 1 : 0)];
    }
};

// After the boolean kind routine of OR and AND: the direct routine when both
// operands and the result are stored as one-byte booleans, and Tests as the
// node's test routine when both operands have one.
void PrepareShortCircuit(tNoxScriptBinaryOp& node, const tNoxScriptItem& left, const tNoxScriptItem& right,
                         tNoxScriptEvalRoutine (*selectDirect)(bool leftEval, bool rightEval, bool atData),
                         tNoxScriptTestRoutine tests);

template <typename Operation>
const tNoxScriptBinaryScheme& LogicScheme() {
    using Families = tNoxScriptBinaryFamilies<Operation>;
    static const tNoxScriptBinaryScheme scheme = [] {
        tNoxScriptBinaryScheme s;
        s.AcceptedKinds = Operation::kKinds;
        s.MakeResult = &Operation::MakeResult;
        // A generic number result whose representation the check fixes.
        s.Arithmetic = true;
        s.NumberKind = &Families::NumberKind;
        if constexpr (requires { Operation::kDecidedBy; }) {
            using ShortCircuit = tNoxScriptShortCircuitFamilies<Operation>;
            s.BooleanKind = &ShortCircuit::Booleans;
            s.PrepareBooleans = [](tNoxScriptBinaryOp& node, const tNoxScriptItem& left,
                                   const tNoxScriptItem& right) {
                PrepareShortCircuit(node, left, right, &ShortCircuit::SelectDirect, &ShortCircuit::Tests);
            };
        } else {
            s.BooleanKind = &Families::Booleans;
        }
        s.BySetter = Families::BySetter();
        s.Integers = &Families::Integers;
        s.Direct = &Families::Direct;
        return s;
    }();
    return scheme;
}

template <typename Operation>
class tNoxScriptLogicOp : public tNoxScriptBinaryOp {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptLogicOp)

    tNoxScriptItem* Evaluate(tNoxScriptState& state) override {
        return EvaluateLogic<Operation>(*this, state);
    }
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override {
        return CheckBinary(state, resultItem, force, LogicScheme<Operation>());
    }
};

extern template class tNoxScriptLogicOp<tNoxScriptOrOperation>;
extern template class tNoxScriptLogicOp<tNoxScriptAndOperation>;
extern template class tNoxScriptLogicOp<tNoxScriptXorOperation>;

// "OR"
class tNoxScriptOpOR final : public tNoxScriptLogicOp<tNoxScriptOrOperation> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptOpOR)
};
// "AND"
class tNoxScriptOpAND final : public tNoxScriptLogicOp<tNoxScriptAndOperation> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptOpAND)
};
// "XOR": both operands always run.
class tNoxScriptOpXOR final : public tNoxScriptLogicOp<tNoxScriptXorOperation> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptOpXOR)
};

// ---- NOT ----------------------------------------------------------------------------------

// "NOT" before an operand. A number in float representation has no
// complement: run-time error 15.
class tNoxScriptOpNOT final : public tNoxScriptUnaryOp {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptOpNOT)

    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
};

// ---- shifts -------------------------------------------------------------------------------

// The node behind "shl" and "shr": the value, then the count (1 when left
// out). Whoever registers the function sets Direction; copies keep it, so
// every call site shifts the same way.
class tNoxScriptOpSHIFT final : public tNoxScriptBinaryOp {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptOpSHIFT)

    uint8_t Direction = 0; // 0 left, 1 right

    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    void CopyFrom(const tNoxScriptItem& source) override;
    std::unique_ptr<tNoxScriptOp> CloneAt(tNoxScriptLocator at) const override;
    void GetOperandRange(int32_t& min, int32_t& max) const override {
        min = 1;
        max = 2;
    }
};

} // namespace velmoran
