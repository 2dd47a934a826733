// NOT, OR, AND, XOR and the shifts: every case runs with plain typed
// variables, nested nodes and variants and must give the same value in all
// of them; OR and AND must not run a right operand the left one decides.
#include "support/NoxScriptOpCountingCall.h"
#include "support/NoxScriptOpTestKit.h"

#include "script/ops/NoxScriptOpLogic.h"

#include <limits>
#include <string>

using namespace velmoran;
using namespace velmoran::testing;

namespace {

constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
// The Variant form stands apart from the other two: the kind of its value is found only when the
// node runs, so the tests below expect the default evaluator for it and a specialised one for
// Plain and Nested.
constexpr tOperandForm kForms[] = {tOperandForm::Plain, tOperandForm::Nested, tOperandForm::Variant};

// Any name other than OR and AND gives an XOR node, so a table entry has to spell those two
// exactly or it tests the wrong operator.
std::unique_ptr<tNoxScriptOp> NewLogic(const std::string& op) {
    if (op == "OR") return std::make_unique<tNoxScriptOpOR>();
    if (op == "AND") return std::make_unique<tNoxScriptOpAND>();
    return std::make_unique<tNoxScriptOpXOR>();
}

// The order of the two AddOperand calls matters, because OR and AND look at the first operand to
// decide whether the second one runs.
std::unique_ptr<tNoxScriptOp> MakeLogic(const std::string& op, const tValueMaker& left,
                                        const tValueMaker& right, tOperandForm form) {
    std::unique_ptr<tNoxScriptOp> node = NewLogic(op);
    node->AddOperand(MakeOperand(left, form));
    node->AddOperand(MakeOperand(right, form));
    return node;
}

// Only Check runs here, never Eval, so a code returned from this helper proves that the fault was
// found before evaluation.
uint8_t CheckCode(tNoxScriptOp& op, tNoxScriptState& state) {
    return SyntaxErrorCode([&] {
        tNoxScriptItem* result = nullptr;
        op.Check(state, result, false);
    });
}

// The operands are stored as makers, not as finished items, because each form builds a new node
// that takes ownership of its operands.
struct tBinaryCase {
    const char* name;
    const char* op;
    tValueMaker left;
    tValueMaker right;
    tOutcome expected;
};

// Integers are widened to 64 bits with their own signedness before the bits combine. Byte 255 XOR
// ShortInt -1 is therefore 255 against all ones, which gives -256, and Dword max AND -1 stays
// 4294967295 instead of becoming -1. Two booleans give a boolean, and their stored bytes are not
// combined bitwise: 2 AND 4 would be 0 as bits but is true here.
const tBinaryCase kBinary[] = {
    {"12 OR 3", "OR", Literal(12), Literal(3), IsInt(15)},
    {"12 AND 10", "AND", Literal(12), Literal(10), IsInt(8)},
    {"12 XOR 10", "XOR", Literal(12), Literal(10), IsInt(6)},
    {"-1 AND 255", "AND", Literal(-1), Literal(255), IsInt(255)},
    {"2.9 OR 0 is truncated", "OR", Literal("2.9"), Literal(0), IsInt(2)},
    {"-2.9 XOR 0 is truncated toward zero", "XOR", Literal("-2.9"), Literal(0), IsInt(-2)},
    {"Byte 255 XOR ShortInt -1", "XOR", Byte(255), Int8(-1), IsInt(-256)},
    {"Dword max AND Int64 -1", "AND", Dword(4294967295u), Int64(-1), IsInt(4294967295)},
    {"Int64 min OR Word max", "OR", Int64(kMin64), Word(65535), IsInt(kMin64 + 65535)},
    {"SmallInt -32768 AND Int32 -1", "AND", Int16(-32768), Int32(-1), IsInt(-32768)},
    {"true OR false", "OR", Truth(1), Truth(0), IsTrue(true)},
    {"false OR false", "OR", Truth(0), Truth(0), IsTrue(false)},
    {"false OR true", "OR", Truth(0), Truth(1), IsTrue(true)},
    {"true AND false", "AND", Truth(1), Truth(0), IsTrue(false)},
    {"true AND true", "AND", Truth(1), Truth(1), IsTrue(true)},
    {"false AND true", "AND", Truth(0), Truth(1), IsTrue(false)},
    {"true XOR true", "XOR", Truth(1), Truth(1), IsTrue(false)},
    {"true XOR false", "XOR", Truth(1), Truth(0), IsTrue(true)},
    // Any non-zero byte is true, whatever its bits.
    {"2 AND 4 stored as booleans", "AND", Truth(2), Truth(4), IsTrue(true)},
    {"2 XOR 4 stored as booleans", "XOR", Truth(2), Truth(4), IsTrue(false)},
};

TEST(LogicOperators, EveryCaseGivesTheSameValueInEveryForm) {
    tTestState state;
    for (const tBinaryCase& c : kBinary) {
        for (tOperandForm form : kForms) {
            SCOPED_TRACE(std::string(c.name) + " with " + FormName(form));
            std::unique_ptr<tNoxScriptOp> op = MakeLogic(c.op, c.left, c.right, form);
            ExpectOutcome(CheckAndRun(*op, state), c.expected);
            // Checking the evaluator as well as the value catches a node that gives the right
            // answer but fell back to the slower general path, or a variant that was bound to one
            // fixed kind.
            EXPECT_EQ(op->HasDefaultEvaluator(), form == tOperandForm::Variant);
        }
    }
}

TEST(LogicOperators, PlainIntegersCombineWithoutCalls) {
    tTestState state;
    auto op = MakeBinary<tNoxScriptOpXOR>(Byte(5), Int64(-1), tOperandForm::Plain);
    ExpectOutcome(CheckAndRun(*op, state), IsInt(-6));
    // This pins the exact evaluator and not just the absence of the default one. The pair (4, 3)
    // belongs to a Byte on the left and an Int64 on the right, so it has to change together with
    // the operand types above.
    EXPECT_EQ(op->EvalCode, tNoxScriptBinaryFamilies<tNoxScriptXorOperation>::Direct(4, 3));
}

struct tNotCase {
    const char* name;
    tValueMaker operand;
    tOutcome expected;
};

// The complement of an integer n is -n - 1 in 64 bits, whatever the storage: Dword max gives
// -4294967296, where a 32-bit complement would give 0. A boolean is negated by truth value.
// Flipping the bits of a true stored as 2 would leave a non-zero byte, which still counts as true.
const tNotCase kNot[] = {
    {"NOT 0", Literal(0), IsInt(-1)},
    {"NOT -1", Literal(-1), IsInt(0)},
    {"NOT Byte 5", Byte(5), IsInt(-6)},
    {"NOT Dword max", Dword(4294967295u), IsInt(-4294967296)},
    {"NOT ShortInt -128", Int8(-128), IsInt(127)},
    {"NOT Int64 min", Int64(kMin64), IsInt(kMax64)},
    {"NOT true", Truth(1), IsTrue(false)},
    {"NOT false", Truth(0), IsTrue(true)},
    {"NOT a true stored as 2", Truth(2), IsTrue(false)},
};

TEST(NotOperator, EveryCaseGivesTheSameValueInEveryForm) {
    tTestState state;
    for (const tNotCase& c : kNot) {
        for (tOperandForm form : kForms) {
            SCOPED_TRACE(std::string(c.name) + " with " + FormName(form));
            tNoxScriptOpNOT op;
            op.AddOperand(MakeOperand(c.operand, form));
            ExpectOutcome(CheckAndRun(op, state), c.expected);
            EXPECT_EQ(op.HasDefaultEvaluator(), form == tOperandForm::Variant);
        }
    }
}

// Unlike OR and XOR, which truncate 2.9 to 2, NOT refuses a float even when its value is whole, as
// with 2.0.
TEST(NotOperator, AFloatHasNoComplement) {
    tTestState state;
    for (const tValueMaker& operand : {Double(2.0), Literal("2.0"), Extended(-0.5L)}) {
        for (tOperandForm form : kForms) {
            SCOPED_TRACE(FormName(form));
            tNoxScriptOpNOT op;
            op.AddOperand(MakeOperand(operand, form));
            // The error is expected at run time in all three forms, so Check has to accept a float
            // operand even where its type is already known.
            EXPECT_EQ(RuntimeErrorCode([&] { CheckAndRun(op, state); }), secOperatorNotApplicable);
        }
    }
}

// Two different kinds give secIncompatibleTypes. Two operands of the same kind that the operator
// can't handle, such as two strings, give secOperatorNotApplicable. Text with a number therefore
// counts as a mismatch, although text alone would be refused too.
TEST(LogicOperators, KindsKnownAtCheckTimeAreRefused) {
    tTestState state;
    EXPECT_EQ(CheckCode(*MakeLogic("AND", Literal(1), Truth(1), tOperandForm::Plain), state),
              secIncompatibleTypes);
    EXPECT_EQ(CheckCode(*MakeLogic("OR", Text("a"), Text("b"), tOperandForm::Plain), state),
              secOperatorNotApplicable);
    EXPECT_EQ(CheckCode(*MakeLogic("XOR", Text("a"), Literal(1), tOperandForm::Plain), state),
              secIncompatibleTypes);
    tNoxScriptOpNOT notText;
    notText.AddOperand(Text("a")());
    EXPECT_EQ(CheckCode(notText, state), secOperatorNotApplicable);
}

// Check has to let these nodes pass, since a variant's kind can change until Eval reads it. The
// boolean on the left of OR is false on purpose: a true would decide the result and the number on
// the right would never be looked at.
TEST(LogicOperators, VariantsAreTestedWhenTheNodeRuns) {
    tTestState state;
    struct {
        const char* name;
        const char* op;
        tValueMaker left;
        tValueMaker right;
        uint8_t code;
    } cases[] = {
        {"number AND boolean", "AND", Literal(1), Truth(1), secIncompatibleTypes},
        {"boolean OR number", "OR", Truth(0), Literal(1), secIncompatibleTypes},
        {"empty OR true", "OR", Empty(), Truth(1), secIncompatibleTypes},
        {"1 XOR empty", "XOR", Literal(1), Empty(), secIncompatibleTypes},
        {"strings", "OR", Text("a"), Text("b"), secOperatorNotApplicable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto op = MakeLogic(c.op, c.left, c.right, tOperandForm::Variant);
        EXPECT_EQ(RuntimeErrorCode([&] { CheckAndRun(*op, state); }), c.code);
    }
    // A boolean that decides leaves a right operand of another kind alone.
    auto decided = MakeLogic("OR", Truth(1), Literal(1), tOperandForm::Variant);
    ExpectOutcome(CheckAndRun(*decided, state), IsTrue(true));

    // With a single operand there is no second kind to clash with, yet an empty value still
    // reports secIncompatibleTypes, while text reports secOperatorNotApplicable.
    for (const auto& [operand, code] :
         {std::pair{Text("a"), secOperatorNotApplicable}, {Empty(), secIncompatibleTypes}}) {
        tNoxScriptOpNOT op;
        op.AddOperand(MakeOperand(operand, tOperandForm::Variant));
        EXPECT_EQ(RuntimeErrorCode([&] { CheckAndRun(op, state); }), code);
    }

    // One variant result serves numbers and booleans in turn.
    tNoxScriptMegaVariant* held = nullptr;
    tNoxScriptOpNOT flip;
    auto variant = std::make_unique<tNoxScriptMegaVariant>(Literal(5)());
    // The raw pointer is taken before the move because flip owns the variant afterwards. It stays
    // usable only as long as flip keeps that operand.
    held = variant.get();
    flip.AddOperand(std::move(variant));
    ExpectOutcome(CheckAndRun(flip, state), IsInt(-6));
    held->SetValue(Truth(0)());
    // Eval is called again without a new Check, so the node has to look at the variant's kind on
    // each run and switch its result from a number to a boolean and back.
    ExpectOutcome(flip.Eval(state), IsTrue(true));
    held->SetValue(Literal(0)());
    ExpectOutcome(flip.Eval(state), IsInt(-1));
}

// ---- which operands run -----------------------------------------------------------------

TEST(LogicOperators, OrAndAndRunTheRightOperandOnlyWhenNeeded) {
    // The field answer is what f returns and calls is how often it must have run. Only booleans
    // cut evaluation short: -1 OR f() and 0 AND f() are already settled by the left number, yet f
    // still runs once. XOR needs both sides whatever the left one is.
    struct {
        const char* name;
        const char* op;
        tValueMaker left;
        tValueMaker answer;
        int calls;
        tOutcome expected;
    } cases[] = {
        {"TRUE OR f()", "OR", Truth(1), Truth(0), 0, IsTrue(true)},
        {"FALSE OR f()", "OR", Truth(0), Truth(1), 1, IsTrue(true)},
        {"FALSE AND f()", "AND", Truth(0), Truth(1), 0, IsTrue(false)},
        {"TRUE AND f()", "AND", Truth(1), Truth(0), 1, IsTrue(false)},
        {"TRUE XOR f()", "XOR", Truth(1), Truth(1), 1, IsTrue(false)},
        {"FALSE XOR f()", "XOR", Truth(0), Truth(1), 1, IsTrue(true)},
        {"-1 OR f() on numbers", "OR", Literal(-1), Literal(0), 1, IsInt(-1)},
        {"0 AND f() on numbers", "AND", Literal(0), Literal(1), 1, IsInt(0)},
    };
    for (const auto& c : cases) {
        for (tOperandForm form : kForms) {
            SCOPED_TRACE(std::string(c.name) + " with " + FormName(form));
            tTestState state;
            tCountingCall f(state, c.answer());
            std::unique_ptr<tNoxScriptOp> op = NewLogic(c.op);
            op->AddOperand(MakeOperand(c.left, form));
            // The call is added directly in every form, so only the left operand changes its shape
            // between the runs.
            op->AddOperand(f.Call());
            tNoxScriptItem* result = nullptr;
            op->Check(state, result, false);
            ExpectOutcome(op->Eval(state), c.expected);
            // The counter covers Check as well as Eval, so this also proves that checking a node
            // doesn't run the call.
            EXPECT_EQ(f.Calls, c.calls);
        }
    }
}

TEST(LogicOperators, StoredBooleansAreReadWhereTheyAreNow) {
    tTestState state;
    tNoxScriptMegaBooleanArray flags;
    flags.SetCount(3);
    flags.SetValueAt(0, 0);
    flags.SetValueAt(1, -1);
    flags.SetValueAt(2, 0);
    std::unique_ptr<tNoxScriptVariable> element = flags.MakeItemRef(nullptr);
    // The element is moved into op below, but the test still needs it to change the index and to
    // lend it to invert, so a plain pointer is kept.
    tNoxScriptVariable* ref = element.get();
    tNoxScriptMegaBoolean right;
    right.SetValue(-1);

    tNoxScriptOpAND op;
    op.AddOperand(std::move(element));
    // The node only borrows this operand, which is a local variable and must not be freed by it.
    op.AddBorrowedOperand(&right);
    tNoxScriptOpNOT invert;
    invert.AddBorrowedOperand(ref);
    tNoxScriptItem* result = nullptr;
    op.Check(state, result, false);
    invert.Check(state, result, false);
    EXPECT_FALSE(op.HasDefaultEvaluator());
    EXPECT_FALSE(invert.HasDefaultEvaluator());
    // Check ran once, before any of these indexes was set, so a node that remembered an address or
    // a value from then would fail here. Index 1 comes up twice, with false elements in between,
    // to show that the result follows the reference in both directions.
    for (int32_t i : {1, 0, 2, 1}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(flags.PointItemRef(*ref, i));
        // The right operand is always true, so AND simply returns the element, and only index 1
        // holds a true.
        ExpectOutcome(op.Eval(state), IsTrue(i == 1));
        ExpectOutcome(invert.Eval(state), IsTrue(i != 1));
    }
    // The element belonged to op, so from here on ref and the operand of invert must be treated as
    // dangling.
    op.ClearOperands();
}

// ---- shifts ---------------------------------------------------------------------------------

struct tShiftCase {
    const char* name;
    // 0 shifts left and 1 shifts right.
    uint8_t direction;
    tValueMaker value;
    tValueMaker count; // null: the count is left out
    int64_t expected;
};

// Only the low 8 bits of the count matter, so 256 acts as 0 and -255 as 1. Counts of 64 and 127
// push every bit out and give 0, but 255 acts as 31 and 129 as 1, so the result isn't simply 0 for
// all large counts. A right shift fills with zeros: -1 shifted by 1 becomes the largest Int64.
const tShiftCase kShifts[] = {
    {"shl(1)", 0, Literal(1), nullptr, 2},
    {"shl(1, 63)", 0, Literal(1), Literal(63), kMin64},
    {"shl(1, 64)", 0, Literal(1), Literal(64), 0},
    {"shl(1, 127)", 0, Literal(1), Literal(127), 0},
    {"shl(1, 255) shifts by 31", 0, Literal(1), Literal(255), 2147483648},
    {"shl(1, 256) counts the low 8 bits", 0, Literal(1), Literal(256), 1},
    {"shl(Int32 1, 32) is not 32-bit", 0, Int32(1), Int32(32), 4294967296},
    {"shl(Byte 255, ShortInt 4)", 0, Byte(255), Int8(4), 4080},
    {"shl(ShortInt -1, ShortInt 1)", 0, Int8(-1), Int8(1), -2},
    {"shl(2.9, 1) truncates", 0, Literal("2.9"), Literal(1), 4},
    {"shr(-1, 1) is logical", 1, Literal(-1), Literal(1), kMax64},
    {"shr(-1)", 1, Literal(-1), nullptr, kMax64},
    {"shr(256, 8)", 1, Literal(256), Literal(8), 1},
    {"shr(Int64 min, 129) shifts by 1", 1, Int64(kMin64), Word(129), 4611686018427387904},
    {"shr(Dword max, ShortInt 16)", 1, Dword(4294967295u), Int8(16), 65535},
    {"shr(SmallInt -2, Int64 -255) counts 1", 1, Int16(-2), Int64(-255), kMax64},
};

TEST(ShiftOperator, EveryCaseGivesTheSameValueInEveryForm) {
    tTestState state;
    for (const tShiftCase& c : kShifts) {
        for (tOperandForm form : kForms) {
            SCOPED_TRACE(std::string(c.name) + " with " + FormName(form));
            tNoxScriptOpSHIFT op;
            op.Direction = c.direction;
            op.AddOperand(MakeOperand(c.value, form));
            // Without a count the node has a single operand and shifts by 1, which is how shl(1)
            // gives 2.
            if (c.count) op.AddOperand(MakeOperand(c.count, form));
            ExpectOutcome(CheckAndRun(op, state), IsInt(c.expected));
            EXPECT_EQ(op.HasDefaultEvaluator(), form == tOperandForm::Variant);
        }
    }
}

TEST(ShiftOperator, CopiesAndCallSitesKeepTheDirection) {
    tTestState state;
    tNoxScriptOpSHIFT right;
    right.Direction = 1;
    right.AddOperand(Literal(8)());
    std::unique_ptr<tNoxScriptItem> copy = right.Clone();
    auto& copied = dynamic_cast<tNoxScriptOpSHIFT&>(*copy);
    EXPECT_EQ(copied.Direction, 1);
    // The result shows that the operand was copied along with the direction: 8 shifted right by 1
    // is 4, while a left shift would give 16.
    ExpectOutcome(CheckAndRun(copied, state), IsInt(4));
    // Unlike Clone, CloneAt returns a node without operands, so the caller has to add them before
    // the node can be checked.
    std::unique_ptr<tNoxScriptOp> site = right.CloneAt(nullptr);
    EXPECT_EQ(dynamic_cast<tNoxScriptOpSHIFT&>(*site).Direction, 1);
    EXPECT_EQ(site->OperandCount(), 0);
}

TEST(ShiftOperator, KindsAndCountsAreChecked) {
    tTestState state;
    tNoxScriptOpSHIFT booleans;
    booleans.AddOperand(Truth(1)());
    // Both operands are booleans, so they agree in kind and the refusal comes from the operator
    // itself.
    booleans.AddOperand(Truth(1)());
    EXPECT_EQ(CheckCode(booleans, state), secOperatorNotApplicable);
    // The default count is a number, so a lone boolean meets a number.
    tNoxScriptOpSHIFT lone;
    lone.AddOperand(Truth(1)());
    EXPECT_EQ(CheckCode(lone, state), secIncompatibleTypes);
    tNoxScriptOpSHIFT mixed;
    mixed.AddOperand(Text("1")());
    mixed.AddOperand(Literal(1)());
    EXPECT_EQ(CheckCode(mixed, state), secIncompatibleTypes);
    tNoxScriptOpSHIFT none;
    EXPECT_EQ(CheckCode(none, state), secNotEnoughParameters);

    // This is the same text and number pair as in mixed, but inside variants the conflict surfaces
    // at run time instead of in Check.
    tNoxScriptOpSHIFT variant;
    variant.AddOperand(MakeOperand(Text("1"), tOperandForm::Variant));
    variant.AddOperand(MakeOperand(Literal(1), tOperandForm::Variant));
    EXPECT_EQ(RuntimeErrorCode([&] { CheckAndRun(variant, state); }), secIncompatibleTypes);
}

} // namespace
