/*
 * Implements the bitmap layers: sizing, clearing, the bitmap's own stream format, and exchange
 * with pictures. The pixels belong to picture_, while the sides, stride, Bits and the row table
 * are derived from it. A change to the block therefore runs in a fixed order: replace the pixels,
 * call Layout to take over the sides, then UpdateBits to refresh the pointers and notify the
 * owner. Loading and saving walk the layers from the base down, each calling its parent's sections
 * before its own, so reader and writer must stay in step. Failed loads end in an empty bitmap.
 */
#include "gfx/NoxBitmap.h"

#include "gfx/NoxPictureLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace velmoran {

namespace {

constexpr uint8_t kSectionVersion = 0;

bool ReadBytes(tNoxByteSource& stream, void* buffer, int64_t count) {
    return stream.Read(buffer, count) == count;
}

bool WriteBytes(tNoxByteSink& stream, const void* buffer, int64_t count) {
    return stream.Write(buffer, count) == count;
}

bool ReadU8(tNoxByteSource& stream, uint8_t& value) { return ReadBytes(stream, &value, 1); }

bool ReadU32(tNoxByteSource& stream, uint32_t& value) {
    uint8_t bytes[4];
    if (!ReadBytes(stream, bytes, 4)) return false;
    // The stream is little-endian whatever the host is: bytes 11, 0, 0, 0 read as 11, the kind of
    // a 32-bit bitmap.
    value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

bool WriteU8(tNoxByteSink& stream, uint8_t value) { return WriteBytes(stream, &value, 1); }

bool WriteU32(tNoxByteSink& stream, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return WriteBytes(stream, bytes, 4);
}

// Progress while rows move: a report after every 16th row.
void ReportRow(const tNoxProgressEvent& progress, const void* sender, int32_t row, int32_t height) {
    if (row % 16 != 15) return;
    // Row is at least 15 here, so height is at least 16 and the divisor is never zero. With 240
    // rows, row 15 reports 6 and row 239 reports 100.
    const auto percent = static_cast<uint8_t>(std::lround(100.0 * row / (height - 1)));
    ReportProgress(progress, sender, tNoxProgressStage::psRunning, percent);
}

} // namespace

// --- tNoxBitmap -----------------------------------------------------------------------------------

bool tNoxBitmap::LoadFromStream(tNoxByteSource& stream, const tNoxProgressEvent& progress) {
    Clear(true);
    ReportProgress(progress, this, tNoxProgressStage::psStarting, 0);
    bool loaded = false;
    try {
        loaded = ReadSections(stream, progress);
    } catch (...) {
        // A throw from the source or from a progress handler counts as a failed load, and the
        // partly read bitmap is emptied below.
        loaded = false;
    }
    if (!loaded) {
        Clear(true);
        return false;
    }
    ReportProgress(progress, this, tNoxProgressStage::psEnding, 100, {0, 0, width_, height_});
    return true;
}

bool tNoxBitmap::SaveToStream(tNoxByteSink& stream, const tNoxProgressEvent& progress) const {
    // An empty bitmap has no rows to write, and ReadSections refuses zero sides, so nothing is
    // started or reported.
    if (empty_) return false;
    ReportProgress(progress, this, tNoxProgressStage::psStarting, 0);
    bool saved = false;
    try {
        saved = WriteSections(stream, progress);
    } catch (...) {
        saved = false;
    }
    if (saved) ReportProgress(progress, this, tNoxProgressStage::psEnding, 100, {0, 0, width_, height_});
    return saved;
}

bool tNoxBitmap::ReadSections(tNoxByteSource& stream, const tNoxProgressEvent&) {
    char signature[sizeof kStreamSignature];
    uint8_t version = 0;
    uint32_t kind = 0;
    if (!ReadBytes(stream, signature, sizeof signature) || !ReadU8(stream, version) || !ReadU32(stream, kind))
        return false;
    // The stored kind must equal this object's own, so a stream is never converted while loading.
    return std::memcmp(signature, kStreamSignature, sizeof signature) == 0 && version == kSectionVersion &&
           kind < 12 && kind == kind_;
}

bool tNoxBitmap::WriteSections(tNoxByteSink& stream, const tNoxProgressEvent&) const {
    return WriteBytes(stream, kStreamSignature, sizeof kStreamSignature) &&
           WriteU8(stream, kSectionVersion) && WriteU32(stream, kind_);
}

// --- tNoxDrawableBitmap ---------------------------------------------------------------------------

void tNoxDrawableBitmap::Clear(bool release) {
    if (!release) return;
    Modified = true;
    // Remembered before the sides are reset, so that clearing an already empty bitmap does not run
    // OnChange.
    const bool hadSize = width_ != 0 || height_ != 0;
    picture_.Width = 0;
    picture_.Height = 0;
    // Swapping with a temporary gives the memory back; clear() would keep the capacity.
    std::vector<uint32_t>().swap(picture_.Pixels);
    width_ = 0;
    height_ = 0;
    stride_ = 0;
    empty_ = true;
    if (hadSize) UpdateBits();
}

void tNoxDrawableBitmap::UpdateBits() {
    bits_ = empty_ ? nullptr : reinterpret_cast<uint8_t*>(picture_.Pixels.data());
    // Runs last, so that the handler already finds the new Bits.
    if (OnChange) OnChange(*this);
}

bool tNoxDrawableBitmap::ReadSections(tNoxByteSource& stream, const tNoxProgressEvent& progress) {
    uint8_t version = 0;
    uint8_t transparent = 0;
    uint32_t color = 0;
    if (!tNoxBitmap::ReadSections(stream, progress) || !ReadU8(stream, version) ||
        !ReadU8(stream, transparent) || !ReadU32(stream, color))
        return false;
    if (version != kSectionVersion || transparent > 1) return false;
    Transparent = transparent != 0;
    TransparentColor = color;
    return true;
}

bool tNoxDrawableBitmap::WriteSections(tNoxByteSink& stream, const tNoxProgressEvent& progress) const {
    return tNoxBitmap::WriteSections(stream, progress) && WriteU8(stream, kSectionVersion) &&
           WriteU8(stream, Transparent ? 1 : 0) && WriteU32(stream, TransparentColor);
}

// --- tNoxGDIBitmap --------------------------------------------------------------------------------

bool tNoxGDIBitmap::SetSize(int32_t width, int32_t height, uint8_t fillByte, bool fill) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_) {
        // An empty bitmap can match a request for 0 x 0, and then bits_ is null. The block has not
        // moved, so OnChange does not run.
        if (fill && !empty_) std::memset(bits_, fillByte, static_cast<size_t>(height_) * stride_);
        return true;
    }

    Clear(width == 0 || height == 0);
    if (width == 0 || height == 0) return true;

    // The old block goes before the new one is asked for, so that a failure
    // leaves no row pointing into freed memory: the bitmap is empty instead.
    if (width > kMaxBitmapSide || height > kMaxBitmapSide) {
        Clear(true);
        return false;
    }
    std::vector<uint32_t>().swap(picture_.Pixels);
    try {
        picture_.Pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        // The width and height still hold the previous size here, so Clear sees a sized bitmap and
        // resets Bits and the rows that pointed into the freed block.
        Clear(true);
        return false;
    }
    picture_.Width = width;
    picture_.Height = height;

    if (!Layout()) {
        Clear(true);
        return false;
    }
    // Fills through the picture because bits_ still has its old value until UpdateBits runs.
    // Filling first also lets OnChange see the finished pixels.
    if (fill) std::memset(picture_.Pixels.data(), fillByte, static_cast<size_t>(height_) * stride_);
    UpdateBits();
    return true;
}

