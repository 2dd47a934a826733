// Multiplication, division, power and the range test: every case runs with
// plain typed variables, nested nodes and variants and must give the same
// value (or the same error) in all of them.
#include "support/NoxScriptOpCountingCall.h"
#include "support/NoxScriptOpTestKit.h"

#include "script/ops/NoxScriptOpMul.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace velmoran;
using namespace velmoran::testing;

namespace {

constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
// Each table below is run through all three forms. Only for Variant are the operand kinds unknown
// when Check runs, which is why the default evaluator is expected there alone.
constexpr tOperandForm kForms[] = {tOperandForm::Plain, tOperandForm::Nested, tOperandForm::Variant};

// Every character other than * and / builds a power node, including a mistyped one.
std::unique_ptr<tNoxScriptOp> MakeByName(char op, const tValueMaker& left, const tValueMaker& right,
                                         tOperandForm form) {
    switch (op) {
    case '*': return MakeBinary<tNoxScriptOpMULTIPLY>(left, right, form);
    case '/': return MakeBinary<tNoxScriptOpDIVIDE>(left, right, form);
    default: return MakeBinary<tNoxScriptOpPOWER>(left, right, form);
    }
}

// The number variable an operand of MakeOperand stands on.
tNoxScriptNumber& Leaf(tNoxScriptItem* operand) {
    // A variant is opened first, because the number to change is the value it holds and not the
    // variant itself.
    if (auto* variant = dynamic_cast<tNoxScriptVariant*>(operand))
        return static_cast<tNoxScriptNumber&>(*variant->GetValue());
    // The recursion goes down through as many MINUS nodes as there are, so a minus on top of
    // another minus still leads to the number at the bottom.
    if (auto* minus = dynamic_cast<tNoxScriptOpMINUS*>(operand)) return Leaf(minus->GetOperand(0));
    // The cast isn't checked, so callers may only pass operands that were built from a number.
    return static_cast<tNoxScriptNumber&>(*operand);
}

// The character in op selects the node in MakeByName, and expected fixes the kind of the result as
// well as its value.
struct tCase {
    const char* name;
    char op;
    tValueMaker left;
    tValueMaker right;
    tOutcome expected;
};

// Integer products are computed in 64 bits and wrap: Dword max squared is 2^64 - 2^33 + 1, which
// leaves -8589934591. Division and power return a float even for whole results, so 6 / 3 is 2.0.
// Int64 max / 1 needs all 63 bits, and a double would round it up to 2^63. A power too large for
// extended precision becomes infinity and raises nothing.
const tCase kCases[] = {
    {"Int32 max * 2 is not wrapped to 32 bits", '*', Int32(2147483647), Int32(2), IsInt(4294967294)},
    {"Int32 max * literal 2", '*', Int32(2147483647), Literal(2), IsInt(4294967294)},
    {"Dword max * Dword max wraps to 64 bits", '*', Dword(4294967295u), Dword(4294967295u),
     IsInt(-8589934591)},
    {"Int64 max * 2", '*', Int64(kMax64), Int64(2), IsInt(-2)},
    {"Int64 min * -1 stays itself", '*', Int64(kMin64), Int64(-1), IsInt(kMin64)},
    {"Byte 255 * ShortInt -1", '*', Byte(255), Int8(-1), IsInt(-255)},
    {"3 * 4 is an integer", '*', Literal(3), Literal(4), IsInt(12)},
    {"2.5 * 2 is a float", '*', Literal("2.5"), Literal(2), IsFloat(5.0L)},
    {"7 / 2", '/', Literal(7), Literal(2), IsFloat(3.5L)},
    {"6 / 3 is a float", '/', Literal(6), Literal(3), IsFloat(2.0L)},
    {"Int64 max / 1 is exact", '/', Int64(kMax64), Int64(1), IsFloat(9223372036854775807.0L)},
    {"Dword / ShortInt", '/', Dword(4294967295u), Int8(-1), IsFloat(-4294967295.0L)},
    {"1 / 3 in extended precision", '/', Literal(1), Literal(3), IsFloat(1.0L / 3.0L)},
    {"2 ^ 10", '^', Literal(2), Literal(10), IsFloat(1024.0L)},
    {"2 ^ -1", '^', Literal(2), Literal(-1), IsFloat(0.5L)},
    {"0 ^ 0", '^', Literal(0), Literal(0), IsFloat(1.0L)},
    {"0 ^ 3", '^', Literal(0), Literal(3), IsFloat(0.0L)},
    {"-2 ^ 3 keeps the sign", '^', Int8(-2), Int8(3), IsFloat(-8.0L)},
    {"2 ^ 63 is exact", '^', Literal(2), Literal(63), IsFloat(9223372036854775808.0L)},
    {"4 ^ 0.5", '^', Literal(4), Literal("0.5"), IsFloat(2.0L)},
    {"1.5 ^ 2", '^', Literal("1.5"), Literal(2), IsFloat(2.25L)},
    {"10 ^ 5000 overflows quietly", '^', Literal(10), Literal(5000),
     IsFloat(std::numeric_limits<long double>::infinity())},
};

TEST(MultiplicativeOperators, EveryCaseGivesTheSameValueInEveryForm) {
    tTestState state;
    for (const tCase& c : kCases) {
        for (tOperandForm form : kForms) {
            SCOPED_TRACE(std::string(c.name) + " with " + FormName(form));
            std::unique_ptr<tNoxScriptOp> op = MakeByName(c.op, c.left, c.right, form);
            ExpectOutcome(CheckAndRun(*op, state), c.expected);
            // The table mixes integers and floats, and both have to get a specialised evaluator
            // once their types are known.
            EXPECT_EQ(op->HasDefaultEvaluator(), form == tOperandForm::Variant);
        }
    }
}

TEST(MultiplicativeOperators, PlainIntegersMultiplyWithoutCalls) {
    tTestState state;
    auto op = MakeBinary<tNoxScriptOpMULTIPLY>(Int32(-3), Word(7), tOperandForm::Plain);
    ExpectOutcome(CheckAndRun(*op, state), IsInt(-21));
    // The arguments 2 and 5 go with Int32 on the left and Word on the right. Swapping the operands
    // or changing their types calls for a different pair here.
    EXPECT_EQ(op->EvalCode, tNoxScriptBinaryFamilies<tNoxScriptMultiplyOperation>::Direct(2, 5));
}

// Seven storage types on each side with five values each give 1225 products, and each one runs in
// two forms. A wrong sign extension or a result cut to the operand's width shows up at the extreme
// values.
TEST(MultiplicativeOperators, AllIntegerStoragePairsMultiplyExactly) {
    tTestState state;
    struct tStorage {
        const char* name;
        // The value travels as int64_t and is cast back to the storage type inside the maker, so
        // it has to lie within that type's range.
        std::function<tValueMaker(int64_t)> make;
        std::vector<int64_t> values;
    };
    // Only the type of sample is used, its value is ignored. It lets one lambda build the entry
    // for each integer type.
    const auto storage = [](const char* name, auto sample) {
        using T = decltype(sample);
        // For unsigned types the minimum is 0, so their list starts with 0 and 1 and contains 0 a
        // second time. The repeat costs a few runs and changes nothing.
        const int64_t low = std::numeric_limits<T>::min();
        const auto high = static_cast<int64_t>(std::numeric_limits<T>::max());
        return tStorage{
            name, [](int64_t v) { return Typed<T>(static_cast<T>(v)); }, {low, low + 1, 0, 3, high}};
    };
    const std::array<tStorage, 7> storages = {storage("ShortInt", int8_t{}), storage("SmallInt", int16_t{}),
                                              storage("Int32", int32_t{}),   storage("Int64", int64_t{}),
                                              storage("Byte", uint8_t{}),    storage("Word", uint16_t{}),
                                              storage("Dword", uint32_t{})};
    for (const tStorage& l : storages) {
        for (const tStorage& r : storages) {
            for (int64_t a : l.values) {
                for (int64_t b : r.values) {
                    SCOPED_TRACE(std::string(l.name) + " " + std::to_string(a) + " * " + r.name + " " +
                                 std::to_string(b));
                    // The multiplication is done on unsigned values because signed overflow is
                    // undefined in C++, while unsigned arithmetic wraps modulo 2^64. Int64 min
                    // times itself is 2^126, for example, and leaves 0.
                    const auto expected =
                        static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
                    for (tOperandForm form : {tOperandForm::Plain, tOperandForm::Nested}) {
                        auto op = MakeBinary<tNoxScriptOpMULTIPLY>(l.make(a), r.make(b), form);
                        ExpectOutcome(CheckAndRun(*op, state), IsInt(expected));
                    }
                }
            }
        }
    }
}

// A fault has to be detected before the result is stored, so that the value of the last good run
// survives it.
TEST(MultiplicativeOperators, FaultsRaiseAndKeepThePreviousResult) {
    tTestState state;
    struct {
        const char* name;
        char op;
        // The operands are long double because both start as Extended variables, and the faulty
        // values are written into those same variables later.
        long double left;
        long double right;
        // Zero divided by zero is an invalid argument and not a division by zero, whatever the
        // sign or form of the operands around it. A zero base with a negative exponent counts as a
        // division by zero. The exponent 1e10 is a whole number, yet with a negative base it is
        // refused like a fraction.
        uint8_t code;
    } cases[] = {
        {"1 / 0", '/', 1, 0, secDivisionByZero},
        {"-1 / 0", '/', -1, 0, secDivisionByZero},
        {"0 / 0", '/', 0, 0, secInvalidArgument},
        {"0 ^ -1", '^', 0, -1, secDivisionByZero},
        {"0 ^ -0.5", '^', 0, -0.5L, secDivisionByZero},
        {"-8 ^ 0.5", '^', -8, 0.5L, secInvalidArgument},
        {"-8 ^ 1e10 is not an integer power", '^', -8, 1e10L, secInvalidArgument},
    };
    for (const auto& c : cases) {
        for (tOperandForm form : kForms) {
            SCOPED_TRACE(std::string(c.name) + " with " + FormName(form));
            // First a run that succeeds (1 / 1 or 1 ^ 1) ...
            std::unique_ptr<tNoxScriptOp> op = MakeByName(c.op, Extended(1), Extended(1), form);
            // This run also performs the only Check. The operands change afterwards but keep their
            // types, so the evaluator chosen here remains the right one.
            ExpectOutcome(CheckAndRun(*op, state), IsFloat(1));
            // ... then the faulty operands.
            Leaf(op->GetOperand(0)).SetFloat(c.left);
            Leaf(op->GetOperand(1)).SetFloat(c.right);
            // Only Eval is called, so the error can't come from Check.
            EXPECT_EQ(RuntimeErrorCode([&] { op->Eval(state); }), c.code);
            // Both 1 / 1 and 1 ^ 1 gave 1, so one expected value serves both operators.
            ExpectOutcome(op->ResultItem(), IsFloat(1));
        }
    }
    // A quotient of infinities is invalid; infinities otherwise follow IEEE.
    long double out = 0;
    const long double inf = std::numeric_limits<long double>::infinity();
    // Floats returns 0 on success or an error code, and hands the value back through out. It is
    // called directly here, without building a node.
    EXPECT_EQ(tNoxScriptDivideOperation::Floats(inf, -inf, out), secInvalidArgument);
    EXPECT_EQ(tNoxScriptDivideOperation::Floats(inf, 2, out), 0);
    EXPECT_EQ(out, inf);
    EXPECT_EQ(tNoxScriptPowerOperation::Floats(2, -inf, out), 0);
    EXPECT_EQ(out, 0);
    // An exponent of 0 gives 1 for any base, even for one that is not a number.
    EXPECT_EQ(tNoxScriptPowerOperation::Floats(std::nanl(""), 0, out), 0);
    EXPECT_EQ(out, 1);
}

TEST(MultiplicativeOperators, NonIntegralPowersMatchAnExtendedPow) {
    for (const auto& [base, exponent] :
         {std::pair{2.0L, 0.5L}, {10.0L, -2.5L}, {0.3L, 1.7L}, {7.0L, 1e-3L}}) {
        long double out = 0;
        // The test stops here on an error, because out would then hold no power to compare.
        ASSERT_EQ(tNoxScriptPowerOperation::Floats(base, exponent, out), 0);
        // The quotient is compared with 1 instead of comparing the two powers, so the tolerance is
        // relative and means the same for a small result such as 10 ^ -2.5 as for a larger one.
        EXPECT_NEAR(static_cast<double>(out / std::pow(base, exponent)), 1.0, 1e-15);
    }
}

// Taking the pointer by value moves ownership through the function and turns a pointer to a
// derived node into one to the base class that the table stores.
std::unique_ptr<tNoxScriptOp> Unchecked(std::unique_ptr<tNoxScriptOp> op) { return op; }

TEST(MultiplicativeOperators, KindsKnownAtCheckTimeAreRefused) {
    tTestState state;
    // Different kinds are reported as incompatible and equal but unsupported kinds as not
    // applicable. The last node gets no operands at all, so the missing parameters are reported
    // before any kind could be compared.
    struct {
        const char* name;
        std::unique_ptr<tNoxScriptOp> op;
        uint8_t code;
    } cases[] = {
        {"boolean * boolean", MakeBinary<tNoxScriptOpMULTIPLY>(Truth(1), Truth(1), tOperandForm::Plain),
         secOperatorNotApplicable},
        {"string * number", MakeBinary<tNoxScriptOpMULTIPLY>(Text("2"), Literal(2), tOperandForm::Plain),
         secIncompatibleTypes},
        {"number / boolean", MakeBinary<tNoxScriptOpDIVIDE>(Literal(1), Truth(1), tOperandForm::Plain),
         secIncompatibleTypes},
        {"string ^ string", MakeBinary<tNoxScriptOpPOWER>(Text("a"), Text("b"), tOperandForm::Plain),
         secOperatorNotApplicable},
        {"one operand", Unchecked(std::make_unique<tNoxScriptOpDIVIDE>()), secNotEnoughParameters},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SyntaxErrorCode([&] {
                      tNoxScriptItem* result = nullptr;
                      c.op->Check(state, result, false);
                  }),
                  c.code);
    }
}

