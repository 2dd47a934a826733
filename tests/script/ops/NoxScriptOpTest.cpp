// The operator node base: operand lists and their ownership, the check's
// count tests and re-checks, copies, and the guarantees every evaluator
// family shares: exact values for all 49 integer storage pairs, operands
// read at their current storage, and the moment a left variable is read:
// before the right operand runs in the integer routines, after it in the
// float, text and variant ones.
#include "support/NoxScriptOpTestKit.h"

#include "script/ops/NoxScriptOpMul.h"

#include <array>
#include <limits>
#include <string>
#include <vector>

using namespace velmoran;
using namespace velmoran::testing;

namespace {

// An operand enters a list either handed over as a unique_ptr or borrowed by plain pointer, and
// both kinds count towards OperandCount. The borrowed number is declared before the nodes that
// point to it, so it is destroyed after them.
TEST(OperatorNodes, OperandListsKeepOrderAndOwnership) {
    tTestState state;
    tNoxScriptInt32Number borrowed(7);
    tNoxScriptOpADD add;
    add.AddOperand(Int32(1)());
    add.AddBorrowedOperand(&borrowed);
    EXPECT_EQ(add.OperandCount(), 2);
    EXPECT_EQ(add.GetOperand(1), &borrowed);
    // An index past the end or below zero answers null instead of failing.
    EXPECT_EQ(add.GetOperand(2), nullptr);
    EXPECT_EQ(add.GetOperand(-1), nullptr);

    // ADD takes two operands at most, and the borrowed one counts, so this third one is refused
    // while the tree is being built.
    EXPECT_EQ(SyntaxErrorCode([&] { add.AddOperand(Int32(2)()); }), secTooManyParameters);
    tNoxScriptOpMINUS minus;
    // A null operand is refused before the list changes, which is why the count stays 0.
    EXPECT_EQ(SyntaxErrorCode([&] { minus.AddOperand(nullptr); }), secIncorrectParameter);
    EXPECT_EQ(minus.OperandCount(), 0);

    // Ownership moves with TakeOperands; the borrowed operand stays borrowed.
    tNoxScriptOp list;
    list.TakeOperands(&add, true);
    // Clearing the source shows that the list no longer depends on it: the 1 read below would be
    // gone if add still owned it.
    add.ClearOperands();
    ASSERT_EQ(list.OperandCount(), 2);
    EXPECT_EQ(static_cast<tNoxScriptNumber*>(list.GetOperand(0))->GetInt64(), 1);
    EXPECT_EQ(list.GetOperand(1), &borrowed);
    // The borrowed number is a local variable, so the list must let go of it without deleting it;
    // its 7 is read afterwards to show that.
    list.ClearOperands();
    EXPECT_EQ(borrowed.GetInt64(), 7);
}

// A repeated check without force must answer the item found the first time. The test ends by
// emptying the node, which has to make it checkable from the start again.
TEST(OperatorNodes, CheckRunsOnceUnlessForced) {
    tTestState state;
    tNoxScriptOpADD add;
    add.AddOperand(Int32(1)());
    add.AddOperand(Int32(2)());
    tNoxScriptItem* first = nullptr;
    add.Check(state, first, false);
    tNoxScriptItem* again = nullptr;
    add.Check(state, again, false);
    EXPECT_EQ(again, first);
    tNoxScriptItem* forced = nullptr;
    add.Check(state, forced, true);
    // The forced result is compared with ResultItem and not with first, so a forced check is free
    // to replace the earlier item.
    EXPECT_NE(forced, nullptr);
    EXPECT_EQ(forced, add.ResultItem());
    ExpectOutcome(add.Eval(state), IsInt(3));

    // Clear has to reset Checked together with the operands. With the flag left set, the unforced
    // check below could return early and miss that both operands are gone.
    add.Clear();
    EXPECT_EQ(add.OperandCount(), 0);
    EXPECT_EQ(add.ResultItem(), nullptr);
    EXPECT_FALSE(add.Checked);
    EXPECT_EQ(SyntaxErrorCode([&] {
                  tNoxScriptItem* result = nullptr;
                  add.Check(state, result, false);
              }),
              secNotEnoughParameters);
}

TEST(OperatorNodes, CopiesOwnTheirOperandsAndCloneAtIsEmpty) {
    tTestState state;
    tNoxScriptOpSUB sub;
    sub.Text = "-";
    sub.AddOperand(Int32(10)());
    sub.AddOperand(Int32(4)());
    std::unique_ptr<tNoxScriptItem> copy = sub.Clone();
    auto* copied = dynamic_cast<tNoxScriptOpSUB*>(copy.get());
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->OperandCount(), 2);
    // Different addresses show that the operand itself was copied. Sharing it would leave two
    // nodes owning one item.
    EXPECT_NE(copied->GetOperand(0), sub.GetOperand(0));
    // 10 - 4 = 6 also proves that the copy kept the operand order.
    ExpectOutcome(CheckAndRun(*copied, state), IsInt(6));

