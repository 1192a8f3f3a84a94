/*
 * Reads one settings key as a given type: stored fetches the JSON value from the resolved domain,
 * and the converter for the wanted type turns it into an optional.
 */
#include "tebrin/Settings/Preferences.h"

#include "Platform/PreferencesStore.h"
#include "tebrin/Settings/Config.h"

#include <nlohmann/json.hpp>

namespace varnoli::Preferences {
namespace {

// Resolves the domain on every call, so a read follows earlier writes, as the migrations need.
nlohmann::json stored(const std::string& key) { return Config::resolvedDefaults().store->value(key); }

}  // namespace

std::optional<bool> readBool(const std::string& key) { return boolFrom(stored(key)); }
std::optional<std::string> readString(const std::string& key) { return stringFrom(stored(key)); }
std::optional<int64_t> readInt(const std::string& key) { return intFrom(stored(key)); }
std::optional<double> readDouble(const std::string& key) { return doubleFrom(stored(key)); }

}  // namespace varnoli::Preferences
