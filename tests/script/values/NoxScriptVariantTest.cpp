// Variant values: content of any kind that changes on assignment, detached
// copies, references, variant arrays and objects held by variants.
#include "script/values/NoxScriptTypes.h"

#include "support/NoxScriptTestState.h"
#include "support/NoxScriptTypeOf.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

using namespace velmoran;
using velmoran::testing::tTestState;
using velmoran::testing::TypeOf;

namespace {

// The arguments are taken by value and moved, since a unique_ptr cannot be copied. A null
// unique_ptr is a valid argument and leaves its element empty, which the tests use to build gaps.
template <typename... Values>
std::unique_ptr<tNoxScriptMegaVariantArray> VariantArrayOf(Values... values) {
    auto array = std::make_unique<tNoxScriptMegaVariantArray>();
    array->SetCount(static_cast<int32_t>(sizeof...(values)));
    int32_t index = 0;
    (array->SetValueAt(index++, std::move(values)), ...);
    return array;
}

std::vector<std::string> TextsOf(const tNoxScriptVariant& array) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < array.GetCount(); ++i) {
        // An empty element has no variable at all. It is shown with the same word that an empty
        // variant answers, so both read alike in the comparisons.
        const tNoxScriptVariable* value = array.GetValueAt(i);
        texts.push_back(value != nullptr ? value->GetText() : "EMPTY");
    }
    return texts;
}

std::unique_ptr<tNoxScriptMegaBoolean> True() {
    auto value = std::make_unique<tNoxScriptMegaBoolean>();
    // The value -1 is what this boolean stores for true, and its text is then "TRUE".
    value->SetValue(-1);
    return value;
}

// ---- scalars -----------------------------------------------------------------------------

TEST(VariantValues, ContentChangesKindWithEachAssignment) {
    tNoxScriptMegaString stringSource("x");
    tNoxScriptMegaBoolean booleanSource;
    booleanSource.SetValue(-1);
    tNoxScriptMegaVariant emptySource;
    // The content is an 8-bit number on purpose: the steps check that its exact class survives the
    // copy and is not widened.
    tNoxScriptMegaVariant holdsFive(std::make_unique<tNoxScriptInt8Number>(5));
    // The order of the rows matters, since one variant runs through all of them and each step
    // starts with the content left by the one before. The rows point at the sources above, which
    // must outlive the loop. A null class marks the row that ends with an empty variant.
    const struct {
        const char* name;
        const tNoxScriptItem* source;
        const char* text;
        uint8_t kind;
        const std::type_info* contentClass;
    } steps[] = {
        {"number", holdsFive.GetValue(), "5", vkNumber, &typeid(tNoxScriptInt8Number)},
        {"string", &stringSource, "x", vkString, &typeid(tNoxScriptMegaString)},
        {"boolean", &booleanSource, "TRUE", vkBoolean, &typeid(tNoxScriptMegaBoolean)},
        {"variant holding a number", &holdsFive, "5", vkNumber, &typeid(tNoxScriptInt8Number)},
        {"empty variant", &emptySource, "EMPTY", vkNone, nullptr},
    };

    tNoxScriptMegaVariant variant;
    // The kind of the variable itself stays vkVariant throughout. What it holds is asked for
    // separately through GetHeldKind.
    EXPECT_EQ(variant.ValueKind, vkVariant);
    EXPECT_EQ(variant.GetText(), "EMPTY");
    EXPECT_TRUE(variant.IsEmpty());
    EXPECT_EQ(variant.GetHeldKind(), vkNone);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(variant.TryAssign(*step.source));
        EXPECT_EQ(variant.GetText(), step.text);
        EXPECT_EQ(variant.GetHeldKind(), step.kind);
        if (step.contentClass == nullptr) {
            EXPECT_EQ(variant.GetValue(), nullptr);
        } else {
            ASSERT_NE(variant.GetValue(), nullptr);
            EXPECT_EQ(TypeOf(*variant.GetValue()), *step.contentClass);
            EXPECT_NE(variant.GetValue(), step.source); // always its own copy
        }
    }
}

