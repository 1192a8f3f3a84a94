// The stdio bridge against a stand-in for the application: a thread on a temporary api.sock that
// records each raw request and answers what the test scripted.
#include "MCPTestServer.h"
#include "Support/TestSupport.h"
#include "TebrinAPI/Foundations/SocketProbe.h"
#include "tebrin/API/MCPBridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using nlohmann::json;
using test::ScopedEnv;
using test::TempDir;
using testing::HasSubstr;
using testing::Not;
using testing::UnorderedElementsAre;

// The raw reply to send for a request: the bytes to write before closing, or none to hold the
// connection open until the bridge hangs up.
using Answer = std::function<std::optional<std::string>(const std::string& request)>;

// Content-Length is the body's size in bytes, so http(408, "timeout") announces 7. extraHeaders
// goes in as it stands, so each header in it must bring its own \r\n, or it would run into
// Content-Length.
std::string http(int status, const std::string& body, const std::string& extraHeaders = "") {
    return "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Type: application/json; charset=utf-8\r\n" +
           extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The blank line that ends the head must already be in the request: without it find() gives npos,
// and npos + 4 wraps round to 3. answer() calls this only after its first loop has seen that line.
std::string bodyOf(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

// A JSON-RPC result for the request's own id.
std::string resultFor(const std::string& request, const json& result) {
    // The id is read back out of the request, so one answer function serves any number of calls.
    // nlohmann::json writes object keys in sorted order, which is why the expected lines in these
    // tests read id, jsonrpc, result.
    return http(200, json{{"id", json::parse(bodyOf(request))["id"]}, {"jsonrpc", "2.0"}, {"result", result}}.dump());
}

// One thread takes the connections one after another: accept, read the whole request, record it,
// answer, close. The destructor stops that thread through a pipe. While it runs, requests_ is the
// only member both threads touch, and lock_ guards it.
class FakeDaemon {
public:
    // Serves `connections` connections (all when negative); before the last one is answered the
    // socket is closed and removed, as when the application quits.
    FakeDaemon(std::string path, Answer answer, int connections = -1)
        : path_(std::move(path)), answer_(std::move(answer)), remaining_(connections) {
        // Failures below are reported with ADD_FAILURE because gtest's fatal assertions return
        // from the function, which a constructor does not allow.
        listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        auto address = makeSockaddrUn(path_);
        if (listenFd_ < 0 || !address ||
            ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
            ::listen(listenFd_, 8) != 0)
            ADD_FAILURE() << "cannot serve " << path_ << ": " << std::strerror(errno);
        // poll() in serve() waits without a time limit, so the destructor needs a descriptor of
        // its own to wake it: one byte in this pipe does that.
        if (::pipe(stopPipe_) != 0) ADD_FAILURE() << "pipe";
        // The socket is listening before the thread starts, so a bridge that connects as soon as
        // the constructor returns is queued by the kernel, even if serve() has not run yet.
        thread_ = std::thread([this] { serve(); });
    }
    // The byte ends the poll() in serve(). If the thread is still inside answer() with a held
    // connection, the join waits until the bridge hangs up.
    ~FakeDaemon() {
        (void)!::write(stopPipe_[1], "x", 1);
        // Join first: until the thread has ended it may still poll or accept on the descriptors
        // closed below, and listenFd_ is changed without a lock.
        thread_.join();
        closeListener();
        ::close(stopPipe_[0]);
        ::close(stopPipe_[1]);
    }
    // Returns a copy made under the lock, since the thread may be adding a request while the test
    // looks at the earlier ones.
    std::vector<std::string> requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }

private:
    // Ends in one of three ways: the scripted number of connections is used up, the listener is
    // closed or never opened, or the stop pipe has something to read. A negative remaining_ is
    // never counted down, so it never reaches 0.
    void serve() {
        while (remaining_ != 0 && listenFd_ >= 0) {
            pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            // The stop pipe is looked at before accept, so a connection still queued when the
            // destructor runs is not served.
            if (::poll(fds, 2, -1) < 0 || fds[1].revents) return;
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // The listener goes away before the answer is sent. With connections = 1, remaining_
            // drops to 0 here and the path is unlinked, so by the time the bridge has its reply a
            // second connect must fail. Closing after the answer would leave that to timing.
            if (remaining_ > 0 && --remaining_ == 0) closeListener();
            answer(fd);
            ::close(fd);
        }
    }
    // Reads one full request, however the stream splits it, then records and answers it. A peer
    // that closes early leaves no record and gets no answer.
    void answer(int fd) {
        std::string request;
        // Adds whatever has arrived to the request. False means the peer closed the connection or
        // recv failed, and the callers then stop reading.
        auto fill = [&] {
            char chunk[4096];
            ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
            if (count > 0) request.append(chunk, size_t(count));
            return count > 0;
        };
        while (request.find("\r\n\r\n") == std::string::npos)
            if (!fill()) return;
        size_t lengthAt = request.find("Content-Length: ");
        // 16 is the length of "Content-Length: ", and stoul stops at the \r after the digits. The
        // search is case-sensitive, so it relies on the bridge's own spelling of the header.
        // Without the header the body counts as empty.
        size_t length = lengthAt == std::string::npos ? 0 : std::stoul(request.substr(lengthAt + 16));
        while (bodyOf(request).size() < length)
            if (!fill()) return;
        {
            // Recorded before the answer goes out, so a test that has its reply will find the
            // request in requests(). The block ends the lock before answer_ runs, so a slow answer
            // does not hold up a reader.
            std::lock_guard guard(lock_);
            requests_.push_back(request);
        }
        auto reply = answer_(request);
        if (!reply) {
            // Returning at once would close the connection, which the bridge would see as a
            // hang-up and not as silence.
            while (fill()) {}  // until the bridge gives up and closes
            return;
        }
        // send() may take only part of the bytes, so the loop goes on with the rest. An empty
        // reply sends nothing, and the connection simply closes. MSG_NOSIGNAL turns a peer that
        // has gone into an error return, where SIGPIPE would end the test process.
        for (std::string_view rest = *reply; !rest.empty();) {
            ssize_t count = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (count <= 0) return;
            rest.remove_prefix(size_t(count));
        }
    }
    // Called from serve() on the last connection and again from the destructor. The -1 makes the
    // second call do nothing, so a descriptor number reused in the meantime is not closed. Closing
    // a Unix socket leaves its file behind, hence the unlink.
    void closeListener() {
        if (listenFd_ < 0) return;
        ::close(listenFd_);
        listenFd_ = -1;
        ::unlink(path_.c_str());
    }

    std::string path_;
    // Runs on the serving thread, so whatever it captures by reference must outlive the daemon.
    // The tests declare such locals before it.
    Answer answer_;
    int remaining_;
    int listenFd_ = -1;
    // The thread polls [0]; the destructor writes to [1].
    int stopPipe_[2] = {-1, -1};
    mutable std::mutex lock_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// What one run of the bridge left behind. A status of -1 means run() has not returned; the tests
// expect 0 or 1.
struct BridgeRun {
    int status = -1;
    std::vector<std::string> lines;  // standard output
    std::string err;
};

class MCPBridgeTest : public ::testing::Test {
public:
    TempDir home;
    // Must follow home, whose path it reads. run() sets no socket path, so the bridge has to find
    // api.sock through this variable.
    ScopedEnv homeEnv{"TEBRIN_HOME", home.path().string()};
    std::string socketPath = (home / "api.sock").string();

    // Feeds the whole input at once and returns when the bridge has finished with it. The build
    // version is fixed unless the test sets one, so that replies naming it can be compared.
    BridgeRun run(const std::string& input, MCPBridge::Options options = {}) {
        if (!options.buildVersion) options.buildVersion = "9.8.7";
        std::istringstream in(input);
        std::ostringstream out, err;
        BridgeRun result;
        result.status = MCPBridge(in, out, err, options).run();
        // Split at \n only: an empty output line or a stray \r would show up in the comparison.
        std::istringstream lines(out.str());
        for (std::string line; std::getline(lines, line);) result.lines.push_back(line);
        result.err = err.str();
        return result;
    }
};

// The id is raw JSON text: a string id brings its own quotes, as in error("\"x\"", ...), while
// error("7", ...) gives a number and "null" a null. The message is escaped by dump(). Keys are in
// sorted order, since the tests compare whole lines as text.
std::string error(const std::string& id, int code, const std::string& message) {
    return R"({"error":{"code":)" + std::to_string(code) + R"(,"message":)" + json(message).dump() + R"(},"id":)" +
           id + R"(,"jsonrpc":"2.0"})";
}

// No daemon is started here. Ten lines go in and six replies come out: the three blank ones and
// the notification get none.
TEST_F(MCPBridgeTest, LinesAnsweredWithoutTheApplication) {
    auto result = run("\n   \n\t\r\n"
                      "[1,2]\n"
                      "{not json\n"
                      "\"text\"\n"
                      "{\"id\":7}\n"
                      "{\"id\":\"x\",\"method\":3}\n"
                      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
                      "  {\"jsonrpc\":\"2.0\",\"id\":\"p/1\",\"method\":\"ping\"}  \r\n");
    // Valid JSON that is no request object is an invalid request; only what does not parse is a
    // parse error.
    const std::string notObject = error("null", -32600, "input line is not a JSON object");
    // The vectors are compared in order, so these replies must also come in the order of their
    // lines.
    EXPECT_EQ(result.lines, (std::vector<std::string>{
                                notObject, error("null", -32700, "input line is not a JSON object"), notObject,
                                error("7", -32600, "missing or non-string \"method\""),
                                error("\"x\"", -32600, "missing or non-string \"method\""),
                                R"({"id":"p/1","jsonrpc":"2.0","result":{}})",
                            }));
    EXPECT_EQ(result.err, "varnoli mcp: ignoring notification notifications/initialized: this server accepts requests only\n");
    // Error replies alone do not make the status 1: none of these lines needed the application.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(run("").status, 0);
}

// Every request gets its answer under the id it sent, a string or an integer of any length, digit
// for digit; any other id (null, a fraction, an object, a boolean) and every batch or scalar is an
// invalid request, answered with id null.
TEST_F(MCPBridgeTest, IdsAreStringsOrIntegersAndComeBackExactlyAsSent) {
    FakeDaemon daemon(socketPath, [](const std::string& request) { return resultFor(request, json::object()); });
    const std::string invalid = error("null", -32600, "\"id\" must be a string or an integer");
    const std::string notObject = error("null", -32600, "input line is not a JSON object");
    struct Case {
        std::string line;
        std::string reply;
    };
    // The first id is one below the smallest 64-bit integer, so nlohmann::json in resultFor()
    // reads it as a double and writes it back in another form. The digits expected here must
    // therefore come from the bridge. 18446744073709551615 is the largest unsigned 64-bit value
    // and still fits.
    const std::vector<Case> cases = {
        {R"({"jsonrpc":"2.0","id":-9223372036854775809,"method":"tools/list"})",
         R"({"id":-9223372036854775809,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":123456789012345678901234567890,"method":"ping"})",
         R"({"id":123456789012345678901234567890,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"tools/list"})",
         R"({"id":18446744073709551615,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":"s","method":"tools/list"})", R"({"id":"s","jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":null,"method":"tools/list"})", invalid},
        {R"({"jsonrpc":"2.0","id":1.5,"method":"tools/list"})", invalid},
        {R"({"jsonrpc":"2.0","id":1e3,"method":"tools/list"})", invalid},
        {R"({"jsonrpc":"2.0","id":{"a":1},"method":"tools/list"})", invalid},
        {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", invalid},
        {"[]", notObject},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", notObject},
        {"null", notObject},
        {"42", notObject},
    };
    for (const Case& c : cases) {
        auto result = run(c.line + "\n");
        EXPECT_EQ(result.lines, std::vector<std::string>{c.reply}) << c.line;
    }
}

