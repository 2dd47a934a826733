// Number values: the protocol every numeric value answers (read and write as
// a 64-bit integer or an 80-bit float, by element for arrays, from text), the
// base classes of the number branch, and the conversions between storage
// representations that the value classes and the operators' direct
// evaluators share, so that both convert a value the same way.
//
// Integers wrap silently to their width. Float-to-integer conversion
// truncates toward zero, and gives -2^63 for values outside the 64-bit range,
// infinities and NaNs.
#pragma once

#include "script/core/NoxScriptValueForms.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

namespace velmoran {

static_assert(std::numeric_limits<long double>::digits == 64, "extended values need the x87 80-bit format");

// ---- conversions ---------------------------------------------------------------

// Truncation toward zero; -2^63 for NaN and for values without a 64-bit result.
inline int64_t TruncateToInt64(long double value) {
    // Both limits are exact in the 64-bit significand; NaN fails the test.
    if (value > -9223372036854775809.0L && value < 9223372036854775808.0L) return static_cast<int64_t>(value);
    return std::numeric_limits<int64_t>::min();
}

// Rounds to nearest (ties to even) into F; a value too large for F becomes an
// infinity of its sign, as the FPU does with overflow masked.
template <typename F>
F RoundToFloat(long double value) {
    if constexpr (std::is_same_v<F, long double>) {
        return value;
    } else {
        static_assert(std::is_same_v<F, float> || std::is_same_v<F, double>);
        // Half an ulp above the largest finite F: from here on F overflows.
        constexpr long double kOverflow =
            std::is_same_v<F, float> ? 0x1.ffffffp127L : 0x1.fffffffffffff8p1023L;
        // One test for the values that fit (NaN fails it and converts below).
        if (std::fabs(value) < kOverflow) [[likely]]
            return static_cast<F>(value);
        if (value >= kOverflow) return std::numeric_limits<F>::infinity();
        if (value <= -kOverflow) return -std::numeric_limits<F>::infinity();
        return static_cast<F>(value);
    }
}

// The storage type code and the width GetStorage reports for a stored type.
template <typename T>
inline constexpr uint8_t kNoxScriptTypeCodeOf = std::is_floating_point_v<T>
                                                    ? tcFloat
                                                    : (std::is_signed_v<T> ? tcSigned : tcUnsigned);
template <typename T>
inline constexpr int32_t kNoxScriptWidthOf = std::is_same_v<T, long double> ? 10
                                                                            : static_cast<int32_t>(sizeof(T));

// Reading and writing a stored value of type T as a number.
template <typename T>
int64_t LoadInt64(const T& slot) {
    if constexpr (std::is_floating_point_v<T>)
        return TruncateToInt64(slot);
    else
        return static_cast<int64_t>(slot);
}
template <typename T>
long double LoadFloat(const T& slot) {
    return static_cast<long double>(slot);
}
// Integers keep the low-order bytes (300 into a Byte is 44); floats round.
template <typename T>
void StoreInt64(T& slot, int64_t value) {
    if constexpr (std::is_floating_point_v<T>)
        slot = RoundToFloat<T>(static_cast<long double>(value));
    else
        slot = static_cast<T>(value);
}
template <typename T>
void StoreFloat(T& slot, long double value) {
    if constexpr (std::is_floating_point_v<T>)
        slot = RoundToFloat<T>(value);
    else
        StoreInt64(slot, TruncateToInt64(value));
}

// ---- number text -------------------------------------------------------------

struct tNoxScriptParsedNumber {
    bool IsInteger = false;
    int64_t Integer = 0;
    long double Float = 0;
};

// Reads a number text, blanks around it ignored: first as a signed 64-bit
// integer (decimal, or hexadecimal after "$" or "0x"; up to 16 hex digits
// give the bit pattern), then as a decimal float ("1.5", "1e3", ".5").
// False when the text is neither.
bool ParseNumberText(std::string_view text, tNoxScriptParsedNumber& number);

// ---- the number branch ---------------------------------------------------------

class tNoxScriptNumber : public tNoxScriptVariable {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptNumber)

