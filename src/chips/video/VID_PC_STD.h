// The register file of a CGA/EGA/VGA adapter: the CGA mode-control and
// colour-select registers, the miscellaneous and status bytes, the CRT
// controller, sequencer, attribute and graphics controllers with their
// index registers, and the 256-entry DAC. Ports reach it through ReadPort
// and WritePort; this class only stores and returns, the VGA decodes.
#pragma once

#include "chips/video/VID.h"

#include <array>
#include <cstdint>

namespace velmoran {

class tVID_PC_STD : public tVID {
public:
    static constexpr size_t kCRTCRegisters = 25;
    static constexpr size_t kSequencerRegisters = 5;
    static constexpr size_t kAttributeRegisters = 21;
    static constexpr size_t kGraphicsRegisters = 9;
    static constexpr size_t kPointerWords = 17;

    explicit tVID_PC_STD(const tEmuClock& clock) : tVID(clock) {}

    void Reset() override;

    // The adapter's ports (3B4-3DC); any other reads 0xFF and ignores writes.
    virtual uint8_t ReadPort(uint16_t port);
    virtual void WritePort(uint16_t port, uint8_t value);

    // Colours entry Index := the 8-bit components.
    bool SetPaletteRGB(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

    // For debuggers and tests: no side effects.
    uint8_t CRTC(size_t index) const { return crtcRegs_[index]; }
    uint8_t Sequencer(size_t index) const { return sequencerRegs_[index]; }
    uint8_t Attribute(size_t index) const { return attributeRegs_[index]; }
    uint8_t GraphicsRegister(size_t index) const { return graphicsRegs_[index]; }
    uint8_t AttributeIndex() const { return attributeIndex_; }
    bool AttributeFlipFlop() const { return attributeFlipFlop_ != 0; }
    uint8_t DACReadIndex() const { return dacReadIndex_; }
    uint8_t DACWriteIndex() const { return dacWriteIndex_; }
    uint8_t ModeControl() const { return modeControl_; }
    uint8_t ColorSelect() const { return colorSelect_; }
    uint8_t Status() const { return status_; }

protected:
    bool SaveLayers(tNoxByteSink& sink) const override;
    bool LoadLayers(tNoxByteSource& source) override;

    // The register stores, as the port map reaches them. A data write to an
    // index beyond its array is dropped but still marks the picture changed.
    void StoreCRTC(uint8_t value);
    void StoreSequencer(uint8_t value);
    void StoreAttribute(uint8_t value);
    void StoreGraphics(uint8_t value);
    // The 3C0 flip-flop: an index, then data through WritePort(0x3C1).
    void WriteAttribute(uint8_t value);
    uint8_t ReadDACData();
    void WriteDACData(uint8_t value);
    uint8_t ReadInputStatus1() {
        attributeFlipFlop_ = 0;
        return status_;
    }

    uint8_t modeControl_ = 0;
    uint8_t colorSelect_ = 0;
    uint8_t port3DB_ = 0;
    uint8_t port3DC_ = 0;
    uint8_t miscOutput_ = 0;
    uint8_t port3CC_ = 0;
    uint8_t port3C3_ = 0;
    uint8_t status_ = 0;
    uint8_t crtcIndex_ = 0;
    std::array<uint8_t, kCRTCRegisters> crtcRegs_{};
    uint8_t sequencerIndex_ = 0;
    std::array<uint8_t, kSequencerRegisters> sequencerRegs_{};
    uint8_t attributeIndex_ = 0; // kept whole, bit 5 included
    uint8_t attributeFlipFlop_ = 0;
    std::array<uint8_t, kAttributeRegisters> attributeRegs_{};
    uint8_t featureControl_ = 0;
    uint8_t graphicsIndex_ = 0;
    std::array<uint8_t, kGraphicsRegisters> graphicsRegs_{};
    uint8_t dacReadIndex_ = 0;
    uint8_t dacWriteIndex_ = 0;
    uint8_t dacReadPhase_ = 2;
    uint8_t dacWritePhase_ = 2;
    // Blue, green, red per entry, each 6 bits.
    std::array<std::array<uint8_t, 3>, 256> dac_{};

    // A mouse pointer's shape: kept only for snapshots.
    struct tPointerShape {
        uint32_t Reserved = 0;
        uint8_t ReservedByte = 0;
        std::array<uint16_t, kPointerWords> AndMask{};
        std::array<uint16_t, kPointerWords> XorMask{};
        std::array<uint32_t, 4> ReservedWords{};
    } pointer_;
};

} // namespace velmoran
