/*
 * Supplies default text operations and the assignment paths for string values. A scalar has its
 * source resolved to one variable and then copies the text through SetText. An array matches its
 * count to the source before touching elements, then copies by one of three routes: out of held
 * variants, directly between string storages, or through the virtual text calls. A source that
 * does not fit is answered with false.
 */
#include "script/values/NoxScriptString.h"

namespace velmoran {

bool tNoxScriptString::SetTrimmedText(std::string_view /*source*/, uint8_t /*dropFront*/,
                                      uint8_t /*dropBack*/) {
    return false;
}

// A scalar has no elements, so the index is ignored: index 5 gives the same text as index 0.
std::string tNoxScriptString::GetTextAt(int32_t /*index*/) const { return GetText(); }
void tNoxScriptString::SetTextAt(int32_t /*index*/, std::string_view text) { SetText(text); }

bool tNoxScriptString::TryAssign(const tNoxScriptItem& source) {
    const tNoxScriptVariable* variable = ScalarAssignmentSource(source);
    // Only the string family carries the string kind.
    if (variable == nullptr || variable->ValueKind != vkString) return false;
    const auto* text = static_cast<const tNoxScriptString*>(variable);
    if (text != this) SetText(text->ViewText());
    return true;
}

void tNoxScriptString::AssignSameClass(const tNoxScriptVariable& source) {
    if (const auto* text = dynamic_cast<const tNoxScriptString*>(&source); text != nullptr && text != this)
        SetText(text->ViewText());
}

template <typename Base, bool Reference>
bool tNoxScriptStringArrayForm<Base, Reference>::TryAssign(const tNoxScriptItem& source) {
    if (source.ValueKind != vkString && source.ValueKind != vkVariant) return false;
    const tNoxScriptVariable* from = AsVariable(source);
    tNoxScriptArrayHome<std::string>* home = this->GetHome();
    if (from == nullptr || !from->IsArray() || home == nullptr) return false;
    const int32_t count = from->GetCount();
    if (!this->MatchCount(count)) return false;
    // Returning here accepts an empty variant array, which has no element whose kind could be
    // checked.
    if (count == 0) return true;

    if (source.ValueKind == vkVariant) {
        // Elements copied before a refusal stay copied.
        for (int32_t i = 0; i < count; ++i) {
            const tNoxScriptVariable* held = from->HeldVariableAt(i);
            const auto* text = held != nullptr && held->ValueKind == vkString
                                   ? dynamic_cast<const tNoxScriptString*>(held)
                                   : nullptr;
            if (text == nullptr) return false;
            SetTextAt(i, text->ViewText());
        }
        return true;
    }
    if (const tNoxScriptArrayHome<std::string>* same = this->HomeOf(source)) {
        // Two names for one array share a home and need no copy; the smaller length keeps the read
        // inside the source's storage.
        if (same != home)
            std::copy_n(same->Elements.begin(), std::min(same->Length(), count), home->Elements.begin());
        return true;
    }
    const auto* texts = dynamic_cast<const tNoxScriptString*>(from);
    if (texts == nullptr) return false;
    for (int32_t i = 0; i < count; ++i) SetTextAt(i, texts->GetTextAt(i));
    return true;
}

// TryAssign's body exists only in this file, so both forms are instantiated here to match the
// header's extern declarations.
template class tNoxScriptStringArrayForm<tNoxScriptStringArray, false>;
template class tNoxScriptStringArrayForm<tNoxScriptStringArrayRef, true>;

} // namespace velmoran
