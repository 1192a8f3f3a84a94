/*
 * Keeps output devices in a map by id and counts the writes that reach them, next to a play/pause
 * key that counts its delivered presses. Reading an unknown device or a control it lacks gives
 * nullopt, and writing to one returns false with nothing changed or counted.
 */
#pragma once
#include "Platform/MediaKeys.h"
#include "Platform/OutputVolume.h"

#include <functional>
#include <map>

namespace varnoli {

// Output devices in memory; a device without `muteValue` has no mute, without `volumeValue` no volume.
class FakeOutputVolume final : public OutputVolume {
public:
    struct Device {
        std::string uid;
        std::optional<uint32_t> muteValue;
        std::optional<float> volumeValue;
        bool refusesWrites = false;
    };
    std::map<uint32_t, Device> devices;
    std::optional<uint32_t> defaultDevice;
    std::optional<std::vector<PlayingStream>> playing = std::vector<PlayingStream>{};
    int writes = 0;
    std::function<void()> beforeWrite;  // called before every mute or volume write

    std::optional<uint32_t> defaultOutputDevice() override { return defaultDevice; }
    std::optional<uint32_t> mute(uint32_t d) override { return has(d) ? devices[d].muteValue : std::nullopt; }
    bool muteSettable(uint32_t d) override { return has(d) && devices[d].muteValue.has_value(); }
    bool setMute(uint32_t d, uint32_t value) override {
        if (!has(d) || !devices[d].muteValue || devices[d].refusesWrites) return false;
        // Runs after the checks and before the change, so the hook still finds the old value and
        // is not called for a refused write.
        if (beforeWrite) beforeWrite();
        devices[d].muteValue = value;
        ++writes;
        return true;
    }
    std::optional<float> volume(uint32_t d) override { return has(d) ? devices[d].volumeValue : std::nullopt; }
    bool setVolume(uint32_t d, float value) override {
        if (!has(d) || !devices[d].volumeValue || devices[d].refusesWrites) return false;
        if (beforeWrite) beforeWrite();
        devices[d].volumeValue = value;
        ++writes;
        return true;
    }
    std::optional<std::string> deviceUID(uint32_t d) override {
        if (!has(d) || devices[d].uid.empty()) return std::nullopt;
        return devices[d].uid;
    }
    // The map is walked in rising id order, so of two devices with the same uid the lower id is
    // returned.
    std::optional<uint32_t> device(const std::string& uid) override {
        for (const auto& [id, d] : devices)
            if (d.uid == uid) return id;
        return std::nullopt;
    }
    std::optional<std::vector<PlayingStream>> streamsPlaying() override { return playing; }

private:
    // Has to be asked before `devices[d]`, since operator[] would insert an empty device for an
    // unknown id and so make it exist.
    bool has(uint32_t d) const { return devices.count(d) != 0; }
};

class FakeMediaKeys final : public MediaKeys {
public:
    bool delivers = true;
    int sent = 0;
    bool sendPlayPause() override {
        // A press that is not delivered is not counted.
        if (!delivers) return false;
        ++sent;
        return true;
    }
};

}  // namespace varnoli
