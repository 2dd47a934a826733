/*
 * Checks the general built-in functions, the published members and the shift functions through
 * call nodes, and the variables of the standard library through the state. Tables of name,
 * arguments and expected outcome cover the plain answers. RuntimeCode checks and runs a node and
 * gives back the error code, with a copy of the error where its position, text or file name
 * matters. A second fixture adds a temporary folder with one ten-byte file, and the file functions
 * resolve their names against it through the state's Directory.
 */
#include "support/NoxScriptFuncsTestKit.h"

#include "script/core/NoxScriptHost.h"
#include "script/ops/NoxScriptOpFunction.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <limits>
#include <memory>
#include <unistd.h>

using namespace velmoran;
using namespace velmoran::testing;

namespace {

constexpr int64_t kMinInt64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMinInt32 = std::numeric_limits<int32_t>::min();

class GeneralFunctionsTest : public FuncsTestBase {
protected:
    // A one-dimensional array of Int32 with the bounds Low to High, each
    // element holding its own index.
    static std::unique_ptr<tNoxScriptInt32NumberArray> Int32Array(int32_t low, int32_t high) {
        auto array = std::make_unique<tNoxScriptInt32NumberArray>();
        array->SetDimensionCount(1);
        // A dimension is a low bound and a count, not a low and a high bound. The bounds 1 to 10
        // give {1, 10}: ten elements, where flat index 0 holds 1 and index 9 holds 10.
        array->SetDimension(0, {low, high - low + 1});
        array->SetCount(high - low + 1);
        for (int32_t i = 0; i < array->GetCount(); ++i) array->SetInt64At(i, low + i);
        return array;
    }