// A line longer than the application takes as a body is answered as the application would answer
// it, without the bridge holding it: the next line is served as ever.
TEST_F(MCPBridgeTest, ALineOverTheBodyLimitIsRefusedUnread) {
    // The filler alone is 10485760 bytes, exactly the limit, so the JSON around it pushes the line
    // over.
    auto result = run(R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":")" + std::string(10485760, 'x') +
                      "\"}}\n" R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n");
    // The id is null although the line began with id 1, since the line is not parsed. The ping
    // after it shows that reading resumes at the next line, not in the middle of the long one.
    EXPECT_EQ(result.lines, (std::vector<std::string>{
                                error("null", -32603, "the daemon answered HTTP 413: payload_too_large: body exceeds 10485760 bytes"),
                                R"({"id":2,"jsonrpc":"2.0","result":{}})"}));
}

// A line nested thousands of levels deep is a parse error, never a request whose id is copied back.
TEST_F(MCPBridgeTest, ALineNestedTooDeepIsAParseError) {
    // 2000 arrays inside one another, well-formed as JSON, so depth is the only reason to refuse
    // them. They are tried once as the id and once inside params; in the second line even the
    // plain id 1 is answered as null.
    const std::string deep = std::string(2000, '[') + std::string(2000, ']');
    auto result = run(R"({"jsonrpc":"2.0","id":)" + deep + R"(,"method":"ping"})" "\n" R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":)" +
                      deep + "}}\n");
    const std::string notObject = R"({"error":{"code":-32700,"message":"input line is not a JSON object"},"id":null,"jsonrpc":"2.0"})";
    EXPECT_EQ(result.lines, (std::vector<std::string>{notObject, notObject}));
}

