// Script states: the compile-and-run context of a script. A state holds the
// name tables (variables, functions, setters), the links to other scopes (a
// function body's declaring scope, included libraries, used modules), the
// literal pools, the file search path, the outputs, the code arena and the
// dialect's rules. Expressions, statements, function declarations and module
// imports all register and look up names here, at check time.
//
// Ownership: owned variables, function nodes and pooled literals belong to
// the standard state's lists; the name tables and the links only point. An
// owning link holds its state; the outputs and the code arena are owned only
// when handed over as unique_ptr and are shared with child states without
// ownership.
#pragma once

#include "script/core/NoxScriptFiles.h"
#include "script/core/NoxScriptItem.h"
#include "script/core/NoxScriptModuleName.h"
#include "script/core/NoxScriptOutput.h"
#include "script/core/NoxScriptRules.h"
#include "script/core/NoxScriptVariable.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmoran {

class tNoxCompiler;
class tNoxScriptParser;
class tNoxScript;
class tNoxScriptState;

// Shared by every state of one top-level script run.
struct tNoxScriptEnvironment {
    tNoxScript* Script = nullptr; // the top-level script that owns it
    int32_t Mode = 0;             // 0 idle, 1 being prepared, 2 running
};

// Runs an item's evaluation on the main thread: Hook(Item, State). The
// default calls the item's evaluation pointer directly; the script thread
// installs its synchronised hook.
struct tNoxScriptMainThreadHook {
    using Routine = tNoxScriptItem* (*)(void* object, tNoxScriptItem& item, tNoxScriptState& state);
    Routine routine = nullptr;
    void* object = nullptr;

    static tNoxScriptItem* DirectCall(void* object, tNoxScriptItem& item, tNoxScriptState& state);
};

// One link from a state to another scope. The name may be empty.
class tNoxScriptSubState {
public:
    std::string Name;
    tNoxScriptState* State = nullptr;
    uint8_t Access = 0;
    uint8_t LinkKind = 0;

    tNoxScriptSubState(std::string name, tNoxScriptState* state, uint8_t access, uint8_t linkKind)
        : Name(std::move(name)), State(state), Access(access), LinkKind(linkKind) {}
    tNoxScriptSubState(std::string name, std::unique_ptr<tNoxScriptState> state, uint8_t access,
                       uint8_t linkKind);
    ~tNoxScriptSubState();
    tNoxScriptSubState(const tNoxScriptSubState&) = delete;
    tNoxScriptSubState& operator=(const tNoxScriptSubState&) = delete;

    bool OwnsState() const { return owned_ != nullptr; }
    // What a lookup from View sees through this link; nothing when the link
    // refuses it or leads nowhere.
    std::optional<tNoxScriptScopeView> Enter(tNoxScriptScopeView view) const;

private:
    std::unique_ptr<tNoxScriptState> owned_;
};

// An output handed to a state: owned when given as a unique_ptr.
struct tNoxScriptOutputArg {
    tNoxScriptOutputArg(std::nullptr_t) {}
    tNoxScriptOutputArg(tNoxScriptOutput* output) : Output(output) {}
    template <typename T>
    tNoxScriptOutputArg(std::unique_ptr<T> output) : Output(output.get()), Owned(std::move(output)) {}

    tNoxScriptOutput* Output = nullptr;
    std::unique_ptr<tNoxScriptOutput> Owned;
};

// Factories of the script and state classes that compile a file of some
// language (a null factory: no such class).
using tNoxScriptScriptClass = std::unique_ptr<tNoxScript> (*)();
using tNoxScriptStateClass = std::unique_ptr<tNoxScriptState> (*)();

// Names longer than this are never found.
inline constexpr size_t kNoxScriptMaxNameLength = 4096;

class tNoxScriptState {
public:
    tNoxScriptMainThreadHook MainThreadHook;
    tNoxScriptEnvironment* Environment = nullptr; // not owned
    std::string Directory;                        // the script's folder, with trailing separator
    std::vector<std::string> SearchPaths;         // further folders for FindFile, searched last first
    const uint64_t Id;                            // unique per state made
    uint8_t DirectiveFlags = 0;                   // compile-time directives of the dialect's statements
    tNoxScriptModuleName ModuleName;              // the script's file; shared by every checked item
    int32_t* RunCounter = nullptr;                // a host counter passed on to child states
    const tNoxScriptRules* Rules = nullptr;       // the dialect; not owned

