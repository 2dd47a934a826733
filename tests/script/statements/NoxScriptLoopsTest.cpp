// FOR and DO built as the statement parser builds them, over typed counters
// and real operator nodes, and run.
#include "script/statements/NoxScriptLoops.h"

#include "script/ops/NoxScriptOpAdd.h"
#include "script/ops/NoxScriptOpAssign.h"
#include "script/ops/NoxScriptOpCompare.h"
#include "script/statements/NoxScriptConditions.h"
#include "script/statements/NoxScriptStatements.h"
#include "script/values/NoxScriptBoolean.h"
#include "script/values/NoxScriptTypes.h"
#include "script/values/NoxScriptVariant.h"
#include "support/NoxScriptErrorCodes.h"
#include "support/NoxScriptTestCommands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace velmoran;
using namespace velmoran::testing;

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Records the counter's value on every pass.
class tRecordCommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tRecordCommand)
    const tNoxScriptNumber* Counter = nullptr;
    // Borrowed pointer to the fixture's list, so the command must not outlive the test that made
    // it.
    std::vector<long double>* Seen = nullptr;

    tNoxScriptItem* Evaluate(tNoxScriptState& /*state*/) override {
        // Reads the script variable itself, not the count the loop keeps inside. That shows
        // whether each pass really stored the count, including how it was cut down to the
        // counter's width.
        Seen->push_back(Counter->GetFloat());
        // A null result means no exit signal is pending, so the enclosing block goes on with its
        // next statement.
        return nullptr;
    }
};

// Writes a value into a variable, as an assignment in the body would.
class tOverwriteCommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tOverwriteCommand)
    tNoxScriptNumber* Target = nullptr;
    int64_t Value = 0;

    tNoxScriptItem* Evaluate(tNoxScriptState& /*state*/) override {
        // Writes straight into the variable behind the loop's back. It sends no signal, so the
        // loop has no notice that its counter has changed.
        Target->SetInt64(Value);
        return nullptr;
    }
};

// Start, end and step are 64-bit nodes even when the counter is a byte, which is how limits such
// as 256 or 65536 can lie beyond the counter's own range.
std::unique_ptr<tNoxScriptItem> Int(int64_t value) { return std::make_unique<tNoxScriptInt64Number>(value); }

// Builds a number node from its text through the state, for values Int cannot carry, such as
// "0.5".
std::unique_ptr<tNoxScriptItem> Literal(tNoxScriptState& state, const char* text) {
    return state.NewNumberLiteral(nullptr, text, false);
}

template <typename Target>
std::unique_ptr<tNoxScriptCommand> ExitTo() {
    // The exit is an item, while a block holds commands, so it is wrapped in an item command.
    // Target is the class of the construct to be left, and a loop of another class has to pass the
    // signal on.
    auto exit = std::make_unique<tNoxScriptItemExit>();
    exit->SetTargetClass<Target>();
    return std::make_unique<tNoxScriptItemCommand>(std::move(exit));
}

// IF variable = value THEN command
std::unique_ptr<tNoxScriptCommand> When(const tNoxScriptVariable& variable, int64_t value,
                                        std::unique_ptr<tNoxScriptCommand> command) {
    auto equal = std::make_unique<tNoxScriptOpEQUAL>();
    // The comparison reads the variable through a reference on every evaluation, so it sees the
    // value stored in the current pass and not the one from when the tree was built.
    equal->AddOperand(variable.MakeRef(nullptr));
    equal->AddOperand(Int(value));
    auto ifCommand = std::make_unique<tNoxScriptIfCommand>();
    ifCommand->SetCondition(std::move(equal));
    // With no ELSE part, a failed comparison does nothing and the statements after the IF still
    // run.
    ifCommand->SetThenCommand(std::move(command));
    return ifCommand;
}

std::unique_ptr<tNoxScriptBlockCommand> Block(std::vector<std::unique_ptr<tNoxScriptCommand>> commands) {
    auto block = std::make_unique<tNoxScriptBlockCommand>();
    for (auto& command : commands) block->AddCommand(std::move(command));
    return block;
}

template <typename... Commands>
std::unique_ptr<tNoxScriptBlockCommand> BlockOf(std::unique_ptr<Commands>... commands) {
    // The commands are pushed one by one because an initializer list could only copy them, and
    // unique pointers cannot be copied. The fold keeps the argument order, which becomes the order
    // of execution. Each pointer to a derived command turns into a pointer to the base class here.
    std::vector<std::unique_ptr<tNoxScriptCommand>> list;
    (list.push_back(std::move(commands)), ...);
    return Block(std::move(list));
}

