// The bitmap stream: the picture video chips draw into, the pixel decoder
// decodes into and "pc.DrawScreen" presents ("BITMAP"). A memory stream whose
// bytes are the pixels of a 32-bit bitmap, row 0 (the top line) first, with a
// 512-entry palette and pixel-level members for scripts.
#pragma once

#include "emu/ScriptStream.h"
#include "gfx/NoxBitmap.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velmoran {

class tBitmapStream : public tMemStream {
public:
    static constexpr int32_t kMaxSide = 0x4000;
    static constexpr int32_t kPaletteSize = 512;

    tBitmapStream() = default;
    ~tBitmapStream() override;

    // The picture; null until a size with both sides made one.
    tNoxGDI32Bitmap* Picture() const { return picture_.get(); }
    // The picture's rows are longer than Width pixels (its owner enlarged
    // it), so the stream's bytes are no single block.
    bool RowsApart() const { return rowsApart_; }

    // ---- what video chips and scripts call ----
    uint16_t get_Width() const { return static_cast<uint16_t>(width_); }
    uint16_t get_Height() const { return static_cast<uint16_t>(height_); }
    // Sides above kMaxSide are cut to it. Until both sides are non-zero only
    // the side is kept; then the picture is made and sized.
    void set_Width(uint16_t width);
    void set_Height(uint16_t height);
    // 0 outside the picture.
    uint32_t get_Pixel(int32_t x, int32_t y) const;
    // Ignored outside the picture.
    void set_Pixel(int32_t x, int32_t y, uint32_t colour);
    // Draws |W| x |H| pixels from Mask, lowest bit first: Colour1 for a set
    // bit, Colour0 for a clear one. A negative W runs leftward from X, a
    // negative H upward from Y. Bits of pixels outside the picture are used
    // up and counted all the same, so drawing always ends after 64 bits. The
    // number of bits used.
    uint8_t func_DrawBitMask(int32_t x, int32_t y, int32_t w, int32_t h, int64_t mask, uint32_t colour1,
                             uint32_t colour0);
    uint32_t get_Palette(uint16_t index) const { return palette_[index & (kPaletteSize - 1)]; }
    void set_Palette(uint16_t index, uint32_t colour) { palette_[index & (kPaletteSize - 1)] = colour; }

    // Loads a BMP or JPEG file into the picture, top line first; the stream
    // takes the picture's sides. False, with the picture and the stream
    // empty, when the file is no picture.
    bool LoadPictureFile(const std::string& path);
    // No picture, no size: what a capacity of 0 asks for.
    void ResetPicture();

    // ---- stream access ----
    int64_t GetSize() const override { return size_; }
    // The picture's size stands: only 0 (no picture) and the current size
    // are accepted.
    bool SetSize(int64_t size) override;
    // Both are cut at the end of the picture; the picture never grows.
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    // The pixel block while it is one; false otherwise or when empty.
    bool GetMemory(uint8_t*& memory, int64_t& size) override;

private:
    // The picture's change handler: the stream follows each new layout.
    void PictureChanged(tNoxBitmap& bitmap);
    void MakePicture();
    void Resize();
    // Copies between Data and the picture's rows from the position on.
    template <bool ToPicture>
    int64_t Transfer(uint8_t* data, int64_t count);

    std::unique_ptr<tNoxGDI32Bitmap> picture_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool rowsApart_ = false;
    bool adoptPictureSize_ = false;
    int64_t size_ = 0;
    uint8_t* memory_ = nullptr; // the pixel block while the rows are one block
    std::array<uint32_t, kPaletteSize> palette_{};
};

class tScriptBitmapStream : public tScriptMemoryStream {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptBitmapStream)

    // Starts over a new bitmap stream of its own, without a picture.
    tScriptBitmapStream();
    explicit tScriptBitmapStream(std::string prefix);

    tBitmapStream* BitmapStream() const { return dynamic_cast<tBitmapStream*>(Stream()); }
    // The picture a presentation draws; null while there is none.
    tNoxGDI32Bitmap* Bitmap() const {
        const tBitmapStream* stream = BitmapStream();
        return stream != nullptr ? stream->Picture() : nullptr;
    }
    int32_t Width() const { return BitmapStream() != nullptr ? BitmapStream()->get_Width() : 0; }
    int32_t Height() const { return BitmapStream() != nullptr ? BitmapStream()->get_Height() : 0; }

    bool FramePicture(tNoxGDI32Bitmap*& picture, int32_t& width, int32_t& height) const override {
        if (BitmapStream() == nullptr) return false;
        picture = Bitmap();
        width = Width();
        height = Height();
        return true;
    }

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    // ---- members (those of the native are bound to it directly) ----
    void WritePalPixels(std::optional<int32_t> i1, std::optional<int32_t> i2, std::optional<int32_t> i3,
                        std::optional<int32_t> i4, std::optional<int32_t> i5, std::optional<int32_t> i6,
                        std::optional<int32_t> i7, std::optional<int32_t> i8);
    bool LoadFromFile(tNoxScriptState& state, const std::string& name);

protected:
    // Resizable, readable, writable and seekable, but never grown by a copy.
    void AttachNative(void* native, tScriptNativeRelease release) override;

private:
    tBitmapStream& NeedBitmap() const;
};

} // namespace velmoran
