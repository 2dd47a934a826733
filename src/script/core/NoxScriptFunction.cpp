/*
 * Gives call nodes their arguments, checks and value access, and enters them in a state's function
 * and setter tables. A registered node serves as a template: NewFunctionNode or NewSetterNode
 * finds it by name and clones it, the clone receives arguments through AddParam, and Check matches
 * its name and tests the arguments before the run-time getters evaluate them. The result item and
 * the assigned value are raw pointers, each with a flag that says whether the node owns it. The
 * assigned value may also stand in the argument list, so code that drops arguments has to spare
 * it.
 */
#include "script/core/NoxScriptFunction.h"

#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptRules.h"
#include "script/core/NoxScriptState.h"
#include "script/core/NoxScriptVariable.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace velmoran {

namespace {

std::string UpperCase(std::string_view text) {
    std::string upper(text);
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

} // namespace

// The slot starts out pointing at the node itself, so RaiseCallError locates an error at this node
// until the slot is changed or another one is lent.
tNoxScriptFunction::tNoxScriptFunction() : CallSlot(this), CallSlotRef(&CallSlot) {}

// Arguments go first: FreeArguments must still be able to compare them with assignedValue_, and it
// takes that item out of the list so that it is not deleted twice.
tNoxScriptFunction::~tNoxScriptFunction() {
    FreeArguments();
    if (!resultBorrowed_) delete resultItem_;
    if (!assignedValueBorrowed_) delete assignedValue_;
}

// Frees the arguments except the one that is also the assigned value. That one is only released
// from its unique_ptr; assignedValueBorrowed_ alone then decides whether this node deletes it.
void tNoxScriptFunction::FreeArguments() {
    for (auto& argument : arguments_)
        if (argument.get() == assignedValue_) (void)argument.release();
    arguments_.clear();
}

void tNoxScriptFunction::Clear() {
    FreeArguments();
    // Setting a borrowed null deletes an owned item and leaves nothing to delete later.
    SetBorrowedResultItem(nullptr);
    SetBorrowedAssignedValue(nullptr);
    tNoxScriptExpressionItem::Clear();
}

// Matches the called name, then the argument count, then checks each argument. It leaves
// resultItem null and answers false whether or not it did the work; failures are raised. A node
// already checked is skipped unless force is set, and force is passed down to the arguments.
bool tNoxScriptFunction::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    resultItem = nullptr;
    if (Checked && !force) return false;
    // Cleared before the tests, so a node whose check raises an error stays unchecked and is
    // tested again next time.
    Checked = false;
    KeepsResultRepresentation = false;
    // MatchNameIndex answers a non-negative AliasIndex unchanged, so a stale match, such as one
    // copied by CloneForCall, must be cleared before matching again.
    AliasIndex = -1;
    ModuleName = NoxScriptStateModuleName(state);
    AliasIndex = MatchNameIndex(state);
    if (Text.empty() && AliasIndex != -2) AliasIndex = -1;
    // A node with names must be called by one of them; one without names
    // (-2) is called by whatever name it was registered under.
    if (AliasIndex == -1) RaiseSyntaxError(secIncorrectCall, this);
    int32_t min = 0;
    int32_t max = 0;
    // Index -1 asks for the range of the alias just matched, so this has to come after
    // MatchNameIndex.
    GetParamRange(-1, min, max);
    const int32_t count = ParamCount();
    if (count > max) RaiseSyntaxError(secTooManyParameters, this);
    if (count < min) RaiseSyntaxError(secNotEnoughParameters, this);
    for (auto& argument : arguments_) {
        tNoxScriptItem* argumentResult = nullptr;
        argument->Check(state, argumentResult, force);
        // An argument may answer no result item, but one it does answer must be an expression
        // item.
        if (argumentResult != nullptr && dynamic_cast<tNoxScriptExpressionItem*>(argumentResult) == nullptr)
            RaiseSyntaxError(secIncorrectParameter, argumentResult);
    }
    Checked = true;
    return false;
}

