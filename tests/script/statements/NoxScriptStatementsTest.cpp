// The simple statements built as the statement parsers build them, and run.
#include "script/statements/NoxScriptStatements.h"

#include "script/core/NoxScriptFunction.h"
#include "script/ops/NoxScriptOpAdd.h"
#include "script/ops/NoxScriptOpAssign.h"
#include "script/values/NoxScriptTypes.h"
#include "support/NoxScriptErrorCodes.h"
#include "support/NoxScriptTestCommands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace velmoran;
using namespace velmoran::testing;

namespace {

// Takes a statement through both phases in order, Check and then Eval on the same state. The item
// Check may leave in result is dropped, and only what Eval returns reaches the caller. An error
// raised in either phase comes out of this one call, so the error tests can wrap it whole.
tNoxScriptItem* CheckAndRun(tNoxScriptCommand& command, tNoxScriptState& state) {
    tNoxScriptItem* result = nullptr;
    command.Check(state, result, false);
    return command.Eval(state);
}

// GoogleTest builds a new fixture object for each test, so registered names, the log and printed
// text in state_ never carry over from one test to the next. Inside one test they do, which is why
// loops that compare output clear it first.
class NoxScriptStatementsTest : public ::testing::Test {
protected:
    tDialectState state_;

    // The number goes in as text because the state makes literals from digits. A negative value
    // becomes one literal with its sign, such as "-2", not a negation applied to 2.
    std::unique_ptr<tNoxScriptItem> Constant(int64_t value) {
        return state_.NewNumberLiteral(nullptr, std::to_string(value), false);
    }
    // The variable moves into the command, so tests reach it afterwards through Variable().
    // Neither phase has run on return: bounds, an initial value and flags are added between this
    // call and Check.
    std::unique_ptr<tNoxScriptVarCommand> Declare(const std::string& name,
                                                  std::unique_ptr<tNoxScriptVariable> variable) {
        auto command = std::make_unique<tNoxScriptVarCommand>();
        command->Name = name;
        command->SetVariable(std::move(variable));
        return command;
    }
};

// ---- declarations ----------------------------------------------------------------

TEST_F(NoxScriptStatementsTest, ConstantBoundsSizeTheArrayAtCheckTime) {
    // An empty Second means a single bound, which is an element count. A filled Second makes the
    // pair an inclusive range. The optional keeps a second bound of 0 distinct from none at all.
    struct tBound {
        int64_t First;
        std::optional<int64_t> Second;
    };
    struct tCase {
        const char* Name;
        std::vector<tBound> Bounds;
        std::vector<tArrayDimension> Dimensions; // empty: error 20
        int32_t Count;
    };
    // A single bound n gives low 0 and n elements, while a TO b gives b - a + 1: -2 TO 2 is 5
    // elements from low -2. Dimensions multiply, so 3 and 4 make 12. 1 TO 0 holds 0 elements and
    // fails; taken as a single bound, the 1 would have passed. The last two rows reach 65536 *
    // 65536 = 2^32 and 2^40 + 1 elements, both beyond a signed 32-bit count.
    const std::vector<tCase> cases = {
        {"one bound n", {{10, {}}}, {{0, 10}}, 10},
        {"a TO b", {{1, 10}}, {{1, 10}}, 10},
        {"negative low", {{-2, 2}}, {{-2, 5}}, 5},
        {"two dimensions", {{3, {}}, {4, {}}}, {{0, 3}, {0, 4}}, 12},
        {"one element", {{7, 7}}, {{7, 1}}, 1},
        {"empty range", {{5, 4}}, {}, 0},
        {"zero elements", {{0, {}}}, {}, 0},
        {"negative count", {{-3, {}}}, {}, 0},
        {"one bound reading 0 after TO is not a single bound", {{1, 0}}, {}, 0},
        {"more elements than a count holds", {{65536, {}}, {65536, {}}}, {}, 0},
        {"count past 32 bits", {{0, int64_t{1} << 40}}, {}, 0},
    };
    for (const tCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        auto command = Declare("a", std::make_unique<tNoxScriptByteNumberArray>());
        for (const tBound& bound : testCase.Bounds)
            command->AddBound(Constant(bound.First), bound.Second ? Constant(*bound.Second) : nullptr);
        tNoxScriptItem* result = nullptr;
        if (testCase.Dimensions.empty()) {
            // Bad constant bounds are reported by Check as a syntax error, before anything is run.
            // No sized array exists after that, so the rest of the loop body is skipped.
            EXPECT_EQ(SyntaxErrorCode([&] { command->Check(state_, result, false); }), secIncorrectValue);
            continue;
        }
        command->Check(state_, result, false);
        EXPECT_FALSE(command->DynamicBounds);
        tNoxScriptVariable& array = *command->Variable();
        // The loop below indexes the array's dimensions by the expected number, so a mismatch has
        // to stop the test here instead of reading a dimension that isn't there.
        ASSERT_EQ(array.GetDimensionCount(), static_cast<int32_t>(testCase.Dimensions.size()));
        for (size_t index = 0; index < testCase.Dimensions.size(); ++index) {
            EXPECT_EQ(array.GetDimension(static_cast<int32_t>(index)).Low, testCase.Dimensions[index].Low);
            EXPECT_EQ(array.GetDimension(static_cast<int32_t>(index)).Count,
                      testCase.Dimensions[index].Count);
        }
        EXPECT_FALSE(array.IsDynamicArray());
        command->Eval(state_);
        EXPECT_EQ(array.GetCount(), testCase.Count);
        // The storage is there: the last element takes a value.
        auto& numbers = static_cast<tNoxScriptNumber&>(array);
        // Elements are addressed by a flat position from 0, whatever the declared low bound: for
        // -2 TO 2 the last one is 4, not 2.
        numbers.SetInt64At(testCase.Count - 1, 9);
        EXPECT_EQ(numbers.GetInt64At(testCase.Count - 1), 9);
    }
}

TEST_F(NoxScriptStatementsTest, ComputedBoundsSizeTheArrayOnItsFirstRunOnly) {
    tNoxScriptInt32Number n(3);
    auto command = Declare("a", std::make_unique<tNoxScriptInt32NumberArray>());
    // The bound refers to the variable n, so its value is known only when the statement runs.
    // Check therefore sets DynamicBounds and leaves the sizing to Eval.
    command->AddBound(n.MakeRef(nullptr), nullptr);
    tNoxScriptItem* result = nullptr;
    command->Check(state_, result, false);
    EXPECT_TRUE(command->DynamicBounds);
    command->Eval(state_);
    EXPECT_EQ(command->Variable()->GetCount(), 3);
    // With n now 5 the second run still reports 3 elements: the size worked out on the first run
    // stays.
    n.SetInt64(5);
    command->Eval(state_);
    EXPECT_EQ(command->Variable()->GetCount(), 3);
}

TEST_F(NoxScriptStatementsTest, ComputedBoundsThatGiveNoElementFailAtRunTime) {
    // DIM a(x TO y - 1) with x = y = 1, and DIM a(n) with n = 0.
    tNoxScriptInt32Number x(1);
    tNoxScriptInt32Number y(1);
    auto range = Declare("a", std::make_unique<tNoxScriptByteNumberArray>());
    // Operand order matters for the subtraction: y is added first and 1 second, giving 1 - 1 = 0.
    // The range is then 1 TO 0, which has no elements.
    auto minusOne = std::make_unique<tNoxScriptOpSUB>();
    minusOne->AddOperand(y.MakeRef(nullptr));
    minusOne->AddOperand(Constant(1));
    range->AddBound(x.MakeRef(nullptr), std::move(minusOne));
    EXPECT_EQ(RuntimeErrorCode([&] { CheckAndRun(*range, state_); }), secIncorrectValue);

    tNoxScriptInt32Number n(0);
    auto single = Declare("b", std::make_unique<tNoxScriptByteNumberArray>());
    single->AddBound(n.MakeRef(nullptr), nullptr);
    EXPECT_EQ(RuntimeErrorCode([&] { CheckAndRun(*single, state_); }), secIncorrectValue);

    // The text reads as a number, yet it is refused as a bound by its kind and not converted to 3.
    tNoxScriptMegaString text("3");
    auto wrongKind = Declare("c", std::make_unique<tNoxScriptByteNumberArray>());
    wrongKind->AddBound(text.MakeRef(nullptr), nullptr);
    EXPECT_EQ(RuntimeErrorCode([&] { CheckAndRun(*wrongKind, state_); }), secIncompatibleTypes);
}

TEST_F(NoxScriptStatementsTest, EachRunInitialisesTheVariableAgain) {
    auto withValue = Declare("a", std::make_unique<tNoxScriptInt32Number>());
    withValue->SetInitValue(Constant(7));
    auto without = Declare("b", std::make_unique<tNoxScriptInt32Number>());
    // This value comes from the variable's constructor and not from SetInitValue. The constant
    // mark is what separates it from b: an unmarked variable without an initial value goes back to
    // 0 on each run.
    auto constant = Declare("c", std::make_unique<tNoxScriptInt32Number>(5));
    constant->Variable()->SetConstant(true);
    for (auto* command : {withValue.get(), without.get(), constant.get()}) {
        tNoxScriptItem* result = nullptr;
        command->Check(state_, result, false);
    }
    auto& a = static_cast<tNoxScriptNumber&>(*withValue->Variable());
    auto& b = static_cast<tNoxScriptNumber&>(*without->Variable());
    auto& c = static_cast<tNoxScriptNumber&>(*constant->Variable());
    // Writing 3 before each pass shows that the second run resets a and b as the first did. The
    // constant c is never written, and must still hold 5 after both runs.
    for (int pass = 0; pass < 2; ++pass) {
        a.SetInt64(3);
        b.SetInt64(3);
        withValue->Eval(state_);
        without->Eval(state_);
        constant->Eval(state_);
        EXPECT_EQ(a.GetInt64(), 7);
        EXPECT_EQ(b.GetInt64(), 0);
        EXPECT_EQ(c.GetInt64(), 5);
    }
    // A value that keeps its value is initialised once.
    a.SetKeepValue(true);
    // This run comes first under the new flag, so that the initialisation it allows is used up.
    // The 3 written next then survives another run, where a would otherwise return to 7.
    withValue->Eval(state_);
    a.SetInt64(3);
    withValue->Eval(state_);
    EXPECT_EQ(a.GetInt64(), 3);
}

TEST_F(NoxScriptStatementsTest, AnInitialValueOfAnotherKindFails) {
    auto command = Declare("a", std::make_unique<tNoxScriptInt32Number>());
    command->SetInitValue(std::make_unique<tNoxScriptMegaString>("x"));
    EXPECT_EQ(RuntimeErrorCode([&] { CheckAndRun(*command, state_); }), secIncompatibleTypes);
}

TEST_F(NoxScriptStatementsTest, RegistrationAndScope) {
    auto local = Declare("local", std::make_unique<tNoxScriptInt32Number>());
    auto kept = Declare("kept", std::make_unique<tNoxScriptInt32Number>());
    // With KeepName set, EndScope leaves the name in the state, while the other declaration's name
    // is taken out.
    kept->KeepName = true;
    CheckAndRun(*local, state_);
    CheckAndRun(*kept, state_);
    EXPECT_TRUE(local->Registered);
    // The pointers are compared, so the state must hold the declaration's own variable and not a
    // copy of it.
    EXPECT_EQ(state_.FindVariable("local", false, 0), local->Variable());
    // A second run does not register again.
    local->Eval(state_);
    local->EndScope(state_);
    kept->EndScope(state_);
    EXPECT_EQ(state_.FindVariable("local", false, 0), nullptr);
    EXPECT_EQ(state_.FindVariable("kept", false, 0), kept->Variable());
}

TEST_F(NoxScriptStatementsTest, OnlyNonPersistentDeclarationsAskForBlockOut) {
    auto scalar = Declare("n", std::make_unique<tNoxScriptInt32Number>());
    auto array = Declare("a", std::make_unique<tNoxScriptByteNumberArray>());
    array->AddBound(Constant(4), nullptr);
    CheckAndRun(*scalar, state_);
    CheckAndRun(*array, state_);
    EXPECT_FALSE(scalar->HasBlockOut);
    // BlockOut is called by hand below, which makes sense only if the array asked for it.
    ASSERT_TRUE(array->HasBlockOut);

    auto& bytes = static_cast<tNoxScriptNumber&>(*array->Variable());
    bytes.SetInt64At(2, 9);
    // The two flags are compared with each other, not with a fixed value: the array may count as
    // initialised exactly when it keeps its value.
    EXPECT_TRUE(array->Variable()->IsInitialised() == array->Variable()->KeepsValue());
    array->BlockOut(state_);
    tNoxScriptArrayStorage storage;
    ASSERT_TRUE(array->Variable()->GetArrayStorage(storage));
    // BufferField points at the variable's own buffer pointer, so reading through it shows that
    // BlockOut has let the storage go.
    EXPECT_EQ(*storage.BufferField, nullptr);
    // The next run of the block brings it back, zeroed, at the same size.
    array->Eval(state_);
    EXPECT_EQ(array->Variable()->GetCount(), 4);
    EXPECT_EQ(bytes.GetInt64At(2), 0);
}

// ---- expression statements ----------------------------------------------------------

TEST_F(NoxScriptStatementsTest, ABareAssignmentRunsTheOperatorsOwnRoutine) {
    // The tree built here is n = n + 2. Both references lead to the same variable, so the run
    // reads 1 and stores 3 in it.
    tNoxScriptInt32Number n(1);
    auto add = std::make_unique<tNoxScriptOpADD>();
    add->AddOperand(n.MakeRef(nullptr));
    add->AddOperand(Constant(2));
    auto let = std::make_unique<tNoxScriptOpLET>();
    let->AddOperand(n.MakeRef(nullptr));
    let->AddOperand(std::move(add));
    // The raw pointer is taken before the move empties let. It stays valid because command owns
    // the node from then on.
    tNoxScriptOpLET* node = let.get();
    tNoxScriptItemCommand command(std::move(let));
    CheckAndRun(command, state_);
    // The statement carries the operator's own routine and data, so running it enters that routine
    // directly without a step of its own in between.
    EXPECT_EQ(command.EvalCode, node->EvalCode);
    EXPECT_EQ(command.EvalData, node->EvalData);
    EXPECT_EQ(n.GetInt64(), 3);
}

TEST_F(NoxScriptStatementsTest, ExitSignalsPassUnlessAimedAtTheStatementItself) {
    // An exit aimed at tNoxScriptItemCommand ends in the statement, which returns null. One aimed
    // at another class comes back as a non-null result, for an enclosing level to handle.
    for (const bool atItself : {false, true}) {
        auto exit = std::make_unique<tNoxScriptItemExit>();
        if (atItself)
            exit->SetTargetClass<tNoxScriptItemCommand>();
        else
            exit->SetTargetClass<tNoxScriptStdFuncCommand>();
        tNoxScriptItemCommand command(std::move(exit));
        EXPECT_TRUE(command.CanExit());
        tNoxScriptItem* result = CheckAndRun(command, state_);
        EXPECT_EQ(result != nullptr, !atItself);
    }
}

TEST_F(NoxScriptStatementsTest, ARoutineBodyRunsItsOwnBlockOut) {
    auto note = std::make_unique<tNoteCommand>();
    note->Word = "body";
    tNoxScriptItemCommand plain(std::move(note));
    tNoxScriptItem* result = nullptr;
    // This statement is only checked, never run, so its word doesn't appear in the log compared at
    // the end.
    plain.Check(state_, result, false);
    // A plain statement leaves the BlockOut to its block.
    EXPECT_TRUE(plain.HasBlockOut);
    EXPECT_FALSE(plain.RunsBodyBlockOut);

    auto bodyNote = std::make_unique<tNoteCommand>();
    bodyNote->Word = "routine";
    tNoxScriptItemCommand body(std::move(bodyNote));
    // The mark is set before Check. HasBlockOut then ends up false, so no enclosing block is asked
    // to do the work, and the log shows the statement doing it itself right after the run.
    body.RoutineBody = true;
    CheckAndRun(body, state_);
    EXPECT_FALSE(body.HasBlockOut);
    EXPECT_TRUE(body.RunsBodyBlockOut);
    EXPECT_EQ(state_.Log, (std::vector<std::string>{"run routine", "out routine"}));
}

// ---- PRINT ---------------------------------------------------------------------------

TEST_F(NoxScriptStatementsTest, PrintWritesTheItemAndItsLineEnd) {
    struct tCase {
        const char* Name;
        // A factory and not an item: rows are copied out of the initialiser list, which a
        // unique_ptr doesn't allow, and the statement takes ownership of what it prints.
        std::function<std::unique_ptr<tNoxScriptItem>()> Item;
        uint8_t LineEnd;
        int32_t Quiet;
        const char* Expected;
    };
    // LineEnd is a character code: 10 writes a newline and 0 writes nothing. A missing item still
    // gets its line end, text is printed without escaping its quote, and a nonzero counter
    // silences the line end as well as the item.
    const std::vector<tCase> cases = {
        {"number and line end", [] { return std::make_unique<tNoxScriptInt32Number>(5); }, 10, 0, "5\n"},
        {"no item", [] { return nullptr; }, 10, 0, "\n"},
        {"line left open", [] { return std::make_unique<tNoxScriptMegaString>("a\"b"); }, 0, 0, "a\"b"},
        {"boolean",
         [] {
             auto truth = std::make_unique<tNoxScriptMegaBoolean>();
             truth->SetValue(-1);
             return truth;
         },
         10, 0, "TRUE\n"},
        {"quiet host", [] { return std::make_unique<tNoxScriptInt32Number>(5); }, 10, 1, ""},
    };
    for (const tCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        state_.Printed->Text.clear();
        int32_t quiet = testCase.Quiet;
        state_.RunCounter = &quiet;
        tNoxScriptStdPrintCommand print;
        print.SetItem(testCase.Item());
        print.LineEnd = testCase.LineEnd;
        EXPECT_EQ(CheckAndRun(print, state_), nullptr);
        EXPECT_EQ(state_.Printed->Text, testCase.Expected);
        // quiet ends with this pass of the loop while state_ lives on, so the pointer must not be
        // left in place.
        state_.RunCounter = nullptr;
    }
}

// ---- exec statements -------------------------------------------------------------------

TEST_F(NoxScriptStatementsTest, ALibraryMarkedRunOnceRunsItsTopLevelOnce) {
    tDialectState libraryState;
    tTestScript library;
    ASSERT_TRUE(library.CompileText(libraryState, "print lib"));
    // The two commands are separate objects, so whatever stops the second run can't be kept in a
    // command. With once false the same pair prints twice.
    for (const bool once : {true, false}) {
        SCOPED_TRACE(once);
        // Both rounds share the one script object, so the flag is put back before each; otherwise
        // a round would start from what the previous one left.
        library.Running = false;
        libraryState.Printed->Text.clear();
        tNoxScriptStdExecCommand first;
        tNoxScriptStdExecCommand second;
        for (tNoxScriptStdExecCommand* exec : {&first, &second}) {
            // The script and its state are only borrowed. They are declared before the commands
            // and so outlive them.
            exec->SetBorrowedScript(&library);
            exec->SetBorrowedState(&libraryState);
            exec->RunOnce = once;
            CheckAndRun(*exec, state_);
        }
        EXPECT_EQ(libraryState.Printed->Text, once ? "lib\n" : "lib\nlib\n");
        EXPECT_EQ(state_.Printed->Text, "");
    }
    // Without a state of its own the script runs in the caller's.
    tNoxScriptStdExecCommand inCaller;
    // The script was compiled against libraryState, but with no state set on the command its
    // output lands in the caller's.
    inCaller.SetBorrowedScript(&library);
    CheckAndRun(inCaller, state_);
    EXPECT_EQ(state_.Printed->Text, "lib\n");
}

// ---- routine declarations ---------------------------------------------------------------

class tAnswerFunction : public tNoxScriptFunctionSet {
public:
    NOX_SCRIPT_ITEM_CLASS(tAnswerFunction)
    bool Writable = false;

protected:
    // Writable picks the table, so it has to be set before the function is registered. The tables
    // are static because a reference to them is returned. Both rows use the same name and differ
    // only in the second number and the last flag.
    const std::vector<tNoxScriptFunctionAlias>& Aliases() const override {
        static const std::vector<tNoxScriptFunctionAlias> readable = {{"Answer", 0, 0, {true, false, false}}};
        static const std::vector<tNoxScriptFunctionAlias> writable = {{"Answer", 0, 1, {true, false, true}}};
        return Writable ? writable : readable;
    }
};

TEST_F(NoxScriptStatementsTest, ARoutineIsRegisteredOnItsFirstRun) {
    for (const bool writable : {false, true}) {
        SCOPED_TRACE(writable);
        // Each round needs its own state, or the name registered in the first would still be found
        // in the second.
        tDialectState runState;
        auto function = std::make_unique<tAnswerFunction>();
        function->Writable = writable;
        tNoxScriptItem* node = function.get();
        tNoxScriptStdPropCommand command;
        command.SetFunction(std::move(function));
        CheckAndRun(command, runState);
        EXPECT_TRUE(command.Registered);
        EXPECT_FALSE(command.HasBlockOut);
        // One name is looked up in both ways: the writable form must be found only as a setter,
        // the other only as a function. Comparing with node shows that the registered object is
        // the one the command was given.
        EXPECT_EQ(runState.FindSetter("Answer", 0), writable ? node : nullptr);
        EXPECT_EQ(runState.FindFunction("Answer", 0), writable ? nullptr : node);
        // The repeated run is checked by taking the name out once: a second entry would still be
        // found afterwards. Only the readable form is tested this way.
        command.Eval(runState);
        if (!writable) {
            runState.RemoveFunction("Answer");
            // Registered once: nothing is left behind the first entry.
            EXPECT_EQ(runState.FindFunction("Answer", 0), nullptr);
        }
    }
}

TEST_F(NoxScriptStatementsTest, AMemberAssignmentWithoutAValueFails) {
    // Only the value is supplied, and the plain base command used for it gives no item. The
    // failure expected is thus about the value's kind and is raised when the statement is run.
    tNoxScriptSetCommand command;
    // A statement yields no value.
    command.SetValue(std::make_unique<tNoxScriptCommand>());
    EXPECT_EQ(RuntimeErrorCode([&] { CheckAndRun(command, state_); }), secIncompatibleTypes);
}

} // namespace
