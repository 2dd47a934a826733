// The 68000's system instructions: NOP and ILLEGAL.
#include "cpu/m68k/CPU_M68K_Core.h"

namespace velmoran::m68k {

namespace {

// An instruction of one word whose trace is a fixed text and explanation.
template <const char* Text, const char* Explanation>
bool TracePlain(uint16_t, tTraceOut& out) {
    out.text = Text;
    if (out.explainWanted) {
        out.explain = Explanation;
        out.operand = "n/a";
    }
    return true;
}

bool Nop(uint16_t) { return true; }

bool Illegal(uint16_t) { return Raise(kVectorIllegal); }

constexpr char kNOP[] = "NOP", kNop[] = "nop", kILLEGAL[] = "ILLEGAL", kIllegal[] = "illegal opcode";

} // namespace

void InstallSystem() {
    Install(0xFFFF, 0x4E71, Nop, TracePlain<kNOP, kNop>);
    Install(0xFFFF, 0x4AFC, Illegal, TracePlain<kILLEGAL, kIllegal>);
}

} // namespace velmoran::m68k
