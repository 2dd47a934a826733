/*
 * Keeps a 32-bit picture and a byte stream over its pixels in step, and gives scripts access to
 * both. Setting the sides or loading a file changes the picture, whose change handler then
 * recomputes the stream's sides, size, block pointer and position. Reads and writes share one copy
 * routine, which takes the block directly or goes row by row when the picture is wider than the
 * stream's view. The script object owns no pixels: it reaches the native stream through a checked
 * cast and adds palette writes and file lookup.
 */
#include "emu/objects/ScriptBitmap.h"

#include "script/core/NoxScriptError.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace velmoran {

// ---- tBitmapStream ----

tBitmapStream::~tBitmapStream() {
    // The picture must not call back into a stream that is going.
    if (picture_ != nullptr) picture_->OnChange = {};
}

// Rebuilds everything derived from the picture's layout, since an old block pointer or position
// may not fit the new one.
void tBitmapStream::PictureChanged(tNoxBitmap& bitmap) {
    position_ = 0;
    if (bitmap.Empty()) {
        // The picture is kept (it is the one calling); only the stream's view
        // of it goes.
        width_ = height_ = 0;
        rowsApart_ = false;
        size_ = 0;
        memory_ = nullptr;
        return;
    }
    // Outside a load the view can only shrink: a 256 x 192 stream whose picture grows to 320 x 200
    // keeps 256 x 192, with its rows apart. Extra height alone leaves the rows in one block.
    if (adoptPictureSize_) {
        width_ = std::min(bitmap.Width(), kMaxSide);
        height_ = std::min(bitmap.Height(), kMaxSide);
    } else {
        width_ = std::min(width_, bitmap.Width());
        height_ = std::min(height_, bitmap.Height());
    }
    rowsApart_ = bitmap.Width() != width_;
    size_ = int64_t{width_} * height_ * 4;
    memory_ = !rowsApart_ && size_ > 0 ? bitmap.Bits() : nullptr;
}

// The handler holds this stream's address, which is why the destructor has to unhook it.
void tBitmapStream::MakePicture() {
    if (picture_ != nullptr) return;
    picture_ = std::make_unique<tNoxGDI32Bitmap>();
    picture_->OnChange = tNoxBitmap::tChangeEvent::bind<&tBitmapStream::PictureChanged>(this);
}

void tBitmapStream::Resize() {
    MakePicture();
    // The picture is sized to exactly what the stream asks, so the stream
    // sees all of it; a failed resize leaves both empty. Done here as well
    // as in the handler, which a picture keeping its size does not call.
    picture_->SetSize(width_, height_, 0, true);
    // The handler may have cut or cleared the sides during the resize, so they are taken back from
    // the picture before the view is rebuilt.
    width_ = picture_->Width();
    height_ = picture_->Height();
    PictureChanged(*picture_);
}

// An unchanged side returns early and leaves pixels and position alone. Width 256 on an empty
// stream is only stored; Height 192 then sizes the picture to 256 x 192. A side of 0 goes on to
// the resize, which empties the picture.
void tBitmapStream::set_Width(uint16_t width) {
    const int32_t side = std::min<int32_t>(width, kMaxSide);
    if (side == width_) return;
    width_ = side;
    if (height_ == 0 && side != 0) return;
    Resize();
}

void tBitmapStream::set_Height(uint16_t height) {
    const int32_t side = std::min<int32_t>(height, kMaxSide);
    if (side == height_) return;
    height_ = side;
    if (width_ == 0 && side != 0) return;
    Resize();
}

