// Boolean values: the one-byte encoding, the text forms, parsing TRUE and
// FALSE, assignment and boolean arrays.
#include "script/values/NoxScriptTypes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velmoran;

namespace {

// A variant array holding Values, one per element (a null one stays empty).
template <typename... Values>
std::unique_ptr<tNoxScriptMegaVariantArray> VariantArrayOf(Values... values) {
    // The count comes first because the elements need places to go into: the array starts out
    // empty, and its size is taken from the number of arguments. Each argument is moved, so the
    // caller's pointers are null afterwards.
    auto array = std::make_unique<tNoxScriptMegaVariantArray>();
    array->SetCount(static_cast<int32_t>(sizeof...(values)));
    // The comma fold below runs left to right, so index++ gives the arguments the positions 0, 1,
    // 2 in the order written.
    int32_t index = 0;
    (array->SetValueAt(index++, std::move(values)), ...);
    return array;
}

// Reads the raw byte behind a scalar, past the conversion GetValue does, so tests can tell a
// stored 1 from a stored 0xFF although both read as -1. A null Address means the byte is found
// through the pointer held in the Holder cell. The variable passed must have storage.
uint8_t StoredByte(const tNoxScriptVariable& variable) {
    tNoxScriptStorage storage;
    EXPECT_TRUE(variable.GetStorage(storage));
    const void* address = storage.Address != nullptr ? storage.Address : *storage.Holder;
    return *static_cast<const uint8_t*>(address);
}

// Lists the elements through GetValueAt, which gives the byte back as a signed number: 0xFF
// becomes -1, while a stored 1 stays 1.
std::vector<int> ValuesOf(const tNoxScriptBoolean& array) {
    std::vector<int> values;
    for (int32_t i = 0; i < array.GetCount(); ++i) values.push_back(array.GetValueAt(i));
    return values;
}

// Storing and reading are not symmetric here: SetValue(-1) leaves the byte 1, and GetValue turns
// that byte back into -1. A fresh or cleared value reads 0.
TEST(BooleanValues, TrueIsStoredAsOneAndReadsMinusOne) {
    tNoxScriptMegaBoolean boolean;
    EXPECT_EQ(boolean.GetText(), "FALSE");
    boolean.SetValue(-1);
    EXPECT_EQ(StoredByte(boolean), 1);
    EXPECT_EQ(boolean.GetValue(), -1);
    EXPECT_EQ(boolean.GetText(), "TRUE");
    boolean.ClearValue();
    EXPECT_EQ(boolean.GetValue(), 0);
}

// Writes bytes straight into the storage, where no setter can normalize them, so the rule has to
// be kept by the readers.
TEST(BooleanValues, AnyNonZeroByteReadsTrue) {
    tNoxScriptMegaBoolean boolean;
    tNoxScriptStorage storage;
    ASSERT_TRUE(boolean.GetStorage(storage));
    EXPECT_EQ(storage.Width, 1);
    EXPECT_EQ(storage.TypeCode, tcBoolean);
    // 0x80 and 2 have their low bit clear, so a reader that looked only at bit 0 would take them
    // for FALSE.
    for (uint8_t byte : {uint8_t{1}, uint8_t{0x80}, uint8_t{0xFF}, uint8_t{2}}) {
        *static_cast<uint8_t*>(storage.Address) = byte; // as direct writers store it
        EXPECT_EQ(boolean.GetValue(), -1);
        EXPECT_EQ(boolean.GetText(), "TRUE");
    }
}

// A value, a reference and an array element reference describe their byte differently: the value
// by Address alone, the reference by Address and Holder, the element reference by Holder alone
// until it is aimed.
TEST(BooleanValues, StorageOfTheThreeScalarForms) {
    tNoxScriptMegaBoolean boolean;
    auto ref = boolean.MakeRef(nullptr);
    tNoxScriptMegaBooleanArray array;
    array.SetCount(2);
    auto element = array.MakeItemRef(nullptr);

    tNoxScriptStorage value, refStorage, elementStorage;
    ASSERT_TRUE(boolean.GetStorage(value));
    ASSERT_TRUE(ref->GetStorage(refStorage));
    ASSERT_TRUE(element->GetStorage(elementStorage));
    EXPECT_EQ(value.Holder, nullptr);
    EXPECT_EQ(refStorage.Address, value.Address);
    EXPECT_EQ(*refStorage.Holder, value.Address);
    EXPECT_EQ(elementStorage.Address, nullptr);
    // The description was taken before the element was aimed and is still good, because Holder is
    // the address of the cell and PointItemRef changes only what the cell contains. The 0xFF
    // written through it reads as -1 in the array.
    ASSERT_TRUE(array.PointItemRef(*element, 1));
    *HeldAddress<uint8_t>(elementStorage.Holder) = 0xFF;
    EXPECT_EQ(array.GetValueAt(1), -1);

    // A whole array has no single scalar address, so GetStorage refuses it.
    tNoxScriptStorage none;
    EXPECT_FALSE(array.GetStorage(none));
    EXPECT_EQ(array.GetFlags(), vfStaticType | vfDynamicArray);
    EXPECT_EQ(boolean.GetFlags(), vfPersistent | vfStaticType);
}

TEST(BooleanValues, AssignmentTakesOnlyBooleans) {
    tNoxScriptMegaBoolean target;
    tNoxScriptMegaBoolean isTrue;
    isTrue.SetValue(-1);
    tNoxScriptInt32Number zero(0);
    tNoxScriptMegaString text("TRUE");
    // Numbers and strings are refused even when they look convertible, such as 0 or the text TRUE.
    EXPECT_FALSE(target.TryAssign(zero));
    EXPECT_FALSE(target.TryAssign(text));
    ASSERT_TRUE(target.TryAssign(isTrue));
    EXPECT_EQ(StoredByte(target), 1); // a value keeps the low bit

    tNoxScriptMegaBoolean other;
    auto ref = other.MakeRef(nullptr);
    ASSERT_TRUE(ref->TryAssign(isTrue));
    EXPECT_EQ(StoredByte(other), 0xFF); // a reference writes -1 unchanged
    EXPECT_EQ(other.GetValue(), -1);

    tNoxScriptMegaVariant holdsTrue(std::make_unique<tNoxScriptMegaBoolean>());
    dynamic_cast<tNoxScriptBoolean&>(*holdsTrue.GetValue()).SetValue(-1);
    // Back to FALSE first, so that the -1 read after the next assignment can come only from the
    // variant's content.
    target.SetValue(0);
    ASSERT_TRUE(target.TryAssign(holdsTrue));
    EXPECT_EQ(target.GetValue(), -1);
    tNoxScriptMegaVariant empty;
    // An empty variant has nothing to assign; the refusal leaves the earlier -1 in place.
    EXPECT_FALSE(target.TryAssign(empty));
    EXPECT_EQ(target.GetValue(), -1);
}

TEST(BooleanValues, UnboundReferencesAnswerQuestionMarks) {
    tNoxScriptMegaBooleanRef ref;
    tNoxScriptMegaBooleanArrayRef arrayRef;
    EXPECT_EQ(ref.GetText(), "???");
    EXPECT_EQ(arrayRef.GetText(), "???");
    // A write to an unbound reference is dropped, so the read still gives 0.
    ref.SetValue(-1);
    EXPECT_EQ(ref.GetValue(), 0);
    tNoxScriptStorage storage;
    EXPECT_FALSE(ref.GetStorage(storage));
}

TEST(BooleanValues, ParseBooleanText) {
    const struct {
        const char* text;
        bool caseSensitive;
        bool ok;
        int value;
    } cases[] = {
        {"TRUE", false, true, -1},    {" true ", false, true, -1},   {"True", false, true, -1},
        {"fAlSe", false, true, 0},    {"\tFALSE\n", false, true, 0}, {"True", true, false, 0},
        {"TRUE", true, true, -1},     {"yes", false, false, 0},      {"", false, false, 0},
        {"   ", false, false, 0},     {"TRUEX", false, false, 0},    {"TR UE", false, false, 0},
        {"\xF4RUE", false, false, 0}, // only ASCII letters fold
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        tNoxScriptMegaBoolean boolean;
        // An expected TRUE starts from FALSE and an expected FALSE from TRUE. Failing texts start
        // from 1, which keeps its low bit and so reads back as -1; that reading is saved as the
        // value a failed parse must leave behind.
        boolean.SetValue(c.ok ? (c.value == 0 ? -1 : 0) : 1); // so that a change shows
        const int8_t before = boolean.GetValue();
        ASSERT_EQ(ParseBooleanText(boolean, c.text, "TRUE", c.caseSensitive, "FALSE"), c.ok);
        EXPECT_EQ(boolean.GetValue(), c.ok ? c.value : before);
    }
}

// ---- boolean arrays -------------------------------------------------------------------

TEST(BooleanArrays, ElementsKeepTheByteTheyAreGiven) {
    // Unlike a scalar value, which keeps only the low bit, an element holds 1 and -1 as two
    // distinct bytes.
    tNoxScriptMegaBooleanArray array;
    array.SetCount(3);
    array.SetValueAt(0, 1);
    array.SetValueAt(1, -1);
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{1, -1, 0}));
    array.SetIndex(0);
    EXPECT_EQ(array.GetText(), "TRUE"); // 1 still counts as true
    array.SetIndex(2);
    EXPECT_EQ(array.GetText(), "FALSE");
    // Index 3 is one past the last of three elements: the write is ignored and the read gives 0.
    array.SetValueAt(3, -1);
    EXPECT_EQ(array.GetValueAt(3), 0);
}

