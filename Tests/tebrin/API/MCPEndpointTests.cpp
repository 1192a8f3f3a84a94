/*
 * Checks the MCP route of the API server from the outside: what it refuses, in which order, and
 * what its answers look like. Most tests take the well-formed request that the base fixture
 * builds, damage one part of it and pass it to the server's route directly, then compare HTTP
 * status, JSON-RPC envelope and audit fields. The nesting test goes through a real socket instead,
 * so it has to start the server first. The last test needs no server and looks only at the result
 * objects that MCPAdapter builds.
 */
#include "MCPTestServer.h"

#include "tebrin/API/MCPAdapter.h"

#include <algorithm>
#include <functional>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using nlohmann::json;
using Request = APIServer::Request;

// Gives the endpoint tests a history with a single text row. Its uid and text are what the
// name-header test reads back to prove that a call really reached the tool, so changing either
// means changing that test too.
class MCPEndpoint : public test::MCPServerTest {
public:
    void SetUp() override {
        useRows({textRow("t-fox", "The quick brown fox")});
        makeServer();
    }
};

// Each case starts from a valid tools/list request, so the change it makes is what gets it
// refused. The id tells how far the server got: it is null when the refusal comes before a usable
// id was read, and 1, the default of request(), afterwards.
TEST_F(MCPEndpoint, RefusalsAnswerInCheckOrderWithTheirStatusCodeAndID) {
    const std::string notifications = "this server accepts JSON-RPC requests only; notifications are not supported";
    const std::string notObject = "request body is not a JSON object";
    struct Case {
        std::string name;
        std::function<void(Request&)> change;
        int status;
        int code;
        std::string message;
        json id;  // the id the envelope carries
    };
    // Turns an edit of the parsed body into a change of the whole request, leaving the headers as
    // they were; that is how a case makes header and body disagree. The edit is captured by copy
    // because the returned closure outlives this call's parameter.
    auto body = [](std::function<void(json&)> edit) {
        return [edit](Request& request) {
            json parsed = json::parse(request.body);
            edit(parsed);
            request.body = parsed.dump();
        };
    };
    // The origin case breaks two things at once: its body "x" would be a -32700 parse error, but
    // the 403 for the origin comes first. A GET is refused with a null id although its body still
    // carries id 1. An empty batch "[]" is valid JSON yet gets the same -32700 as an empty body,
    // since only an object is accepted. Header trouble answers -32020, bad params answer -32602.
    const std::vector<Case> cases{
        {"GET", [](Request& r) { r.method = "GET"; }, 405, -32600, "the MCP endpoint accepts POST only", nullptr},
        {"DELETE", [](Request& r) { r.method = "DELETE"; }, 405, -32600, "the MCP endpoint accepts POST only", nullptr},
        {"origin before the body", [](Request& r) { r.headers["origin"] = "http://evil.test"; r.body = "x"; }, 403,
         -32600, "Origin http://evil.test is not allowed on this endpoint", nullptr},
        {"batch", [](Request& r) { r.body = "[]"; }, 400, -32700, notObject, nullptr},
        {"empty body", [](Request& r) { r.body = ""; }, 400, -32700, notObject, nullptr},
        {"bare string", [](Request& r) { r.body = "\"tools/list\""; }, 400, -32700, notObject, nullptr},
        {"no id", body([](json& b) { b.erase("id"); }), 400, -32600, notifications, nullptr},
        {"null id", body([](json& b) { b["id"] = nullptr; }), 400, -32600, notifications, nullptr},
        {"no method", body([](json& b) { b.erase("method"); }), 400, -32600, "missing or non-string \"method\"", 1},
        {"number method", body([](json& b) { b["method"] = 5; }), 400, -32600, "missing or non-string \"method\"", 1},
        {"no Mcp-Method", [](Request& r) { r.headers.erase("mcp-method"); }, 400, -32020,
         "the Mcp-Method header is required", 1},
        {"Mcp-Method mismatch", [](Request& r) { r.headers["mcp-method"] = "tools/call"; }, 400, -32020,
         "Mcp-Method header \"tools/call\" does not match body method \"tools/list\"", 1},
        {"no MCP-Protocol-Version", [](Request& r) { r.headers.erase("mcp-protocol-version"); }, 400, -32020,
         "the MCP-Protocol-Version header is required", 1},
        {"params not an object", body([](json& b) { b["params"] = 5; }), 400, -32602,
         "params._meta[\"io.modelcontextprotocol/protocolVersion\"] is required", 1},
        {"protocol version not a string",
         body([](json& b) { b["params"]["_meta"]["io.modelcontextprotocol/protocolVersion"] = 20260728; }), 400,
         -32602, "params._meta[\"io.modelcontextprotocol/protocolVersion\"] is required", 1},
        {"capabilities not an object",
         body([](json& b) { b["params"]["_meta"]["io.modelcontextprotocol/clientCapabilities"] = json::array(); }),
         400, -32602,
         "params._meta[\"io.modelcontextprotocol/clientCapabilities\"] is required and must be an object", 1},
        {"header and _meta disagree",
         body([](json& b) { b["params"]["_meta"]["io.modelcontextprotocol/protocolVersion"] = "2025-06-18"; }), 400,
         -32020,
         "MCP-Protocol-Version header \"2026-07-28\" does not match params._meta protocol version \"2025-06-18\"", 1},
        {"cursor null", body([](json& b) { b["params"]["cursor"] = nullptr; }), 400, -32602,
         "invalid cursor: this server returns the tool list unpaginated", 1},
    };
    for (const Case& c : cases) {
        // The qualified name is needed: the new variable is already in scope in its own
        // initializer, so a plain request(...) would mean the variable and not the fixture's
        // function.
        Request request = MCPServerTest::request("tools/list");
        c.change(request);
        Answer answer = send(request);
        EXPECT_EQ(answer.status, c.status) << c.name;
        // The whole envelope is compared, so an additional member would fail as well as a wrong
        // one. The extra parentheses keep the commas inside the braces from being read as
        // separators of macro arguments.
        EXPECT_EQ(answer.envelope, (json{{"jsonrpc", "2.0"}, {"id", c.id}, {"error", {{"code", c.code}, {"message", c.message}}}}))
            << c.name;
        EXPECT_EQ(answer.response.contentType, "application/json; charset=utf-8") << c.name;
    }
}