std::unique_ptr<tNoxScriptForCommand> MakeFor(const tNoxScriptVariable& counter,
                                              std::unique_ptr<tNoxScriptItem> from,
                                              std::unique_ptr<tNoxScriptItem> to,
                                              std::unique_ptr<tNoxScriptItem> step,
                                              std::unique_ptr<tNoxScriptCommand> body) {
    auto loop = std::make_unique<tNoxScriptForCommand>();
    // The loop gets a reference, so the variable stays with the test and can be read after the
    // run. It must therefore be declared before the loop and outlive it.
    loop->SetVariable(counter.MakeRef(nullptr));
    loop->SetFromValue(std::move(from));
    loop->SetToValue(std::move(to));
    // Without a step the setter is not called at all, so the loop keeps whatever it has when no
    // STEP is written.
    if (step != nullptr) loop->SetStepValue(std::move(step));
    // A null body is passed on as it is. Some tests use that to count, or to fail, with nothing to
    // run.
    loop->SetBody(std::move(body));
    return loop;
}

// n = n + 1
std::unique_ptr<tNoxScriptCommand> Increment(tNoxScriptVariable& variable) {
    auto add = std::make_unique<tNoxScriptOpADD>();
    // Reading and writing need a reference node each, because every operator owns its operands and
    // a node can have just one owner.
    add->AddOperand(variable.MakeRef(nullptr));
    add->AddOperand(Int(1));
    auto let = std::make_unique<tNoxScriptOpLET>();
    // The destination has to be the first operand and the sum the second.
    let->AddOperand(variable.MakeRef(nullptr));
    let->AddOperand(std::move(add));
    return std::make_unique<tNoxScriptItemCommand>(std::move(let));
}

// n < limit
std::unique_ptr<tNoxScriptItem> Below(tNoxScriptVariable& variable, int64_t limit) {
    auto less = std::make_unique<tNoxScriptOpLESS>();
    less->AddOperand(variable.MakeRef(nullptr));
    less->AddOperand(Int(limit));
    return less;
}

tNoxScriptItem* CheckAndRun(tNoxScriptCommand& command, tNoxScriptState& state) {
    tNoxScriptItem* result = nullptr;
    // Check comes before Eval because the operand types are examined there, and the loop's routine
    // depends on what they prove. An error from either step reaches the caller, so a test need not
    // know which of the two raised it. The check's own result is dropped, and only the signal
    // returned by Eval counts.
    command.Check(state, result, false);
    return command.Eval(state);
}

class NoxScriptLoopsTest : public ::testing::Test {
protected:
    // Each test gets a fresh fixture, but tests that run several loops share this state and must
    // clear its Log between runs.
    tDialectState state_;
    // Values pile up here across runs within one test, hence the clear() calls at the top or
    // bottom of the case loops.
    std::vector<long double> seen_;

    std::unique_ptr<tRecordCommand> Record(const tNoxScriptVariable& counter) {
        auto record = std::make_unique<tRecordCommand>();
        // The cast to a reference throws if the variable is not a number, so a wrongly built test
        // stops here instead of reading through a bad pointer.
        record->Counter = &dynamic_cast<const tNoxScriptNumber&>(counter);
        record->Seen = &seen_;
        return record;
    }
};

// ---- integer counting, through every routine --------------------------------------

struct tIntegerCase {
    const char* Name;
    // A factory and not a variable, because the table is shared by several tests and routines, and
    // each run needs a counter that no earlier run has touched.
    std::function<std::unique_ptr<tNoxScriptVariable>()> Counter;
    int64_t From, To, Step;
    // Long double is used because its 64-bit mantissa on x86 holds every int64_t exactly. A plain
    // double would round kMax - 2 and kMax to the same number, and the cases at the ends of the
    // range would prove nothing.
    std::vector<long double> Passes; // the counter as read in each pass
    // One step past the last pass, cut to the counter's width. For 1 to 3 by 1 that is 4; for a
    // byte ending at 255 it is 256, stored as 0. An empty range leaves the start value.
    int64_t Final;                   // the counter afterwards, as stored
};

