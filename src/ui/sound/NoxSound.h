// The sound-device list behind the Sound menu: every output device of every
// channel type, one entry per device with the type it belongs to, and the
// selected entry. The emulation makes no sound; the choice only lives in the
// menu and the settings file, so no device is ever opened.
#pragma once

#include "ui/sound/NoxSoundChannel.h"
#include "ui/sound/SoundDeviceSource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmoran {

// The channel types, numbered as the list attaches them to its entries.
enum tSoundChannelType : int32_t { sctNull = 0, sctWaveSound = 1, sctDirectSound = 2 };

class tNoxSoundOut {
public:
    // Lists the devices at once.
    explicit tNoxSoundOut(const SoundDeviceSource& source);

    // Lists the devices again; false when the names are the same as before.
    // A selection that moved follows its name, or falls back to the first
    // entry when its name is gone.
    bool RefreshDevices();

    // The type's channel class and name (empty for the null type); false
    // for a type no channel provides.
    static bool GetChannelClass(int32_t type, const tNoxSoundOutChannelClass*& channelClass,
                                std::string& name);

    int32_t GetDeviceCount() const { return static_cast<int32_t>(devices_.size()); }
    // Empty out of range.
    std::string GetDeviceName(int32_t index) const;
    // "WaveSound", "DirectSound" or empty (also out of range).
    std::string GetChannelName(int32_t index) const;

    int32_t GetSelected() const { return selected_; }
    // Ignores an index out of range.
    void SetSelected(int32_t index);

    // The first entry named DeviceName (case-blind) when its type's name is
    // GroupName exactly; -1 otherwise.
    int32_t FindDevice(const std::string& groupName, const std::string& deviceName) const;

private:
    struct Device {
        std::string Name;
        int32_t Type = sctNull;
    };

    const SoundDeviceSource& source_;
    std::vector<Device> devices_;
    int32_t selected_ = -1;
};

} // namespace velmoran
