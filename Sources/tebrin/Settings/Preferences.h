#pragma once
#include "tebrin/Foundations/PreferenceValues.h"

#include <cstdint>
#include <optional>
#include <string>

// Typed reads of one key of the settings domain, by the rules of PreferenceValues.h.
// Each read goes to the domain afresh; nothing is cached.
namespace varnoli::Preferences {

std::optional<bool> readBool(const std::string& key);
std::optional<std::string> readString(const std::string& key);
std::optional<int64_t> readInt(const std::string& key);
std::optional<double> readDouble(const std::string& key);

}  // namespace varnoli::Preferences