bool tNoxGDIBitmap::Layout() {
    width_ = picture_.Width;
    height_ = picture_.Height;
    empty_ = width_ <= 0 || height_ <= 0;
    // At 32 bits the rows have no padding: a width of 320 gives 1280 bytes. Height times stride is
    // therefore exactly the size of Pixels, which the fills, copies and stream transfers rely on.
    stride_ = BitmapStride(width_, 32);
    return !empty_;
}

bool tNoxGDIBitmap::LoadFromFile(std::string_view fileName, const tNoxProgressEvent& progress) {
    Clear(true);
    try {
        auto picture = LoadPictureAsBitmap(fileName, tNoxPixelFormat::pf32bit, progress);
        if (!picture || picture->IsEmpty()) return false;
        return TakePicture(std::move(picture));
    } catch (...) {
        Clear(true);
        return false;
    }
}

bool tNoxGDIBitmap::AssignTo(tNoxPicture* target) const {
    if (!target) return false;
    if (empty_) {
        target->Width = 0;
        target->Height = 0;
        target->Pixels.clear();
    } else {
        target->Width = picture_.Width;
        target->Height = picture_.Height;
        target->Pixels = picture_.Pixels;
    }
    target->Transparent = Transparent;
    // Without transparency the target keeps the colour it had.
    if (Transparent) target->TransparentColor = TransparentColor;
    return true;
}

namespace {

// A picture's pixels must cover its sides exactly before rows are made into it.
bool IsWellFormed(const tNoxPicture& picture) {
    return picture.Width > 0 && picture.Height > 0 && picture.Width <= kMaxBitmapSide &&
           picture.Height <= kMaxBitmapSide &&
           picture.Pixels.size() == static_cast<size_t>(picture.Width) * static_cast<size_t>(picture.Height);
}

} // namespace

// Moves the pixel vector in without copying it. The caller must have checked the picture with
// IsWellFormed, because Layout only looks at the sides.
bool tNoxGDIBitmap::AdoptPicture(tNoxPicture&& picture) {
    picture_ = std::move(picture);
    if (!Layout()) {
        Clear(true);
        return false;
    }
    UpdateBits();
    return true;
}

// The picture is consumed even when it is refused, and the old content is gone by then.
bool tNoxGDIBitmap::TakePicture(std::unique_ptr<tNoxPicture> picture) {
    Clear(true);
    if (!picture || !IsWellFormed(*picture)) return false;
    return AdoptPicture(std::move(*picture));
}

