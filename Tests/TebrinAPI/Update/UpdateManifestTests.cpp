/*
 * Feeds JSON text to UpdateManifest::parse and checks either the normalised manifest or the one
 * error reported. valid() supplies a document that parses although several of its fields are
 * untidy; the error table alters a fresh copy for each case and reads the failure through errorOf.
 * An error has a kind, an optional schema number and a field name, and the table fixes all three.
 * The last test covers SystemVersion, the type behind the manifest's minimum version.
 */
#include "TebrinAPI/Update/UpdateManifest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Kind = UpdateManifest::ParseError::Kind;
const std::string digest(64, 'a');

// Untidy on purpose: blanks and a line break to trim, an upper-case scheme and digest, release
// notes that are not https, and a blank date. The size of 524288000 is the largest accepted; one
// more is refused in the error table.
nlohmann::json valid() {
    return {{"schema", 1},
            {"shortVersion", " 1.2.0 "},
            {"buildNumber", 42},
            {"minimumSystemVersion", "14.0.0\n"},
            {"dmgURL", "HTTPS://example.com/v.squashfs"},
            {"dmgSHA256", std::string(64, 'A')},
            {"dmgSize", 524288000},
            {"releaseNotesURL", "http://example.com/notes"},
            {"publishedAt", "  "}};
}

UpdateManifest::ParseError errorOf(const nlohmann::json& document) {
    auto parsed = UpdateManifest::parse(document.dump());
    EXPECT_FALSE(parsed.manifest);
    // The fallback matches no expected error, so a document that parses by mistake is reported as
    // a mismatch and an empty optional is not read.
    return parsed.error.value_or(UpdateManifest::ParseError{Kind::notAnObject, 1, "none"});
}

TEST(UpdateManifestTests, AcceptsAValidDocumentAndNormalisesIt) {
    auto parsed = UpdateManifest::parse(valid().dump());
    ASSERT_TRUE(parsed.manifest);
    const auto& m = *parsed.manifest;
    EXPECT_EQ(m.shortVersion, "1.2.0");
    EXPECT_EQ(m.buildNumber, 42);
    // The digest is stored in lower case, while the URL on the next line keeps its spelling.
    EXPECT_EQ(m.dmgSHA256, digest);
    EXPECT_EQ(m.dmgURL, "HTTPS://example.com/v.squashfs");
    // An http address for the notes is dropped without failing the document; for dmgURL it is an
    // error.
    EXPECT_FALSE(m.releaseNotesURL);
    EXPECT_FALSE(m.publishedAt);
    EXPECT_TRUE(m.hasExpectedDigest(std::string(64, 'A')));
    // The digest comparison ignores case but does not trim blanks.
    EXPECT_FALSE(m.hasExpectedDigest(digest + " "));
    // The same build number does not count as newer.
    EXPECT_FALSE(m.isNewer(42));
    // The minimum itself is supported; 13.6.9 lies below it despite its larger later parts.
    EXPECT_TRUE(m.isSupported(SystemVersion::make(14, 0, 0)));
    EXPECT_FALSE(m.isSupported(SystemVersion::make(13, 6, 9)));
}

