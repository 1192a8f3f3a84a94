/*
 * Sends one request, blocks for the answer and sorts the result: a body with status 200 is Ok,
 * statuses 429 and from 500 up are Retryable, and everything else is Fatal. No retry happens here;
 * the caller can tell from the type whether one is worthwhile. A cancellation reaches the running
 * transfer through an action registered before the fetch and taken back after it. The log lines of
 * one request share its trace ID.
 */
#include "tebrin/Dictation/Formatting/FormatHTTP.h"

#include "Platform/BoundedJson.h"
#include "Platform/HttpsClient.h"
#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Foundations/Logger.h"

#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include <chrono>
#include <cstdio>

namespace varnoli::FormatHTTP {
namespace {

// U8_NEXT moves i past the sequence it read and gives a negative scalar for an ill-formed one. An
// empty text is valid. The length is held in 32 bits, which the 16 MiB limit on answers read by
// send stays well below.
bool isValidUTF8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, i, length, scalar);
        if (scalar < 0) return false;
    }
    return true;
}

std::string milliseconds(std::chrono::steady_clock::time_point since) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f",
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count());
    return text;
}

Failure failure(FormatReason reason) { return Failure{std::nullopt, std::nullopt, std::move(reason), std::nullopt}; }

// The order matters: a transfer that broke off is reported by its own cause before the status is
// looked at. The 16 MiB in the text repeats maxAnswerBytes and has to change with it.
Attempt answered(const https::Response& response, const std::string& label, const std::string& traceID) {
    if (response.tooLarge)
        return Fatal{failure(FormatReason::fromKey("dictation.error.request.networkError",
                                                   {"the answer is larger than 16 MiB"}))};
    if (response.transportError)
        return Fatal{failure(FormatReason::fromKey("dictation.error.request.networkError", {*response.transportError}))};
    if (response.status <= 0) return Fatal{failure(FormatReason::fromKey("dictation.error.request.emptyResponse", {label}))};
    appLog().log(LogLevel::info, "dictation-latency id=" + traceID + " stage=http status=" +
                                     std::to_string(response.status) + " response_bytes=" +
                                     std::to_string(response.body.size()));
    if (response.status == 200) return Ok{response.body};
    const int status = static_cast<int>(response.status);
    const ParsedError parsed = parseError(response.body);
    FormatReason reason =
        parsed.message ? FormatReason::fromKey("dictation.error.request.httpStatus", {label, std::to_string(status), *parsed.message})
                       : FormatReason::nested("dictation.error.request.httpStatus",
                                              FormatReason::fromKey("dictation.error.request.noMessage"),
                                              {label, std::to_string(status)});
    Failure f{status, parsed.code, std::move(reason), parsed.message};
    // For example, 429 and 503 may be tried again, while 401, 302 and even 204 are final.
    if (status == 429 || status >= 500) return Retryable{std::move(f)};
    return Fatal{std::move(f)};
}

}  // namespace

Failure cancelledFailure() { return failure(FormatReason::fixed("request cancelled")); }

ParsedError parseError(const std::string& body) {
    const nlohmann::json parsed = BoundedJson::parse(body);
    if (parsed.is_object()) {
        auto error = parsed.find("error");
        if (error != parsed.end() && error->is_object()) {
            // Once there is an "error" object, its raw JSON is not quoted as a message: a missing
            // or non-string member just stays empty, so a numeric code is dropped.
            ParsedError result;
            if (auto m = error->find("message"); m != error->end() && m->is_string()) result.message = m->get<std::string>();
            if (auto c = error->find("code"); c != error->end() && c->is_string()) result.code = c->get<std::string>();
            return result;
        }
    }
    // An empty body says nothing: the reason then says that there was no message.
    if (body.empty() || !isValidUTF8(body)) return {};
    // The cut counts the characters of SplitText, not bytes, so it does not fall inside a
    // multi-byte sequence.
    const SplitText characters(body);
    return {characters.text(0, std::min<size_t>(characters.size(), 200)), std::nullopt};
}

Attempt send(const Request& request, double timeoutSeconds, const std::string& label, const std::string& traceID,
             const std::shared_ptr<Transcriber::Cancellation>& cancellation) {
    const auto started = std::chrono::steady_clock::now();
    appLog().log(LogLevel::info, "dictation-latency id=" + traceID + " stage=http event=start request_bytes=" +
                                     std::to_string(request.body ? request.body->size() : 0));
    // A destructor writes the end line, so the paths that return early, cancelled or timed out,
    // are timed as well.
    struct EndLine {
        const std::string& traceID;
        std::chrono::steady_clock::time_point started;
        ~EndLine() {
            appLog().log(LogLevel::info,
                         "dictation-latency id=" + traceID + " stage=http event=end elapsed_ms=" + milliseconds(started));
        }
    } endLine{traceID, started};

    https::Request transfer;
    transfer.url = request.url;
    transfer.method = request.method;
    transfer.headers = request.headers;
    transfer.headers.emplace_back("Accept", "application/json");
    transfer.body = request.body;
    // The service gets the time-out plus a grace of 5 s to answer, connecting included.
    transfer.resourceTimeoutSeconds = timeoutSeconds + 5;
    transfer.connectTimeoutSeconds = timeoutSeconds + 5;
    transfer.maxBodyBytes = maxAnswerBytes;
    // A redirect is not followed, so its status is judged in answered like any other and ends as
    // Fatal.
    transfer.followRedirects = false;
    transfer.plainHttpToLoopback = request.url.rfind("http:", 0) == 0;
    transfer.unixSocket = request.unixSocket;
    transfer.unixSocketPeer = request.unixSocketPeer;
    transfer.idleTimeoutSeconds = request.idleSeconds;
    transfer.cancel = std::make_shared<https::Cancel>();
    // The action owns a share of the cancel object, so it stays valid whichever thread runs it.
    // When adopt refuses, the request counts as cancelled and nothing is sent.
    if (cancellation && !cancellation->adopt([stop = transfer.cancel] { stop->cancel(); }))
        return Fatal{cancelledFailure()};
    const https::Response response = https::fetch(transfer);
    if (cancellation) cancellation->clearAction();
    // The reason names the configured time-out without the grace: with 20 seconds set, the
    // transfer may take 25 and the text still says 20. A time-out is tested first, so it is
    // reported even if the dictation was cancelled too.
    if (response.timedOut)
        return Fatal{failure(FormatReason::fromKey("dictation.error.request.timedOut",
                                                   {label, std::to_string(static_cast<long long>(timeoutSeconds))}))};
    // The second test catches a cancellation that came while the answer was finishing; a complete
    // answer is then dropped rather than returned.
    if (response.cancelled || (cancellation && cancellation->isCancelled())) {
        appLog().log(LogLevel::info, "dictation-latency id=" + traceID + " stage=http event=cancelled");
        return Fatal{cancelledFailure()};
    }
    return answered(response, label, traceID);
}

}  // namespace varnoli::FormatHTTP
