// The stream modules as BASIC scripts meet them through USE INTERNAL.
#include "emu/ScriptStream.h"

#include "script/NoxScriptBasicScript.h"
#include "script/NoxScriptError.h"
#include "script/NoxScriptModules.h"
#include "script/NoxScriptRun.h"

#include <gtest/gtest.h>

using namespace velmoran;

namespace {

// A top-level script that also answers the stream modules, as the
// emulator's scripts do.
class tStreamScript : public tNoxBasicScript {
public:
    NOX_SCRIPT_ITEM_CLASS(tStreamScript)
    bool LoadInternalModule(tNoxScriptState& state, std::string_view name) override {
        return tNoxBasicScript::LoadInternalModule(state, name) || LoadStreamModule(state, name);
    }
};

// What the script printed, or its error text.
std::string RunScript(const std::string& text) {
    FreeModules();
    tNoxScriptStringOutput output;
    std::string outcome;
    {
        auto script = std::make_unique<tStreamScript>();
        script->SetFileName("test.bas");
        auto state = std::make_unique<tNoxBasicScriptState>();
        state->Directory = script->Folder;
        state->ModuleName = "test.bas";
        state->SetOutputs(&output, nullptr, false);
        try {
            script->CompileText(*state, text);
            script->Run(*state);
            output.Flush();
            outcome = output.Text;
        } catch (const ENoxScriptError& error) {
            outcome = NoxScriptErrorText(error);
        }
        script.reset();
    }
    FreeModules();
    return outcome;
}

TEST(ScriptStreamBasic, AMemoryStreamThroughUseInternal) {
    EXPECT_EQ(RunScript("USE INTERNAL \"MEMORYSTREAM\" AS M\n"
                        "M.Dword(0) = 305419896\n"
                        "M.Byte(4) = 1\n"
                        "PRINT M.Size; \" \"; M.Byte(0)\n"),
              "5 120\n");
    EXPECT_EQ(RunScript("USE INTERNAL \"MEMORYSTREAM\" AS M\n"
                        "M.Byte(0) = 1\n"
                        "M.Byte(2) = 1\n"),
              "Error in line 3 of script \"test.bas\"\r\n(Incorrect index)");
}

TEST(ScriptStreamBasic, CopyAndFileStreamMembers) {
    EXPECT_EQ(RunScript("USE INTERNAL \"MEMORYSTREAM\" AS M\n"
                        "USE INTERNAL \"MEMORYSTREAM\" AS N\n"
                        "M.Dword(0) = 305419896\n"
                        "PRINT N.Copy(M.Object, 3, 1); \" \"; N.Size; \" \"; N.Byte(0)\n"),
              "3 3 86\n");
    EXPECT_EQ(RunScript("USE INTERNAL \"FILESTREAM\" AS F\n"
                        "PRINT \"[\"; F.FileName; \"]\"; F.Size\n"),
              "[]0\n");
    EXPECT_EQ(RunScript("USE INTERNAL \"FILESTREAM\" AS F\n"
                        "F.Open(\"missing.img\")\n"),
              "Error in line 2 of script \"test.bas\"\r\n(File \"missing.img\" not found)");
}

TEST(ScriptStreamBasic, BytesRefusesANumber) {
    EXPECT_EQ(RunScript("USE INTERNAL \"MEMORYSTREAM\" AS M\n"
                        "M.Bytes = 300\n"),
              "Error in line 2 of script \"test.bas\"\r\n(Incompatible types)");
}

} // namespace