// Makes a deep copy that owns its result and assigned value even where the source only borrowed
// them. A source that is not a function node, or is this node, leaves everything unchanged.
void tNoxScriptFunction::CopyFrom(const tNoxScriptItem& source) {
    const auto* function = dynamic_cast<const tNoxScriptFunction*>(&source);
    if (function == nullptr || function == this) return;
    FreeArguments();
    for (const auto& argument : function->arguments_) arguments_.push_back(argument->Clone());
    AliasIndex = function->AliasIndex;
    Visibility = function->Visibility;
    Checked = function->Checked;
    // A slot lent by a host object stays lent; an own slot stays own.
    CallSlotRef = function->CallSlotRef == &function->CallSlot ? &CallSlot : function->CallSlotRef;
    SetResultItem(function->resultItem_ != nullptr ? function->resultItem_->Clone() : nullptr);
    SetAssignedValue(function->assignedValue_ != nullptr ? function->assignedValue_->Clone() : nullptr);
}

// Makes the node for one call from a registered template. Unlike CopyFrom it keeps borrowed items
// borrowed, so the clone shares them and their owner must outlive it; owned items are cloned. The
// arguments are not copied here, and CopyCallData runs last, when the other fields are already
// set.
std::unique_ptr<tNoxScriptFunction> tNoxScriptFunction::CloneForCall(bool /*flag*/,
                                                                     tNoxScriptLocator at) const {
    std::unique_ptr<tNoxScriptItem> made = NewInstanceAt(at);
    auto node = std::unique_ptr<tNoxScriptFunction>(static_cast<tNoxScriptFunction*>(made.release()));
    node->ModuleName = ModuleName;
    node->ValueKind = ValueKind;
    node->AliasIndex = AliasIndex;
    node->Visibility = Visibility;
    // A node's own slot stays its own; a slot lent by an object is shared.
    node->CallSlotRef = CallSlotRef == &CallSlot ? &node->CallSlot : CallSlotRef;
    // The new call has yet to get its own arguments, so a check done on the template says nothing
    // about it.
    node->Checked = false;
    if (resultBorrowed_)
        node->SetBorrowedResultItem(resultItem_);
    else
        node->SetResultItem(resultItem_ != nullptr ? resultItem_->Clone() : nullptr);
    if (assignedValueBorrowed_)
        node->SetBorrowedAssignedValue(assignedValue_);
    else
        node->SetAssignedValue(assignedValue_ != nullptr ? assignedValue_->Clone() : nullptr);
    node->CopyCallData(*this);
    return node;
}

// MatchNameIndex asks for names only when NameCount is positive, so a class that reports names
// must override this too.
std::string tNoxScriptFunction::GetName(int32_t /*index*/) const {
    throw std::invalid_argument("function node without names");
}

void tNoxScriptFunction::GetParamRange(int32_t /*index*/, int32_t& min, int32_t& max) const {
    min = 0;
    max = 255;
}

tNoxScriptAccessFlags tNoxScriptFunction::GetAccessFlags(int32_t /*index*/) const { return {}; }

tNoxScriptItem* tNoxScriptFunction::GetParamItem(int32_t index) const {
    return index >= 0 && index < static_cast<int32_t>(arguments_.size()) ? arguments_[index].get() : nullptr;
}

// Takes ownership of the item. The old one is deleted only if it was owned and is a different
// object, so handing in the item already held merely turns it into an owned one.
void tNoxScriptFunction::SetResultItem(std::unique_ptr<tNoxScriptItem> item) {
    if (item.get() != resultItem_ && !resultBorrowed_) delete resultItem_;
    resultItem_ = item.release();
    resultBorrowed_ = false;
}

// Passing the item already owned keeps it alive and gives up ownership: from then on the caller
// must see to its deletion.
void tNoxScriptFunction::SetBorrowedResultItem(tNoxScriptItem* item) {
    if (item != resultItem_ && !resultBorrowed_) delete resultItem_;
    resultItem_ = item;
    resultBorrowed_ = true;
}

void tNoxScriptFunction::SetAssignedValue(std::unique_ptr<tNoxScriptItem> item) {
    if (item.get() != assignedValue_ && !assignedValueBorrowed_) delete assignedValue_;
    assignedValue_ = item.release();
    assignedValueBorrowed_ = false;
}

