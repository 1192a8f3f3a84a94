#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One bounded JSON line per routed API request for api-audit.jsonl: what was asked, how it was
// answered and which rows it named; never row contents, query texts or header values.
namespace varnoli::AuditLog {

inline constexpr size_t maxUIDs = 20;
inline constexpr size_t maxLineBytes = 2048;
inline constexpr size_t maxPathChars = 128;
inline constexpr size_t maxPathBytes = 256;
inline constexpr size_t maxNameChars = 64;
inline constexpr int64_t rotateAtBytes = 10485760;

struct Event {
    int64_t ts = 0;
    std::string method;
    std::string path;
    int status = 0;
    std::optional<std::string> mcpMethod;
    std::optional<std::string> tool;
    std::optional<int64_t> queryLength;
    std::vector<std::string> uids;
    std::optional<int64_t> count;
    std::optional<int64_t> redacted;
    bool disclosed = false;
};

struct Facts {
    std::vector<std::string> uids;
    std::optional<int64_t> count;
    std::optional<int64_t> redacted;
    bool operator==(const Facts&) const = default;
};

// The rows a response object names: an MCP tool's structured content, a list's "items", or one
// entry's "uid".
Facts facts(const nlohmann::json& object);
// The line, line feed included, at most maxLineBytes long.
std::string line(const Event& event);

// First 64 characters; anything but letters, numbers and "-", "_", ".", "/" becomes "?".
std::string sanitizedName(std::string_view text);
// Control and format characters dropped; at most 128 characters and 256 bytes.
std::string sanitizedPath(std::string_view text);
// The text as it goes between the quotation marks of a JSON string.
std::string escaped(std::string_view text);
bool shouldRotate(int64_t size);

}  // namespace varnoli::AuditLog