TEST_F(MCPEndpoint, AnUnsupportedRevisionNamesWhatIsServed) {
    Request request = MCPServerTest::request("tools/list");
    json body = json::parse(request.body);
    body["params"]["_meta"]["io.modelcontextprotocol/protocolVersion"] = "2025-06-18";
    request.body = body.dump();
    // The header has to change together with _meta. With _meta alone at 2025-06-18 the two would
    // differ and the answer would be the -32020 mismatch from the refusal table, not the -32022
    // expected here.
    request.headers["mcp-protocol-version"] = "2025-06-18";
    Answer answer = send(request);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.error(), (json{{"code", -32022},
                                    {"message", "unsupported protocol version"},
                                    {"data", {{"requested", "2025-06-18"}, {"supported", {"2026-07-28"}}}}}));
}

// The header may hold the tool name as it is or inside the =?base64?...?= wrapper. A wrapped name
// is unwrapped before it is compared, which shows in the last case: its message quotes the plain
// clipboard_copy. A character outside the base64 alphabet, the * in the fourth case, is refused as
// a bad encoding and not as a mismatch.
TEST_F(MCPEndpoint, TheMcpNameHeaderMirrorsTheToolPlainOrWrapped) {
    struct Case {
        std::optional<std::string> header;
        std::optional<std::string> failure;  // none: the call reaches the tool
    };
    const std::vector<Case> cases{
        {"clipboard_get", std::nullopt},
        {"=?base64?Y2xpcGJvYXJkX2dldA==?=", std::nullopt},
        {std::nullopt, "the Mcp-Name header is required on tools/call"},
        {"=?base64?Y2xp*GJvYXJkX2dldA==?=", "the Mcp-Name header is not valid base64-sentinel encoded"},
        {"clipboard_copy", "Mcp-Name header \"clipboard_copy\" does not match body value \"clipboard_get\""},
        {"=?base64?Y2xpcGJvYXJkX2NvcHk=?=",
         "Mcp-Name header \"clipboard_copy\" does not match body value \"clipboard_get\""},
    };
    for (const Case& c : cases) {
        Request request = MCPServerTest::request("tools/call", {{"name", "clipboard_get"}, {"arguments", {{"uid", "t-fox"}}}});
        // request() has already copied the name from the params into this header, so a case
        // without a header must erase it; leaving it alone would send a matching one.
        if (c.header) request.headers["mcp-name"] = *c.header;
        else request.headers.erase("mcp-name");
        Answer answer = send(request);
        if (!c.failure) {
            // The header can be dereferenced here because both cases without a failure carry one.
            // The other branch includes the case with no header, hence its value_or.
            EXPECT_EQ(answer.status, 200) << *c.header;
            EXPECT_EQ(answer.result()["structuredContent"]["text"], "The quick brown fox");
        } else {
            EXPECT_EQ(answer.status, 400) << c.header.value_or("(none)");
            EXPECT_EQ(answer.error(), (json{{"code", -32020}, {"message", *c.failure}}));
        }
    }

    // A tool call without a name has nothing for the header to mirror.
    Request nameless = MCPServerTest::request("tools/call", {{"arguments", json::object()}});
    // request() sets this header only when the params hold a string name, so it is added by hand.
    // That leaves the body as the only place where the name is absent.
    nameless.headers["mcp-name"] = "clipboard_get";
    EXPECT_EQ(send(nameless).error()["message"],
              "tools/call requires the name its Mcp-Name header mirrors to be present in the body");
}