const std::vector<tIntegerCase>& IntegerCases() {
    // The cases near a type's limits show that the end is tested against the 64-bit count and not
    // the stored value. The int8 counter goes 100, 110, 120, then 130, which is stored as 130 -
    // 256 = -126, and ends at 140, stored as -116. Were the stored -126 compared with 130, the
    // loop would go on. At kMax the step itself overflows, so the loop must know that the last
    // pass is done without comparing the wrapped kMin with the end.
    static const std::vector<tIntegerCase> cases = {
        {"down by three",
         [] { return std::make_unique<tNoxScriptInt32Number>(); },
         10,
         1,
         -3,
         {10, 7, 4, 1},
         -2},
        {"empty range", [] { return std::make_unique<tNoxScriptInt32Number>(); }, 1, 0, 1, {}, 1},
        {"up to three", [] { return std::make_unique<tNoxScriptInt32Number>(); }, 1, 3, 1, {1, 2, 3}, 4},
        {"empty downward range", [] { return std::make_unique<tNoxScriptInt16Number>(); }, 0, 1, -1, {}, 0},
        {"byte to its top",
         [] { return std::make_unique<tNoxScriptByteNumber>(); },
         250,
         255,
         1,
         {250, 251, 252, 253, 254, 255},
         0},
        {"int8 past its top",
         [] { return std::make_unique<tNoxScriptInt8Number>(); },
         100,
         130,
         10,
         {100, 110, 120, -126},
         -116},
        {"word counter",
         [] { return std::make_unique<tNoxScriptWordNumber>(); },
         65534,
         65536,
         1,
         {65534, 65535, 0},
         1},
        {"dword counter", [] { return std::make_unique<tNoxScriptDwordNumber>(); }, 3, 9, 3, {3, 6, 9}, 12},
        {"top of the 64-bit range",
         [] { return std::make_unique<tNoxScriptInt64Number>(); },
         kMax - 2,
         kMax,
         1,
         {kMax - 2, kMax - 1, kMax},
         kMin},
        {"bottom of the 64-bit range",
         [] { return std::make_unique<tNoxScriptInt64Number>(); },
         kMin + 2,
         kMin,
         -1,
         {kMin + 2, kMin + 1, kMin},
         kMax},
        {"whole range in quarters",
         [] { return std::make_unique<tNoxScriptInt64Number>(); },
         kMin,
         kMax,
         int64_t{1} << 62,
         {kMin, -(int64_t{1} << 62), 0, int64_t{1} << 62},
         kMin},
        {"generic number counter",
         [] {
             auto number = std::make_unique<tNoxScriptMegaNumber>();
             number->SetInt64(0);
             // The number is given an integer value and marked as static first, since this counter
             // has to reach the same typed routines as the fixed-width ones.
             number->SetStaticType(true);
             return number;
         },
         -2,
         2,
         2,
         {-2, 0, 2},
         4},
    };
    return cases;
}

// Each form shapes the body or the start value so that the check picks a different routine.
// InlineTyped uses a block, ExitAwareTyped a block with an exit in it, PlainInteger a single
// command without a block, and Generic a start value of unproven type.
enum class tBodyForm { InlineTyped, ExitAwareTyped, PlainInteger, Generic };

TEST_F(NoxScriptLoopsTest, IntegerCountingAgreesInEveryRoutine) {
    struct tForm {
        tBodyForm Form;
        int32_t Routine;
    };
    // Pairs each form with the RoutineKind it must lead to. Without that check all forms could
    // fall back to one routine, and the agreement between them would mean nothing.
    for (const tForm form : {tForm{tBodyForm::InlineTyped, 4}, tForm{tBodyForm::ExitAwareTyped, 5},
                             tForm{tBodyForm::PlainInteger, 2}, tForm{tBodyForm::Generic, 0}}) {
        for (const tIntegerCase& testCase : IntegerCases()) {
            SCOPED_TRACE(testCase.Name);
            SCOPED_TRACE(static_cast<int>(form.Form));
            seen_.clear();
            std::unique_ptr<tNoxScriptVariable> counter = testCase.Counter();
            std::unique_ptr<tNoxScriptCommand> body;
            std::unique_ptr<tNoxScriptItem> from = Int(testCase.From);
            switch (form.Form) {
            case tBodyForm::InlineTyped: body = BlockOf(Record(*counter)); break;
            // An exit that never happens still makes the body exit-aware.
            case tBodyForm::ExitAwareTyped:
                // No case in the table stores 999, so the exit changes the choice of routine but
                // not the passes.
                body = BlockOf(Record(*counter), When(*counter, 999, ExitTo<tNoxScriptForCommand>()));
                break;
            case tBodyForm::PlainInteger: body = Record(*counter); break;
            // A variant start value proves nothing at check time.
            case tBodyForm::Generic:
                body = BlockOf(Record(*counter));
                from = std::make_unique<tNoxScriptMegaVariant>(
                    std::make_unique<tNoxScriptInt64Number>(testCase.From));
                break;
            }
            auto loop =
                MakeFor(*counter, std::move(from), Int(testCase.To), Int(testCase.Step), std::move(body));
            EXPECT_EQ(CheckAndRun(*loop, state_), nullptr);
            EXPECT_EQ(loop->RoutineKind(), form.Routine);
            EXPECT_EQ(seen_, testCase.Passes);
            // Afterwards the variable must hold the final count too, since script code may read it
            // once the loop is over.
            EXPECT_EQ(static_cast<tNoxScriptNumber&>(*counter).GetInt64(), testCase.Final);
        }
    }
}