    // CloneAt keeps the class and the Text but brings no operands, unlike Clone.
    std::unique_ptr<tNoxScriptOp> site = sub.CloneAt(nullptr);
    EXPECT_NE(dynamic_cast<tNoxScriptOpSUB*>(site.get()), nullptr);
    EXPECT_EQ(site->OperandCount(), 0);
    EXPECT_EQ(site->Text, "-");
}

// ---- the 49 storage pairs ----------------------------------------------------------

// One storage: its maker and values at its edges.
struct tStorage {
    // Used only in the trace of a failing pair.
    const char* name;
    // Builds a fresh variable on each call, narrowing the 64-bit value to this storage's type.
    std::function<std::unique_ptr<tNoxScriptVariable>(int64_t)> make;
    std::vector<int64_t> values;
};

// For int8_t the values are -128, -127, 0, 1, 126 and 127. For unsigned types low is 0, so 0 and 1
// occur twice, which costs time but changes nothing. Each type used here has a maximum that fits
// int64_t, which the cast of high relies on.
template <typename T>
tStorage StorageOf(const char* name) {
    const int64_t low = std::numeric_limits<T>::min();
    const int64_t high = static_cast<int64_t>(std::numeric_limits<T>::max());
    return {name,
            [](int64_t v) { return std::make_unique<tNoxScriptTypedNumber<T>>(static_cast<T>(v)); },
            {low, low + 1, 0, 1, high - 1, high}};
}

// The caller computes in 128 bits, where no sum or difference of two int64_t values can overflow,
// and this keeps the low 64 bits. The largest int64_t plus 1 thus becomes the smallest, without
// the undefined behaviour of signed overflow in the test itself.
int64_t Wrapped(__int128 value) { return static_cast<int64_t>(static_cast<uint64_t>(value)); }

