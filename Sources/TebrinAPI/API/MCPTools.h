#pragma once
#include <nlohmann/json_fwd.hpp>

namespace varnoli {

// The descriptors of the clipboard tools offered over MCP, in name order: name, title, description,
// input and output schema, annotations. Built once on first use, shared, never changed.
namespace MCPTools {

const nlohmann::json& all();

}  // namespace MCPTools
}  // namespace varnoli