TEST_F(NoxScriptLoopsTest, CountOnlyLoopLeavesTheSameCounter) {
    for (const tIntegerCase& testCase : IntegerCases()) {
        SCOPED_TRACE(testCase.Name);
        std::unique_ptr<tNoxScriptVariable> counter = testCase.Counter();
        // An empty block leaves nothing to run per pass, so the loop may work out the final
        // counter directly. It must still wrap as a real count would: the byte case ends at 0, not
        // 256.
        auto loop = MakeFor(*counter, Int(testCase.From), Int(testCase.To), Int(testCase.Step),
                            std::make_unique<tNoxScriptBlockCommand>());
        CheckAndRun(*loop, state_);
        EXPECT_EQ(loop->RoutineKind(), 1);
        EXPECT_EQ(static_cast<tNoxScriptNumber&>(*counter).GetInt64(), testCase.Final);
    }
    // 2^64 passes, all counted at once.
    tNoxScriptInt64Number counter;
    // The pass count of 2^64 does not fit into 64 bits, so it cannot be held in a plain uint64_t.
    // Adding 2^64 to kMin wraps round to kMin again, which is the expected result. Counting pass
    // by pass would not end in any usable time.
    auto loop = MakeFor(counter, Int(kMin), Int(kMax), Int(1), nullptr);
    CheckAndRun(*loop, state_);
    EXPECT_EQ(counter.GetInt64(), kMin);
}

// A number that offers no storage to bind to, as a host-held value may.
class tHiddenNumber : public tNoxScriptInt32Number {
public:
    NOX_SCRIPT_ITEM_CLASS(tHiddenNumber)
    bool GetStorage(tNoxScriptStorage& storage) const override {
        // The output is cleared as well as refused, so a caller that reads it anyway finds no
        // stale address.
        storage = {};
        return false;
    }
};

TEST_F(NoxScriptLoopsTest, ACounterWithoutStorageCountsThroughItsSetter) {
    for (const bool exits : {false, true}) {
        SCOPED_TRACE(exits);
        seen_.clear();
        // Built by hand because MakeFor would wrap the counter in a reference.
        auto loop = std::make_unique<tNoxScriptForCommand>();
        // The counter node itself, not a reference: nothing else reaches it.
        loop->SetVariable(std::make_unique<tHiddenNumber>());
        // The loop owns the node, so this pointer is good only while the loop lives.
        auto* node = static_cast<tHiddenNumber*>(loop->Counter());
        std::unique_ptr<tNoxScriptCommand> body = BlockOf(Record(*node));
        if (exits) body = BlockOf(Record(*node), When(*node, 999, ExitTo<tNoxScriptForCommand>()));
        loop->SetFromValue(Int(1));
        loop->SetToValue(Int(3));
        loop->SetStepValue(Int(1));
        loop->SetBody(std::move(body));
        CheckAndRun(*loop, state_);
        // A block body would give kind 4, or 5 with an exit, if the counter had storage. Without
        // it the loop falls back to 2 and 3, which store through the setter.
        EXPECT_EQ(loop->RoutineKind(), exits ? 3 : 2);
        EXPECT_EQ(seen_, (std::vector<long double>{1, 2, 3}));
        EXPECT_EQ(node->GetInt64(), 4);
    }
}

