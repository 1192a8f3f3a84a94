// DPoP proofs, the account's key and the encodings of the service client.
#include "tebrin/Dictation/Brindlex/DPoP.h"

#include "Support/TestSupport.h"
#include "TebrinAPI/Foundations/Base64.h"
#include "tebrin/Dictation/Brindlex/BrindlexEncoding.h"
#include "tebrin/Foundations/Keychain.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

std::string fromBase64URL(std::string text) {
    for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (text.size() % 4) text += '=';
    return Base64::decode(text).value_or("");
}

std::vector<std::string> parts(const std::string& proof) {
    std::vector<std::string> found;
    size_t start = 0;
    for (size_t dot = proof.find('.'); dot != std::string::npos; dot = proof.find('.', start)) {
        found.push_back(proof.substr(start, dot - start));
        start = dot + 1;
    }
    found.push_back(proof.substr(start));
    return found;
}

std::shared_ptr<SoftwareDPoPKey> softwareKey() {
    return std::make_shared<SoftwareDPoPKey>(std::get<P256Key>(P256Key::generate()));
}

TEST(BrindlexEncoding, Sha256AndThePKCEChallengeOfTheRFCExample) {
    EXPECT_EQ(BrindlexBase64URL::sha256("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
    EXPECT_EQ(BrindlexBase64URL::sha256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_EQ(BrindlexBase64URL::encode(std::string("\xfb\xff\xfe", 3)), "-__-");
    const std::string a = BrindlexBase64URL::random(32), b = BrindlexBase64URL::random(32);
    EXPECT_TRUE(std::regex_match(a, std::regex("[A-Za-z0-9_-]{43}"))) << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(BrindlexBase64URL::random(0), "");
}

TEST(BrindlexEncoding, UuidV7CarriesTheMillisecondsTheVersionAndTheVariant) {
    const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(0x0123456789AB)) +
                    std::chrono::microseconds(999);
    for (int i = 0; i < 50; ++i) {
        const std::string id = BrindlexIDs::uuidV7(at);
        ASSERT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))) << id;
        EXPECT_EQ(id.substr(0, 8) + id.substr(9, 4), "0123456789ab");
    }
    EXPECT_EQ(BrindlexIDs::uuidV7(std::chrono::system_clock::time_point(std::chrono::seconds(-5))).substr(0, 13), "00000000-0000");
    EXPECT_NE(BrindlexIDs::uuidV7(at), BrindlexIDs::uuidV7(at));
    EXPECT_TRUE(std::regex_match(BrindlexIDs::uuidV4(), std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
}

TEST(DPoP, AProofIsAnES256JwtOfTheRequestSignedByTheKeyItNames) {
    auto key = softwareKey();
    DPoPProofSigner signer(key);
    const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000999));
    auto made = signer.proof("post", "https://a.example/token?x=1", "tok", std::nullopt, now, "j-1");
    ASSERT_TRUE(std::holds_alternative<std::string>(made));
    const auto pieces = parts(std::get<std::string>(made));
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(fromBase64URL(pieces[0]), R"({"alg":"ES256","jwk":{"crv":"P-256","kty":"EC","x":")" + key->publicX() +
                                            R"(","y":")" + key->publicY() + R"("},"typ":"dpop+jwt"})");
    EXPECT_EQ(fromBase64URL(pieces[1]), R"({"ath":")" + BrindlexBase64URL::sha256("tok") +
                                            R"(","htm":"POST","htu":"https://a.example/token","iat":1700000000,"jti":"j-1"})");
    EXPECT_EQ(fromBase64URL(pieces[2]).size(), 64u);
    EXPECT_EQ(key->publicX().size(), 43u);
    // The signature is checked against the JWK by the service of the end-to-end tests.
}

