/*
 * Checks the text of an audit log line and the helpers that feed it: name and path sanitising,
 * JSON escaping, the facts taken from a response body, and the size at which the log rotates. The
 * tests build an Event by hand and compare the line either as a whole string, where key order
 * matters, or parsed back as JSON, where only the content does. They share no state and touch no
 * file, so they run in any order.
 */
#include "TebrinAPI/API/AuditLog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using nlohmann::json;
using AuditLog::Event;
using AuditLog::Facts;

// The timestamp is fixed so that whole lines can be compared as strings. Fields not set here keep
// their defaults, and those must add no key to the line, as the 404 case below expects.
Event event(std::string method, std::string path, int status) {
    Event e;
    e.ts = 1765512000;
    e.method = std::move(method);
    e.path = std::move(path);
    e.status = status;
    return e;
}

TEST(AuditLog, WritesTheKeysInTheirFixedOrder) {
    Event e = event("GET", "/v1/history", 200);
    e.queryLength = 4;
    e.count = 2;
    e.redacted = 1;
    e.uids = {"3f2a7c1e-5b6d-4e8f-9a0b-1c2d3e4f5a6b", "9e8d7c6b-5a4f-4e3d-8c2b-1a0f9e8d7c6b"};
    EXPECT_EQ(AuditLog::line(e),
              "{\"ts\":1765512000,\"method\":\"GET\",\"path\":\"/v1/history\",\"status\":200,\"q_len\":4,\"count\":2,"
              "\"redacted\":1,\"uids\":[\"3f2a7c1e-5b6d-4e8f-9a0b-1c2d3e4f5a6b\","
              "\"9e8d7c6b-5a4f-4e3d-8c2b-1a0f9e8d7c6b\"]}\n");

    Event mcp = event("POST", "/mcp", 200);
    mcp.mcpMethod = "tools/call";
    mcp.tool = "clipboard_get";
    // A negative length is written as 0, while a length never set leaves q_len out.
    mcp.queryLength = -3;
    mcp.disclosed = true;
    EXPECT_EQ(AuditLog::line(mcp), "{\"ts\":1765512000,\"method\":\"POST\",\"path\":\"/mcp\",\"status\":200,"
                                   "\"mcp_method\":\"tools/call\",\"tool\":\"clipboard_get\",\"q_len\":0,"
                                   "\"disclosed\":true}\n");
    EXPECT_EQ(AuditLog::line(event("GET", "/nowhere", 404)),
              "{\"ts\":1765512000,\"method\":\"GET\",\"path\":\"/nowhere\",\"status\":404}\n");
}

TEST(AuditLog, KeepsAtMostTwentyUIDs) {
    Event e = event("GET", "/v1/history", 200);
    for (int i = 0; i < 25; ++i) e.uids.push_back("u" + std::to_string(i));
    // The count tells how many rows there were, so it stays 25 though the list is cut to u0
    // through u19.
    e.count = 25;
    json parsed = json::parse(AuditLog::line(e));
    EXPECT_EQ(parsed["uids"].size(), 20u);
    EXPECT_EQ(parsed["uids"][19], "u19");
    EXPECT_EQ(parsed["uids_truncated"], true);
    EXPECT_EQ(parsed["count"], 25);
}

TEST(AuditLog, DropsTheUIDsOfALineThatWouldBeTooLong) {
    Event e = event("GET", "/v1/history", 200);
    std::string wide;
    for (int i = 0; i < 64; ++i) wide += "語";  // 192 bytes once sanitised
    // Twenty is within the limit on the number of uids, so only the length can drop them: 20 x 192
    // is 3840 bytes before quotes and commas.
    for (int i = 0; i < 20; ++i) e.uids.push_back(wide);
    std::string line = AuditLog::line(e);
    EXPECT_LE(line.size(), AuditLog::maxLineBytes);
    json parsed = json::parse(line);
    EXPECT_FALSE(parsed.contains("uids"));
    EXPECT_EQ(parsed["uids_truncated"], true);

    // Two of the same wide uids, 384 bytes, fit again: it is the length of the whole line that
    // counts, not that of one uid.
    e.uids.resize(2);
    EXPECT_TRUE(json::parse(AuditLog::line(e)).contains("uids"));
}

