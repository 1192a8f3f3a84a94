#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

// The typed reading of a stored preference value, tolerant of values written by hand as texts
// (null stands for an absent key).
namespace varnoli::Preferences {

std::optional<bool> boolFrom(const nlohmann::json& value);
std::optional<std::string> stringFrom(const nlohmann::json& value);
std::optional<int64_t> intFrom(const nlohmann::json& value);
std::optional<double> doubleFrom(const nlohmann::json& value);

}  // namespace varnoli::Preferences
