// The six comparison operators: "=", "<>", ">", "<", ">=" and "<=". Each
// gives a one-byte boolean (-1 or 0). Numbers compare by exact value
// (integers as signed 64-bit values, unsigned storage never negative; a
// float on either side makes it an extended comparison); "=" and "<>" also
// compare strings byte by byte, booleans by truth and objects by identity.
// SELECT CASE builds "=" nodes for its case values and looks into them.
#pragma once

#include "script/ops/NoxScriptOp.h"
#include "script/ops/NoxScriptOpFamilies.h"

#include "script/core/NoxScriptError.h"

#include <functional>
#include <string_view>

namespace velmoran {

// ---- the comparisons, once for every evaluator family -------------------------------
//
// kEmpties is the outcome for two empty variants: 1 true, 0 false, -1 the
// operator does not apply.

struct tNoxScriptEqualOperation {
    // The mask has to agree with the functions below: the evaluator and the scheme look for
    // Strings, Booleans and Objects by name, so a kind listed here needs its function too.
    static constexpr uint8_t kKinds = NoxScriptKindBit(vkNumber) | NoxScriptKindBit(vkString) |
                                      NoxScriptKindBit(vkBoolean) | NoxScriptKindBit(vkObject);
    static constexpr int kEmpties = 1;
    static bool Integers(int64_t a, int64_t b) { return a == b; }
    // A NaN equals nothing, itself included, while 0 and -0 are equal.
    static bool Floats(long double a, long double b) { return a == b; }
    static bool Strings(std::string_view a, std::string_view b) { return a == b; }
    static bool Booleans(bool a, bool b) { return a == b; }
    // Only the addresses count, so two null objects are equal and two objects with the same
    // contents are not.
    static bool Objects(const void* a, const void* b) { return a == b; }
};

// Exactly the negation of "=" for every input, NaNs included.
struct tNoxScriptUnequalOperation {
    using Equal = tNoxScriptEqualOperation;
    static constexpr uint8_t kKinds = Equal::kKinds;
    // The opposite of the answer "=" gives for two empty variants.
    static constexpr int kEmpties = 0;
    static bool Integers(int64_t a, int64_t b) { return !Equal::Integers(a, b); }
    static bool Floats(long double a, long double b) { return !Equal::Floats(a, b); }
    static bool Strings(std::string_view a, std::string_view b) { return !Equal::Strings(a, b); }
    static bool Booleans(bool a, bool b) { return !Equal::Booleans(a, b); }
    static bool Objects(const void* a, const void* b) { return !Equal::Objects(a, b); }
};

// Compare is a function object such as std::less<>, applied to integers and floats alike. The
// struct has no Strings, Booleans or Objects on purpose of its callers' tests: their absence is
// what makes the evaluator refuse to order those kinds.
template <typename Compare>
struct tNoxScriptOrderOperation {
    static constexpr uint8_t kKinds = NoxScriptKindBit(vkNumber);
    // Ordering two empty variants raises an error instead of giving false.
    static constexpr int kEmpties = -1;
    static bool Integers(int64_t a, int64_t b) { return Compare()(a, b); }
    // With a NaN on either side all four orderings are false, so ">=" cannot be replaced by the
    // negation of "<".
    static bool Floats(long double a, long double b) { return Compare()(a, b); }
};

// The generic evaluator: variants stand for what they hold, kinds are tested
// now.
template <typename Operation>
tNoxScriptItem* EvaluateComparison(tNoxScriptBinaryOp& node, tNoxScriptState& state) {
    tNoxScriptOperandValue left;
    tNoxScriptOperandValue right;
    ReadOperandValues(node, state, left, right);
    // There is no conversion between kinds: a number against a string, or against an empty
    // variant, stops here.
    if (left.Kind != right.Kind) RaiseRuntimeError(secIncompatibleTypes, &node);
    bool outcome = false;
    switch (left.Kind) {
    case vkNumber:
        // Two integers never pass through a float, so large values keep every digit. The integer 3
        // against the float 3.5 is compared as 3.0 and 3.5.
        outcome = left.Number.IsInteger && right.Number.IsInteger
                      ? Operation::Integers(left.Number.Integer, right.Number.Integer)
                      : Operation::Floats(left.Number.AsFloat(), right.Number.AsFloat());
        break;
    // Variants were replaced by what they hold, so this kind remains only when both sides are
    // empty.
    case vkVariant:
        if constexpr (Operation::kEmpties < 0)
            RaiseRuntimeError(secOperatorNotApplicable, &node);
        else
            outcome = Operation::kEmpties != 0;
        break;
    case vkString:
        // Tested at compile time: an operation without Strings loses the comparison and its break,
        // and control goes on to the error below.
        if constexpr (requires { Operation::Strings(left.Text, right.Text); }) {
            outcome = Operation::Strings(left.Text, right.Text);
            break;
        }
        // No break follows, so the case relies on the raise not returning; otherwise it would run
        // into the next one.
        RaiseRuntimeError(secOperatorNotApplicable, &node);
    case vkBoolean:
        if constexpr (requires { Operation::Booleans(left.Truth, right.Truth); }) {
            outcome = Operation::Booleans(left.Truth, right.Truth);
            break;
        }
        RaiseRuntimeError(secOperatorNotApplicable, &node);
    case vkObject:
        if constexpr (requires { Operation::Objects(left.Object, right.Object); }) {
            outcome = Operation::Objects(left.Object, right.Object);
            break;
        }
        RaiseRuntimeError(secOperatorNotApplicable, &node);
    default: RaiseRuntimeError(secOperatorNotApplicable, &node);
    }
    // The outcome goes into the node's own result item, which the next run overwrites, so a caller
    // that needs it longer must copy it.
    opwrite::Store(*node.ResultItem(), outcome);
    return node.ResultItem();
}

// Describes one operation to CheckBinary. The scheme is built on the first call and then shared by
// all nodes of that operation, so it must hold nothing that belongs to a single node.
template <typename Operation>
const tNoxScriptBinaryScheme& ComparisonScheme() {
    using Families = tNoxScriptBinaryFamilies<Operation>;
    static const tNoxScriptBinaryScheme scheme = [] {
        tNoxScriptBinaryScheme s;
        s.AcceptedKinds = Operation::kKinds;
        // The result is a boolean whatever the operands are, so the two operand items go unused.
        s.MakeResult = [](const tNoxScriptState& state, const tNoxScriptItem& node, const tNoxScriptItem*,
                          const tNoxScriptItem*) { return NewOpResultValue(state, tcBoolean, node); };
        s.NumberKind = &Families::NumberKind;
        // For an ordering, StringKind and BooleanKind keep their default values, in line with its
        // mask, which accepts numbers only.
        if constexpr (requires { Operation::Strings(std::string_view(), std::string_view()); })
            s.StringKind = &Families::StringKind;
        if constexpr (requires { Operation::Booleans(true, true); }) s.BooleanKind = &Families::Booleans;
        s.BySetter = Families::BySetter();
        s.Integers = &Families::Integers;
        s.IntegerTests = &Families::IntegerTests;
        s.Direct = &Families::Direct;
        s.Floats = &Families::Floats;
        s.FloatTests = &Families::FloatTests;
        return s;
    }();
    return scheme;
}

// Joins one operation to the binary node: Evaluate is the general path that tests kinds on each
// run, while Check hands over the scheme with the routines for known kinds.
template <typename Operation>
class tNoxScriptComparisonOp : public tNoxScriptBinaryOp {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptComparisonOp)

