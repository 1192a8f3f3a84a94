// The relay records and the remote paste exchange, as tables of good and broken forms; what this
// side writes is read back by Python's json.
#include "Support/TestSupport.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/Remote/RelayLineReader.h"
#include "tebrin/Remote/RelayWire.h"
#include "tebrin/Remote/RemotePasteWire.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using nlohmann::json;
using test::runProgram;

// Python's reading of a JSON text, written back in its canonical form (sorted keys, no spaces).
std::string pythonReads(const std::string& text) {
    auto result = runProgram({"/usr/bin/python3", "-c",
                              "import json,sys; sys.stdout.write(json.dumps(json.loads(sys.stdin.buffer.read()),"
                              "sort_keys=True,separators=(',',':'),ensure_ascii=False))"},
                             {}, text);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}
std::string canonical(const json& value) { return value.dump(-1, ' ', false); }  // nlohmann sorts keys

json ack() {
    return json{{"v", 2}, {"kind", "hello-ack"}, {"owner", "peer-1"}, {"protocol", 2},
                {"paths", {{"cacheRoot", "/home/u/.cache/varnoli"}}}, {"label", "desk"}};
}

TEST(RelayWire, HelloAckForms) {
    using F = RelayWire::HelloAckFailure;
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        std::optional<F> failure;
    };
    const Case cases[] = {
        {"good", [](json&) {}, std::nullopt},
        {"v 3, the rest wrong too", [](json& r) { r = json{{"v", 3}, {"kind", 1}}; }, F::incompatibleVersion},
        {"no v", [](json& r) { r.erase("v"); }, F::incompatibleVersion},
        {"empty object", [](json& r) { r = json::object(); }, F::incompatibleVersion},
        {"kind hello", [](json& r) { r["kind"] = "hello"; }, F::malformed},
        {"empty owner", [](json& r) { r["owner"] = ""; }, F::malformed},
        {"257-byte owner", [](json& r) { r["owner"] = std::string(257, 'o'); }, F::malformed},
        {"protocol 1", [](json& r) { r["protocol"] = 1; }, F::incompatibleVersion},
        {"protocol 3", [](json& r) { r["protocol"] = 3; }, F::incompatibleVersion},
        {"no protocol", [](json& r) { r.erase("protocol"); }, F::incompatibleVersion},
        {"relative root", [](json& r) { r["paths"]["cacheRoot"] = "home/u"; }, F::invalidCacheRoot},
        {"dot-dot root", [](json& r) { r["paths"]["cacheRoot"] = "/home/../etc"; }, F::invalidCacheRoot},
        {"dollar root", [](json& r) { r["paths"]["cacheRoot"] = "/home/$USER"; }, F::invalidCacheRoot},
        {"apostrophe root", [](json& r) { r["paths"]["cacheRoot"] = "/home/it's"; }, F::invalidCacheRoot},
        {"4097-byte root", [](json& r) { r["paths"]["cacheRoot"] = "/" + std::string(4096, 'a'); }, F::invalidCacheRoot},
        {"paths not object", [](json& r) { r["paths"] = "x"; }, F::invalidCacheRoot},
        {"root not string", [](json& r) { r["paths"]["cacheRoot"] = 5; }, F::invalidCacheRoot},
    };
    for (const Case& c : cases) {
        json record = ack();
        c.change(record);
        auto parsed = RelayWire::parseHelloAck(record);
        if (c.failure) {
            ASSERT_TRUE(std::holds_alternative<F>(parsed)) << c.what;
            EXPECT_EQ(std::get<F>(parsed), *c.failure) << c.what;
        } else {
            EXPECT_EQ(std::get<RelayWire::HelloAck>(parsed), (RelayWire::HelloAck{"peer-1", "desk", "/home/u/.cache/varnoli"}));
        }
    }
    json numericLabel = ack();
    numericLabel["label"] = 5;
    EXPECT_EQ(std::get<RelayWire::HelloAck>(RelayWire::parseHelloAck(numericLabel)).label, std::nullopt);
    json longNames = ack();
    longNames["owner"] = std::string(256, 'o');
    longNames["label"] = std::string(4 * 1024 * 1024, 'l');
    auto accepted = std::get<RelayWire::HelloAck>(RelayWire::parseHelloAck(longNames));
    EXPECT_EQ(accepted.owner.size(), 256u);
    EXPECT_EQ(accepted.label, std::nullopt);
    EXPECT_TRUE(RelayWire::isValidCacheRoot("/a//b/./c"));
    EXPECT_TRUE(RelayWire::isValidCacheRoot("/" + std::string(4095, 'a')));
    EXPECT_FALSE(RelayWire::isValidCacheRoot(std::string("/a\0b", 4)));
    EXPECT_FALSE(RelayWire::isValidCacheRoot("/~u"));
}

