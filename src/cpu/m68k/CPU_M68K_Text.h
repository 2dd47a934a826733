// What the 68000's trace halves write with: names, immediates fetched as the
// execute halves fetch them (so the tracer's byte count is the
// instruction's length), and the number, flag and operand forms of the
// explanations.
#pragma once

#include "cpu/m68k/CPU_M68K_Core.h"

#include <string>

namespace velmoran::m68k {

template <class Size>
const char* SizeName() {
    if constexpr (Size::kBytes == 1) return "byte";
    if constexpr (Size::kBytes == 2) return "word";
    return "dword";
}

template <class Size>
std::string Sized(const char* name) {
    return std::string(name) + '.' + Size::kSuffix;
}

inline std::string DataRegister(unsigned n) { return "D" + std::to_string(n & 7); }
inline std::string AddrRegister(unsigned n) { return "A" + std::to_string(n & 7); }

template <class Size>
bool FetchImmediate(uint32_t& value) {
    if constexpr (Size::kBytes == 4) {
        return access.FetchLong(value);
    } else {
        uint16_t w = 0;
        if (!access.FetchWord(w)) return false;
        value = w & Size::kMask;
        return true;
    }
}

// --- Explanation forms -------------------------------------------------------------------------

// Upper-case digits without leading zeros and "h" ("FFh", "0h"); SizedH
// takes the low 8, 16 or 32 bits; the signed form puts "+" or "-" before the
// magnitude.
std::string HexH(uint32_t value);
template <class Size>
std::string SizedH(uint32_t value) {
    return HexH(value & Size::kMask);
}
std::string SignedHexH(int32_t value);
// "xnzvc" and "tsxnzvc", each letter upper case when its bit is set.
std::string CcrText(uint32_t sr);
std::string SrText(uint32_t sr);

template <class Size>
const char* SizeSuffix() {
    if constexpr (Size::kBytes == 1) return ".b";
    if constexpr (Size::kBytes == 2) return ".w";
    return ".l";
}

// An operand inside an explanation: memory as "[address]", a register as its
// assembler text, then Suffix.
inline std::string Shown(const tOperand& op, const std::string& ea, const char* suffix) {
    return (op.IsMemory() ? "[" + HexH(op.address) + "]" : ea) + suffix;
}

// An operand and its value: "[5000h].b=FBh", "D1.w=5h", an immediate only
// its value.
template <class Size>
std::string View(const tOperand& op, const std::string& ea) {
    if (op.mode == kModeImmediate) return SizedH<Size>(op.value);
    return Shown(op, ea, SizeSuffix<Size>()) + "=" + SizedH<Size>(op.value);
}

// An explanation that ends the trace: the reason, and false.
inline bool Refuse(tTraceOut& out, const char* why) {
    out.explain = why;
    return false;
}

// The texts of a condition code: its mnemonic, the suffix of its "j" and
// "loop" verbs and its question, with "YES" or "NO" appended by the answer.
struct tConditionText {
    const char* name;
    const char* suffix;
    const char* question;
};
extern const tConditionText kConditionTexts[16];
std::string ConditionQuestion(unsigned condition, uint16_t sr);

// A transfer's explanation gets "-" in front for a target below Next, "+"
// (and AboveFlag) above it; with MarksEqual "=" when it is Next.
void MarkDirection(tTraceOut& out, uint32_t target, uint32_t next, bool marksEqual, uint8_t aboveFlag);

} // namespace velmoran::m68k
