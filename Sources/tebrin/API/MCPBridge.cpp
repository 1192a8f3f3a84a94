#include "tebrin/API/MCPBridge.h"

#include "Platform/BoundedJson.h"
#include "TebrinAPI/API/HTTPWire.h"
#include "TebrinAPI/API/MCPHeaderCodec.h"
#include "TebrinAPI/API/MCPLegacyHandshake.h"
#include "TebrinAPI/Foundations/SocketProbe.h"
#include "TebrinAPI/Foundations/Text.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/API/APIServer.h"
#include "tebrin/API/APIText.h"
#include "tebrin/API/MCPAdapter.h"
#include "tebrin/Foundations/SocketIO.h"
#include "tebrin/Foundations/Paths.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>
#include <sys/socket.h>
#include <unistd.h>

namespace varnoli {
namespace {

using nlohmann::json;

constexpr const char* defaultRevision = "2026-07-28";
constexpr const char* protocolVersionKey = "io.modelcontextprotocol/protocolVersion";
constexpr const char* clientCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";
constexpr const char* discoverID = "varnoli-bridge-discover";
constexpr size_t chunkBytes = 32768;
constexpr int internalError = -32603;
// The longest line taken: the application's limit of a request body.
constexpr int64_t lineCap = APIServer::maxBodyBytes;

// Closes the socket on every path out of an exchange.
struct SocketCloser {
    int fd;
    ~SocketCloser() {
        if (fd >= 0) ::close(fd);
    }
};

double seconds(std::chrono::milliseconds duration) { return double(duration.count()) / 1000.0; }

// Repeats writes that a signal interrupted or the send time-out cut short.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t count = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (count <= 0) return false;
        bytes.remove_prefix(size_t(count));
    }
    return true;
}

