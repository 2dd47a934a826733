// The dialect's module table as scripts meet it through USE INTERNAL.
#include "support/ScriptModuleRun.h"

#include "script/basic/NoxScriptBasicScript.h"
#include "script/core/NoxScriptState.h"

#include <gtest/gtest.h>

using namespace velmoran;
using velmoran::test::RunForText;

namespace {

TEST(ScriptModules, NamesAreTrimmedAndCaseBlind) {
    RegisterScriptObjectModules();
    RegisterScriptObjectModules(); // a second start-up changes nothing
    struct tCase {
        const char* Name;
        bool Known;
    };
    // Spaces around a name are dropped, but one inside it counts, so "BIT MAP" is unknown. A name
    // must match in full: "BITMAPS" does not pass for "BITMAP".
    const tCase cases[] = {
        {" bitmap ", true},    {"BITMAPS", false}, {"MemoryStream", true}, {"FILESTREAM", true},
        {"QUEUESTREAM", true}, {"reflist", true},  {"PIXELDECODER", true}, {"STDLIB", true},
        {"PARAMLIST", false},  {"", false},        {"BIT MAP", false},
    };
    for (const tCase& test : cases) {
        // Each name gets its own script and state, so an earlier import cannot influence the
        // answer.
        tNoxBasicScript script;
        tNoxBasicScriptState state;
        EXPECT_EQ(script.LoadInternalModule(state, test.Name), test.Known) << "[" << test.Name << "]";
    }
}

TEST(ScriptModules, EachImportIsANewObject) {
    // Both names lead to the same module, yet A grows to 4 bytes and B to 1, so they share no
    // data. A.Byte(0) is 120, the low byte 0x78 of the value stored.
    EXPECT_EQ(RunForText("USE INTERNAL \"MEMORYSTREAM\" AS A\n"
                         "USE INTERNAL \" memorystream \" AS B\n"
                         "A.Dword(0) = 0x12345678\n"
                         "B.Byte(0) = 1\n"
                         "PRINT A.Size; \" \"; B.Size; \" \"; A.Byte(0); \" \"; B.Byte(0)\n"),
              "4 1 120 1\n");
    EXPECT_EQ(RunForText("USE INTERNAL \"BITMAPS\" AS B\n"), "error 23");
}

TEST(ScriptModules, EveryObjectModuleAnswersItsMembers) {
    // Fresh objects hold nothing, so the five members print as five zeros run together. The file
    // stream too answers size 0, not an error, with no file opened.
    EXPECT_EQ(RunForText("USE INTERNAL \"FILESTREAM\" AS F\n"
                         "USE INTERNAL \"QUEUESTREAM\" AS Q\n"
                         "USE INTERNAL \"REFLIST\" AS R\n"
                         "USE INTERNAL \"PIXELDECODER\" AS D\n"
                         "USE INTERNAL \"BITMAP\" AS B\n"
                         "PRINT F.Size; Q.Size; R.Count; D.PixelCount; B.Width\n"),
              "00000\n");
}

} // namespace
