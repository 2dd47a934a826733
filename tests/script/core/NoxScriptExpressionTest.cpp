/*
 * Runs the expression parser on a small grammar and checks the trees, values and errors it gives.
 * Parse tokenizes a text, puts a new iterator on its first token and hands it to ParseExpression
 * with the grammar's root and the fixture's state. Trees are compared as text through Dump or
 * evaluated against that state. Scanner and iterator are shared by the parses of a test, so token
 * checks concern the latest text only. Functions, links and objects must be in the state before a
 * text that uses them is parsed.
 */
#include "script/core/NoxScriptExpression.h"

#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptHost.h"
#include "script/core/NoxScriptRules.h"
#include "script/values/NoxScriptNumber.h"
#include "script/values/NoxScriptObject.h"
#include "support/NoxScriptTestDialect.h"
#include "support/NoxScriptTestState.h"

#include <gtest/gtest.h>

using namespace velmoran;
using velmoran::testing::tTestScanner;
using velmoran::testing::tTestState;

namespace {

// The test dialect with the punctuation expressions need.
class tExpressionScanner : public tTestScanner {
public:
    tExpressionScanner() {
        SetCharsHandler("-*().,", tNoxScriptCharHandler::Bind<&tExpressionScanner::One>(this));
    }

private:
    // Accepts a character only while the token is still empty and answers tkNone after that, so
    // each of these characters forms a token of its own: "()" gives two symbols, not one.
    uint8_t One(uint8_t) { return TokenLength() == 0 ? uint8_t(tkSymbol) : uint8_t(tkNone); }
};

// Operator nodes that only record their operands, named for the tree dump.
template <int Id>
class tTestOp : public tNoxScriptExpressionItem {
public:
    NOX_SCRIPT_ITEM_CLASS(tTestOp)
    std::vector<std::unique_ptr<tNoxScriptItem>> Operands;
    // Counts the Check calls, so a test can see that a node is checked neither twice nor not at
    // all.
    int Checks = 0;

