// The variable base: flags and access, the five forms, dimensions, placement
// of new variables, copying and the storage contract, across the families.
#include "script/values/NoxScriptTypes.h"

#include "support/NoxScriptTestState.h"
#include "support/NoxScriptTypeOf.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

using namespace velmoran;
using velmoran::testing::TypeOf;

namespace {

// A variant array holding Values, one per element (a null one stays empty).
template <typename... Values>
std::unique_ptr<tNoxScriptMegaVariantArray> VariantArrayOf(Values... values) {
    // The count has to be set before the fold below, which stores into elements that must already
    // exist.
    auto array = std::make_unique<tNoxScriptMegaVariantArray>();
    array->SetCount(static_cast<int32_t>(sizeof...(values)));
    // A fold over the comma operator runs strictly left to right, so index++ gives the first
    // argument position 0, the second position 1 and so on.
    int32_t index = 0;
    (array->SetValueAt(index++, std::move(values)), ...);
    return array;
}

// Items only pass the state on; Check takes its module name.
tNoxScriptState& SharedState() {
    // Built on first use and kept until the program ends, so whatever one caller changes in it is
    // still there for the next.
    static velmoran::testing::tTestState state;
    return state;
}

using tMaker = std::function<std::unique_ptr<tNoxScriptVariable>()>;

// Each call of the maker builds a new object, so flags set through one result cannot show up in
// another.
template <typename V>
tMaker Make() {
    return [] { return std::make_unique<V>(); };
}
// The target is static because the reference does not own it and would otherwise outlive it. There
// is one target per V, so every reference made for the same V reaches the same variable, and
// changes made through one stay visible to the next.
template <typename V>
tMaker RefOf() {
    return [] {
        static V target;
        return target.MakeRef(nullptr);
    };
}
// V is the array type, not the element type. The array is static for the same reason as the target
// in RefOf, and SetCount(1) runs on each call so that there is an element to refer to even if an
// earlier user resized the array.
template <typename V>
tMaker ElementOf() {
    return [] {
        static V array;
        array.SetCount(1);
        return array.MakeItemRef(nullptr);
    };
}

// What one form must answer. A bit in forcedOn reads as set and a bit in forcedOff as clear
// whatever is written; a bit in neither mask must follow what SetFlags is given.
struct tFormCase {
    const char* name;
    tMaker make;
    bool isArray;
    uint8_t initialFlags; // what GetFlags reads on a new one
    uint8_t forcedOn;
    uint8_t forcedOff;
};

// References and item references carry the same masks as the scalar they stand for, and array
// references the same as their array. A new scalar reads exactly its forced bits. A new array also
// reads 0x80, which is not forced: Int32 Array starts at 0xC0, of which only 0x40 is fixed.
const tFormCase kForms[] = {
    {"Int32", Make<tNoxScriptInt32Number>(), false, 0x48, 0x48, 0x80},
    {"Int32 Ref", RefOf<tNoxScriptInt32Number>(), false, 0x48, 0x48, 0x80},
    {"Int32 ItemRef", ElementOf<tNoxScriptInt32NumberArray>(), false, 0x48, 0x48, 0x80},
    {"Int32 Array", Make<tNoxScriptInt32NumberArray>(), true, 0xC0, 0x40, 0x00},
    {"Int32 ArrayRef", RefOf<tNoxScriptInt32NumberArray>(), true, 0xC0, 0x40, 0x00},
    {"Extended", Make<tNoxScriptExtendedNumber>(), false, 0x48, 0x48, 0x80},
    {"Extended Array", Make<tNoxScriptExtendedNumberArray>(), true, 0xC0, 0x40, 0x00},
    {"MegaNumber", Make<tNoxScriptMegaNumber>(), false, 0x08, 0x08, 0x80},
    {"MegaNumber Ref", RefOf<tNoxScriptMegaNumber>(), false, 0x08, 0x08, 0x80},
    {"String", Make<tNoxScriptMegaString>(), false, 0x40, 0x40, 0x80},
    {"String Ref", RefOf<tNoxScriptMegaString>(), false, 0x40, 0x40, 0x80},
    {"String Array", Make<tNoxScriptMegaStringArray>(), true, 0xC0, 0x40, 0x00},
    {"Boolean", Make<tNoxScriptMegaBoolean>(), false, 0x48, 0x48, 0x80},
    {"Boolean ItemRef", ElementOf<tNoxScriptMegaBooleanArray>(), false, 0x48, 0x48, 0x80},
    {"Boolean Array", Make<tNoxScriptMegaBooleanArray>(), true, 0xC0, 0x40, 0x00},
    {"Variant", Make<tNoxScriptMegaVariant>(), false, 0x00, 0x00, 0xC0},
    {"Variant Ref", RefOf<tNoxScriptMegaVariant>(), false, 0x00, 0x00, 0xC0},
    {"Variant ItemRef", ElementOf<tNoxScriptMegaVariantArray>(), false, 0x00, 0x00, 0xC0},
    {"Variant Array", Make<tNoxScriptMegaVariantArray>(), true, 0x80, 0x00, 0x40},
    {"Variant ArrayRef", RefOf<tNoxScriptMegaVariantArray>(), true, 0x80, 0x00, 0x40},
    {"Object", Make<tNoxScriptMegaObject>(), false, 0x00, 0x00, 0xC0},
    {"Object Ref", RefOf<tNoxScriptMegaObject>(), false, 0x00, 0x00, 0xC0},
    {"Object ItemRef", ElementOf<tNoxScriptMegaObjectArray>(), false, 0x00, 0x00, 0xC0},
    {"Object Array", Make<tNoxScriptMegaObjectArray>(), true, 0x80, 0x00, 0x40},
    {"Object ArrayRef", RefOf<tNoxScriptMegaObjectArray>(), true, 0x80, 0x00, 0x40},
};

TEST(VariableForms, FlagsHoldTheirForcedBits) {
    for (const tFormCase& form : kForms) {
        SCOPED_TRACE(form.name);
        auto variable = form.make();
        EXPECT_EQ(variable->GetFlags(), form.initialFlags);
        // Each bit is tried alone, starting from zero. For Int32, with 0x48 forced on and 0x80
        // forced off, bits 3 and 6 read set, bit 7 reads clear even when written, and the other
        // five follow the write.
        for (int bit = 0; bit < 8; ++bit) {
            const auto mask = static_cast<uint8_t>(1u << bit);
            variable->SetFlags(0);
            variable->SetFlags(mask);
            const bool forcedOn = (form.forcedOn & mask) != 0;
            const bool forcedOff = (form.forcedOff & mask) != 0;
            EXPECT_EQ((variable->GetFlags() & mask) != 0, !forcedOff) << "bit " << bit;
            if (!forcedOn && !forcedOff) {
                // Writes every bit except this one, so a free bit must clear even while all its
                // neighbours are being set. The cast is needed because ~ promotes the mask to int.
                variable->SetFlags(static_cast<uint8_t>(~mask));
                EXPECT_EQ(variable->GetFlags() & mask, 0) << "bit " << bit;
            }
        }
        // The single-bit setters leave forced bits alone.
        variable->SetFlags(0);
        // The flags were just zeroed, so a static type that still reads true can only come from a
        // forced bit.
        variable->SetStaticType(false);
        EXPECT_EQ(variable->HasStaticType(), (form.forcedOn & vfStaticType) != 0);
        // Constant and keep-value have to be free bits in every form, because these expectations
        // do not look at the form's masks.
        variable->SetConstant(true);
        variable->SetKeepValue(true);
        EXPECT_TRUE(variable->IsConstant());
        EXPECT_TRUE(variable->KeepsValue());
        variable->SetConstant(false);
        EXPECT_FALSE(variable->IsConstant());
        variable->SetFlags(0); // the shared targets are reused by later cases
    }
}

TEST(VariableForms, ScalarsAndArraysAnswerIndexAndCount) {
    for (const tFormCase& form : kForms) {
        SCOPED_TRACE(form.name);
        auto variable = form.make();
        EXPECT_EQ(variable->IsArray(), form.isArray);
        // Zero and -1 mean different things here: an array with no elements answers 0 for count
        // and index, while -1 says the variable is not an array at all. Item references count as
        // scalars, so even they answer -1 and ignore SetIndex(3).
        if (form.isArray) {
            variable->SetCount(0);
            EXPECT_EQ(variable->GetCount(), 0);
            EXPECT_EQ(variable->GetIndex(), 0);
        } else {
            EXPECT_EQ(variable->GetCount(), -1);
            EXPECT_EQ(variable->GetIndex(), -1);
            variable->SetIndex(3);
            EXPECT_EQ(variable->GetIndex(), -1);
            EXPECT_EQ(variable->GetDimensionCount(), 0);
        }
    }
}

TEST(VariableForms, TheVariableIsItsOwnResult) {
    tNoxScriptInt32Number variable(4);
    tNoxScriptItem* result = nullptr;
    // Results are compared by address, so a copy holding the same 4 would fail. A variable is
    // already its own value, which is why it needs no evaluation after the check.
    EXPECT_TRUE(variable.Check(SharedState(), result, false));
    EXPECT_EQ(result, &variable);
    EXPECT_TRUE(variable.Checked);
    EXPECT_EQ(variable.Eval(SharedState()), &variable);
    EXPECT_FALSE(variable.NeedsEvaluation());
    EXPECT_EQ(variable.PrepareDirect(SharedState()), 0);
}

TEST(VariableForms, AccessTravelsWithTheFlags) {
    tNoxScriptInt16Number target;
    target.SetAccess(vaPrivate);
    auto ref = target.MakeRef(nullptr);
    EXPECT_EQ(ref->GetAccess(), vaPrivate);
    // The local flag is set before the access changes, so the expectations below also show that
    // SetAccess keeps the other flags of the target.
    ref->SetLocal(true);
    ref->SetAccess(vaProtected);
    EXPECT_TRUE(target.IsLocal());
    EXPECT_EQ(target.GetAccess(), vaProtected);
}

TEST(VariableForms, AnElementReferenceLeavesItsArraysDynamicBitAlone) {
    tNoxScriptByteNumberArray array;
    array.SetCount(2);
    auto element = array.MakeItemRef(nullptr);
    EXPECT_FALSE(element->IsDynamicArray());
    EXPECT_TRUE(IsPlainVariable(*element));
    // Both writes ask for the dynamic bit to be cleared, once through the whole flag byte and once
    // through its own setter. Neither may get through to the array, which would then count as
    // having fixed dimensions.
    element->SetFlags(0);
    element->SetDynamicArray(false);
    EXPECT_TRUE(array.IsDynamicArray());
}

TEST(VariableForms, UnboundReferencesPrintQuestionMarks) {
    const tMaker unbound[] = {Make<tNoxScriptInt32NumberRef>(),       Make<tNoxScriptInt32NumberItemRef>(),
                              Make<tNoxScriptSingleNumberArrayRef>(), Make<tNoxScriptMegaNumberRef>(),
                              Make<tNoxScriptMegaStringRef>(),        Make<tNoxScriptMegaBooleanArrayRef>()};
    // These references are default-constructed and so have no target. Every call has to cope with
    // that: the text falls back to a placeholder and writes are dropped.
    for (const tMaker& make : unbound) {
        auto variable = make();
        SCOPED_TRACE(TypeOf(*variable).name());
        EXPECT_EQ(variable->GetText(), "???");
        EXPECT_FALSE(variable->IsBound());
        variable->SetFlags(0xFF);
        // There is no target to store the private access in, so reading it back gives public.
        variable->SetAccess(vaPrivate);
        EXPECT_EQ(variable->GetAccess(), vaPublic);
    }
}

// ---- dimensions ---------------------------------------------------------------------

TEST(ArrayDimensions, NewDimensionsAreUnsetAndAccessIsBounded) {
    tNoxScriptInt32NumberArray array;
    // Valid indices are now 0 and 1. A dimension not yet given bounds reads -1 for both fields,
    // whereas reading past the end gives 0 for both, so the two cases can be told apart. Writes at
    // 2 and -1 are ignored and do not grow the list.
    array.SetDimensionCount(2);
    EXPECT_EQ(array.GetDimensionCount(), 2);
    EXPECT_EQ(array.GetDimension(1).Low, -1);
    EXPECT_EQ(array.GetDimension(1).Count, -1);
    array.SetDimension(2, {0, 5});
    array.SetDimension(-1, {0, 5});
    EXPECT_EQ(array.GetDimensionCount(), 2);
    EXPECT_EQ(array.GetDimension(2).Low, 0);
    EXPECT_EQ(array.GetDimension(2).Count, 0);
    // Simply multiplying the two unset counts would give (-1) * (-1) = 1, so unset dimensions have
    // to be recognised before the product is formed.
    EXPECT_EQ(DimensionElementCount(array), 0); // a dimension still unset
}

TEST(ArrayDimensions, TheFirstDimensionVariesFastest) {
    tNoxScriptInt32NumberArray array;
    array.SetDimensionCount(3);
    array.SetDimension(0, {0, 2});
    array.SetDimension(1, {0, 3});
    array.SetDimension(2, {0, 4});
    ASSERT_EQ(DimensionElementCount(array), 24);
    array.SetCount(DimensionElementCount(array));
    EXPECT_EQ(array.GetCount(), 24);

    // With counts 2, 3 and 4 the position is i0 + 2 * i1 + 6 * i2, so {1, 2, 3} gives 1 + 4 + 18 =
    // 23, the last of 24 elements. An index outside its dimension or a list of the wrong length is
    // refused, and the 64-bit extremes must not wrap round into a valid position.
    const struct {
        std::vector<int64_t> indices;
        bool ok;
        int32_t position;
    } cases[] = {
        {{1, 2, 3}, true, 23},
        {{0, 0, 0}, true, 0},
        {{1, 0, 0}, true, 1},
        {{0, 1, 0}, true, 2},
        {{0, 0, 1}, true, 6},
        {{2, 0, 0}, false, 0},
        {{0, 0, -1}, false, 0},
        {{0, 0}, false, 0},
        {{0, 0, std::numeric_limits<int64_t>::min()}, false, 0},
        {{0, 0, std::numeric_limits<int64_t>::max()}, false, 0},
    };
    for (const auto& c : cases) {
        int32_t position = -1;
        ASSERT_EQ(LinearElementIndex(array, c.indices, position), c.ok);
        // The position in a refused row is only a filler, so it is compared for accepted rows
        // alone.
        if (c.ok) {
            EXPECT_EQ(position, c.position);
        }
    }

    // The dimension now covers -5 and -4. The lower bound is subtracted first, so index -4 becomes
    // offset 1.
    array.SetDimension(0, {-5, 2}); // lower bounds other than 0
    int32_t position = -1;
    const int64_t indices[] = {-4, 0, 0};
    ASSERT_TRUE(LinearElementIndex(array, indices, position));
    EXPECT_EQ(position, 1);
}

TEST(ArrayDimensions, StorageIsOfferedForFixedDimensionsOnly) {
    tNoxScriptInt64NumberArray array;
    tNoxScriptDimensionStorage storage;
    array.SetDimensionCount(1);
    array.SetDimension(0, {1, 10});
    EXPECT_FALSE(array.GetDimensionStorage(storage)); // still dynamic
    array.SetDynamicArray(false);
    ASSERT_TRUE(array.GetDimensionStorage(storage));
    EXPECT_EQ(storage.RecordSize, 8);
    EXPECT_EQ(storage.Address[0].Low, 1);
    EXPECT_EQ(storage.Address[0].Count, 10);
    array.SetDimensionCount(200); // the list moves; the holder follows
    ASSERT_NE(storage.Holder, nullptr);
    // Read through Holder, because Address was taken before the list grew and may point at storage
    // that has been released. Growing keeps the bounds already set and leaves the added dimensions
    // unset.
    EXPECT_EQ((*storage.Holder)[0].Count, 10);
    EXPECT_EQ((*storage.Holder)[199].Count, -1);

    tNoxScriptInt64Number scalar;
    // The storage still carries the array's pointers from above, so a null Address afterwards
    // shows that a refusal clears it and leaves no stale pointer behind.
    EXPECT_FALSE(scalar.GetDimensionStorage(storage));
    EXPECT_EQ(storage.Address, nullptr);
}

// ---- new variables and copies ------------------------------------------------------------

TEST(NewVariables, TakeTheLocationOfAtWhenItHasOne) {
    tNoxScriptInt32Number variable;
    variable.Text = "counter";
    variable.Position = 10;
    variable.Line = 2;
    variable.Column = 5;
    tNoxScriptInt32Number use;
    use.Text = "counter";
    use.Position = 40;
    use.Line = 7;
    use.Column = 3;

    auto atUse = variable.MakeRef(&use);
    EXPECT_EQ(atUse->Position, 40);
    EXPECT_EQ(atUse->Line, 7);
    auto atSelf = variable.MakeRef(nullptr);
    EXPECT_EQ(atSelf->Text, "counter");
    EXPECT_EQ(atSelf->Position, 10);
    EXPECT_EQ(atSelf->Column, 5);
    // An item whose location was never set is treated like a null one, so the array gets position
    // 10 from the variable and not the defaults of this item.
    tNoxScriptInt32Number nowhere; // no location: the variable's own
    auto array = variable.MakeArray(&nowhere);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->Position, 10);
    EXPECT_TRUE(array->IsArray());
    EXPECT_EQ(atSelf->MakeArray(nullptr), nullptr); // a Ref makes no array
}

