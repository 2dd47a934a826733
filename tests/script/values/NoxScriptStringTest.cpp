// String values: byte texts in the five forms, their assignment rules and
// string arrays.
#include "script/values/NoxScriptTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmoran;

namespace {

// A variant array holding Values, one per element (a null one stays empty).
template <typename... Values>
std::unique_ptr<tNoxScriptMegaVariantArray> VariantArrayOf(Values... values) {
    auto array = std::make_unique<tNoxScriptMegaVariantArray>();
    array->SetCount(static_cast<int32_t>(sizeof...(values)));
    // The index advances with each argument, so a null value still uses up its element and the
    // ones after it keep their positions.
    int32_t index = 0;
    (array->SetValueAt(index++, std::move(values)), ...);
    return array;
}

// The count is set first because a text written outside it would be dropped. The elements of an
// initializer list are constant, so each text is copied into the array.
std::unique_ptr<tNoxScriptMegaStringArray> ArrayOf(std::initializer_list<std::string> texts) {
    auto array = std::make_unique<tNoxScriptMegaStringArray>();
    array->SetCount(static_cast<int32_t>(texts.size()));
    int32_t i = 0;
    for (const std::string& text : texts) array->SetTextAt(i++, text);
    return array;
}

// Reads by explicit index, so the result does not depend on which element the array has selected.
std::vector<std::string> TextsOf(const tNoxScriptString& array) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < array.GetCount(); ++i) texts.push_back(array.GetTextAt(i));
    return texts;
}

TEST(StringValues, TextsAreBytesWithAnExplicitLength) {
    // The length has to be given: built from the literal alone, the string would end at the zero
    // byte and hold one byte instead of four. The last two bytes are above 127 and must also come
    // through unchanged.
    const std::string bytes("a\0\xE9\xFF", 4);
    tNoxScriptMegaString text;
    EXPECT_TRUE(text.IsEmpty());
    text.SetText(bytes);
    EXPECT_EQ(text.GetText(), bytes);
    EXPECT_EQ(text.ViewText().size(), 4u);
    EXPECT_FALSE(text.IsEmpty());
    text.ClearValue();
    EXPECT_TRUE(text.IsEmpty());

    tNoxScriptStorage storage;
    EXPECT_FALSE(text.GetStorage(storage)); // operators always go through the text operations
    // A null pointer is a permitted question and is answered with false.
    EXPECT_FALSE(IsValueItem(nullptr));
    EXPECT_TRUE(IsValueItem(&text));
}

