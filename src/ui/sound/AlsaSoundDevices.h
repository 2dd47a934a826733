// The system's wave-output devices as ALSA knows them: every sound card that
// has a playback device, in card order. Nothing is opened for playback.
#pragma once

#include "ui/sound/SoundDeviceSource.h"

namespace velmoran {

class AlsaSoundDevices final : public SoundDeviceSource {
public:
    // The card's name, or "Unknown Device" when its control cannot be read.
    std::vector<std::string> WaveOutDevices() const override;
};

} // namespace velmoran
