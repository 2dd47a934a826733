// The BASIC statement parser: turns the tokens of one statement into its
// command node and checks it. The block parse calls ParseStatement once per
// statement; only USE (which compiles a library) and the DEBUG and DIRECT
// directives act at compile time.
#include "script/basic/NoxScriptBasicScript.h"

#include "script/basic/NoxScriptBasicRoutines.h"
#include "script/basic/NoxScriptBasicWords.h"
#include "script/core/NoxScriptChain.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptFileChain.h"
#include "script/core/NoxScriptFiles.h"
#include "script/core/NoxScriptModules.h"
#include "script/core/NoxScriptStack.h"
#include "script/core/NoxScriptToken.h"
#include "script/ops/NoxScriptOpAssign.h"
#include "script/ops/NoxScriptOpCompare.h"
#include "script/ops/NoxScriptOpElement.h"
#include "script/ops/NoxScriptOpLogic.h"
#include "script/ops/NoxScriptOpMul.h"
#include "script/statements/NoxScriptConditions.h"
#include "script/statements/NoxScriptLoops.h"
#include "script/statements/NoxScriptStatements.h"
#include "script/values/NoxScriptTypes.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace velmoran {

namespace {

// DirectiveFlags bits.
constexpr uint8_t kDebugFixed = 1u << 0;
// DEBUG.ON sets this bit and DEBUG.OFF clears it. Debug prints are kept when either this bit or
// kDebugFixed is set, and neither directive touches kDebugFixed.
constexpr uint8_t kDebugOn = 1u << 1;
// Set by DIRECT.OFF and also by DEBUG.ON. In this parser DIRECT.ON is the one directive that
// clears it, so DEBUG.OFF after DEBUG.ON leaves it set.
constexpr uint8_t kNativeOff = 1u << 7;

// The empty kind mask, passed where an expression is not tied to a kind, such as call arguments,
// CASE entries and values stored in object members.
constexpr uint32_t kAnyKind = 0;
// One bit per value kind, so that several kinds can be ORed into one mask, as PRINT does for
// numbers, strings and booleans. A kind of 3 gives 8. The kind must stay below 32, the width of
// the shifted value.
constexpr uint32_t KindBit(uint8_t kind) { return 1u << kind; }

bool EqualsNoCase(std::string_view a, std::string_view b) { return tNoxNameNoCaseEqual()(a, b); }

// Takes a null token and answers false, so callers can pass it.Current() at the end of the tokens
// without a test of their own. The cursor does not move.
bool IsSymbol(const tNoxScriptToken* token, std::string_view text) {
    return token != nullptr && token->Kind() == tkSymbol && token->GetText() == text;
}

// Looks without stepping, unlike most MatchKeyword calls here. ParseIf relies on that to leave
// ELSEIF in place for the nested call. Only plain names match, so a flagged name with the same
// text is not taken for a keyword.
bool IsWord(const tNoxScriptToken* token, std::string_view word) {
    return token != nullptr && token->Kind() == tkName && EqualsNoCase(token->GetText(), word);
}

// The default lookup order of statements: setters, functions, variables,
// then named links.
tNoxScriptNameOrder StatementNameOrder() {
    tNoxScriptNameOrder order;
    order.SetterPos = 0;
    order.FunctionPos = 1;
    order.VariablePos = 2;
    order.ReservedPos = 3;
    order.SubStatePos = 4;
    return order;
}

// Resolves the name under the cursor without stepping over it: the callers still find the name's
// token current and step past it themselves. The result may be null when the name is unknown,
// which IsVariable and the AsFunction tests turn into a "no".
std::unique_ptr<tNoxScriptItem> ResolveAtCursor(tNoxScriptState& state, tNoxScriptParserTokenIterator& it) {
    return ResolveName(&state, &it, nullptr, 0, 0, true, StatementNameOrder());
}

// A null item counts as no variable, because dynamic_cast of a null pointer gives null.
// ParseAssignment depends on this to refuse an unresolved LET target.
bool IsVariable(const tNoxScriptItem* item) {
    return dynamic_cast<const tNoxScriptVariable*>(item) != nullptr;
}

// Wraps an expression node as a statement of its own. Assignments, calls and EXIT all end up in
// this form, placed at the token or item given in at.
std::unique_ptr<tNoxScriptCommand> ItemCommandAt(tNoxScriptLocator at, std::unique_ptr<tNoxScriptItem> item) {
    auto command = MakeItemAt<tNoxScriptItemCommand>(at);
    command->SetMainItem(std::move(item));
    return command;
}

// Steps over separators and line ends between statements.
void SkipStatementEnds(tNoxScriptParserTokenIterator& it) {
    // The loop also ends when the tokens run out, leaving Current() null, so the caller's next
    // keyword match has to cope with the end of the text.
    while (const tNoxScriptToken* token = it.Current()) {
        if (token->Kind() != tkSeparator && token->Kind() != tkLine) return;
        it.Next();
    }
}

// For nodes built here whose result item nobody needs. Operands must already have been checked, so
// nested nodes are checked from the inside out.
void CheckItem(tNoxScriptState& state, tNoxScriptItem& item) {
    tNoxScriptItem* result = nullptr;
    item.Check(state, result, false);
}

} // namespace

// ---- dispatch -----------------------------------------------------------------------

std::unique_ptr<tNoxScriptCommand> tNoxBasicSubScript::ParseStatement(tNoxScriptState& state,
                                                                      tNoxScriptParserTokenIterator& it,
                                                                      int32_t arg,
                                                                      tNoxScriptBlockCommand* /*context*/) {
    // Blocks nested past what the native stack holds are refused here.
    if (NoxScriptStackLow()) RaiseSyntaxError(secSyntaxError, it.Current());
    // Statements start out private; only a leading PUBLIC, PRIVATE or PROTECTED changes that. A
    // null command means that no statement starts here, and it is passed on unchecked so that the
    // caller can deal with the token, for example a closing word of a block.
    std::unique_ptr<tNoxScriptCommand> command = ParseDispatch(state, it, arg, vaPrivate);
    if (command != nullptr) {
        tNoxScriptItem* result = nullptr;
        command->Check(state, result, false);
    }
    return command;
}

