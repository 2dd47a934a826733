/*
 * Holds the channels' stored state and the per-type device listing. The listing functions are
 * static and append to the caller's list, so they need no channel object and leave earlier entries
 * alone.
 */
#include "ui/sound/NoxSoundChannel.h"

namespace velmoran {

tNoxSoundOutChannel::tNoxSoundOutChannel() { tNoxSoundOutChannel::Create(); }

tNoxSoundOutChannel::~tNoxSoundOutChannel() { tNoxSoundOutChannel::Reset(); }

int32_t tNoxSoundOutChannel::ListDevices(const SoundDeviceSource& /*system*/,
                                         std::vector<std::string>& /*list*/) {
    return 0;
}

void tNoxSoundOutChannel::Create() {
    secondFlag_ = 0;
    // Reset is virtual, but during construction this call reaches the base version, since no
    // derived part exists yet.
    Reset();
}

int32_t tNoxSoundOutChannel::Open(int32_t device, uint8_t flag) {
    device_ = device;
    open_ = flag;
    return 0;
}

void tNoxSoundOutChannel::ClearState() {
    state_ = 1;
    secondFlag_ = 0;
    device_ = 0;
    open_ = 0;
}

int32_t tNoxSoundOutChannel_Null::ListDevices(const SoundDeviceSource& /*system*/,
                                              std::vector<std::string>& list) {
    list.emplace_back("No Sound");
    return 1;
}

int32_t tNoxSoundOutChannel_WaveSound::ListDevices(const SoundDeviceSource& system,
                                                   std::vector<std::string>& list) {
    std::vector<std::string> devices = system.WaveOutDevices();
    for (std::string& name : devices) list.push_back(std::move(name));
    // Moving the strings out leaves the vector's length unchanged, so this is still the number
    // appended.
    return static_cast<int32_t>(devices.size());
}

} // namespace velmoran
