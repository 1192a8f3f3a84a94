/*
 * Checks which inputs of a fake device set are offered for dictation, how they are ordered and
 * which one is in use. Both tests start from their own copy of the same eight devices and look
 * them up by a stored UID, which may name a hidden, unusable or absent device.
 */
#include "tebrin/Dictation/Audio/AudioInputDevices.h"

#include "Platform/fake/FakeAudioDevices.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using AudioInputDevices::Device;

// The monitor, the aggregate and Line In each differ from a plain microphone in one flag, which
// hides them from the list unless they are the stored choice. The two devices named Dup share a
// name but not a UID.
FakeAudioDevices system() {
    FakeAudioDevices d;
    d.devices = {
        {1, "speaker", "Speaker", 0, false, true, false},
        {2, "mic10", "Mic 10", 1, false, true, false},
        {3, "monitor", "Monitor of Speaker", 2, true, true, false},
        {4, "mic2", "mic 2", 1, false, true, false},
        {5, "agg", "Aggregate", 2, false, true, true},
        {6, "nodefault", "Line In", 2, false, false, false},
        {7, "dupA", "Dup", 1, false, true, false},
        {8, "dupB", "Dup", 1, false, true, false},
    };
    d.defaultInput = 2;
    return d;
}

std::vector<std::string> uids(const std::vector<Device>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d.uid);
    return out;
}

// Order ignores case and compares digits as numbers, so "mic 2" precedes "Mic 10". A stored hidden
// device joins at its sorted place: Line In lands between Dup and mic 2.
TEST(AudioInputDevices, ListsChoosableMicrophonesInNaturalOrderKeepingTheStoredChoice) {
    auto d = system();
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {"dupA", "dupB", "mic2", "mic10"}},
        {"monitor", {"dupA", "dupB", "mic2", "mic10", "monitor"}},
        {"agg", {"agg", "dupA", "dupB", "mic2", "mic10"}},
        {"nodefault", {"dupA", "dupB", "nodefault", "mic2", "mic10"}},
        {"speaker", {"dupA", "dupB", "mic2", "mic10"}},  // no input channels: never listed
        {"unplugged", {"dupA", "dupB", "mic2", "mic10"}},
    };
    for (const auto& [kept, expected] : cases) EXPECT_EQ(uids(AudioInputDevices::all(d, kept)), expected) << kept;
}

TEST(AudioInputDevices, FindsConnectedInputsByUIDAndNamesTheOneInUse) {
    auto d = system();
    EXPECT_EQ(AudioInputDevices::device(d, "monitor"), (Device{3, "monitor", "Monitor of Speaker"}));
    EXPECT_FALSE(AudioInputDevices::device(d, "speaker"));
    EXPECT_FALSE(AudioInputDevices::device(d, "unplugged"));
    // A connected stored device wins. Otherwise the name is that of the default input, device 2,
    // and with no default there is no name.
    EXPECT_EQ(AudioInputDevices::currentInputName(d, "mic2"), "mic 2");
    EXPECT_EQ(AudioInputDevices::currentInputName(d, "unplugged"), "Mic 10");
    EXPECT_EQ(AudioInputDevices::currentInputName(d, ""), "Mic 10");
    d.defaultInput.reset();
    EXPECT_FALSE(AudioInputDevices::currentInputName(d, ""));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
