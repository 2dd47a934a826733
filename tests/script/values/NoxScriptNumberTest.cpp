// Number values: the typed integer and float families in their five forms,
// the generic number, conversions, number text and number arrays.
#include "script/values/NoxScriptTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace velmoran;

namespace {

// A variant array holding Values, one per element (a null one stays empty).
template <typename... Values>
std::unique_ptr<tNoxScriptMegaVariantArray> VariantArrayOf(Values... values) {
    // The array is sized before it is filled, since it starts with no elements. Ownership of each
    // pointer passes out of the caller with the move.
    auto array = std::make_unique<tNoxScriptMegaVariantArray>();
    array->SetCount(static_cast<int32_t>(sizeof...(values)));
    int32_t index = 0;
    (array->SetValueAt(index++, std::move(values)), ...);
    return array;
}

// Besides being the lower limit, this is what conversions to 64 bits return for NaN, infinities
// and values out of range, so many expectations below use it as the failure result.
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

// Moves ownership from the base pointer the factory methods return to a pointer of the concrete
// type V. A different type gives null, so callers check the result before using it.
template <typename V>
std::unique_ptr<V> Owned(std::unique_ptr<tNoxScriptVariable> variable) {
    return std::unique_ptr<V>(dynamic_cast<V*>(variable.release()));
}

// Builds an array through SetInt64At, so the values wrap to T just as in a script store: 300 in a
// uint8_t array becomes 44. The count must be set first, because writes outside it are ignored.
template <typename T>
std::unique_ptr<tNoxScriptTypedNumberArray<T>> ArrayOf(std::initializer_list<int64_t> values) {
    auto array = std::make_unique<tNoxScriptTypedNumberArray<T>>();
    array->SetCount(static_cast<int32_t>(values.size()));
    int32_t i = 0;
    for (int64_t value : values) array->SetInt64At(i++, value);
    return array;
}

// Widens each element to int64_t, so that one expected list serves all widths, signed or unsigned.
template <typename T>
std::vector<int64_t> ElementsOf(const tNoxScriptTypedNumberArray<T>& array) {
    std::vector<int64_t> elements;
    for (int32_t i = 0; i < array.GetCount(); ++i) elements.push_back(array.GetInt64At(i));
    return elements;
}

// ---- the seven integer families against one table ---------------------------------

// What each family reads back after a store: the low bytes of the 64-bit
// value, zero- or sign-extended.
struct tWidthRow {
    // Held as long double so that one row type serves both tables; its 64 significant bits keep
    // every int64_t value exact.
    long double input; // stored with SetInt64 when integral, else with SetFloat
    int64_t byte, word, dword, int8, int16, int32, int64;
};

// Take -32769, whose low 32 bits are 0xFFFF7FFF: the low byte 0xFF reads 255 or -1, the low word
// 0x7FFF reads 32767 with either sign, and the full 32 bits read 4294934527 or -32769. Likewise
// 3000000000 is 0xB2D05E00, so its low byte is 0 and its low word is 0x5E00, or 24064.
constexpr tWidthRow kIntegerRows[] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {-1, 255, 65535, 4294967295, -1, -1, -1, -1},
    {127, 127, 127, 127, 127, 127, 127, 127},
    {128, 128, 128, 128, -128, 128, 128, 128},
    {300, 44, 300, 300, 44, 300, 300, 300},
    {65536, 0, 0, 65536, 0, 0, 65536, 65536},
    {-32769, 255, 32767, 4294934527, -1, 32767, -32769, -32769},
    {4294967296, 0, 0, 0, 0, 0, 0, 4294967296},
    {3000000000, 0, 24064, 3000000000, 0, 24064, -1294967296, 3000000000},
};

// Floats truncate toward zero; out of the 64-bit range and NaN give -2^63
// before the narrowing.
constexpr tWidthRow kFloatRows[] = {
    {-2.7L, 254, 65534, 4294967294, -2, -2, -2, -2},
    {255.9L, 255, 255, 255, -1, 255, 255, 255},
    {1e30L, 0, 0, 0, 0, 0, 0, kMin64},
    {-1e30L, 0, 0, 0, 0, 0, 0, kMin64},
    {std::numeric_limits<long double>::quiet_NaN(), 0, 0, 0, 0, 0, 0, kMin64},
    {std::numeric_limits<long double>::infinity(), 0, 0, 0, 0, 0, 0, kMin64},
};

// Picks the expected value for T at compile time. The seven types of IntegerTypes are covered and
// no others, so a new family needs a column in tWidthRow and a branch here.
template <typename T>
int64_t Column(const tWidthRow& row) {
    if constexpr (std::is_same_v<T, uint8_t>) return row.byte;
    if constexpr (std::is_same_v<T, uint16_t>) return row.word;
    if constexpr (std::is_same_v<T, uint32_t>) return row.dword;
    if constexpr (std::is_same_v<T, int8_t>) return row.int8;
    if constexpr (std::is_same_v<T, int16_t>) return row.int16;
    if constexpr (std::is_same_v<T, int32_t>) return row.int32;
    if constexpr (std::is_same_v<T, int64_t>) return row.int64;
}

// An empty fixture: it exists so that each TYPED_TEST below is compiled and run once per type in
// the list, with the type available as TypeParam.
template <typename T>
class IntegerFamily : public ::testing::Test {};
using IntegerTypes = ::testing::Types<uint8_t, uint16_t, uint32_t, int8_t, int16_t, int32_t, int64_t>;
TYPED_TEST_SUITE(IntegerFamily, IntegerTypes);