TEST(RelayWire, TextAndDeclineRecords) {
    using K = RelayWire::InboundRecord::Kind;
    const std::string body = "copied there";
    auto text = [&] {
        return json{{"v", 2}, {"kind", "text"}, {"owner", "peer-1"}, {"tsms", 1700},
                    {"resident", true}, {"text", body}, {"cid", ContentID::text(body)}};
    };
    struct Case {
        const char* what;
        json record;
        K kind;
    };
    std::vector<Case> cases = {
        {"good text", text(), K::text},
        {"one letter of the cid changed", [&] { json r = text(); r["text"] = "copied therE"; return r; }(), K::ignored},
        {"resident false", [&] { json r = text(); r["resident"] = false; return r; }(), K::ignored},
        {"no resident", [&] { json r = text(); r.erase("resident"); return r; }(), K::ignored},
        {"tsms a string", [&] { json r = text(); r["tsms"] = "1700"; return r; }(), K::ignored},
        {"v 1", [&] { json r = text(); r["v"] = 1; return r; }(), K::ignored},
        {"empty owner", [&] { json r = text(); r["owner"] = ""; return r; }(), K::ignored},
        {"4 MiB owner", [&] { json r = text(); r["owner"] = std::string(4 * 1024 * 1024, 'o'); return r; }(), K::ignored},
        {"upper-case cid", [&] { json r = text(); r["cid"] = "sha256:" + std::string(64, 'A'); return r; }(), K::ignored},
        {"oversize", json{{"v", 2}, {"kind", "decline"}, {"owner", "p"}, {"tsms", 1}, {"reason", "text-oversize"}, {"bytes", 9000}}, K::declineTextOversize},
        {"other reason", json{{"v", 2}, {"kind", "decline"}, {"owner", "p"}, {"tsms", 1}, {"reason", "secret"}}, K::declineOther},
        {"pong", json{{"v", 2}, {"kind", "pong"}, {"owner", "p"}, {"tsms", 1}}, K::ignored},
    };
    for (const Case& c : cases) EXPECT_EQ(RelayWire::classify(c.record).kind, c.kind) << c.what;
    auto good = RelayWire::classify(text());
    EXPECT_EQ(good, (RelayWire::InboundRecord{K::text, "peer-1", 1700, ContentID::text(body), body, 0, ""}));
    std::string large(100'000, 'x');
    json big{{"v", 2}, {"kind", "text"}, {"owner", "p"}, {"tsms", 1}, {"resident", true}, {"text", large}, {"cid", ContentID::text(large)}};
    EXPECT_EQ(RelayWire::classify(big).kind, K::text);  // the inline limit binds the peer only
    auto bare = RelayWire::classify(json{{"v", 2}, {"kind", "decline"}, {"owner", "p"}, {"tsms", 1}});
    EXPECT_EQ(bare.kind, K::declineOther);
    EXPECT_EQ(bare.reason, "");
    EXPECT_EQ(RelayWire::classify(json{{"v", 2}, {"kind", "decline"}, {"owner", "p"}, {"tsms", 1}, {"reason", "text-oversize"}}).bytes, 0);
    EXPECT_EQ(RelayWire::pongNonce(json{{"kind", "pong"}, {"nonce", "ab12cd34"}}), "ab12cd34");
    EXPECT_EQ(RelayWire::pongNonce(json{{"kind", "pong"}, {"nonce", 7}}), std::nullopt);
}

TEST(RelayWire, BackoffAndWrittenRecords) {
    EXPECT_DOUBLE_EQ(RelayWire::backoffDelay(-1, 0), 2);
    EXPECT_DOUBLE_EQ(RelayWire::backoffDelay(9, 1), 72);
    EXPECT_DOUBLE_EQ(RelayWire::backoffDelay(2, 0.5), 8.8);
    EXPECT_DOUBLE_EQ(RelayWire::backoffDelay(0, 1.7), 2.4);

    std::string hello = RelayWire::hello("me-1", 1234, "1.2 (5)", "/home/u/.local/share/Varnoli/cache");
    EXPECT_EQ(hello.find("\": "), std::string::npos);  // compact
    EXPECT_EQ(pythonReads(hello),
              canonical(json{{"v", 2}, {"kind", "hello"}, {"owner", "me-1"}, {"tsms", 1234}, {"protocolMin", 2},
                             {"protocolMax", 2}, {"app", "varnoli"}, {"appVersion", "1.2 (5)"}, {"label", "mac"},
                             {"clockMs", 1234}, {"paths", {{"cacheRoot", "/home/u/.local/share/Varnoli/cache"}}}}));
    std::string nonce = RelayWire::newNonce();
    ASSERT_EQ(nonce.size(), 8u);
    EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(pythonReads(RelayWire::ping("me-1", 99, nonce)),
              canonical(json{{"v", 2}, {"kind", "ping"}, {"owner", "me-1"}, {"tsms", 99}, {"nonce", nonce}, {"clockMs", 99}}));
}

TEST(RelayWire, LinesDecodedWithBoundedNesting) {
    EXPECT_TRUE(RelayWire::decodeRecord(R"({"kind":"pong","a":[[["]]]]]]"]]]})"));
    EXPECT_FALSE(RelayWire::decodeRecord(std::string(40, '[') + std::string(40, ']')));
    EXPECT_FALSE(RelayWire::decodeRecord("{\"a\":" + std::string(40, '[') + std::string(40, ']') + "}"));
    EXPECT_FALSE(RelayWire::decodeRecord("[1,2]"));
    EXPECT_FALSE(RelayWire::decodeRecord("not json"));

    test::TempDir dir;
    std::string stream = "{\"a\":1}\n\xff\xfe\n\n" + std::string(5 * 1024 * 1024, 'x') + "\n{\"b\":2}\n";
    std::ofstream(dir / "lines", std::ios::binary) << stream;
    int fd = ::open((dir / "lines").c_str(), O_RDONLY);
    RelayLineReader reader(fd);
    EXPECT_EQ(reader.readLine(), "{\"a\":1}");
    EXPECT_EQ(reader.readLine(), "");  // not UTF-8: read as an empty line
    EXPECT_EQ(reader.readLine(), "");
    EXPECT_EQ(reader.readLine(), std::nullopt);  // 5 MiB without a line feed ends the reading
    ::close(fd);

    std::ofstream(dir / "tail", std::ios::binary) << "{\"a\":1}\n{\"unfinished\":";
    fd = ::open((dir / "tail").c_str(), O_RDONLY);
    RelayLineReader tail(fd);
    EXPECT_EQ(tail.readLine(), "{\"a\":1}");
    EXPECT_EQ(tail.readLine(), std::nullopt);  // bytes after the last line feed do not count
    ::close(fd);
}