// Chooses the parse method from the first token. A depth of 0 is the top level: access words,
// CONST and USE are refused at other depths, and DIM makes its variables local above 0. Null means
// the token opens no statement known here, which is not an error at this point.
std::unique_ptr<tNoxScriptCommand> tNoxBasicSubScript::ParseDispatch(tNoxScriptState& state,
                                                                     tNoxScriptParserTokenIterator& it,
                                                                     int32_t depth, uint8_t visibility) {
    const tNoxScriptToken* token = it.Current();
    if (token == nullptr) return nullptr;
    if (token->Kind() == tkSymbol) {
        if (token->GetText() != "?") return nullptr;
        if (IsSymbol(it.PeekNext(), "?")) {
            it.Next();
            return ParseDebug(state, it, true);
        }
        return ParsePrint(state, it);
    }
    // A flagged name cannot be a keyword, so the keyword tests are skipped and it can only begin
    // an assignment or a call.
    if (token->Kind() == tkFlaggedName) {
        std::unique_ptr<tNoxScriptItem> resolved = ResolveAtCursor(state, it);
        if (IsVariable(resolved.get())) return ParseAssignment(state, it, std::move(resolved));
        if (AsFunction(resolved.get()) != nullptr) return ParseCallStatement(state, it, std::move(resolved));
        return nullptr;
    }
    if (token->Kind() != tkName) return nullptr;

    const std::string& word = token->GetText();
    // An access word may stand before a routine, USE, DIM or CONST. Anything else after it, such
    // as PUBLIC PRINT, gives null with the cursor already past the access word.
    for (const auto& [text, access] : {std::pair<std::string_view, uint8_t>{"PUBLIC", vaPublic},
                                       {"PRIVATE", vaPrivate},
                                       {"PROTECTED", vaProtected}}) {
        if (!EqualsNoCase(word, text)) continue;
        if (depth != 0) RaiseSyntaxError(secNotAllowedHere, token);
        it.Next();
        const tNoxScriptToken* next = it.Current();
        // The recursion is entered for the routine words alone, so two access words in a row, as
        // in PUBLIC PRIVATE FUNCTION, are not accepted.
        if (IsWord(next, "FUNCTION") || IsWord(next, "PROCEDURE") || IsWord(next, "PROPERTY"))
            return ParseDispatch(state, it, depth, access);
        if (IsWord(next, "USE")) return ParseUse(state, it, depth, access);
        if (IsWord(next, "DIM")) return ParseDim(state, it, depth, access);
        if (IsWord(next, "CONST")) return ParseConst(state, it, depth, access);
        return nullptr;
    }
    // Keywords are tested before names are resolved, so a name spelled like one of them is taken
    // as the keyword when it starts a statement.
    if (EqualsNoCase(word, "USE")) return ParseUse(state, it, depth, visibility);
    if (EqualsNoCase(word, "DIM")) return ParseDim(state, it, depth, visibility);
    if (EqualsNoCase(word, "CONST")) return ParseConst(state, it, depth, visibility);
    // LET goes straight to name resolution and skips the keyword tests. An unknown name or a
    // function resolves to something other than a variable, and ParseAssignment raises the syntax
    // error for it.
    if (EqualsNoCase(word, "LET")) {
        it.Next();
        CheckNotStatementEnd(it, true);
        return ParseAssignment(state, it, ResolveAtCursor(state, it));
    }
    if (EqualsNoCase(word, "PRINT")) return ParsePrint(state, it);
    if (EqualsNoCase(word, "DEBUG")) return ParseDebug(state, it, false);
    if (EqualsNoCase(word, "DIRECT")) return ParseDirect(state, it);
    if (EqualsNoCase(word, "IF")) return ParseIf(state, it, depth);
    if (EqualsNoCase(word, "SELECT")) return ParseSelect(state, it, depth);
    if (EqualsNoCase(word, "FOR")) return ParseFor(state, it, depth);
    if (EqualsNoCase(word, "DO")) return ParseDo(state, it, depth);
    if (EqualsNoCase(word, "FUNCTION") || EqualsNoCase(word, "PROCEDURE") || EqualsNoCase(word, "PROPERTY"))
        return ParseRoutineDeclaration(*this, state, it, depth, visibility);
    if (EqualsNoCase(word, "EXIT")) return ParseExit(state, it);

    // The word is no keyword, so what it resolves to decides: a variable starts an assignment, a
    // function a call, and everything else is left to the caller as null.
    std::unique_ptr<tNoxScriptItem> resolved = ResolveAtCursor(state, it);
    if (IsVariable(resolved.get())) return ParseAssignment(state, it, std::move(resolved));
    if (AsFunction(resolved.get()) != nullptr) {
        // ERASE is an ordinary function in the name lookup and gets its own path just for its
        // missing brackets. It is tested after the variable case, so a variable that resolves
        // under this name is assigned instead.
        if (EqualsNoCase(word, "ERASE")) {
            // ERASE takes its arguments without brackets.
            tNoxScriptFunction* function = AsFunction(resolved.get());
            // Steps off the word ERASE. The loop reads an expression before it looks for a comma,
            // so at least one argument is required, and a trailing comma demands another.
            it.Next();
            for (;;) {
                function->AddParam(ParseTypedExpression(state, it, kAnyKind), false);
                if (!IsSymbol(it.Current(), ",")) break;
                it.Next();
            }
            // Tested after the loop, when all arguments have been added, and reported at the word
            // ERASE rather than at the last argument.
            if (!function->CanCall(function->MatchNameIndex(state))) RaiseSyntaxError(secSyntaxError, token);
            return ItemCommandAt(token, std::move(resolved));
        }
        return ParseCallStatement(state, it, std::move(resolved));
    }
    return nullptr;
}

// ---- declarations ----------------------------------------------------------------------