TEST_F(MCPBridgeTest, InitializeEchoesTheRevisionAndFallsBackToThisBuildWhenNothingServes) {
    struct Case {
        std::string params;
        std::string revision;
        std::string warning;  // empty: none
    };
    // A string is echoed even when the revision is unknown, with a warning. A missing or
    // non-string one gives 2025-11-25, and the warning names what was sent: "(none)" or 7.
    const std::vector<Case> cases = {
        {R"({"protocolVersion":"2025-06-18"})", "2025-06-18", ""},
        {R"({"protocolVersion":"1999-01-01"})", "1999-01-01", "1999-01-01"},
        {R"({})", "2025-11-25", "(none)"},
        {R"({"protocolVersion":7})", "2025-11-25", "7"},
    };
    std::string input;
    // The ids are the row numbers, so reply i can be checked against row i below.
    for (size_t i = 0; i < cases.size(); ++i)
        input += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"initialize","params":)" +
                 cases[i].params + "}\n";
    auto result = run(input);

    ASSERT_EQ(result.lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        json reply = json::parse(result.lines[i]);
        EXPECT_EQ(reply["id"], i);
        EXPECT_EQ(reply["result"]["protocolVersion"], cases[i].revision) << cases[i].params;
        EXPECT_EQ(reply["result"]["serverInfo"], (json{{"name", "varnoli"}, {"version", "9.8.7"}}));
        EXPECT_EQ(reply["result"]["capabilities"], (json{{"tools", {{"listChanged", false}}}}));
        const std::string warning = "initialize asked for an unrecognised protocol revision " + cases[i].warning +
                                    "; answering with it anyway\n";
        // Only the first row expects silence, so its revision is written out here. The err text
        // covers all four requests and is searched for each row's own warning.
        if (cases[i].warning.empty()) EXPECT_THAT(result.err, Not(HasSubstr("revision 2025-06-18")));
        else EXPECT_THAT(result.err, HasSubstr(warning));
    }
    // The fallback is looked up once and kept; an initialize is no failed request.
    const std::string fallback = "could not read serverInfo from the daemon; reporting this build's own version";
    // First and last position are equal when the text occurs once, but also when it is absent, as
    // both are then npos. The next check rules that out.
    EXPECT_EQ(result.err.find(fallback), result.err.rfind(fallback));
    EXPECT_THAT(result.err, HasSubstr(fallback));
    EXPECT_EQ(result.status, 0);
}

