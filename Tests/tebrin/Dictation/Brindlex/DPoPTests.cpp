// DPoP proofs, the account's key and the encodings of the service client.
#include "tebrin/Dictation/Brindlex/DPoP.h"

#include "Support/TestSupport.h"
#include "TebrinAPI/Foundations/Base64.h"
#include "tebrin/Dictation/Brindlex/BrindlexEncoding.h"
#include "tebrin/Foundations/Keychain.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <memory>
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

const unsigned char* bytesOf(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Whether a raw ES256 signature (R then S) is one of the bytes by the P-256 public key of the JWK,
// checked by OpenSSL as a server would.
bool verifiesES256(const nlohmann::json& jwk, const std::string& bytes, const std::string& raw) {
    std::string point = "\x04" + fromBase64URL(jwk.value("x", "")) + fromBase64URL(jwk.value("y", ""));
    if (jwk.value("crv", "") != "P-256" || jwk.value("kty", "") != "EC" || point.size() != 65 || raw.size() != 64)
        return false;
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
                           OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
                           OSSL_PARAM_construct_end()};
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr),
                                                                       EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_PUBLIC_KEY, params) != 1)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(made, EVP_PKEY_free);
    // OpenSSL verifies the DER form of the signature.
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> signature(ECDSA_SIG_new(), ECDSA_SIG_free);
    BIGNUM* r = BN_bin2bn(bytesOf(raw), 32, nullptr);
    BIGNUM* s = BN_bin2bn(bytesOf(raw) + 32, 32, nullptr);
    if (!signature || !r || !s || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    unsigned char* der = nullptr;
    const int derLength = i2d_ECDSA_SIG(signature.get(), &der);
    if (derLength <= 0) return false;
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> derHeld(der, [](unsigned char* p) { OPENSSL_free(p); });
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> verifier(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    return verifier && EVP_DigestVerifyInit(verifier.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
           EVP_DigestVerify(verifier.get(), der, size_t(derLength), bytesOf(bytes), bytes.size()) == 1;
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
    EXPECT_EQ(key->publicX().size(), 43u);
    // The signature covers the header and the claims as sent, with the key the header names.
    const auto jwk = nlohmann::json::parse(fromBase64URL(pieces[0]))["jwk"];
    const std::string signature = fromBase64URL(pieces[2]);
    EXPECT_TRUE(verifiesES256(jwk, pieces[0] + "." + pieces[1], signature));
    EXPECT_FALSE(verifiesES256(jwk, pieces[1], signature));
    EXPECT_FALSE(verifiesES256(softwareKey()->publicJWK(), pieces[0] + "." + pieces[1], signature));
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