// Removes the assigned value from the end of the argument list without deleting it, so that
// ParamCount no longer includes it. It does nothing unless the last argument is that very object;
// assignedValue_ and its ownership flag stay as they are.
void tNoxScriptFunction::ReleaseAssignedArgument() {
    if (assignedValue_ == nullptr || arguments_.empty() || arguments_.back().get() != assignedValue_) return;
    (void)arguments_.back().release();
    arguments_.pop_back();
}

void tNoxScriptFunction::SetBorrowedAssignedValue(tNoxScriptItem* item) {
    if (item != assignedValue_ && !assignedValueBorrowed_) delete assignedValue_;
    assignedValue_ = item;
    assignedValueBorrowed_ = true;
}

void tNoxScriptFunction::ClearParams() {
    FreeArguments();
    Checked = false;
}

// Appends the arguments to those the target already has. Moving leaves the assigned value behind
// with this node, while copying clones every argument, including that one. The target must be
// checked again either way, this node only after a move.
void tNoxScriptFunction::TransferParams(tNoxScriptFunction& target, bool move) {
    if (&target == this) return;
    if (move) {
        for (auto& argument : arguments_) {
            // assignedValue_ still points at this item, so moving it would give it a second owner.
            if (argument.get() == assignedValue_) {
                (void)argument.release();
                continue;
            }
            target.arguments_.push_back(std::move(argument));
        }
        arguments_.clear();
        Checked = false;
    } else {
        for (const auto& argument : arguments_) target.arguments_.push_back(argument->Clone());
    }
    target.Checked = false;
}

// Takes ownership and makes this node the parent. With a maximum of 2, a third argument is refused
// while ParamCount is 2; force skips that limit but not the null test. Which maximum applies
// depends on the alias known so far, and Check tests the count again.
void tNoxScriptFunction::AddParam(std::unique_ptr<tNoxScriptItem> item, bool force) {
    int32_t min = 0;
    int32_t max = 0;
    GetParamRange(-1, min, max);
    if (!force && ParamCount() >= max) RaiseSyntaxError(secTooManyParameters, item.get(), this);
    if (item == nullptr) RaiseSyntaxError(secIncorrectParameter, this);
    Checked = false;
    item->SetParent(this);
    arguments_.push_back(std::move(item));
}

void tNoxScriptFunction::SwapParams(tNoxScriptFunction& other) {
    arguments_.swap(other.arguments_);
    Checked = false;
    other.Checked = false;
}

// Answers the index of the first name equal to Text, -1 when none matches and -2 when the node has
// no names. Check relies on the difference, since only -1 is an error there. Without rules, letter
// case is ignored.
int32_t tNoxScriptFunction::MatchNameIndex(const tNoxScriptState& state) const {
    if (AliasIndex >= 0) return AliasIndex;
    const int32_t count = NameCount();
    if (count <= 0) return -2;
    const bool caseSensitive = state.Rules != nullptr && state.Rules->IsCaseSensitive();
    const std::string wanted = caseSensitive ? Text : UpperCase(Text);
    for (int32_t index = 0; index < count; ++index) {
        const std::string name = GetName(index);
        if ((caseSensitive ? name : UpperCase(name)) == wanted) return index;
    }
    return -1;
}

// ---- compile-time argument checks ----

