/*
 * Checks the device list that tNoxSoundOut builds from a device source, and the selection it keeps
 * as an index into that list. Index 0 is the "No Sound" entry and the system's devices follow from
 * index 1. The list is filled on construction and again by RefreshDevices, so the tests change the
 * fake source between calls and then look at where the selection went. The last test runs the same
 * list over the real ALSA source.
 */
#include "ui/sound/NoxSound.h"

#include "support/FakeSoundDevices.h"
#include "ui/sound/AlsaSoundDevices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmoran {
namespace {

using test::FakeSoundDevices;

// Joins both names of an entry as "channel/device", so one comparison covers order, count and
// grouping. The Null type's channel name is empty, which gives "/No Sound".
std::vector<std::string> Listed(const tNoxSoundOut& sound) {
    std::vector<std::string> listed;
    for (int32_t i = 0; i < sound.GetDeviceCount(); ++i)
        listed.push_back(sound.GetChannelName(i) + "/" + sound.GetDeviceName(i));
    return listed;
}

TEST(NoxSoundTest, TheNullTypeComesFirstAndTheWaveDevicesFollowInSystemOrder) {
    struct Case {
        std::vector<std::string> system;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {{}, {"/No Sound"}},
        {{"A", "A"}, {"/No Sound", "WaveSound/A", "WaveSound/A"}},
        {{"HDA Intel", "USB Audio"}, {"/No Sound", "WaveSound/HDA Intel", "WaveSound/USB Audio"}},
    };
    for (const Case& c : cases) {
        FakeSoundDevices system;
        // The source must be filled before the constructor runs, since no refresh follows here.
        system.devices = c.system;
        const tNoxSoundOut sound(system);
        EXPECT_EQ(Listed(sound), c.listed);
        EXPECT_EQ(sound.GetSelected(), 0);
        // An index just outside either end of the list gives an empty string.
        EXPECT_EQ(sound.GetDeviceName(-1), "");
        EXPECT_EQ(sound.GetChannelName(sound.GetDeviceCount()), "");
    }
}

// Device names match without regard to case, so "a" finds "A" at index 1 and the separate entry
// "a" at index 2 is not reached. The group is compared exactly: "wavesound" finds nothing. A name
// that exists only under another type gives -1.
TEST(NoxSoundTest, FindDeviceTakesTheFirstNameOnlyUnderItsOwnType) {
    FakeSoundDevices system;
    system.devices = {"A", "a", "B"};
    const tNoxSoundOut sound(system);
    struct Case {
        std::string group, device;
        int32_t found;
    };
    const Case cases[] = {
        {"WaveSound", "A", 1}, {"WaveSound", "a", 1},  {"WaveSound", "B", 3},  {"", "No Sound", 0},
        {"", "A", -1},         {"wavesound", "A", -1}, {"WaveSound", "C", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sound.FindDevice(c.group, c.device), c.found) << c.group << "/" << c.device;
}

TEST(NoxSoundTest, RefreshDevicesFollowsTheSelectedNameOrFallsBackToTheFirst) {
    FakeSoundDevices system;
    system.devices = {"A", "B"};
    tNoxSoundOut sound(system);
    // Index 2 is "B". Refreshing an unchanged list returns false and leaves the selection alone.
    sound.SetSelected(2);
    EXPECT_FALSE(sound.RefreshDevices());
    EXPECT_EQ(sound.GetSelected(), 2);

    // A new device in front moves "B" from index 2 to 3, and the selection moves along with it.
    system.devices = {"C", "A", "B"};
    EXPECT_TRUE(sound.RefreshDevices());
    EXPECT_EQ(sound.GetSelected(), 3);

    // "B" is gone, so the selection falls back to 0 instead of staying on index 3, which is now
    // "D".
    system.devices = {"C", "A", "D"};
    EXPECT_TRUE(sound.RefreshDevices());
    EXPECT_EQ(sound.GetSelected(), 0);

    sound.SetSelected(3);
    system.devices = {};
    EXPECT_TRUE(sound.RefreshDevices());
    EXPECT_EQ(sound.GetSelected(), 0);
    // The list has one entry left, so 5 is out of range and the selection stays at 0.
    sound.SetSelected(5);
    EXPECT_EQ(sound.GetSelected(), 0);
}

// The build machine may have cards or not; whatever ALSA lists sits behind
// "No Sound" as WaveSound devices with a name each.
TEST(NoxSoundTest, TheAlsaSourceListsWaveSoundDevicesWithNames) {
    const AlsaSoundDevices system;
    const tNoxSoundOut sound(system);
    ASSERT_GE(sound.GetDeviceCount(), 1);
    EXPECT_EQ(sound.GetDeviceName(0), "No Sound");
    for (int32_t i = 1; i < sound.GetDeviceCount(); ++i) {
        EXPECT_EQ(sound.GetChannelName(i), "WaveSound");
        EXPECT_FALSE(sound.GetDeviceName(i).empty());
    }
}

} // namespace
} // namespace velmoran
