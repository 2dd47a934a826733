// Script items and evaluation. A compiled script is a tree of
// items. Every node keeps the source text, position, line, column and module
// name of the place it was compiled from, so that any error can point there,
// and carries an evaluation pointer: a plain routine plus its data pointer.
// Parents run a child by calling EvalCode(EvalData, State) directly; the
// default routine calls the item's virtual Evaluate, and a node's Check may
// install a routine specialised for the operand kinds and storage it found.
//
// Ownership: items own their children through std::unique_ptr; the parent
// link is a raw, non-owning pointer. Items have identity and are not copied;
// Clone builds a new item of the same class (each concrete class names
// itself with NOX_SCRIPT_ITEM_CLASS so that Clone and Assign know its class).
#pragma once

#include "script/core/NoxScriptLocation.h"
#include "script/core/NoxScriptModuleName.h"
#include "script/core/NoxScriptToken.h"

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

namespace velmoran {

class tNoxScriptState;
class tNoxScriptItem;
class tNoxScriptVariable;
class tNoxScriptFunction;

// The state's module name, shared by every checked item; defined with the
// state, so that items need not include it.
const tNoxScriptModuleName& NoxScriptStateModuleName(const tNoxScriptState& state);

// Value kinds: what a node yields.
enum tNoxScriptValueKind : uint8_t {
    vkNone = 0, // statements, function nodes, item references
    vkNumber = 1,
    vkString = 2,
    vkBoolean = 3,
    vkVariant = 4,
    vkObject = 5,
    vkExit = 6, // exit signal
};

// The evaluation routine: called with EvalData and the run-time state; answers
// the node's result item (a value item, an exit signal) or null.
using tNoxScriptEvalRoutine = tNoxScriptItem* (*)(void* data, tNoxScriptState& state);

// Declares the class identity an item class needs: NewInstance (the virtual
// constructor behind Clone) and ClassIncludes (behind Assign). Put it in the
// public part of every concrete item class.
#define NOX_SCRIPT_ITEM_CLASS(Class)                                                                         \
    std::unique_ptr<::velmoran::tNoxScriptItem> NewInstance() const override {                               \
        return std::make_unique<Class>();                                                                    \
    }                                                                                                        \
    bool ClassIncludes(const ::velmoran::tNoxScriptItem& item) const override {                              \
        return dynamic_cast<const Class*>(&item) != nullptr;                                                 \
    }

// The same for an abstract item class (no instances of its own).
#define NOX_SCRIPT_ABSTRACT_ITEM_CLASS(Class)                                                                \
    bool ClassIncludes(const ::velmoran::tNoxScriptItem& item) const override {                              \
        return dynamic_cast<const Class*>(&item) != nullptr;                                                 \
    }

class tNoxScriptItem {
public:
    // The evaluation pointer comes first: it is what a parent touches on every
    // run. At creation and after Clear it calls the item's own Evaluate.
    tNoxScriptEvalRoutine EvalCode;
    void* EvalData;
    uint8_t ValueKind = vkNone;
    bool Checked = false;            // used by node classes whose Check runs once unless forced
    int32_t Line = -1;               // source line from 0; -1 when not set
    int32_t Column = 0;              // source column from 1; 0 when not set
    int32_t Position = -1;           // 1-based index in the whole text; -1 when not set
    std::string Text;                // the source text (a name, an operator) the item stands for
    tNoxScriptModuleName ModuleName; // file of the script; set by Check from the state

    tNoxScriptItem();
    virtual ~tNoxScriptItem() = default;
    tNoxScriptItem(const tNoxScriptItem&) = delete;
    tNoxScriptItem& operator=(const tNoxScriptItem&) = delete;

    // ---- evaluation pointer ----