    tNoxScriptState();
    virtual ~tNoxScriptState();
    tNoxScriptState(const tNoxScriptState&) = delete;
    tNoxScriptState& operator=(const tNoxScriptState&) = delete;

    // ---- life -------------------------------------------------------------------

    // A new, empty state of this state's class, with the class's rules.
    virtual std::unique_ptr<tNoxScriptState> NewInstance() const = 0;
    // Empties the state: search paths, outputs, links (owned states freed),
    // module name; an owned code arena is reset.
    virtual void Clear();
    // Resets the code arena when the state owns it.
    virtual void ResetCompiler();
    // A new state of this class copied from this one.
    virtual std::unique_ptr<tNoxScriptState> CreateChild(bool full);
    // Environment, Directory, outputs and code arena (not owned), the
    // main-thread hook, search paths, module name and run counter. Name
    // tables and links are never copied.
    virtual void CopyFrom(const tNoxScriptState& source, bool full);

    // ---- names ---------------------------------------------------------------------

    // Adds under the trimmed name; a name may hold several entries, and
    // lookups find the earliest. The owning form keeps the variable (once)
    // and answers it; it counts the references made to it.
    virtual bool AddVariable(std::string_view name, tNoxScriptVariable& variable) = 0;
    virtual tNoxScriptVariable* AddVariable(std::string_view name,
                                            std::unique_ptr<tNoxScriptVariable> variable) = 0;
    // Function nodes and setters by one name each. Visibility is the node's
    // visibility byte and Readable whether the name's alias can be read as a
    // value; the node is not owned (AdoptFunction). Registering a whole
    // function node, alias by alias, builds on these.
    virtual bool AddFunction(std::string_view name, tNoxScriptItem& node, uint8_t visibility,
                             bool readable) = 0;
    // Under the key "." + name + ".".
    virtual bool AddSetter(std::string_view name, tNoxScriptItem& node, uint8_t visibility) = 0;
    // Keeps a function node (once); answers it.
    virtual tNoxScriptItem* AdoptFunction(std::unique_ptr<tNoxScriptItem> node) = 0;
    virtual void AddTypeTemplate(std::string_view name, tNoxScriptVariable& typeTemplate) = 0;
    // Deletes the first entry of the name; with FreeIt an owned variable is
    // freed.
    virtual void RemoveVariable(std::string_view name, bool freeIt) = 0;
    // Deletes the first entry of the name (FreeFunction frees an owned node).
    virtual void RemoveFunction(std::string_view name) = 0;
    virtual void RemoveSetter(std::string_view name) = 0;
    virtual void FreeFunction(const tNoxScriptItem& node) = 0;

    // A reference to the variable named by At's text, placed at At; null
    // when no such variable is visible.
    virtual std::unique_ptr<tNoxScriptVariable> NewVariableNode(tNoxScriptLocator at,
                                                                uint8_t visibilities) = 0;
    // A number literal of Text (At's text when empty): the smallest integer
    // class that holds an integer when Sized, else a generic number; constant,
    // persistent and of static type. Null for text that is no number.
    virtual std::unique_ptr<tNoxScriptVariable> NewNumberLiteral(const tNoxScriptToken* token,
                                                                 std::string_view text, bool sized) = 0;
    // A reference, placed at the token, to the pooled constant of a string
    // token (its text without the enclosing marks), or null.
    virtual std::unique_ptr<tNoxScriptVariable> NewStringLiteral(const tNoxScriptToken* token) = 0;
    // The same for a name token that reads as TRUE or FALSE in any case.
    virtual std::unique_ptr<tNoxScriptVariable> NewBooleanLiteral(const tNoxScriptToken* token) = 0;

