// Commands, blocks and the compile pipeline, driven by the test dialect of
// NoxScriptTestCommands.h.
#include "script/core/NoxScriptCommand.h"

#include "script/core/NoxScript.h"
#include "script/values/NoxScriptMegaNumber.h"
#include "support/NoxScriptTestCommands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <string>
#include <vector>

using namespace velmoran;
using namespace velmoran::testing;

namespace {

using tLog = std::vector<std::string>;

class NoxScriptCommandTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the script and its commands go before the state
    // they were compiled with.
    tDialectState state_;
    tTestScript script_;

    const std::string& Printed() const { return state_.Printed->Text; }
    // Compiles and runs Text; answers what it printed.
    std::string CompileAndRun(const std::string& text) {
        // The ASSERT macros return without a value and cannot be used in a function that answers a
        // string. A compile that answers false is therefore recorded as a failure and the run
        // still follows.
        EXPECT_TRUE(script_.CompileText(state_, text));
        script_.Run(state_);
        return Printed();
    }
};

// ---- the pipeline ------------------------------------------------------------------

TEST_F(NoxScriptCommandTest, RunsStatementsInOrderAcrossLinesAndSeparators) {
    // A line feed, a semicolon and a carriage return with line feed each end a statement, and the
    // indentation before the last one does not matter.
    EXPECT_EQ(CompileAndRun("print 1\nprint two;print 3\r\n  print 4"), "1\ntwo\n3\n4\n");
    EXPECT_EQ(script_.ChildCount(), 4);
    EXPECT_TRUE(script_.Checked);
}

TEST_F(NoxScriptCommandTest, EmptyAndCommentOnlyTextsCompileAndRun) {
    for (const char* text : {"", "' just a remark\n{ a block\n comment }\n", "\n\n;;\n"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(script_.CompileText(state_, text));
        // Remarks and bare separators leave no child behind, so the run below has nothing to do
        // and answers null.
        EXPECT_EQ(script_.ChildCount(), 0);
        EXPECT_EQ(script_.Run(state_), nullptr);
        EXPECT_EQ(Printed(), "");
    }
}

struct tCompileErrorCase {
    const char* Text;
    uint8_t Code;
    int32_t Line;
    int32_t Column;
};

// Every failed compile leaves the script reset: what an earlier compile
// built is gone too, so running it prints nothing.
TEST_F(NoxScriptCommandTest, FailedCompileRaisesAtItsPlaceAndLeavesNothingToRun) {
    const tCompileErrorCase cases[] = {
        {"print 1 print 2", secSyntaxError, 0, 9},          // no separator between two statements
        {"print 1\nprint 2 print 3", secSyntaxError, 1, 9}, // the same on a later line
        {"print 1 _\n  print 2", secSyntaxError, 1, 3},     // a continued line does not end a statement
        {"print 1\nend\nprint 2", secMissingOperator, 1, 1},
        {"print 1\nbogus", secSyntaxError, 1, 1},            // no statement starts here
        {"print 1\nprint", secSyntaxError, 1, 1},            // the statement's own error
        {"print 1\nprint \"x", secUnterminatedString, 1, 7}, // the scanner's
        {"print 1\nrepeat 2\nprint 1", secExpectedKeyword, 1, 1},
    };
    for (const tCompileErrorCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // Gives the script a tree to lose, so that the checks after the failed compile cannot pass
        // merely because the script was empty all along.
        ASSERT_TRUE(script_.CompileText(state_, "print old"));
        try {
            // Syntax errors arrive as exceptions, so coming back from this call at all, even with
            // false, fails the case.
            script_.CompileText(state_, c.Text);
            ADD_FAILURE() << "compiled";
        } catch (const ENoxScriptSyntaxError& error) {
            EXPECT_EQ(error.Code, c.Code);
            EXPECT_EQ(error.Line, c.Line);
            EXPECT_EQ(error.Column, c.Column);
        }
        EXPECT_EQ(script_.ChildCount(), 0);
        EXPECT_FALSE(script_.Checked);
        EXPECT_EQ(script_.Run(state_), nullptr);
        EXPECT_EQ(Printed(), "");
    }
}

TEST_F(NoxScriptCommandTest, LeftoverTokensAreAllowedOnlyWhenAsked) {
    const std::unique_ptr<tNoxScriptParser> scanner = state_.NewParser();
    ASSERT_TRUE(scanner->Tokenize("print 1\nend\nprint 2", true));
    EXPECT_THROW(script_.Compile(state_, scanner.get(), false), ENoxScriptSyntaxError);
    EXPECT_EQ(script_.ChildCount(), 0);
    // The same scanner serves twice, so the refused compile must not have used up its tokens. This
    // one starts from the first token again and stops at end, which leaves print 2 uncompiled and
    // only 1 printed.
    EXPECT_TRUE(script_.Compile(state_, scanner.get(), true));
    script_.Run(state_);
    EXPECT_EQ(Printed(), "1\n");
}

// Switches the flag off in the constructor, before anything can be compiled. The block then
// accepts a second statement right behind the first, a text that the fixture's script refuses with
// a syntax error.
class tLooseBlock : public tDialectBlock<tNoxScriptBlockCommand> {
public:
    NOX_SCRIPT_ITEM_CLASS(tLooseBlock)
    tLooseBlock() { RequireStatementEnd = false; }
};

TEST_F(NoxScriptCommandTest, WithoutRequireStatementEndStatementsMayShareALine) {
    tLooseBlock block;
    ASSERT_TRUE(block.CompileText(state_, "print 1 print 2"));
    block.Run(state_);
    EXPECT_EQ(Printed(), "1\n2\n");
}

// A dialect whose statement parser answers a command without moving on.
class tStuckBlock : public tNoxScriptBlockCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tStuckBlock)
    std::unique_ptr<tNoxScriptCommand> ParseStatement(tNoxScriptState&, tNoxScriptParserTokenIterator&,
                                                      int32_t, tNoxScriptBlockCommand*) override {
        // The iterator is left where it was. A parse loop that runs until the tokens are used up
        // would add such commands forever, so the block has to notice that the position did not
        // change.
        return std::make_unique<tNoxScriptCommand>();
    }
};

