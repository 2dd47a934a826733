#include "cpu/x86/CPU86_Operands.h"

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_MemoryEmit.h"
#include "cpu/x86/CPU86_WideMemory.h"
#include "cpu/x86/CPU86_XlatState.h"

namespace velmoran::x86 {

uint8_t CPU86_OperandSize32 = 0;
uint8_t CPU86_AddressSize32 = 0;
uint8_t CPU86_OperandSizePrefix = 0;
uint32_t Xlat86_RmOperand = 0;
uint32_t Xlat86_RegOperand = 0;
int32_t Xlat86_Displacement = 0;
uint32_t Xlat86_EACycles = 0;

namespace {

// The record's register fields in encoding order (the record keeps them in
// another order). AL CL DL BL are the low bytes of the first four, AH CH DH
// BH the second bytes.
uint32_t tCPU86State::*const kReg32[8] = {
    &tCPU86State::EAX, &tCPU86State::ECX, &tCPU86State::EDX, &tCPU86State::EBX,
    &tCPU86State::ESP, &tCPU86State::EBP, &tCPU86State::ESI, &tCPU86State::EDI,
};

enum tRegNum : int8_t { kNone = -1, kBX = 3, kSP = 4, kBP = 5, kSI = 6, kDI = 7 };

// Which of the two current segments a form defaults to.
enum class tSegKind : uint8_t { Data, Stack };

// One row per rm of 16-bit addressing (mod 0 rm 6 is the direct offset).
struct tEA16Form {
    tSegKind seg;
    int8_t base;
    int8_t index;
    uint8_t cost; // EA cost byte added
};
constexpr tEA16Form kEA16[8] = {
    {tSegKind::Data, kBX, kSI, 2},    {tSegKind::Data, kBX, kDI, 2},   {tSegKind::Stack, kBP, kSI, 2},
    {tSegKind::Stack, kBP, kDI, 2},   {tSegKind::Data, kSI, kNone, 1}, {tSegKind::Data, kDI, kNone, 1},
    {tSegKind::Stack, kBP, kNone, 1}, {tSegKind::Data, kBX, kNone, 1},
};

// The default segment of a 32-bit base register: ESP and EBP take the stack.
constexpr tSegKind BaseSegment32(unsigned reg) {
    return reg == kSP || reg == kBP ? tSegKind::Stack : tSegKind::Data;
}

tCPU86SegReg* SegmentOf(tSegKind kind) { return kind == tSegKind::Data ? cpu->DataSeg : cpu->StackSeg; }

uint32_t Cell(int8_t reg) { return reg == kNone ? 0 : Xlat86_Reg32Cell(static_cast<unsigned>(reg)); }

// The segment store, left out when OperandSeg already holds the segment:
// the block runs each instruction as it is translated, so the cell's
// translation-time content is what the code so far leaves there.
void EmitSegmentStore(tCPU86SegReg* seg) {
    if (cells->OperandSeg == seg) return;
    EmitMovMem32Imm32(Xlat86_CellOf(&cells->OperandSeg), Xlat86_CellOf(seg));
    cells->OperandSeg = seg;
}

bool FetchByte(int32_t& out) {
    uint8_t b = 0;
    if (!CPU86_FetchCodeByte(b)) return false;
    out = static_cast<int8_t>(b);
    return true;
}
bool FetchWord(int32_t& out) {
    uint16_t w = 0;
    if (!CPU86_FetchCodeWord(w)) return false;
    out = static_cast<int16_t>(w);
    return true;
}
bool FetchDword(int32_t& out) {
    uint32_t d = 0;
    if (!CPU86_FetchCodeDword(d)) return false;
    out = static_cast<int32_t>(d);
    return true;
}

void SelectMemory() {
    Xlat86_OperandKind = okMemory;
    Xlat86_RmOperand = Xlat86_CellOf(cells->OpTemp);
}

bool DecodeA16(uint8_t modrm) {
    const unsigned mod = modrm >> 6, rm = modrm & 7;
    const uint8_t* eaCost = CPU86_CycleTable.EACost;
    int32_t disp = 0;
    uint32_t cost = 0;
    if (mod == 1 && !FetchByte(disp)) return false;
    if (mod == 2 && !FetchWord(disp)) return false;
    if (mod != 0) cost = eaCost[0];
    if (mod == 0 && rm == 6) {
        if (!FetchWord(disp)) return false;
        Xlat86_Displacement = disp;
        Xlat86_EmitEA16(cpu->DataSeg, 0, 0, disp);
        cost = eaCost[0];
    } else {
        const tEA16Form& form = kEA16[rm];
        Xlat86_Displacement = disp;
        Xlat86_EmitEA16(SegmentOf(form.seg), Cell(form.base), Cell(form.index), disp);
        cost += eaCost[form.cost];
    }
    SelectMemory();
    Xlat86_EACycles = cost;
    if (tCPU_CacheEntry* head = cells->CurEntry) head->Cycles = static_cast<uint16_t>(head->Cycles + cost);
    return true;
}

bool DecodeA32(uint8_t modrm) {
    const unsigned mod = modrm >> 6, rm = modrm & 7;
    uint8_t sib = 0;
    if (rm == 4 && !CPU86_FetchCodeByte(sib)) return false;
    int32_t disp = 0;
    if (mod == 1 && !FetchByte(disp)) return false;
    if (mod == 2 && !FetchDword(disp)) return false;
    tCPU86SegReg* seg = nullptr;
    int8_t base = kNone, index = kNone;
    unsigned scale = 0;
    unsigned baseReg = rm;
    if (rm == 4) {
        baseReg = sib & 7;
        const unsigned indexReg = (sib >> 3) & 7;
        if (indexReg != kSP) index = static_cast<int8_t>(indexReg);
        scale = sib >> 6;
    }
    if (baseReg == kBP && mod == 0) {
        // No base: a 32-bit displacement in the data segment.
        if (!FetchDword(disp)) return false;
        seg = cpu->DataSeg;
    } else {
        base = static_cast<int8_t>(baseReg);
        seg = SegmentOf(BaseSegment32(baseReg));
    }
    Xlat86_Displacement = disp;
    Xlat86_EmitEA32(seg, Cell(base), Cell(index), disp, scale);
    SelectMemory();
    Xlat86_EACycles = 0;
    return true;
}

bool Decode(uint8_t modrm, uint32_t registerCell) {
    if ((modrm >> 6) == 3) {
        Xlat86_OperandKind = okRegister;
        Xlat86_RmOperand = registerCell;
        Xlat86_EACycles = 0;
        return true;
    }
    return CPU86_AddressSize32 != 0 ? DecodeA32(modrm) : DecodeA16(modrm);
}

} // namespace

uint32_t Xlat86_CellOf(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
uint32_t Xlat86_Reg8Cell(unsigned n) { return Xlat86_CellOf(&(cpu->*kReg32[n & 3])) + ((n >> 2) & 1); }
uint32_t Xlat86_Reg32Cell(unsigned n) { return Xlat86_CellOf(&(cpu->*kReg32[n & 7])); }
tCPU86SegReg* Xlat86_SegReg(unsigned n) {
    tCPU86SegReg* const table[6] = {&cpu->ES, &cpu->CS, &cpu->SS, &cpu->DS, &cpu->FS, &cpu->GS};
    return n < 6 ? table[n] : nullptr;
}

void Xlat86_RegOp8(uint8_t modrm, bool load) {
    Xlat86_RegOperand = Xlat86_Reg8Cell((modrm >> 3) & 7);
    if (load) EmitMovAlMem8(Xlat86_RegOperand);
}
void Xlat86_RegOp16(uint8_t modrm, bool load) {
    Xlat86_RegOperand = Xlat86_Reg32Cell((modrm >> 3) & 7);
    if (load) EmitMovAxMem16(Xlat86_RegOperand);
}
void Xlat86_RegOp32(uint8_t modrm, bool load) {
    Xlat86_RegOperand = Xlat86_Reg32Cell((modrm >> 3) & 7);
    if (load) EmitMovEaxMem32(Xlat86_RegOperand);
}
bool Xlat86_SegRegOp(uint8_t modrm, bool load) {
    const unsigned n = (modrm >> 3) & 7;
    // FS and GS came with the 386; before it, reg 4 and 5 are invalid here as
    // the other aliases of the older models are.
    tCPU86SegReg* seg = n >= 4 && ModelOf(cpu->CoreID) < tCPU86Model::I386 ? nullptr : Xlat86_SegReg(n);
    if (seg == nullptr) {
        CPU86_RaiseUD();
        return false;
    }
    Xlat86_RegOperand = Xlat86_CellOf(&seg->Selector);
    if (load) EmitMovAxMem16(Xlat86_RegOperand);
    return true;
}

bool Xlat86_DecodeModRMByte(uint8_t modrm) { return Decode(modrm, Xlat86_Reg8Cell(modrm & 7)); }
bool Xlat86_DecodeModRM(uint8_t modrm) { return Decode(modrm, Xlat86_Reg32Cell(modrm & 7)); }

void Xlat86_EmitOperandRead(unsigned bytes, tOperandRead read) {
    const uint32_t ofs = Xlat86_CellOf(&cells->OperandOfs), val = Xlat86_CellOf(cells->OpTemp);
    if (read == tOperandRead::None) return;
    const bool update = read == tOperandRead::Update;
    switch (bytes) {
    case 1:
        update ? Xlat86_EmitReadByteForUpdate(nullptr, ofs, val) : Xlat86_EmitReadByte32(nullptr, ofs, val);
        break;
    case 2:
        update ? Xlat86_EmitReadWordForUpdate(nullptr, ofs, val) : Xlat86_EmitReadWord32(nullptr, ofs, val);
        break;
    default:
        update ? Xlat86_EmitReadDwordForUpdate(nullptr, ofs, val) : Xlat86_EmitReadDword32(nullptr, ofs, val);
        break;
    }
}

bool Xlat86_ModRMByte(uint8_t modrm, tOperandRead read) {
    if (!Xlat86_DecodeModRMByte(modrm)) return false;
    if (Xlat86_OperandKind != okRegister) Xlat86_EmitOperandRead(1, read);
    return true;
}
bool Xlat86_ModRMWord(uint8_t modrm, tOperandRead read) {
    if (!Xlat86_DecodeModRM(modrm)) return false;
    if (Xlat86_OperandKind != okRegister) Xlat86_EmitOperandRead(2, read);
    return true;
}
bool Xlat86_ModRMDword(uint8_t modrm, tOperandRead read) {
    if (!Xlat86_DecodeModRM(modrm)) return false;
    if (Xlat86_OperandKind != okRegister) Xlat86_EmitOperandRead(4, read);
    return true;
}
bool Xlat86_ModRMSized(uint8_t modrm, tOperandRead read) {
    return CPU86_OperandSize32 != 0 ? Xlat86_ModRMDword(modrm, read) : Xlat86_ModRMWord(modrm, read);
}

namespace {
void EmitStore(void (*write)(const tCPU86SegReg*, uint32_t, uint32_t)) {
    if (Xlat86_OperandKind == okRegister) return;
    write(nullptr, Xlat86_CellOf(&cells->OperandOfs), Xlat86_CellOf(cells->OpTemp));
}
} // namespace

void Xlat86_EmitStoreByteOperand() { EmitStore(&Xlat86_EmitWriteByte32); }
void Xlat86_EmitStoreWordOperand() { EmitStore(&Xlat86_EmitWriteWord32); }
void Xlat86_EmitStoreDwordOperand() { EmitStore(&Xlat86_EmitWriteDword32); }
void Xlat86_EmitStoreSizedOperand() {
    CPU86_OperandSize32 != 0 ? Xlat86_EmitStoreDwordOperand() : Xlat86_EmitStoreWordOperand();
}

void Xlat86_DirectOffset(uint32_t offset) {
    Xlat86_Displacement = static_cast<int32_t>(offset);
    if (CPU86_AddressSize32 != 0)
        Xlat86_EmitEA32(cpu->DataSeg, 0, 0, static_cast<int32_t>(offset), 0);
    else
        Xlat86_EmitEA16(cpu->DataSeg, 0, 0, static_cast<int32_t>(offset));
    SelectMemory();
}

void Xlat86_XlatOperand() {
    EmitSegmentStore(cpu->DataSeg);
    const uint32_t bx = Xlat86_Reg32Cell(kBX);
    if (CPU86_AddressSize32 != 0) {
        EmitMovEsiMem32(bx);
        EmitMovzxEdiMem8(Xlat86_Reg8Cell(0));
        EmitAddEsiEdi();
    } else {
        EmitMovSiMem16(bx);
        EmitMovzxEdiMem8(Xlat86_Reg8Cell(0));
        EmitAddSiDi();
        EmitAndEsiImm32(0xFFFF);
    }
    EmitMovMem32Esi(Xlat86_CellOf(&cells->OperandOfs));
    SelectMemory();
}

void Xlat86_EmitEA16(tCPU86SegReg* seg, uint32_t base, uint32_t index, int32_t disp) {
    EmitSegmentStore(seg);
    const uint32_t ofsCell = Xlat86_CellOf(&cells->OperandOfs);
    if (base == 0 && index == 0) {
        EmitMovMem32Imm32(ofsCell, static_cast<uint32_t>(disp) & 0xFFFF);
        return;
    }
    // One register goes through ESI; a second through EDI. The upper halves
    // are left as they are: the final mask wraps the sum at 10000h.
    EmitMovSiMem16(index != 0 ? index : base);
    if (disp != 0) EmitAddEsiImm32(static_cast<uint32_t>(disp));
    if (index != 0 && base != 0) {
        EmitMovDiMem16(base);
        EmitAddEsiEdi();
    }
    EmitAndEsiImm32(0xFFFF);
    EmitMovMem32Esi(ofsCell);
}

void Xlat86_EmitEA32(tCPU86SegReg* seg, uint32_t base, uint32_t index, int32_t disp, unsigned scale) {
    EmitSegmentStore(seg);
    if (base != 0)
        EmitMovEsiMem32(base);
    else
        EmitXorEsiEsi();
    if (index != 0) {
        EmitMovEdiMem32(index);
        if (scale != 0) {
            EmitLeaEsiEsiEdiDisp32(static_cast<uint8_t>(scale), static_cast<uint32_t>(disp));
            disp = 0;
        } else {
            EmitAddEsiEdi();
        }
    }
    if (disp != 0) EmitAddEsiImm32(static_cast<uint32_t>(disp));
    EmitMovMem32Esi(Xlat86_CellOf(&cells->OperandOfs));
}

void Xlat86_ResetOperandSeg() { cells->OperandSeg = nullptr; }

void Xlat86_EmitSegmentStore(tCPU86SegReg* seg) { EmitSegmentStore(seg); }

} // namespace velmoran::x86
