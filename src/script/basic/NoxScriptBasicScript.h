// BASIC scripts: the state that compiles with the BASIC rules and scanner,
// the statement list that the BASIC statement parser fills, and the
// top-level script that includes the standard library and owns the
// environment. Libraries are compiled once and kept in the module registry
// under "BAS." + their upper-cased path.
#pragma once

#include "script/core/NoxScript.h"
#include "script/core/NoxScriptExpression.h"
#include "script/core/NoxScriptState.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velmoran {

class tNoxScriptVariable;

class tNoxBasicScriptState : public tNoxScriptStdState {
public:
    tNoxBasicScriptState();

    std::unique_ptr<tNoxScriptState> NewInstance() const override;
    std::unique_ptr<tNoxScriptParser> NewParser() const override;
    // Every file compiles as a BASIC script.
    bool GetLanguageClasses(std::string_view fileName, tNoxScriptScriptClass& scriptClass,
                            tNoxScriptStateClass& stateClass) const override;
};

// A BASIC statement list. Arg of Parse is the nesting depth: 0 at the top of
// a script file, one more for every nested block.
class tNoxBasicSubScript : public tNoxScript {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxBasicSubScript)

    // Set on a routine's body once parsed; nested blocks inherit it.
    bool RoutineBody = false;
    std::string FileName;
    std::string Folder; // FileName's folder with its trailing separator

    tNoxBasicSubScript() { RequireStatementEnd = true; }

    void SetFileName(std::string name) override;

    std::unique_ptr<tNoxScriptCommand> ParseStatement(tNoxScriptState& state,
                                                      tNoxScriptParserTokenIterator& it, int32_t arg,
                                                      tNoxScriptBlockCommand* context) override;
    // ELSE, ELSEIF, END, NEXT, LOOP and CASE end a block.
    bool ContinueParsing(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, int32_t arg,
                         tNoxScriptBlockCommand* context) override;
    // At depth 0: the state's folder becomes the script's, and the standard
    // library is included.
    void BeginParse(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, int32_t arg,
                    tNoxScriptBlockCommand* context) override;
    // Installs a named internal module into State; false for a name no
    // module answers to.
    virtual bool LoadInternalModule(tNoxScriptState& state, std::string_view name);

    // ---- operations of the statement parsers ----

    // True while the statement goes on; at its end false, or 2 when Required.
    bool CheckNotStatementEnd(tNoxScriptParserTokenIterator& it, bool required) const;
    // The current token's text equals Word ignoring case (names and symbols
    // only); 53 when Required and it does not.
    bool MatchKeyword(tNoxScriptParserTokenIterator& it, std::string_view word, bool advance,
                      bool required) const;
    // A name for a new declaration: 22 for a reserved word, 24 for a
    // declared one, 2 for no name (each only when Required; else false).
    bool ParseNewName(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, std::string& name,
                      bool strict, bool advance, bool required) const;
    // A variable named at the cursor (or Pending when set): 23 unknown, 2
    // not a variable, 28 a constant unless AllowConstant.
    std::unique_ptr<tNoxScriptVariable> ParseVariableRef(tNoxScriptState& state,
                                                         tNoxScriptParserTokenIterator& it,
                                                         bool allowConstant, std::string& name,
                                                         std::unique_ptr<tNoxScriptItem>& pending) const;
    // A new variable of the type word at the cursor; Flags bit 5 refuses
    // OBJECT (26); unknown words raise 25.
    std::unique_ptr<tNoxScriptVariable> ParseTypeName(tNoxScriptState& state,
                                                      tNoxScriptParserTokenIterator& it, uint32_t flags,
                                                      tNoxScriptLocator at) const;
    // The same, answering the storage type code and size of the type word.
    void ParseTypeCode(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, uint32_t flags,
                       uint8_t& typeCode, int32_t& size) const;
    // A checked expression whose static kind is in KindSet (bit k for kind
    // k; a variant and an undetermined kind always pass; 0 allows all).
    std::unique_ptr<tNoxScriptItem>
    ParseTypedExpression(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, uint32_t kindSet) const;
    std::unique_ptr<tNoxScriptItem> ParseSelectorExpression(tNoxScriptState& state,
                                                            tNoxScriptParserTokenIterator& it,
                                                            uint32_t kindSet,
                                                            tNoxScriptItem*& resultItem) const;
    // One statement as a sub-script one level deeper.
    std::unique_ptr<tNoxBasicSubScript>
    ParseSingleStatement(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, int32_t level);
    // Statements up to a block-ending word as a sub-script one level deeper.
    std::unique_ptr<tNoxBasicSubScript> ParseStatementBlock(tNoxScriptState& state,
                                                            tNoxScriptParserTokenIterator& it, int32_t level);
    // Includes the library at Path (compiling it once), links its state
    // under LinkName and appends the statement that runs its top level once.
    // A missing file raises 32 unless Optional.
    void IncludeLibrary(tNoxScriptState& state, const std::string& path, bool runNow,
                        std::string_view linkName, bool optional);