// The status code of "HTTP/1.1 200 OK"; none when the line is no HTTP status line.
std::optional<int> statusCode(std::string_view line) {
    if (!line.starts_with("HTTP/")) return std::nullopt;
    size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    std::string_view code = line.substr(space + 1, 3);
    if (code.size() != 3 || (line.size() > space + 4 && line[space + 4] != ' ')) return std::nullopt;
    for (char c : code)
        if (c < '0' || c > '9') return std::nullopt;
    return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

// The text of the top-level "id" when it is a number that the parser holds only approximately
// (an integer beyond 64 bits): that number must come back digit for digit.
class RawNumberID : public nlohmann::json_sax<json> {
public:
    std::optional<std::string> text;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t& raw) override {
        if (depth_ == 1 && atID_) text = raw;
        return scalar();
    }
    bool string(string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t& name) override {
        atID_ = depth_ == 1 && name == "id";
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool scalar() {
        if (depth_ == 1) atID_ = false;
        return true;
    }
    bool open() {
        if (depth_ == 1) atID_ = false;
        return ++depth_ <= BoundedJson::maxDepth;
    }
    bool close() {
        --depth_;
        return true;
    }
    int depth_ = 0;
    bool atID_ = false;
};

// The request's id as JSON text to copy into its reply: a string or an integer, exactly as sent.
// None for any other value.
std::optional<std::string> idText(const json& id, std::string_view line) {
    if (id.is_string() || id.is_number_integer()) return id.dump();
    if (!id.is_number_float()) return std::nullopt;
    RawNumberID raw;
    json::sax_parse(line.begin(), line.end(), &raw);
    if (!raw.text || raw.text->find_first_not_of("-0123456789") != std::string::npos) return std::nullopt;
    return raw.text;
}

bool isJSONRPCReply(const json& body) {
    return body.is_object() && body.contains("jsonrpc") && (body.contains("result") || body.contains("error"));
}

// What the application said when it answered with something other than a JSON-RPC reply: its
// status and, from an API error body, the error's code and message.
std::string daemonAnswer(int status, const json& body) {
    std::string message = "the daemon answered HTTP " + std::to_string(status);
    if (!body.is_object() || !body.contains("error") || !body["error"].is_object()) return message;
    const json& error = body["error"];
    for (const char* key : {"code", "message"})
        if (error.contains(key) && error[key].is_string()) message += ": " + error[key].get<std::string>();
    return message;
}

// A header value cannot hold line breaks or other control characters without changing the request.
bool fitsInHeader(std::string_view value) {
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

// A fixed number of threads that run forwarded requests. `submit` waits while as many requests wait
// for a thread as there are threads, so a client that writes faster than the application answers is
// held back at its input instead of growing a queue. Leaving runs every request already submitted.
class MCPBridge::Workers {
public:
    explicit Workers(int count) {
        for (int i = 0; i < std::max(count, 1); ++i) threads_.emplace_back([this] { work(); });
    }
    ~Workers() {
        {
            std::lock_guard guard(lock_);
            closing_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    void submit(std::function<void()> job) {
        std::unique_lock guard(lock_);
        room_.wait(guard, [&] { return jobs_.size() < threads_.size(); });
        jobs_.push_back(std::move(job));
        wake_.notify_one();
    }

private:
    void work() {
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return closing_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            room_.notify_one();
            guard.unlock();
            job();
            guard.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable room_;
    std::deque<std::function<void()>> jobs_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

MCPBridge::MCPBridge(std::istream& in, std::ostream& out, std::ostream& err, Options options)
    : in_(in), out_(out), err_(err), options_(std::move(options)) {
    if (options_.socketPath.empty()) options_.socketPath = (Paths::homeLocation() / "api.sock").string();
    if (!options_.buildVersion) options_.buildVersion = MCPAdapter::appVersion();
}

MCPBridge::MCPBridge(std::istream& in, std::ostream& out, std::ostream& err)
    : MCPBridge(in, out, err, Options{}) {}

int MCPBridge::runStandardIO() { return MCPBridge(std::cin, std::cout, std::cerr).run(); }

// The next line of the input without its line feed, kept up to `cap` bytes: the rest of a longer
// line is read away, not kept, and `tooLong` says so. False at the end of the input.
bool MCPBridge::readLine(std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    std::streambuf* input = in_.rdbuf();
    for (bool any = false;; any = true) {
        int c = input->sbumpc();
        if (c == std::char_traits<char>::eof()) return any;
        if (c == '\n') return true;
        if (line.size() < size_t(lineCap)) line.push_back(char(c));
        else tooLong = true;
    }
}

int MCPBridge::run() {
    // A tied output stream would be flushed by each read, beside the workers that write to it.
    std::ostream* tied = in_.tie(nullptr);
    {
        Workers workers(options_.concurrentRequests);
        std::string line;
        bool tooLong = false;
        while (readLine(line, tooLong)) {
            // The application would refuse the body unread: so is the line, without holding it.
            if (tooLong) emit(errorLine("null", internalError, daemonAnswer(413, lineTooLong())));
            else handleLine(line, workers);
        }
    }
    in_.tie(tied);
    return notRunningFailures_ > 0 && reached_ == 0 ? 1 : 0;
}

nlohmann::json MCPBridge::lineTooLong() {
    return {{"error", {{"code", "payload_too_large"}, {"message", "body exceeds " + std::to_string(lineCap) + " bytes"}}}};
}

void MCPBridge::handleLine(const std::string& line, Workers& workers) {
    std::string text = trimmed(line);
    if (text.empty()) return;
    json message = BoundedJson::parse(text);
    if (message.is_discarded()) {
        emit(errorLine("null", -32700, "input line is not a JSON object"));
        return;
    }
    // Valid JSON that is no request object (a batch, which this server does not take, or a scalar).
    if (!message.is_object()) {
        emit(errorLine("null", -32600, "input line is not a JSON object"));
        return;
    }
    // A message without an id is a notification; any id but a string or an integer is refused,
    // null included, so that every request gets its answer.
    const bool notification = !message.contains("id");
    std::optional<std::string> id = notification ? "null" : idText(message["id"], text);
    if (!id) {
        emit(errorLine("null", -32600, "\"id\" must be a string or an integer"));
        return;
    }
    auto method = message.find("method");
    if (method == message.end() || !method->is_string()) {
        emit(errorLine(*id, -32600, "missing or non-string \"method\""));
        return;
    }
    std::string name = method->get<std::string>();
    json params = message.contains("params") && message["params"].is_object() ? message["params"] : json::object();

    switch (MCPLegacyHandshake::route(name, notification)) {
    case MCPLegacyHandshake::Route::drop:
        warn("ignoring notification " + name + ": this server accepts requests only");
        return;
    case MCPLegacyHandshake::Route::initialize: {
        json requested = params.contains("protocolVersion") ? params["protocolVersion"] : json();
        if (!MCPLegacyHandshake::isKnownLegacyRevision(requested)) {
            std::string shown = !params.contains("protocolVersion") ? "(none)"
                                : requested.is_string()               ? requested.get<std::string>()
                                                                      : requested.dump();
            warn("initialize asked for an unrecognised protocol revision " + shown + "; answering with it anyway");
        }
        const ServerInfo& info = serverInfo();
        emit(resultLine(*id, MCPLegacyHandshake::initializeResult(params, info.name, info.version)));
        return;
    }
    case MCPLegacyHandshake::Route::ping:
        emit(resultLine(*id, json::object()));
        return;
    case MCPLegacyHandshake::Route::forward:
        message["params"] = std::move(params);
        workers.submit([this, id = *id, name, message = std::move(message)]() mutable {
            forward(id, name, std::move(message));
        });
        return;
    }
}

void MCPBridge::forward(const std::string& id, const std::string& method, json message) {
    // An integer the parser holds only approximately travels as a stand-in that its reply gives
    // back, and the reply gets the integer's own digits.
    std::optional<std::string> standIn;
    if (message["id"].is_number_float()) {
        standIn = "varnoli-bridge-id-" + randomUpperHex(8);
        message["id"] = *standIn;
    }
    std::string revision = completeMeta(message["params"]);
    if (!fitsInHeader(method) || !fitsInHeader(revision)) {
        emit(errorLine(id, -32600, "the method and the protocol revision must not hold control characters"));
        return;
    }
    std::string body;
    try {
        body = message.dump();
    } catch (const json::exception&) {
        emit(errorLine(id, internalError, "could not re-encode the request"));
        return;
    }
    std::map<std::string, std::string> headers = {{"MCP-Protocol-Version", revision}, {"Mcp-Method", method}};
    if (auto name = MCPAdapter::requiredNameHeaderValue(method, message["params"]))
        headers["Mcp-Name"] = MCPHeaderCodec::encoded(*name);

    Outcome outcome = post(body, headers);
    if (auto* failure = std::get_if<Failure>(&outcome)) {
        warn(failure->message);
        emit(errorLine(id, internalError, failure->message));
        if (failure->notRunning) ++notRunningFailures_;
        return;
    }
    ++reached_;
    Reply& reply = std::get<Reply>(outcome);
    if (standIn) {
        const std::string quoted = "\"" + *standIn + "\"";
        if (size_t at = reply.body.find(quoted); at != std::string::npos) reply.body.replace(at, quoted.size(), id);
    }
    emit(replyLine(id, reply));
}

std::string MCPBridge::completeMeta(json& params) {
    json meta = params.contains("_meta") && params["_meta"].is_object() ? params["_meta"] : json::object();
    std::string revision = meta.contains(protocolVersionKey) && meta[protocolVersionKey].is_string()
                               ? meta[protocolVersionKey].get<std::string>()
                               : defaultRevision;
    meta[protocolVersionKey] = revision;
    if (!meta.contains(clientCapabilitiesKey) || !meta[clientCapabilitiesKey].is_object())
        meta[clientCapabilitiesKey] = json::object();
    params["_meta"] = std::move(meta);
    return revision;
}

const MCPBridge::ServerInfo& MCPBridge::serverInfo() {
    if (serverInfo_) return *serverInfo_;
    json params = json::object();
    std::string revision = completeMeta(params);
    json request = {{"jsonrpc", "2.0"}, {"id", discoverID}, {"method", "server/discover"}, {"params", params}};
    Outcome outcome = post(request.dump(), {{"MCP-Protocol-Version", revision}, {"Mcp-Method", "server/discover"}});
    std::optional<MCPLegacyHandshake::ServerInfo> found;
    if (auto* reply = std::get_if<Reply>(&outcome)) {
        json parsed = BoundedJson::parse(reply->body);
        if (!parsed.is_discarded()) found = MCPLegacyHandshake::serverInfo(parsed);
    }
    if (found) {
        serverInfo_ = ServerInfo{found->name, found->version};
    } else {
        warn("could not read serverInfo from the daemon; reporting this build's own version");
        serverInfo_ = ServerInfo{"varnoli", *options_.buildVersion};
    }
    return *serverInfo_;
}

MCPBridge::Outcome MCPBridge::post(const std::string& body, const std::map<std::string, std::string>& headers) {
    const std::string& path = options_.socketPath;
    SocketCloser socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) return Failure{"could not create a socket"};
    SocketIO::setTimeouts(socket.fd, seconds(options_.receiveTimeout), seconds(options_.sendTimeout));
    auto address = makeSockaddrUn(path);
    if (!address) return Failure{"socket path too long: " + path};
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return Failure{"no running varnoli daemon found (socket: " + path + ")", true};

    std::string request = "POST /mcp HTTP/1.1\r\n"
                          "Host: varnoli\r\n"
                          "Accept: application/json, text/event-stream\r\n"
                          "Content-Type: application/json\r\n";
    for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";  // byte order of names
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "Connection: close\r\n\r\n";
    request += body;
    if (!writeAll(socket.fd, request)) return Failure{"the daemon closed the connection while the request was being sent"};
    return readResponse(socket.fd);
}

MCPBridge::Outcome MCPBridge::readResponse(int fd) {
    std::string bytes;
    auto readChunk = [&] {
        char chunk[chunkBytes];
        for (;;) {
            ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return false;  // closed, failed or timed out
            bytes.append(chunk, size_t(count));
            return true;
        }
    };
    std::optional<size_t> headEnd;
    while (!(headEnd = HTTPWire::findHeaderEnd(bytes)))
        if (!readChunk()) return Failure{"the daemon closed the connection before sending a response"};

    std::string_view head = std::string_view(bytes).substr(0, *headEnd);
    if (!HTTPWire::isUTF8(head)) return Failure{"the daemon sent a malformed response header"};
    std::optional<int> status;
    int64_t length = -1;  // none yet
    for (size_t start = 0, lineNumber = 0; start <= head.size(); ++lineNumber) {
        size_t end = head.find("\r\n", start);
        if (end == std::string_view::npos) end = head.size();
        std::string_view line = head.substr(start, end - start);
        start = end + 2;
        if (lineNumber == 0) {
            status = statusCode(line);
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (lowercasedASCII(line.substr(0, colon)) != "content-length") continue;
        length = APIText::decimalInteger(trimmed(line.substr(colon + 1))).value_or(-1);  // a negative one counts as none
    }
    // The status tells a JSON-RPC reply from the application's own refusals (API switched off,
    // time-outs, oversized requests), which the client must still get as an answer to its id.
    if (!status) return Failure{"the daemon sent a malformed response header"};
    if (length < 0) return Failure{"the daemon's response carried no Content-Length"};

    size_t bodyStart = *headEnd + 4;
    while (bytes.size() - bodyStart < uint64_t(length))
        if (!readChunk()) return Failure{"the daemon's response body was truncated"};
    return Reply{*status, bytes.substr(bodyStart, size_t(length))};
}

std::string MCPBridge::replyLine(const std::string& id, const Reply& reply) {
    if (!HTTPWire::isUTF8(reply.body)) return errorLine(id, internalError, "the daemon returned a non-UTF-8 response");
    json body = BoundedJson::parse(reply.body);
    if (!isJSONRPCReply(body)) return errorLine(id, internalError, daemonAnswer(reply.status, body));
    if (reply.body.find_first_of("\r\n") == std::string::npos) return reply.body;
    // One reply per line: a reply spread over several lines is written compactly.
    try {
        return body.dump();
    } catch (const json::exception&) {
        return errorLine(id, internalError, "could not encode the response");
    }
}

// The keys in sorted order; the id as the request's own text.
std::string MCPBridge::resultLine(const std::string& id, const json& result) {
    try {
        return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":)" + result.dump() + "}";
    } catch (const json::exception&) {
        return errorLine(id, internalError, "could not encode the response");
    }
}

std::string MCPBridge::errorLine(const std::string& id, int code, const std::string& message) {
    try {
        return R"({"error":)" + json{{"code", code}, {"message", message}}.dump() + R"(,"id":)" + id +
               R"(,"jsonrpc":"2.0"})";
    } catch (const json::exception&) {
        return R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"internal error"}})";
    }
}

void MCPBridge::emit(const std::string& line) {
    std::lock_guard guard(outputLock_);
    out_ << line << '\n' << std::flush;
}

void MCPBridge::warn(const std::string& message) {
    std::lock_guard guard(outputLock_);
    err_ << "varnoli mcp: " << message << '\n' << std::flush;
}

}  // namespace varnoli
