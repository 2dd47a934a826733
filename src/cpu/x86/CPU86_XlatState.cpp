#include "cpu/x86/CPU86_XlatState.h"

namespace velmoran::x86 {

uint32_t Xlat86_InstrStartEIP = 0;
uint32_t Xlat86_InstrLength = 0;
uint32_t Xlat86_InstrLimit = kNoLengthLimit;
bool Xlat86_BlockContinues = false;
bool Xlat86_RunHasOneInstruction = false;
bool Xlat86_HoldTrap = false;
tXlatOperandKind Xlat86_OperandKind = okRegister;

} // namespace velmoran::x86