TYPED_TEST(IntegerFamily, IntegersWrapToTheWidthInEveryForm) {
    tNoxScriptTypedNumber<TypeParam> value;
    auto ref = value.MakeRef(nullptr);
    auto array = ArrayOf<TypeParam>({0});
    auto element = array->MakeItemRef(nullptr);
    // MakeRef and MakeItemRef return the general variable type, so the number interface is reached
    // by a cast, checked before the loop uses it.
    auto* number = dynamic_cast<tNoxScriptNumber*>(ref.get());
    auto* elementNumber = dynamic_cast<tNoxScriptNumber*>(element.get());
    ASSERT_NE(number, nullptr);
    ASSERT_NE(elementNumber, nullptr);
    for (const tWidthRow& row : kIntegerRows) {
        SCOPED_TRACE(static_cast<double>(row.input));
        const auto input = static_cast<int64_t>(row.input);
        const int64_t expected = Column<TypeParam>(row);
        value.SetInt64(input);
        EXPECT_EQ(value.GetInt64(), expected);
        // Reading as float starts from the narrowed value, not from the input: after storing -1,
        // the uint8_t family gives 255.0. The text follows the same value, so unsigned families
        // never print a minus sign.
        EXPECT_EQ(value.GetFloat(), static_cast<long double>(expected));
        EXPECT_EQ(value.GetText(), std::to_string(expected));
        EXPECT_EQ(number->GetInt64(), expected); // the Ref reads the target

        // Zeroing through the reference also wipes the expected value, so the SetFromText check at
        // the end of the loop has to produce it afresh.
        number->SetInt64(0);
        EXPECT_EQ(value.GetInt64(), 0); // and writes it

        elementNumber->SetInt64(input);
        EXPECT_EQ(array->GetInt64At(0), expected);
        // Text takes the same route as SetInt64: it is parsed at 64 bits and then narrowed, so an
        // oversized number wraps instead of being refused.
        ASSERT_TRUE(value.SetFromText(std::to_string(input)));
        EXPECT_EQ(value.GetInt64(), expected);
    }
}

// Conversion has two steps, first to 64 bits and then to the width. So 255.9 becomes 255 and reads
// -1 as int8_t, and 1e30 becomes -2^63, whose low 32 bits are zero, which is why all narrower
// columns hold 0.
TYPED_TEST(IntegerFamily, FloatsTruncateTowardZeroThenWrap) {
    tNoxScriptTypedNumber<TypeParam> value;
    auto array = ArrayOf<TypeParam>({0, 0});
    for (const tWidthRow& row : kFloatRows) {
        SCOPED_TRACE(static_cast<double>(row.input));
        value.SetFloat(row.input);
        EXPECT_EQ(value.GetInt64(), Column<TypeParam>(row));
        // SetFloat without an index writes the current element, so the index selects element 1 and
        // the result can be read back by position.
        array->SetIndex(1);
        array->SetFloat(row.input);
        EXPECT_EQ(array->GetInt64At(1), Column<TypeParam>(row));
    }
}

TYPED_TEST(IntegerFamily, StorageIsDescribedByWidthAndSign) {
    const uint8_t code = std::is_signed_v<TypeParam> ? tcSigned : tcUnsigned;
    tNoxScriptTypedNumber<TypeParam> value;
    tNoxScriptStorage storage;
    ASSERT_TRUE(value.GetStorage(storage));
    EXPECT_EQ(storage.Width, static_cast<int32_t>(sizeof(TypeParam)));
    EXPECT_EQ(storage.TypeCode, code);
    // A plain value is described by its address alone. Direct writers may use that address, as the
    // next line does with 100, a number that fits even int8_t.
    EXPECT_EQ(storage.Holder, nullptr);
    *static_cast<TypeParam*>(storage.Address) = 100;
    EXPECT_EQ(value.GetInt64(), 100);

    auto ref = value.MakeRef(nullptr);
    tNoxScriptStorage refStorage;
    ASSERT_TRUE(ref->GetStorage(refStorage));
    // A reference reports its target's address, and its Holder is the cell containing that same
    // address, so both routes end at one piece of storage.
    EXPECT_EQ(refStorage.Address, storage.Address);
    ASSERT_NE(refStorage.Holder, nullptr);
    EXPECT_EQ(*refStorage.Holder, storage.Address);
    EXPECT_EQ(refStorage.Width, storage.Width);
    EXPECT_EQ(refStorage.TypeCode, code);
}

TYPED_TEST(IntegerFamily, FlagsForceStaticTypeAndPersistence) {
    tNoxScriptTypedNumber<TypeParam> value;
    EXPECT_EQ(value.GetFlags(), vfPersistent | vfStaticType);
    // The scalar drops vfDynamicArray and adds its two forced flags back, so of the two flags
    // requested only vfConstant gets through.
    value.SetFlags(vfDynamicArray | vfConstant);
    EXPECT_EQ(value.GetFlags(), vfPersistent | vfStaticType | vfConstant);
    // Both calls have no lasting effect, because a typed number forces these flags; the value
    // still counts as plain.
    value.SetStaticType(false);
    value.SetPersistent(false);
    EXPECT_TRUE(IsPlainVariable(value));

    tNoxScriptTypedNumberArray<TypeParam> array;
    EXPECT_EQ(array.GetFlags(), vfStaticType | vfDynamicArray);
    EXPECT_FALSE(IsPlainVariable(array));
    // The array forces the opposite set: it stays a dynamic array and does not become persistent,
    // so neither call changes the flags and it still counts as plain.
    array.SetDynamicArray(false);
    array.SetPersistent(true);
    EXPECT_TRUE(IsPlainVariable(array));
}