std::unique_ptr<tNoxScriptCommand> tNoxBasicSubScript::ParseDim(tNoxScriptState& state,
                                                                tNoxScriptParserTokenIterator& it,
                                                                int32_t depth, uint8_t visibility) {
    const tNoxScriptToken* dimWord = it.Current();
    it.Next();
    // PUBLIC and PROTECTED names are kept and their variables marked persistent; private ones are
    // not. ParseConst uses the same rule.
    const bool keepName = visibility != vaPrivate;
    // Declared outside the try block, so the variables of the earlier declarators still exist
    // while the handler takes their names out of the state. They are destroyed when the rethrown
    // error leaves the method.
    std::vector<std::unique_ptr<tNoxScriptCommand>> commands;
    // The names this statement has put into the state so far, which are exactly those the handler
    // has to remove.
    std::vector<std::string> added;
    try {
        for (;;) {
            CheckNotStatementEnd(it, true);
            const tNoxScriptToken* nameToken = it.Current();
            std::string name;
            ParseNewName(state, it, name, true, true, true);

            // A single bound is marked by a missing second item here, so that
            // a computed upper bound that happens to be 0 is never mistaken
            // for one.
            std::vector<tNoxScriptVarBound> bounds;
            // One bound per dimension. "a(5)" gives First 5 and no Second; "a(2, 1 TO 3)" gives
            // two bounds, the first with First 2 alone, the second with First 1 and Second 3.
            if (IsSymbol(it.Current(), "(")) {
                it.Next();
                for (;;) {
                    tNoxScriptVarBound bound;
                    bound.First = ParseTypedExpression(state, it, KindBit(vkNumber));
                    if (MatchKeyword(it, "TO", true, false))
                        bound.Second = ParseTypedExpression(state, it, KindBit(vkNumber));
                    bounds.push_back(std::move(bound));
                    if (!IsSymbol(it.Current(), ",")) break;
                    it.Next();
                }
                MatchKeyword(it, ")", true, true);
            }

            // Without an AS clause the variable is a variant with size 0. ParseTypeCode overwrites
            // both values when a type is written.
            uint8_t typeCode = tcVariant;
            int32_t size = 0;
            if (MatchKeyword(it, "AS", true, false)) ParseTypeCode(state, it, 0, typeCode, size);
            // The class is picked after both the brackets and the AS clause have been read, since
            // the brackets decide between a plain value and an array of the type. A null class
            // means the rules have none for this type, which is reported at the variable's name.
            tNoxScriptValueClass valueClass = bounds.empty()
                                                  ? state.Rules->GetValueClass(typeCode, size, 0, 0)
                                                  : state.Rules->GetArrayClass(typeCode, size, 0, 0);
            if (valueClass == nullptr) RaiseSyntaxError(secIncompatibleTypes, nameToken);
            std::unique_ptr<tNoxScriptVariable> variable = valueClass(nameToken);
            variable->Text = name;
            // The variable belongs to the routine or block when the statement is nested, and to
            // the script when depth is 0.
            variable->SetLocal(depth > 0);
            variable->SetAccess(visibility);
            variable->SetPersistent(keepName);

            std::unique_ptr<tNoxScriptItem> initValue;
            // The start value is limited to the kind the variable reports. It is parsed before the
            // name is registered, so in "DIM a = a" the right side cannot mean the new variable.
            if (IsSymbol(it.Current(), "=")) {
                it.Next();
                initValue = ParseTypedExpression(state, it, KindBit(variable->ValueKind));
            }

            auto command = MakeItemAt<tNoxScriptVarCommand>(nameToken);
            command->Name = name;
            command->KeepName = keepName;
            command->SetBounds(std::move(bounds));
            command->SetInitValue(std::move(initValue));
            // The reference is taken before the move. Moving the pointer changes the owner but not
            // the object's address, so it stays valid once the command owns the variable.
            tNoxScriptVariable& declared = *variable;
            command->SetVariable(std::move(variable));
            // Registered before the next declarator is read, so in "DIM a = 1, b = a" the second
            // start value finds a.
            state.AddVariable(name, declared);
            // Listed after AddVariable has returned: if that call throws, the handler must not
            // remove a name this statement did not add.
            added.push_back(name);
            command->Registered = true;
            commands.push_back(std::move(command));

            if (!IsSymbol(it.Current(), ",")) break;
            it.Next();
        }
    } catch (...) {
        // The state only names the variables; the commands that own them go
        // with the failed statement, so their names must go too.
        for (const std::string& name : added) state.RemoveVariable(name, false);
        throw;
    }
    // One variable needs no block. front() yields a reference, so the explicit move is required to
    // hand the owning pointer out of the vector.
    if (commands.size() == 1) return std::move(commands.front());
    // "DIM a, b" becomes one block placed at the word DIM, with a command per variable in written
    // order, so start values are set from left to right.
    auto block = MakeItemAt<tNoxScriptBlockCommand>(dimWord);
    block->RequireStatementEnd = true;
    for (std::unique_ptr<tNoxScriptCommand>& command : commands) block->AddCommand(std::move(command));
    return block;
}

// Declares one constant per statement, at the top level only. The value is required, unlike the
// start value in DIM.
std::unique_ptr<tNoxScriptCommand> tNoxBasicSubScript::ParseConst(tNoxScriptState& state,
                                                                  tNoxScriptParserTokenIterator& it,
                                                                  int32_t depth, uint8_t visibility) {
    const tNoxScriptToken* constWord = it.Current();
    if (depth != 0) RaiseSyntaxError(secNotAllowedHere, constWord);
    it.Next();
    const tNoxScriptToken* nameToken = it.Current();
    std::string name;
    ParseNewName(state, it, name, true, true, true);
    std::unique_ptr<tNoxScriptVariable> constant;
    if (MatchKeyword(it, "AS", true, false))
        constant = ParseTypeName(state, it, 1u << 5, nameToken);
    else
        constant = state.Rules->GetValueClass(tcVariant, 0, 0, 0)(nameToken);
    const bool keepName = visibility != vaPrivate;
    constant->Text = name;
    // Unlike DIM, the variable is made constant and is marked as not local outright, since the
    // depth test above has already refused nested statements.
    constant->SetConstant(true);
    constant->SetLocal(false);
    constant->SetPersistent(keepName);
    constant->SetAccess(visibility);
    MatchKeyword(it, "=", true, true);
    std::unique_ptr<tNoxScriptItem> value = ParseTypedExpression(state, it, KindBit(constant->ValueKind));
    // When the parsed value is itself a value item of the constant's kind, it is copied in now, so
    // statements compiled later can already read it. Other expressions, and values of a different
    // kind, reach the constant through the start value the command carries.
    if (IsVariable(value.get()) && value->ValueKind == constant->ValueKind) constant->Assign(*value);

    auto command = MakeItemAt<tNoxScriptVarCommand>(nameToken);
    command->Name = name;
    command->KeepName = keepName;
    command->SetInitValue(std::move(value));
    tNoxScriptVariable& declared = *constant;
    command->SetVariable(std::move(constant));
    // Nothing is parsed after the name enters the state, so a syntax error in the value leaves no
    // name behind and the undo step of ParseDim is not needed.
    state.AddVariable(name, declared);
    command->Registered = true;
    return command;
}

// ---- assignments and calls ---------------------------------------------------------------