    void AddOperand(std::unique_ptr<tNoxScriptItem> operand) {
        // The parent is set before the move, because operand is null once the vector has taken it.
        operand->SetParent(this);
        Operands.push_back(std::move(operand));
    }
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override {
        ++Checks;
        // The base class still does the real work; this override only adds the count.
        return tNoxScriptExpressionItem::Check(state, resultItem, force);
    }
};
using tAdd = tTestOp<0>;
using tSub = tTestOp<1>;
using tMultiply = tTestOp<2>;
using tMinus = tTestOp<3>;

// Turns a tree into one line of text by recursion: operators as NAME(...), calls as name[...],
// anything else as its Text. So 1 + 2 * 3 becomes ADD(1, MULTIPLY(2, 3)), which shows the grouping
// without evaluating anything.
std::string Dump(const tNoxScriptItem* item) {
    const auto list = [](const char* name, const auto& operands) {
        std::string text = std::string(name) + "(";
        for (size_t i = 0; i < operands.size(); ++i) text += (i > 0 ? ", " : "") + Dump(operands[i].get());
        return text + ")";
    };
    // Each alias has its own template number and is therefore a distinct type, which is what lets
    // these casts tell the operators apart. A new operator needs a line here, or it is dumped as
    // its bare Text.
    if (const auto* op = dynamic_cast<const tAdd*>(item)) return list("ADD", op->Operands);
    if (const auto* op = dynamic_cast<const tSub*>(item)) return list("SUB", op->Operands);
    if (const auto* op = dynamic_cast<const tMultiply*>(item)) return list("MULTIPLY", op->Operands);
    if (const auto* op = dynamic_cast<const tMinus*>(item)) return list("MINUS", op->Operands);
    if (const auto* function = AsFunction(item)) {
        // Square brackets keep calls distinct from operators, and a call without arguments still
        // shows as "pc.Tick[]".
        std::string text = function->Text + "[";
        for (int32_t i = 0; i < function->ParamCount(); ++i)
            text += (i > 0 ? ", " : "") + Dump(function->GetParamItem(i));
        return text + "]";
    }
    return item != nullptr ? item->Text : "null";
}

// Loosest first: "+" "-" binary; "*" binary; "-" prefix and "+" as a no-op
// prefix; group brackets; operands.
std::unique_ptr<tNoxScriptExpressionRule> TestGrammar() {
    const auto symbols = NoxScriptTokenKinds({tkSymbol});
    // Each SetNextLevel goes one step tighter, while AddAlternative stays on the same level. The
    // order of these calls is the precedence, so moving a rule changes how texts are grouped.
    auto additive = std::make_unique<tNoxScriptExpressionRule>(
        "+", rkBinary, NoxScriptOperatorClassOf<tAdd>(), tNoxScriptOperatorClass{}, symbols);
    // Being on the same level as "+", a minus binds equally strongly, and a row of them groups
    // from the left.
    additive->AddAlternative(std::make_unique<tNoxScriptExpressionRule>(
        "-", rkBinary, NoxScriptOperatorClassOf<tSub>(), tNoxScriptOperatorClass{}, symbols));
    // SetNextLevel takes the rule over and answers a plain pointer to it, used only to hang the
    // next level on. The whole grammar stays owned by additive.
    auto* multiplicative = additive->SetNextLevel(std::make_unique<tNoxScriptExpressionRule>(
        "*", rkBinary, NoxScriptOperatorClassOf<tMultiply>(), tNoxScriptOperatorClass{}, symbols));
    auto* prefix = multiplicative->SetNextLevel(std::make_unique<tNoxScriptExpressionRule>(
        "-", rkPrefix, NoxScriptOperatorClassOf<tMinus>(), tNoxScriptOperatorClass{}, symbols));
    // With no operator class there is no node to build, so "+ 5" gives just the tree of 5.
    prefix->AddAlternative(std::make_unique<tNoxScriptExpressionRule>(
        "+", rkPrefix, tNoxScriptOperatorClass{}, tNoxScriptOperatorClass{}, symbols));
    auto* brackets = prefix->SetNextLevel(std::make_unique<tNoxScriptExpressionRule>(
        "", rkBrackets, tNoxScriptOperatorClass{}, tNoxScriptOperatorClass{}, symbols));
    // The tightest level takes the operands themselves. Line tokens are among the accepted kinds,
    // and Parse does start on one.
    brackets->SetNextLevel(std::make_unique<tNoxScriptExpressionRule>(
        "", rkOperand, tNoxScriptOperatorClass{}, tNoxScriptOperatorClass{},
        NoxScriptTokenKinds({tkLine, tkNumber, tkName, tkFlaggedName, tkString})));
    return additive;
}

const tNoxScriptRules& TestRules() {
    // Built on first use and kept until the process ends, so the states and trees of all tests can
    // refer to the same rules whatever order things are destroyed in.
    static const auto* rules = [] {
        auto* made = new tNoxScriptRules(0);
        made->SetExpressionRoot(TestGrammar());
        return made;
    }();
    return *rules;
}

// A function set answering "pc.ReadPort": its argument plus one.
class tPcSet : public tNoxScriptFunctionSet {
public:
    NOX_SCRIPT_ITEM_CLASS(tPcSet)

    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override {
        tNoxScriptFunctionSet::Check(state, resultItem, force);
        // The result item is made on the first Check and then reused, so checking again does not
        // replace an item that others may already point to.
        if (ResultItem() == nullptr) SetResultItem(state.GetValueClass(vkNumber, 0, false)(this));
        resultItem = ResultItem();
        return false;
    }
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override {
        const auto* port = static_cast<tNoxScriptNumber*>(GetParamValue(state, 0, vkNumber));
        // Writes into the item that Check made, so Check must have run before. For pc.ReadPort(41)
        // it holds 42. The set goes on owning it, and the next evaluation overwrites it.
        static_cast<tNoxScriptNumber*>(ResultItem())->SetFloat(port->GetFloat() + 1);
        return ResultItem();
    }

protected:
    const std::vector<tNoxScriptFunctionAlias>& Aliases() const override {
        // The two numbers are the fewest and the most arguments: exactly one for pc.ReadPort, none
        // or one for pc.Tick. The list is static because it is returned by reference.
        static const std::vector<tNoxScriptFunctionAlias> aliases = {
            {"pc.ReadPort", 1, 1, {true, true, false}}, {"pc.Tick", 0, 1, {true, true, false}}};
        return aliases;
    }
};

class ExpressionTest : public ::testing::Test {
protected:
    tTestState state_{&TestRules()};
    tExpressionScanner scanner_;
    // Built on scanner_ and declared after it, so it is destroyed first.
    std::unique_ptr<tNoxScriptParserTokenIterator> it_;