TEST(VariantValues, AContentOfTheSourcesClassIsReused) {
    tNoxScriptMegaVariant variant(std::make_unique<tNoxScriptMegaString>("a"));
    // The address is kept to tell reuse from replacement, since equal texts alone would not show
    // it. Once the number is assigned the old content is replaced, so this pointer must not be
    // followed any more.
    const tNoxScriptVariable* content = variant.GetValue();
    ASSERT_TRUE(variant.TryAssign(tNoxScriptMegaString("b")));
    EXPECT_EQ(variant.GetValue(), content);
    EXPECT_EQ(variant.GetText(), "b");
    ASSERT_TRUE(variant.TryAssign(tNoxScriptInt32Number(3)));
    EXPECT_EQ(variant.GetHeldKind(), vkNumber);
    ASSERT_TRUE(variant.TryAssign(variant)); // itself: nothing changes
    EXPECT_EQ(variant.GetText(), "3");
}

TEST(VariantValues, AReferencedSourceIsCopiedDetached) {
    tNoxScriptMegaString text("before");
    auto ref = text.MakeRef(nullptr);
    tNoxScriptMegaVariant variant;
    ASSERT_TRUE(variant.TryAssign(*ref));
    // The content has the plain value class although the source was a reference. A stored
    // reference would follow the original and read "after" below, and would dangle once that
    // variable is gone.
    EXPECT_EQ(TypeOf(*variant.GetValue()), typeid(tNoxScriptMegaString));
    text.SetText("after");
    EXPECT_EQ(variant.GetText(), "before");

    tNoxScriptInt16NumberArray numbers;
    numbers.SetCount(2);
    numbers.SetInt64At(1, 12);
    auto element = numbers.MakeItemRef(nullptr);
    // The same rule for an array element: the variant takes the 12 found at index 1 and does not
    // see the 13 written there later.
    ASSERT_TRUE(numbers.PointItemRef(*element, 1));
    ASSERT_TRUE(variant.TryAssign(*element));
    numbers.SetInt64At(1, 13);
    EXPECT_EQ(variant.GetText(), "12");
}

TEST(VariantValues, ArraysAndNonValuesAreRefused) {
    tNoxScriptInt32NumberArray numbers;
    numbers.SetCount(2);
    auto variantArray = VariantArrayOf(std::make_unique<tNoxScriptInt32Number>(1));
    tNoxScriptExpressionItem node;
    tNoxScriptItemRef toNode(&node, false);
    tNoxScriptItemRef toNothing;
    // Arrays of two families, an item that is not a value, a reference to that item, and a
    // reference to nothing. The node is tried both directly and behind a reference because the two
    // cases must end alike.
    const tNoxScriptItem* refused[] = {&numbers, variantArray.get(), &node, &toNode, &toNothing};

    // The text serves as a marker: if a refusal cleared the content before giving up, the variant
    // would read "EMPTY".
    tNoxScriptMegaVariant variant(std::make_unique<tNoxScriptMegaString>("kept"));
    for (const tNoxScriptItem* source : refused) {
        EXPECT_FALSE(variant.TryAssign(*source));
        EXPECT_EQ(variant.GetText(), "kept");
    }
    // An item reference stands for the value it refers to.
    tNoxScriptItemRef toNumber(new tNoxScriptInt32Number(4), true);
    // The reference owns the number and deletes it later. The variant keeps its own copy, so it
    // does not depend on the reference.
    ASSERT_TRUE(variant.TryAssign(toNumber));
    EXPECT_EQ(variant.GetText(), "4");
}

