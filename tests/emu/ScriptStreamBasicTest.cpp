// The stream modules as BASIC scripts meet them through USE INTERNAL.
#include "emu/ScriptStream.h"

#include "support/ScriptModuleRun.h"

#include <gtest/gtest.h>

using namespace velmoran;

namespace {

// What the script printed, or its error text; the stream modules answer
// USE INTERNAL as the emulator's scripts meet them.
std::string RunScript(const std::string& text) {
    return test::RunWithModules(
        text, [](tNoxScriptState& state, const std::string& key) { return LoadStreamModule(state, key); });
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
              test::ScriptErrorAt(3, "Incorrect index"));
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
              test::ScriptErrorAt(2, "File \"missing.img\" not found"));
}

TEST(ScriptStreamBasic, BytesRefusesANumber) {
    EXPECT_EQ(RunScript("USE INTERNAL \"MEMORYSTREAM\" AS M\n"
                        "M.Bytes = 300\n"),
              test::ScriptErrorAt(2, "Incompatible types"));
}

} // namespace