TEST(RemotePasteWire, HeaderIsJSONWithTheWireEscapes) {
    using RemotePasteWire::Target;
    std::vector<Target> targets = {{"a\x01\"\\\t\n\r/é.txt", "text/plain", 3, std::string(64, 'a')},
                                   {"b", "image/png", 0, std::string(64, 'b')}};
    std::string header = RemotePasteWire::header("file", "sha256:x", true, targets);
    EXPECT_EQ(header, std::string("{\"v\":2,\"kind\":\"file\",\"cid\":\"sha256:x\",\"paste\":true,\"targets\":[") +
                          "{\"name\":\"a\\u0001\\\"\\\\\\t\\n\\r/é.txt\",\"mime\":\"text/plain\",\"bytes\":3,\"sha256\":\"" +
                          std::string(64, 'a') + "\"},{\"name\":\"b\",\"mime\":\"image/png\",\"bytes\":0,\"sha256\":\"" +
                          std::string(64, 'b') + "\"}]}");
    json parsed = json::parse(pythonReads(header));
    EXPECT_EQ(parsed["targets"][0]["name"], "a\x01\"\\\t\n\r/é.txt");
    EXPECT_EQ(RemotePasteWire::headerLine("text", "c", false, {}), "{\"v\":2,\"kind\":\"text\",\"cid\":\"c\",\"paste\":false,\"targets\":[]}\n");
}

