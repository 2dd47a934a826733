// Where the sound-device list learns the system's wave-output devices. The
// program asks ALSA (AlsaSoundDevices); tests hand in fixed lists.
#pragma once

#include <string>
#include <vector>

namespace velmoran {

class SoundDeviceSource {
public:
    virtual ~SoundDeviceSource() = default;
    // The wave-output devices in system order, each by its name.
    virtual std::vector<std::string> WaveOutDevices() const = 0;
};

} // namespace velmoran