// The codes differ from those of Check: two strings or two booleans of known type give
// secOperatorNotApplicable, but inside variants every pair that isn't two numbers gives
// secIncompatibleTypes.
TEST(MultiplicativeOperators, AnythingButTwoNumbersInVariantsIsIncompatible) {
    tTestState state;
    struct {
        const char* name;
        tValueMaker left;
        tValueMaker right;
    } cases[] = {
        {"string and number", Text("a"), Literal(2)},
        {"two strings", Text("a"), Text("b")},
        {"two booleans", Truth(1), Truth(1)},
        {"number and empty", Literal(2), Empty()},
    };
    for (const auto& c : cases) {
        for (char op : {'*', '/', '^'}) {
            SCOPED_TRACE(std::string(c.name) + " " + op);
            std::unique_ptr<tNoxScriptOp> node = MakeByName(op, c.left, c.right, tOperandForm::Variant);
            EXPECT_EQ(RuntimeErrorCode([&] { CheckAndRun(*node, state); }), secIncompatibleTypes);
        }
    }
}

// ---- range test ----------------------------------------------------------------------------

std::unique_ptr<tNoxScriptOpINTERVAL> MakeInterval(const tValueMaker& value, const tValueMaker& bound1,
                                                   const tValueMaker& bound2, tOperandForm form) {
    // The tested value must be the first operand. The two bounds follow and may come in either
    // order.
    auto op = std::make_unique<tNoxScriptOpINTERVAL>();
    op->AddOperand(MakeOperand(value, form));
    op->AddOperand(MakeOperand(bound1, form));
    op->AddOperand(MakeOperand(bound2, form));
    return op;
}

