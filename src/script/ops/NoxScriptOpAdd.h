// Addition, subtraction and negation. Integers are added as exact 64-bit
// values and wrap silently; a float on either side makes the operation an
// extended one. "+" also joins two strings and "-" removes every occurrence
// of the right string from the left one. The result is a generic number (or
// a string) whose representation the check fixes when it can; only variants
// on every side give a variant result, filled when the node runs.
#pragma once

#include "script/core/NoxScriptError.h"
#include "script/ops/NoxScriptOp.h"
#include "script/ops/NoxScriptOpFamilies.h"

#include <string>
#include <string_view>
#include <type_traits>

namespace velmoran {

struct tNoxScriptAddOperation {
    static constexpr uint8_t kKinds = NoxScriptKindBit(vkNumber) | NoxScriptKindBit(vkString);
    static int64_t Integers(int64_t a, int64_t b) { return WrapAdd(a, b); }
    static long double Floats(long double a, long double b) { return a + b; }
    static std::string Strings(std::string_view a, std::string_view b);
    // Joining may pass the value cap.
    static constexpr bool kJoinsStrings = true;
};

struct tNoxScriptSubOperation {
    static constexpr uint8_t kKinds = NoxScriptKindBit(vkNumber) | NoxScriptKindBit(vkString);
    static int64_t Integers(int64_t a, int64_t b) { return WrapSub(a, b); }
    static long double Floats(long double a, long double b) { return a - b; }
    // Every occurrence of B removed, searching left to right; text that
    // comes together through a removal is not searched again.
    static std::string Strings(std::string_view a, std::string_view b);
};

// Only the most negative 64-bit value stays itself.
struct tNoxScriptNegateOperation {
    static constexpr uint8_t kKinds = NoxScriptKindBit(vkNumber);
    static int64_t Integer(int64_t a) { return WrapNeg(a); }
    static long double Float(long double a) { return -a; }
};

// The generic evaluator of the binary arithmetic classes. An empty variant
// is no operand; both kinds must match and be one the class computes.
template <typename Operation>
tNoxScriptItem* EvaluateArithmetic(tNoxScriptBinaryOp& node, tNoxScriptState& state) {
    tNoxScriptOperandValue left;
    tNoxScriptOperandValue right;
    ReadOperandValues(node, state, left, right);
    if (left.Kind == vkVariant || right.Kind == vkVariant || left.Kind != right.Kind)
        RaiseRuntimeError(secIncompatibleTypes, &node);
    if (left.Kind > 7 || (Operation::kKinds & NoxScriptKindBit(left.Kind)) == 0)
        RaiseRuntimeError(secOperatorNotApplicable, &node);
    tNoxScriptItem* target = OpResultTarget(node, *node.ResultItem(), left.Kind);
    if (left.Kind == vkNumber) {
        ApplyNumbers<Operation>(*target, left.Number, right.Number);
    } else {
        if constexpr (requires { Operation::Strings(left.Text, right.Text); }) {
            if constexpr (requires { Operation::kJoinsStrings; })
                if (left.Text.size() + right.Text.size() > kNoxScriptMaxValueBytes)
                    RaiseRuntimeError(secIncorrectValue, &node);
            opwrite::Store(*target, Operation::Strings(left.Text, right.Text));
        }
    }
    return target;
}

template <typename Operation>
tNoxScriptItem* EvaluateUnaryArithmetic(tNoxScriptUnaryOp& node, tNoxScriptState& state) {
    tNoxScriptOperandValue operand;
    ReadOperandValue(node, *node.Operand, state, false, operand);
    if (operand.Kind == vkVariant) RaiseRuntimeError(secIncompatibleTypes, &node);
    if (operand.Kind != vkNumber) RaiseRuntimeError(secOperatorNotApplicable, &node);
    tNoxScriptItem* target = OpResultTarget(node, *node.ResultItem(), vkNumber);
    ApplyNumber<Operation>(*target, operand.Number);
    return target;
}

// The result of "+" and "-": a generic number when either side is a known
// number, a string when either is a known string (left first), else a
// variant holding a generic number.
std::unique_ptr<tNoxScriptVariable> MakeAdditiveResult(const tNoxScriptState& state,
                                                       const tNoxScriptItem& node, const tNoxScriptItem* left,
                                                       const tNoxScriptItem* right);

template <typename Operation>
const tNoxScriptBinaryScheme& ArithmeticScheme() {
    using Families = tNoxScriptBinaryFamilies<Operation>;
    static const tNoxScriptBinaryScheme scheme = [] {
        tNoxScriptBinaryScheme s;
        s.AcceptedKinds = Operation::kKinds;
        // A class whose result is not the additive one names its own maker.
        if constexpr (requires { &Operation::MakeResult; })
            s.MakeResult = &Operation::MakeResult;
        else
            s.MakeResult = &MakeAdditiveResult;
        s.Arithmetic = true;
        s.NumberKind = &Families::NumberKind;
        if constexpr (requires { Operation::Strings(std::string_view(), std::string_view()); })
            s.StringKind = &Families::StringKind;
        s.IsJoin = &Families::IsJoin;
        s.BySetter = Families::BySetter();
        s.Integers = &Families::Integers;
        s.Direct = &Families::Direct;
        s.DirectStatement = &Families::DirectStatement;
        s.IntegerStatements = &Families::IntegerStatements;
        if constexpr (std::is_same_v<decltype(Operation::Floats(0.0L, 0.0L)), long double>) {
            s.Floats = &Families::Floats;
            s.FloatValues = &Families::FloatValues;
        }
        return s;
    }();
    return scheme;
}

template <typename Operation>
class tNoxScriptArithmeticOp : public tNoxScriptBinaryOp {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptArithmeticOp)

    tNoxScriptItem* Evaluate(tNoxScriptState& state) override {
        return EvaluateArithmetic<Operation>(*this, state);
    }
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override {
        return CheckBinary(state, resultItem, force, ArithmeticScheme<Operation>());
    }
};

extern template class tNoxScriptArithmeticOp<tNoxScriptAddOperation>;
extern template class tNoxScriptArithmeticOp<tNoxScriptSubOperation>;

// Whether Node, checked, joins two texts with one of its string routines.
bool NoxScriptIsTextJoin(const tNoxScriptBinaryOp& node);

// "+"
class tNoxScriptOpADD final : public tNoxScriptArithmeticOp<tNoxScriptAddOperation> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptOpADD)
};
// "-" between two operands
class tNoxScriptOpSUB final : public tNoxScriptArithmeticOp<tNoxScriptSubOperation> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptOpSUB)
};

// "-" before an operand.
class tNoxScriptOpMINUS final : public tNoxScriptUnaryOp {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptOpMINUS)

    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
};

} // namespace velmoran
