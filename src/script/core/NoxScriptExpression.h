// The generic expression parser and name resolution. A dialect describes its
// grammar as a chain of rule levels (loosest first); the parser builds
// operator nodes from the classes the rules name and operands from literals
// and resolved names, checking every node as soon as it is complete so that
// evaluators are chosen bottom-up while parsing.
#pragma once

#include "script/core/NoxScriptFunction.h"
#include "script/core/NoxScriptParser.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velmoran {

class tNoxScriptState;

// How the parser makes an operator node and hands it its operands. Any item
// class with AddOperand(std::unique_ptr<tNoxScriptItem>) fits; an empty
// class makes the operator a no-op (the operand itself is the result).
struct tNoxScriptOperatorClass {
    std::unique_ptr<tNoxScriptItem> (*Make)(tNoxScriptLocator at) = nullptr;
    void (*AddOperand)(tNoxScriptItem& op, std::unique_ptr<tNoxScriptItem> operand) = nullptr;

    explicit operator bool() const { return Make != nullptr; }
};

template <typename T>
tNoxScriptOperatorClass NoxScriptOperatorClassOf() {
    return {[](tNoxScriptLocator at) -> std::unique_ptr<tNoxScriptItem> { return MakeItemAt<T>(at); },
            [](tNoxScriptItem& op, std::unique_ptr<tNoxScriptItem> operand) {
                static_cast<T&>(op).AddOperand(std::move(operand));
            }};
}

enum tNoxScriptRuleKind : uint8_t {
    rkPrefix = 0,
    rkPostfix = 1,
    rkPrefixOrPostfix = 2,
    rkBinary = 3,
    rkOperand = 4,
    rkBrackets = 5,
};

// Token kinds (bit k for kind k) that can start a level.
using tNoxScriptTokenKinds = uint16_t;
constexpr tNoxScriptTokenKinds NoxScriptTokenKinds(std::initializer_list<uint8_t> kinds) {
    tNoxScriptTokenKinds set = 0;
    for (const uint8_t kind : kinds) set = static_cast<tNoxScriptTokenKinds>(set | (1u << kind));
    return set;
}

// One operator of a level. The head of a level carries Kind and TokenKinds
// for the whole level; its alternatives carry their own text and classes.
class tNoxScriptExpressionRule {
public:
    const void* Owner = nullptr; // the level or rules object this rule belongs to
    tNoxScriptOperatorClass OperatorClass;
    tNoxScriptOperatorClass SecondClass; // prefix-or-postfix rules used after an operand
    std::string Text;
    std::string UpperText;
    uint8_t Kind = rkOperand;
    tNoxScriptTokenKinds TokenKinds = 0;

    tNoxScriptExpressionRule(std::string text, uint8_t kind, tNoxScriptOperatorClass operatorClass,
                             tNoxScriptOperatorClass secondClass, tNoxScriptTokenKinds tokenKinds,
                             const void* owner = nullptr);
    virtual ~tNoxScriptExpressionRule() = default;
    tNoxScriptExpressionRule(const tNoxScriptExpressionRule&) = delete;
    tNoxScriptExpressionRule& operator=(const tNoxScriptExpressionRule&) = delete;

    tNoxScriptExpressionRule* NextAlternative() const { return nextAlternative_; }
    tNoxScriptExpressionRule* NextLevel() const { return nextLevel_; }
    // Appends to the end of the alternative chain; answers the rule.
    tNoxScriptExpressionRule* AddAlternative(std::unique_ptr<tNoxScriptExpressionRule> rule);
    tNoxScriptExpressionRule* AddAlternative(tNoxScriptExpressionRule* rule);
    // Replaces the next level (an owned previous one is freed); answers it.
    tNoxScriptExpressionRule* SetNextLevel(std::unique_ptr<tNoxScriptExpressionRule> rule);
    tNoxScriptExpressionRule* SetNextLevel(tNoxScriptExpressionRule* rule);

private:
    tNoxScriptExpressionRule* nextAlternative_ = nullptr;
    tNoxScriptExpressionRule* nextLevel_ = nullptr;
    std::unique_ptr<tNoxScriptExpressionRule> ownedAlternative_;
    std::unique_ptr<tNoxScriptExpressionRule> ownedLevel_;
};

