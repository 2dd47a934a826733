/*
 * Builds a tree of statement nodes from script tokens and runs it. CompileText tokenizes a text
 * and hands it to Compile, which parses, refuses leftover tokens and then checks. Parsing has to
 * come before the check, because mayExit_, gathered while children are added, decides which run
 * routine a block gets. At run time a block evaluates its children in order and passes exit
 * signals up by their target; Run then finishes with the block-out handlers.
 */
#include "script/core/NoxScriptCommand.h"

#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptLock.h"
#include "script/core/NoxScriptState.h"

#include <new>

namespace velmoran {

// ---- tNoxScriptCommand -----------------------------------------------------------

void tNoxScriptCommand::Clear() {
    Reset();
    tNoxScriptItem::Clear();
}

tNoxScriptItem* tNoxScriptCommand::Evaluate(tNoxScriptState& /*state*/) { return nullptr; }

void tNoxScriptCommand::Reset() { Checked = false; }

bool tNoxScriptCommand::Parse(tNoxScriptState& /*state*/, tNoxScriptParserTokenIterator& /*it*/,
                              int32_t /*arg*/, tNoxScriptBlockCommand* /*context*/) {
    return true;
}

// A null or empty scanner counts as success and leaves the command reset, with neither Parse nor
// Check run.
bool tNoxScriptCommand::Compile(tNoxScriptState& state, const tNoxScriptParser* scanner, bool allowRest) {
    // Compiling fills shared name tables and may run a library's top-level
    // code.
    const tNoxScriptEngineGuard engine;
    Reset();
    if (scanner == nullptr || scanner->HasNoTokens()) return true;
    tNoxScriptParserTokenIterator it(*scanner);
    it.Next();
    try {
        if (!Parse(state, it, 0, nullptr)) {
            Reset();
            return false;
        }
        if (!allowRest && it.IsValid()) RaiseSyntaxError(secMissingOperator, it.Current());
        tNoxScriptItem* result = nullptr;
        // Force can stay false: the Reset above cleared Checked, so a block does not take its
        // early return.
        Check(state, result, false);
        return true;
    } catch (...) {
        // Whatever failed, nothing half-built may stay runnable.
        Reset();
        throw;
    }
}

bool tNoxScriptCommand::CompileText(tNoxScriptState& state, const std::string& text) {
    const tNoxScriptEngineGuard engine;
    // Resetting before the scanner is requested means a missing scanner or a refused Tokenize
    // leaves no earlier program behind.
    Reset();
    const std::unique_ptr<tNoxScriptParser> scanner = state.NewParser();
    if (scanner == nullptr) return false;
    try {
        if (!scanner->Tokenize(text, true)) return false;
        return Compile(state, scanner.get(), false);
    } catch (...) {
        Reset();
        throw;
    }
}

void tNoxScriptCommand::CallBlockOut(tNoxScriptState& state, tNoxScriptItem* command) {
    if (auto* asCommand = dynamic_cast<tNoxScriptCommand*>(command);
        asCommand != nullptr && asCommand->HasBlockOut)
        asCommand->BlockOut(state);
}

// ---- tNoxScriptBlockCommand ------------------------------------------------------

void tNoxScriptBlockCommand::AddCommand(std::unique_ptr<tNoxScriptCommand> command) {
    if (command == nullptr || dynamic_cast<const tNoxScriptEmptyCommand*>(command.get()) != nullptr) return;
    // Every child is listed for now; the check keeps only those that ask.
    blockOutHandlers_.push_back(command.get());
    HasBlockOut = true;
    // Read when the child is added and not again in Check, so a child must be fully parsed before
    // it comes here.
    if (command->CanExit()) mayExit_ = true;
    children_.push_back(std::move(command));
}

void tNoxScriptBlockCommand::Reset() {
    tNoxScriptCommand::Reset();
    plainRoutine_ = nullptr;
    // The handler list holds bare pointers to the children, so it is emptied before they are
    // destroyed.
    blockOutHandlers_.clear();
    children_.clear();
    mayExit_ = false;
    HasBlockOut = false;
}

bool tNoxScriptBlockCommand::Parse(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, int32_t arg,
                                   tNoxScriptBlockCommand* context) {
    Reset();
    try {
        BeginParse(state, it, arg, context);
        for (;;) {
            if (!it.IsValid() || !ContinueParsing(state, it, arg, context)) break;
            const tNoxScriptToken* start = it.Current();
            if (start->Kind() == tkSeparator || start->Kind() == tkLine) {
                it.Next();
                continue;
            }
            const int32_t startIndex = it.Index();
            // A directive has to come back as an empty command, not as null: null raises below,
            // while AddCommand quietly drops an empty one.
            std::unique_ptr<tNoxScriptCommand> command = ParseStatement(state, it, arg, context);
            // A statement that consumed nothing would be parsed again forever.
            if (command == nullptr || it.Index() == startIndex) RaiseSyntaxError(secSyntaxError, start);
            // The separator or line end stays unconsumed and is skipped on the next pass. Running
            // out of tokens counts as an end, so Current() is a real token whenever this raises.
            if (RequireStatementEnd && !IsStatementEnd(it)) RaiseSyntaxError(secSyntaxError, it.Current());
            AddCommand(std::move(command));
        }
    } catch (...) {
        // Must precede Reset, which destroys the children whose EndScope is called here.
        EndScope(state);
        Reset();
        throw;
    }
    children_.shrink_to_fit();
    blockOutHandlers_.shrink_to_fit();
    HasBlockOut = !blockOutHandlers_.empty();
    EndScope(state);
    return true;
}

bool tNoxScriptBlockCommand::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    resultItem = nullptr;
    if (Checked && !force) return true;
    tNoxScriptCommand::Check(state, resultItem, force);
    blockOutHandlers_.clear();
    for (const std::unique_ptr<tNoxScriptCommand>& child : children_) {
        tNoxScriptItem* childResult = nullptr;
        // The child's own Check comes before its HasBlockOut is read: a nested block with children
        // leaves Parse with the flag true, and its Check lowers it when none of them has block-out
        // work.
        child->Check(state, childResult, force);
        child->PrepareDirect(state);
        if (child->HasBlockOut) blockOutHandlers_.push_back(child.get());
    }
    HasBlockOut = !blockOutHandlers_.empty();
    Checked = true;
    plainRoutine_ = nullptr;
    if (mayExit_) {
        SetEvaluator<&tNoxScriptBlockCommand::RunRoutingExits>(this);
    } else {
        SetEvaluator<&tNoxScriptBlockCommand::RunPlain>(this);
        // Remembers what SetEvaluator just installed. If a subclass later installs its own
        // routine, EvalCode differs from this and RunsPlainly answers false.
        plainRoutine_ = EvalCode;
    }
    return true;
}