    // Answers 0 for a run without error. Check stands outside the try, so an error raised there
    // goes on to the test instead of passing for a runtime code. The error is cloned because the
    // caught object ends with its handler.
    static uint8_t RuntimeCode(tNoxScriptFunction& node, tNoxScriptState& state,
                               std::unique_ptr<ENoxScriptError>* caught = nullptr) {
        tNoxScriptItem* result = nullptr;
        node.Check(state, result, false);
        try {
            node.Eval(state);
        } catch (const ENoxScriptRuntimeError& error) {
            if (caught != nullptr) *caught = error.Clone();
            return error.Code;
        }
        return 0;
    }
};

// Hex and Oct write all 64 bits with leading zeros, as 16 hex or 22 octal digits, and a smaller
// width cuts from the left: 4660 is 1234 in hex, so a width of 2 leaves 34. A larger width is held
// to the full length. 22 octal digits have room for 66 bits, so the first digit of -1 is 1 and the
// others are 7.
TEST_F(GeneralFunctionsTest, ConvertNumbersToText) {
    // Str keeps 15 significant digits: 123456789012345 stays as it is, but one digit more gives
    // 1.23456789012346E15. Small numbers switch to an exponent somewhere between 0.000015 and
    // 0.0000015. NumberToStr leaves eight decimals of 2.123456789 unless told otherwise, and cuts
    // a count of 3.9 to 3.
    const tCallCase cases[] = {
        {"Hex", {Num("255")}, IsText("00000000000000FF")},
        {"Hex", {Num("255"), Num("2")}, IsText("FF")},
        {"Hex", {Num("-1"), Num("4")}, IsText("FFFF")},
        {"Hex", {Num("4660"), Num("2")}, IsText("34")},
        {"Hex", {Num("1"), Num("0")}, IsText("")},
        {"Hex", {Num("1"), Num("40")}, IsText("0000000000000001")},
        {"Hex", {Num("171"), Num("-254")}, IsText("AB")}, // the low 8 bits of -254 are 2
        {"Hex", {Int(kMinInt64)}, IsText("8000000000000000")},
        {"Hex", {Num("15.9")}, IsText("000000000000000F")},
        {"Oct", {Num("8")}, IsText("0000000000000000000010")},
        {"Oct", {Num("8"), Num("3")}, IsText("010")},
        {"Oct", {Num("64"), Num("2")}, IsText("00")},
        {"Oct", {Num("5"), Num("-1")}, IsText("")},
        {"Oct", {Num("-1"), Num("30")}, IsText("1777777777777777777777")},
        {"NumberToStr", {Num("2.5")}, IsText("2.5")},
        {"NumberToStr", {Num("2.123456789")}, IsText("2.12345679")},
        {"NumberToStr", {Num("2.123456789"), Num("3")}, IsText("2.123")},
        {"NumberToStr", {Num("2.123456789"), Num("3.9")}, IsText("2.123")},
        {"Str", {Num("5")}, IsText("5")},
        {"Str", {Int(-12)}, IsText("-12")},
        {"Str", {Num("2.5")}, IsText("2.5")},
        {"Str", {Flt(-0.5)}, IsText("-0.5")},
        {"Str", {Num("0.1")}, IsText("0.1")},
        {"Str", {Num("0.00001")}, IsText("0.00001")},
        {"Str", {Num("0.000015")}, IsText("0.000015")},
        {"Str", {Num("0.0000015")}, IsText("1.5E-6")},
        {"Str", {Num("1e20")}, IsText("1E20")},
        {"Str", {Flt(123456789012345.0L)}, IsText("123456789012345")},
        {"Str", {Flt(1234567890123456.0L)}, IsText("1.23456789012346E15")},
        {"Str", {Flt(1.0L / 3)}, IsText("0.333333333333333")},
        {"Str", {Flt(0)}, IsText("0")},
        {"CBool", {Num("0")}, IsBool(false)},
        {"CBool", {Num("0.5")}, IsBool(true)},
        {"CBool", {Int(-1)}, IsBool(true)},
        {"Chr", {Num("65")}, IsText("A")},
        {"Chr", {Num("4294967361")}, IsText("A")}, // the low 32 bits give 65
        {"Chr", {Num("256")}, Raises(secIncorrectParameter)},
        {"Chr", {Num("-1")}, Raises(secIncorrectParameter)},
    };
    for (const tCallCase& each : cases) Expect(each.Name, each.Args, each.Expected);
}

TEST_F(GeneralFunctionsTest, ReadNumbersFromText) {
    // Val reads the longest start of the text that forms a number and ignores the rest. An
    // exponent without digits is dropped, so 1e gives 1 and 2e+ gives 2. Text that starts with no
    // number gives 0, and a number too large gives infinity. Asc reads its byte as unsigned: 0xFF
    // is 255, not -1.
    const tCallCase cases[] = {
        {"Val", {Str("12")}, IsFloat(12)},
        {"Val", {Str("  -1.5")}, IsFloat(-1.5)},
        {"Val", {Str("-1.5x")}, IsFloat(-1.5)},
        {"Val", {Str("+3")}, IsFloat(3)},
        {"Val", {Str("1e3")}, IsFloat(1000)},
        {"Val", {Str("1.5E-2z")}, IsFloat(0.015L)},
        {"Val", {Str("1e")}, IsFloat(1)},
        {"Val", {Str("2e+")}, IsFloat(2)},
        {"Val", {Str(".5")}, IsFloat(0.5)},
        {"Val", {Str("7 ")}, IsFloat(7)},
        {"Val", {Str("1e99999")}, IsFloat(std::numeric_limits<long double>::infinity())},
        {"Val", {Str("abc")}, IsFloat(0)},
        {"Val", {Str("")}, IsFloat(0)},
        {"Val", {Str("-")}, IsFloat(0)},
        {"Val", {Str("\t5")}, IsFloat(0)}, // only blanks lead
        {"Asc", {Str("A")}, IsInt(65)},
        {"Asc", {Str("\xff")}, IsInt(255)},
        {"Asc", {Str("")}, Raises(secIncorrectParameter)},
        {"Length", {Str("abc")}, IsInt(3)},
    };
    for (const tCallCase& each : cases) Expect(each.Name, each.Args, each.Expected);
}

TEST_F(GeneralFunctionsTest, BuildText) {
    // Positions in Mid count from 1, so 0 is an error, while a count past the end is cut to what
    // is there. String takes a text or a character code as its second argument: 3 and 65 give AAA.
    // Replace goes on behind each replacement without searching it again, so aaaa with aa turned
    // into a gives aa, not a. It also tells upper from lower case.
    const tCallCase cases[] = {
        {"Mid", {Str("abcdef"), Num("3")}, IsText("cdef")},
        {"Mid", {Str("abcdef"), Num("3"), Num("2")}, IsText("cd")},
        {"Mid", {Str("abcdef"), Num("3"), Num("0")}, IsText("")},
        {"Mid", {Str("abcdef"), Num("5"), Num("9")}, IsText("ef")},
        {"Mid", {Str("abc"), Num("5")}, IsText("")},
        {"Mid", {Str("abc"), Num("0")}, Raises(secIncorrectParameter)},
        {"Mid", {Str("abc"), Num("1"), Num("-1")}, Raises(secIncorrectParameter)},
        {"String", {Num("3"), Str("ab")}, IsText("ababab")},
        {"String", {Num("3"), Num("65")}, IsText("AAA")},
        {"String", {Num("0"), Str("x")}, IsText("")},
        {"String", {Num("-1"), Str("x")}, Raises(secIncorrectParameter)},
        {"String", {Num("2"), Num("256")}, Raises(secIncorrectParameter)},
        {"String", {Num("2"), Bool(true)}, RaisesAtCheck(secIncorrectParameterType)},
        {"String", {Num("2"), Var(Bool(true))}, Raises(secIncompatibleTypes)},
        {"Space", {Num("3")}, IsText("   ")},
        {"Space", {Num("-2")}, IsText("")},
        {"StrReverse", {Str("abc")}, IsText("cba")},
        {"Replace", {Str("aaa"), Str("a"), Str("bb")}, IsText("bbbbbb")},
        {"Replace", {Str("abcabc"), Str("bc"), Str("")}, IsText("aa")},
        {"Replace", {Str("aXa"), Str("x"), Str("y")}, IsText("aXa")},
        {"Replace", {Str("abc"), Str(""), Str("x")}, IsText("abc")},
        {"Replace", {Str("aaaa"), Str("aa"), Str("a")}, IsText("aa")},
    };
    for (const tCallCase& each : cases) Expect(each.Name, each.Args, each.Expected);
}

TEST_F(GeneralFunctionsTest, TestKinds) {
    // The kind counts, not what a text would convert to: a variant holding the text 12 is no
    // number. IsEmpty refuses a plain number at the check. An empty variant passes the check of
    // IsNothing and fails when the call runs.
    const tCallCase cases[] = {
        {"IsNumeric", {Num("5")}, IsBool(true)},
        {"IsNumeric", {Var(Str("12"))}, IsBool(false)},
        {"IsString", {Var(Str("12"))}, IsBool(true)},
        {"IsBoolean", {Bool(false)}, IsBool(true)},
        {"IsNumeric", {Var()}, IsBool(false)},
        {"IsString", {Var()}, IsBool(false)},
        {"IsBoolean", {Var()}, IsBool(false)},
        {"IsEmpty", {Var()}, IsBool(true)},
        {"IsEmpty", {Var(Num("5"))}, IsBool(false)},
        {"IsEmpty", {Num("5")}, RaisesAtCheck(secIncorrectParameterType)},
        {"IsNothing", {Num("5")}, RaisesAtCheck(secIncorrectParameterType)},
        {"IsNothing", {Var()}, Raises(secIncompatibleTypes)},
    };
    for (const tCallCase& each : cases) Expect(each.Name, each.Args, each.Expected);
}

TEST_F(GeneralFunctionsTest, IsEmptyLooksAtTheVariableItself) {
    tNoxScriptMegaVariant variant;
    auto node = Call("IsEmpty", {Ref(variant)});
    Expect(*node, IsBool(true), "new variant");
    tNoxScriptMegaNumber five;
    five.SetInt64(5);
    // One checked node serves all three states of the variable, so IsEmpty must look at it afresh
    // on every run. A boolean stores true as -1 and false as 0.
    variant.TryAssign(five);
    EXPECT_EQ(static_cast<tNoxScriptBoolean*>(node->Eval(state_))->GetValue(), 0);
    variant.ClearValue();
    EXPECT_EQ(static_cast<tNoxScriptBoolean*>(node->Eval(state_))->GetValue(), -1);
}

TEST_F(GeneralFunctionsTest, IsNothingAsksForTheMemberScope) {
    tNoxScriptMegaObject nothing;
    tNoxScriptMegaObject something(std::make_shared<tTestState>());
    Expect("IsNothing", {Ref(nothing)}, IsBool(true));
    Expect("IsNothing", {Ref(something)}, IsBool(false));
    Expect("IsNothing", {Var(Ref(something))}, IsBool(false));
}

TEST_F(GeneralFunctionsTest, IifEvaluatesOnlyTheChosenArgument) {
    // Error raises as soon as it is evaluated, so the call can answer 1 only if the unchosen
    // argument is left alone. The condition must be a boolean: a plain number is refused at the
    // check, one inside a variant when the call runs.
    Expect("Iif", {Bool(true), Num("1"), Nested("Error", {Str("x")})}, IsInt(1));
    Expect("Iif", {Var(Bool(false)), Nested("Error", {Str("x")}), Str("two")}, IsText("two"));
    Expect("Iif", {Num("1"), Num("1"), Num("2")}, RaisesAtCheck(secIncorrectParameterType));
    Expect("Iif", {Var(Num("1")), Num("1"), Num("2")}, Raises(secIncorrectParameterType));

    // The answer is the chosen argument's own item, and the check reports no
    // result item for the call.
    tNoxScriptMegaString text("kept");
    auto node = Call("Iif", {Bool(false), Num("1"), Ref(text)});
    // Which argument answers, here a number or a text, is settled only once the condition has been
    // evaluated. Callers must therefore use what Eval returns.
    tNoxScriptItem* result = nullptr;
    node->Check(state_, result, false);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(static_cast<tNoxScriptString*>(node->Eval(state_))->ViewText(), "kept");
}

TEST_F(GeneralFunctionsTest, ErrorRaisesTheUserErrorAtTheCall) {
    // Blanks around the text are removed first, so a text of blanks alone falls back to the
    // standard message.
    const struct {
        const char* Text;
        const char* Message;
    } cases[] = {{"  ", "User error"}, {" boom ", "boom"}};
    for (const auto& each : cases) {
        auto node = Call("Error", {Str(each.Text)}, 7);
        std::unique_ptr<ENoxScriptError> error;
        EXPECT_EQ(RuntimeCode(*node, state_, &error), secUserError);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(NoxScriptErrorMessage(*error), each.Message);
        EXPECT_EQ(error->Position, 7);
    }
}

// An error first raised inside an argument leaves the function located at
// the function's own call.
TEST_F(GeneralFunctionsTest, ErrorsOfArgumentsAreRelocatedToTheCall) {
    // The inner call stands at position 20 and the outer one at 5. The error starts in Chr, and
    // Length passes it on under its own position and name with the code unchanged.
    auto node = Call("Length", {Nested("Chr", {Num("256")}, 20)}, 5);
    std::unique_ptr<ENoxScriptError> error;
    EXPECT_EQ(RuntimeCode(*node, state_, &error), secIncorrectParameter);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->Position, 5);
    EXPECT_EQ(error->TokenText, "Length");