// The order in which ResolveName tries the kinds of names: positions 0..5,
// -1 leaves a kind out. The reserved position names no kind.
struct tNoxScriptNameOrder {
    int8_t SubStatePos = -1;
    int8_t ReservedPos = -1;
    int8_t VariablePos = -1;
    int8_t FunctionPos = -1;
    int8_t SetterPos = -1;
};

// Parses an expression from the iterator's current token; the iterator ends
// on the first token not used. Null when no expression starts there.
// Raised where an expression lacks an operand, found at Operand (the token
// where it should start, maybe null): "Error in expression", located at a
// name standing there (one that nothing declares, the culprit to show), else
// at At.
[[noreturn]] void RaiseMissingOperand(tNoxScriptLocator at, const tNoxScriptToken* operand);

std::unique_ptr<tNoxScriptItem> ParseExpression(const tNoxScriptExpressionRule& level,
                                                tNoxScriptParserTokenIterator& it, tNoxScriptState& state);
std::unique_ptr<tNoxScriptItem> ParseOperand(const tNoxScriptExpressionRule& level,
                                             tNoxScriptParserTokenIterator& it, tNoxScriptState& state);
// Turns Node followed by "." member [ "(" arguments ")" ] into an object
// reference, repeatedly. With CheckObject only object values and function
// nodes answering an object start a chain.
void ParseMemberAccess(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, bool checkObject,
                       std::unique_ptr<tNoxScriptItem>& node);
// Resolves a name: the iterator's current token when It is given (which may
// then advance over object and link prefixes), else Token. Every caller starts
// with Depth 0.
std::unique_ptr<tNoxScriptItem> ResolveName(tNoxScriptState* state, tNoxScriptParserTokenIterator* it,
                                            tNoxScriptToken* token, uint8_t visibilities, int32_t depth,
                                            bool joinDotted, const tNoxScriptNameOrder& order);

// A member access on an object value: Text is the member name, the
// arguments are the member call's arguments. The member is looked up anew at
// every run, in the object's own state.
class tNoxScriptObjectRef : public tNoxScriptFunction {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptObjectRef)

    bool Flag = false; // carried along with the node

    tNoxScriptItem* ObjectExpression() const { return objectExpression_.get(); }
    void SetObjectExpression(std::unique_ptr<tNoxScriptItem> expression);

    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    // Writes Value to the member (setters first, then functions, then
    // variables).
    void AssignValue(tNoxScriptItem& value, tNoxScriptState& state);
    void Clear() override;
    void CopyFrom(const tNoxScriptItem& source) override;

    int32_t NameCount() const override { return 1; }
    std::string GetName(int32_t index) const override { return index == 0 ? Text : std::string(); }
    tNoxScriptAccessFlags GetAccessFlags(int32_t /*index*/) const override { return {true, true, true}; }

protected:
    void CopyCallData(const tNoxScriptFunction& source) override;

private:
    // Evaluates the object expression into Object and answers its state (39
    // when a member is named and the object is empty, 2 when the expression
    // is not an object).
    tNoxScriptState& ObjectState(tNoxScriptState& state, tNoxScriptItem*& object);
    // The member resolved in the object's state, kept until the next run so
    // that its result stays valid for the caller.
    tNoxScriptItem* ResolveMember(tNoxScriptState& objectState, bool settersFirst);
    void CheckMember(tNoxScriptFunction& member, tNoxScriptState& objectState) const;
    tNoxScriptItem* CallMember(tNoxScriptFunction& member, tNoxScriptState& objectState);

    std::unique_ptr<tNoxScriptItem> objectExpression_;
    std::unique_ptr<tNoxScriptItem> member_;
};

} // namespace velmoran
