#include "TebrinAPI/API/SecretPatterns.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// Letters and digits mixed, so that no sample is a run of one character.
std::string mixed(size_t count, std::string_view alphabet = "aB3dE5fG7hJ9kL1mN") {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += alphabet[i % alphabet.size()];
    return text;
}
const std::string hex32 = "0123456789abcdef0123456789ABCDEF";

struct Case {
    std::string text;
    std::string masked;
    std::string kind;
};

std::vector<Case> credentials() {
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";
    return {
        {"AKIAIOSFODNN7EXAMPLE", "AKIA****", "aws-access-key-id"},
        {"id=ASIA2345678901234567", "id=ASIA****", "aws-access-key-id"},
        {"ABIAABCDEFGHIJKLMNOP ACCAABCDEFGHIJKLMNOP", "ABIA**** ACCA****", "aws-access-key-id"},
        {"A3TXABCDEFGHIJKLMNOP", "A3TX****", "aws-access-key-id"},
        {"sk-ant-api03-" + mixed(93) + "AA", "sk-ant-api03-****", "anthropic-api-key"},
        {"sk-ant-admin01-" + mixed(93, "x-Y_z") + "AA", "sk-ant-admin0****", "anthropic-api-key"},
        {"postgres://alice:s3cret@db.example.com:5432/app", "postgres://****@db.example.com:5432/app",
         "database-url-credentials"},
        {"mongodb+srv://u:p@cluster0/x", "mongodb+srv://****@cluster0/x", "database-url-credentials"},
        {"xsftp://bob:pw@host", "xsftp://****@host", "database-url-credentials"},
        {"dp.pt." + mixed(43), "dp.pt.****", "doppler-api-token"},
        {"ghu_" + mixed(36), "ghu_****", "github-app-token"},
        {"ghs_" + mixed(40), "ghs_****", "github-app-token"},
        {"github_pat_" + mixed(82, "aB_3c"), "github_pat_****", "github-fine-grained-pat"},
        {"gho_" + mixed(36), "gho_****", "github-oauth"},
        {"token: \"ghp_" + mixed(36) + "\"", "token: \"ghp_****\"", "github-pat"},
        {"ghr_" + mixed(36), "ghr_****", "github-refresh-token"},
        {"glpat-" + mixed(20, "a-B_c"), "glpat-****", "gitlab-pat"},
        {"AIza" + mixed(35, "aB-_9"), "AIza****", "google-api-key"},
        {"hvs." + mixed(24), "hvs.****", "hashicorp-vault-token"},
        {"hvb." + mixed(90), "hvb.****", "hashicorp-vault-token"},
        {"Bearer " + jwt, "Bearer ****", "jwt"},
        {"lin_api_" + mixed(40), "lin_api_****", "linear-api-key"},
        {"npm_" + mixed(36), "npm_****", "npm-access-token"},
        {"sk-" + mixed(20) + "T3BlbkFJ" + mixed(20), "sk-****", "openai-api-key"},
        {"OPENAI_API_KEY=sk-proj-" + mixed(48, "aB-_c9"), "OPENAI_API_KEY=sk-****", "openai-api-key"},
        {"k:\n-----BEGIN RSA PRIVATE KEY-----\nMIIBOgIBAAJBAK\n-----END RSA PRIVATE KEY-----\nafter",
         "k:\n****\nafter", "private-key"},
        {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjE\n-----END OPENSSH PRIVATE KEY-----", "****",
         "private-key"},
        // Without its end line the block is masked to the end: the key material is the secret.
        {"see:\n-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\nmore material", "see:\n****",
         "private-key"},
        {"pypi-AgEIcHlwaS5vcmc" + mixed(60, "aB-_c"), "pypi-****", "pypi-upload-token"},
        {"SG." + mixed(22) + "." + mixed(43), "SG.****", "sendgrid-api-token"},
        {"shpat_" + hex32, "shpat_****", "shopify-token"},
        {"shpca_" + hex32 + " shppa_" + hex32 + " shpss_" + hex32, "shpca_**** shppa_**** shpss_****",
         "shopify-token"},
        {"xoxb-1234567890-1234567890123-" + mixed(24), "xoxb-****", "slack-bot-token"},
        {"xoxp-1234567890-9876543210-" + mixed(32), "xoxp-****", "slack-bot-token"},
        {"xoxs-1234567890-1234567890-1234567890-" + mixed(20), "xoxs-****", "slack-legacy-token"},
        {"xoxa-1234567890-" + mixed(30) + " xoxo-1234567890-" + mixed(20) + " xoxr-1234567890-" + mixed(20),
         "xoxa-**** xoxo-**** xoxr-****", "slack-legacy-token"},
        {"https://hooks.slack.com/services/T00000000/B00000000/XXXXXXXXXXXXXXXXXXXXXXXX", "****",
         "slack-webhook-url"},
        {"url https://hooks.slack.com/workflows/" + mixed(30, "a+b/_-") + " end", "url **** end", "slack-webhook-url"},
        {"sk_live_" + mixed(24), "sk_live_****", "stripe-secret-key"},
        {"rk_test_" + mixed(24), "rk_test_****", "stripe-secret-key"},
        {"SK" + hex32, "SK****", "twilio-api-key"},
    };
}

