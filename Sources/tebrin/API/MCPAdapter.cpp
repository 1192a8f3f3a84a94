#include "tebrin/API/MCPAdapter.h"

#include <nlohmann/json.hpp>

namespace varnoli {

std::optional<std::string> MCPAdapter::requiredNameHeaderValue(std::string_view method, const nlohmann::json& params) {
    const char* key = nullptr;
    if (method == "tools/call" || method == "prompts/get") key = "name";
    else if (method == "resources/read") key = "uri";
    if (!key || !params.is_object()) return std::nullopt;
    auto value = params.find(key);
    if (value == params.end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

}  // namespace varnoli
