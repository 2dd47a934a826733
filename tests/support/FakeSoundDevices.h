// A system whose wave-output devices a test sets.
#pragma once

#include "ui/sound/SoundDeviceSource.h"

#include <string>
#include <vector>

namespace velmoran::test {

class FakeSoundDevices final : public SoundDeviceSource {
public:
    FakeSoundDevices() = default;
    explicit FakeSoundDevices(std::vector<std::string> devices) : devices(std::move(devices)) {}

    std::vector<std::string> devices;
    std::vector<std::string> WaveOutDevices() const override { return devices; }
};

} // namespace velmoran::test