TYPED_TEST(IntegerFamily, ArrayCountsClampAndElementAccessChecksBounds) {
    tNoxScriptTypedNumberArray<TypeParam> array;
    array.SetCount(-5);
    EXPECT_EQ(array.GetCount(), 0);
    array.SetCount(3);
    ASSERT_EQ(array.GetCount(), 3);
    EXPECT_EQ(ElementsOf(array), (std::vector<int64_t>{0, 0, 0}));
    // Index 3 equals the count and -1 lies below the range. Both writes are dropped, and the
    // matching reads give 0 instead of touching memory.
    array.SetInt64At(3, 7);
    array.SetInt64At(-1, 7);
    EXPECT_EQ(array.GetInt64At(3), 0);
    EXPECT_EQ(array.GetInt64At(-1), 0);
    array.SetIndex(5); // a current index outside the storage reads 0, writes nothing
    array.SetInt64(9);
    EXPECT_EQ(array.GetInt64(), 0);
    EXPECT_EQ(ElementsOf(array), (std::vector<int64_t>{0, 0, 0}));
}

TYPED_TEST(IntegerFamily, ElementReferencesFollowTheirHolderCell) {
    auto array = ArrayOf<TypeParam>({1, 2, 3});
    auto element = array->MakeItemRef(nullptr);
    tNoxScriptStorage storage;
    // Taken once, before the element is aimed, and used for the rest of the test: Holder stays the
    // same cell while PointItemRef changes the address inside it.
    ASSERT_TRUE(element->GetStorage(storage));
    EXPECT_EQ(storage.Address, nullptr);
    ASSERT_NE(storage.Holder, nullptr);
    void* address = nullptr;
    int32_t width = 0;
    uint8_t code = 0;
    // The cell holds no address yet, so no final address can be resolved and the call fails,
    // although GetStorage above succeeded in describing the element.
    EXPECT_FALSE(GetVariableStorage(*element, address, width, code));

    ASSERT_TRUE(array->PointItemRef(*element, 2));
    EXPECT_EQ(*HeldAddress<TypeParam>(storage.Holder), 3);
    *HeldAddress<TypeParam>(storage.Holder) = 30;
    EXPECT_EQ(array->GetInt64At(2), 30);
    // A refused index leaves the holder cell alone. The checks come before the cell is changed, so
    // the earlier target at index 2 stays reachable, as the last line of the test shows.
    EXPECT_FALSE(array->PointItemRef(*element, 3)); // the element count
    EXPECT_FALSE(array->PointItemRef(*element, -1));
    EXPECT_EQ(dynamic_cast<tNoxScriptNumber&>(*element).GetInt64(), 30); // still aimed at 2
}

// ---- the float families ----------------------------------------------------------

template <typename T>
class FloatFamily : public ::testing::Test {};
using FloatTypes = ::testing::Types<float, double, long double>;
TYPED_TEST_SUITE(FloatFamily, FloatTypes);

TYPED_TEST(FloatFamily, StorageReportsTheFormatWidth) {
    // The extended format is 10 bytes of data, but sizeof(long double) counts padding too and is
    // larger, so it cannot be used for the expected width.
    const int32_t width =
        std::is_same_v<TypeParam, long double> ? 10 : static_cast<int32_t>(sizeof(TypeParam));
    tNoxScriptTypedNumber<TypeParam> value;
    tNoxScriptStorage storage;
    ASSERT_TRUE(value.GetStorage(storage));
    EXPECT_EQ(storage.Width, width);
    EXPECT_EQ(storage.TypeCode, tcFloat);
    EXPECT_FALSE(value.IsInteger());
}

TYPED_TEST(FloatFamily, ElementReferencesReadAndWriteWholeElements) {
    tNoxScriptTypedNumberArray<TypeParam> array;
    array.SetCount(3);
    auto element = array.MakeItemRef(nullptr);
    auto& number = dynamic_cast<tNoxScriptNumber&>(*element);
    // One third has no exact binary form, so each format rounds it differently, and comparing with
    // the value cast to TypeParam shows that the element has that precision and no other.
    const long double third = 1.0L / 3;
    ASSERT_TRUE(array.PointItemRef(*element, 1));
    number.SetFloat(third);
    EXPECT_EQ(array.GetFloatAt(1), static_cast<TypeParam>(third));
    // The neighbours must stay 0: a write wider than the element or with a wrong stride would
    // spill into them.
    EXPECT_EQ(array.GetFloatAt(0), 0);
    EXPECT_EQ(array.GetFloatAt(2), 0);
    tNoxScriptStorage storage;
    ASSERT_TRUE(element->GetStorage(storage));
    EXPECT_EQ(*HeldAddress<TypeParam>(storage.Holder), static_cast<TypeParam>(third));
}

TYPED_TEST(FloatFamily, IntegerReadingTruncatesOrGivesMinimum) {
    tNoxScriptTypedNumber<TypeParam> value;
    value.SetFloat(-2.9L);
    EXPECT_EQ(value.GetInt64(), -2);
    // Neither an infinity nor a NaN has an integer value, so both read as the 64-bit minimum. The
    // NaN is given a minus sign to show that its sign makes no difference.
    value.SetFloat(std::numeric_limits<long double>::infinity());
    EXPECT_EQ(value.GetInt64(), kMin64);
    value.SetFloat(-std::numeric_limits<long double>::quiet_NaN());
    EXPECT_EQ(value.GetInt64(), kMin64);
    value.SetInt64(7);
    EXPECT_EQ(value.GetText(), "7");
}

