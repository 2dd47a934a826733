// The assignment node: direct stores between plainly stored integers and
// booleans must leave exactly what the destination's own conversion leaves,
// and the generic store must refuse what the destination refuses.
#include "support/NoxScriptOpTestKit.h"

#include "script/ops/NoxScriptOpAssign.h"

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

using namespace velmoran;
using namespace velmoran::testing;

namespace {

// The largest Int64 is the edge where a stored value must survive unchanged and where a sum must
// wrap.
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
// Each case is repeated once per form because the node may bind another store for each. Only the
// Variant form is expected to keep the node's own evaluator.
constexpr tOperandForm kForms[] = {tOperandForm::Plain, tOperandForm::Nested, tOperandForm::Variant};

// Checks the node and runs it twice: it yields nothing.
void CheckAndStore(tNoxScriptOpLET& let, tNoxScriptState& state) {
    // The result starts as a pointer to the node, not as null, so the test below proves that Check
    // itself cleared it.
    tNoxScriptItem* result = &let;
    let.Check(state, result, false);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(let.Eval(state), nullptr);
    // The store bound by the single Check has to work for repeated runs, so a second Eval follows
    // with no Check in between.
    EXPECT_EQ(let.Eval(state), nullptr);
}

// Both operands are makers rather than values, so each form gets fresh variables and no run sees
// what an earlier one stored.
struct tStoreCase {
    const char* name;
    tValueMaker dest;
    tValueMaker source;
    // What the destination reads back through GetInt64, after its own width and sign have been
    // applied to the stored bits.
    int64_t expected;
};

// The expected values follow from keeping the destination's low bytes. 300 is 0x12C and its low
// byte 0x2C is 44; 40000 in sixteen signed bits is 40000 - 65536 = -25536. A source is widened by
// its own sign first, so ShortInt -1 fills a Dword with ones, while Byte 255 stays 255 in an
// Int64.
const tStoreCase kStores[] = {
    {"Byte from Int32 300", Byte(0), Int32(300), 44},
    {"Dword from ShortInt -1", Dword(0), Int8(-1), 4294967295},
    {"Int64 from Byte 255", Int64(0), Byte(255), 255},
    {"ShortInt from Byte 255", Int8(0), Byte(255), -1},
    {"Int64 from Dword max", Int64(0), Dword(4294967295u), 4294967295},
    {"Word from Int64 -1", Word(0), Int64(-1), 65535},
    {"SmallInt from Int32 40000", Int16(0), Int32(40000), -25536},
    {"Int32 from Int64 2^32 + 5", Int32(0), Int64(4294967301), 5},
    {"SmallInt from ShortInt -5", Int16(0), Int8(-5), -5},
    {"Int64 from Int64 max", Int64(0), Int64(kMax64), kMax64},
    {"Int32 from a literal", Int32(0), Literal(-7), -7},
};

TEST(Assignment, IntegersStoreTheSameBitsWhicheverStoreRuns) {
    tTestState state;
    for (const tStoreCase& c : kStores) {
        for (tOperandForm form : kForms) {
            SCOPED_TRACE(std::string(c.name) + " from " + FormName(form));
            tNoxScriptOpLET let;
            std::unique_ptr<tNoxScriptVariable> dest = c.dest();
            // The reference is taken before the operand is handed over. Moving the unique_ptr
            // gives the node ownership without relocating the variable, so the reference holds as
            // long as the node does.
            auto& target = static_cast<tNoxScriptNumber&>(*dest);
            let.AddOperand(std::move(dest));
            let.AddOperand(MakeOperand(c.source, form));
            CheckAndStore(let, state);
            EXPECT_EQ(target.GetInt64(), c.expected);
            // A variant checks to no result, so the node keeps its own store.
            EXPECT_EQ(let.HasDefaultEvaluator(), form == tOperandForm::Variant);
        }
    }
}

TEST(Assignment, PlainIntegersGetADirectStore) {
    tTestState state;
    // Plain source: nothing runs, read at its address.
    tNoxScriptOpLET plain;
    plain.AddOperand(Byte(0)());
    plain.AddOperand(Int32(300)());
    CheckAndStore(plain, state);
    // Comparing the bound routine matters because the generic store would leave the same value and
    // go unnoticed. The last argument is true for this plain source and false in the element
    // reference test, where the source has no fixed address.
    EXPECT_EQ(plain.EvalCode, NoxScriptDirectIntegerStore(4, 2, false, true));

    tNoxScriptOpLET booleans;
    auto flag = std::make_unique<tNoxScriptMegaBoolean>();
    tNoxScriptMegaBoolean* flagRef = flag.get();
    booleans.AddOperand(std::move(flag));
    booleans.AddOperand(Truth(1)());
    CheckAndStore(booleans, state);
    EXPECT_EQ(booleans.EvalCode, NoxScriptDirectBooleanStore(false, true));
    // True reads back as -1 here although the source was made from 1, so a comparison with 1 would
    // fail.
    EXPECT_EQ(flagRef->GetValue(), -1);
}

// "x = x + d" into an integer x of any width: the sum is written straight
// into x by the operator's routine, which the assignment runs as its own. It
// must keep the low bytes the two-step store keeps, and write no more bytes
// than x has; a sum the assignment only borrows keeps the two steps.
template <typename T>
void ExpectSumWrittenStraightInto(tTestState& state, T start, int64_t step) {
    SCOPED_TRACE(std::string("width ") + std::to_string(sizeof(T)) + (std::is_signed_v<T> ? " signed" : ""));
    // The test keeps x and the node gets two references to it, one as target and one as addend.
    // Both must reach the same storage, or the second run would not build on the first.
    std::unique_ptr<tNoxScriptVariable> x = Typed<T>(start)();
    tNoxScriptOpLET let;
    let.AddOperand(x->MakeRef(nullptr));
    auto sum = std::make_unique<tNoxScriptOpADD>();
    tNoxScriptOpADD* sumRef = sum.get();
    sum->AddOperand(x->MakeRef(nullptr));
    // The step is an Int64 whatever T is, so for the narrower targets the sum is wider than the
    // variable it is written into.
    sum->AddOperand(Int64(step)());
    let.AddOperand(std::move(sum));
    CheckAndStore(let, state); // two stores
    // EvalData pointing at the operator shows that the assignment runs the operator's routine. The
    // stored value alone could not tell this from the two-step store.
    EXPECT_EQ(let.EvalData, sumRef);
    T expected = start;
    // The loop repeats the two stores made by CheckAndStore. It adds in uint64_t because signed
    // overflow is undefined in C++, and narrows to T after each step. For int8_t, -128 plus -1 is
    // -129, whose low byte reads 127, and the second step gives 126.
    for (int run = 0; run < 2; ++run)
        expected = static_cast<T>(static_cast<uint64_t>(static_cast<int64_t>(expected)) +
                                  static_cast<uint64_t>(step));
    EXPECT_EQ(static_cast<tNoxScriptNumber&>(*x).GetInt64(), static_cast<int64_t>(expected));
}

TEST(Assignment, AnIntegerSumIsWrittenStraightIntoItsTarget) {
    tTestState state;
    // Several steps carry bits above the target's width, which must not show in the result. For
    // uint8_t, 250 plus 0x1234567803 adds only 3 in the low byte, giving 253, and the second store
    // reaches 256 and wraps to 0.
    ExpectSumWrittenStraightInto<int64_t>(state, kMax64 - 1, 1); // max, then wrapped
    ExpectSumWrittenStraightInto<int32_t>(state, 2000000000, 0x100000000 + 200000000);
    ExpectSumWrittenStraightInto<uint32_t>(state, 5, -6);
    ExpectSumWrittenStraightInto<int16_t>(state, 30000, 0x10000 + 3000);
    ExpectSumWrittenStraightInto<uint16_t>(state, 65535, 0x7fff0001);
    ExpectSumWrittenStraightInto<int8_t>(state, -128, -1);
    ExpectSumWrittenStraightInto<uint8_t>(state, 250, 0x1234567803);

    tNoxScriptInt64Number y(0);
    // The borrowed sum is declared before the node that points at it, so it is destroyed after
    // that node.
    tNoxScriptOpADD lent;
    lent.AddOperand(Int64(40)());
    lent.AddOperand(Int64(2)());
    tNoxScriptOpLET borrowing;
    borrowing.AddOperand(y.MakeRef(nullptr));
    borrowing.AddBorrowedOperand(&lent);
    CheckAndStore(borrowing, state);
    EXPECT_NE(borrowing.EvalData, &lent);
    EXPECT_EQ(y.GetInt64(), 42);
    // The borrowed operator still owns a result that others may read, so the sum must arrive there
    // as well as in y. Writing straight into y would leave this one without 42.
    EXPECT_EQ(static_cast<tNoxScriptNumber*>(lent.ResultItem())->GetInt64(), 42);
}

TEST(Assignment, OtherValuesGoThroughTheDestinationsConversion) {
    tTestState state;
    // Outcomes replace the plain integers of the first table. 300.7 is cut to 300 and then to its
    // low byte 44, and -2.9 goes toward zero to -2. A Single holds 0.1 rounded, so an extended
    // taken from it must equal 0.1f and not 0.1. 1e400 is beyond the range of a Double and becomes
    // infinity.
    struct {
        const char* name;
        tValueMaker dest;
        tValueMaker source;
        tOutcome expected;
    } cases[] = {
        {"Byte from Double 300.7", Byte(0), Double(300.7), IsInt(44)},
        {"Int32 from -2.9", Int32(0), Literal("-2.9"), IsInt(-2)},
        {"Double from Int64 3", Double(0), Int64(3), IsFloat(3.0L)},
        {"Single from Double 0.1", Typed<float>(0), Double(0.1), IsFloat(0.1f)},
        {"Double from extended 1/3", Double(0), Extended(1.0L / 3), IsFloat(static_cast<double>(1.0L / 3))},
        {"Double from extended 1e400", Double(0), Extended(1e400L), IsFloat(HUGE_VAL)},
        {"extended from Single 0.1", Extended(0), Typed<float>(0.1f), IsFloat(0.1f)},
        {"extended from a literal 2.5", Extended(0), Literal("2.5"), IsFloat(2.5L)},
        {"boolean from true", Truth(0), Truth(1), IsTrue(true)},
        {"string from string", Text(""), Text("abc"), IsText("abc")},
    };
    for (const auto& c : cases) {
        for (tOperandForm form : kForms) {
            SCOPED_TRACE(std::string(c.name) + " from " + FormName(form));
            tNoxScriptOpLET let;
            std::unique_ptr<tNoxScriptVariable> dest = c.dest();
            tNoxScriptVariable* target = dest.get();
            let.AddOperand(std::move(dest));
            let.AddOperand(MakeOperand(c.source, form));
            CheckAndStore(let, state);
            ExpectOutcome(target, c.expected);
        }
    }
}

TEST(Assignment, AVariantTakesAnything) {
    tTestState state;
    // One variant serves all four cases, so each store must also replace a value of another kind
    // left by the case before. It is borrowed because it has to outlive each node.
    tNoxScriptMegaVariant variant;
    // Only the first entry names std::pair. The type of the list is deduced from it, and the bare
    // braces after it are converted to that type.
    for (const auto& [source, expected] : {std::pair{Text("x"), IsText("x")},
                                           {Int32(5), IsInt(5)},
                                           {Truth(1), IsTrue(true)},
                                           {Literal("0.5"), IsFloat(0.5L)}}) {
        tNoxScriptOpLET let;
        let.AddBorrowedOperand(&variant);
        let.AddOperand(source());
        CheckAndStore(let, state);
        ExpectOutcome(variant.GetValue(), expected);
    }
}

TEST(Assignment, KindsAreRefusedAtCheckTimeOrWhenStored) {
    tTestState state;
    const auto checkCode = [&](tNoxScriptOpLET& let) {
        // Only Check runs inside the wrapper, so a code seen here was raised before anything was
        // evaluated. A result of 0 means that nothing was raised.
        return SyntaxErrorCode([&] {
            tNoxScriptItem* result = nullptr;
            let.Check(state, result, false);
        });
    };
    tNoxScriptOpLET text;
    text.AddOperand(Int32(0)());
    text.AddOperand(Text("abc")());
    EXPECT_EQ(checkCode(text), secIncompatibleTypes);
    tNoxScriptOpLET truth;
    truth.AddOperand(Int32(0)());
    truth.AddOperand(Truth(1)());
    EXPECT_EQ(checkCode(truth), secIncompatibleTypes);
    tNoxScriptOpLET alone;
    alone.AddOperand(Int32(0)());
    EXPECT_EQ(checkCode(alone), secNotEnoughParameters);

    // A variant hides the kind of its value until it is read, so Check has to accept these nodes
    // and Eval has to refuse them.
    for (const tValueMaker& held : {Text("abc"), Truth(1), Empty()}) {
        tNoxScriptOpLET let;
        auto dest = std::make_unique<tNoxScriptInt32Number>(9);
        tNoxScriptInt32Number* target = dest.get();
        let.AddOperand(std::move(dest));
        let.AddOperand(MakeOperand(held, tOperandForm::Variant));
        EXPECT_EQ(checkCode(let), 0);
        EXPECT_EQ(RuntimeErrorCode([&] { let.Eval(state); }), secIncompatibleTypes);
        // The starting 9 must still be there, since a refused store may not leave a partial or
        // converted value behind.
        EXPECT_EQ(target->GetInt64(), 9);
    }
}

TEST(Assignment, ElementReferencesAreFollowedOnBothSides) {
    tTestState state;
    tNoxScriptInt32NumberArray numbers;
    numbers.SetCount(3);
    for (int32_t i = 0; i < 3; ++i) numbers.SetInt64At(i, 100 + i);
    std::unique_ptr<tNoxScriptVariable> destElement = numbers.MakeItemRef(nullptr);
    std::unique_ptr<tNoxScriptVariable> sourceElement = numbers.MakeItemRef(nullptr);
    // The raw pointers are kept because the references are aimed again after the node has taken
    // ownership of them.
    tNoxScriptVariable* dest = destElement.get();
    tNoxScriptVariable* source = sourceElement.get();

    tNoxScriptOpLET let;
    let.AddOperand(std::move(destElement));
    let.AddOperand(std::move(sourceElement));
    CheckAndStore(let, state);
    // Neither address is fixed: both sides are reached through their holders.
    EXPECT_EQ(let.EvalCode, NoxScriptDirectIntegerStore(2, 2, false, false));
    // The node is not checked again after the references are aimed. The first run copies 102 from
    // element 2 to element 0, and the second copies it on to element 1. Element 1 began at 101, so
    // a store stuck on its first destination would leave that value.
    ASSERT_TRUE(numbers.PointItemRef(*source, 2));
    ASSERT_TRUE(numbers.PointItemRef(*dest, 0));
    let.Eval(state);
    ASSERT_TRUE(numbers.PointItemRef(*source, 0));
    ASSERT_TRUE(numbers.PointItemRef(*dest, 1));
    let.Eval(state);
    EXPECT_EQ(numbers.GetInt64At(0), 102);
    EXPECT_EQ(numbers.GetInt64At(1), 102);
    EXPECT_EQ(numbers.GetInt64At(2), 102);
}

// Whether a node can stand as a statement depends on its class, so neither node needs operands or
// a Check to answer.
TEST(Assignment, ServesAsAStatementAndOnlyTheAssignmentDoes) {
    tNoxScriptOpLET let;
    EXPECT_TRUE(let.CanServeAsStatement());
    EXPECT_FALSE(tNoxScriptOpADD().CanServeAsStatement());
    tTestState state;
    EXPECT_EQ(let.PrepareDirect(state), -1);
}

} // namespace
