#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

// Typed reads of one key of the settings domain, tolerant of values written by hand as texts.
// Each read goes to the domain afresh; nothing is cached.
namespace varnoli::Preferences {

std::optional<bool> readBool(const std::string& key);
std::optional<std::string> readString(const std::string& key);
std::optional<int64_t> readInt(const std::string& key);
std::optional<double> readDouble(const std::string& key);

// The same rules over a stored value (null stands for an absent key).
std::optional<bool> boolFrom(const nlohmann::json& value);
std::optional<std::string> stringFrom(const nlohmann::json& value);
std::optional<int64_t> intFrom(const nlohmann::json& value);
std::optional<double> doubleFrom(const nlohmann::json& value);

}  // namespace varnoli::Preferences
