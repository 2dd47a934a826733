// The 68000's system instructions: NOP and ILLEGAL.
#include "cpu/m68k/CPU_M68K_Core.h"

namespace velmoran::m68k {

namespace {

bool Nop(uint16_t) { return true; }

bool TextNop(uint16_t, std::string& text, std::string& size) {
    text = "NOP";
    size = "n/a";
    return true;
}

bool Illegal(uint16_t) { return Raise(kVectorIllegal); }

bool TextIllegal(uint16_t, std::string& text, std::string& size) {
    text = "ILLEGAL";
    size = "n/a";
    return true;
}

} // namespace

void InstallSystem() {
    Install(0xFFFF, 0x4E71, Nop, TextNop);
    Install(0xFFFF, 0x4AFC, Illegal, TextIllegal);
}

} // namespace velmoran::m68k
