/*
 * Walks the sound cards by index, opens each card's control, and lists the name of each card on
 * which a playback stream is found. The list has one entry per card, however many playback devices
 * the card holds. The control is held by a smart pointer, so it is closed at the end of each
 * round, also on the early continue.
 */
#include "ui/sound/AlsaSoundDevices.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace velmoran {

namespace {

// The pointer skips its deleter when null, so a failed open is not followed by a close.
struct ControlCloser {
    void operator()(snd_ctl_t* control) const { snd_ctl_close(control); }
};
using tControl = std::unique_ptr<snd_ctl_t, ControlCloser>;

// The card's control, or null when it cannot be opened.
tControl OpenControl(int card) {
    const std::string name = "hw:" + std::to_string(card);
    snd_ctl_t* control = nullptr;
    if (snd_ctl_open(&control, name.c_str(), 0) < 0) return nullptr;
    return tControl(control);
}

bool HasPlayback(snd_ctl_t& control) {
    snd_pcm_info_t* info = nullptr;
    snd_pcm_info_alloca(&info);
    // -1 asks ALSA for the first device; it hands back -1 after the last one, which ends the loop.
    int device = -1;
    while (snd_ctl_pcm_next_device(&control, &device) >= 0 && device >= 0) {
        snd_pcm_info_set_device(info, static_cast<unsigned>(device));
        snd_pcm_info_set_subdevice(info, 0);
        snd_pcm_info_set_stream(info, SND_PCM_STREAM_PLAYBACK);
        // The query fails for a device without a playback stream, such as a capture-only one, so
        // the search moves on.
        if (snd_ctl_pcm_info(&control, info) >= 0) return true;
    }
    return false;
}

} // namespace

std::vector<std::string> AlsaSoundDevices::WaveOutDevices() const {
    std::vector<std::string> devices;
    int card = -1;
    while (snd_card_next(&card) >= 0 && card >= 0) {
        tControl control = OpenControl(card);
        // A card whose control cannot be read still counts as a device.
        if (control == nullptr) {
            devices.emplace_back("Unknown Device");
            continue;
        }
        if (!HasPlayback(*control)) continue;
        char* name = nullptr;
        if (snd_card_get_name(card, &name) >= 0 && name != nullptr) {
            devices.emplace_back(name);
            free(name); // NOLINT(cppcoreguidelines-no-malloc): ALSA allocates it with malloc
        } else {
            devices.emplace_back("Unknown Device");
        }
    }
    return devices;
}

} // namespace velmoran