TEST_F(MCPBridgeTest, ServerIdentityIsDiscoveredOnceFromTheApplication) {
    FakeDaemon daemon(socketPath, [](const std::string& request) {
        // The name and version are read from _meta inside the result. 3.1 differs from the build
        // version 9.8.7 that run() sets, so the reply shows which source was used.
        return resultFor(request, {{"_meta", {{"io.modelcontextprotocol/serverInfo", {{"name", "varnoli"}, {"version", "3.1"}}}}}});
    });
    auto result = run(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
                      "\n"
                      R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
                      "\n");
    ASSERT_EQ(result.lines.size(), 2u);
    for (const auto& line : result.lines)
        EXPECT_EQ(json::parse(line)["result"]["serverInfo"], (json{{"name", "varnoli"}, {"version", "3.1"}}));
    EXPECT_EQ(result.err, "");

    auto requests = daemon.requests();
    // Two initialize requests, one connection: the identity is kept after the first lookup.
    ASSERT_EQ(requests.size(), 1u);
    // The lookup uses the bridge's own revision, not the 2025-06-18 the client asked for.
    EXPECT_THAT(requests[0], HasSubstr("\r\nMCP-Protocol-Version: 2026-07-28\r\nMcp-Method: server/discover\r\n"));
    EXPECT_EQ(json::parse(bodyOf(requests[0])),
              json::parse(R"({"jsonrpc":"2.0","id":"varnoli-bridge-discover","method":"server/discover","params":{"_meta":{
                  "io.modelcontextprotocol/protocolVersion":"2026-07-28",
                  "io.modelcontextprotocol/clientCapabilities":{}}}})"));
}