// The bounds are those of the stream's view, so pixels of a larger picture beyond it read as 0.
uint32_t tBitmapStream::get_Pixel(int32_t x, int32_t y) const {
    if (picture_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return picture_->GetPixel(x, y);
}

void tBitmapStream::set_Pixel(int32_t x, int32_t y, uint32_t colour) {
    if (picture_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return;
    picture_->SetPixel(x, y, colour);
}

uint8_t tBitmapStream::func_DrawBitMask(int32_t x, int32_t y, int32_t w, int32_t h, int64_t mask,
                                        uint32_t colour1, uint32_t colour0) {
    if (w == 0 || h == 0) return 0;
    // The sides are widened before negation because the lowest 32-bit value has no positive
    // counterpart; the coordinates below are 64-bit for the same reason.
    const int64_t columns = w < 0 ? -int64_t{w} : w;
    const int64_t rows = h < 0 ? -int64_t{h} : h;
    const int64_t stepX = w < 0 ? -1 : 1;
    const int64_t stepY = h < 0 ? -1 : 1;
    auto bits = static_cast<uint64_t>(mask);
    int32_t count = 0;
    // At most 64 pixels whatever the sides: every bit is used once.
    for (int64_t row = 0; row < rows; ++row) {
        // With X 7, W -8 and H 1, bit 0 lands on column 7 and bit 7 on column 0, and the result is
        // 8.
        const int64_t py = y + row * stepY;
        const bool rowVisible = py >= 0 && py < height_ && picture_ != nullptr;
        for (int64_t column = 0; column < columns; ++column) {
            const int64_t px = x + column * stepX;
            if (rowVisible && px >= 0 && px < width_)
                picture_->SetPixel(static_cast<int32_t>(px), static_cast<int32_t>(py),
                                   (bits & 1) != 0 ? colour1 : colour0);
            bits >>= 1;
            // A 16 x 16 request stops here after four rows.
            if (++count == 64) return 64;
        }
    }
    return static_cast<uint8_t>(count);
}

bool tBitmapStream::LoadPictureFile(const std::string& path) {
    MakePicture();
    // Loading empties the picture first, which leaves the stream 0 x 0; the
    // stream therefore takes the loaded picture's sides.
    adoptPictureSize_ = true;
    const bool loaded = picture_->LoadFromFile(path);
    // Cleared again so that later layout changes clip the view instead of widening it.
    adoptPictureSize_ = false;
    return loaded;
}

// The derived fields go with the picture, as the block pointer would otherwise outlive its pixels.
// The palette stays.
void tBitmapStream::ResetPicture() {
    picture_.reset();
    width_ = height_ = 0;
    rowsApart_ = false;
    size_ = 0;
    memory_ = nullptr;
    position_ = 0;
}

// The equality test comes first, so asking an empty stream for 0 succeeds without marking it
// changed.
bool tBitmapStream::SetSize(int64_t size) {
    if (size == size_) return true;
    if (size > 0) return false;
    ResetPicture();
    Changed = true;
    return true;
}

template <bool ToPicture>
int64_t tBitmapStream::Transfer(uint8_t* data, int64_t count) {
    if (position_ < 0 || picture_ == nullptr) return 0;
    count = std::clamp<int64_t>(count, 0, size_ - position_);
    if (count <= 0) return 0;
    if (!rowsApart_) {
        uint8_t* at = memory_ + position_;
        if constexpr (ToPicture)
            std::memcpy(at, data, static_cast<size_t>(count));
        else
            std::memcpy(data, at, static_cast<size_t>(count));
    } else {
        // The visible part of each row is Width pixels of a longer row.
        const int64_t rowBytes = int64_t{width_} * 4;
        // With Width 256 a row is 1024 bytes: position 1500 starts in row 1 at offset 476, the
        // first chunk is at most 548 bytes, and the following rows start at offset 0.
        int64_t row = position_ / rowBytes;
        int64_t offset = position_ % rowBytes;
        for (int64_t done = 0; done < count; ++row, offset = 0) {
            const int64_t chunk = std::min(count - done, rowBytes - offset);
            auto* at = reinterpret_cast<uint8_t*>(picture_->Rows()[row]) + offset;
            if constexpr (ToPicture)
                std::memcpy(at, data + done, static_cast<size_t>(chunk));
            else
                std::memcpy(data + done, at, static_cast<size_t>(chunk));
            done += chunk;
        }
    }
    position_ += count;
    return count;
}

int64_t tBitmapStream::Read(void* buffer, int64_t count) {
    return Transfer<false>(static_cast<uint8_t*>(buffer), count);
}

int64_t tBitmapStream::Write(const void* buffer, int64_t count) {
    // The const cast only suits the shared signature; in this direction the copy just reads from
    // the buffer.
    const int64_t written = Transfer<true>(static_cast<uint8_t*>(const_cast<void*>(buffer)), count);
    if (written > 0) Changed = true;
    return written;
}

// While the rows are apart a caller gets no pointer and has to use Read and Write, which skip the
// hidden part of each row.
bool tBitmapStream::GetMemory(uint8_t*& memory, int64_t& size) {
    if (rowsApart_ || memory_ == nullptr || size_ == 0) {
        memory = nullptr;
        size = 0;
        return false;
    }
    memory = memory_;
    size = size_;
    return true;
}

// ---- tScriptBitmapStream ----

tScriptBitmapStream::tScriptBitmapStream() { SetNative(std::make_unique<tBitmapStream>()); }

tScriptBitmapStream::tScriptBitmapStream(std::string prefix) : tScriptMemoryStream(std::move(prefix)) {
    SetNative(std::make_unique<tBitmapStream>());
}

// Growth is switched off after the base has attached the stream, so the flag ends false whatever
// the base sets.
void tScriptBitmapStream::AttachNative(void* native, tScriptNativeRelease release) {
    tScriptMemoryStream::AttachNative(native, release);
    CanGrow = false;
}

// The cast gives null both for no stream and for a stream of another kind, so either raises the
// error. The dereference relies on that call not returning.
tBitmapStream& tScriptBitmapStream::NeedBitmap() const {
    tBitmapStream* stream = BitmapStream();
    if (stream == nullptr) RaiseCallError(*this, secForbiddenOperation);
    return *stream;
}

void tScriptBitmapStream::WritePalPixels(std::optional<int32_t> i1, std::optional<int32_t> i2,
                                         std::optional<int32_t> i3, std::optional<int32_t> i4,
                                         std::optional<int32_t> i5, std::optional<int32_t> i6,
                                         std::optional<int32_t> i7, std::optional<int32_t> i8) {
    tBitmapStream& stream = NeedBitmap();
    uint32_t colours[8];
    int64_t taken = 0;
    // Absent and negative indices are skipped without leaving a gap: 3, -1, 5 writes two pixels.
    // The mask keeps to the palette's first 256 entries, so 257 uses entry 1.
    for (const std::optional<int32_t>& index : {i1, i2, i3, i4, i5, i6, i7, i8})
        if (index && *index >= 0) colours[taken++] = stream.get_Palette(static_cast<uint16_t>(*index & 255));
    if (taken == 0) return;
    const int64_t bytes = taken * 4;
    // A write cut at the picture's end raises the error, but the bytes that fitted are already in
    // the picture.
    if (stream.Write(colours, bytes) != bytes) RaiseCallError(*this, secIncorrectIndex);
}

bool tScriptBitmapStream::LoadFromFile(tNoxScriptState& state, const std::string& name) {
    tBitmapStream& stream = NeedBitmap();
    std::string path;
    int64_t size = 0;
    if (!state.FindFile(name, path, size)) RaiseCallFileNotFound(name);
    // Set before loading, because a failed load changes the picture too by emptying it. A name
    // that is not found raises its error earlier and leaves the picture as it was.
    Changed = true;
    return stream.LoadPictureFile(path);
}

void tScriptBitmapStream::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptMemoryStream::RegisterMembers(state, reserved);
    // Built on the first call and shared by all instances, so the table must hold nothing that
    // belongs to one object; the object is passed separately below.
    static const std::vector<tScriptMember> members = {
        ScriptGetter<&tBitmapStream::get_Width>("Width"),
        ScriptSetter<&tBitmapStream::set_Width>("Width"),
        ScriptGetter<&tBitmapStream::get_Height>("Height"),
        ScriptSetter<&tBitmapStream::set_Height>("Height"),
        ScriptGetter<&tBitmapStream::get_Pixel>("Pixel"),
        ScriptSetter<&tBitmapStream::set_Pixel>("Pixel"),
        ScriptFunction<&tBitmapStream::func_DrawBitMask>("DrawBitMask"),
        ScriptGetter<&tBitmapStream::get_Palette>("Palette"),
        ScriptSetter<&tBitmapStream::set_Palette>("Palette"),
        ScriptProcedure<&tScriptBitmapStream::WritePalPixels>("WritePalPixels"),
        ScriptFunction<&tScriptBitmapStream::LoadFromFile>("LoadFromFile"),
    };
    RegisterScriptMembers(state, *this, members);
}

} // namespace velmoran
