/*
 * Exercises the node that selects an array element by one or more indexes: which element it reads
 * or stores, which indexes it refuses and at which position the error is placed. The fixture keeps
 * the declared arrays in its state, builds nodes over references to them, and checks a node before
 * it is evaluated, because Check binds the routines that Eval runs. Values are mostly planted or
 * verified through flat positions counted from zero, so the mapping from declared bounds is tested
 * independently of the node. Errors of both phases are turned into one comparable record. The
 * closing tests reach the same node from text, through a small scanner and a set of expression
 * rules.
 */
#include "script/ops/NoxScriptOpElement.h"

#include "script/core/NoxScriptExpression.h"
#include "script/core/NoxScriptRules.h"
#include "script/ops/NoxScriptOpAssign.h"
#include "support/NoxScriptOpTestKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace velmoran;
using namespace velmoran::testing;

namespace {

// Where an error was raised: the text of the item it was located at.
struct tRaised {
    // Tells an error raised while running from a syntax error raised by Check or the parser.
    bool Runtime = false;
    // Stays 0 when nothing was raised, so a test that expects a code also fails if the call simply
    // succeeds.
    uint8_t Code = 0;
    int32_t At = 0; // the position of the item it was located at
};

// Runs the callable and turns either exception into a record. Exceptions of other types pass
// through to the test framework.
template <typename Code>
tRaised Raised(Code code) {
    try {
        code();
    } catch (const ENoxScriptRuntimeError& error) {
        return {true, error.Code, error.Position};
    } catch (const ENoxScriptSyntaxError& error) {
        return {false, error.Code, error.Position};
    }
    return {};
}

// Index items are placed at these positions; the element node at 1.
enum tPlace : int32_t { kIndex = 50, kFirst = 51, kSecond = 52, kThird = 53 };

// Gives an index item its own position, so that the error's position reveals which index was
// blamed. The places differ from each other and from the node's own position 1.
std::unique_ptr<tNoxScriptItem> Located(std::unique_ptr<tNoxScriptItem> item, tPlace place) {
    item->Text = "index";
    item->Position = place;
    item->Line = 0;
    item->Column = place;
    return item;
}

// A value whose evaluation does something to the array first (resizes it,
// frees its storage) and then answers a byte.
class tMeddlingValue : public tNoxScriptExpressionItem {
public:
    // The array is borrowed and has to outlive this value.
    NOX_SCRIPT_ITEM_CLASS(tMeddlingValue)

    tNoxScriptVariable* Array = nullptr;
    int32_t NewCount = 0;
    // A member and not a local, because its address is given out by Check and again by Evaluate. A
    // consumer may bind to it at check time and read it after the run.
    tNoxScriptByteNumber Result{77};

    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override {
        // The base class goes first, and whatever result it announces is then replaced by the
        // byte, so consumers choose their routines for a byte.
        tNoxScriptExpressionItem::Check(state, resultItem, force);
        resultItem = &Result;
        return false;
    }
    tNoxScriptItem* Evaluate(tNoxScriptState& /*state*/) override {
        // The resize happens during evaluation and not during Check, so a node that located its
        // element before running the value would hold an outdated address.
        Array->SetCount(NewCount);
        Array->AllocateStorage(true);
        return &Result;
    }
};

class ElementTest : public ::testing::Test {
protected:
    // Holds the arrays made by Declare, so the references returned from it are good for the whole
    // test.
    tTestState state_;

    // An array declared with the given (low, count) dimensions, its storage
    // allocated and zeroed, as its declaration leaves it.
    template <typename ArrayClass>
    ArrayClass& Declare(const std::string& name, const std::vector<tArrayDimension>& dimensions) {
        auto array = std::make_unique<ArrayClass>();
        // The number of dimensions is set before the single dimensions are filled in.
        array->SetDimensionCount(static_cast<uint8_t>(dimensions.size()));
        for (size_t i = 0; i < dimensions.size(); ++i)
            array->SetDimension(static_cast<int32_t>(i), dimensions[i]);
        array->SetDynamicArray(false);
        array->SetPersistent(true);
        // The element count is computed from the dimensions, so this has to follow the loop.
        // Dimensions of 3 and 4 give 12 elements.
        array->SetCount(DimensionElementCount(*array));
        array->AllocateStorage(true);
        return static_cast<ArrayClass&>(*state_.AddVariable(name, std::move(array)));
    }

