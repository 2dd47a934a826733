// The bitmaps every emulated frame lives in. A tNoxGDI32Bitmap is a block of
// 32-bit pixels $00RRGGBB in memory it owns, with a row table so that video
// chips write a screen line with one index: Rows()[y] is screen line y, and
// the first row in memory is the picture's top line. The classes below it
// are its layers; only the 32-bit bitmap is ever created.
#pragma once

#include "base/EmuMethod.h"
#include "gfx/NoxByteStream.h"
#include "gfx/NoxPicture.h"
#include "gfx/NoxProgress.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace velmoran {

// Values of Kind(); a bitmap is 32-bit exactly when its kind is bkGDI32.
enum : uint8_t { bkBitmap = 0, bkDrawable = 1, bkGDI = 2, bkGDI32 = 11 };

// Bytes per pixel row: the row's bits rounded up to whole bytes, then to a
// multiple of 4.
constexpr int32_t BitmapStride(int32_t width, int32_t bitsPerPixel) {
    return static_cast<int32_t>((int64_t{width} * bitsPerPixel + 31) / 32 * 4);
}

// The platform's description of a device-independent bitmap, kept so that a
// surface can hand the block to a blit as it is: bottom-up (positive
// height), one plane, 32 bits per pixel, uncompressed.
struct tBitmapInfoHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 32;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
static_assert(sizeof(tBitmapInfoHeader) == 40);

class tNoxBitmap {
public:
    // Run whenever the pixel block has been laid out anew (after a size
    // change, a load, or the clear of a bitmap that had a size), so that an
    // owner holding Bits() can follow the block.
    using tChangeEvent = tMethod<void(tNoxBitmap& bitmap)>;

    virtual ~tNoxBitmap() = default;
    tNoxBitmap(const tNoxBitmap&) = delete;
    tNoxBitmap& operator=(const tNoxBitmap&) = delete;

    // The only resize. Negative sides count as 0, and a zero side empties the
    // bitmap (true). A new size gets a zeroed block, filled with FillByte
    // when Fill is set; the same size keeps the pixels unless Fill is set.
    // False, with the bitmap empty, when the block cannot be had (a side
    // over kMaxBitmapSide, no memory).
    virtual bool SetSize(int32_t width, int32_t height, uint8_t fillByte, bool fill) = 0;

    // With Release false nothing happens; otherwise the bitmap is emptied
    // and marked Modified.
    virtual void Clear(bool release) = 0;

    // The bitmap's own format: a signature and a section per layer, then the
    // rows, first memory row first. Loading starts by emptying the bitmap
    // and leaves it empty on any failure (a short stream, another writer's
    // kind, a size that does not add up). Saving an empty bitmap writes
    // nothing and answers false.
    bool LoadFromStream(tNoxByteSource& stream, const tNoxProgressEvent& progress = {});
    bool SaveToStream(tNoxByteSink& stream, const tNoxProgressEvent& progress = {}) const;

    uint8_t Kind() const { return kind_; }
    int32_t Tag() const { return tag_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t Stride() const { return stride_; }
    // The pixel block, the row lowest in memory first; null while empty.
    uint8_t* Bits() const { return bits_; }
    bool Empty() const { return empty_; }

    // Set when the bitmap is cleared and by video chips when they resize it
    // or store pixels into it.
    bool Modified = false;
    tChangeEvent OnChange;

    static constexpr char kStreamSignature[8] = {'N', 'O', 'X', 'B', 'I', 'T', 'M', 'P'};

protected:
    tNoxBitmap(uint8_t kind, int32_t tag) : kind_(kind), tag_(tag) {}

    // Each layer reads or writes its parent's sections, then its own.
    virtual bool ReadSections(tNoxByteSource& stream, const tNoxProgressEvent& progress);
    virtual bool WriteSections(tNoxByteSink& stream, const tNoxProgressEvent& progress) const;

    // Recomputes Bits (and whatever a layer derives from it), then tells OnChange.
    virtual void UpdateBits() = 0;

    uint8_t kind_;
    int32_t tag_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t stride_ = 0;
    uint8_t* bits_ = nullptr;
    bool empty_ = true;
};

// Adds the picture that owns the pixels and the transparency settings a
// picture carries.
class tNoxDrawableBitmap : public tNoxBitmap {
public:
    void Clear(bool release) override;

    const tNoxPicture& Picture() const { return picture_; }

    bool Transparent = false;
    uint32_t TransparentColor = 0;

protected:
    tNoxDrawableBitmap(uint8_t kind, int32_t tag) : tNoxBitmap(kind, tag) {}

    bool ReadSections(tNoxByteSource& stream, const tNoxProgressEvent& progress) override;
    bool WriteSections(tNoxByteSink& stream, const tNoxProgressEvent& progress) const override;
    void UpdateBits() override;

    tNoxPicture picture_;
};

// Adds sizing, picture files and copying in and out of pictures.
class tNoxGDIBitmap : public tNoxDrawableBitmap {
public:
    bool SetSize(int32_t width, int32_t height, uint8_t fillByte, bool fill) override;

    // Empties the bitmap, then loads a BMP or JPEG file into it (top line
    // first, whatever order the file stores its rows in). False on any
    // failure, with the bitmap empty.
    bool LoadFromFile(std::string_view fileName, const tNoxProgressEvent& progress = {});

    // Copies the pixels and transparency out; an empty bitmap empties Target.
    bool AssignTo(tNoxPicture* target) const;

    // Empties the bitmap, then adopts Picture as its pixel store (false for
    // null, an empty picture or one whose pixels do not match its sides).
    bool TakePicture(std::unique_ptr<tNoxPicture> picture);

    // As TakePicture, but copies; an empty picture leaves the bitmap empty
    // and answers true.
    bool AssignFrom(const tNoxPicture* picture);

    // Copies another bitmap; this layer knows no pixel layout and refuses.
    virtual bool Assign(const tNoxBitmap* source, bool settingsOnly);

protected:
    tNoxGDIBitmap(uint8_t kind, int32_t tag) : tNoxDrawableBitmap(kind, tag) {}

    bool ReadSections(tNoxByteSource& stream, const tNoxProgressEvent& progress) override;
    bool WriteSections(tNoxByteSink& stream, const tNoxProgressEvent& progress) const override;

    // Takes the sides from the picture after it changed; false when it
    // ended up empty.
    bool Layout();
    // Adopts a picture that was checked; the tail shared by TakePicture and AssignFrom.
    bool AdoptPicture(tNoxPicture&& picture);
};

class tNoxGDI32Bitmap final : public tNoxGDIBitmap {
public:
    explicit tNoxGDI32Bitmap(int32_t tag = 0) : tNoxGDIBitmap(bkGDI32, tag) {}

    // An empty source empties this bitmap; SettingsOnly copies only the
    // transparency. False for null and for a source of another class.
    bool Assign(const tNoxBitmap* source, bool settingsOnly) override;

    // One entry per pixel row, Rows()[y] = Bits() + y x Stride(); empty while
    // the bitmap is.
    uint32_t* const* Rows() { return rows_.data(); }
    const uint32_t* const* Rows() const { return rows_.data(); }

    const tBitmapInfoHeader& Header() const { return header_; }

    // Unchecked: callers keep column < Width() and row < Height().
    uint32_t GetPixel(int32_t column, int32_t row) const { return rows_[row][column]; }
    void SetPixel(int32_t column, int32_t row, uint32_t value) { rows_[row][column] = value; }

protected:
    void UpdateBits() override;

private:
    std::vector<uint32_t*> rows_;
    tBitmapInfoHeader header_;
};

} // namespace velmoran