TEST_F(MCPBridgeTest, ForwardedRequestsCarryTheCompletedMetaAndHeadersInByteOrder) {
    // The keys are deliberately not in sorted order: a reply parsed and written again by
    // nlohmann::json would come out different, so an equal line means the bytes were passed on.
    const std::string untouched = R"({"result":{"b":1,"a":"x/y"},"jsonrpc":"2.0","id":1})";
    FakeDaemon daemon(socketPath, [&](const std::string& request) {
        // Looks for the text of the id in the body, so it depends on the bridge writing it without
        // spaces.
        return bodyOf(request).find(R"("id":1)") != std::string::npos ? http(200, untouched) : resultFor(request, json::object());
    });
    auto result = run(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
                      "\n"
                      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"clipboard get","arguments":{"uid":"a/b"},)"
                      R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2025-06-18","io.modelcontextprotocol/clientCapabilities":5,"k":"v"}}})"
                      "\n"
                      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"clipboard_get"}})"
                      "\n");
    // Forwarded side by side: replies and requests are told apart by their ids.
    EXPECT_THAT(result.lines, UnorderedElementsAre(untouched, R"({"id":2,"jsonrpc":"2.0","result":{}})",
                                                   R"({"id":3,"jsonrpc":"2.0","result":{}})"));
    EXPECT_EQ(result.status, 0);

    // Keyed by id because the order in which parallel requests reach the daemon is not fixed.
    std::map<int, std::string> requests;
    for (const std::string& request : daemon.requests()) requests[json::parse(bodyOf(request))["id"].get<int>()] = request;
    ASSERT_EQ(requests.size(), 3u);
    std::string body = bodyOf(requests[1]);
    // Compared byte for byte, so header order counts too. There is no Mcp-Name here, as tools/list
    // names no tool.
    EXPECT_EQ(requests[1], "POST /mcp HTTP/1.1\r\n"
                           "Host: varnoli\r\n"
                           "Accept: application/json, text/event-stream\r\n"
                           "Content-Type: application/json\r\n"
                           "MCP-Protocol-Version: 2026-07-28\r\n"
                           "Mcp-Method: tools/list\r\n"
                           "Content-Length: " + std::to_string(body.size()) + "\r\n"
                           "Connection: close\r\n\r\n" + body);
    EXPECT_EQ(json::parse(body), json::parse(R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"_meta":{
                  "io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}}}})"));

    // The revision in the client's _meta goes into the header in place of the default. A tool name
    // with a space is sent in the base64 form; clipboard_get in request 3 goes as it is.
    EXPECT_THAT(requests[2], HasSubstr("\r\nMCP-Protocol-Version: 2025-06-18\r\nMcp-Method: tools/call\r\n"
                                       "Mcp-Name: =?base64?Y2xpcGJvYXJkIGdldA==?=\r\nContent-Length: "));
    // _meta is completed, not replaced: the given revision and the extra key k stay, while
    // clientCapabilities, sent as 5, becomes an empty object.
    EXPECT_EQ(json::parse(bodyOf(requests[2]))["params"],
              json::parse(R"({"name":"clipboard get","arguments":{"uid":"a/b"},"_meta":{
                  "io.modelcontextprotocol/protocolVersion":"2025-06-18","io.modelcontextprotocol/clientCapabilities":{},"k":"v"}})"));
    // Checked on the raw text, because the parsed comparison above would take an escaped slash for
    // the same string.
    EXPECT_THAT(bodyOf(requests[2]), HasSubstr(R"("uid":"a/b")"));  // slashes travel unescaped
    EXPECT_THAT(requests[3], HasSubstr("\r\nMcp-Method: tools/call\r\nMcp-Name: clipboard_get\r\n"));
}