TEST(VariantValues, AScalarTargetReadsTheContent) {
    tNoxScriptInt32Number number(1);
    tNoxScriptMegaString text("t");
    tNoxScriptMegaBoolean boolean;
    tNoxScriptMegaVariant holdsText(std::make_unique<tNoxScriptMegaString>("5"));
    tNoxScriptMegaVariant empty;
    // The text "5" is not parsed into a number, even though it would fit. Only the kind of the
    // content counts, and an empty variant has none to offer.
    EXPECT_FALSE(number.TryAssign(holdsText));
    EXPECT_FALSE(number.TryAssign(empty));
    ASSERT_TRUE(text.TryAssign(holdsText));
    EXPECT_EQ(text.GetText(), "5");
    ASSERT_TRUE(boolean.TryAssign(tNoxScriptMegaVariant(True())));
    EXPECT_EQ(boolean.GetValue(), -1);

    auto array = VariantArrayOf(std::make_unique<tNoxScriptInt32Number>(9));
    EXPECT_FALSE(number.TryAssign(*array)); // a variant that is an array
    // The variant array holds a single number, yet the target keeps its 1. An array is refused
    // before its elements matter.
    EXPECT_EQ(number.GetInt64(), 1);

    tNoxScriptMegaVariant target;
    EXPECT_FALSE(target.TryAssign(*array));
}

TEST(VariantValues, ReadingAVariantYieldsItsContent) {
    tTestState state;
    tNoxScriptMegaVariant variant(std::make_unique<tNoxScriptInt32Number>(3));
    tNoxScriptItem* result = variant.Eval(state);
    // Evaluation hands out the content itself and not a copy, so the result is valid only until
    // the variant is cleared or takes other content.
    ASSERT_EQ(result, variant.GetValue());
    EXPECT_EQ(result->ValueKind, vkNumber);
    EXPECT_EQ(dynamic_cast<tNoxScriptNumber&>(*result).GetInt64(), 3);

    variant.ClearValue();
    // With no content to hand out, the variant answers itself. The caller always gets an item and
    // can recognise the empty case by its kind.
    EXPECT_EQ(variant.Eval(state), &variant); // empty: the variant itself
    EXPECT_EQ(variant.ValueKind, vkVariant);

    // The pointer goes in as the variant and comes back null although the check succeeds. A null
    // result therefore means an unknown kind here and not a failure.
    tNoxScriptItem* checked = &variant;
    EXPECT_TRUE(variant.Check(state, checked, false));
    EXPECT_EQ(checked, nullptr); // the content's kind is unknown until run time
    EXPECT_TRUE(variant.Checked);
    EXPECT_EQ(variant.PrepareDirect(state), -1);
    tNoxScriptStorage storage;
    // No direct storage is offered, because an assignment can exchange the content for one of
    // another class.
    EXPECT_FALSE(variant.GetStorage(storage));

    tNoxScriptMegaVariantArray array;
    EXPECT_EQ(array.Eval(state), &array); // a whole array reads as itself
}

TEST(VariantValues, SetValueTakesContentOver) {
    tNoxScriptMegaVariant variant;
    auto number = std::make_unique<tNoxScriptInt32Number>(8);
    // The plain pointer is taken before the move, as the unique_ptr is null afterwards and could
    // no longer be compared.
    tNoxScriptVariable* raw = number.get();
    variant.SetValue(std::move(number));
    EXPECT_EQ(variant.GetValue(), raw); // the variable itself, not a copy

    auto other = std::make_unique<tNoxScriptMegaVariant>(std::make_unique<tNoxScriptMegaString>("s"));
    const tNoxScriptVariable* otherContent = other->GetValue();
    // Only the inner text is kept, by address, and the outer variant is dropped. Variants are thus
    // not nested inside each other.
    variant.SetValue(std::move(other)); // a variant gives up its content
    EXPECT_EQ(variant.GetValue(), otherContent);

    auto array = std::make_unique<tNoxScriptMegaStringArray>();
    // This differs from TryAssign, which refuses an array and keeps the old content. Here the text
    // held before is gone and the variant ends up empty.
    variant.SetValue(std::move(array)); // an array is no content
    EXPECT_TRUE(variant.IsEmpty());

    EXPECT_FALSE(
        variant.SetValueAt(0, std::make_unique<tNoxScriptInt32Number>(1))); // scalars have no elements
}

