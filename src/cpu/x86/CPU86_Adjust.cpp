#include "cpu/x86/CPU86_Adjust.h"

#include "cpu/x86/CPU86_CycleTables.h"
#include "cpu/x86/CPU86_State.h"

namespace velmoran::x86 {

namespace {

constexpr uint32_t kCF = 0x1, kPF = 0x4, kAF = 0x10, kZF = 0x40, kSF = 0x80, kOF = 0x800;
constexpr uint32_t kArith = kOF | kSF | kZF | kAF | kPF | kCF;

bool Is8086() { return ModelOf(cpu->CoreID) == tCPU86Model::I8086; }
bool Flag(uint32_t bit) { return (cpu->EFLAGS & bit) != 0; }
uint32_t If(bool on, uint32_t bit) { return on ? bit : 0; }

// SF ZF PF of a byte result.
uint32_t SignZeroParity(uint8_t v) {
    return If((v & 0x80) != 0, kSF) | If(v == 0, kZF) | If((__builtin_popcount(v) & 1) == 0, kPF);
}

uint8_t AL() { return static_cast<uint8_t>(cpu->EAX); }
uint8_t AH() { return static_cast<uint8_t>(cpu->EAX >> 8); }
void SetAL(uint8_t v) { cpu->EAX = (cpu->EAX & 0xFFFFFF00u) | v; }
void SetAX(uint16_t v) { cpu->EAX = (cpu->EAX & 0xFFFF0000u) | v; }
void SetFlags(uint32_t flags) { cpu->EFLAGS = (cpu->EFLAGS & ~kArith) | (flags & cpu->EFlagsMask); }

// Overflow of an addition or subtraction of a constant that turned Before
// into After: the sign changed the wrong way.
bool AddOverflow(uint8_t before, uint8_t after) { return (~before & after & 0x80) != 0; }
bool SubOverflow(uint8_t before, uint8_t after) { return (before & ~after & 0x80) != 0; }

// DAA and DAS: the low digit corrected by 6, the high one by 60h. The 8086
// compares the old AL with 9Fh instead of 99h when AF was set.
void DecimalAdjust(bool subtract) {
    const uint8_t old = AL();
    const bool oldCF = Flag(kCF), oldAF = Flag(kAF);
    uint8_t al = old;
    bool cf = false, af = false;
    if ((old & 0x0F) > 9 || oldAF) {
        cf = oldCF || (subtract ? old < 6 : old > 0xF9);
        al = static_cast<uint8_t>(subtract ? al - 6 : al + 6);
        af = true;
    }
    const uint8_t high = Is8086() && oldAF ? 0x9F : 0x99;
    if (old > high || oldCF) {
        al = static_cast<uint8_t>(subtract ? al - 0x60 : al + 0x60);
        cf = true;
    } else if (!subtract) {
        cf = false;
    }
    SetAL(al);
    const bool of = subtract ? SubOverflow(old, al) : AddOverflow(old, al);
    SetFlags(SignZeroParity(al) | If(cf, kCF) | If(af, kAF) | If(of, kOF));
}

// AAA and AAS: the flags come from AL before its high digit is cleared. The
// 8086 adjusts AL and AH apart; later processors carry AL's adjustment into
// AH.
void AsciiAdjust(bool subtract) {
    const uint8_t old = AL();
    uint8_t al = old, ah = AH();
    const bool adjust = (old & 0x0F) > 9 || Flag(kAF);
    if (adjust) {
        if (Is8086()) {
            al = static_cast<uint8_t>(subtract ? al - 6 : al + 6);
            ah = static_cast<uint8_t>(subtract ? ah - 1 : ah + 1);
        } else {
            const uint16_t ax = static_cast<uint16_t>(cpu->EAX);
            const uint16_t v = static_cast<uint16_t>(subtract ? ax - 6 - 0x100 : ax + 0x106);
            al = static_cast<uint8_t>(v);
            ah = static_cast<uint8_t>(v >> 8);
        }
    }
    SetAX(static_cast<uint16_t>(ah << 8 | (al & 0x0F)));
    const bool of = subtract ? SubOverflow(old, al) : AddOverflow(old, al);
    SetFlags(SignZeroParity(al) | If(adjust, kCF | kAF) | If(of, kOF));
}

} // namespace

extern "C" void CPU86_Daa() noexcept { DecimalAdjust(false); }
extern "C" void CPU86_Das() noexcept { DecimalAdjust(true); }
extern "C" void CPU86_Aaa() noexcept { AsciiAdjust(false); }
extern "C" void CPU86_Aas() noexcept { AsciiAdjust(true); }

extern "C" void CPU86_Aam(uint32_t base) noexcept {
    const auto b = static_cast<uint8_t>(base);
    const uint8_t al = AL();
    SetAX(static_cast<uint16_t>((al / b) << 8 | al % b));
    SetFlags(SignZeroParity(static_cast<uint8_t>(al % b)));
}

// AAD: AL := AL + AH x Base, AH := 0, flagged as the byte addition it ends
// with; the 286 and later copy CF into OF.
extern "C" void CPU86_Aad(uint32_t base) noexcept {
    const uint8_t al = AL(), product = static_cast<uint8_t>(AH() * static_cast<uint8_t>(base));
    const auto result = static_cast<uint8_t>(al + product);
    const bool cf = al + product > 0xFF;
    const bool af = (al & 0x0F) + (product & 0x0F) > 0x0F;
    const bool of = Is8086() ? (~(al ^ product) & (al ^ result) & 0x80) != 0 : cf;
    SetAX(result);
    SetFlags(SignZeroParity(result) | If(cf, kCF) | If(af, kAF) | If(of, kOF));
}

extern "C" void CPU86_Salc() noexcept { SetAL(Flag(kCF) ? 0xFF : 0x00); }

} // namespace velmoran::x86