    // An argument evaluated after the condition is treated the same way: the error moves from 30
    // to 3, but its message is kept.
    auto lazy = Call("Iif", {Bool(false), Num("1"), Nested("Error", {Str("x")}, 30)}, 3);
    EXPECT_EQ(RuntimeCode(*lazy, state_, &error), secUserError);
    EXPECT_EQ(error->Position, 3);
    EXPECT_EQ(NoxScriptErrorMessage(*error), "x");
}

TEST_F(GeneralFunctionsTest, BoundsOfArrays) {
    const auto array = Int32Array(1, 10);
    Expect("UBound", {Ref(*array)}, IsInt(10));
    Expect("LBound", {Ref(*array)}, IsInt(1));
    Expect("UBound", {Ref(*array), Num("1")}, IsInt(10));
    Expect("UBound", {Ref(*array), Num("2")}, Raises(secIncorrectParameter));
    Expect("LBound", {Ref(*array), Num("0")}, Raises(secIncorrectParameter));
    Expect("UBound", {Num("5")}, RaisesAtCheck(secIncorrectParameterType));

    auto grid = std::make_unique<tNoxScriptMegaVariantArray>();
    grid->SetDimensionCount(2);
    grid->SetDimension(0, {0, 3});
    // Dimensions are numbered from 0 here but from 1 in the script, so the calls below reach this
    // one as 2. Both dimensions end at 2, by 0 + 3 - 1 and -2 + 5 - 1, and the lower bound -2
    // tells them apart.
    grid->SetDimension(1, {-2, 5});
    grid->SetCount(15);
    Expect("LBound", {Ref(*grid), Num("2")}, IsInt(-2));
    Expect("UBound", {Ref(*grid), Num("2")}, IsInt(2));
    Expect("UBound", {Ref(*grid)}, IsInt(2));
}