TEST(VariantValues, RefsWriteTheTargetAndOwnNothing) {
    tNoxScriptMegaVariant target(std::make_unique<tNoxScriptInt32Number>(1));
    target.SetAccess(vaProtected);
    auto ref = target.MakeRef(nullptr);
    auto& variant = dynamic_cast<tNoxScriptMegaVariantRef&>(*ref);
    // The write through the reference also changes the kind of the content, from a number to a
    // string, so the reference cannot hold on to the old content.
    ASSERT_TRUE(variant.TryAssign(tNoxScriptMegaString("through")));
    EXPECT_EQ(target.GetText(), "through");
    EXPECT_EQ(variant.GetAccess(), vaProtected);

    auto copy = ref->MakeValue(-1);
    // A value made from a reference is a full variant with the same access, and not another
    // reference. It keeps its text when the target is cleared next.
    auto* value = dynamic_cast<tNoxScriptMegaVariant*>(copy.get());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetAccess(), vaProtected);
    target.ClearValue();
    EXPECT_EQ(value->GetText(), "through"); // a detached copy

    ASSERT_TRUE(target.TryAssign(tNoxScriptInt32Number(2)));
    ref->FreeContent(); // a reference releases nothing
    EXPECT_EQ(target.GetText(), "2");
    ref->ClearValue(); // but clearing through it empties the target
    EXPECT_EQ(target.GetText(), "EMPTY");

    EXPECT_EQ(tNoxScriptMegaVariantRef().GetText(), "???");
    // Without a target an assignment reports failure, so the caller can tell that nothing was
    // stored.
    EXPECT_FALSE(tNoxScriptMegaVariantRef().TryAssign(tNoxScriptInt32Number(1)));

    // Cloning an empty variant works too and gives another empty one.
    auto clone = target.Clone();
    EXPECT_EQ(dynamic_cast<tNoxScriptVariant&>(*clone).GetText(), "EMPTY");
    auto array = target.MakeArray(nullptr);
    EXPECT_NE(dynamic_cast<tNoxScriptMegaVariantArray*>(array.get()), nullptr);
}

// ---- objects in variants ------------------------------------------------------------------

TEST(VariantValues, AnObjectIsKeptSharingItsScope) {
    auto scope = std::make_shared<tTestState>();
    auto object = std::make_unique<tNoxScriptMegaObject>();
    object->SetState(scope);
    tNoxScriptMegaVariant variant;
    ASSERT_TRUE(variant.TryAssign(*object));
    EXPECT_EQ(variant.GetHeldKind(), vkObject);
    object.reset();
    // With the object and the local pointer both gone, the content of the variant is the only
    // holder left. The checks below would meet a dead scope if the variant had not taken a share.
    scope.reset();

    const auto* held = dynamic_cast<const tNoxScriptObject*>(variant.GetValue());
    ASSERT_NE(held, nullptr);
    ASSERT_NE(held->GetState(), nullptr); // alive through the variant
    // Adding a member shows that the scope is still usable and not just a pointer that happens to
    // be set.
    EXPECT_TRUE(held->GetState()->AddVariable("m", std::make_unique<tNoxScriptInt32Number>(1)) != nullptr);

    tNoxScriptMegaObject back;
    // An object target looks into the variant and shares the same scope again, so a round trip
    // through a variant keeps the identity of the object.
    ASSERT_TRUE(back.TryAssign(variant));
    EXPECT_EQ(back.GetState(), held->GetState());

    tNoxScriptMegaObjectArray objects;
    objects.SetCount(2);
    // Element 0 is left as Nothing and only element 1 gets a share of the scope, so the check
    // after the copy also proves that positions are kept.
    objects.GetHome()->Elements[1].State = back.ShareState();
    tNoxScriptMegaVariantArray array;
    ASSERT_TRUE(array.TryAssign(objects));
    EXPECT_EQ(array.GetValueAt(1)->ValueKind, vkObject);
    EXPECT_EQ(dynamic_cast<tNoxScriptObject&>(*array.GetValueAt(1)).GetState(), back.GetState());
}