bool tNoxGDIBitmap::AssignFrom(const tNoxPicture* picture) {
    Clear(true);
    if (!picture) return false;
    if (picture->IsEmpty()) return true;
    if (!IsWellFormed(*picture)) return false;
    try {
        // The copy is made first and then moved in, so running out of memory here cannot leave a
        // half-filled picture_.
        tNoxPicture copy = *picture;
        return AdoptPicture(std::move(copy));
    } catch (const std::bad_alloc&) {
        Clear(true);
        return false;
    }
}

bool tNoxGDIBitmap::Assign(const tNoxBitmap*, bool) { return false; }

bool tNoxGDIBitmap::ReadSections(tNoxByteSource& stream, const tNoxProgressEvent& progress) {
    uint8_t version = 0;
    uint32_t width = 0, height = 0, area = 0;
    if (!tNoxDrawableBitmap::ReadSections(stream, progress) || !ReadU8(stream, version) ||
        !ReadU32(stream, width) || !ReadU32(stream, height) || !ReadU32(stream, area))
        return false;
    const auto signedWidth = static_cast<int32_t>(width);
    const auto signedHeight = static_cast<int32_t>(height);
    // The product is taken in 64 bits so that it cannot wrap: 65536 x 65536 would come out as 0 in
    // 32 bits and match an area of 0.
    if (version != kSectionVersion || signedWidth < 0 || signedHeight < 0 || uint64_t{width} * height != area)
        return false;
    // A stream of an empty bitmap is never written, so one that claims to be is refused.
    if (signedWidth == 0 || signedHeight == 0) return false;
    // This sets bits_, height_ and stride_ for the reads below. OnChange runs inside it, before
    // the stored pixels have arrived.
    if (!SetSize(signedWidth, signedHeight, 0, false)) return false;

    // Without a progress handler the rows go in one read; the loop below consumes the same bytes
    // in the same order.
    if (!progress) return ReadBytes(stream, bits_, int64_t{height_} * stride_);
    for (int32_t row = 0; row < height_; ++row) {
        if (!ReadBytes(stream, bits_ + int64_t{row} * stride_, stride_)) return false;
        ReportRow(progress, this, row, height_);
    }
    return true;
}

// The field order mirrors ReadSections: version, width, height, area, then the rows.
bool tNoxGDIBitmap::WriteSections(tNoxByteSink& stream, const tNoxProgressEvent& progress) const {
    if (!tNoxDrawableBitmap::WriteSections(stream, progress) || !WriteU8(stream, kSectionVersion) ||
        !WriteU32(stream, static_cast<uint32_t>(width_)) ||
        !WriteU32(stream, static_cast<uint32_t>(height_)) ||
        !WriteU32(stream, static_cast<uint32_t>(width_ * height_)))
        return false;
    if (!progress) return WriteBytes(stream, bits_, int64_t{height_} * stride_);
    for (int32_t row = 0; row < height_; ++row) {
        if (!WriteBytes(stream, bits_ + int64_t{row} * stride_, stride_)) return false;
        ReportRow(progress, this, row, height_);
    }
    return true;
}

// --- tNoxGDI32Bitmap ------------------------------------------------------------------------------

bool tNoxGDI32Bitmap::Assign(const tNoxBitmap* source, bool settingsOnly) {
    if (!source) return false;
    if (source == this) return true;
    const auto* same = dynamic_cast<const tNoxGDI32Bitmap*>(source);
    // Settings are only taken from another 32-bit bitmap, and this is tested before anything is
    // changed.
    if (settingsOnly && !same) return false;
    if (const auto* drawable = dynamic_cast<const tNoxDrawableBitmap*>(source)) {
        Transparent = drawable->Transparent;
        TransparentColor = drawable->TransparentColor;
    }
    if (settingsOnly) return true;

    if (source->Empty()) {
        Clear(true);
        return true;
    }
    if (!SetSize(source->Width(), source->Height(), 0, false)) return false;
    // Another kind would have to be drawn across, and bitmaps draw nowhere
    // without a surface.
    if (source->Kind() != kind_) return false;
    // Same kind and same size mean the same stride, so one copy covers the whole block.
    std::memcpy(bits_, source->Bits(), static_cast<size_t>(height_) * stride_);
    return true;
}

void tNoxGDI32Bitmap::UpdateBits() {
    header_.biWidth = width_;
    header_.biHeight = height_;
    std::vector<uint32_t*>().swap(rows_);
    if (!empty_) {
        // Read from the picture because bits_ is only refreshed by the parent call below. With a
        // stride of 1280, row 2 starts at byte 2560.
        auto* bits = reinterpret_cast<uint8_t*>(picture_.Pixels.data());
        rows_.resize(static_cast<size_t>(height_));
        for (int32_t row = 0; row < height_; ++row)
            rows_[row] = reinterpret_cast<uint32_t*>(bits + static_cast<size_t>(row) * stride_);
    }
    // Comes last because it runs OnChange, whose handler may already use Rows() and Header().
    tNoxDrawableBitmap::UpdateBits();
}

} // namespace velmoran