TEST_F(NoxScriptLoopsTest, TheLoopIsDrivenByItsOwnCopyOfTheCounter) {
    for (const bool typed : {true, false}) {
        SCOPED_TRACE(typed);
        seen_.clear();
        tNoxScriptInt32Number counter;
        auto overwrite = std::make_unique<tOverwriteCommand>();
        overwrite->Target = &counter;
        // 100 lies beyond the end value 3. A loop that read its counter back would stop after the
        // first pass and leave 101; driven by its own copy it makes all three passes and leaves 4.
        overwrite->Value = 100;
        std::unique_ptr<tNoxScriptCommand> body =
            typed ? std::unique_ptr<tNoxScriptCommand>(BlockOf(Record(counter), std::move(overwrite)))
                  : std::unique_ptr<tNoxScriptCommand>(std::move(overwrite));
        auto loop = MakeFor(counter, Int(1), Int(3), Int(1), std::move(body));
        CheckAndRun(*loop, state_);
        if (typed) {
            EXPECT_EQ(seen_, (std::vector<long double>{1, 2, 3}));
        }
        EXPECT_EQ(counter.GetInt64(), 4);
    }
}

// ---- exits and block-out ----------------------------------------------------------

TEST_F(NoxScriptLoopsTest, ExitForEndsTheLoopBeforeTheStepAndKeepsTheCounter) {
    tNoxScriptInt32Number counter;
    auto loop = MakeFor(counter, Int(1), Int(10), Int(1),
                        BlockOf(Record(counter), When(counter, 5, ExitTo<tNoxScriptForCommand>())));
    // The second Record runs after the loop and shows the counter as left behind. The exit comes
    // at 5, before the step, so 5 is seen twice; a step taken first would show 6.
    auto script = BlockOf(std::move(loop), Record(counter));
    tNoxScriptItem* result = nullptr;
    script->Check(state_, result, false);
    // The enclosing block drops the signal and goes on after the loop.
    EXPECT_EQ(script->Eval(state_), nullptr);
    EXPECT_EQ(seen_, (std::vector<long double>{1, 2, 3, 4, 5, 5}));
}

TEST_F(NoxScriptLoopsTest, ExitForInAnInnerLoopEndsOnlyTheInnerLoop) {
    tNoxScriptInt32Number outer;
    tNoxScriptInt32Number inner;
    auto innerLoop = MakeFor(inner, Int(1), Int(5), Int(1),
                             BlockOf(Record(inner), When(inner, 2, ExitTo<tNoxScriptForCommand>())));
    auto outerLoop = MakeFor(outer, Int(1), Int(3), Int(1), BlockOf(std::move(innerLoop), Record(outer)));
    EXPECT_EQ(CheckAndRun(*outerLoop, state_), nullptr);
    // Each outer pass gives 1 and 2 from the inner loop and then the outer counter. The inner
    // signal must be used up in between, or the outer Record would be skipped.
    EXPECT_EQ(seen_, (std::vector<long double>{1, 2, 1, 1, 2, 2, 1, 2, 3}));
    EXPECT_EQ(outer.GetInt64(), 4);
}

TEST_F(NoxScriptLoopsTest, SignalsForOuterConstructsLeaveTheLoop) {
    tNoxScriptInt32Number counter;
    // The exit is aimed at another kind of loop, so FOR must stop and hand the signal on
    // unchanged, without taking the step: the counter stays at 2.
    auto loop = MakeFor(counter, Int(1), Int(10), Int(1),
                        BlockOf(Record(counter), When(counter, 2, ExitTo<tRepeatCommand>())));
    tNoxScriptItem* result = CheckAndRun(*loop, state_);
    // This has to be an ASSERT, as the cast below is valid only for an exit item.
    ASSERT_TRUE(IsExitSignal(result));
    EXPECT_TRUE(static_cast<tNoxScriptItemExit*>(result)->IsAimedAt(tRepeatCommand()));
    EXPECT_EQ(counter.GetInt64(), 2);
}

TEST_F(NoxScriptLoopsTest, StepZeroRepeatsUntilAnExit) {
    tNoxScriptInt32Number counter;
    tNoxScriptInt32Number passes;
    // With step 0 the count stays at 7 and never passes the end, so the separate passes variable
    // is what triggers the exit, on the fourth pass.
    auto loop =
        MakeFor(counter, Int(7), Int(7), Int(0),
                BlockOf(Record(counter), Increment(passes), When(passes, 4, ExitTo<tNoxScriptForCommand>())));
    // Run on its own, the loop returns the signal of its own EXIT FOR. It is the enclosing block
    // that would drop it.
    EXPECT_NE(CheckAndRun(*loop, state_), nullptr);
    EXPECT_EQ(seen_, (std::vector<long double>{7, 7, 7, 7}));
}