TEST(AuditLog, SanitisesNames) {
    EXPECT_EQ(AuditLog::sanitizedName("GET"), "GET");
    EXPECT_EQ(AuditLog::sanitizedName("tools/call"), "tools/call");
    // The quote, the space and the tab each become one question mark, so the length in characters
    // is kept.
    EXPECT_EQ(AuditLog::sanitizedName("a\"b c\td"), "a?b?c?d");
    EXPECT_EQ(AuditLog::sanitizedName("日本語_ツール-1.2"), "日本語_ツール-1.2");
    EXPECT_EQ(AuditLog::sanitizedName(""), "?");
    EXPECT_EQ(AuditLog::sanitizedName(std::string(100, 'x')), std::string(64, 'x'));
    EXPECT_EQ(AuditLog::sanitizedName("e\u0301!"), "e\u0301?");  // one character, a letter
}

TEST(AuditLog, SanitisesAndEscapesPaths) {
    // Unlike in names, line breaks and the zero-width space are removed from a path without a mark
    // in their place.
    EXPECT_EQ(AuditLog::sanitizedPath("/a\nb\r\nc\u200Bd"), "/abcd");
    EXPECT_EQ(AuditLog::sanitizedPath(std::string(300, 'p')), std::string(128, 'p'));
    EXPECT_EQ(AuditLog::sanitizedPath(std::string(100, 'p') + std::string(30, '\x01')), std::string(100, 'p'));
    // 90 characters of three bytes each: 85 fit into 256 bytes.
    std::string wide;
    // 90 characters are below the limit of 128, so the byte limit decides; an 86th would make 258
    // bytes, and no character is cut in half.
    for (int i = 0; i < 90; ++i) wide += "語";
    EXPECT_EQ(AuditLog::sanitizedPath(wide).size(), 255u);
    EXPECT_EQ(AuditLog::sanitizedPath("\n\t"), "?");

    EXPECT_EQ(AuditLog::escaped("q\"b\\s\tn\nr\r\x01é"), "q\\\"b\\\\s\\tn\\nr\\r\\u0001é");
    // Sanitising keeps the quote and the backslash of a path; escaping alone makes them fit for
    // JSON, and parsing gives them back unchanged.
    std::string line = AuditLog::line(event("GET", "/v1/history/a\"b\\c", 404));
    EXPECT_EQ(json::parse(line)["path"], "/v1/history/a\"b\\c");
    EXPECT_NE(line.find("\"path\":\"/v1/history/a\\\"b\\\\c\""), std::string::npos);
}

TEST(AuditLog, FindsTheRowsAResponseNames) {
    // All four items count, but only string uids are listed, and the item without a uid still
    // counts as redacted: 4 items, 2 redacted. The total of 9 plays no part.
    EXPECT_EQ(AuditLog::facts(json::parse(R"({"items":[{"uid":"a","redacted":true},{"uid":"b","redacted":false},
                                              {"redacted":true},{"uid":7}],"total":9})")),
              (Facts{{"a", "b"}, 4, 2}));
    // For a single row, redacted false gives 0 and a missing key gives no value, so the two remain
    // distinct.
    EXPECT_EQ(AuditLog::facts(json::parse(R"({"uid":"x","redacted":false})")), (Facts{{"x"}, std::nullopt, 0}));
    EXPECT_EQ(AuditLog::facts(json::parse(R"({"uid":"x","redacted":true})")), (Facts{{"x"}, std::nullopt, 1}));
    EXPECT_EQ(AuditLog::facts(json::parse(R"({"uid":"x"})")), (Facts{{"x"}, std::nullopt, std::nullopt}));
    EXPECT_EQ(AuditLog::facts(json::parse(R"({"result":{"structuredContent":{"uid":"m","redacted":true}}})")),
              (Facts{{"m"}, std::nullopt, 1}));
    // Once there is a result, the uid beside it is not looked at.
    EXPECT_EQ(AuditLog::facts(json::parse(R"({"result":{"content":[]},"uid":"ignored"})")), Facts{});
    // Items that are not objects do not make a list of rows: the uid beside them is taken, without
    // a count.
    EXPECT_EQ(AuditLog::facts(json::parse(R"({"items":[1,2],"uid":"one"})")), (Facts{{"one"}, std::nullopt, std::nullopt}));
    EXPECT_EQ(AuditLog::facts(json::parse(R"({"error":{"code":"not_found","message":"m"}})")), Facts{});
}

TEST(AuditLog, RotatesOnlyAboveTenMebibytes) {
    // 10 x 1024 x 1024 is 10485760, and that size itself does not rotate yet.
    EXPECT_FALSE(AuditLog::shouldRotate(10485760));
    EXPECT_TRUE(AuditLog::shouldRotate(10485761));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
