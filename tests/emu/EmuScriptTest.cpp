// Machine scripts and the runners as the program meets them: commands and
// files that print or fail, errors in the system's own wording on the
// console or in a box, machines built from their Init and Console scripts,
// and runs on a script thread.
#include "support/EmuScriptTestKit.h"

#include "script/core/NoxScriptError.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

using namespace velmoran;
using namespace velmoran::test;

namespace {

using tEmuScriptTest = tEmuScriptFixture;

// The trailing slash matters: folder and file names are appended directly, as in kConfigs +
// "broken/Init".
const std::string kConfigs = VELMORAN_SOURCE_DIR "/tests/emu/machines/Configs/";

TEST_F(tEmuScriptTest, CommandsPrintToTheConsole) {
    // The blanks around the command belong to the case: it must compile and print 42 with them in
    // place.
    EXPECT_TRUE(RunCommand("  PRINT 6 * 7  ", true, false));
    // EmuLib's names are visible in every command.
    EXPECT_TRUE(RunConsoleCommand("PRINT KB", true, false));
    EXPECT_EQ(Host.Console(), "42\n1024\n");
    EXPECT_TRUE(Host.Messages().empty());
}

// Each command goes through both RunCommand and RunConsoleCommand, which must fail with the same
// text. The cases pair a compile error (DIM DIM), a run-time error (1 / 0) and a deliberate stop,
// and the wording for a command carries no line number.
TEST_F(tEmuScriptTest, CommandErrorsAreShownInTheirWording) {
    struct tCase {
        const char* Command;
        bool ToConsole;
        const char* Shown; // empty: nothing at all
    };
    const tCase cases[] = {
        {"DIM DIM AS BYTE", true, "Error in command (Incorrect name)"},
        {"DIM DIM AS BYTE", false, "Error in command (Incorrect name)"},
        {"PRINT 1 / 0", true, "Error in command (Division by zero)"},
        // A silent stop shows nothing.
        {"ErrorMsg(\"bye\")", true, ""},
        {"ErrorMsg(\"bye\")", false, ""},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.Command);
        // A fresh host per case keeps the text of earlier cases out of the exact comparisons
        // below.
        tRecordingHost host;
        SetEmuHost(&host);
        EXPECT_FALSE(RunCommand(c.Command, c.ToConsole, false));
        EXPECT_FALSE(RunConsoleCommand(c.Command, c.ToConsole, false));
        const std::string shown = c.Shown;
        if (shown.empty()) {
            EXPECT_EQ(host.Console(), "");
            EXPECT_TRUE(host.Messages().empty());
        } else if (c.ToConsole) {
            // One copy of the text comes from each of the two runners. On the console each copy
            // ends with a newline, while a box receives the bare text.
            EXPECT_EQ(host.Console(), shown + "\n" + shown + "\n");
            EXPECT_TRUE(host.Messages().empty());
        } else {
            EXPECT_EQ(host.Console(), "");
            EXPECT_EQ(host.Messages(), std::vector<std::string>({shown, shown}));
        }
        // The case's host dies at the end of this iteration, so the global host has to point back
        // at the fixture's before then.
        SetEmuHost(&Host);
    }
}

// With the last argument true, RunCommand throws the compile error to the caller and shows
// nothing. A correct command then returns true without printing, so success here means only that
// it compiled.
TEST_F(tEmuScriptTest, CheckedCommandsRaiseInsteadOfShowing) {
    try {
        RunCommand("DIM DIM AS BYTE", true, true);
        FAIL() << "no error raised";
    } catch (const ENoxScriptSyntaxError& error) {
        EXPECT_EQ(error.Code, secIncorrectName);
    }
    EXPECT_TRUE(RunCommand("PRINT 1", true, true));
    EXPECT_EQ(Host.Console(), ""); // checked, not run
    EXPECT_TRUE(Host.Messages().empty());
}

