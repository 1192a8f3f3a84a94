#include "TebrinAPI/History/StoreMigrationRules.h"

#include "TebrinAPI/History/BlobName.h"
#include "TebrinAPI/History/ContentID.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using nlohmann::json;
namespace SM = StoreMigration;

// Computed during static initialisation, before any test runs, so ContentID::text has to work
// without set-up.
const std::string cid = ContentID::text("x");

TEST(StoreMigration, SchemaRowNeedsIntegerTsmsAndContentIdentifier) {
    EXPECT_TRUE(SM::isSchemaRow(json{{"kind", "text"}, {"tsms", 5}, {"cid", cid}}));
    // The value is parsed from text to keep it a floating-point number; 2.0 counts as an integer
    // because it has no fraction.
    EXPECT_TRUE(SM::isSchemaRow(json::parse(R"({"tsms": 2.0, "cid": ")" + cid + "\"}")));
    EXPECT_TRUE(SM::isSchemaRow(json{{"tsms", -3}, {"cid", cid}}));  // sign is not examined
    std::string upper = cid;
    upper.back() = 'A';
    // A cid has 7 + 64 = 71 characters, so the first 70 lack one digit. 1e30 has no fraction but
    // does not fit in 64 bits, true is not taken as 1, and a row that is not an object is refused
    // without an exception.
    for (const json& row : {json{{"tsms", 1.5}, {"cid", cid}}, json{{"tsms", true}, {"cid", cid}},
                            json{{"tsms", "5"}, {"cid", cid}}, json{{"cid", cid}}, json{{"tsms", 5}, {"cid", upper}},
                            json{{"tsms", 5}, {"cid", cid.substr(0, 70)}}, json{{"tsms", 5}},
                            json::parse(R"({"tsms": 1e30, "cid": ")" + cid + "\"}"), json::array(), json("text")})
        EXPECT_FALSE(SM::isSchemaRow(row)) << row.dump();
}

TEST(StoreMigration, IntegerReadsIntegralNumbersInSixtyFourBitRangeOnly) {
    struct Case {
        const char* text;
        std::optional<int64_t> expected;
    };
    // The parser stores numbers in three ways, and each needs its own range check:
    // 9223372036854775808 is one past INT64_MAX and arrives unsigned, while 1e19 and the
    // thirty-digit number arrive as double. Converting a double that is out of range to int64_t is
    // undefined, so the check has to come before the conversion.
    for (const Case& c : std::vector<Case>{
             {"2", 2},
             {"2.0", 2},
             {"-7", -7},
             {"1.5", std::nullopt},
             {"true", std::nullopt},
             {"\"3\"", std::nullopt},
             {"null", std::nullopt},
             {"[1]", std::nullopt},
             {"9223372036854775807", INT64_MAX},
             {"-9223372036854775808", INT64_MIN},
             {"9223372036854775808", std::nullopt},
             {"18446744073709551615", std::nullopt},
             {"1e19", std::nullopt},
             {"-1e19", std::nullopt},
             {"123456789012345678901234567890", std::nullopt},
         }) {
        json value = json::parse(c.text);
        EXPECT_EQ(SM::integer(&value), c.expected) << c.text;
    }
    // A null pointer stands for an absent member and reads as no value.
    EXPECT_EQ(SM::integer(nullptr), std::nullopt);
}

TEST(StoreMigration, TimesComeFromMillisecondsElseSecondsElseFallback) {
    EXPECT_EQ(SM::tsms(json{{"tsms", 1500}, {"ts", 9}}), 1500);
    EXPECT_EQ(SM::tsms(json{{"ts", 12}}), 12000);
    // A tsms of zero counts as no time, so the seconds are used: 12 becomes 12000.
    EXPECT_EQ(SM::tsms(json{{"tsms", 0}, {"ts", 12}}), 12000);
    EXPECT_EQ(SM::tsms(json{{"ts", -1}}), 0);
    EXPECT_EQ(SM::tsms(json::object()), 0);
    // Multiplying by 1000 would give about ten times INT64_MAX. Signed overflow is undefined, so
    // the range must be tested before the product is formed.
    EXPECT_EQ(SM::tsms(json{{"ts", INT64_MAX / 100}}), 0);  // milliseconds beyond the range read as nothing
    EXPECT_EQ(SM::firstTsms(json{{"firstTsms", 700}, {"firstTs", 3}}, 5), 700);
    EXPECT_EQ(SM::firstTsms(json{{"firstTs", 3}}, 5), 3000);
    // A fraction of a second is not rounded; the value is ignored and the fallback 5 is returned,
    // just as for seconds too large to convert in the next case.
    EXPECT_EQ(SM::firstTsms(json{{"firstTs", 1.5}}, 5), 5);
    EXPECT_EQ(SM::firstTsms(json{{"firstTs", INT64_MAX}}, 5), 5);
}

