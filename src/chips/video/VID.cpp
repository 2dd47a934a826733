/*
 * Holds what a video chip keeps between renders: its memory, palette, geometry and cursor blink,
 * plus their snapshot form. Reset sizes the memory from GetMemoryLayout, and ReadMemory and
 * WriteMemory then map bus addresses into it. Writes and blink flips raise changed_, while
 * PrepareFrame resolves the palette and fits the frame to the geometry. A snapshot is two layers,
 * base then cursor, and loading reads them in the order saving wrote them.
 */
#include "chips/video/VID.h"

#include "chips/video/VideoSnapshot.h"
#include "gfx/NoxCommon.h"

#include <cmath>
#include <limits>

namespace velmoran {

namespace {

constexpr tSnapshotSignature kBaseSignature = {0xBB, 0xB6, 0xDD, 0xA8, 0xD2, 0x3C, 0x43, 0x78,
                                               0x93, 0xDA, 0x9E, 0xA0, 0x40, 0xA9, 0x56, 0xA9};
constexpr tSnapshotSignature kCursorSignature = {0xFD, 0x3A, 0xCC, 0xD5, 0x75, 0x9E, 0x41, 0x62,
                                                 0x85, 0x9C, 0x59, 0x23, 0xAD, 0x31, 0xB4, 0xBB};
constexpr uint32_t kMaxSnapshotMemory = 10'000'000;

} // namespace

// Until the map is filled in, every palette index resolves to entry 1 of colors_.
tVID::tVID(const tEmuClock& clock) : clock_(&clock) { paletteMap_.fill(1); }

void tVID::Reset() {
    uint32_t size = 0, windowSize = 0, windowBase = 0;
    GetMemoryLayout(size, windowSize, windowBase);
    videoMemory_.assign(size, 0);
    reservedFlag_ = false;
    changed_ = true;
    paletteChanged_ = true;
    // A deadline of -1 has already passed at tick 0, so the next UpdateCursorBlink starts a phase
    // at once.
    cursorDeadline_ = -1;
    cursorFlag_ = 0;
}

void tVID::GetMemoryLayout(uint32_t& size, uint32_t& windowSize, uint32_t& windowBase) const {
    // With no layout of its own a chip gets zero bytes of memory, so reads and writes answer false
    // and PrepareFrame declines.
    size = windowSize = windowBase = 0;
}

bool tVID::ReadMemory(uint32_t address, uint8_t& value) {
    uint32_t size = 0, windowSize = 0, windowBase = 0;
    GetMemoryLayout(size, windowSize, windowBase);
    // Testing against the base first keeps the unsigned subtraction from wrapping for addresses
    // below the window.
    if (address < windowBase || address - windowBase >= windowSize) return false;
    // The window may be wider than the memory behind it, which is also empty if Reset has not
    // sized it.
    if (address - windowBase >= videoMemory_.size()) return false;
    value = videoMemory_[address - windowBase];
    return true;
}

bool tVID::WriteMemory(uint32_t address, uint8_t value) {
    uint32_t size = 0, windowSize = 0, windowBase = 0;
    GetMemoryLayout(size, windowSize, windowBase);
    if (address < windowBase || address - windowBase >= windowSize) return false;
    if (address - windowBase >= videoMemory_.size()) return false;
    videoMemory_[address - windowBase] = value;
    changed_ = true;
    return true;
}

bool tVID::UpdateBitmap(tVideoFrame& frame, const uint8_t*) { return PrepareFrame(frame, true, greyScale_); }

// Answers false, leaving the frame untouched, while there is no memory or no complete geometry.
// Without refresh the resolved colours and paletteChanged_ stay as they are.
bool tVID::PrepareFrame(tVideoFrame& frame, bool refresh, bool grey) {
    if (videoMemory_.empty() || geometry_.Width == 0 || geometry_.Height == 0 || geometry_.PixelDepth == 0)
        return false;
    frame.SetChanged(false);
    if (refresh) paletteChanged_ = false;
    for (size_t i = 0; refresh && i < kPaletteSize; ++i) {
        uint32_t colour = colors_[paletteMap_[i]];
        if (grey) {
            const uint8_t level = ColorLuminance(colour);
            colour = MakeColor24(level, level, level);
        }
        // The comparison follows the grey conversion, so switching grey on or off marks the frame
        // changed only if some resolved colour really differs.
        if (colour != effectiveColors_[i]) {
            effectiveColors_[i] = colour;
            frame.SetChanged(true);
        }
    }
    if (frame.Width() != geometry_.Width || frame.Height() != geometry_.Height) {
        frame.SetSize(geometry_.Width, geometry_.Height);
        if (tNoxGDI32Bitmap* picture = frame.Picture()) picture->Modified = true;
    }
    return true;
}

void tVID::SetCursorPhase(bool on, int64_t nowTicks) {
    const bool shown = geometry_.TextMode != 0 && geometry_.CursorVisible != 0;
    const bool blinking = shown && geometry_.CursorBlinks != 0;
    // A steady cursor keeps phase 1 whatever the caller asks for, and a hidden one keeps 0.
    const uint8_t phase = blinking ? on : shown;
    if (blinking && phase != cursorFlag_) changed_ = true;
    cursorFlag_ = phase;
    const double seconds = phase != 0 ? cursorOnTime_ : cursorOffTime_;
    // At 1,000,000 ticks a second, a 0.5 second phase lasts 500,000 ticks.
    const int64_t duration = std::llround(static_cast<double>(clock_->GetNominalFrequency()) * seconds);
    // Without a nominal frequency a zero-length phase would flip at every
    // render: the cursor stands still instead.
    cursorDeadline_ = duration <= 0 ? std::numeric_limits<int64_t>::max() : nowTicks + duration;
}

void tVID::UpdateCursorBlink() {
    const int64_t now = clock_->GetEmuTicks();
    // The new phase is timed from now, not from the missed deadline, so a long gap causes one flip
    // rather than a burst.
    if (now >= cursorDeadline_) SetCursorPhase(cursorFlag_ == 0, now);
}

bool tVID::SaveState(tNoxByteSink& sink) const { return SaveLayers(sink); }

bool tVID::LoadState(tNoxByteSource& source) {
    // Loading goes into a clone, so a snapshot that fails halfway leaves this chip as it was.
    // Reset comes first because LoadLayers compares the stored memory size with the clone's.
    std::unique_ptr<tVID> loaded = Clone();
    loaded->Reset();
    if (!loaded->LoadLayers(source)) return false;
    TakeState(*loaded);
    return true;
}

bool tVID::SaveLayers(tNoxByteSink& sink) const {
    tSnapshotWriter out(sink);
    out.Layer(kBaseSignature);
    out.Put(ChipType());
    out.Put(reservedByte_);
    out.Put<uint8_t>(reservedFlag_);
    out.Put<uint8_t>(changed_);
    // The length precedes the bytes so that the loader can check it before reading them.
    out.Put(static_cast<uint32_t>(videoMemory_.size()));
    out.Bytes(videoMemory_.data(), static_cast<int64_t>(videoMemory_.size()));
    out.Bytes(paletteMap_.data(), static_cast<int64_t>(paletteMap_.size()));
    out.Bytes(colors_.data(), static_cast<int64_t>(sizeof colors_));
    out.Bytes(effectiveColors_.data(), static_cast<int64_t>(sizeof effectiveColors_));
    out.Put<uint8_t>(greyScale_);
    out.Put(static_cast<uint32_t>(sizeof geometry_));
    // The structure is stored as raw bytes, so the order and size of its fields are part of the
    // snapshot format.
    out.Bytes(&geometry_, sizeof geometry_);

    out.Layer(kCursorSignature);
    out.Put(cursorOnTime_);
    out.Put(cursorOffTime_);
    out.Put(cursorFlag_);
    return out.Ok();
}

bool tVID::LoadLayers(tNoxByteSource& source) {
    tSnapshotReader in(source);
    in.Layer(kBaseSignature);
    in.Require(in.Get<uint8_t>() == ChipType());
    reservedByte_ = in.Get<uint8_t>();
    reservedFlag_ = in.Flag();
    changed_ = in.Flag();
    const auto size = in.Get<uint32_t>();
    // Every chip renders from memory of its own layout's size: another size
    // would leave renders reading past the end.
    in.Require(size <= kMaxSnapshotMemory && size == videoMemory_.size());
    // The size must have passed its check before it serves as an allocation and read length.
    if (!in.Ok()) return false;
    videoMemory_.assign(size, 0);
    in.Bytes(videoMemory_.data(), size);
    in.Bytes(paletteMap_.data(), static_cast<int64_t>(paletteMap_.size()));
    in.Bytes(colors_.data(), static_cast<int64_t>(sizeof colors_));
    in.Bytes(effectiveColors_.data(), static_cast<int64_t>(sizeof effectiveColors_));
    greyScale_ = in.Flag();
    paletteChanged_ = true;
    const auto geometrySize = in.Get<uint32_t>();
    // A shorter stored geometry is accepted and fills only the leading bytes; a longer one would
    // overrun the structure.
    in.Require(geometrySize <= sizeof geometry_);
    if (!in.Ok()) return false;
    in.Bytes(&geometry_, geometrySize);

    in.Layer(kCursorSignature);
    cursorOnTime_ = in.Get<float>();
    cursorOffTime_ = in.Get<float>();
    cursorFlag_ = in.Flag();
    // The deadline is not stored, so the blink restarts from the clock's present time.
    cursorDeadline_ = -1;
    return in.Ok();
}

} // namespace velmoran