TEST(DPoP, TheNonceIsTheGivenOneElseTheLatestOfTheSameServerElseNone) {
    DPoPProofSigner signer(softwareKey());
    auto claims = [&](std::optional<std::string> nonce, const std::string& url = "https://a/v1/me") {
        auto made = signer.proof("GET", url, std::nullopt, nonce, std::chrono::system_clock::now(), "j");
        return nlohmann::json::parse(fromBase64URL(parts(std::get<std::string>(made))[1]));
    };
    EXPECT_FALSE(claims(std::nullopt).contains("nonce"));
    EXPECT_FALSE(claims(std::nullopt).contains("ath"));
    signer.rememberNonce("https://a/token", "of a");
    signer.rememberNonce("https://a:8443/token", "of a:8443");
    signer.rememberNonce("https://b/token", "of b");
    signer.rememberNonce("https://b/token", "");  // an empty nonce is not kept
    EXPECT_EQ(claims(std::nullopt)["nonce"], "of a");
    EXPECT_EQ(claims(std::nullopt, "HTTPS://A:443/v1/dictations")["nonce"], "of a");
    EXPECT_EQ(claims(std::nullopt, "https://a:8443/v1/me")["nonce"], "of a:8443");
    EXPECT_EQ(claims(std::nullopt, "https://b/v1/me")["nonce"], "of b");
    EXPECT_FALSE(claims(std::nullopt, "http://a/v1/me").contains("nonce"));  // port 80: another server
    EXPECT_FALSE(claims(std::nullopt, "https://c/v1/me").contains("nonce"));
    EXPECT_EQ(claims("given")["nonce"], "given");
}

TEST(DPoP, HtuKeepsSchemeHostPortAndPathAsWritten) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"https://user:pw@Host.example:8443/A/b?q=1#f", "https://Host.example:8443/A/b"},
        {"HTTPS://h:443/", "HTTPS://h:443/"},
        {"http://127.0.0.1:5000/token", "http://127.0.0.1:5000/token"},
        {"https:///nohost", std::nullopt},
        {"/relative", std::nullopt},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(DPoPProofSigner::htu(url), expected) << url;
    DPoPProofSigner signer(softwareKey());
    auto failed = signer.proof("GET", "mailto:x", std::nullopt, std::nullopt, std::chrono::system_clock::now(), "j");
    ASSERT_TRUE(std::holds_alternative<DPoPKeyError>(failed));
    EXPECT_EQ(std::get<DPoPKeyError>(failed).description(), "DPoP signing: no htu for mailto:x");
}

TEST(DPoP, InMemoryModeKeepsOneKeyUntilItIsDeleted) {
    test::TempDir dir;
    test::ScopedEnv logs("VARNOLI_LOG_DIR", dir.path().string());
    test::ScopedEnv ignore("TEBRIN_IGNORE_KEYCHAIN", "1");
    ASSERT_TRUE(Keychain::isIgnored());
    auto first = std::get<std::shared_ptr<KeychainDPoPKey>>(KeychainDPoPKey::loadOrCreate());
    auto again = std::get<std::shared_ptr<KeychainDPoPKey>>(KeychainDPoPKey::loadOrCreate());
    EXPECT_EQ(first->publicX(), again->publicX());
    EXPECT_FALSE(Keychain::contains(KeychainDPoPKey::tag));
    EXPECT_EQ(KeychainDPoPKey::deleteFromKeychain(), std::nullopt);
    auto fresh = std::get<std::shared_ptr<KeychainDPoPKey>>(KeychainDPoPKey::loadOrCreate());
    EXPECT_NE(fresh->publicX(), first->publicX());
    auto signature = fresh->sign("bytes");
    ASSERT_TRUE(std::holds_alternative<std::string>(signature));
    EXPECT_EQ(std::get<std::string>(signature).size(), 64u);
}

TEST(DPoP, ARawSignatureComesOnlyFromAWholeDERSignature) {
    // SEQUENCE { INTEGER 1, INTEGER 2 }: R and S padded to 32 bytes each.
    const std::string der("\x30\x06\x02\x01\x01\x02\x01\x02", 8);
    auto raw = P256::rawSignature(der);
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw, std::string(31, '\0') + "\x01" + std::string(31, '\0') + "\x02");
    EXPECT_FALSE(P256::rawSignature(der + "x"));
    EXPECT_FALSE(P256::rawSignature(der.substr(0, 5)));
    EXPECT_FALSE(P256Key::fromPem("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n").index() == 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
