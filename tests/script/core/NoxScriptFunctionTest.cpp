/*
 * Exercises function nodes from the choice of an alias to the call of a host routine. A node first
 * gets its text and arguments, then Check picks the alias and validates the argument count, and
 * only then does Eval run it. Registered nodes live in the state's function and setter tables and
 * act as prototypes: each lookup through NewFunctionNode or NewSetterNode gives a separate call
 * node placed at the script's token. The host tests bind member functions of tRecorder and
 * tDevice, and observe the arguments, defaults and error lines that reach them.
 */
#include "script/core/NoxScriptFunction.h"

#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptExpression.h"
#include "script/core/NoxScriptHost.h"
#include "script/core/NoxScriptRules.h"
#include "script/values/NoxScriptNumber.h"
#include "support/NoxScriptErrorCodes.h"
#include "support/NoxScriptTestDialect.h"
#include "support/NoxScriptTestState.h"

#include <gtest/gtest.h>

using namespace velmoran;
using velmoran::testing::SyntaxErrorCode;
using velmoran::testing::tTestScanner;
using velmoran::testing::tTestState;

namespace {

// A set with one alias per access pattern.
class tTestSet : public tNoxScriptFunctionSet {
public:
    NOX_SCRIPT_ITEM_CLASS(tTestSet)

protected:
    // Each entry gives a name, the least and greatest argument count, and the read, call and write
    // flags in that order. The position in the list is what AliasIndex refers to, so reordering
    // the entries breaks the expected indexes below. " Padded" starts with a blank on purpose, to
    // be a name that the tables do not take.
    const std::vector<tNoxScriptFunctionAlias>& Aliases() const override {
        static const std::vector<tNoxScriptFunctionAlias> aliases = {
            {"Pair", 1, 2, {true, false, false}},    {"Store", 0, 1, {false, false, true}},
            {"Level", 0, 0, {true, false, true}},    {"Beep", 0, 0, {false, true, false}},
            {" Padded", 0, 0, {true, false, false}},
        };
        return aliases;
    }
};

// Gives the code of the syntax error that Check raises, or 0 when it passes, so tests can compare
// both outcomes in one expression.
uint8_t CheckCode(tNoxScriptItem& node, tNoxScriptState& state) {
    return SyntaxErrorCode([&] {
        tNoxScriptItem* resultItem = nullptr;
        node.Check(state, resultItem, false);
    });
}

class FunctionTest : public ::testing::Test {
protected:
    tTestState state_;