TEST_F(GeneralFunctionsTest, EraseEmptiesEveryElementAndKeepsTheShape) {
    const auto numbers = Int32Array(1, 4);
    tNoxScriptMegaStringArray texts;
    texts.SetDimensionCount(1);
    texts.SetDimension(0, {0, 2});
    texts.SetCount(2);
    texts.SetTextAt(1, "x");
    // Erase takes several arrays in one call and gives no result. It writes into the variables
    // themselves, which is why a constant array is refused at the check.
    Expect("Erase", {Ref(*numbers), Ref(texts)}, IsNothingAtAll());
    EXPECT_EQ(numbers->GetCount(), 4);
    EXPECT_EQ(numbers->GetDimension(0).Low, 1);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(numbers->GetInt64At(i), 0);
    EXPECT_EQ(texts.GetTextAt(1), "");

    auto constant = Int32Array(0, 1);
    constant->SetConstant(true);
    Expect("Erase", {Ref(*constant)}, RaisesAtCheck(secIllegalConstantUsage));
    tNoxScriptMegaNumber scalar;
    Expect("Erase", {Ref(scalar)}, RaisesAtCheck(secIncorrectParameterType));
}

TEST_F(GeneralFunctionsTest, ArrayCopiesEachArgument) {
    tNoxScriptMegaString text("before");
    // With a variant first, the other arguments may be of different kinds. With a plain text
    // first, as at the end of the test, a number after it is refused at the check.
    auto node = Call("Array", {Var(Num("1")), Str("a"), Ref(text)});
    tNoxScriptItem* result = nullptr;
    node->Check(state_, result, false);
    ASSERT_NE(result, nullptr);
    // This reference stays good across the second Eval, because the call refills the same array.
    // Whoever wants to keep the elements of one run has to copy them.
    auto& array = static_cast<tNoxScriptVariant&>(*node->Eval(state_));
    EXPECT_EQ(array.GetCount(), 3);
    EXPECT_EQ(array.GetDimensionCount(), 1);
    EXPECT_EQ(array.GetDimension(0).Low, 0);
    EXPECT_EQ(array.GetDimension(0).Count, 3);
    ASSERT_NE(array.GetValueAt(0), nullptr);
    EXPECT_EQ(array.GetValueAt(0)->ValueKind, vkNumber);
    EXPECT_EQ(array.GetValueAt(1)->GetText(), "a");
    text.SetText("after");
    EXPECT_EQ(array.GetValueAt(2)->GetText(), "before"); // a detached copy
    node->Eval(state_);
    EXPECT_EQ(array.GetValueAt(2)->GetText(), "after"); // refilled by every run

    Expect("Array", {Str("a"), Num("1")}, RaisesAtCheck(secIncorrectParameterType));
}

