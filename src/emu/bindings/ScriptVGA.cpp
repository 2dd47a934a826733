/*
 * Wraps a VGA or SVGA chip as a script object that draws into a bitmap stream. RenderScreen is not
 * in the member table: it is an extra alias numbered just past the base class's names, and the
 * name, range, access, Check and Evaluate overrides handle it and leave other names to the base.
 * Output picks the registered object's stream, so call-site copies draw into and flag one picture.
 * Script errors raised while drawing are rethrown at the calling item.
 */
#include "emu/bindings/ScriptVGA.h"

#include "emu/Emu.h"
#include "script/core/NoxScriptError.h"

#include <vector>

namespace velmoran {

namespace {

// The chip's frame over a bitmap stream: the stream's size is the
// picture's, and its Changed flag tells of new colours.
class tBitmapStreamFrame final : public tVideoFrame {
public:
    explicit tBitmapStreamFrame(tScriptBitmapStream& output) : output_(&output) {}

    int32_t Width() const override { return output_->Width(); }
    int32_t Height() const override { return output_->Height(); }
    // Both sizes are cut to 16 bits, so they must lie in 0 to 65535; 65536 would become 0.
    void SetSize(int32_t width, int32_t height) override {
        tBitmapStream* stream = output_->BitmapStream();
        stream->set_Width(static_cast<uint16_t>(width));
        stream->set_Height(static_cast<uint16_t>(height));
    }
    tNoxGDI32Bitmap* Picture() override { return output_->Bitmap(); }
    void SetChanged(bool changed) override { output_->SetChanged(changed); }

private:
    // Not owned; the frame lives on RenderScreen's stack and must not outlast the stream.
    tScriptBitmapStream* output_;
};

} // namespace

tScriptObject_VGA::tScriptObject_VGA(std::string prefix) : tScriptObject_VGA(Computer, std::move(prefix)) {}

tScriptObject_VGA::tScriptObject_VGA(const tEmuClock& clock, std::string prefix)
    : tScriptObject_VGA(std::make_unique<tVID_VGA>(clock), std::move(prefix)) {}

tScriptObject_VGA::tScriptObject_VGA(std::unique_ptr<tVID_VGA> chip, std::string prefix)
    : tScriptObject(std::move(prefix)), output_(std::make_unique<tScriptBitmapStream>()) {
    SetNative(std::move(chip));
}

tScriptObject_VGA::~tScriptObject_VGA() = default;

// An object with a VGA master uses the master's stream; without one it uses its own.
tScriptBitmapStream* tScriptObject_VGA::Output() const {
    const auto* master = dynamic_cast<const tScriptObject_VGA*>(Master());
    return (master != nullptr ? master : this)->output_.get();
}

// False means the chip did not answer for the address, and the caller's variable is left as it
// was. True comes back once the byte is stored; a variable that refuses it raises an error.
bool tScriptObject_VGA::ReadMemory(uint32_t address, tPageReadValue value) {
    uint8_t byte = 0;
    if (!Chip()->ReadMemory(address, byte)) return false;
    tNoxScriptTypedNumber<uint8_t> read;
    read.SetInt64(byte);
    if (!value.Variable.Assign(read)) RaiseCallError(*this, secIncompatibleTypes);
    return true;
}

void tScriptObject_VGA::set_Changed(bool changed) {
    Chip()->set_Changed(changed);
    Output()->SetChanged(changed);
}

tScriptBitmapStream* tScriptObject_VGA::RenderScreen() {
    tScriptBitmapStream* output = Output();
    tBitmapStreamFrame frame(*output);
    Chip()->UpdateBitmap(frame, nullptr);
    return output;
}

std::string tScriptObject_VGA::GetName(int32_t index) const {
    if (index == RenderAlias()) return NamePrefix + "RenderScreen";
    return tScriptObject::GetName(index);
}

void tScriptObject_VGA::GetParamRange(int32_t index, int32_t& min, int32_t& max) const {
    // A negative index stands for the alias this item holds at the moment.
    if (index < 0) index = AliasIndex;
    if (index == RenderAlias()) {
        min = max = 0;
        return;
    }
    tScriptObject::GetParamRange(index, min, max);
}

tNoxScriptAccessFlags tScriptObject_VGA::GetAccessFlags(int32_t index) const {
    if (index < 0) index = AliasIndex;
    // A value only: not a statement, not assignable.
    if (index == RenderAlias()) return {true, false, false};
    return tScriptObject::GetAccessFlags(index);
}

bool tScriptObject_VGA::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    // The base check runs first and its answer is returned as it is; for RenderScreen the result
    // item is then replaced.
    const bool handled = tScriptObject::Check(state, resultItem, force);
    if (AliasIndex == RenderAlias()) {
        // As with "Object": the reference's target is known only when it runs.
        SetResultItem(std::make_unique<tNoxScriptItemRef>());
        resultItem = nullptr;
    }
    return handled;
}

tNoxScriptItem* tScriptObject_VGA::Evaluate(tNoxScriptState& state) {
    if (AliasIndex != RenderAlias()) return tScriptObject::Evaluate(state);
    tScriptBitmapStream* output = nullptr;
    try {
        output = RenderScreen();
    } catch (const ENoxScriptError& error) {
        // The clone is made at this item, so the script sees the error at its RenderScreen call.
        error.CloneAt(this)->Throw();
    }
    return AnswerReference(output);
}

void tScriptObject_VGA::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptObject::RegisterMembers(state, reserved);
    // "Width" and "Height" have no setter and come from the chip's geometry, not from the stream's
    // size.
    static const std::vector<tScriptMember> members = {
        ScriptGetter<&tScriptObject_VGA::get_Ports>("Ports"),
        ScriptSetter<&tScriptObject_VGA::set_Ports>("Ports"),
        ScriptFunction<&tScriptObject_VGA::ReadMemory>("ReadMemory"),
        ScriptFunction<&tScriptObject_VGA::WriteMemory>("WriteMemory"),
        ScriptGetter<&tScriptObject_VGA::get_Changed>("Changed"),
        ScriptSetter<&tScriptObject_VGA::set_Changed>("Changed"),
        ScriptGetter<&tScriptObject_VGA::get_CursorFlag>("CursorFlag"),
        ScriptSetter<&tScriptObject_VGA::set_CursorFlag>("CursorFlag"),
        ScriptGetter<&tScriptObject_VGA::get_Width>("Width"),
        ScriptGetter<&tScriptObject_VGA::get_Height>("Height"),
    };
    RegisterScriptMembers(state, *this, members);
}

std::unique_ptr<tScriptObject> NewVGAVideoModule() { return std::make_unique<tScriptObject_VGA>(); }

std::unique_ptr<tScriptObject> NewSVGAVideoModule() {
    // The second chip is handed over as a tVID_VGA, so the members above reach it through the same
    // pointer type.
    return std::make_unique<tScriptObject_VGA>(std::make_unique<tVID_SVGA>(Computer), std::string());
}

} // namespace velmoran
