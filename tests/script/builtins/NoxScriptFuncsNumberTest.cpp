/*
 * Runs the built-in number and string functions of the script language through call nodes and
 * compares their answers with fixed values or with the C++ math library. Tables of name, arguments
 * and expected outcome go through Expect, where an outcome is a value, an error raised by Check or
 * one raised by Eval. Several tests build the node with Call instead, run Check once and then
 * Eval, and read the result item that belongs to that call site. Trigonometry has two tests of its
 * own, one over picked arguments and one over more than a million.
 */
#include "support/NoxScriptFuncsTestKit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

using namespace velmoran;
using namespace velmoran::testing;

namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;
// The answer of round when its input does not fit an Int64, as with 1e30 or NaN. It is also the
// answer of abs for this very value, whose positive counterpart 2^63 is one above the largest
// Int64.
constexpr int64_t kMinInt64 = std::numeric_limits<int64_t>::min();

class NumberFunctionsTest : public FuncsTestBase {};

// The two arguments of arctan are y and then x: (1, 0) gives pi/2 and (0, -1) gives pi. log is the
// natural logarithm, the same as ln. round takes halves to the even neighbour, so 2.5 gives 2 and
// 3.5 gives 4.
TEST_F(NumberFunctionsTest, ComputeEachFunction) {
    // Values at the edges have fixed answers. 1e19 lies above 2^63, about 9.22e18; there sin and
    // cos answer 0 and tan NaN. arctanh of 1 or -1 answers a finite 1.1e4932 with the sign of the
    // argument, and arccoth of 1 does the same. arccosh of 0.5 answers 0, while arcsin of 2 and
    // sqr of -1 answer NaN. sign takes 1e-4000 for 0, though a long double can hold it.
    const tCallCase cases[] = {
        {"log", {Num("1")}, IsFloat(0)},
        {"ln", {Num("1")}, IsFloat(0)},
        {"log", {Num("100")}, IsFloat(std::log(100.0L))},
        {"arctan", {Num("1"), Num("0")}, IsFloat(kPi / 2)},
        {"arctan", {Num("0"), Num("-1")}, IsFloat(kPi)},
        {"arctan", {Flt(-1), Flt(-1)}, IsFloat(-3 * kPi / 4)},
        {"arctan", {Num("1")}, IsFloat(kPi / 4)},
        {"atn", {Num("1")}, IsFloat(kPi / 4)},
        {"ATN", {Num("1"), Num("0")}, IsFloat(kPi / 2)},
        {"round", {Num("2.5")}, IsInt(2)},
        {"round", {Num("3.5")}, IsInt(4)},
        {"round", {Flt(-2.5)}, IsInt(-2)},
        {"round", {Flt(1e30L)}, IsInt(kMinInt64)},
        {"round", {Flt(NAN)}, IsInt(kMinInt64)},
        {"abs", {Int(-5)}, IsInt(5)},
        {"abs", {Flt(-2.5)}, IsFloat(2.5)},
        {"abs", {Int(kMinInt64)}, IsInt(kMinInt64)},
        {"sgn", {Num("0")}, IsInt(0)},
        {"sign", {Flt(-0.0001L)}, IsInt(-1)},
        {"sign", {Flt(1e-4000L)}, IsInt(0)},
        {"sign", {Flt(-0.0L)}, IsInt(0)},
        {"sgn", {Int(42)}, IsInt(1)},
        {"sqr", {Num("-1")}, IsNaN()},
        {"sqr", {Num("2")}, IsFloat(std::sqrt(2.0L))},
        {"ln", {Num("0")}, IsFloat(-std::numeric_limits<long double>::infinity())},
        {"exp", {Num("100000")}, IsFloat(std::numeric_limits<long double>::infinity())},
        {"sin", {Num("1e19")}, IsFloat(0)},
        {"cos", {Flt(-1e19L)}, IsFloat(0)},
        {"sin", {Flt(kPi / 6)}, IsFloat(std::sin(kPi / 6))},
        {"tan", {Flt(1e19L)}, IsNaN()},
        {"cot", {Num("1")}, IsFloat(1 / std::tan(1.0L))},
        {"arcsin", {Num("1")}, IsFloat(kPi / 2)},
        {"arcsin", {Num("2")}, IsNaN()},
        {"arccos", {Num("0")}, IsFloat(kPi / 2)},
        {"arccos", {Num("-1")}, IsFloat(kPi)},
        {"arccot", {Num("1")}, IsFloat(kPi / 4)},
        {"arccot", {Num("2")}, IsFloat(std::atan(0.5L))},
        {"sinh", {Num("1")}, IsFloat(std::sinh(1.0L))},
        {"cosh", {Num("1")}, IsFloat(std::cosh(1.0L))},
        {"tanh", {Num("0.5")}, IsFloat(std::tanh(0.5L))},
        {"tanh", {Num("6000")}, IsFloat(1)},
        {"tanh", {Num("-6000")}, IsFloat(-1)},
        {"coth", {Num("0.5")}, IsFloat(1 / std::tanh(0.5L))},
        {"arcsinh", {Num("0")}, IsFloat(0)},
        {"arcsinh", {Flt(-2)}, IsFloat(std::asinh(-2.0L))},
        {"arcsinh", {Num("1e12")}, IsFloat(std::asinh(1e12L))},
        {"arccosh", {Num("0.5")}, IsFloat(0)},
        {"arccosh", {Num("2")}, IsFloat(std::acosh(2.0L))},
        {"arctanh", {Num("1")}, IsFloat(1.1e4932L)},
        {"arctanh", {Flt(-1)}, IsFloat(-1.1e4932L)},
        {"arctanh", {Num("0.5")}, IsFloat(std::atanh(0.5L))},
        {"arccoth", {Num("2")}, IsFloat(std::atanh(0.5L))},
        {"arccoth", {Num("1")}, IsFloat(1.1e4932L)},
    };
    for (const tCallCase& each : cases) {
        std::unique_ptr<tNoxScriptFunction> node = Call(each.Name, each.Args);
        Expect(*node, each.Expected, each.Name);
    }
}

