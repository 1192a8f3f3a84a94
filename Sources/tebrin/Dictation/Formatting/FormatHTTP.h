#pragma once
#include "tebrin/Dictation/Common/FormatReason.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <variant>
#include <vector>

namespace varnoli {
namespace Transcriber {
class Cancellation;
}

// One HTTP request of a formatting service: sent and waited for with a time-out and the dictation's
// cancellation, timed in the log, and sorted into success, a failure worth one retry, or a final
// failure with its reason.
namespace FormatHTTP {

// The largest answer read; a longer one ends the transfer as a network error.
inline constexpr int64_t maxAnswerBytes = 16 * 1024 * 1024;

struct Request {
    std::string url;
    std::string method = "POST";
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    std::string unixSocket = {};  // set: sent over this socket of this machine (the URL is http://localhost/...)
    std::optional<pid_t> unixSocketPeer = {};  // the process that must listen there; another gets nothing
    std::optional<double> idleSeconds = {};    // fails when no byte came for this long
};

struct Failure {
    std::optional<int> status;        // none when no answer came
    std::optional<std::string> code;  // the service's error code
    FormatReason reason;
    std::optional<std::string> message;
};

struct Ok {
    std::string body;
};
struct Retryable {
    Failure failure;
};
struct Fatal {
    Failure failure;
};
using Attempt = std::variant<Ok, Retryable, Fatal>;

// What a client keeps after its retries: the body of a 200 answer, or the last failure.
using Completed = std::variant<Ok, Failure>;

// Blocks until the answer, the time-out plus 5 seconds, or the cancellation. Plain http is sent
// only to this machine.
Attempt send(const Request& request, double timeoutSeconds, const std::string& label, const std::string& traceID,
             const std::shared_ptr<Transcriber::Cancellation>& cancellation);

// The message and code of an error answer: the "error" object's members, else the first 200
// characters of the body.
struct ParsedError {
    std::optional<std::string> message;
    std::optional<std::string> code;
};
ParsedError parseError(const std::string& body);

// The failure of a request the dictation cancelled.
Failure cancelledFailure();

}  // namespace FormatHTTP
}  // namespace varnoli