TEST(NewVariables, ClonesOfValuesOwnTheirValueAndClonesOfRefsShareIt) {
    tNoxScriptWordNumber value;
    value.SetInt64(7);
    value.SetConstant(true);
    auto clone = value.Clone();
    auto& copy = dynamic_cast<tNoxScriptWordNumber&>(*clone);
    EXPECT_EQ(copy.GetInt64(), 7);
    EXPECT_TRUE(copy.IsConstant());
    // The clone has its own storage, so writing 8 here must leave the original at 7.
    copy.SetInt64(8);
    EXPECT_EQ(value.GetInt64(), 7);

    auto ref = value.MakeRef(nullptr);
    auto refClone = ref->Clone();
    // The cloned reference still aims at the same target, so the write reaches it. The target is
    // marked constant and yet reads 9 afterwards: SetInt64 does not enforce that flag.
    dynamic_cast<tNoxScriptNumber&>(*refClone).SetInt64(9);
    EXPECT_EQ(value.GetInt64(), 9);
    auto refValue = ref->MakeValue(-1);
    ASSERT_NE(dynamic_cast<tNoxScriptWordNumber*>(refValue.get()), nullptr);
    EXPECT_TRUE(refValue->IsConstant());
}

TEST(NewVariables, CopyIntoABoundRefCopiesIntoItsTarget) {
    tNoxScriptInt32Number first(1), second(2);
    first.SetAccess(vaPrivate);
    auto firstRef = first.MakeRef(nullptr);
    auto secondRef = second.MakeRef(nullptr);
    // Value and access both go into the variable behind secondRef. Had the copy re-aimed the
    // reference instead, second would still read 2.
    secondRef->CopyFrom(*firstRef);
    EXPECT_EQ(second.GetInt64(), 1);
    EXPECT_EQ(second.GetAccess(), vaPrivate);
    first.SetInt64(5);
    EXPECT_EQ(second.GetInt64(), 1); // still aimed at its own target
}