    std::unique_ptr<tNoxScriptVariable> NumberVariable() {
        return state_.GetValueClass(vkNumber, 0, false)(nullptr);
    }
    std::unique_ptr<tNoxScriptItem> Literal(const char* text) {
        tNoxScriptNumberToken token(text, 1);
        return state_.NewNumberLiteral(&token, text, true);
    }
    // The cast to a reference throws for an item that is not a number, so a wrong kind ends the
    // test instead of being misread.
    static long double Value(const tNoxScriptItem* item) {
        return dynamic_cast<const tNoxScriptNumber&>(*item).GetFloat();
    }
};

// A plain node has no alias table to search, so even an empty text passes. Its index becomes -2,
// which keeps this case apart from the -1 of a failed search.
TEST_F(FunctionTest, ANodeWithoutNamesPassesItsCheck) {
    state_.ModuleName = "m.bas";
    for (const char* text : {"anything", ""}) {
        tNoxScriptFunction node;
        node.Text = text;
        node.AddParam(Literal("1"), false);
        EXPECT_EQ(CheckCode(node, state_), 0);
        EXPECT_EQ(node.AliasIndex, -2);
        EXPECT_TRUE(node.Checked);
        EXPECT_EQ(node.GetParamItem(0)->ModuleName, "m.bas"); // the arguments were checked
    }
}

TEST_F(FunctionTest, TheCallPicksItsAliasOrIsAnIncorrectCall) {
    // "LEVEL" and "beep" show that names match in any case. The empty text fails here, although it
    // passes on a node without names.
    const struct {
        const char* Text;
        int32_t Alias;
    } cases[] = {{"Pair", 0}, {"LEVEL", 2}, {"beep", 3}, {"Nope", -1}, {"", -1}};
    for (const auto& each : cases) {
        tTestSet node;
        node.Text = each.Text;
        // Pair needs at least one argument; without it the check would fail on the count and say
        // nothing about the alias.
        if (each.Alias == 0) node.AddParam(Literal("1"), false);
        EXPECT_EQ(CheckCode(node, state_), each.Alias < 0 ? secIncorrectCall : 0) << each.Text;
        if (each.Alias >= 0) {
            EXPECT_EQ(node.AliasIndex, each.Alias) << each.Text;
        }
    }
}

TEST_F(FunctionTest, ArgumentCountsAreCheckedAgainstTheAliasRange) {
    const struct {
        int Count;
        uint8_t Code;
    } cases[] = {{0, secNotEnoughParameters}, {1, 0}, {2, 0}, {3, secTooManyParameters}};
    for (const auto& each : cases) {
        tTestSet node;
        node.Text = "Pair";
        // Forcing the add lets the third argument past AddParam's own limit, so that Check is the
        // one to report it.
        for (int i = 0; i < each.Count; ++i) node.AddParam(Literal("1"), true);
        EXPECT_EQ(CheckCode(node, state_), each.Code) << each.Count << " arguments";
    }
    EXPECT_EQ(NoxScriptErrorMessage(secTooManyParameters), "Too many parameters");
    EXPECT_EQ(NoxScriptErrorMessage(secNotEnoughParameters), "Not enough parameters");
}

TEST_F(FunctionTest, AddParamStopsAtTheMaximumUnlessForced) {
    tTestSet node;
    // Normally Check chooses the alias. It is set by hand here because AddParam takes its maximum
    // from the chosen alias.
    node.AliasIndex = 0; // Pair: 1..2
    node.AddParam(Literal("1"), false);
    node.AddParam(Literal("2"), false);
    try {
        node.AddParam(Literal("3"), false);
        ADD_FAILURE() << "no error";
    } catch (const ENoxScriptSyntaxError& error) {
        EXPECT_EQ(error.Code, secTooManyParameters);
    }
    // A total of three also proves that the refused argument was not kept: two accepted plus this
    // forced one.
    node.AddParam(Literal("3"), true);
    EXPECT_EQ(node.ParamCount(), 3);

    tTestSet target;
    target.AliasIndex = 0;
    // With false the arguments are cloned and the source keeps its own; with true they are moved
    // and the source ends up empty. The target therefore goes from 0 to 3 and then to 6, since
    // transfers append.
    node.TransferParams(target, false);
    EXPECT_EQ(target.ParamCount(), 3); // copies go beyond the maximum
    EXPECT_EQ(node.ParamCount(), 3);
    EXPECT_NE(target.GetParamItem(0), node.GetParamItem(0));
    node.TransferParams(target, true);
    EXPECT_EQ(target.ParamCount(), 6);
    EXPECT_EQ(node.ParamCount(), 0);
}

TEST_F(FunctionTest, ArgumentKindsAndConstantsAreChecked) {
    tNoxScriptFunction node;
    node.AddParam(Literal("5"), false);
    // The last argument says whether a constant is acceptable. A literal is one, so the same call
    // with false fails further down even though the kind is right.
    EXPECT_EQ(node.CheckParamAnyKind(state_, 0, true), vkNumber);
    EXPECT_EQ(node.CheckParam(state_, 0, vkNumber, true), vkNumber);
    try {
        node.CheckParam(state_, 0, vkString, true);
        ADD_FAILURE() << "no error";
    } catch (const ENoxScriptSyntaxError& error) {
        EXPECT_EQ(error.Code, secIncorrectParameterType);
    }
    try {
        node.CheckParam(state_, 0, vkNumber, false);
        ADD_FAILURE() << "no error";
    } catch (const ENoxScriptSyntaxError& error) {
        EXPECT_EQ(error.Code, secIllegalConstantUsage);
    }
    // Reading the value is a step of the run, so its failures are runtime errors where those of
    // CheckParam are syntax errors. A wrong kind and a missing argument have different codes:
    // index 1 is past the end, as the node has one argument.
    EXPECT_EQ(Value(node.GetParamValue(state_, 0, vkNumber)), 5);
    try {
        node.GetParamValue(state_, 0, vkString);
        ADD_FAILURE() << "no error";
    } catch (const ENoxScriptRuntimeError& error) {
        EXPECT_EQ(error.Code, secIncompatibleTypes);
    }
    try {
        node.GetParamValue(state_, 1, vkNumber);
        ADD_FAILURE() << "no error";
    } catch (const ENoxScriptRuntimeError& error) {
        EXPECT_EQ(error.Code, secIncorrectParameter);
    }
}

TEST_F(FunctionTest, TheStateTablesTakeEveryUsableAlias) {
    // The state takes ownership, and the returned pointer only refers to the set inside it. One
    // set object serves all its names, so it counts as one owned function.
    tNoxScriptFunction* set = AddFunctions(state_, std::make_unique<tTestSet>());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(state_.OwnedFunctionCount(), 1);
    EXPECT_EQ(state_.FindFunction("pair", 0), set);
    EXPECT_EQ(state_.FindFunction("Beep", 0), set);
    // The flags decide the table: read or call puts an alias among the functions, write among the
    // setters. Level has both read and write and is found in both.
    EXPECT_EQ(state_.FindFunction("Store", 0), nullptr); // write-only
    EXPECT_EQ(state_.FindSetter("Store", 0), set);
    EXPECT_EQ(state_.FindFunction("Level", 0), set);
    EXPECT_EQ(state_.FindSetter("Level", 0), set);
    EXPECT_EQ(state_.FindSetter("Pair", 0), nullptr);
    EXPECT_EQ(state_.FindFunction("Padded", 0), nullptr);

    tNoxScriptTextToken at("PAIR", 12);
    // The lookup makes a new node of the registered class and gives it the token's text and
    // position, so the script's spelling "PAIR" is kept.
    const auto call = NewFunctionNode(state_, &at, 0);
    ASSERT_NE(call, nullptr);
    EXPECT_NE(dynamic_cast<tTestSet*>(call.get()), nullptr);
    EXPECT_EQ(call->Text, "PAIR");
    EXPECT_EQ(call->Position, 12);
    EXPECT_EQ(NewSetterNode(state_, &at, 0), nullptr);

    // The set sits in both tables but is owned once. The setters go first without freeing it,
    // because RemoveFunctions with true destroys the set and leaves the pointer unusable
    // afterwards.
    RemoveSetters(state_, *set, false);
    EXPECT_EQ(state_.FindSetter("Store", 0), nullptr);
    RemoveFunctions(state_, *set, true);
    EXPECT_EQ(state_.FindFunction("Pair", 0), nullptr);
    EXPECT_EQ(state_.OwnedFunctionCount(), 0);
}

TEST_F(FunctionTest, CallSitesShareBorrowedItemsAndCloneOwnedOnes) {
    tNoxScriptFunction registered;
    auto shared = NumberVariable();
    // A borrowed item stays the property of the caller, so a call node can point to the same one.
    // The assigned value is owned by the registered node; sharing it would have two nodes free it,
    // hence the clone.
    registered.SetBorrowedResultItem(shared.get());
    registered.SetAssignedValue(NumberVariable());
    const auto call = registered.CloneForCall(false, nullptr);
    EXPECT_EQ(call->ResultItem(), shared.get());
    EXPECT_TRUE(call->ResultBorrowed());
    EXPECT_NE(call->AssignedValue(), registered.AssignedValue());
    EXPECT_FALSE(call->AssignedValueBorrowed());
    // Each call site records calls in its own slot.
    EXPECT_EQ(call->CallSlotRef, &call->CallSlot);
}

// ---- host binding ----

struct tRecorder {
    // Holds the arguments of the latest call only, since Record empties it first.
    std::vector<long double> Seen;
    void Record(tNoxScriptHostFunction& call, tNoxScriptState&) {
        Seen.clear();
        // The loop follows the signature and not the arguments written in the script, so
        // parameters filled from defaults are recorded too.
        for (size_t i = 0; i < call.Signature().Params.size(); ++i)
            Seen.push_back(static_cast<tNoxScriptNumber&>(call.Param(static_cast<int32_t>(i))).GetFloat());
        // A setter has no result item, so the result is written only when there is one. It is the
        // number of parameters seen, which lets a test check that the value comes back from the
        // routine.
        if (call.ResultItem() != nullptr)
            static_cast<tNoxScriptNumber&>(*call.ResultItem()).SetFloat(Seen.size());
    }
};

class HostTest : public FunctionTest {
protected:
    // Host functions keep a plain pointer to this object, and the routine writes into it during
    // Eval.
    tRecorder recorder_;

