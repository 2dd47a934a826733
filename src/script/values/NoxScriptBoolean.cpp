/*
 * Turns boolean script values into text and back, and assigns them from other script items, as one
 * cell or as a whole array. Assignment and parsing report a source they cannot use by returning
 * false. Array assignment first settles the element count, then picks a path by source: variants
 * are unpacked one by one, arrays with the same kind of storage are copied in bulk, other boolean
 * arrays go through GetValueAt.
 */
#include "script/values/NoxScriptBoolean.h"

namespace velmoran {

namespace {

// The cast matters where char is signed: bytes from 128 up would be negative and count as blanks.
// Control characters do count.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameText(std::string_view a, std::string_view b, bool caseSensitive) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (caseSensitive ? a[i] != b[i] : upper(a[i]) != upper(b[i])) return false;
    return true;
}

} // namespace

// A scalar ignores the index, so every index reaches its one value.
int8_t tNoxScriptBoolean::GetValueAt(int32_t /*index*/) const { return GetValue(); }
void tNoxScriptBoolean::SetValueAt(int32_t /*index*/, int8_t value) { SetValue(value); }

std::string tNoxScriptBoolean::GetText() const {
    if (!IsBound()) return kNoxScriptUnboundText;
    return GetValue() != 0 ? "TRUE" : "FALSE";
}

bool tNoxScriptBoolean::TryAssign(const tNoxScriptItem& source) {
    const tNoxScriptVariable* variable = ScalarAssignmentSource(source);
    const auto* boolean = variable != nullptr && variable->ValueKind == vkBoolean
                              ? dynamic_cast<const tNoxScriptBoolean*>(variable)
                              : nullptr;
    if (boolean == nullptr) return false;
    SetValue(boolean->GetValue());
    return true;
}

template <typename Base, bool Reference>
bool tNoxScriptBooleanArrayForm<Base, Reference>::TryAssign(const tNoxScriptItem& source) {
    if (source.ValueKind != vkBoolean && source.ValueKind != vkVariant) return false;
    const tNoxScriptVariable* from = AsVariable(source);
    tNoxScriptArrayHome<uint8_t>* home = this->GetHome();
    if (from == nullptr || !from->IsArray() || home == nullptr) return false;
    const int32_t count = from->GetCount();
    // Must precede the writes below, which run to count without checking the destination again.
    if (!this->MatchCount(count)) return false;
    if (count == 0) return true;

    if (source.ValueKind == vkVariant) {
        // Elements written before a refusal stay written.
        for (int32_t i = 0; i < count; ++i) {
            const tNoxScriptVariable* held = from->HeldVariableAt(i);
            const auto* boolean = held != nullptr && held->ValueKind == vkBoolean
                                      ? dynamic_cast<const tNoxScriptBoolean*>(held)
                                      : nullptr;
            if (boolean == nullptr) return false;
            SetValueAt(i, boolean->GetValue());
        }
        return true;
    }
    if (const tNoxScriptArrayHome<uint8_t>* same = this->HomeOf(source)) {
        // Arrays sharing one home already hold the same elements. Otherwise min keeps the read
        // within the source's length.
        if (same != home)
            std::copy_n(same->Elements.begin(), std::min(same->Length(), count), home->Elements.begin());
        return true;
    }
    const auto* booleans = dynamic_cast<const tNoxScriptBoolean*>(from);
    if (booleans == nullptr) return false;
    for (int32_t i = 0; i < count; ++i) SetValueAt(i, booleans->GetValueAt(i));
    return true;
}

bool ParseBooleanText(tNoxScriptBoolean& variable, std::string_view text, std::string_view trueText,
                      bool caseSensitive, std::string_view falseText) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    // Blank text is refused even when falseText is empty.
    if (text.empty()) return false;
    // Tested first, so true wins if both words are equal. With trueText "YES" and caseSensitive
    // false, " yes " is trimmed, matches and stores -1.
    if (sameText(text, trueText, caseSensitive)) {
        variable.SetValue(-1);
        return true;
    }
    if (sameText(text, falseText, caseSensitive)) {
        variable.SetValue(0);
        return true;
    }
    return false;
}

// The template's TryAssign is defined in this source file, so each form used elsewhere needs its
// instantiation here to link.
template class tNoxScriptBooleanArrayForm<tNoxScriptBooleanArray, false>;
template class tNoxScriptBooleanArrayForm<tNoxScriptBooleanArrayRef, true>;

} // namespace velmoran