std::unique_ptr<tNoxScriptCommand>
tNoxBasicSubScript::ParseAssignment(tNoxScriptState& state, tNoxScriptParserTokenIterator& it,
                                    std::unique_ptr<tNoxScriptItem> target) {
    // Also catches the null target that LET passes on for an unknown name.
    if (!IsVariable(target.get())) RaiseSyntaxError(secSyntaxError, it.Current());
    std::string name;
    // The resolved item goes in as target, so the name is not looked up a second time. Afterwards
    // the cursor stands behind the name, on a bracket, a dot or the equals sign.
    std::unique_ptr<tNoxScriptItem> node = ParseVariableRef(state, it, false, name, target);
    // Set only while an array element is itself what gets assigned. It points into node, which
    // owns the element, and selects the storing path further down.
    tNoxScriptOpArrayITEM* element = nullptr;
    // Tells ParseMemberAccess whether to test that the item before the dot is an object.
    bool checkObject = true;
    // Brackets are read as indexes for arrays only. The loop takes one number per dimension, so
    // "a(1, 2)" adds two operands.
    if (static_cast<tNoxScriptVariable*>(node.get())->IsArray() && IsSymbol(it.Current(), "(")) {
        const tNoxScriptToken* open = it.Current();
        auto elementNode = MakeItemAt<tNoxScriptOpArrayITEM>(open);
        elementNode->SetArray(std::move(node));
        it.Next();
        for (;;) {
            elementNode->AddOperand(ParseTypedExpression(state, it, KindBit(vkNumber)));
            if (!IsSymbol(it.Current(), ",")) break;
            it.Next();
        }
        MatchKeyword(it, ")", true, true);
        // Taken before the move. The element node does not change its address when node becomes
        // its owner.
        element = elementNode.get();
        node = std::move(elementNode);
        if (IsSymbol(it.Current(), ".")) {
            // The element is read, not assigned: check it now so that its
            // result can start the member chain.
            tNoxScriptItem* result = nullptr;
            node->Check(state, result, false);
            // The elements of an object array are objects themselves, so
            // their member chains need no object test.
            checkObject = static_cast<tNoxScriptVariable*>(element->ArrayItem())->ValueKind != vkObject;
            // In "a(1).Name = x" the store goes to the member, not to the element. Clearing the
            // pointer keeps the element path below from being taken.
            element = nullptr;
        }
    }
    // Called even when no dot follows. It takes node by reference and can replace it with the end
    // of the chain, so node is inspected afresh after the call.
    ParseMemberAccess(state, it, checkObject, node);

    // A chain that ends in an object member may stand alone as a statement, as in "obj.Run". A
    // plain variable or element may not, and must be followed by an equals sign.
    if (auto* member = dynamic_cast<tNoxScriptObjectRef*>(node.get())) {
        if (!IsSymbol(it.Current(), "=")) return ItemCommandAt(node.get(), std::move(node));
        member->Flag = true;
        it.Next();
        // The member is found in the object's scope only when the statement
        // runs, so the set command, which runs it with the state, stores.
        auto command = MakeItemAt<tNoxScriptSetCommand>(it.Current());
        command->SetValue(ParseTypedExpression(state, it, kAnyKind));
        // Ownership is given up after the value has been parsed. Releasing earlier would leak the
        // member if the expression raised a syntax error. The command takes the same object back
        // through the typed pointer.
        node.release();
        command->SetTarget(std::unique_ptr<tNoxScriptObjectRef>(member));
        return command;
    }
    if (!IsSymbol(it.Current(), "=")) RaiseSyntaxError(secSyntaxError, it.Current(), it.PeekPrev());
    const tNoxScriptToken* equals = it.Current();
    it.Next();
    // An element store needs no LET node: the element holds the value itself and is the whole
    // statement. The value must be of the kind the array's item reports.
    if (element != nullptr) {
        const uint8_t kind = static_cast<tNoxScriptVariable*>(element->ArrayItem())->ValueKind;
        element->SetValue(ParseTypedExpression(state, it, KindBit(kind)));
        return ItemCommandAt(equals, std::move(node));
    }
    // If the target is a function with a result item, the value has to match the kind of that
    // result, not that of the function node.
    uint8_t kind = node->ValueKind;
    if (AsFunction(node.get()) != nullptr && AsFunction(node.get())->ResultItem() != nullptr)
        kind = AsFunction(node.get())->ResultItem()->ValueKind;
    // The operand order matters: the target goes in first and the value second.
    auto let = MakeItemAt<tNoxScriptOpLET>(equals);
    let->AddOperand(std::move(node));
    let->AddOperand(ParseTypedExpression(state, it, KindBit(kind)));
    return ItemCommandAt(equals, std::move(let));
}

// Parses a statement that starts with a function name. The forms are "f", "f(a, b)", "f(a) = v"
// and either call form followed by a member chain, which may again end in an assignment.
std::unique_ptr<tNoxScriptCommand>
tNoxBasicSubScript::ParseCallStatement(tNoxScriptState& state, tNoxScriptParserTokenIterator& it,
                                       std::unique_ptr<tNoxScriptItem> node) {
    const tNoxScriptToken* first = it.Current();
    tNoxScriptFunction* function = AsFunction(node.get());
    it.Next();
    // The brackets are optional, and "f()" is the same as no arguments: the closing bracket is
    // tested first so that no expression is demanded between them.
    if (IsSymbol(it.Current(), "(")) {
        it.Next();
        if (!IsSymbol(it.Current(), ")")) {
            for (;;) {
                function->AddParam(ParseTypedExpression(state, it, kAnyKind), true);
                if (!IsSymbol(it.Current(), ",")) break;
                it.Next();
            }
        }
        MatchKeyword(it, ")", true, true);
    }
    // Without an equals sign the call is checked at once, so that its result is known when a
    // member chain follows. With one, the check has to wait until the assigned value is attached.
    const bool assigned = IsSymbol(it.Current(), "=");
    if (!assigned) {
        tNoxScriptItem* result = nullptr;
        node->Check(state, result, false);
    }
    ParseMemberAccess(state, it, true, node);
    // Fetched again because the member chain may have replaced node, which would leave the earlier
    // pointer referring to an item that is no longer the statement's top.
    function = AsFunction(node.get());

    // Looked up a second time on purpose: in "f(1).x = 2" the equals sign appears only after the
    // member chain, when assigned is already false.
    if (IsSymbol(it.Current(), "=")) {
        it.Next();
        if (auto* member = dynamic_cast<tNoxScriptObjectRef*>(node.get())) {
            auto command = MakeItemAt<tNoxScriptSetCommand>(it.Current());
            command->SetValue(ParseTypedExpression(state, it, kAnyKind));
            // As in ParseAssignment, the member is released once its value has been parsed without
            // an error.
            node.release();
            command->SetTarget(std::unique_ptr<tNoxScriptObjectRef>(member));
            return command;
        }
        if (function == nullptr || !function->CanWrite(function->MatchNameIndex(state)))
            RaiseSyntaxError(secOperatorNotApplicable, first);
        // Some functions take a bare name on the right side instead of an expression. The function
        // supplies the lookup order for that name, which replaces the default order for
        // statements.
        const tNoxScriptAssignLookup lookup = function->GetAssignLookup();
        if (lookup.ByName) {
            tNoxScriptNameOrder order;
            // Turns an unsigned position into the signed form the name order uses: 255 becomes -1,
            // and a position such as 2 stays 2.
            const auto position = [](uint8_t pos) {
                return pos == 255 ? int8_t{-1} : static_cast<int8_t>(pos);
            };
            order.SetterPos = position(lookup.SetterPos);
            order.FunctionPos = position(lookup.FunctionPos);
            order.VariablePos = position(lookup.VariablePos);
            order.ReservedPos = position(lookup.ReservedPos);
            order.SubStatePos = position(lookup.SubStatePos);
            CheckNotStatementEnd(it, true);
            std::unique_ptr<tNoxScriptItem> value = ResolveName(&state, &it, nullptr, 0, 0, true, order);
            // Raised before the cursor moves on, so the error points at the name that could not be
            // resolved.
            if (value == nullptr) RaiseSyntaxError(secSyntaxError, it.Current());
            function->SetAssignedValue(std::move(value));
            function->CheckAssignedValue(state);
            // ResolveName leaves the cursor on the name. The expression path in the other branch
            // moves past its value by itself.
            it.Next();
        } else {
            function->SetAssignedValue(ParseTypedExpression(state, it, kAnyKind));
        }
        tNoxScriptItem* result = nullptr;
        // This is the check put off above. It runs here because the function now has its assigned
        // value.
        node->Check(state, result, false);
        return ItemCommandAt(first, std::move(node));
    }
    // A call without an assignment has to match a callable form. Object members are left out of
    // the test, since they are found in the object's scope when the statement runs.
    if (function != nullptr && dynamic_cast<tNoxScriptObjectRef*>(node.get()) == nullptr &&
        !function->CanCall(function->MatchNameIndex(state)))
        RaiseSyntaxError(secSyntaxError, first);
    return ItemCommandAt(first, std::move(node));
}