    std::vector<std::unique_ptr<tNoxScriptVariable>> Variables(int count) {
        std::vector<std::unique_ptr<tNoxScriptVariable>> made;
        for (int i = 0; i < count; ++i) made.push_back(NumberVariable());
        return made;
    }
    std::vector<std::unique_ptr<tNoxScriptVariable>> Defaults(std::initializer_list<long double> values) {
        std::vector<std::unique_ptr<tNoxScriptVariable>> made;
        for (const long double value : values) {
            made.push_back(NumberVariable());
            static_cast<tNoxScriptNumber&>(*made.back()).SetFloat(value);
        }
        return made;
    }
};

TEST_F(HostTest, DefaultsAreRightAligned) {
    // Defaults belong to the last parameters, so the minimum is templates minus defaults: 3 - 1 =
    // 2 and 3 - 2 = 1. With more defaults than parameters, 2 - 3 would be negative, and the
    // minimum stays at 0.
    const struct {
        int Templates;
        std::initializer_list<long double> Defaults;
        int32_t Min;
    } cases[] = {{3, {9}, 2}, {3, {}, 3}, {3, {8, 9}, 1}, {2, {7, 8, 9}, 0}};
    for (const auto& each : cases) {
        auto node = MakeHostFunction(state_, "f", NoxScriptHostMethod<&tRecorder::Record>(),
                                     Variables(each.Templates), Defaults(each.Defaults), {}, NumberVariable(),
                                     &recorder_, false, vaPublic);
        int32_t min = 0;
        int32_t max = 0;
        node->GetParamRange(-1, min, max);
        EXPECT_EQ(min, each.Min);
        EXPECT_EQ(max, each.Templates);
    }
}

TEST_F(HostTest, ACallFillsMissingArgumentsFromTheDefaults) {
    AddFunctions(state_,
                 MakeHostFunction(state_, "f", NoxScriptHostMethod<&tRecorder::Record>(), Variables(3),
                                  Defaults({9}), {}, NumberVariable(), &recorder_, false, vaPublic));
    tNoxScriptTextToken at("f", 1);
    auto call = NewFunctionNode(state_, &at, 0);
    ASSERT_NE(call, nullptr);
    call->AddParam(Literal("1"), false);
    call->AddParam(Literal("2"), false);
    EXPECT_EQ(CheckCode(*call, state_), 0);
    // Two arguments are written but the result is 3, because the routine sees the completed
    // parameter list. The default 9 goes to the third place.
    EXPECT_EQ(Value(call->Eval(state_)), 3);
    EXPECT_EQ(recorder_.Seen, (std::vector<long double>{1, 2, 9}));
}

TEST_F(HostTest, AccessFlagsFollowTheBuilder) {
    const auto flags = [](const tNoxScriptFunction& node) {
        // The flags follow from the result item and the boolean after the instance. With a result,
        // the function is readable, and true makes it callable as well. Without one, false gives a
        // plain call and true gives a setter, whose last parameter receives the assigned value.
        const tNoxScriptAccessFlags access = node.GetAccessFlags(0);
        return std::string(access.CanRead ? "R" : "-") + (access.CanCall ? "C" : "-") +
               (access.CanWrite ? "W" : "-");
    };
    const auto routine = NoxScriptHostMethod<&tRecorder::Record>();
    EXPECT_EQ(flags(*MakeHostFunction(state_, "f", routine, {}, {}, {}, NumberVariable(), nullptr, false, 0)),
              "R--");
    EXPECT_EQ(flags(*MakeHostFunction(state_, "f", routine, {}, {}, {}, NumberVariable(), nullptr, true, 0)),
              "RC-");
    EXPECT_EQ(flags(*MakeHostFunction(state_, "f", routine, {}, {}, {}, nullptr, nullptr, false, 0)), "-C-");
    EXPECT_EQ(flags(*MakeHostFunction(state_, "f", routine, Variables(1), {}, {}, nullptr, nullptr, true, 0)),
              "--W");
    // The procedure built here is write-only too, but its last parameter is passed by address,
    // where the setter in the next test has it by value.
    const auto procedure = MakeHostProcedure(state_, "p", routine, Variables(2), {}, {}, nullptr, 0);
    EXPECT_EQ(flags(*procedure), "--W");
    EXPECT_EQ(procedure->Signature().Params.back().Mode, pmByAddress);
}

TEST_F(HostTest, ASetterTakesTheAssignedValueLast) {
    auto setter = MakeHostFunction(state_, "m", NoxScriptHostMethod<&tRecorder::Record>(), Variables(2), {},
                                   {}, nullptr, &recorder_, true, vaPublic);
    int32_t min = 0;
    int32_t max = 0;
    // Of the two templates, the last is kept for the assigned value and is not counted as an
    // argument, so a script can write only one index.
    setter->GetParamRange(-1, min, max);
    EXPECT_EQ(max, 1); // one index parameter
    EXPECT_EQ(setter->Signature().Params.back().Mode, pmByValue);
    AddFunctions(state_, std::move(setter));
    tNoxScriptTextToken at("m", 1);
    auto call = NewSetterNode(state_, &at, 0);
    ASSERT_NE(call, nullptr);
    call->AddParam(Literal("4"), false);
    const auto value = Literal("7");
    // The assigned value does not go through AddParam. The call only borrows it, so the literal
    // has to live until Eval is done; the routine then sees it after the index, as 4, 7.
    call->SetBorrowedAssignedValue(value.get());
    EXPECT_EQ(CheckCode(*call, state_), 0);
    call->Eval(state_);
    EXPECT_EQ(recorder_.Seen, (std::vector<long double>{4, 7}));
}

class tDotScanner : public tTestScanner {
public:
    tDotScanner() { SetHandler('.', tNoxScriptCharHandler::Bind<&tDotScanner::Dot>(this)); }

private:
    // A dot at the start of a token is a symbol by itself. With characters already collected it
    // answers tkNone, so that "dev.Fail" is split and "dev" can be found as a token of its own.
    uint8_t Dot(uint8_t) { return TokenLength() == 0 ? uint8_t(tkSymbol) : uint8_t(tkNone); }
};

// A host object whose member reports a failure through RaiseCallError.
class tDevice : public tNoxScriptFunction {
public:
    NOX_SCRIPT_ITEM_CLASS(tDevice)
    void Fail(tNoxScriptHostFunction&, tNoxScriptState&) { RaiseCallError(*this, secIncorrectValue); }
};

TEST_F(HostTest, RaiseCallErrorReportsTheScriptsCallLine) {
    // The smallest rule set that can parse the call: one operand rule accepting numbers and names.
    // The state receives a pointer to the rules, so they are declared first and destroyed last.
    tNoxScriptRules rules(0);
    rules.SetExpressionRoot(std::make_unique<tNoxScriptExpressionRule>(
        "", rkOperand, tNoxScriptOperatorClass{}, tNoxScriptOperatorClass{},
        NoxScriptTokenKinds({tkNumber, tkName, tkFlaggedName})));
    tTestState state(&rules);
    tDevice device;
    AddFunctions(state, MakeHostFunction(state, "dev.Fail", NoxScriptHostMethod<&tDevice::Fail>(), {}, {}, {},
                                         NumberVariable(), &device, false, vaPublic));

    tDotScanner scanner;
    scanner.Tokenize("first\n\n  dev.Fail", true);
    tNoxScriptParserTokenIterator it(scanner);
    // ParseExpression starts at the iterator's current token, so the tokens before the call are
    // skipped first.
    while (it.Next() != nullptr && it.Current()->GetText() != "dev") {
    }
    const auto call = ParseExpression(*rules.ExpressionRoot(), it, state);
    ASSERT_NE(call, nullptr);
    try {
        call->Eval(state);
        ADD_FAILURE() << "no error";
    } catch (const ENoxScriptRuntimeError& error) {
        EXPECT_EQ(error.Code, secIncorrectValue);
        EXPECT_EQ(error.Line, 2);
        EXPECT_EQ(error.Column, 3);
    }
    // Fail passes the device to RaiseCallError, not the call node. During the call the device's
    // slot leads to the call node, which is where the line comes from. The slot must return to the
    // device even when the routine throws, or it would keep pointing at a node that may be gone.
    EXPECT_EQ(device.CallSlot, &device); // restored after the call
}

TEST_F(HostTest, AClonedHostNodeKeepsItsEntryAndTheObjectsSlot) {
    tDevice device;
    const auto node = MakeHostFunction(state_, "dev.Fail", NoxScriptHostMethod<&tDevice::Fail>(), {}, {}, {},
                                       NumberVariable(), &device, false, vaPublic);
    const auto clone = node->Clone();
    auto& copy = dynamic_cast<tNoxScriptHostFunction&>(*clone);
    // The slot belongs to the bound object, so a clone goes on referring to the device's slot.
    // This differs from a plain function node, whose call copy uses its own.
    EXPECT_EQ(copy.CallSlotRef, &device.CallSlot);
    EXPECT_EQ(copy.Signature().Instance, &device);
    copy.Line = 4;
    try {
        copy.Eval(state_);
        ADD_FAILURE() << "no error";
    } catch (const ENoxScriptRuntimeError& error) {
        EXPECT_EQ(error.Line, 4);
    }
}

} // namespace