TEST(StoreMigration, LegacyPathsPreferTextsOfPathsThenPath) {
    // Entries that are not text are skipped, and path is consulted when no text is left in paths.
    // The two are not merged, so "/c" is missing here.
    EXPECT_EQ(SM::legacyPaths(json{{"paths", {"/a", 3, "/b"}}, {"path", "/c"}}), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(SM::legacyPaths(json{{"paths", {1, 2}}, {"path", "/c"}}), (std::vector<std::string>{"/c"}));
    // An empty path is still a text and is kept, so the result has one entry and is not an empty
    // list.
    EXPECT_EQ(SM::legacyPaths(json{{"path", ""}}), (std::vector<std::string>{""}));
    EXPECT_TRUE(SM::legacyPaths(json{{"paths", "/a"}}).empty());
    EXPECT_TRUE(SM::legacyPaths(json::object()).empty());
}

TEST(StoreMigration, SkeletonDropsRetiredFieldsAndSetsTimesUidAndOwner) {
    // Fields that neither belong to the old form nor are set anew, such as types and extra, must
    // pass through unchanged. The owner is replaced even though the row has one, and an empty uid
    // counts as missing.
    json old = {{"kind", "image"}, {"ts", 10}, {"firstTs", 4}, {"id", "abc"}, {"src", "x"}, {"path", "/p"},
                {"paths", {"/p"}}, {"name", "n"}, {"owner", "other-mac"}, {"uid", ""}, {"types", {"public.png"}},
                {"extra", {{"k", 1}}}};
    json row = SM::skeleton(old, "this-mac", "fresh-uid");
    json expected = {{"kind", "image"}, {"tsms", 10000}, {"firstTsms", 4000}, {"uid", "fresh-uid"},
                     {"owner", "this-mac"}, {"types", {"public.png"}}, {"extra", {{"k", 1}}}};
    EXPECT_EQ(row, expected);

    json withUid = SM::skeleton(json{{"kind", "text"}, {"uid", "kept"}}, "o", "fresh");
    EXPECT_EQ(withUid["uid"], "kept");
    EXPECT_EQ(withUid["tsms"], 0);
    EXPECT_EQ(withUid["firstTsms"], 0);
    // Without firstTs the first time falls back to the row's own time, 3 seconds or 3000
    // milliseconds; a row with no time at all gets 0 for both.
    EXPECT_EQ(SM::skeleton(json{{"ts", 3}}, "o", "u")["firstTsms"], 3000);
}

TEST(StoreMigration, UnresolvedIdentifierIsPerKindAndUid) {
    // The identifier is derived from kind and uid alone, so converting the same row again gives
    // the same one, while two unresolved rows with different uids are not taken for duplicates.
    std::string a = SM::unresolvedCID("file", "u1");
    EXPECT_TRUE(ContentID::isCID(a));
    EXPECT_EQ(a, SM::unresolvedCID("file", "u1"));
    // The count keeps the embedded zero byte and what follows: 35 characters, the zero byte and
    // "u1" make 38. Without it the text would end before the zero byte.
    EXPECT_EQ(a, ContentID::of("file", std::string("sorven-clip/unresolved-at-migration\0u1", 38)));
    EXPECT_NE(a, SM::unresolvedCID("file", "u2"));
    EXPECT_NE(a, SM::unresolvedCID("image", "u1"));
    EXPECT_TRUE(SM::isUnresolvedCID(a, "file", "u1"));
    EXPECT_FALSE(SM::isUnresolvedCID(a, "file", "u2"));
}

TEST(StoreMigration, VerifyReportsCountChangeAlone) {
    // Rows are compared by position, which means nothing once the counts differ. The four empty
    // objects would otherwise bring a long list of further problems.
    std::vector<json> old(5, json{{"kind", "text"}}), converted(4, json::object());
    EXPECT_EQ(SM::verify(old, converted), std::vector<std::string>{"row count changed: 5 -> 4"});
}

TEST(StoreMigration, VerifyAcceptsAGoodConversionAndNamesEachProblem) {
    json old = {{"kind", "text"}, {"ts", 2}, {"app", "Notes"}, {"width", 3}, {"text", "x"}};
    // Numbers are compared by value, so 3 and 3.0 agree. The time is expected as 2 * 1000, and the
    // added cid, owner and uid are not reported as changes.
    json good = {{"kind", "text"}, {"tsms", 2000}, {"app", "Notes"}, {"width", 3.0}, {"text", "x"},
                 {"cid", cid}, {"owner", "o"}, {"uid", "u"}};
    EXPECT_TRUE(SM::verify({old}, {good}).empty());

    // One row with many faults: app is missing and counts as changed, uid is missing and counts as
    // empty, and ts and id should have been dropped.
    json bad = {{"kind", "text"}, {"tsms", 1.5}, {"width", 4}, {"text", "x"}, {"cid", "sha256:x"}, {"owner", ""},
                {"ts", 2}, {"id", "i"}};
    // The first pair is a row already in the new form, which passes unchanged. Rows are numbered
    // from one, so the problems name row 2.
    auto problems = SM::verify({good, old}, {good, bad});
    // Just the two field problems are sorted; those after them must come in the fixed order listed
    // below.
    std::sort(problems.begin(), problems.begin() + 2);  // field problems come in no particular order
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "row 2: field 'app' changed",
                            "row 2: field 'width' changed",
                            "row 2: cid is not sha256:<64 hex>",
                            "row 2: tsms is 1.5, expected 2000",
                            "row 2: retired field 'ts' survived",
                            "row 2: retired field 'id' survived",
                            "row 2: owner is empty",
                            "row 2: uid is empty",
                        }));
    json missingTime = good;
    missingTime.erase("tsms");
    EXPECT_EQ(SM::verify({old}, {missingTime}), std::vector<std::string>{"row 1: tsms is nil, expected 2000"});
    // Text is not accepted as a time even if its digits agree. The message prints it without
    // quotes, so both sides read 2000.
    missingTime["tsms"] = "2000";
    EXPECT_EQ(SM::verify({old}, {missingTime}), std::vector<std::string>{"row 1: tsms is 2000, expected 2000"});
}

