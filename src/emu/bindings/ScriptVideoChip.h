// The script face every video chip shares: the chip is the native object,
// and two members of the node itself bind and use its output:
//   "InitInternal"(Memory, Bitmap) binds a memory buffer of at least 16 KB
//     as video memory and a bitmap stream as the picture (chips without
//     outside memory take the bitmap alone); error 12 for anything else;
//   "RenderScreen" draws into the bitmap and answers a reference to it.
// The bindings live in the registered object, so that every call-site
// copy of the node sees what InitInternal bound on any of them.
#pragma once

#include "chips/video/VideoMemory.h"
#include "emu/ScriptObject.h"
#include "emu/objects/ScriptBitmap.h"
#include "emu/objects/ScriptMemoryBuffer.h"
#include "script/values/NoxScriptTypedNumber.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

namespace velmoran {

// A page reader's out value as a member parameter: the variable passed,
// with a Byte template, so that the bus takes the member as a page reader
// (its byte cell) and scripts pass their own variable.
struct tPageReadValue {
    tNoxScriptItem& Variable;
};

namespace script_member {
template <>
struct tArg<tPageReadValue> {
    static constexpr bool kOptional = false;
    static constexpr tNoxScriptParamMode kMode = pmByAddress;
    static std::unique_ptr<tNoxScriptVariable> Make(tNoxScriptState&) {
        return std::make_unique<tNoxScriptTypedNumber<uint8_t>>();
    }
    static tPageReadValue Read(tNoxScriptHostFunction& call, int32_t index) {
        return {*call.PassedItem(index)};
    }
};
} // namespace script_member

class tScriptObject_VideoChip : public tScriptObject {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptObject_VideoChip)

    enum class tBinding : uint8_t { MemoryAndOutput, OutputOnly };

    tScriptObject_VideoChip() = default;
    tScriptObject_VideoChip(tBinding binding, std::string prefix)
        : tScriptObject(std::move(prefix)), binding_(binding) {}

    // What InitInternal bound (on the registered object); null until then.
    tScriptMemoryBuffer* MemoryBuffer() const { return Bound().memory_; }
    tScriptBitmapStream* Output() const { return Bound().output_; }

    // ---- function node protocol: "Object", "RenderScreen", "InitInternal" ----

    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    int32_t NameCount() const override { return tScriptObject::NameCount() + 2; }
    std::string GetName(int32_t index) const override;
    void GetParamRange(int32_t index, int32_t& min, int32_t& max) const override;
    tNoxScriptAccessFlags GetAccessFlags(int32_t index) const override;

    // ---- what the chips' script objects share ----

    // The bound buffer's memory as it stands; empty without one. A chip's
    // memory source.
    std::span<uint8_t> VideoMemory();
    // Marks the bound output changed along with the chip (the "Changed"
    // member's assignment).
    void MarkOutputChanged(bool changed);

protected:
    // Draws into the output; runs on the registered object, with both bound.
    virtual void Render() {}
    // After InitInternal bound new ones.
    virtual void Rebound() {}

    // Clears the bound buffer's and output's changed flags.
    void ClearChangedFlags();
    // Stores Byte in a script's Byte variable (a page reader's value).
    void AssignByte(tNoxScriptItem& variable, uint8_t byte);
    // The render's common start: clears the buffer's and the output's
    // changed flags and sizes the output. The picture to draw into (at
    // least Width x Height), or null.
    tNoxGDI32Bitmap* PrepareOutput(int32_t width, int32_t height);
    // The output palette's first entries.
    void ReadPalette(std::span<uint32_t> palette) const;

private:
    int32_t RenderAlias() const { return tScriptObject::NameCount(); }
    int32_t InitAlias() const { return tScriptObject::NameCount() + 1; }
    int32_t InitArgumentCount() const { return binding_ == tBinding::MemoryAndOutput ? 2 : 1; }
    const tScriptObject_VideoChip& Bound() const;
    tScriptObject_VideoChip& Bound() {
        return const_cast<tScriptObject_VideoChip&>(std::as_const(*this).Bound());
    }
    void InitInternal(tNoxScriptState& state);

    tBinding binding_ = tBinding::MemoryAndOutput;
    tScriptMemoryBuffer* memory_ = nullptr;
    tScriptBitmapStream* output_ = nullptr;
};

// The part every chip's script object shares: the chip as native, and the
// "Changed" member that marks the bound bitmap too.
template <typename Chip>
class tScriptObject_VideoChipOf : public tScriptObject_VideoChip {
public:
    tScriptObject_VideoChipOf(tBinding binding, std::string prefix)
        : tScriptObject_VideoChip(binding, std::move(prefix)) {
        SetNative(std::make_unique<Chip>());
    }

    Chip* Video() const { return static_cast<Chip*>(Native()); }

    // ---- members ----
    bool GetChanged() { return Video()->get_Changed(); }
    void SetChanged(bool changed) {
        Video()->set_Changed(changed);
        MarkOutputChanged(changed);
    }
    // The chip's page reader as a script function: the value lands in the
    // script's Byte variable when the chip serves the address.
    bool ReadMemory(uint32_t address, tPageReadValue value) {
        uint8_t byte = 0;
        if (!Video()->ReadMemory(address, byte)) return false;
        AssignByte(value.Variable, byte);
        return true;
    }
    bool WriteMemory(uint32_t address, uint8_t value) { return Video()->WriteMemory(address, value); }

protected:
    void Rebound() override { Video()->set_Changed(true); }

    // The render of the drawing chips: a Width x Height picture through the
    // first kPaletteEntries of the bitmap's palette.
    void DrawFrame(int32_t width, int32_t height) {
        Video()->set_Changed(false);
        tNoxGDI32Bitmap* picture = PrepareOutput(width, height);
        if (picture == nullptr) return;
        std::array<uint32_t, Chip::kPaletteEntries> palette;
        ReadPalette(palette);
        if (Video()->Render(palette, picture->Rows())) picture->Modified = true;
    }
};

// The script objects of chips with outside video memory: the chip asks the
// bound buffer for its memory and draws 256 x 192.
template <typename Chip>
class tScriptObject_MemoryVideoChip : public tScriptObject_VideoChipOf<Chip> {
public:
    explicit tScriptObject_MemoryVideoChip(std::string prefix)
        : tScriptObject_VideoChipOf<Chip>(tScriptObject_VideoChip::tBinding::MemoryAndOutput,
                                          std::move(prefix)) {
        this->Video()->SetMemory(tVideoMemorySource::bind<&tScriptObject_VideoChip::VideoMemory>(this));
    }

protected:
    void Render() override { this->DrawFrame(kVideoScreenWidth, kVideoScreenHeight); }
};

} // namespace velmoran
