// Script routines as users meet them: FUNCTION, PROCEDURE and PROPERTY
// declarations run through the BASIC compiler, host members bound with
// MakeHostFunction, and functions imported from a test shared library.
#include "script/basic/NoxScriptRun.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptFiles.h"
#include "script/core/NoxScriptModules.h"
#include "script/core/NoxScriptNativeCall.h"
#include "script/values/NoxScriptTypedNumber.h"
#include "support/NoxScriptTestState.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velmoran {
namespace {

namespace fs = std::filesystem;

// Scripts compile as a file in Folder (the test library's folder for the
// LIB cases).
class RoutineTest : public ::testing::Test {
protected:
    void TearDown() override { FreeModules(); }

    tNoxScriptRunResult Run(const std::string& text, const std::string& folder = fs::temp_directory_path()) {
        output_.Text.clear();
        SetBaseDir(folder + "/");
        return RunBasicScriptText(text, folder + "/main.bas", &output_);
    }
    std::string Printed(const std::string& text, const std::string& folder = fs::temp_directory_path()) {
        const tNoxScriptRunResult result = Run(text, folder);
        EXPECT_TRUE(result.Succeeded) << text << "\n" << result.ErrorText;
        return output_.Text;
    }
    uint8_t ErrorCode(const std::string& text, const std::string& folder = fs::temp_directory_path()) {
        const tNoxScriptRunResult result = Run(text, folder);
        return result.Error != nullptr ? result.Error->Code : 0;
    }

