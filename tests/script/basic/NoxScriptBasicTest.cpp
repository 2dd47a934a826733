// Whole BASIC scripts compiled and run through the same path as the headless
// driver: each case is a script text and what it prints, or the error it
// raises.
#include "script/basic/NoxScriptBasic.h"
#include "base/FileRead.h"
#include "script/basic/NoxScriptBasicScript.h"
#include "script/basic/NoxScriptRun.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptFiles.h"
#include "script/core/NoxScriptModules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmoran {
namespace {

namespace fs = std::filesystem;

// A scratch folder that is both the script's folder and the base directory,
// so that a StdLib written there is the standard library.
class BasicScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> serial{0};
        folder_ = fs::temp_directory_path() /
                  ("nox_basic_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
        fs::create_directories(folder_);
        SetBaseDir(folder_.string() + "/");
    }
    void TearDown() override {
        FreeModules();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    void WriteFile(const std::string& name, const std::string& text) const {
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }
    std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

    tNoxScriptRunResult Run(const std::string& text, bool checkOnly = false) {
        output_.Text.clear();
        return RunBasicScriptText(text, PathOf("main.bas"), &output_, checkOnly);
    }
    // Runs Text and answers what it printed; a script error fails the test.
    std::string Printed(const std::string& text) {
        const tNoxScriptRunResult result = Run(text);
        EXPECT_TRUE(result.Succeeded) << text << "\n" << result.ErrorText;
        return output_.Text;
    }

    fs::path folder_;
    tNoxScriptStringOutput output_;
};

struct tPrintCase {
    const char* Text;
    const char* Printed;
};

TEST_F(BasicScriptTest, ScriptsPrintWhatTheyCompute) {
    const tPrintCase cases[] = {
        // Literals and operator precedence.
        {"PRINT 0x10", "16\n"},
        {"PRINT 0xFFFFFFFFFFFFFFFF", "-1\n"},
        {"PRINT \"a\"\"b\"", "a\"b\n"},
        {"PRINT 2 ^ 3 ^ 2", "64\n"},
        {"PRINT 1 < 2 AND 3 < 4", "TRUE\n"},
        {"PRINT 5 - 2 - 1", "2\n"},
        {"PRINT 2 + 3 * 4", "14\n"},
        {"PRINT -(2 + 3)", "-5\n"},
        // NOT binds tighter than "=": NOT 1 is -2.
        {"PRINT NOT 1 = 2", "FALSE\n"},
        {"PRINT NOT (1 = 2)", "TRUE\n"},
        // Comments compile to nothing; a continued line joins the next.
        {"' one\n// two\n/* three */ { four }\nPRINT 1", "1\n"},
        {"PRINT 1 + _\n2", "3\n"},
        // PRINT separators.
        {"PRINT 1; 2", "12\n"},
        {"? 1, 2", "1\t2\n"},
        {"PRINT", "\n"},
        {"PRINT 1;\nPRINT 2,", "12\t"},
        {"?? 1\nDEBUG.ON\n?? 2\nDEBUG.PRINT 3\nDEBUG.OFF\n?? 4", "2\n3\n"},
        // Declarations and assignment.
        {"DIM x AS INTEGER = 4\nx = x * 2\nPRINT x", "8\n"},
        {"DIM s AS STRING\nLET s = \"ab\"\ns = s + \"c\"\nPRINT s", "abc\n"},
        {"DIM a, b AS STRING\na = 1\nb = \"t\"\nPRINT a; b", "1t\n"},
        {"CONST c AS INTEGER = 5\nPRINT c + 1", "6\n"},
        {"DIM v\nv = 2.5\nPRINT v", "2.5\n"},
        // FOR.
        {"DIM i AS INTEGER\nFOR i = 10 TO 1 STEP -3\nPRINT i\nNEXT\nPRINT i", "10\n7\n4\n1\n-2\n"},
        {"DIM i AS INTEGER\nFOR i = 1 TO 0\nPRINT i\nNEXT i\nPRINT i", "1\n"},
        {"DIM b AS BYTE\nDIM n AS INTEGER\nFOR b = 250 TO 255\nn = n + 1\nNEXT\nPRINT n; \" \"; b", "6 0\n"},
        {"DIM d AS DOUBLE\nFOR d = 0 TO 1 STEP 0.5\nPRINT d\nNEXT", "0\n0.5\n1\n"},
        {"DIM i AS INTEGER\nFOR i = 1 TO 9\nIF i = 3 THEN EXIT FOR\nNEXT\nPRINT i", "3\n"},
        // DO.
        {"DIM i AS INTEGER\nDO\ni = i + 1\nIF i = 3 THEN EXIT DO\nLOOP\nPRINT i", "3\n"},
        {"DIM i AS INTEGER\nDO WHILE i < 3\ni = i + 1\nLOOP\nPRINT i", "3\n"},
        {"DIM i AS INTEGER\nDO UNTIL i >= 3\ni = i + 1\nLOOP\nPRINT i", "3\n"},
        {"DIM i AS INTEGER\nDO\ni = i + 1\nLOOP UNTIL i = 5\nPRINT i", "5\n"},
        {"DIM i AS INTEGER = 7\nDO\ni = i + 1\nLOOP WHILE i < 3\nPRINT i", "8\n"},
        // IF.
        {"DIM x AS INTEGER = 2\nIF x = 1 THEN\nPRINT \"one\"\nELSEIF x = 2 THEN\nPRINT \"two\"\nELSE\nPRINT "
         "\"many\"\nEND IF",
         "two\n"},
        {"DIM x AS INTEGER = 5\nIF x = 1 THEN\nPRINT \"one\"\nELSEIF x = 2 THEN\nPRINT \"two\"\nELSE\nPRINT "
         "\"many\"\nEND",
         "many\n"},
        {"IF 1 = 2 THEN PRINT 1 ELSE PRINT 2", "2\n"},
        {"IF 1 = 1 THEN PRINT 1 ELSE PRINT 2", "1\n"},
        {"IF 1 = 2 THEN PRINT 1 : PRINT 3", "3\n"},
        // SELECT CASE.
        {"DIM x AS INTEGER = 4\nSELECT CASE x\nCASE 1, 2\nPRINT \"low\"\nCASE 3 TO 5\nPRINT \"mid\"\nCASE "
         "ELSE\nPRINT \"high\"\nEND SELECT",
         "mid\n"},
        {"DIM x AS INTEGER = 2\nSELECT CASE x\nCASE 1, 2\nPRINT \"low\"\nCASE ELSE\nPRINT \"high\"\nEND",
         "low\n"},
        {"SELECT CASE \"b\"\nCASE \"a\"\nPRINT 1\nCASE ELSE\nPRINT 2\nEND SELECT", "2\n"},
        {"DIM x AS INTEGER = 9\nSELECT CASE x + 1\nCASE 10\nPRINT \"ten\"\nEND SELECT", "ten\n"},
        // Arrays.
        {"DIM a(1 TO 10) AS BYTE\na(1) = 5\nPRINT a(1)", "5\n"},
        {"DIM a(5) AS INTEGER\na(2) = 7\nPRINT a(2.7)", "7\n"},
        {"DIM m(3, 4) AS INTEGER\nm(1, 2) = 9\nPRINT m(1, 2)", "9\n"},
        {"DIM y AS INTEGER = 3\nDIM a(1 TO y) AS STRING\na(3) = \"z\"\nPRINT a(3)", "z\n"},
        {"IF 1 = 1 THEN PRINT 1 ELSE PRINT 2 : PRINT 3", "1\n3\n"},
        {"DIM i AS INTEGER\nFOR i = 1 TO 3\nIF i = 2 THEN\nEXIT IF\nPRINT 0\nEND IF\nPRINT i\nNEXT",
         "1\n2\n3\n"},
        {"DIM x AS INTEGER = 1\nSELECT CASE x\n\nCASE 1\nEXIT SELECT\nPRINT 0\nEND SELECT\nPRINT 9", "9\n"},
        // Directives change nothing at run time.
        {"DIRECT.OFF\nDIRECT.ON\nPRINT 1", "1\n"},
        // EXIT leaves the script.
        {"PRINT 1\nEXIT\nPRINT 2", "1\n"},
        {"PRINT 1\nEXIT PROGRAM (5)\nPRINT 2", "1\n"},
    };
    for (const tPrintCase& c : cases) EXPECT_EQ(Printed(c.Text), c.Printed) << c.Text;
}

// The precedence chain, loosest level first.
TEST(BasicScriptRulesTest, NineLevelsFromLogicalToOperands) {
    const std::vector<std::pair<uint8_t, std::vector<std::string>>> expected = {
        {rkBinary, {"AND", "OR", "XOR"}},
        {rkBinary, {"=", "<>", "<", ">", "<=", ">="}},
        {rkBinary, {"+", "-"}},
        {rkBinary, {"*", "/"}},
        {rkBinary, {"^"}},
        {rkPrefix, {"-", "+"}},
        {rkPrefix, {"NOT"}},
        {rkBrackets, {""}},
        {rkOperand, {""}},
    };
    const tNoxScriptExpressionRule* level = BasicScriptRules().ExpressionRoot();
    for (const auto& [kind, texts] : expected) {
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->Kind, kind) << texts.front();
        std::vector<std::string> found;
        for (const tNoxScriptExpressionRule* rule = level; rule != nullptr; rule = rule->NextAlternative())
            found.push_back(rule->Text);
        EXPECT_EQ(found, texts);
        level = level->NextLevel();
    }
    EXPECT_EQ(level, nullptr);
}

