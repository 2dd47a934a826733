// A tiny x86 assembler for tests that generate guest programs: the handful
// of instruction forms they use, written as bytes for 16-bit or 32-bit code
// at a given origin, with forward labels. In 16-bit code addresses wrap at
// 64 KB as IP does, so a piece may run from seg:FFF0 on into seg:0000.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace velmoran::test {

enum tX86Reg : uint8_t { rAX, rCX, rDX, rBX, rSP, rBP, rSI, rDI };
enum tX86Alu : uint8_t { aluAdd, aluOr, aluAdc, aluSbb, aluAnd, aluSub, aluXor, aluCmp };
enum tX86Cond : uint8_t {
    ccO,
    ccNO,
    ccB,
    ccAE,
    ccE,
    ccNE,
    ccBE,
    ccA,
    ccS,
    ccNS,
    ccP,
    ccNP,
    ccL,
    ccGE,
    ccLE,
    ccG
};

class X86GuestCode {
public:
    // Origin: the offset (16-bit code) or linear address (32-bit code) of
    // the first byte.
    X86GuestCode(uint32_t origin, bool bits32) : origin_(origin), bits32_(bits32) {}

    std::vector<uint8_t> bytes;

    uint32_t Origin() const { return origin_; }
    uint32_t Here() const { return Wrap(origin_ + static_cast<uint32_t>(bytes.size())); }
    bool Bits32() const { return bits32_; }
    uint32_t WordSize() const { return bits32_ ? 4 : 2; }