// ---- EXIT -----------------------------------------------------------------------------

std::unique_ptr<tNoxScriptCommand> tNoxBasicSubScript::ParseExit(tNoxScriptState& state,
                                                                 tNoxScriptParserTokenIterator& it) {
    // Builds a signal that names the class of the enclosing command to leave. The word after EXIT
    // selects that class, and a value in brackets is read only for the forms that can return one.
    const tNoxScriptToken* exitWord = it.Current();
    it.Next();
    auto signal = MakeItemAt<tNoxScriptItemExit>(exitWord);
    bool valueAllowed = false;
    if (MatchKeyword(it, "FOR", true, false)) {
        signal->SetTargetClass<tNoxScriptForCommand>();
    } else if (MatchKeyword(it, "DO", true, false)) {
        signal->SetTargetClass<tNoxScriptLoopCommand>();
    } else if (MatchKeyword(it, "PROPERTY", true, false)) {
        signal->SetTargetClass<tNoxScriptStdPropCommand>();
    } else if (MatchKeyword(it, "PROCEDURE", true, false) || MatchKeyword(it, "SUB", true, false)) {
        // PROCEDURE and SUB are two spellings of the same exit.
        signal->SetTargetClass<tNoxScriptStdProcCommand>();
    } else if (MatchKeyword(it, "SELECT", true, false)) {
        signal->SetTargetClass<tNoxScriptMyCASECommand>();
    } else if (MatchKeyword(it, "IF", true, false)) {
        signal->SetTargetClass<tNoxScriptIfCommand>();
    } else if (MatchKeyword(it, "PROGRAM", true, false)) {
        // PROGRAM sets no target class, so the signal keeps the one it was created with. It
        // differs in that from a bare EXIT, which sets a class explicitly, though both accept a
        // value.
        valueAllowed = true;
    } else if (MatchKeyword(it, "FUNCTION", true, false)) {
        signal->SetTargetClass<tNoxScriptStdFuncCommand>();
        valueAllowed = true;
    } else {
        // Marks an exit that leaves the whole script.
        signal->SetTargetClass<ENoxScriptError>();
        valueAllowed = true;
    }
    // For exits such as EXIT FOR a bracket is not consumed here, so it stays in front of the
    // cursor for the caller. "EXIT FUNCTION (5)" stores 5 as the value.
    if (valueAllowed && IsSymbol(it.Current(), "(") && !IsStatementEnd(it)) {
        it.Next();
        signal->SetValueItem(ParseTypedExpression(state, it, kAnyKind));
        MatchKeyword(it, ")", true, true);
    }
    return ItemCommandAt(exitWord, std::move(signal));
}

// ---- PRINT, DEBUG, DIRECT -----------------------------------------------------------------

std::unique_ptr<tNoxScriptCommand> tNoxBasicSubScript::ParsePrint(tNoxScriptState& state,
                                                                  tNoxScriptParserTokenIterator& it) {
    // Cuts the list into one print command per item. "PRINT a, b" gives three: a, a tab, and b. A
    // single item is returned without a block around it.
    const tNoxScriptToken* printWord = it.Current();
    it.Next();
    auto current = MakeItemAt<tNoxScriptStdPrintCommand>(printWord);
    // A LineEnd of 10 ends the line and 0 leaves it open. Starting at 10 makes a PRINT without
    // items write just a line end.
    current->LineEnd = 10;
    std::unique_ptr<tNoxScriptBlockCommand> block;
    while (!IsStatementEnd(it)) {
        const tNoxScriptToken* token = it.Current();
        if (IsSymbol(token, ";")) {
            it.Next();
            // Reached for a semicolon that follows no item, as in "PRINT ;" or after a comma or
            // another semicolon. It adds no command and just keeps the line open.
            current->LineEnd = 0;
            if (IsStatementEnd(it)) break;
            continue;
        }
        if (IsSymbol(token, ",")) {
            it.Next();
            // The comma prints as an item of its own. The item before it left the comma unread, so
            // this round of the loop turns it into a tab.
            auto tab = MakeItemAt<tNoxScriptMegaString>(token);
            tab->SetText("\t");
            current->SetItem(std::move(tab));
        } else {
            current->SetItem(
                ParseTypedExpression(state, it, KindBit(vkNumber) | KindBit(vkString) | KindBit(vkBoolean)));
            if (IsSymbol(it.Current(), ";")) {
                it.Next();
            } else if (!IsSymbol(it.Current(), ",")) {
                // No separator follows, so this was the last item and it ends the line. Text that
                // may still follow is not consumed here.
                current->LineEnd = 10;
                break;
            }
        }
        // A separator came after the item, or the item was a tab, so the line stays open. That is
        // why "PRINT a;" and "PRINT a," leave the next output on the same line.
        current->LineEnd = 0;
        if (IsStatementEnd(it)) break;
        // The block is created once it is certain that a second command follows. For "PRINT a; b"
        // it holds a with LineEnd 0 and then b with LineEnd 10.
        if (block == nullptr) {
            block = MakeItemAt<tNoxScriptBlockCommand>(printWord);
            block->RequireStatementEnd = true;
        }
        tNoxScriptItem* result = nullptr;
        current->Check(state, result, false);
        block->AddCommand(std::move(current));
        current = MakeItemAt<tNoxScriptStdPrintCommand>(it.Current());
        // The loop goes round again only if the statement has more tokens, so this command gets an
        // item or at least a semicolon before it is used.
        current->LineEnd = 0;
    }
    // A single command is returned unchecked because ParseStatement checks what it gets back.
    if (block == nullptr) return current;
    tNoxScriptItem* result = nullptr;
    current->Check(state, result, false);
    block->AddCommand(std::move(current));
    return block;
}

std::unique_ptr<tNoxScriptCommand>
tNoxBasicSubScript::ParseDebug(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, bool shortForm) {
    // Decides on a print that has already been parsed. Parsing it in any case finds syntax errors
    // and moves the cursor past the statement even when the command is then dropped. The flags at
    // this place in the source decide, so a DEBUG.ON further down does not bring the print back.
    const auto keepPrint =
        [&state](std::unique_ptr<tNoxScriptCommand> print) -> std::unique_ptr<tNoxScriptCommand> {
        if ((state.DirectiveFlags & (kDebugFixed | kDebugOn)) != 0) return print;
        return std::make_unique<tNoxScriptEmptyCommand>();
    };
    if (shortForm) return keepPrint(ParsePrint(state, it));
    it.Next();
    MatchKeyword(it, ".", true, true);
    // Taken before the matches below, because a successful match moves the cursor and the token is
    // still needed for the error and for the returned command.
    const tNoxScriptToken* word = it.Current();
    if (MatchKeyword(it, "ON", true, false)) {
        state.DirectiveFlags |= kDebugOn | kNativeOff;
    } else if (MatchKeyword(it, "OFF", true, false)) {
        // The complement is computed as an int, so the cast brings it back to the eight bits of
        // the flags. The other bits stay as they are.
        state.DirectiveFlags &= static_cast<uint8_t>(~kDebugOn);
    } else if (MatchKeyword(it, "PRINT", false, false)) {
        // The match for PRINT leaves the cursor on the word, since ParsePrint steps over its first
        // token itself.
        return keepPrint(ParsePrint(state, it));
    } else {
        RaiseSyntaxError(secUnknownCommand, word, it.PeekPrev());
    }
    // A directive has done its work by now, but it still returns a command: null would tell the
    // caller that no statement was found.
    return MakeItemAt<tNoxScriptEmptyCommand>(word);
}

