#pragma once
#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace varnoli {

// `varnoli mcp`: reads JSON-RPC messages, one per line, forwards each request as POST /mcp over the
// running application's api.sock and writes each reply as one line. It answers the handshake of
// older MCP revisions ("initialize", "ping") itself, since the application's endpoint has none.
// Replies go to the output stream only; diagnostics go to the error stream. Forwarded requests run
// side by side (a reveal or copy that waits for the user holds only its own call), so replies come in
// the order they are ready; each is one whole line, and its id tells the client which call it answers.
class MCPBridge {
public:
    struct Options {
        std::string socketPath;  // empty: api.sock in the data folder
        std::chrono::milliseconds sendTimeout{std::chrono::seconds(30)};
        // Longer than the consent prompt of a reveal (a minute), so that the user's answer never
        // arrives on a connection the bridge already gave up.
        std::chrono::milliseconds receiveTimeout{std::chrono::seconds(90)};
        std::optional<std::string> buildVersion;  // none: this build's short version, "dev" without one
        // Requests forwarded at the same time, each on a connection of its own; more wait their turn
        // before the next line is read. Fewer than the application's connection slots, so that other
        // clients still get in.
        int concurrentRequests = 4;
    };

    MCPBridge(std::istream& in, std::ostream& out, std::ostream& err, Options options);
    MCPBridge(std::istream& in, std::ostream& out, std::ostream& err);

    // Handles every line until the input ends. 1 when some request failed because the application
    // was not running and none reached it; 0 otherwise.
    int run();
    // The command itself, on standard input, output and error.
    static int runStandardIO();

private:
    struct ServerInfo {
        std::string name;
        std::string version;
    };
    struct Reply {
        int status = 0;
        std::string body;
    };
    struct Failure {
        std::string message;
        bool notRunning = false;
    };
    using Outcome = std::variant<Reply, Failure>;

    class Workers;
    bool readLine(std::string& line, bool& tooLong);
    // What the application answers a body over its limit.
    static nlohmann::json lineTooLong();
    // `id`: the request's id as JSON text, exactly as the request wrote it.
    void handleLine(const std::string& line, Workers& workers);
    void forward(const std::string& id, const std::string& method, nlohmann::json message);
    // Completes params._meta in place; the protocol revision to announce.
    static std::string completeMeta(nlohmann::json& params);
    const ServerInfo& serverInfo();
    Outcome post(const std::string& body, const std::map<std::string, std::string>& headers);
    Outcome readResponse(int fd);
    // The line to write for what the application answered.
    static std::string replyLine(const std::string& id, const Reply& reply);

    static std::string resultLine(const std::string& id, const nlohmann::json& result);
    static std::string errorLine(const std::string& id, int code, const std::string& message);
    void emit(const std::string& line);
    void warn(const std::string& message);

    std::istream& in_;
    std::ostream& out_;
    std::ostream& err_;
    Options options_;
    std::optional<ServerInfo> serverInfo_;  // the reading thread's alone
    std::mutex outputLock_;                 // one whole line at a time, on either stream
    std::atomic<int> reached_ = 0;
    std::atomic<int> notRunningFailures_ = 0;
};

}  // namespace varnoli
