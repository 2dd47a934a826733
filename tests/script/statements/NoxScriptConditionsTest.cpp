// IF and SELECT CASE built as the statement parser builds them, with real
// comparison, range and OR nodes, and run.
#include "script/statements/NoxScriptConditions.h"

#include "script/ops/NoxScriptOpCompare.h"
#include "script/ops/NoxScriptOpLogic.h"
#include "script/ops/NoxScriptOpMul.h"
#include "script/statements/NoxScriptLoops.h"
#include "script/statements/NoxScriptStatements.h"
#include "script/values/NoxScriptTypes.h"
#include "support/NoxScriptErrorCodes.h"
#include "support/NoxScriptTestCommands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace velmoran;
using namespace velmoran::testing;

namespace {

std::unique_ptr<tNoxScriptItem> Int(int64_t value) { return std::make_unique<tNoxScriptInt64Number>(value); }

// Logs "<Word>" when run, "out <Word>" on BlockOut when it asks for one, and
// answers its exit signal when it has one.
class tBranchCommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tBranchCommand)
    std::string Word;
    // Copied into HasBlockOut by Check, so it has to be set before the command is checked.
    bool AsksBlockOut = false;
    bool Exits = false;
    tNoxScriptItemExit Signal;

    // Tells that an exit is possible, whatever class the signal is aimed at.
    bool CanExit() const override { return Exits; }
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override {
        tNoxScriptCommand::Check(state, resultItem, force);
        // Set after the base check, so nothing the base does to the flag can undo it.
        HasBlockOut = AsksBlockOut;
        return true;
    }
    // The word is logged before the signal is answered, so a branch that exits still shows that it
    // ran. The signal is a member and stays owned by the command; callers get a plain pointer to
    // it.
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override {
        LogOf(state).push_back(Word);
        return Exits ? &Signal : nullptr;
    }
    void BlockOut(tNoxScriptState& state) override { LogOf(state).push_back("out " + Word); }
};

// A null exitTo means a branch that ends normally; otherwise it names the command class that the
// exit is meant to leave.
std::unique_ptr<tBranchCommand> Branch(const std::string& word, bool blockOut = false,
                                       const std::type_info* exitTo = nullptr) {
    auto branch = std::make_unique<tBranchCommand>();
    branch->Word = word;
    branch->AsksBlockOut = blockOut;
    branch->Exits = exitTo != nullptr;
    branch->Signal.TargetClass = exitTo;
    return branch;
}

// A boolean that offers no storage: it is read through its value.
class tHiddenBoolean : public tNoxScriptMegaBoolean {
public:
    NOX_SCRIPT_ITEM_CLASS(tHiddenBoolean)
    bool GetStorage(tNoxScriptStorage& storage) const override {
        // Clearing the storage and answering false leaves the IF no address to read, so it has to
        // ask the item for its value. This gives the Indirect form used below.
        storage = {};
        return false;
    }
};

// The left operand is a reference, so a test can change the variable between runs and the same
// checked node sees the new value. The variable must live as long as the node is run.
template <typename Op>
std::unique_ptr<tNoxScriptItem> Compare(const tNoxScriptVariable& variable, int64_t value) {
    auto op = std::make_unique<Op>();
    op->AddOperand(variable.MakeRef(nullptr));
    op->AddOperand(Int(value));
    return op;
}

// Compares 1 with 1 so that the condition is a real comparison node and not a ready-made boolean.
std::unique_ptr<tNoxScriptItem> AlwaysTrue() {
    auto equal = std::make_unique<tNoxScriptOpEQUAL>();
    equal->AddOperand(Int(1));
    equal->AddOperand(Int(1));
    return equal;
}

// A missing ELSE is passed on as a null command, the same state as an IF written without one.
std::unique_ptr<tNoxScriptIfCommand> If(std::unique_ptr<tNoxScriptItem> condition,
                                        std::unique_ptr<tNoxScriptCommand> thenCommand,
                                        std::unique_ptr<tNoxScriptCommand> elseCommand = nullptr) {
    auto command = std::make_unique<tNoxScriptIfCommand>();
    command->SetCondition(std::move(condition));
    command->SetThenCommand(std::move(thenCommand));
    command->SetElseCommand(std::move(elseCommand));
    return command;
}

