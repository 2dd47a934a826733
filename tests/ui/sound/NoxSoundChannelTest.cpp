/*
 * Checks the sound output channel classes on their own and through the class table. The first test
 * follows the four fields that Fields reads, as Create, Open, Reset and ClearState change them.
 * The others hand a fake device source to the static listers, once directly and once through the
 * class that GetChannelClass returns, so the expected names don't depend on the sound cards of the
 * machine.
 */
#include "ui/sound/NoxSoundChannel.h"

#include "support/FakeSoundDevices.h"
#include "ui/sound/NoxSound.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace velmoran {
namespace {

using test::FakeSoundDevices;

// State, second flag, device and open flag.
std::array<int32_t, 4> Fields(const tNoxSoundOutChannel& channel) {
    return {channel.GetState(), channel.SecondFlag(), channel.Device(), channel.OpenFlag()};
}

// Holds the objects by the base type, so one loop can run the same calls on the three classes.
std::vector<std::unique_ptr<tNoxSoundOutChannel>> EveryChannel() {
    std::vector<std::unique_ptr<tNoxSoundOutChannel>> channels;
    channels.push_back(std::make_unique<tNoxSoundOutChannel>());
    channels.push_back(std::make_unique<tNoxSoundOutChannel_Null>());
    channels.push_back(std::make_unique<tNoxSoundOutChannel_WaveSound>());
    return channels;
}

TEST(NoxSoundChannelTest, OpenKeepsItsArgumentsAndResetAndClearStateForgetThem) {
    for (const auto& channel : EveryChannel()) {
        EXPECT_EQ(Fields(*channel), (std::array{1, 0, 0, 0})) << "after Create";
        // The first argument lands in the device and the second in the open flag. Open returns 0
        // and the state stays 1.
        EXPECT_EQ(channel->Open(3, 0x81), 0);
        EXPECT_EQ(Fields(*channel), (std::array{1, 0, 3, 0x81}));
        channel->Reset();
        EXPECT_EQ(Fields(*channel), (std::array{1, 0, 0, 0})) << "after Reset";
        // Opens again with non-zero values, because after Reset the fields are already clear and
        // ClearState would have nothing to prove.
        EXPECT_EQ(channel->Open(-1, 1), 0);
        channel->ClearState();
        EXPECT_EQ(Fields(*channel), (std::array{1, 0, 0, 0})) << "after ClearState";
        channel->Open(2, 2);
        channel->Create();
        EXPECT_EQ(Fields(*channel), (std::array{1, 0, 0, 0})) << "after a second Create";
    }
}

// A lister appends to the caller's list and returns how many names it added. For the system
// devices A, A, B the WaveSound list grows from 1 entry to 4 and the result is 3; duplicates stay.
// The base class adds nothing, and the Null class adds its one name whatever the system holds.
TEST(NoxSoundChannelTest, EachClassListsItsOwnDevicesBehindWhatTheListHolds) {
    using tLister = int32_t (*)(const SoundDeviceSource&, std::vector<std::string>&);
    struct Case {
        const char* channel;
        tLister list;
        std::vector<std::string> system;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"base", &tNoxSoundOutChannel::ListDevices, {"A"}, {"kept"}},
        {"Null", &tNoxSoundOutChannel_Null::ListDevices, {}, {"kept", "No Sound"}},
        {"Null", &tNoxSoundOutChannel_Null::ListDevices, {"A", "B"}, {"kept", "No Sound"}},
        {"WaveSound", &tNoxSoundOutChannel_WaveSound::ListDevices, {}, {"kept"}},
        {"WaveSound", &tNoxSoundOutChannel_WaveSound::ListDevices, {"A", "A", "B"}, {"kept", "A", "A", "B"}},
    };
    for (const Case& c : cases) {
        const FakeSoundDevices system(c.system);
        std::vector<std::string> list = {"kept"};
        // The 1 taken off is the "kept" entry that was there before the call.
        EXPECT_EQ(c.list(system, list), static_cast<int32_t>(c.listed.size() - 1)) << c.channel;
        EXPECT_EQ(list, c.listed) << c.channel;
    }
}

TEST(NoxSoundChannelTest, TheListKnowsTheNullAndWaveClassesOnly) {
    const FakeSoundDevices system({"HDA Intel"});
    struct Case {
        int32_t type;
        bool known;
        std::string name;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {sctNull, true, "", {"No Sound"}},
        {sctWaveSound, true, "WaveSound", {"HDA Intel"}},
        {sctDirectSound, false, "", {}},
        {-1, false, "", {}},
    };
    for (const Case& c : cases) {
        const tNoxSoundOutChannelClass* channelClass = nullptr;
        // The Null class has an empty name, so a non-empty start value is needed to show that the
        // call really wrote it.
        std::string name = "unchanged";
        ASSERT_EQ(tNoxSoundOut::GetChannelClass(c.type, channelClass, name), c.known) << c.type;
        // For a refused type the pointer may still be null, so the loop must not go on to use it.
        if (!c.known) continue;
        EXPECT_EQ(name, c.name);
        std::vector<std::string> list;
        channelClass->ListDevices(system, list);
        EXPECT_EQ(list, c.listed);
    }
}

} // namespace
} // namespace velmoran
