/*
 * Builds one flat device list by asking the channel types for their devices in number order, and
 * keeps an index into it as the selection. A refresh compares the fresh names with the stored ones
 * and, if they differ, moves the selection before it replaces the list. The lookups check their
 * index against the same list.
 */
#include "ui/sound/NoxSound.h"

#include "base/NoxNameNoCase.h"

#include <algorithm>

namespace velmoran {

// The source is kept by reference, so it must outlive this object.
tNoxSoundOut::tNoxSoundOut(const SoundDeviceSource& source) : source_(source) { RefreshDevices(); }

bool tNoxSoundOut::GetChannelClass(int32_t type, const tNoxSoundOutChannelClass*& channelClass,
                                   std::string& name) {
    switch (type) {
    case sctNull:
        channelClass = &kSoundOutChannelClass<tNoxSoundOutChannel_Null>;
        name.clear();
        return true;
    case sctWaveSound:
        channelClass = &kSoundOutChannelClass<tNoxSoundOutChannel_WaveSound>;
        name = "WaveSound";
        return true;
    // Ends the loop in RefreshDevices, which counts up from 0 until a type is refused. The types
    // must therefore stay numbered without gaps. Both outputs are left as they were.
    default: return false;
    }
}

bool tNoxSoundOut::RefreshDevices() {
    std::vector<Device> fresh;
    const tNoxSoundOutChannelClass* channelClass = nullptr;
    std::string name;
    std::vector<std::string> names;
    for (int32_t type = 0; GetChannelClass(type, channelClass, name); ++type) {
        names.clear();
        channelClass->ListDevices(source_, names);
        for (std::string& device : names) fresh.push_back({std::move(device), type});
    }

    // Only names count here: a list whose names and order match is taken as unchanged.
    const auto sameName = [](const Device& a, const Device& b) { return a.Name == b.Name; };
    if (std::equal(fresh.begin(), fresh.end(), devices_.begin(), devices_.end(), sameName)) return false;

    const auto count = static_cast<int32_t>(fresh.size());
    if (selected_ < 0 || selected_ >= count) {
        selected_ = count > 0 ? 0 : -1;
    } else if (fresh[selected_].Name != devices_[selected_].Name) {
        // This refers into the old list, so the search must finish before that list is replaced
        // below. With "B" selected at 2 in {No Sound, A, B} and a fresh list {No Sound, B}, the
        // selection becomes 1. Among equal names the first is taken.
        const std::string& old = devices_[selected_].Name;
        const auto found = std::find_if(fresh.begin(), fresh.end(),
                                        [&](const Device& device) { return device.Name == old; });
        selected_ = found == fresh.end() ? 0 : static_cast<int32_t>(found - fresh.begin());
    }
    devices_ = std::move(fresh);
    return true;
}

std::string tNoxSoundOut::GetDeviceName(int32_t index) const {
    if (index < 0 || index >= GetDeviceCount()) return {};
    return devices_[index].Name;
}

std::string tNoxSoundOut::GetChannelName(int32_t index) const {
    if (index < 0 || index >= GetDeviceCount()) return {};
    switch (devices_[index].Type) {
    case sctWaveSound: return "WaveSound";
    case sctDirectSound: return "DirectSound";
    default: return {};
    }
}

void tNoxSoundOut::SetSelected(int32_t index) {
    if (index >= 0 && index < GetDeviceCount() && index != selected_) selected_ = index;
}

int32_t tNoxSoundOut::FindDevice(const std::string& groupName, const std::string& deviceName) const {
    const auto found = std::find_if(devices_.begin(), devices_.end(), [&](const Device& device) {
        return tNoxNameNoCaseEqual{}(device.Name, deviceName);
    });
    // Only the first entry with a matching name is considered; if its channel name differs, a
    // later entry of the same name is not tried.
    if (found == devices_.end()) return -1;
    const auto index = static_cast<int32_t>(found - devices_.begin());
    return GetChannelName(index) == groupName ? index : -1;
}

} // namespace velmoran
