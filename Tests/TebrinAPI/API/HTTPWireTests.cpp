/*
 * Checks the text side of HTTP: finding the end of a request head, parsing it, decoding its path
 * and query, and writing response heads. Only strings go in and out, with no socket involved. The
 * tests follow a request's course, from the blank line through the parsed head to the questions
 * put to it, whether to keep the connection and whether to send 100 Continue, and end with the
 * response. parseHead gives no value for a malformed head, so tests that use its result at once
 * rely on input that parses.
 */
#include "TebrinAPI/API/HTTPWire.h"

#include <gtest/gtest.h>

#include <vector>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Headers = std::map<std::string, std::string>;

TEST(HTTPWire, FindsTheFirstBlankLine) {
    EXPECT_EQ(HTTPWire::findHeaderEnd("\r\n\r\nrest"), 0u);
    EXPECT_EQ(HTTPWire::findHeaderEnd("x\r\n\r\n"), 1u);
    // The result is the offset of the blank line's first CR: 14 bytes of request line, 2 of line
    // end and 4 of header make 20. The second blank line belongs to the body and must not be
    // found.
    EXPECT_EQ(HTTPWire::findHeaderEnd("GET / HTTP/1.1\r\nA: b\r\n\r\nbody\r\n\r\n"), 20u);
    // Three of the four bytes are not enough; the caller can tell an unfinished head from one that
    // ends at offset 0.
    EXPECT_EQ(HTTPWire::findHeaderEnd("\r\n\r"), std::nullopt);
    EXPECT_EQ(HTTPWire::findHeaderEnd("GET / HTTP/1.1\r\nA: b\r\n"), std::nullopt);
    EXPECT_EQ(HTTPWire::findHeaderEnd(""), std::nullopt);
}

TEST(HTTPWire, ParsesTheRequestLineLeniently) {
    // Runs of spaces count as one separator.
    auto head = HTTPWire::parseHead("get    /v1/history   HTTP/1.1");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->method, "get");  // as written: methods are case-sensitive
    EXPECT_EQ(head->path, "/v1/history");
    EXPECT_TRUE(head->query.empty());
    EXPECT_TRUE(head->headers.empty());
    EXPECT_EQ(head->version, "HTTP/1.1");

    // A request line without a version is accepted and leaves the version empty; such a request
    // keeps its connection, as the last case of the next test shows.
    auto noVersion = HTTPWire::parseHead("delete /x");
    ASSERT_TRUE(noVersion);
    EXPECT_EQ(noVersion->method, "delete");
    EXPECT_EQ(noVersion->path, "/x");
    EXPECT_EQ(noVersion->version, "");
}

TEST(HTTPWire, KeepsTheConnectionAsTheRequestAsks) {
    struct Case {
        std::string head;
        bool keepAlive;
    };
    // Connection is read as a comma-separated list with case ignored, and close wins when
    // keep-alive is there too.
    const std::vector<Case> cases = {
        {"GET / HTTP/1.1", true},
        {"GET / HTTP/1.1\r\nConnection: Close", false},
        {"GET / HTTP/1.1\r\nConnection: TE, close", false},
        {"GET / HTTP/1.0", false},  // HTTP/1.0 closes unless it asks otherwise
        {"GET / HTTP/1.0\r\nConnection: Keep-Alive", true},
        {"GET / HTTP/1.0\r\nConnection: keep-alive, close", false},
        {"GET /", true},
    };
    for (const Case& c : cases) EXPECT_EQ(HTTPWire::keepsAlive(*HTTPWire::parseHead(c.head)), c.keepAlive) << c.head;
}

TEST(HTTPWire, AnswersAnExpectedContinueOnlyToHTTP11) {
    // The expected value is compared without regard to case, but the version must be HTTP/1.1.
    EXPECT_TRUE(HTTPWire::expectsContinue(*HTTPWire::parseHead("POST / HTTP/1.1\r\nExpect: 100-Continue")));
    EXPECT_FALSE(HTTPWire::expectsContinue(*HTTPWire::parseHead("POST / HTTP/1.0\r\nExpect: 100-continue")));
    EXPECT_FALSE(HTTPWire::expectsContinue(*HTTPWire::parseHead("POST / HTTP/1.1\r\nExpect: something")));
    EXPECT_FALSE(HTTPWire::expectsContinue(*HTTPWire::parseHead("POST / HTTP/1.1")));
    EXPECT_EQ(HTTPWire::continueHead(), "HTTP/1.1 100 Continue\r\n\r\n");
}

TEST(HTTPWire, RejectsMalformedHeads) {
    // A tab does not separate method from path, and a name of blanks alone is as bad as none. The
    // head with the NUL byte needs its length of 24 spelled out: a view made from the bare literal
    // would end at the NUL and hold a valid head. Two Content-Length headers that differ are
    // refused because they leave the end of the body in doubt.
    for (std::string_view bad : {std::string_view("GET"), std::string_view("GET\t/x"),
                                 std::string_view("GET / HTTP/1.1\r\nNoColon"),
                                 std::string_view("GET / HTTP/1.1\r\n: value"),
                                 std::string_view("GET / HTTP/1.1\r\n \t : value"),
                                 std::string_view("GET /\xff HTTP/1.1"), std::string_view(""),
                                 std::string_view("GET / HTTP/1.1\r\nX-A: b\0c", 24),
                                 std::string_view("POST / HTTP/1.1\r\nContent-Length: 3\r\ncontent-length: 4")})
        EXPECT_EQ(HTTPWire::parseHead(bad), std::nullopt) << bad;
    EXPECT_TRUE(HTTPWire::parseHead("POST / HTTP/1.1\r\nContent-Length: 3\r\ncontent-length: 3"));  // the same twice
}