// The trigonometric functions reduce their argument by quarter turns
// themselves below 2^32: each quadrant, both signs, arguments next to a
// multiple of pi/2 (where the reduction cancels most bits) and both sides of
// the limit agree with the library's full reduction.
TEST_F(NumberFunctionsTest, TrigonometryAgreesWithTheFullReductionInEveryQuadrant) {
    // The values 0.5, 2, 3.5 and 5 fall into the four quadrants in turn. 355 is close to 113 pi
    // and 103993 to 33102 pi, so their sines are only about 3e-5 and 2e-5 in size and rest on the
    // low bits of the reduction. 4294967295.5 and 4294967296 stand on the two sides of 2^32.
    const long double arguments[] = {
        0.5L,          2.0L,
        3.5L,          5.0L,
        -0.5L,         -2.0L,
        -3.5L,         -5.0L,
        kPi / 4,       100.0L,
        355.0L,        -355.0L,
        103993.0L,     1e6L,
        123456.789L,   4294967295.5L,
        4294967296.0L, -4294967296.5L,
        1e12L,         1.5707963267L,
        7.8539816339L, 0x1p31L + 0.25L,
    };
    for (const long double x : arguments) {
        SCOPED_TRACE(static_cast<double>(x));
        Expect("sin", {Flt(x)}, IsFloat(std::sin(x)));
        Expect("cos", {Flt(x)}, IsFloat(std::cos(x)));
        Expect("tan", {Flt(x)}, IsFloat(std::tan(x)));
    }
}

namespace {

// Units in the last place of an extended float between Got and the library's
// Want (two NaNs agree).
long double UlpsApart(long double got, long double want) {
    // Zero and negative zero compare equal here, so a caller that cares about the sign of zero has
    // to compare it separately.
    if (got == want || (std::isnan(got) && std::isnan(want))) return 0;
    // Infinity exceeds any finite tolerance, so a lone NaN, or a finite answer where infinity is
    // wanted, counts as a failure.
    if (std::isnan(got) || std::isnan(want) || std::isinf(want)) return INFINITY;
    // std::ilogb has no usable exponent for zero, so zero takes that of the smallest normal
    // number, -16381 - 1 = -16382.
    const int exponent = want == 0 ? std::numeric_limits<long double>::min_exponent - 1 : std::ilogb(want);
    // An extended float has a 64-bit mantissa, so its last place is worth 2^(exponent - 63): for a
    // wanted value of 1 that is 2^-63. Numbers below the normal range share one spacing, 2^-16445,
    // which is why the exponent is held at -16382 or above.
    return std::fabs(got - want) / std::ldexp(1.0L, std::max(exponent, -16382) - 63);
}

} // namespace