    void Byte(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void Word(uint32_t v) { Byte(v), Byte(v >> 8); }
    void Dword(uint32_t v) { Word(v), Word(v >> 16); }
    // An immediate or address of the code's operand size.
    void Wide(uint32_t v) { bits32_ ? Dword(v) : Word(v); }

    // ---- Labels: bound once, referred to before or after --------------------------------------
    int NewLabel() {
        labels_.push_back(kUnbound);
        return static_cast<int>(labels_.size()) - 1;
    }
    void Bind(int label) {
        labels_[label] = Here();
        for (const tFixup& f : fixups_)
            if (f.label == label) Patch(f);
    }
    uint32_t At(int label) const { return labels_[label]; }

    // ---- Instructions --------------------------------------------------------------------------
    void Nop() { Byte(0x90); }
    void Hlt() { Byte(0xF4); }
    void Sti() { Byte(0xFB); }
    void Cli() { Byte(0xFA); }
    void XchgAcc(tX86Reg r) { Byte(0x90 + r); }
    void Ret() { Byte(0xC3); }
    void RetFar() { Byte(0xCB); }
    void Push(tX86Reg r) { Byte(0x50 + r); }
    void Pop(tX86Reg r) { Byte(0x58 + r); }
    void Inc(tX86Reg r) { Byte(0x40 + r); }
    void Dec(tX86Reg r) { Byte(0x48 + r); }
    void MovImm(tX86Reg r, uint32_t v) { Byte(0xB8 + r), Wide(v); }
    void Alu(tX86Alu op, tX86Reg dst, tX86Reg src) { Byte(op << 3 | 1), Byte(0xC0 | src << 3 | dst); }
    // OP reg, imm8 (sign-extended); answers where the immediate lies.
    uint32_t AluImm8(tX86Alu op, tX86Reg r, uint8_t imm) {
        Byte(0x83), Byte(0xC0 | op << 3 | r);
        const uint32_t at = Here();
        Byte(imm);
        return at;
    }
    // MOV Sreg, reg (Sreg: 0 ES, 2 SS, 3 DS).
    void MovSeg(uint8_t sreg, tX86Reg r) { Byte(0x8E), Byte(0xC0 | sreg << 3 | r); }
    // PUSH of a label's address.
    void PushAddress(int label) { Byte(0x68), Refer(label, tRef::Absolute); }
    void RolOne(tX86Reg r) { Byte(0xD1), Byte(0xC0 | r); }
    void ShrOne(tX86Reg r) { Byte(0xD1), Byte(0xE8 | r); }
    // Memory at an absolute address (through DS).
    void AddToMem(uint32_t addr, tX86Reg r) { Byte(0x01), Absolute(r, addr); }
    void LoadMem(tX86Reg r, uint32_t addr) { Byte(0x8B), Absolute(r, addr); }
    void StoreMem(uint32_t addr, tX86Reg r) { Byte(0x89), Absolute(r, addr); }
    void IncMem(uint32_t addr) { Byte(0xFF), Absolute(0, addr); }
    void DecMem(uint32_t addr) { Byte(0xFF), Absolute(1, addr); }
    void StoreMemImm(uint32_t addr, uint32_t v) { Byte(0xC7), Absolute(0, addr), Wide(v); }
    void CmpMemImm8(uint32_t addr, uint8_t v) { Byte(0x83), Absolute(7, addr), Byte(v); }
    void IncMemByte(uint32_t addr) { Byte(0xFE), Absolute(0, addr); }
    // The address of IncMemByte's operand, to point it elsewhere later.
    static constexpr uint32_t kIncMemByteAddressAt = 2;

    // Through a table at Table indexed by BX (16-bit) or EBX (32-bit).
    void JmpTable(uint32_t table) { Byte(0xFF), TableOperand(4, table); }
    void CallTable(uint32_t table) { Byte(0xFF), TableOperand(2, table); }
    void CallFarTable(uint32_t table) { Byte(0xFF), TableOperand(3, table); }

    void Jcc(tX86Cond cc, int label) { Byte(0x70 + cc), Refer(label, tRef::Rel8); }
    void Jmp(int label) { Byte(0xE9), Refer(label, tRef::Rel); }
    void JmpTo(uint32_t target) { Byte(0xE9), Wide(Wrap(target - (Here() + WordSize()))); }
    void CallTo(uint32_t target) { Byte(0xE8), Wide(Wrap(target - (Here() + WordSize()))); }
    void CallFar(uint16_t selector, uint32_t offset) { Byte(0x9A), Wide(offset), Word(selector); }
    void JmpFar(uint16_t selector, uint32_t offset) { Byte(0xEA), Wide(offset), Word(selector); }

    // Any instruction with an absolute memory operand: its opcode bytes,
    // then ModRM with Reg (a register or a /n) and the address.
    void OnMem(std::initializer_list<uint8_t> opcode, uint8_t reg, uint32_t addr) {
        for (uint8_t b : opcode) Byte(b);
        Absolute(reg, addr);
    }

    // 32-bit code only.
    void MovEaxCr3() { Byte(0x0F), Byte(0x20), Byte(0xD8); }
    void MovCr3Eax() { Byte(0x0F), Byte(0x22), Byte(0xD8); }
    void AddEspImm8(uint8_t v) { Byte(0x83), Byte(0xC4), Byte(v); }

private:
    static constexpr uint32_t kUnbound = 0xFFFFFFFF;
    enum class tRef { Rel8, Rel, Absolute };
    struct tFixup {
        int label;
        size_t at;
        tRef kind;
    };
    uint32_t origin_;
    bool bits32_;
    std::vector<uint32_t> labels_;
    std::vector<tFixup> fixups_;

    uint32_t Wrap(uint32_t a) const { return bits32_ ? a : a & 0xFFFF; }

    // ModRM with mod 00 and the absolute-address form of the code's size.
    void Absolute(uint8_t reg, uint32_t addr) {
        Byte(reg << 3 | (bits32_ ? 5 : 6));
        Wide(addr);
    }
    // [BX + disp16] or [EBX + disp32].
    void TableOperand(uint8_t reg, uint32_t table) {
        Byte(0x80 | reg << 3 | (bits32_ ? 3 : 7));
        Wide(table);
    }
    void Refer(int label, tRef kind) {
        fixups_.push_back({label, bytes.size(), kind});
        kind == tRef::Rel8 ? Byte(0) : Wide(0);
        if (labels_[label] != kUnbound) Patch(fixups_.back());
    }
    void Patch(const tFixup& f) {
        const uint32_t width = f.kind == tRef::Rel8 ? 1 : WordSize();
        const uint32_t next = origin_ + static_cast<uint32_t>(f.at) + width;
        const uint32_t value = f.kind == tRef::Absolute ? labels_[f.label] : Wrap(labels_[f.label] - next);
        for (uint32_t i = 0; i < width; ++i) bytes[f.at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
};

} // namespace velmoran::test