TEST(HTTPWire, TrimsHeaderNamesAndValuesAndKeepsTheLastOfAName) {
    // Names are lowercased, so ACCEPT replaces accept. Trimming covers Unicode blanks such as
    // U+3000 and U+00A0 too, and an empty line between headers is skipped.
    auto head = HTTPWire::parseHead(
        "POST /mcp HTTP/1.1\r\n Content-Length :\t 12 \t\r\nX-Empty:\r\nAccept: a\r\nACCEPT: b\r\n\r\nX: \u3000wide\u00A0");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->headers, (Headers{{"content-length", "12"}, {"x-empty", ""}, {"accept", "b"}, {"x", "wide"}}));
}

TEST(HTTPWire, DecodesThePathAsAWholeOrNotAtAll) {
    struct Case {
        std::string target, path;
    };
    // One bad escape, or bytes that are not UTF-8 once decoded, leaves the whole path as written:
    // in /bad%zz/%20 even the valid %20 stays. A plus is no space in a path. %2F becomes an
    // ordinary slash, which the decoded path no longer tells from a separator.
    for (const Case& c : std::vector<Case>{{"/a%20b", "/a b"},
                                           {"/a+b", "/a+b"},
                                           {"/bad%2", "/bad%2"},
                                           {"/bad%zz/%20", "/bad%zz/%20"},
                                           {"/not-utf8%ff", "/not-utf8%ff"},
                                           {"/%E6%97%A5", "/\u65E5"},
                                           {"/v1/history/a%2Fb", "/v1/history/a/b"},
                                           {"/what%3Fq=1?q=2", "/what?q=1"}}) {
        auto head = HTTPWire::parseHead("GET " + c.target + " HTTP/1.1");
        ASSERT_TRUE(head) << c.target;
        EXPECT_EQ(head->path, c.path) << c.target;
    }
    // The target is split at the first literal question mark before anything is decoded, so the
    // one written as %3F stays in the path and only q=2 is the query.
    EXPECT_EQ(HTTPWire::parseHead("GET /what%3Fq=1?q=2 HTTP/1.1")->query, (Headers{{"q", "2"}}));
}

TEST(HTTPWire, SplitsQueryStrings) {
    // Here the first of a repeated name wins, whereas headers keep the last. A plus becomes a
    // space, %2B a plus, and a bad escape stays while the rest of its value is still decoded:
    // %zz+y gives "%zz y". A name without = has an empty value; a pair without a name is dropped.
    EXPECT_EQ(HTTPWire::parseQuery("q=a+b&plus=%2B&q=second&flag&=skipped&&x=%zz+y&%E6%97%A5=%E6%9C%AC"),
              (Headers{{"q", "a b"}, {"plus", "+"}, {"flag", ""}, {"x", "%zz y"}, {"\u65E5", "\u672C"}}));
    // Only the first = separates name from value.
    EXPECT_EQ(HTTPWire::parseQuery("a=1=2"), (Headers{{"a", "1=2"}}));
    EXPECT_TRUE(HTTPWire::parseQuery("").empty());
    EXPECT_TRUE(HTTPWire::parseQuery("&&").empty());
}

TEST(HTTPWire, WritesTheResponseHeadExactly) {
    EXPECT_EQ(HTTPWire::responseHead(200, "application/json; charset=utf-8", 17, true),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 17\r\n"
              "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: keep-alive\r\n\r\n");
    // A status without a phrase of its own gets the word Status, so the status line still has
    // three parts.
    EXPECT_EQ(HTTPWire::responseHead(418, "image/png", 0, false),
              "HTTP/1.1 418 Status\r\nContent-Type: image/png\r\nContent-Length: 0\r\n"
              "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n");
    // The Allow header appears only when methods are passed, and stands before Connection.
    EXPECT_EQ(HTTPWire::responseHead(405, "application/json; charset=utf-8", 2, true, "PUT, DELETE"),
              "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 2\r\n"
              "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nAllow: PUT, DELETE\r\n"
              "Connection: keep-alive\r\n\r\n");
}

TEST(HTTPWire, NamesEveryStatusTheServerSends) {
    // 201 is in the table for the opposite case: a code without its own phrase, which falls back
    // to Status.
    const std::map<int, std::string_view> reasons = {
        {100, "Continue"},    {200, "OK"},          {400, "Bad Request"},       {403, "Forbidden"},
        {404, "Not Found"},   {405, "Method Not Allowed"}, {408, "Request Timeout"},
        {409, "Conflict"},    {411, "Length Required"},   {413, "Payload Too Large"},
        {431, "Request Header Fields Too Large"},         {500, "Internal Server Error"},
        {503, "Service Unavailable"}, {507, "Insufficient Storage"}, {201, "Status"}};
    for (const auto& [status, phrase] : reasons) EXPECT_EQ(HTTPWire::reason(status), phrase) << status;
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
