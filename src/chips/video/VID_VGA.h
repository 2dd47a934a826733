// The VGA: the register file decoded into memory-access state and picture
// geometry. The CPU reaches its 256 KB of video memory (four planes of 64 K
// in the planar modes) through a window at A0000 or B8000 with the VGA's
// latches, read modes and write modes; the mode is detected from the
// registers; the status port models retrace from emulated time; and
// UpdateBitmap draws the text, CGA, planar and 256-colour modes. The
// second VGA (tVID_SVGA) is this chip with another flavour and port map.
#pragma once

#include "chips/video/VID_PC_STD.h"

#include <cstdint>
#include <memory>

namespace velmoran {

// Where the second VGA's decoding and drawing part from the first's; the
// defaults are the first VGA.
struct tVGAFlavour {
    // CRTC 9 bit 0 doubles the scan lines as bit 7 does.
    bool DoubleScanFromBit0 = true;
    // The text cursor blinks in emulated time; else it shows while the
    // script's CursorFlag says so.
    bool BlinkingCursor = true;
    // The effective colours follow the grey-scale option.
    bool GreyScale = true;
    // Every render recomputes the effective colours; else only the first
    // one after the palette changed.
    bool ColoursEveryRender = true;
};

class tVID_VGA : public tVID_PC_STD {
public:
    static constexpr uint32_t kMemorySize = 0x40000;
    static constexpr uint32_t kMemoryMask = kMemorySize - 1;

    explicit tVID_VGA(const tEmuClock& clock, tVGAFlavour flavour = {});

    void Reset() override;
    void GetMemoryLayout(uint32_t& size, uint32_t& windowSize, uint32_t& windowBase) const override;
    uint8_t ReadPort(uint16_t port) override;
    void WritePort(uint16_t port, uint8_t value) override;

    // ---- memory window (page reader and writer shapes) ----
    // False below the window base; above it the offset wraps within 64 K.
    bool ReadMemory(uint32_t address, uint8_t& value) override;
    bool WriteMemory(uint32_t address, uint8_t value) override {
        return (this->*writeRoutine_)(address, value);
    }
    // The general write, every mode and operation: the oracle of the
    // specialised routines WriteMemory picks.
    bool WriteMemoryAll(uint32_t address, uint8_t value);
    // Picks the write routine for the mode, write mode and operation.
    void DetectWriteMemory();

    // ---- picture ----
    bool UpdateBitmap(tVideoFrame& frame, const uint8_t* upperFont) override;
    void DetectMode();
    // Colours and DAC for the current mode.
    void ResetPalette();
    // The palette map from the attribute registers; Reload first sets the
    // CGA graphics modes' attribute registers from the colour select.
    void ApplyAttributePalette(bool reload);
    // Whether the text cursor lies on the visible page.
    bool CursorVisible() const;
    // The script's assignment: the phase of a visible, blinking cursor only.
    void set_CursorFlag(bool on);

    // For debuggers and tests: no side effects.
    static bool IsPlanar(uint8_t mode) {
        return mode == 0x0D || mode == 0x0E || mode == 0x10 || mode == 0x12 || mode == 0x93;
    }
    uint32_t WindowBase() const { return windowBase_; }
    uint32_t WindowSize() const { return windowSize_; }
    uint32_t Latches() const { return latches_; }
    uint16_t StartAddress() const { return startAddress_; }
    uint8_t StartMultiplier() const { return startMultiplier_; }
    uint16_t LineCompare() const { return lineCompare_; }
    bool DoubleScan() const { return doubleScan_; }
    uint8_t PelPanning() const { return pelPanning_; }
    // Writes straight into video memory, as a debugger would.
    void Poke(uint32_t offset, uint8_t value) { videoMemory_[offset & kMemoryMask] = value; }

protected:
    std::unique_ptr<tVID> Clone() const override { return std::make_unique<tVID_VGA>(*this); }
    void TakeState(tVID& loaded) override { *this = static_cast<tVID_VGA&>(loaded); }

