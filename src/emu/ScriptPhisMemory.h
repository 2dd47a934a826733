// The "mem." object: how machine scripts size physical memory, set page
// access and remapping, install page readers and writers written in script,
// and read and write memory as a stream. It works before a CPU is attached
// (reads and writes then go straight through physical memory's own access).
#pragma once

#include "emu/ScriptStream.h"
#include "machine/EmuMemory.h"

#include <cstdint>
#include <string>

namespace velmoran {

class tScriptPhisMemory : public tScriptStream {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptPhisMemory)

    // Attaches a stream view of PhisMemory (the memory itself stays global).
    tScriptPhisMemory();
    explicit tScriptPhisMemory(std::string prefix);

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    // ---- the handler aliases, after "Object" ----
    int32_t NameCount() const override;
    std::string GetName(int32_t index) const override;
    void GetParamRange(int32_t index, int32_t& min, int32_t& max) const override;
    tNoxScriptAccessFlags GetAccessFlags(int32_t index) const override;
    tNoxScriptAssignLookup GetAssignLookup() const override;
    void CheckAssignedValue(tNoxScriptState& state) override;
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;

    // ---- members ----
    // Memory can be sized once per run: PhisMemory remembers it until the
    // next machine start clears it.
    void SetSize(int64_t size) override;
    bool GetChanged() override { return true; }
    int64_t GetKBAccess(int64_t page);
    void SetKBAccess(int64_t page, int64_t access);
    uint32_t GetLimit();
    void SetLimit(uint32_t limit);
    // The read index where both indexes agree, else -1.
    int64_t GetKBIndex(uint32_t page);
    void SetKBIndex(uint32_t page, uint32_t target);
    // "KBReadIndex" and "KBWriteIndex": one of a page's two indexes.
    template <uint32_t (tPhisMemory::*GetIndex)(uint32_t) const>
    uint32_t GetPageIndex(uint32_t page);
    template <void (tPhisMemory::*SetIndex)(uint32_t, uint32_t)>
    void SetPageIndex(uint32_t page, uint32_t target);

protected:
    // Resizable, readable, writable and seekable; never grown by "Copy".
    void AttachNative(void* native, tScriptNativeRelease release) override;

private:
    void NeedPage(int64_t page) const;
};

} // namespace velmoran