// The fold over the comma operator adds the commands from left to right, so the block runs them in
// the order of the arguments.
template <typename... Commands>
std::unique_ptr<tNoxScriptBlockCommand> BlockOf(std::unique_ptr<Commands>... commands) {
    auto block = std::make_unique<tNoxScriptBlockCommand>();
    (block->AddCommand(std::move(commands)), ...);
    return block;
}

// The check is not forced, so a test may call this repeatedly on one command. What comes back is
// the answer of Eval: an exit signal still on its way out, or null. The check's own result is
// dropped.
tNoxScriptItem* CheckAndRun(tNoxScriptCommand& command, tNoxScriptState& state) {
    tNoxScriptItem* result = nullptr;
    command.Check(state, result, false);
    return command.Eval(state);
}

class NoxScriptConditionsTest : public ::testing::Test {
protected:
    tDialectState state_;
    // The log that the branch commands write through LogOf, so expectations read what the run left
    // there.
    std::vector<std::string>& Log() { return state_.Log; }
};

// ---- IF ------------------------------------------------------------------------------

TEST_F(NoxScriptConditionsTest, ElseIfChainsPickOneBranch) {
    // IF x < 10 THEN small ELSEIF x < 100 THEN medium ELSE large END
    tNoxScriptInt32Number x;
    // ELSEIF has no node of its own: it is a second IF placed as the ELSE command of the first.
    auto chain = If(Compare<tNoxScriptOpLESS>(x, 10), Branch("small"),
                    If(Compare<tNoxScriptOpLESS>(x, 100), Branch("medium"), Branch("large")));
    tNoxScriptItem* result = nullptr;
    chain->Check(state_, result, false);
    EXPECT_TRUE(chain->HasSpecialRoutine());
    EXPECT_TRUE(chain->ReadsConditionInPlace());
    // One check serves all five runs. 10 and 100 are the edges: 10 < 10 is false, so the inner IF
    // takes over and 10 < 100 picks medium, while 100 fails both tests and gets large.
    for (const auto& [value, word] : std::vector<std::pair<int32_t, std::string>>{
             {3, "small"}, {10, "medium"}, {99, "medium"}, {100, "large"}, {-5, "small"}}) {
        Log().clear();
        x.SetInt64(value);
        EXPECT_EQ(chain->Eval(state_), nullptr);
        EXPECT_EQ(Log(), std::vector<std::string>{word}) << value;
    }
}

