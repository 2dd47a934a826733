// The comparison operators: every case runs with plain typed variables, with
// nested nodes and with variants, and must agree in all three.
#include "support/NoxScriptOpTestKit.h"

#include <limits>
#include <string>

using namespace velmoran;
using namespace velmoran::testing;

namespace {

constexpr tOperandForm kForms[] = {tOperandForm::Plain, tOperandForm::Nested, tOperandForm::Variant};

// Builds a fresh node from makers, so a case can be built repeatedly, in any form and with another
// operator, as the negation test does.
std::unique_ptr<tNoxScriptOp> MakeComparison(const std::string& spelling, const tValueMaker& left,
                                             const tValueMaker& right, tOperandForm form) {
    if (spelling == "=") return MakeBinary<tNoxScriptOpEQUAL>(left, right, form);
    if (spelling == "<>") return MakeBinary<tNoxScriptOpUNEQUAL>(left, right, form);
    if (spelling == ">") return MakeBinary<tNoxScriptOpMORE>(left, right, form);
    if (spelling == "<") return MakeBinary<tNoxScriptOpLESS>(left, right, form);
    if (spelling == ">=") return MakeBinary<tNoxScriptOpMORE_EQUAL>(left, right, form);
    // Any spelling not matched above is taken as "<=", so the tables have to write the other five
    // exactly.
    return MakeBinary<tNoxScriptOpLESS_EQUAL>(left, right, form);
}

struct tCase {
    const char* spelling;
    tValueMaker left;
    tValueMaker right;
    bool expected;
};

// Operands compare by value and not by bits: Byte 255 and ShortInt -1 are both 0xFF, yet 255 is
// greater. The Int64 maximum must stay exact against the extended 2^63, and also against its
// neighbour one below, because a conversion to double would round all of them to 2^63 and make
// them equal. Truth(1) and Truth(0xFF) differ as bytes but are both true.
const tCase kCases[] = {
    {"=", Byte(255), Int8(-1), false},
    {">", Byte(255), Int8(-1), true},
    {">", Dword(4294967295u), Int32(-1), true},
    {"=", Dword(4294967295u), Int32(-1), false},
    {"<", Int64(std::numeric_limits<int64_t>::min()), Int64(std::numeric_limits<int64_t>::max()), true},
    {">=", Word(65535), Int16(-1), true},
    {"<=", Int16(-1), Word(65535), true},
    {"<>", Int8(-1), Int64(-1), false},
    {"=", Literal(1), Literal("1.0"), true},
    {"=", Literal(1), Extended(1.0L), true},
    {"=", Literal("2.0"), Int32(2), true},
    {">", Literal(3), Double(2.5), true},
    {"<", Int64(std::numeric_limits<int64_t>::max()), Extended(9223372036854775808.0L), true},
    {"=", Int64(std::numeric_limits<int64_t>::max() - 1), Int64(std::numeric_limits<int64_t>::max()), false},
    {"=", Text("Ab"), Text("ab"), false},
    {"=", Text("ab"), Text("ab"), true},
    {"<>", Text("ab"), Text("abc"), true},
    {"=", Truth(1), Truth(0xFF), true},
    {"<>", Truth(1), Truth(0), true},
    {"=", Truth(0), Truth(0), true},
};

TEST(ComparisonOperators, EveryCaseGivesTheSameValueInEveryForm) {
    tTestState state;
    for (const tCase& c : kCases) {
        for (tOperandForm form : kForms) {
            SCOPED_TRACE(std::string(c.spelling) + " with " + FormName(form));
            std::unique_ptr<tNoxScriptOp> op = MakeComparison(c.spelling, c.left, c.right, form);
            ExpectOutcome(CheckAndRun(*op, state), IsTrue(c.expected));
            // Plain and nested operands have kinds known to Check, so a specialised routine must
            // have been bound. The agreement of values alone would not show a fallback to the
            // default evaluator.
            EXPECT_EQ(op->HasDefaultEvaluator(), form == tOperandForm::Variant);
            // "<>" is exactly the negation of "=".
            if (std::string(c.spelling) == "=") {
                std::unique_ptr<tNoxScriptOp> unequal = MakeComparison("<>", c.left, c.right, form);
                ExpectOutcome(CheckAndRun(*unequal, state), IsTrue(!c.expected));
            }
        }
    }
}

TEST(ComparisonOperators, KindsKnownAtCheckTimeAreRefused) {
    tTestState state;
    // The kinds are matched before the operator is considered. Two texts under ">" give
    // secOperatorNotApplicable, but a text and a number under "<" give secIncompatibleTypes,
    // although text has no order either.
    struct {
        const char* spelling;
        tValueMaker left;
        tValueMaker right;
        uint8_t code;
    } cases[] = {
        {">", Text("a"), Text("b"), secOperatorNotApplicable},
        {"<", Truth(1), Truth(1), secOperatorNotApplicable},
        {"=", Text("1"), Literal(1), secIncompatibleTypes},
        {"<", Text("1"), Literal(1), secIncompatibleTypes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spelling);
        std::unique_ptr<tNoxScriptOp> op = MakeComparison(c.spelling, c.left, c.right, tOperandForm::Plain);
        // Eval is left out, so the refusal has to come from Check alone.
        EXPECT_EQ(SyntaxErrorCode([&] {
                      tNoxScriptItem* result = nullptr;
                      op->Check(state, result, false);
                  }),
                  c.code);
    }
}

TEST(ComparisonOperators, VariantsAreTestedWhenTheNodeRuns) {
    tTestState state;
    struct {
        const char* spelling;
        tValueMaker left;
        tValueMaker right;
        // Only looked at when the code is 0; in the rows that raise an error it is a filler.
        bool expected;
        // The expected runtime error, or 0 when the comparison must succeed. Two empty variants
        // are equal but cannot be ordered, and an empty one against a number is an error rather
        // than simply unequal.
        uint8_t code;
    } cases[] = {
        {"=", Empty(), Empty(), true, 0},
        {"<>", Empty(), Empty(), false, 0},
        {"<", Empty(), Empty(), false, secOperatorNotApplicable},
        {"=", Literal(5), Empty(), false, secIncompatibleTypes},
        {"=", Text("1"), Literal(1), false, secIncompatibleTypes},
        {">", Text("a"), Text("b"), false, secOperatorNotApplicable},
        {"<>", Truth(1), Literal(1), false, secIncompatibleTypes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spelling);
        std::unique_ptr<tNoxScriptOp> op = MakeComparison(c.spelling, c.left, c.right, tOperandForm::Variant);
        // An error leaves the lambda before the assignment, and the pointer then stays null. That
        // is why the outcome is examined only for rows with code 0.
        const tNoxScriptItem* outcome = nullptr;
        EXPECT_EQ(RuntimeErrorCode([&] { outcome = CheckAndRun(*op, state); }), c.code);
        if (c.code == 0) ExpectOutcome(outcome, IsTrue(c.expected));
    }
}

TEST(ComparisonOperators, ObjectsAreEqualWhenTheyShareOneScope) {
    tTestState state;
    auto scope = std::make_shared<tTestState>();
    auto other = std::make_shared<tTestState>();
    for (tOperandForm form : {tOperandForm::Plain, tOperandForm::Variant}) {
        SCOPED_TRACE(FormName(form));
        // The returned maker holds its own share of the scope and wraps it in a new object on each
        // call. The two operands of "same" are therefore different objects over one scope, and a
        // comparison of the wrappers' addresses would wrongly call them unequal.
        auto object = [](std::shared_ptr<tNoxScriptState> s) -> tValueMaker {
            return [s] { return std::make_unique<tNoxScriptMegaObject>(s); };
        };
        auto same = MakeComparison("=", object(scope), object(scope), form);
        ExpectOutcome(CheckAndRun(*same, state), IsTrue(true));
        auto different = MakeComparison("=", object(scope), object(other), form);
        ExpectOutcome(CheckAndRun(*different, state), IsTrue(false));
        auto unequal = MakeComparison("<>", object(scope), object(other), form);
        ExpectOutcome(CheckAndRun(*unequal, state), IsTrue(true));
    }
}

} // namespace