    // Lookups: trimmed names; empty or over-long names are never found; an
    // empty visibility set sees everything. With OnlyReferenced an owned
    // variable that no reference was made to is not found.
    virtual tNoxScriptVariable* FindVariable(std::string_view name, bool onlyReferenced,
                                             uint8_t visibilities) const = 0;
    virtual tNoxScriptItem* FindSetter(std::string_view name, uint8_t visibilities) const = 0;
    virtual tNoxScriptItem* FindFunction(std::string_view name, uint8_t visibilities) const = 0;
    virtual tNoxScriptVariable* FindTypeTemplate(std::string_view name, uint8_t visibilities) const = 0;

    // The literal factory: a value kind (1 number .. 5 object) and a size
    // code (numbers: 1, 2, 4 unsigned, -1, -2, -4, -8 signed, anything else
    // the generic number).
    virtual tNoxScriptValueClass GetValueClass(uint8_t valueKind, int32_t sizeCode, bool isArray) const = 0;
    // A scanner of the dialect.
    virtual std::unique_ptr<tNoxScriptParser> NewParser() const = 0;
    // The classes to compile an included file with; the base knows none.
    virtual bool GetLanguageClasses(std::string_view fileName, tNoxScriptScriptClass& scriptClass,
                                    tNoxScriptStateClass& stateClass) const;

    // ---- environment, arena, outputs -------------------------------------------------

    void SetEnvironment(tNoxScriptEnvironment* environment) { Environment = environment; }
    tNoxCompiler* CodeArena() const { return codeArena_; }
    bool CodeArenaOwned() const { return ownedArena_ != nullptr; }
    void SetCompiler(tNoxCompiler* arena);
    void SetCompiler(std::unique_ptr<tNoxCompiler> arena);
    tNoxScriptOutput* Output() const { return output_; }
    tNoxScriptOutput* SecondOutput() const { return secondOutput_; }
    bool OutputOwned() const { return ownedOutput_ != nullptr; }
    bool SecondOutputOwned() const { return ownedSecondOutput_ != nullptr; }
    // Replaces each output that differs. A replaced output is flushed when
    // Flush is set, and freed when the state owned it, unless it stays on as
    // the other output (which then owns it).
    void SetOutputs(tNoxScriptOutputArg output, tNoxScriptOutputArg secondOutput, bool flush);

    // Runs Item through the main-thread hook.
    tNoxScriptItem* RunOnMainThread(tNoxScriptItem& item) {
        return MainThreadHook.routine(MainThreadHook.object, item, *this);
    }

    // ---- links ------------------------------------------------------------------------

    // Appends a link under the trimmed name; the owning form keeps the
    // linked state.
    tNoxScriptSubState& AddSubState(std::string_view name, tNoxScriptState* state, uint8_t access,
                                    uint8_t linkKind);
    tNoxScriptSubState& AddSubState(std::string_view name, std::unique_ptr<tNoxScriptState> state,
                                    uint8_t access, uint8_t linkKind);
    // The earliest link of the trimmed name (1 to 4,096 characters) whose
    // access byte is in AccessSet (bit n for access n; empty: any).
    tNoxScriptSubState* FindSubState(std::string_view name, uint8_t accessSet) const;
    int32_t SubStateCount() const { return static_cast<int32_t>(subStates_.size()); }
    // Index 0 is the latest link; null outside the links.
    tNoxScriptSubState* GetSubState(int32_t index) const;

    // ---- questions and definitions -------------------------------------------------

    // Not strict: a type template, function, variable or named link of that
    // name exists. Strict: a type template, setter, variable or named link,
    // or a function that cannot be read (a procedure); a readable function
    // alone does not count.
    bool IsDeclared(std::string_view name, bool strict) const;
    // Owned constants: a generic number, a generic string, or the given
    // object value, with the access byte set. Null when nothing was added.
    tNoxScriptVariable* DefineNumberConst(std::string_view name, long double value, uint8_t access);
    tNoxScriptVariable* DefineStringConst(std::string_view name, std::string_view text, uint8_t access);
    tNoxScriptVariable* DefineObject(std::string_view name, std::unique_ptr<tNoxScriptVariable> object,
                                     uint8_t access);