    // Runs the node: one indirect call, no dispatch on its class.
    tNoxScriptItem* Eval(tNoxScriptState& state) { return EvalCode(EvalData, state); }
    void SetEvaluator(tNoxScriptEvalRoutine routine, void* data) {
        EvalCode = routine;
        EvalData = data;
    }
    // Installs a member function tNoxScriptItem* T::Method(tNoxScriptState&)
    // of Object: SetEvaluator<&tMyOp::EvalIntInt>(this). The call goes
    // straight to the member, without a virtual call.
    template <auto Method, typename T>
    void SetEvaluator(T* object) {
        SetEvaluator(EvalRoutine<Method, T>(), object);
    }
    template <auto Method, typename T>
    static tNoxScriptEvalRoutine EvalRoutine() {
        return [](void* data, tNoxScriptState& state) -> tNoxScriptItem* {
            return (static_cast<T*>(data)->*Method)(state);
        };
    }
    // Back to the item's own Evaluate.
    void ResetEvaluator() { SetEvaluator(&DefaultEvalRoutine, this); }
    bool HasDefaultEvaluator() const { return EvalCode == &DefaultEvalRoutine && EvalData == this; }
    // The default routine: calls Evaluate of the item EvalData points at.
    static tNoxScriptItem* DefaultEvalRoutine(void* data, tNoxScriptState& state);

    // ---- what an item shares with tokens ----

    virtual uint8_t Kind() const { return tkItem; }
    // Line -1, Column 0, text cleared, evaluation pointer back to Evaluate,
    // Checked cleared.
    virtual void Clear();
    // (Position, length of Text); false when Position <= 0 or Text is empty.
    virtual bool GetSpan(int32_t& position, int32_t& length) const;
    // GetSpan, with the item's own Line and Column.
    virtual bool GetLocation(tNoxScriptLocation& location) const;
    virtual std::string GetText() const { return Text; }
    virtual bool IsText() const { return true; }
    virtual bool IsEmpty() const { return Text.empty(); }
    // A new item of the same class: Text, Position, ModuleName, ValueKind,
    // Line and Column, then CopyFrom. Not checked, no parent, default
    // evaluator. Raises std::logic_error when the class lacks
    // NOX_SCRIPT_ITEM_CLASS (the copy would have the wrong class).
    virtual std::unique_ptr<tNoxScriptItem> Clone() const;

    // ---- the item protocol ----

    // The generic evaluation. Base: nothing; answers the item itself.
    virtual tNoxScriptItem* Evaluate(tNoxScriptState& state);
    tNoxScriptItem* GetParentItem() const { return parent_; }
    virtual void SetParent(tNoxScriptItem* parent) { parent_ = parent; }
    // The location half of CreateAt: Text from At (an item's Text, a token's
    // GetText), Position, Column and Line from At's location query. A null At
    // changes nothing.
    void PlaceAt(tNoxScriptLocator at);
    // A new, unchecked item of this class placed at At when At has a
    // location, else at this item (the operators' CloneAt).
    std::unique_ptr<tNoxScriptItem> NewInstanceAt(tNoxScriptLocator at) const;
    // The compile-time check. Base: ResultItem null, ModuleName from the
    // state, false. Overrides check their children, raise syntax errors,
    // create their result items and install their evaluation routine.
    virtual bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force);
    // -1: no direct form (variables answer 0; the item statement may
    // install a direct form of its own).
    virtual int32_t PrepareDirect(tNoxScriptState& state);
    // When Source is of this item's class or a subclass: CopyFrom and true.
    virtual bool Assign(const tNoxScriptItem& source);
    // Copies the class's own fields from Source (base: nothing).
    virtual void CopyFrom(const tNoxScriptItem& source);
    // False in every class: evaluators never go through the state's hook.
    virtual bool NeedsStateHook() const { return false; }
    // True; variables answer false (they are read directly).
    virtual bool NeedsEvaluation() const { return true; }

    // ---- branches ----

    // The item as a variable or a function node, or null: the evaluators
    // ask on every run, and a virtual call is far cheaper than a
    // dynamic_cast. Use AsVariable and AsFunction.
    virtual tNoxScriptVariable* VariableBranch() const { return nullptr; }
    virtual tNoxScriptFunction* FunctionBranch() const { return nullptr; }

    // ---- class identity (NOX_SCRIPT_ITEM_CLASS) ----

