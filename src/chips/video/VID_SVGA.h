// The second VGA: the first VGA's memory logic, mode detection and drawing
// in another flavour (double scan from CRTC 9 bit 7 only, four-bit pel
// panning, a cursor that shows while the script's flag says so, no grey,
// colours recomputed only after the palette changed), behind a port map
// that follows the VGA register set more closely: write masks on the index
// and data registers, one DAC phase for reads and writes with its direction
// at 3C7, the pixel mask at 3C6 and an attribute controller whose index
// never advances. It keeps no snapshots.
#pragma once

#include "chips/video/VID_VGA.h"

#include <cstdint>
#include <memory>

namespace velmoran {

class tVID_SVGA final : public tVID_VGA {
public:
    static constexpr tVGAFlavour kFlavour{.DoubleScanFromBit0 = false,
                                          .BlinkingCursor = false,
                                          .GreyScale = false,
                                          .ColoursEveryRender = false};

    explicit tVID_SVGA(const tEmuClock& clock);

    void Reset() override;
    uint8_t ReadPort(uint16_t port) override;
    void WritePort(uint16_t port, uint8_t value) override;

    // For debuggers and tests: no side effects.
    uint8_t PixelMask() const { return pixelMask_; }
    bool DACWriting() const { return dacWriting_; }
    bool PaletteAddressSource() const { return paletteAddressSource_ != 0; }

protected:
    bool SaveLayers(tNoxByteSink&) const override { return false; }
    bool LoadLayers(tNoxByteSource&) override { return false; }
    std::unique_ptr<tVID> Clone() const override { return std::make_unique<tVID_SVGA>(*this); }
    void TakeState(tVID& loaded) override { *this = static_cast<tVID_SVGA&>(loaded); }

private:
    void WriteCRTCData(uint8_t value);
    void WriteSequencerData(uint8_t value);
    // The 3C0 flip-flop: an index, then data for the register it names.
    void WriteAttributeController(uint8_t value);
    void WriteAttributeRegister(uint8_t value);
    uint8_t ReadAttributeRegister() const;

    // Stored only: the picture does not apply it.
    uint8_t pixelMask_ = 0xFF;
    // Whether 3C8 (true) or 3C7 (false) set the DAC index last.
    bool dacWriting_ = true;
    // Bit 5 of the last attribute index: while set, the display owns the
    // palette and writes to registers 0-15 leave the palette map alone.
    uint8_t paletteAddressSource_ = 1;
};

} // namespace velmoran