TEST(StoreMigration, CollapseMergesLaterIntoEarlierAtTheLaterPosition) {
    json pin = {{"order", 0}};
    json earlier = {{"cid", cid}, {"uid", "first"}, {"firstTsms", 100}, {"tsms", 200}, {"pin", pin}, {"app", "A"},
                    {"text", "old"}, {"width", 5}};
    json other = {{"cid", ContentID::text("y")}, {"uid", "other"}, {"tsms", 300}};
    json later = {{"cid", cid}, {"uid", "second"}, {"tsms", 500}, {"copyCount", 3}, {"app", "B"}, {"text", "new"}};
    // The merged row keeps the uid and first time of the earlier row and takes time, app and text
    // from the later one. Pin and width survive because the later row lacks them. A row without
    // copyCount counts as one copy, so 1 + 3 gives 4, and the result stands after the unrelated
    // row, where the later duplicate was.
    auto rows = SM::collapseDuplicates({earlier, other, later});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], other);
    json expected = {{"cid", cid}, {"uid", "first"}, {"tsms", 500}, {"firstTsms", 100}, {"copyCount", 4},
                     {"pin", pin}, {"app", "B"}, {"text", "new"}, {"width", 5}};
    EXPECT_EQ(rows[1], expected);
}

TEST(StoreMigration, CollapseDropsFirstTimeWhenARowHasNoTimeAndSaturatesCounts) {
    // One row has no time, so the first time of the pair is unknown and the 40 of the other must
    // not be passed off as it. The count stays at INT64_MAX where adding 1 would overflow.
    json timeless = {{"cid", cid}};
    json timed = {{"cid", cid}, {"tsms", 50}, {"firstTsms", 40}, {"copyCount", INT64_MAX}};
    auto rows = SM::collapseDuplicates({timeless, timed});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].contains("firstTsms"));
    EXPECT_EQ(rows[0]["copyCount"], INT64_MAX);

    // Rows without a textual cid fall together under the empty text.
    auto noCid = SM::collapseDuplicates({json{{"kind", "a"}}, json{{"kind", "b"}, {"cid", 5}}});
    ASSERT_EQ(noCid.size(), 1u);
    // The number 5 is not a textual cid, so both rows share the empty one; the later kind wins and
    // 1 + 1 copies make 2.
    EXPECT_EQ(noCid[0]["kind"], "b");
    EXPECT_EQ(noCid[0]["copyCount"], 2);
}

TEST(BlobName, OnlyPlainNamesMayNameBlobFiles) {
    for (const char* name : {"public.png", "public.tiff", "1b4e28ba-2fa1-11d2-883f-0016d3cca427", "a.b"})
        EXPECT_TRUE(BlobName::isPlain(name)) << name;
    // A slash or two dots could lead out of the folder the name is used in, and two dots are
    // refused even inside a name. "thumb.png" is refused although its form is plain. The last
    // entry needs its count, or it would end before the zero byte.
    for (std::string name : {std::string(), std::string("."), std::string(".."), std::string("../x"),
                             std::string("a/b"), std::string("/etc"), std::string("a..b"), std::string("thumb.png"),
                             std::string("a\0b", 3)})
        EXPECT_FALSE(BlobName::isPlain(name)) << name;
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