TEST(FloatValues, SinglesAndDoublesRoundAndOverflowToInfinity) {
    tNoxScriptSingleNumber single;
    // 1e40 lies beyond the largest single, about 3.4e38, so the store itself yields infinity, and
    // the integer reading then falls back to the minimum.
    single.SetFloat(1e40L);
    EXPECT_TRUE(std::isinf(single.GetFloat()) && single.GetFloat() > 0);
    EXPECT_EQ(single.GetText(), "INF");
    EXPECT_EQ(single.GetInt64(), kMin64);
    single.SetFloat(-1e40L);
    EXPECT_EQ(single.GetText(), "-INF");

    tNoxScriptDoubleNumber dbl;
    // A double has 53 significant bits and 2^63 - 1 needs 63, so it goes up to 2^63. That is one
    // past the int64_t range, which is why reading it back gives the minimum and not the number
    // stored.
    dbl.SetInt64(kMax64); // rounds to 2^63
    EXPECT_EQ(dbl.GetFloat(), 9223372036854775808.0L);
    EXPECT_EQ(dbl.GetInt64(), kMin64);
    tNoxScriptExtendedNumber extended;
    extended.SetInt64(kMax64); // exact in 64 significant bits
    EXPECT_EQ(extended.GetInt64(), kMax64);
}

TEST(FloatValues, PrintThroughTheNumberFormatter) {
    tNoxScriptSingleNumber single;
    tNoxScriptDoubleNumber dbl;
    tNoxScriptExtendedNumber extended;
    // All three start from the same 0.1L, so the differences in the text come from rounding at the
    // store. Up to 18 significant digits are printed and trailing zeros dropped: the single and
    // the double show their error within those digits, the extended value does not.
    single.SetFloat(0.1L);
    dbl.SetFloat(0.1L);
    extended.SetFloat(0.1L);
    EXPECT_EQ(single.GetText(), "0.100000001490116119");
    EXPECT_EQ(dbl.GetText(), "0.100000000000000006");
    EXPECT_EQ(extended.GetText(), "0.1");
    dbl.SetFloat(-2.25L);
    EXPECT_EQ(dbl.GetText(), "-2.25");
}

// ---- conversions -----------------------------------------------------------------

TEST(NumberConversions, TruncateToInt64) {
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    const long double inf = std::numeric_limits<long double>::infinity();
    // The range is closed at -2^63 and open at 2^63. The minimum is both a legal result and the
    // failure result, so a caller cannot tell the two apart from the return value. The literal
    // ending in 808.5 already rounds to -2^63 in 64 significant bits, so it is in range when the
    // function sees it.
    const struct {
        long double input;
        int64_t expected;
    } cases[] = {
        {-2.7L, -2},
        {2.9999L, 2},
        {-0.5L, 0},
        {-9223372036854775808.0L, kMin64},
        {-9223372036854775808.5L, kMin64},
        {9223372036854775807.0L, kMax64},
        {9223372036854775808.0L, kMin64},
        {1e30L, kMin64},
        {inf, kMin64},
        {-inf, kMin64},
        {nan, kMin64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<double>(c.input));
        EXPECT_EQ(TruncateToInt64(c.input), c.expected);
    }
}

TEST(NumberConversions, RoundToFloatOverflowsAtHalfAnUlpAboveTheMaximum) {
    const long double max = std::numeric_limits<float>::max();
    // The largest float is 2^128 - 2^104, and its last bit is worth 2^104, so half of that is
    // 2^103. Adding 2^102 rounds back down to the maximum. Adding the full 2^103 is a tie, which
    // goes to the even neighbour 2^128, and that is infinity.
    const long double halfUlp = std::ldexp(1.0L, 103);
    EXPECT_EQ(RoundToFloat<float>(max), std::numeric_limits<float>::max());
    EXPECT_EQ(RoundToFloat<float>(max + halfUlp / 2), std::numeric_limits<float>::max());
    EXPECT_TRUE(std::isinf(RoundToFloat<float>(max + halfUlp)));
    EXPECT_TRUE(std::isinf(RoundToFloat<float>(-(max + halfUlp))));
    // 1e309 is finite as long double but exceeds the largest double, about 1.8e308. A NaN must
    // pass through as NaN and not be caught by the overflow test.
    EXPECT_TRUE(std::isinf(RoundToFloat<double>(1e309L)));
    EXPECT_TRUE(std::isnan(RoundToFloat<double>(std::numeric_limits<long double>::quiet_NaN())));
}

// ---- number text -------------------------------------------------------------------