struct tErrorCase {
    const char* Text;
    uint8_t Code;
    int32_t Line; // from 0
    bool AtRunTime;
};

TEST_F(BasicScriptTest, ScriptErrorsCarryTheirCodeAndLine) {
    const tErrorCase cases[] = {
        {"PRINT 1\n#", secIllegalSymbol, 1, false},
        {"PRINT 1\nPRINT \"ab\nPRINT 2", secUnterminatedString, 1, false},
        {"PRINT 1 2", secSyntaxError, 0, false},
        {"DIM i AS INTEGER\nDIM j AS INTEGER\nFOR i = 1 TO 2\nNEXT j", secExpectedKeyword, 3, false},
        {"PUBLIC DIM i AS INTEGER\nFOR i = 1 TO 2\nNEXT", secVariableMustBeLocal, 1, false},
        {"DO WHILE TRUE\nLOOP UNTIL FALSE", secSyntaxError, 1, false},
        {"IF TRUE THEN\nPUBLIC DIM x\nEND IF", secNotAllowedHere, 1, false},
        {"DIM i AS INTEGER\nFOR i = 1 TO 2\nCONST c = 1\nNEXT", secNotAllowedHere, 2, false},
        {"CONST c = 1\nc = 2", secIllegalConstantUsage, 1, false},
        {"USE INTERNAL \"NOPE\"", secUnknownName, 0, false},
        {"DIM DIM", secIncorrectName, 0, false},
        {"DIM x\nDIM x", secNameAlreadyUsed, 1, false},
        {"DIM x AS NUMBERS", secUnknownType, 0, false},
        {"CONST o AS OBJECT = 1", secIncorrectType, 0, false},
        {"DEBUG.MAYBE", secUnknownCommand, 0, false},
        {"DIRECT.MAYBE", secUnknownCommand, 0, false},
        {"SELECT CASE 1\nCASE ELSE\nPRINT 1\nCASE 2\nEND SELECT", secExpectedKeyword, 3, false},
        {"DIM s AS STRING\ns = 1", secIncorrectParameterType, 1, false},
        {"IF 1 THEN PRINT 1", secIncorrectParameterType, 0, false},
        {"PRINT nothingHere", secErrorInExpression, 0, false},
        {"nothingHere = 1", secSyntaxError, 0, false},
        {"DIM a(0)", secIncorrectValue, 0, false},
        {"DIM a(5 TO 4)", secIncorrectValue, 0, false},
        {"FUNCTION f()\nEND SUB", secIncorrectInstructionFormat, 1, false},
        // At run time.
        {"DIM a(1 TO 10) AS BYTE\na(0) = 1", secIncorrectIndex, 1, true},
        // A computed upper bound of 0 is still an upper bound.
        {"DIM y AS INTEGER = 1\nDIM a(y TO y - 1)", secIncorrectValue, 1, true},
        {"DIM i AS INTEGER\nFOR i = 1 TO 2 STEP 0.5\nPRINT i\nNEXT", secIncompatibleTypes, 1, true},
        {"PRINT 1 / 0", secDivisionByZero, 0, true},
        // Elements of arrays of plain numbers, read and written in place.
        {"DIM d(1 TO 3) AS DOUBLE\nd(0) = 1.5", secIncorrectIndex, 1, true},
        {"DIM d(3) AS DOUBLE\nDIM i AS INT64 = 3\nPRINT d(i)", secIncorrectIndex, 2, true},
        {"DIM d(3) AS DOUBLE\nDIM i AS INT64\nd(i - 1) = d(i) + 1", secIncorrectIndex, 2, true},
        {"DIM n(-2 TO 2) AS INTEGER\nDIM i AS INTEGER = 3\nn(i) = n(i - 1) * 2", secIncorrectIndex, 2, true},
        {"DIM w(2) AS WORD\nDIM b AS BYTE = 200\nPRINT w(b)", secIncorrectIndex, 2, true},
        // The value shrinks the array under the element it is stored into.
        {"DIM n AS INT64 = 3\nDIM r(n) AS DOUBLE\nDIM small(2) AS DOUBLE\nFUNCTION Shrink AS DOUBLE\n"
         "r = small\nResult = 5\nEND FUNCTION\nDIM i AS INT64 = 2\nr(i) = Shrink()",
         secIncorrectIndex, 8, true},
        {"DIM r(3) AS DOUBLE\nDIM small(2) AS DOUBLE\nFUNCTION Shrink AS DOUBLE\nr = small\nResult = 5\n"
         "END FUNCTION\nDIM i AS INT64 = 2\nr(i) = Shrink() + 1",
         secIncorrectIndex, 7, true},
        // The right side shrinks the array under a left element it reads.
        {"DIM r(3) AS DOUBLE\nDIM small(2) AS DOUBLE\nFUNCTION Shrink AS DOUBLE\nr = small\nResult = 5\n"
         "END FUNCTION\nDIM i AS INT64 = 2\nPRINT r(i) + Shrink()",
         secIncorrectIndex, 7, true},
    };
    for (const tErrorCase& c : cases) {
        const tNoxScriptRunResult result = Run(c.Text);
        ASSERT_FALSE(result.Succeeded) << c.Text;
        ASSERT_NE(result.Error, nullptr) << c.Text;
        EXPECT_EQ(result.Error->Code, c.Code) << c.Text << "\n" << result.ErrorText;
        EXPECT_EQ(result.Error->Line, c.Line) << c.Text;
        const bool atRunTime = dynamic_cast<const ENoxScriptRuntimeError*>(result.Error.get()) != nullptr;
        EXPECT_EQ(atRunTime, c.AtRunTime) << c.Text;
        // A compile error raises before anything runs.
        if (!c.AtRunTime) {
            EXPECT_EQ(output_.Text, "") << c.Text;
        }
    }
}

TEST_F(BasicScriptTest, AnIntegerCounterRefusesAFractionalStepBeforeAnyPass) {
    const tNoxScriptRunResult result = Run("DIM i AS INTEGER\nFOR i = 1 TO 2 STEP 0.5\nPRINT i\nNEXT");
    ASSERT_FALSE(result.Succeeded);
    EXPECT_EQ(output_.Text, "");
}

TEST_F(BasicScriptTest, AnEmptyDimensionIsRefusedByTheCheckAlone) {
    const tNoxScriptRunResult result = Run("DIM a(0)", true);
    ASSERT_FALSE(result.Succeeded);
    EXPECT_EQ(result.Error->Code, secIncorrectValue);
}

TEST_F(BasicScriptTest, CheckOnlyCompilesWithoutRunning) {
    const tNoxScriptRunResult result = Run("PRINT 1", true);
    EXPECT_TRUE(result.Succeeded);
    EXPECT_EQ(output_.Text, "");
}

TEST_F(BasicScriptTest, ErrorTextNamesTheLineFromOneAndTheFile) {
    const tNoxScriptRunResult result = Run("PRINT 1\n\nPRINT #");
    ASSERT_FALSE(result.Succeeded);
    EXPECT_EQ(result.ErrorText,
              "Error in line 3 of script \"" + PathOf("main.bas") + "\"\r\n(Illegal symbol)");
}

