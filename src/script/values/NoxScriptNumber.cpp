#include "script/values/NoxScriptNumber.h"

#include "base/NoxNumberFormat.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace velmoran {

namespace {

bool isBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The whole text as a 64-bit integer. Negation happens in uint64_t so that
// -9223372036854775808 needs no signed overflow.
bool parseInteger(std::string_view text, int64_t& value) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    uint64_t magnitude = 0;
    if (text.size() > 1 && (text.front() == '$' || (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')))) {
        text.remove_prefix(text.front() == '$' ? 1 : 2);
        if (text.empty() || text.size() > 16) return false;
        for (char c : text) {
            const int digit = hexDigit(c);
            if (digit < 0) return false;
            magnitude = magnitude << 4 | static_cast<uint64_t>(digit);
        }
    } else {
        if (text.empty()) return false;
        const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
        for (char c : text) {
            if (!isDigit(c)) return false;
            const auto digit = static_cast<uint64_t>(c - '0');
            if (magnitude > (limit - digit) / 10) return false;
            magnitude = magnitude * 10 + digit;
        }
    }
    value = static_cast<int64_t>(negative ? ~magnitude + 1 : magnitude);
    return true;
}

// Digits with an optional fraction and exponent; nothing else ("inf",
// "nan" and hexadecimal floats are no number texts here).
bool isDecimalFloat(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        size_t exponentDigits = 0;
        while (i < text.size() && isDigit(text[i])) ++i, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    return i == text.size();
}

// The decimal point is "." whatever locale the program runs in.
locale_t classicLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

bool ParseNumberText(std::string_view text, tNoxScriptParsedNumber& number) {
    text = trimmed(text);
    if (text.empty()) return false;
    int64_t integer = 0;
    if (parseInteger(text, integer)) {
        number = {true, integer, static_cast<long double>(integer)};
        return true;
    }
    if (!isDecimalFloat(text)) return false;
    // Overflow gives an infinity and underflow zero, as stores do.
    const std::string terminated(text);
    const long double value = strtold_l(terminated.c_str(), nullptr, classicLocale());
    number = {false, TruncateToInt64(value), value};
    return true;
}

// ---- tNoxScriptNumber ------------------------------------------------------------

bool tNoxScriptNumber::SetFromText(std::string_view text) {
    tNoxScriptParsedNumber number;
    if (!ParseNumberText(text, number)) return false;
    if (number.IsInteger)
        SetInt64(number.Integer);
    else
        SetFloat(number.Float);
    return true;
}

long double tNoxScriptNumber::GetFloatAt(int32_t /*index*/) const { return GetFloat(); }
void tNoxScriptNumber::SetFloatAt(int32_t /*index*/, long double value) { SetFloat(value); }
int64_t tNoxScriptNumber::GetInt64At(int32_t /*index*/) const { return GetInt64(); }
void tNoxScriptNumber::SetInt64At(int32_t /*index*/, int64_t value) { SetInt64(value); }

std::string tNoxScriptNumber::GetText() const {
    if (!IsBound()) return kNoxScriptUnboundText;
    return IsInteger() ? std::to_string(GetInt64()) : FormatNumberValue(GetFloat());
}

void tNoxScriptNumber::StoreNumber(const tNoxScriptNumber& source) {
    if (source.IsInteger())
        SetInt64(source.GetInt64());
    else
        SetFloat(source.GetFloat());
}

bool tNoxScriptNumber::TryAssign(const tNoxScriptItem& source) {
    const tNoxScriptVariable* variable = ScalarAssignmentSource(source);
    if (variable == nullptr || variable->ValueKind != vkNumber) return false;
    StoreNumber(*AsNumber(*variable));
    return true;
}

void tNoxScriptNumber::AssignSameClass(const tNoxScriptVariable& source) {
    if (const tNoxScriptNumber* number = AsNumber(source)) StoreNumber(*number);
}

std::unique_ptr<tNoxScriptVariable> tNoxScriptNumber::MakeValue(int32_t /*index*/) const {
    return std::unique_ptr<tNoxScriptVariable>(static_cast<tNoxScriptVariable*>(Clone().release()));
}

void tNoxScriptNumber::ClearValue() {
    if (IsInteger())
        SetInt64(0);
    else
        SetFloat(0);
}

} // namespace velmoran