    virtual std::unique_ptr<tNoxScriptItem> NewInstance() const;
    // True when Item is of this item's class or a subclass of it.
    virtual bool ClassIncludes(const tNoxScriptItem& item) const;

    // ---- other operations ----

    // Clone of Item placed at At; the clone keeps Item's own Line when that
    // is 0 or more.
    static std::unique_ptr<tNoxScriptItem> CloneAt(const tNoxScriptItem& item, tNoxScriptLocator at);
    // Position, Column, Line and Text of the function node Node into Item.
    static void TakeLocation(tNoxScriptItem& item, const tNoxScriptItem& node);
    // Deletes every item up Item's parent chain (its parent, that one's
    // parent, ...), not Item itself, and clears Item's parent link. Only for
    // chains whose parents own nothing of the chain and are owned by nobody
    // else (parent links are not ownership).
    static void FreeItemChain(tNoxScriptItem& item);

protected:
    tNoxScriptItem* parent_ = nullptr;
};

// True for an exit signal (value kind 6): statement lists stop and hand it up.
inline bool IsExitSignal(const tNoxScriptItem* item) { return item != nullptr && item->ValueKind == vkExit; }

// Makes a T placed at At (the Part's CreateAt).
template <typename T, typename... Args>
std::unique_ptr<T> MakeItemAt(tNoxScriptLocator at, Args&&... args) {
    auto item = std::make_unique<T>(std::forward<Args>(args)...);
    item->PlaceAt(at);
    return item;
}

// Base of variables, operators and function nodes.
class tNoxScriptExpressionItem : public tNoxScriptItem {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptExpressionItem)
    // The Part's 21st virtual operation: answers 0 in every class.
    virtual int32_t ExpressionTag() const { return 0; }
};

// An item that refers to another item (host objects handed around as values).
// The target is freed with the reference only when Owned.
class tNoxScriptItemRef : public tNoxScriptItem {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptItemRef)

    tNoxScriptItemRef() = default;
    tNoxScriptItemRef(tNoxScriptItem* target, bool owned) { SetTarget(target, owned); }
    ~tNoxScriptItemRef() override;

    tNoxScriptItem* Target() const { return target_; }
    bool Owned() const { return owned_; }
    // Replaces the target; an owned previous target is freed unless it is
    // the new one.
    void SetTarget(tNoxScriptItem* target, bool owned);
    // Gives up the target without freeing it.
    tNoxScriptItem* ReleaseTarget();
    // Copies Target and Owned. An owned target is cloned, so that the two
    // references never free one target twice.
    void CopyFrom(const tNoxScriptItem& source) override;

private:
    tNoxScriptItem* target_ = nullptr;
    bool owned_ = false;
};

// The exit signal (ValueKind 6) that carries EXIT and RETURN up the tree.
// TargetClass is the class of the construct it leaves (a loop or block
// command class); null or ENoxScriptError's class leave the whole script.
class tNoxScriptItemExit : public tNoxScriptItem {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptItemExit)

    const std::type_info* TargetClass = nullptr;
    // What the value expression produced on the last evaluation.
    tNoxScriptItem* Value = nullptr;

    tNoxScriptItemExit();

    tNoxScriptItem* ValueExpression() const { return valueExpression_.get(); }
    // Replaces (and frees) the value expression and clears Value.
    void SetValueItem(std::unique_ptr<tNoxScriptItem> item);
    template <typename T>
    void SetTargetClass() {
        TargetClass = &typeid(T);
    }
    // The signal is meant for constructs of exactly Construct's class.
    bool IsAimedAt(const tNoxScriptItem& construct) const {
        return TargetClass != nullptr && *TargetClass == typeid(construct);
    }
    // The signal leaves the whole script.
    bool LeavesScript() const;

    // Evaluates the value expression, when there is one, keeps its result in
    // Value and answers the signal itself.
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    // Drops TargetClass, Value and the value expression.
    void Clear() override;
    // TargetClass, Value and a clone of the value expression.
    void CopyFrom(const tNoxScriptItem& source) override;

private:
    std::unique_ptr<tNoxScriptItem> valueExpression_;
};

} // namespace velmoran