TEST_F(BasicScriptTest, AMissingModuleFileIsNamedInTheError) {
    const tNoxScriptRunResult result = Run("USE MODULE \"missing.bas\"");
    ASSERT_FALSE(result.Succeeded);
    EXPECT_EQ(result.Error->Code, secFileNotFound);
    EXPECT_NE(result.ErrorText.find("missing.bas"), std::string::npos) << result.ErrorText;
}

TEST_F(BasicScriptTest, TheStandardLibraryRunsFirstAndLendsItsPublicNames) {
    WriteFile("StdLib", "PRINT \"std\"\nPUBLIC CONST Answer AS INTEGER = 42\n");
    EXPECT_EQ(Printed("PRINT Answer"), "std\n42\n");
    EXPECT_EQ(Printed(""), "std\n");
    EXPECT_EQ(Printed("' only a comment"), "std\n");
}

TEST_F(BasicScriptTest, BuiltInFunctionsReachScriptsThroughTheStandardLibrary) {
    WriteFile("StdLib", "PUBLIC USE INTERNAL \"StdLib\"\n");
    EXPECT_EQ(Printed("PRINT Len(\"abc\")"), "3\n");
    // A call statement brackets its arguments: the 1 is left over.
    const tNoxScriptRunResult result = Run("PRINT 0\nRandomize 1");
    ASSERT_FALSE(result.Succeeded);
    EXPECT_EQ(result.Error->Code, secSyntaxError);
    EXPECT_EQ(result.Error->Line, 1);
    EXPECT_EQ(result.Error->TokenText, "1");
    EXPECT_TRUE(Run("DIM a(3) AS INTEGER\nERASE a", true).Succeeded);
}

// Float sums over Double, Int64 and Single variables, host and built-in
// function results and quotients print what they did before any of them
// was read in place; a generic function result switches representation
// between its integer and float values.
TEST_F(BasicScriptTest, FloatSumsReadEveryKindOfOperand) {
    WriteFile("StdLib", "PUBLIC USE INTERNAL \"StdLib\"\n");
    const tPrintCase cases[] = {
        {"DIM d AS DOUBLE\nDIM i AS INT64\nFOR i = 1 TO 3\nd = d + Sqrt(i) + i / 2 + Sin(i)\nNEXT\nPRINT d",
         "9.03815279\n"},
        {"DIM s AS SINGLE = 0.1\nDIM d AS DOUBLE = 0.1\nPRINT s - d = 0; \" \"; d + s - s = d",
         "FALSE TRUE\n"},
        {"FUNCTION F\nResult = 1\nResult = Result + 0.5\nEND FUNCTION\nPRINT F()", "1.5\n"},
    };
    for (const tPrintCase& c : cases) EXPECT_EQ(Printed(c.Text), c.Printed) << c.Text;
}

// A mathematical function reads its argument where it stands: every
// integer width and sign, Single, Double, a variant, a literal, an operator's
// and a call's result, a changed value at the next call, and a parameter of
// a recursive function read after the inner call returned.
TEST_F(BasicScriptTest, MathFunctionsReadEveryKindOfArgument) {
    WriteFile("StdLib", "PUBLIC USE INTERNAL \"StdLib\"\n");
    const std::string text =
        "DIM b AS BYTE = 225\nDIM w AS WORD = 65025\nDIM d AS DWORD = 4294836225\nDIM n AS INTEGER = -2\n"
        "DIM l AS LONG = 1444\nDIM q AS INT64 = 1000000000000\nDIM s AS SINGLE = 2.25\n"
        "DIM f AS DOUBLE = 6.25\nDIM v AS VARIANT = 49\n"
        "PROCEDURE Show\nPRINT Sqr(b); \" \"; Sqr(w); \" \"; Sqr(d); \" \"; Exp(n); \" \"; Sqr(l); \" \"; "
        "Sqr(q); \" \"; Sqr(s); \" \"; Sqr(f); \" \"; Sqr(v); \" \"; Sqr(16); \" \"; Sqr(b + 31); \" \"; "
        "Sqr(Sqr(q))\nEND PROCEDURE\n"
        "FUNCTION R(x AS INTEGER) AS DOUBLE\nIF x > 0 THEN Result = R(x - 1) + Sqr(x)\nEND FUNCTION\n"
        "Show\nb = 16: w = 100: d = 81: n = 0: l = 9: q = 10000: s = 0.25: f = 0.0625: v = 64\nShow\n"
        "PRINT R(4)";
    EXPECT_EQ(Printed(text), "15 255 65535 0.135335283236612692 38 1000000 1.5 2.5 7 4 16 1000\n"
                             "4 10 9 1 3 100 0.5 0.25 8 4 6.8556546 10\n"
                             "6.14626437\n");
}

// IF and DO over every integer comparison, at the top and the bottom of a
// loop, WHILE and UNTIL, with operands read in place and computed by a call.
TEST_F(BasicScriptTest, ConditionsOverIntegerComparisonsBranchOnTheirTruth) {
    WriteFile("StdLib", "PUBLIC USE INTERNAL \"StdLib\"\n");
    const std::string text = "DIM i AS INT64\nDIM b AS BYTE = 5\nDIM s AS STRING\nDO UNTIL i >= 8\n"
                             "IF MOD(i, 3) = 0 THEN s = s + \"=\"\nIF i <> b THEN s = s + \"n\"\n"
                             "IF b > i THEN s = s + \">\"\nIF i <= -1 THEN s = s + \"!\"\n"
                             "IF MOD(i, 2) < 1 THEN s = s + \"e\" ELSE s = s + \"o\"\ni = i + 1\nLOOP\n"
                             "DO\ni = i - 3\nLOOP WHILE MOD(i, 5) <> 0\nPRINT s; i";
    EXPECT_EQ(Printed(text), "=n>en>on>e=n>on>eo=neno5\n");
}

TEST_F(BasicScriptTest, UseInternalLendsTheModulesProtectedNamesToItsUserOnly) {
    const std::string use = "USE INTERNAL \"STDLIB\"\n";
    const tPrintCase cases[] = {
        {"DIM o AS OBJECT\no = Nothing\nPRINT IsNothing(o)", "TRUE\n"},
        {"PRINT IsNothing(Nothing)", "TRUE\n"},
        {"PRINT IsEmpty(Empty); \" \"; Len(NL)", "TRUE 2\n"},
    };
    for (const tPrintCase& test : cases) EXPECT_EQ(Printed(use + test.Text), test.Printed) << test.Text;

    // Through a library that uses the module, the protected names need the
    // module's name.
    WriteFile("StdLib", "PUBLIC USE INTERNAL \"StdLib\" AS Std\n");
    EXPECT_EQ(Printed("PRINT Len(Std.NL); \" \"; IsNothing(Std.Nothing)"), "2 TRUE\n");
    const tNoxScriptRunResult result = Run("PRINT Len(NL)");
    ASSERT_FALSE(result.Succeeded);
    EXPECT_EQ(result.Error->Code, secUnknownName);
}

TEST_F(BasicScriptTest, AMissingStandardLibraryIsSkipped) { EXPECT_EQ(Printed("PRINT 1"), "1\n"); }

TEST_F(BasicScriptTest, ALibraryUsedTwiceCompilesAndRunsOnce) {
    WriteFile("lib.bas", "PRINT \"lib\"\nPUBLIC CONST LibValue AS INTEGER = 7\n");
    // The second user writes the name in another letter case.
    WriteFile("other.bas", "USE MODULE \"LIB.BAS\"\nPRINT \"other\"\n");
    EXPECT_EQ(Printed("USE MODULE \"lib.bas\"\nUSE MODULE \"other.bas\"\nPRINT LibValue"), "lib\nother\n7\n");
}

TEST_F(BasicScriptTest, AnErrorInALibraryReachesTheUserAsItsDeepestError) {
    WriteFile("bad.bas", "' one\n' two\n' three\n' four\nPRINT #\n");
    const tNoxScriptRunResult result = Run("PRINT 1\nUSE MODULE \"bad.bas\"");
    ASSERT_FALSE(result.Succeeded);
    EXPECT_EQ(result.Error->Code, secExternalError);
    EXPECT_EQ(result.Error->Line, 1);
    ASSERT_NE(result.Error->InnerError(), nullptr);
    EXPECT_EQ(result.Error->InnerError()->Code, secIllegalSymbol);
    EXPECT_EQ(result.Error->InnerError()->Line, 4);
    EXPECT_EQ(result.ErrorText,
              "Error in line 5 of script \"" + PathOf("bad.bas") + "\"\r\n(Illegal symbol)");
}

