#pragma once
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The records of the relay: one compact JSON object per line over the ssh connection's standard
// input and output. This side says hello and pings; the peer acknowledges, answers pings and
// forwards text copied on its machine (or declines to). Pure functions, usable from any thread.
namespace varnoli::RelayWire {

inline constexpr int64_t wireVersion = 2;
inline constexpr int64_t protocolMin = 2;
inline constexpr int64_t protocolMax = 2;
inline constexpr int64_t inlineTextMaxBytes = 8192;  // binds the peer; received text is not checked
inline constexpr double helloTimeoutSeconds = 15.0;
inline constexpr double pingIntervalSeconds = 20.0;
inline constexpr int maxMissedPongs = 3;
inline constexpr std::array<double, 6> backoffStepsSeconds = {2, 4, 8, 16, 32, 60};
inline constexpr double steadyResetThresholdSeconds = 60.0;
inline constexpr std::string_view cacheRootForbidden = "~$'\n";  // and NUL
// A peer's owner identifier (a UUID from this program) and its label end up in every relayed row and
// in peers.json: a longer one is not a peer's, and the record is refused (the label dropped).
inline constexpr size_t maxOwnerBytes = 256;

struct HelloAck {
    std::string owner;
    std::optional<std::string> label;
    std::string cacheRoot;
    bool operator==(const HelloAck&) const = default;
};

enum class HelloAckFailure { incompatibleVersion, invalidCacheRoot, malformed };
std::string name(HelloAckFailure failure);

struct InboundRecord {
    enum class Kind { text, declineTextOversize, declineOther, ignored };
    Kind kind = Kind::ignored;
    std::string owner;
    int64_t tsms = 0;
    std::string cid;     // text
    std::string text;    // text
    int64_t bytes = 0;   // declineTextOversize
    std::string reason;  // declineOther
    bool operator==(const InboundRecord&) const = default;
};

// One received line as a JSON object; none when it is not one, or nests deeper than maxNesting.
inline constexpr int maxNesting = 32;
std::optional<nlohmann::json> decodeRecord(std::string_view line);

std::variant<HelloAck, HelloAckFailure> parseHelloAck(const nlohmann::json& record);
std::optional<std::string> pongNonce(const nlohmann::json& record);
InboundRecord classify(const nlohmann::json& record);
bool isValidCacheRoot(std::string_view path);
double backoffDelay(int attempt, double jitterFraction);

// The records this side writes, as compact JSON without the line feed.
std::string hello(const std::string& owner, int64_t tsms, const std::string& appVersion, const std::string& cacheRoot);
std::string ping(const std::string& owner, int64_t tsms, const std::string& nonce);
// Eight lower-case hex digits from a fresh random UUID.
std::string newNonce();

}  // namespace varnoli::RelayWire
