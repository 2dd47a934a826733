/*
 * Keeps the scope in which a script's names live: its links to other scopes, its outputs, its
 * compiler arena and, in the standard state, its tables of variables, functions and setters and
 * its pools of literals. Declarations come in through the Add and Define methods, which trim the
 * name and file a plain pointer under it; ownership sits apart in lists, so one item may have
 * several names or none. Lookups trim the name again, refuse it when empty or too long, and then
 * test the visibility of the entry they find. NewVariableNode and the literal makers turn a token
 * into a node for the expression tree, mostly as a reference to a shared variable or constant.
 * Teardown runs from the pointers to what they point at, so the order inside both Clear methods
 * matters.
 */
#include "script/core/NoxScriptState.h"

#include "base/NoxNameNoCase.h"
#include "script/core/NoxCompile.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptFiles.h"
#include "script/core/NoxScriptParser.h"
#include "script/values/NoxScriptObject.h"
#include "script/values/NoxScriptTypes.h"
#include "script/values/NoxScriptVariant.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

namespace velmoran {

const tNoxScriptModuleName& NoxScriptStateModuleName(const tNoxScriptState& state) {
    return state.ModuleName;
}

// Strips every byte up to and including the space from both ends and answers a view into the
// caller's text, which must therefore outlive the result. For a tab, a space, "abc" and a space,
// first stops at 2 and last at 5, giving "abc"; a blank name gives an empty view. The casts to
// unsigned char keep bytes from 0x80 upwards from counting as negative and being stripped.
std::string_view NoxScriptTrimName(std::string_view name) {
    size_t first = 0;
    size_t last = name.size();
    while (first < last && static_cast<unsigned char>(name[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(name[last - 1]) <= ' ') --last;
    return name.substr(first, last - first);
}

namespace {

// Source of the states' Id values. It is incremented before use, so the first state gets 1, and it
// is atomic so that states made on different threads get different ids.
std::atomic<uint64_t> stateCounter{0};

// A trimmed name that a lookup may find: 1 to 4,096 characters.
bool Findable(std::string_view name) { return !name.empty() && name.size() <= kNoxScriptMaxNameLength; }

// Setters share the function table, and the dots keep the two apart: the setter of "Size" is filed
// as ".Size.", so a function "Size" can stand beside it. Adding, finding and removing a setter
// must all build the key here.
std::string SetterKey(std::string_view name) {
    std::string key;
    key.reserve(name.size() + 2);
    key += '.';
    key += name;
    key += '.';
    return key;
}

} // namespace

// ---- helpers of the state ------------------------------------------------------

tNoxScriptItem* tNoxScriptMainThreadHook::DirectCall(void* /*object*/, tNoxScriptItem& item,
                                                     tNoxScriptState& state) {
    // The hook a new state starts with: it evaluates the item at once on the calling thread and
    // needs no object.
    return item.Eval(state);
}

// State is read from the parameter before owned_ takes the pointer over. Members are initialised
// in the order of their declaration, so State has to stay declared ahead of owned_; the other way
// round it would be null.
tNoxScriptSubState::tNoxScriptSubState(std::string name, std::unique_ptr<tNoxScriptState> state,
                                       uint8_t access, uint8_t linkKind)
    : Name(std::move(name)), State(state.get()), Access(access), LinkKind(linkKind),
      owned_(std::move(state)) {}

tNoxScriptSubState::~tNoxScriptSubState() = default;

// A link without a state is closed to every lookup; otherwise the link's access byte and kind
// decide what remains visible behind it.
std::optional<tNoxScriptScopeView> tNoxScriptSubState::Enter(tNoxScriptScopeView view) const {
    if (State == nullptr) return std::nullopt;
    return NoxScriptCrossLink(Access, LinkKind, view);
}

// ---- tNoxScriptState ---------------------------------------------------------------

tNoxScriptState::tNoxScriptState()
    : MainThreadHook{&tNoxScriptMainThreadHook::DirectCall, nullptr}, Id(++stateCounter) {}

tNoxScriptState::~tNoxScriptState() = default;

// Outputs are let go without a flush, and a filler that has not run yet is discarded. Environment,
// Directory, MainThreadHook and RunCounter keep their values.
void tNoxScriptState::Clear() {
    SearchPaths.clear();
    SetOutputs(nullptr, nullptr, false);
    while (!subStates_.empty()) subStates_.pop_back();
    ModuleName.clear();
    SetPendingMembers(nullptr);
    ResetCompiler();
}

// The function is stored before the flag is raised with release order, so a thread that reads the
// flag with acquire order and finds it set also sees the function. Passing null withdraws a
// pending filler and lowers the flag.
void tNoxScriptState::SetPendingMembers(std::function<void(tNoxScriptState&)> fill) {
    pendingMembers_ = std::move(fill);
    membersPending_.store(pendingMembers_ != nullptr, std::memory_order_release);
}

void tNoxScriptState::FillPendingMembersNow() {
    // One filler at a time, process-wide: filling is rare, and a filler
    // that reaches another pending scope may fill it too.
    static std::recursive_mutex filling;
    const std::lock_guard guard(filling);
    // Tested again under the lock: a thread that waited here while another one did the filling
    // finds the flag lowered and leaves. The mutex already orders the two threads, so a relaxed
    // read is enough.
    if (!membersPending_.load(std::memory_order_relaxed)) return;
    std::function<void(tNoxScriptState&)> fill = std::move(pendingMembers_);
    pendingMembers_ = nullptr;
    // Lowers the flag only when the filler has ended, so until then a thread that calls this
    // method waits at the mutex instead of going on with half the members. It does so on an
    // exception too: a filler that throws is not run a second time. The release order publishes
    // the new members together with the flag.
    struct tDone {
        std::atomic<bool>& pending;
        ~tDone() { pending.store(false, std::memory_order_release); }
    } done{membersPending_};
    fill(*this);
}

void tNoxScriptState::ResetCompiler() {
    // Only an arena this state owns is reset. A borrowed one, such as a child gets from CopyFrom,
    // may still hold code of the state that lent it.
    if (ownedArena_ != nullptr) ownedArena_->Reset();
}

std::unique_ptr<tNoxScriptState> tNoxScriptState::CreateChild(bool full) {
    std::unique_ptr<tNoxScriptState> child = NewInstance();
    child->CopyFrom(*this, full);
    return child;
}

// Takes over the surroundings of the source, not its content: links, pending members and Id are
// left alone. The arena is passed on as a plain pointer, so the source's arena has to live as long
// as this state uses it.
void tNoxScriptState::CopyFrom(const tNoxScriptState& source, bool /*full*/) {
    if (&source == this) return;
    Environment = source.Environment;
    Directory = source.Directory;
    SetOutputs(source.output_, source.secondOutput_, false);
    MainThreadHook = source.MainThreadHook;
    SearchPaths = source.SearchPaths;
    ModuleName = source.ModuleName;
    SetCompiler(source.codeArena_);
    RunCounter = source.RunCounter;
}

// The answer of a state that knows no dialects. Both results are set to null as well, so a
// caller's old values cannot be mistaken for an answer.
bool tNoxScriptState::GetLanguageClasses(std::string_view /*fileName*/, tNoxScriptScriptClass& scriptClass,
                                         tNoxScriptStateClass& stateClass) const {
    scriptClass = nullptr;
    stateClass = nullptr;
    return false;
}

void tNoxScriptState::SetCompiler(tNoxCompiler* arena) {
    // Without this test, a state handed the arena it already owns would free it in the next line
    // and keep a dangling pointer.
    if (arena == codeArena_) return;
    ownedArena_.reset();
    codeArena_ = arena;
}

void tNoxScriptState::SetCompiler(std::unique_ptr<tNoxCompiler> arena) {
    // The plain pointer is read before the move, which empties the parameter.
    codeArena_ = arena.get();
    ownedArena_ = std::move(arena);
}

// Replaces both outputs as one step, taking ownership where the argument brings it. With flush
// set, an output is flushed before it leaves its slot; one that stays in its slot is not touched.
void tNoxScriptState::SetOutputs(tNoxScriptOutputArg output, tNoxScriptOutputArg secondOutput, bool flush) {
    // Holds the replaced outputs until both slots have their new values, because an output leaving
    // one slot may be arriving in the other. What is still in here at the end is freed on return.
    std::unique_ptr<tNoxScriptOutput> dropped[2];
    const auto replace = [flush](tNoxScriptOutput*& slot, std::unique_ptr<tNoxScriptOutput>& owned,
                                 tNoxScriptOutputArg& arg, std::unique_ptr<tNoxScriptOutput>& drop) {
        // The same output again: the slot stays as it is, and ownership is taken only if the state
        // did not have it so far.
        if (arg.Output == slot) {
            if (arg.Owned != nullptr && owned == nullptr) owned = std::move(arg.Owned);
            return;
        }
        if (flush && slot != nullptr) slot->Flush();
        drop = std::move(owned);
        slot = arg.Output;
        owned = std::move(arg.Owned);
    };
    replace(output_, ownedOutput_, output, dropped[0]);
    replace(secondOutput_, ownedSecondOutput_, secondOutput, dropped[1]);
    // An owned output that stays on as the other output is kept by that one.
    for (std::unique_ptr<tNoxScriptOutput>& drop : dropped) {
        if (drop == nullptr) continue;
        // Example: the state owns A as first and B as second output and is given plain pointers to
        // B and A. Both owners land in dropped; A then matches the second slot and B the first, so
        // the two swap places and neither is freed.
        if (drop.get() == output_ && ownedOutput_ == nullptr)
            ownedOutput_ = std::move(drop);
        else if (drop.get() == secondOutput_ && ownedSecondOutput_ == nullptr)
            ownedSecondOutput_ = std::move(drop);
    }
}

// Links to a state that someone else owns and that must outlive the link. Each link is a heap
// object of its own, so the returned reference stays good when later links make the list grow.
// Names are not checked for duplicates.
tNoxScriptSubState& tNoxScriptState::AddSubState(std::string_view name, tNoxScriptState* state,
                                                 uint8_t access, uint8_t linkKind) {
    return *subStates_.emplace_back(
        std::make_unique<tNoxScriptSubState>(std::string(NoxScriptTrimName(name)), state, access, linkKind));
}

// The same, but the link owns the state, which is freed along with it.
tNoxScriptSubState& tNoxScriptState::AddSubState(std::string_view name,
                                                 std::unique_ptr<tNoxScriptState> state, uint8_t access,
                                                 uint8_t linkKind) {
    return *subStates_.emplace_back(std::make_unique<tNoxScriptSubState>(std::string(NoxScriptTrimName(name)),
                                                                         std::move(state), access, linkKind));
}

// Links are tried in the order they were added, and one that the set rules out does not end the
// search: a later link of the same name may still match. An empty set accepts any link. Otherwise
// the bit of the access byte must be set, so access 2 needs the bit of value 4, and an access byte
// of 8 or more never matches.
tNoxScriptSubState* tNoxScriptState::FindSubState(std::string_view name, uint8_t accessSet) const {
    name = NoxScriptTrimName(name);
    if (!Findable(name)) return nullptr;
    const tNoxScriptNameEqual equal{CaseSensitive()};
    for (const auto& link : subStates_) {
        if (!equal(link->Name, name)) continue;
        if (accessSet == 0 || (link->Access < 8 && (accessSet & (1u << link->Access)) != 0))
            return link.get();
    }
    return nullptr;
}

// Counts from the latest link backwards: with three links, index 0 is the one added last and index
// 2 the one added first. An index outside the list gives null.
tNoxScriptSubState* tNoxScriptState::GetSubState(int32_t index) const {
    if (index < 0 || index >= SubStateCount()) return nullptr;
    return subStates_[subStates_.size() - 1 - static_cast<size_t>(index)].get();
}

// Asks with empty visibility sets, so private names count as well. Functions are where strict
// matters: without it any function of that name counts, but a setter alone does not; with it a
// setter counts, and a function only if it is not marked readable.
bool tNoxScriptState::IsDeclared(std::string_view name, bool strict) const {
    if (FindTypeTemplate(name, 0) != nullptr || FindVariable(name, false, 0) != nullptr ||
        FindSubState(name, 0) != nullptr)
        return true;
    if (!strict) return FindFunction(name, 0) != nullptr;
    if (FindSetter(name, 0) != nullptr) return true;
    return FindFunction(name, 0) != nullptr && !IsReadableFunction(name);
}

tNoxScriptVariable* tNoxScriptState::DefineNumberConst(std::string_view name, long double value,
                                                       uint8_t access) {
    auto number = std::make_unique<tNoxScriptMegaNumber>();
    number->SetFloat(value);
    number->SetAccess(access);
    number->SetConstant(true);
    return AddVariable(name, std::move(number));
}

tNoxScriptVariable* tNoxScriptState::DefineStringConst(std::string_view name, std::string_view text,
                                                       uint8_t access) {
    auto string = std::make_unique<tNoxScriptMegaString>(text);
    string->SetAccess(access);
    string->SetConstant(true);
    return AddVariable(name, std::move(string));
}

tNoxScriptVariable* tNoxScriptState::DefineObject(std::string_view name,
                                                  std::unique_ptr<tNoxScriptVariable> object,
                                                  uint8_t access) {
    // The object was passed by value, so one that is refused here is freed on return.
    if (object == nullptr || object->ValueKind != vkObject) return nullptr;
    object->SetAccess(access);
    object->SetConstant(true);
    return AddVariable(name, std::move(object));
}

// Looks in Directory first, then in the search paths from the latest to the earliest, and last in
// the base directory. Folder and name are joined as they are, so each folder has to end in its
// separator: "lib/" and "a.txt" make "lib/a.txt".
bool tNoxScriptState::FindFile(std::string_view name, std::string& fullPath, int64_t& size,
                               tScriptFileSearch search) const {
    fullPath.clear();
    size = 0;
    const std::string baseDir = GetBaseDir();
    // When the state's own directory is the base directory, the search paths are passed over too
    // and only the last line looks for the file.
    if (ScriptPathKey(Directory) != ScriptPathKey(baseDir)) {
        if (!Directory.empty() &&
            FindReadableScriptFile(Directory + std::string(name), fullPath, size, search))
            return true;
        for (auto path = SearchPaths.rbegin(); path != SearchPaths.rend(); ++path)
            if (!path->empty() && FindReadableScriptFile(*path + std::string(name), fullPath, size, search))
                return true;
    }
    return !baseDir.empty() && FindReadableScriptFile(baseDir + std::string(name), fullPath, size, search);
}

// ---- names of the standard state ------------------------------------------------------

size_t tNoxScriptNameHash::operator()(std::string_view name) const {
    // Hash and comparison must be built with the same case setting: two names that compare equal
    // have to hash alike, or a table would miss entries it holds.
    return CaseSensitive ? std::hash<std::string_view>()(name) : tNoxNameNoCaseHash()(name);
}

bool tNoxScriptNameEqual::operator()(std::string_view a, std::string_view b) const {
    return CaseSensitive ? a == b : tNoxNameNoCaseEqual()(a, b);
}

// Within a destructor this call reaches the Clear of this class even if a derived class has its
// own, so a derived state has to release what it added by itself.
tNoxScriptStdState::~tNoxScriptStdState() {
    // Links and outputs go with the base; the tables first, while every
    // variable and node they point at still exists.
    Clear();
}

void tNoxScriptStdState::Clear() {
    // Tables and counts hold plain pointers into the lists below, so they go before the items they
    // point at.
    variableTable_.reset();
    functionTable_.reset();
    referenceCounts_.clear();
    // Code before the data it may name; each list from its latest entry.
    while (!ownedFunctions_.empty()) ownedFunctions_.pop_back();
    while (!ownedVariables_.empty()) ownedVariables_.pop_back();
    // The pooled constants go after the functions, whose trees may contain references that
    // NewStringLiteral and NewBooleanLiteral made to them.
    stringLiterals_.clear();
    booleanLiterals_.reset();
    tNoxScriptState::Clear();
}

// Names and nodes are not copyable, so a full copy is refused before anything has changed;
// otherwise only the base's settings come over.
void tNoxScriptStdState::CopyFrom(const tNoxScriptState& source, bool full) {
    if (full) throw ENoxScriptAbort();
    tNoxScriptState::CopyFrom(source, full);
}

// The table is made at the first addition and takes its case rule from CaseSensitive at that
// moment; after Clear the next addition asks again. Lookups never create it and treat a null table
// as empty.
tNoxScriptStdState::tVariableTable& tNoxScriptStdState::Variables() {
    if (variableTable_ == nullptr) variableTable_ = std::make_unique<tVariableTable>(CaseSensitive());
    return *variableTable_;
}

tNoxScriptStdState::tFunctionTable& tNoxScriptStdState::Functions() {
    if (functionTable_ == nullptr) functionTable_ = std::make_unique<tFunctionTable>(CaseSensitive());
    return *functionTable_;
}

// Files a variable that stays the caller's and must outlive its entry. It gets no reference count,
// which is how the other methods tell it from an owned one: ReferenceCount answers -1, and
// RemoveVariable takes away the name but never frees it.
bool tNoxScriptStdState::AddVariable(std::string_view name, tNoxScriptVariable& variable) {
    Variables().Add(NoxScriptTrimName(name), &variable);
    return true;
}

tNoxScriptVariable* tNoxScriptStdState::AddVariable(std::string_view name,
                                                    std::unique_ptr<tNoxScriptVariable> variable) {
    if (variable == nullptr) return nullptr;
    tNoxScriptVariable* added = variable.get();
    // Reserve first, so that a failure leaves the variable with its caller's
    // unique_ptr, which frees it.
    ownedVariables_.reserve(ownedVariables_.size() + 1);
    referenceCounts_.reserve(referenceCounts_.size() + 1);
    Variables().Add(NoxScriptTrimName(name), added);
    ownedVariables_.push_back(std::move(variable));
    // Having an entry at all marks the variable as owned; the 0 says that no node refers to it
    // yet.
    referenceCounts_[added] = 0;
    return added;
}

// Stores only the pointer. A node that the state is to keep alive must also be given to
// AdoptFunction.
bool tNoxScriptStdState::AddFunction(std::string_view name, tNoxScriptItem& node, uint8_t visibility,
                                     bool readable) {
    Functions().Add(NoxScriptTrimName(name), tFunctionEntry{&node, visibility, readable});
    return true;
}

bool tNoxScriptStdState::AddSetter(std::string_view name, tNoxScriptItem& node, uint8_t visibility) {
    Functions().Add(SetterKey(NoxScriptTrimName(name)), tFunctionEntry{&node, visibility, false});
    return true;
}

// Takes ownership without giving the node a name; the returned pointer serves for AddFunction or
// AddSetter. Handing in a node twice is allowed: the second owner is released, since destroying it
// would free a node the list still holds.
tNoxScriptItem* tNoxScriptStdState::AdoptFunction(std::unique_ptr<tNoxScriptItem> node) {
    if (node == nullptr) return nullptr;
    tNoxScriptItem* adopted = node.get();
    const bool known = std::any_of(ownedFunctions_.begin(), ownedFunctions_.end(),
                                   [adopted](const auto& owned) { return owned.get() == adopted; });
    if (known)
        (void)node.release(); // the list holds it already
    else
        ownedFunctions_.push_back(std::move(node));
    return adopted;
}

void tNoxScriptStdState::RemoveVariable(std::string_view name, bool freeIt) {
    if (variableTable_ == nullptr) return;
    name = NoxScriptTrimName(name);
    const auto* entry = variableTable_->First(name);
    if (entry == nullptr) return;
    tNoxScriptVariable* variable = *entry;
    variableTable_->RemoveFirst(name);
    // Without freeIt an owned variable only loses this name and lives on in the list until Clear.
    // The erase doubles as the test for ownership, because a borrowed variable has no count to
    // erase; the value of the count plays no part.
    if (!freeIt || referenceCounts_.erase(variable) == 0) return;
    // Other names of the variable must not outlive it.
    variableTable_->RemoveIf([variable](tNoxScriptVariable* other) { return other == variable; });
    std::erase_if(ownedVariables_, [variable](const auto& owned) { return owned.get() == variable; });
}

// Takes away the name only; an adopted node stays alive until FreeFunction or Clear.
void tNoxScriptStdState::RemoveFunction(std::string_view name) {
    if (functionTable_ != nullptr) functionTable_->RemoveFirst(NoxScriptTrimName(name));
}

void tNoxScriptStdState::RemoveSetter(std::string_view name) {
    if (functionTable_ != nullptr) functionTable_->RemoveFirst(SetterKey(NoxScriptTrimName(name)));
}

// Ends an adopted node together with all its names, setter keys included, since they are in the
// same table. A node the state does not own is left alone, entries and all. The caller's reference
// is dead afterwards if the node was owned.
void tNoxScriptStdState::FreeFunction(const tNoxScriptItem& node) {
    const auto owned = std::find_if(ownedFunctions_.begin(), ownedFunctions_.end(),
                                    [&node](const auto& item) { return item.get() == &node; });
    if (owned == ownedFunctions_.end()) return;
    if (functionTable_ != nullptr)
        functionTable_->RemoveIf([&node](const tFunctionEntry& entry) { return entry.Node == &node; });
    ownedFunctions_.erase(owned);
}

// Only the table's first entry for the name is considered: if its access byte hides it, the answer
// is null and no other entry is tried.
tNoxScriptVariable* tNoxScriptStdState::FindVariable(std::string_view name, bool onlyReferenced,
                                                     uint8_t visibilities) const {
    name = NoxScriptTrimName(name);
    if (variableTable_ == nullptr || !Findable(name)) return nullptr;
    const auto* entry = variableTable_->First(name);
    if (entry == nullptr) return nullptr;
    tNoxScriptVariable* variable = *entry;
    if (!NoxScriptVisible(variable->GetAccess(), visibilities)) return nullptr;
    if (onlyReferenced) {
        const auto count = referenceCounts_.find(variable);
        // An owned variable that no node refers to yet is passed over. A borrowed one has no count
        // and is therefore still found.
        if (count != referenceCounts_.end() && count->second == 0) return nullptr;
    }
    return variable;
}

// Expects a finished key: a trimmed name for functions, the dotted form for setters.
const tNoxScriptStdState::tFunctionEntry* tNoxScriptStdState::FindFunctionEntry(std::string_view key,
                                                                                uint8_t visibilities) const {
    if (functionTable_ == nullptr) return nullptr;
    const tFunctionEntry* entry = functionTable_->First(key);
    return entry != nullptr && NoxScriptVisible(entry->Visibility, visibilities) ? entry : nullptr;
}

tNoxScriptItem* tNoxScriptStdState::FindFunction(std::string_view name, uint8_t visibilities) const {
    name = NoxScriptTrimName(name);
    if (!Findable(name)) return nullptr;
    const tFunctionEntry* entry = FindFunctionEntry(name, visibilities);
    return entry != nullptr ? entry->Node : nullptr;
}

tNoxScriptItem* tNoxScriptStdState::FindSetter(std::string_view name, uint8_t visibilities) const {
    name = NoxScriptTrimName(name);
    // The length is tested on the plain name, so a name of 4,096 characters is still found
    // although its key has 4,098.
    if (!Findable(name)) return nullptr;
    const tFunctionEntry* entry = FindFunctionEntry(SetterKey(name), visibilities);
    return entry != nullptr ? entry->Node : nullptr;
}

bool tNoxScriptStdState::IsReadableFunction(std::string_view name) const {
    const tFunctionEntry* entry = FindFunctionEntry(NoxScriptTrimName(name), 0);
    return entry != nullptr && entry->Readable;
}

// Answers 0 for an owned variable without references and -1 for a variable the state does not own.
int32_t tNoxScriptStdState::ReferenceCount(const tNoxScriptVariable& variable) const {
    const auto count = referenceCounts_.find(&variable);
    return count != referenceCounts_.end() ? count->second : -1;
}

// Makes the node that stands for a variable at the token's place. The count rises only after
// MakeRef has delivered a node, so a failed attempt does not make the variable look used.
std::unique_ptr<tNoxScriptVariable> tNoxScriptStdState::NewVariableNode(tNoxScriptLocator at,
                                                                        uint8_t visibilities) {
    tNoxScriptVariable* variable = FindVariable(at.GetText(), false, visibilities);
    if (variable == nullptr) return nullptr;
    std::unique_ptr<tNoxScriptVariable> ref = variable->MakeRef(at);
    if (ref == nullptr) return nullptr;
    const auto count = referenceCounts_.find(variable);
    if (count != referenceCounts_.end()) ++count->second;
    return ref;
}

// ---- literals ------------------------------------------------------------------------------

namespace {

// Longest texts, measured after trimming, that are taken as literals; beyond them the makers
// answer null.
constexpr size_t kMaxNumberText = 1024;
constexpr size_t kMaxStringText = 65535;
constexpr size_t kMaxBooleanText = 256;

// Number literals are marked persistent because the marked object itself goes to the caller. The
// pooled constants are not, as callers get only references to them.
void MarkLiteral(tNoxScriptVariable& literal, bool persistent) {
    literal.SetConstant(true);
    literal.SetStaticType(true);
    if (persistent) literal.SetPersistent(true);
}

// The narrowest class of the integer classes that holds V, for V in the
// 32-bit signed and unsigned range; null beyond it.
tNoxScriptValueClass SmallestIntegerClass(int64_t v) {
    // Each step tries the signed class before the unsigned one of the same width: 127 becomes
    // Int8, 128 Byte, 300 Int16, 40000 Word, 70000 Int32 and 3000000000 Dword. Negative values
    // take Int32 whatever their size, so -5 does too.
    if (v < -2147483648LL || v > 4294967295LL) return nullptr;
    if (v < 0) return &NewNoxScriptValue<tNoxScriptInt32Number>;
    if (v <= 127) return &NewNoxScriptValue<tNoxScriptInt8Number>;
    if (v <= 255) return &NewNoxScriptValue<tNoxScriptByteNumber>;
    if (v <= 32767) return &NewNoxScriptValue<tNoxScriptInt16Number>;
    if (v <= 65535) return &NewNoxScriptValue<tNoxScriptWordNumber>;
    if (v <= 2147483647LL) return &NewNoxScriptValue<tNoxScriptInt32Number>;
    return &NewNoxScriptValue<tNoxScriptDwordNumber>;
}

} // namespace

// A text that is given wins over the token's own, and the token then serves only for its kind and
// place; it may be null. The text is read into the general number class first, and with sized set
// an integer is made anew in the narrowest fitting class. So "300" ends as Int16, while
// "5000000000" is beyond the table and stays general.
std::unique_ptr<tNoxScriptVariable> tNoxScriptStdState::NewNumberLiteral(const tNoxScriptToken* token,
                                                                         std::string_view text, bool sized) {
    if (token != nullptr && token->Kind() != tkNumber) return nullptr;
    std::string ownText;
    if (text.empty() && token != nullptr) {
        // The text is only a view, so the token's string needs a variable that lives to the end of
        // the method.
        ownText = token->GetText();
        text = ownText;
    }
    text = NoxScriptTrimName(text);
    if (text.empty() || text.size() > kMaxNumberText) return nullptr;

    auto generic = MakeItemAt<tNoxScriptMegaNumber>(token);
    if (!generic->SetFromText(text)) return nullptr;
    std::unique_ptr<tNoxScriptVariable> literal = std::move(generic);
    const auto* number = static_cast<const tNoxScriptNumber*>(literal.get());
    if (sized && number->IsInteger()) {
        if (tNoxScriptValueClass narrow = SmallestIntegerClass(number->GetInt64())) {
            std::unique_ptr<tNoxScriptVariable> remade = narrow(token);
            if (!static_cast<tNoxScriptNumber&>(*remade).SetFromText(text)) return nullptr;
            // Frees the general number, which the pointer number still refers to; it must not be
            // used from here on.
            literal = std::move(remade);
        }
    }
    MarkLiteral(*literal, true);
    return literal;
}

// Equal texts share one constant, and each token gets a reference of its own to it. The constant
// is made without a place, as it belongs to no single token; the reference carries the token's.
std::unique_ptr<tNoxScriptVariable> tNoxScriptStdState::NewStringLiteral(const tNoxScriptToken* token) {
    if (token == nullptr || token->Kind() != tkString) return nullptr;
    const std::string text = token->GetText();
    if (NoxScriptTrimName(text).size() > kMaxStringText) return nullptr;
    // Pooled byte for byte: literals that differ only in letter case are
    // different strings, whatever the rules say about names.
    auto pooled = stringLiterals_.find(text);
    if (pooled == stringLiterals_.end()) {
        // The result is used unchecked, so the class answered for vkString must exist and derive
        // from tNoxScriptString.
        tNoxScriptValueClass stringClass = GetValueClass(vkString, 0, false);
        std::unique_ptr<tNoxScriptVariable> constant = stringClass(nullptr);
        MarkLiteral(*constant, false);
        static_cast<tNoxScriptString&>(*constant).SetTrimmedText(text, 1, 1);
        pooled = stringLiterals_.emplace(text, std::move(constant)).first;
    }
    return pooled->second->MakeRef(token);
}

std::unique_ptr<tNoxScriptVariable> tNoxScriptStdState::NewBooleanLiteral(const tNoxScriptToken* token) {
    if (token == nullptr || (token->Kind() != tkName && token->Kind() != tkFlaggedName)) return nullptr;
    const std::string text = token->GetText();
    if (NoxScriptTrimName(text).size() > kMaxBooleanText) return nullptr;
    if (booleanLiterals_ == nullptr) {
        const bool caseSensitive = CaseSensitive();
        // The pool follows the case rule for names: where case does not matter, "TRUE" and "true"
        // lead to the same constant.
        booleanLiterals_ = std::make_unique<tBooleanPool>(4, tNoxScriptNameHash{caseSensitive},
                                                          tNoxScriptNameEqual{caseSensitive});
    }
    auto pooled = booleanLiterals_->find(text);
    if (pooled == booleanLiterals_->end()) {
        auto constant = std::make_unique<tNoxScriptMegaBoolean>();
        MarkLiteral(*constant, false);
        // A name that is no boolean word ends here with null and leaves nothing in the pool, so
        // ordinary names can be tried without filling it.
        if (!ParseBooleanText(*constant, text, "TRUE", false, "FALSE")) return nullptr;
        pooled = booleanLiterals_->emplace(text, std::move(constant)).first;
    }
    return pooled->second->MakeRef(token);
}

// For numbers the size code is the width in bytes and its sign tells the kind: 2 gives Word, -2
// gives Int16. The other kinds ignore the code.
tNoxScriptValueClass tNoxScriptStdState::GetValueClass(uint8_t valueKind, int32_t sizeCode,
                                                       bool isArray) const {
    switch (valueKind) {
    case vkNumber:
        switch (sizeCode) {
        case 1:
            return isArray ? &NewNoxScriptValue<tNoxScriptByteNumberArray>
                           : &NewNoxScriptValue<tNoxScriptByteNumber>;
        case 2:
            return isArray ? &NewNoxScriptValue<tNoxScriptWordNumberArray>
                           : &NewNoxScriptValue<tNoxScriptWordNumber>;
        case 4:
            return isArray ? &NewNoxScriptValue<tNoxScriptDwordNumberArray>
                           : &NewNoxScriptValue<tNoxScriptDwordNumber>;
        case -1:
            return isArray ? &NewNoxScriptValue<tNoxScriptInt8NumberArray>
                           : &NewNoxScriptValue<tNoxScriptInt8Number>;
        case -2:
            return isArray ? &NewNoxScriptValue<tNoxScriptInt16NumberArray>
                           : &NewNoxScriptValue<tNoxScriptInt16Number>;
        case -4:
            return isArray ? &NewNoxScriptValue<tNoxScriptInt32NumberArray>
                           : &NewNoxScriptValue<tNoxScriptInt32Number>;
        case -8:
            return isArray ? &NewNoxScriptValue<tNoxScriptInt64NumberArray>
                           : &NewNoxScriptValue<tNoxScriptInt64Number>;
        // Any other code, 8 and 0 among them, gives the general number class. There is no array
        // class to match, so callers asking for an array must be ready for null.
        default: return isArray ? nullptr : &NewNoxScriptValue<tNoxScriptMegaNumber>;
        }
    case vkString:
        return isArray ? &NewNoxScriptValue<tNoxScriptMegaStringArray>
                       : &NewNoxScriptValue<tNoxScriptMegaString>;
    case vkBoolean:
        return isArray ? &NewNoxScriptValue<tNoxScriptMegaBooleanArray>
                       : &NewNoxScriptValue<tNoxScriptMegaBoolean>;
    case vkVariant:
        return isArray ? &NewNoxScriptValue<tNoxScriptMegaVariantArray>
                       : &NewNoxScriptValue<tNoxScriptMegaVariant>;
    case vkObject:
        return isArray ? &NewNoxScriptValue<tNoxScriptMegaObjectArray>
                       : &NewNoxScriptValue<tNoxScriptMegaObject>;
    default: return nullptr;
    }
}

} // namespace velmoran