// Every combination of branch needs, in every condition form: the routine the
// check picks must run the right branch, its BlockOut exactly when it asks,
// and pass on its exit signal exactly when it has one.
TEST_F(NoxScriptConditionsTest, EverySpecialisedRoutineBehavesAsTheGenericOne) {
    // Direct is a reference to a boolean that offers its storage, Indirect a boolean that hides
    // it, and Generic a variant, for which no special routine is expected.
    enum tForm { Direct, Indirect, Generic };
    for (const tForm form : {Direct, Indirect, Generic}) {
        // One number holds both branch shapes: 12 gives THEN shape 12 / 9 = 1 and ELSE shape 12 %
        // 9 = 3. With three forms and two truth values, 486 commands are built and run.
        for (int shape = 0; shape < 9 * 9; ++shape) {
            const int thenShape = shape / 9; // 0 none, else 1 + (exits 4) + (blockout 2) ...
            const int elseShape = shape % 9;
            for (const bool truth : {true, false}) {
                SCOPED_TRACE(::testing::Message() << "form " << form << " then " << thenShape << " else "
                                                  << elseShape << " truth " << truth);
                auto make = [](int branchShape, const char* word) -> std::unique_ptr<tNoxScriptCommand> {
                    if (branchShape == 0) return nullptr;
                    // Bit 1 asks for BlockOut and bit 2 gives the branch an exit. Shapes 4 and 8
                    // both come to 3 and have both; they differ only in the class the exit is
                    // aimed at.
                    const int bits = (branchShape - 1) % 4;
                    // Shapes 5 to 8 exit with EXIT IF, which the IF drops.
                    const std::type_info* exitTo =
                        (bits & 2) == 0
                            ? nullptr
                            : (branchShape > 4 ? &typeid(tNoxScriptIfCommand) : &typeid(tRepeatCommand));
                    return Branch(word, (bits & 1) != 0, exitTo);
                };
                // Declared before the command, so the reference made for the Direct form never
                // outlives it.
                tNoxScriptMegaBoolean condition;
                // True is stored as -1 and false as 0.
                condition.SetValue(truth ? -1 : 0);
                std::unique_ptr<tNoxScriptItem> conditionItem;
                if (form == Direct) {
                    conditionItem = condition.MakeRef(nullptr);
                } else if (form == Indirect) {
                    auto hidden = std::make_unique<tHiddenBoolean>();
                    hidden->SetValue(truth ? -1 : 0);
                    conditionItem = std::move(hidden);
                } else {
                    conditionItem = std::make_unique<tNoxScriptMegaVariant>(condition.MakeValue(0));
                }
                auto command = If(std::move(conditionItem), make(thenShape, "then"), make(elseShape, "else"));
                Log().clear();
                tNoxScriptItem* result = CheckAndRun(*command, state_);
                // Only the variant keeps the generic routine, and only the form that offers
                // storage may be read in place. Without these two checks a wrong choice of routine
                // could pass unnoticed, since the visible behaviour is the same.
                EXPECT_EQ(command->HasSpecialRoutine(), form != Generic);
                EXPECT_EQ(command->ReadsConditionInPlace(), form == Direct);
                const int taken = truth ? thenShape : elseShape;
                const char* word = truth ? "then" : "else";
                std::vector<std::string> expected;
                if (taken != 0) expected.push_back(word);
                // BlockOut comes after the branch has run, and also when the branch exits: shape 4
                // logs the word, then "out" with the word, and still passes its signal on.
                if (taken != 0 && ((taken - 1) % 4 & 1) != 0) expected.push_back(std::string("out ") + word);
                EXPECT_EQ(Log(), expected);
                // Shape 3 exits towards the repeat loop, so its signal must leave the IF. Shape 7
                // has the same bits but aims at the IF itself, which consumes the signal and
                // answers null.
                const bool passes = taken != 0 && ((taken - 1) % 4 & 2) != 0 && taken <= 4;
                EXPECT_EQ(result != nullptr, passes);
                // CanExit does not depend on the branch taken or on the target: one branch with an
                // exit is enough, even an EXIT IF that is never passed on.
                EXPECT_EQ(command->CanExit(), ((thenShape != 0 && ((thenShape - 1) % 4 & 2) != 0) ||
                                               (elseShape != 0 && ((elseShape - 1) % 4 & 2) != 0)));
            }
        }
    }
}

// The signal stops the inner block before "unreached", and the inner IF absorbs it. The outer
// block therefore sees a normal end and goes on to "after"; had the signal travelled further, the
// outer IF would have ended too and the log would be empty.
TEST_F(NoxScriptConditionsTest, ExitIfEndsOnlyTheInnerIf) {
    // IF TRUE THEN (IF TRUE THEN (EXIT IF; unreached) END; after) END
    auto exitIf = std::make_unique<tNoxScriptItemExit>();
    exitIf->SetTargetClass<tNoxScriptIfCommand>();
    auto inner = If(AlwaysTrue(),
                    BlockOf(std::make_unique<tNoxScriptItemCommand>(std::move(exitIf)), Branch("unreached")));
    auto outer = If(AlwaysTrue(), BlockOf(std::move(inner), Branch("after")));
    EXPECT_EQ(CheckAndRun(*outer, state_), nullptr);
    EXPECT_EQ(Log(), std::vector<std::string>{"after"});
}