// 49 storage pairs with 36 value pairs in two operand forms make 3528 rounds, each running five
// operators.
TEST(OperatorNodes, AllIntegerStoragePairsComputeExactValues) {
    tTestState state;
    // The order matters: the positions in this array are the indexes given to Direct below, so a
    // reordered entry would name the wrong routine.
    const std::array<tStorage, 7> storages = {StorageOf<int8_t>("ShortInt"), StorageOf<int16_t>("SmallInt"),
                                              StorageOf<int32_t>("Int32"),   StorageOf<int64_t>("Int64"),
                                              StorageOf<uint8_t>("Byte"),    StorageOf<uint16_t>("Word"),
                                              StorageOf<uint32_t>("Dword")};
    for (int32_t li = 0; li < 7; ++li) {
        for (int32_t ri = 0; ri < 7; ++ri) {
            const tStorage& l = storages[static_cast<size_t>(li)];
            const tStorage& r = storages[static_cast<size_t>(ri)];
            for (int64_t a : l.values) {
                for (int64_t b : r.values) {
                    SCOPED_TRACE(std::string(l.name) + " " + std::to_string(a) + ", " + r.name + " " +
                                 std::to_string(b));
                    // The op argument serves only for its type. Each call builds and checks a new
                    // node, so no operator sees operands or check results left by another.
                    auto run = [&](auto op, tOperandForm form) {
                        tValueMaker left = [&] { return l.make(a); };
                        tValueMaker right = [&] { return r.make(b); };
                        auto node = MakeBinary<decltype(op)>(left, right, form);
                        tNoxScriptItem* result = nullptr;
                        node->Check(state, result, false);
                        return node;
                    };
                    for (tOperandForm form : {tOperandForm::Plain, tOperandForm::Nested}) {
                        auto add = run(tNoxScriptOpADD(), form);
                        ExpectOutcome(add->Eval(state), IsInt(Wrapped(__int128{a} + b)));
                        // Plain variables of these storages run the routine that
                        // calls nothing.
                        if (form == tOperandForm::Plain) {
                            EXPECT_EQ(add->EvalCode,
                                      tNoxScriptBinaryFamilies<tNoxScriptAddOperation>::Direct(li, ri));
                        }
                        auto sub = run(tNoxScriptOpSUB(), form);
                        // The result is not cut to the operands' width: Byte 0 minus Byte 255 must
                        // give -255, not 1.
                        ExpectOutcome(sub->Eval(state), IsInt(Wrapped(__int128{a} - b)));
                        auto less = run(tNoxScriptOpLESS(), form);
                        // Both sides are compared as int64_t. ShortInt -128 is less than Dword 0,
                        // while a comparison in unsigned 32 bits would see 4294967168 and answer
                        // false.
                        ExpectOutcome(less->Eval(state), IsTrue(a < b));
                        auto equal = run(tNoxScriptOpEQUAL(), form);
                        ExpectOutcome(equal->Eval(state), IsTrue(a == b));
                        auto more = run(tNoxScriptOpMORE_EQUAL(), form);
                        ExpectOutcome(more->Eval(state), IsTrue(a >= b));
                    }
                }
            }
        }
    }
}

// ---- storage that moves after the check ----------------------------------------------

TEST(OperatorNodes, AnElementReferenceIsReadWhereItPointsNow) {
    tTestState state;
    tNoxScriptInt32NumberArray array;
    array.SetCount(3);
    for (int32_t i = 0; i < 3; ++i) array.SetInt64At(i, 100 * (i + 1));
    std::unique_ptr<tNoxScriptVariable> element = array.MakeItemRef(nullptr);
    // Kept because add takes ownership of the reference below. minus borrows the same object and
    // is declared after add, so it is gone before add destroys it.
    tNoxScriptVariable* ref = element.get();

    tNoxScriptOpADD add;
    add.AddOperand(std::move(element));
    add.AddOperand(Int32(1)());
    tNoxScriptOpMINUS minus;
    minus.AddBorrowedOperand(ref);
    tNoxScriptItem* result = nullptr;
    add.Check(state, result, false);
    minus.Check(state, result, false);
    // The check must have picked specialised evaluators here, otherwise the loop below would only
    // show that the default one follows a moved reference.
    EXPECT_FALSE(add.HasDefaultEvaluator());
    EXPECT_FALSE(minus.HasDefaultEvaluator());

    // The reference moves without a new check, so an address remembered from check time would give
    // stale values. Index 2 holds 300 and must give 301 and -300, then index 0 gives 101 and -100.
    for (int32_t i : {2, 0, 1}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(array.PointItemRef(*ref, i));
        ExpectOutcome(add.Eval(state), IsInt(100 * (i + 1) + 1));
        ExpectOutcome(minus.Eval(state), IsInt(-100 * (i + 1)));
    }
}

// ---- operands are read in order ---------------------------------------------------------

// An expression node standing for a call whose body writes a variable of the
// caller before it answers its own value.
class tSideEffect : public tNoxScriptExpressionItem {
public:
    NOX_SCRIPT_ITEM_CLASS(tSideEffect)

    tSideEffect() = default;
    tSideEffect(std::unique_ptr<tNoxScriptVariable> value, tNoxScriptVariable* victim,
                std::unique_ptr<tNoxScriptVariable> victimValue)
        : value_(std::move(value)), victim_(victim), victimValue_(std::move(victimValue)) {}

