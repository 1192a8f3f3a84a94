#include "tebrin/Settings/Config.h"

#include <algorithm>

namespace varnoli {
namespace {

// The preference keys, in the order of Config::Key: both come from the same rows.
constexpr std::array<std::string_view, Config::dictationKeyCount> rawKeys = {
#define DICTATION_SETTING(key, preferenceKey, member, type, reset, rule, value) preferenceKey,
#include "tebrin/Settings/ConfigSettings.inc"
};

// The cases of Config::Key in their order.
constexpr std::array<Config::Key, Config::dictationKeyCount> keysInOrder = {
#define DICTATION_SETTING(key, preferenceKey, member, type, reset, rule, value) Config::Key::key,
#include "tebrin/Settings/ConfigSettings.inc"
};

// Every preference key of the record, the clipboard settings' included.
constexpr std::string_view everyKey[] = {
#define DICTATION_SETTING(key, preferenceKey, member, type, reset, rule, value) preferenceKey,
#define CLIPBOARD_SETTING(member, preferenceKey, type, rule, value) preferenceKey,
#include "tebrin/Settings/ConfigSettings.inc"
};

constexpr bool keysAreDistinct() {
    for (size_t i = 0; i < std::size(everyKey); ++i)
        for (size_t j = i + 1; j < std::size(everyKey); ++j)
            if (everyKey[i] == everyKey[j]) return false;
    return true;
}
static_assert(keysAreDistinct(), "two settings are stored under the same preference key");

}  // namespace

const std::array<Config::Key, Config::dictationKeyCount>& Config::allKeys() { return keysInOrder; }

std::string_view rawValue(Config::Key key) { return rawKeys[static_cast<size_t>(key)]; }

std::optional<Config::Key> parseConfigKey(std::string_view raw) {
    for (size_t i = 0; i < rawKeys.size(); ++i)
        if (rawKeys[i] == raw) return static_cast<Config::Key>(i);
    return std::nullopt;
}

bool isSettingKey(std::string_view raw) {
    return std::find(std::begin(everyKey), std::end(everyKey), raw) != std::end(everyKey);
}

}  // namespace varnoli
