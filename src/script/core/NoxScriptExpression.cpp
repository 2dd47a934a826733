/*
 * Turns script tokens into a tree of item nodes and evaluates the object member references in that
 * tree. Parsing walks linked grammar levels: ParseExpression lets the next level build the left
 * operand and then wraps it in its own level's operators, while ParseOperand handles literals,
 * names, calls and member chains. Names go through ResolveName, which searches a state, the
 * objects and sub states reachable from it, and may rewrite a token while it tries a dotted name.
 * The parser functions share one token iterator and answer null when nothing they accept starts at
 * the current token, leaving the caller to choose the error. Nodes are checked while the tree is
 * built, but members of object references are looked up again on each run.
 */
#include "script/core/NoxScriptExpression.h"

#include "script/core/NoxScriptChain.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptRules.h"
#include "script/core/NoxScriptStack.h"
#include "script/core/NoxScriptState.h"
#include "script/core/NoxScriptVariable.h"
#include "script/values/NoxScriptObject.h"
#include "script/values/NoxScriptVariant.h"

#include <cctype>

namespace velmoran {

namespace {

std::string UpperCase(std::string_view text) {
    std::string upper(text);
    // The cast to unsigned char matters: std::toupper is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Null is accepted here and in the two tests below, so callers can pass the iterator's current
// token without first testing for the end of input.
bool IsNameToken(const tNoxScriptToken* token) {
    return token != nullptr && (token->Kind() == tkName || token->Kind() == tkFlaggedName);
}

bool IsSymbol(const tNoxScriptToken* token, std::string_view symbol) {
    return token != nullptr && token->Kind() == tkSymbol && token->GetText() == symbol;
}

bool IsTextEqual(const tNoxScriptToken* token, const std::string& text) {
    return token != nullptr && token->IsText() && token->GetText() == text;
}

// A node built by the parser is checked at once; its result item is dropped.
void CheckNode(tNoxScriptItem& node, tNoxScriptState& state) {
    tNoxScriptItem* resultItem = nullptr;
    node.Check(state, resultItem, false);
}

const tNoxScriptRules& RulesOf(const tNoxScriptState& state) {
    // A state without rules is an error in the host's setup rather than in the script, so it is
    // thrown as a logic_error and not raised as a syntax error.
    if (state.Rules == nullptr) throw std::logic_error("expression parsed in a state without rules");
    return *state.Rules;
}

const tNoxScriptExpressionRule& RootOf(const tNoxScriptState& state) {
    const tNoxScriptExpressionRule* root = RulesOf(state).ExpressionRoot();
    if (root == nullptr) throw std::logic_error("expression parsed with rules without a grammar");
    return *root;
}

bool InTokenKinds(const tNoxScriptToken* token, tNoxScriptTokenKinds kinds) {
    // Kinds is a bit set indexed by token kind: kind 3 is accepted when bit 3, value 8, is set.
    // The range test comes first because kinds above 15 have no bit here and a large shift would
    // be undefined. Token must not be null.
    const uint8_t kind = token->Kind();
    return kind <= 15 && (kinds & (1u << kind)) != 0;
}

// The alternative of Level that Token's text selects, or null.
const tNoxScriptExpressionRule* MatchRule(const tNoxScriptExpressionRule& level, const tNoxScriptToken& token,
                                          const tNoxScriptRules& rules) {
    const std::string text = token.GetText();
    const bool caseSensitive = rules.IsCaseSensitive();
    const std::string wanted = caseSensitive ? text : UpperCase(text);
    // Alternatives are tried in the order they were linked and the first match wins, so of two
    // alternatives with the same text the later one is unreachable.
    for (const tNoxScriptExpressionRule* rule = &level; rule != nullptr; rule = rule->NextAlternative()) {
        if ((caseSensitive ? rule->Text : rule->UpperText) == wanted) return rule;
        // A bracket rule also matches the dialect's GroupOpen, whatever its own text says. The
        // test for empty text keeps a dialect without a GroupOpen from matching a token that has
        // no text.
        const bool brackets = rule->Kind == rkBrackets || level.Kind == rkBrackets;
        if (brackets && text == rules.GroupOpen && !text.empty()) return rule;
    }
    return nullptr;
}

// Completes an operator node with its operand; an empty class answers the
// operand itself.
std::unique_ptr<tNoxScriptItem> Apply(const tNoxScriptOperatorClass& operatorClass, const tNoxScriptToken* at,
                                      std::unique_ptr<tNoxScriptItem> operand) {
    if (!operatorClass) return operand;
    std::unique_ptr<tNoxScriptItem> op = operatorClass.Make(at);
    operatorClass.AddOperand(*op, std::move(operand));
    return op;
}

// The argument list of a function call after its name.
void ParseCallArguments(tNoxScriptFunction& function, const tNoxScriptToken* nameToken,
                        tNoxScriptParserTokenIterator& it, tNoxScriptState& state) {
    const tNoxScriptRules& rules = RulesOf(state);
    // The name was the last token, so nothing can follow it: this is a call without arguments
    // unless the dialect insists on brackets.
    if (!it.IsValid()) {
        if (rules.CallBracketsRequired) RaiseSyntaxError(secIncorrectCall, nameToken);
        return;
    }
    // The alias decides how many arguments the call may take.
    const int32_t alias = function.MatchNameIndex(state);
    if (alias >= 0) function.AliasIndex = alias;
    int32_t min = 0;
    int32_t max = 0;
    function.GetParamRange(-1, min, max);

    // Three cases decide whether arguments are read. Without a CallOpen in the dialect they follow
    // directly if the function takes any; after a CallOpen they are expected up to the closing
    // bracket; if brackets are optional and absent, the call has no arguments and the next token
    // stays for the surrounding expression.
    bool bracketed = false;
    bool argumentsFollow = false;
    if (rules.CallOpen.empty()) {
        argumentsFollow = max > 0;
    } else if (IsTextEqual(it.Current(), rules.CallOpen)) {
        it.Next();
        bracketed = argumentsFollow = true;
    } else if (rules.CallBracketsRequired) {
        RaiseSyntaxError(secIncorrectCall, nameToken);
    }
    // An empty pair of call brackets is a call without arguments.
    if (bracketed && !rules.CallClose.empty() && IsTextEqual(it.Current(), rules.CallClose))
        argumentsFollow = false;

    while (argumentsFollow && it.IsValid()) {
        // An argument starts again at the grammar's root, so it may hold operators of every level.
        // It ends at the first token that no level accepts, normally the separator or the closing
        // bracket.
        std::unique_ptr<tNoxScriptItem> argument = ParseExpression(RootOf(state), it, state);
        if (argument == nullptr) {
            const tNoxScriptToken* at = it.Current();
            // A name at this point is one that no lookup could resolve, so it is reported as
            // unknown; any other token is a plain syntax error.
            RaiseSyntaxError(IsNameToken(at) ? secUnknownName : secSyntaxError, at, nameToken);
        }
        function.AddParam(std::move(argument), false);
        const tNoxScriptToken* next = it.Current();
        if (next == nullptr || !next->IsText()) break;
        const std::string text = next->GetText();
        if (!rules.ListSeparator.empty() && text != rules.ListSeparator) break;
        if (!rules.CallClose.empty() && text == rules.CallClose) break;
        // Without brackets the list ends with the last argument the call
        // takes; inside brackets a further one is "Too many parameters".
        if (!bracketed && function.ParamCount() >= max) break;
        it.Next();
    }
    // A missing closing bracket is an error only where the dialect requires brackets; otherwise
    // the call ends with the arguments read so far.
    if (bracketed && !rules.CallClose.empty()) {
        if (IsTextEqual(it.Current(), rules.CallClose))
            it.Next();
        else if (rules.CallBracketsRequired)
            RaiseSyntaxError(secIncorrectCall, nameToken);
    }
}

bool IsObjectValue(const tNoxScriptItem* item) {
    return dynamic_cast<const tNoxScriptObject*>(item) != nullptr;
}

} // namespace

// ---- rules ----

tNoxScriptExpressionRule::tNoxScriptExpressionRule(std::string text, uint8_t kind,
                                                   tNoxScriptOperatorClass operatorClass,
                                                   tNoxScriptOperatorClass secondClass,
                                                   tNoxScriptTokenKinds tokenKinds, const void* owner)
    : Owner(owner), OperatorClass(operatorClass), SecondClass(secondClass), Text(std::move(text)),
      UpperText(UpperCase(Text)), Kind(kind), TokenKinds(tokenKinds) {}

// Appends at the end of the chain, so the order of the calls is the order in which MatchRule tries
// the alternatives. Each rule owns the one after it, and Owner names that predecessor, not the
// head of the chain.
tNoxScriptExpressionRule*
tNoxScriptExpressionRule::AddAlternative(std::unique_ptr<tNoxScriptExpressionRule> rule) {
    tNoxScriptExpressionRule* last = this;
    while (last->nextAlternative_ != nullptr) last = last->nextAlternative_;
    rule->Owner = last;
    // The raw pointer has to be taken before the move below empties rule. Walking the grammar uses
    // this pointer, while ownedAlternative_ only decides lifetime.
    last->nextAlternative_ = rule.get();
    last->ownedAlternative_ = std::move(rule);
    return last->nextAlternative_;
}

// Links a rule that is owned elsewhere: its Owner stays as it is and it must outlive this chain.
// It must not already be part of the chain, because the walk to the last alternative would then
// never end. Alternatives already linked behind the rule come along with it.
tNoxScriptExpressionRule* tNoxScriptExpressionRule::AddAlternative(tNoxScriptExpressionRule* rule) {
    tNoxScriptExpressionRule* last = this;
    while (last->nextAlternative_ != nullptr) last = last->nextAlternative_;
    last->nextAlternative_ = rule;
    return rule;
}

tNoxScriptExpressionRule*
tNoxScriptExpressionRule::SetNextLevel(std::unique_ptr<tNoxScriptExpressionRule> rule) {
    // Null is allowed and removes the next level together with the one owned so far.
    if (rule != nullptr) rule->Owner = this;
    nextLevel_ = rule.get();
    ownedLevel_ = std::move(rule);
    return nextLevel_;
}

// Links a level without owning it, which lets several levels share one or lets the grammar refer
// back to an enclosing level. A level owned before is destroyed here, so rule must not be that
// level or lie inside it.
tNoxScriptExpressionRule* tNoxScriptExpressionRule::SetNextLevel(tNoxScriptExpressionRule* rule) {
    nextLevel_ = rule;
    ownedLevel_.reset();
    return rule;
}

// ---- parsing ----

namespace {

// Built at the start of each ParseExpression call, it turns running out of stack on deeply nested
// input into a script error at the current token instead of a crash.
struct tParseLevel {
    explicit tParseLevel(const tNoxScriptToken* at) {
        if (NoxScriptStackLow()) RaiseSyntaxError(secErrorInExpression, at);
    }
};

// Builds a binary level's left-deep chain, cut into segments once it is
// longer than one (see NoxScriptChain.h).
class tChainBuilder {
public:
    // Called before each operator node of the level is made on Left.
    void BeforeOperator(std::unique_ptr<tNoxScriptItem>& left, tNoxScriptState& state) {
        // Counts the operators of the current segment. If kSegmentLength were 3, operators 1 to 3
        // would find 0, 1 and 2 and pass; the fourth would find 3, so the tree built so far is cut
        // off before that operator is made.
        if (length_++ < tNoxScriptChain::kSegmentLength) return;
        if (chain_ == nullptr) chain_ = std::make_unique<tNoxScriptChain>();
        // The node returned by Cut becomes the left operand of the next operator, so the tree
        // under construction starts shallow again.
        left = chain_->Cut(std::move(left), state);
        // The operator about to be made is already the first of the new segment, hence 1 and not
        // 0.
        length_ = 1;
    }
    // The level's whole expression, from its last segment.
    std::unique_ptr<tNoxScriptItem> Finish(std::unique_ptr<tNoxScriptItem> left, tNoxScriptState& state) {
        // A level that never filled a segment answers its tree unchanged, including null when it
        // found no operand.
        if (chain_ == nullptr) return left;
        chain_->Close(std::move(left));
        // The loop in ParseExpression has checked only the nodes inside the segments; the chain
        // node itself exists outside that loop and needs its own check.
        CheckNode(*chain_, state);
        return std::move(chain_);
    }

private:
    // Stays null until the first cut, so ordinary short expressions pay nothing for the segments.
    std::unique_ptr<tNoxScriptChain> chain_;
    int32_t length_ = 0;
};

} // namespace

// Parses one precedence level. The tighter next level supplies the left operand, then each turn of
// the loop wraps it in one operator: for "1 - 2 - 3" at a binary level, left is 1, then (1 - 2),
// then ((1 - 2) - 3). Null means that no expression starts here, and the iterator still stands on
// the token where the loop stopped.
std::unique_ptr<tNoxScriptItem> ParseExpression(const tNoxScriptExpressionRule& level,
                                                tNoxScriptParserTokenIterator& it, tNoxScriptState& state) {
    const tParseLevel nested(it.Current());
    if (level.Kind == rkOperand) return ParseOperand(level, it, state);
    const tNoxScriptRules& rules = RulesOf(state);
    tChainBuilder chain;
    std::unique_ptr<tNoxScriptItem> left;
    if (level.NextLevel() != nullptr) left = ParseExpression(*level.NextLevel(), it, state);

    while (it.IsValid()) {
        const tNoxScriptToken* token = it.Current();
        if (!InTokenKinds(token, level.TokenKinds)) break;
        const tNoxScriptExpressionRule* rule = MatchRule(level, *token, rules);
        if (rule == nullptr) break;
        uint8_t kind = level.Kind;
        // An operator that can stand on either side is a prefix while there is no operand yet and
        // a postfix once there is one. Its postfix form uses SecondClass, see below.
        if (kind == rkPrefixOrPostfix) kind = left == nullptr ? rkPrefix : rkPostfix;

        if (kind == rkPrefix) {
            if (left != nullptr) break;
            it.Next();
            const tNoxScriptToken* operandAt = it.Current();
            // The operand is parsed at this same level and not the next, so prefix operators can
            // be stacked, as in "- - 1", with the innermost applied first.
            std::unique_ptr<tNoxScriptItem> operand = ParseExpression(level, it, state);
            if (operand == nullptr) RaiseMissingOperand(token, operandAt);
            left = Apply(rule->OperatorClass, token, std::move(operand));
        } else if (kind == rkPostfix) {
            if (left == nullptr) break;
            const tNoxScriptOperatorClass& postfixClass =
                level.Kind == rkPrefixOrPostfix ? rule->SecondClass : rule->OperatorClass;
            // Postfix operators deepen the tree on the left just as binary ones do, so they count
            // towards the segment. An operator with an empty class makes no node and is not
            // counted.
            if (postfixClass) chain.BeforeOperator(left, state);
            left = Apply(postfixClass, token, std::move(left));
            it.Next();
        } else if (kind == rkBinary) {
            // Without a left operand the operator is left unread and the loop ends, so the caller
            // sees null at this token and reports it in its own terms.
            if (left == nullptr) break;
            it.Next();
            const tNoxScriptToken* operandAt = it.Current();
            // Reading the right operand at the next level is what makes operators of one level
            // group to the left; reading it at this level would turn "a - b - c" into "a - (b -
            // c)".
            std::unique_ptr<tNoxScriptItem> right =
                level.NextLevel() != nullptr ? ParseExpression(*level.NextLevel(), it, state) : nullptr;
            if (right == nullptr) RaiseMissingOperand(token, operandAt);
            if (rule->OperatorClass) {
                // The cut has to happen before left is moved into the new operator, because it
                // replaces left itself.
                chain.BeforeOperator(left, state);
                std::unique_ptr<tNoxScriptItem> op = rule->OperatorClass.Make(token);
                rule->OperatorClass.AddOperand(*op, std::move(left));
                rule->OperatorClass.AddOperand(*op, std::move(right));
                left = std::move(op);
            } else {
                // An operator with an empty class makes no node; the right operand becomes the
                // result and the left one is destroyed.
                left = std::move(right);
            }
        } else if (kind == rkBrackets) {
            if (left != nullptr) break;
            it.Next();
            const tNoxScriptToken* operandAt = it.Current();
            // Brackets restart at the root of the grammar, so the loosest operators may appear
            // inside them. No node is made for the brackets themselves: the grouping survives in
            // the shape of the tree.
            left = ParseExpression(RootOf(state), it, state);
            if (left == nullptr) RaiseMissingOperand(token, operandAt);
            // A dialect with an empty GroupClose expects no closing token. Otherwise the error
            // points at the opening bracket, since parsing may have stopped far behind it or at
            // the end of the input.
            if (!rules.GroupClose.empty()) {
                if (!IsTextEqual(it.Current(), rules.GroupClose))
                    RaiseSyntaxError(secUnclosedBrackets, token);
                it.Next();
            }
        } else {
            break;
        }
        // Left is set on each path that reaches this point, and it is checked before the next turn
        // can move it under another operator.
        CheckNode(*left, state);
    }
    return chain.Finish(std::move(left), state);
}

void RaiseMissingOperand(tNoxScriptLocator at, const tNoxScriptToken* operand) {
    // A name where an operand was expected is one that did not resolve, so the error points at it:
    // in "1 + foo" with foo unknown it is at foo, in "1 + )" it is at the plus sign.
    RaiseSyntaxError(secErrorInExpression, IsNameToken(operand) ? tNoxScriptLocator(operand) : at);
}

std::unique_ptr<tNoxScriptItem> ParseOperand(const tNoxScriptExpressionRule& level,
                                             tNoxScriptParserTokenIterator& it, tNoxScriptState& state) {
    // The next level gets the first chance; only if it finds nothing is the current token tried as
    // an operand of this level.
    if (level.NextLevel() != nullptr) {
        std::unique_ptr<tNoxScriptItem> answer = ParseExpression(*level.NextLevel(), it, state);
        if (answer != nullptr) return answer;
    }
    tNoxScriptToken* token = it.Current();
    if (token == nullptr || !InTokenKinds(token, level.TokenKinds)) return nullptr;

    switch (token->Kind()) {
    case tkNumber: {
        std::unique_ptr<tNoxScriptItem> literal = state.NewNumberLiteral(token, token->GetText(), true);
        // The token is consumed only when a literal was made, so on null the caller still finds it
        // as the current token.
        if (literal != nullptr) it.Next();
        return literal;
    }
    case tkString: {
        std::unique_ptr<tNoxScriptItem> literal = state.NewStringLiteral(token);
        if (literal != nullptr) it.Next();
        return literal;
    }
    case tkLine: {
        const auto* line = static_cast<const tNoxScriptLineToken*>(token);
        // An expression ends at a line end unless the line is continued.
        if (!RulesOf(state).ExpressionsSpanLines() && !line->Continued && line->Line > 0) return nullptr;
        // Skips the line end and looks for the operand after it. Several line ends in a row are
        // skipped one by one, each passing the test above again.
        it.Next();
        return ParseOperand(level, it, state);
    }
    case tkName:
    case tkFlaggedName: break;
    default: return nullptr;
    }

    // Tried before any lookup, so a word the state accepts as a boolean literal hides functions
    // and variables of that name.
    if (std::unique_ptr<tNoxScriptItem> literal = state.NewBooleanLiteral(token)) {
        it.Next();
        return literal;
    }
    tNoxScriptNameOrder order;
    // Functions are tried before variables and both before sub states, so a function hides a
    // variable of the same name.
    order.FunctionPos = 0;
    order.VariablePos = 1;
    order.ReservedPos = 2;
    order.SubStatePos = 3;
    std::unique_ptr<tNoxScriptItem> resolved = ResolveName(&state, &it, nullptr, 0, 0, true, order);
    if (resolved == nullptr) return nullptr;

    if (auto* function = AsFunction(resolved.get())) {
        // Read only after ResolveName, which may have moved the iterator: for a dotted name it now
        // stands on the last name, not on the one where the operand began.
        const tNoxScriptToken* nameToken = it.Current();
        it.Next();
        // Arguments are parsed before the node is checked, so the check sees the complete call.
        ParseCallArguments(*function, nameToken, it, state);
        CheckNode(*resolved, state);
        ParseMemberAccess(state, it, true, resolved);
        return resolved;
    }
    const tNoxScriptToken* nameToken = it.Current();
    it.Next();
    const auto* variable = dynamic_cast<const tNoxScriptVariable*>(resolved.get());
    if (variable != nullptr && variable->IsArray()) {
        // The elements of an object array are objects themselves, so their
        // member chains need no object test.
        const bool checkObject = variable->ValueKind != vkObject;
        // Element nodes are operators, which the dialect brings.
        if (const auto parseElement = RulesOf(state).ParseArrayElement)
            parseElement(nameToken, it, state, resolved);
        CheckNode(*resolved, state);
        ParseMemberAccess(state, it, checkObject, resolved);
        return resolved;
    }
    if (variable != nullptr) ParseMemberAccess(state, it, true, resolved);
    return resolved;
}

// Wraps node in one object reference per ".name": for "obj.a.b" the node for b owns the node for
// a, which owns obj. A node that is not an object is left alone and its dot stays unread.
void ParseMemberAccess(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, bool checkObject,
                       std::unique_ptr<tNoxScriptItem>& node) {
    // Each member nests the chain before it one level deeper, without the
    // parser recursing: the nesting limit is counted here.
    constexpr int32_t kMaxMembers = 1000;
    for (int32_t members = 0;; ++members) {
        if (checkObject) {
            const tNoxScriptFunction* function = AsFunction(node.get());
            // A function call also qualifies if its result item is an object, so a member can
            // follow the call directly.
            if (!IsObjectValue(node.get()) && (function == nullptr || !IsObjectValue(function->ResultItem())))
                return;
        }
        const tNoxScriptToken* dot = it.Current();
        if (!IsSymbol(dot, ".")) return;
        // With 1000 members read, the dot of the next one raises the error.
        if (members == kMaxMembers) RaiseSyntaxError(secErrorInExpression, dot);
        it.Next();
        const tNoxScriptToken* memberName = it.Current();
        if (!IsNameToken(memberName)) RaiseSyntaxError(secErrorInExpression, dot);
        auto member = MakeItemAt<tNoxScriptObjectRef>(memberName);
        // The new member now owns the whole chain before it and node is empty until the end of
        // this pass, so an error raised in between releases everything.
        member->SetObjectExpression(std::move(node));
        it.Next();
        // The member-call brackets are fixed, whatever the dialect's are.
        if (IsSymbol(it.Current(), "(")) {
            it.Next();
            for (;;) {
                std::unique_ptr<tNoxScriptItem> argument = ParseExpression(RootOf(state), it, state);
                if (argument == nullptr) RaiseSyntaxError(secIncorrectParameter, it.Current(), memberName);
                member->AddParam(std::move(argument), false);
                const tNoxScriptToken* next = it.Current();
                if (IsSymbol(next, ",")) {
                    it.Next();
                    continue;
                }
                if (IsSymbol(next, ")")) {
                    it.Next();
                    break;
                }
                RaiseSyntaxError(secIncorrectCall, memberName);
            }
        }
        node = std::move(member);
        // What a member yields is known only when it runs, so later links are accepted without the
        // object test; ObjectState makes that test at evaluation.
        checkObject = false;
    }
}

// ---- name resolution ----

namespace {

// Joins name "." name ... from the current token into the last name token of
// the chain; answers whether a chain of two names or more was found.
// The joined token also starts where the chain starts, so that errors point
// at the whole dotted name.
bool JoinDottedChain(tNoxScriptParserTokenIterator& it, std::string& originalText, int32_t& originalPosition,
                     int32_t& startIndex) {
    startIndex = it.Index();
    std::string joined;
    std::string joinedAtLastName;
    // Stays -1 without a name and is 0 for a single one, which is why the test after the loop
    // rejects both. For "Flags", ".", "CF" it ends as 2.
    int32_t lastNameOffset = -1;
    bool wantName = true;
    for (int32_t offset = 0;; ++offset) {
        const tNoxScriptToken* token = it.Get(offset);
        if (wantName) {
            if (!IsNameToken(token)) break;
            joined += token->GetText();
            // Remembers the text up to the last name, so a dot with no name behind it is left out:
            // "a.b." joins to "a.b".
            joinedAtLastName = joined;
            lastNameOffset = offset;
            wantName = false;
        } else {
            if (!IsSymbol(token, ".")) break;
            joined += '.';
            wantName = true;
        }
    }
    if (lastNameOffset <= 0) return false;
    it.SetIndex(startIndex + lastNameOffset);
    auto* last = dynamic_cast<tNoxScriptTextToken*>(it.Current());
    if (last == nullptr) {
        it.SetIndex(startIndex);
        return false;
    }
    // Get counts from the current index, which has just moved to the last name, so the first name
    // lies at the negative offset.
    const auto* first = dynamic_cast<const tNoxScriptTextToken*>(it.Get(-lastNameOffset));
    // Text and position are handed out before they are overwritten, so that ResolveJoinedChain can
    // undo the join.
    originalText = last->Text;
    originalPosition = last->Position;
    last->Text = joinedAtLastName;
    if (first != nullptr) last->Position = first->Position;
    return true;
}

// The node the joined chain names, or null with the chain left as it was
// written, for the single names and the caller's error.
std::unique_ptr<tNoxScriptItem> ResolveJoinedChain(tNoxScriptState* state, tNoxScriptParserTokenIterator* it,
                                                   uint8_t visibilities, int32_t depth, bool join,
                                                   const tNoxScriptNameOrder& order) {
    std::string originalText;
    int32_t originalPosition = -1;
    int32_t startIndex = 0;
    if (!join || !JoinDottedChain(*it, originalText, originalPosition, startIndex)) return nullptr;
    // Joining is switched off for this lookup, as the token already holds the joined name. On
    // success the token keeps the joined text and position, and the iterator stays on the last
    // name of the chain.
    if (auto found = ResolveName(state, it, nullptr, visibilities, depth, false, order)) return found;
    auto* joined = static_cast<tNoxScriptTextToken*>(it->Current());
    joined->Text = originalText;
    joined->Position = originalPosition;
    it->SetIndex(startIndex);
    return nullptr;
}

} // namespace

// With an iterator the name is its current token, and dots after it can be followed; without one
// only token is looked up. On success the iterator stands on the last name used, and the caller
// has to step past it.
std::unique_ptr<tNoxScriptItem> ResolveName(tNoxScriptState* state, tNoxScriptParserTokenIterator* it,
                                            tNoxScriptToken* token, uint8_t visibilities, int32_t depth,
                                            bool joinDotted, const tNoxScriptNameOrder& order) {
    if (state == nullptr) return nullptr;
    // A caller that passes no visibility bits, as ParseOperand does with 0, gets all of them;
    // other flags in the value are kept.
    if ((visibilities & kNoxScriptAllVisibilities) == 0) visibilities |= kNoxScriptAllVisibilities;
    tNoxScriptToken* name = it != nullptr ? it->Current() : token;
    if (name == nullptr) return nullptr;
    if (it != nullptr ? !IsNameToken(name) : !name->IsText()) return nullptr;
    const std::string text = name->GetText();
    const bool dotFollows = it != nullptr && IsSymbol(it->PeekNext(), ".");

    // A whole dotted name wins over its first part: an object may publish
    // both "Flags" and "FLAGS.CF", and names compare without regard to case.
    if (auto found = ResolveJoinedChain(state, it, visibilities, depth, joinDotted && dotFollows, order))
        return found;

    // Each kind of name is tried at the position order gives it, and a kind with a position
    // outside 0 to 5 is not tried at all. If two kinds share a position, the sequence of the tests
    // below decides.
    for (int8_t position = 0; position <= 5; ++position) {
        if (order.SetterPos == position)
            if (auto setter = NewSetterNode(*state, name, visibilities)) return setter;
        if (order.FunctionPos == position)
            if (auto function = NewFunctionNode(*state, name, visibilities)) return function;
        if (order.VariablePos == position) {
            if (auto variable = state->NewVariableNode(name, visibilities)) {
                // A used module's or defined object's members are looked up
                // in the object's own state.
                const auto* object =
                    dynamic_cast<const tNoxScriptObject*>(state->FindVariable(text, false, visibilities));
                // Only a constant object that has a state is followed during parsing. For any
                // other variable the node is returned with the dot unread, and ParseMemberAccess
                // builds a reference that is resolved at run time.
                if (dotFollows && object != nullptr && object->IsConstant() &&
                    object->GetState() != nullptr) {
                    // The first step reaches the dot, the second the member name, which the nested
                    // lookup then takes as its current token.
                    it->Next();
                    it->Next();
                    return ResolveName(object->GetState(), it, nullptr, vsPublic | vsIntoObject, depth + 1,
                                       true, order);
                }
                return variable;
            }
        }
        if (order.SubStatePos == position) {
            if (const tNoxScriptSubState* link =
                    state->FindSubState(text, visibilities & kNoxScriptAllVisibilities)) {
                // A sub state's name is no value by itself, so without a following dot the search
                // ends here and the names inside the linked states are not tried.
                if (!dotFollows) return nullptr;
                it->Next();
                it->Next();
                const auto view = link->Enter({static_cast<uint8_t>(visibilities | vsQualified), depth});
                if (!view || link->State == nullptr) return nullptr;
                return ResolveName(link->State, it, nullptr,
                                   static_cast<uint8_t>(view->Visibilities | vsQualified), view->Depth,
                                   joinDotted, order);
            }
        }
    }

    // Reached when none of the tries above returned, so the state's own names hide those of its
    // sub states, and among these the lower index wins. Joining is off because a joined name has
    // already been through these links by way of ResolveJoinedChain.
    for (int32_t index = 0; index < state->SubStateCount(); ++index) {
        const tNoxScriptSubState* link = state->GetSubState(index);
        const auto view = link->Enter({visibilities, depth});
        if (!view || link->State == nullptr) continue;
        if (auto found = ResolveName(link->State, it, token, view->Visibilities, view->Depth, false, order))
            return found;
    }

    return nullptr;
}

// ---- object references ----

void tNoxScriptObjectRef::SetObjectExpression(std::unique_ptr<tNoxScriptItem> expression) {
    objectExpression_ = std::move(expression);
    if (objectExpression_ != nullptr) objectExpression_->SetParent(this);
    // A new object expression makes an earlier check of this node meaningless, so the next Check
    // must run in full.
    Checked = false;
}

bool tNoxScriptObjectRef::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    if (Checked && !force) {
        resultItem = nullptr;
        return false;
    }
    // The object expression comes first, so what lies to the left of the dot is checked before the
    // member call itself.
    if (objectExpression_ != nullptr) CheckNode(*objectExpression_, state);
    return tNoxScriptFunction::Check(state, resultItem, force);
}

// Evaluates the part before the dot and answers the state in which the member is to be looked up;
// object receives the evaluated item.
tNoxScriptState& tNoxScriptObjectRef::ObjectState(tNoxScriptState& state, tNoxScriptItem*& object) {
    if (ModuleName.empty()) ModuleName = NoxScriptStateModuleName(state);
    if (objectExpression_ == nullptr) RaiseError(secIncorrectCall, this);
    object = objectExpression_->Eval(state);
    const auto* value = dynamic_cast<const tNoxScriptObject*>(object);
    if (value == nullptr) RaiseError(secSyntaxError, this);
    tNoxScriptState* objectState = value->GetState();
    // A missing state matters only if a member is named. With an empty Text the caller's own state
    // is returned merely to have a reference: Evaluate answers the object before using it, and
    // AssignValue raises.
    if (objectState == nullptr && !Text.empty()) RaiseError(secEmptyObject, this);
    return objectState != nullptr ? *objectState : state;
}

tNoxScriptItem* tNoxScriptObjectRef::ResolveMember(tNoxScriptState& objectState, bool settersFirst) {
    tNoxScriptNameOrder order;
    // An assignment prefers a setter over a function of the same name, while a read prefers the
    // function. Variables come last in both cases.
    order.SetterPos = settersFirst ? 0 : 1;
    order.FunctionPos = settersFirst ? 1 : 0;
    order.VariablePos = 2;
    tNoxScriptTextToken name(Text, Position);
    // The previous run's member is freed only now: its result was the
    // caller's until this run.
    member_ = ResolveName(&objectState, nullptr, &name, vsPublic, 0, false, order);
    if (member_ == nullptr) RaiseError(secMemberNotFound, this);
    member_->PlaceAt(this);
    return member_.get();
}

void tNoxScriptObjectRef::CheckMember(tNoxScriptFunction& member, tNoxScriptState& objectState) const {
    CheckNode(member, objectState);
    // The member stands where this node stands, in the caller's script: an
    // error raised at it (a host member's RaiseCallError) names that
    // script, not the one that registered the object.
    member.ModuleName = ModuleName;
}

tNoxScriptItem* tNoxScriptObjectRef::CallMember(tNoxScriptFunction& member, tNoxScriptState& objectState) {
    // The member borrows this node's arguments for the call; they come back
    // whether the call ends normally or raises.
    struct tLend {
        tNoxScriptFunction& from;
        tNoxScriptFunction& to;
        ~tLend() { from.SwapParams(to); }
    } lend{*this, member};
    // The guard already exists at this point, and swapping a second time restores both nodes. The
    // swap also has to come before CheckMember, so that the member is checked with the arguments
    // of this call.
    SwapParams(member);
    CheckMember(member, objectState);
    return member.Eval(objectState);
}

tNoxScriptItem* tNoxScriptObjectRef::Evaluate(tNoxScriptState& state) {
    tNoxScriptItem* object = nullptr;
    tNoxScriptState& objectState = ObjectState(state, object);
    // An empty Text stands for the object itself, which is a value and takes no arguments.
    if (Text.empty()) {
        if (ParamCount() > 0) RaiseError(secNoNeedParameters, this);
        return object;
    }
    tNoxScriptItem* member = ResolveMember(objectState, false);
    if (auto* function = AsFunction(member)) return CallMember(*function, objectState);
    if (dynamic_cast<tNoxScriptVariable*>(member) != nullptr) {
        if (ParamCount() > 0) RaiseError(secNoNeedParameters, this);
        return member->Eval(objectState);
    }
    RaiseError(secIncorrectCall, this);
}

void tNoxScriptObjectRef::AssignValue(tNoxScriptItem& value, tNoxScriptState& state) {
    tNoxScriptItem* assigned = &value;
    // A variant is replaced by the variable it holds, so the target receives that variable and not
    // its wrapper; a variant holding nothing is passed on as it is.
    if (auto* variant = dynamic_cast<tNoxScriptVariant*>(assigned)) {
        if (tNoxScriptVariable* held = variant->GetValue()) assigned = held;
    }
    tNoxScriptItem* object = nullptr;
    tNoxScriptState& objectState = ObjectState(state, object);
    if (Text.empty()) RaiseError(secIncorrectCall, this);
    tNoxScriptItem* member = ResolveMember(objectState, true);
    if (auto* function = AsFunction(member)) {
        // The value still belongs to the caller, so the member may refer to it only during this
        // call; the guard below resets it to null even if the call raises.
        function->SetBorrowedAssignedValue(assigned);
        struct tLend {
            tNoxScriptFunction& from;
            tNoxScriptFunction& to;
            ~tLend() {
                // The assigned argument is released while the member still holds the parameters;
                // only then do they return to this node.
                to.ReleaseAssignedArgument();
                from.SwapParams(to);
                to.SetBorrowedAssignedValue(nullptr);
            }
        } lend{*this, *function};
        SwapParams(*function);
        CheckMember(*function, objectState);
        // Asked after CheckMember, so the answer rests on the alias index as it stands once the
        // member has been checked with its arguments.
        if (!function->CanWrite(function->AliasIndex)) RaiseError(secOperatorNotApplicable, this);
        function->Eval(objectState);
        return;
    }
    if (auto* variable = dynamic_cast<tNoxScriptVariable*>(member)) {
        if (ParamCount() > 0) RaiseError(secNoNeedParameters, this);
        // A false result from Assign is the only sign that the value does not fit, so it has to be
        // turned into an error here.
        if (!variable->Assign(*assigned)) RaiseError(secIncompatibleTypes, this);
        return;
    }
    RaiseError(secIncorrectCall, this);
}

void tNoxScriptObjectRef::Clear() {
    objectExpression_.reset();
    member_.reset();
    tNoxScriptFunction::Clear();
}

void tNoxScriptObjectRef::CopyFrom(const tNoxScriptItem& source) {
    tNoxScriptFunction::CopyFrom(source);
    // A source of another type contributes only what the base class copies, and copying a node
    // onto itself leaves its object expression alone.
    if (const auto* ref = dynamic_cast<const tNoxScriptObjectRef*>(&source); ref != nullptr && ref != this)
        CopyCallData(*ref);
}

void tNoxScriptObjectRef::CopyCallData(const tNoxScriptFunction& source) {
    // The unchecked cast requires source to be an object reference; CopyFrom makes sure of that
    // before it calls.
    const auto& ref = static_cast<const tNoxScriptObjectRef&>(source);
    Flag = ref.Flag;
    // The object expression is cloned because each node owns its own. The resolved member is not
    // copied: the copy finds its own on its first run.
    SetObjectExpression(ref.objectExpression_ != nullptr ? ref.objectExpression_->Clone() : nullptr);
}

} // namespace velmoran