    // The file search: the script's folder, the search paths from the last
    // added, then the base directory; the script's folder and the search
    // paths are skipped when the script lies in the base directory. True
    // with the real path and length of the first readable candidate.
    // A script's search passes FoldersToo (see FindReadableScriptFile).
    bool FindFile(std::string_view name, std::string& fullPath, int64_t& size,
                  tScriptFileSearch search = tScriptFileSearch::FilesOnly) const;

    // ---- members added on first use ----------------------------------------------

    // Fill adds this state's members when an object value first hands the
    // state out (GetState, ShareState): a host object scope that most
    // scripts never reach then costs nothing to build.
    void SetPendingMembers(std::function<void(tNoxScriptState&)> fill);
    void FillPendingMembers() {
        if (membersPending_.load(std::memory_order_acquire)) [[unlikely]]
            FillPendingMembersNow();
    }

protected:
    // A readable function entry: the strict question of IsDeclared.
    virtual bool IsReadableFunction(std::string_view name) const = 0;
    // The name key comparison the rules ask for.
    bool CaseSensitive() const { return Rules != nullptr && Rules->IsCaseSensitive(); }

private:
    void FillPendingMembersNow();

    std::function<void(tNoxScriptState&)> pendingMembers_;
    std::atomic<bool> membersPending_{false};
    tNoxCompiler* codeArena_ = nullptr;
    std::unique_ptr<tNoxCompiler> ownedArena_;
    tNoxScriptOutput* output_ = nullptr;
    tNoxScriptOutput* secondOutput_ = nullptr;
    std::unique_ptr<tNoxScriptOutput> ownedOutput_;
    std::unique_ptr<tNoxScriptOutput> ownedSecondOutput_;
    std::vector<std::unique_ptr<tNoxScriptSubState>> subStates_; // in order of addition
};

// ---- the standard state -----------------------------------------------------------

// Hashing and comparison of table keys: ASCII case folded unless the rules
// are case sensitive, fixed when a table is made.
struct tNoxScriptNameHash {
    using is_transparent = void;
    bool CaseSensitive = false;
    size_t operator()(std::string_view name) const;
};
struct tNoxScriptNameEqual {
    using is_transparent = void;
    bool CaseSensitive = false;
    bool operator()(std::string_view a, std::string_view b) const;
};

// A name table that keeps duplicates in order of addition.
template <typename Entry>
class tNoxScriptNameTable {
public:
    explicit tNoxScriptNameTable(bool caseSensitive)
        : map_(16, tNoxScriptNameHash{caseSensitive}, tNoxScriptNameEqual{caseSensitive}) {}

    void Add(std::string_view name, Entry entry) {
        auto found = map_.find(name);
        if (found == map_.end()) found = map_.emplace(std::string(name), std::vector<Entry>()).first;
        found->second.push_back(entry);
    }
    const Entry* First(std::string_view name) const {
        const auto found = map_.find(name);
        return found != map_.end() && !found->second.empty() ? &found->second.front() : nullptr;
    }
    bool RemoveFirst(std::string_view name) {
        const auto found = map_.find(name);
        if (found == map_.end()) return false;
        found->second.erase(found->second.begin());
        if (found->second.empty()) map_.erase(found);
        return true;
    }
    // Every entry for which Drop answers true.
    template <typename Predicate>
    void RemoveIf(Predicate drop) {
        for (auto it = map_.begin(); it != map_.end();) {
            std::erase_if(it->second, drop);
            it = it->second.empty() ? map_.erase(it) : std::next(it);
        }
    }

private:
    std::unordered_map<std::string, std::vector<Entry>, tNoxScriptNameHash, tNoxScriptNameEqual> map_;
};

class tNoxScriptStdState : public tNoxScriptState {
public:
    tNoxScriptStdState() = default;
    ~tNoxScriptStdState() override;

    // The tables, lists and pools first (pooled literals one by one), then
    // the base's clear.
    void Clear() override;
    // Full copies are refused with a silent abort.
    void CopyFrom(const tNoxScriptState& source, bool full) override;