TEST(StringValues, SetTrimmedTextDropsBytesAtBothEnds) {
    // The counts are bytes removed from the front and from the back. When together they reach or
    // exceed the length, the result is empty: "abc" with 1 and 2 is used up exactly, and with 2
    // and 2 the cuts overlap. "abcd" with 0 and 1 loses only its last byte.
    const struct {
        const char* source;
        uint8_t front, back;
        const char* expected;
    } cases[] = {
        {"\"ab\"", 1, 1, "ab"}, {"\"\"", 1, 1, ""},   {"abc", 2, 2, ""},
        {"abc", 1, 2, ""},      {"abc", 0, 0, "abc"}, {"abcd", 0, 1, "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // The text starts out non-empty, so a case that expects an empty result also proves that
        // the old text was replaced.
        tNoxScriptMegaString text("old");
        ASSERT_TRUE(text.SetTrimmedText(c.source, c.front, c.back));
        EXPECT_EQ(text.GetText(), c.expected);
    }
    tNoxScriptMegaStringArray array;
    // This array has no elements, so there is no text to set and the call reports failure.
    EXPECT_FALSE(array.SetTrimmedText("\"x\"", 1, 1));
}

TEST(StringValues, AssignmentTakesOnlyText) {
    tNoxScriptMegaString text("kept");
    tNoxScriptInt32Number five(5);
    tNoxScriptMegaBoolean boolean;
    // A number is not turned into text on assignment, so 5 does not become "5". The same holds
    // further down when the number comes inside a variant.
    EXPECT_FALSE(text.TryAssign(five));
    EXPECT_FALSE(text.TryAssign(boolean));

    tNoxScriptMegaVariant empty;
    tNoxScriptMegaVariant holdsNumber(std::make_unique<tNoxScriptInt32Number>(5));
    // The only element is a text, yet the array is refused by a scalar target. A plain variant
    // holding the same text is accepted.
    auto array = VariantArrayOf(std::make_unique<tNoxScriptMegaString>("5"));
    EXPECT_FALSE(text.TryAssign(empty));
    EXPECT_FALSE(text.TryAssign(holdsNumber));
    EXPECT_FALSE(text.TryAssign(*array));
    EXPECT_EQ(text.GetText(), "kept");

    tNoxScriptMegaVariant holdsText(std::make_unique<tNoxScriptMegaString>("5"));
    ASSERT_TRUE(text.TryAssign(holdsText));
    EXPECT_EQ(text.GetText(), "5");
    tNoxScriptMegaString other("other");
    ASSERT_TRUE(text.Assign(other));
    EXPECT_EQ(text.GetText(), "other");
    // Assigning a text to itself succeeds and must not clear it on the way.
    ASSERT_TRUE(text.TryAssign(text));
    EXPECT_EQ(text.GetText(), "other");
}

TEST(StringValues, RefsWriteTheTargetAndCopiesAreIndependent) {
    tNoxScriptMegaString text("a");
    text.SetAccess(vaProtected);
    // The constant mark is reported by the reference but does not stop a write at this level: the
    // assignments through the reference below still succeed.
    text.SetConstant(true);
    auto ref = text.MakeRef(nullptr);
    auto& refText = dynamic_cast<tNoxScriptMegaStringRef&>(*ref);
    ASSERT_TRUE(refText.TryAssign(tNoxScriptMegaString("b")));
    EXPECT_EQ(text.GetText(), "b");
    EXPECT_EQ(refText.GetAccess(), vaProtected);
    EXPECT_TRUE(refText.IsConstant());
    ASSERT_TRUE(refText.SetTrimmedText("[c]", 1, 1));
    EXPECT_EQ(text.GetText(), "c");

    // Making a value from a reference gives an independent text and not another reference, so it
    // stays "c" when the original changes.
    auto copy = ref->MakeValue(-1);
    auto* copyText = dynamic_cast<tNoxScriptMegaString*>(copy.get());
    ASSERT_NE(copyText, nullptr);
    EXPECT_EQ(copyText->GetAccess(), vaProtected);
    text.SetText("changed");
    EXPECT_EQ(copyText->GetText(), "c");

    auto clone = text.Clone(); // a clone of a value owns its text
    dynamic_cast<tNoxScriptString&>(*clone).SetText("clone");
    EXPECT_EQ(text.GetText(), "changed");

    ref->FreeContent(); // a reference releases nothing
    EXPECT_EQ(text.GetText(), "changed");
    // On the value itself the same call does release the text, in contrast to the reference above.
    text.FreeContent();
    EXPECT_EQ(text.GetText(), "");
}

TEST(StringValues, FlagsForceStaticTypeButNotPersistence) {
    tNoxScriptMegaString text;
    EXPECT_EQ(text.GetFlags(), vfStaticType);
    // A scalar drops the dynamic-array flag it is handed and keeps the persistent one, while the
    // static-type flag stays set without being passed. An array reports the dynamic-array flag
    // from the start.
    text.SetFlags(vfDynamicArray | vfPersistent);
    EXPECT_EQ(text.GetFlags(), vfStaticType | vfPersistent);
    text.SetPersistent(false);
    EXPECT_FALSE(text.IsPersistent());
    tNoxScriptMegaStringArray array;
    EXPECT_EQ(array.GetFlags(), vfStaticType | vfDynamicArray);
}

TEST(StringValues, UnboundReferencesAnswerQuestionMarks) {
    tNoxScriptMegaStringRef ref;
    tNoxScriptMegaStringArrayRef arrayRef;
    EXPECT_EQ(ref.GetText(), "???");
    EXPECT_EQ(arrayRef.GetText(), "???");
    ref.SetText("x"); // ignored, not a crash
    // A resize without a target is ignored in the same way, so the count stays 0.
    arrayRef.SetCount(3);
    EXPECT_EQ(arrayRef.GetCount(), 0);
}

// ---- string arrays ------------------------------------------------------------------

TEST(StringArrays, CountsClampAndGrowingKeepsTheTexts) {
    auto array = ArrayOf({"a", "b"});
    array->SetCount(4);
    EXPECT_EQ(TextsOf(*array), (std::vector<std::string>{"a", "b", "", ""}));
    // A negative count becomes zero. The variable is still an array then: its kind does not depend
    // on having elements.
    array->SetCount(-3);
    EXPECT_EQ(array->GetCount(), 0);
    EXPECT_TRUE(array->IsArray());
}

TEST(StringArrays, ClearingEmptiesEveryElementAndKeepsTheCount) {
    auto array = ArrayOf({"a", "b", "c"});
    // Clearing differs from FreeContent, which also takes the elements away and leaves a count of
    // zero.
    array->ClearValue();
    EXPECT_EQ(TextsOf(*array), (std::vector<std::string>{"", "", ""}));
}

TEST(StringArrays, TheCurrentIndexSelectsTheScalarText) {
    auto array = ArrayOf({"a", "b"});
    array->SetIndex(1);
    EXPECT_EQ(array->GetText(), "b");
    array->SetText("B");
    EXPECT_EQ(array->GetTextAt(1), "B");
    // The index may be set past the end. With two elements, index 2 selects nothing: writes are
    // dropped, reads give an empty text, and the array does not grow.
    array->SetIndex(2);
    array->SetText("lost");
    EXPECT_EQ(array->GetText(), "");
    EXPECT_EQ(array->GetTextAt(-1), "");
    EXPECT_EQ(array->GetCount(), 2);
}

TEST(StringArrays, ElementReferencesAreReAimed) {
    auto array = ArrayOf({"a", "b", "c"});
    auto element = array->MakeItemRef(nullptr);
    auto& text = dynamic_cast<tNoxScriptMegaStringItemRef&>(*element);
    // A new element reference starts at the first element until it is aimed elsewhere.
    EXPECT_EQ(text.GetText(), "a");
    ASSERT_TRUE(array->PointItemRef(*element, 2));
    ASSERT_TRUE(text.TryAssign(tNoxScriptMegaString("C")));
    EXPECT_EQ(array->GetTextAt(2), "C");
    EXPECT_FALSE(array->PointItemRef(*element, 3));
    EXPECT_FALSE(array->PointItemRef(*element, -1));
    // Both refused indexes left the reference on element 2, so it still reads the text written
    // there.
    EXPECT_EQ(text.GetText(), "C");
    tNoxScriptMegaStringRef plainRef;
    EXPECT_FALSE(array->PointItemRef(plainRef, 0)); // only the family's element reference
}

TEST(StringArrays, MakeValueDetachesAnElement) {
    auto array = ArrayOf({"a", "b", "c"});
    auto value = array->MakeValue(2);
    ASSERT_NE(value, nullptr);
    array->SetTextAt(2, "z");
    EXPECT_EQ(value->GetText(), "c");
    // Past the end the call gives a value with an empty text, not a null pointer.
    EXPECT_EQ(array->MakeValue(3)->GetText(), "");
}

TEST(StringArrays, AssignmentCopiesTextsNotDimensions) {
    auto source = ArrayOf({"x", "y"});
    tNoxScriptMegaStringArray target;
    target.SetDimensionCount(1);
    // The target has a dimension with lower bound 5 and one element. After taking two texts it
    // still reports 5, so bounds and element count are separate matters for assignment.
    target.SetDimension(0, {5, 1});
    ASSERT_TRUE(target.TryAssign(*source));
    EXPECT_EQ(TextsOf(target), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(target.GetDimension(0).Low, 5);

    auto viaRef = source->MakeRef(nullptr);
    tNoxScriptMegaStringArray second;
    ASSERT_TRUE(second.TryAssign(*viaRef));
    EXPECT_EQ(TextsOf(second), (std::vector<std::string>{"x", "y"}));
    source->SetTextAt(0, "changed");
    EXPECT_EQ(second.GetTextAt(0), "x");

    tNoxScriptMegaString scalar("s");
    tNoxScriptInt32NumberArray numbers;
    EXPECT_FALSE(target.TryAssign(scalar));
    // The number array is refused although it is empty, so the test is on the kind of the array
    // and not on its elements.
    EXPECT_FALSE(target.TryAssign(numbers));
}

TEST(StringArrays, AVariantArrayMustHoldTexts) {
    tNoxScriptMegaStringArray target;
    auto texts = VariantArrayOf(std::make_unique<tNoxScriptMegaString>("p"),
                                std::make_unique<tNoxScriptMegaString>("q"));
    ASSERT_TRUE(target.TryAssign(*texts));
    EXPECT_EQ(TextsOf(target), (std::vector<std::string>{"p", "q"}));
    auto mixed = VariantArrayOf(std::make_unique<tNoxScriptMegaString>("r"),
                                std::make_unique<tNoxScriptInt32Number>(1));
    // The copy runs in order and is not undone on failure. The target held "p" and "q"; "r"
    // replaces the first, then the number is refused and "q" stays.
    EXPECT_FALSE(target.TryAssign(*mixed));
    EXPECT_EQ(TextsOf(target), (std::vector<std::string>{"r", "q"})); // element 0 already copied
}

TEST(StringArrays, ClonesCopyTextsAndDimensions) {
    auto array = ArrayOf({"a", "b"});
    array->SetDimensionCount(1);
    array->SetDimension(0, {1, 2});
    auto clone = array->Clone();
    auto& copy = dynamic_cast<tNoxScriptMegaStringArray&>(*clone);
    EXPECT_EQ(TextsOf(copy), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(copy.GetDimension(0).Count, 2);
    // Emptying the original leaves both elements of the copy, so the clone shares no storage with
    // it.
    array->FreeContent();
    EXPECT_EQ(array->GetCount(), 0);
    EXPECT_EQ(copy.GetCount(), 2);
}

} // namespace