TEST_F(MCPBridgeTest, AMethodThatWouldBreakTheRequestHeadIsRefused) {
    FakeDaemon daemon(socketPath, [](const std::string& request) { return resultFor(request, json::object()); });
    // The raw string holds backslash escapes, so this is one input line; the line break appears
    // once the JSON is parsed. Both values are copied into headers, where it would end one header
    // and start another.
    auto result = run(R"({"jsonrpc":"2.0","id":4,"method":"tools/list\r\nOrigin: x"})"
                      "\n"
                      R"({"jsonrpc":"2.0","id":5,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"a\nb"}}})"
                      "\n");
    EXPECT_THAT(result.lines, UnorderedElementsAre(
                                  error("4", -32600, "the method and the protocol revision must not hold control characters"),
                                  error("5", -32600, "the method and the protocol revision must not hold control characters")));
    // The daemon is listening, so an empty list means the bridge refused these itself.
    EXPECT_TRUE(daemon.requests().empty());
}

TEST_F(MCPBridgeTest, WithoutTheApplicationEveryRequestFailsAndTheBridgeExitsOne) {
    const std::string input = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
                              "\n"
                              R"({"jsonrpc":"2.0","id":"b","method":"tools/call","params":{"name":"clipboard_get"}})"
                              "\n";
    auto result = run(input);
    const std::string message = "no running varnoli daemon found (socket: " + socketPath + ")";
    // The two requests run side by side, so their replies may come in either order. The err text
    // below can be compared as a whole because both messages are the same.
    EXPECT_THAT(result.lines, UnorderedElementsAre(error("1", -32603, message), error("\"b\"", -32603, message)));
    EXPECT_EQ(result.err, "varnoli mcp: " + message + "\nvarnoli mcp: " + message + "\n");
    EXPECT_EQ(result.status, 1);

    // Once one request reached it, the application was running: the same failures then end in 0.
    // One request at a time, so that the first is the one the application answers before it quits.
    FakeDaemon daemon(socketPath, [](const std::string& request) { return resultFor(request, json::object()); }, 1);
    MCPBridge::Options oneAtATime;
    oneAtATime.concurrentRequests = 1;
    auto reachedFirst = run(input, oneAtATime);
    EXPECT_EQ(reachedFirst.lines, (std::vector<std::string>{R"({"id":1,"jsonrpc":"2.0","result":{}})",
                                                            error("\"b\"", -32603, message)}));
    EXPECT_EQ(reachedFirst.status, 0);
}

