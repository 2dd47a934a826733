/*
 * Turns one FUNCTION, PROCEDURE or PROPERTY declaration into a command that owns the resulting
 * function, and enters that function in the state. After the keyword and the new name, control
 * splits: ALIAS resolves an existing member, LIB binds a native export, and otherwise a script
 * body is parsed. Parameters and result type are settled before the last two, because the native
 * signature and the body depend on them. Library and script routines are registered during
 * parsing, and an exception takes that back; a member standing in is registered at the end.
 */
#include "script/basic/NoxScriptBasicRoutines.h"

#include "script/basic/NoxScriptBasicScript.h"
#include "script/basic/NoxScriptBasicWords.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptExpression.h"
#include "script/core/NoxScriptNativeCall.h"
#include "script/statements/NoxScriptStatements.h"
#include "script/statements/NoxScriptUserFunction.h"
#include "script/values/NoxScriptString.h"

namespace velmoran {

namespace {

// DirectiveFlags bit: native replacement (END ... DIRECT) is off.
constexpr uint8_t kNativeOff = 1u << 7;

// Decides three things at once: the lookup order for members, the access flag a member must offer,
// and whether registration goes to the setters or to the functions.
enum class tRoutineKind { Function, Procedure, Property };

// A null token simply does not match, so callers can pass the cursor's token without testing for
// the end of the input.
bool IsSymbol(const tNoxScriptToken* token, std::string_view text) {
    return token != nullptr && token->Kind() == tkSymbol && token->GetText() == text;
}

// The declaration's promise that an ALIAS or DIRECT member must keep.
bool AllowsKind(const tNoxScriptAccessFlags& access, tRoutineKind kind) {
    switch (kind) {
    case tRoutineKind::Function: return access.CanRead;
    case tRoutineKind::Procedure: return access.CanCall;
    case tRoutineKind::Property: return access.CanWrite;
    }
    return false;
}

// Ranks the kinds of name a lookup may answer with. The first try gives the opposite kind no place
// (-1); the second puts it right behind the wanted kind and moves the rest back. For a property
// that is setter 0, variable 1, sub state 2 at first, then setter 0, function 1, variable 2, sub
// state 3.
tNoxScriptNameOrder MemberOrder(tRoutineKind kind, bool secondTry) {
    tNoxScriptNameOrder order;
    if (kind == tRoutineKind::Property) {
        order.SetterPos = 0;
        order.FunctionPos = secondTry ? 1 : -1;
        order.VariablePos = secondTry ? 2 : 1;
        order.SubStatePos = secondTry ? 3 : 2;
    } else {
        order.FunctionPos = 0;
        order.SetterPos = secondTry ? 1 : -1;
        order.VariablePos = secondTry ? 2 : 1;
        order.SubStatePos = secondTry ? 3 : 2;
    }
    return order;
}

// The member named at the cursor for ALIAS and DIRECT: 44 when nothing
// answers, 16 when it cannot do what the declaration promises. It takes the
// declared name and visibility.
std::unique_ptr<tNoxScriptFunction> ResolveMember(tNoxScriptState& state, tNoxScriptParserTokenIterator& it,
                                                  tRoutineKind kind, const tNoxScriptToken* nameToken,
                                                  uint8_t visibility) {
    const tNoxScriptToken* memberToken = it.Current();
    if (memberToken == nullptr || memberToken->Kind() != tkName)
        RaiseSyntaxError(secSyntaxError, memberToken, nameToken);
    // The lookup can move the cursor along the name, so the second try has to start again from
    // this index.
    const int32_t start = it.Index();
    std::unique_ptr<tNoxScriptItem> resolved =
        ResolveName(&state, &it, nullptr, 0, 0, true, MemberOrder(kind, false));
    if (resolved == nullptr) {
        it.SetIndex(start);
        resolved = ResolveName(&state, &it, nullptr, 0, 0, true, MemberOrder(kind, true));
    }
    // This is only a view into the resolved item, which keeps ownership until the release below;
    // an error raised before that still frees it.
    auto* function = AsFunction(resolved.get());
    if (function == nullptr) RaiseSyntaxError(secNameNotFound, memberToken);
    // Access flags are asked for per name index, so the index comes first. It is also stored in
    // the member, which then keeps answering as the name that was matched.
    const int32_t alias = function->MatchNameIndex(state);
    if (!AllowsKind(function->GetAccessFlags(alias), kind))
        RaiseSyntaxError(secIncompatibleTypes, memberToken);
    // The lookup leaves the cursor on the last token of the name, so one step moves past it.
    it.Next();
    resolved.release();
    std::unique_ptr<tNoxScriptFunction> member(function);
    member->AliasIndex = alias;
    // Places the member at the declared name, not at the name it was resolved from.
    member->PlaceAt(nameToken);
    member->Visibility = visibility;
    return member;
}

// A string constant expression after LIB or ALIAS: 34 at its first token
// when its static kind is not string.
std::string ParseNameString(tNoxBasicSubScript& script, tNoxScriptState& state,
                            tNoxScriptParserTokenIterator& it) {
    const tNoxScriptToken* first = it.Current();
    // Kind set 0 accepts every kind here, so a number instead of a string is reported by the test
    // below with its own error and not as a wrong parameter type.
    std::unique_ptr<tNoxScriptItem> expression = script.ParseTypedExpression(state, it, 0);
    tNoxScriptItem* result = nullptr;
    // The typed parse drops its result item, so the expression is checked once more to learn its
    // static kind.
    if (expression != nullptr) expression->Check(state, result, false);
    if (result == nullptr || result->ValueKind != vkString)
        RaiseSyntaxError(secIncorrectInstructionFormat, first);
    // Evaluated while parsing, because the library is loaded during the declaration. A null result
    // also fails the cast and ends in the same error.
    const auto* text = dynamic_cast<const tNoxScriptString*>(expression->Eval(state));
    if (text == nullptr) RaiseSyntaxError(secIncorrectInstructionFormat, first);
    return text->GetText();
}

// Serves a single declaration. Parse settles the kind and keyword first, and the other methods
// rely on them. The script, state and cursor are held by reference and must outlive the object.
class tRoutineParser {
public:
    tRoutineParser(tNoxBasicSubScript& script, tNoxScriptState& state, tNoxScriptParserTokenIterator& it,
                   int32_t depth, uint8_t visibility)
        : script_(script), state_(state), it_(it), depth_(depth), visibility_(visibility) {}