// The variant holds the number 1, which does not count as true. The error comes at run time and
// before either branch starts, so the log stays empty.
TEST_F(NoxScriptConditionsTest, ConditionWithoutABooleanFailsInTheGenericRoutine) {
    auto command = If(std::make_unique<tNoxScriptMegaVariant>(std::make_unique<tNoxScriptInt64Number>(1)),
                      Branch("then"));
    EXPECT_EQ(RuntimeErrorCode([&] { CheckAndRun(*command, state_); }), secIncompatibleTypes);
    EXPECT_FALSE(command->HasSpecialRoutine());
    EXPECT_TRUE(Log().empty());
}

// ---- SELECT CASE -------------------------------------------------------------------

// Counts its evaluations: a selector that is a call.
class tCallItem : public tNoxScriptExpressionItem {
public:
    NOX_SCRIPT_ITEM_CLASS(tCallItem)
    tNoxScriptInt64Number Value;
    // Lets a test prove how often the select evaluates its selector; tests reset it before each
    // run.
    int Calls = 0;

    // Set in the constructor, so the kind is known even before the first check.
    tCallItem() { ValueKind = vkNumber; }
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override {
        tNoxScriptItem::Check(state, resultItem, force);
        // The same object that Evaluate answers, so what the select learns at check time matches
        // what it gets when it runs.
        resultItem = &Value;
        return true;
    }
    tNoxScriptItem* Evaluate(tNoxScriptState& /*state*/) override {
        ++Calls;
        return &Value;
    }
};

class NoxScriptSelectTest : public NoxScriptConditionsTest {
protected:
    tNoxScriptMyCASECommand select_;

    // Valid only after SetSelector, since the pointer is dereferenced without a test.
    tNoxScriptVariable& SelectorValue() { return *select_.SelectorValue(); }
    std::unique_ptr<tNoxScriptItem> Equal(std::unique_ptr<tNoxScriptItem> value) {
        auto equal = std::make_unique<tNoxScriptOpEQUAL>();
        // Borrowed because the select owns the selector value and all its cases compare against
        // that one object. SetSelector must therefore run before any case is built.
        equal->AddBorrowedOperand(select_.SelectorValue());
        equal->AddOperand(std::move(value));
        return equal;
    }
    // The operands go in as tested value, low bound, high bound. Both bounds belong to the range:
    // with 10 and 20, the values 10 and 20 both match.
    std::unique_ptr<tNoxScriptItem> Range(int64_t low, int64_t high) {
        auto interval = std::make_unique<tNoxScriptOpINTERVAL>();
        interval->AddBorrowedOperand(select_.SelectorValue());
        interval->AddOperand(Int(low));
        interval->AddOperand(Int(high));
        return interval;
    }
    // Goes through the state's literal maker, unlike Int, which builds the number directly. The
    // tests that look at the hash build their constants this way.
    std::unique_ptr<tNoxScriptItem> Constant(const char* text) {
        return state_.NewNumberLiteral(nullptr, text, false);
    }
    // CASE a, b
    std::unique_ptr<tNoxScriptItem> Either(std::unique_ptr<tNoxScriptItem> a,
                                           std::unique_ptr<tNoxScriptItem> b) {
        auto either = std::make_unique<tNoxScriptOpOR>();
        either->AddOperand(std::move(a));
        either->AddOperand(std::move(b));
        return either;
    }
    void Case(std::unique_ptr<tNoxScriptItem> condition, const std::string& word) {
        select_.AddCase(std::move(condition), Branch(word));
    }
    // Clears the log first, so the returned words belong to this run alone. The selector must be
    // the variable the select refers to, otherwise setting it has no effect on the choice.
    std::vector<std::string> RunWith(tNoxScriptNumber& selector, int64_t value) {
        Log().clear();
        selector.SetInt64(value);
        CheckAndRun(select_, state_);
        return Log();
    }
};