uint8_t tNoxScriptFunction::CheckParamFull(tNoxScriptState& state, int32_t index, tNoxScriptItem*& resultItem,
                                           bool mustBeArray, bool& isVariable, bool arrayAllowed,
                                           bool allowConstant, tNoxScriptKindSet kinds) {
    // A negative index checks every argument, and isVariable then stays true only if each one is a
    // variable, which also holds for an empty list. That form answers vkNone and no result item,
    // as there is no single kind to report.
    isVariable = true;
    resultItem = nullptr;
    if (index < 0) {
        for (int32_t each = 0; each < ParamCount(); ++each) {
            bool eachIsVariable = false;
            tNoxScriptItem* eachResult = nullptr;
            CheckParamFull(state, each, eachResult, mustBeArray, eachIsVariable, arrayAllowed, allowConstant,
                           kinds);
            if (!eachIsVariable) isVariable = false;
        }
        return vkNone;
    }
    tNoxScriptItem* argument = GetParamItem(index);
    if (argument == nullptr) {
        isVariable = false;
        return vkNone;
    }
    // Not forced, so an argument already checked may keep its earlier check.
    argument->Check(state, resultItem, false);
    // Without a result item there is no kind to judge, so the array, constant and kind tests below
    // are all passed over; the kind can still be tested at run time by GetParamValue.
    if (resultItem == nullptr) {
        isVariable = false;
        return vkNone;
    }
    const auto* variable = dynamic_cast<const tNoxScriptVariable*>(resultItem);
    isVariable = variable != nullptr;
    if (variable != nullptr) {
        // A constant is reported as no variable even where it is allowed, so callers that need
        // something to write to can rely on isVariable.
        if (variable->IsConstant()) {
            isVariable = false;
            if (!allowConstant) RaiseSyntaxError(secIllegalConstantUsage, argument);
        }
        // An array is refused unless arrayAllowed, a plain variable only when mustBeArray. Results
        // that are not variables skip this test, so mustBeArray alone does not refuse them;
        // isVariable tells the caller.
        if (variable->IsArray() ? !arrayAllowed : mustBeArray)
            RaiseSyntaxError(secIncorrectParameterType, argument);
    }
    // Kind k is bit k of the set: a set of 6 admits kinds 1 and 2, while kind 3 gives 6 & 8 = 0
    // and is refused. Kinds from 8 up are refused by any restricting set, except that a variant
    // passes, as its actual kind is known only at run time.
    if (!NoxScriptKindSetAcceptsAny(kinds) && resultItem->ValueKind != vkVariant &&
        (resultItem->ValueKind >= 8 || (kinds & (1u << resultItem->ValueKind)) == 0))
        RaiseSyntaxError(secIncorrectParameterType, argument);
    return resultItem->ValueKind;
}

uint8_t tNoxScriptFunction::CheckParamEx(tNoxScriptState& state, int32_t index, tNoxScriptItem*& resultItem,
                                         bool mustBeArray, bool& isVariable, bool allowConstant,
                                         tNoxScriptKindSet kinds) {
    return CheckParamFull(state, index, resultItem, mustBeArray, isVariable, true, allowConstant, kinds);
}

// Refuses array variables, where CheckParamEx lets them through, and drops the result item and the
// variable flag.
uint8_t tNoxScriptFunction::CheckParamKinds(tNoxScriptState& state, int32_t index, tNoxScriptKindSet kinds,
                                            bool allowConstant) {
    tNoxScriptItem* resultItem = nullptr;
    bool isVariable = false;
    return CheckParamFull(state, index, resultItem, false, isVariable, false, allowConstant, kinds);
}

uint8_t tNoxScriptFunction::CheckParam(tNoxScriptState& state, int32_t index, uint8_t kind,
                                       bool allowConstant) {
    // Kind 3, for example, becomes the set 1 << 3 = 8.
    return CheckParamKinds(state, index, static_cast<tNoxScriptKindSet>(1u << kind), allowConstant);
}

uint8_t tNoxScriptFunction::CheckParamAnyKind(tNoxScriptState& state, int32_t index, bool allowConstant) {
    return CheckParamKinds(state, index, 0, allowConstant);
}

// ---- run-time argument access ----

tNoxScriptItem* tNoxScriptFunction::EvalParam(tNoxScriptState& state, int32_t index) {
    tNoxScriptItem* argument = GetParamItem(index);
    return argument != nullptr ? argument->Eval(state) : nullptr;
}

// Evaluates the argument anew at every call, so a caller that needs the value twice should keep
// the pointer rather than repeat side effects. The kind must match exactly, with no conversion;
// vkNone and vkVariant accept whatever comes.
tNoxScriptItem* tNoxScriptFunction::GetParamValue(tNoxScriptState& state, int32_t index, uint8_t kind) {
    tNoxScriptItem* value = EvalParam(state, index);
    if (value == nullptr) RaiseError(secIncorrectParameter, this);
    if (kind == vkObject) {
        // Unwrapped before the kind test, so that the test and the caller see the object itself
        // and not the reference to it.
        if (const auto* reference = dynamic_cast<const tNoxScriptItemRef*>(value)) {
            value = reference->Target();
            if (value == nullptr) RaiseError(secIncorrectParameter, this);
        }
    }
    if (kind != vkNone && kind != vkVariant && value->ValueKind != kind)
        RaiseError(secIncompatibleTypes, this);
    return value;
}

