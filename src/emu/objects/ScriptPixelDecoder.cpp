/*
 * Turns packed video data into bitmap pixels by running a list of entries, one per pixel. Script
 * setters edit the entries, palette and offset held in the native tPixelDecoder and mark it
 * changed. Execute resolves its two object arguments, chooses between direct memory and stream
 * reads, and passes Decode a matching fetch function. Decode then does the same bit selection and
 * palette merge for either source.
 */
#include "emu/objects/ScriptPixelDecoder.h"

#include "emu/ScriptStream.h"
#include "emu/objects/ScriptBitmap.h"
#include "script/core/NoxScriptError.h"

#include <algorithm>

namespace velmoran {

// ---- tPixelDecoder ----

void tPixelDecoder::SetPixelCount(uint32_t count) {
    count = std::min(count, kMaxPixels);
    // An unchanged count returns early, so it does not raise Changed. Otherwise entries below the
    // new count keep their values.
    if (count == PixelCount()) return;
    Entries.resize(count, 0);
    Changed = true;
}

void tPixelDecoder::Reset() {
    // Swapping with a temporary gives the storage back, which clear() alone would not promise.
    std::vector<uint32_t>().swap(Entries);
    Offset = 0;
    Changed = true;
    for (tColour& colour : Colours) colour.Mask = 0xFFFFFFFF;
}

namespace {

// Runs the program over a source of SourceSize bytes whose bit 0 lies at
// byte Base, into Bitmap from column 0 of Row on, wrapping at its end.
// Fetch answers the little-endian word at a byte of the source.
template <typename FetchWord>
void Decode(tPixelDecoder& decoder, tBitmapStream& bitmap, int32_t row, int64_t base, int64_t sourceSize,
            FetchWord fetch) {
    // Lowered before the checks, so a pass that finds nothing to draw on lowers it as well.
    decoder.Changed = false;
    tNoxGDI32Bitmap* picture = bitmap.Picture();
    const int32_t width = bitmap.get_Width();
    const int32_t height = bitmap.get_Height();
    if (picture == nullptr || width == 0 || height == 0 || sourceSize <= 0) return;
    int32_t x = 0;
    int32_t y = row;
    int64_t lastByte = -1;
    uint32_t word = 0;
    for (const uint32_t entry : decoder.Entries) {
        // The sum is made in 64 bits because Offset plus a 24-bit position can exceed 32 bits.
        const uint64_t bit = uint64_t{decoder.Offset} + (entry >> 8);
        int64_t byte = static_cast<int64_t>(bit / 8) + base;
        if (byte != lastByte) {
            // Remembers the byte before it is wrapped, so neighbouring pixels taken from the same
            // byte share one fetch.
            lastByte = byte;
            // Positions beyond the data wrap around, so nothing outside the
            // source is ever read.
            if (byte >= sourceSize || byte < 0) byte = ((byte % sourceSize) + sourceSize) % sourceSize;
            word = fetch(byte);
        }
        // With Offset 8 and entry 0xD03, the position is 8 + 13 = 21, so byte 2 is fetched and
        // shifted by 5; a word of 0x0040 gives 2, and mask 3 keeps colour 2. The shift is at most
        // 7, so eight index bits always fit in the 16-bit word. Mask bits are not packed together:
        // mask 0x05 can yield 0, 1, 4 or 5.
        const tPixelDecoder::tColour& colour = decoder.Colours[(word >> (bit % 8)) & (entry & 0xFF)];
        uint32_t& pixel = picture->Rows()[y][x];
        // Bits outside the colour's mask keep the old picture: pixel 0x11223344 with mask
        // 0x00FFFFFF and colour 0xFFAABBCC becomes 0x11AABBCC.
        pixel = (pixel & ~colour.Mask) | (colour.Colour & colour.Mask);
        if (++x == width) {
            x = 0;
            if (++y == height) y = 0;
        }
    }
}

// The script object an object argument refers to, or null.
template <typename T>
T* ObjectArgument(tNoxScriptItem& item) {
    // Follows one reference at most. A null target or an object of another type comes out as null,
    // which the caller must test.
    tNoxScriptItem* target = &item;
    if (const auto* reference = dynamic_cast<const tNoxScriptItemRef*>(target)) target = reference->Target();
    return dynamic_cast<T*>(target);
}

} // namespace

// ---- tScriptPixelDecoder ----

tScriptPixelDecoder::tScriptPixelDecoder() { SetNative(std::make_unique<tPixelDecoder>()); }

tScriptPixelDecoder::tScriptPixelDecoder(std::string prefix) : tScriptObject(std::move(prefix)) {
    SetNative(std::make_unique<tPixelDecoder>());
}

// Members go through here so that an object without a native decoder raises an error instead of
// being dereferenced.
tPixelDecoder& tScriptPixelDecoder::NeedDecoder() const {
    tPixelDecoder* decoder = Decoder();
    if (decoder == nullptr) RaiseCallError(*this, secForbiddenOperation);
    return *decoder;
}

void tScriptPixelDecoder::SetOffset(uint32_t offset) {
    tPixelDecoder& decoder = NeedDecoder();
    decoder.Offset = offset;
    decoder.Changed = true;
}

uint32_t tScriptPixelDecoder::GetPixelOffset(uint32_t index) {
    const tPixelDecoder& decoder = NeedDecoder();
    return index < decoder.PixelCount() ? decoder.Entries[index] >> 8 : 0;
}

// An index past the program is ignored, and reading one gives 0. The shift drops all but the low
// 24 bits of offset; offset 0x123 over an entry with mask 0x0F stores 0x1230F.
void tScriptPixelDecoder::SetPixelOffset(uint32_t index, uint32_t offset) {
    tPixelDecoder& decoder = NeedDecoder();
    if (index >= decoder.PixelCount()) return;
    decoder.Entries[index] = (offset << 8) | (decoder.Entries[index] & 0xFF);
    decoder.Changed = true;
}

uint8_t tScriptPixelDecoder::GetPixelMask(uint32_t index) {
    const tPixelDecoder& decoder = NeedDecoder();
    return index < decoder.PixelCount() ? static_cast<uint8_t>(decoder.Entries[index]) : 0;
}

void tScriptPixelDecoder::SetPixelMask(uint32_t index, uint8_t mask) {
    tPixelDecoder& decoder = NeedDecoder();
    if (index >= decoder.PixelCount()) return;
    // Only the low byte is replaced, so position and mask can be set in either order.
    decoder.Entries[index] = (decoder.Entries[index] & 0xFFFFFF00u) | mask;
    decoder.Changed = true;
}

// The 8-bit index cannot leave the 256 palette entries, so no range test is needed.
void tScriptPixelDecoder::SetPalette(uint8_t index, uint32_t colour) {
    tPixelDecoder& decoder = NeedDecoder();
    decoder.Colours[index].Colour = colour;
    decoder.Changed = true;
}

void tScriptPixelDecoder::SetPaletteMask(uint8_t index, uint32_t mask) {
    tPixelDecoder& decoder = NeedDecoder();
    decoder.Colours[index].Mask = mask;
    decoder.Changed = true;
}

void tScriptPixelDecoder::Execute(tNoxScriptItem& sourceItem, tNoxScriptItem& bitmapItem, int64_t row) {
    tPixelDecoder& decoder = NeedDecoder();
    auto* source = ObjectArgument<tScriptStream>(sourceItem);
    auto* bitmapObject = ObjectArgument<tScriptBitmapStream>(bitmapItem);
    tBitmapStream* bitmap = bitmapObject != nullptr ? bitmapObject->BitmapStream() : nullptr;
    if (source == nullptr || bitmap == nullptr) RaiseCallError(*this, secIncorrectParameter);
    // The row is checked before it is narrowed to 32 bits, and before the empty-program return, so
    // wrong arguments raise an error even when there is nothing to decode.
    if (row < 0 || row >= bitmap->get_Height()) RaiseCallError(*this, secIncorrectParameter);
    if (decoder.PixelCount() == 0) return;

    // Decoding starts at the source's current position, taken before the stream path below begins
    // to move it.
    const int64_t base = source->GetPos();
    uint8_t* memory = nullptr;
    int64_t size = 0;
    if (source->GetMemory(memory, size)) {
        const uint8_t* block = memory;
        Decode(decoder, *bitmap, static_cast<int32_t>(row), base, size,
               [block, size](int64_t byte) -> uint32_t {
                   // The last byte takes its partner from the start of the source.
                   return block[byte] | uint32_t{block[byte + 1 < size ? byte + 1 : 0]} << 8;
               });
        return;
    }
    // Without a block the bytes are read from the stream at their positions,
    // under the rules of its "Byte" and "Word" members; its position moves.
    tStream* stream = source->Stream();
    size = source->GetSize();
    // An empty source draws nothing and raises no error, whatever its access rights.
    if (stream == nullptr || size == 0) return;
    if (!source->CanRead || !source->CanSeek) RaiseCallError(*this, secForbiddenOperation);
    auto readByte = [this, stream](int64_t byte) -> uint32_t {
        uint8_t value = 0;
        stream->SetPosition(byte);
        if (stream->Read(&value, 1) != 1) RaiseCallError(*this, secIncorrectIndex);
        return value;
    };
    Decode(decoder, *bitmap, static_cast<int32_t>(row), base, size,
           [&readByte, size](int64_t byte) -> uint32_t {
               // Each readByte call seeks for itself, so the result does not depend on which
               // operand is evaluated first. The last byte pairs with byte 0, as in the block
               // path.
               return readByte(byte) | readByte(byte + 1 < size ? byte + 1 : 0) << 8;
           });
}

void tScriptPixelDecoder::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptObject::RegisterMembers(state, reserved);
    static const std::vector<tScriptMember> members = {
        ScriptGetter<&tScriptPixelDecoder::GetChanged>("Changed"),
        ScriptSetter<&tScriptPixelDecoder::SetChanged>("Changed"),
        ScriptProcedure<&tScriptPixelDecoder::Reset>("Reset"),
        ScriptGetter<&tScriptPixelDecoder::GetOffset>("Offset"),
        ScriptSetter<&tScriptPixelDecoder::SetOffset>("Offset"),
        ScriptGetter<&tScriptPixelDecoder::GetPixelCount>("PixelCount"),
        ScriptSetter<&tScriptPixelDecoder::SetPixelCount>("PixelCount"),
        ScriptGetter<&tScriptPixelDecoder::GetPixelOffset>("PixelOffset"),
        ScriptSetter<&tScriptPixelDecoder::SetPixelOffset>("PixelOffset"),
        ScriptGetter<&tScriptPixelDecoder::GetPixelMask>("PixelMask"),
        ScriptSetter<&tScriptPixelDecoder::SetPixelMask>("PixelMask"),
        ScriptGetter<&tScriptPixelDecoder::GetPalette>("Palette"),
        ScriptSetter<&tScriptPixelDecoder::SetPalette>("Palette"),
        ScriptGetter<&tScriptPixelDecoder::GetPaletteMask>("PaletteMask"),
        ScriptSetter<&tScriptPixelDecoder::SetPaletteMask>("PaletteMask"),
        ScriptProcedure<&tScriptPixelDecoder::Execute>("Execute"),
    };
    RegisterScriptMembers(state, *this, members);
}

} // namespace velmoran