// Integers are compared as signed 64-bit values after widening. Byte 255 would equal ShortInt -1
// in 8 bits and pass as inside, but as 255 it lies above the bound 0. The case with a float bound
// needs extended precision to keep Int64 max - 1 apart from Int64 max.
TEST(RangeTest, BoundsAreIncludedInEitherOrder) {
    tTestState state;
    struct {
        const char* name;
        tValueMaker value;
        tValueMaker bound1;
        tValueMaker bound2;
        bool inside;
    } cases[] = {
        {"5 in 1 to 10", Literal(5), Literal(1), Literal(10), true},
        {"5 in 10 to 1", Literal(5), Literal(10), Literal(1), true},
        {"10 in 1 to 10", Literal(10), Literal(1), Literal(10), true},
        {"1 in 10 to 1", Literal(1), Literal(10), Literal(1), true},
        {"11 in 1 to 10", Literal(11), Literal(1), Literal(10), false},
        {"0 in 1 to 10", Literal(0), Literal(10), Literal(1), false},
        {"0.5 in 0 to 1", Literal("0.5"), Literal(0), Literal(1), true},
        {"Dword max in Int32 -1 to Int64 max", Dword(4294967295u), Int32(-1), Int64(kMax64), true},
        {"Byte 255 in ShortInt -1 to 0", Byte(255), Int8(-1), Int8(0), false},
        {"Int64 max - 1 against a float bound", Int64(kMax64 - 1), Int64(kMax64), Extended(9e18L), true},
    };
    for (const auto& c : cases) {
        for (tOperandForm form : kForms) {
            SCOPED_TRACE(std::string(c.name) + " with " + FormName(form));
            auto op = MakeInterval(c.value, c.bound1, c.bound2, form);
            ExpectOutcome(CheckAndRun(*op, state), IsTrue(c.inside));
        }
    }
}

