// The reference list as scripts use it: named references with a cursor,
// values read and set through them, and what it refuses to refer to.
#include "emu/objects/ScriptParamsList.h"

#include "script/core/NoxScriptInternalModules.h"
#include "support/ScriptModuleRun.h"

#include <gtest/gtest.h>

using namespace velmoran;
using velmoran::test::RunForText;

namespace {

const char* kList = "USE INTERNAL \"REFLIST\" AS R\n"
                    "DIM A AS INTEGER\nDIM S AS STRING\nDIM F AS BOOLEAN\n"
                    "R.Add(A, \" Alpha \")\nR.Add(S, \"Text\")\nR.Add(F)\n";

struct tCase {
    const char* Body;
    const char* Printed;
};

TEST(ScriptRefList, NamesCursorAndValues) {
    const tCase cases[] = {
        {"PRINT R.Count; R.Index; R.Add(A, \"ALPHA\"); R.Index; R.Count\n", "32-1-13\n"},
        {"PRINT R.IndexOfName(\"text\"); R.IndexOfName(\"alpha \"); R.IndexOfName(\"Beta\"); R.Index\n",
         "10-12\n"},
        {"PRINT R.Add(A); R.Count; \"[\"; R.Name; \"]\"; R.Name(0)\n", "34[]Alpha\n"},
        {"R.Value(0) = 5\nR.Value(1) = \"hi\"\nPRINT A; S; R.Value(0); R.Value(1)\n", "5hi5hi\n"},
        {"PRINT R.MoveToName(\"TEXT\"); R.Index\nR.Value = \"there\"\nPRINT S; R.Name\n", "11\nthereText\n"},
        {"A = 9\nR.Index = 0\nPRINT R.Value + 1\n", "10\n"},
        {"R.Value(0) = \"no\"\n", "error 16"},
        {"PRINT R.Value(3)\n", "error 12"},
        {"PRINT R.Name(-1)\n", "error 12"},
        {"R.Index = 3\n", "error 12"},
        {"PRINT R.MoveToName(\"none\"); R.Index\nPRINT R.Value\n", "-1-1\nerror 12"},
        // Removing the entry under the cursor leaves the cursor on one.
        {"PRINT R.Remove(2); R.Index; R.Count; R.Remove(2); R.Remove(-1)\n", "TRUE12FALSEFALSE\n"},
        {"R.Index = 0\nPRINT R.Remove(0); R.Index; R.Name\n", "TRUE0Text\n"},
        {"R.RemoveAll\nPRINT R.Count; R.Index; R.IndexOfName(\"Alpha\")\n", "0-1-1\n"},
        // Only variables that live as long as their script are taken.
        {"PRINT R.Add(5)\n", "error 12"},
        {"CONST K = 3\nPRINT R.Add(K)\n", "error 12"},
        {"DIM Arr(3) AS INTEGER\nPRINT R.Add(Arr)\n", "error 12"},
        {"IF TRUE THEN\nDIM L AS INTEGER\nPRINT R.Add(L)\nEND IF\n", "error 12"},
    };
    for (const tCase& test : cases)
        EXPECT_EQ(RunForText(std::string(kList) + test.Body), test.Printed) << test.Body;
}

TEST(ScriptRefList, TwoListsAreIndependent) {
    EXPECT_EQ(RunForText("USE INTERNAL \"REFLIST\" AS R\nUSE INTERNAL \"REFLIST\" AS Q\nDIM A AS INTEGER\n"
                         "R.Add(A, \"A\")\nPRINT R.Count; Q.Count; Q.Add(A, \"A\"); Q.Index\n"),
              "1000\n");
}

// The emulator's module table offers the parameter list; here the test
// registers it the same way.
TEST(ScriptRefList, ParameterListFlags) {
    NoxBasicRegisterInternalModule("PARAMLIST", [](tNoxScriptState& state) {
        return InstallScriptObject(state, std::make_unique<tParamsList>()) != nullptr;
    });
    EXPECT_EQ(RunForText("USE INTERNAL \"PARAMLIST\" AS P\nDIM A AS INTEGER\nDIM B AS INTEGER\n"
                         "P.Add(A, \"A\")\nP.Add(B, \"B\")\n"
                         "PRINT P.Required; P.Configured; P.Required(0); P.Configured(0)\n"
                         "P.Configured = TRUE\nP.Required(0) = FALSE\nP.Value(0) = 4\n"
                         "PRINT P.Configured(1); P.Required(0); P.Required(-1); A\n"
                         "PRINT P.Required(2)\n"),
              "TRUEFALSETRUEFALSE\nTRUEFALSETRUE4\nerror 12");
}

} // namespace
