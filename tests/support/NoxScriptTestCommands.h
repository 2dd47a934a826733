// A small statement dialect on the test scanner, enough to drive blocks, the
// compile pipeline and the script thread without the BASIC parser. One
// statement per line (or between ";"), words in lower case:
//   print W          writes W (a name or number) and a line feed to the output
//   note W           logs "scope W" when its block is parsed, "run W" when run
//                    and "out W" when execution leaves its block
//   fail N           raises run-time error N at the statement
//   failinside N     raises 47 wrapping run-time error N on line 7 of "LIB/INNER"
//   stop             raises the silent stop (48)
//   abort            raises the silent abort
//   crash            throws std::runtime_error("disk on fire")
//   quiet            throws a std::exception whose message is empty
//   weird            throws an int
//   starve           throws std::bad_alloc, as memory running out does
//   held             prints "held" or "free": whether this thread holds the engine lock
//   main, mainfail   evaluates a probe on the main thread (mainfail's probe raises 19)
//   exit [N]         leaves the script, with the value N
//   repeat N ... next     runs the body N times
//   break            leaves the enclosing repeat
//   continue         ends this pass of the repeat's body
//   do ... done      a nested block
//   leave            leaves the enclosing do
// "next", "done" and "end" end a block.
#pragma once

#include "script/core/NoxScript.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptLock.h"
#include "script/values/NoxScriptNumber.h"
#include "support/NoxScriptTestState.h"

#include <new>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmoran::testing {

// Collects what the script prints.
class tCollectOutput : public tNoxScriptOutput {
public:
    std::string Text;
    void WriteChar(char c) override { Text += c; }
};

// The test state with a collecting output and a log of scope events.
class tDialectState : public tTestState {
public:
    std::vector<std::string> Log;
    tCollectOutput* Printed = nullptr;

    tDialectState() {
        auto output = std::make_unique<tCollectOutput>();
        Printed = output.get();
        SetOutputs(std::move(output), nullptr, false);
    }
    std::unique_ptr<tNoxScriptState> NewInstance() const override {
        return std::make_unique<tDialectState>();
    }
};

inline std::vector<std::string>& LogOf(tNoxScriptState& state) {
    return static_cast<tDialectState&>(state).Log;
}

// A statement that does what Action says, with Word as its operand.
class tActionCommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tActionCommand)
    using tAction = void (*)(tActionCommand& self, tNoxScriptState& state);

    tAction Action = nullptr;
    std::string Word;

    tNoxScriptItem* Evaluate(tNoxScriptState& state) override {
        if (Action != nullptr) Action(*this, state);
        return nullptr;
    }
};

// A declaration stand-in: asks for BlockOut and logs the protocol calls.
class tNoteCommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoteCommand)
    std::string Word;
    int Checks = 0;

    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override {
        resultItem = nullptr;
        if (Checked && !force) return true;
        tNoxScriptCommand::Check(state, resultItem, force);
        ++Checks;
        Checked = true;
        HasBlockOut = true;
        return true;
    }
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override {
        LogOf(state).push_back("run " + Word);
        return nullptr;
    }
    void EndScope(tNoxScriptState& state) override { LogOf(state).push_back("scope " + Word); }
    void BlockOut(tNoxScriptState& state) override { LogOf(state).push_back("out " + Word); }
};

// Produces its exit signal.
class tExitCommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tExitCommand)
    tNoxScriptItemExit Signal;

    bool CanExit() const override { return true; }
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override { return Signal.Eval(state); }
};

// Evaluates a probe on the main thread and records where it ran.
class tProbeItem : public tNoxScriptItem {
public:
    NOX_SCRIPT_ITEM_CLASS(tProbeItem)
    std::thread::id RanOn;
    bool SawLock = false;
    bool Raise = false;

    tNoxScriptItem* Evaluate(tNoxScriptState& /*state*/) override {
        RanOn = std::this_thread::get_id();
        SawLock = NoxScriptEngineLock().IsHeldByThisThread();
        if (Raise) RaiseRuntimeError(secInvalidArgument, this);
        return this;
    }
};

class tMainProbeCommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tMainProbeCommand)
    tProbeItem Probe;

    tNoxScriptItem* Evaluate(tNoxScriptState& state) override {
        if (state.RunOnMainThread(Probe) != &Probe) throw std::logic_error("the hook lost the result");
        state.Output()->WriteText(NoxScriptEngineLock().IsHeldByThisThread() ? "back\n"
                                                                             : "back without lock\n");
        return nullptr;
    }
};

std::unique_ptr<tNoxScriptCommand> ParseTestStatement(tNoxScriptState& state,
                                                      tNoxScriptParserTokenIterator& it, int32_t arg,
                                                      tNoxScriptBlockCommand* context);

inline bool IsWord(const tNoxScriptToken* token, const char* word) {
    return token != nullptr && token->Kind() == tkName && token->GetText() == word;
}

// The dialect's statements and block terminators on any block class.
template <typename Base>
class tDialectBlock : public Base {
public:
    tDialectBlock() { this->RequireStatementEnd = true; }

    std::unique_ptr<tNoxScriptCommand> ParseStatement(tNoxScriptState& state,
                                                      tNoxScriptParserTokenIterator& it, int32_t arg,
                                                      tNoxScriptBlockCommand* /*context*/) override {
        return ParseTestStatement(state, it, arg, this);
    }
    bool ContinueParsing(tNoxScriptState& /*state*/, tNoxScriptParserTokenIterator& it, int32_t /*arg*/,
                         tNoxScriptBlockCommand* /*context*/) override {
        const tNoxScriptToken* token = it.Current();
        return !IsWord(token, "next") && !IsWord(token, "done") && !IsWord(token, "end");
    }
};

class tTestBlock : public tDialectBlock<tNoxScriptBlockCommand> {
public:
    NOX_SCRIPT_ITEM_CLASS(tTestBlock)
};

class tTestScript : public tDialectBlock<tNoxScript> {
public:
    NOX_SCRIPT_ITEM_CLASS(tTestScript)
};

// "repeat N ... next": consumes signals aimed at itself (break) and at its
// body's class (continue).
class tRepeatCommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tRepeatCommand)
    int Count = 0;
    std::unique_ptr<tTestBlock> Body = std::make_unique<tTestBlock>();

    bool CanExit() const override { return Body->CanExit(); }
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override {
        tNoxScriptCommand::Check(state, resultItem, force);
        return Body->Check(state, resultItem, force);
    }
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override {
        for (int pass = 0; pass < Count; ++pass) {
            tNoxScriptItem* result = Body->Eval(state);
            if (!IsExitSignal(result)) continue;
            const auto& signal = static_cast<const tNoxScriptItemExit&>(*result);
            if (signal.IsAimedAt(*this)) break;
            if (!signal.IsAimedAt(*Body)) return result;
        }
        return nullptr;
    }
};

// "do ... done": holds its block the way IF holds a branch.
class tDoCommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tDoCommand)
    std::unique_ptr<tTestBlock> Body = std::make_unique<tTestBlock>();

    bool CanExit() const override { return Body->CanExit(); }
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override {
        tNoxScriptCommand::Check(state, resultItem, force);
        return Body->Check(state, resultItem, force);
    }
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override { return Body->Eval(state); }
};

struct tQuietError : std::exception {
    const char* what() const noexcept override { return ""; }
};