TEST(NumberText, ParsesIntegersFirstThenFloats) {
    // Decimal text too large for int64_t falls through to the float parse, as 9223372036854775808
    // does. Hexadecimal has no such fallback: 16 digits fill the 64 bits, so $FFFFFFFFFFFFFFFF is
    // -1, and a 17th significant digit fails. Blanks around the number are skipped but not inside
    // it, and the words inf and nan are refused although 1e5000 may overflow to infinity.
    const struct {
        const char* text;
        bool ok;
        bool isInteger;
        long double value;
    } cases[] = {
        {" 0x1F ", true, true, 31},
        {"$FF", true, true, 255},
        {"0Xff", true, true, 255},
        {"-$10", true, true, -16},
        {"+42", true, true, 42},
        {"\t12\n", true, true, 12},
        {"-9223372036854775808", true, true, -9223372036854775808.0L},
        {"$FFFFFFFFFFFFFFFF", true, true, -1},
        {"9223372036854775808", true, false, 9223372036854775808.0L},
        {"1e3", true, false, 1000},
        {"2.9", true, false, 2.9L},
        {".5", true, false, 0.5L},
        {"5.", true, false, 5},
        {"-1.5E-2", true, false, -0.015L},
        {"1e5000", true, false, std::numeric_limits<long double>::infinity()},
        {"abc", false, false, 0},
        {"", false, false, 0},
        {"   ", false, false, 0},
        {"$", false, false, 0},
        {"0x", false, false, 0},
        {"$1FFFFFFFFFFFFFFFF", false, false, 0},
        {"12abc", false, false, 0},
        {"1e", false, false, 0},
        {".", false, false, 0},
        {"1,5", false, false, 0},
        {"inf", false, false, 0},
        {"nan", false, false, 0},
        {"0x1p3", false, false, 0},
        {"1 2", false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        tNoxScriptParsedNumber number;
        ASSERT_EQ(ParseNumberText(c.text, number), c.ok);
        // After a failure the contents of number are not looked at, so nothing is promised about
        // them.
        if (!c.ok) continue;
        EXPECT_EQ(number.IsInteger, c.isInteger);
        // IsInteger tells which of the two fields carries the result, so only that one is
        // compared.
        if (c.isInteger)
            EXPECT_EQ(number.Integer, static_cast<int64_t>(c.value));
        else
            EXPECT_EQ(number.Float, c.value);
    }
}

TEST(NumberText, StoresNarrowAndFailuresChangeNothing) {
    tNoxScriptWordNumber word;
    ASSERT_TRUE(word.SetFromText(" 0x1F "));
    EXPECT_EQ(word.GetInt64(), 31);
    tNoxScriptInt16Number int16;
    // Not an integer text, so it is parsed as the float 1000 and then converted; 2.9 takes the
    // same path and loses its fraction.
    ASSERT_TRUE(int16.SetFromText("1e3"));
    EXPECT_EQ(int16.GetInt64(), 1000);
    ASSERT_TRUE(int16.SetFromText("2.9"));
    EXPECT_EQ(int16.GetInt64(), 2);
    // Parsing comes before storing, so a text that fails leaves the 2 from the previous store.
    EXPECT_FALSE(int16.SetFromText("abc"));
    EXPECT_EQ(int16.GetInt64(), 2);
    tNoxScriptByteNumber byte;
    // Too large for a byte but still a valid number: the parse succeeds and the store keeps 300 -
    // 256 = 44.
    ASSERT_TRUE(byte.SetFromText("300"));
    EXPECT_EQ(byte.GetInt64(), 44);
    tNoxScriptDwordNumber dword;
    ASSERT_TRUE(dword.SetFromText("4294967295"));
    EXPECT_EQ(dword.GetText(), "4294967295");
    EXPECT_EQ(dword.GetInt64(), 4294967295);
}

// ---- scalar assignment ---------------------------------------------------------------

TEST(NumberAssignment, ConvertsBetweenFamiliesAndRefusesOtherKinds) {
    // Four sources of different families, each chosen so that the conversion has to change the
    // value: a fraction, a negative number, a byte above 127 and a generic number holding a float.
    tNoxScriptDoubleNumber dbl;
    dbl.SetFloat(2.9L);
    tNoxScriptInt64Number minusOne;
    minusOne.SetInt64(-1);
    tNoxScriptByteNumber byte(200);
    tNoxScriptMegaNumber mega;
    mega.SetFloat(-1.5L);

    tNoxScriptInt16Number int16;
    ASSERT_TRUE(int16.TryAssign(dbl));
    EXPECT_EQ(int16.GetInt64(), 2);
    tNoxScriptWordNumber word;
    ASSERT_TRUE(word.TryAssign(minusOne));
    EXPECT_EQ(word.GetInt64(), 65535);
    tNoxScriptInt8Number int8;
    // 200 is 0xC8, which read as a signed byte is 200 - 256 = -56. The generic number's -1.5 is
    // cut toward zero to -1.
    ASSERT_TRUE(int8.TryAssign(byte));
    EXPECT_EQ(int8.GetInt64(), -56);
    ASSERT_TRUE(int8.TryAssign(mega));
    EXPECT_EQ(int8.GetInt64(), -1);
    tNoxScriptSingleNumber single;
    ASSERT_TRUE(single.Assign(byte));
    EXPECT_EQ(single.GetFloat(), 200);

    tNoxScriptMegaString text("5");
    tNoxScriptMegaBoolean boolean;
    // A known value is stored first, so that the refusals below can be shown to leave it alone.
    // Booleans are refused as well as strings, although they too hold a small integer.
    int16.SetInt64(9);
    EXPECT_FALSE(int16.TryAssign(text));
    EXPECT_FALSE(int16.TryAssign(boolean));
    EXPECT_EQ(int16.GetInt64(), 9);
}

TEST(NumberAssignment, AVariantStandsForItsContent) {
    tNoxScriptInt32Number target(3);
    // The assignment looks through the variant at the double inside and converts that, so -7.5
    // becomes -7.
    tNoxScriptMegaVariant holdsNumber(std::make_unique<tNoxScriptDoubleNumber>(-7.5));
    ASSERT_TRUE(target.TryAssign(holdsNumber));
    EXPECT_EQ(target.GetInt64(), -7);

    tNoxScriptMegaVariant empty;
    tNoxScriptMegaVariant holdsText(std::make_unique<tNoxScriptMegaString>("1"));
    // Even an array of one number is not accepted as a scalar. Together with the empty variant and
    // the one holding text, it must leave the -7 in place.
    auto array = VariantArrayOf(std::make_unique<tNoxScriptInt32Number>(1));
    EXPECT_FALSE(target.TryAssign(empty));
    EXPECT_FALSE(target.TryAssign(holdsText));
    EXPECT_FALSE(target.TryAssign(*array));
    EXPECT_EQ(target.GetInt64(), -7);
}

// ---- the generic number ---------------------------------------------------------------

TEST(MegaNumber, RepresentationFollowsTheLastStore) {
    tNoxScriptMegaNumber number;
    tNoxScriptStorage storage;
    number.SetInt64(5);
    EXPECT_TRUE(number.IsInteger());
    EXPECT_EQ(number.GetText(), "5");
    // The description depends on the current representation, so it is asked for again after each
    // store that may switch it: the width goes from 8 to 10 and the type code from signed to
    // float. One kept from before a switch would make a direct reader misread the bytes.
    ASSERT_TRUE(number.GetStorage(storage));
    EXPECT_EQ(storage.Width, 8);
    EXPECT_EQ(storage.TypeCode, tcSigned);
    EXPECT_EQ(*static_cast<int64_t*>(storage.Address), 5);

    // The kind of store decides, not the value: 5 stored with SetFloat is a float although it is
    // integral, and only the text looks the same.
    number.SetFloat(5);
    EXPECT_FALSE(number.IsInteger());
    EXPECT_EQ(number.GetText(), "5");
    ASSERT_TRUE(number.GetStorage(storage));
    EXPECT_EQ(storage.Width, 10);
    EXPECT_EQ(storage.TypeCode, tcFloat);
    EXPECT_EQ(*static_cast<long double*>(storage.Address), 5.0L);

    number.SetFloat(-2.5L);
    EXPECT_EQ(number.GetInt64(), -2);
    number.SetFloat(1e30L);
    EXPECT_EQ(number.GetInt64(), kMin64);
}

TEST(MegaNumber, AssignmentTakesOverTheSourceRepresentation) {
    tNoxScriptMegaNumber number;
    tNoxScriptDoubleNumber dbl;
    dbl.SetFloat(1.5L);
    // A typed number converts the source to its own format; the generic number changes its own
    // kind instead, to float from a double and to integer from an int16.
    ASSERT_TRUE(number.TryAssign(dbl));
    EXPECT_FALSE(number.IsInteger());
    EXPECT_EQ(number.GetFloat(), 1.5L);
    tNoxScriptInt16Number int16(-3);
    ASSERT_TRUE(number.TryAssign(int16));
    EXPECT_TRUE(number.IsInteger());
    EXPECT_EQ(number.GetInt64(), -3);

    // With text the parser's verdict decides the representation, so 12 gives an integer and 1.5 a
    // float.
    ASSERT_TRUE(number.SetFromText("12"));
    EXPECT_TRUE(number.IsInteger());
    ASSERT_TRUE(number.SetFromText("1.5"));
    EXPECT_FALSE(number.IsInteger());
    EXPECT_EQ(number.GetText(), "1.5");
}

TEST(MegaNumber, ClearingKeepsTheRepresentationAndSwitchingKeepsTheBits) {
    tNoxScriptMegaNumber number;
    number.SetInt64(42);
    // Clearing sets the value to zero but does not go back to a default kind, so the number stays
    // an integer.
    number.ClearValue();
    EXPECT_TRUE(number.IsInteger());
    EXPECT_EQ(number.GetInt64(), 0);
    number.SetFloat(1.0L);
    // The integer shares its bytes with the extended float, whose low 8 bytes are the significand
    // with an explicit leading bit. For 1.0 only that top bit is set, so the integer reads as 2^63
    // unsigned.
    number.SetIsInteger(true); // no conversion: the float's significand bits
    EXPECT_EQ(static_cast<uint64_t>(number.GetInt64()), uint64_t{1} << 63);
}

TEST(MegaNumber, FlagsForcePersistenceOnly) {
    tNoxScriptMegaNumber number;
    EXPECT_EQ(number.GetFlags(), vfPersistent);
    EXPECT_FALSE(IsPlainVariable(number)); // only when its maker sets the static type
    number.SetStaticType(true);
    // The dynamic array flag is dropped, because a generic number is always a scalar. It has no
    // array form either, so MakeArray returns null, which its callers must expect.
    number.SetDynamicArray(true);
    EXPECT_EQ(number.GetFlags(), vfPersistent | vfStaticType);
    EXPECT_TRUE(IsPlainVariable(number));
    EXPECT_EQ(number.MakeArray(nullptr), nullptr);
}

TEST(MegaNumber, RefsShareValueRepresentationAndCopiesDetach) {
    tNoxScriptMegaNumber number;
    number.SetInt64(7);
    auto ref = number.MakeRef(nullptr);
    auto& refNumber = dynamic_cast<tNoxScriptMegaNumberRef&>(*ref);
    // A float stored through the reference switches the target itself from integer to float, since
    // representation and value are shared and not kept in the reference.
    refNumber.SetFloat(2.5L);
    EXPECT_FALSE(number.IsInteger());
    EXPECT_EQ(number.GetFloat(), 2.5L);
    tNoxScriptStorage storage;
    ASSERT_TRUE(ref->GetStorage(storage));
    ASSERT_NE(storage.Holder, nullptr);
    EXPECT_EQ(*storage.Holder, storage.Address);

    // MakeValue on a reference yields an independent number with the target's value and kind. The
    // later store of 1 in the target must not show in it, unlike with the clone further down.
    auto copy = Owned<tNoxScriptMegaNumber>(ref->MakeValue(-1));
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->IsInteger());
    EXPECT_EQ(copy->GetFloat(), 2.5L);
    number.SetInt64(1);
    EXPECT_EQ(copy->GetFloat(), 2.5L);

    auto clone = ref->Clone(); // a clone of a Ref points at the same target
    dynamic_cast<tNoxScriptNumber&>(*clone).SetInt64(99);
    EXPECT_EQ(number.GetInt64(), 99);
    EXPECT_TRUE(number.IsInteger());

    // With no target there is nothing to describe or change: the text is a row of question marks,
    // storage is refused and reads give 0.
    tNoxScriptMegaNumberRef unbound;
    EXPECT_EQ(unbound.GetText(), "???");
    EXPECT_FALSE(unbound.GetStorage(storage));
    unbound.SetInt64(3); // ignored, not a crash
    EXPECT_EQ(unbound.GetInt64(), 0);
}

