#include "tebrin/Dictation/Setup/SetupMicrophone.h"

#include "Platform/fake/FakeAudioDevices.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// A source of the sound server: a microphone, or an output's monitor.
AudioInputCandidate source(uint32_t id, std::string uid, std::string name, bool monitor = false) {
    AudioInputCandidate c;
    c.id = id;
    c.uid = std::move(uid);
    c.name = std::move(name);
    c.inputChannels = 1;
    c.isHidden = monitor;
    return c;
}

// The microphone a recording would use: the stored one while connected, else the default input;
// a monitor counts only as the user's own choice, and nothing answers without a usable source.
TEST(SetupMicrophone, AnswersWithTheDeviceARecordingWouldUse) {
    struct Case {
        const char* name;
        std::vector<AudioInputCandidate> sources;
        std::optional<uint32_t> defaultInput;
        std::string stored;
        std::optional<std::string> expected;
    };
    const AudioInputCandidate usb = source(1, "usb", "USB Microphone"), builtIn = source(2, "builtin", "Built-in Audio"),
                              monitor = source(3, "out.monitor", "Monitor of Speakers", true);
    AudioInputCandidate silent = source(4, "silent", "No Channels");
    silent.inputChannels = 0;
    const Case cases[] = {
        {"the server's default", {usb, builtIn}, 2, "", "Built-in Audio"},
        {"the stored choice", {usb, builtIn}, 2, "usb", "USB Microphone"},
        {"a stored choice gone: the default", {builtIn}, 2, "usb", "Built-in Audio"},
        {"a monitor as the default", {monitor}, 3, "", std::nullopt},
        {"a monitor chosen by hand", {monitor}, 3, "out.monitor", "Monitor of Speakers"},
        {"a device without channels", {silent}, 4, "", std::nullopt},
        {"no default input", {usb}, std::nullopt, "", std::nullopt},
        {"a server that does not answer", {}, std::nullopt, "usb", std::nullopt},
    };
    for (const Case& c : cases) {
        FakeAudioDevices devices;
        devices.devices = c.sources;
        devices.defaultInput = c.defaultInput;
        const auto found = SetupMicrophone::answering(devices, c.stored);
        EXPECT_EQ(found ? std::optional(found->name) : std::nullopt, c.expected) << c.name;
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
