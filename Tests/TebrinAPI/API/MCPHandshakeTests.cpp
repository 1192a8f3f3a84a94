#include "TebrinAPI/API/MCPHeaderCodec.h"
#include "TebrinAPI/API/MCPLegacyHandshake.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using nlohmann::json;

TEST(MCPHeaderCodec, EncodesOnlyWhatIsNotPlainPrintableASCII) {
    struct Case {
        std::string value, expected;
    };
    for (const auto& c : std::vector<Case>{
             {"clipboard_get", "clipboard_get"},
             {"", ""},
             {"a b", "=?base64?YSBi?="},
             {"caf\xC3\xA9", "=?base64?Y2Fmw6k=?="},
             {"tab\there", "=?base64?dGFiCWhlcmU=?="},
             // Already looking wrapped: wrapped again, so that decoding gives the value back.
             {"=?base64?YSBi?=", "=?base64?PT9iYXNlNjQ/WVNCaT89?="},
         }) {
        EXPECT_EQ(MCPHeaderCodec::encoded(c.value), c.expected) << c.value;
        EXPECT_EQ(MCPHeaderCodec::decoded(MCPHeaderCodec::encoded(c.value)), c.value) << c.value;
    }
}

TEST(MCPHeaderCodec, DecodesTheWrappedFormStrictly) {
    EXPECT_EQ(MCPHeaderCodec::decoded("=?base64?Y2xpcGJvYXJkX2dldA==?="), "clipboard_get");
    EXPECT_EQ(MCPHeaderCodec::decoded("=?base64?" "?="), "");              // 11 characters: empty text
    EXPECT_EQ(MCPHeaderCodec::decoded("=?base64?="), "=?base64?=");     // 10 characters: unchanged
    EXPECT_EQ(MCPHeaderCodec::decoded("clipboard_get"), "clipboard_get");
    EXPECT_EQ(MCPHeaderCodec::decoded("=?base64?not base64!?="), std::nullopt);
    EXPECT_EQ(MCPHeaderCodec::decoded("=?base64?Y2xpcGJvYXJkX2dldA?="), std::nullopt);  // padding missing
    EXPECT_EQ(MCPHeaderCodec::decoded("=?base64?/w==?="), std::nullopt);               // 0xFF is not UTF-8
}

TEST(MCPLegacyHandshake, RoutesNotificationsAwayAndTheHandshakeToTheBridge) {
    using Route = MCPLegacyHandshake::Route;
    EXPECT_EQ(MCPLegacyHandshake::route("initialize", true), Route::drop);
    EXPECT_EQ(MCPLegacyHandshake::route("initialize", false), Route::initialize);
    EXPECT_EQ(MCPLegacyHandshake::route("ping", false), Route::ping);
    EXPECT_EQ(MCPLegacyHandshake::route("tools/list", false), Route::forward);
}

TEST(MCPLegacyHandshake, InitializeEchoesTheAskedRevisionOrFallsBack) {
    struct Case {
        json params;
        std::string version;
        bool known;
    };
    for (const auto& c : std::vector<Case>{
             {{{"protocolVersion", "2025-06-18"}}, "2025-06-18", true},
             {{{"protocolVersion", "1999-01-01"}}, "1999-01-01", false},
             {{{"protocolVersion", ""}}, "2025-11-25", false},
             {{{"protocolVersion", 7}}, "2025-11-25", false},
             {json::object(), "2025-11-25", false},
         }) {
        json result = MCPLegacyHandshake::initializeResult(c.params, "varnoli", "1.2.3");
        EXPECT_EQ(result, (json{{"protocolVersion", c.version},
                                {"capabilities", {{"tools", {{"listChanged", false}}}}},
                                {"serverInfo", {{"name", "varnoli"}, {"version", "1.2.3"}}}}))
            << c.params.dump();
        EXPECT_EQ(MCPLegacyHandshake::isKnownLegacyRevision(c.params.value("protocolVersion", json())), c.known);
    }
}

TEST(MCPLegacyHandshake, ReadsServerInfoOnlyFromACompleteDiscoveryReply) {
    json reply = {{"result", {{"_meta", {{"io.modelcontextprotocol/serverInfo", {{"name", "varnoli"}, {"version", "2.0"}}}}}}}};
    auto info = MCPLegacyHandshake::serverInfo(reply);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "varnoli");
    EXPECT_EQ(info->version, "2.0");

    json numericVersion = reply;
    numericVersion["result"]["_meta"]["io.modelcontextprotocol/serverInfo"]["version"] = 2;
    EXPECT_FALSE(MCPLegacyHandshake::serverInfo(numericVersion));
    EXPECT_FALSE(MCPLegacyHandshake::serverInfo(json{{"error", {{"code", -32601}}}}));
    EXPECT_FALSE(MCPLegacyHandshake::serverInfo(json::array()));
    EXPECT_FALSE(MCPLegacyHandshake::serverInfo(json{{"result", {{"_meta", "x"}}}}));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
