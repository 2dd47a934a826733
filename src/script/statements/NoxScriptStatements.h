// The simple statements: commands that do one thing when run. A declaration
// brings a variable (or array) to life each time its block runs, an item
// statement runs one expression, a routine declaration registers its routine
// on the first run, a member assignment writes an object member, an exec
// statement runs another script's top-level code and PRINT writes one item.
// The dialect's statement parsers build them; blocks check and run them.
#pragma once

#include "script/core/NoxScriptCommand.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmoran {

class tNoxScript;
class tNoxScriptFunction;
class tNoxScriptObjectRef;
class tNoxScriptState;
class tNoxScriptVariable;

// One dimension of a declared array: "n" (Second null: n elements from
// index 0) or "a TO b" (indices a to b). A single bound is marked by the
// missing second item, never guessed from the value of a placeholder.
struct tNoxScriptVarBound {
    std::unique_ptr<tNoxScriptItem> First;
    std::unique_ptr<tNoxScriptItem> Second;
};

// DIM, CONST and the object declaration of USE OBJECT. The command owns the
// variable; the state only names it.
class tNoxScriptVarCommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptVarCommand)

    std::string Name;           // under which the variable is registered
    bool Registered = false;    // the variable is in the state (parsers register it and set this)
    bool KeepName = false;      // public and protected: the name outlives the block's parse
    bool DynamicBounds = false; // a bound needs evaluation: sized on the first run

    // A new declaration asks for BlockOut until its check knows better.
    tNoxScriptVarCommand() { HasBlockOut = true; }

    tNoxScriptVariable* Variable() const { return variable_.get(); }
    tNoxScriptItem* InitValue() const { return initValue_.get(); }
    const std::vector<tNoxScriptVarBound>& Bounds() const { return bounds_; }
    // Each replaces (and frees) what was there.
    void SetVariable(std::unique_ptr<tNoxScriptVariable> variable);
    void SetInitValue(std::unique_ptr<tNoxScriptItem> value);
    void SetBounds(std::vector<tNoxScriptVarBound> bounds);
    // Appends one dimension; a null Second makes it a single bound.
    void AddBound(std::unique_ptr<tNoxScriptItem> first, std::unique_ptr<tNoxScriptItem> second);

    // Checks the bounds and the initial value; sizes an array whose bounds
    // are all constant integers (20 for an empty dimension).
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    // Registers (once), sizes a dynamic array (once), allocates storage and
    // gives the variable its initial value unless it keeps one.
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    void Reset() override;
    // A private declaration's name leaves the state.
    void EndScope(tNoxScriptState& state) override;
    // Storage released, so that the next run of the block initialises again.
    void BlockOut(tNoxScriptState& state) override;

private:
    std::unique_ptr<tNoxScriptVariable> variable_;
    std::unique_ptr<tNoxScriptItem> initValue_;
    std::vector<tNoxScriptVarBound> bounds_;
};

// One expression run as a statement: an assignment, a call, an EXIT.
class tNoxScriptItemCommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptItemCommand)

    // Set by the routine parsers on the command holding a routine body.
    bool RoutineBody = false;
    // Set by the check: this command runs the body's BlockOut itself.
    bool RunsBodyBlockOut = false;

    tNoxScriptItemCommand() = default;
    explicit tNoxScriptItemCommand(std::unique_ptr<tNoxScriptItem> mainItem) {
        SetMainItem(std::move(mainItem));
    }

    tNoxScriptItem* MainItem() const { return mainItem_.get(); }
    // Replaces (and frees) the main item.
    void SetMainItem(std::unique_ptr<tNoxScriptItem> item);
    std::unique_ptr<tNoxScriptItem> ReleaseMainItem();

    // Checks the main item and installs the run routine that fits it; a bare
    // assignment runs the operator's own routine with no wrapper.
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    void Reset() override;
    // The main item is an exit signal or a command that can exit.
    bool CanExit() const override;
    void EndScope(tNoxScriptState& state) override;
    void BlockOut(tNoxScriptState& state) override;

private:
    tNoxScriptItem* RunPassingExits(tNoxScriptState& state);
    tNoxScriptItem* RunPassingExitsWithBlockOut(tNoxScriptState& state);
    tNoxScriptItem* RunWithBlockOut(tNoxScriptState& state);
    tNoxScriptItem* RunPlain(tNoxScriptState& state);
    tNoxScriptItem* PassExit(tNoxScriptItem* result) const;

    std::unique_ptr<tNoxScriptItem> mainItem_;
};