    tNoxScriptNumber() { ValueKind = vkNumber; }

    virtual long double GetFloat() const = 0;
    virtual void SetFloat(long double value) = 0;
    virtual int64_t GetInt64() const = 0;
    virtual void SetInt64(int64_t value) = 0;
    virtual bool IsInteger() const = 0;
    // Only the generic number has a representation to switch.
    virtual void SetIsInteger(bool /*value*/) {}
    // Integer text through SetInt64, other numeric text through SetFloat; false
    // (value unchanged) for text that is no number.
    virtual bool SetFromText(std::string_view text);
    // Element Index of an array; scalars answer their value.
    virtual long double GetFloatAt(int32_t index) const;
    virtual void SetFloatAt(int32_t index, long double value);
    virtual int64_t GetInt64At(int32_t index) const;
    virtual void SetInt64At(int32_t index, int64_t value);

    // The decimal integer, or the float through the number formatter; "???"
    // for an unbound reference.
    std::string GetText() const override;
    bool IsEmpty() const override { return false; }
    bool IsArray() const override { return false; }
    // A scalar takes any number: an integer source through SetInt64, a float
    // one through SetFloat; a variant stands for its content.
    bool TryAssign(const tNoxScriptItem& source) override;
    void AssignSameClass(const tNoxScriptVariable& source) override;
    std::unique_ptr<tNoxScriptVariable> MakeValue(int32_t index) const override;
    void ClearValue() override;

protected:
    // Stores one number the way scalar assignment converts it.
    void StoreNumber(const tNoxScriptNumber& source);
};

// The number Variable is, or null. Among variables only numbers carry the
// number kind, so the tag answers without a dynamic_cast on hot paths.
inline const tNoxScriptNumber* AsNumber(const tNoxScriptVariable& variable) {
    return variable.ValueKind == vkNumber ? static_cast<const tNoxScriptNumber*>(&variable) : nullptr;
}

// The reference bases answer no value copy until a family supplies one.
class tNoxScriptNumberRef : public tNoxScriptNumber {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptNumberRef)
    std::unique_ptr<tNoxScriptVariable> MakeValue(int32_t /*index*/) const override { return nullptr; }
};

class tNoxScriptNumberArray : public tNoxScriptArrayPart<tNoxScriptNumber> {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptNumberArray)
};

class tNoxScriptNumberArrayRef : public tNoxScriptArrayPart<tNoxScriptNumber> {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptNumberArrayRef)
};

// Integer and float bases of the typed families.
class tNoxScriptIntegerNumber : public tNoxScriptNumber {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptIntegerNumber)
    bool IsInteger() const override { return true; }
};
class tNoxScriptIntegerNumberRef : public tNoxScriptNumberRef {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptIntegerNumberRef)
    bool IsInteger() const override { return true; }
};
class tNoxScriptIntegerNumberArray : public tNoxScriptNumberArray {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptIntegerNumberArray)
    bool IsInteger() const override { return true; }
};
class tNoxScriptIntegerNumberArrayRef : public tNoxScriptNumberArrayRef {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptIntegerNumberArrayRef)
    bool IsInteger() const override { return true; }
};
class tNoxScriptFloatNumber : public tNoxScriptNumber {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptFloatNumber)
    bool IsInteger() const override { return false; }
};
class tNoxScriptFloatNumberRef : public tNoxScriptNumberRef {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptFloatNumberRef)
    bool IsInteger() const override { return false; }
};
class tNoxScriptFloatNumberArray : public tNoxScriptNumberArray {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptFloatNumberArray)
    bool IsInteger() const override { return false; }
};
class tNoxScriptFloatNumberArrayRef : public tNoxScriptNumberArrayRef {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptFloatNumberArrayRef)
    bool IsInteger() const override { return false; }
};

} // namespace velmoran
