// The second VGA's own port behaviours; everything else is the first VGA's.
#include "chips/video/VID_SVGA.h"

#include <array>

namespace velmoran {

namespace {

// The bits each sequencer and graphics register keeps.
constexpr std::array<uint8_t, tVID_PC_STD::kSequencerRegisters> kSequencerMasks = {0xFF, 0xFF, 0x0F, 0x3F,
                                                                                   0xFF};
constexpr std::array<uint8_t, tVID_PC_STD::kGraphicsRegisters> kGraphicsMasks = {0x0F, 0x0F, 0x0F, 0xFF, 0x03,
                                                                                 0xFF, 0xFF, 0x0F, 0xFF};

} // namespace

// A virtual call in the base constructor would not reach this class's override, so Reset runs
// here, once the members exist.
tVID_SVGA::tVID_SVGA(const tEmuClock& clock) : tVID_VGA(clock, kFlavour) { Reset(); }

void tVID_SVGA::Reset() {
    // The base goes first, so that the values below have the last word.
    tVID_VGA::Reset();
    pixelMask_ = 0xFF;
    dacWriting_ = true;
    paletteAddressSource_ = 1;
    attributeRegs_[18] = 0x0F; // every colour plane enabled
    // The colours of the mode Reset leaves, text.
    ResetPalette();
}

// Indexes past a register file read as 0 instead of running off its array. Ports not listed behave
// as in the first VGA.
uint8_t tVID_SVGA::ReadPort(uint16_t port) {
    switch (port) {
    case 0x3B5:
    case 0x3D5: return crtcIndex_ < kCRTCRegisters ? crtcRegs_[crtcIndex_] : 0;
    // The index is visible only while the flip-flop waits for one; between index and data the port
    // reads 0.
    case 0x3C0: return attributeFlipFlop_ != 0 ? 0 : attributeIndex_;
    case 0x3C1: return ReadAttributeRegister();
    case 0x3C2: return 0x10;
    case 0x3C5: return sequencerIndex_ < kSequencerRegisters ? sequencerRegs_[sequencerIndex_] : 0;
    case 0x3C6: return pixelMask_;
    // Tells which index port was written last: 0 after 3C8, 3 after 3C7.
    case 0x3C7: return dacWriting_ ? 0 : 3;
    case 0x3C9: {
        // One phase serves both directions.
        const uint8_t value = tVID_VGA::ReadPort(port);
        dacWritePhase_ = dacReadPhase_;
        return value;
    }
    case 0x3CC: return miscOutput_;
    case 0x3CF: return graphicsIndex_ < kGraphicsRegisters ? graphicsRegs_[graphicsIndex_] : 0;
    default: return tVID_VGA::ReadPort(port);
    }
}

void tVID_SVGA::WritePort(uint16_t port, uint8_t value) {
    switch (port) {
    case 0x3B4:
    case 0x3D4: crtcIndex_ = value & 0x7F; break;
    case 0x3B5:
    case 0x3D5: WriteCRTCData(value); break;
    case 0x3C0: WriteAttributeController(value); break;
    case 0x3C1: break;
    case 0x3C3: tVID_VGA::WritePort(port, value & 1); break;
    case 0x3C5: WriteSequencerData(value); break;
    case 0x3C6:
        pixelMask_ = value;
        changed_ = true;
        break;
    case 0x3C7:
    case 0x3C8:
        tVID_VGA::WritePort(port, value);
        // Set after the base has handled the port, overriding what it left in either phase, so a
        // colour cut short does not carry over into the next transfer.
        dacReadPhase_ = dacWritePhase_ = 2;
        dacWriting_ = port == 0x3C8;
        break;
    case 0x3C9:
        tVID_VGA::WritePort(port, value);
        // The counterpart of the 3C9 read: here the write phase is the current one and the read
        // phase follows it.
        dacReadPhase_ = dacWritePhase_;
        break;
    case 0x3CE: graphicsIndex_ = value & 0x0F; break;
    case 0x3CF:
        // The index can reach 15, beyond the mask table, so values for such indexes are passed on
        // unmasked.
        tVID_VGA::WritePort(port, graphicsIndex_ < kGraphicsRegisters ? value & kGraphicsMasks[graphicsIndex_]
                                                                      : value);
        break;
    default: tVID_VGA::WritePort(port, value); break;
    }
}

void tVID_SVGA::WriteCRTCData(uint8_t value) {
    // Under write protection registers 0-6 keep their values and are not
    // decoded; register 7 still takes the line compare's bit 8.
    if (crtcIndex_ < 7 && (crtcRegs_[17] & 0x80)) return;
    if (crtcIndex_ == 24) {
        // The line compare's low byte: the height and mode stay.
        StoreCRTC(value);
        UpdateLineCompare();
    } else {
        WriteCRTC(value);
    }
    // Recomputed after every accepted write, whichever register it went to.
    geometry_.CursorVisible = CursorVisible();
}

void tVID_SVGA::WriteSequencerData(uint8_t value) {
    // Also guards the mask table, which has one entry per register.
    if (sequencerIndex_ >= kSequencerRegisters) return;
    StoreSequencer(value & kSequencerMasks[sequencerIndex_]);
    // Mode detection sees the memory mode register's new value.
    if (sequencerIndex_ == 1 || sequencerIndex_ == 4) DetectMode();
    if (sequencerIndex_ == 2) SetMapMask(value);
}

// Writing 0x31 then 0x05 selects register 17 (0x31 & 0x1F) with bit 5 set, then stores 5 in it.
// The index stays, but the next write is taken as an index again.
void tVID_SVGA::WriteAttributeController(uint8_t value) {
    if (attributeFlipFlop_ == 0) {
        attributeIndex_ = value & 0x3F;
        paletteAddressSource_ = (value >> 5) & 1;
        changed_ = true;
    } else {
        WriteAttributeRegister(value);
    }
    attributeFlipFlop_ ^= 1;
}

void tVID_SVGA::WriteAttributeRegister(uint8_t value) {
    const uint8_t index = attributeIndex_ & 0x1F;
    // Five index bits reach 31, more than there are registers.
    if (index >= kAttributeRegisters) return;
    attributeRegs_[index] = value;
    if (index < 16) {
        // The register has been stored either way; only the palette map depends on the source bit.
        // Index 0x03 lets the data through to map entry 3, index 0x23 does not. An equal value
        // raises no flag, which spares a recomputation of the colours.
        if (paletteAddressSource_ == 0 && paletteMap_[index] != value) {
            paletteMap_[index] = value;
            paletteChanged_ = true;
            changed_ = true;
        }
        return;
    }
    // Register 16 affects how colours are looked up, and this flavour recomputes them only when
    // the flag is set.
    if (index == 16) paletteChanged_ = true;
    if (index == 0x13) pelPanning_ = value & 0x0F;
    changed_ = true;
}

// Masks apply on reading only, so the stored register keeps all its bits: 0xFF in register 16
// reads as 0xEF. Reading leaves the flip-flop alone.
uint8_t tVID_SVGA::ReadAttributeRegister() const {
    const uint8_t index = attributeIndex_ & 0x1F;
    if (index < 16) return attributeRegs_[index];
    switch (index) {
    case 16: return attributeRegs_[16] & 0xEF;
    case 17: return attributeRegs_[17] & 0x3F;
    case 18:
    case 19:
    case 20: return attributeRegs_[index] & 0x0F;
    default: return 0xFF;
    }
}

} // namespace velmoran
