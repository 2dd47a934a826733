// Function nodes: the node of everything called or addressed by name (host
// methods, script routines, the fixed function sets, member accesses). A
// registered node answers to one or more alias names; every call site works
// on its own clone, whose check picks the alias and checks the arguments.
#pragma once

#include "script/core/NoxScriptItem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmoran {

class tNoxScriptState;
class tNoxScriptVariable;

// A set of value kinds: bit k for kind k. Empty and {vkNone} accept any kind.
using tNoxScriptKindSet = uint8_t;
constexpr tNoxScriptKindSet NoxScriptKinds(std::initializer_list<uint8_t> kinds) {
    tNoxScriptKindSet set = 0;
    for (const uint8_t kind : kinds) set = static_cast<tNoxScriptKindSet>(set | (1u << kind));
    return set;
}
inline bool NoxScriptKindSetAcceptsAny(tNoxScriptKindSet set) {
    return set == 0 || set == (1u << vkNone) || (set & (1u << vkVariant)) != 0;
}

// How an alias may be used.
struct tNoxScriptAccessFlags {
    bool CanRead = true;   // as a value
    bool CanCall = false;  // as a statement
    bool CanWrite = false; // as the target of an assignment (registered as a setter)
};

// How the right side of an assignment to a member is compiled: as an
// expression, or (ByName) as a name looked up with these positions (255 =
// left out) and handed over as the assigned value.
struct tNoxScriptAssignLookup {
    bool ByName = false;
    uint8_t SetterPos = 255;
    uint8_t FunctionPos = 255;
    uint8_t VariablePos = 255;
    uint8_t ReservedPos = 255;
    uint8_t SubStatePos = 255;
};

