// The output channels behind the sound-device list, one class per channel
// type. The list asks a type for its devices through the type's class entry,
// without making a channel; the program makes no channel object at all, and
// a channel's Open stores its arguments and opens nothing: the emulation
// makes no sound.
#pragma once

#include "ui/sound/SoundDeviceSource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmoran {

class tNoxSoundOutChannel {
public:
    // Runs Create.
    tNoxSoundOutChannel();
    // Runs Reset.
    virtual ~tNoxSoundOutChannel();
    tNoxSoundOutChannel(const tNoxSoundOutChannel&) = delete;
    tNoxSoundOutChannel& operator=(const tNoxSoundOutChannel&) = delete;

    virtual uint8_t GetState() const { return state_; }
    // Appends the type's device names to List and answers their count; the
    // base type has none. Each class has its own; the list reaches them
    // through tNoxSoundOutChannelClass.
    static int32_t ListDevices(const SoundDeviceSource& system, std::vector<std::string>& list);
    // Clears the second flag, then resets.
    virtual void Create();
    virtual void Reset() { ClearState(); }
    // Keeps Device and Flag and answers 0.
    virtual int32_t Open(int32_t device, uint8_t flag);
    // State 1, everything else 0.
    virtual void ClearState();

    uint8_t SecondFlag() const { return secondFlag_; }
    int32_t Device() const { return device_; }
    uint8_t OpenFlag() const { return open_; }

private:
    uint8_t state_ = 0;
    uint8_t secondFlag_ = 0;
    int32_t device_ = 0;
    uint8_t open_ = 0;
};

// The null channel: the one device "No Sound".
class tNoxSoundOutChannel_Null final : public tNoxSoundOutChannel {
public:
    static int32_t ListDevices(const SoundDeviceSource& system, std::vector<std::string>& list);
};

// The wave-output channel: every wave-output device of the system, in
// system order.
class tNoxSoundOutChannel_WaveSound final : public tNoxSoundOutChannel {
public:
    static int32_t ListDevices(const SoundDeviceSource& system, std::vector<std::string>& list);
};

// What the list knows of a channel type without an instance of it.
struct tNoxSoundOutChannelClass {
    int32_t (*ListDevices)(const SoundDeviceSource& system, std::vector<std::string>& list);
};

template <class Channel>
inline constexpr tNoxSoundOutChannelClass kSoundOutChannelClass{&Channel::ListDevices};

} // namespace velmoran