    // Reports the stored value as the result, so the operator can choose its routine from that
    // value's type. The base check runs first because it sets resultItem too.
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override {
        tNoxScriptExpressionItem::Check(state, resultItem, force);
        resultItem = value_.get();
        return false;
    }
    // The victim is overwritten before the value is answered, so the operator's result tells
    // whether it read its left operand earlier or later.
    tNoxScriptItem* Evaluate(tNoxScriptState& /*state*/) override {
        victim_->TryAssign(*victimValue_);
        return value_.get();
    }

private:
    std::unique_ptr<tNoxScriptVariable> value_;
    // Not owned: it points to the left operand of the same operator, which must still exist when
    // this node is evaluated.
    tNoxScriptVariable* victim_ = nullptr;
    std::unique_ptr<tNoxScriptVariable> victimValue_;
};

TEST(OperatorNodes, ALeftVariableIsReadBeforeTheRightOperandRunsOnlyByIntegerRoutines) {
    tTestState state;
    // The left operand starts as left and becomes overwrite while the right one runs. Integers
    // give 1 + 10 = 11 from the old value; the float row gives 100 + 10 = 110 from the new one.
    // One float operand is enough for the later read, as the mixed row shows.
    struct {
        const char* name;
        tValueMaker left;
        tValueMaker overwrite;
        tValueMaker right;
        bool variant;
        tOutcome expected;
    } cases[] = {
        {"integers", Int32(1), Int32(100), Int32(10), false, IsInt(11)},
        {"floats", Double(1.5), Double(100), Double(10), false, IsFloat(110)},
        {"an integer and a float", Int32(1), Int32(100), Double(10), false, IsFloat(110)},
        {"strings", Text("a"), Text("zzz"), Text("b"), false, IsText("zzzb")},
        {"a variant", Int32(1), Int32(100), Int32(10), true, IsInt(110)},
        {"a variant holding a string", Text("a"), Text("zzz"), Text("b"), true, IsText("zzzb")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<tNoxScriptVariable> left = c.left();
        if (c.variant) left = std::make_unique<tNoxScriptMegaVariant>(std::move(left));
        // Taken after the wrapping, so for a variant the write goes to the variant itself and not
        // to the value it holds, and before the move that empties left.
        tNoxScriptVariable* victim = left.get();
        tNoxScriptOpADD add;
        add.AddOperand(std::move(left));
        add.AddOperand(std::make_unique<tSideEffect>(c.right(), victim, c.overwrite()));
        tNoxScriptItem* result = nullptr;
        add.Check(state, result, false);
        ExpectOutcome(add.Eval(state), c.expected);
    }
}

// The other float routines ("*", "/", "^", comparisons) take the same order.
TEST(OperatorNodes, FloatRoutinesOfEveryClassReadALeftVariableAfterTheRightOperand) {
    tTestState state;
    const auto run = [&state]<typename Op>(Op& op) {
        std::unique_ptr<tNoxScriptVariable> left = Double(2)();
        tNoxScriptVariable* victim = left.get();
        op.AddOperand(std::move(left));
        op.AddOperand(std::make_unique<tSideEffect>(Double(4)(), victim, Double(8)()));
        tNoxScriptItem* result = nullptr;
        op.Check(state, result, false);
        return op.Eval(state);
    };
    // The left operand goes from 2 to 8 and the right one is 4, so each result differs from what
    // an early read would give: 32 and not 8, 2 and not 0.5, 4096 and not 16, and 8 > 4 where 2 >
    // 4 is false.
    tNoxScriptOpMULTIPLY multiply;
    ExpectOutcome(run(multiply), IsFloat(32));
    tNoxScriptOpDIVIDE divide;
    ExpectOutcome(run(divide), IsFloat(2));
    tNoxScriptOpPOWER power;
    ExpectOutcome(run(power), IsFloat(4096));
    tNoxScriptOpMORE more;
    ExpectOutcome(run(more), IsTrue(true));
}

} // namespace