TEST_F(NoxScriptCommandTest, AStatementThatConsumesNothingIsAnErrorNotAHang) {
    tStuckBlock block;
    EXPECT_THROW(block.CompileText(state_, "print 1"), ENoxScriptSyntaxError);
}

TEST_F(NoxScriptCommandTest, CompilingWaitsWhileAnotherThreadRunsScriptCode) {
    std::latch started(1);
    // Declared outside the guarded scope because a future from std::async waits for its task when
    // destroyed. Inside, an early exit would destroy it before the guard and wait for a compile
    // that is itself waiting for the lock.
    std::future<bool> compiled;
    {
        const tNoxScriptEngineGuard running;
        // The async policy forces a separate thread. A deferred task would start only at get, and
        // wait_for would then answer deferred instead of timeout.
        compiled = std::async(std::launch::async, [&] {
            started.count_down();
            return script_.CompileText(state_, "print 1");
        });
        // Makes sure the other thread is already running, so that the timeout below is not just
        // the time it took to start.
        started.wait();
        // However long it is given, the compiler cannot finish under the lock.
        EXPECT_EQ(compiled.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    }
    // The guard has been released by the closing brace above. Waiting here with the lock still
    // held would never end.
    EXPECT_TRUE(compiled.get());
}

// ---- scope end and block-out handlers -----------------------------------------------

TEST_F(NoxScriptCommandTest, BlockOutRunsAfterTheBlockForTheChildrenThatAsk) {
    ASSERT_TRUE(script_.CompileText(state_, "note a\nprint x\nnote b"));
    // The scope ends are reported while compiling, before anything has run, and in the order of
    // the text. The log is then cleared so that the next comparison sees only what the run adds.
    EXPECT_EQ(state_.Log, (tLog{"scope a", "scope b"}));
    EXPECT_EQ(script_.BlockOutCount(), 2);
    EXPECT_TRUE(script_.HasBlockOut);
    state_.Log.clear();
    script_.Run(state_);
    EXPECT_EQ(state_.Log, (tLog{"run a", "run b", "out a", "out b"}));
}

TEST_F(NoxScriptCommandTest, TheCheckKeepsOnlyTheHandlersThatAreNeeded) {
    ASSERT_TRUE(script_.CompileText(state_, "print 1\nprint 2"));
    // The flag follows the list: two print statements need no handler, so the block does not ask
    // for one itself, unlike the block with two notes.
    EXPECT_EQ(script_.BlockOutCount(), 0);
    EXPECT_FALSE(script_.HasBlockOut);
}

TEST_F(NoxScriptCommandTest, AnErrorLeavingTheBlockSkipsBlockOut) {
    // The number after fail comes back as the error's code, which is compared with
    // secDivisionByZero below.
    ASSERT_TRUE(script_.CompileText(state_, "note a\nfail 18"));
    state_.Log.clear();
    try {
        script_.Run(state_);
        ADD_FAILURE() << "ran through";
    } catch (const ENoxScriptRuntimeError& error) {
        EXPECT_EQ(error.Code, secDivisionByZero);
        EXPECT_EQ(error.Line, 1);
    }
    // The note did run, but its out entry is missing: the exception passes the point where the
    // handlers would have been called.
    EXPECT_EQ(state_.Log, (tLog{"run a"}));
}

TEST_F(NoxScriptCommandTest, AFailedParseEndsTheScopeOfWhatItHadParsed) {
    EXPECT_THROW(script_.CompileText(state_, "note a\nnote b\nbogus"), ENoxScriptSyntaxError);
    // Both notes were parsed before bogus stopped the compile. Each still gets its scope end
    // exactly once, although neither ends up in the script.
    EXPECT_EQ(state_.Log, (tLog{"scope a", "scope b"}));
    EXPECT_EQ(script_.ChildCount(), 0);
}

TEST_F(NoxScriptCommandTest, ChildrenAreCheckedOnceUnlessForced) {
    ASSERT_TRUE(script_.CompileText(state_, "note a"));
    // The cast to a reference throws if the child is of another class. The reference stays usable
    // only as long as the script keeps this tree, so the checks below work on it without compiling
    // again.
    const auto& note = dynamic_cast<const tNoteCommand&>(*script_.Child(0));
    // The compile itself has already checked the child once. The unforced call then leaves the
    // count at 1, and only the forced one raises it to 2.
    EXPECT_EQ(note.Checks, 1);
    tNoxScriptItem* result = nullptr;
    script_.Check(state_, result, false);
    EXPECT_EQ(note.Checks, 1);
    script_.Check(state_, result, true);
    EXPECT_EQ(note.Checks, 2);
}

TEST_F(NoxScriptCommandTest, CallBlockOutAsksOnlyCommandsThatWantIt) {
    tNoteCommand note;
    note.Word = "n";
    tNoxScriptItem plainItem;
    tNoxScriptCommand::CallBlockOut(state_, &note); // not checked: does not ask yet
    tNoxScriptCommand::CallBlockOut(state_, &plainItem);
    tNoxScriptCommand::CallBlockOut(state_, nullptr);
    EXPECT_TRUE(state_.Log.empty());
    // Sets by hand what the check would otherwise decide. Nothing else about the note changes, so
    // the flag alone makes the difference.
    note.HasBlockOut = true;
    tNoxScriptCommand::CallBlockOut(state_, &note);
    EXPECT_EQ(state_.Log, (tLog{"out n"}));
}

TEST_F(NoxScriptCommandTest, BlocksStoreNeitherNothingNorEmptyCommands) {
    tNoxScriptBlockCommand block;
    // Both calls are silently ignored, so a caller may pass on a null command without testing for
    // it first.
    block.AddCommand(nullptr);
    block.AddCommand(std::make_unique<tNoxScriptEmptyCommand>());
    EXPECT_EQ(block.ChildCount(), 0);
    EXPECT_FALSE(block.HasBlockOut);
}

// ---- exit signals --------------------------------------------------------------------

struct tExitCase {
    const char* Text;
    const char* Printed;
    int64_t Value; // -1: no value
};

TEST_F(NoxScriptCommandTest, ExitSignalsStopAtTheConstructTheyAreAimedAt) {
    // In the third case break leaves the do block and the loop in the first of three passes, so c
    // and d are skipped and the output is a, b, e. In the fourth, continue ends only the current
    // pass, so a is printed twice and b not at all.
    const tExitCase cases[] = {
        {"print 1\nexit\nprint 2", "1\n", -1},
        {"print 1\nexit 42\nprint 2", "1\n", 42},
        // through the do block and the loop body up to the loop
        {"repeat 3\nprint a\ndo\nprint b\nbreak\nprint c\ndone\nprint d\nnext\nprint e", "a\nb\ne\n", -1},
        // aimed at the body's class: the body ends, the loop goes on
        {"repeat 2\nprint a\ncontinue\nprint b\nnext\nprint e", "a\na\ne\n", -1},
        // aimed at the do statement: the enclosing list goes on after it
        {"do\nprint a\nleave\nprint b\ndone\nprint c", "a\nc\n", -1},
        {"repeat 2\ndo\nleave\ndone\nprint a\nnext", "a\na\n", -1},
        // out of the loop and out of the script, with its value
        {"repeat 3\nexit 7\nnext\nprint z", "", 7},
    };
    for (const tExitCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // A new state and script for each case, so the printed text starts empty and no exit
        // signal carries over from the case before.
        tDialectState runState;
        tTestScript block;
        ASSERT_TRUE(block.CompileText(runState, c.Text));
        // Holds before the run and for every row, even where the signal is caught inside the
        // script.
        EXPECT_TRUE(block.MayExit());
        tNoxScriptItem* result = block.Run(runState);
        EXPECT_EQ(runState.Printed->Text, c.Printed);
        // Any negative Value stands for a null result, so this table cannot describe a script that
        // exits with a negative number.
        if (c.Value < 0) {
            EXPECT_EQ(result, nullptr);
        } else {
            const auto* number = dynamic_cast<const tNoxScriptNumber*>(result);
            ASSERT_NE(number, nullptr);
            EXPECT_EQ(number->GetInt64(), c.Value);
        }
    }
}

TEST_F(NoxScriptCommandTest, OnlyBlocksWithAnExitingChildMayExit) {
    // A nested block is not enough by itself: the do statement here contains nothing that exits,
    // so the answer stays false.
    ASSERT_TRUE(script_.CompileText(state_, "print 1\ndo\nprint 2\ndone"));
    EXPECT_FALSE(script_.MayExit());
    EXPECT_FALSE(script_.CanExit());
    ASSERT_TRUE(script_.CompileText(state_, "print 1\ndo\nleave\ndone"));
    // At run time leave gets no further than its do statement, yet the enclosing block still
    // answers true. The answer means that an exit is possible somewhere below, not that one will
    // leave this block.
    EXPECT_TRUE(script_.MayExit());
    EXPECT_TRUE(script_.CanExit());
}

// ---- scripts and their states ------------------------------------------------------

class tWatchedState : public tDialectState {
public:
    // Points to a flag outside the object, because it is read after the state is gone. Null means
    // that nobody is watching.
    bool* Freed = nullptr;
    ~tWatchedState() override {
        if (Freed != nullptr) *Freed = true;
    }
};

TEST(NoxScriptScript, SetStateOwnsOrBorrowsAndFreesWhatItOwned) {
    bool ownedFreed = false;
    tWatchedState borrowed;
    {
        tNoxScript script;
        auto owned = std::make_unique<tWatchedState>();
        owned->Freed = &ownedFreed;
        // Taken before the move, which leaves the unique_ptr empty.
        tNoxScriptState* ownedRaw = owned.get();
        script.SetState(std::move(owned));
        EXPECT_EQ(script.State(), ownedRaw);
        EXPECT_TRUE(script.OwnsState());

        script.SetState(&borrowed);
        // The owned state is freed as soon as another one is set, not only when the script goes.
        EXPECT_TRUE(ownedFreed);
        EXPECT_EQ(script.State(), &borrowed);
        EXPECT_FALSE(script.OwnsState());

        script.Running = true;
        script.Clear();
        EXPECT_EQ(script.State(), nullptr);
        EXPECT_FALSE(script.Running);
    }
    // Read after the script has been destroyed. The borrowed state lives on the stack, so the
    // script must never delete it.
    EXPECT_EQ(borrowed.OwnedVariableCount(), 0); // untouched and alive
}

// Reads a variable of the script's state when it goes, as compiled nodes
// that refer to declared variables may.
class tVariableUser : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tVariableUser)
    tNoxScriptVariable* Variable = nullptr;
    std::string* Seen = nullptr;
    // Looks at the variable during destruction, so the variable must outlive this node. The copy
    // goes to a string outside the tree, where it can still be read afterwards.
    ~tVariableUser() override {
        if (Variable != nullptr && Seen != nullptr) *Seen = Variable->Text;
    }
};

