#include "cpu/x86/CPU86_WideOperands.h"

#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_MemoryEmit.h"
#include "cpu/x86/CPU86_XlatState.h"

namespace velmoran::x86 {

namespace {

bool DecodeWide(uint8_t modrm, tOperandRead read, void (*emitRead)()) {
    if (!Xlat86_DecodeModRM(modrm)) return false;
    if (Xlat86_OperandKind != okRegister && read != tOperandRead::None) emitRead();
    return true;
}

void StoreWide(void (*emitWrite)()) {
    if (Xlat86_OperandKind != okRegister) emitWrite();
}

} // namespace

bool Xlat86_NeedMemOperand() {
    if (Xlat86_OperandKind != okRegister) return true;
    CPU86_RaiseUD();
    return false;
}

bool Xlat86_ModRM6(uint8_t modrm, tOperandRead read) {
    return DecodeWide(modrm, read, &Xlat86_EmitRead6Bytes);
}
bool Xlat86_ModRM8Bytes(uint8_t modrm, tOperandRead read) {
    return DecodeWide(modrm, read, &Xlat86_EmitReadQword);
}
bool Xlat86_ModRM10Bytes(uint8_t modrm, tOperandRead read) {
    return DecodeWide(modrm, read, &Xlat86_EmitRead10Bytes);
}

void Xlat86_EmitStore6Operand() { StoreWide(&Xlat86_EmitWrite6Bytes); }
void Xlat86_EmitStore8Operand() { StoreWide(&Xlat86_EmitWriteQword); }
void Xlat86_EmitStore10Operand() { StoreWide(&Xlat86_EmitWrite10Bytes); }

} // namespace velmoran::x86