// ---- number arrays ------------------------------------------------------------------------

TEST(NumberArrays, UnsignedStorageFollowsTheCountOnDemand) {
    tNoxScriptByteNumberArray array;
    tNoxScriptArrayStorage raw;
    // BufferField and CountField are addresses of the array's own fields, so this one description
    // stays current while the storage comes and goes below.
    ASSERT_TRUE(array.GetArrayStorage(raw));
    EXPECT_EQ(raw.Width, 1);
    EXPECT_EQ(raw.Stride, 1);
    EXPECT_EQ(raw.TypeCode, tcUnsigned);

    array.SetCount(10);
    EXPECT_EQ(*raw.BufferField, nullptr); // nothing allocated yet ...
    EXPECT_EQ(*raw.CountField, 0);        // ... and raw readers see no elements

    // GetCount is not a passive read here: it makes the storage catch up with the count. The raw
    // checks above therefore have to run before it.
    EXPECT_EQ(array.GetCount(), 10);
    ASSERT_NE(*raw.BufferField, nullptr);
    EXPECT_EQ(*raw.CountField, 10);
    EXPECT_EQ(ElementsOf(array), std::vector<int64_t>(10, 0));

    // The 5 marks the old storage, so the 0 read after the new allocation shows that the elements
    // start again from zero and are not restored.
    array.SetInt64At(9, 5);
    array.FreeStorage(); // block exit: storage goes, the count stays
    EXPECT_EQ(*raw.BufferField, nullptr);
    EXPECT_EQ(*raw.CountField, 0);
    array.AllocateStorage(true);
    EXPECT_EQ(*raw.CountField, 10);
    EXPECT_EQ(array.GetInt64At(9), 0);

    array.FreeStorage();
    array.SetInt64At(3, 7); // a write within the count is not lost while storage lags
    EXPECT_EQ(array.GetInt64At(3), 7);
    EXPECT_EQ(*raw.CountField, 10);
}