TEST_F(NoxScriptLoopsTest, TheBodysBlockOutRunsOnceHoweverTheLoopEnds) {
    for (const bool leave : {false, true}) {
        SCOPED_TRACE(leave);
        state_.Log.clear();
        tNoxScriptInt32Number counter;
        auto note = std::make_unique<tNoteCommand>();
        note->Word = "x";
        auto loop =
            MakeFor(counter, Int(1), Int(3), Int(1),
                    BlockOf(std::move(note), When(counter, leave ? 2 : 99, ExitTo<tNoxScriptForCommand>())));
        CheckAndRun(*loop, state_);
        const std::vector<std::string> expected =
            leave ? std::vector<std::string>{"run x", "run x", "out x"}
                  : std::vector<std::string>{"run x", "run x", "run x", "out x"};
        EXPECT_EQ(state_.Log, expected);
    }
}

// ---- the generic routine ----------------------------------------------------------

TEST_F(NoxScriptLoopsTest, DoubleCounterCountsInDoubles) {
    tNoxScriptDoubleNumber counter;
    // 0.5 is exact in binary, so the values can be compared for equality.
    auto loop = MakeFor(counter, Int(0), Int(2), Literal(state_, "0.5"), BlockOf(Record(counter)));
    CheckAndRun(*loop, state_);
    EXPECT_EQ(loop->RoutineKind(), 0);
    EXPECT_EQ(seen_, (std::vector<long double>{0, 0.5, 1, 1.5, 2}));
    EXPECT_EQ(counter.GetFloat(), 2.5);

    // Tenths accumulate their rounding: the sums stay below 1.1 once more.
    seen_.clear();
    auto tenths = MakeFor(counter, Int(0), Int(1), Literal(state_, "0.1"), BlockOf(Record(counter)));
    CheckAndRun(*tenths, state_);
    // Eleven passes mean that ten additions of 0.1 did not go above 1. Had rounding pushed the sum
    // over, there would be ten.
    EXPECT_EQ(seen_.size(), 11u);
    EXPECT_GT(counter.GetFloat(), 1.0L);
}

TEST_F(NoxScriptLoopsTest, FractionalStepOnAnIntegerCounterFailsBeforeAnyPass) {
    // The counter starts at 42, outside the loop's range, so finding 42 afterwards proves that the
    // error came before even the start value was stored.
    tNoxScriptInt32Number counter(42);
    auto loop = MakeFor(counter, Int(1), Int(3), Literal(state_, "0.5"), BlockOf(Record(counter)));
    try {
        CheckAndRun(*loop, state_);
        FAIL() << "no error";
    } catch (const ENoxScriptRuntimeError& error) {
        EXPECT_EQ(error.Code, secIncompatibleTypes);
    }
    EXPECT_TRUE(seen_.empty());
    EXPECT_EQ(counter.GetInt64(), 42);
}

TEST_F(NoxScriptLoopsTest, GenericRoutineRefusesWhatIsNoNumber) {
    struct tCase {
        const char* Name;
        // Picks the one part that is a string while the others stay valid, so the error can only
        // come from that part.
        int Culprit; // 0 counter, 1 from, 2 to, 3 step
    };
    for (const tCase testCase : {tCase{"string counter", 0}, tCase{"string start", 1}, tCase{"string end", 2},
                                 tCase{"string step", 3}}) {
        SCOPED_TRACE(testCase.Name);
        tNoxScriptMegaString text("x");
        tNoxScriptInt32Number number;
        auto value = [&](int slot) -> std::unique_ptr<tNoxScriptItem> {
            if (slot == testCase.Culprit) return std::make_unique<tNoxScriptMegaString>("x");
            return Int(1);
        };
        // The cast gives both branches the base type, so the result refers to the chosen variable
        // and no copy is made.
        const tNoxScriptVariable& counter =
            testCase.Culprit == 0 ? static_cast<tNoxScriptVariable&>(text) : number;
        // With no body, the error has to come from the loop's own values.
        auto loop = MakeFor(counter, value(1), value(2), value(3), nullptr);
        EXPECT_EQ(RuntimeErrorCode([&] { CheckAndRun(*loop, state_); }), secIncorrectParameterType);
    }
}