TEST_F(MCPBridgeTest, EveryAnswerOfTheApplicationBecomesOneReplyForTheRequestsID) {
    const std::string request = R"({"jsonrpc":"2.0","id":"r","method":"tools/list"})" "\n";
    struct Case {
        std::string name;
        std::string reply;  // raw bytes from the application
        std::string line;   // what the client gets
    };
    const std::string jsonrpc = R"({"error":{"code":-32601,"message":"unknown method: x"},"id":"r","jsonrpc":"2.0"})";
    // Three kinds of answer. A JSON-RPC body is passed on whatever the HTTP status, as with 404.
    // Any other error body gives the status, plus code and message if it has them. A reply that
    // cannot be read gives a fixed text. In each case the client gets one line under id "r".
    const std::vector<Case> cases = {
        {"JSON-RPC error passed on", http(404, jsonrpc), jsonrpc},
        {"reply over several lines made compact", http(200, "{\n  \"id\": \"r\",\n  \"jsonrpc\": \"2.0\",\n  \"result\": {\"a\": [1, 2]}\n}\n"),
         R"({"id":"r","jsonrpc":"2.0","result":{"a":[1,2]}})"},
        {"bytes beyond the length ignored", http(200, jsonrpc) + "trailing", jsonrpc},
        {"a later length replaces an earlier one",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: " + std::to_string(jsonrpc.size()) + "\r\n\r\n" + jsonrpc + "xyz",
         jsonrpc},
        {"length with a plus sign", "HTTP/1.1 200 OK\r\ncontent-length: +" + std::to_string(jsonrpc.size()) + "\r\n\r\n" + jsonrpc, jsonrpc},
        {"API switched off", http(403, R"({"error":{"code":"api_disabled","message":"the local API is switched off in Varnoli's settings"}})"),
         error("\"r\"", -32603, "the daemon answered HTTP 403: api_disabled: the local API is switched off in Varnoli's settings")},
        {"server busy", http(503, R"({"error":{"code":"app_busy","message":"busy"}})"),
         error("\"r\"", -32603, "the daemon answered HTTP 503: app_busy: busy")},
        {"not JSON at all", http(408, "timeout"), error("\"r\"", -32603, "the daemon answered HTTP 408")},
        {"non-UTF-8 body", http(200, "{\"id\":\"r\",\"result\":\"\xC3\x28\"}"),
         error("\"r\"", -32603, "the daemon returned a non-UTF-8 response")},
        {"no length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + jsonrpc,
         error("\"r\"", -32603, "the daemon's response carried no Content-Length")},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -2\r\n\r\n{}",
         error("\"r\"", -32603, "the daemon's response carried no Content-Length")},
        {"length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n{}",
         error("\"r\"", -32603, "the daemon's response carried no Content-Length")},
        {"truncated body", "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n" + jsonrpc,
         error("\"r\"", -32603, "the daemon's response body was truncated")},
        {"closed before answering", "", error("\"r\"", -32603, "the daemon closed the connection before sending a response")},
        {"head cut off", "HTTP/1.1 200 OK\r\nContent-Le", error("\"r\"", -32603, "the daemon closed the connection before sending a response")},
        {"head not UTF-8", "HTTP/1.1 200 OK\r\nX-\xFF: 1\r\nContent-Length: 2\r\n\r\n{}",
         error("\"r\"", -32603, "the daemon sent a malformed response header")},
        {"no status line", "Content-Length: 2\r\n\r\n{}", error("\"r\"", -32603, "the daemon sent a malformed response header")},
    };
    for (const auto& c : cases) {
        // A socket file left at this path would make the next bind() fail.
        std::filesystem::remove(socketPath);
        FakeDaemon daemon(socketPath, [&](const std::string&) { return c.reply; });
        auto result = run(request);
        EXPECT_EQ(result.lines, std::vector<std::string>{c.line}) << c.name;
        // Even a connection closed without a byte counts as having reached the application, so the
        // status stays 0.
        EXPECT_EQ(result.status, 0) << c.name;
    }
}

TEST_F(MCPBridgeTest, ASlowAnswerStillArrives) {
    FakeDaemon daemon(socketPath, [](const std::string& request) {
        // The sleep is on the daemon's thread. The bridge runs with its default receive timeout,
        // which has to be longer than these two seconds.
        std::this_thread::sleep_for(std::chrono::seconds(2));  // the application taking its time
        return resultFor(request, {{"late", true}});
    });
    auto result = run(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"clipboard_reveal"}})" "\n");
    EXPECT_EQ(result.lines, std::vector<std::string>{R"({"id":1,"jsonrpc":"2.0","result":{"late":true}})"});
}