TEST(NewVariables, AssignFromAnUnrelatedItemGoesThroughTryAssign) {
    tNoxScriptInt32Number number(3);
    tNoxScriptExpressionItem notAValue;
    // A source without a value is reported through the return value, not by an exception, and the
    // old value stays in place.
    EXPECT_FALSE(number.Assign(notAValue));
    EXPECT_EQ(number.GetInt64(), 3);
}

// ---- the variant seam -----------------------------------------------------------------------

TEST(VariantSeam, ScalarAssignmentReadsTheContent) {
    tNoxScriptInt32Number number(1);
    tNoxScriptMegaVariant holds(std::make_unique<tNoxScriptInt32Number>(2));
    tNoxScriptMegaVariant empty;
    auto array = VariantArrayOf(std::make_unique<tNoxScriptInt32Number>(3));
    // A plain variable is its own source, and a variant hands out the very item it holds, not a
    // copy. An empty variant, an array and an item that is no variable all give null, so callers
    // must test for it. The array is refused even though it has just one element.
    EXPECT_EQ(ScalarAssignmentSource(number), &number);
    EXPECT_EQ(ScalarAssignmentSource(holds), holds.GetValue());
    EXPECT_EQ(ScalarAssignmentSource(empty), nullptr);
    EXPECT_EQ(ScalarAssignmentSource(*array), nullptr);
    EXPECT_EQ(ScalarAssignmentSource(tNoxScriptExpressionItem()), nullptr);
}

} // namespace