    // Parses Text from its first token.
    std::unique_ptr<tNoxScriptItem> Parse(const std::string& text) {
        scanner_.Tokenize(text, true);
        // Tokenizing again replaces the tokens, so each parse also needs a new iterator. After the
        // call it stands on the first token the parser did not use.
        it_ = std::make_unique<tNoxScriptParserTokenIterator>(scanner_);
        it_->Next();
        // The result can be null without an error, as for a dotted name that nothing answers, so a
        // caller must check before using it.
        return ParseExpression(*TestRules().ExpressionRoot(), *it_, state_);
    }
    // Answers a copy of the syntax error's base part, which holds code and position. Any other
    // exception passes through and fails the test.
    ENoxScriptError ParseError(const std::string& text) {
        try {
            Parse(text);
        } catch (const ENoxScriptSyntaxError& error) {
            return error;
        }
        ADD_FAILURE() << "no syntax error for " << text;
        return ENoxScriptError();
    }
    long double Number(tNoxScriptItem* item) {
        auto* number = dynamic_cast<tNoxScriptNumber*>(item);
        // Throws instead of using an ASSERT, which cannot be used in a function that returns a
        // value; GoogleTest reports the exception as a failure. A null item ends up here too.
        if (number == nullptr) throw std::runtime_error("not a number");
        return number->GetFloat();
    }
};

TEST_F(ExpressionTest, PrecedenceAndAssociativityBuildTheTree) {
    // Brackets steer the grouping but leave no node of their own. In 8 - 3 - 2 the left grouping
    // matters: (8 - 3) - 2 is 3, while 8 - (3 - 2) would be 7. In 8 - -3 the first minus is binary
    // and the second a prefix.
    const struct {
        const char* Text;
        const char* Tree;
    } cases[] = {
        {"1 + 2 * 3", "ADD(1, MULTIPLY(2, 3))"},
        {"8 - 3 - 2", "SUB(SUB(8, 3), 2)"},
        {"2 * 3 + 4", "ADD(MULTIPLY(2, 3), 4)"},
        {"(1 + 2) * 3", "MULTIPLY(ADD(1, 2), 3)"},
        {"- - 5", "MINUS(MINUS(5))"},
        {"+ 5", "5"},
        {"8 - -3", "SUB(8, MINUS(3))"},
    };
    for (const auto& each : cases) {
        const auto tree = Parse(each.Text);
        EXPECT_EQ(Dump(tree.get()), each.Tree) << each.Text;
        EXPECT_FALSE(it_->IsValid()) << each.Text << ": every token used";
    }
}

TEST_F(ExpressionTest, EveryOperatorIsCheckedOnceWhenComplete) {
    const auto tree = Parse("1 + 2 * 3");
    const auto& add = dynamic_cast<const tAdd&>(*tree);
    // The parser itself has checked the node by the time the tree is returned, and completing the
    // addition does not check the multiplication inside it again.
    EXPECT_EQ(add.Checks, 1);
    EXPECT_EQ(dynamic_cast<const tMultiply&>(*add.Operands[1]).Checks, 1);
}

TEST_F(ExpressionTest, TheParserStopsAtTheFirstTokenItCannotUse) {
    const auto tree = Parse("1 + 2 )");
    // A closing bracket with no opening one is not an error at this level. The finished tree is
    // returned and the bracket is left to whoever called the parser.
    EXPECT_EQ(Dump(tree.get()), "ADD(1, 2)");
    ASSERT_TRUE(it_->IsValid());
    EXPECT_EQ(it_->Current()->GetText(), ")");
}

TEST_F(ExpressionTest, BracketErrorsPointAtTheirPlace) {
    // Positions count from 1. An unclosed bracket is reported at its opening, so "4 * (1 + 2"
    // gives 5, and so are empty brackets. A missing operand is reported at the operator that
    // wanted it, so "1 +" gives 3.
    const struct {
        const char* Text;
        uint8_t Code;
        int32_t Position;
    } cases[] = {
        {"(1 + 2", secUnclosedBrackets, 1},  {"4 * (1 + 2", secUnclosedBrackets, 5},
        {"1 + ()", secErrorInExpression, 5}, {"1 +", secErrorInExpression, 3},
        {"-", secErrorInExpression, 1},
    };
    for (const auto& each : cases) {
        const ENoxScriptError error = ParseError(each.Text);
        EXPECT_EQ(error.Code, each.Code) << each.Text;
        EXPECT_EQ(error.Position, each.Position) << each.Text;
    }
    EXPECT_EQ(NoxScriptErrorMessage(ParseError("(1 + 2")), "Unclosed brackets");
}

TEST_F(ExpressionTest, DottedNamesJoinIntoTheFunctionSetThatAnswersThem) {
    // The set has to be there before Parse, because dotted names are joined and matched while
    // parsing.
    AddFunctions(state_, std::make_unique<tPcSet>());
    const auto call = Parse("pc.ReadPort(41)");
    ASSERT_NE(AsFunction(call.get()), nullptr);
    EXPECT_EQ(call->Text, "pc.ReadPort");
    EXPECT_EQ(Number(call->Eval(state_)), 42);
    EXPECT_FALSE(it_->IsValid());
    // The name token itself now carries the joined name.
    EXPECT_EQ(scanner_.GetToken(3)->GetText(), "pc.ReadPort");
    int32_t position = 0;
    int32_t length = 0;
    // Token 0 is the line token, then come "pc", the dot and the name, hence index 3. The span
    // starts at the "p" of "pc" and covers 2 + 1 + 8 = 11 characters.
    scanner_.GetToken(3)->GetSpan(position, length);
    EXPECT_EQ(position, 1); // the span covers the whole dotted name
    EXPECT_EQ(length, 11);
}

TEST_F(ExpressionTest, AnUnknownDottedChainIsLeftAsWritten) {
    // No error is raised here: the result is null and the iterator is back on "pc", so the caller
    // can still read the name in another way.
    EXPECT_EQ(Parse("pc.Nothing(1)"), nullptr);
    ASSERT_TRUE(it_->IsValid());
    EXPECT_EQ(it_->Current()->GetText(), "pc");
}

TEST_F(ExpressionTest, CallArgumentsInBracketsAndWithout) {
    AddFunctions(state_, std::make_unique<tPcSet>());
    EXPECT_EQ(Dump(Parse("pc.ReadPort(1 + 2) * 2").get()), "MULTIPLY(pc.ReadPort[ADD(1, 2)], 2)");
    // Without brackets the call takes no arguments; the number is the
    // statement parser's to report.
    const auto bare = Parse("pc.Tick 5");
    EXPECT_EQ(Dump(bare.get()), "pc.Tick[]");
    ASSERT_TRUE(it_->IsValid());
    EXPECT_EQ(it_->Current()->GetText(), "5");
    // A missing closing call bracket is accepted when brackets are optional.
    EXPECT_EQ(Dump(Parse("pc.ReadPort(7").get()), "pc.ReadPort[7]");
}

TEST_F(ExpressionTest, CallArgumentErrors) {
    AddFunctions(state_, std::make_unique<tPcSet>());
    // pc.ReadPort takes exactly one argument, so two are too many and none is too few. An error
    // inside an argument comes out with its own code.
    EXPECT_EQ(ParseError("pc.ReadPort(1, 2)").Code, secTooManyParameters);
    EXPECT_EQ(ParseError("pc.ReadPort()").Code, secNotEnoughParameters);
    EXPECT_EQ(ParseError("pc.ReadPort(1 +)").Code, secErrorInExpression);
}

// ---- names ----

TEST_F(ExpressionTest, ANamedLinkResolvesOnlyWithAMember) {
    auto linked = std::make_unique<tTestState>(&TestRules());
    // The constant is defined first, because linked is empty once AddSubState has taken the state
    // over.
    linked->DefineNumberConst("answer", 42, vaPublic);
    state_.AddSubState("lib", std::move(linked), vaPublic, lkOpen);
    tNoxScriptNameOrder order;
    order.VariablePos = 0;
    order.SubStatePos = 1;

    tNoxScriptTextToken alone("lib", 1);
    // A link's name alone is not a value. With no iterator there is no member to read after it, so
    // nothing is found.
    EXPECT_EQ(ResolveName(&state_, nullptr, &alone, 0, 0, true, order), nullptr);

    scanner_.Tokenize("lib.answer", true);
    tNoxScriptParserTokenIterator it(scanner_);
    it.Next();
    it.Next(); // over the line token
    const auto found = ResolveName(&state_, &it, nullptr, 0, 0, true, order);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(Number(found->Eval(state_)), 42);
    // The iterator stays on the last name it used and does not step past it; the caller has to
    // move on.
    EXPECT_EQ(it.Current()->GetText(), "answer");
}

TEST_F(ExpressionTest, NamesOfLinkedScopesAreFoundThroughTheLink) {
    auto linked = std::make_unique<tTestState>(&TestRules());
    linked->DefineNumberConst("far", 7, vaPublic);
    state_.AddSubState("", std::move(linked), vaPublic, lkOpen);
    // The constant lives only in the linked state, yet it is found here by its bare name, with no
    // prefix.
    const auto tree = Parse("far * 2");
    EXPECT_EQ(Dump(tree.get()), "MULTIPLY(far, 2)");
}

// ---- object member access ----

// A host object with a member that answers its argument plus one and one
// that fails.
struct tCounterHost {
    // Counts the calls that really reach the host, so a reused result would show up.
    int Calls = 0;
    void Next(tNoxScriptHostFunction& call, tNoxScriptState&) {
        ++Calls;
        // The answer goes into the call's own result item. The casts are unchecked and rely on
        // SetUp having declared both parameter and result as numbers.
        auto& result = static_cast<tNoxScriptNumber&>(*call.ResultItem());
        result.SetFloat(static_cast<tNoxScriptNumber&>(call.Param(0)).GetFloat() + 1);
    }
    void Fail(tNoxScriptHostFunction& call, tNoxScriptState&) { RaiseCallError(call, secIncorrectValue); }
    long double Level = 0;
    void SetLevel(tNoxScriptHostFunction& call, tNoxScriptState&) {
        // Sets no result, since SetUp registers this member without one.
        Level = static_cast<tNoxScriptNumber&>(call.Param(0)).GetFloat();
    }
};

class ObjectMemberTest : public ExpressionTest {
protected:
    // The members keep the address of this object, so it must stay in place for as long as they
    // can be called.
    tCounterHost host_;

