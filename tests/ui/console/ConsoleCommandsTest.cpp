// The console's script runs with a runner that only records what it was
// asked: the command line's guards and history, runs one at a time with a
// "dasm" waiting its turn, and the x86 event masks switched and restored
// through a fake x86 record.
#include "ui/console/ConsoleCommands.h"
#include "ui/console/X86EventMasks.h"

#include "machine/CPU_Common.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace velmoran;

namespace {

// Drives the console's command object without a script engine and checks what it starts, when, and
// under which x86 event masks. The runner handed to it stores the text, the callback and the masks
// of that moment, and a test decides when a run ends by calling EndRun. That callback returns
// control to the command object, which restores the masks, starts a waiting run and reports the
// finish. The masks sit in a plain object installed globally for the length of one test.
class FakeX86Masks : public tX86EventMasks {
public:
    const tCPUContext* Record = nullptr;
    uint32_t Trace = 0;
    uint32_t Break = 0;
    bool IsCore(const tCPUContext* record) const override { return record == Record; }
    uint32_t TraceMask() const override { return Trace; }
    void SetTraceMask(uint32_t mask) override { Trace = mask; }
    uint32_t BreakMask() const override { return Break; }
    void SetBreakMask(uint32_t mask) override { Break = mask; }
};

class ConsoleCommandsTest : public ::testing::Test {
protected:
    // The masks are copied when the runner is called, so a test can check what a run started with
    // even after its end has changed them back.
    struct tStarted {
        std::string Text;
        std::function<void()> Done;
        uint32_t Trace;
        uint32_t Break;
    };

    // The installed object is a member of the fixture, so the earlier pointer has to go back in
    // TearDown; otherwise the global setting would outlive what it points to.
    void SetUp() override { previous_ = SetX86EventMasks(&masks); }
    void TearDown() override { SetX86EventMasks(previous_); }

    // Each run starts and waits until the test ends it; a text listed in
    // Failing fails to compile and ends at once.
    tConsoleCommands Make() {
        return tConsoleCommands(
            [this](const std::string& text, std::function<void()> done) {
                started.push_back({text, done, masks.Trace, masks.Break});
                // A failing text calls done inside the runner, before SubmitCommand returns. Its
                // entry stays in started and ended does not move, so the tests that use it call no
                // EndRun afterwards.
                if (text == failing) done();
            },
            [this] { return current; });
    }
    // Ends the oldest run still going.
    void EndRun() {
        ASSERT_LT(ended, started.size());
        started[ended++].Done();
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const tStarted& run : started) texts.push_back(run.Text);
        return texts;
    }

    FakeX86Masks masks;
    tCPUContext x86Record;
    tCPUContext z80Record;
    const tCPUContext* current = nullptr;
    std::vector<tStarted> started;
    size_t ended = 0;
    // No test submits this text, so runs last until EndRun unless a test names its own failing
    // command.
    std::string failing = "\x01";

private:
    tX86EventMasks* previous_ = nullptr;
};

TEST_F(ConsoleCommandsTest, TheCommandLineIgnoresBlanksAndRunsOneCommandAtATime) {
    tConsoleCommands commands = Make();
    int done = 0;
    commands.CommandDone = [&] { ++done; };
    EXPECT_FALSE(commands.SubmitCommand("   \t "));
    EXPECT_TRUE(commands.History().Entries().empty());
    EXPECT_TRUE(commands.SubmitCommand("  PRINT 1  "));
    EXPECT_TRUE(commands.CommandActive());
    // Enter and Start while the command runs are ignored.
    EXPECT_FALSE(commands.SubmitCommand("PRINT 2"));
    EXPECT_FALSE(commands.Step());
    EndRun();
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(commands.CommandActive());
    EXPECT_TRUE(commands.Step());
    EndRun();
    // The command arrives trimmed, and a step is a script run of its own, s(1,false), that leaves
    // no entry in the history.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"PRINT 1", "s(1,false)"}));
    EXPECT_EQ(commands.History().Entries(), (std::vector<std::string>{"PRINT 1"}));
}

TEST_F(ConsoleCommandsTest, HistoryKeepsThirtyDistinctCommandsNewestFirst) {
    tConsoleCommands commands = Make();
    const auto send = [&](const std::string& text) {
        ASSERT_TRUE(commands.SubmitCommand(text));
        EndRun();
    };
    send("help");
    send("dasm");
    // Commands that differ just in case count as the same: Help replaces help and moves to the
    // front, with the newer spelling kept.
    send("Help");
    EXPECT_EQ(commands.History().Entries(), (std::vector<std::string>{"Help", "dasm"}));
    // These 30 texts push out both Help and dasm, leaving PRINT 29 at the front and PRINT 0 at the
    // back.
    for (int i = 0; i < 30; ++i) send("PRINT " + std::to_string(i));
    ASSERT_EQ(commands.History().Entries().size(), 30u);
    EXPECT_EQ(commands.History().Entries().front(), "PRINT 29");
    EXPECT_EQ(commands.History().Entries().back(), "PRINT 0");
}