// ---- arrays --------------------------------------------------------------------------------

TEST(VariantArrays, AssignmentCopiesEveryElementDetached) {
    auto strings = std::make_unique<tNoxScriptMegaStringArray>();
    strings->SetCount(3);
    // Fills the three elements with the one-letter texts "a", "b" and "c": index 1, for example,
    // gives 'a' + 1, which is "b".
    for (int32_t i = 0; i < 3; ++i) strings->SetTextAt(i, std::string(1, static_cast<char>('a' + i)));
    tNoxScriptMegaVariantArray array;
    array.SetDimensionCount(1);
    // Lower bound 4 with one element, deliberately unlike the three texts assigned next. The
    // elements follow the source while this bound stays.
    array.SetDimension(0, {4, 1});
    ASSERT_TRUE(array.TryAssign(*strings));
    EXPECT_EQ(TextsOf(array), (std::vector<std::string>{"a", "b", "c"}));
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(array.GetValueAt(i)->ValueKind, vkString);
    EXPECT_EQ(array.GetDimension(0).Low, 4); // the dimensions stay
    strings->SetTextAt(0, "changed");
    EXPECT_EQ(TextsOf(array), (std::vector<std::string>{"a", "b", "c"}));

    // The middle element is empty on purpose. It must be copied as a gap, not skipped or refused,
    // so that "x" stays at index 2.
    auto mixed =
        VariantArrayOf(std::make_unique<tNoxScriptInt32Number>(1), std::unique_ptr<tNoxScriptVariable>(),
                       std::make_unique<tNoxScriptMegaString>("x"));
    tNoxScriptMegaVariantArray copy;
    ASSERT_TRUE(copy.TryAssign(*mixed->MakeRef(nullptr)));
    EXPECT_EQ(TextsOf(copy), (std::vector<std::string>{"1", "EMPTY", "x"}));
    // The whole content of the source element is exchanged here, not just edited. The copy keeps
    // its 1, so it holds variables of its own.
    mixed->SetValueAt(0, std::make_unique<tNoxScriptMegaString>("y"));
    EXPECT_EQ(TextsOf(copy), (std::vector<std::string>{"1", "EMPTY", "x"}));
    // Source and target are the same array, so clearing or resizing the target first would destroy
    // what is to be copied.
    ASSERT_TRUE(copy.TryAssign(copy));
    EXPECT_EQ(TextsOf(copy), (std::vector<std::string>{"1", "EMPTY", "x"}));

    tNoxScriptInt32Number scalar(1);
    EXPECT_FALSE(copy.TryAssign(scalar));
    // A scalar variant is no source for a variant array either, even though its content would fit
    // into an element.
    EXPECT_FALSE(copy.TryAssign(tNoxScriptMegaVariant(std::make_unique<tNoxScriptInt32Number>(1))));
}

TEST(VariantArrays, AnInt32ArrayRefusesANonNumberElementAfterWritingTheFirst) {
    tNoxScriptInt32NumberArray numbers;
    numbers.SetCount(2);
    numbers.SetInt64At(0, 5);
    auto mixed = VariantArrayOf(std::make_unique<tNoxScriptInt32Number>(1),
                                std::make_unique<tNoxScriptMegaString>("x"));
    // A failed assignment can leave the target partly written: the first element goes from 5 to 1,
    // and only then is the text at index 1 refused.
    EXPECT_FALSE(numbers.TryAssign(*mixed));
    EXPECT_EQ(numbers.GetInt64At(0), 1);
}

