// The script object of the PC's VGA ("VGAVIDEO") and of the second VGA
// ("SVGAVIDEO"): one chip of its own on the computer's clock, with its
// picture in a bitmap stream it owns.
// Members: "RenderScreen" (draws and answers the bitmap stream), "Ports"(n)
// read and assigned (the adapter's ports, 0xFF elsewhere), "ReadMemory" and
// "WriteMemory" (page reader and writer shapes, for the window's pages),
// "Changed", "CursorFlag", "Width" and "Height".
#pragma once

#include "chips/video/VID_SVGA.h"
#include "emu/ScriptObject.h"
#include "emu/bindings/ScriptVideoChip.h"
#include "emu/objects/ScriptBitmap.h"

#include <memory>
#include <string>

namespace velmoran {

class tScriptObject_VGA : public tScriptObject {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptObject_VGA)

    // A chip on Clock; the computer's by default.
    explicit tScriptObject_VGA(std::string prefix = {});
    tScriptObject_VGA(const tEmuClock& clock, std::string prefix);
    // Chip in place of a first VGA: the second VGA's object.
    tScriptObject_VGA(std::unique_ptr<tVID_VGA> chip, std::string prefix);
    ~tScriptObject_VGA() override;

    tVID_VGA* Chip() const { return static_cast<tVID_VGA*>(Native()); }
    // The picture RenderScreen draws into (the registered object's).
    tScriptBitmapStream* Output() const;

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    // ---- function node protocol: "Object" and "RenderScreen" ----
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    int32_t NameCount() const override { return tScriptObject::NameCount() + 1; }
    std::string GetName(int32_t index) const override;
    void GetParamRange(int32_t index, int32_t& min, int32_t& max) const override;
    tNoxScriptAccessFlags GetAccessFlags(int32_t index) const override;

    // ---- members ----
    uint8_t get_Ports(uint16_t port) { return Chip()->ReadPort(port); }
    void set_Ports(uint16_t port, uint8_t value) { Chip()->WritePort(port, value); }
    bool ReadMemory(uint32_t address, tPageReadValue value);
    bool WriteMemory(uint32_t address, uint8_t value) { return Chip()->WriteMemory(address, value); }
    bool get_Changed() const { return Chip()->get_Changed(); }
    // The picture's flag follows the chip's.
    void set_Changed(bool changed);
    bool get_CursorFlag() const { return Chip()->get_CursorFlag(); }
    void set_CursorFlag(bool on) { Chip()->set_CursorFlag(on); }
    int32_t get_Width() const { return Chip()->Geometry().Width; }
    int32_t get_Height() const { return Chip()->Geometry().Height; }

    // Draws the picture; the bitmap stream it drew into.
    tScriptBitmapStream* RenderScreen();

private:
    int32_t RenderAlias() const { return tScriptObject::NameCount(); }

    std::unique_ptr<tScriptBitmapStream> output_;
};

std::unique_ptr<tScriptObject> NewVGAVideoModule();
std::unique_ptr<tScriptObject> NewSVGAVideoModule();

} // namespace velmoran