    void SetUp() override {
        auto object = tNoxScriptObject::CreateWithChildState(state_);
        // The members go in through this reference while object still holds the state; at the end
        // of SetUp object is moved into state_ and is null afterwards.
        tNoxScriptState& members = *object->GetState();
        for (const auto& [name, code] : {std::pair{"Next", NoxScriptHostMethod<&tCounterHost::Next>()},
                                         std::pair{"Fail", NoxScriptHostMethod<&tCounterHost::Fail>()}}) {
            // The list is made anew in each round because MakeHostFunction takes it over.
            std::vector<std::unique_ptr<tNoxScriptVariable>> templates;
            templates.push_back(state_.GetValueClass(vkNumber, 0, false)(nullptr));
            AddFunctions(members, MakeHostFunction(members, name, code, std::move(templates), {}, {},
                                                   state_.GetValueClass(vkNumber, 0, false)(nullptr), &host_,
                                                   false, vaPublic));
        }
        std::vector<std::unique_ptr<tNoxScriptVariable>> value;
        value.push_back(state_.GetValueClass(vkNumber, 0, false)(nullptr));
        // Unlike the two calls above, Level has no result and passes true for the flag, which lets
        // an assignment reach it as a setter.
        AddFunctions(members,
                     MakeHostFunction(members, "Level", NoxScriptHostMethod<&tCounterHost::SetLevel>(),
                                      std::move(value), {}, {}, nullptr, &host_, true, vaPublic));
        // A plain variable next to the setter, so that assignment is tested on both kinds of
        // member.
        members.AddVariable("Count", state_.GetValueClass(vkNumber, 0, false)(nullptr));
        state_.AddVariable("obj", std::move(object));
    }
    void Assign(const char* target, const char* number) {
        // The second Parse replaces the scanner's tokens and the iterator, so the target tree has
        // to stand without them.
        const auto ref = Parse(target);
        const auto value = Parse(number);
        dynamic_cast<tNoxScriptObjectRef&>(*ref).AssignValue(*value, state_);
    }
};

TEST_F(ObjectMemberTest, AMemberCallIsResolvedAtEveryRun) {
    const auto tree = Parse("obj.Next(41)");
    auto* ref = dynamic_cast<tNoxScriptObjectRef*>(tree.get());
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->Text, "Next");
    // Three runs of one tree must give three host calls; a member result kept from the first run
    // would leave the count at 1.
    for (int run = 0; run < 3; ++run) EXPECT_EQ(Number(ref->Eval(state_)), 42);
    EXPECT_EQ(host_.Calls, 3);
    EXPECT_EQ(ref->ParamCount(), 1); // lent to the member and given back
}