TEST_F(NoxScriptLoopsTest, AnEmptyVariantCounterCountsInANewNumber) {
    tNoxScriptMegaVariant counter;
    auto loop = MakeFor(counter, Int(1), Int(3), Int(1), nullptr);
    CheckAndRun(*loop, state_);
    // The cast gives null both for a variant that is still empty and for one holding something
    // other than a number, so one assertion covers both.
    const auto* held = dynamic_cast<const tNoxScriptNumber*>(counter.GetValue());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetFloat(), 4);
}

// ---- DO ---------------------------------------------------------------------------

TEST_F(NoxScriptLoopsTest, DoWithoutConditionEndsAtExitDo) {
    tNoxScriptInt32Number n;
    auto loop = std::make_unique<tNoxScriptLoopCommand>();
    // The increment comes first, so the passes show 1, 2, 3 and the exit is taken in the pass that
    // reaches 3. The Record after the loop adds the last 3.
    loop->SetBody(BlockOf(Increment(n), Record(n), When(n, 3, ExitTo<tNoxScriptLoopCommand>())));
    auto script = BlockOf(std::move(loop), Record(n));
    tNoxScriptItem* result = nullptr;
    script->Check(state_, result, false);
    EXPECT_EQ(script->Eval(state_), nullptr);
    EXPECT_EQ(seen_, (std::vector<long double>{1, 2, 3, 3}));
}

TEST_F(NoxScriptLoopsTest, ConditionsAtTopAndBottom) {
    // WHILE tests "n < 3", UNTIL tests "n >= 3"; the body counts n up.
    struct tCase {
        const char* Name;
        bool AtBottom;
        bool Until;
        int32_t Start;
        int64_t Passes;
    };
    for (const tCase testCase : {
             tCase{"while at top", false, false, 0, 3},
             tCase{"while at top, false at once", false, false, 5, 0},
             tCase{"until at top", false, true, 0, 3},
             tCase{"until at top, true at once", false, true, 5, 0},
             tCase{"while at bottom runs once", true, false, 5, 1},
             tCase{"until at bottom runs once", true, true, 5, 1},
             tCase{"until at bottom", true, true, 0, 3},
         }) {
        SCOPED_TRACE(testCase.Name);
        tNoxScriptInt32Number n(testCase.Start);
        tNoxScriptInt32Number passes;
        auto loop = std::make_unique<tNoxScriptLoopCommand>();
        loop->ConditionAtBottom = testCase.AtBottom;
        loop->Until = testCase.Until;
        if (testCase.Until) {
            // The exact opposite of Below(n, 3), so WHILE and UNTIL end at the same n and share
            // their expected pass counts.
            auto reached = std::make_unique<tNoxScriptOpMORE_EQUAL>();
            reached->AddOperand(n.MakeRef(nullptr));
            reached->AddOperand(Int(3));
            loop->SetCondition(std::move(reached));
        } else {
            loop->SetCondition(Below(n, 3));
        }
        // Passes are counted apart from n because n may start at 5. With the test at the bottom
        // the body first takes n from 5 to 6, and only then does the condition end the loop, hence
        // one pass.
        loop->SetBody(BlockOf(Increment(n), Increment(passes)));
        CheckAndRun(*loop, state_);
        EXPECT_EQ(passes.GetInt64(), testCase.Passes);
    }
}

TEST_F(NoxScriptLoopsTest, DoConditionWithoutABooleanFails) {
    tNoxScriptInt32Number n;
    auto loop = std::make_unique<tNoxScriptLoopCommand>();
    // A number is not taken as a truth value, even a nonzero one. The test fails before the body
    // has run, so nothing is recorded.
    loop->SetCondition(Int(1));
    loop->SetBody(BlockOf(Record(n)));
    try {
        CheckAndRun(*loop, state_);
        // Reached only if no error was raised; it records a failure and returns, and does not
        // throw into the handler below.
        FAIL() << "no error";
    } catch (const ENoxScriptRuntimeError& error) {
        EXPECT_EQ(error.Code, secIncompatibleTypes);
    }
    EXPECT_TRUE(seen_.empty());
}