// RGB keeps the low 8 bits of 300, which are 44, and puts its first argument highest.
// InterleaveByteBits sends bit b of argument a, both counted from 0, to bit 8b + a: bit 7 of the
// eighth argument lands in bit 63, and a first argument of 255 sets the lowest bit of each byte.
// MOD refuses a text when it runs, not at the check.
TEST_F(GeneralFunctionsTest, PublishedMembers) {
    // MOD follows the sign of the dividend: -7 and 3 give -1. The smallest Int64 with -1 must give
    // 0, although the division itself would overflow. INT rounds down, ROUNDUP up and FIX towards
    // zero. INT answers the smallest Int32 for 1e12, while FIX keeps the low 32 bits of
    // 4294967298, which are 2.
    const tCallCase cases[] = {
        {"MOD", {Int(-7), Int(3)}, IsInt(-1)},
        {"MOD", {Int(7), Int(-3)}, IsInt(1)},
        {"mod", {Num("7"), Num("0")}, Raises(secDivisionByZero)},
        {"MOD", {Int(kMinInt64), Int(-1)}, IsInt(0)},
        {"MOD", {Var(Int(9)), Int(4)}, IsInt(1)},
        {"MOD", {Str("9"), Int(4)}, Raises(secIncompatibleTypes)},
        {"RGB", {Num("1"), Num("2"), Num("3")}, IsInt(0x010203)},
        {"RGB", {Num("300"), Num("0"), Num("0")}, IsInt(44 * 65536)},
        {"INT", {Flt(-2.5)}, IsInt(-3)},
        {"ROUNDDN", {Flt(2.7)}, IsInt(2)},
        {"ROUNDUP", {Flt(2.1)}, IsInt(3)},
        {"ROUNDUP", {Flt(-2.1)}, IsInt(-2)},
        {"INT", {Flt(1e12)}, IsInt(kMinInt32)},
        {"FIX", {Flt(-2.7)}, IsInt(-2)},
        {"FIX", {Flt(4294967298.5)}, IsInt(2)},
        {"GetRValue", {Num("1193046")}, IsInt(0x12)},
        {"GetGValue", {Num("1193046")}, IsInt(0x34)},
        {"GetBValue", {Num("1193046")}, IsInt(0x56)},
        {"Sqrt", {Num("16")}, IsFloat(4)},
        {"Frac", {Flt(-2.75)}, IsFloat(-0.75)},
        {"InterleaveByteBits", {Num("1"), Num("1")}, IsInt(3)},
        {"InterleaveByteBits", {Num("255")}, IsInt(0x0101010101010101)},
        {"InterleaveByteBits",
         {Num("0"), Num("0"), Num("0"), Num("0"), Num("0"), Num("0"), Num("0"), Num("128")},
         IsInt(static_cast<int64_t>(0x8000000000000000u))},
    };
    for (const tCallCase& each : cases) Expect(each.Name, each.Args, each.Expected);
}

// A member over plain numbers runs a typed routine when its arguments are
// numbers of fixed type, and the generic entry when one is a variant. Both
// must give the same value, bit for bit, from every storage an argument
// comes in: integers rounded once into a Double parameter, floats truncated
// into an Int64 one.
TEST_F(GeneralFunctionsTest, TypedMemberCallsAgreeWithGenericOnes) {
    // The calls below read these variables through Ref, so they have to outlive the nodes. Between
    // them they cover signed, unsigned and floating storage, with values where two conversions
    // could differ: full unsigned ranges, a float far outside Int64 and NaN.
    tNoxScriptInt8Number small(-7);
    tNoxScriptWordNumber word(65535);
    tNoxScriptDwordNumber dword(4294967295u);
    tNoxScriptInt32Number int32(-100000);
    tNoxScriptInt64Number odd(9007199254740993); // 2^53 + 1: no double holds it
    tNoxScriptInt64Number minimum(kMinInt64);
    tNoxScriptInt64Number wide(3000000001);
    tNoxScriptInt64Number zero(0);
    tNoxScriptDoubleNumber real(-2.75);
    tNoxScriptDoubleNumber huge(1e300);
    tNoxScriptDoubleNumber nan(std::numeric_limits<double>::quiet_NaN());
    struct tCase {
        const char* Name;
        std::vector<const tNoxScriptVariable*> Args;
        bool Typed; // Byte and Dword parameters convert on the way in
    };
    // The last case divides by zero, so error codes are compared as well as values. MOD with 1e300
    // covers a float that no Int64 can hold, where both ways still have to agree.
    const tCase cases[] = {
        {"MOD", {&small, &int32}, true},
        {"MOD", {&int32, &small}, true},
        {"MOD", {&odd, &small}, true},
        {"MOD", {&real, &small}, true},
        {"MOD", {&minimum, &int32}, true},
        {"MOD", {&dword, &word}, true},
        {"MOD", {&huge, &small}, true},
        {"MOD", {&minimum, &small}, true},
        {"Sqrt", {&odd}, true},
        {"Sqrt", {&word}, true},
        {"Sqrt", {&real}, true},
        {"Sqrt", {&minimum}, true},
        {"Sqrt", {&wide}, true},
        {"INT", {&real}, true},
        {"INT", {&huge}, true},
        {"FIX", {&huge}, true},
        {"FIX", {&nan}, true},
        {"ROUNDUP", {&real}, true},
        {"Frac", {&real}, true},
        {"Frac", {&odd}, true},
        {"RGB", {&small, &word, &dword}, false},
        {"GetRValue", {&dword}, false},
        {"MOD", {&small, &zero}, true},
    };
    for (const tCase& each : cases) {
        // Names repeat in the table, so the index tells the cases apart. It comes from the address
        // of each, which has to stay a reference into cases for this to work.
        SCOPED_TRACE(each.Name + std::to_string(&each - cases));
        std::vector<tArgMaker> direct;
        std::vector<tArgMaker> wrapped;
        for (const tNoxScriptVariable* arg : each.Args) {
            direct.push_back(Ref(*arg));
            // The same variable inside a variant has no fixed type for the check, which brings in
            // the generic entry.
            wrapped.push_back(Var(Ref(*arg)));
        }
        auto typed = Call(each.Name, direct);
        auto generic = Call(each.Name, wrapped);
        std::unique_ptr<ENoxScriptError> typedError;
        std::unique_ptr<ENoxScriptError> genericError;
        const uint8_t typedCode = RuntimeCode(*typed, state_, &typedError);
        const uint8_t genericCode = RuntimeCode(*generic, state_, &genericError);
        // Asked after RuntimeCode has checked and run both nodes. Without these two expectations
        // the test could compare one path with itself and still pass.
        EXPECT_EQ(static_cast<tNoxScriptHostFunction&>(*typed).HasTypedRoutine(), each.Typed);
        EXPECT_FALSE(static_cast<tNoxScriptHostFunction&>(*generic).HasTypedRoutine());
        ASSERT_EQ(typedCode, genericCode);
        if (typedCode != 0) continue;
        const auto& a = static_cast<const tNoxScriptNumber&>(*typed->ResultItem());
        const auto& b = static_cast<const tNoxScriptNumber&>(*generic->ResultItem());
        ASSERT_EQ(a.IsInteger(), b.IsInteger());
        if (a.IsInteger()) {
            EXPECT_EQ(a.GetInt64(), b.GetInt64());
        } else {
            const long double x = a.GetFloat();
            const long double y = b.GetFloat();
            // Only 10 bytes of an extended float carry its value; the padding behind them may
            // differ and would spoil a comparison of the whole object. Comparing bytes also tells
            // 0 from -0, which == would not. Two NaNs agree whatever their bits.
            EXPECT_TRUE((std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, 10) == 0) << x << " " << y;
        }
    }
}