TEST_F(tEmuScriptTest, AnErrorInInitNamesTheInitFileWithItsPosition) {
    BuildingMachine("broken");
    // The command itself is correct. It fails because compiling it pulls in the machine's Init
    // script, whose error is the one shown.
    EXPECT_FALSE(RunCommand("exit", false, false));
    // The box wording gives line and position and puts \r\n before the reason. The console form of
    // the same error, expected in ShowScriptErrorShowsTheDeepestError, has no position and a plain
    // \n.
    EXPECT_EQ(Host.Messages(), std::vector<std::string>({"Error in line 3 pos 5 of script \"" + kConfigs +
                                                         "broken/Init\"\r\n(Name already used)"}));
    EXPECT_EQ(Host.Console(), "");
}

TEST_F(tEmuScriptTest, AMachineIsBuiltByCompilingTheCommandExit) {
    // Chosen from the menu: its config script runs before anything is built.
    BuildingMachine("fixture");
    // The flag is off while the config script runs, so nothing is built yet, and goes back on
    // before "exit", whose compilation then builds the machine and sets CurrentCPU.
    testMachineRunning = false;
    ASSERT_TRUE(RunScriptFile(EmuFolders.CurrentConfig + "config", true, false));
    testMachineRunning = true;
    ASSERT_TRUE(RunCommand("exit", false, false));
    ASSERT_NE(CurrentCPU, nullptr);
    EXPECT_EQ(CurrentCPU->Name.view(), "i8080");
    ASSERT_TRUE(RunConsoleCommand("exit", false, false));
    // Init ran once, while the first command compiled; Console runs once too.
    ASSERT_TRUE(RunConsoleCommand("PRINT Answer", true, false));
    ASSERT_TRUE(RunConsoleCommand("PRINT Banner", true, false));
    // The machine's folder is searched for files.
    ASSERT_TRUE(RunConsoleCommand("PRINT FileExists(\"Init\")", true, false));
    // The second "fixture console" is the value of Banner, printed by the command. One more such
    // line, or a second "fixture built", would mean that a machine script had run again for a
    // later command.
    EXPECT_EQ(Host.Console(), "fixture chosen\nfixture built\nfixture console\n42\nfixture console\nTRUE\n");
    EXPECT_TRUE(Host.Messages().empty());
}

// With testMachineRunning off, "exit" still succeeds but creates no CPU. Answer, which the
// previous test could print, is then an unknown name, and the command fails as an error in
// expression.
TEST_F(tEmuScriptTest, NothingOfTheMachineIsCompiledWhileItIsNotBeingBuilt) {
    BuildingMachine("fixture");
    testMachineRunning = false;
    EXPECT_TRUE(RunConsoleCommand("exit", true, false));
    EXPECT_EQ(CurrentCPU, nullptr);
    EXPECT_FALSE(RunConsoleCommand("PRINT Answer", true, false));
    EXPECT_EQ(Host.Console(), "Error in command (Error in expression)\n");
}

// RunScriptFile takes its flags in another order than RunCommand: the second argument says whether
// errors are shown, the third whether they go to the console or to a box.
TEST_F(tEmuScriptTest, ScriptFilesReportErrorsInTheFirstWording) {
    const std::string good = WriteScript("good", "PRINT \"file ran\"\n");
    const std::string bad = WriteScript("bad", "PRINT 1\n\nDIM DIM AS BYTE\n");
    EXPECT_TRUE(RunScriptFile(good, true, true));
    EXPECT_FALSE(RunScriptFile(bad, true, true));
    // Without ShowErrors nothing is shown.
    EXPECT_FALSE(RunScriptFile(bad, false, true));
    // The bad file ran twice but appears once, because the second run had its errors switched off.
    EXPECT_EQ(Host.Console(), "file ran\nError in line 3 of script \"" + bad + "\"\n(Incorrect name)\n");
}