    // ---- decoding, shared with the second VGA ----
    void WriteCRTC(uint8_t value);
    void SetMapMask(uint8_t planes);
    void UpdateLineCompare();

    tVGAFlavour flavour_;

private:
    using tWriteRoutine = bool (tVID_VGA::*)(uint32_t, uint8_t);
    template <int WriteMode, int LogicalOp>
    bool WritePlanar(uint32_t address, uint8_t value);
    bool WriteMemoryDirect(uint32_t address, uint8_t value);
    static const tWriteRoutine kPlanarRoutines[4][4];

    // The offset of Address in the window; false below it.
    bool WindowOffset(uint32_t address, uint32_t& offset) const {
        if (address < windowBase_) return false;
        offset = (address - windowBase_) & 0xFFFF;
        return true;
    }
    uint32_t PlaneGroup(uint32_t planeAddress) const;
    void StorePlaneGroup(uint32_t planeAddress, uint32_t group);
    uint8_t Rotated(uint8_t value) const {
        return static_cast<uint8_t>((value >> rotateCount_) | (value << ((8 - rotateCount_) & 7)));
    }
    void UpdateCombinations();
    void SetWindow(uint8_t select);

    void WriteModeControl(uint8_t value);
    void WriteSequencer(uint8_t value);
    void WriteGraphics(uint8_t value);
    void WriteAttributeData(uint8_t value);
    uint8_t ReadStatus();
    void RecomputeColumns();

    // ---- drawing, each into the picture's rows ----
    void DrawText(uint32_t* const* rows, const uint8_t* upperFont, bool& modified);
    void DrawCGA(uint32_t* const* rows, bool& modified);
    void DrawPlanar(uint32_t* const* rows, bool& modified);
    void DrawEGA350(uint32_t* const* rows, bool& modified);
    void DrawPacked(uint32_t* const* rows, bool& modified);
    uint8_t Byte(uint32_t offset) const { return videoMemory_[offset & kMemoryMask]; }
    // The split row, in picture rows.
    int32_t SplitRow() const;

    // ---- memory access ----
    uint32_t windowBase_ = 0xA0000;
    uint32_t windowSize_ = 0x20000;
    uint32_t latches_ = 0;
    uint32_t mapMask_ = 0x000000FF;
    uint32_t bitMask_ = 0xFFFFFFFF;
    uint32_t setReset_ = 0;
    uint32_t enableSetReset_ = 0;
    uint8_t colorCompare_ = 0;
    uint8_t colorDontCare_ = 0;
    uint8_t rotateCount_ = 0;
    uint8_t logicalOp_ = 0;
    uint8_t readMapShift_ = 0;
    uint8_t writeMode_ = 0;
    uint8_t readMode_ = 0;
    tWriteRoutine writeRoutine_ = &tVID_VGA::WriteMemoryAll;
    // Rebuilt whenever a part changes, so writes never compute them.
    uint32_t setResetEnabled_ = 0; // SetReset AND EnableSetReset
    uint32_t setResetWritten_ = 0; // that AND BitMask AND MapMask
    uint32_t dataWritten_ = 0;     // NOT EnableSetReset AND BitMask AND MapMask
    uint32_t latchesKept_ = 0;     // NOT BitMask AND MapMask
    uint32_t untouched_ = 0;       // NOT MapMask
    uint32_t bitsWritten_ = 0;     // BitMask AND MapMask

protected:
    // ---- picture ----
    uint16_t startAddress_ = 0;
    uint8_t startMultiplier_ = 0;
    uint16_t lineCompare_ = 0xFFFF;
    bool doubleScan_ = false;
    uint8_t offsetShift_ = 1;
    uint8_t pelPanning_ = 0;
    uint8_t statusCounter_ = 0;
};

} // namespace velmoran