    using tNoxScriptState::AddVariable;
    bool AddVariable(std::string_view name, tNoxScriptVariable& variable) override;
    tNoxScriptVariable* AddVariable(std::string_view name,
                                    std::unique_ptr<tNoxScriptVariable> variable) override;
    bool AddFunction(std::string_view name, tNoxScriptItem& node, uint8_t visibility, bool readable) override;
    bool AddSetter(std::string_view name, tNoxScriptItem& node, uint8_t visibility) override;
    tNoxScriptItem* AdoptFunction(std::unique_ptr<tNoxScriptItem> node) override;
    // The standard state keeps no type templates.
    void AddTypeTemplate(std::string_view /*name*/, tNoxScriptVariable& /*typeTemplate*/) override {}
    void RemoveVariable(std::string_view name, bool freeIt) override;
    void RemoveFunction(std::string_view name) override;
    void RemoveSetter(std::string_view name) override;
    void FreeFunction(const tNoxScriptItem& node) override;

    std::unique_ptr<tNoxScriptVariable> NewVariableNode(tNoxScriptLocator at, uint8_t visibilities) override;
    std::unique_ptr<tNoxScriptVariable> NewNumberLiteral(const tNoxScriptToken* token, std::string_view text,
                                                         bool sized) override;
    std::unique_ptr<tNoxScriptVariable> NewStringLiteral(const tNoxScriptToken* token) override;
    std::unique_ptr<tNoxScriptVariable> NewBooleanLiteral(const tNoxScriptToken* token) override;

    tNoxScriptVariable* FindVariable(std::string_view name, bool onlyReferenced,
                                     uint8_t visibilities) const override;
    tNoxScriptItem* FindSetter(std::string_view name, uint8_t visibilities) const override;
    tNoxScriptItem* FindFunction(std::string_view name, uint8_t visibilities) const override;
    tNoxScriptVariable* FindTypeTemplate(std::string_view /*name*/, uint8_t /*visibilities*/) const override {
        return nullptr;
    }

    tNoxScriptValueClass GetValueClass(uint8_t valueKind, int32_t sizeCode, bool isArray) const override;

    // How many references NewVariableNode made to an owned variable; -1 for
    // a variable the state does not own.
    int32_t ReferenceCount(const tNoxScriptVariable& variable) const;
    int32_t OwnedVariableCount() const { return static_cast<int32_t>(ownedVariables_.size()); }
    int32_t OwnedFunctionCount() const { return static_cast<int32_t>(ownedFunctions_.size()); }
    int32_t StringLiteralCount() const { return static_cast<int32_t>(stringLiterals_.size()); }
    int32_t BooleanLiteralCount() const {
        return booleanLiterals_ != nullptr ? static_cast<int32_t>(booleanLiterals_->size()) : 0;
    }

protected:
    bool IsReadableFunction(std::string_view name) const override;

private:
    struct tFunctionEntry {
        tNoxScriptItem* Node;
        uint8_t Visibility;
        bool Readable;
    };
    using tVariableTable = tNoxScriptNameTable<tNoxScriptVariable*>;
    using tFunctionTable = tNoxScriptNameTable<tFunctionEntry>;

    tVariableTable& Variables();
    tFunctionTable& Functions();
    const tFunctionEntry* FindFunctionEntry(std::string_view key, uint8_t visibilities) const;

    std::unique_ptr<tVariableTable> variableTable_;
    std::unique_ptr<tFunctionTable> functionTable_;
    std::vector<std::unique_ptr<tNoxScriptVariable>> ownedVariables_;
    // References made to each owned variable.
    std::unordered_map<const tNoxScriptVariable*, int32_t> referenceCounts_;
    std::vector<std::unique_ptr<tNoxScriptItem>> ownedFunctions_;
    // Pooled constants by their literal text: strings byte for byte,
    // booleans with the rules' case sensitivity.
    std::unordered_map<std::string, std::unique_ptr<tNoxScriptVariable>> stringLiterals_;
    using tBooleanPool = std::unordered_map<std::string, std::unique_ptr<tNoxScriptVariable>,
                                            tNoxScriptNameHash, tNoxScriptNameEqual>;
    std::unique_ptr<tBooleanPool> booleanLiterals_;
};

// Trims the characters up to and including the blank from both ends.
std::string_view NoxScriptTrimName(std::string_view name);

} // namespace velmoran
