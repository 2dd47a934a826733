// The assembler texts of the 68000's instruction shapes, for the trace
// table: each fetches the instruction's extension words through the accessor
// table in the order the execute handler does, so the tracer's byte count is
// the instruction's length. Names are template arguments, so one routine
// serves every instruction of a shape.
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
// Inside an address, A7 reads as SP.
inline std::string PointerRegister(unsigned n) { return (n & 7) == 7 ? "SP" : AddrRegister(n); }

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

// NAME.S <ea>,Dn, or NAME.S Dn,<ea> when bit 8 sets the direction.
template <const char* Name, class Size, bool kDirectional = true>
bool TextEaDn(uint16_t op, std::string& text, std::string& size) {
    std::string ea;
    if (!EAText<Size>(op, ea)) return false;
    const std::string dn = DataRegister(op >> 9);
    text = Sized<Size>(Name) + ' ' + (kDirectional && (op & 0x100) ? dn + "," + ea : ea + "," + dn);
    size = SizeName<Size>();
    return true;
}

// NAME.S <ea>,An
template <const char* Name, class Size>
bool TextEaAn(uint16_t op, std::string& text, std::string& size) {
    std::string ea;
    if (!EAText<Size>(op, ea)) return false;
    text = Sized<Size>(Name) + ' ' + ea + "," + AddrRegister(op >> 9);
    size = SizeName<Size>();
    return true;
}

// NAME.S #imm,<ea>: the immediate comes before the operand's words.
template <const char* Name, class Size>
bool TextImmediate(uint16_t op, std::string& text, std::string& size) {
    uint32_t imm = 0;
    std::string ea;
    if (!FetchImmediate<Size>(imm) || !EAText<Size>(op, ea)) return false;
    text = Sized<Size>(Name) + " #" + HexDollar(imm) + "," + ea;
    size = SizeName<Size>();
    return true;
}

// NAME.S <ea>, or NAME <ea> for an unsized instruction.
template <const char* Name, class Size, bool kSized = true, bool kTakesX = false>
bool TextUnary(uint16_t op, std::string& text, std::string& size) {
    traceTakesX = kTakesX;
    std::string ea;
    if (!EAText<Size>(op, ea)) return false;
    text = (kSized ? Sized<Size>(Name) : std::string(Name)) + ' ' + ea;
    size = SizeName<Size>();
    return true;
}

// Texts around one operand: Before, the operand, After (MOVE SR,<ea>).
template <const char* Before, const char* After, class Size>
bool TextAround(uint16_t op, std::string& text, std::string& size) {
    std::string ea;
    if (!EAText<Size>(op, ea)) return false;
    text = std::string(Before) + ea + After;
    size = SizeName<Size>();
    return true;
}

} // namespace velmoran::m68k