TEST_F(NoxScriptSelectTest, IntegerCasesAreFoundThroughTheirBucket) {
    tNoxScriptInt32Number x;
    select_.SetSelector(state_, x.MakeRef(nullptr), nullptr);
    EXPECT_TRUE(select_.SelectorIsVariable);
    Case(Equal(Constant("1")), "one");
    Case(Equal(Constant("17")), "seventeen");
    Case(Equal(Constant("33")), "thirty-three");
    Case(Equal(Constant("-1")), "minus one");
    Case(Equal(Constant("17")), "seventeen again");
    EXPECT_TRUE(select_.HashOpen);
    // The index of the last hashed case, counted from 0, so 4 means that all five cases went into
    // the hash.
    EXPECT_EQ(select_.LastHashed(), 4);
    // 1, 17 and 33 share bucket 1, in source order.
    std::vector<int64_t> bucket;
    // The key 17 appears twice because a duplicate is kept and not merged. Source order within the
    // bucket is what lets the first of the two win.
    for (auto* entry = select_.BucketHead(1); entry != nullptr; entry = entry->NextInBucket)
        bucket.push_back(entry->Key);
    EXPECT_EQ(bucket, (std::vector<int64_t>{1, 17, 33, 17}));
    // A negative key needs a valid bucket too: -1 lands in 15, as its low four bits do, where the
    // plain C++ remainder -1 % 16 would give the index -1.
    ASSERT_NE(select_.BucketHead(15), nullptr);
    EXPECT_EQ(select_.BucketHead(15)->Key, -1);

    // "seventeen again" has the same key but comes later in the source, so it never runs.
    EXPECT_EQ(RunWith(x, 17), std::vector<std::string>{"seventeen"});
    EXPECT_EQ(RunWith(x, 33), std::vector<std::string>{"thirty-three"});
    EXPECT_EQ(RunWith(x, -1), std::vector<std::string>{"minus one"});
    // 49 is 3 * 16 + 1 and would share the bucket of 1, 17 and 33, yet no key there equals it.
    // Sharing a bucket is not a match, and without an ELSE nothing runs.
    EXPECT_TRUE(RunWith(x, 49).empty());
}

TEST_F(NoxScriptSelectTest, AListClosesTheHashAndLaterCasesAreWalked) {
    tNoxScriptInt32Number x;
    select_.SetSelector(state_, x.MakeRef(nullptr), nullptr);
    Case(Equal(Constant("5")), "five");
    Case(Either(Equal(Constant("1")), Equal(Constant("2"))), "one or two");
    Case(Equal(Constant("3")), "three");
    Case(Range(10, 20), "teens");
    select_.SetElseScript(Branch("else"));
    // The list in the second case closes the hash for good. Only case 0 stays hashed, and the
    // constant 3 after it is not entered although it would qualify alone. Hashing it could let a
    // later case be found ahead of an earlier one that has to be walked.
    EXPECT_FALSE(select_.HashOpen);
    EXPECT_EQ(select_.LastHashed(), 0);
    EXPECT_EQ(select_.BucketHead(3), nullptr);
    // 5 comes from the hashed part and the others from the walk or the ELSE. 20 still belongs to
    // the range while 21 does not, and 4 matches no case although it lies between 3 and 5.
    for (const auto& [value, word] : std::vector<std::pair<int64_t, std::string>>{{5, "five"},
                                                                                  {1, "one or two"},
                                                                                  {2, "one or two"},
                                                                                  {3, "three"},
                                                                                  {10, "teens"},
                                                                                  {20, "teens"},
                                                                                  {21, "else"},
                                                                                  {4, "else"}}) {
        EXPECT_EQ(RunWith(x, value), std::vector<std::string>{word}) << value;
    }
}

TEST_F(NoxScriptSelectTest, AFloatSelectorComparesThroughEveryCondition) {
    tNoxScriptDoubleNumber x;
    select_.SetSelector(state_, x.MakeRef(nullptr), nullptr);
    Case(Equal(Constant("1")), "one");
    Case(Equal(Constant("2")), "two");
    // Open even though the selector is a float, so the state of the hash alone does not decide how
    // a case is found.
    EXPECT_TRUE(select_.HashOpen);
    Log().clear();
    x.SetFloat(2.0);
    CheckAndRun(select_, state_);
    EXPECT_EQ(Log(), std::vector<std::string>{"two"});
    Log().clear();
    // 2.5 must match nothing. Looking it up by a key cut to the integer 2 would wrongly run "two".
    x.SetFloat(2.5);
    CheckAndRun(select_, state_);
    EXPECT_TRUE(Log().empty());
}