class tNoxScriptFunction : public tNoxScriptExpressionItem {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptFunction)

    tNoxScriptFunction* FunctionBranch() const final { return const_cast<tNoxScriptFunction*>(this); }

    uint8_t Visibility = 0; // access byte: 0 public, 1 private, 2 protected
    // The alias the call was written with; -1 until checked, -2 for a node
    // without names.
    int32_t AliasIndex = -1;
    // The node currently executing for this object; the node itself at
    // creation. A host call records its call node through CallSlotRef, which
    // host members bound to an object aim at the object's own slot, so that
    // RaiseCallError of that object finds the script's call.
    tNoxScriptFunction* CallSlot;
    tNoxScriptFunction** CallSlotRef;
    // Set by a check that fixed the result's representation for good: every
    // run stores a value of that one representation, so that a reader may
    // take the result's storage in place.
    bool KeepsResultRepresentation = false;

    tNoxScriptFunction();
    ~tNoxScriptFunction() override;

    // ---- item protocol ----

    // Frees the arguments (not an assigned value found among them), drops
    // the result item and the assigned value (freed unless borrowed).
    void Clear() override;
    // Picks the alias (14 when none matches), checks the argument count (10,
    // 9) and every argument (12 for one without an expression result).
    // Subclasses build their result item after it.
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    // Clones of every argument, the result item and the assigned value;
    // AliasIndex, Visibility, Checked.
    void CopyFrom(const tNoxScriptItem& source) override;

    // ---- the function protocol ----

    // The per-call-site copy: placed at At when it has a location, else at
    // this node; unchecked; a borrowed result item or assigned value stays
    // shared, an owned one is cloned; CallSlotRef is kept.
    virtual std::unique_ptr<tNoxScriptFunction> CloneForCall(bool flag, tNoxScriptLocator at) const;
    virtual int32_t NameCount() const { return 0; }
    // Raises std::invalid_argument in the base.
    virtual std::string GetName(int32_t index) const;
    // Argument count range of alias Index; -1 means the current alias.
    virtual void GetParamRange(int32_t index, int32_t& min, int32_t& max) const;
    virtual tNoxScriptAccessFlags GetAccessFlags(int32_t index) const;
    virtual tNoxScriptAssignLookup GetAssignLookup() const { return {}; }
    // After a by-name right side was bound: checks it (a handler's signature).
    virtual void CheckAssignedValue(tNoxScriptState& /*state*/) {}
    virtual int32_t ParamCount() const { return static_cast<int32_t>(arguments_.size()); }
    // Whether running the call changes no script variable, its arguments
    // aside (they answer for themselves): a built-in that only computes.
    virtual bool ChangesNoVariable() const { return false; }

    // ---- direct calls ----
    //
    // Bus handlers and device routines are checked once and then called
    // without argument evaluation: the caller writes each argument straight
    // into the node's own parameter variable and runs the node. Nodes that
    // keep no parameter variables answer 0 and null.

    // Declared parameters (not attached arguments); 0 without any.
    virtual int32_t DirectParamCount() const { return 0; }
    // The variable that receives parameter Index, or null.
    virtual tNoxScriptVariable* DirectParam(int32_t /*index*/) const { return nullptr; }
    // Runs the node with its parameters as they stand (attached arguments
    // are not evaluated) and answers its result item (null for procedures).
    virtual tNoxScriptItem* RunDirect(tNoxScriptState& state) { return Evaluate(state); }

    // ---- arguments, result and assigned value ----

    tNoxScriptItem* GetParamItem(int32_t index) const;
    tNoxScriptItem* ResultItem() const { return resultItem_; }
    bool ResultBorrowed() const { return resultBorrowed_; }
    tNoxScriptItem* AssignedValue() const { return assignedValue_; }
    bool AssignedValueBorrowed() const { return assignedValueBorrowed_; }
    // Replace the item (the previous one freed unless borrowed or the same).
    void SetResultItem(std::unique_ptr<tNoxScriptItem> item);
    void SetBorrowedResultItem(tNoxScriptItem* item);
    void SetAssignedValue(std::unique_ptr<tNoxScriptItem> item);
    void SetBorrowedAssignedValue(tNoxScriptItem* item);
    // Takes back the assigned value a check appended as the last argument,
    // without freeing it: the value belongs to whoever lent it.
    void ReleaseAssignedArgument();

    // Frees the arguments except the assigned value; clears Checked.
    void ClearParams();
    // Move: the arguments (except the assigned value) go to Target and this
    // list is emptied. Otherwise clones are appended to Target, even beyond
    // its maximum.
    void TransferParams(tNoxScriptFunction& target, bool move);
    // 10 when the list is full (unless Force), 12 for a null item.
    void AddParam(std::unique_ptr<tNoxScriptItem> item, bool force);
    // Exchanges the argument lists of two nodes (member calls lend theirs to
    // the member for the call). Clears Checked on both.
    void SwapParams(tNoxScriptFunction& other);

    // AliasIndex when set; -2 without names; else the first alias equal to
    // Text (case as the rules say); -1 when none.
    int32_t MatchNameIndex(const tNoxScriptState& state) const;
    bool CanRead(int32_t index) const { return GetAccessFlags(index).CanRead; }
    bool CanCall(int32_t index) const { return GetAccessFlags(index).CanCall; }
    bool CanWrite(int32_t index) const { return GetAccessFlags(index).CanWrite; }

    // ---- compile-time argument checks (each answers the value kind) ----

    uint8_t CheckParamFull(tNoxScriptState& state, int32_t index, tNoxScriptItem*& resultItem,
                           bool mustBeArray, bool& isVariable, bool arrayAllowed, bool allowConstant,
                           tNoxScriptKindSet kinds);
    uint8_t CheckParamEx(tNoxScriptState& state, int32_t index, tNoxScriptItem*& resultItem, bool mustBeArray,
                         bool& isVariable, bool allowConstant, tNoxScriptKindSet kinds);
    uint8_t CheckParamKinds(tNoxScriptState& state, int32_t index, tNoxScriptKindSet kinds,
                            bool allowConstant);
    uint8_t CheckParam(tNoxScriptState& state, int32_t index, uint8_t kind, bool allowConstant);
    uint8_t CheckParamAnyKind(tNoxScriptState& state, int32_t index, bool allowConstant);

    // ---- run-time argument access ----

    tNoxScriptItem* EvalParam(tNoxScriptState& state, int32_t index);
    // Evaluated argument of the kind (0 and 4: any); 12 for none, 16 for
    // another kind. For kind 5 an item reference answers its target.
    tNoxScriptItem* GetParamValue(tNoxScriptState& state, int32_t index, uint8_t kind);
    tNoxScriptItem* GetParamValueOfKinds(tNoxScriptState& state, int32_t index, tNoxScriptKindSet kinds);
    // False without an assigned value; 16 for a null value or another kind.
    bool GetAssignedValue(tNoxScriptState& state, tNoxScriptItem*& value, uint8_t kind);

    // Run-time error Code at AtItem.
    [[noreturn]] void RaiseError(uint8_t code, const tNoxScriptItem* atItem,
                                 const std::string& userText = {}) const;

