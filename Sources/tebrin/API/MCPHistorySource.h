#pragma once
#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

struct MCPWriteOutcome;
struct MCPRevealOutcome;

// The history operations the MCP tools reach; the API server answers them with the same objects
// and outcomes as its HTTP routes.
class MCPHistorySource {
public:
    virtual ~MCPHistorySource() = default;

    virtual nlohmann::json historyListObject(const std::map<std::string, std::string>& query) = 0;
    virtual std::optional<nlohmann::json> historyItemObject(const std::string& uid) = 0;
    // Blocks the calling thread while the user decides.
    virtual MCPRevealOutcome historyRevealObject(const std::string& uid) = 0;
    virtual MCPWriteOutcome clipboardCopyObject(const std::optional<std::string>& uid,
                                                const std::optional<std::string>& text) = 0;
    virtual MCPWriteOutcome historyPinObject(const std::string& uid, bool pinned) = 0;
    virtual MCPWriteOutcome historyDeleteObject(const std::string& uid) = 0;
    virtual nlohmann::json pinsListObject() = 0;
    virtual MCPWriteOutcome pinAddTextObject(const std::string& text, const std::optional<std::string>& name) = 0;
    virtual MCPWriteOutcome pinUpdateObject(const std::string& uid, const std::optional<std::string>& name,
                                            const std::optional<std::string>& text) = 0;
    virtual MCPWriteOutcome pinsReorderObject(const std::vector<std::string>& uids) = 0;
};

}  // namespace varnoli