// One call site per function, its argument a variable set anew for each
// argument: integers over the first four million either side (what loops feed
// in), arguments next to multiples of pi/2 where the reduction cancels most
// bits, random ones of every size up to 2^32 and beyond, and the tiny ones.
// Sine and cosine stay within one unit in the last place of the library's
// answer, with its full reduction, everywhere; the tangent, whose odd
// quadrants take a reciprocal, within two.
TEST_F(NumberFunctionsTest, TrigonometryIsWithinAUnitOfTheLibraryOverManyArguments) {
    std::vector<long double> arguments;
    // A step of 7 thins the eight million integers to 1142858 values and still meets odd and even
    // ones.
    for (int64_t i = -4000000; i <= 4000000; i += 7) arguments.push_back(static_cast<long double>(i));
    for (int64_t i = 4294967295 - 2000; i <= 4294967295; ++i)
        arguments.push_back(static_cast<long double>(i));
    // The step of 997 is odd, so k alternates between odd and even: 1, 998, 1995. Odd multiples of
    // pi/2 are zeros of the cosine and even ones zeros of the sine, so both are approached.
    for (int64_t k = 1; k < 2000000; k += 997) {
        const long double near = static_cast<long double>(k) * (kPi / 2);
        for (int step = -2; step <= 2; ++step) {
            // Moves one representable value off the multiple, then further by step times 2^-36 of
            // it. Step 0 leaves just the neighbour above; at k = 998 the multiple is about 1567.7
            // and step 1 adds about 2.3e-8.
            arguments.push_back(std::nextafter(near, step < 0 ? -INFINITY : INFINITY) +
                                step * 0x1p-36L * near);
            arguments.push_back(-arguments.back());
        }
    }
    // A fixed seed draws the same numbers on each run, so a failure can be repeated. It must not
    // be zero, because shifts and exclusive ors would then give zero for ever.
    uint64_t seed = 0x9E3779B97F4A7C15u;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    // Setting the top bit puts the mantissa between 2^63 and 2^64, and the exponent runs from -133
    // to -23. The smallest size is therefore 2^63 * 2^-133 = 2^-70, and the largest exponent
    // starts at 2^40.
    for (int i = 0; i < 60000; ++i) {
        // A 64-bit mantissa scaled to 2^-70 .. 2^40.
        const long double x =
            std::ldexp(static_cast<long double>(next() | (1ull << 63)), -133 + int(next() % 111));
        arguments.push_back((next() & 1) != 0 ? -x : x);
    }
    for (const long double x : {0.0L, -0.0L, 0x1p-16445L, -0x1p-16400L, 0x1p-32L, -0x1p-33L, 1e15L, 0x1p62L})
        arguments.push_back(x);

    // The node refers to this one variable through Ref, so it is checked once per function, and
    // each SetFloat below changes what the next Eval reads.
    tNoxScriptMegaNumber argument;
    struct tFunction {
        const char* Name;
        long double (*Library)(long double);
        long double Tolerance;
    };
    const tFunction functions[] = {
        {"sin", [](long double x) { return std::sin(x); }, 1},
        {"cos", [](long double x) { return std::cos(x); }, 1},
        {"tan", [](long double x) { return std::tan(x); }, 2},
    };
    for (const tFunction& function : functions) {
        SCOPED_TRACE(function.Name);
        std::unique_ptr<tNoxScriptFunction> node = Call(function.Name, {Ref(argument)});
        tNoxScriptItem* result = nullptr;
        node->Check(state_, result, false);
        int failures = 0;
        for (const long double x : arguments) {
            argument.SetFloat(x);
            const long double got = static_cast<tNoxScriptNumber*>(node->Eval(state_))->GetFloat();
            const long double want = function.Library(x);
            // The sign is compared too, because UlpsApart takes 0 and -0 for equal: the sine of -0
            // has to be -0.
            if (UlpsApart(got, want) <= function.Tolerance && std::signbit(got) == std::signbit(want))
                continue;
            // Only the first five misses are printed, since a wrong reduction could fail for very
            // many arguments; the total is still counted.
            if (++failures <= 5)
                ADD_FAILURE() << std::hexfloat << "at " << x << ": " << got << ", library " << want;
        }
        EXPECT_EQ(failures, 0);
    }
}