// Takes the same "word, dot, ON or OFF" form as DEBUG and changes one flag in the state. What is
// compiled afterwards sees the new value; nothing is left to do at run time.
std::unique_ptr<tNoxScriptCommand> tNoxBasicSubScript::ParseDirect(tNoxScriptState& state,
                                                                   tNoxScriptParserTokenIterator& it) {
    it.Next();
    MatchKeyword(it, ".", true, true);
    const tNoxScriptToken* word = it.Current();
    if (MatchKeyword(it, "ON", true, false))
        state.DirectiveFlags &= static_cast<uint8_t>(~kNativeOff);
    else if (MatchKeyword(it, "OFF", true, false))
        state.DirectiveFlags |= kNativeOff;
    else
        RaiseSyntaxError(secUnknownCommand, word, it.PeekPrev());
    return MakeItemAt<tNoxScriptEmptyCommand>(word);
}

// ---- IF and SELECT CASE ----------------------------------------------------------------------

std::unique_ptr<tNoxScriptCommand>
tNoxBasicSubScript::ParseIf(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, int32_t depth) {
    // Reads both forms of IF. If the statement ends right after THEN, it is the block form closed
    // by END; otherwise the branches stand on the same line and no END is read.
    auto command = MakeItemAt<tNoxScriptIfCommand>(it.Current());
    // Steps over the opening word without looking at it, which lets the ELSEIF branch call this
    // method with ELSEIF still under the cursor.
    it.Next();
    command->SetCondition(ParseTypedExpression(state, it, KindBit(vkBoolean)));
    MatchKeyword(it, "THEN", true, true);
    if (IsStatementEnd(it)) {
        command->SetThenCommand(ParseStatementBlock(state, it, depth));
        if (IsWord(it.Current(), "ELSEIF")) {
            // The nested IF reads its own condition, branches and END.
            command->SetElseCommand(ParseIf(state, it, depth));
            // Returns without reading END, because the nested IF has consumed the one END that
            // closes the whole chain.
            return command;
        }
        if (MatchKeyword(it, "ELSE", true, false))
            command->SetElseCommand(ParseStatementBlock(state, it, depth));
        MatchKeyword(it, "END", true, true);
        // "END" alone and "END IF" both close the block. Any other word after END raises an error.
        if (!IsStatementEnd(it)) MatchKeyword(it, "IF", true, true);
        return command;
    }
    command->SetThenCommand(ParseSingleStatement(state, it, depth));
    // Whatever remains on the line after the first statement must be ELSE. Nothing may follow it,
    // in which case no else branch is set.
    if (!IsStatementEnd(it)) {
        MatchKeyword(it, "ELSE", true, true);
        if (!IsStatementEnd(it)) command->SetElseCommand(ParseSingleStatement(state, it, depth));
    }
    return command;
}

namespace {

// Entries [First, Last) of a CASE value list: e1, e2, e3 becomes
// OR(e1, OR(e2, e3)), checked.
std::unique_ptr<tNoxScriptItem> NestToTheRight(tNoxScriptState& state,
                                               std::vector<std::unique_ptr<tNoxScriptItem>>& entries,
                                               size_t first, size_t last) {
    // The range must not be empty, as the last entry is taken without a test. For three entries
    // the loop starts with e3, builds OR(e2, e3) and then puts e1 in front.
    std::unique_ptr<tNoxScriptItem> condition = std::move(entries[--last]);
    while (last > first) {
        // The index is lowered here and used again in the next line. The entry is still owned by
        // the vector at this point and merely gives the new node its position.
        auto either = MakeItemAt<tNoxScriptOpOR>(entries[--last].get());
        either->AddOperand(std::move(entries[last]));
        either->AddOperand(std::move(condition));
        // Each OR is checked before it becomes an operand of the next one, so the outer nodes are
        // built on operands that have been checked.
        CheckItem(state, *either);
        condition = std::move(either);
    }
    return condition;
}

// A CASE value list as one condition. Nested to the right, a list nests one
// operator per entry, and running, checking or freeing it would recurse that
// deep: a long list is cut into runs of one chain segment's length, each
// nested to the right, which a chain strings together, each run ORed with
// the answer of the runs before it. The entries are still tested in order
// up to the first true one.
std::unique_ptr<tNoxScriptItem> JoinValueList(tNoxScriptState& state,
                                              std::vector<std::unique_ptr<tNoxScriptItem>> entries) {
    constexpr auto kRun = static_cast<size_t>(tNoxScriptChain::kSegmentLength);
    // A list that fits into one run needs no chain and remains a plain nested condition.
    if (entries.size() <= kRun) return NestToTheRight(state, entries, 0, entries.size());
    auto chain = std::make_unique<tNoxScriptChain>();
    std::unique_ptr<tNoxScriptItem> segment = NestToTheRight(state, entries, 0, kRun);
    // Were kRun 4, ten entries would give the runs 0 to 3, 4 to 7 and 8 to 9. The first is built
    // above and the loop adds the other two.
    for (size_t first = kRun; first < entries.size(); first += kRun) {
        const size_t last = std::min(first + kRun, entries.size());
        std::unique_ptr<tNoxScriptItem> run = NestToTheRight(state, entries, first, last);
        auto either = MakeItemAt<tNoxScriptOpOR>(run.get());
        // The earlier runs go in as the first operand and the new run as the second, which keeps
        // the written order of the tests. Cut hands the finished segment to the chain and returns
        // the item that stands for its answer.
        either->AddOperand(chain->Cut(std::move(segment), state));
        either->AddOperand(std::move(run));
        CheckItem(state, *either);
        segment = std::move(either);
    }
    // The last segment is not cut, since no further run needs its answer: it closes the chain and
    // decides the result.
    chain->Close(std::move(segment));
    CheckItem(state, *chain);
    return chain;
}

} // namespace