TEST_F(MCPBridgeTest, NoAnswerWithinTheReceiveTimeOutFailsTheRequest) {
    // No value keeps the connection open and silent. When the bridge gives up and closes, the
    // daemon's read loop ends, and its destructor can join the thread.
    FakeDaemon daemon(socketPath, [](const std::string&) { return std::nullopt; });
    MCPBridge::Options options;
    options.receiveTimeout = std::chrono::milliseconds(200);
    auto result = run(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n", options);
    // A timeout is reported in the same words as a connection closed early, so the client cannot
    // tell the two apart.
    const std::string message = "the daemon closed the connection before sending a response";
    EXPECT_EQ(result.lines, std::vector<std::string>{error("1", -32603, message)});
    EXPECT_EQ(result.err, "varnoli mcp: " + message + "\n");
    EXPECT_EQ(result.status, 0);
}

// Output written by another thread, read while that thread goes on writing.
class SharedOutput final : public std::streambuf {
public:
    // Waits (bounded, so that a fault fails instead of hanging) until the text arrived.
    bool waitFor(const std::string& text) {
        std::unique_lock guard(lock_);
        // The condition is tested before the first wait, so text that came earlier counts. bytes_
        // is never cleared, so text that arrived in several writes is found as well.
        return arrived_.wait_for(guard, std::chrono::seconds(20), [&] { return bytes_.find(text) != std::string::npos; });
    }
    std::string bytes() {
        std::lock_guard guard(lock_);
        return bytes_;
    }

protected:
    // The stream has no buffer of its own, so single characters come here and blocks go to xsputn,
    // and nothing waits for a flush. This must not take lock_ itself: xsputn does, and a
    // std::mutex cannot be locked twice by one thread.
    int overflow(int c) override {
        if (c != traits_type::eof()) xsputn(reinterpret_cast<const char*>(&c), 1);
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        std::lock_guard guard(lock_);
        bytes_.append(text, size_t(count));
        arrived_.notify_all();
        return count;
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::string bytes_;
};

// The bridge in front of the real server, whose consent prompt waits until the test answers it.
class MCPBridgeWithServer : public test::MCPServerTest {
public:
    void SetUp() override {
        // Rows, pasteboard and prompt are in place before the server starts, so no request can
        // arrive without them. The t-key row is the one whose copy needs the user's consent; t-fox
        // can be searched without it.
        useRows({textRow("t-fox", "The quick brown fox", 1767225300),
                 textRow("t-key", "OPEGPE_KMB_BGN=hm-fljn-Ev4Vo8Td8Nq7Ja4Xg5Vd4Kc3Wg8Mz2Cr2Ee7Wv5Rw1Sm3Yh", 1767225100)});
        pasteboard = &board;
        revealPrompt = &prompt;
        startServer();
    }
};

TEST_F(MCPBridgeWithServer, ACopyWaitingForTheUserHoldsOnlyItsOwnCall) {
    // asked tells the test that the prompt is up; answered lets the prompt return. A promise takes
    // its value once, so the prompt may come up only once in this test.
    std::promise<void> asked, answered;
    std::shared_future<void> userAnswers = answered.get_future().share();
    prompt.whileAsked = [&] {
        asked.set_value();
        userAnswers.wait();  // the user takes their time
    };
    prompt.answers = {RevealPrompt::Answer::denied};
    auto call = [](int id, const std::string& tool, const json& arguments) {
        return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                    {"params", {{"name", tool}, {"arguments", arguments}}}}.dump() + "\n";
    };
    // The copy comes first: a bridge that handled one call at a time would reach the search only
    // after the user had answered.
    std::istringstream in(call(1, "clipboard_copy", {{"uid", "t-key"}}) + call(2, "clipboard_search", {{"query", "fox"}}));
    SharedOutput output;
    std::ostream out(&output);
    std::ostringstream err;
    MCPBridge::Options options;
    options.socketPath = socketPath();
    options.buildVersion = "9.8.7";
    // Written by the bridge thread and read only after the join, so it needs no lock.
    int status = -1;
    std::thread bridge([&] { status = MCPBridge(in, out, err, options).run(); });

    // Results are stored, not asserted, until the bridge has been joined. A failed ASSERT here
    // would leave the test with the thread still running, and destroying a joinable std::thread
    // ends the process.
    bool promptUp = asked.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    bool searchAnswered = output.waitFor(R"("id":2)");
    // Taken before the user's answer is released, so a reply to the copy found in it came too
    // early.
    std::string meanwhile = output.bytes();
    answered.set_value();
    bridge.join();

    ASSERT_TRUE(promptUp);
    EXPECT_TRUE(searchAnswered) << "the search waited behind the prompt";
    EXPECT_EQ(meanwhile.find(R"("id":1)"), std::string::npos) << "the copy answered before the user did";
    EXPECT_THAT(meanwhile, HasSubstr("The quick brown fox"));
    EXPECT_EQ(prompt.kinds, std::vector<RevealPrompt::Kind>{RevealPrompt::Kind::copy});

    // By id again, since the search overtakes the copy and the output is in order of completion.
    std::map<int, json> replies;
    std::istringstream lines(output.bytes());
    for (std::string line; std::getline(lines, line);) replies[json::parse(line)["id"].get<int>()] = json::parse(line);
    ASSERT_EQ(replies.size(), 2u);
    // A refusal by the user is a tool result marked isError, not a JSON-RPC error, so the reply
    // still has a result.
    EXPECT_EQ(replies[1]["result"]["isError"], true);
    EXPECT_EQ(replies[1]["result"]["content"][0]["text"],
              "the user declined to put redacted entry t-key on the clipboard. Nothing was changed.");
    EXPECT_EQ(board.changeCount(), 0);
    EXPECT_EQ(status, 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
