#include "tebrin/Dictation/Audio/AudioInputDevices.h"

#include <algorithm>
#include <cctype>

namespace varnoli::AudioInputDevices {

std::vector<Candidate> candidates(AudioDevices& system) {
    std::vector<Candidate> list;
    for (auto& c : system.inputDevices())
        if (c.inputChannels > 0 && !c.uid.empty()) list.push_back(std::move(c));
    return list;
}

int compareNames(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t ie = i, je = j;
            while (ie < a.size() && digit(a[ie])) ++ie;
            while (je < b.size() && digit(b[je])) ++je;
            std::string x = a.substr(i, ie - i), y = b.substr(j, je - j);
            x.erase(0, std::min(x.find_first_not_of('0'), x.size()));
            y.erase(0, std::min(y.find_first_not_of('0'), y.size()));
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        const int ca = std::tolower(static_cast<unsigned char>(a[i])), cb = std::tolower(static_cast<unsigned char>(b[j]));
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

std::vector<Device> all(AudioDevices& system, const std::string& keeping) {
    std::vector<Candidate> kept;
    for (auto& c : candidates(system)) {
        const bool stored = !keeping.empty() && keeping == c.uid;
        if (stored || (!c.isHidden && !c.isPrivateAggregate && c.canBeDefaultInput)) kept.push_back(std::move(c));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return compareNames(a.name, b.name) < 0; });
    std::vector<Device> devices;
    for (auto& c : kept) devices.push_back(Device{c.id, c.uid, c.name});
    return devices;
}

std::optional<Device> device(AudioDevices& system, const std::string& uid) {
    for (auto& c : candidates(system))
        if (c.uid == uid) return Device{c.id, c.uid, c.name};
    return std::nullopt;
}

std::optional<std::string> currentInputName(AudioDevices& system, const std::string& storedUID) {
    if (!storedUID.empty())
        if (auto d = device(system, storedUID)) return d->name;
    auto id = system.defaultInputDevice();
    if (!id || *id == 0) return std::nullopt;
    return system.deviceName(*id);
}

std::optional<Device> defaultInput(AudioDevices& system) {
    const std::optional<uint32_t> id = system.defaultInputDevice();
    if (!id || *id == 0) return std::nullopt;
    for (const Candidate& c : candidates(system))
        if (c.id == *id) return Device{c.id, c.uid, c.name};
    return std::nullopt;
}

}  // namespace varnoli::AudioInputDevices