inline std::unique_ptr<tNoxScriptCommand> ParseTestStatement(tNoxScriptState& state,
                                                             tNoxScriptParserTokenIterator& it, int32_t arg,
                                                             tNoxScriptBlockCommand* context) {
    const tNoxScriptToken* start = it.Current();
    if (start == nullptr || start->Kind() != tkName) return nullptr;
    const std::string word = start->GetText();
    it.Next();

    // The one operand of a statement: a name or a number on the same line.
    auto operand = [&](bool required) -> const tNoxScriptToken* {
        const tNoxScriptToken* token = it.Current();
        if (token != nullptr && (token->Kind() == tkName || token->Kind() == tkNumber)) {
            it.Next();
            return token;
        }
        if (required) RaiseSyntaxError(secSyntaxError, token, start);
        return nullptr;
    };
    auto action = [&](tActionCommand::tAction run, std::string operandText = {}) {
        auto command = MakeItemAt<tActionCommand>(start);
        command->Action = run;
        command->Word = std::move(operandText);
        return std::unique_ptr<tNoxScriptCommand>(std::move(command));
    };
    auto exitAt = [&](const std::type_info* target) {
        auto command = MakeItemAt<tExitCommand>(start);
        command->Signal.TargetClass = target;
        return std::unique_ptr<tNoxScriptCommand>(std::move(command));
    };
    auto body = [&](tTestBlock& block, const char* terminator) {
        block.Parse(state, it, arg + 1, context);
        if (!IsWord(it.Current(), terminator)) RaiseSyntaxError(secExpectedKeyword, it.Current(), start);
        it.Next();
    };

    if (word == "print") {
        return action(
            [](tActionCommand& self, tNoxScriptState& run) { run.Output()->WriteText(self.Word + "\n"); },
            operand(true)->GetText());
    }
    if (word == "note") {
        auto command = MakeItemAt<tNoteCommand>(start);
        command->Word = operand(true)->GetText();
        return command;
    }
    if (word == "fail" || word == "failinside") {
        const std::string code = operand(true)->GetText();
        if (word == "fail")
            return action(
                [](tActionCommand& self, tNoxScriptState&) {
                    RaiseRuntimeError(static_cast<uint8_t>(std::atoi(self.Word.c_str())), &self);
                },
                code);
        return action(
            [](tActionCommand& self, tNoxScriptState&) {
                ENoxScriptRuntimeError inner(static_cast<uint8_t>(std::atoi(self.Word.c_str())));
                inner.Line = 6;
                inner.Column = 3;
                inner.TokenText = "x";
                WrapIncludedError(inner, &self, "LIB/INNER")->Throw();
            },
            code);
    }
    if (word == "stop")
        return action(
            [](tActionCommand& self, tNoxScriptState&) { RaiseRuntimeError(secSilentStop, &self); });
    if (word == "abort") return action([](tActionCommand&, tNoxScriptState&) { throw ENoxScriptAbort(); });
    if (word == "crash")
        return action([](tActionCommand&, tNoxScriptState&) { throw std::runtime_error("disk on fire"); });
    if (word == "quiet") return action([](tActionCommand&, tNoxScriptState&) { throw tQuietError(); });
    if (word == "weird") return action([](tActionCommand&, tNoxScriptState&) { throw 42; });
    if (word == "starve") return action([](tActionCommand&, tNoxScriptState&) { throw std::bad_alloc(); });
    if (word == "held") {
        return action([](tActionCommand&, tNoxScriptState& run) {
            run.Output()->WriteText(NoxScriptEngineLock().IsHeldByThisThread() ? "held\n" : "free\n");
        });
    }
    if (word == "main" || word == "mainfail") {
        auto command = MakeItemAt<tMainProbeCommand>(start);
        command->Probe.Raise = word == "mainfail";
        return command;
    }
    if (word == "exit") {
        auto command = exitAt(nullptr);
        if (const tNoxScriptToken* value = operand(false))
            static_cast<tExitCommand&>(*command).Signal.SetValueItem(state.NewNumberLiteral(value, {}, true));
        return command;
    }
    if (word == "break") return exitAt(&typeid(tRepeatCommand));
    if (word == "continue") return exitAt(&typeid(tTestBlock));
    if (word == "leave") return exitAt(&typeid(tDoCommand));
    if (word == "repeat") {
        auto command = MakeItemAt<tRepeatCommand>(start);
        command->Count = std::atoi(operand(true)->GetText().c_str());
        body(*command->Body, "next");
        return command;
    }
    if (word == "do") {
        auto command = MakeItemAt<tDoCommand>(start);
        body(*command->Body, "done");
        return command;
    }
    it.Prev();
    return nullptr;
}

} // namespace velmoran::testing
