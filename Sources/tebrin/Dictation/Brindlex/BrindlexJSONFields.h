#pragma once
// Reading the members of the dictation service's messages and of the retry queue's item.json:
// each throws std::runtime_error naming the member when it is missing or of another type.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace varnoli::BrindlexJSON {

inline const nlohmann::json& member(const nlohmann::json& object, const char* name) {
    if (!object.is_object() || !object.contains(name)) throw std::runtime_error(std::string("missing ") + name);
    return object.at(name);
}

inline std::string text(const nlohmann::json& object, const char* name) {
    const nlohmann::json& value = member(object, name);
    if (!value.is_string()) throw std::runtime_error(std::string(name) + " is not a text");
    return value.get<std::string>();
}

// None when the member is absent or null.
inline std::optional<std::string> optionalText(const nlohmann::json& object, const char* name) {
    if (!object.is_object() || !object.contains(name) || object.at(name).is_null()) return std::nullopt;
    return text(object, name);
}

inline int64_t integer(const nlohmann::json& object, const char* name) {
    const nlohmann::json& value = member(object, name);
    if (!value.is_number_integer()) throw std::runtime_error(std::string(name) + " is not an integer");
    return value.get<int64_t>();
}

inline bool flag(const nlohmann::json& object, const char* name) {
    const nlohmann::json& value = member(object, name);
    if (!value.is_boolean()) throw std::runtime_error(std::string(name) + " is not a boolean");
    return value.get<bool>();
}

}  // namespace varnoli::BrindlexJSON
