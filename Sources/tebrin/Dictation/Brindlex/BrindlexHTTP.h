#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace varnoli {

class DPoPProofSigner;
namespace Transcriber {
class Cancellation;
}
namespace https {
struct Request;
struct Response;
}  // namespace https

// A request to the dictation service, as its caller prepares it.
struct BrindlexHTTPRequest {
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
};

// An answer of the service, whatever its status.
struct BrindlexHTTPResponse {
    long status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    // Stores the header names in lower case.
    static BrindlexHTTPResponse make(long status, const std::map<std::string, std::string>& headers, std::string body);
    std::optional<std::string> header(const std::string& name) const;
    // The OAuth error body {"error": ..., "error_description": ...}.
    struct OAuthError {
        std::string code;
        std::optional<std::string> description;
    };
    std::optional<OAuthError> oauthError() const;
    // The service's own error body {"error": {"code": ...}}.
    std::optional<std::string> appErrorCode() const;
    // error_description="..." of the WWW-Authenticate challenge.
    std::optional<std::string> challengeDescription() const;
    // error="..." of the WWW-Authenticate challenge.
    std::optional<std::string> challengeError() const;
};

// Why no answer came.
struct BrindlexTransportFailure {
    enum class Kind { network, proof, cancelled, timedOut };
    Kind kind = Kind::network;
    std::string text;  // network and proof only
    // "network error: ...", the proof's text, "cancelled" or "timed out".
    std::string logged() const;
    friend bool operator==(const BrindlexTransportFailure&, const BrindlexTransportFailure&) = default;
};

using BrindlexHTTPResult = std::variant<BrindlexHTTPResponse, BrindlexTransportFailure>;

// The one way to the dictation service: blocking requests with a deadline and a cancellation
// token, a DPoP proof when asked, and one resend when the service demands a fresh nonce. Nothing is
// kept between calls but the signer's latest nonce of each server: no cookies, no cache, no
// redirect followed, an answer of at most 1 MiB. Called from background threads only.
class BrindlexHTTP {
public:
    explicit BrindlexHTTP(std::shared_ptr<DPoPProofSigner> signer);

    BrindlexHTTPResult send(const BrindlexHTTPRequest& request, const std::optional<std::string>& accessToken,
                            bool signsProof, std::chrono::system_clock::time_point deadline,
                            const std::shared_ptr<Transcriber::Cancellation>& cancellation);

    // An application/x-www-form-urlencoded body: every byte but the unreserved ones percent-encoded.
    static std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields);

    static constexpr int64_t maxAnswerBytes = 1 << 20;
    static constexpr double longestTransferSeconds = 600;
    // The wait beyond a transfer's own time-out before it is given up.
    static constexpr std::chrono::seconds grace{2};

    const std::shared_ptr<DPoPProofSigner> signer;
    // One transfer (the HTTPS client; tests give one that misbehaves).
    std::function<https::Response(const https::Request&)> transfer;

private:
    BrindlexHTTPResult roundTrip(const BrindlexHTTPRequest& request, std::chrono::system_clock::time_point deadline,
                                 const std::shared_ptr<Transcriber::Cancellation>& cancellation);
};

}  // namespace varnoli