    std::unique_ptr<tNoxScriptCommand> Parse();

private:
    void ParseParameters(tNoxScriptUserFunction& routine);
    void ParseLibrary(tNoxScriptUserFunction& routine, const tNoxScriptToken* nameToken);
    std::unique_ptr<tNoxScriptFunction> ParseBody(tNoxScriptUserFunction& routine,
                                                  std::unique_ptr<tNoxScriptItemCommand> body,
                                                  const tNoxScriptToken* nameToken);
    void Register(tNoxScriptFunction& node);
    void Unregister(tNoxScriptFunction& node);

    tNoxBasicSubScript& script_;
    tNoxScriptState& state_;
    tNoxScriptParserTokenIterator& it_;
    int32_t depth_;
    uint8_t visibility_;
    tRoutineKind kind_ = tRoutineKind::Function;
    // Compared with the word after END, so it must name the same routine kind as the declaration.
    const char* keyword_ = "FUNCTION";
    // The routine was registered early so that its body can call it.
    tNoxScriptFunction* registered_ = nullptr;
};

// Remembers the node as well as entering it, so that Parse can tell an already registered routine
// from a member that still needs its entry.
void tRoutineParser::Register(tNoxScriptFunction& node) {
    if (kind_ == tRoutineKind::Property)
        AddSetters(state_, node);
    else
        AddFunctions(state_, node);
    registered_ = &node;
}

// Does nothing for a node that was not registered, so failure paths can call it no matter how far
// parsing got.
void tRoutineParser::Unregister(tNoxScriptFunction& node) {
    if (registered_ != &node) return;
    if (kind_ == tRoutineKind::Property)
        RemoveSetters(state_, node, false);
    else
        RemoveFunctions(state_, node, false);
    registered_ = nullptr;
}

std::unique_ptr<tNoxScriptCommand> tRoutineParser::Parse() {
    const tNoxScriptToken* keyword = it_.Current();
    std::unique_ptr<tNoxScriptStdFuncCommand> command;
    // These matches leave the cursor on the keyword; the single step after the branches passes it
    // for all three. A word that is neither PROCEDURE nor PROPERTY is taken as FUNCTION, so the
    // caller must have placed the cursor properly.
    if (script_.MatchKeyword(it_, "PROCEDURE", false, false)) {
        kind_ = tRoutineKind::Procedure;
        keyword_ = "PROCEDURE";
        command = MakeItemAt<tNoxScriptStdProcCommand>(keyword);
    } else if (script_.MatchKeyword(it_, "PROPERTY", false, false)) {
        kind_ = tRoutineKind::Property;
        keyword_ = "PROPERTY";
        command = MakeItemAt<tNoxScriptStdPropCommand>(keyword);
    } else {
        command = MakeItemAt<tNoxScriptStdFuncCommand>(keyword);
    }
    auto body = MakeItemAt<tNoxScriptItemCommand>(keyword);
    body->RoutineBody = true;
    it_.Next();

    // A FUNCTION may share its name with a PROPERTY (one reads, the other
    // writes); the others may share theirs with a FUNCTION.
    const tNoxScriptToken* nameToken = it_.Current();
    std::string name;
    script_.ParseNewName(state_, it_, name, kind_ != tRoutineKind::Function, false, true);
    auto routine = MakeItemAt<tNoxScriptUserFunction>(nameToken);
    routine->Text = name;
    it_.Next();

    // Receives whichever function ends up behind the name: the resolved member, the library
    // routine or the script routine. The routine pointer becomes null only when it is moved here.
    std::unique_ptr<tNoxScriptFunction> registered;
    try {
        if (script_.MatchKeyword(it_, "ALIAS", true, false)) {
            registered = ResolveMember(state_, it_, kind_, nameToken, visibility_);
        } else {
            // Parameters are declared in the local state, so it has to exist before the list is
            // read.
            routine->EnsureLocalState(state_);
            routine->Visibility = visibility_;
            // The three flags come out as true, true, false for a function, false, true, false for
            // a procedure and false, false, true for a property.
            routine->SetAccessFlags(kind_ == tRoutineKind::Function, kind_ != tRoutineKind::Property,
                                    kind_ == tRoutineKind::Property);
            if (IsSymbol(it_.Current(), "(")) ParseParameters(*routine);
            if (kind_ == tRoutineKind::Function) {
                std::unique_ptr<tNoxScriptVariable> result;
                if (script_.MatchKeyword(it_, "AS", true, false)) {
                    const tNoxScriptToken* typeToken = it_.Current();
                    result = script_.ParseTypeName(state_, it_, 0, nameToken);
                    if (!IsValueItem(result.get())) RaiseSyntaxError(secIncorrectParameterType, typeToken);
                } else {
                    // A function without AS returns a variant.
                    result = state_.Rules->GetValueClass(tcVariant, 0, 0, 0)(nameToken);
                }
                routine->SetResultItem(std::move(result));
            }
            if (script_.MatchKeyword(it_, "LIB", true, false)) {
                // A native routine has no script body, so the prepared container is dropped.
                body.reset();
                ParseLibrary(*routine, nameToken);
                registered = std::move(routine);
            } else {
                // ParseBody only borrows the routine. Null means that the script routine itself is
                // used; otherwise the DIRECT member takes its place and the routine is dropped
                // when Parse returns.
                registered = ParseBody(*routine, std::move(body), nameToken);
                if (registered == nullptr) registered = std::move(routine);
            }
        }
    } catch (...) {
        // The entry must go before the routine is destroyed during unwinding, or the state would
        // keep a reference to a dead object.
        if (routine != nullptr) Unregister(*routine);
        throw;
    }

    // A member standing in for the routine answers under the declared name.
    if (registered_ != registered.get()) {
        // With DIRECT the script routine was entered before its body was read, so its entry is
        // removed before the member takes the name.
        if (routine != nullptr) Unregister(*routine);
        const std::string declared = registered->Text;
        if (kind_ == tRoutineKind::Property)
            state_.AddSetter(declared, *registered, visibility_);
        else
            state_.AddFunction(declared, *registered, visibility_, kind_ == tRoutineKind::Function);
    }
    // The state was handed a reference only; ownership goes to the command.
    command->SetFunction(std::move(registered));
    command->Registered = true;
    return command;
}

// Reads the list from the opening bracket through the closing one. Names are checked against the
// routine's local state, while default values are parsed against the surrounding state.
void tRoutineParser::ParseParameters(tNoxScriptUserFunction& routine) {
    tNoxScriptState& local = *routine.LocalState();
    it_.Next();
    // Once one parameter has a default, the later ones need one too: (A, B = 2, C) is refused at
    // C.
    bool hadDefault = false;
    const tNoxScriptToken* lastByRef = nullptr;
    if (!IsSymbol(it_.Current(), ")")) {
        for (;;) {
            script_.CheckNotStatementEnd(it_, true);
            tNoxScriptParamMode mode = pmAuto;
            const tNoxScriptToken* modeToken = it_.Current();
            if (script_.MatchKeyword(it_, "BYREF", true, false))
                mode = pmByRef;
            else if (script_.MatchKeyword(it_, "BYVAL", true, false))
                mode = pmByValue;
            // Overwritten on each round, so after the loop it is set only if the last parameter
            // was BYREF. For a property that last parameter is the assigned value.
            lastByRef = mode == pmByRef ? modeToken : nullptr;
            const tNoxScriptToken* nameToken = it_.Current();
            std::string name;
            script_.ParseNewName(local, it_, name, false, true, true);
            std::unique_ptr<tNoxScriptVariable> variable;
            if (script_.MatchKeyword(it_, "AS", true, false)) {
                const tNoxScriptToken* typeToken = it_.Current();
                variable = script_.ParseTypeName(local, it_, 0, nameToken);
                if (!IsValueItem(variable.get())) RaiseSyntaxError(secIncorrectParameterType, typeToken);
            } else {
                variable = state_.Rules->GetValueClass(tcVariant, 0, 0, 0)(nameToken);
            }
            variable->Text = name;
            // No keyword means by value. This is settled before the default is looked at, so an
            // unmarked parameter may have one and a BYREF parameter may not.
            if (mode == pmAuto) mode = pmByValue;
            std::unique_ptr<tNoxScriptItem> defaultValue;
            if (IsSymbol(it_.Current(), "=")) {
                if (mode != pmByValue) RaiseSyntaxError(secIncompatibleTypes, nameToken);
                it_.Next();
                // Builds a one-bit kind set: a variable of kind 3 gives 1 << 3 = 8, which admits
                // that kind. A variant gives 0, which the expression parser takes as any kind.
                const uint32_t kinds = variable->ValueKind == vkVariant ? 0 : 1u << variable->ValueKind;
                defaultValue = script_.ParseTypedExpression(state_, it_, kinds);
                hadDefault = true;
            } else if (hadDefault) {
                RaiseSyntaxError(secNeedDefaultValue, nameToken);
            }
            routine.AddParameter(state_, name, std::move(defaultValue), mode, std::move(variable));
            if (!IsSymbol(it_.Current(), ",")) break;
            it_.Next();
        }
    }
    script_.MatchKeyword(it_, ")", true, true);
    // A property's value is passed by value: it is never copied back.
    if (kind_ == tRoutineKind::Property && lastByRef != nullptr)
        RaiseSyntaxError(secNotAllowedHere, lastByRef);
}

// Loads the library and finds the export during parsing, so a missing file or function fails the
// declaration and not the first call.
void tRoutineParser::ParseLibrary(tNoxScriptUserFunction& routine, const tNoxScriptToken* nameToken) {
    const tNoxScriptToken* libraryToken = it_.Current();
    const std::string library = ParseNameString(script_, state_, it_);
    // The name is appended to the script's folder as it stands; the path is empty only when both
    // parts are.
    const std::string path = script_.Folder + library;
    if (path.empty()) RaiseFileNotFound(libraryToken, library);
    void* handle = LoadScriptDll(path);
    if (handle == nullptr) RaiseFileNotFound(libraryToken, library);
    // The declared name is the export name unless ALIAS follows. Here ALIAS takes a string, unlike
    // the ALIAS after the routine name, which takes a member. The token changes with it, so an
    // error points at the name that was searched for.
    std::string exportName = routine.Text;
    const tNoxScriptToken* exportToken = nameToken;
    if (script_.MatchKeyword(it_, "ALIAS", true, false)) {
        exportToken = it_.Current();
        exportName = ParseNameString(script_, state_, it_);
    }
    void* code = FindScriptDllExport(handle, exportName);
    if (code == nullptr) RaiseSyntaxError(secNameNotFound, exportToken);
    routine.Prepare(state_);
    std::vector<tNoxScriptNativeSignature::tParam> params;
    for (int32_t index = 0; index < routine.UserParamCount(); ++index) {
        const tNoxScriptUserParam& param = routine.GetUserParam(index);
        params.push_back({param.Variable(), param.Mode() == pmAuto ? pmByValue : param.Mode()});
    }
    routine.SetNativeCode(
        code, std::make_unique<tNoxScriptNativeSignature>(params, routine.ResultItem(), nameToken));
    // Entered last, so a failed library or export lookup never leaves an entry behind.
    Register(routine);
}

// Returns the member named after DIRECT if it is to replace the script body, or null to keep the
// routine. The caller retains the routine either way.
std::unique_ptr<tNoxScriptFunction> tRoutineParser::ParseBody(tNoxScriptUserFunction& routine,
                                                              std::unique_ptr<tNoxScriptItemCommand> body,
                                                              const tNoxScriptToken* nameToken) {
    routine.Prepare(state_);
    tNoxScriptState& local = *routine.LocalState();
    // Registered before the body is read, so that the body can call itself.
    Register(routine);
    // Nested sub scripts copy this flag when they are made, so it is raised before the block is
    // parsed. It is put back on success and on failure, because the same script goes on to parse
    // statements outside the routine.
    const bool wasRoutineBody = script_.RoutineBody;
    script_.RoutineBody = true;
    std::unique_ptr<tNoxBasicSubScript> block;
    try {
        block = script_.ParseStatementBlock(local, it_, depth_);
    } catch (...) {
        script_.RoutineBody = wasRoutineBody;
        throw;
    }
    script_.RoutineBody = wasRoutineBody;
    block->RoutineBody = true;
    body->SetMainItem(std::move(block));
    // The block parser stops in front of END and leaves it for this match.
    script_.MatchKeyword(it_, "END", true, true);
    // The keyword after END is optional, so a bare END closes the routine too. END PROCEDURE after
    // a FUNCTION does not match and fails at the statement end test below.
    script_.MatchKeyword(it_, keyword_, true, false);
    std::unique_ptr<tNoxScriptFunction> direct;
    if (script_.MatchKeyword(it_, "DIRECT", true, false))
        direct = ResolveMember(state_, it_, kind_, nameToken, visibility_);
    else if (!tNoxScriptBlockCommand::IsStatementEnd(it_))
        RaiseSyntaxError(secIncorrectInstructionFormat, it_.Current());
    // Taken before the move empties the pointer; the object itself lives on inside the routine.
    // The body is checked even when a DIRECT member will replace it, so its errors still show.
    tNoxScriptItemCommand& checked = *body;
    routine.SetBody(std::move(body));
    tNoxScriptItem* result = nullptr;
    checked.Check(local, result, false);
    // While native replacement is on, the member replaces the script body.
    if (direct != nullptr && (state_.DirectiveFlags & kNativeOff) == 0) return direct;
    return nullptr;
}

} // namespace

std::unique_ptr<tNoxScriptCommand> ParseRoutineDeclaration(tNoxBasicSubScript& script, tNoxScriptState& state,
                                                           tNoxScriptParserTokenIterator& it, int32_t depth,
                                                           uint8_t visibility) {
    return tRoutineParser(script, state, it, depth, visibility).Parse();
}

} // namespace velmoran
