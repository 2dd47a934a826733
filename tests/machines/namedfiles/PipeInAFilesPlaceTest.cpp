// A named pipe where a machine's scripts expect a file (a ROM, a program, a
// library), as a user may leave one: the machine's start gets the scripts'
// usual answer for a file it cannot open, at once, and never waits for a
// program to write into the pipe. Run through the headless driver, which
// the test ends should it wait after all.
#include "support/HeadlessDriver.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace velmoran {
namespace {

using namespace std::chrono_literals;

TEST(PipeInAFilesPlace, TheScriptGetsItsUsualFileErrorAtOnce) {
    test::TempFolder root;
    root.Write("Configs/pipes/config", "' Nothing to choose.\n");
    const std::string pipe = root.File("Configs/pipes/demo.bin");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        const char* how;
        std::string init;   // the machine's Init after its CPU
        std::string output; // what the run prints, from its first line
        int status;
    } cases[] = {
        // A file stream opens no pipe: Open and OpenPath answer FALSE.
        {"FILESTREAM",
         "USE INTERNAL \"FILESTREAM\" AS ProgramFile\nPRINT ProgramFile.Open(\"demo.bin\")\n"
         "PRINT ProgramFile.OpenPath(\"" +
             pipe + "\")\nPRINT ProgramFile.Size\n",
         "FALSE\nFALSE\n0\n", 0},
        {"ArrayFile", "PRINT UBound(ArrayFile(\"demo.bin\"))\n", "(File read error)", 1},
        {"LIB", "FUNCTION Twice(x AS LONG) AS LONG LIB \"demo.bin\"\n", "(File \"demo.bin\" not found)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        root.Write("Configs/pipes/Init", "USE INTERNAL \"CPU_I8080\"\n" + c.init);
        const test::DriverOutcome run =
            test::RunHeadless({"--root", root.path().string(), "--machine", "pipes"}, {.deadline = 30s});
        ASSERT_TRUE(run.ended) << "the machine waited for the pipe: " << run.output;
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
    }
}

} // namespace
} // namespace velmoran