// A typed call fails as the generic one does, at the call, and a later run
// with a good divisor goes on from the arguments' new values.
TEST_F(GeneralFunctionsTest, TypedCallsReadTheirArgumentsOnEveryRun) {
    tNoxScriptInt64Number a(17);
    tNoxScriptInt32Number b(0);
    // The divisor is still 0, and the failed first run must not spoil the node: 17 mod 5 then
    // gives 2, and -17 mod 5 gives -2, both without another check.
    auto node = Call("MOD", {Ref(a), Ref(b)}, 5);
    std::unique_ptr<ENoxScriptError> caught;
    EXPECT_EQ(RuntimeCode(*node, state_, &caught), secDivisionByZero);
    ASSERT_NE(caught, nullptr);
    EXPECT_TRUE(static_cast<tNoxScriptHostFunction&>(*node).HasTypedRoutine());
    b.SetInt64(5);
    EXPECT_EQ(static_cast<tNoxScriptNumber*>(node->Eval(state_))->GetInt64(), 2);
    a.SetInt64(-17);
    EXPECT_EQ(static_cast<tNoxScriptNumber*>(node->Eval(state_))->GetInt64(), -2);
    // A nested call is run first and its result read in place.
    auto outer = Call("MOD", {Nested("MOD", {Ref(a), Num("10")}), Ref(b)});
    // The inner call gives -17 mod 10 = -7, and the outer one -7 mod 5 = -2.
    EXPECT_EQ(RuntimeCode(*outer, state_), 0);
    EXPECT_TRUE(static_cast<tNoxScriptHostFunction&>(*outer).HasTypedRoutine());
    EXPECT_EQ(static_cast<tNoxScriptNumber*>(outer->ResultItem())->GetInt64(), -2);
}

TEST_F(GeneralFunctionsTest, UnpackInt64ToBytesWritesTheArgumentVariables) {
    tNoxScriptByteNumber bytes[8];
    tNoxScriptMegaVariant variant;
    // The lowest byte, 0x01, goes to the first variable and the highest, 0x08, to the last. Seven
    // targets are byte numbers and the last a variant, so both kinds of storage are written.
    std::vector<tArgMaker> args = {Int(0x0807060504030201)};
    for (int i = 0; i < 7; ++i) args.push_back(Ref(bytes[i]));
    args.push_back(Ref(variant));
    auto node = Call("UnpackInt64ToBytes", args);
    Expect(*node, IsNothingAtAll(), "unpack");
    for (int i = 0; i < 7; ++i) EXPECT_EQ(bytes[i].GetInt64(), i + 1);
    ASSERT_NE(variant.GetValue(), nullptr);
    EXPECT_EQ(variant.GetValue()->GetText(), "8");

    args[1] = Num("0"); // a shared literal is never overwritten
    Expect("UnpackInt64ToBytes", args, Raises(secIllegalConstantUsage));
}

TEST_F(GeneralFunctionsTest, RandomNumbersFollowTheSeed) {
    // Makes a new call site for every draw, so the sequence cannot live in the node. Random and
    // Rnd draw from one sequence: after the same seed, swapping the two names still gives the same
    // values in the same order.
    const auto draw = [this](const char* name) {
        auto node = Call(name, {});
        tNoxScriptItem* result = nullptr;
        node->Check(state_, result, false);
        return static_cast<tNoxScriptNumber*>(node->Eval(state_))->GetFloat();
    };
    Expect("Randomize", {Num("42")}, IsNothingAtAll());
    const long double first = draw("Random");
    const long double second = draw("Rnd");
    EXPECT_NE(first, second);
    for (const long double value : {first, second}) {
        EXPECT_GE(value, 0);
        EXPECT_LT(value, 1);
    }
    Expect("Randomize", {Num("42")}, IsNothingAtAll());
    EXPECT_EQ(draw("Rnd"), first);
    EXPECT_EQ(draw("Random"), second);
    // Only the low 32 bits of the seed count.
    Expect("Randomize", {Num("4294967338")}, IsNothingAtAll());
    // 4294967338 is 2^32 + 42, so its low half is the seed 42 again.
    EXPECT_EQ(draw("Random"), first);
    Expect("Randomize", {}, IsNothingAtAll());
}