TEST(RangeTest, KindsAreTestedPairwiseAtCheckTimeAndAfterAllThreeRanAtRunTime) {
    tTestState state;
    const auto checkCode = [&](tNoxScriptOp& op) {
        return SyntaxErrorCode([&] {
            tNoxScriptItem* result = nullptr;
            op.Check(state, result, false);
        });
    };
    // The value and the first bound agree, so this conflict is found only if the second bound is
    // compared as well.
    EXPECT_EQ(checkCode(*MakeInterval(Literal(1), Literal(2), Text("3"), tOperandForm::Plain)),
              secIncompatibleTypes);
    // A conflict between the bounds comes before the value's kind is refused.
    EXPECT_EQ(checkCode(*MakeInterval(Text("1"), Literal(2), Truth(1), tOperandForm::Plain)),
              secIncompatibleTypes);
    EXPECT_EQ(checkCode(*MakeInterval(Text("1"), Text("2"), Text("3"), tOperandForm::Plain)),
              secOperatorNotApplicable);
    // An empty bound between two strings raises no conflict during Check, and the strings are
    // refused as they would be without it.
    EXPECT_EQ(checkCode(*MakeInterval(Text("1"), Empty(), Text("3"), tOperandForm::Plain)),
              secOperatorNotApplicable);

    // An empty value is found only after both bounds ran.
    tCountingCall bound(state, Literal(10)());
    tNoxScriptOpINTERVAL op;
    // The empty value stands in the node directly and not in a variant, and Check still accepts
    // it.
    op.AddOperand(Empty()());
    op.AddOperand(Literal(1)());
    op.AddOperand(bound.Call());
    EXPECT_EQ(RuntimeErrorCode([&] { CheckAndRun(op, state); }), secIncompatibleTypes);
    // A count of 1 shows that the second bound ran before the error was raised, and that Check
    // didn't run it as well.
    EXPECT_EQ(bound.Calls, 1);

    auto text = MakeInterval(Literal(1), Text("a"), Literal(3), tOperandForm::Variant);
    EXPECT_EQ(RuntimeErrorCode([&] { CheckAndRun(*text, state); }), secIncompatibleTypes);
}

TEST(RangeTest, ABorrowedSelectorIsReadAsItIsNow) {
    tTestState state;
    tNoxScriptInt32Number selector(0);
    tNoxScriptOpINTERVAL op;
    // The selector stays owned by the test, which changes it between runs while the node reads it
    // in place.
    op.AddBorrowedOperand(&selector);
    op.AddOperand(Literal(3)());
    op.AddOperand(Literal(-3)());
    tNoxScriptItem* result = nullptr;
    op.Check(state, result, false);
    // The bounds were added as 3 and then -3, so the selector is tested against a reversed range.
    // Check saw it as 0, and a node that kept that value would report 4 and -4 as inside.
    for (const auto& [value, inside] : {std::pair{0, true}, {3, true}, {4, false}, {-4, false}}) {
        selector.SetInt64(value);
        ExpectOutcome(op.Eval(state), IsTrue(inside));
    }
    op.ClearOperands();
    // Reading the selector after ClearOperands confirms that a borrowed operand outlives its
    // removal and keeps the last value written to it.
    EXPECT_EQ(selector.GetInt64(), -4);
}

} // namespace
