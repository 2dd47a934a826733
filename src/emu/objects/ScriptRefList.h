// The reference list ("REFLIST"): named references to script variables with
// a cursor, through which a script reads and sets variables it only knows by
// name at run time. The parameter list builds on it.
#pragma once

#include "emu/ScriptObject.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmoran {

// What an entry refers to: a reference to the variable's storage, owned by
// the entry. Lists that carry more per entry derive from it.
struct tRefListPayload {
    virtual ~tRefListPayload() = default;
    std::unique_ptr<tNoxScriptVariable> Item;
};

// The native of a list: shared by every call-site copy, cursor included.
struct tRefListEntries {
    struct tEntry {
        std::string Name;
        std::unique_ptr<tRefListPayload> Payload;
    };
    std::vector<tEntry> Entries;
    int32_t Index = -1; // the cursor; -1 when none
};

class tScriptRefList : public tScriptObject {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptRefList)

    // An index argument left out: the entry at the cursor.
    static constexpr int64_t kAtCursor = std::numeric_limits<int64_t>::min();

    // Starts with an empty list of its own.
    tScriptRefList();
    explicit tScriptRefList(std::string prefix);

    tRefListEntries* List() const { return static_cast<tRefListEntries*>(Native()); }
    // Makes this node a second view of Source's list.
    void ShareListFrom(const tScriptRefList& source) { ShareNativeFrom(source); }

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    // ---- members ----
    int32_t Add(tNoxScriptItem& variable, std::optional<std::string> name);
    int32_t IndexOfName(const std::string& name);
    std::unique_ptr<tNoxScriptVariable> GetValue(int64_t index);
    void SetValue(int64_t index, tNoxScriptItem& value);
    std::string GetEntryName(int64_t index);
    int32_t MoveToName(const std::string& name);
    int32_t GetCount();
    bool Remove(int32_t index);
    void RemoveAll();
    int32_t GetIndex();
    void SetIndex(int32_t index);

protected:
    // The payload kept for a new entry.
    virtual std::unique_ptr<tRefListPayload> MakePayload(std::unique_ptr<tNoxScriptVariable> item);
    // Appends an entry; its index.
    int32_t AddItem(const std::string& name, std::unique_ptr<tNoxScriptVariable> item);
    // The entry at Index (kAtCursor: at the cursor), or error 12.
    tRefListEntries::tEntry& NeedEntry(int64_t index);
    tRefListEntries& NeedList() const;
};

} // namespace velmoran