TEST_F(GeneralFunctionsTest, MessageBoxesGoThroughTheHost) {
    // Nothing below passes ui along, so it has to be in place before the first message is shown.
    tRecordingUI ui;
    const auto run = [this](const char* name, const std::vector<tArgMaker>& args) {
        auto node = Call(name, args);
        return RuntimeCode(*node, state_);
    };
    EXPECT_EQ(run("ErrorMsg", {Str("disk full"), Str(""), Bool(false)}), 0);
    EXPECT_EQ(run("WarningMsg", {Str("careful"), Str("Drive"), Bool(false)}), 0);
    // Without the third argument a message ends the script with secSilentStop. The box is shown
    // before the stop, so all four message calls leave a record.
    EXPECT_EQ(run("WarningMsg", {Str("stop here")}), secSilentStop);
    EXPECT_EQ(run("ErrorMsg", {Str("and here"), Str("Own")}), secSilentStop);
    EXPECT_EQ(run("Beep", {}), 0);
    ASSERT_EQ(ui.Boxes.size(), 4u);
    EXPECT_EQ(ui.Boxes[0].Text, "disk full");
    EXPECT_EQ(ui.Boxes[0].Caption, "Error");
    EXPECT_EQ(ui.Boxes[0].Icon, tNoxScriptMessageIcon::Error);
    EXPECT_EQ(ui.Boxes[1].Caption, "Drive");
    EXPECT_EQ(ui.Boxes[1].Icon, tNoxScriptMessageIcon::Warning);
    EXPECT_EQ(ui.Boxes[2].Caption, "Warning");
    EXPECT_EQ(ui.Boxes[3].Caption, "Own");
    EXPECT_EQ(ui.Beeps, 1);
    EXPECT_EQ(NoxScriptErrorMessage(secSilentStop), "");
}

TEST_F(GeneralFunctionsTest, CallsAreCheckedForCountAndKinds) {
    // Hex and Exec are served by the same node, yet Hex may take a second argument and Exec may
    // not, so the limits go with the name and not with the node.
    const tCallCase cases[] = {
        {"Mid", {Num("1"), Num("1")}, RaisesAtCheck(secIncorrectParameterType)},
        {"Hex", {Str("FF")}, RaisesAtCheck(secIncorrectParameterType)},
        {"ErrorMsg", {Str("a"), Str("b"), Num("1")}, RaisesAtCheck(secIncorrectParameterType)},
        {"Beep", {Num("1")}, RaisesAtCheck(secTooManyParameters)},
        {"Replace", {Str("a"), Str("b")}, RaisesAtCheck(secNotEnoughParameters)},
        {"Exec", {Str("a.bas"), Num("1")}, RaisesAtCheck(secTooManyParameters)},
        {"Exec", {Num("1")}, RaisesAtCheck(secIncorrectParameterType)},
        {"Val", {Var(Num("1"))}, Raises(secIncompatibleTypes)},
    };
    for (const tCallCase& each : cases) Expect(each.Name, each.Args, each.Expected);
}

TEST_F(GeneralFunctionsTest, TheStandardLibraryModule) {
    const tNoxScriptVariable* pi = state_.FindVariable("pi", false, 0);
    ASSERT_NE(pi, nullptr);
    // Compared as an extended float, so a constant rounded to double precision on the way would
    // fail.
    EXPECT_EQ(static_cast<const tNoxScriptNumber*>(pi)->GetFloat(), 3.141592653589793238462643383279502884L);
    EXPECT_EQ(pi->GetAccess(), vaPublic);
    EXPECT_TRUE(pi->IsConstant());

    const tNoxScriptVariable* nl = state_.FindVariable("NL", false, 0);
    ASSERT_NE(nl, nullptr);
    EXPECT_EQ(nl->GetText(), "\r\n");
    EXPECT_EQ(nl->GetAccess(), vaProtected);

    const tNoxScriptVariable* empty = state_.FindVariable("Empty", false, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->ValueKind, vkVariant);
    EXPECT_TRUE(empty->IsEmpty());
    EXPECT_EQ(empty->GetAccess(), vaProtected);

    // The cast gives null both when the variable is missing and when it is of another kind.
    const auto* nothing = dynamic_cast<const tNoxScriptObject*>(state_.FindVariable("Nothing", false, 0));
    ASSERT_NE(nothing, nullptr);
    EXPECT_TRUE(nothing->IsNothing());
    EXPECT_EQ(nothing->GetAccess(), vaProtected);
    // Nothing is protected, so a search limited to public names must miss it, while the scope 0
    // used above finds it.
    EXPECT_EQ(state_.FindVariable("Nothing", false, vsPublic), nullptr);

    for (const char* name : {"SIN", "trim", "Iif", "iif", "Beep", "MOD", "Rnd", "UnpackInt64ToBytes"})
        EXPECT_NE(state_.FindFunction(name, 0), nullptr) << name;
    EXPECT_EQ(state_.FindFunction("Exec", 0), state_.FindFunction("Hex", 0)); // one node answers both
}