TEST_F(ObjectMemberTest, ARaisingMemberCallGivesTheArgumentsBack) {
    const auto tree = Parse("obj.Fail(41)");
    auto* ref = dynamic_cast<tNoxScriptObjectRef*>(tree.get());
    ASSERT_NE(ref, nullptr);
    // The second round is the real check: if the first error had kept the argument, this call
    // would have none to pass.
    for (int run = 0; run < 2; ++run) {
        try {
            ref->Eval(state_);
            ADD_FAILURE() << "no error";
        } catch (const ENoxScriptRuntimeError& error) {
            EXPECT_EQ(error.Code, secIncorrectValue);
        }
        EXPECT_EQ(ref->ParamCount(), 1);
    }
}

TEST_F(ObjectMemberTest, AssignmentsReachSettersAndVariables) {
    Assign("obj.Level", "7");
    EXPECT_EQ(host_.Level, 7);
    Assign("obj.Count", "5");
    // Parses and evaluates a new tree, so the 5 is read from the object's variable and not from
    // the tree that assigned it.
    EXPECT_EQ(Number(Parse("obj.Count")->Eval(state_)), 5);
    try {
        // A member that answers a result is no target for an assignment. The text parses well, and
        // the error comes only when the value is assigned.
        Assign("obj.Next(1)", "3");
        ADD_FAILURE() << "no error";
    } catch (const ENoxScriptRuntimeError& error) {
        EXPECT_EQ(error.Code, secOperatorNotApplicable);
    }
}

TEST_F(ObjectMemberTest, MemberAccessErrors) {
    // Member calls report other codes than function sets: pc.ReadPort() gives
    // secNotEnoughParameters, and pc.ReadPort(7 is even accepted, while the same slips on obj.Next
    // are errors.
    EXPECT_EQ(ParseError("obj.Next()").Code, secIncorrectParameter);
    EXPECT_EQ(ParseError("obj.Next(1").Code, secIncorrectCall);
    EXPECT_EQ(ParseError("obj.(1)").Code, secErrorInExpression);
    // An unknown member gets through the parser, because members are looked up at each run; the
    // error appears only with Eval.
    const auto missing = Parse("obj.Missing");
    try {
        missing->Eval(state_);
        ADD_FAILURE() << "no error";
    } catch (const ENoxScriptRuntimeError& error) {
        EXPECT_EQ(error.Code, secMemberNotFound);
    }
}

} // namespace
