/*
 * Supplies the BASIC state, the nested statement containers and the whole script, plus the token
 * and type helpers that declaration parsers build on. Compiling parses from the token cursor and
 * then checks, and the check installs the evaluator that running needs. At nesting level 0 the
 * parse first includes the optional standard library. Nested blocks are sub scripts that inherit
 * file name, folder and routine flag. Included libraries are kept as modules under a path key,
 * linked into the including state and run through a borrowed, run-once command.
 */
#include "script/basic/NoxScriptBasicScript.h"

#include "script/basic/NoxScriptBasic.h"
#include "script/basic/NoxScriptBasicLexer.h"
#include "script/basic/NoxScriptBasicWords.h"
#include "script/builtins/NoxScriptFuncs.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptFileChain.h"
#include "script/core/NoxScriptFiles.h"
#include "script/core/NoxScriptInternalModules.h"
#include "script/core/NoxScriptLock.h"
#include "script/core/NoxScriptModules.h"
#include "script/core/NoxScriptToken.h"
#include "script/statements/NoxScriptStatements.h"
#include "script/values/NoxScriptTypes.h"

#include <fstream>
#include <sstream>

namespace velmoran {

namespace {

// Symbols count as well as names, because keyword matching is also used for marks such as the
// closing bracket.
bool IsNameOrSymbol(const tNoxScriptToken* token) {
    return token != nullptr && (token->Kind() == tkName || token->Kind() == tkSymbol);
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return tNoxNameNoCaseEqual()(a, b); }

// One type word with the code and byte size handed to the value class lookup; size 0 means that
// the word fixes no size.
struct tTypeWord {
    std::string_view Word;
    uint8_t TypeCode;
    int32_t Size;
};

// Different words may share a type: INTEGER and LONG are both signed with 4 bytes, while INT64 is
// signed with 8.
constexpr tTypeWord kTypeWords[] = {
    {"BYTE", tcUnsigned, 1}, {"WORD", tcUnsigned, 2},   {"DWORD", tcUnsigned, 4},  {"INTEGER", tcSigned, 4},
    {"LONG", tcSigned, 4},   {"INT64", tcSigned, 8},    {"SINGLE", tcFloat, 4},    {"DOUBLE", tcFloat, 8},
    {"STRING", tcString, 0}, {"BOOLEAN", tcBoolean, 0}, {"VARIANT", tcVariant, 0}, {"OBJECT", tcObject, 0},
};

} // namespace

// ---- tNoxBasicScriptState -------------------------------------------------------------

tNoxBasicScriptState::tNoxBasicScriptState() { Rules = &BasicScriptRules(); }

// The new state starts with the BASIC rules from its constructor and takes nothing else from this
// one.
std::unique_ptr<tNoxScriptState> tNoxBasicScriptState::NewInstance() const {
    return std::make_unique<tNoxBasicScriptState>();
}

std::unique_ptr<tNoxScriptParser> tNoxBasicScriptState::NewParser() const {
    return std::make_unique<tNoxBasicScriptParser>();
}

// The file name plays no part, so every library included from a BASIC state is compiled as BASIC,
// whatever its extension.
bool tNoxBasicScriptState::GetLanguageClasses(std::string_view /*fileName*/,
                                              tNoxScriptScriptClass& scriptClass,
                                              tNoxScriptStateClass& stateClass) const {
    scriptClass = []() -> std::unique_ptr<tNoxScript> { return std::make_unique<tNoxBasicScript>(); };
    stateClass = []() -> std::unique_ptr<tNoxScriptState> {
        return std::make_unique<tNoxBasicScriptState>();
    };
    return true;
}

// ---- tNoxBasicSubScript -----------------------------------------------------------------

void tNoxBasicSubScript::SetFileName(std::string name) {
    // The folder is worked out first, because the move on the next line empties the name.
    Folder = ScriptPathFolder(name);
    FileName = std::move(name);
}

// Nested statements read these fields from their own sub script: the folder resolves LIB names,
// and the flag tells that they stand inside a routine. Commands and scope are not copied.
std::unique_ptr<tNoxBasicSubScript> tNoxBasicSubScript::NewSubScript() const {
    auto sub = std::make_unique<tNoxBasicSubScript>();
    sub->RoutineBody = RoutineBody;
    sub->FileName = FileName;
    sub->Folder = Folder;
    return sub;
}

// Answers false at a word that closes or divides a block and leaves it under the cursor, so the
// statement that opened the block can match it. Only name tokens count; a string with the text END
// does not stop the block.
bool tNoxBasicSubScript::ContinueParsing(tNoxScriptState& /*state*/, tNoxScriptParserTokenIterator& it,
                                         int32_t /*arg*/, tNoxScriptBlockCommand* /*context*/) {
    const tNoxScriptToken* token = it.Current();
    if (token == nullptr || token->Kind() != tkName) return true;
    const std::string& text = token->GetText();
    for (const std::string_view word : {"ELSE", "ELSEIF", "END", "NEXT", "LOOP", "CASE"})
        if (EqualsNoCase(text, word)) return false;
    return true;
}

void tNoxBasicSubScript::BeginParse(tNoxScriptState& state, tNoxScriptParserTokenIterator& /*it*/,
                                    int32_t arg, tNoxScriptBlockCommand* /*context*/) {
    // The argument is the nesting level. A whole script starts at 0 and nested blocks at 1 or
    // more, so the library is included once per script and not once per block.
    if (arg != 0) return;
    state.Directory = Folder;
    // The standard library is optional: a program without it still runs.
    IncludeLibrary(state, GetBaseDir() + "StdLib", false, "StdLib", true);
}

bool tNoxBasicSubScript::LoadInternalModule(tNoxScriptState& state, std::string_view name) {
    if (EqualsNoCase(NoxScriptTrimName(name), "STDLIB")) {
        LoadNoxScriptStdLib(state);
        return true;
    }
    // The object modules (streams, lists, bitmaps) come with the script
    // objects that implement them, which register themselves at start-up.
    return NoxBasicLoadRegisteredModule(state, name);
}

// Finds the file, reuses its module or compiles it, links its state under the given name and adds
// a command that runs it. With the optional flag a missing file is passed over in silence, but an
// error inside a file that was found is still raised.
void tNoxBasicSubScript::IncludeLibrary(tNoxScriptState& state, const std::string& path, bool runNow,
                                        std::string_view linkName, bool optional) {
    if (path.empty()) return;
    std::string realPath;
    int64_t size = 0;
    // A folder of that name is no library an optional include could use.
    const auto search = optional ? tScriptFileSearch::FilesOnly : tScriptFileSearch::FoldersToo;
    if (!FindReadableScriptFile(path, realPath, size, search)) {
        if (optional) return;
        RaiseFileNotFound(this, path);
    }
    // A library never includes itself.
    if (ScriptPathKey(realPath) == ScriptPathKey(FileName)) return;

    // The key comes from the path that was found, not from the one asked for, so includers that
    // reach the same file share one compiled module.
    const std::string key = "BAS." + ScriptPathKey(realPath);
    tNoxScript* library = FindModule(key);
    if (library == nullptr) {
        std::string text;
        if (!ReadScriptFileText(realPath, text)) RaiseSyntaxError(secFileReadError, this);
        if (!text.empty()) {
            // Lives until the end of this block, so it covers both the compilation and an
            // immediate run.
            const tNoxScriptFileChainGuard inChain(realPath, this,
                                                   tNoxScriptFileChainGuard::tWhen::Compiling);
            tNoxScriptScriptClass scriptClass = nullptr;
            tNoxScriptStateClass stateClass = nullptr;
            if (!state.GetLanguageClasses(realPath, scriptClass, stateClass))
                RaiseSyntaxError(secUnknownLanguage, this);
            std::unique_ptr<tNoxScript> made = scriptClass();
            // Set before compiling, because the self-include test compares this name and LIB names
            // are resolved against the folder derived from it.
            if (auto* basic = dynamic_cast<tNoxBasicSubScript*>(made.get())) basic->SetFileName(realPath);
            std::unique_ptr<tNoxScriptState> libraryState = stateClass();
            libraryState->CopyFrom(state, false);
            // The reference stays usable after the state has moved into the script on the next
            // line.
            tNoxScriptState& compileState = *libraryState;
            made->SetState(std::move(libraryState));
            // Read before registration, which is handed the owning pointer itself and may leave it
            // empty.
            library = made.get();
            // Registered before compiling, so that a failed library is not
            // compiled again by the next includer.
            RegisterModule(key, made);
            compileState.Directory = ScriptPathFolder(realPath);
            try {
                library->CompileText(compileState, text);
                if (runNow) library->Eval(compileState);
            } catch (const ENoxScriptError& error) {
                // Errors from compiling and from an immediate run are both wrapped with the place
                // of the include and the library's path. Other exceptions pass through as they
                // are.
                WrapIncludedError(error, this, realPath)->Throw();
            }
        }
    }

    // An empty library file compiles to nothing: no link, nothing to run.
    if (library == nullptr) return;
    tNoxScriptState* libraryState = library->State();
    // An existing link of that name is kept, so a repeated include does not add a second one.
    if (libraryState != nullptr && state.FindSubState(linkName, 0) == nullptr)
        state.AddSubState(linkName, libraryState, vaPrivate, lkLibrary);

    // The command owns neither the script nor the state, so the registered module has to outlive
    // it.
    auto exec = MakeItemAt<tNoxScriptStdExecCommand>(this);
    exec->RunOnce = true;
    exec->SetBorrowedScript(library);
    exec->SetBorrowedState(libraryState);
    AddCommand(std::move(exec));
}

// ---- parsing operations -------------------------------------------------------------

bool tNoxBasicSubScript::CheckNotStatementEnd(tNoxScriptParserTokenIterator& it, bool required) const {
    // At the end of the input there may be no current token, so the previous one is passed along
    // as a second place for the error.
    if (!IsStatementEnd(it)) return true;
    if (required) RaiseSyntaxError(secSyntaxError, it.Current(), it.PeekPrev());
    return false;
}

// A miss leaves the cursor where it was, so callers can try one word after another. Without
// advance, a hit leaves it there too. String tokens never match, even with the same text.
bool tNoxBasicSubScript::MatchKeyword(tNoxScriptParserTokenIterator& it, std::string_view word, bool advance,
                                      bool required) const {
    const tNoxScriptToken* token = it.Current();
    if (!IsStatementEnd(it) && IsNameOrSymbol(token) && EqualsNoCase(token->GetText(), word)) {
        if (advance) it.Next();
        return true;
    }
    if (required) RaiseSyntaxError(secExpectedKeyword, it.Current(), it.PeekPrev());
    return false;
}

// Only tests and copies the name; declaring it is left to the caller. The name is cleared first,
// so a false answer leaves it empty. When the name is required, each kind of failure raises its
// own error.
bool tNoxBasicSubScript::ParseNewName(tNoxScriptState& state, tNoxScriptParserTokenIterator& it,
                                      std::string& name, bool strict, bool advance, bool required) const {
    name.clear();
    if (IsStatementEnd(it)) {
        if (required) RaiseSyntaxError(secSyntaxError, it.Current(), it.PeekPrev());
        return false;
    }
    const tNoxScriptToken* token = it.Current();
    if (token->Kind() != tkName) {
        if (required) RaiseSyntaxError(secSyntaxError, token);
        return false;
    }
    if (IsBasicReservedWord(token->GetText())) {
        if (required) RaiseSyntaxError(secIncorrectName, token);
        return false;
    }
    if (state.IsDeclared(token->GetText(), strict)) {
        if (required) RaiseSyntaxError(secNameAlreadyUsed, token);
        return false;
    }
    name = token->GetText();
    if (advance) it.Next();
    return true;
}

std::unique_ptr<tNoxScriptVariable>
tNoxBasicSubScript::ParseVariableRef(tNoxScriptState& state, tNoxScriptParserTokenIterator& it,
                                     bool allowConstant, std::string& name,
                                     std::unique_ptr<tNoxScriptItem>& pending) const {
    // An item the caller has already resolved is taken over here, even if an error follows. The
    // cursor must still be on its last token, because the step further down moves past it.
    std::unique_ptr<tNoxScriptItem> resolved = std::move(pending);
    const tNoxScriptToken* at = it.Current();
    if (resolved == nullptr) {
        CheckNotStatementEnd(it, true);
        at = it.Current();
        if (at->Kind() != tkName) RaiseSyntaxError(secIncorrectName, at);
        tNoxScriptNameOrder order;
        // Setters rank first and sub states last, but only an item that is a variable passes the
        // cast below.
        order.SetterPos = 0;
        order.FunctionPos = 1;
        order.VariablePos = 2;
        order.ReservedPos = 3;
        order.SubStatePos = 4;
        resolved = ResolveName(&state, &it, nullptr, 0, 0, true, order);
        // The lookup may have moved along the name, so the token is read again and errors point at
        // the part that was reached.
        at = it.Current();
        if (resolved == nullptr) RaiseSyntaxError(secUnknownName, at);
    }
    auto* variable = dynamic_cast<tNoxScriptVariable*>(resolved.get());
    if (variable == nullptr) RaiseSyntaxError(secSyntaxError, at);
    it.Next();
    name = variable->Text;
    // The item is still owned by the resolved pointer here, so a refused constant is freed;
    // ownership passes on only after the last test.
    if (!allowConstant && variable->IsConstant()) RaiseSyntaxError(secIllegalConstantUsage, at);
    resolved.release();
    return std::unique_ptr<tNoxScriptVariable>(variable);
}

void tNoxBasicSubScript::ParseTypeCode(tNoxScriptState& state, tNoxScriptParserTokenIterator& it,
                                       uint32_t flags, uint8_t& typeCode, int32_t& size) const {
    const tNoxScriptToken* token = it.Current();
    if (token == nullptr || token->Kind() != tkName) RaiseSyntaxError(secUnknownType, token, it.PeekPrev());
    for (const tTypeWord& type : kTypeWords) {
        if (!EqualsNoCase(token->GetText(), type.Word)) continue;
        // Bit 5 of the flags, value 32, refuses OBJECT. Routine declarations pass 0, so the word
        // gets through here and their own value test decides.
        if (type.TypeCode == tcObject && (flags & (1u << 5)) != 0) RaiseSyntaxError(secIncorrectType, token);
        it.Next();
        typeCode = type.TypeCode;
        size = type.Size;
        return;
    }
    // No statement defines type templates yet, so every other word is
    // unknown.
    (void)state.FindTypeTemplate(token->GetText(), 0);
    RaiseSyntaxError(secUnknownType, token);
}

std::unique_ptr<tNoxScriptVariable> tNoxBasicSubScript::ParseTypeName(tNoxScriptState& state,
                                                                      tNoxScriptParserTokenIterator& it,
                                                                      uint32_t flags,
                                                                      tNoxScriptLocator at) const {
    // Only starting values: the call below either fills both or raises an error.
    uint8_t typeCode = tcNone;
    int32_t size = 0;
    ParseTypeCode(state, it, flags, typeCode, size);
    return state.Rules->GetValueClass(typeCode, size, 0, 0)(at);
}

// Parses an expression, checks it and compares its static kind with a set of one bit per kind. The
// result item may be null on return, when the check finds no separate one; the expression's own
// kind is used then.
std::unique_ptr<tNoxScriptItem>
tNoxBasicSubScript::ParseSelectorExpression(tNoxScriptState& state, tNoxScriptParserTokenIterator& it,
                                            uint32_t kindSet, tNoxScriptItem*& resultItem) const {
    CheckNotStatementEnd(it, true);
    const tNoxScriptToken* start = it.Current();
    std::unique_ptr<tNoxScriptItem> expression = ParseExpression(*state.Rules->ExpressionRoot(), it, state);
    if (expression == nullptr) RaiseMissingOperand(start, start);
    resultItem = nullptr;
    expression->Check(state, resultItem, false);
    const tNoxScriptItem* typed = resultItem != nullptr ? resultItem : expression.get();
    const uint8_t kind = typed->ValueKind;
    // An empty set, the value 1 alone or a set with the variant bit accepts everything.
    const bool anyKind = kindSet == 0 || kindSet == 1u || (kindSet & (1u << vkVariant)) != 0;
    // A kind that is none or variant is let through, since it cannot be judged before the program
    // runs. Otherwise the bit must be present: for the set 8, kind 3 passes because 1 << 3 is 8,
    // and kind 4 fails because 16 & 8 is 0.
    if (kind != vkNone && !anyKind && kind != vkVariant && (kindSet & (1u << kind)) == 0)
        RaiseSyntaxError(secIncorrectParameterType, start);
    return expression;
}

std::unique_ptr<tNoxScriptItem> tNoxBasicSubScript::ParseTypedExpression(tNoxScriptState& state,
                                                                         tNoxScriptParserTokenIterator& it,
                                                                         uint32_t kindSet) const {
    tNoxScriptItem* resultItem = nullptr;
    return ParseSelectorExpression(state, it, kindSet, resultItem);
}

// Gives one statement a sub script of its own, one level deeper. The statement is parsed directly
// and not through the block loop, so the command is added and the scope closed by hand.
std::unique_ptr<tNoxBasicSubScript>
tNoxBasicSubScript::ParseSingleStatement(tNoxScriptState& state, tNoxScriptParserTokenIterator& it,
                                         int32_t level) {
    CheckNotStatementEnd(it, true);
    std::unique_ptr<tNoxBasicSubScript> sub = NewSubScript();
    sub->PlaceAt(it.Current());
    const tNoxScriptToken* start = it.Current();
    std::unique_ptr<tNoxScriptCommand> command = sub->ParseStatement(state, it, level + 1, this);
    if (command == nullptr) RaiseSyntaxError(secSyntaxError, start);
    sub->AddCommand(std::move(command));
    sub->EndScope(state);
    return sub;
}

std::unique_ptr<tNoxBasicSubScript> tNoxBasicSubScript::ParseStatementBlock(tNoxScriptState& state,
                                                                            tNoxScriptParserTokenIterator& it,
                                                                            int32_t level) {
    // Parses until a closing word such as END or NEXT, which stays under the cursor for the
    // caller. The level is raised by one, which also keeps the block from including the standard
    // library again.
    std::unique_ptr<tNoxBasicSubScript> sub = NewSubScript();
    sub->PlaceAt(it.Current());
    sub->Parse(state, it, level + 1, this);
    return sub;
}

// ---- tNoxBasicScript ------------------------------------------------------------------

bool tNoxBasicScript::Compile(tNoxScriptState& state, const tNoxScriptParser* scanner, bool allowRest) {
    // Only a source without tokens goes on below. It is still parsed and checked, so even an empty
    // program includes the standard library and gets its evaluator.
    if (scanner == nullptr || !scanner->HasNoTokens())
        return tNoxBasicSubScript::Compile(state, scanner, allowRest);
    const tNoxScriptEngineGuard engine;
    Reset();
    tNoxScriptParserTokenIterator it(*scanner);
    try {
        Parse(state, it, 0, nullptr);
        tNoxScriptItem* result = nullptr;
        Check(state, result, false);
    } catch (...) {
        // Clears the commands gathered so far, so a failed compilation does not leave half a
        // program behind.
        Reset();
        throw;
    }
    return true;
}

void tNoxBasicScript::BeginParse(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, int32_t arg,
                                 tNoxScriptBlockCommand* context) {
    tNoxBasicSubScript::BeginParse(state, it, arg, context);
    state.ModuleName = FileName;
}

bool tNoxBasicScript::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    Checked = false;
    // A state without an environment borrows the script's own, so the script must live as long as
    // the state uses it; one that is already set is kept.
    if (state.Environment == nullptr) state.Environment = &Environment;
    // The mode is 1 while checking and 2 while running. Both exits set it back to 0, so an error
    // does not leave the environment looking busy.
    state.Environment->Mode = 1;
    try {
        tNoxBasicSubScript::Check(state, resultItem, force);
    } catch (...) {
        state.Environment->Mode = 0;
        throw;
    }
    state.Environment->Mode = 0;
    // Installed after the base check has succeeded; a check that raises does not get this far.
    SetEvaluator<&tNoxBasicScript::Evaluate>(this);
    return true;
}

