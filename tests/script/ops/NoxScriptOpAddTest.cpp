// Addition, subtraction and negation: every case runs with plain typed
// variables (the direct routines), with nested nodes that must run first
// (the integer and kind routines) and with variants (the generic routine),
// and must give the same value in all three.
#include "support/NoxScriptOpTestKit.h"

#include <limits>
#include <string>

using namespace velmoran;
using namespace velmoran::testing;

namespace {

constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr tOperandForm kForms[] = {tOperandForm::Plain, tOperandForm::Nested, tOperandForm::Variant};

// The operands are makers, not finished items, because one row is built three times, once per
// form, and each node needs operands of its own.
struct tBinaryCase {
    const char* name;
    char op; // '+' or '-'
    tValueMaker left;
    tValueMaker right;
    tOutcome expected;
};

// Integers are added in 64 bits, so 32-bit and smaller operands cannot wrap: Word 65535 minus
// -32768 gives 98303. Only Int64 wraps at its ends. One float operand makes the result a float
// worked out in long double, which needs a 64-bit mantissa to hold the largest Int64 exactly.
// Subtracting strings removes each occurrence in one pass from the left: aaa - aa leaves a, and
// aabb - ab leaves ab, because the text that closes up is not searched again.
const tBinaryCase kAdditive[] = {
    {"Int32 max + 1 widens", '+', Int32(2147483647), Int32(1), IsInt(2147483648)},
    {"Int32 max + literal 1", '+', Int32(2147483647), Literal(1), IsInt(2147483648)},
    {"Dword 1 - Dword 2 goes negative", '-', Dword(1), Dword(2), IsInt(-1)},
    {"Int64 max + 1 wraps", '+', Int64(kMax64), Int64(1), IsInt(kMin64)},
    {"Int64 min - 1 wraps", '-', Int64(kMin64), Int64(1), IsInt(kMax64)},
    {"Byte 255 + ShortInt -1", '+', Byte(255), Int8(-1), IsInt(254)},
    {"Word - SmallInt min", '-', Word(65535), Int16(-32768), IsInt(98303)},
    {"Dword max + Dword max", '+', Dword(4294967295u), Dword(4294967295u), IsInt(8589934590)},
    {"1 + 0.5 is a float", '+', Literal(1), Literal("0.5"), IsFloat(1.5L)},
    {"2 + 2 is an integer", '+', Literal(2), Literal(2), IsInt(4)},
    {"Double 1.5 - ShortInt 2", '-', Double(1.5), Int8(2), IsFloat(-0.5L)},
    {"Int64 max + 0.0 is extended and exact", '+', Int64(kMax64), Extended(0.0L),
     IsFloat(9223372036854775807.0L)},
    {"Int64 max + Double 0.5 rounds in extended", '+', Int64(kMax64), Double(0.5),
     IsFloat(static_cast<long double>(kMax64) + 0.5L)},
    {"Single 0.1 - Double 0.1", '-', Typed<float>(0.1f), Double(0.1),
     IsFloat(static_cast<long double>(0.1f) - static_cast<long double>(0.1))},
    {"extended 1/3 + Double 0.1", '+', Extended(1.0L / 3), Double(0.1),
     IsFloat(1.0L / 3 + static_cast<long double>(0.1))},
    {"ab + cd", '+', Text("ab"), Text("cd"), IsText("abcd")},
    {"abcabc - bc", '-', Text("abcabc"), Text("bc"), IsText("aa")},
    {"aaa - aa", '-', Text("aaa"), Text("aa"), IsText("a")},
    {"aabb - ab does not search again", '-', Text("aabb"), Text("ab"), IsText("ab")},
    {"ABab - ab is case-sensitive", '-', Text("ABab"), Text("ab"), IsText("AB")},
    {"abc minus nothing", '-', Text("abc"), Text(""), IsText("abc")},
    {"nothing minus a", '-', Text(""), Text("a"), IsText("")},
};

TEST(AdditiveOperators, EveryCaseGivesTheSameValueInEveryForm) {
    tTestState state;
    for (const tBinaryCase& c : kAdditive) {
        for (tOperandForm form : kForms) {
            SCOPED_TRACE(std::string(c.name) + " with " + FormName(form));
            std::unique_ptr<tNoxScriptOp> op;
            if (c.op == '+')
                op = MakeBinary<tNoxScriptOpADD>(c.left, c.right, form);
            else
                op = MakeBinary<tNoxScriptOpSUB>(c.left, c.right, form);
            // The node is checked and run before it is asked which routine it ended up with, so
            // the evaluator test below describes the finished node.
            ExpectOutcome(CheckAndRun(*op, state), c.expected);
            // Only variants leave the node to the generic routine.
            EXPECT_EQ(op->HasDefaultEvaluator(), form == tOperandForm::Variant);
        }
    }
}

// As in the binary table, the operand is a maker so that each form gets a fresh one.
struct tNegationCase {
    const char* name;
    tValueMaker operand;
    tOutcome expected;
};

// Negation also works in 64 bits, so the smallest Int32 becomes 2147483648 and the unsigned Dword
// maximum becomes -4294967295. The smallest Int64 has no positive counterpart and wraps back to
// itself.
const tNegationCase kNegations[] = {
    {"Int32 min widens", Int32(std::numeric_limits<int32_t>::min()), IsInt(2147483648)},
    {"Int64 min stays itself", Int64(kMin64), IsInt(kMin64)},
    {"Byte 5", Byte(5), IsInt(-5)},
    {"Dword max", Dword(4294967295u), IsInt(-4294967295)},
    {"SmallInt min", Int16(-32768), IsInt(32768)},
    {"a float", Double(1.5), IsFloat(-1.5L)},
    {"a literal", Literal(7), IsInt(-7)},
};

TEST(Negation, EveryCaseGivesTheSameValueInEveryForm) {
    tTestState state;
    for (const tNegationCase& c : kNegations) {
        for (tOperandForm form : kForms) {
            SCOPED_TRACE(std::string(c.name) + " with " + FormName(form));
            // A new node for every form, since the operand added to it decides which routine it
            // uses.
            tNoxScriptOpMINUS minus;
            minus.AddOperand(MakeOperand(c.operand, form));
            ExpectOutcome(CheckAndRun(minus, state), c.expected);
            EXPECT_EQ(minus.HasDefaultEvaluator(), form == tOperandForm::Variant);
        }
    }
}

TEST(AdditiveOperators, KindsKnownAtCheckTimeAreRefused) {
    tTestState state;
    // Two operands of different kinds give secIncompatibleTypes. Operands whose kind the operator
    // does not support give secOperatorNotApplicable, even when both are the same, as with two
    // booleans.
    struct {
        const char* name;
        std::function<std::unique_ptr<tNoxScriptOp>()> make;
        uint8_t code;
    } cases[] = {
        {"string + number",
         [] { return MakeBinary<tNoxScriptOpADD>(Text("1"), Literal(1), tOperandForm::Plain); },
         secIncompatibleTypes},
        {"number - string",
         [] { return MakeBinary<tNoxScriptOpSUB>(Literal(1), Text("1"), tOperandForm::Plain); },
         secIncompatibleTypes},
        {"boolean + boolean",
         [] { return MakeBinary<tNoxScriptOpADD>(Truth(1), Truth(0), tOperandForm::Plain); },
         secOperatorNotApplicable},
        {"negated string",
         [] {
             auto minus = std::make_unique<tNoxScriptOpMINUS>();
             // Text("x") only returns a maker; the second pair of parentheses calls it to get the
             // plain operand.
             minus->AddOperand(Text("x")());
             return std::unique_ptr<tNoxScriptOp>(std::move(minus));
         },
         secOperatorNotApplicable},
        {"one operand",
         [] {
             auto add = std::make_unique<tNoxScriptOpADD>();
             // Addition needs two operands, and the missing one has to be noticed by Check, before
             // anything tries to read it.
             add->AddOperand(Literal(1)());
             return std::unique_ptr<tNoxScriptOp>(std::move(add));
         },
         secNotEnoughParameters},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<tNoxScriptOp> op = c.make();
        // Only Check is called, so the error has to come from the operand kinds alone, without the
        // node ever running.
        EXPECT_EQ(SyntaxErrorCode([&] {
                      tNoxScriptItem* result = nullptr;
                      op->Check(state, result, false);
                  }),
                  c.code);
    }
}

TEST(AdditiveOperators, VariantsAreTestedWhenTheNodeRuns) {
    tTestState state;
    auto run = [&](tNoxScriptOp& op) { return CheckAndRun(op, state); };

    // Only variants: a variant result, whose content is what comes back.
    auto joined = MakeBinary<tNoxScriptOpADD>(Text("x"), Text("y"), tOperandForm::Variant);
    ExpectOutcome(run(*joined), IsText("xy"));
    EXPECT_EQ(joined->ResultItem()->ValueKind, vkVariant);

    // A variant on one side and a string on the other gives a string result.
    tNoxScriptOpADD mixed;
    // One operand of known kind is enough to settle the result: with a string on the right, the
    // result item is a string and not a variant, although the left kind is known only at run time.
    mixed.AddOperand(MakeOperand(Text("x"), tOperandForm::Variant));
    mixed.AddOperand(Text("z")());
    ExpectOutcome(run(mixed), IsText("xz"));
    EXPECT_EQ(mixed.ResultItem()->ValueKind, vkString);

    // The same variant result serves numbers after strings.
    auto numbers = MakeBinary<tNoxScriptOpSUB>(Literal(5), Extended(0.5L), tOperandForm::Variant);
    // Integer 5 minus 0.5 gives the float 4.5, so the generic routine mixes integers and floats
    // just as the typed routines do.
    ExpectOutcome(run(*numbers), IsFloat(4.5L));

    // The pairs follow the same split as the check-time errors, but an empty variant has no kind
    // to match, so even two of them count as incompatible.
    struct {
        const char* name;
        tValueMaker left;
        tValueMaker right;
        uint8_t code;
    } failures[] = {
        {"two empty variants", Empty(), Empty(), secIncompatibleTypes},
        {"number and empty", Literal(1), Empty(), secIncompatibleTypes},
        {"string and number", Text("a"), Literal(1), secIncompatibleTypes},
        {"two booleans", Truth(1), Truth(1), secOperatorNotApplicable},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        // As plain operands, a string and a number are refused by Check. Wrapped in variants their
        // kinds are hidden until the node runs, so the same code has to arrive as a run-time
        // error.
        auto op = MakeBinary<tNoxScriptOpADD>(f.left, f.right, tOperandForm::Variant);
        EXPECT_EQ(RuntimeErrorCode([&] { run(*op); }), f.code);
    }

    // The run-time counterpart of the negated string above: the same error code, raised only once
    // the variant's content is read.
    tNoxScriptOpMINUS minus;
    minus.AddOperand(MakeOperand(Text("a"), tOperandForm::Variant));
    EXPECT_EQ(RuntimeErrorCode([&] { run(minus); }), secOperatorNotApplicable);
}

} // namespace