TEST_F(NumberFunctionsTest, ArgumentsMustBeNumbers) {
    const tCallCase cases[] = {
        {"sin", {Str("a")}, RaisesAtCheck(secIncorrectParameterType)},
        {"arctan", {Num("1"), Bool(true)}, RaisesAtCheck(secIncorrectParameterType)},
        {"sin", {}, RaisesAtCheck(secNotEnoughParameters)},
        {"sin", {Num("1"), Num("2")}, RaisesAtCheck(secTooManyParameters)},
        {"atn", {Num("1"), Num("2"), Num("3")}, RaisesAtCheck(secTooManyParameters)},
        // Variants are read for their content when the call runs.
        {"sqr", {Var(Num("16"))}, IsFloat(4)},
        {"abs", {Var(Int(-3))}, IsInt(3)},
        {"sin", {Var(Str("a"))}, Raises(secIncorrectParameterType)},
        {"cos", {Var()}, Raises(secIncorrectParameterType)},
    };
    for (const tCallCase& each : cases) Expect(each.Name, each.Args, each.Expected);
}

TEST_F(NumberFunctionsTest, EveryCallSiteKeepsItsOwnResult) {
    auto first = Call("sqr", {Num("4")});
    auto second = Call("sqr", {Num("9")});
    tNoxScriptItem* firstResult = nullptr;
    tNoxScriptItem* secondResult = nullptr;
    first->Check(state_, firstResult, false);
    second->Check(state_, secondResult, false);
    ASSERT_NE(firstResult, nullptr);
    EXPECT_NE(firstResult, secondResult);
    // Eval hands back the item that Check announced. Running the second call must then leave the 2
    // in the first call's item alone.
    EXPECT_EQ(first->Eval(state_), firstResult);
    second->Eval(state_);
    EXPECT_EQ(static_cast<tNoxScriptNumber*>(firstResult)->GetFloat(), 2);
    EXPECT_EQ(static_cast<tNoxScriptNumber*>(secondResult)->GetFloat(), 3);
}

// A function that always delivers one representation announces it at check
// time, with a result of static type, so that an operator can read it as a
// number; "abs" follows its argument and does not.
TEST_F(NumberFunctionsTest, ResultsOfOneRepresentationAreFixedAtTheCheck) {
    struct tCase {
        const char* Name;
        bool Fixed;
        bool Integer;
    };
    // The third field matters only where the second is true: for abs the loop moves on before
    // reading it.
    for (const tCase each :
         {tCase{"sin", true, false}, tCase{"arctan", true, false}, tCase{"round", true, true},
          tCase{"sgn", true, true}, tCase{"abs", false, false}}) {
        SCOPED_TRACE(each.Name);
        auto node = Call(each.Name, {Num("-2.5")});
        tNoxScriptItem* result = nullptr;
        node->Check(state_, result, false);
        ASSERT_NE(result, nullptr);
        const auto& number = static_cast<const tNoxScriptNumber&>(*result);
        EXPECT_EQ(number.HasStaticType(), each.Fixed);
        if (!each.Fixed) continue;
        EXPECT_EQ(number.IsInteger(), each.Integer);
        node->Eval(state_);
        EXPECT_EQ(number.IsInteger(), each.Integer);
    }
}