tNoxScriptItem* tNoxScriptBlockCommand::Evaluate(tNoxScriptState& state) { return EvaluateChildren(state); }

tNoxScriptItem* tNoxScriptBlockCommand::EvaluateChildren(tNoxScriptState& state) {
    return mayExit_ ? RunRoutingExits(state) : RunPlain(state);
}

// Memory that runs out below the value cap fails the statement that asked
// for it with "Incorrect value", wherever the script runs (a thread, a
// machine's handler): the host goes on. The innermost block names the line.
tNoxScriptItem* tNoxScriptBlockCommand::RunPlain(tNoxScriptState& state) {
    for (const std::unique_ptr<tNoxScriptCommand>& child : children_) RunListed(*child, state);
    return nullptr;
}

void tNoxScriptBlockCommand::FailListed(const tNoxScriptCommand& statement) {
    // The new error is not a bad_alloc, so the handlers of enclosing blocks let it pass and the
    // statement named here stays.
    RaiseRuntimeError(secIncorrectValue, &statement);
}

tNoxScriptItem* tNoxScriptBlockCommand::RunRoutingExits(tNoxScriptState& state) {
    const tNoxScriptCommand* running = nullptr;
    try {
        for (const std::unique_ptr<tNoxScriptCommand>& child : children_) {
            running = child.get();
            tNoxScriptItem* result = child->Eval(state);
            if (!IsExitSignal(result)) continue;
            // Take a signal aimed at a nested block: that block returns it, and here it is aimed
            // at the child, so the next statement runs. One aimed at neither is returned for an
            // outer block to judge. If it fits both, the test for this block comes first and the
            // list ends.
            const auto& signal = static_cast<const tNoxScriptItemExit&>(*result);
            // Aimed at this block: it ends here. Aimed at the child's own
            // class: the child was the construct it left, so the list goes on.
            if (signal.IsAimedAt(*this) || !signal.IsAimedAt(*child)) return result;
        }
    } catch (const std::bad_alloc&) {
        RaiseRuntimeError(secIncorrectValue, running);
    }
    return nullptr;
}

void tNoxScriptBlockCommand::EndScope(tNoxScriptState& state) {
    for (const std::unique_ptr<tNoxScriptCommand>& child : children_) child->EndScope(state);
}

void tNoxScriptBlockCommand::BlockOut(tNoxScriptState& state) {
    for (tNoxScriptCommand* handler : blockOutHandlers_) handler->BlockOut(state);
}

std::unique_ptr<tNoxScriptCommand>
tNoxScriptBlockCommand::ParseStatement(tNoxScriptState& /*state*/, tNoxScriptParserTokenIterator& /*it*/,
                                       int32_t /*arg*/, tNoxScriptBlockCommand* /*context*/) {
    return nullptr;
}

bool tNoxScriptBlockCommand::ContinueParsing(tNoxScriptState& /*state*/,
                                             tNoxScriptParserTokenIterator& /*it*/, int32_t /*arg*/,
                                             tNoxScriptBlockCommand* /*context*/) {
    return true;
}

void tNoxScriptBlockCommand::BeginParse(tNoxScriptState& /*state*/, tNoxScriptParserTokenIterator& /*it*/,
                                        int32_t /*arg*/, tNoxScriptBlockCommand* /*context*/) {}

tNoxScriptItem* tNoxScriptBlockCommand::Run(tNoxScriptState& state) {
    tNoxScriptItem* result = Eval(state);
    if (IsExitSignal(result)) {
        const auto& signal = static_cast<const tNoxScriptItemExit&>(*result);
        // The value is taken out before the block-out handlers run. A signal that does not leave
        // the script is handed back unchanged.
        if (signal.LeavesScript()) result = signal.Value;
    }
    if (HasBlockOut) BlockOut(state);
    return result;
}

bool tNoxScriptBlockCommand::IsStatementEnd(tNoxScriptParserTokenIterator& it) {
    while (const tNoxScriptToken* token = it.Current()) {
        if (token->Kind() == tkSeparator) return true;
        if (token->Kind() != tkLine) return false;
        if (!static_cast<const tNoxScriptLineToken*>(token)->Continued) return true;
        // A continued line end followed by a word gives false with the iterator already on that
        // word; followed by a separator, it gives true.
        it.Next();
    }
    return true;
}

} // namespace velmoran