tNoxScriptItem* tNoxBasicScript::Evaluate(tNoxScriptState& state) {
    Running = true;
    try {
        tNoxScriptItem* result = EvaluateChildren(state);
        // An exit signal with no target, or one aimed at the script error class, ends here and its
        // value becomes the script's result. A signal for another target is returned unchanged for
        // the caller to handle.
        if (IsExitSignal(result)) {
            const auto& signal = static_cast<const tNoxScriptItemExit&>(*result);
            if (signal.TargetClass == nullptr || *signal.TargetClass == typeid(ENoxScriptError))
                result = signal.Value;
        }
        return result;
    } catch (ENoxScriptError& error) {
        // Filled in only when empty, so an error from an included script keeps the name of the
        // module it came from. The catch is by reference, so the rethrown error carries the name.
        if (error.ModuleName.empty()) error.ModuleName = FileName;
        throw;
    }
}

// Prepares the environment as the check does, because a script may be run with a state that has
// none set.
tNoxScriptItem* tNoxBasicScript::Run(tNoxScriptState& state) {
    if (state.Environment == nullptr) state.Environment = &Environment;
    state.Environment->Mode = 2;
    try {
        tNoxScriptItem* result = tNoxBasicSubScript::Run(state);
        state.Environment->Mode = 0;
        return result;
    } catch (...) {
        state.Environment->Mode = 0;
        throw;
    }
}

} // namespace velmoran
