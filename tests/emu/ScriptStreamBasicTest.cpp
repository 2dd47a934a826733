// The stream modules as BASIC scripts meet them through USE INTERNAL.
#include "emu/ScriptStream.h"

#include "support/ScriptModuleRun.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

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

// "Text" reads bytes as characters, up to a stop character when given.
TEST(ScriptStreamBasic, TextReadsUpToTheStopCharacter) {
    const std::string prologue = "USE INTERNAL \"MEMORYSTREAM\" AS M\n"
                                 "M.Byte(0) = 72 : M.Byte(1) = 105 : M.Byte(2) = 36 : M.Byte(3) = 33 : "
                                 "M.Byte(4) = 33\n";
    const std::pair<const char*, std::string> cases[] = {
        {"PRINT M.Text(0, 5, \"$\"); \" \"; M.Pos\n", "Hi 3\n"},
        {"PRINT M.Text(3, 100, \"$\"); \" \"; M.Pos\n", "!! 5\n"},
        {"PRINT M.Text(0, 2)\n", "Hi\n"},
        {"PRINT \"[\"; M.Text(5, 2); \"]\"\n", "[]\n"},
        {"PRINT M.Text(0, 5, \"ab\")\n", test::ScriptErrorAt(3, "Incorrect parameter")},
        {"PRINT M.Text(-1, 5)\n", test::ScriptErrorAt(3, "Incorrect parameter")},
    };
    for (const auto& [body, outcome] : cases) EXPECT_EQ(RunScript(prologue + body), outcome) << body;
}

// Read stores into its first argument: only a variable written as such
// takes the bytes. A constant, a literal, an expression's value and a
// variant are refused before a byte moves.
TEST(ScriptStreamBasic, ReadRefusesWhatIsNotAVariable) {
    const std::string prologue = "USE INTERNAL \"MEMORYSTREAM\" AS M\n"
                                 "M.Byte(0) = 66\n"
                                 "CONST C AS BYTE = 3\n"
                                 "DIM X AS BYTE = 3\n"
                                 "DIM V AS VARIANT\n"
                                 "V = 5\n";
    for (const char* call : {"M.Read(C, 0)", "M.Read(X + 1, 0)", "M.Read(V, 0)", "M.Read(7, 0)"})
        EXPECT_EQ(RunScript(prologue + "PRINT " + call + "\n"), test::ScriptErrorAt(7, "Incorrect parameter"))
            << call;
    EXPECT_EQ(RunScript(prologue + "PRINT M.Read(X, 0); \" \"; X; \" \"; C; \" \"; M.Pos\n"), "1 66 3 1\n");
}

} // namespace