TEST(NumberArrays, RawElementAccessThroughTheBufferField) {
    auto array = ArrayOf<uint16_t>({10, 20, 30});
    tNoxScriptArrayStorage raw;
    ASSERT_TRUE(array->GetArrayStorage(raw));
    auto element = array->MakeItemRef(nullptr);
    tNoxScriptStorage storage;
    ASSERT_TRUE(element->GetStorage(storage));
    // What the element operator's direct path does: check the index against
    // the count field, then aim the element's holder at buffer + i * stride.
    const int32_t index = 2;
    // The raw path has no check of its own, so the index is compared with the count field first,
    // and the assertion stops the test before the holder could point past the buffer.
    ASSERT_LT(index, *raw.CountField);
    *storage.Holder = static_cast<char*>(*raw.BufferField) + index * raw.Stride;
    EXPECT_EQ(dynamic_cast<tNoxScriptNumber&>(*element).GetInt64(), 30);

    // Growing keeps the elements but may move them, so the test reads the buffer field again
    // instead of keeping the old pointer. The element reference aimed above still holds the old
    // address and would have to be aimed again.
    array->SetCount(1000); // storage moves; the buffer field follows
    EXPECT_EQ(*raw.CountField, 1000);
    EXPECT_EQ(HeldAddress<uint16_t>(raw.BufferField)[2], 30);

    // Raw array access is not offered by this signed family. The description, still filled from
    // the earlier call, is reset on refusal, so stale fields cannot be mistaken for this array's.
    tNoxScriptInt32NumberArray signedArray;
    EXPECT_FALSE(signedArray.GetArrayStorage(raw));
    EXPECT_EQ(raw.BufferField, nullptr);
}

TEST(NumberArrays, AssignmentConvertsElementByElement) {
    auto source = ArrayOf<int16_t>({300, -1, 2});
    tNoxScriptByteNumberArray bytes;
    // The target grows from no elements to three, and each is narrowed on its own: 300 gives 44,
    // -1 gives 255 and 2 stays 2.
    ASSERT_TRUE(bytes.TryAssign(*source));
    EXPECT_EQ(ElementsOf(bytes), (std::vector<int64_t>{44, 255, 2}));

    // A longer target shrinks to the source's count; none of its old nines remain behind the
    // copied elements.
    auto five = ArrayOf<int16_t>({9, 9, 9, 9, 9});
    ASSERT_TRUE(five->TryAssign(*source));
    EXPECT_EQ(ElementsOf(*five), (std::vector<int64_t>{300, -1, 2}));

    tNoxScriptSingleNumberArray singles;
    ASSERT_TRUE(singles.TryAssign(*source));
    EXPECT_EQ(singles.GetFloatAt(0), 300);
    tNoxScriptInt32NumberArray fromFloats;
    singles.SetFloatAt(1, -2.7f);
    ASSERT_TRUE(fromFloats.TryAssign(singles));
    EXPECT_EQ(fromFloats.GetInt64At(1), -2);

    // Assigning an empty array is a success that leaves the target with no elements, not a
    // refusal.
    auto empty = ArrayOf<int16_t>({});
    ASSERT_TRUE(bytes.TryAssign(*empty));
    EXPECT_EQ(bytes.GetCount(), 0);

    // A scalar is not spread over the elements, and an array of strings is refused for its kind
    // even though it is empty.
    tNoxScriptInt32Number scalar(1);
    tNoxScriptMegaStringArray texts;
    EXPECT_FALSE(bytes.TryAssign(scalar));
    EXPECT_FALSE(bytes.TryAssign(texts));
}