TEST_F(BasicScriptTest, AnErrorInTheStandardLibraryIsWrappedToo) {
    WriteFile("StdLib", "PRINT 1 +\n");
    const tNoxScriptRunResult result = Run("PRINT 1");
    ASSERT_FALSE(result.Succeeded);
    EXPECT_EQ(result.Error->Code, secExternalError);
    ASSERT_NE(result.Error->InnerError(), nullptr);
    EXPECT_EQ(result.Error->InnerError()->ModuleName, PathOf("StdLib"));
}

// A host member renamed by ALIAS or END ... DIRECT answers to its new name.
TEST_F(BasicScriptTest, RenamedHostMembersAnswerToTheirNewName) {
    WriteFile("StdLib", "PUBLIC USE INTERNAL \"StdLib\"\n");
    const tPrintCase cases[] = {
        {"FUNCTION Remainder ALIAS MOD\nPRINT Remainder(7, 3)\nPRINT Remainder(-7, 3)", "1\n-1\n"},
        {"FUNCTION M(a AS INT64, b AS INT64) AS INT64\nResult = 99\nEND FUNCTION DIRECT MOD\nPRINT M(7, 3)",
         "1\n"},
    };
    for (const tPrintCase& c : cases) EXPECT_EQ(Printed(c.Text), c.Printed) << c.Text;
}

// Nesting past what the native stack holds is refused when compiling, at
// the offending line.
TEST_F(BasicScriptTest, DeepNestingIsACompileError) {
    std::string brackets = "DIM x AS INTEGER\nx = ";
    for (int i = 0; i < 100000; ++i) brackets += '(';
    std::string ifs = "DIM x AS INTEGER\n";
    for (int i = 0; i < 20000; ++i) ifs += "IF x = 0 THEN\n";
    std::string negations = "DIM x AS INTEGER\nx = ";
    for (int i = 0; i < 100000; ++i) negations += "- ";
    negations += "1";
    std::string members = "DIM o AS OBJECT\nPRINT o";
    for (int i = 0; i < 5000; ++i) members += ".x";
    const struct {
        const std::string* Text;
        uint8_t Code;
    } cases[] = {{&brackets, secErrorInExpression},
                 {&ifs, secSyntaxError},
                 {&negations, secErrorInExpression},
                 {&members, secErrorInExpression}};
    for (const auto& c : cases) {
        const tNoxScriptRunResult result = Run(*c.Text, true);
        ASSERT_FALSE(result.Succeeded);
        // A block's condition may be where the stack runs short.
        const bool inCondition = c.Text == &ifs && result.Error->Code == secErrorInExpression;
        EXPECT_TRUE(result.Error->Code == c.Code || inCondition) << int(result.Error->Code);
        // The blocks are refused at the line where the stack ran short.
        EXPECT_EQ(result.Error->Line > 1, c.Text == &ifs) << result.Error->Line;
    }
}