TEST(SecretPatterns, TheTableHoldsTwentyFiveKindsInOrder) {
    std::vector<std::string> kinds;
    for (const auto& pattern : SecretPatterns::all()) kinds.push_back(pattern.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{
                         "aws-access-key-id", "anthropic-api-key", "database-url-credentials", "doppler-api-token",
                         "github-app-token", "github-fine-grained-pat", "github-oauth", "github-pat",
                         "github-refresh-token", "gitlab-pat", "google-api-key", "hashicorp-vault-token", "jwt",
                         "linear-api-key", "npm-access-token", "openai-api-key", "private-key", "pypi-upload-token",
                         "sendgrid-api-token", "shopify-token", "slack-bot-token", "slack-legacy-token",
                         "slack-webhook-url", "stripe-secret-key", "twilio-api-key"}));
}

TEST(SecretPatterns, MasksEveryCredentialKindToItsPrefix) {
    for (const Case& c : credentials()) {
        auto redaction = SecretPatterns::redact(c.text);
        EXPECT_EQ(redaction.text, c.masked) << c.text;
        EXPECT_EQ(redaction.kind, c.kind) << c.text;
        EXPECT_TRUE(redaction.isRedacted());
        EXPECT_EQ(SecretPatterns::kind(c.text), c.kind);
    }
}

TEST(SecretPatterns, LeavesNearMissesAlone) {
    const std::vector<std::string> nearMisses = {
        "",
        "plain words, nothing secret",
        "xAKIAIOSFODNN7EXAMPLE",                    // inside a longer identifier
        "_ghp_" + mixed(36),                         // after "_"
        "9sk_live_" + mixed(24),                     // after a digit
        "AKIAIOSFODNN7EXAMPL",                       // one character short
        "akiaiosfodnn7example",                      // wrong letter case
        "sk-ant-api03-" + mixed(92) + "AA",          // body one short
        "sk-ant-api04-" + mixed(93) + "AA",          // unknown key type
        "postgres://alice@db.example.com/app",       // a user and no password
        "postgres://db.example.com:5432/app",        // host and port only
        "https://alice:pw@example.com",              // not a connection scheme
        "ghp_" + mixed(35),
        "ghx_" + mixed(36),
        "github_pat_" + mixed(69),
        "glpat-" + mixed(19),
        "AIza" + mixed(34),
        "hvx." + mixed(24),
        "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3.short",
        "lin_api_" + mixed(39),
        "npm_" + mixed(35),
        "sk-" + mixed(19) + "T3BlbkFJ" + mixed(20),
        "sk-proj-" + mixed(39),
        "-----BEGIN PUBLIC KEY-----\nMIIBIjANBgkq\n-----END PUBLIC KEY-----",
        "-----BEGIN rsa PRIVATE KEY-----",
        "pypi-AgEIcHlwaS5vcmc" + mixed(49),
        "SG." + mixed(22) + "." + mixed(39),
        "shpat_" + hex32.substr(1),
        "shpxx_" + hex32,
        "xoxb-123456789-1234567890-" + mixed(24),
        "xoxz-1234567890-" + mixed(24),
        "https://hooks.slack.com/other/" + mixed(40),
        "https://hooks.slack.com/services/" + mixed(29),
        "sk_prod_" + mixed(24),
        "sk_live_" + mixed(19),
        "SK" + hex32.substr(1) + "g",
        "dp.pt." + mixed(39),
    };
    for (const std::string& text : nearMisses) {
        auto redaction = SecretPatterns::redact(text);
        EXPECT_EQ(redaction.text, text);
        EXPECT_EQ(redaction.kind, std::nullopt) << text;
        EXPECT_FALSE(redaction.isRedacted());
    }
}

TEST(SecretPatterns, AnAccessKeyIdEndsAfterTwentyCharacters) {
    EXPECT_EQ(SecretPatterns::redact("AKIAIOSFODNN7EXAMPLEXYZ9").text, "AKIA****XYZ9");
}

TEST(SecretPatterns, MasksSeveralCredentialsAndReportsTheFirst) {
    std::string text = "first AKIAIOSFODNN7EXAMPLE then ghp_" + mixed(36) + " done";
    auto redaction = SecretPatterns::redact(text);
    EXPECT_EQ(redaction.text, "first AKIA**** then ghp_**** done");
    EXPECT_EQ(redaction.kind, "aws-access-key-id");
    EXPECT_EQ(SecretPatterns::redact("ghp_" + mixed(36) + " AKIAIOSFODNN7EXAMPLE").kind, "github-pat");
}

TEST(SecretPatterns, TheLongerOfTwoMatchesAtOnePlaceWins) {
    // The user of this URL is also a token on its own; the credential pair is longer.
    std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w";
    auto redaction = SecretPatterns::redact("redis://" + jwt + ":pw@cache:6379");
    EXPECT_EQ(redaction.text, "redis://****@cache:6379");
    EXPECT_EQ(redaction.kind, "database-url-credentials");
}

TEST(SecretPatterns, CountsPositionsInTextWithCharactersBeyondOneByte) {
    EXPECT_EQ(SecretPatterns::redact("\U0001F511 鍵=ghp_" + mixed(36) + " ✓").text, "\U0001F511 鍵=ghp_**** ✓");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
