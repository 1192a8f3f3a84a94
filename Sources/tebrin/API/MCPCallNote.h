#pragma once

namespace varnoli {

// What one MCP call tells the audit line beyond its method and tool: made for each request to the
// MCP route, dropped with it.
struct MCPCallNote {
    bool disclosed = false;  // the answer carried masked content the user agreed to show
};

}  // namespace varnoli
