/*
 * Builds the operator table that tells the generic expression parser how BASIC expressions nest,
 * and the rules object that carries it. Each precedence level is a first rule with its
 * alternatives, and links to the next tighter level. The chain is built once, inside the
 * constructor of the shared rules object, which takes it over as its expression root.
 */
#include "script/basic/NoxScriptBasic.h"

#include "script/core/NoxScriptToken.h"
#include "script/ops/NoxScriptOpAdd.h"
#include "script/ops/NoxScriptOpCompare.h"
#include "script/ops/NoxScriptOpElement.h"
#include "script/ops/NoxScriptOpLogic.h"
#include "script/ops/NoxScriptOpMul.h"

namespace velmoran {

namespace {

using tRule = tNoxScriptExpressionRule;

template <typename T>
std::unique_ptr<tRule> Rule(const char* text, uint8_t kind, tNoxScriptTokenKinds kinds) {
    return std::make_unique<tRule>(text, kind, NoxScriptOperatorClassOf<T>(), tNoxScriptOperatorClass{},
                                   kinds);
}

// For rules with no operator class to apply: both class slots stay empty.
std::unique_ptr<tRule> PlainRule(const char* text, uint8_t kind, tNoxScriptTokenKinds kinds) {
    return std::make_unique<tRule>(text, kind, tNoxScriptOperatorClass{}, tNoxScriptOperatorClass{}, kinds);
}

} // namespace

std::unique_ptr<tNoxScriptExpressionRule> BuildBasicOperatorRules() {
    const auto names = NoxScriptTokenKinds({tkName});
    const auto symbols = NoxScriptTokenKinds({tkSymbol});
    const auto symbolsAndNames = NoxScriptTokenKinds({tkSymbol, tkName});

    // The three share one level, so AND does not bind tighter than OR: `a OR b AND c` groups as
    // `(a OR b) AND c`.
    auto logical = Rule<tNoxScriptOpAND>("AND", rkBinary, names);
    logical->AddAlternative(Rule<tNoxScriptOpOR>("OR", rkBinary, names));
    logical->AddAlternative(Rule<tNoxScriptOpXOR>("XOR", rkBinary, names));

    // SetNextLevel takes ownership and hands back a plain pointer, valid as long as the chain
    // lives; alternatives go on that first rule.
    auto* comparison = logical->SetNextLevel(Rule<tNoxScriptOpEQUAL>("=", rkBinary, symbolsAndNames));
    comparison->AddAlternative(Rule<tNoxScriptOpUNEQUAL>("<>", rkBinary, symbolsAndNames));
    comparison->AddAlternative(Rule<tNoxScriptOpLESS>("<", rkBinary, symbolsAndNames));
    comparison->AddAlternative(Rule<tNoxScriptOpMORE>(">", rkBinary, symbolsAndNames));
    comparison->AddAlternative(Rule<tNoxScriptOpLESS_EQUAL>("<=", rkBinary, symbolsAndNames));
    comparison->AddAlternative(Rule<tNoxScriptOpMORE_EQUAL>(">=", rkBinary, symbolsAndNames));

    auto* additive = comparison->SetNextLevel(Rule<tNoxScriptOpADD>("+", rkBinary, symbols));
    additive->AddAlternative(Rule<tNoxScriptOpSUB>("-", rkBinary, symbols));

    auto* multiplicative = additive->SetNextLevel(Rule<tNoxScriptOpMULTIPLY>("*", rkBinary, symbols));
    multiplicative->AddAlternative(Rule<tNoxScriptOpDIVIDE>("/", rkBinary, symbols));

    auto* power = multiplicative->SetNextLevel(Rule<tNoxScriptOpPOWER>("^", rkBinary, symbols));

    // The sign sits below the power and so binds tighter: `-2 ^ 2` is `(-2) ^ 2`, which gives 4.
    auto* sign = power->SetNextLevel(Rule<tNoxScriptOpMINUS>("-", rkPrefix, symbols));
    // A plus sign leaves its operand as it is.
    sign->AddAlternative(PlainRule("+", rkPrefix, symbols));

    // NOT binds tighter than comparisons: `NOT a = b` groups as `(NOT a) = b`.
    auto* negation = sign->SetNextLevel(Rule<tNoxScriptOpNOT>("NOT", rkPrefix, names));

    auto* group = negation->SetNextLevel(PlainRule("", rkBrackets, symbolsAndNames));
    group->SetNextLevel(
        PlainRule("", rkOperand, NoxScriptTokenKinds({tkLine, tkNumber, tkName, tkFlaggedName, tkString})));
    // The loosest level is the root and owns every level beneath it.
    return logical;
}

tNoxBasicScriptRules::tNoxBasicScriptRules() : tNoxScriptRules(0) {
    CallBracketsRequired = false;
    ListSeparator = ",";
    SetExpressionRoot(BuildBasicOperatorRules());
    ParseArrayElement = &ParseNoxScriptArrayElement;
}

const tNoxBasicScriptRules& BasicScriptRules() {
    // Initialising a local static is thread-safe, so simultaneous first calls still build one
    // object.
    static const tNoxBasicScriptRules rules;
    return rules;
}

} // namespace velmoran