protected:
    // A new sub-script inheriting RoutineBody, FileName and Folder.
    std::unique_ptr<tNoxBasicSubScript> NewSubScript() const;

private:
    // The statement parsers (the statement parser's unit).
    std::unique_ptr<tNoxScriptCommand> ParseDispatch(tNoxScriptState& state,
                                                     tNoxScriptParserTokenIterator& it, int32_t depth,
                                                     uint8_t visibility);
    std::unique_ptr<tNoxScriptCommand> ParseDim(tNoxScriptState& state, tNoxScriptParserTokenIterator& it,
                                                int32_t depth, uint8_t visibility);
    std::unique_ptr<tNoxScriptCommand> ParseConst(tNoxScriptState& state, tNoxScriptParserTokenIterator& it,
                                                  int32_t depth, uint8_t visibility);
    std::unique_ptr<tNoxScriptCommand> ParseAssignment(tNoxScriptState& state,
                                                       tNoxScriptParserTokenIterator& it,
                                                       std::unique_ptr<tNoxScriptItem> target);
    std::unique_ptr<tNoxScriptCommand> ParseCallStatement(tNoxScriptState& state,
                                                          tNoxScriptParserTokenIterator& it,
                                                          std::unique_ptr<tNoxScriptItem> node);
    std::unique_ptr<tNoxScriptCommand> ParseExit(tNoxScriptState& state, tNoxScriptParserTokenIterator& it);
    std::unique_ptr<tNoxScriptCommand> ParsePrint(tNoxScriptState& state, tNoxScriptParserTokenIterator& it);
    std::unique_ptr<tNoxScriptCommand> ParseDebug(tNoxScriptState& state, tNoxScriptParserTokenIterator& it,
                                                  bool shortForm);
    std::unique_ptr<tNoxScriptCommand> ParseDirect(tNoxScriptState& state, tNoxScriptParserTokenIterator& it);
    std::unique_ptr<tNoxScriptCommand> ParseIf(tNoxScriptState& state, tNoxScriptParserTokenIterator& it,
                                               int32_t depth);
    std::unique_ptr<tNoxScriptCommand> ParseSelect(tNoxScriptState& state, tNoxScriptParserTokenIterator& it,
                                                   int32_t depth);
    std::unique_ptr<tNoxScriptCommand> ParseFor(tNoxScriptState& state, tNoxScriptParserTokenIterator& it,
                                                int32_t depth);
    std::unique_ptr<tNoxScriptCommand> ParseDo(tNoxScriptState& state, tNoxScriptParserTokenIterator& it,
                                               int32_t depth);
    std::unique_ptr<tNoxScriptCommand> ParseUse(tNoxScriptState& state, tNoxScriptParserTokenIterator& it,
                                                int32_t depth, uint8_t visibility);
};

// A top-level BASIC script: what runners compile and run. It owns the
// environment that every state of its run shares.
class tNoxBasicScript : public tNoxBasicSubScript {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxBasicScript)

    tNoxScriptEnvironment Environment;

    tNoxBasicScript() { Environment.Script = this; }

    // A script without any token still includes the standard library.
    bool Compile(tNoxScriptState& state, const tNoxScriptParser* scanner, bool allowRest) override;
    // Also names the state's module after the file.
    void BeginParse(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, int32_t arg,
                    tNoxScriptBlockCommand* context) override;
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    // Runs the block; errors leaving it name the file, and an exit aimed at
    // the script gives its value.
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    tNoxScriptItem* Run(tNoxScriptState& state) override;
};

} // namespace velmoran
