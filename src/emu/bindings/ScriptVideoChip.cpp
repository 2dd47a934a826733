/*
 * Holds what the video chip objects share: the InitInternal and RenderScreen aliases, the binding
 * to a memory buffer and a bitmap stream, and helpers for derived renders. A script calls
 * InitInternal first, which checks the arguments and stores them on the registered object;
 * RenderScreen then runs that object's Render and answers a reference to the bitmap. Bound leads a
 * call-site copy to this shared binding. Before it is made, RenderScreen skips drawing and the
 * helpers give empty results.
 */
#include "emu/bindings/ScriptVideoChip.h"

#include "emu/EmuBus.h"
#include "script/core/NoxScriptError.h"
#include "script/values/NoxScriptTypedNumber.h"

#include <algorithm>

namespace velmoran {

const tScriptObject_VideoChip& tScriptObject_VideoChip::Bound() const {
    const auto* master = dynamic_cast<const tScriptObject_VideoChip*>(Master());
    return master != nullptr ? *master : *this;
}

std::string tScriptObject_VideoChip::GetName(int32_t index) const {
    if (index == RenderAlias()) return NamePrefix + "RenderScreen";
    if (index == InitAlias()) return NamePrefix + "InitInternal";
    return tScriptObject::GetName(index);
}

void tScriptObject_VideoChip::GetParamRange(int32_t index, int32_t& min, int32_t& max) const {
    if (index < 0) index = AliasIndex;
    if (index == RenderAlias()) {
        min = max = 0;
    } else if (index == InitAlias()) {
        min = max = InitArgumentCount();
    } else {
        tScriptObject::GetParamRange(index, min, max);
    }
}

tNoxScriptAccessFlags tScriptObject_VideoChip::GetAccessFlags(int32_t index) const {
    if (index < 0) index = AliasIndex;
    if (index == RenderAlias()) return {true, true, false};
    // A statement without a value, where RenderScreen may stand as either.
    if (index == InitAlias()) return {false, true, false};
    return tScriptObject::GetAccessFlags(index);
}

bool tScriptObject_VideoChip::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    const bool handled = tScriptObject::Check(state, resultItem, force);
    if (AliasIndex == RenderAlias()) {
        // As with "Object": the reference's target is known only when it runs.
        SetResultItem(std::make_unique<tNoxScriptItemRef>());
    } else if (AliasIndex == InitAlias()) {
        // At this point each argument can be required to be an object; its class is tested in
        // InitInternal, once its value is known.
        for (int32_t i = 0; i < ParamCount(); ++i) CheckParam(state, i, vkObject, true);
    }
    if (AliasIndex == RenderAlias() || AliasIndex == InitAlias()) resultItem = nullptr;
    return handled;
}

tNoxScriptItem* tScriptObject_VideoChip::Evaluate(tNoxScriptState& state) {
    if (AliasIndex == InitAlias()) {
        InitInternal(state);
        return nullptr;
    }
    if (AliasIndex != RenderAlias()) return tScriptObject::Evaluate(state);
    tScriptObject_VideoChip& bound = Bound();
    // A chip with memory needs both pointers, an output-only one just the bitmap. With neither
    // bound, Render is skipped and AnswerReference below is given null.
    const bool ready =
        bound.output_ != nullptr && (binding_ == tBinding::OutputOnly || bound.memory_ != nullptr);
    if (ready) {
        try {
            bound.Render();
        } catch (const ENoxScriptError& error) {
            error.CloneAt(this)->Throw();
        }
    }
    return AnswerReference(bound.output_);
}

namespace {

// The registered object an object argument refers to, as a T; null for
// anything else.
template <typename T>
T* ObjectArgument(tNoxScriptItem* item) {
    if (const auto* reference = dynamic_cast<const tNoxScriptItemRef*>(item)) item = reference->Target();
    auto* object = dynamic_cast<tScriptObject*>(item);
    // Master gives the registered object, so the binding does not hold on to a call-site copy.
    return object != nullptr ? dynamic_cast<T*>(object->Master()) : nullptr;
}

} // namespace