TEST_F(MCPEndpoint, IDsOfEveryTypeComeBackUnchanged) {
    // Any id that is present and not null is echoed with its JSON type kept, even an object, an
    // array or false. A check for a "truthy" id would wrongly turn away the last one.
    for (const json& id : {json("abc"), json(7), json(-2.5), json{{"k", {1, 2}}}, json::array({1}), json(false)}) {
        Answer answer = send(MCPServerTest::request("server/discover", json::object(), id));
        EXPECT_EQ(answer.status, 200) << id;
        EXPECT_EQ(answer.envelope["id"], id);
        EXPECT_EQ(answer.envelope["jsonrpc"], "2.0");
    }
}

// A body nested thousands of levels deep (a few kilobytes) is a parse error, answered on the
// connection's own small stack without copying or printing the value; the instance lives on.
TEST_F(MCPEndpoint, JSONNestedTooDeepIsAParseErrorOverTheSocket) {
    // The listener must run for this test, because the depth limit has to hold on the stack of a
    // connection and a direct route() call would use the test's own.
    server->start();
    // Brackets and braces are balanced, so both texts are valid JSON and nothing but their depth
    // can be objected to. The array takes 4,000 bytes; the object takes 2000 * 5 + 1 + 2000 =
    // 12,001.
    const std::string deepArray = std::string(2000, '[') + std::string(2000, ']');
    std::string deepObject;
    for (int i = 0; i < 2000; ++i) deepObject += "{\"a\":";
    deepObject += "1" + std::string(2000, '}');
    const std::string meta = withMeta(json::object()).dump();
    struct Case {
        std::string target, body;
        int code;  // the JSON-RPC error code; 0 for a plain HTTP refusal
    };
    // Otherwise well-formed requests, so that nothing but the depth stops them.
    for (const Case& c : {
             // The bodies are put together as text, so the test never holds such a deep value
             // itself. The first puts the array in the id. The second cuts the closing brace off
             // the dumped params, adds a member "x" and closes both params and request with "}}".
             // The third sends the array in an extra member to a route that is not MCP.
             Case{"/mcp", R"({"jsonrpc":"2.0","id":)" + deepArray + R"(,"method":"server/discover","params":)" + meta + "}",
                  -32700},
             Case{"/mcp", R"({"jsonrpc":"2.0","id":1,"method":"server/discover","params":)" + meta.substr(0, meta.size() - 1) +
                              R"(,"x":)" + deepObject + "}}",
                  -32700},
             Case{"/v1/clipboard", R"({"text":"x","extra":)" + deepArray + "}", 0},
         }) {
        // The trace is cut to 60 characters, or a failure would print thousands of brackets.
        SCOPED_TRACE(c.target + " " + c.body.substr(0, 60));
        test::Client client(socketPath());
        client.send("POST " + c.target + " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                    "Accept: application/json, text/event-stream\r\nMcp-Method: server/discover\r\n"
                    "MCP-Protocol-Version: " + std::string(revision) + "\r\nContent-Length: " +
                    std::to_string(c.body.size()) + "\r\n\r\n" + c.body);
        test::Reply reply = client.readReply();
        ASSERT_EQ(reply.status, 400) << reply.body;
        // Code 0 marks the plain HTTP route, whose error code is a string where JSON-RPC has a
        // number.
        if (c.code != 0) EXPECT_EQ(reply.json()["error"]["code"], c.code);
        else EXPECT_EQ(reply.json()["error"]["code"], "bad_request");
    }
    // A fresh connection shows that the server still accepts and answers after all three bodies.
    test::Client after(socketPath());
    after.send("GET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(after.readReply().status, 200);
}

// Two leniencies share one request, and the 200 needs both: a body without the jsonrpc member is
// still served, and an empty Origin header is not treated as a foreign origin.
TEST_F(MCPEndpoint, ServedWithoutJsonrpcMemberOrWithAnEmptyOrigin) {
    Request request = MCPServerTest::request("server/discover");
    json body = json::parse(request.body);
    body.erase("jsonrpc");
    request.body = body.dump();
    request.headers["origin"] = "";
    EXPECT_EQ(send(request).status, 200);
}

TEST_F(MCPEndpoint, UnknownMethodsAre404) {
    for (std::string method : {"initialize", "ping", "prompts/get", "resources/list"}) {
        Request request = MCPServerTest::request(method, {{"name", "x"}, {"uri", "x"}});
        // Name, uri and header all say "x", so nothing about them disagrees and the method alone
        // is left to cause the refusal.
        request.headers["mcp-name"] = "x";
        Answer answer = send(request);
        EXPECT_EQ(answer.status, 404) << method;
        EXPECT_EQ(answer.error(), (json{{"code", -32601}, {"message", "unknown method: " + method}}));
    }
}

TEST_F(MCPEndpoint, DiscoverAndToolListAreCacheableAndCarryTheServer) {
    Answer discover = send(MCPServerTest::request("server/discover"));
    EXPECT_EQ(discover.status, 200);
    // This is a reference into the envelope held by discover, so discover has to stay alive for as
    // long as result is used.
    const json& result = discover.result();
    EXPECT_EQ(result["supportedVersions"], json({"2026-07-28"}));
    EXPECT_EQ(result["capabilities"], (json{{"tools", json::object()}}));
    const std::string instructions = result["instructions"];
    EXPECT_TRUE(instructions.starts_with("Varnoli is a Linux clipboard-history app. These tools"));
    EXPECT_NE(instructions.find("themselves \u2014 it never pastes."), std::string::npos);
    // Counts characters, not bytes, by skipping UTF-8 continuation bytes, whose top two bits are
    // 10. The dash checked above is E2 80 94: only E2 passes the test, so its three bytes count
    // once. An edit of the instructions that changes their length has to change 882 too.
    EXPECT_EQ(std::count_if(instructions.begin(), instructions.end(), [](char c) { return (c & 0xC0) != 0x80; }), 882);

    const json server{{"io.modelcontextprotocol/serverInfo", {{"name", "varnoli"}, {"version", MCPAdapter::appVersion()}}}};
    Answer list = send(MCPServerTest::request("tools/list"));
    EXPECT_EQ(list.status, 200);
    // Both answers must carry the same caching members: a client may keep them for 300000 ms,
    // which is five minutes. Tool results have no such lifetime, as the shape test below checks.
    for (const json& cacheable : {result, list.result()}) {
        EXPECT_EQ(cacheable["resultType"], "complete");
        EXPECT_EQ(cacheable["ttlMs"], 300000);
        EXPECT_EQ(cacheable["cacheScope"], "public");
        EXPECT_EQ(cacheable["_meta"], server);
    }
    const json& tools = list.result()["tools"];
    // This must be an ASSERT: with fewer than twelve tools, the index 11 below would read past the
    // end of the array.
    ASSERT_EQ(tools.size(), 12u);
    EXPECT_EQ(tools[0]["name"], "clipboard_copy");
    EXPECT_EQ(tools[11]["name"], "clipboard_unpin");
    EXPECT_FALSE(list.result().contains("nextCursor"));
    EXPECT_FALSE(MCPAdapter::appVersion().empty());
    EXPECT_EQ(MCPAdapter::appVersion().find(' '), std::string::npos);
}

TEST_F(MCPEndpoint, TheAuditNoteRecordsTheMethodOnceReadAndTheTool) {
    Request early = MCPServerTest::request("tools/call", {{"name", "clipboard_get"}});
    // Only the body is replaced; the headers still say tools/call and clipboard_get. That the
    // audit fields stay empty proves they are filled from the body and not from the headers.
    early.body = "{}";
    APIServer::Response refused = server->route(early);
    EXPECT_FALSE(refused.auditMCPMethod);
    EXPECT_FALSE(refused.auditTool);

    // Refused at the header check, but after the method was read.
    Request mismatched = MCPServerTest::request("tools/call", {{"name", "clipboard_get"}});
    mismatched.headers["mcp-name"] = "clipboard_search";
    APIServer::Response late = server->route(mismatched);
    EXPECT_EQ(late.status, 400);
    EXPECT_EQ(late.auditMCPMethod, "tools/call");
    // The name recorded is the one in the body, not the clipboard_search that the header claimed.
    EXPECT_EQ(late.auditTool, "clipboard_get");

    // A name among the params of tools/list does not count as a tool, so the method is recorded
    // without one.
    APIServer::Response listed = server->route(MCPServerTest::request("tools/list", {{"name", "ignored"}}));
    EXPECT_EQ(listed.auditMCPMethod, "tools/list");
    EXPECT_FALSE(listed.auditTool);
    EXPECT_FALSE(listed.auditDisclosed);
}

TEST_F(MCPEndpoint, SwitchedOffTheRouteAnswersThePlainRefusal) {
    // The first value switches the whole API off. The refusal then comes before any MCP handling:
    // its code is a string instead of a JSON-RPC number, and no method reaches the audit fields.
    setSettings({false, true, false, true});
    Answer answer = send(MCPServerTest::request("tools/list"));
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.envelope["error"]["code"], "api_disabled");
    EXPECT_FALSE(answer.response.auditMCPMethod);
}