// Memory that runs out while a file compiles, before any statement runs,
// is the script's Incorrect value, not a failure to load it: run in a child
// process with little address space.
TEST_F(tEmuScriptTest, MemoryRunningOutWhileAFileCompilesIsIncorrectValue) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#else
    std::string text = "DIM x AS INTEGER\n";
    // Each line is 6 bytes, so the text is about 24 MB. That fits well within the 512 MiB limit
    // set below, which leaves the compiled form of four million statements to exhaust it.
    for (int32_t line = 0; line < 4000000; ++line) text += "x = 1\n";
    const std::string big = WriteScript("big", text);
    text.clear();
    // clear() keeps the capacity, so the buffer is given back explicitly and doesn't count against
    // the limit.
    text.shrink_to_fit();
    // In this style the child starts the test program afresh and runs this test again up to
    // EXPECT_EXIT, instead of continuing from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto runWithLittleMemory = [&] {
        // 1u << 29 is 512 MiB, for both the soft and the hard limit. It is set inside the lambda,
        // so only the child process is restricted.
        const rlimit limit{1u << 29, 1u << 29};
        ::setrlimit(RLIMIT_AS, &limit);
        const bool ran = RunScriptFile(big, true, true);
        const std::string expected = "Error in line 0 of script \"" + big + "\"\n(Incorrect value)\n";
        // The child's console text is copied to stderr, where the death test can show it if the
        // exit code is wrong.
        std::fputs(Host.Console().c_str(), stderr);
        // The verdict leaves the child only as its exit code: 0 needs both a failed run and the
        // exact text. The empty pattern below accepts any stderr output.
        std::exit(!ran && Host.Console() == expected ? 0 : 1);
    };
    EXPECT_EXIT(runWithLittleMemory(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST_F(tEmuScriptTest, AnUnreadableFileIsReportedByTheRunner) {
    const std::string missing = kConfigs + "no-such-script";
    int doneCalls = 0;
    // A non-null marker that is never dereferenced. It lets the test tell a callback that passed
    // nullptr from one that left the variable alone.
    tNoxScriptThread* doneWith = reinterpret_cast<tNoxScriptThread*>(1);
    EXPECT_FALSE(RunScriptFile(missing, true, false, [&](tNoxScriptThread* thread) {
        ++doneCalls;
        doneWith = thread;
    }));
    EXPECT_EQ(doneCalls, 1);
    EXPECT_EQ(doneWith, nullptr);
    EXPECT_EQ(Host.Messages(), std::vector<std::string>({"Error when script \"" + missing + "\" loading!"}));
    // A folder is no script either.
    EXPECT_FALSE(RunScriptFile(kConfigs, true, true));
    EXPECT_EQ(Host.Console(), "Error when script \"" + kConfigs + "\" loading!\n");
}

// A true return from RunConsoleCommand means only that the thread was started. The outcome arrives
// later through the dispatcher, and any error text must already be on the console when OnDone
// runs.
TEST_F(tEmuScriptTest, ThreadedRunsReportTheirEndOnTheMainThread) {
    struct tCase {
        std::string Command;
        std::string ConsoleAtDone; // what the console held when OnDone ran
        bool Succeeded;
    };
    // A threaded command reports a run-time error with a line and an empty script name, not as
    // "Error in command". ErrorMsg counts as a successful run and shows nothing.
    const std::vector<tCase> cases = {
        {"PRINT 6 * 7", "42\n", true},
        {"PRINT 1 / 0", "Error in line 1 of script \"\"\n(Division by zero)\n", false},
        {"ErrorMsg(\"bye\")", "", true},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.Command);
        tRecordingHost host;
        SetEmuHost(&host);
        bool done = false;
        std::string consoleAtDone;
        bool succeeded = false;
        ASSERT_TRUE(RunConsoleCommand(c.Command, true, false, [&](tNoxScriptThread* thread) {
            ASSERT_NE(thread, nullptr);
            consoleAtDone = host.Console();
            succeeded = thread->Succeeded;
            done = true;
        }));
        // The callback runs while the dispatcher is pumped here. It writes to this iteration's
        // locals, so the loop must not move on before done is set.
        ASSERT_TRUE(Dispatcher.PumpUntil([&] { return done; }));
        EXPECT_EQ(consoleAtDone, c.ConsoleAtDone);
        EXPECT_EQ(succeeded, c.Succeeded);
        SetEmuHost(&Host);
    }
}

TEST_F(tEmuScriptTest, ThreadedFileRunsNameTheirFile) {
    const std::string bad = WriteScript("bad", "PRINT \"started\"\nPRINT 1 / 0\n");
    bool done = false;
    // The file compiles, so the call returns true even though the run will fail at its second
    // line. That failure shows only in thread->Succeeded and on the console.
    ASSERT_TRUE(RunScriptFile(bad, true, true, [&](tNoxScriptThread* thread) {
        EXPECT_FALSE(thread->Succeeded);
        done = true;
    }));
    ASSERT_TRUE(Dispatcher.PumpUntil([&] { return done; }));
    EXPECT_EQ(Host.Console(), "started\nError in line 2 of script \"" + bad + "\"\n(Division by zero)\n");
}

TEST_F(tEmuScriptTest, CompileErrorsOfThreadedRunsAreShownBeforeOnDone) {
    // The starting text differs from an empty console, so a callback that never ran can't pass for
    // one that ran too early.
    std::string consoleAtDone = "not called";
    // No thread exists after a compile error, so OnDone gets nullptr. It is called before
    // RunConsoleCommand returns, and nothing has to be pumped.
    EXPECT_FALSE(RunConsoleCommand("DIM DIM AS BYTE", true, false, [&](tNoxScriptThread* thread) {
        EXPECT_EQ(thread, nullptr);
        consoleAtDone = Host.Console();
    }));
    EXPECT_EQ(consoleAtDone, "Error in command (Incorrect name)\n");
}

TEST_F(tEmuScriptTest, AThreadThatCannotStartEndsTheCommand) {
    // Without a main dispatcher the script thread can't start. The caller must still get its one
    // OnDone call, along with a false result and a general message.
    SetNoxScriptMainDispatcher(nullptr);
    int doneCalls = 0;
    EXPECT_FALSE(RunConsoleCommand("PRINT 1", true, false, [&](tNoxScriptThread*) { ++doneCalls; }));
    EXPECT_EQ(doneCalls, 1);
    EXPECT_EQ(Host.Console(), "Error while command execution!\n");
}

TEST_F(tEmuScriptTest, ShowScriptErrorShowsTheDeepestError) {
    BuildingMachine("broken");
    try {
        RunCommand("exit", false, true);
        FAIL() << "no error raised";
    } catch (const ENoxScriptError& error) {
        // The caught error is only the outer one, which says that another script failed.
        // ShowScriptError must reach the error inside it, from the Init file, to print the line
        // and reason expected below.
        EXPECT_EQ(error.Code, secExternalError);
        ShowScriptError(error, true);
        // A silent stop passed to the same function must add nothing to the console.
        ShowScriptError(ENoxScriptError(secSilentStop), true);
    }
    EXPECT_EQ(Host.Console(),
              "Error in line 3 of script \"" + kConfigs + "broken/Init\"\n(Name already used)\n");
}

TEST_F(tEmuScriptTest, ConsoleOutputWaitsWhileTheConsoleIsBusy) {
    class tBusyHost : public tRecordingHost {
    public:
        // Counts down inside a const method, hence mutable. The host answers busy for 3, 2 and 1;
        // the fourth call sees 0, answers free and leaves -1.
        mutable int BusyAnswers = 3;
        bool ConsoleIsBusy() const override { return BusyAnswers-- > 0; }
        void ConsoleWriteChar(char c) override {
            // The counter falls below zero only once a free answer has been given, so a value of 0
            // or more here means the writer didn't wait.
            if (BusyAnswers >= 0) WroteWhileBusy = true;
            tRecordingHost::ConsoleWriteChar(c);
        }
        bool WroteWhileBusy = false;
    } host;
    SetEmuHost(&host);
    tScriptOutput output;
    // The explicit length 5 keeps the embedded null character, which would otherwise end the
    // string. Carriage return and null must be dropped and the newline kept. WriteText adds no
    // line end, so "b" and the following "c" share a line, while ConsoleWriteText ends its text
    // with a newline.
    output.WriteText(std::string("a\r\n\0b", 5));
    ConsoleWriteText("c\r\nd");
    SetEmuHost(&Host);
    EXPECT_FALSE(host.WroteWhileBusy);
    EXPECT_EQ(host.Console(), "a\nbc\nd\n");
}

} // namespace