// Tests the value's own kind without unwrapping references. A value that is still a variant gets
// no exemption here, unlike in CheckParamFull.
tNoxScriptItem* tNoxScriptFunction::GetParamValueOfKinds(tNoxScriptState& state, int32_t index,
                                                         tNoxScriptKindSet kinds) {
    tNoxScriptItem* value = EvalParam(state, index);
    if (value == nullptr) RaiseError(secIncorrectParameter, this);
    if (!NoxScriptKindSetAcceptsAny(kinds) &&
        (value->ValueKind >= 8 || (kinds & (1u << value->ValueKind)) == 0))
        RaiseError(secIncompatibleTypes, this);
    return value;
}

// Answers false when nothing is being assigned, which lets a node tell a read from a write. When
// there is an assigned value it must evaluate to an item, even with vkNone, and any other kind,
// vkVariant included, has to match exactly.
bool tNoxScriptFunction::GetAssignedValue(tNoxScriptState& state, tNoxScriptItem*& value, uint8_t kind) {
    value = nullptr;
    if (assignedValue_ == nullptr) return false;
    value = assignedValue_->Eval(state);
    if (value == nullptr || (kind != vkNone && value->ValueKind != kind))
        RaiseError(secIncompatibleTypes, this);
    return true;
}

void tNoxScriptFunction::RaiseError(uint8_t code, const tNoxScriptItem* atItem,
                                    const std::string& userText) const {
    RaiseRuntimeError(code, atItem, userText, atItem);
}

// Prefers the node in the host's call slot as the error's location, and falls back to the host
// when no slot or no node is set.
void RaiseCallError(const tNoxScriptFunction& host, uint8_t code) {
    const tNoxScriptFunction* callNode = host.CallSlotRef != nullptr ? *host.CallSlotRef : nullptr;
    RaiseRuntimeError(code, callNode != nullptr ? callNode : &host);
}

// ---- function sets ----

int32_t tNoxScriptFunctionSet::NameCount() const { return static_cast<int32_t>(Aliases().size()); }

// Index -1 means the alias matched last, held in AliasIndex. Anything still outside the table,
// such as the -1 or -2 of an unmatched node, answers null, and callers fall back to their
// defaults.
const tNoxScriptFunctionAlias* tNoxScriptFunctionSet::Alias(int32_t index) const {
    if (index == -1) index = AliasIndex;
    const auto& aliases = Aliases();
    return index >= 0 && index < static_cast<int32_t>(aliases.size()) ? &aliases[index] : nullptr;
}

std::string tNoxScriptFunctionSet::GetName(int32_t index) const {
    // Negative indexes become -2 so that Alias does not put the matched alias in place of -1; the
    // name is then empty.
    const tNoxScriptFunctionAlias* alias = Alias(index < 0 ? -2 : index);
    return alias != nullptr ? alias->Name : std::string();
}

void tNoxScriptFunctionSet::GetParamRange(int32_t index, int32_t& min, int32_t& max) const {
    const tNoxScriptFunctionAlias* alias = Alias(index);
    // Until an alias is matched the base range of 0 to 255 applies, so AddParam can accept more
    // arguments than Check will later allow.
    if (alias == nullptr) return tNoxScriptFunction::GetParamRange(index, min, max);
    min = alias->MinParams;
    max = alias->MaxParams;
}

tNoxScriptAccessFlags tNoxScriptFunctionSet::GetAccessFlags(int32_t index) const {
    const tNoxScriptFunctionAlias* alias = Alias(index);
    return alias != nullptr ? alias->Access : tNoxScriptFunction::GetAccessFlags(index);
}

// ---- function tables of a state ----

namespace {

// Alias names a table accepts: not empty, no blanks around.
bool UsableName(const std::string& name) {
    return !name.empty() && name.front() != ' ' && name.back() != ' ';
}

} // namespace

