#include "cpu/x86/CPU86_FaultQueue.h"

#include "cpu/x86/CPU86_Abort.h"
#include "cpu/x86/CPU86_CodeCache.h"

namespace velmoran::x86 {

namespace {

constexpr uint32_t kLengthBits = 0x7FFF;
constexpr uint32_t kEip32Bit = 0x8000;

// The start of the current instruction: translated code stores its length
// (and whether its EIP is 32-bit) as it starts.
void RollBackEip() {
    const uint32_t info = cells->InstrInfo;
    const uint32_t length = info & kLengthBits;
    if ((info & kEip32Bit) != 0)
        cpu->EIP -= length;
    else
        cpu->EIP = (cpu->EIP & 0xFFFF0000u) | ((cpu->EIP - length) & 0xFFFFu);
}

void AbortInstruction() {
    if (CodeCache_Translating() == 0) RollBackEip();
    EndRunAfterInstruction();
    if (tCPU_CacheEntry* entry = cells->CurEntry) {
        const void* stub = reinterpret_cast<const void*>(&CodeCache_TranslateStub);
        entry->Head->Code = stub;
        entry->Code = stub;
    }
    cells->CurIndex = kForceLookup;
}

// One event at a time: a fault raised while one is pending is dropped, and
// the instruction is not abandoned again.
void Raise(int32_t vector, int32_t error) {
    if (cells->PendingVector >= 0) return;
    cells->PendingVector = vector;
    // Real mode pushes no error code.
    cells->PendingError = static_cast<uint32_t>(cpu->Mode == cmReal ? -1 : error);
    AbortInstruction();
}

} // namespace

void CPU86_RaiseSS(uint16_t selector) { Raise(12, selector); }
void CPU86_RaiseGP(uint16_t selector) { Raise(13, selector); }
void CPU86_RaiseAC() { Raise(17, 0); }

} // namespace velmoran::x86
