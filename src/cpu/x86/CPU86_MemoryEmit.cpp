/*
 * Writes the host code by which a translated instruction reaches guest memory. Reads up to a dword
 * and dword writes get an inline probe of a fast table, with a jump over the slow call on a hit;
 * the other accesses get the call alone. Both paths take segment, offset and value from the same
 * cells, so a miss simply starts the access again in the routine. Table and cell addresses are
 * built into the code, so they must exist, at low addresses, before anything is emitted.
 */
#include "cpu/x86/CPU86_MemoryEmit.h"

#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Thunks.h"
#include "cpu/x86/CPU86_WideMemory.h"

namespace velmoran::x86 {

namespace {

enum class tOffset : uint8_t { Word, Dword };

constexpr uint8_t kJe = 0x74;
constexpr uint8_t kJne = 0x75;
constexpr uint8_t kJae = 0x73;
constexpr uint8_t kJmp = 0xEB;

// A short jump whose landing is set when the code it skips has been written.
class tShortJump {
public:
    // Leaves a zero displacement and remembers where it is, because the length of the skipped code
    // is not known yet.
    void Emit(uint8_t opcode) {
        EmitByte2(opcode, 0);
        disp_ = EmitCursor - 1;
    }
    // A jump that was not emitted has no displacement and is left alone, as with the KB-crossing
    // test of a byte access. The distance counts from the byte after the displacement: with that
    // byte at 101h and the cursor at 120h it is 1Eh. A short jump reaches 127 bytes forward at
    // most, so code added between Emit and Land has to stay within that.
    void Land() const {
        if (disp_ == nullptr) return;
        const ptrdiff_t distance = EmitCursor - (disp_ + 1);
        assert(distance >= 0 && distance <= 127);
        *EmitWritable(disp_) = static_cast<uint8_t>(distance);
    }

private:
    uint8_t* disp_ = nullptr;
};

// Measured on DS but good for any segment register, as they share one type. The host sign-extends
// a disp8, so Slot has to stay within the first 128 bytes of the record.
uint8_t SlotDisplacement() {
    const auto* seg = reinterpret_cast<const uint8_t*>(&cpu->DS);
    const auto* slot = reinterpret_cast<const uint8_t*>(&cpu->DS.Slot);
    return static_cast<uint8_t>(slot - seg);
}

// mov ecx, imm32 Seg, or mov rcx, [OperandSeg].
void EmitSegmentInEcx(const tCPU86SegReg* seg) {
    // A segment known now becomes an immediate; otherwise the pointer is loaded when the code
    // runs. The opcode is packed lowest byte first, giving 48 8B 0D.
    if (seg != nullptr)
        EmitMovEcxImm32(LowAddress(seg));
    else
        EmitOpAbs(0x0D8B48, 3, LowAddress(&cells->OperandSeg));
}

void EmitPushSegment(const tCPU86SegReg* seg) {
    if (seg != nullptr)
        EmitPushImm32(LowAddress(seg));
    else
        EmitPushMem32(LowAddress(&cells->OperandSeg));
}

void EmitPushOffset(uint32_t offsetCell, tOffset width) {
    // A word cell is zero-extended through ESI, because pushing it from memory would carry the
    // bytes beside it into the offset.
    if (width == tOffset::Word) {
        EmitMovzxEsiMem16(offsetCell);
        EmitPushEsi();
    } else {
        EmitPushMem32(offsetCell);
    }
}

// PUSH the patch address (known only after the CALL), the routine's other
// arguments last to first, CALL, then the NOP a failing routine makes RET.
// The routines pop their arguments.
template <typename Pushes>
void EmitCallTail(const void* routine, Pushes&& pushes) {
    // The patch address is the last argument and so goes first, as a zero whose four immediate
    // bytes end at the cursor. Pushes has to add exactly three more to make the four arguments
    // given to HelperVeneer.
    EmitPushImm32(0);
    uint8_t* const patchImmediate = EmitCursor - 4;
    pushes();
    EmitCallRel(HelperVeneer(routine, tHelperKind::Stack, 4));
    // After the CALL the cursor is both the return address and the place of the NOP. The arguments
    // are popped by then, so a RET there finds the stack as it was before the first push.
    const uint32_t nop = LowAddress(EmitCursor);
    std::memcpy(EmitWritable(patchImmediate), &nop, 4);
    EmitNop();
}

void EmitReadTail(const void* routine, const tCPU86SegReg* seg, uint32_t offsetCell, tOffset width,
                  uint32_t valueCell) {
    // The routine gets the address of the value cell here, to store its result, whereas a write
    // tail pushes the cell's contents.
    EmitCallTail(routine, [&] {
        EmitPushImm32(valueCell);
        EmitPushOffset(offsetCell, width);
        EmitPushSegment(seg);
    });
}

void EmitWriteTail(const void* routine, const tCPU86SegReg* seg, uint32_t offsetCell, tOffset width,
                   uint32_t valueCell) {
    EmitCallTail(routine, [&] {
        EmitPushMem32(valueCell);
        EmitPushOffset(offsetCell, width);
        EmitPushSegment(seg);
    });
}

// The probe of Table for an N-byte access: on a hit RDX is the host address
// of the bytes; each miss jumps to a Misses element.
void EmitProbe(unsigned n, const tCPU86FastEntry* table, const tCPU86SegReg* seg, uint32_t offsetCell,
               tOffset width, tShortJump (&misses)[3]) {
    // The probe overwrites EAX, ECX, EDX, ESI and the host flags, but changes no guest state, so a
    // miss can go to the slow call at any of its tests.
    EmitSegmentInEcx(seg);
    // Only DL is loaded next, so the rest of EDX has to be zero before it is added to the index.
    EmitXorEdxEdx();
    EmitMovDlMem8EcxDisp8(SlotDisplacement());
    EmitTestDlDl();
    misses[0].Emit(kJe); // no slot
    if (width == tOffset::Word)
        EmitMovzxEsiMem16(offsetCell);
    else
        EmitMovEsiMem32(offsetCell);
    // EAX := the entry of (slot, offset).
    EmitMovEaxEsi();
    // Shifting by 7 and masking with 38h yields 8 * ((O shr 10) AND 7) in one step. For O = 1A34h
    // the shift gives 34h and the mask 30h; slot 3 makes that entry 33h, and at 8 bytes an entry
    // it lies 198h into the table.
    EmitShrEaxImm8(7);
    EmitAndEaxImm8(0x38);
    EmitAddEaxEdx();
    EmitLeaEaxEax8Disp32(LowAddress(table));
    EmitMovEdxEsi();
    // ESI becomes the start of the KB, 1800h for 1A34h, to compare with the tag; EDX keeps the
    // full offset for the address.
    EmitAndEsiImm32(0xFFFFFC00u);
    EmitCmpEsiMem32Eax();
    misses[1].Emit(kJne); // another KB
    EmitAndEdxImm32(0x3FF);
    // For a dword the bound is 3FDh: 3FCh still fits, as its last byte is 3FFh, while 3FDh would
    // run into a KB the entry does not cover. A byte cannot cross, so it needs no test.
    if (n > 1) {
        EmitCmpEdxImm32(0x400 - n + 1);
        misses[2].Emit(kJae); // would cross the KB
    }
    // The dword after the tag turns the offset within the KB into an offset from RAMBase. This
    // 32-bit add clears the upper half of RDX, as the 64-bit add of the base needs.
    EmitAddEdxMem32EaxDisp8(4);
    // add rdx, [RAMBase]: read at run time, so RAM may move under translations.
    EmitOpAbs(0x150348, 3, LowAddress(&cpu->RAMBase));
}

void EmitLoadFromRdx(unsigned n, uint32_t valueCell) {
    if (n == 1) {
        EmitByte2(0x8A, 0x02); // mov al, [rdx]
        EmitMovMem8Al(valueCell);
    } else if (n == 2) {
        EmitByte(0x66), EmitByte2(0x8B, 0x02); // mov ax, [rdx]
        EmitMovMem16Ax(valueCell);
    } else {
        EmitByte2(0x8B, 0x02); // mov eax, [rdx]
        EmitMovMem32Eax(valueCell);
    }
}

// Laid out as probe, load, jump to the end, slow call. The misses land on the slow call, and its
// NOP is the last byte before the common end.
void EmitFastRead(unsigned n, const tCPU86FastEntry* table, const void* slow, const tCPU86SegReg* seg,
                  uint32_t offsetCell, tOffset width, uint32_t valueCell) {
    tShortJump misses[3];
    EmitProbe(n, table, seg, offsetCell, width, misses);
    EmitLoadFromRdx(n, valueCell);
    tShortJump done;
    done.Emit(kJmp);
    for (const tShortJump& miss : misses) miss.Land();
    EmitReadTail(slow, seg, offsetCell, width, valueCell);
    done.Land();
}

void EmitFastWriteDword(const tCPU86SegReg* seg, uint32_t offsetCell, tOffset width, uint32_t valueCell) {
    tShortJump misses[3];
    EmitProbe(4, cells->FastWriteDword, seg, offsetCell, width, misses);
    // The value is loaded only after the probe, which uses EAX for the entry's address.
    EmitMovEaxMem32(valueCell);
    // This store looks for no translated code, so an entry must not remain for a KB where a write
    // has to drop translations.
    EmitByte2(0x89, 0x02); // mov [rdx], eax
    tShortJump done;
    done.Emit(kJmp);
    for (const tShortJump& miss : misses) miss.Land();
    EmitWriteTail(reinterpret_cast<const void*>(&CPU86_WriteDwordSlow), seg, offsetCell, width, valueCell);
    done.Land();
}

template <typename F>
const void* Routine(F* routine) {
    return reinterpret_cast<const void*>(routine);
}

// The tables' addresses go into the emitted code as constants, so they are allocated here if no
// reset has run yet.
const tCPU86FastCaches& FastCaches() {
    if (CPU86_FastCaches == nullptr) CPU86_ResetFastCaches();
    return *CPU86_FastCaches;
}

// Passes the address of OpTemp for reads and writes alike, as the operand is too wide for one
// pushed value. Segment and offset are read from their cells at run time.
void EmitOperandTail(const void* routine) {
    EmitCallTail(routine, [] {
        EmitPushImm32(LowAddress(cells->OpTemp));
        EmitPushMem32(LowAddress(&cells->OperandOfs));
        EmitPushMem32(LowAddress(&cells->OperandSeg));
    });
}

} // namespace

// ---- Bytes -----------------------------------------------------------------------------------

void Xlat86_EmitReadByte16(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell) {
    EmitFastRead(1, FastCaches().ReadByte, Routine(&CPU86_ReadByteSlow), seg, offsetCell, tOffset::Word,
                 valueCell);
}
void Xlat86_EmitReadByte32(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell) {
    EmitFastRead(1, FastCaches().ReadByte, Routine(&CPU86_ReadByteSlow), seg, offsetCell, tOffset::Dword,
                 valueCell);
}
// Byte and word writes have no fast table and go straight to the routine. The tail pushes more
// than the value's own bytes, and the routine keeps just the low byte or word.
void Xlat86_EmitWriteByte16(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell) {
    EmitWriteTail(Routine(&CPU86_WriteByte), seg, offsetCell, tOffset::Word, valueCell);
}
void Xlat86_EmitWriteByte32(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell) {
    EmitWriteTail(Routine(&CPU86_WriteByte), seg, offsetCell, tOffset::Dword, valueCell);
}
// The offset cell is read as a dword, so a 16-bit offset has to be stored there zero-extended.
void Xlat86_EmitReadByteForUpdate(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell) {
    EmitReadTail(Routine(&CPU86_ReadByteForUpdate), seg, offsetCell, tOffset::Dword, valueCell);
}

// ---- Words -----------------------------------------------------------------------------------

void Xlat86_EmitReadWord16(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell) {
    EmitFastRead(2, FastCaches().ReadWord, Routine(&CPU86_ReadWordSlow), seg, offsetCell, tOffset::Word,
                 valueCell);
}
void Xlat86_EmitReadWord32(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell) {
    EmitFastRead(2, FastCaches().ReadWord, Routine(&CPU86_ReadWordSlow), seg, offsetCell, tOffset::Dword,
                 valueCell);
}
void Xlat86_EmitWriteWord16(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell) {
    EmitWriteTail(Routine(&CPU86_WriteWord), seg, offsetCell, tOffset::Word, valueCell);
}
void Xlat86_EmitWriteWord32(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell) {
    EmitWriteTail(Routine(&CPU86_WriteWord), seg, offsetCell, tOffset::Dword, valueCell);
}
void Xlat86_EmitReadWordForUpdate(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell) {
    EmitReadTail(Routine(&CPU86_ReadWordForUpdate), seg, offsetCell, tOffset::Dword, valueCell);
}

// ---- Dwords ----------------------------------------------------------------------------------

void Xlat86_EmitReadDword16(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell) {
    EmitFastRead(4, FastCaches().ReadDword, Routine(&CPU86_ReadDwordSlow), seg, offsetCell, tOffset::Word,
                 valueCell);
}
void Xlat86_EmitReadDword32(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell) {
    EmitFastRead(4, FastCaches().ReadDword, Routine(&CPU86_ReadDwordSlow), seg, offsetCell, tOffset::Dword,
                 valueCell);
}
// Of the writes only the dword forms probe a table, one that lies in the cells and not with the
// three read tables.
void Xlat86_EmitWriteDword16(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell) {
    EmitFastWriteDword(seg, offsetCell, tOffset::Word, valueCell);
}
void Xlat86_EmitWriteDword32(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell) {
    EmitFastWriteDword(seg, offsetCell, tOffset::Dword, valueCell);
}
void Xlat86_EmitReadDwordForUpdate(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell) {
    EmitReadTail(Routine(&CPU86_ReadDwordForUpdate), seg, offsetCell, tOffset::Dword, valueCell);
}

// ---- Wide operands ---------------------------------------------------------------------------

void Xlat86_EmitRead6Bytes() { EmitOperandTail(Routine(&CPU86_Read6Bytes)); }
void Xlat86_EmitWrite6Bytes() { EmitOperandTail(Routine(&CPU86_Write6Bytes)); }
void Xlat86_EmitReadQword() { EmitOperandTail(Routine(&CPU86_ReadQword)); }
void Xlat86_EmitWriteQword() { EmitOperandTail(Routine(&CPU86_WriteQword)); }
void Xlat86_EmitRead10Bytes() { EmitOperandTail(Routine(&CPU86_Read10Bytes)); }
void Xlat86_EmitWrite10Bytes() { EmitOperandTail(Routine(&CPU86_Write10Bytes)); }

// Any count other than 2, 4 or 8 gets the 10-byte check. Emitted ahead of an instruction's other
// effects, it lets a fault end the run before they happen.
void Xlat86_EmitCheckWrite(unsigned bytes) {
    switch (bytes) {
    case 2: EmitOperandTail(Routine(&CPU86_CheckWrite2)); break;
    case 4: EmitOperandTail(Routine(&CPU86_CheckWrite4)); break;
    case 8: EmitOperandTail(Routine(&CPU86_CheckWrite8)); break;
    default: EmitOperandTail(Routine(&CPU86_CheckWrite10)); break;
    }
}

} // namespace velmoran::x86