std::unique_ptr<tNoxScriptCommand>
tNoxBasicSubScript::ParseSelect(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, int32_t depth) {
    // Each CASE list becomes one condition on the selector, paired with its statement block. The
    // command holds the selector, and the conditions refer to it.
    auto command = MakeItemAt<tNoxScriptMyCASECommand>(it.Current());
    it.Next();
    MatchKeyword(it, "CASE", true, true);
    tNoxScriptItem* selectorResult = nullptr;
    std::unique_ptr<tNoxScriptItem> selector = ParseSelectorExpression(state, it, kAnyKind, selectorResult);
    // Must come before the first CASE is parsed, because every entry borrows the value that
    // SelectorValue() returns.
    command->SetSelector(state, std::move(selector), selectorResult);
    if (!IsStatementEnd(it)) RaiseSyntaxError(secSyntaxError, it.Current());
    // Brings the cursor onto the first CASE, which may come after empty lines. If END follows at
    // once, the SELECT has no cases and is still accepted.
    SkipStatementEnds(it);
    while (MatchKeyword(it, "CASE", true, false)) {
        if (MatchKeyword(it, "ELSE", true, false)) {
            if (!IsStatementEnd(it)) RaiseSyntaxError(secSyntaxError, it.Current());
            command->SetElseScript(ParseStatementBlock(state, it, depth));
            // CASE ELSE ends the list. A further CASE after it fails at the match for END below.
            break;
        }
        std::vector<std::unique_ptr<tNoxScriptItem>> entries;
        for (;;) {
            // Remembered before the entry is read, because only the word after the first
            // expression shows whether the entry is a single value or a range.
            const tNoxScriptToken* at = it.Current();
            std::unique_ptr<tNoxScriptItem> low = ParseTypedExpression(state, it, kAnyKind);
            if (MatchKeyword(it, "TO", true, false)) {
                auto range = MakeItemAt<tNoxScriptOpINTERVAL>(at);
                // The selector is shared by the entries of all cases, so it is borrowed. Adding it
                // as an owned operand would make several nodes free the same item. "CASE 1 TO 5,
                // 9" gives an interval with the limits 1 and 5, ORed with an equality test for 9.
                range->AddBorrowedOperand(command->SelectorValue());
                range->AddOperand(std::move(low));
                range->AddOperand(ParseTypedExpression(state, it, kAnyKind));
                CheckItem(state, *range);
                entries.push_back(std::move(range));
            } else {
                auto equal = MakeItemAt<tNoxScriptOpEQUAL>(at);
                equal->AddBorrowedOperand(command->SelectorValue());
                equal->AddOperand(std::move(low));
                CheckItem(state, *equal);
                entries.push_back(std::move(equal));
            }
            if (!IsSymbol(it.Current(), ",")) break;
            it.Next();
        }
        // The list must fill the rest of its statement, so a missing comma between two entries is
        // reported here and not read as the start of the block.
        if (!IsStatementEnd(it)) RaiseSyntaxError(secSyntaxError, it.Current());
        command->AddCase(JoinValueList(state, std::move(entries)), ParseStatementBlock(state, it, depth));
    }
    MatchKeyword(it, "END", true, true);
    if (!IsStatementEnd(it)) MatchKeyword(it, "SELECT", true, true);
    return command;
}

// ---- loops ---------------------------------------------------------------------------------

std::unique_ptr<tNoxScriptCommand>
tNoxBasicSubScript::ParseFor(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, int32_t depth) {
    // The counter has to exist already, as FOR does not declare one. Its bounds and step are
    // number expressions, and the body runs up to NEXT.
    auto command = MakeItemAt<tNoxScriptForCommand>(it.Current());
    it.Next();
    const tNoxScriptToken* counterToken = it.Current();
    std::string counterName;
    // Passed in empty, in contrast to ParseAssignment, since nothing has been resolved for the
    // counter yet.
    std::unique_ptr<tNoxScriptItem> pending;
    std::unique_ptr<tNoxScriptVariable> counter = ParseVariableRef(state, it, false, counterName, pending);
    // PUBLIC and PROTECTED variables are refused as counters everywhere. Inside a routine body the
    // next test refuses private variables of the script as well, so just the routine's own ones
    // remain.
    if (counter->GetAccess() != vaPrivate) RaiseSyntaxError(secVariableMustBeLocal, counterToken);
    if (RoutineBody && !counter->IsLocal()) RaiseSyntaxError(secVariableMustBeLocal, counterToken);
    // The spelling used in the FOR statement, kept for the comparison at NEXT.
    const std::string writtenName = counterToken->GetText();
    // Saved before the match moves the cursor, as the position of the implied step value.
    const tNoxScriptToken* equals = it.Current();
    MatchKeyword(it, "=", true, true);
    command->SetVariable(std::move(counter));
    command->SetFromValue(ParseTypedExpression(state, it, KindBit(vkNumber)));
    MatchKeyword(it, "TO", true, true);
    command->SetToValue(ParseTypedExpression(state, it, KindBit(vkNumber)));
    if (MatchKeyword(it, "STEP", true, false)) {
        command->SetStepValue(ParseTypedExpression(state, it, KindBit(vkNumber)));
    } else {
        // A missing STEP becomes a constant 1, so the loop command gets a step value in both cases
        // and does not need to know whether one was written.
        auto one = MakeItemAt<tNoxScriptByteNumber>(equals);
        one->SetInt64(1);
        one->SetConstant(true);
        command->SetStepValue(std::move(one));
    }
    command->SetBody(ParseStatementBlock(state, it, depth));
    MatchKeyword(it, "NEXT", true, true);
    // The name after NEXT is optional, but it must be that of this loop's counter, in upper or
    // lower case. With nested loops this catches a NEXT that closes the wrong one.
    if (!IsStatementEnd(it) && !IsWord(it.Current(), writtenName))
        RaiseSyntaxError(secExpectedKeyword, it.Current());
    if (!IsStatementEnd(it)) it.Next();
    return command;
}

std::unique_ptr<tNoxScriptCommand>
tNoxBasicSubScript::ParseDo(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, int32_t depth) {
    // Accepts the condition after DO, after LOOP, or in neither place. In the last case no
    // condition is set on the command.
    auto command = MakeItemAt<tNoxScriptLoopCommand>(it.Current());
    it.Next();
    // The bottom is assumed until a condition shows up after DO. The flag is also the record, at
    // LOOP, of whether one has been read already.
    command->ConditionAtBottom = true;
    // Shared by both places. UNTIL sets the flag on the command, and without UNTIL the word WHILE
    // is required.
    const auto readCondition = [&] {
        if (MatchKeyword(it, "UNTIL", true, false))
            command->Until = true;
        else
            MatchKeyword(it, "WHILE", true, true);
        command->SetCondition(ParseTypedExpression(state, it, KindBit(vkBoolean)));
    };
    if (!IsStatementEnd(it)) {
        command->ConditionAtBottom = false;
        readCondition();
    }
    command->SetBody(ParseStatementBlock(state, it, depth));
    MatchKeyword(it, "LOOP", true, true);
    if (!IsStatementEnd(it)) {
        // A condition at the top rules out a second one at the bottom, so "DO WHILE a ... LOOP
        // UNTIL b" is an error.
        if (!command->ConditionAtBottom) RaiseSyntaxError(secSyntaxError, it.Current());
        readCondition();
    }
    return command;
}

// ---- USE ---------------------------------------------------------------------------------------