TEST(NumberArrays, AssignmentThroughAnArrayRefReachesTheTarget) {
    tNoxScriptInt32NumberArray target;
    auto ref = target.MakeRef(nullptr);
    auto source = ArrayOf<int32_t>({4, 5});
    ASSERT_TRUE(ref->TryAssign(*source));
    EXPECT_EQ(ElementsOf(target), (std::vector<int64_t>{4, 5}));
    auto copy = ArrayOf<int32_t>({});
    ASSERT_TRUE(copy->TryAssign(*ref)); // same family through a reference: one block copy
    EXPECT_EQ(ElementsOf(*copy), (std::vector<int64_t>{4, 5}));
    // The reference has no count of its own, so resizing it resizes the target.
    ref->SetCount(1);
    EXPECT_EQ(target.GetCount(), 1);
    ref->FreeContent(); // a reference releases nothing
    EXPECT_EQ(target.GetCount(), 1);
}

TEST(NumberArrays, AVariantArrayMustHoldNumbers) {
    tNoxScriptInt32NumberArray array;
    auto numbers = VariantArrayOf(std::make_unique<tNoxScriptInt32Number>(1),
                                  std::make_unique<tNoxScriptDoubleNumber>(2.5));
    // The two elements differ in kind and are converted one at a time, so the double 2.5 is cut to
    // 2.
    ASSERT_TRUE(array.TryAssign(*numbers));
    EXPECT_EQ(ElementsOf(array), (std::vector<int64_t>{1, 2}));

    // The 7 is stored before the string in element 1 is found unsuitable. Element 1 keeps its
    // earlier 2, so a failed assignment can leave a mixture of new and old values.
    auto mixed = VariantArrayOf(std::make_unique<tNoxScriptInt32Number>(7),
                                std::make_unique<tNoxScriptMegaString>("x"));
    EXPECT_FALSE(array.TryAssign(*mixed));
    EXPECT_EQ(ElementsOf(array), (std::vector<int64_t>{7, 2})); // element 0 already written
    // An element that holds nothing is no number, so it makes the assignment fail just as a string
    // does.
    auto withEmpty = VariantArrayOf(std::unique_ptr<tNoxScriptVariable>());
    EXPECT_FALSE(array.TryAssign(*withEmpty));
}

TEST(NumberArrays, ValuesCopiesAndClearing) {
    auto array = ArrayOf<int8_t>({1, 2, 3});
    // The flag is passed on to values and clones made from the array, but SetInt64At does not
    // enforce it: the store into element 2 below still takes effect.
    array->SetConstant(true);
    auto value = Owned<tNoxScriptInt8Number>(array->MakeValue(2));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetInt64(), 3);
    EXPECT_TRUE(value->IsConstant());
    // Changes the source after the value was made; the value keeps its 3 because it holds a copy
    // of the element.
    array->SetInt64At(2, 0);
    EXPECT_EQ(value->GetInt64(), 3);

    array->SetDimensionCount(1);
    array->SetDimension(0, {1, 3});
    // The current index counts from 0 whatever the dimension's lower bound is: with a low bound of
    // 1, index 1 is still the second element, and that is why the clone's text is 2.
    array->SetIndex(1);
    auto clone = array->Clone();
    auto& copy = dynamic_cast<tNoxScriptInt8NumberArray&>(*clone);
    EXPECT_EQ(ElementsOf(copy), (std::vector<int64_t>{1, 2, 0}));
    EXPECT_EQ(copy.GetIndex(), 1);
    EXPECT_EQ(copy.GetDimension(0).Low, 1);
    EXPECT_TRUE(copy.IsConstant());
    EXPECT_EQ(copy.GetText(), "2");

    // The clone has its own elements, so clearing the original does not reach it. ClearValue keeps
    // the three elements and zeroes them, whereas Clear below also removes the count and the
    // dimensions.
    array->ClearValue();
    EXPECT_EQ(ElementsOf(*array), (std::vector<int64_t>{0, 0, 0}));
    EXPECT_EQ(ElementsOf(copy), (std::vector<int64_t>{1, 2, 0}));
    array->Clear();
    EXPECT_EQ(array->GetCount(), 0);
    EXPECT_EQ(array->GetDimensionCount(), 0);
}

TEST(NumberArrays, UnboundArrayRefIsHarmless) {
    tNoxScriptWordNumberArrayRef ref;
    EXPECT_EQ(ref.GetText(), "???");
    EXPECT_EQ(ref.GetCount(), 0);
    // Without a target neither the count nor the element can be stored, so both calls do nothing
    // and the read gives 0.
    ref.SetCount(4);
    ref.SetInt64At(0, 1);
    EXPECT_EQ(ref.GetInt64At(0), 0);
    tNoxScriptArrayStorage raw;
    EXPECT_FALSE(ref.GetArrayStorage(raw));
    // The source is of the same family and would fit, so the refusal is due only to the missing
    // target.
    auto source = ArrayOf<uint16_t>({1});
    EXPECT_FALSE(ref.TryAssign(*source));
}

} // namespace