TEST_F(NumberFunctionsTest, TheSlotWithoutANameIsUnreachable) {
    EXPECT_EQ(state_.FindFunction("", 0), nullptr);
    // Built by hand rather than through Call, which takes a name. Check is left out, so the error
    // has to come from Eval itself.
    tNoxBasicScriptNumberFunctions node;
    node.AliasIndex = 7;
    node.AddParam(Num("1")(state_), false);
    try {
        node.Eval(state_);
        ADD_FAILURE() << "no error";
    } catch (const ENoxScriptRuntimeError& error) {
        EXPECT_EQ(error.Code, secIncorrectParameterType);
    }
}

class StringFunctionsTest : public FuncsTestBase {};

TEST_F(StringFunctionsTest, ComputeEachFunction) {
    // trim removes blanks and control characters, even the zero byte; the explicit length 6 keeps
    // that byte, which would otherwise end the literal. ucase and lcase change only ASCII letters:
    // their neighbours in the table, such as { and @, and the bytes above 0x7F stay as they are. A
    // count past the end takes the whole text.
    const tCallCase cases[] = {
        {"len", {Str("abc")}, IsInt(3)},
        {"len", {Str("")}, IsInt(0)},
        {"left", {Str("abc"), Num("5")}, IsText("abc")},
        {"left", {Str("abc"), Num("-1")}, IsText("")},
        {"left", {Str("abc"), Num("2")}, IsText("ab")},
        {"right", {Str("abc"), Num("2")}, IsText("bc")},
        {"right", {Str("abc"), Num("0")}, IsText("")},
        {"right", {Str("abc"), Num("99")}, IsText("abc")},
        // The count is the low 32 bits of the integer: 2^32 + 1 counts as 1.
        {"left", {Str("abc"), Num("4294967297")}, IsText("a")},
        {"trim", {Str("\tx\r\n")}, IsText("x")},
        {"trim", {Str(std::string("\0 a b\x01", 6))}, IsText("a b")},
        {"ltrim", {Str("  x  ")}, IsText("x  ")},
        {"rtrim", {Str("  x  ")}, IsText("  x")},
        {"trim", {Str(" \t ")}, IsText("")},
        {"ucase", {Str("abz{`\xe9\xff")}, IsText("ABZ{`\xe9\xff")},
        {"lcase", {Str("ABZ[@\xc9\xd0")}, IsText("abz[@\xc9\xd0")},
        {"UCase", {Var(Str("mixed Case"))}, IsText("MIXED CASE")},
    };
    for (const tCallCase& each : cases) Expect(each.Name, each.Args, each.Expected);
}

TEST_F(StringFunctionsTest, ArgumentKindsAreChecked) {
    // A variant with the wrong content fails with secIncompatibleTypes here, while the number
    // functions above answer secIncorrectParameterType. len does not turn a number into text.
    const tCallCase cases[] = {
        {"len", {Num("1")}, RaisesAtCheck(secIncorrectParameterType)},
        {"left", {Str("a"), Str("b")}, RaisesAtCheck(secIncorrectParameterType)},
        {"left", {Str("a")}, RaisesAtCheck(secNotEnoughParameters)},
        {"trim", {Str("a"), Str("b")}, RaisesAtCheck(secTooManyParameters)},
        {"len", {Var()}, Raises(secIncompatibleTypes)},
        {"len", {Var(Num("12"))}, Raises(secIncompatibleTypes)},
        {"right", {Str("abc"), Var(Str("1"))}, Raises(secIncompatibleTypes)},
    };
    for (const tCallCase& each : cases) Expect(each.Name, each.Args, each.Expected);
}

// Left keeps its text while the count is evaluated: the count's own
// evaluation may change the variable the text came from.
TEST_F(StringFunctionsTest, TheTextSurvivesTheEvaluationOfTheCount) {
    tNoxScriptMegaString text("a text long enough to live outside the string object");
    // The nested len reads the same variable and asks for its full length, so left has to return
    // the text complete.
    auto node = Call("left", {Ref(text), Nested("len", {Ref(text)})});
    tNoxScriptItem* result = nullptr;
    node->Check(state_, result, false);
    EXPECT_EQ(static_cast<tNoxScriptString*>(node->Eval(state_))->ViewText(), text.ViewText());
}

} // namespace