    tNoxScriptStringOutput output_;
};

constexpr const char* kAdd =
    "FUNCTION Add(a AS INTEGER, b AS INTEGER = 2) AS INTEGER\nResult = a + b\nEND FUNCTION\n";
constexpr const char* kInc =
    "PROCEDURE Inc(BYREF x AS INTEGER)\nx = x + 1\nEND PROCEDURE\nDIM v AS INTEGER = 4\n";

struct tPrintCase {
    std::string Text;
    const char* Printed;
};

TEST_F(RoutineTest, RoutinesComputeWhatTheyDeclare) {
    const tPrintCase cases[] = {
        {std::string(kAdd) + "PRINT Add(1)\nPRINT Add(1, 5)", "3\n6\n"},
        {std::string(kInc) + "Inc(v)\nInc(v)\nPRINT v", "6\n"},
        // EXIT FUNCTION with a value wins over Result; without one Result stands.
        {"FUNCTION F(x AS INTEGER) AS INTEGER\nResult = 1\nIF x > 0 THEN EXIT FUNCTION(x * 10)\nEXIT "
         "FUNCTION\n"
         "END FUNCTION\nPRINT F(4)\nPRINT F(0)",
         "40\n1\n"},
        // A property receives the index and then the assigned value.
        {"DIM a AS INTEGER\nDIM b AS INTEGER\nPROPERTY Val(i AS INTEGER, v AS INTEGER)\na = i\nb = v\nEND "
         "PROPERTY\n"
         "Val(2) = 5\nPRINT a\nPRINT b",
         "2\n5\n"},
        // A function and a property may share a name.
        {"DIM s AS INTEGER\nFUNCTION Level AS INTEGER\nResult = s\nEND FUNCTION\nPROPERTY Level(v AS "
         "INTEGER)\ns = v\n"
         "END PROPERTY\nLevel = 7\nPRINT Level",
         "7\n"},
        {"FUNCTION Fact(n AS INTEGER) AS INTEGER\nIF n <= 1 THEN\nResult = 1\nELSE\nResult = Fact(n - 1) * "
         "n\nEND IF\n"
         "END FUNCTION\nPRINT Fact(5)",
         "120\n"},
        {"FUNCTION Fib(n AS INTEGER) AS INTEGER\nIF n < 2 THEN\nResult = n\nELSE\nResult = Fib(n - 1) + "
         "Fib(n - 2)\n"
         "END IF\nEND FUNCTION\nPRINT Fib(15)",
         "610\n"},
        // Locals keep their value across a recursive call.
        {"FUNCTION Fib(n AS INTEGER) AS INTEGER\nDIM a AS INTEGER\nIF n < 2 THEN EXIT FUNCTION(n)\na = Fib(n "
         "- 1)\n"
         "Result = a + Fib(n - 2)\nEND FUNCTION\nPRINT Fib(10)",
         "55\n"},
        // A procedure left early; a variant function.
        {"DIM c AS INTEGER\nPROCEDURE P(x AS INTEGER)\nIF x = 0 THEN EXIT PROCEDURE\nc = c + x\nEND "
         "PROCEDURE\n"
         "P(0)\nP(3)\nPRINT c",
         "3\n"},
        {"FUNCTION Twice(x)\nResult = x * 2\nEND FUNCTION\nPRINT Twice(21)", "42\n"},
        {"FUNCTION Inner AS INTEGER ALIAS Add\nPRINT Inner(4)", ""},
    };
    for (const tPrintCase& c : cases) {
        if (c.Printed[0] == 0) continue;
        EXPECT_EQ(Printed(c.Text), c.Printed) << c.Text;
    }
    EXPECT_EQ(Printed(std::string(kAdd) + "FUNCTION Plus ALIAS Add\nPRINT Plus(4)"), "6\n");
}

struct tErrorCase {
    std::string Text;
    uint8_t Code;
};

// Recursion computes as with a frame per call: arguments read the caller's
// parameters, and a value passed back BYREF survives the caller's restore.
TEST_F(RoutineTest, RecursiveCallsSeeTheirOwnParameters) {
    const tPrintCase cases[] = {
        {"USE INTERNAL \"StdLib\"\nFUNCTION Gcd(a AS INTEGER, b AS INTEGER) AS INTEGER\nIF b = 0 "
         "THEN\nResult = a\nELSE\nResult = "
         "Gcd(b, MOD(a, b))\nEND IF\nEND FUNCTION\nPRINT Gcd(48, 18)",
         "6\n"},
        // The inner call is an argument of the outer one at the same call site.
        {"FUNCTION Ack(m AS INTEGER, n AS INTEGER) AS INTEGER\nIF m = 0 THEN\nResult = n + 1\nELSEIF n = 0 "
         "THEN\nResult = Ack(m - 1, 1)\nELSE\nResult = Ack(m - 1, Ack(m, n - 1))\nEND IF\nEND "
         "FUNCTION\nPRINT Ack(2, 3)",
         "9\n"},
        {"FUNCTION Sw(a AS INTEGER, b AS INTEGER, n AS INTEGER) AS INTEGER\nIF n = 0 THEN\nResult = a * 10 + "
         "b\nELSE\nResult = Sw(b, a, n - 1)\nEND IF\nEND FUNCTION\nPRINT Sw(1, 2, 3)\nPRINT Sw(1, 2, 4)",
         "21\n12\n"},
        {"PROCEDURE Acc(BYREF t AS INTEGER, n AS INTEGER)\nIF n > 0 THEN\nt = t + n\nAcc(t, n - 1)\nEND "
         "IF\nEND PROCEDURE\nDIM s AS INTEGER\nAcc(s, 4)\nPRINT s",
         "10\n"},
        {"PROCEDURE Cat(BYREF t AS STRING, n AS INTEGER)\nIF n > 0 THEN\nt = t + \"ab\"\nCat(t, n - 1)\nEND "
         "IF\nEND PROCEDURE\nDIM s AS STRING\nCat(s, 3)\nPRINT s",
         "ababab\n"},
        // A string parameter and a local, passed on in swapped order.
        {"FUNCTION Rev(a AS STRING, b AS STRING, n AS INTEGER) AS STRING\nDIM c AS STRING = a + b\nIF n = 0 "
         "THEN EXIT FUNCTION(c)\nResult = Rev(b, a, n - 1) + \"|\" + c\nEND FUNCTION\nPRINT Rev(\"x\", "
         "\"y\", 2)",
         "xy|yx|xy\n"},
        // Mutual recursion: a routine declared inside another calls it.
        {"FUNCTION IsEven(n AS INTEGER) AS INTEGER\nFUNCTION IsOdd(k AS INTEGER) AS INTEGER\nIF k = 0 "
         "THEN\nResult = 0\nELSE\nResult = IsEven(k - 1)\nEND IF\nEND FUNCTION\nIF n = 0 THEN\nResult = "
         "1\nELSE\nResult = IsOdd(n - 1)\nEND IF\nEND FUNCTION\nPRINT IsEven(10)\nPRINT IsEven(7)",
         "1\n0\n"},
        // A getter that shares its name with a property recurses; so does
        // a setter, whose assigned value is its last parameter.
        {"DIM total AS INTEGER\nFUNCTION Level(n AS INTEGER) AS INTEGER\nIF n = 0 THEN\nResult = "
         "total\nELSE\nResult = Level(n - 1) + n\nEND IF\nEND FUNCTION\nPROPERTY Level(n AS INTEGER, v AS "
         "INTEGER)\nIF n > 0 THEN\ntotal = total + v\nLevel(n - 1) = v * 2\nEND IF\nEND PROPERTY\nLevel(3) = "
         "1\nPRINT total\nPRINT Level(4)",
         "7\n17\n"},
    };
    for (const tPrintCase& c : cases) EXPECT_EQ(Printed(c.Text), c.Printed) << c.Text;
}

// Integer and boolean parameters and Results of one type are passed as
// plain copies of their cells: a wider argument is still converted, Result
// starts every call cleared, and an outer call's Result and parameters
// survive the inner calls.
TEST_F(RoutineTest, TypedCellsPassBetweenCallsAsTheRulesSay) {
    const tPrintCase cases[] = {
        {"FUNCTION F(n AS INT64) AS INT64\nIF n > 0 THEN\nResult = 100\nResult = Result + F(n - 1)\nEND "
         "IF\nEND FUNCTION\nPRINT F(3)\nPRINT F(0)",
         "300\n0\n"},
        {"FUNCTION B(n AS INTEGER) AS BOOLEAN\nIF n > 2 THEN Result = TRUE\nEND FUNCTION\nPRINT B(5)\nPRINT "
         "B(1)\nPRINT B(7) AND B(0)",
         "TRUE\nFALSE\nFALSE\n"},
        // 300 wraps into the BYTE parameter; the INT64 one takes 1.
        {"FUNCTION W(x AS BYTE, y AS INT64) AS BYTE\nResult = x + y\nEND FUNCTION\nPRINT W(300, 1)", "45\n"},
        // An INT64 Result read into an INTEGER variable, and back.
        {"FUNCTION Twice(x AS INTEGER) AS INT64\nResult = x * 2\nEND FUNCTION\nDIM v AS INTEGER = "
         "Twice(21)\nPRINT Twice(v)",
         "84\n"},
        {"PROCEDURE Flip(BYREF f AS BOOLEAN, n AS INTEGER)\nIF n > 0 THEN\nf = NOT f\nFlip(f, n - 1)\nEND "
         "IF\nEND PROCEDURE\nDIM g AS BOOLEAN\nFlip(g, 3)\nPRINT g",
         "TRUE\n"},
        // Three typed arguments rotated at every level.
        {"FUNCTION Rot(a AS INT64, b AS INT64, c AS INT64, n AS INT64) AS INT64\nIF n = 0 THEN\nResult = a * "
         "100 + b * 10 + c\nELSE\nResult = Rot(b, c, a, n - 1)\nEND IF\nEND FUNCTION\nPRINT Rot(1, 2, 3, "
         "1)\nPRINT Rot(1, 2, 3, 5)",
         "231\n312\n"},
        // Arguments after the first that are plain variables: the routine's
        // own are read before any parameter changes; others are read as they
        // stand after the first argument ran.
        {"FUNCTION F(n AS INTEGER, a AS INTEGER, b AS INTEGER) AS INTEGER\nIF n = 0 THEN\nResult = a * 10 + "
         "b\nELSE\nResult = F(n - 1, b, a)\nEND IF\nEND FUNCTION\nPRINT F(3, 1, 2)",
         "21\n"},
        {"DIM x AS INTEGER = 3\nDIM y AS INTEGER = 4\nFUNCTION G(n AS INTEGER, a AS INTEGER, b AS INTEGER) "
         "AS "
         "INTEGER\nIF n = 0 THEN\nResult = a * 10 + b\nELSE\nResult = G(n - 1 + G(0, a, b) * 0, y, x) + "
         "a\nEND IF\nEND FUNCTION\nPRINT G(2, 1, 2)\nPRINT G(0, x, y)",
         "48\n34\n"},
        {"DIM g AS INTEGER = 1\nFUNCTION Bump AS INTEGER\ng = g + 1\nResult = 0\nEND FUNCTION\nFUNCTION "
         "Two(a AS INTEGER, b AS INTEGER) AS INTEGER\nResult = a * 10 + b\nEND FUNCTION\nPRINT Two(Bump, g)",
         "2\n"},
        // A typed argument that is a call of the routine itself.
        {"FUNCTION Half(n AS INT64) AS INT64\nResult = n / 2\nEND FUNCTION\nPRINT Half(Half(Half(40)))",
         "5\n"},
        // An INT64 sum of calls assigned to an INT64 is stored after both
        // calls ran: Result of the outer call, and a variable a call changes.
        {"FUNCTION Fib(n AS INT64) AS INT64\nIF n < 2 THEN\nResult = n\nELSE\nResult = Fib(n - 1) + Fib(n - "
         "2)\nEND IF\nEND FUNCTION\nPRINT Fib(20)",
         "6765\n"},
        // INT64 parameter and Result: the routine re-entered from its own
        // argument, and a local declared inside its only statement.
        {"FUNCTION T(n AS INT64) AS INT64\nIF n = 0 THEN\nResult = 0\nELSE\nResult = n + T(T(n - 1) * 0 + n "
         "- "
         "1)\nEND IF\nEND FUNCTION\nPRINT T(10)",
         "55\n"},
        {"FUNCTION Fib(n AS INT64) AS INT64\nIF n < 2 THEN\nResult = n\nELSE\nDIM a AS INT64 = Fib(n - "
         "1)\nResult = a + Fib(n - 2)\nEND IF\nEND FUNCTION\nPRINT Fib(15)",
         "610\n"},
        // An argument that reads the parameter it is passed into.
        {"FUNCTION D(n AS INT64) AS INT64\nIF n > 9 THEN\nResult = n\nELSE\nResult = D(20 - n) + n\nEND "
         "IF\nEND FUNCTION\nPRINT D(3)\nPRINT D(12)",
         "20\n12\n"},
        {"DIM x AS INT64 = 5\nFUNCTION Bump(BYREF v AS INT64) AS INT64\nv = v + 10\nResult = 1\nEND "
         "FUNCTION\nx = Bump(x) + x\nPRINT x\nx = x + Bump(x)\nPRINT x",
         "16\n17\n"},
        {"DIM g AS INT64\nFUNCTION Tick AS INT64\ng = g + 1\nResult = g * 10\nEND FUNCTION\ng = Tick + "
         "Tick\nPRINT g",
         "30\n"},
    };
    for (const tPrintCase& c : cases) EXPECT_EQ(Printed(c.Text), c.Printed) << c.Text;

    // A body of one statement still fails at that statement's line.
    const tNoxScriptRunResult result =
        Run("FUNCTION D(x AS INTEGER) AS INTEGER\nResult = 10 / x\nEND FUNCTION\nPRINT D(5)\nPRINT D(0)");
    ASSERT_FALSE(result.Succeeded);
    EXPECT_EQ(result.Error->Line, 1);
    EXPECT_EQ(output_.Text, "2\n");
}

// Recursion without end stops at the native stack's margin with an error at
// the call, naming the routine.
TEST_F(RoutineTest, EndlessRecursionEndsInAnErrorAtTheCall) {
    const char* texts[] = {
        "FUNCTION Down(n AS INTEGER) AS INTEGER\nResult = Down(n + 1) + 1\nEND FUNCTION\nPRINT Down(0)",
        "FUNCTION Down(n AS INT64) AS INT64\nResult = Down(n + 1) + 1\nEND FUNCTION\nPRINT Down(0)",
        "DIM x AS INTEGER\nPROPERTY P(v AS INTEGER)\nx = v\nP = v + 1\nEND PROPERTY\nP = 1",
    };
    const int32_t lines[] = {1, 1, 3};
    const char* names[] = {"Down", "Down", "P"};
    for (size_t index = 0; index < std::size(texts); ++index) {
        const tNoxScriptRunResult result = Run(texts[index]);
        ASSERT_FALSE(result.Succeeded) << texts[index];
        EXPECT_EQ(result.Error->Code, secForbiddenOperation) << texts[index];
        EXPECT_EQ(result.Error->Line, lines[index]) << texts[index];
        EXPECT_EQ(result.Error->TokenText, names[index]) << texts[index];
    }
}

TEST_F(RoutineTest, BadDeclarationsAndCallsRaiseTheirCodes) {
    const tErrorCase cases[] = {
        {std::string(kAdd) + "PRINT Add", secNotEnoughParameters},
        {std::string(kAdd) + "PRINT Add(1, 2, 3)", secTooManyParameters},
        {std::string(kInc) + "Inc(3)", secIllegalConstantUsage},
        {std::string(kInc) + "Inc(v + 1)", secParameterMustBeVariable},
        {"FUNCTION F(a AS INTEGER = 1, b AS INTEGER)\nEND FUNCTION", secNeedDefaultValue},
        {"FUNCTION F(BYREF a AS INTEGER = 1)\nEND FUNCTION", secIncompatibleTypes},
        {"PROPERTY P(BYREF v AS INTEGER)\nEND PROPERTY", secNotAllowedHere},
        {"PROPERTY P\nEND PROPERTY", secNotEnoughParameters},
        {"FUNCTION F\nEND FUNCTION\nFUNCTION F\nEND FUNCTION", secNameAlreadyUsed},
        {"FUNCTION F(a AS INTEGER, a AS INTEGER)\nEND FUNCTION", secNameAlreadyUsed},
        {"FUNCTION F ALIAS nothere", secNameNotFound},
        {"PROCEDURE P\nEND SUB", secIncorrectInstructionFormat},
        {"FUNCTION F\nNEXT", secExpectedKeyword},
        {"FUNCTION F(a AS INTEGER) AS INTEGER\nEND FUNCTION\nPRINT F(\"x\")", secIncorrectParameterType},
        {"FUNCTION F LIB 5", secIncorrectInstructionFormat},
    };
    for (const tErrorCase& c : cases) EXPECT_EQ(ErrorCode(c.Text), c.Code) << c.Text;
}

TEST_F(RoutineTest, AFailedDeclarationLeavesNoName) {
    EXPECT_EQ(ErrorCode("FUNCTION F(a AS INTEGER = 1, b AS INTEGER)\nEND FUNCTION"), secNeedDefaultValue);
    EXPECT_EQ(Printed("FUNCTION G AS INTEGER\nResult = 5\nEND FUNCTION\nPRINT G"), "5\n");
}

// ---- imported functions ----

const std::string kLibraryFolder = VELMORAN_VMTEST_DIR;

TEST_F(RoutineTest, ImportedFunctionsAreCalledWithTheirArguments) {
    const tPrintCase cases[] = {
        {"FUNCTION add3(a AS INTEGER, b AS INTEGER, c AS INTEGER) AS INTEGER LIB \"libvmtest.so\"\n"
         "PRINT add3(1, 2, 3)",
         "6\n"},
        {"PROCEDURE Bump(BYREF v AS INTEGER) LIB \"libvmtest.so\" ALIAS \"bump\"\nDIM x AS INTEGER = "
         "5\nBump(x)\n"
         "PRINT x",
         "15\n"},
        {"FUNCTION half(v AS DOUBLE) AS DOUBLE LIB \"libvmtest.so\"\nPRINT half(5)", "2.5\n"},
        {"FUNCTION wide(v AS INT64, s AS BYTE) AS INT64 LIB \"libvmtest.so\"\nPRINT wide(1, 33)",
         "8589934592\n"},
    };
    for (const tPrintCase& c : cases) EXPECT_EQ(Printed(c.Text, kLibraryFolder), c.Printed) << c.Text;
}

TEST_F(RoutineTest, ImportFailuresNameWhatIsMissing) {
    const tNoxScriptRunResult missing = Run("FUNCTION f AS INTEGER LIB \"libnothere.so\"", kLibraryFolder);
    ASSERT_NE(missing.Error, nullptr);
    EXPECT_EQ(missing.Error->Code, secFileNotFound);
    EXPECT_NE(missing.ErrorText.find("libnothere.so"), std::string::npos) << missing.ErrorText;
    EXPECT_EQ(ErrorCode("FUNCTION nothere AS INTEGER LIB \"libvmtest.so\"", kLibraryFolder), secNameNotFound);
    EXPECT_EQ(ErrorCode("FUNCTION f AS INTEGER LIB \"libvmtest.so\" ALIAS \"nothere\"", kLibraryFolder),
              secNameNotFound);
}

TEST_F(RoutineTest, TwoDeclarationsLoadTheLibraryOnce) {
    const int32_t before = ScriptDllCount();
    EXPECT_EQ(Printed("FUNCTION count_calls AS INTEGER LIB \"libvmtest.so\"\n"
                      "FUNCTION again AS INTEGER LIB \"libvmtest.so\" ALIAS \"count_calls\"\n"
                      "DIM a AS INTEGER = count_calls\nPRINT again - a",
                      kLibraryFolder),
              "1\n");
    EXPECT_LE(ScriptDllCount(), before + 1);
}

// ---- host members ----

class tHost {
public:
    int32_t Sum16(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h,
                  int32_t i, int32_t j, int32_t k, int32_t l, int32_t m, int32_t n, int32_t o, int32_t p) {
        return Bias + a + b + c + d + e + f + g + h + i + j + k + l + m + n + o + p;
    }
    int64_t Big() { return 4294967298LL; }
    int32_t Bias = 100;
};

class HostRoutineTest : public ::testing::Test {
protected:
    std::vector<std::unique_ptr<tNoxScriptVariable>> Int32s(int count) {
        std::vector<std::unique_ptr<tNoxScriptVariable>> made;
        for (int i = 0; i < count; ++i) made.push_back(std::make_unique<tNoxScriptInt32Number>());
        return made;
    }
    // A call of Name with Count literal arguments 1..Count: the check's
    // error code, 0 when it passed.
    uint8_t CheckCall(const std::string& name, int count, std::unique_ptr<tNoxScriptFunction>& call) {
        tNoxScriptTextToken at(name, 1);
        call = NewFunctionNode(state_, &at, 0);
        EXPECT_NE(call, nullptr);
        for (int i = 1; i <= count; ++i)
            call->AddParam(state_.NewNumberLiteral(nullptr, std::to_string(i), true), true);
        try {
            tNoxScriptItem* result = nullptr;
            call->Check(state_, result, false);
        } catch (const ENoxScriptError& error) {
            return error.Code;
        }
        return 0;
    }