TEST_F(ConsoleCommandsTest, ACommandThatFailsToCompileReturnsToIdle) {
    tConsoleCommands commands = Make();
    failing = "PRINT (";
    int done = 0;
    commands.CommandDone = [&] { ++done; };
    // True means the line accepted the command, not that it compiled; done has already been called
    // by the time this returns.
    EXPECT_TRUE(commands.SubmitCommand("PRINT ("));
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(commands.CommandActive());
    EXPECT_TRUE(commands.Idle());
}

TEST_F(ConsoleCommandsTest, DasmAskedForDuringACommandRunsOnceAfterIt) {
    tConsoleCommands commands = Make();
    int dasmDone = 0;
    commands.DasmDone = [&] { ++dasmDone; };
    ASSERT_TRUE(commands.SubmitCommand("s(5,false)"));
    commands.ShowDisasm();
    commands.ShowDisasm();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"s(5,false)"}));
    EndRun();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"s(5,false)", "dasm"}));
    EndRun();
    EXPECT_EQ(dasmDone, 1);
    EXPECT_TRUE(commands.Idle());

    // A command sent while "dasm" runs waits for it, holding the line.
    commands.ShowDisasm();
    ASSERT_TRUE(commands.SubmitCommand("help"));
    EXPECT_TRUE(commands.CommandActive());
    // The three are s(5,false) and two dasm runs; help starts when the second dasm ends.
    EXPECT_EQ(started.size(), 3u);
    EndRun();
    EXPECT_EQ(Texts().back(), "help");
    EndRun();
    EXPECT_FALSE(commands.CommandActive());
}

TEST_F(ConsoleCommandsTest, X86MasksAreSwitchedForTheRunAndRestoredAfterIt) {
    tConsoleCommands commands = Make();
    masks.Record = &x86Record;
    current = &x86Record;
    masks.Trace = 0x40;
    masks.Break = 0x10000;

    ASSERT_TRUE(commands.SubmitCommand("PRINT 1"));
    EXPECT_EQ(masks.Trace, 0x1FFFFu);
    EXPECT_EQ(masks.Break, 0u);
    EndRun();
    EXPECT_EQ(masks.Trace, 0x40u);
    EXPECT_EQ(masks.Break, 0x10000u);

    // A step, unlike a typed command, runs with both masks at zero.
    ASSERT_TRUE(commands.Step());
    EXPECT_EQ(masks.Trace, 0u);
    EXPECT_EQ(masks.Break, 0u);
    // A change the user makes meanwhile is what the run's end restores.
    EXPECT_TRUE(commands.SetMaskAfterRun(true, 0x80));
    EXPECT_TRUE(commands.SetMaskAfterRun(false, 0x2));
    EndRun();
    EXPECT_EQ(masks.Trace, 0x80u);
    EXPECT_EQ(masks.Break, 0x2u);

    // "dasm" leaves them alone.
    commands.ShowDisasm();
    EXPECT_EQ(started.back().Trace, 0x80u);
    EndRun();
    // With no run holding switched masks there is nothing to restore later, so the change is
    // refused.
    EXPECT_FALSE(commands.SetMaskAfterRun(true, 1));

    // A failed compile restores them too.
    failing = "PRINT (";
    ASSERT_TRUE(commands.SubmitCommand("PRINT ("));
    EXPECT_EQ(masks.Trace, 0x80u);
    EXPECT_EQ(masks.Break, 0x2u);
}

TEST_F(ConsoleCommandsTest, OtherMachinesTouchNoMask) {
    tConsoleCommands commands = Make();
    masks.Record = &x86Record;
    current = &z80Record;
    masks.Trace = 0x123;
    masks.Break = 0x456;
    ASSERT_TRUE(commands.SubmitCommand("PRINT 1"));
    EXPECT_EQ(started[0].Trace, 0x123u);
    EXPECT_EQ(started[0].Break, 0x456u);
    // Since no masks were saved for this record, a change made during the run survives its end: 7
    // stays 7 instead of going back to 123h.
    masks.Trace = 0x7;
    EndRun();
    EXPECT_EQ(masks.Trace, 0x7u);
    EXPECT_EQ(masks.Break, 0x456u);
}

} // namespace