TEST(BooleanArrays, GrowingAddsFalseAndClearingKeepsTheCount) {
    tNoxScriptMegaBooleanArray array;
    array.SetCount(1);
    array.SetValueAt(0, -1);
    array.SetCount(3);
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{-1, 0, 0}));
    // ClearValue zeroes the elements and leaves the count at 3; only SetCount changes the size,
    // and it clamps a negative count to 0.
    array.ClearValue();
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{0, 0, 0}));
    array.SetCount(-1);
    EXPECT_EQ(array.GetCount(), 0);
}

TEST(BooleanArrays, AssignmentCopiesBytesAndChecksVariantElements) {
    tNoxScriptMegaBooleanArray source;
    source.SetCount(2);
    source.SetValueAt(0, 1);
    source.SetValueAt(1, -1);
    tNoxScriptMegaBooleanArray target;
    // The empty target takes the source's count along with its bytes, even through a reference.
    // The 1 arrives as 1, not as -1.
    ASSERT_TRUE(target.TryAssign(*source.MakeRef(nullptr)));
    EXPECT_EQ(ValuesOf(target), (std::vector<int>{1, -1}));

    auto isTrue = std::make_unique<tNoxScriptMegaBoolean>();
    isTrue->SetValue(-1);
    auto mixed = VariantArrayOf(std::move(isTrue), std::make_unique<tNoxScriptInt32Number>(1));
    // Element 0 is set to 0 so that the -1 found after the failed assignment proves it was written
    // before the number in element 1 stopped the copy. Callers cannot count on an unchanged target
    // after a failure.
    target.SetValueAt(0, 0);
    EXPECT_FALSE(target.TryAssign(*mixed));
    EXPECT_EQ(target.GetValueAt(0), -1); // element 0 already written

    tNoxScriptMegaBoolean scalar;
    EXPECT_FALSE(target.TryAssign(scalar));
    // Element 1 still holds the -1 from the first copy, so the scalar made from it prints TRUE.
    auto value = target.MakeValue(1);
    EXPECT_EQ(value->GetText(), "TRUE");
}

} // namespace
