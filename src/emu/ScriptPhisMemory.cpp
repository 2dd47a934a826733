/*
 * Exposes the global PhisMemory to scripts in two ways. As a stream, it is wrapped in
 * tPhisMemoryStream, so the inherited stream members read and write memory. As an object, it adds
 * aliases that accept handler functions and hand them to SystemBus, and members for size, limit,
 * page access and page remapping. Page numbers given to the members pass through NeedPage before
 * PhisMemory sees them. Size and Limit depend on order: Size is refused once the memory's size is
 * fixed, Limit until it is.
 */
#include "emu/ScriptPhisMemory.h"

#include "emu/EmuBus.h"
#include "machine/EmuMemory.h"
#include "script/core/NoxScriptError.h"
#include "script/values/NoxScriptNumber.h"

#include <new>

namespace velmoran {

namespace {

// PhisMemory seen as a stream. The stream's position is handed to the
// memory for every transfer and taken back after it, so both agree.
class tPhisMemoryStream : public tStream {
public:
    int64_t GetSize() const override { return PhisMemory.GetSize(); }
    // Success means the memory ended up with exactly the size asked for. The position returns to
    // the start in either case, as the old one may lie outside the new size.
    bool SetSize(int64_t size) override {
        PhisMemory.SetSize(size);
        position_ = 0;
        return PhisMemory.GetSize() == size;
    }
    // PhisMemory is global and has one position of its own, which other users may have moved since
    // the last transfer. Setting it first keeps this stream's reads where the stream left off.
    int64_t Read(void* buffer, int64_t count) override {
        PhisMemory.SetPosition(position_);
        const int64_t done = PhisMemory.Read(buffer, count);
        position_ = PhisMemory.GetPosition();
        return done;
    }
    int64_t Write(const void* buffer, int64_t count) override {
        PhisMemory.SetPosition(position_);
        const int64_t done = PhisMemory.Write(buffer, count);
        position_ = PhisMemory.GetPosition();
        return done;
    }
};

// KBPeek and ExternalPeek install the side-effect-free readers debug reads
// use instead of KBReader and ExternalReader.
enum tMemoryAlias : int32_t {
    maObject = 0,
    maKBReader = 1,
    maKBWriter = 2,
    maExternalReader = 3,
    maExternalWriter = 4,
    maKBPeek = 5,
    maExternalPeek = 6,
    maCount = 7,
};

// Indexed by tMemoryAlias, so the order must match the enum. GetName leaves index 0 to the base
// class; the first entry keeps the others at their places.
constexpr const char* kAliasNames[maCount] = {"Object",         "KBReader", "KBWriter",    "ExternalReader",
                                              "ExternalWriter", "KBPeek",   "ExternalPeek"};

// These handlers belong to one page and take its number as their single parameter; the external
// ones take none.
constexpr bool TakesPage(int32_t alias) {
    return alias == maKBReader || alias == maKBWriter || alias == maKBPeek;
}

} // namespace

tScriptPhisMemory::tScriptPhisMemory() { SetNative(std::make_unique<tPhisMemoryStream>()); }

tScriptPhisMemory::tScriptPhisMemory(std::string prefix) : tScriptStream(std::move(prefix)) {
    SetNative(std::make_unique<tPhisMemoryStream>());
}

// The base call clears all five permissions, so they have to be granted after it. With CanGrow
// off, Copy cuts its length to what fits in the present size.
void tScriptPhisMemory::AttachNative(void* native, tScriptNativeRelease release) {
    tScriptStream::AttachNative(native, release);
    CanResize = CanRead = CanWrite = CanSeek = true;
    CanGrow = false;
}

// ---- aliases ----

int32_t tScriptPhisMemory::NameCount() const { return maCount; }

std::string tScriptPhisMemory::GetName(int32_t index) const {
    if (index <= maObject || index >= maCount) return tScriptStream::GetName(index);
    return NamePrefix + kAliasNames[index];
}

void tScriptPhisMemory::GetParamRange(int32_t index, int32_t& min, int32_t& max) const {
    if (index == -1) index = AliasIndex;
    if (index <= maObject || index >= maCount) return tScriptStream::GetParamRange(index, min, max);
    min = max = TakesPage(index) ? 1 : 0;
}

tNoxScriptAccessFlags tScriptPhisMemory::GetAccessFlags(int32_t index) const {
    if (index <= maObject || index >= maCount) return tScriptStream::GetAccessFlags(index);
    return {false, false, true};
}

tNoxScriptAssignLookup tScriptPhisMemory::GetAssignLookup() const {
    tNoxScriptAssignLookup lookup;
    lookup.ByName = true;
    lookup.FunctionPos = 0;
    lookup.VariablePos = 1;
    lookup.SubStatePos = 2;
    return lookup;
}

void tScriptPhisMemory::CheckAssignedValue(tNoxScriptState& state) {
    // Readers, peeks and writers share one shape.
    CheckHandlerSignature(state, AssignedValue(), tBusHandler::PageReader);
}

// Handles an assignment such as a page reader: the assigned handler goes to SystemBus together
// with the state it belongs to. Reading one of these aliases has no meaning and raises
// secIncorrectCall.
tNoxScriptItem* tScriptPhisMemory::Evaluate(tNoxScriptState& state) {
    if (AliasIndex <= maObject || AliasIndex >= maCount) return tScriptStream::Evaluate(state);
    tNoxScriptItem* handler = AssignedValue();
    if (handler == nullptr) RaiseError(secIncorrectCall, this);
    bool installed = true;
    switch (AliasIndex) {
    case maKBReader:
    case maKBWriter:
    case maKBPeek: {
        const auto* page = static_cast<const tNoxScriptNumber*>(GetParamValue(state, 0, vkNumber));
        const long double value = page->GetFloat();
        // Written as a negated range so that NaN is refused too, and placed before the cast,
        // because converting a float that does not fit an integer is undefined. A page of 2.7
        // becomes 2, while -0.5 and 65535.5 are refused.
        if (!(value >= 0 && value <= 65535)) RaiseError(secIncorrectParameter, this);
        const auto index = static_cast<int64_t>(value);
        installed = AliasIndex == maKBReader ? SystemBus.SetKBReader(index, &state, handler)
                    : AliasIndex == maKBPeek ? SystemBus.SetKBPeek(index, &state, handler)
                                             : SystemBus.SetKBWriter(index, &state, handler);
        break;
    }
    case maExternalReader: installed = SystemBus.SetExternalReader(&state, handler); break;
    case maExternalPeek: installed = SystemBus.SetExternalPeek(&state, handler); break;
    default: break; // writes beyond memory have nowhere to go: accepted, not installed
    }
    if (!installed) RaiseError(secIncorrectParameter, this);
    return nullptr;
}

// ---- members ----

void tScriptPhisMemory::NeedPage(int64_t page) const {
    if (page < 0 || page >= PhisMemory.GetPageCount()) RaiseCallError(*this, secIncorrectParameter);
}

// Unlike the base version this has no shortcut for an unchanged size: once the size is fixed,
// assigning the same value raises as well. A failed allocation is turned into a script error
// instead of leaving as a C++ exception.
void tScriptPhisMemory::SetSize(int64_t size) {
    if (!CanResize || PhisMemory.IsSizeFixed()) RaiseCallError(*this, secForbiddenOperation);
    if (size < 0 || size > UINT32_MAX) RaiseCallError(*this, secIncorrectParameter);
    try {
        PhisMemory.SetSize(size);
    } catch (const std::bad_alloc&) {
        RaiseCallError(*this, secIncorrectParameter);
    }
    // PhisMemory was resized directly, not through the stream, so the stream's position must be
    // reset here.
    NeedStream().SetPosition(0);
    Changed = true;
}

int64_t tScriptPhisMemory::GetKBAccess(int64_t page) {
    NeedPage(page);
    // The page's other flags are masked out, so scripts see just the access bits.
    return PhisMemory.GetPageFlags(static_cast<uint32_t>(page)) & (pfRead | pfWrite);
}

void tScriptPhisMemory::SetKBAccess(int64_t page, int64_t access) {
    NeedPage(page);
    // Checked before the cast to uint8_t, which would turn 256 into 0.
    if (access < 0 || access > 3) RaiseCallError(*this, secIncorrectParameter);
    PhisMemory.SetPageAccess(static_cast<uint32_t>(page), static_cast<uint8_t>(access));
}

uint32_t tScriptPhisMemory::GetLimit() { return PhisMemory.GetLimit(); }

// The reverse condition of SetSize: the limit can be set only after the size is fixed.
void tScriptPhisMemory::SetLimit(uint32_t limit) {
    if (!PhisMemory.IsSizeFixed()) RaiseCallError(*this, secForbiddenOperation);
    if (!PhisMemory.SetLimit(limit)) RaiseCallError(*this, secIncorrectParameter);
}

// The result is 64 bits wide so that -1 cannot be mistaken for an index. A page that reads from 5
// but writes to 2 gives -1.
int64_t tScriptPhisMemory::GetKBIndex(uint32_t page) {
    NeedPage(page);
    const uint32_t read = PhisMemory.GetKBReadIndex(page);
    return read == PhisMemory.GetKBWriteIndex(page) ? int64_t{read} : -1;
}

// Both numbers are tested before either index changes, so a bad target leaves the mapping as it
// was.
void tScriptPhisMemory::SetKBIndex(uint32_t page, uint32_t target) {
    NeedPage(page);
    NeedPage(target);
    PhisMemory.SetKBReadIndex(page, target);
    PhisMemory.SetKBWriteIndex(page, target);
}

// One body serves both indexes; the accessor is chosen at compile time in RegisterMembers.
template <uint32_t (tPhisMemory::*GetIndex)(uint32_t) const>
uint32_t tScriptPhisMemory::GetPageIndex(uint32_t page) {
    NeedPage(page);
    return (PhisMemory.*GetIndex)(page);
}

template <void (tPhisMemory::*SetIndex)(uint32_t, uint32_t)>
void tScriptPhisMemory::SetPageIndex(uint32_t page, uint32_t target) {
    NeedPage(page);
    NeedPage(target);
    (PhisMemory.*SetIndex)(page, target);
}

void tScriptPhisMemory::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptStream::RegisterMembers(state, reserved);
    static const std::vector<tScriptMember> members = {
        ScriptGetter<&tScriptPhisMemory::GetKBAccess>("KBAccess"),
        ScriptSetter<&tScriptPhisMemory::SetKBAccess>("KBAccess"),
        ScriptGetter<&tScriptPhisMemory::GetLimit>("Limit"),
        ScriptSetter<&tScriptPhisMemory::SetLimit>("Limit"),
        ScriptGetter<&tScriptPhisMemory::GetKBIndex>("KBIndex"),
        ScriptSetter<&tScriptPhisMemory::SetKBIndex>("KBIndex"),
        ScriptGetter<&tScriptPhisMemory::GetPageIndex<&tPhisMemory::GetKBReadIndex>>("KBReadIndex"),
        ScriptSetter<&tScriptPhisMemory::SetPageIndex<&tPhisMemory::SetKBReadIndex>>("KBReadIndex"),
        ScriptGetter<&tScriptPhisMemory::GetPageIndex<&tPhisMemory::GetKBWriteIndex>>("KBWriteIndex"),
        ScriptSetter<&tScriptPhisMemory::SetPageIndex<&tPhisMemory::SetKBWriteIndex>>("KBWriteIndex"),
    };
    RegisterScriptMembers(state, *this, members);
}

} // namespace velmoran