TEST_F(NoxScriptLoopsTest, DoRunsTheBodysBlockOutHoweverItEnds) {
    for (const bool leave : {false, true}) {
        SCOPED_TRACE(leave);
        state_.Log.clear();
        tNoxScriptInt32Number n;
        auto note = std::make_unique<tNoteCommand>();
        note->Word = "x";
        auto loop = std::make_unique<tNoxScriptLoopCommand>();
        loop->SetCondition(Below(n, 3));
        // Without the early exit the condition ends the loop after n reaches 3, giving three runs.
        // With it the second pass leaves at n = 2. Both ways must lead to a single "out x".
        loop->SetBody(
            BlockOf(std::move(note), Increment(n), When(n, leave ? 2 : 99, ExitTo<tNoxScriptLoopCommand>())));
        CheckAndRun(*loop, state_);
        const std::vector<std::string> expected =
            leave ? std::vector<std::string>{"run x", "run x", "out x"}
                  : std::vector<std::string>{"run x", "run x", "run x", "out x"};
        EXPECT_EQ(state_.Log, expected);
    }
}

TEST_F(NoxScriptLoopsTest, AnExitForAnEnclosingRoutineLeavesTheDoLoop) {
    tNoxScriptInt32Number n;
    auto loop = std::make_unique<tNoxScriptLoopCommand>();
    loop->SetBody(BlockOf(Increment(n), When(n, 2, ExitTo<tNoxScriptStdFuncCommand>())));
    // Asked before any check has run, so the answer has to come from the body as it was built.
    EXPECT_TRUE(loop->CanExit());
    tNoxScriptItem* result = CheckAndRun(*loop, state_);
    ASSERT_TRUE(IsExitSignal(result));
    // The signal must still name the routine after passing through the DO, or the routine further
    // out would not know that it is being left.
    EXPECT_TRUE(static_cast<tNoxScriptItemExit*>(result)->IsAimedAt(tNoxScriptStdFuncCommand()));
    EXPECT_EQ(n.GetInt64(), 2);
}

// Fails as a statement does when memory runs out.
class tOutOfMemoryCommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tOutOfMemoryCommand)
    const tNoxScriptNumber* Counter = nullptr;
    int64_t At = 0;

    tNoxScriptItem* Evaluate(tNoxScriptState& /*state*/) override {
        // Throws only when the counter reaches At, so the earlier passes run normally and the
        // failure falls in the middle of the loop.
        if (Counter->GetInt64() == At) throw std::bad_alloc();
        return nullptr;
    }
};

// A DO over a comparison reads the comparison's byte and runs the body's
// statements itself; it must still end where the generic loop ends, and a
// statement that runs out of memory fails with "Incorrect value" at its line.
TEST_F(NoxScriptLoopsTest, ADoOverAComparisonRunsItsBodyInPlace) {
    for (const bool atBottom : {false, true}) {
        SCOPED_TRACE(atBottom);
        tNoxScriptInt64Number n;
        auto failing = std::make_unique<tOutOfMemoryCommand>();
        failing->Counter = &n;
        failing->At = 4;
        // The thrown exception carries no line of its own. The error can report 6 only if the loop
        // keeps track of which statement it is running.
        failing->Line = 6;
        auto loop = std::make_unique<tNoxScriptLoopCommand>();
        loop->ConditionAtBottom = atBottom;
        loop->SetCondition(Below(n, 10));
        // The failing statement stands last, so n = 4 is already recorded when it throws. The
        // limit of 10 is far enough away that the condition cannot end the loop first, whether it
        // is tested at the top or the bottom.
        loop->SetBody(BlockOf(Increment(n), Record(n), std::move(failing)));
        try {
            CheckAndRun(*loop, state_);
            FAIL() << "no error";
        } catch (const ENoxScriptRuntimeError& error) {
            EXPECT_EQ(error.Code, secIncorrectValue);
            EXPECT_EQ(error.Line, 6);
        }
        // Can still be asked after the failed run, and shows that the error came from the typed
        // routine and not from the generic one.
        EXPECT_TRUE(loop->HasTypedRoutine());
        EXPECT_EQ(seen_, (std::vector<long double>{1, 2, 3, 4}));
        seen_.clear();
    }
    // A condition that only names a boolean through a variant keeps the
    // generic routine.
    tNoxScriptMegaVariant flag;
    tNoxScriptMegaBoolean truth;
    truth.SetValue(0);
    flag.TryAssign(truth);
    auto loop = std::make_unique<tNoxScriptLoopCommand>();
    loop->SetCondition(flag.MakeRef(nullptr));
    // The body is nothing but an exit, so the loop ends after one pass at most, whatever the
    // condition gives.
    loop->SetBody(BlockOf(ExitTo<tNoxScriptLoopCommand>()));
    CheckAndRun(*loop, state_);
    EXPECT_FALSE(loop->HasTypedRoutine());
}

} // namespace
