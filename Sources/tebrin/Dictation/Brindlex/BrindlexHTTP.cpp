/*
 * Sends a request and turns the result into one variant: an answer of some status, or the reason
 * none came. send prepares a fresh copy for an attempt, signs it if asked, passes it to roundTrip
 * and looks in the answer for a nonce; roundTrip runs the blocking transfer on a detached thread
 * and waits for it within the deadline. The signer carries a nonce from one attempt to the next.
 * The parsing methods work on a stored answer and return nothing when a field is absent or of
 * another type.
 */
#include "tebrin/Dictation/Brindlex/BrindlexHTTP.h"

#include "Platform/BoundedJson.h"
#include "Platform/HttpsClient.h"
#include "TebrinAPI/Foundations/UrlComponents.h"
#include "tebrin/Dictation/Brindlex/BrindlexEncoding.h"
#include "tebrin/Dictation/Brindlex/DPoP.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Foundations/Logger.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <thread>

namespace varnoli {
namespace {

std::string headerLowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// One quoted parameter of a WWW-Authenticate value, name="value": found only at the start of the
// value or after a blank or a comma, the first such wins; an unquoted value is not read.
std::optional<std::string> challengeParameter(const std::optional<std::string>& value, const std::string& name) {
    if (!value) return std::nullopt;
    const std::string opening = name + "=\"";
    for (size_t at = value->find(opening); at != std::string::npos; at = value->find(opening, at + 1)) {
        // The opening includes the equals sign and the quote, so a search for error does not match
        // error_description. In DPoP error="use_dpop_nonce" the blank before the name lets it
        // count, while x_error="a" is passed over and the search goes on.
        const bool starts = at == 0 || std::isspace(static_cast<unsigned char>((*value)[at - 1])) || (*value)[at - 1] == ',';
        const size_t close = value->find('"', at + opening.size());
        if (starts && close != std::string::npos) return value->substr(at + opening.size(), close - at - opening.size());
    }
    return std::nullopt;
}

// Replaces the header of that name (any case), or adds it.
void setRequestHeader(BrindlexHTTPRequest& request, const std::string& name, const std::string& value) {
    std::erase_if(request.headers, [&](const auto& header) { return headerLowered(header.first) == headerLowered(name); });
    request.headers.emplace_back(name, value);
}

BrindlexTransportFailure transportFailure(BrindlexTransportFailure::Kind kind, std::string text = {}) { return {kind, std::move(text)}; }

// The answer of a transfer that ran on a thread of its own, for the caller waiting on it.
struct TransferBox {
    std::mutex lock;
    std::condition_variable arrived;
    std::optional<https::Response> response;
};

}  // namespace

BrindlexHTTPResponse BrindlexHTTPResponse::make(long status, const std::map<std::string, std::string>& headers,
                                                std::string body) {
    BrindlexHTTPResponse response{status, {}, std::move(body)};
    // Names that differ only in case fall together here, and the last in the map's order wins.
    for (const auto& [name, value] : headers) response.headers[headerLowered(name)] = value;
    return response;
}

std::optional<std::string> BrindlexHTTPResponse::header(const std::string& name) const {
    auto found = headers.find(headerLowered(name));
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

std::optional<BrindlexHTTPResponse::OAuthError> BrindlexHTTPResponse::oauthError() const {
    const nlohmann::json json = BoundedJson::parse(body);
    // In this form error is a string, in appErrorCode it is an object, so one body can match at
    // most one of the two.
    if (!json.is_object() || !json.contains("error") || !json["error"].is_string()) return std::nullopt;
    OAuthError error{json["error"].get<std::string>(), std::nullopt};
    if (json.contains("error_description") && json["error_description"].is_string())
        error.description = json["error_description"].get<std::string>();
    return error;
}

std::optional<std::string> BrindlexHTTPResponse::appErrorCode() const {
    const nlohmann::json json = BoundedJson::parse(body);
    if (!json.is_object() || !json.contains("error") || !json["error"].is_object()) return std::nullopt;
    const nlohmann::json& error = json["error"];
    if (!error.contains("code") || !error["code"].is_string()) return std::nullopt;
    return error["code"].get<std::string>();
}

std::optional<std::string> BrindlexHTTPResponse::challengeDescription() const {
    return challengeParameter(header("www-authenticate"), "error_description");
}

std::optional<std::string> BrindlexHTTPResponse::challengeError() const {
    return challengeParameter(header("www-authenticate"), "error");
}

std::string BrindlexTransportFailure::logged() const {
    switch (kind) {
    case Kind::network: return "network error: " + text;
    case Kind::proof: return text;
    case Kind::cancelled: return "cancelled";
    case Kind::timedOut: return "timed out";
    }
    return text;
}

BrindlexHTTP::BrindlexHTTP(std::shared_ptr<DPoPProofSigner> signer) : signer(std::move(signer)), transfer(https::fetch) {}

std::string BrindlexHTTP::formBody(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body += "&";
        body += percentEncoded(name) + "=" + percentEncoded(value);
    }
    return body;
}

BrindlexHTTPResult BrindlexHTTP::send(const BrindlexHTTPRequest& request, const std::optional<std::string>& accessToken,
                                      bool signsProof, std::chrono::system_clock::time_point deadline,
                                      const std::shared_ptr<Transcriber::Cancellation>& cancellation) {
    for (int attempt = 1;; ++attempt) {
        // Both attempts start from the caller's request, so the proof of the first is not carried
        // into the second.
        BrindlexHTTPRequest copy = request;
        if (signsProof) {
            if (copy.url.empty()) return transportFailure(BrindlexTransportFailure::Kind::proof, "request has no URL");
            // The proof names the method, so an empty one must be read as GET here just as in
            // roundTrip. Both attempts get a new time and identifier, since a proof is meant for
            // one use.
            auto proof = signer->proof(copy.method.empty() ? "GET" : copy.method, copy.url, accessToken, std::nullopt,
                                       std::chrono::system_clock::now(), BrindlexIDs::uuidV4());
            if (auto* error = std::get_if<DPoPKeyError>(&proof))
                return transportFailure(BrindlexTransportFailure::Kind::proof, error->description());
            setRequestHeader(copy, "DPoP", std::get<std::string>(proof));
        }
        if (accessToken) setRequestHeader(copy, "Authorization", "DPoP " + *accessToken);
        BrindlexHTTPResult result = roundTrip(copy, deadline, cancellation);
        auto* response = std::get_if<BrindlexHTTPResponse>(&result);
        if (!response) return result;
        // Done for an answer of any status and before the early return, so that the next proof for
        // this server can use the nonce even when nothing is resent.
        if (auto nonce = response->header("dpop-nonce")) signer->rememberNonce(copy.url, *nonce);
        // Caps the loop at two attempts; a second demand for a nonce goes back to the caller as an
        // ordinary answer.
        if (attempt == 2 || !signsProof) return result;
        // The demand has two forms: status 400 with the code in the OAuth body, or status 401 with
        // it in the challenge. A 401 whose challenge says invalid_token is returned as it is.
        const bool demanded = (response->status == 400 && response->oauthError() &&
                               response->oauthError()->code == "use_dpop_nonce") ||
                              (response->status == 401 && response->challengeError() == "use_dpop_nonce");
        if (!demanded || !response->header("dpop-nonce")) return result;
        if (appLog().debugEnabled()) appLog().log(LogLevel::debug, "brindlex: server asked for a DPoP nonce — sending again");
    }
}

BrindlexHTTPResult BrindlexHTTP::roundTrip(const BrindlexHTTPRequest& request, std::chrono::system_clock::time_point deadline,
                                           const std::shared_ptr<Transcriber::Cancellation>& cancellation) {
    using Kind = BrindlexTransportFailure::Kind;
    if (cancellation && cancellation->isCancelled()) return transportFailure(Kind::cancelled);
    // Computed anew for a resend, as both attempts share one deadline: with 60 seconds given and
    // 45 spent, the second has 15.
    const auto remaining = std::chrono::duration<double>(deadline - std::chrono::system_clock::now()).count();
    if (remaining <= 0) return transportFailure(Kind::timedOut);
    https::Request transferred;
    transferred.url = request.url;
    transferred.method = request.method.empty() ? "GET" : request.method;
    transferred.headers = request.headers;
    transferred.headers.emplace_back("accept", "application/json");
    transferred.body = request.body;
    transferred.connectTimeoutSeconds = transferred.resourceTimeoutSeconds = std::min(remaining, longestTransferSeconds);
    transferred.maxBodyBytes = maxAnswerBytes;
    transferred.followRedirects = false;
    transferred.plainHttpToLoopback = true;
    transferred.cancel = std::make_shared<https::Cancel>();
    // Registered before the thread starts; if the token refuses the action, nothing is sent. The
    // lambda shares ownership of the cancel object, so the object lives as long as the action
    // does.
    if (cancellation && !cancellation->adopt([cancel = transferred.cancel] { cancel->cancel(); })) return transportFailure(Kind::cancelled);

    auto box = std::make_shared<TransferBox>();
    // Captures copies and the shared box but not this object, because the thread can outlive both
    // the call and the BrindlexHTTP when the wait is given up.
    std::thread([box, transferred, run = transfer] {
        https::Response response = run(transferred);
        std::lock_guard guard(box->lock);
        box->response = std::move(response);
        box->arrived.notify_all();
    }).detach();
    std::unique_lock wait(box->lock);
    // The transfer has its own time-out; the two extra seconds cover one that does not return by
    // then, so 15 seconds left mean a wait of about 17. The predicate also accepts an answer
    // stored before the wait began.
    const bool answered = box->arrived.wait_for(wait, std::chrono::duration<double>(remaining) + grace,
                                                [&] { return box->response.has_value(); });
    if (cancellation) cancellation->clearAction();
    if (!answered) {
        transferred.cancel->cancel();
        return transportFailure(Kind::timedOut);
    }
    const https::Response& response = *box->response;
    // Tested first, as the token is needed to tell the cause: a transfer cancelled while the token
    // is not counts as timed out.
    if (response.cancelled) return transportFailure(cancellation && cancellation->isCancelled() ? Kind::cancelled : Kind::timedOut);
    if (response.timedOut) return transportFailure(Kind::timedOut);
    if (response.tooLarge) return transportFailure(Kind::network, "answer too large");
    if (response.transportError) return transportFailure(Kind::network, *response.transportError);
    // A positive status is an answer, so a 404 or 500 reaches the caller as a response and not as
    // a failure.
    if (response.status <= 0) return transportFailure(Kind::network, "no HTTP response");
    return BrindlexHTTPResponse::make(response.status, response.headers, response.body);
}

}  // namespace varnoli
