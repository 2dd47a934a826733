// The loop statements: FOR ... NEXT and DO ... LOOP. The FOR command is
// where scripts spend most of their time, so its check picks a run routine
// from what it can prove about the counter and the body: a generic one that
// tests kinds and counts in floats when it must, integer ones that call the
// counter's setter, and typed ones that store straight into the counter's
// storage and call the body's statements directly.
#pragma once

#include "script/core/NoxScriptCommand.h"
#include "script/statements/NoxScriptConditions.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velmoran {

class tNoxScriptNumber;
class tNoxScriptState;
class tNoxScriptVariable;

// FOR counter = From TO To [STEP Step] Body NEXT. The loop is driven by its
// own 64-bit copy of the counter: assigning to the counter in the body
// changes neither the number of passes nor the next value. Counting stops,
// instead of wrapping round, when the next value would leave the 64-bit
// range.
class tNoxScriptForCommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptForCommand)

    // Where the typed routines store the counter: the address the storage
    // query gave, and the cell it is read from when a run starts (the
    // counter's own holder, or CounterAddress itself).
    void* CounterAddress = nullptr;
    void* const* CounterHolder = &CounterAddress;
    bool BodyCanExit = false;
    bool BodyBlockOut = false;

    tNoxScriptForCommand();
    ~tNoxScriptForCommand() override;

    tNoxScriptVariable* Counter() const { return counter_.get(); }
    tNoxScriptItem* FromValue() const { return from_.get(); }
    tNoxScriptItem* ToValue() const { return to_.get(); }
    tNoxScriptItem* StepValue() const { return step_.get(); }
    tNoxScriptCommand* Body() const { return body_.get(); }
    // Each replaces (and frees) what was there.
    void SetVariable(std::unique_ptr<tNoxScriptVariable> counter);
    void SetFromValue(std::unique_ptr<tNoxScriptItem> value);
    void SetToValue(std::unique_ptr<tNoxScriptItem> value);
    void SetStepValue(std::unique_ptr<tNoxScriptItem> value);
    void SetBody(std::unique_ptr<tNoxScriptCommand> body);

    // Checks the body and the three values and installs the run routine.
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    // The generic routine: kinds tested at run time (13 for a value or
    // counter that is no number, 16 for a fractional step on an integer
    // counter); a counter that holds a float counts in double precision.
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    void Reset() override;
    bool CanExit() const override;

    // What the check chose, for inspection: 0 generic, 1 count-only, 2 plain
    // integer, 3 exit-aware integer, 4 inline typed, 5 exit-aware typed.
    int32_t RoutineKind() const { return routineKind_; }

private:
    template <bool ExitAware>
    tNoxScriptItem* RunInteger(tNoxScriptState& state);
    tNoxScriptItem* RunCountOnly(tNoxScriptState& state);
    template <typename T>
    tNoxScriptItem* RunInlineTyped(tNoxScriptState& state);
    template <typename T>
    tNoxScriptItem* RunExitAwareTyped(tNoxScriptState& state);
    template <typename Store, typename Pass>
    tNoxScriptItem* CountIntegers(tNoxScriptState& state, int64_t from, int64_t to, int64_t step, Store store,
                                  Pass pass);
    // From, To and Step evaluated in this order and read as integers.
    void ReadIntegerBounds(tNoxScriptState& state, int64_t& from, int64_t& to, int64_t& step);
    tNoxScriptItem* CountFloats(tNoxScriptState& state, tNoxScriptNumber& counter, long double from,
                                long double to, long double step);
    tNoxScriptItem* EndLoop(tNoxScriptState& state, tNoxScriptItem* result);

    std::unique_ptr<tNoxScriptVariable> counter_;
    std::unique_ptr<tNoxScriptItem> from_;
    std::unique_ptr<tNoxScriptItem> to_;
    std::unique_ptr<tNoxScriptItem> step_;
    std::unique_ptr<tNoxScriptCommand> body_;
    // The body block's statements, for the inline typed routines.
    std::vector<tNoxScriptCommand*> bodyStatements_;
    int32_t routineKind_ = 0;
};

// DO [WHILE | UNTIL cond] Body LOOP [WHILE | UNTIL cond]. When the check
// finds a condition whose boolean byte can be read in place (a comparison,
// a logic operator), a typed routine runs the loop: it reads that byte after
// each test instead of asking the result item, and calls a plain body
// block's statements directly, as the FOR routines do.
class tNoxScriptLoopCommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptLoopCommand)

    bool ConditionAtBottom = false;
    bool Until = false; // loop until the condition is true, else while it is
    // The condition's boolean byte, as the IF reads it.
    void* ConditionAddress = nullptr;
    void* const* ConditionHolder = &ConditionAddress;

    tNoxScriptLoopCommand();
    ~tNoxScriptLoopCommand() override;

    tNoxScriptItem* GetInit() const { return init_.get(); }
    tNoxScriptItem* GetCondition() const { return condition_.get(); }
    tNoxScriptCommand* GetBody() const { return body_.get(); }
    // Each replaces (and frees) what was there. The init item runs once
    // before the first pass.
    void SetInit(std::unique_ptr<tNoxScriptItem> item);
    void SetCondition(std::unique_ptr<tNoxScriptItem> condition);
    void SetBody(std::unique_ptr<tNoxScriptCommand> body);

    // Checks the init item, the condition and the body.
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    // 16 at the loop for a condition that yields no boolean.
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    void Reset() override;
    bool CanExit() const override;

    // Whether the check installed the typed routine.
    bool HasTypedRoutine() const { return typed_; }

private:
    // True while the loop goes on.
    bool TestCondition(tNoxScriptState& state);
    // The typed routine: the test reads the condition's byte; Inline runs
    // the body block's statements in place of the block.
    template <bool AtBottom, bool Inline>
    tNoxScriptItem* RunTyped(tNoxScriptState& state);
    // What the loop declared, released however it ended.
    void EndLoop(tNoxScriptState& state);

    std::unique_ptr<tNoxScriptItem> init_;
    std::unique_ptr<tNoxScriptItem> condition_;
    std::unique_ptr<tNoxScriptCommand> body_;
    std::vector<tNoxScriptCommand*> bodyStatements_;
    bool typed_ = false;
    tNoxScriptConditionTest test_;
};

} // namespace velmoran