// FUNCTION, PROCEDURE and PROPERTY: registers the routine in the run state on
// the first run (a writable routine as a setter). Never asks for BlockOut.
class tNoxScriptFuncCommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptFuncCommand)

    bool Registered = false;

    virtual tNoxScriptFunction* GetFunction() const = 0;
    // Replaces (and frees) the routine.
    virtual void SetFunction(std::unique_ptr<tNoxScriptFunction> function) = 0;

    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    // Drops the routine and Registered.
    void Reset() override;
};

class tNoxScriptStdFuncCommand : public tNoxScriptFuncCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptStdFuncCommand)

    tNoxScriptStdFuncCommand() = default;
    ~tNoxScriptStdFuncCommand() override;

    tNoxScriptFunction* GetFunction() const override { return function_.get(); }
    void SetFunction(std::unique_ptr<tNoxScriptFunction> function) override;

private:
    std::unique_ptr<tNoxScriptFunction> function_;
};

// Only their class differs: it is what EXIT PROCEDURE and EXIT PROPERTY aim at.
class tNoxScriptStdProcCommand : public tNoxScriptStdFuncCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptStdProcCommand)
};
class tNoxScriptStdPropCommand : public tNoxScriptStdFuncCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptStdPropCommand)
};

// "object.member = value".
class tNoxScriptSetCommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptSetCommand)

    tNoxScriptSetCommand();
    ~tNoxScriptSetCommand() override;

    tNoxScriptItem* GetValue() const { return value_.get(); }
    tNoxScriptObjectRef* GetTarget() const { return target_.get(); }
    // Each replaces (and frees) what was there.
    void SetValue(std::unique_ptr<tNoxScriptItem> value);
    void SetTarget(std::unique_ptr<tNoxScriptObjectRef> target);

    // Checks the value and the target.
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    // 16 for a value expression that yields nothing.
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    void Reset() override;

private:
    std::unique_ptr<tNoxScriptItem> value_;
    std::unique_ptr<tNoxScriptObjectRef> target_;
};

// Runs another script's top-level code: includes, USE MODULE and USE OBJECT.
class tNoxScriptExecCommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptExecCommand)

    // Run the script only when it has not run yet (libraries and modules).
    bool RunOnce = false;

    virtual tNoxScript* GetScript() const = 0;
    // The state to run the script in; null for the caller's.
    virtual tNoxScriptState* GetState() const = 0;
    // Owned forms free what they replace when they owned it.
    virtual void SetScript(std::unique_ptr<tNoxScript> script) = 0;
    virtual void SetBorrowedScript(tNoxScript* script) = 0;
    virtual void SetState(std::unique_ptr<tNoxScriptState> state) = 0;
    virtual void SetBorrowedState(tNoxScriptState* state) = 0;

    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    void Reset() override;
};

class tNoxScriptStdExecCommand : public tNoxScriptExecCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptStdExecCommand)

    tNoxScriptStdExecCommand();
    // The script goes before the state it refers to.
    ~tNoxScriptStdExecCommand() override;

    tNoxScript* GetScript() const override { return script_; }
    tNoxScriptState* GetState() const override { return state_; }
    bool OwnsScript() const { return ownedScript_ != nullptr; }
    bool OwnsState() const { return ownedState_ != nullptr; }
    void SetScript(std::unique_ptr<tNoxScript> script) override;
    void SetBorrowedScript(tNoxScript* script) override;
    void SetState(std::unique_ptr<tNoxScriptState> state) override;
    void SetBorrowedState(tNoxScriptState* state) override;
    void Reset() override;

private:
    tNoxScript* script_ = nullptr;
    std::unique_ptr<tNoxScript> ownedScript_;
    tNoxScriptState* state_ = nullptr;
    std::unique_ptr<tNoxScriptState> ownedState_;
};

// PRINT of one item followed by an optional line-end character.
class tNoxScriptPrintCommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptPrintCommand)

    // Written after the item; 0 for none (the parser uses 10).
    uint8_t LineEnd = 0;

    virtual tNoxScriptItem* GetItem() const = 0;
    virtual void SetItem(std::unique_ptr<tNoxScriptItem> item) = 0;
    // Writes Value's text and the line end to the state's output; false when
    // nothing was written (the host's quiet counter is non-zero).
    virtual bool PrintValue(tNoxScriptState& state, const tNoxScriptItem* value);

    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
};

class tNoxScriptStdPrintCommand : public tNoxScriptPrintCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptStdPrintCommand)

    tNoxScriptItem* GetItem() const override { return item_.get(); }
    // Replaces (and frees) the item.
    void SetItem(std::unique_ptr<tNoxScriptItem> item) override;
    // Checks the item.
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    void Reset() override;

private:
    std::unique_ptr<tNoxScriptItem> item_;
};

} // namespace velmoran