    // The element node over a reference to Array, as the parser builds it.
    template <typename... Indexes>
    std::unique_ptr<tNoxScriptOpArrayITEM> Element(const tNoxScriptVariable& array, Indexes... indexes) {
        auto node = std::make_unique<tNoxScriptOpArrayITEM>();
        node->Text = "element";
        node->Position = 1;
        node->Line = 0;
        // The array is set before the indexes are added, because AddOperand limits them by its
        // dimensions: a third index is accepted for a cube but refused for a matrix.
        node->SetArray(array.MakeRef(nullptr));
        (node->AddOperand(std::move(indexes)), ...);
        return node;
    }

    tNoxScriptItem* Check(tNoxScriptItem& node) {
        tNoxScriptItem* result = nullptr;
        node.Check(state_, result, false);
        return result;
    }
    // Checks the node each time it is called. Tests that care about a second evaluation on the
    // same binding call Eval directly.
    tNoxScriptItem* Run(tNoxScriptItem& node) {
        Check(node);
        return node.Eval(state_);
    }
    // The cast is unchecked, so the item must be a number and must not be null.
    static int64_t Int(const tNoxScriptItem* item) {
        return static_cast<const tNoxScriptNumber*>(item)->GetInt64();
    }
};

// Every way an index reaches the node must select the same elements and
// refuse the same indexes: each form lands in another evaluator family.
struct tIndexForm {
    const char* Name;
    // A plain function pointer, so the lambdas may not capture and must return exactly this type.
    // That is why those that make a typed variable spell out the return type.
    std::unique_ptr<tNoxScriptItem> (*Make)(int64_t value);
};

// The casts to narrow types lose nothing for the indexes used, which run from -4 to 11. The
// unsigned forms cannot carry the negative ones, and the test skips them there.
const tIndexForm kIndexForms[] = {
    {"Int8 variable", [](int64_t v) -> std::unique_ptr<tNoxScriptItem> { return Int8(int8_t(v))(); }},
    {"Int16 variable", [](int64_t v) -> std::unique_ptr<tNoxScriptItem> { return Int16(int16_t(v))(); }},
    {"Int32 variable", [](int64_t v) -> std::unique_ptr<tNoxScriptItem> { return Int32(int32_t(v))(); }},
    {"Int64 variable", [](int64_t v) -> std::unique_ptr<tNoxScriptItem> { return Int64(v)(); }},
    {"Word variable", [](int64_t v) -> std::unique_ptr<tNoxScriptItem> { return Word(uint16_t(v))(); }},
    {"Dword variable", [](int64_t v) -> std::unique_ptr<tNoxScriptItem> { return Dword(uint32_t(v))(); }},
    {"generic literal", [](int64_t v) -> std::unique_ptr<tNoxScriptItem> { return Literal(v)(); }},
    {"double variable", [](int64_t v) -> std::unique_ptr<tNoxScriptItem> { return Double(double(v))(); }},
    {"nested node", [](int64_t v) { return MakeOperand(Int64(v), tOperandForm::Nested); }},
    {"variant", [](int64_t v) { return MakeOperand(Int64(v), tOperandForm::Variant); }},
};

TEST_F(ElementTest, EveryIndexFormSelectsTheElementAndRefusesIndexesOutsideTheBounds) {
    // 1 TO 10 reads its bounds; 0 TO 9 on an unsigned array takes the
    // direct path that indexes the element buffer itself.
    struct tArrayCase {
        tArrayDimension Dimension;
        bool Unsigned;
    };
    // A dimension is a low bound and a count, so {1, 10} covers 1 to 10 and {-3, 10} covers -3 to
    // 6.
    for (const tArrayCase arrayCase : {tArrayCase{{1, 10}, true}, tArrayCase{{0, 10}, true},
                                       tArrayCase{{0, 10}, false}, tArrayCase{{-3, 10}, false}}) {
        tNoxScriptVariable* array = nullptr;
        if (arrayCase.Unsigned)
            array = &Declare<tNoxScriptByteNumberArray>("b" + std::to_string(arrayCase.Dimension.Low),
                                                        {arrayCase.Dimension});
        else
            array = &Declare<tNoxScriptInt32NumberArray>("i" + std::to_string(arrayCase.Dimension.Low),
                                                         {arrayCase.Dimension});
        auto& numbers = static_cast<tNoxScriptNumber&>(*array);
        // The position is flat and starts at zero whatever the low bound is, so the element at
        // index low holds 100 and the one at low + 4 holds 104.
        for (int32_t i = 0; i < 10; ++i) numbers.SetInt64At(i, 100 + i);
        const int64_t low = arrayCase.Dimension.Low;

        for (const tIndexForm& form : kIndexForms) {
            if (low < 0 &&
                (form.Name == std::string("Word variable") || form.Name == std::string("Dword variable")))
                continue;
            SCOPED_TRACE(std::string(form.Name) + ", low bound " + std::to_string(low) +
                         (arrayCase.Unsigned ? ", bytes" : ", Int32"));
            // The first element, one inside and the last, so a bound that is off by one would
            // refuse a valid index.
            for (const int64_t index : {low, low + 4, low + 9}) {
                auto node = Element(*array, form.Make(index));
                EXPECT_EQ(Int(Run(*node)), 100 + index - low);
                // Evaluates again without a new Check, to show that the first run left the binding
                // usable.
                EXPECT_EQ(Int(node->Eval(state_)), 100 + index - low);
            }
            // The nearest index beyond each end; for bounds 1 to 10 these are 0 and 11.
            for (const int64_t index : {low - 1, low + 10}) {
                if (index < 0 &&
                    (form.Name == std::string("Word variable") || form.Name == std::string("Dword variable")))
                    continue;
                auto node = Element(*array, Located(form.Make(index), kIndex));
                const tRaised raised = Raised([&] { Run(*node); });
                // Even a literal index outside the bounds is reported when the node runs and not
                // when it is checked.
                EXPECT_TRUE(raised.Runtime);
                EXPECT_EQ(raised.Code, secIncorrectIndex);
                EXPECT_EQ(raised.At, kIndex);
            }
        }
    }
}

TEST_F(ElementTest, IndexesFarOutsideThe32BitRangeDoNotWrapIntoRange) {
    auto& bytes = Declare<tNoxScriptByteNumberArray>("a", {{0, 4}});
    auto& shifted = Declare<tNoxScriptInt16NumberArray>("s", {{1, 4}});
    // Cut to 32 bits, 2^32 becomes 0 and 2^32 + 1 becomes 1, both valid indexes of the first
    // array. The extremes matter for the array starting at 1, where subtracting the low bound from
    // INT64_MIN does not fit in 64 bits.
    for (const int64_t far :
         {int64_t{1} << 32, (int64_t{1} << 32) + 1, int64_t{-1} << 40, INT64_MIN, INT64_MAX}) {
        for (tNoxScriptVariable* array :
             {static_cast<tNoxScriptVariable*>(&bytes), static_cast<tNoxScriptVariable*>(&shifted)}) {
            auto node = Element(*array, Int64(far)());
            EXPECT_EQ(Raised([&] { Run(*node); }).Code, secIncorrectIndex) << far;
            // A nested operand supplies the index through another node, and the same wide value
            // has to be tested there too.
            auto nested = Element(*array, MakeOperand(Int64(far), tOperandForm::Nested));
            EXPECT_EQ(Raised([&] { Run(*nested); }).Code, secIncorrectIndex) << far;
        }
    }
}

TEST_F(ElementTest, FloatIndexesAreTruncatedTowardZero) {
    auto& array = Declare<tNoxScriptInt32NumberArray>("a", {{0, 5}});
    for (int32_t i = 0; i < 5; ++i) array.SetInt64At(i, i * 10);
    EXPECT_EQ(Int(Run(*Element(array, Literal("2.7")()))), 20);
    EXPECT_EQ(Int(Run(*Element(array, Double(2.7)()))), 20);
    EXPECT_EQ(Int(Run(*Element(array, MakeOperand(Double(2.7), tOperandForm::Variant)))), 20);
    // Truncation makes -0.9 index 0, which is valid. Rounding down would give -1 and raise an
    // error.
    EXPECT_EQ(Int(Run(*Element(array, Double(-0.9)()))), 0);
}

TEST_F(ElementTest, IndexesOfTheWrongKindAreRefused) {
    auto& array = Declare<tNoxScriptByteNumberArray>("a", {{0, 5}});
    // Known at check time: not a number.
    auto text = Element(array, Located(Text("2")(), kIndex));
    // Only Check is called, since the kind of a plain text is already known there.
    tRaised raised = Raised([&] { Check(*text); });
    EXPECT_FALSE(raised.Runtime);
    EXPECT_EQ(raised.Code, secOperatorNotApplicable);

    // Known only when the variant is read: at the index.
    for (auto maker : {Empty(), Text("2"), Truth(1)}) {
        auto node = Element(array, Located(MakeOperand(maker, tOperandForm::Variant), kIndex));
        raised = Raised([&] { Run(*node); });
        EXPECT_TRUE(raised.Runtime);
        EXPECT_EQ(raised.Code, secIncompatibleTypes);
        EXPECT_EQ(raised.At, kIndex);
    }
    // The same through the generic evaluator of several dimensions.
    auto& matrix = Declare<tNoxScriptByteNumberArray>("m", {{0, 2}, {0, 2}});
    // The first index is valid, so the error has to carry the position of the second and not that
    // of the node or of the first index.
    auto node = Element(matrix, Int32(1)(), Located(MakeOperand(Empty(), tOperandForm::Variant), kSecond));
    raised = Raised([&] { Run(*node); });
    EXPECT_EQ(raised.Code, secIncompatibleTypes);
    EXPECT_EQ(raised.At, kSecond);
}

TEST_F(ElementTest, SeveralDimensionsVaryTheFirstFastest) {
    auto& matrix = Declare<tNoxScriptInt32NumberArray>("m", {{0, 3}, {0, 4}});
    // The first index moves by one element and the second by three, so (1, 2) lies at 1 + 2 * 3 =
    // 7.
    auto store = Element(matrix, Int32(1)(), Int32(2)());
    store->SetValue(Int32(5)());
    Run(*store);
    EXPECT_EQ(matrix.GetInt64At(7), 5);

    auto& cube = Declare<tNoxScriptWordNumberArray>("c", {{0, 2}, {1, 3}, {-1, 4}});
    // The strides are 1, 2 and 2 * 3 = 6. Indexes (1, 3, 2) lie 1, 2 and 3 above their low bounds,
    // which gives 1 + 4 + 18 = 23, the last of the 24 elements.
    cube.SetInt64At(1 + 2 * 2 + 3 * 6, 23);
    EXPECT_EQ(Int(Run(*Element(cube, Int32(1)(), Int32(3)(), Int32(2)()))), 23);
    // All three indexes at their low bounds select position 0, which still holds the zero from its
    // allocation.
    EXPECT_EQ(Int(Run(*Element(cube, Int32(0)(), Int32(1)(), Int32(-1)()))), 0);

    // Out of range in each dimension, at either end: raised at that index.
    const int32_t outside[][3] = {{-1, 1, 0}, {2, 1, 0}, {0, 0, 0}, {0, 4, 0}, {0, 1, -2}, {0, 1, 3}};
    for (const auto& indexes : outside) {
        auto node = Element(cube, Located(Int32(indexes[0])(), kFirst), Located(Int32(indexes[1])(), kSecond),
                            Located(Int32(indexes[2])(), kThird));
        const tRaised raised = Raised([&] { Run(*node); });
        EXPECT_TRUE(raised.Runtime);
        EXPECT_EQ(raised.Code, secIncorrectIndex);
        // Works out the broken dimension from the row. A nonzero first index occurs only in the
        // rows that break the first dimension, and 0 or 4 are the only second indexes outside 1 to
        // 3.
        const tPlace expected =
            indexes[0] != 0 ? kFirst : (indexes[1] == 0 || indexes[1] == 4 ? kSecond : kThird);
        EXPECT_EQ(raised.At, expected);
    }
}

TEST_F(ElementTest, TheWrongNumberOfIndexesOrNoArrayIsRefusedAtCheck) {
    auto& matrix = Declare<tNoxScriptByteNumberArray>("m", {{0, 3}, {0, 4}});
    // Too few indexes can only be noticed once the list is complete, so Check reports them. One
    // too many is refused as soon as it is added.
    EXPECT_EQ(Raised([&] { Check(*Element(matrix, Int32(1)())); }).Code, secNotEnoughParameters);
    auto full = Element(matrix, Int32(1)(), Int32(1)());
    EXPECT_EQ(Raised([&] { full->AddOperand(Int32(1)()); }).Code, secTooManyParameters);

    auto scalar = std::make_unique<tNoxScriptOpArrayITEM>();
    // A plain number in place of the array is refused with the same code as a node that was given
    // no array.
    scalar->SetArray(Int32(1)());
    EXPECT_EQ(Raised([&] { Check(*scalar); }).Code, secIncompatibleTypes);
    tNoxScriptOpArrayITEM nothing;
    EXPECT_EQ(Raised([&] { Check(nothing); }).Code, secIncompatibleTypes);

    // An array with no dimensions and a node with no indexes agree in number, so the test for
    // missing indexes cannot catch this case and another code is expected.
    auto shapeless = std::make_unique<tNoxScriptInt32NumberArray>();
    auto none = Element(*shapeless);
    EXPECT_EQ(Raised([&] { Check(*none); }).Code, secOperatorNotApplicable);
}

TEST_F(ElementTest, AnArrayWithoutStoredElementsRaisesInsteadOfReadingNothing) {
    // The zero-based byte array takes the direct path into the element buffer, and the Int64 array
    // goes another way; both have to notice the missing storage.
    for (const bool direct : {true, false}) {
        std::unique_ptr<tNoxScriptVariable> empty;
        if (direct)
            empty = std::make_unique<tNoxScriptByteNumberArray>();
        else
            empty = std::make_unique<tNoxScriptInt64NumberArray>();
        // Four elements are declared, but neither SetCount nor AllocateStorage follows. Index 0 is
        // thus within the bounds and still has nothing behind it.
        empty->SetDimensionCount(1);
        empty->SetDimension(0, {0, 4});
        empty->SetDynamicArray(false);
        // The element reference starts aimed at nothing; a consumer that
        // reads through its holder must never see that.
        auto element = Element(*empty, Located(Int32(0)(), kIndex));
        auto sum = std::make_unique<tNoxScriptOpADD>();
        sum->AddOperand(std::move(element));
        sum->AddOperand(Int64(1)());
        EXPECT_EQ(Raised([&] { Run(*sum); }).Code, secIncorrectIndex);
    }
}

TEST_F(ElementTest, ConsumersBoundToTheElementFollowItWhenItIsReAimed) {
    // Int64 elements are read through the element's holder by the sum's
    // integer routines; byte elements are aimed by the direct evaluators.
    auto& wide = Declare<tNoxScriptInt64NumberArray>("w", {{0, 4}});
    auto& bytes = Declare<tNoxScriptByteNumberArray>("b", {{0, 4}});
    for (int32_t i = 0; i < 4; ++i) {
        wide.SetInt64At(i, (i + 1) * 1000);
        bytes.SetInt64At(i, i + 1);
    }
    // The index variables are declared before the nodes that refer to them, so they are destroyed
    // later.
    tNoxScriptInt32Number i;
    tNoxScriptInt32Number j;
    auto sum = std::make_unique<tNoxScriptOpADD>();
    // The index is a reference to i, so writing i's slot selects another element with no change to
    // the node.
    sum->AddOperand(Element(wide, i.MakeRef(nullptr)));
    sum->AddOperand(Element(bytes, j.MakeRef(nullptr)));
    tNoxScriptInt64Number copy;
    tNoxScriptOpLET store;
    store.AddOperand(copy.MakeRef(nullptr));
    store.AddOperand(Element(wide, j.MakeRef(nullptr)));
    // Checked once, before the loop. Using Run inside the loop would bind everything anew and hide
    // a consumer that keeps an old element address.
    Check(*sum);
    Check(store);
    // The pairs move both indexes up and down. For (3, 1) the sum is 4000 + 2 = 4002, and the
    // store, which follows j, copies 2000.
    for (const auto& [left, right] : {std::pair{0, 0}, {3, 1}, {1, 3}, {2, 2}}) {
        *i.Slot() = left;
        *j.Slot() = right;
        EXPECT_EQ(Int(sum->Eval(state_)), (left + 1) * 1000 + right + 1);
        store.Eval(state_);
        EXPECT_EQ(*copy.Slot(), (right + 1) * 1000);
    }
    *i.Slot() = 4;
    // Index 4 is one past the end. The bounds have to be tested on each run, even after the same
    // node has succeeded.
    EXPECT_EQ(Raised([&] { sum->Eval(state_); }).Code, secIncorrectIndex);
}

TEST_F(ElementTest, AnAssignmentStoresIntoTheSelectedElementOfEveryFamily) {
    auto& bytes = Declare<tNoxScriptByteNumberArray>("a", {{1, 10}});
    auto store = Element(bytes, Int32(1)());
    // Giving the node a value turns it from a read into a store; its result is then the element
    // that was written.
    store->SetValue(Literal(5)());
    const tNoxScriptItem* result = Run(*store);
    EXPECT_EQ(Int(result), 5);
    EXPECT_EQ(Int(Run(*Element(bytes, Int32(1)()))), 5);
    // Index 1 is the low bound, so the value has to be at flat position 0.
    EXPECT_EQ(bytes.GetInt64At(0), 5);
    auto below = Element(bytes, Located(Int32(0)(), kIndex));
    below->SetValue(Literal(1)());
    const tRaised raised = Raised([&] { Run(*below); });
    EXPECT_TRUE(raised.Runtime);
    EXPECT_EQ(raised.Code, secIncorrectIndex);

    auto& texts = Declare<tNoxScriptMegaStringArray>("t", {{0, 3}});
    auto text = Element(texts, Int32(2)());
    text->SetValue(Text("two")());
    Run(*text);
    EXPECT_EQ(static_cast<const tNoxScriptString*>(Run(*Element(texts, Int32(2)())))->ViewText(), "two");
    // The neighbour has to stay empty, which shows that the store touched only the selected
    // element.
    EXPECT_EQ(static_cast<const tNoxScriptString*>(Run(*Element(texts, Int32(1)())))->ViewText(), "");

    // Booleans are copied byte for byte by the store bound to the element.
    auto& truths = Declare<tNoxScriptMegaBooleanArray>("f", {{0, 3}});
    auto truth = Element(truths, Int32(1)());
    truth->SetValue(Truth(1)());
    Run(*truth);
    // Reads the result left by the run above, without storing again. True reads as -1 in the
    // element.
    EXPECT_EQ(static_cast<const tNoxScriptBoolean*>(truth->ResultItem())->GetValue(), -1);
    auto falsehood = Element(truths, Int32(2)());
    EXPECT_EQ(static_cast<const tNoxScriptBoolean*>(Run(*falsehood))->GetValue(), 0);

    // The elements are variants themselves, so each keeps the kind it was given: text in one and a
    // number in its neighbour.
    auto& variants = Declare<tNoxScriptMegaVariantArray>("v", {{0, 3}});
    auto held = Element(variants, Int32(1)());
    held->SetValue(Text("held")());
    Run(*held);
    auto number = Element(variants, Int32(2)());
    number->SetValue(Int32(42)());
    Run(*number);
    auto first = Element(variants, Int32(1)());
    // The node is kept in a variable because the pointer refers to a result that the node may own.
    const auto* read = static_cast<const tNoxScriptVariant*>(Run(*first));
    ASSERT_NE(read->GetValue(), nullptr);
    EXPECT_EQ(read->GetValue()->GetText(), "held");
    auto second = Element(variants, Int32(2)());
    read = static_cast<const tNoxScriptVariant*>(Run(*second));
    ASSERT_NE(read->GetValue(), nullptr);
    EXPECT_EQ(read->GetValue()->GetText(), "42");
    // An element that was never assigned holds no value, so its GetValue is null. This is why the
    // reads above make sure of a value before asking for its text.
    EXPECT_EQ(static_cast<const tNoxScriptVariant*>(Run(*Element(variants, Int32(0)())))->GetValue(),
              nullptr);
}

TEST_F(ElementTest, AnAssignedValueOfTheWrongKindIsRefused) {
    auto& bytes = Declare<tNoxScriptByteNumberArray>("a", {{0, 4}});
    auto text = Element(bytes, Int32(1)());
    text->SetValue(Text("x")());
    // The plain text has a known kind, so the store is refused before any element is looked up.
    tRaised raised = Raised([&] { Check(*text); });
    EXPECT_FALSE(raised.Runtime);
    EXPECT_EQ(raised.Code, secIncompatibleTypes);

    auto variant = Element(bytes, Int32(1)());
    // The variant hides the text from Check, and the same mismatch has to surface when the value
    // is stored.
    variant->SetValue(MakeOperand(Text("x"), tOperandForm::Variant));
    raised = Raised([&] { Run(*variant); });
    EXPECT_TRUE(raised.Runtime);
    EXPECT_EQ(raised.Code, secIncompatibleTypes);
}

TEST_F(ElementTest, TheStoreFindsTheElementOnlyAfterTheValueHasRun) {
    // The value reallocates the array (growing it moves the elements) or
    // shrinks it below the selected element; the store must land in the
    // current storage or be refused, never in what was freed.
    struct tCase {
        bool Unsigned;
        int32_t NewCount;
    };
    // Growing to 4096 may move the elements, and shrinking to 1 leaves index 2 without an element.
    // Each is tried with bytes and with Int32, which are reached by different evaluators.
    for (const tCase meddling : {tCase{true, 4096}, tCase{false, 4096}, tCase{true, 1}, tCase{false, 1}}) {
        SCOPED_TRACE(std::to_string(meddling.NewCount) + (meddling.Unsigned ? " bytes" : " Int32"));
        tTestState state;
        // The test owns this array itself and does not add it to the state. It is declared before
        // the node and the value that refer to it, so it outlives both.
        std::unique_ptr<tNoxScriptVariable> array;
        if (meddling.Unsigned)
            array = std::make_unique<tNoxScriptByteNumberArray>();
        else
            array = std::make_unique<tNoxScriptInt32NumberArray>();
        array->SetDimensionCount(1);
        array->SetDimension(0, {0, 4});
        array->SetDynamicArray(false);
        array->SetCount(4);
        array->AllocateStorage(true);

        auto value = std::make_unique<tMeddlingValue>();
        value->Array = array.get();
        value->NewCount = meddling.NewCount;
        auto node = Element(*array, Int32(2)());
        node->SetValue(std::move(value));
        tNoxScriptItem* result = nullptr;
        // Check runs while four elements are stored, so whatever it binds is based on the array as
        // it was before the value changes it.
        node->Check(state, result, false);
        if (meddling.NewCount > 2) {
            node->Eval(state);
            // Read from the array and then through the node, because a store into the old storage
            // could still look right from the node's side.
            EXPECT_EQ(static_cast<tNoxScriptNumber&>(*array).GetInt64At(2), 77);
            EXPECT_EQ(Int(node->ResultItem()), 77);
        } else {
            // Index 2 was within the bounds when the node was checked, but only one element is
            // stored once the value has run.
            EXPECT_EQ(Raised([&] { node->Eval(state); }).Code, secIncorrectIndex);
        }
    }
}

// ---- the parser ----------------------------------------------------------------------

class tBracketScanner : public tTestScanner {
public:
    tBracketScanner() { SetCharsHandler("(),", tNoxScriptCharHandler::Bind<&tBracketScanner::One>(this)); }

private:
    // Accepts a character only as the start of a token and answers tkNone once the token has one.
    // Brackets and commas standing side by side therefore come out as separate tokens.
    uint8_t One(uint8_t) { return TokenLength() == 0 ? uint8_t(tkSymbol) : uint8_t(tkNone); }
};

// Builds the rules on the first call and hands out the same object afterwards. It is not deleted,
// so a state may keep a pointer to it for the whole run.
const tNoxScriptRules& ParserRules() {
    static const auto* rules = [] {
        const auto symbols = NoxScriptTokenKinds({tkSymbol});
        auto additive = std::make_unique<tNoxScriptExpressionRule>(
            "+", rkBinary, NoxScriptOperatorClassOf<tNoxScriptOpADD>(), tNoxScriptOperatorClass{}, symbols);
        // SetNextLevel takes ownership and returns a plain pointer to the new level, which is used
        // to hang the next one below it. The order gives the precedence: sums outermost, then
        // brackets, then operands.
        auto* brackets = additive->SetNextLevel(std::make_unique<tNoxScriptExpressionRule>(
            "", rkBrackets, tNoxScriptOperatorClass{}, tNoxScriptOperatorClass{}, symbols));
        brackets->SetNextLevel(std::make_unique<tNoxScriptExpressionRule>(
            "", rkOperand, tNoxScriptOperatorClass{}, tNoxScriptOperatorClass{},
            NoxScriptTokenKinds({tkLine, tkNumber, tkName, tkFlaggedName, tkString})));
        auto* made = new tNoxScriptRules(0);
        made->SetExpressionRoot(std::move(additive));
        // This hook lets a name followed by a bracket be parsed as an array element.
        made->ParseArrayElement = &ParseNoxScriptArrayElement;
        return made;
    }();
    return *rules;
}

class ElementParseTest : public ElementTest {
protected:
    // The rules have to be in place before the first Parse, which hands this state to the parser.
    ElementParseTest() { state_.Rules = &ParserRules(); }