// Enters the node under each usable name that can be written. A refused name does not stop the
// loop: the remaining ones are still tried, and false reports that at least one failed.
bool AddSetters(tNoxScriptState& state, tNoxScriptFunction& node) {
    bool added = true;
    for (int32_t index = 0; index < node.NameCount(); ++index) {
        const std::string name = node.GetName(index);
        if (!UsableName(name) || !node.CanWrite(index)) continue;
        if (!state.AddSetter(name, node, node.Visibility)) added = false;
    }
    return added;
}

bool AddFunctions(tNoxScriptState& state, tNoxScriptFunction& node) {
    bool added = true;
    bool settersAdded = false;
    for (int32_t index = 0; index < node.NameCount(); ++index) {
        const std::string name = node.GetName(index);
        if (!UsableName(name)) continue;
        const tNoxScriptAccessFlags access = node.GetAccessFlags(index);
        // AddSetters walks all the names by itself, so it runs once, at the first writable name; a
        // second run would try to enter the same setters again.
        if (access.CanWrite && !settersAdded) {
            settersAdded = true;
            if (!AddSetters(state, node)) added = false;
        }
        if ((access.CanRead || access.CanCall) &&
            !state.AddFunction(name, node, node.Visibility, access.CanRead))
            added = false;
    }
    return added;
}

// The state adopts the node before its names are entered, so it has an owner throughout. If any
// name is refused the node is freed through the state and null is answered, and the caller must
// not use any pointer it kept to it.
tNoxScriptFunction* AddFunctions(tNoxScriptState& state, std::unique_ptr<tNoxScriptFunction> node) {
    if (node == nullptr) return nullptr;
    tNoxScriptFunction* kept = node.get();
    state.AdoptFunction(std::move(node));
    if (!AddFunctions(state, *kept)) {
        state.FreeFunction(*kept);
        return nullptr;
    }
    return kept;
}

tNoxScriptFunction* AddSetters(tNoxScriptState& state, std::unique_ptr<tNoxScriptFunction> node) {
    if (node == nullptr) return nullptr;
    tNoxScriptFunction* kept = node.get();
    state.AdoptFunction(std::move(node));
    if (!AddSetters(state, *kept)) {
        state.FreeFunction(*kept);
        return nullptr;
    }
    return kept;
}

// The names are read from the node, so freeing it comes last. For a node to be taken out of both
// tables, set freeIt only on the second of the two calls, since the other one still needs the
// node.
void RemoveFunctions(tNoxScriptState& state, const tNoxScriptFunction& node, bool freeIt) {
    for (int32_t index = 0; index < node.NameCount(); ++index) {
        const std::string name = node.GetName(index);
        if (UsableName(name)) state.RemoveFunction(name);
    }
    if (freeIt) state.FreeFunction(node);
}

void RemoveSetters(tNoxScriptState& state, const tNoxScriptFunction& node, bool freeIt) {
    for (int32_t index = 0; index < node.NameCount(); ++index) {
        const std::string name = node.GetName(index);
        if (UsableName(name)) state.RemoveSetter(name);
    }
    if (freeIt) state.FreeFunction(node);
}

// Looks up the text at the given place and clones the node found, so arguments added for one call
// never reach the registered node. Null when no function node of that name is found for these
// visibilities.
std::unique_ptr<tNoxScriptFunction> NewFunctionNode(const tNoxScriptState& state, tNoxScriptLocator at,
                                                    uint8_t visibilities) {
    const auto* node = AsFunction(state.FindFunction(at.GetText(), visibilities));
    return node != nullptr ? node->CloneForCall(false, at) : nullptr;
}

// Works as NewFunctionNode does but searches the setters, so one name can lead to different nodes
// for reading and for writing.
std::unique_ptr<tNoxScriptFunction> NewSetterNode(const tNoxScriptState& state, tNoxScriptLocator at,
                                                  uint8_t visibilities) {
    const auto* node = AsFunction(state.FindSetter(at.GetText(), visibilities));
    return node != nullptr ? node->CloneForCall(false, at) : nullptr;
}

} // namespace velmoran