    tNoxScriptItem* Evaluate(tNoxScriptState& state) override {
        return EvaluateComparison<Operation>(*this, state);
    }
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override {
        return CheckBinary(state, resultItem, force, ComparisonScheme<Operation>());
    }
};

using tNoxScriptMoreOperation = tNoxScriptOrderOperation<std::greater<>>;
using tNoxScriptLessOperation = tNoxScriptOrderOperation<std::less<>>;
using tNoxScriptMoreEqualOperation = tNoxScriptOrderOperation<std::greater_equal<>>;
using tNoxScriptLessEqualOperation = tNoxScriptOrderOperation<std::less_equal<>>;

// These keep code that includes the header from instantiating the templates itself. A further
// operation declared here needs its matching line in the .cpp file, or linking fails.
extern template class tNoxScriptComparisonOp<tNoxScriptEqualOperation>;
extern template class tNoxScriptComparisonOp<tNoxScriptUnequalOperation>;
extern template class tNoxScriptComparisonOp<tNoxScriptMoreOperation>;
extern template class tNoxScriptComparisonOp<tNoxScriptLessOperation>;
extern template class tNoxScriptComparisonOp<tNoxScriptMoreEqualOperation>;
extern template class tNoxScriptComparisonOp<tNoxScriptLessEqualOperation>;

// "="
class tNoxScriptOpEQUAL final : public tNoxScriptComparisonOp<tNoxScriptEqualOperation> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptOpEQUAL)
};
// "<>"
class tNoxScriptOpUNEQUAL final : public tNoxScriptComparisonOp<tNoxScriptUnequalOperation> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptOpUNEQUAL)
};
// ">"
class tNoxScriptOpMORE final : public tNoxScriptComparisonOp<tNoxScriptMoreOperation> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptOpMORE)
};
// "<"
class tNoxScriptOpLESS final : public tNoxScriptComparisonOp<tNoxScriptLessOperation> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptOpLESS)
};
// ">="
class tNoxScriptOpMORE_EQUAL final : public tNoxScriptComparisonOp<tNoxScriptMoreEqualOperation> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptOpMORE_EQUAL)
};
// "<="
class tNoxScriptOpLESS_EQUAL final : public tNoxScriptComparisonOp<tNoxScriptLessEqualOperation> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptOpLESS_EQUAL)
};

} // namespace velmoran