TEST(VariantArrays, ResizingKeepsElementsAndCopiesCarryDimensions) {
    auto array = VariantArrayOf(std::make_unique<tNoxScriptInt32Number>(1),
                                std::make_unique<tNoxScriptMegaString>("b"));
    // Keeping the address shows that growing from two to four elements carries the existing
    // content over without copying it.
    const tNoxScriptVariable* kept = array->GetValueAt(0);
    array->SetCount(4);
    EXPECT_EQ(TextsOf(*array), (std::vector<std::string>{"1", "b", "EMPTY", "EMPTY"}));
    EXPECT_EQ(array->GetValueAt(0), kept);
    array->SetCount(1);
    EXPECT_EQ(TextsOf(*array), (std::vector<std::string>{"1"}));
    // A negative count is handled as zero.
    array->SetCount(-2);
    EXPECT_EQ(array->GetCount(), 0);

    array->SetCount(2);
    array->SetValueAt(1, std::make_unique<tNoxScriptMegaString>("z"));
    array->SetDimensionCount(1);
    array->SetDimension(0, {0, 2});
    auto clone = array->Clone();
    auto& copy = dynamic_cast<tNoxScriptMegaVariantArray&>(*clone);
    EXPECT_EQ(TextsOf(copy), (std::vector<std::string>{"EMPTY", "z"}));
    EXPECT_EQ(copy.GetDimension(0).Count, 2);
    // A clone copies the content as well, so the addresses differ where resizing had kept them
    // equal.
    EXPECT_NE(copy.GetValueAt(1), array->GetValueAt(1));

    copy.ClearValue();
    EXPECT_EQ(TextsOf(copy), (std::vector<std::string>{"EMPTY", "EMPTY"}));
    copy.FreeContent();
    EXPECT_EQ(copy.GetCount(), 0);
    // Freeing removes both elements and dimensions. Clearing, one step earlier, only emptied the
    // two elements.
    EXPECT_EQ(copy.GetDimensionCount(), 0);
}

TEST(VariantArrays, SetValueAtTakesOverOrCopies) {
    tNoxScriptMegaVariantArray array;
    array.SetCount(2);
    tNoxScriptMegaString text("kept by the caller");
    // Passing a plain pointer makes a copy and leaves the variable with the caller, which is
    // needed for one on the stack. Passing a unique_ptr hands the variable over instead.
    ASSERT_TRUE(array.SetValueAt(0, &text));
    EXPECT_NE(array.GetValueAt(0), &text);
    text.SetText("changed");
    EXPECT_EQ(array.GetValueAt(0)->GetText(), "kept by the caller");

    tNoxScriptMegaVariant holds(std::make_unique<tNoxScriptInt32Number>(6));
    ASSERT_TRUE(array.SetValueAt(1, &holds)); // a variant: a copy of its content
    EXPECT_EQ(array.GetValueAt(1)->ValueKind, vkNumber);
    EXPECT_EQ(holds.GetText(), "6");

    // The cast selects the plain-pointer form. A null there is accepted and empties the element,
    // unlike an index outside the array, which is refused below.
    ASSERT_TRUE(array.SetValueAt(1, static_cast<const tNoxScriptVariable*>(nullptr)));
    EXPECT_EQ(array.GetValueAt(1), nullptr);
    EXPECT_FALSE(array.SetValueAt(2, &text));
    EXPECT_FALSE(array.SetValueAt(-1, std::make_unique<tNoxScriptInt32Number>(1)));

    array.SetIndex(0);
    EXPECT_EQ(array.GetText(), "kept by the caller");
    EXPECT_EQ(array.GetHeldKind(), vkString);
    // On an array SetValue acts on the selected element, here index 0. As with a scalar, the outer
    // variant is dropped and its number 3 becomes the content.
    array.SetValue(std::make_unique<tNoxScriptMegaVariant>(std::make_unique<tNoxScriptInt32Number>(3)));
    EXPECT_EQ(array.GetText(), "3");
    array.SetIndex(1);
    EXPECT_EQ(array.GetText(), "EMPTY");
    EXPECT_EQ(tNoxScriptMegaVariantArrayRef().GetText(), "???");
}

