#include "emu/EmuBus.h"

namespace velmoran {

tSystemBus SystemBus;

tSystemBus::tSystemBus() = default;
tSystemBus::~tSystemBus() = default;

void tSystemBus::Reset() { PortIndexMask = 0xFFFF; }

bool tSystemBus::SetReadPortHandler(int64_t, tNoxScriptState*, tNoxScriptItem*) { return false; }
bool tSystemBus::SetReadPort16Handler(int64_t, tNoxScriptState*, tNoxScriptItem*) { return false; }
bool tSystemBus::SetReadPort32Handler(int64_t, tNoxScriptState*, tNoxScriptItem*) { return false; }
bool tSystemBus::SetWritePortHandler(int64_t, tNoxScriptState*, tNoxScriptItem*) { return false; }
bool tSystemBus::SetWritePort16Handler(int64_t, tNoxScriptState*, tNoxScriptItem*) { return false; }
bool tSystemBus::SetWritePort32Handler(int64_t, tNoxScriptState*, tNoxScriptItem*) { return false; }
bool tSystemBus::SetEmuIntHandler(int64_t, tNoxScriptState*, tNoxScriptItem*) { return false; }
bool tSystemBus::SetIntHandler(int64_t, tNoxScriptState*, tNoxScriptItem*) { return false; }
bool tSystemBus::SetIRQHandler(tNoxScriptState*, tNoxScriptItem*) { return false; }
bool tSystemBus::SetGetIRQHandler(tNoxScriptState*, tNoxScriptItem*) { return false; }
bool tSystemBus::AddFreqEvent(int32_t, uint32_t, tNoxScriptState*, tNoxScriptItem*) { return false; }
bool tSystemBus::SetKeyHandler(tNoxScriptState*, tNoxScriptItem*) { return false; }
bool tSystemBus::SetMouseHandler(tNoxScriptState*, tNoxScriptItem*) { return false; }
bool tSystemBus::SetKBReader(int64_t, tNoxScriptState*, tNoxScriptItem*) { return false; }
bool tSystemBus::SetKBWriter(int64_t, tNoxScriptState*, tNoxScriptItem*) { return false; }
bool tSystemBus::SetExternalReader(tNoxScriptState*, tNoxScriptItem*) { return false; }
bool tSystemBus::SetTitleStringHandler(tNoxScriptState*, tNoxScriptItem*) { return false; }

void tSystemBus::ReadPort(uint32_t, uint8_t& value) { value = 0xFF; }
void tSystemBus::ReadPort16(uint32_t, uint16_t& value) { value = 0xFFFF; }
void tSystemBus::ReadPort32(uint32_t, uint32_t& value) { value = 0xFFFFFFFF; }
void tSystemBus::WritePort(uint32_t, uint8_t) {}
void tSystemBus::WritePort16(uint32_t, uint16_t) {}
void tSystemBus::WritePort32(uint32_t, uint32_t) {}
bool tSystemBus::CallEmuInt(int64_t, bool& result) { return result = false; }
bool tSystemBus::CallInt(int64_t, uint32_t, bool& result) { return result = false; }
bool tSystemBus::CallSoftInt(uint16_t, uint32_t, int32_t&, bool*, bool) { return false; }
bool tSystemBus::SetIRQ(int32_t, bool, bool& accepted) { return accepted = false; }
int32_t tSystemBus::GetIRQ(bool, uint32_t&) { return -1; }
bool tSystemBus::KeyEvent(uint8_t, bool) { return false; }
bool tSystemBus::MouseEvent(uint8_t, float, float, float, float) { return false; }
bool tSystemBus::HasMouseHandler() const { return false; }
std::string tSystemBus::GetTitleString() { return {}; }

uint32_t tSystemBus::SetSyncFrequency(uint32_t hz) {
    syncFrequency_ = hz <= 2450 ? 2450 : hz <= 7350 ? 7350 : hz <= 14700 ? 14700 : hz <= 22050 ? 22050 : 44100;
    return syncFrequency_ / 50;
}
void tSystemBus::TickFreqEvents() {}
bool tSystemBus::InitDevices(int32_t&) { return true; }
void tSystemBus::DoneDevices() {}

} // namespace velmoran