TEST(UpdateManifestTests, EveryErrorCaseAndItsPayload) {
    // The kind tells two failures apart: missingField stands for a value that is absent, blank or
    // of the wrong JSON type, invalidField for one of the right type that breaks a rule. So build
    // 1.5 is missing, but build 0 is invalid.
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
        UpdateManifest::ParseError expected;
    };
    // Checks run in a fixed order and the first failure is reported: an empty object fails on the
    // schema, and without build and URL the build is named. The schema number is carried along
    // only when it is an integer, so 2 is kept while "1", true and 1.0 leave it empty. In the
    // full-width case 61 letters plus a three-byte character make 64 bytes, so the length fits and
    // the character check has to refuse it.
    const std::vector<Case> cases = {
        {"empty object", [](auto& d) { d = nlohmann::json::object(); }, {Kind::unsupportedSchema, {}, ""}},
        {"schema 2", [](auto& d) { d["schema"] = 2; }, {Kind::unsupportedSchema, 2, ""}},
        {"schema text", [](auto& d) { d["schema"] = "1"; }, {Kind::unsupportedSchema, {}, ""}},
        {"schema true", [](auto& d) { d["schema"] = true; }, {Kind::unsupportedSchema, {}, ""}},
        {"schema 1.0", [](auto& d) { d["schema"] = 1.0; }, {Kind::unsupportedSchema, {}, ""}},
        {"blank version", [](auto& d) { d["shortVersion"] = "   "; }, {Kind::missingField, {}, "shortVersion"}},
        {"no build nor url", [](auto& d) { d.erase("buildNumber"); d.erase("dmgURL"); }, {Kind::missingField, {}, "buildNumber"}},
        {"build 0", [](auto& d) { d["buildNumber"] = 0; }, {Kind::invalidField, {}, "buildNumber"}},
        {"build -1", [](auto& d) { d["buildNumber"] = -1; }, {Kind::invalidField, {}, "buildNumber"}},
        {"build 1.5", [](auto& d) { d["buildNumber"] = 1.5; }, {Kind::missingField, {}, "buildNumber"}},
        {"build null", [](auto& d) { d["buildNumber"] = nullptr; }, {Kind::missingField, {}, "buildNumber"}},
        {"minimum number", [](auto& d) { d["minimumSystemVersion"] = 14; }, {Kind::missingField, {}, "minimumSystemVersion"}},
        {"minimum 14.", [](auto& d) { d["minimumSystemVersion"] = "14."; }, {Kind::invalidField, {}, "minimumSystemVersion"}},
        {"minimum .14", [](auto& d) { d["minimumSystemVersion"] = ".14"; }, {Kind::invalidField, {}, "minimumSystemVersion"}},
        {"minimum 14..1", [](auto& d) { d["minimumSystemVersion"] = "14..1"; }, {Kind::invalidField, {}, "minimumSystemVersion"}},
        {"minimum 14.x", [](auto& d) { d["minimumSystemVersion"] = "14.x"; }, {Kind::invalidField, {}, "minimumSystemVersion"}},
        {"minimum v14", [](auto& d) { d["minimumSystemVersion"] = "v14"; }, {Kind::invalidField, {}, "minimumSystemVersion"}},
        {"url http", [](auto& d) { d["dmgURL"] = "http://example.com/x"; }, {Kind::invalidField, {}, "dmgURL"}},
        {"url relative", [](auto& d) { d["dmgURL"] = "/x.squashfs"; }, {Kind::invalidField, {}, "dmgURL"}},
        {"url no host", [](auto& d) { d["dmgURL"] = "https:///x"; }, {Kind::invalidField, {}, "dmgURL"}},
        {"url number", [](auto& d) { d["dmgURL"] = 5; }, {Kind::missingField, {}, "dmgURL"}},
        {"sha 63", [](auto& d) { d["dmgSHA256"] = std::string(63, 'a'); }, {Kind::invalidField, {}, "dmgSHA256"}},
        {"sha 65", [](auto& d) { d["dmgSHA256"] = std::string(65, 'a'); }, {Kind::invalidField, {}, "dmgSHA256"}},
        {"sha letter", [](auto& d) { d["dmgSHA256"] = std::string(63, 'a') + "g"; }, {Kind::invalidField, {}, "dmgSHA256"}},
        {"sha full width", [](auto& d) { d["dmgSHA256"] = std::string(61, 'a') + "\xef\xbc\x91"; }, {Kind::invalidField, {}, "dmgSHA256"}},
        {"size 0", [](auto& d) { d["dmgSize"] = 0; }, {Kind::invalidField, {}, "dmgSize"}},
        {"size over", [](auto& d) { d["dmgSize"] = 524288001; }, {Kind::invalidField, {}, "dmgSize"}},
        {"size text", [](auto& d) { d["dmgSize"] = "5"; }, {Kind::missingField, {}, "dmgSize"}},
    };
    for (const auto& c : cases) {
        nlohmann::json document = valid();
        c.change(document);
        EXPECT_EQ(errorOf(document), c.expected) << c.name;
    }
    EXPECT_EQ(UpdateManifest::parse(std::string("not json")).error->kind, Kind::notAnObject);
    EXPECT_EQ(UpdateManifest::parse(std::string("[1]")).error->kind, Kind::notAnObject);
    // The brackets are balanced, so this is well-formed JSON nested 300 deep; it must end in the
    // ordinary error.
    EXPECT_EQ(UpdateManifest::parse(std::string(300, '[') + std::string(300, ']')).error->kind, Kind::notAnObject);
}

TEST(UpdateManifestTests, OptionalFieldsAndSmallestSize) {
    nlohmann::json document = valid();
    // The lower end of the accepted range; 0 is refused above.
    document["dmgSize"] = 1;
    document["releaseNotesURL"] = "https://example.com/notes";
    document["publishedAt"] = " 2026-01-02 ";
    auto m = UpdateManifest::parse(document.dump()).manifest;
    ASSERT_TRUE(m);
    EXPECT_EQ(m->releaseNotesURL, "https://example.com/notes");
    EXPECT_EQ(m->publishedAt, "2026-01-02");
    // A wrong type in this optional field reads as absent, where a number in dmgURL is an error.
    document["releaseNotesURL"] = 7;
    EXPECT_FALSE(UpdateManifest::parse(document.dump()).manifest->releaseNotesURL);
}

TEST(UpdateManifestTests, SystemVersionsCompareWithMissingZeros) {
    // Parts left out count as zero, so 14 equals 14.0.0 and 14.1 is less than 14.1.1.
    EXPECT_EQ(*SystemVersion::parse("14"), *SystemVersion::parse("14.0.0"));
    EXPECT_LT(*SystemVersion::parse("14.1"), *SystemVersion::parse("14.1.1"));
    EXPECT_LT(*SystemVersion::parse("14.9.9"), *SystemVersion::parse("15"));
    // Parts are kept as numbers, so the leading zero of 02 is lost in text().
    EXPECT_EQ(SystemVersion::parse("14.02")->text(), "14.2");
    // Too large even for 64 bits, so parsing fails instead of wrapping round.
    EXPECT_FALSE(SystemVersion::parse("99999999999999999999"));
    EXPECT_FALSE(SystemVersion::parse("+14"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