TEST_F(GeneralFunctionsTest, ShiftFunctionsRunTheirOperator) {
    // shr fills with zeros from the left: -1 has all 64 bits set, and moving them by 60 leaves
    // four, which is 15. A missing count means 1, so 3 becomes 6. Two texts fail with the
    // operator's error code, not with that of a wrong parameter.
    const tCallCase cases[] = {
        {"shl", {Num("1"), Num("4")}, IsInt(16)},
        {"SHR", {Num("256"), Num("4")}, IsInt(16)},
        {"shl", {Num("3")}, IsInt(6)},
        {"shr", {Int(-1), Num("60")}, IsInt(15)},
        {"shl", {Num("1"), Num("2"), Num("3")}, RaisesAtCheck(secTooManyParameters)},
        {"shl", {Str("1"), Str("2")}, RaisesAtCheck(secOperatorNotApplicable)},
    };
    for (const tCallCase& each : cases) Expect(each.Name, each.Args, each.Expected);

    // Two call sites shift independently, each with its own operator node.
    auto left = Call("shl", {Num("1"), Num("1")});
    auto right = Call("shr", {Num("8"), Num("1")});
    tNoxScriptItem* leftResult = nullptr;
    tNoxScriptItem* rightResult = nullptr;
    left->Check(state_, leftResult, false);
    right->Check(state_, rightResult, false);
    const auto* leftCall = dynamic_cast<tNoxScriptOpFunction*>(left.get());
    ASSERT_NE(leftCall, nullptr);
    // After the check the call carries the operator's own entry and data, so evaluating the call
    // runs the operator directly. Each call site therefore needs an operator node of its own, or
    // two sites would run through the same one.
    EXPECT_EQ(left->EvalCode, leftCall->Operator()->EvalCode);
    EXPECT_EQ(left->EvalData, leftCall->Operator());
    EXPECT_NE(leftCall->Operator(), dynamic_cast<tNoxScriptOpFunction&>(*right).Operator());
    EXPECT_EQ(static_cast<tNoxScriptNumber*>(left->Eval(state_))->GetInt64(), 2);
    EXPECT_EQ(static_cast<tNoxScriptNumber*>(right->Eval(state_))->GetInt64(), 4);
}

// ---- files ----------------------------------------------------------------------------------

class FileFunctionsTest : public GeneralFunctionsTest {
protected:
    std::filesystem::path folder_;

    FileFunctionsTest() {
        folder_ =
            std::filesystem::temp_directory_path() / ("velmoran-funcs-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(folder_);
        // Each byte is the digit of its own offset, so an expected text shows at once which range
        // was read.
        std::ofstream(folder_ / "Ten.bin", std::ios::binary) << "0123456789";
        state_.Directory = folder_.string() + "/";
    }
    ~FileFunctionsTest() override { std::filesystem::remove_all(folder_); }

    // Reads the result back as text, one char for each element. The shape is tested on the way:
    // one dimension from 0, even when the range holds no bytes.
    std::string Bytes(tNoxScriptFunction& node) {
        tNoxScriptItem* result = nullptr;
        node.Check(state_, result, false);
        const auto& array = static_cast<const tNoxScriptNumber&>(*node.Eval(state_));
        EXPECT_EQ(array.GetDimensionCount(), 1);
        EXPECT_EQ(array.GetDimension(0).Low, 0);
        EXPECT_EQ(array.GetDimension(0).Count, array.GetCount());
        std::string bytes;
        for (int32_t i = 0; i < array.GetCount(); ++i)
            bytes.push_back(static_cast<char>(array.GetInt64At(i)));
        return bytes;
    }
};

TEST_F(FileFunctionsTest, ArrayFileHonoursOffsetAndCount) {
    // A negative offset is not moved to 0 before counting: -2 with a count of 5 covers -2 to 2,
    // and the part inside the file is 012. A range that runs past the end is cut, and an offset at
    // or past the end, or a count of 0 or less, gives an array without elements.
    const struct {
        std::vector<tArgMaker> Range;
        const char* Bytes;
    } cases[] = {
        {{}, "0123456789"},
        {{Num("8")}, "89"},
        {{Num("10")}, ""},
        {{Num("99")}, ""},
        {{Num("-2"), Num("5")}, "012"},
        {{Num("-2")}, "0123456789"},
        {{Num("3"), Num("4")}, "3456"},
        {{Num("3"), Num("100")}, "3456789"},
        {{Num("3"), Num("0")}, ""},
        {{Num("3"), Num("-4")}, ""},
    };
    for (const auto& each : cases) {
        // The file on disk is Ten.bin, so the lookup must ignore case even where the file system
        // does not.
        std::vector<tArgMaker> args = {Str("ten.BIN")};
        args.insert(args.end(), each.Range.begin(), each.Range.end());
        auto node = Call("ArrayFile", args);
        EXPECT_EQ(Bytes(*node), each.Bytes) << each.Bytes;
    }
}

TEST_F(FileFunctionsTest, FileQueries) {
    Expect("FileExists", {Str("Ten.bin")}, IsBool(true));
    Expect("FileExists", {Str("Eleven.bin")}, IsBool(false));
    Expect("FileSize", {Str("TEN.BIN")}, IsInt(10));
    // A missing file is an error for these two, unlike FileExists, which answers false. The error
    // carries the name as the script wrote it, not the full path.
    for (const char* name : {"FileSize", "ArrayFile"}) {
        auto node = Call(name, {Str("missing.bin")});
        std::unique_ptr<ENoxScriptError> error;
        EXPECT_EQ(RuntimeCode(*node, state_, &error), secFileNotFound) << name;
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->FileName, "missing.bin");
        EXPECT_NE(NoxScriptErrorMessage(*error).find("missing.bin"), std::string::npos);
    }
}

} // namespace