TEST(RemotePasteWire, Limits) {
    using RemotePasteWire::Target;
    auto of = [](int count, int64_t bytes) { return std::vector<Target>(size_t(count), Target{"n", "m", bytes, ""}); };
    const int64_t MiB = 1024 * 1024;
    EXPECT_EQ(RemotePasteWire::oversizeReason("text", of(1, 16 * MiB), 100), std::nullopt);
    EXPECT_EQ(RemotePasteWire::oversizeReason("text", of(1, 16 * MiB + 1), 100), "text");
    EXPECT_EQ(RemotePasteWire::oversizeReason("image", of(1, 20 * MiB), 100), std::nullopt);
    EXPECT_EQ(RemotePasteWire::oversizeReason("file", of(2, 300 * MiB), 100), "target");
    EXPECT_EQ(RemotePasteWire::oversizeReason("file", of(257, 1), 300 * 1024), "header");
    EXPECT_EQ(RemotePasteWire::oversizeReason("file", of(257, 1), 100), "targets");
    EXPECT_EQ(RemotePasteWire::oversizeReason("file", of(2, 200 * MiB), 100), std::nullopt);
    EXPECT_EQ(RemotePasteWire::oversizeReason("file", of(3, 200 * MiB), 100), "total");
    EXPECT_EQ(RemotePasteWire::oversizeReason("file", of(256, 1), 262'144), std::nullopt);
}

TEST(RemotePasteWire, NamesAndTypes) {
    EXPECT_EQ(RemotePasteWire::safeName(""), "file");
    EXPECT_EQ(RemotePasteWire::safeName("/"), "file");
    EXPECT_EQ(RemotePasteWire::safeName("\x01\x02"), "file");
    EXPECT_EQ(RemotePasteWire::safeName("../a.txt"), "_..a.txt");
    EXPECT_EQ(RemotePasteWire::safeName(".bashrc"), "_.bashrc");
    std::string longName;
    for (int i = 0; i < 100; ++i) longName += "é";  // 200 bytes
    longName += std::string(99, 'x') + "é";           // 301 bytes
    std::string cut = RemotePasteWire::safeName(longName);
    EXPECT_LE(cut.size(), 255u);
    EXPECT_TRUE(RemotePasteWire::isValidName(cut));
    EXPECT_EQ(longName.compare(0, cut.size(), cut), 0);

    using Names = std::vector<std::string>;
    EXPECT_EQ(RemotePasteWire::uniqued({"a.txt", "a.txt", "a.txt", "b"}), (Names{"a.txt", "a-2.txt", "a-3.txt", "b"}));
    EXPECT_EQ(RemotePasteWire::uniqued({"b", "b", "a-2.txt", "a.txt", "a.txt"}), (Names{"b", "b-2", "a-2.txt", "a.txt", "a-3.txt"}));
    // A name at the limit keeps within it when its suffix is added, cut on a character boundary.
    std::string full = std::string(1, 'x');
    for (int i = 0; i < 125; ++i) full += "é";
    full += ".txt";  // 1 + 250 + 4 = 255 bytes
    auto unique = RemotePasteWire::uniqued({full, full});
    EXPECT_EQ(unique[0], full);
    EXPECT_LE(unique[1].size(), 255u);
    EXPECT_TRUE(RemotePasteWire::isValidName(unique[1]));
    EXPECT_EQ(unique[1].substr(unique[1].size() - 6), "-2.txt");
    EXPECT_EQ(unique[1].size(), 255u);  // 1 + 124 whole é + "-2.txt"

    for (const char* good : {"text/plain", "text/plain; charset=utf-8", "image/svg+xml"})
        EXPECT_TRUE(RemotePasteWire::isValidMIME(good)) << good;
    for (const char* bad : {"textplain", "/plain", "text/", "te xt/plain", "text/pl ain", "a/b/c", "text/é", ""})
        EXPECT_FALSE(RemotePasteWire::isValidMIME(bad)) << bad;

    EXPECT_EQ(RemotePasteWire::imageTargetName("image/png"), "image.png");
    EXPECT_EQ(RemotePasteWire::imageTargetName("image/jpeg;q=1"), "image.jpeg");
    EXPECT_EQ(RemotePasteWire::imageTargetName("image/svg+xml"), "image.bin");
    EXPECT_EQ(RemotePasteWire::imageTargetName("image/x-icon"), "image.bin");
    EXPECT_EQ(RemotePasteWire::imageTargetName("image"), "image.bin");
    EXPECT_EQ(RemotePasteWire::mimeForUTI("public.png"), "image/png");
    EXPECT_EQ(RemotePasteWire::mimeForUTI("public.heic"), "image/heic");
    EXPECT_EQ(RemotePasteWire::mimeForUTI("com.example.unknown"), "application/octet-stream");
    EXPECT_EQ(RemotePasteWire::mimeForFileName("photo.PNG"), "image/png");
    EXPECT_EQ(RemotePasteWire::mimeForFileName("README"), "application/octet-stream");
}

TEST(RemotePasteWire, Replies) {
    using D = RemotePasteWire::Decision;
    using O = RemotePasteWire::Outcome;
    EXPECT_EQ(RemotePasteWire::parseDecision("need"), (D{D::Kind::need, ""}));
    EXPECT_EQ(RemotePasteWire::parseDecision("have"), (D{D::Kind::have, ""}));
    EXPECT_EQ(RemotePasteWire::parseDecision("refused  why"), (D{D::Kind::refused, ""}));
    EXPECT_EQ(RemotePasteWire::parseDecision("too-large total extra"), (D{D::Kind::tooLarge, "total"}));
    EXPECT_EQ(RemotePasteWire::parseDecision("NEED"), (D{D::Kind::unknown, "NEED"}));
    EXPECT_EQ(RemotePasteWire::parseDecision(std::nullopt), (D{D::Kind::unknown, ""}));
    EXPECT_EQ(RemotePasteWire::parseOutcome("ok pasted"), (O{O::Kind::ok, "pasted"}));
    EXPECT_EQ(RemotePasteWire::parseOutcome("failed digest"), (O{O::Kind::failed, "digest"}));
    EXPECT_EQ(RemotePasteWire::parseOutcome("fine"), (O{O::Kind::unknown, "fine"}));

    auto reading = [](std::string bytes) {
        auto offset = std::make_shared<size_t>(0);
        return [bytes, offset]() -> std::optional<unsigned char> {
            if (*offset >= bytes.size()) return std::nullopt;
            return static_cast<unsigned char>(bytes[(*offset)++]);
        };
    };
    EXPECT_EQ(RemotePasteWire::replyLine(reading("need\r\nrest")), "need");
    EXPECT_EQ(RemotePasteWire::replyLine(reading("need")), std::nullopt);
    EXPECT_EQ(RemotePasteWire::replyLine(reading(std::string(300, 'x'))), std::nullopt);
    EXPECT_EQ(RemotePasteWire::replyLine(reading(std::string(255, 'x') + "\n")), std::string(255, 'x'));
    EXPECT_EQ(RemotePasteWire::replyLine(reading(std::string(256, 'x') + "\n")), std::nullopt);
    EXPECT_EQ(RemotePasteWire::replyLine(reading("ok \xff\n")), "ok \xEF\xBF\xBD");
    // Nothing after the line is consumed.
    auto source = reading("need\nNEXT");
    RemotePasteWire::replyLine(source);
    EXPECT_EQ(source(), 'N');
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
