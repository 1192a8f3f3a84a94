#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// HTTPS requests for the update feed, downloads and the dictation service. Nothing is kept between
// requests: no cookies, no cache. Only https (redirects included), unless a request allows plain
// http to this machine; the trusted authorities are the system's, or the file named by CURL_CA_BUNDLE.
namespace varnoli::https {

// Stops a transfer from any thread. A transfer given a handle that was already cancelled sends
// nothing; one under way ends at once. Once cancelled it stays cancelled.
class Cancel {
public:
    void cancel() {
        std::lock_guard guard(mutex_);
        cancelled_ = true;
        if (wake_) wake_();  // under the lock: the transfer cannot end and free what it wakes meanwhile
    }
    bool isCancelled() const {
        std::lock_guard guard(mutex_);
        return cancelled_;
    }
    // The client's side: what wakes the running transfer (none once it ended). False, storing
    // nothing, when the handle was already cancelled.
    bool attach(std::function<void()> wake) {
        std::lock_guard guard(mutex_);
        if (cancelled_ && wake) return false;
        wake_ = std::move(wake);
        return true;
    }

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::function<void()> wake_;
};

struct Request {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    double connectTimeoutSeconds = 15;
    double resourceTimeoutSeconds = 30;
    // The transfer stops as soon as the body passes this many bytes (`tooLarge` is then set); for
    // download() the limit is the file's, and an announced length over it stops the transfer at once.
    std::optional<int64_t> maxBodyBytes;
    // The transfer fails when no byte arrived for this long (none: no such limit).
    std::optional<double> idleTimeoutSeconds = std::nullopt;
    // download() only: continue the file from this many bytes with a Range request. Sent with an
    // If-Range of `resumeValidator` when that is set, so a changed file comes back whole.
    int64_t resumeFrom = 0;
    std::string resumeValidator = {};
    // Called as bytes arrive with the file's size so far and its announced size (0 when unknown);
    // returning false stops the transfer (`cancelled` is then set). Runs on the calling thread.
    std::function<bool(int64_t fileBytes, int64_t fileTotal)> progress = nullptr;
    // "GET", "POST", "DELETE", ... as written.
    std::string method = "GET";
    // Sent as the request's body when set (a POST without one sends an empty body).
    std::optional<std::string> body = std::nullopt;
    // Off: a redirect is not followed but answered as it came.
    bool followRedirects = true;
    // Also plain http, but only over a connection that really reaches a loopback address of this
    // machine (127.0.0.0/8, ::1); anything else is refused before a byte of the request is sent.
    bool plainHttpToLoopback = false;
    // Sends the request over this Unix socket of this machine instead of the network: plain http,
    // the URL's host only named in the request ("http://localhost/..."), redirects never followed.
    std::string unixSocket = {};
    // With `unixSocket`: the process that must be listening on it. The connection is checked
    // (SO_PEERCRED) before a byte of the request is sent; another listener gets nothing.
    std::optional<pid_t> unixSocketPeer = std::nullopt;
    // Stops the transfer from another thread (`cancelled` is then set).
    std::shared_ptr<Cancel> cancel = nullptr;
};

struct Response {
    std::optional<std::string> transportError;  // set when no answer came (connection, TLS, time-out)
    long status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;                            // only for fetch()
    int64_t bodyBytes = 0;
    bool tooLarge = false;
    bool cancelled = false;    // stopped by `progress` or `cancel`
    bool timedOut = false;     // the resource or connect time-out ran out (`transportError` is set too)
    int64_t resumedFrom = 0;   // download(): where the body was appended (0: the file was written whole)
};

// The body in memory.
Response fetch(const Request& request);
// The body of a 2xx answer written to `file` (created 0600, replaced when it exists; with
// `resumeFrom`, kept and appended to when the server sends exactly the rest). Other answers leave
// the file empty, or as it was when resuming.
Response download(const Request& request, const std::filesystem::path& file);

// The first byte position of a Content-Range value ("bytes 100-199/200"); none when malformed.
std::optional<int64_t> contentRangeStart(const std::string& value);

}  // namespace varnoli::https