TEST(VariantArrays, AssignmentFromAnArrayInsideAScopeItReplaces) {
    auto scope = std::make_shared<tTestState>();
    // The list belongs to the scope, so inner points to it without keeping it alive.
    auto* inner = scope->AddVariable("list", VariantArrayOf(std::make_unique<tNoxScriptMegaString>("i")));
    auto holder = std::make_unique<tNoxScriptMegaObject>();
    holder->SetState(std::move(scope)); // the scope's only holder
    // The number fills element 0 and the holder element 1. The source has one element, so
    // shrinking from two to one destroys the holder, the scope and the source itself. The text has
    // to be copied out before that.
    auto target = VariantArrayOf(std::make_unique<tNoxScriptInt32Number>(1), std::move(holder));
    // Both the shrinking and the element copy release the holder.
    ASSERT_TRUE(target->TryAssign(*inner));
    EXPECT_EQ(TextsOf(*target), (std::vector<std::string>{"i"}));

    scope = std::make_shared<tTestState>();
    inner = scope->AddVariable("list", VariantArrayOf(std::make_unique<tNoxScriptMegaString>("j")));
    holder = std::make_unique<tNoxScriptMegaObject>();
    holder->SetState(std::move(scope));
    // Now both arrays have one element and nothing shrinks. This time the holder is freed when
    // element 0 is overwritten, so the new content must be complete before the old one is
    // released.
    target->SetValueAt(0, std::move(holder));
    ASSERT_TRUE(target->TryAssign(*inner));
    EXPECT_EQ(TextsOf(*target), (std::vector<std::string>{"j"}));
}

TEST(VariantArrays, ElementReferencesReadAndWriteElements) {
    tTestState state;
    auto array = VariantArrayOf(std::make_unique<tNoxScriptInt32Number>(1),
                                std::make_unique<tNoxScriptMegaString>("b"));
    auto item = array->MakeItemRef(nullptr);
    auto& element = dynamic_cast<tNoxScriptMegaVariantItemRef&>(*item);
    EXPECT_EQ(element.GetText(), "1"); // aimed at the first element at first
    ASSERT_TRUE(array->PointItemRef(element, 1));
    // Evaluating the reference gives the content of the element it is aimed at, by address and not
    // as a copy.
    EXPECT_EQ(element.Eval(state), array->GetValueAt(1));
    // The element changes from a string to a number in place. Its neighbour is untouched, and the
    // reference stays usable afterwards.
    ASSERT_TRUE(element.TryAssign(tNoxScriptInt32Number(7)));
    EXPECT_EQ(TextsOf(*array), (std::vector<std::string>{"1", "7"}));
    EXPECT_FALSE(array->PointItemRef(element, 2));
    // The refused index 2 did not move the reference, so it still reads element 1.
    EXPECT_EQ(element.GetText(), "7");

    auto value = array->MakeValue(1);
    auto* copy = dynamic_cast<tNoxScriptMegaVariant*>(value.get());
    ASSERT_NE(copy, nullptr);
    // Clearing through the element reference empties that element and keeps the count at two. The
    // value made just before is separate and still reads 7.
    element.ClearValue();
    EXPECT_EQ(copy->GetText(), "7");
    EXPECT_EQ(TextsOf(*array), (std::vector<std::string>{"1", "EMPTY"}));
    // An index out of range gives an empty variant, so the result can be used without a null
    // check.
    EXPECT_TRUE(dynamic_cast<tNoxScriptVariant&>(*array->MakeValue(5)).IsEmpty());

    auto arrayRef = array->MakeRef(nullptr);
    // Assigning through the array reference replaces the elements of the array itself and takes
    // over the count of the source, from two down to one.
    ASSERT_TRUE(arrayRef->TryAssign(*VariantArrayOf(std::make_unique<tNoxScriptMegaString>("r"))));
    EXPECT_EQ(TextsOf(*array), (std::vector<std::string>{"r"}));
    arrayRef->FreeContent(); // a reference releases nothing
    EXPECT_EQ(array->GetCount(), 1);
}

} // namespace