std::unique_ptr<tNoxScriptCommand> tNoxBasicSubScript::ParseUse(tNoxScriptState& state,
                                                                tNoxScriptParserTokenIterator& it,
                                                                int32_t depth, uint8_t visibility) {
    // Compiles or finds a library now and links its state into this one, so that the statements
    // after USE can resolve its names. The returned command runs the library's own code when the
    // script runs.
    const tNoxScriptToken* useWord = it.Current();
    if (depth != 0) RaiseSyntaxError(secNotAllowedHere, useWord);
    it.Next();
    CheckNotStatementEnd(it, true);
    auto exec = MakeItemAt<tNoxScriptStdExecCommand>(useWord);
    enum { kObject, kInternal, kModule } form = kModule;
    if (MatchKeyword(it, "OBJECT", true, false))
        form = kObject;
    else if (MatchKeyword(it, "INTERNAL", true, false))
        form = kInternal;
    else
        MatchKeyword(it, "MODULE", true, true);

    const tNoxScriptToken* nameToken = it.Current();
    std::unique_ptr<tNoxScriptItem> nameExpression = ParseTypedExpression(state, it, KindBit(vkString));
    // Evaluated during the parse because the file has to be known now. The name may be an
    // expression, but its parts must already have their values at compile time.
    tNoxScriptItem* nameValue = nameExpression->Eval(state);
    const auto* text = dynamic_cast<const tNoxScriptString*>(nameValue);
    if (text == nullptr) RaiseSyntaxError(secIncorrectParameter, nameExpression.get());
    // Copied, so that the name does not depend on the evaluated item afterwards.
    const std::string moduleName(text->GetText());

    // Holds the state of an internal module until AddSubState takes it over. The state of a file
    // module belongs to its script and is handled through the plain pointer below.
    std::unique_ptr<tNoxScriptState> ownedModuleState;
    tNoxScriptState* moduleState = nullptr;
    if (form == kInternal) {
        // An internal module gets a fresh state based on the current one. If loading fails, the
        // error leaves the method and the state is freed with it.
        ownedModuleState = state.NewInstance();
        ownedModuleState->CopyFrom(state, false);
        // An unknown name and a module refused here (a second CPU) alike.
        if (!LoadInternalModule(*ownedModuleState, moduleName))
            RaiseSyntaxError(secUnknownName, nameExpression.get());
        moduleState = ownedModuleState.get();
    } else {
        std::string realPath;
        int64_t size = 0;
        if (!state.FindFile(moduleName, realPath, size, tScriptFileSearch::FoldersToo))
            RaiseFileNotFound(nameExpression.get(), moduleName);
        // Built from the path that was found, not from the name as written, so different spellings
        // that lead to the same path share one key.
        const std::string key = "BAS." + ScriptPathKey(realPath);
        // MODULE reuses a script that is already registered, so the same file is compiled once.
        // OBJECT skips the lookup and compiles a script of its own each time, giving each object
        // separate variables.
        tNoxScript* script = form == kModule ? FindModule(key) : nullptr;
        if (script == nullptr) {
            std::string fileText;
            if (!ReadScriptFileText(realPath, fileText))
                RaiseSyntaxError(secFileReadError, nameExpression.get());
            // An empty file is not compiled: script stays null, and for a MODULE no state is
            // linked and the command gets no script.
            if (!fileText.empty()) {
                // Lives until the end of this block, so the path is in the chain during the whole
                // compilation, including USE statements met inside the file.
                const tNoxScriptFileChainGuard inChain(realPath, nameExpression.get(),
                                                       tNoxScriptFileChainGuard::tWhen::Compiling);
                tNoxScriptScriptClass scriptClass = nullptr;
                tNoxScriptStateClass stateClass = nullptr;
                if (!state.GetLanguageClasses(realPath, scriptClass, stateClass))
                    RaiseSyntaxError(secUnknownLanguage, nameExpression.get());
                std::unique_ptr<tNoxScript> made = scriptClass();
                if (auto* basic = dynamic_cast<tNoxBasicSubScript*>(made.get())) basic->SetFileName(realPath);
                std::unique_ptr<tNoxScriptState> newState = stateClass();
                newState->CopyFrom(state, false);
                // The library's state works from the folder of its own file, not from that of the
                // script that uses it.
                newState->Directory = ScriptPathFolder(realPath);
                // Taken before the state is moved into the script. The object stays where it is,
                // so the reference is good for the compile call.
                tNoxScriptState& compileState = *newState;
                made->SetState(std::move(newState));
                try {
                    made->CompileText(compileState, fileText);
                } catch (const ENoxScriptError& error) {
                    // An error inside the library is thrown again wrapped, with this USE statement
                    // and the file's path, so that the report shows both places.
                    WrapIncludedError(error, exec.get(), realPath)->Throw();
                }
                // The plain pointer is saved before registration, which takes over the owner.
                script = made.get();
                // Registered so that it lives until the registry is emptied;
                // a module under its key, an object's script without one.
                if (!RegisterModule(form == kModule ? key : std::string(), made)) RegisterModule("", made);
            }
        }
        // Reached by a newly compiled script and by one found in the registry. The command borrows
        // both script and state, since the registry keeps them alive.
        if (script != nullptr) {
            moduleState = script->State();
            exec->SetBorrowedScript(script);
            exec->SetBorrowedState(moduleState);
            exec->RunOnce = true;
        }
    }

    // Stays empty without an AS clause. The state is then linked without a name of its own.
    std::string alias;
    if (MatchKeyword(it, "AS", true, false)) ParseNewName(state, it, alias, true, true, true);
    uint8_t linkKind = form == kInternal ? lkInternal : lkLibrary;
    // An object with an alias and one without get different link kinds; the other two forms keep
    // their kind whether or not an alias is given.
    if (form == kObject) linkKind = alias.empty() ? lkObjectPlain : lkObject;
    // An internal module's state is handed over with its ownership, while a file module's state is
    // passed as a plain pointer.
    if (ownedModuleState != nullptr)
        state.AddSubState(alias, std::move(ownedModuleState), visibility, linkKind);
    else if (moduleState != nullptr)
        state.AddSubState(alias, moduleState, visibility, linkKind);

    // MODULE and INTERNAL declare no variable, so the command alone is the statement. For INTERNAL
    // it carries no borrowed script.
    if (form != kObject) return exec;

    auto object = MakeItemAt<tNoxScriptMegaObject>(nameToken);
    // The module's script owns its state; the object only refers to it.
    object->SetState(std::shared_ptr<tNoxScriptState>(moduleState, [](tNoxScriptState*) {}));
    object->Text = alias;
    object->SetConstant(true);
    object->SetPersistent(true);
    object->SetAccess(visibility);
    auto declaration = MakeItemAt<tNoxScriptVarCommand>(nameToken);
    declaration->Name = alias;
    // The same rule as in DIM: the name of a private object is not kept.
    declaration->KeepName = visibility != vaPrivate;
    tNoxScriptVariable& declared = *object;
    declaration->SetVariable(std::move(object));
    // Without an alias the object is still declared by the command, but no name is entered for it.
    if (!alias.empty()) {
        state.AddVariable(alias, declared);
        declaration->Registered = true;
    }
    auto block = MakeItemAt<tNoxScriptBlockCommand>(useWord);
    block->RequireStatementEnd = true;
    // The order matters: the object is declared first and the library's code runs after it.
    block->AddCommand(std::move(declaration));
    block->AddCommand(std::move(exec));
    return block;
}

} // namespace velmoran
