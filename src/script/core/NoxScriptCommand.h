// Commands, blocks and the compile pipeline. Statements are command nodes, a
// statement list is a block command, and compiling a text is: the state's
// scanner cuts it into tokens, the block's parse loop asks the dialect for one
// statement at a time, leftover tokens are refused, and the check pass
// installs every node's evaluator. EXIT and RETURN travel back up as exit
// signals that each block routes by their target class.
//
// Ownership: a block owns its statements; its block-out list only points at
// them.
#pragma once

#include "script/core/NoxScriptItem.h"
#include "script/core/NoxScriptParser.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace velmoran {

class tNoxScriptState;
class tNoxScriptBlockCommand;

// A statement node: the command protocol (parse, check, run, leave).
class tNoxScriptCommand : public tNoxScriptItem {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptCommand)

    // The command has work to do when execution leaves its block
    // (declarations release their variables there).
    bool HasBlockOut = false;

    // Reset first, then the item's clear.
    void Clear() override;
    // Statements without a routine of their own do nothing.
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;

    // Drops what parsing and checking built.
    virtual void Reset();
    // Parses the command from the tokens at It; Arg is the dialect's nesting
    // depth and Context the enclosing block (null at the top of a script).
    // Base: true, nothing consumed.
    virtual bool Parse(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, int32_t arg,
                       tNoxScriptBlockCommand* context);
    // Parses a whole token list into this command and checks it. Without
    // AllowRest, tokens left after the parse raise 5 at the first of them.
    // A failed compile leaves the command reset and empty. Holds the engine
    // lock.
    virtual bool Compile(tNoxScriptState& state, const tNoxScriptParser* scanner, bool allowRest);
    // Whether running the command can produce an exit signal.
    virtual bool CanExit() const { return false; }
    // Called when the enclosing block has been parsed: declarations drop
    // their names from the state here.
    virtual void EndScope(tNoxScriptState& /*state*/) {}
    // Called when execution leaves the enclosing block: declarations clear
    // their variables here.
    virtual void BlockOut(tNoxScriptState& /*state*/) {}

    // Scans Text with the state's scanner and compiles the tokens; false
    // when the state has no scanner. Scanner errors raise. Holds the engine
    // lock.
    bool CompileText(tNoxScriptState& state, const std::string& text);

    // BlockOut of Command when it is a command that asks for it.
    static void CallBlockOut(tNoxScriptState& state, tNoxScriptItem* command);
};

// Marks the absence of a statement (a directive, a dropped debug print);
// blocks never store it.
class tNoxScriptEmptyCommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptEmptyCommand)
};

// A statement list.
class tNoxScriptBlockCommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptBlockCommand)

    // Each statement must be followed by a separator or a line end.
    bool RequireStatementEnd = false;

    int32_t ChildCount() const { return static_cast<int32_t>(children_.size()); }
    tNoxScriptCommand* Child(int32_t index) const { return children_.at(static_cast<size_t>(index)).get(); }
    int32_t BlockOutCount() const { return static_cast<int32_t>(blockOutHandlers_.size()); }
    // A child can produce an exit signal.
    bool MayExit() const { return mayExit_; }

    // Appends Command; null and empty commands are dropped.
    void AddCommand(std::unique_ptr<tNoxScriptCommand> command);

    void Reset() override;
    // The parse loop: statements until the tokens end or ContinueParsing
    // stops. On an error the names declared so far leave the scope and the
    // block is reset.
    bool Parse(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, int32_t arg,
               tNoxScriptBlockCommand* context) override;
    // Checks every child (unless already checked and not forced), rebuilds
    // the block-out list and installs the run routine that fits MayExit. A
    // subclass with an Evaluate of its own installs that again afterwards.
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    // The generic run of the children (see EvaluateChildren).
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    bool CanExit() const override { return mayExit_; }
    // Passed on to every child.
    void EndScope(tNoxScriptState& state) override;
    // Runs the recorded handlers in order.
    void BlockOut(tNoxScriptState& state) override;

    // One statement at the iterator, or null (the block raises 2).
    virtual std::unique_ptr<tNoxScriptCommand> ParseStatement(tNoxScriptState& state,
                                                              tNoxScriptParserTokenIterator& it, int32_t arg,
                                                              tNoxScriptBlockCommand* context);
    // Whether the current token still belongs to this block; dialects stop at
    // their block terminators.
    virtual bool ContinueParsing(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, int32_t arg,
                                 tNoxScriptBlockCommand* context);
    // A hook before the parse loop (dialects include their libraries here).
    virtual void BeginParse(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, int32_t arg,
                            tNoxScriptBlockCommand* context);
    // Runs the block as a whole: an exit signal that leaves the script gives
    // its value, and the block-out handlers run (not when an error leaves).
    virtual tNoxScriptItem* Run(tNoxScriptState& state);
    // The check installed the plain run of the children (no exit can come
    // out, the answer is always null) and it is still installed: a statement
    // that only wraps the block may run that routine as its own.
    bool RunsPlainly() const {
        return plainRoutine_ != nullptr && EvalCode == plainRoutine_ && EvalData == this;
    }
    // The only statement of a list that runs plainly, else null.
    tNoxScriptCommand* SolePlainStatement() const {
        return RunsPlainly() && children_.size() == 1 ? children_.front().get() : nullptr;
    }
    // Runs one statement as the plain run of a list does: memory that runs
    // out below the value cap fails it with "Incorrect value" at its line.
    // A caller that knows a list holds a single statement runs it so, one
    // call fewer.
    static void RunListed(tNoxScriptCommand& statement, tNoxScriptState& state) {
        try {
            statement.Eval(state);
        } catch (const std::bad_alloc&) {
            FailListed(statement);
        }
    }

    // The statement has ended: a separator, a line end that is not
    // continued, or no more tokens. Steps over continued line ends.
    static bool IsStatementEnd(tNoxScriptParserTokenIterator& it);

protected:
    // Runs the children in order; with MayExit an exit signal stops the list
    // unless it is aimed at the class of the child that produced it (that
    // child was the construct it left).
    tNoxScriptItem* EvaluateChildren(tNoxScriptState& state);

private:
    [[noreturn]] static void FailListed(const tNoxScriptCommand& statement);
    tNoxScriptItem* RunPlain(tNoxScriptState& state);
    tNoxScriptItem* RunRoutingExits(tNoxScriptState& state);

    std::vector<std::unique_ptr<tNoxScriptCommand>> children_;
    std::vector<tNoxScriptCommand*> blockOutHandlers_;
    tNoxScriptEvalRoutine plainRoutine_ = nullptr;
    bool mayExit_ = false;
};

} // namespace velmoran
