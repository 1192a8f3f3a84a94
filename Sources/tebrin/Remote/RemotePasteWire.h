#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The exchange of a remote paste over one ssh command: a header line listing the targets (files
// to be), the peer's decision line, the raw bytes of every target back to back, and the peer's
// outcome line. Pure functions, usable from any thread.
namespace varnoli::RemotePasteWire {

inline constexpr int version = 2;
inline constexpr const char* textMIME = "text/plain;charset=utf-8";
inline constexpr const char* fallbackMIME = "application/octet-stream";
inline constexpr const char* textTargetName = "body.txt";

namespace Limits {
inline constexpr int64_t maxHeaderBytes = 262'144;
inline constexpr int64_t maxTargets = 256;
inline constexpr int64_t maxNameBytes = 255;
inline constexpr int64_t maxMIMEBytes = 255;
inline constexpr int64_t maxTextBytes = 16'777'216;
inline constexpr int64_t maxTargetBytes = 268'435'456;
inline constexpr int64_t maxTotalBytes = 536'870'912;
inline constexpr int64_t maxReplyBytes = 256;
}  // namespace Limits

struct Target {
    std::string name;
    std::string mime;
    int64_t bytes = 0;
    std::string sha256;  // 64 lower-case hex digits
    bool operator==(const Target&) const = default;
};

struct Decision {
    enum class Kind { tooLarge, refused, unknown, need, have };
    Kind kind = Kind::unknown;
    std::string text;  // the reason, or for unknown the line as received
    bool operator==(const Decision&) const = default;
};

struct Outcome {
    enum class Kind { ok, failed, unknown };
    Kind kind = Kind::unknown;
    std::string text;  // the detail, the reason, or the line as received
    bool operator==(const Outcome&) const = default;
};

std::string header(const std::string& kind, const std::string& cid, bool paste, const std::vector<Target>& targets);
std::string headerLine(const std::string& kind, const std::string& cid, bool paste, const std::vector<Target>& targets);
// "header", "targets", "text", "target" or "total" for the first limit exceeded; none when all fit.
std::optional<std::string> oversizeReason(const std::string& kind, const std::vector<Target>& targets, int64_t headerBytes);

bool isValidName(std::string_view name);
std::string safeName(std::string_view name);
// Later duplicates become base-2.ext, base-3.ext, ...; the base is shortened on a character
// boundary where the suffix would push a name past the name limit.
std::vector<std::string> uniqued(const std::vector<std::string>& names);
bool isValidMIME(std::string_view mime);
std::string mimeForUTI(const std::string& typeIdentifier);
std::string mimeForFileName(const std::string& fileName);
std::string imageTargetName(const std::string& mime);
// The text after the last "." of a name ("" when there is none, or the dot leads or ends it).
std::string pathExtension(std::string_view name);

Decision parseDecision(const std::optional<std::string>& line);
Outcome parseOutcome(const std::optional<std::string>& line);
// One reply line, read byte by byte through `next` (none at the end of the output): at most
// maxReplyBytes bytes with the line feed; a carriage return before it is dropped.
std::optional<std::string> replyLine(const std::function<std::optional<unsigned char>()>& next);

}  // namespace varnoli::RemotePasteWire
