// The base of the PC video chip: its video memory, the 256-entry palette
// (a map from pixel values to colour indexes, and the colours), the picture
// geometry, the Changed flag and the blinking text cursor. The register file
// (tVID_PC_STD) and the VGA (tVID_VGA) build on it. Emulated time comes from
// the clock it is given, so that tests drive it.
#pragma once

#include "chips/video/VideoFrame.h"
#include "gfx/NoxByteStream.h"
#include "machine/EmuClock.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmoran {

// The current picture mode and its dimensions. Written to snapshots byte for
// byte, so its layout is fixed (little-endian, packed).
#pragma pack(push, 1)
struct tVideoGeometry {
    uint8_t ModeNumber = 0;
    uint8_t Graphics = 0;
    uint16_t Columns = 0; // in graphics modes the 8-pixel groups per line
    uint16_t Rows = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint32_t RowBytes = 0;
    uint32_t CellBytes = 0;
    uint32_t LineOffset = 0; // bytes, or plane groups in planar modes
    uint8_t CellWidth = 0;
    uint8_t CellHeight = 0;
    uint8_t PixelDepth = 0;
    uint8_t TextMode = 0;
    uint8_t CursorVisible = 0;
    uint8_t CursorBlinks = 0;
};
#pragma pack(pop)
static_assert(sizeof(tVideoGeometry) == 28);

class tVID {
public:
    static constexpr size_t kPaletteSize = 256;

    explicit tVID(const tEmuClock& clock);
    virtual ~tVID() = default;
    tVID(const tVID&) = default;
    tVID& operator=(const tVID&) = default;

    // Snapshots: one layer per class, each a 16-byte signature and version
    // 0. Saving answers false when the sink fills. Loading reads the whole
    // snapshot into a copy and takes it only when every layer is valid, so
    // a refused snapshot leaves the chip as it was.
    bool SaveState(tNoxByteSink& sink) const;
    bool LoadState(tNoxByteSource& source);

    virtual void Reset();
    // Refreshes the effective colours, sizes Frame and, in the VGA, draws.
    // False, with nothing drawn, while there is no memory or no geometry.
    virtual bool UpdateBitmap(tVideoFrame& frame, const uint8_t* upperFont);
    // The video memory size and the CPU address window.
    virtual void GetMemoryLayout(uint32_t& size, uint32_t& windowSize, uint32_t& windowBase) const;
    // The page reader and writer shapes: false outside the window.
    virtual bool ReadMemory(uint32_t address, uint8_t& value);
    virtual bool WriteMemory(uint32_t address, uint8_t value);

    void GetPaletteEntry(uint8_t index, uint8_t& mapByte, uint32_t& color) const {
        mapByte = paletteMap_[index];
        color = colors_[index];
    }
    void SetPaletteEntry(uint8_t index, uint8_t mapByte, uint32_t color) {
        paletteMap_[index] = mapByte;
        colors_[index] = color;
        changed_ = true;
        paletteChanged_ = true;
    }

    // ---- cursor ----
    // The phase becomes On where the cursor shows and blinks (always on for
    // a steady cursor, off where none shows); the next flip is due one phase
    // length later. Without a nominal frequency the deadline is parked.
    virtual void SetCursorPhase(bool on, int64_t nowTicks);
    // Flips the phase when its deadline has come.
    void UpdateCursorBlink();

    // ---- state ----
    bool get_Changed() const { return changed_; }
    void set_Changed(bool changed) { changed_ = changed; }
    bool get_CursorFlag() const { return cursorFlag_ != 0; }
    int64_t CursorDeadline() const { return cursorDeadline_; }
    bool GreyScale() const { return greyScale_; }
    void SetGreyScale(bool grey) {
        greyScale_ = grey;
        changed_ = true;
        paletteChanged_ = true;
    }
    const tVideoGeometry& Geometry() const { return geometry_; }
    const std::vector<uint8_t>& VideoMemory() const { return videoMemory_; }
    uint8_t PaletteMap(size_t index) const { return paletteMap_[index]; }
    uint32_t Color(size_t index) const { return colors_[index]; }
    uint32_t EffectiveColor(size_t index) const { return effectiveColors_[index]; }
    const tEmuClock& Clock() const { return *clock_; }
    // Whether the palette map or the colours changed since the effective
    // colours were last computed.
    bool PaletteChanged() const { return paletteChanged_; }

protected:
    // The render's common start: clears the frame's Changed flag, recomputes
    // the effective colours when Refresh (grey ones when Grey) and sizes the
    // frame. False, with nothing done, while there is no memory or geometry.
    bool PrepareFrame(tVideoFrame& frame, bool refresh, bool grey);

    virtual uint8_t ChipType() const { return 0; }
    virtual bool SaveLayers(tNoxByteSink& sink) const;
    virtual bool LoadLayers(tNoxByteSource& source);
    // A copy of the whole chip, for LoadState to fill.
    virtual std::unique_ptr<tVID> Clone() const = 0;
    virtual void TakeState(tVID& loaded) = 0;

    const tEmuClock* clock_;
    uint8_t reservedByte_ = 255;
    bool reservedFlag_ = false;
    bool changed_ = true;
    std::vector<uint8_t> videoMemory_;
    bool greyScale_ = false;
    std::array<uint8_t, kPaletteSize> paletteMap_;
    std::array<uint32_t, kPaletteSize> colors_{};
    tVideoGeometry geometry_;
    std::array<uint32_t, kPaletteSize> effectiveColors_{};
    bool paletteChanged_ = true;

    float cursorOnTime_ = 0.25f;
    float cursorOffTime_ = 0.25f;
    int64_t cursorDeadline_ = -1;
    uint8_t cursorFlag_ = 0;
};

} // namespace velmoran
