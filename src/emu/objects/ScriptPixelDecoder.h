// The pixel decoder ("PIXELDECODER"): a per-pixel program that says which
// bits of video memory hold each pixel's colour index, so that a machine
// whose video hardware has no chip model can still show its screen. A
// script builds the program once and decodes a stream into a bitmap stream
// every frame.
#pragma once

#include "emu/ScriptObject.h"

#include <array>
#include <cstdint>
#include <vector>

namespace velmoran {

class tPixelDecoder {
public:
    static constexpr uint32_t kMaxPixels = 1000000;

    struct tColour {
        uint32_t Colour = 0;
        uint32_t Mask = 0xFFFFFFFF; // the pixel bits this index may change
    };

    uint32_t Offset = 0; // bits added to every entry's bit position
    std::array<tColour, 256> Colours{};
    // One per pixel: bits 31-8 the bit position, bits 7-0 the index mask.
    std::vector<uint32_t> Entries;
    bool Changed = true;

    tPixelDecoder() { Reset(); }

    uint32_t PixelCount() const { return static_cast<uint32_t>(Entries.size()); }
    // Counts above kMaxPixels are cut to it; new entries are 0.
    void SetPixelCount(uint32_t count);
    // No entries, no offset, every palette mask whole; colours are kept.
    void Reset();
};

class tScriptPixelDecoder : public tScriptObject {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptPixelDecoder)

    tScriptPixelDecoder();
    explicit tScriptPixelDecoder(std::string prefix);

    tPixelDecoder* Decoder() const { return static_cast<tPixelDecoder*>(Native()); }

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    // ---- members ----
    bool GetChanged() { return NeedDecoder().Changed; }
    void SetChanged(bool changed) { NeedDecoder().Changed = changed; }
    void Reset() { NeedDecoder().Reset(); }
    uint32_t GetOffset() { return NeedDecoder().Offset; }
    void SetOffset(uint32_t offset);
    uint32_t GetPixelCount() { return NeedDecoder().PixelCount(); }
    void SetPixelCount(uint32_t count) { NeedDecoder().SetPixelCount(count); }
    uint32_t GetPixelOffset(uint32_t index);
    void SetPixelOffset(uint32_t index, uint32_t offset);
    uint8_t GetPixelMask(uint32_t index);
    void SetPixelMask(uint32_t index, uint8_t mask);
    uint32_t GetPalette(uint8_t index) { return NeedDecoder().Colours[index].Colour; }
    void SetPalette(uint8_t index, uint32_t colour);
    uint32_t GetPaletteMask(uint8_t index) { return NeedDecoder().Colours[index].Mask; }
    void SetPaletteMask(uint8_t index, uint32_t mask);
    void Execute(tNoxScriptItem& source, tNoxScriptItem& bitmap, int64_t row);

private:
    tPixelDecoder& NeedDecoder() const;
};

} // namespace velmoran