    tBracketScanner scanner_;
    // Works on scanner_ and is declared after it, so it is destroyed first. It is a member so that
    // a test can look at the current token after parsing.
    std::unique_ptr<tNoxScriptParserTokenIterator> it_;

    std::unique_ptr<tNoxScriptItem> Parse(const std::string& text) {
        scanner_.Tokenize(text, true);
        it_ = std::make_unique<tNoxScriptParserTokenIterator>(scanner_);
        // Moves to the first token before the parser starts.
        it_->Next();
        return ParseExpression(*ParserRules().ExpressionRoot(), *it_, state_);
    }
};

TEST_F(ElementParseTest, AnArrayNameWithIndexesBecomesAnElementNode) {
    auto& matrix = Declare<tNoxScriptInt32NumberArray>("m", {{0, 3}, {0, 4}});
    matrix.SetInt64At(7, 70);
    matrix.SetInt64At(1, 10);
    auto& bytes = Declare<tNoxScriptByteNumberArray>("a", {{1, 10}});
    bytes.SetInt64At(1, 2);

    std::unique_ptr<tNoxScriptItem> node = Parse("m(1, 2)");
    ASSERT_NE(dynamic_cast<tNoxScriptOpArrayITEM*>(node.get()), nullptr);
    // No Check comes before this Eval, so the parser has to hand back a node that is already
    // checked.
    EXPECT_EQ(Int(node->Eval(state_)), 70);
    // Indexes are whole expressions, elements among them.
    matrix.SetInt64At(2 + 2 * 3, 80);
    // a(2) is flat position 1 of an array starting at 1 and holds 2, so the first term is m(2, 2)
    // at position 8, which is 80. m(1, 0) is position 1 and holds 10, and the sum is 90.
    node = Parse("m(a(2), 0 + 2) + m(1, 0)");
    // No token may be left over; otherwise only part of the text would have been parsed.
    EXPECT_EQ(it_->Current(), nullptr);
    EXPECT_EQ(Int(node->Eval(state_)), 90);
    // Without brackets the name stands for the whole array.
    node = Parse("m");
    EXPECT_TRUE(AsVariable(*node) != nullptr && AsVariable(*node)->IsArray());
}

TEST_F(ElementParseTest, TheWrongNumberOfIndexesIsRefused) {
    Declare<tNoxScriptInt32NumberArray>("m", {{0, 3}, {0, 4}});
    // Returns the code and the text of the token blamed, or 0 and an empty text if the parse
    // succeeds. Only syntax errors are caught, as nothing is evaluated here.
    auto parseError = [&](const std::string& text) {
        try {
            Parse(text);
        } catch (const ENoxScriptSyntaxError& error) {
            return std::pair{int(error.Code), error.TokenText};
        }
        return std::pair{0, std::string()};
    };
    // The third index is left standing, and the bracket that should close
    // the list is missing.
    EXPECT_EQ(parseError("m(1, 2, 3)"), (std::pair{int(secIncorrectCall), std::string("m")}));
    // Too few indexes with a closed bracket give another code than an unclosed list, even though
    // the same array is named.
    EXPECT_EQ(parseError("m(1)").first, secNotEnoughParameters);
    EXPECT_EQ(parseError("m()").first, secNotEnoughParameters);
    EXPECT_EQ(parseError("m(1, 2").first, secIncorrectCall);
}

} // namespace