protected:
    // CloneForCall's hook for the fields a subclass's call sites share with
    // the registered node (entry points, instances, object expressions).
    virtual void CopyCallData(const tNoxScriptFunction& /*source*/) {}
    // Frees (or, for the assigned value, releases) every argument.
    void FreeArguments();

    std::vector<std::unique_ptr<tNoxScriptItem>> arguments_;

private:
    tNoxScriptItem* resultItem_ = nullptr;
    tNoxScriptItem* assignedValue_ = nullptr;
    bool resultBorrowed_ = false;
    bool assignedValueBorrowed_ = false;
};

// The function node of an item, or null.
inline tNoxScriptFunction* AsFunction(tNoxScriptItem* item) {
    return item != nullptr ? item->FunctionBranch() : nullptr;
}
inline const tNoxScriptFunction* AsFunction(const tNoxScriptItem* item) {
    return item != nullptr ? item->FunctionBranch() : nullptr;
}

// Inside a host method: raises run-time error Code at the call node that
// Host's call slot records, so that it points at the script's call.
[[noreturn]] void RaiseCallError(const tNoxScriptFunction& host, uint8_t code);

// ---- a node answering fixed names --------------------------------------------------
//
// The pattern of the built-ins and the machine sets: a table of aliases,
// each with its range and access, a Check that (after the base) builds the
// result item for the alias, and an Evaluate that switches on AliasIndex.

struct tNoxScriptFunctionAlias {
    const char* Name;
    int32_t MinParams;
    int32_t MaxParams;
    tNoxScriptAccessFlags Access;
};

class tNoxScriptFunctionSet : public tNoxScriptFunction {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptFunctionSet)

    int32_t NameCount() const override;
    std::string GetName(int32_t index) const override;
    void GetParamRange(int32_t index, int32_t& min, int32_t& max) const override;
    tNoxScriptAccessFlags GetAccessFlags(int32_t index) const override;

protected:
    // The alias table; static storage, the same for every clone.
    virtual const std::vector<tNoxScriptFunctionAlias>& Aliases() const = 0;
    const tNoxScriptFunctionAlias* Alias(int32_t index) const;
};

// ---- function tables of a state ---------------------------------------------------------

// Every alias name of Node (not empty, no outer blanks): a writable one as a
// setter, a readable or callable one as a function. The owning forms hand
// the node to the state (kept even when no name was added) and answer it.
// False (null) when an alias was refused.
bool AddFunctions(tNoxScriptState& state, tNoxScriptFunction& node);
tNoxScriptFunction* AddFunctions(tNoxScriptState& state, std::unique_ptr<tNoxScriptFunction> node);
// Only the writable aliases, as setters.
bool AddSetters(tNoxScriptState& state, tNoxScriptFunction& node);
tNoxScriptFunction* AddSetters(tNoxScriptState& state, std::unique_ptr<tNoxScriptFunction> node);
// Removes the first entry of every alias name of Node; with FreeIt a node
// the state owns is freed.
void RemoveFunctions(tNoxScriptState& state, const tNoxScriptFunction& node, bool freeIt);
void RemoveSetters(tNoxScriptState& state, const tNoxScriptFunction& node, bool freeIt);
// The registered node named by At's text cloned for this call site (placed
// at At), or null.
std::unique_ptr<tNoxScriptFunction> NewFunctionNode(const tNoxScriptState& state, tNoxScriptLocator at,
                                                    uint8_t visibilities);
std::unique_ptr<tNoxScriptFunction> NewSetterNode(const tNoxScriptState& state, tNoxScriptLocator at,
                                                  uint8_t visibilities);

} // namespace velmoran