void tScriptObject_VideoChip::InitInternal(tNoxScriptState& state) {
    tScriptMemoryBuffer* memory = nullptr;
    int32_t outputIndex = 0;
    if (binding_ == tBinding::MemoryAndOutput) {
        memory = ObjectArgument<tScriptMemoryBuffer>(GetParamValue(state, 0, vkNone));
        // The chips address 16 KB; a smaller buffer would leave renders
        // reading past its end.
        const tMemoryBuffer* buffer = memory != nullptr ? memory->Buffer() : nullptr;
        if (buffer == nullptr || buffer->GetSize() < static_cast<int64_t>(kVideoMemorySize))
            RaiseError(secIncorrectParameter, this);
        // The bitmap is argument 1 after a memory buffer, and argument 0 when it comes alone.
        outputIndex = 1;
    }
    auto* output = ObjectArgument<tScriptBitmapStream>(GetParamValue(state, outputIndex, vkNone));
    if (output == nullptr || output->BitmapStream() == nullptr) RaiseError(secIncorrectParameter, this);
    tScriptObject_VideoChip& bound = Bound();
    // Stored after the arguments have passed, so a failing call leaves the earlier binding whole.
    // An output-only chip gets null for memory.
    bound.memory_ = memory;
    bound.output_ = output;
    // The chip now refers into the calling script's objects: it must live
    // on with the machine.
    SystemBus.NoteScriptReference();
    // Comes last, so that Rebound finds the new pointers in place.
    bound.Rebound();
}

// Empty when no buffer is bound or it yields no memory. The bytes are looked up at each call, so a
// span should not be kept across changes to the buffer.
std::span<uint8_t> tScriptObject_VideoChip::VideoMemory() {
    tScriptMemoryBuffer* memory = Bound().memory_;
    tMemoryBuffer* buffer = memory != nullptr ? memory->Buffer() : nullptr;
    uint8_t* bytes = nullptr;
    int64_t size = 0;
    if (buffer == nullptr || !buffer->GetMemory(bytes, size)) return {};
    return {bytes, static_cast<size_t>(size)};
}

void tScriptObject_VideoChip::MarkOutputChanged(bool changed) {
    if (tScriptBitmapStream* output = Bound().output_) output->SetChanged(changed);
}

void tScriptObject_VideoChip::ClearChangedFlags() {
    tScriptObject_VideoChip& bound = Bound();
    if (bound.memory_ != nullptr) bound.memory_->SetChanged(false);
    if (bound.output_ != nullptr) bound.output_->SetChanged(false);
}

void tScriptObject_VideoChip::AssignByte(tNoxScriptItem& variable, uint8_t byte) {
    tNoxScriptTypedNumber<uint8_t> read;
    read.SetInt64(byte);
    if (!variable.Assign(read)) RaiseCallError(*this, secIncompatibleTypes);
}

tNoxGDI32Bitmap* tScriptObject_VideoChip::PrepareOutput(int32_t width, int32_t height) {
    // The flags are cleared even when null is returned further down.
    ClearChangedFlags();
    tScriptObject_VideoChip& bound = Bound();
    if (bound.output_ == nullptr) return nullptr;
    tBitmapStream* stream = bound.output_->BitmapStream();
    if (stream == nullptr) return nullptr;
    // A 320 x 200 stream asked for 256 x 192 gets both sizes set and its picture marked as
    // modified; one that already matches is left alone.
    if (stream->get_Width() != width || stream->get_Height() != height) {
        stream->set_Width(static_cast<uint16_t>(width));
        stream->set_Height(static_cast<uint16_t>(height));
        if (tNoxGDI32Bitmap* picture = stream->Picture()) picture->Modified = true;
    }
    tNoxGDI32Bitmap* picture = stream->Picture();
    // The picture may be larger than asked but not smaller: for 256 x 192, one of 256 x 100 gives
    // null and the caller has nothing to draw into.
    if (picture == nullptr || picture->Width() < width || picture->Height() < height) return nullptr;
    return picture;
}

void tScriptObject_VideoChip::ReadPalette(std::span<uint32_t> palette) const {
    const tScriptBitmapStream* output = Bound().output_;
    const tBitmapStream* stream = output != nullptr ? output->BitmapStream() : nullptr;
    // Fills as many entries as the span holds, starting at palette entry 0; without a bitmap each
    // becomes 0.
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = stream != nullptr ? stream->get_Palette(static_cast<uint16_t>(i)) : 0;
}

} // namespace velmoran
