// What the row translators of the opcode maps share: the row signature, the
// range records the dispatch table is built from, and the small emitters
// every family uses (a host instruction on a cell, operand decode by width).
// Each family of rows lives in its own file and hands the table its ranges.
#pragma once

#include "cpu/x86/CPU86_Operands.h"

#include <array>
#include <cstdint>
#include <span>

namespace velmoran::x86::rows {

// What a row translator leaves: its instruction translated (or failed with
// its exception pending), or a prefix after which the next byte is fetched.
enum class tRow : uint8_t { Done, Prefix };
using tRowFn = tRow (*)(uint16_t index);

// Opcodes First..Last in steps of Step, in both operand-size halves.
struct tRowRange {
    uint8_t first, last, step;
    tRowFn fn;
};

// The families of the one-byte map, each in its own file.
std::span<const tRowRange> AluRows();
std::span<const tRowRange> MoveRows();
std::span<const tRowRange> BranchRows();
std::span<const tRowRange> SystemRows();
std::span<const tRowRange> GroupRows();
std::span<const tRowRange> StringRows();
std::span<const tRowRange> StackRows();
std::span<const tRowRange> CallRows();
std::span<const tRowRange> AdjustRows();
std::span<const tRowRange> BoundImulRows();
std::span<const tRowRange> PortRows();
std::span<const tRowRange> InsOutsRows();
std::span<const tRowRange> InterruptRows();
std::span<const tRowRange> PrefixRows();
std::span<const tRowRange> SegmentRows();
// The FPU escapes D8h-DFh and WAIT (CPU86_FpuRows.cpp).
std::span<const tRowRange> FpuRows();
// The segment rows of the two-byte map, for the 0Fh table (second bytes).
std::span<const tRowRange> SegmentRows0F();

// The REP prefix of the instruction being translated; the last of F2h and
// F3h decides (it matters only to CMPS and SCAS).
enum class tRepPrefix : uint8_t { None, RepNE, RepE };
tRepPrefix RepPrefix();
// The 0Fh escape of the one-byte map (CPU86_TwoByte.cpp).
std::span<const tRowRange> EscapeRows();

// The families of the two-byte (0Fh) map, applied the same way.
std::span<const tRowRange> ConditionRows();
std::span<const tRowRange> BitRows();
std::span<const tRowRange> ExtendedAluRows();
std::span<const tRowRange> ControlRows();

// A dispatch table of 512 rows (both operand-size halves) built from
// families in order: a later family's range overrides an earlier one's, and
// opcodes no family claims raise #UD.
using tFamily = std::span<const tRowRange> (*)();
using tRowTable = std::array<tRowFn, 512>;
tRowTable BuildRowTable(std::span<const tFamily> families);

// Not translated: the guest sees an invalid opcode.
tRow Untranslated(uint16_t index);

constexpr uint32_t kArithFlags = 0x8D5;  // OF SF ZF AF PF CF
constexpr uint32_t kIncDecFlags = 0x8D4; // the same without CF
// OF SF ZF PF CF: the host's logic operations (OR, AND, XOR, TEST) and
// shifts leave AF undefined, so the guest's AF stays as it was (the guest
// leaves it undefined too).
constexpr uint32_t kResultFlags = 0x8C5;
// The flags an ALU operation by its number (ADD OR ADC SBB AND SUB XOR CMP)
// takes from the host.
constexpr uint32_t AluFlags(unsigned op) {
    return op == 1 || op == 4 || op == 6 ? kResultFlags : kArithFlags;
}

uint32_t OpTempCell();
uint32_t EflagsCell();

// OUT and OUTS: a port write may make an interrupt deliverable (a mask
// lifted at the controller, a line a handler raised), and the write routine
// asks for an interrupt check. The run ends after the write, so the loop
// takes such an interrupt before the next instruction, as STI lets one in.
void EndRunAfterPortWrite();

// The operand width of a row: a byte row (even opcode of a pair), or the
// instruction's operand size.
enum class tWidth : uint8_t { Byte, Word, Dword };
tWidth SizedWidth();
inline tWidth PairWidth(uint16_t index) { return (index & 1) == 0 ? tWidth::Byte : SizedWidth(); }
inline unsigned Bytes(tWidth w) { return w == tWidth::Byte ? 1 : w == tWidth::Word ? 2 : 4; }
inline int ImmBytes(tWidth w) { return static_cast<int>(Bytes(w)); }

// A host instruction on an absolute cell at the given width: the byte form's
// opcode is Op8 and the word/dword form's Op8 + 1 when Pair (else the opcode
// names its width elsewhere), a 66h prefix for words. ModRM 05 with the reg
// field Reg, then an immediate of ImmBytes.
void EmitOnCell(uint8_t op8, bool pair, tWidth w, unsigned reg, uint32_t cell, uint32_t imm = 0,
                int immBytes = 0);
// The same for a two-byte host opcode 0F Op: no byte/word pairing, the
// 66h prefix for words.
void EmitOnCell0F(uint8_t op, tWidth w, unsigned reg, uint32_t cell, uint32_t imm = 0, int immBytes = 0);
void LoadAcc(tWidth w, uint32_t cell);  // MOV acc, [cell]
void StoreAcc(tWidth w, uint32_t cell); // MOV [cell], acc

bool DecodeRm(tWidth w, uint8_t modrm, tOperandRead read);
void SelectReg(tWidth w, uint8_t modrm, bool load);
void StoreOperand(tWidth w);
bool FetchImm(tWidth w, uint32_t& imm);
bool FetchModRM(uint8_t& modrm);

// Jcc with condition Cc (the low nibble of 70h-7Fh): the guest condition
// through the host's own SETcc on the loaded flags, the not-taken exit, then
// the taken path's cycle difference and the near jump by Disp.
void EmitConditionalJump(uint8_t cc, int32_t disp);

} // namespace velmoran::x86::rows