TEST_F(NoxScriptSelectTest, ACallSelectorIsEvaluatedOncePerRun) {
    auto call = std::make_unique<tCallItem>();
    // Kept to set the value and read the count after the select has taken ownership of the item.
    tCallItem* selector = call.get();
    tNoxScriptItem* result = nullptr;
    call->Check(state_, result, false);
    // The item is no variable, so the result of its check is passed along to tell the select what
    // kind of value to expect. The check therefore has to come first.
    select_.SetSelector(state_, std::move(call), result);
    EXPECT_FALSE(select_.SelectorIsVariable);
    ASSERT_NE(select_.SelectorValue(), nullptr);
    EXPECT_EQ(select_.SelectorValue()->ValueKind, vkNumber);
    Case(Range(1, 3), "low");
    Case(Range(4, 6), "middle");
    Case(Range(7, 9), "high");
    select_.SetElseScript(Branch("else"));
    for (const auto& [value, word] :
         std::vector<std::pair<int64_t, std::string>>{{8, "high"}, {2, "low"}, {5, "middle"}, {0, "else"}}) {
        Log().clear();
        selector->Calls = 0;
        selector->Value.SetInt64(value);
        CheckAndRun(select_, state_);
        EXPECT_EQ(Log(), std::vector<std::string>{word}) << value;
        // With 8 the ranges 1 to 3 and 4 to 6 fail before 7 to 9 matches, and with 0 all three
        // fail, yet the selector runs once. The cases must compare against the kept SelectorValue
        // and not evaluate the call again.
        EXPECT_EQ(selector->Calls, 1) << value;
    }
}

TEST_F(NoxScriptSelectTest, ExitSelectLeavesTheSelectAndTheBlockGoesOn) {
    tNoxScriptInt32Number x(2);
    // A command of its own instead of select_, because the block below takes ownership of it.
    // Moving the unique_ptr leaves the object where it is, so the selector value borrowed by the
    // condition stays valid.
    auto command = std::make_unique<tNoxScriptMyCASECommand>();
    command->SetSelector(state_, x.MakeRef(nullptr), nullptr);
    auto equal = std::make_unique<tNoxScriptOpEQUAL>();
    equal->AddBorrowedOperand(command->SelectorValue());
    equal->AddOperand(Int(2));
    command->AddCase(std::move(equal),
                     BlockOf(Branch("case", true, &typeid(tNoxScriptMyCASECommand)), Branch("unreached")));
    // True although the exit is aimed at this very select, which will not pass it on.
    EXPECT_TRUE(command->CanExit());
    auto script = BlockOf(std::move(command), Branch("after"));
    EXPECT_EQ(CheckAndRun(*script, state_), nullptr);
    // The signal ends the inner block before "unreached", BlockOut still runs, and the select
    // drops the signal, so the outer script goes on to "after".
    EXPECT_EQ(Log(), (std::vector<std::string>{"case", "out case", "after"}));
}

TEST_F(NoxScriptSelectTest, ACaseConditionWithoutABooleanFails) {
    tNoxScriptInt32Number x;
    select_.SetSelector(state_, x.MakeRef(nullptr), nullptr);
    // A bare number instead of a comparison. It closes the hash, so the condition is evaluated in
    // the walk.
    Case(Int(1), "never");
    EXPECT_FALSE(select_.HashOpen);
    // The selector equals the number, but that does not make a match: the condition must itself
    // give a boolean, and this fails only when the select runs.
    EXPECT_EQ(RuntimeErrorCode([&] { RunWith(x, 1); }), secIncompatibleTypes);
}

} // namespace
