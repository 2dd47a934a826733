#include "script/core/NoxScriptRules.h"

#include "script/values/NoxScriptObject.h"
#include "script/values/NoxScriptTypes.h"
#include "script/values/NoxScriptVariant.h"

#include <algorithm>
#include <array>

namespace velmoran {

namespace {

// Sizes 0..10 by type code 0..8; a gap is "no class of that size".
using tClassRow = std::array<tNoxScriptValueClass, 11>;
using tClassTable = std::array<tClassRow, 9>;

template <typename T>
constexpr tNoxScriptValueClass Of = &NewNoxScriptValue<T>;

constexpr tClassRow Row(tNoxScriptValueClass size0, tNoxScriptValueClass size1, tNoxScriptValueClass size2,
                        tNoxScriptValueClass size4, tNoxScriptValueClass size8, tNoxScriptValueClass size10) {
    tClassRow row{};
    row[0] = size0;
    row[1] = size1;
    row[2] = size2;
    row[4] = size4;
    row[8] = size8;
    row[10] = size10;
    return row;
}

const tClassTable& ValueClasses() {
    static const tClassTable table = [] {
        tClassTable t{};
        t[tcSigned] = Row(Of<tNoxScriptInt64Number>, Of<tNoxScriptInt8Number>, Of<tNoxScriptInt16Number>,
                          Of<tNoxScriptInt32Number>, Of<tNoxScriptInt64Number>, nullptr);
        t[tcUnsigned] = Row(Of<tNoxScriptInt64Number>, Of<tNoxScriptByteNumber>, Of<tNoxScriptWordNumber>,
                            Of<tNoxScriptDwordNumber>, nullptr, nullptr);
        t[tcFloat] = Row(Of<tNoxScriptExtendedNumber>, nullptr, nullptr, Of<tNoxScriptSingleNumber>,
                         Of<tNoxScriptDoubleNumber>, Of<tNoxScriptExtendedNumber>);
        t[tcBoolean] =
            Row(Of<tNoxScriptMegaBoolean>, Of<tNoxScriptMegaBoolean>, nullptr, nullptr, nullptr, nullptr);
        t[tcString] = Row(Of<tNoxScriptMegaString>, nullptr, nullptr, nullptr, nullptr, nullptr);
        t[tcVariant] = Row(Of<tNoxScriptMegaVariant>, nullptr, nullptr, nullptr, nullptr, nullptr);
        t[tcObject] = Row(Of<tNoxScriptMegaObject>, nullptr, nullptr, nullptr, nullptr, nullptr);
        t[tcMegaNumber] = Row(Of<tNoxScriptMegaNumber>, nullptr, nullptr, nullptr, nullptr, nullptr);
        return t;
    }();
    return table;
}

const tClassTable& ArrayClasses() {
    static const tClassTable table = [] {
        tClassTable t{};
        t[tcSigned] = Row(nullptr, Of<tNoxScriptInt8NumberArray>, Of<tNoxScriptInt16NumberArray>,
                          Of<tNoxScriptInt32NumberArray>, Of<tNoxScriptInt64NumberArray>, nullptr);
        t[tcUnsigned] = Row(nullptr, Of<tNoxScriptByteNumberArray>, Of<tNoxScriptWordNumberArray>,
                            Of<tNoxScriptDwordNumberArray>, nullptr, nullptr);
        t[tcFloat] = Row(nullptr, nullptr, nullptr, Of<tNoxScriptSingleNumberArray>,
                         Of<tNoxScriptDoubleNumberArray>, Of<tNoxScriptExtendedNumberArray>);
        t[tcBoolean] = Row(Of<tNoxScriptMegaBooleanArray>, Of<tNoxScriptMegaBooleanArray>, nullptr, nullptr,
                           nullptr, nullptr);
        t[tcString] = Row(Of<tNoxScriptMegaStringArray>, nullptr, nullptr, nullptr, nullptr, nullptr);
        t[tcVariant] = Row(Of<tNoxScriptMegaVariantArray>, nullptr, nullptr, nullptr, nullptr, nullptr);
        t[tcObject] = Row(Of<tNoxScriptMegaObjectArray>, nullptr, nullptr, nullptr, nullptr, nullptr);
        return t;
    }();
    return table;
}

tNoxScriptValueClass Exact(const tClassTable& table, uint8_t typeCode, int32_t size) {
    if (typeCode >= table.size() || size < 0 || size >= static_cast<int32_t>(tClassRow().size()))
        return nullptr;
    return table[typeCode][static_cast<size_t>(size)];
}

// The exact size, else the next larger sizes up to MaxSize, else the smaller
// ones down to MinSize. Only sizes up to 10 exist, so the search never looks
// beyond them whatever bounds it is given.
tNoxScriptValueClass Lookup(const tClassTable& table, uint8_t typeCode, int32_t size, int32_t minSize,
                            int32_t maxSize) {
    if (tNoxScriptValueClass found = Exact(table, typeCode, size)) return found;
    if (size == 0) return nullptr;
    if (minSize == 0) minSize = 1;
    if (maxSize == 0) maxSize = typeCode == tcFloat ? 10 : 8;
    constexpr int32_t kLargest = 10;
    for (int32_t s = std::max(size, -1) + 1; s <= std::min(maxSize, kLargest); ++s)
        if (tNoxScriptValueClass found = Exact(table, typeCode, s)) return found;
    for (int32_t s = std::min(size, kLargest + 1) - 1; s >= std::max(minSize, 0); --s)
        if (tNoxScriptValueClass found = Exact(table, typeCode, s)) return found;
    return nullptr;
}

} // namespace

tNoxScriptValueClass tNoxScriptRules::GetValueClass(uint8_t typeCode, int32_t size, int32_t minSize,
                                                    int32_t maxSize) const {
    return Lookup(ValueClasses(), typeCode, size, minSize, maxSize);
}

tNoxScriptValueClass tNoxScriptRules::GetArrayClass(uint8_t typeCode, int32_t size, int32_t minSize,
                                                    int32_t maxSize) const {
    return Lookup(ArrayClasses(), typeCode, size, minSize, maxSize);
}

// ---- crossing scope links ---------------------------------------------------------

namespace {

constexpr uint8_t kHidden = vsPrivate | vsProtected;

// One link rule applied to Set. AtStart grants the exceptions of a lookup
// that begins in the state holding the link. False when the link refuses.
bool ApplyLinkRule(uint8_t rule, bool atStart, uint8_t& set, bool& countHop) {
    switch (rule) {
    case lkOpen: return true;
    case lkFirstHop: return atStart;
    case lkPublicBeyond:
        if (!atStart) set &= ~kHidden;
        return true;
    case lkTransparent: countHop = false; return true;
    case lkObject:
        if (!atStart) set &= ~kHidden;
        if ((set & vsIntoObject) == 0) set &= ~vsPublic;
        return true;
    case lkObjectPlain:
        if (!atStart) set &= ~vsPrivate;
        return true;
    case lkInternal:
        // The script that used the module sees its protected names by their
        // plain names (the standard library's NL, Empty and Nothing); beyond
        // it the module is a library like any other.
        if (atStart) {
            set &= ~vsPrivate;
            return true;
        }
        [[fallthrough]];
    case lkLibrary:
        if (atStart) return true;
        set &= ~vsPrivate;
        // Protected names show only through the link's own name.
        if ((set & vsQualified) == 0)
            set &= ~vsProtected;
        else if ((set & vsPublic) != 0)
            set |= vsProtected;
        return true;
    default: return false; // a rule this system never makes stays closed
    }
}

} // namespace

std::optional<tNoxScriptScopeView> NoxScriptCrossLink(uint8_t access, uint8_t linkKind,
                                                      tNoxScriptScopeView from) {
    uint8_t set = from.Visibilities;
    bool countHop = true;
    const bool atStart = from.Depth == 0;
    if (!ApplyLinkRule(access, atStart, set, countHop)) return std::nullopt;
    // Only an internal module's own rule has an exception for the lookup's start.
    if (linkKind != access && !ApplyLinkRule(linkKind, atStart && linkKind == lkInternal, set, countHop))
        return std::nullopt;
    set &= static_cast<uint8_t>(~(vsIntoObject | vsQualified));
    if (set == 0) return std::nullopt;
    return tNoxScriptScopeView{set, countHop ? from.Depth + 1 : from.Depth};
}

} // namespace velmoran