TEST(MCPAdapterShapes, ToolResultsCarryTheirObjectAsCompactTextAndErrorsOnlyText) {
    const json object{{"path", "/tmp/a b"}, {"b", 1}, {"a", "é"}};
    const json result = MCPAdapter::toolResult(object);
    // The object is built in the order path, b, a but its text lists a, b, path, because
    // nlohmann::json keeps object keys sorted. The é stays as UTF-8 and is not escaped.
    EXPECT_EQ(result["content"], json::array({{{"type", "text"}, {"text", R"({"a":"é","b":1,"path":"/tmp/a b"})"}}}));
    EXPECT_EQ(result["structuredContent"], object);
    EXPECT_EQ(result["isError"], false);
    EXPECT_EQ(result["resultType"], "complete");
    EXPECT_FALSE(result.contains("ttlMs"));

    // Text that is not UTF-8 cannot be serialised: the text form falls back to an empty object.
    EXPECT_EQ(MCPAdapter::toolResult({{"text", "\xff"}})["content"][0]["text"], "{}");

    // An error has the same content shape as a result, with the plain message as its text. It
    // leaves structuredContent out entirely but still names the server in _meta.
    const json error = MCPAdapter::toolError("no");
    EXPECT_EQ(error["content"], json::array({{{"type", "text"}, {"text", "no"}}}));
    EXPECT_EQ(error["isError"], true);
    EXPECT_FALSE(error.contains("structuredContent"));
    EXPECT_EQ(error["_meta"]["io.modelcontextprotocol/serverInfo"]["name"], "varnoli");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