    testing::tTestState state_;
    tHost host_;
};

TEST_F(HostRoutineTest, ArgumentsFillTheFrameUpTo64Bytes) {
    AddFunctions(state_,
                 MakeHostFunction(state_, "sum", NoxScriptNativeMethod<&tHost::Sum16>(), Int32s(16), {}, {},
                                  std::make_unique<tNoxScriptInt32Number>(), &host_, false, vaPublic));
    std::unique_ptr<tNoxScriptFunction> call;
    ASSERT_EQ(CheckCall("sum", 16, call), 0);
    EXPECT_EQ(static_cast<tNoxScriptNumber*>(call->Eval(state_))->GetInt64(), 100 + 136);

    auto wide = MakeHostFunction(state_, "wide", NoxScriptNativeMethod<&tHost::Sum16>(), Int32s(17), {}, {},
                                 std::make_unique<tNoxScriptInt32Number>(), &host_, false, vaPublic);
    AddFunctions(state_, std::move(wide));
    EXPECT_EQ(CheckCall("wide", 17, call), secTooManyParameters);
}

TEST_F(HostRoutineTest, ResultsAreDeliveredWholeOrRefused) {
    AddFunctions(state_,
                 MakeHostFunction(state_, "big", NoxScriptNativeMethod<&tHost::Big>(), {}, {}, {},
                                  std::make_unique<tNoxScriptInt64Number>(), &host_, false, vaPublic));
    std::unique_ptr<tNoxScriptFunction> call;
    ASSERT_EQ(CheckCall("big", 0, call), 0);
    EXPECT_EQ(static_cast<tNoxScriptNumber*>(call->Eval(state_))->GetInt64(), 4294967298LL);

    AddFunctions(state_, MakeHostFunction(state_, "ext", NoxScriptNativeMethod<&tHost::Big>(), {}, {}, {},
                                          std::make_unique<tNoxScriptTypedNumber<long double>>(), &host_,
                                          false, vaPublic));
    EXPECT_EQ(CheckCall("ext", 0, call), secIllegalParameter);
}

TEST_F(HostRoutineTest, DefaultsNeverStandInForRequiredParameters) {
    std::vector<std::unique_ptr<tNoxScriptVariable>> defaults;
    defaults.push_back(std::make_unique<tNoxScriptInt32Number>(7));
    AddFunctions(state_, MakeHostFunction(state_, "sum", NoxScriptNativeMethod<&tHost::Sum16>(), Int32s(16),
                                          std::move(defaults), {}, std::make_unique<tNoxScriptInt32Number>(),
                                          &host_, false, vaPublic));
    std::unique_ptr<tNoxScriptFunction> call;
    EXPECT_EQ(CheckCall("sum", 14, call), secNotEnoughParameters);
    ASSERT_EQ(CheckCall("sum", 15, call), 0);
    EXPECT_EQ(static_cast<tNoxScriptNumber*>(call->Eval(state_))->GetInt64(), 100 + 120 + 7);
}

} // namespace
} // namespace velmoran