TEST(NoxScriptScript, TheTreeGoesBeforeTheStateItRefersTo) {
    std::string seen;
    {
        tTestScript script;
        script.SetState(std::make_unique<tDialectState>());
        auto variable = std::make_unique<tNoxScriptMegaNumber>();
        variable->Text = "counter";
        auto user = std::make_unique<tVariableUser>();
        // The state takes over the variable and the node keeps only a plain pointer to it. If the
        // script freed its state before its tree, the node's destructor would read freed memory.
        user->Variable = script.State()->AddVariable("counter", std::move(variable));
        user->Seen = &seen;
        script.AddCommand(std::move(user));
    }
    EXPECT_EQ(seen, "counter");
}

// ---- output ------------------------------------------------------------------------------

TEST(NoxScriptOutput, WriteTextWritesEachCharacterInOrder) {
    // Overrides only WriteChar, so whatever is recorded shows how the inherited WriteText passes
    // its text on.
    class tRecorder : public tNoxScriptOutput {
    public:
        std::vector<char> Calls;
        void WriteChar(char c) override { Calls.push_back(c); }
    };
    tRecorder output;
    output.WriteText("");
    EXPECT_TRUE(output.Calls.empty());
    // The explicit length keeps the zero byte and what follows it. Built from the literal alone,
    // the string would end after the a.
    output.WriteText(std::string("a\0b\n", 4));
    EXPECT_EQ(output.Calls, (std::vector<char>{'a', '\0', 'b', '\n'}));
}

} // namespace