// A flat chain of operators is no nesting: any length compiles and runs, in
// the order it is written, however often it runs.
TEST_F(BasicScriptTest, LongOperatorChainsCompileAndRun) {
    WriteFile("StdLib", "PUBLIC USE INTERNAL \"StdLib\"\n");
    const auto chain = [](std::string first, const std::string& step, int count) {
        for (int i = 0; i < count; ++i) first += step;
        return first;
    };
    const struct {
        std::string Text;
        const char* Printed;
    } cases[] = {
        {"DIM x AS INTEGER\nx = " + chain("1", " + 1", 100000) + "\nPRINT x", "100001\n"},
        {"DIM x AS INT64 = 1000000\nx = " + chain("x", " - 1", 100000) + "\nPRINT x", "900000\n"},
        {"DIM s AS STRING\ns = " + chain("\"a\"", " + \"b\"", 30000) + "\nPRINT Len(s)\nPRINT Right(s, 2)",
         "30001\nbb\n"},
        {"PRINT " + chain("1.5", " * 1", 3000) + " + 0.25", "1.75\n"},
        {"PRINT " + chain("TRUE", " AND TRUE", 3000) + " AND FALSE", "FALSE\n"},
        // left to right: 1 - 2 - ... - 1000, each call counting on
        {"DIM n AS INTEGER\nFUNCTION Tick AS INTEGER\nn = n + 1\nResult = n\nEND FUNCTION\nPRINT " +
             chain("Tick", " - Tick", 999),
         "-500498\n"},
        // a chain in a recursive routine, run again at every level
        {"FUNCTION Sum(k AS INTEGER) AS INTEGER\nIF k = 0 THEN\nResult = 0\nELSE\nResult = Sum(k - 1) + " +
             chain("0", " + 1", 2000) + "\nEND IF\nEND FUNCTION\nPRINT Sum(3)",
         "6000\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Printed(c.Text), c.Printed) << c.Text.substr(0, 80);
}

// "s = s + t" appends in place; what it computes is what a copy would.
TEST_F(BasicScriptTest, AppendingToAStringKeepsEveryPart) {
    WriteFile("StdLib", "PUBLIC USE INTERNAL \"StdLib\"\n");
    const tPrintCase cases[] = {
        {"DIM s AS STRING = \"ab\"\nDIM t AS STRING = \"c\"\nDIM i AS INTEGER\nFOR i = 1 TO 3\ns = s + s\ns "
         "= s + "
         "t\nNEXT\nPRINT s",
         "ababcababccababcababccc\n"},
        {"PROCEDURE Grow(BYREF x AS STRING)\nx = x + \"!\"\nEND PROCEDURE\nDIM s AS STRING = "
         "\"a\"\nGrow(s)\nGrow(s)\nPRINT s",
         "a!!\n"},
        {"DIM s AS STRING = \"a\"\nDIM t AS STRING = \"b\"\nt = s + \"x\"\ns = s + \"y\"\nPRINT s; t",
         "ayax\n"},
    };
    for (const tPrintCase& c : cases) EXPECT_EQ(Printed(c.Text), c.Printed) << c.Text;
}

// A variable on the left of a float, text or variant operator is read once
// the right operand has run; integer operators read it first. A left
// operand that runs code is read before the right one runs, so that a
// recursive call on the right cannot overwrite it.
TEST_F(BasicScriptTest, ALeftVariableIsReadAfterTheRightOperandRunsExceptByIntegers) {
    WriteFile("StdLib", "PUBLIC USE INTERNAL \"StdLib\"\n");
    const auto setter = [](const char* type, const char* start, const char* value, const char* answer) {
        return std::string("DIM d AS ") + type + " = " + start + "\nFUNCTION F AS " + type +
               "\nd = " + value + "\nResult = " + answer + "\nEND FUNCTION\n";
    };
    const struct {
        std::string Text;
        const char* Printed;
    } cases[] = {
        {setter("DOUBLE", "1", "100", "1") + "DIM e AS DOUBLE\ne = d + F\nPRINT e", "101\n"},
        {setter("STRING", "\"a\"", "\"zzz\"", "\"b\"") + "PRINT d + F", "zzzb\n"},
        {setter("VARIANT", "1", "100", "1") + "PRINT d + F", "101\n"},
        {setter("INT64", "1", "100", "1") + "DIM e AS INT64\ne = d + F\nPRINT e", "2\n"},
        {setter("INTEGER", "1", "100", "1") + "PRINT d - F", "0\n"},
        {setter("DOUBLE", "1", "8", "2") + "PRINT d / F\nPRINT d * F\nPRINT d ^ F\nPRINT d < F",
         "4\n16\n64\nFALSE\n"},
        {setter("STRING", "\"a\"", "\"zzz\"", "\"zzz\"") + "PRINT d = F", "TRUE\n"},
        // Appended in place: the same values as the join.
        {setter("STRING", "\"a\"", "\"zzz\"", "\"b\"") + "d = d + F\nPRINT d", "zzzb\n"},
        {setter("STRING", "\"a\"", "\"zzz\"", "\"b\"") + "d = d + F + \"c\"\nPRINT d", "zzzbc\n"},
        // A later piece that changes the text: the text as the join read it.
        {setter("STRING", "\"a\"", "\"zzz\"", "\"b\"") + "d = d + \"x\" + F\nPRINT d", "axb\n"},
        // A later piece that reads the text sees it unchanged.
        {"DIM s AS STRING = \"ab\"\ns = s + \"x\" + Mid(s, 2, 1) + s\nPRINT s", "abxbab\n"},
        // Recursion on the right: the left side keeps what it answered.
        {"FUNCTION Fib(n AS DOUBLE) AS DOUBLE\nIF n < 2 THEN\nResult = n\nELSE\nResult = Fib(n - 1) + Fib(n "
         "- "
         "2)\nEND IF\nEND FUNCTION\nPRINT Fib(12)",
         "144\n"},
        {"FUNCTION R(n AS INT64) AS STRING\nIF n = 0 THEN\nResult = \"\"\nELSE\nResult = \"<\" + Str(n) + "
         "R(n - 1) + "
         "\">\"\nEND IF\nEND FUNCTION\nPRINT R(3)",
         "<3<2<1>>>\n"},
        {"DIM s AS STRING\nFUNCTION R(n AS INT64) AS STRING\nIF n > 0 THEN\ns = s + Str(n) + R(n - 1) + "
         "\",\"\nEND "
         "IF\nResult = \"\"\nEND FUNCTION\nR(3)\nPRINT s",
         "3,\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Printed(c.Text), c.Printed) << c.Text;
}

// An array element on the left of a float, text or variant operator is
// selected before the right operand runs and read once it has run, at the
// element selected then; integer operators read it first. A right side
// that runs the same element node again (recursion) or gives the array
// other storage leaves the left side on its own element.
TEST_F(BasicScriptTest, ALeftElementIsReadAfterTheRightOperandRunsExceptByIntegers) {
    WriteFile("StdLib", "PUBLIC USE INTERNAL \"StdLib\"\n");
    const auto setter = [](const char* type, const char* start, const char* value, const char* answer) {
        return std::string("DIM a(3) AS ") + type + "\nFUNCTION F AS " + type + "\na(1) = " + value +
               "\nResult = " + answer + "\nEND FUNCTION\na(1) = " + start + "\n";
    };
    const struct {
        std::string Text;
        const char* Printed;
    } cases[] = {
        {setter("DOUBLE", "5", "100", "1") + "PRINT a(1) + F", "101\n"},
        {setter("DOUBLE", "0.5", "100", "1") + "PRINT a(1) < F", "FALSE\n"},
        {setter("STRING", "\"a\"", "\"zzz\"", "\"b\"") + "PRINT a(1) + F", "zzzb\n"},
        {setter("VARIANT", "5", "100", "1") + "PRINT a(1) + F", "101\n"},
        {setter("VARIANT", "\"a\"", "\"zzz\"", "\"b\"") + "PRINT a(1) + F", "zzzb\n"},
        {setter("SINGLE", "5", "100", "1") + "PRINT a(1) - F", "99\n"},
        // Each line starts from a(1) = 1.
        {setter("DOUBLE", "1", "8", "2") + "PRINT a(1) * F\na(1) = 1\nPRINT a(1) / F\na(1) = 1\n"
                                           "PRINT a(1) ^ F\na(1) = 1\nIF a(1) > F THEN PRINT \"more\"\n"
                                           "a(1) = 1\nDIM e AS DOUBLE\ne = a(1) - F\nPRINT e\na(1) = 1\n"
                                           "a(2) = a(1) + F\nPRINT a(2)",
         "16\n4\n64\nmore\n6\n10\n"},
        {setter("VARIANT", "1", "8", "2") + "PRINT a(1) * F\na(1) = 1\nPRINT a(1) / F\na(1) = 1\n"
                                            "PRINT a(1) < F",
         "16\n4\nFALSE\n"},
        {setter("STRING", "\"a\"", "\"zzz\"", "\"zzz\"") + "PRINT a(1) = F", "TRUE\n"},
        {setter("STRING", "\"abc\"", "\"xbx\"", "\"b\"") + "PRINT a(1) - F", "xx\n"},
        {setter("STRING", "\"a\"", "\"zzz\"", "\"b\"") + "DIM s AS STRING\ns = a(1) + F + \"c\"\nPRINT s",
         "zzzbc\n"},
        // A float on the right of an integer element: a float operation.
        {"DIM a(2) AS INT64\nFUNCTION F AS DOUBLE\na(1) = 100\nResult = 0.5\nEND FUNCTION\na(1) = 5\n"
         "PRINT a(1) + F",
         "100.5\n"},
        // Integer operators read the element first.
        {setter("INT64", "5", "100", "1") + "PRINT a(1) + F", "6\n"},
        {setter("INTEGER", "5", "100", "1") + "DIM e AS INTEGER\ne = a(1) - F\nPRINT e; a(1) < F",
         "4FALSE\n"},
        // The element is the one the index gave before the right side ran.
        {"DIM a(3) AS DOUBLE\nDIM i AS INT64 = 1\nFUNCTION F AS DOUBLE\ni = 2\na(1) = 100\nResult = 1\n"
         "END FUNCTION\na(1) = 5\na(2) = 7\nPRINT a(i) + F",
         "101\n"},
        // Recursion through the same element node keeps each call's element.
        {"DIM a(4) AS DOUBLE\nFUNCTION S(n AS INT64) AS DOUBLE\nIF n < 0 THEN\nResult = 0\nELSE\n"
         "Result = a(n) + S(n - 1)\nEND IF\nEND FUNCTION\na(0) = 1\na(1) = 2\na(2) = 4\na(3) = 8\n"
         "PRINT S(3)",
         "15\n"},
        {"DIM t(3) AS STRING\nFUNCTION S(n AS INT64) AS STRING\nIF n < 0 THEN\nResult = \"\"\nELSE\n"
         "Result = t(n) + S(n - 1)\nEND IF\nEND FUNCTION\nt(0) = \"a\"\nt(1) = \"b\"\nt(2) = \"c\"\n"
         "PRINT S(2)",
         "cba\n"},
        // The right side gives the array other storage: the element is read
        // there.
        {"DIM r(3) AS DOUBLE\nDIM big(8) AS DOUBLE\nFUNCTION Grow AS DOUBLE\nr = big\nResult = 1\n"
         "END FUNCTION\nbig(2) = 3.5\nr(2) = 100\nPRINT r(2) + Grow",
         "4.5\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Printed(c.Text), c.Printed) << c.Text;
}

// A text argument is the text as it was passed, also when a later argument
// runs code that changes the variable it came from.
TEST_F(BasicScriptTest, ATextArgumentIsReadWhenItIsPassed) {
    WriteFile("StdLib", "PUBLIC USE INTERNAL \"StdLib\"\n");
    const std::string setter =
        "DIM s AS STRING = \"abcdef\"\nFUNCTION F AS INT64\ns = \"zz\"\nResult = 2\nEND FUNCTION\n";
    const struct {
        std::string Text;
        const char* Printed;
    } cases[] = {
        {setter + "PRINT Mid(s, F, 3)\nPRINT s", "bcd\nzz\n"},
        {setter + "PRINT Left(s, F)", "ab\n"},
        {setter + "PRINT Right(s, F)", "ef\n"},
        {setter + "PRINT Replace(s, Mid(s, 3, 1), \"X\")", "abXdef\n"},
        {setter + "PRINT Mid(s, Len(s) - 1, F)", "ef\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Printed(c.Text), c.Printed) << c.Text;
}

// Recursive routines over narrower integers take the fast call path of
// Int64 ones and compute the same; an argument wider than its parameter
// keeps its low bits, as any store between integers does.
TEST_F(BasicScriptTest, RoutinesOverNarrowIntegersRecurseAndTruncateLikeAnyStore) {
    WriteFile("StdLib", "PUBLIC USE INTERNAL \"StdLib\"\n");
    const auto fib = [](const char* type) {
        return std::string("FUNCTION Fib(n AS ") + type + ") AS " + type +
               "\nIF n < 2 THEN\nResult = n\nELSE\nResult = Fib(n - 1) + Fib(n - 2)\nEND IF\nEND "
               "FUNCTION\nPRINT "
               "Fib(20)";
    };
    const struct {
        std::string Text;
        const char* Printed;
    } cases[] = {
        {fib("INTEGER"), "6765\n"},
        {fib("INT64"), "6765\n"},
        {fib("DWORD"), "6765\n"},
        {"FUNCTION Low(x AS BYTE) AS INT64\nResult = x\nEND FUNCTION\nDIM n AS INT64 = 300\nPRINT Low(n); "
         "Low(n "
         "+ 1)",
         "4445\n"},
        {"FUNCTION Low(x AS INTEGER) AS INTEGER\nResult = x\nEND FUNCTION\nDIM n AS INT64 = "
         "0x100000005\nPRINT "
         "Low(n); Low(n - 6)",
         "5-1\n"},
        // Each level keeps its own parameter while the next runs.
        {"FUNCTION Down(n AS INTEGER) AS INTEGER\nIF n = 0 THEN\nResult = 0\nELSE\nResult = n + Down(n - 1) "
         "* "
         "2\nEND IF\nEND FUNCTION\nPRINT Down(5)",
         "57\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Printed(c.Text), c.Printed) << c.Text;
}

// A sum stored into a narrower integer, the sum writing the cell itself:
// the cell keeps the sum's low bytes and its neighbours (globals, a routine's
// locals beside each other in its frame, Result) keep theirs.
TEST_F(BasicScriptTest, ASumStoredIntoANarrowIntegerKeepsItsLowBytesAndLeavesItsNeighbours) {
    WriteFile("StdLib", "PUBLIC USE INTERNAL \"StdLib\"\n");
    const std::string text =
        "DIM big AS INT64 = 0x1234567890\n"
        "DIM ga AS BYTE, gb AS BYTE, gc AS WORD, gd AS WORD, ge AS INTEGER, gf AS INTEGER\n"
        "gb = 7\ngd = 9\ngf = 11\nga = big + 1\ngc = big + 2\nge = big + 3\n"
        "PRINT ga; \" \"; gb; \" \"; gc; \" \"; gd; \" \"; ge; \" \"; gf\n"
        "PROCEDURE Fill(x AS INT64)\n"
        "DIM a AS BYTE, b AS BYTE, c AS WORD, d AS WORD, e AS INTEGER, f AS INTEGER\n"
        "b = 7\nd = 9\nf = 11\na = x + 1\nc = x + 2\ne = x + 3\n"
        "PRINT a; \" \"; b; \" \"; c; \" \"; d; \" \"; e; \" \"; f\n"
        "END PROCEDURE\n"
        "Fill(big)\n"
        "FUNCTION Sum(x AS INTEGER, y AS INTEGER) AS INTEGER\n"
        "DIM keep AS INTEGER = 5\nResult = x + y\nResult = Result * keep\n"
        "END FUNCTION\n"
        "PRINT Sum(2000000000, 2000000000)";
    EXPECT_EQ(Printed(text), "145 7 30866 9 878082195 11\n145 7 30866 9 878082195 11\n-1474836480\n");
}

// Elements of number arrays of every storage, read and written where they
// stand: zero and other low bounds, indexes of every integer width, read
// from a variable or computed, stores that wrap or round to the element.
TEST_F(BasicScriptTest, ElementsOfNumberArraysHoldWhatIsStoredIntoThem) {
    const std::string text =
        "DIM d(5) AS DOUBLE\nDIM s(1 TO 3) AS SINGLE\nDIM n(-2 TO 2) AS INTEGER\nDIM q(4) AS INT64\n"
        "DIM b(3) AS BYTE\nDIM u(1 TO 2) AS DWORD\nDIM k AS INTEGER\nDIM j AS INT64\nDIM w AS WORD\n"
        "DIM x AS DOUBLE = 2.5\nFOR k = 0 TO 4\nd(k) = k * 1.5\nNEXT\nFOR j = 1 TO 3\ns(j) = j / 4\nNEXT\n"
        "w = 2\nd(w + 1) = d(w) + x\nn(-2) = -7\nn(k - 3) = n(-2) * 3\nq(j - 1) = 9000000000000000000\n"
        "q(0) = q(3) + q(3)\nb(1) = 300\nu(w) = -1\nu(1) = u(w) + 1\nd(1) = d(1) + d(2) * x\n"
        "PRINT d(0); \" \"; d(1); \" \"; d(3); \" \"; d(4); \" \"; s(1); \" \"; s(3)\n"
        "PRINT n(-2); \" \"; n(2); \" \"; q(3); \" \"; q(0); \" \"; b(1); \" \"; u(1); \" \"; u(2); \" \"; "
        "d(k - 1) + s(w)";
    EXPECT_EQ(Printed(text), "0 9 5.5 6 0.25 0.75\n-7 -21 9000000000000000000 -446744073709551616 44 0 "
                             "4294967295 6.5\n");
    // Float sums stored into elements round to the element and overflow to
    // an infinity of their sign.
    EXPECT_EQ(Printed("DIM d(3) AS DOUBLE\nDIM s(2) AS SINGLE\nDIM x AS DOUBLE = 10\nd(0) = 10 ^ 308 * x\n"
                      "d(1) = 0 - d(0) - 1\ns(0) = x ^ 39 + 1\ns(1) = d(2) + 0.1\nd(2) = s(1) * 1\n"
                      "PRINT d(0); \" \"; d(1); \" \"; s(0); \" \"; s(1); \" \"; d(2)"),
              "INF -INF INF 0.100000001490116119 0.100000001490116119\n");
}

// An element store selects its element with the index as it was before the
// value ran, and reads the array after it: a call in the value that moves
// the index, or gives the array other storage, is seen in that order. A
// recursive call keeps the outer call's local arrays, also those whose
// elements are reached in place.
TEST_F(BasicScriptTest, AnElementStoreSelectsBeforeAndStoresAfterItsValue) {
    const tPrintCase cases[] = {
        {"DIM a(4) AS DOUBLE\nDIM i AS INT64\nFUNCTION Bump AS DOUBLE\ni = i + 1\nResult = 10\nEND FUNCTION\n"
         "i = 1\na(i) = Bump()\nPRINT i; \" \"; a(1); \" \"; a(2)\na(i) = a(i) + Bump()\n"
         "PRINT i; \" \"; a(2); \" \"; a(3)",
         "2 10 0\n3 10 0\n"},
        {"DIM m(5) AS INTEGER\nDIM i AS INT64\nFUNCTION BumpInt AS INT64\ni = i + 1\nResult = 7\nEND "
         "FUNCTION\n"
         "i = 3\nm(i) = BumpInt()\nPRINT i; \" \"; m(3); \" \"; m(4)\ni = 0\nm(1) = 5\n"
         "m(i) = m(i + 1) + BumpInt() + m(i)\nPRINT i; \" \"; m(0)",
         "4 7 0\n1 17\n"},
        {"DIM n AS INT64 = 3\nDIM r(n) AS DOUBLE\nDIM big(8) AS DOUBLE\nPROCEDURE Grow\nr = big\n"
         "END PROCEDURE\nbig(2) = 3.5\nGrow\nPRINT r(2)\nr(1) = r(2) * 2\nPRINT r(1)",
         "3.5\n7\n"},
        {"FUNCTION Depth(n AS INT64) AS DOUBLE\nDIM own(2) AS DOUBLE\nDIM bytes(2) AS BYTE\nown(1) = n + "
         "0.5\n"
         "bytes(1) = n\nIF n > 0 THEN\nDepth(n - 1)\nEND IF\nResult = own(1) + bytes(1)\nEND FUNCTION\n"
         "PRINT Depth(3)",
         "6.5\n"},
        {"DIM p(3) AS DOUBLE\nDIM i AS INT64 = 2\nPROCEDURE Bounce(BYREF slot AS DOUBLE)\nslot = -slot\n"
         "p(i) = slot + 100\nEND PROCEDURE\nDIM one AS DOUBLE = 4\nBounce(one)\nPRINT one; \" \"; p(2)",
         "-4 96\n"},
    };
    for (const tPrintCase& c : cases) EXPECT_EQ(Printed(c.Text), c.Printed) << c.Text;
}

// Comparisons with a float side compare exact values: a negative zero
// equals zero, an Int64 beyond the doubles' exact integers is told apart
// from its nearest double, and huge values order as they should, in an
// expression and as a condition.
TEST_F(BasicScriptTest, FloatComparisonsCompareExactValues) {
    const std::string text =
        "DIM z AS DOUBLE = -0.0\nDIM d(3) AS DOUBLE\nDIM q AS INT64 = 9007199254740993\n"
        "DIM top AS INT64 = 9223372036854775807\nDIM s AS SINGLE = 0.1\nd(0) = -0.0\n"
        "d(1) = 9007199254740992\nd(2) = 10 ^ 300\n"
        "PRINT z = 0; z < 0; d(0) >= 0; d(0) <> 0; 0 > d(0)\n"
        "PRINT q > d(1); q = d(1); d(1) < q; q <= d(1)\n"
        "PRINT d(2) > top; top < 9223372036854775808.0; top = 9223372036854775808.0; -d(2) < -top\n"
        "PRINT s = 0.1; s < 0.1; d(1) = 9007199254740992; 3 > 2.5; 1 = 1.0\n"
        "IF d(2) > 10 ^ 299 THEN PRINT \"big\"\n"
        "IF d(0) < 0 OR d(0) > 0 THEN PRINT \"signed zero\" ELSE PRINT \"zero\"\n"
        "IF q > d(1) AND d(1) >= 9007199254740992 THEN PRINT \"exact\"\n"
        "IF s <> 0.1 THEN PRINT \"single\"";
    EXPECT_EQ(Printed(text), "TRUEFALSETRUEFALSEFALSE\nTRUEFALSETRUEFALSE\nTRUETRUEFALSETRUE\n"
                             "FALSEFALSETRUETRUETRUE\nbig\nzero\nexact\nsingle\n");
}

// OR and AND over comparisons, as conditions of IF and DO, run their right
// side only when the left one does not decide.
TEST_F(BasicScriptTest, ConditionsOverOrAndAndRunTheRightSideOnlyWhenNeeded) {
    const std::string text =
        "DIM calls AS INT64\nFUNCTION Side AS INT64\ncalls = calls + 1\nResult = 1\nEND FUNCTION\n"
        "DIM a AS DOUBLE = 0.5\nDIM b AS INT64 = 3\nIF a < 1 OR Side() > 0 THEN PRINT \"or\"\n"
        "IF a > 1 AND Side() > 0 THEN PRINT \"and\"\nIF a > 1 OR b < 4 THEN PRINT \"either\"\n"
        "IF b < 4 AND Side() > 1 THEN PRINT \"both\"\nDO WHILE a < 4 AND b > 0\na = a * 2\nb = b - 1\nLOOP\n"
        "PRINT calls; \" \"; a; \" \"; b";
    EXPECT_EQ(Printed(text), "or\neither\n1 4 0\n");
}

// A chain of joins costs memory linear in its result: 100,000 one-letter
// terms end with the text under a 4 GB address space (a copy per term
// would need some 5 GB).
TEST_F(BasicScriptTest, ALongChainOfJoinsNeedsMemoryLinearInItsResult) {
    WriteFile("StdLib", "PUBLIC USE INTERNAL \"StdLib\"\n");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers reserve more address space than the limit allows.
    constexpr int kTerms = 10000;
    constexpr bool kLimited = false;
#else
    constexpr int kTerms = 100000;
    constexpr bool kLimited = true;
#endif
    std::string chain = "\"a\"";
    for (int i = 1; i < kTerms; ++i) chain += " + \"a\"";
    const std::string texts[] = {
        "DIM s AS STRING\ns = " + chain + "\nPRINT Len(s)",
        "DIM s AS STRING = \"b\"\ns = s + " + chain + "\nPRINT Len(s)",
    };
    const std::string counts[] = {std::to_string(kTerms) + "\n", std::to_string(kTerms + 1) + "\n"};
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (size_t i = 0; i < std::size(texts); ++i) {
        const auto run = [&] {
            if (kLimited) {
                const rlimit limit{4ull << 30, 4ull << 30};
                ::setrlimit(RLIMIT_AS, &limit);
            }
            const tNoxScriptRunResult result = Run(texts[i]);
            std::exit(result.Succeeded && output_.Text == counts[i] ? 0 : 1);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "") << i;
    }
}

// An IF over a comparison of two integer cells takes the branch the
// comparison gives, whatever the cells' widths and signedness and whichever
// operator (some are tested with their sides swapped).
TEST_F(BasicScriptTest, IfOverAnIntegerComparisonTakesTheRightBranch) {
    struct tSide {
        const char* Type; // null: a literal
        int64_t Value;
    };
    const std::pair<tSide, tSide> pairs[] = {
        {{"INT64", -1}, {"DWORD", 4000000000}}, {{"DWORD", 4000000000}, {"INT64", 4000000000}},
        {{"BYTE", 200}, {nullptr, 100}},        {{nullptr, 2}, {"INT64", 2}},
        {{"INTEGER", -5}, {"WORD", 65535}},     {{"WORD", 9}, {"BYTE", 7}},
        {{"INT64", 1}, {nullptr, 2}},           {{"LONG", -300}, {nullptr, -300}},
    };
    const std::pair<const char*, bool (*)(int64_t, int64_t)> operators[] = {
        {"<", [](int64_t a, int64_t b) { return a < b; }},
        {">", [](int64_t a, int64_t b) { return a > b; }},
        {"<=", [](int64_t a, int64_t b) { return a <= b; }},
        {">=", [](int64_t a, int64_t b) { return a >= b; }},
        {"=", [](int64_t a, int64_t b) { return a == b; }},
        {"<>", [](int64_t a, int64_t b) { return a != b; }},
    };
    const auto operand = [](const tSide& side, const char* name) {
        return side.Type != nullptr ? std::string(name) : std::to_string(side.Value);
    };
    for (const auto& [left, right] : pairs) {
        std::string text;
        if (left.Type != nullptr)
            text += "DIM a AS " + std::string(left.Type) + " = " + std::to_string(left.Value) + "\n";
        if (right.Type != nullptr)
            text += "DIM b AS " + std::string(right.Type) + " = " + std::to_string(right.Value) + "\n";
        std::string expected;
        for (const auto& [word, compare] : operators) {
            text += "IF " + operand(left, "a") + " " + word + " " + operand(right, "b") +
                    " THEN\nPRINT 1\nELSE\nPRINT 0\nEND IF\n";
            expected += compare(left.Value, right.Value) ? "1\n" : "0\n";
        }
        EXPECT_EQ(Printed(text), expected) << text;
    }
    // Branches of several statements, a missing ELSE, and a BYREF
    // parameter's cell read at every call.
    EXPECT_EQ(Printed("DIM n AS INT64 = 3\nIF n > 2 THEN\nPRINT 1\nPRINT 2\nELSE\nPRINT 3\nPRINT 4\nEND "
                      "IF\nIF n <= 2 THEN PRINT 5\nn = 2\nIF n > 2 THEN\nPRINT 1\nPRINT 2\nELSE\nPRINT "
                      "3\nPRINT 4\nEND IF"),
              "1\n2\n3\n4\n");
    EXPECT_EQ(Printed("PROCEDURE P(BYREF v AS INT64)\nIF v < 2 THEN\nPRINT \"lt\"\nELSE\nPRINT "
                      "\"ge\"\nEND IF\nv = v + 1\nEND PROCEDURE\nDIM x AS INT64 = 1\nDIM y AS INT64 = "
                      "5\nP(x)\nP(y)\nP(x)\nPRINT x; y"),
              "lt\nge\nge\n36\n");
}

// A property assigned through an object variable takes the value as its
// argument without owning it, however often the statement runs.
TEST_F(BasicScriptTest, APropertySetThroughAnObjectVariableRunsAgain) {
    WriteFile("StdLib", "PUBLIC USE INTERNAL \"StdLib\"\n");
    WriteFile("L.bas", "PUBLIC DIM x AS STRING\nPUBLIC PROPERTY P(v AS STRING)\nx = v\nEND PROPERTY\n");
    EXPECT_EQ(
        Printed("USE OBJECT \"L.bas\" AS c\nDIM o AS OBJECT\no = c\nDIM i AS INTEGER\nFOR i = 1 TO 3\no.P = "
                "\"v\" + Str(i)\nNEXT\nPRINT c.x\no.P = \"b\"\nPRINT o.x"),
        "v3\nb\n");
}

// Files that use or run themselves, directly or through others, end in
// "Can't use outself" with the cycle as its text, at the deepest file.
TEST_F(BasicScriptTest, FilesThatComeRoundAgainEndInAnErrorNamingTheCycle) {
    WriteFile("StdLib", "PUBLIC USE INTERNAL \"StdLib\"\n");
    WriteFile("self.bas", "USE MODULE \"self.bas\"\n");
    WriteFile("a.bas", "USE MODULE \"b.bas\"\n");
    WriteFile("b.bas", "PRINT 1\nUSE MODULE \"a.bas\"\n");
    WriteFile("obj.bas", "USE OBJECT \"obj.bas\" AS o\n");
    WriteFile("run.bas", "DIM x\nx = Exec(\"again.bas\")\n");
    WriteFile("again.bas", "DIM x\nx = Exec(\"run.bas\")\n");
    const struct {
        const char* Text;
        const char* Cycle;
    } cases[] = {
        {"USE MODULE \"self.bas\"", "self.bas -> self.bas"},
        {"USE MODULE \"a.bas\"", "a.bas -> b.bas -> a.bas"},
        {"USE OBJECT \"obj.bas\" AS x", "obj.bas -> obj.bas"},
        {"DIM x\nx = Exec(\"run.bas\")", "run.bas -> again.bas -> run.bas"},
    };
    for (const auto& c : cases) {
        const tNoxScriptRunResult result = Run(c.Text);
        ASSERT_FALSE(result.Succeeded) << c.Text;
        const ENoxScriptError* deepest = result.Error.get();
        while (deepest->InnerError() != nullptr) deepest = deepest->InnerError();
        EXPECT_EQ(deepest->Code, secCantUseOurself) << c.Text;
        EXPECT_EQ(deepest->UserText, c.Cycle) << c.Text;
    }
}

// Only regular files are read as scripts: a device or a pipe would be read
// forever or wait for a writer, and a folder has no text; nor is a file
// longer than any script could be. Asking about a pipe does not wait either.
TEST_F(BasicScriptTest, SpecialFilesAreNoScripts) {
    WriteFile("StdLib", "PUBLIC USE INTERNAL \"StdLib\"\n");
    ASSERT_EQ(::mkfifo(PathOf("pipe").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", PathOf("zero").c_str()), 0);
    fs::create_directory(PathOf("folder.bas"));
    WriteFile("long", "");
    fs::resize_file(PathOf("long"), kWholeFileLimit + 1);
    for (const std::string name : {"zero", "pipe", "folder.bas", "long"}) {
        const tNoxScriptRunResult use = Run("USE MODULE \"" + name + "\"");
        ASSERT_FALSE(use.Succeeded) << name;
        EXPECT_EQ(use.Error->Code, secFileReadError) << name;
        const tNoxScriptRunResult exec = Run("DIM x\nx = Exec(\"" + name + "\")");
        ASSERT_FALSE(exec.Succeeded) << name;
        EXPECT_EQ(exec.Error->Code, secFileReadError) << name;
        EXPECT_EQ(exec.Error->Line, 1) << name;
        const tNoxScriptRunResult file = RunBasicScriptFile(PathOf(name), &output_);
        ASSERT_FALSE(file.Succeeded) << name;
        EXPECT_EQ(file.Error->Code, secFileReadError) << name;
    }
    EXPECT_EQ(Printed("PRINT FileExists(\"pipe\")\nPRINT FileSize(\"pipe\")"), "TRUE\n0\n");
    // A folder is still no file to the file functions.
    EXPECT_EQ(Printed("PRINT FileExists(\"folder.bas\")"), "FALSE\n");
}

// Values past the cap are refused before anything is allocated.
TEST_F(BasicScriptTest, ValuesPastTheCapRaiseIncorrectValue) {
    WriteFile("StdLib", "PUBLIC USE INTERNAL \"StdLib\"\n");
    const struct {
        const char* Text;
        int32_t Line;
    } cases[] = {
        {"DIM A(2000000000) AS INT64", 0},
        {"DIM n AS INTEGER = 2000000000\nDIM A(n) AS INT64", 1},
        {"DIM s AS STRING\ns = String(2000000000, \"abcdefgh\")", 1},
        {"DIM s AS STRING\ns = String(200000000, \"abcdefgh\")", 1},
        {"DIM s AS STRING\ns = Space(2000000000)", 1},
    };
    for (const auto& c : cases) {
        const tNoxScriptRunResult result = Run(c.Text);
        ASSERT_FALSE(result.Succeeded) << c.Text;
        EXPECT_EQ(result.Error->Code, secIncorrectValue) << c.Text;
        EXPECT_EQ(result.Error->Line, c.Line) << c.Text;
    }
}

// Memory that runs out below the cap fails the statement that asked for it,
// never the host: run in a child process with little address space.
TEST_F(BasicScriptTest, MemoryRunningOutRaisesIncorrectValue) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#else
    WriteFile("StdLib", "PUBLIC USE INTERNAL \"StdLib\"\n");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* Text;
        int32_t Line;
    } cases[] = {
        {"DIM s AS STRING = \"abcdefgh\"\nDO\ns = s + s\nLOOP", 2},
        // The statement alone in a branch of an IF, in a routine.
        {"PROCEDURE Grow(n AS INTEGER)\nDIM s AS STRING = \"abcdefgh\"\nDO\nIF n > 0 THEN\ns = s + s\nEND "
         "IF\nLOOP\nEND PROCEDURE\nGrow(1)",
         4},
        {"DIM n AS INTEGER = 30000000\nDIM A(n) AS INT64\nDIM B(n) AS INT64\nDIM C(n) AS INT64\nA(0) = "
         "1\nB(0) = "
         "1\nC(0) = 1",
         -2},
        // A recursive call keeps the outer call's string aside: running out
        // there, or in the inner call, puts every level's values back.
        {"FUNCTION Deep(n AS INTEGER) AS INTEGER\nDIM s AS STRING\ns = Space(50000000)\nResult = Deep(n + "
         "1)\nEND FUNCTION\nPRINT Deep(0)",
         -2},
    };
    for (const auto& c : cases) {
        const auto runWithLittleMemory = [&] {
            const rlimit limit{1u << 29, 1u << 29};
            ::setrlimit(RLIMIT_AS, &limit);
            const tNoxScriptRunResult result = Run(c.Text);
            const bool lineFits = c.Line >= 0 ? result.Error->Line == c.Line : result.Error->Line >= 1;
            std::exit(!result.Succeeded && result.Error->Code == secIncorrectValue && lineFits ? 0 : 1);
        };
        EXPECT_EXIT(runWithLittleMemory(), ::testing::ExitedWithCode(0), "") << c.Text;
    }
#endif
}

// A CASE value list as long as a generated table: the list is neither run,
// checked nor freed by nesting once per entry, and entries on both sides of
// the runs it is cut into are found, in order.
TEST_F(BasicScriptTest, AVeryLongCaseListFindsEveryEntry) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int64_t kEntries = 30000;
#else
    constexpr int64_t kEntries = 400000;
#endif
    std::string script = "FUNCTION Where(x AS INT64) AS STRING\nSELECT CASE x\nCASE 2";
    for (int64_t entry = 2; entry <= kEntries; ++entry) script += ", " + std::to_string(entry * 2);
    script += "\nResult = \"in \"\nCASE ELSE\nResult = \"out \"\nEND SELECT\nEND FUNCTION\n";
    const struct {
        int64_t X;
        const char* Printed;
    } cases[] = {
        {2, "in "},  {512, "in "},  {514, "in "}, {kEntries * 2, "in "},      {kEntries, "in "},
        {1, "out "}, {513, "out "}, {0, "out "},  {kEntries * 2 + 2, "out "},
    };
    for (const auto& c : cases) script += "PRINT Where(" + std::to_string(c.X) + ")\n";
    std::string expected;
    for (const auto& c : cases) expected += std::string(c.Printed) + "\n";
    const tNoxScriptRunResult result = Run(script);
    EXPECT_TRUE(result.Succeeded) << result.ErrorText;
    EXPECT_EQ(output_.Text, expected);
}

TEST_F(BasicScriptTest, RunningAFileFindsItIgnoringLetterCase) {
    WriteFile("Prog.BAS", "PRINT 3");
    const tNoxScriptRunResult result = RunBasicScriptFile(PathOf("prog.bas"), &output_);
    EXPECT_TRUE(result.Succeeded) << result.ErrorText;
    EXPECT_EQ(output_.Text, "3\n");
}

} // namespace
} // namespace velmoran
