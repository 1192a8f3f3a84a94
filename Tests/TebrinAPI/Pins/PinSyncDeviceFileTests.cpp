/*
 * Checks the JSON file in which a device publishes its pins and tombstones, and the names used in
 * the shared folder. The same file is written down twice, as literal bytes and as an object, so
 * decoding and encoding are each checked against something they did not produce. Output has to
 * match byte for byte, while input may hold unknown members but not wrong types. Other tests alter
 * one of the two forms and look at the result.
 */
#include "TebrinAPI/Pins/PinSyncDeviceFile.h"
#include "TebrinAPI/Pins/PinSyncSpace.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using nlohmann::json;

// These have the form of an identifier but are not the hash of the content they stand beside, so
// decoding must not depend on the two agreeing. They have to be defined before the fixture, which
// is built from them.
const std::string cidA = "sha256:" + std::string(64, 'a');
const std::string cidB = "sha256:" + std::string(64, 'b');

// Keys sorted at every level, no white space, "/" and non-ASCII text written as they are.
const std::string fixture =
    R"({"deviceId":"dev-a","format":"varnoli-pins-device","instanceNonce":"nonce-1","lastMergedRev":7,)"
    R"("name":"Büro Mac","pins":[)"
    R"({"by":"dev-a","cid":")" + cidA + R"(","key":"k1","kind":"text","pos":"V","rev":3,)"
    R"("text":"a/b \"q\"\n日本","updatedAt":1700000000000},)"
    R"({"by":"dev-b","cid":")" + cidB + R"(","height":2,"key":"k2","kind":"image","name":"Logo",)"
    R"("pos":"k","rev":5,"types":{"public.png":")" + std::string(64, '1') + R"(","public.tiff":")" +
    std::string(64, '2') + R"("},"updatedAt":1,"width":3}],)"
    R"("retired":false,"tombstones":[{"at":9,"by":"dev-a","key":"k0","rev":4}],"version":1,)"
    R"("writtenAt":1700000000123})";

// Describes the same file as the literal above, so a change to one needs the same change to the
// other. Members are given by position, and width comes before height: 3, then 2. Format and
// version are not passed in; their defaults are checked in the first test.
PinSyncDeviceFile fixtureFile() {
    PinSyncRecord text{"k1", 3, "dev-a", "text", "a/b \"q\"\n日本", std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, "V", cidA, 1700000000000};
    PinSyncRecord image{"k2", 5, "dev-b", "image", std::nullopt,
                        std::map<std::string, std::string>{{"public.png", std::string(64, '1')},
                                                           {"public.tiff", std::string(64, '2')}},
                        3, 2, "Logo", "k", cidB, 1};
    return PinSyncDeviceFile("dev-a", "nonce-1", "Büro Mac", 7, false, 1700000000123, {text, image},
                             {PinSyncTombstone{"k0", 4, "dev-a", 9}});
}

TEST(PinSyncDeviceFile, decodesAndEncodesTheFileByteForByte) {
    std::optional<PinSyncDeviceFile> decoded = PinSyncDeviceFile::decode(fixture);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, fixtureFile());
    EXPECT_EQ(fixtureFile().encoded(), fixture);
    EXPECT_EQ(fixtureFile().format, "varnoli-pins-device");
    EXPECT_EQ(fixtureFile().version, 1);
}

TEST(PinSyncDeviceFile, changingOnlyWrittenAtChangesOnlyThatValue) {
    PinSyncDeviceFile file = fixtureFile();
    file.writtenAt = 1800000000000;
    std::string expected = fixture;
    // The search finds writtenAt because the updatedAt values differ from it in their last digits.
    // Both times have 13 digits, so the rest of the text does not shift.
    expected.replace(expected.find("1700000000123"), 13, "1800000000000");
    EXPECT_EQ(file.encoded(), expected);
}

TEST(PinSyncDeviceFile, decodeAcceptsOrRefusesByTheFileRules) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        bool readable;
    };
    // Versions up to 1 are read, even negative ones, and a newer one is refused. Null is accepted
    // for optional members and refused for required ones. Types are not converted, so "3" is no
    // revision and 0 is no boolean. A single bad record or tombstone makes the whole file
    // unreadable instead of being skipped, which would look like a missing pin. The revision 1 <<
    // 63 is one more than int64_t can hold.
    const Case cases[] = {
        {"version 0 is older and used", [](json& f) { f["version"] = 0; }, true},
        {"negative version is used", [](json& f) { f["version"] = -3; }, true},
        {"unknown keys are ignored", [](json& f) { f["extra"] = 1; f["pins"][0]["extra"] = "x"; }, true},
        {"optional members given as null", [](json& f) { f["pins"][0]["name"] = nullptr; f["pins"][0]["types"] = nullptr; }, true},
        {"file named for another device is still read", [](json& f) { f["deviceId"] = "other"; }, true},
        {"newer version", [](json& f) { f["version"] = 2; }, false},
        {"version as text", [](json& f) { f["version"] = "1"; }, false},
        {"another format", [](json& f) { f["format"] = "varnoli-pins"; }, false},
        {"empty device id", [](json& f) { f["deviceId"] = ""; }, false},
        {"no tombstones list", [](json& f) { f.erase("tombstones"); }, false},
        {"no pins list", [](json& f) { f.erase("pins"); }, false},
        {"retired as a number", [](json& f) { f["retired"] = 0; }, false},
        {"a record without pos", [](json& f) { f["pins"][0].erase("pos"); }, false},
        {"a record with rev as text", [](json& f) { f["pins"][0]["rev"] = "3"; }, false},
        {"a record with a fractional rev", [](json& f) { f["pins"][0]["rev"] = 3.5; }, false},
        {"a types map holding a number", [](json& f) { f["pins"][1]["types"]["public.png"] = 1; }, false},
        {"a name that is not text", [](json& f) { f["pins"][1]["name"] = 5; }, false},
        {"a tombstone without at", [](json& f) { f["tombstones"][0].erase("at"); }, false},
        {"a required member given as null", [](json& f) { f["pins"][0]["cid"] = nullptr; }, false},
        {"a revision beyond 64 bits", [](json& f) { f["lastMergedRev"] = uint64_t(1) << 63; }, false},
        {"not an object", [](json& f) { f = json::array(); }, false},
    };
    for (const Case& c : cases) {
        // Parsed anew for each case, so that no change carries over into the next one.
        json file = json::parse(fixture);
        c.change(file);
        EXPECT_EQ(PinSyncDeviceFile::decode(file.dump()).has_value(), c.readable) << c.name;
    }
    // Broken or empty text gives an empty result, not an exception.
    EXPECT_FALSE(PinSyncDeviceFile::decode("{not json"));
    EXPECT_FALSE(PinSyncDeviceFile::decode(""));
}

TEST(PinSyncDeviceFile, absentOptionalFieldsStayAbsentBothWays) {
    PinSyncDeviceFile file = *PinSyncDeviceFile::decode(fixture);
    const PinSyncRecord& text = file.pins[0];
    EXPECT_FALSE(text.types || text.width || text.height || text.name);
    std::string bytes = *file.encoded();
    json record = json::parse(bytes)["pins"][0];
    // contains() is true for a member that holds null, so this also shows that absent fields are
    // left out and not written as null.
    for (const char* key : {"types", "width", "height", "name"}) EXPECT_FALSE(record.contains(key)) << key;
}

TEST(PinSyncDeviceFile, textThatIsNotUTF8CannotBeEncoded) {
    PinSyncDeviceFile file = fixtureFile();
    // The byte 0xFF never occurs in UTF-8. By default the JSON library throws when it has to write
    // such text, but here the caller gets an empty result.
    file.pins[0].text = std::string("\xff\xfe");
    EXPECT_FALSE(file.encoded());
}

TEST(PinSyncRecord, fingerprintJoinsContentNameAndPlace) {
    PinSyncRecord record = fixtureFile().pins[1];
    // The parts are cid, name and pos with the byte 0x01 between them; revision, device and time
    // are not included. A missing name leaves its place empty but keeps both separators, so a name
    // cannot be mistaken for a place.
    EXPECT_EQ(record.fingerprint(), cidB + "\x01" "Logo\x01k");
    record.name.reset();
    EXPECT_EQ(record.fingerprint(), cidB + "\x01\x01k");
}

TEST(PinSyncTombstone, keepsItsFieldOrderAndNeedsEveryMember) {
    PinSyncTombstone tombstone{"k/1", -2, "", 1700000000000};
    // On its own a tombstone keeps the order key, rev, by, at, whereas inside a device file its
    // members are sorted. Reading does not depend on the order, and a negative revision and an
    // empty device are accepted.
    EXPECT_EQ(tombstone.toJson().dump(), R"({"key":"k/1","rev":-2,"by":"","at":1700000000000})");
    EXPECT_EQ(PinSyncTombstone::fromJson(json::parse(R"({"at":1700000000000,"by":"","rev":-2,"key":"k/1"})")),
              tombstone);
    EXPECT_EQ(PinSyncTombstone::fromJson(tombstone.toJson()), tombstone);
    // In turn: no time, a revision given as text, a key given as a number, and an array in place
    // of an object.
    for (const char* text : {R"({"key":"k","rev":1,"by":"d"})", R"({"key":"k","rev":"1","by":"d","at":0})",
                             R"({"key":1,"rev":1,"by":"d","at":0})", R"(["k",1,"d",0])"}) {
        EXPECT_FALSE(PinSyncTombstone::fromJson(json::parse(text))) << text;
    }
}

TEST(PinSyncSpace, thePickedFolderIsTheSpaceOnlyWhenNamedOrMarked) {
    // The name is compared with its exact case and a trailing slash is tolerated and kept. Any
    // other folder without the mark gets a subfolder of that name, so "varnoli pins" is extended
    // too.
    EXPECT_EQ(PinSyncSpace::spaceFolder("/cloud/Varnoli Pins", false), "/cloud/Varnoli Pins");
    EXPECT_EQ(PinSyncSpace::spaceFolder("/cloud/Varnoli Pins/", false), "/cloud/Varnoli Pins/");
    EXPECT_EQ(PinSyncSpace::spaceFolder("/cloud/shared", true), "/cloud/shared");
    EXPECT_EQ(PinSyncSpace::spaceFolder("/cloud/shared", false), "/cloud/shared/Varnoli Pins");
    EXPECT_EQ(PinSyncSpace::spaceFolder("/cloud/varnoli pins", false), "/cloud/varnoli pins/Varnoli Pins");
}

TEST(PinSyncSpace, spaceFileAndEntryNames) {
    // Members are written in sorted order without white space, as in the device file.
    EXPECT_EQ(PinSyncSpace::spaceFileBytes("0f8e6a4c-1d2b-4e5f-8a9b-0c1d2e3f4a5b", 1700000000000),
              R"({"createdAt":1700000000000,"format":"varnoli-pins-space",)"
              R"("id":"0f8e6a4c-1d2b-4e5f-8a9b-0c1d2e3f4a5b","version":1})");
    EXPECT_EQ(PinSyncSpace::deviceFileName("dev-a"), "dev-a.json");
    EXPECT_EQ(PinSyncSpace::placeholderName("dev-a.json"), ".dev-a.json.icloud");
    EXPECT_TRUE(PinSyncSpace::isPlaceholder(".dev-a.json.icloud"));
    EXPECT_FALSE(PinSyncSpace::isPlaceholder("dev-a.json"));
    // A leading dot alone does not make a placeholder; the ".icloud" ending is needed as well.
    EXPECT_FALSE(PinSyncSpace::isPlaceholder(".hidden.json"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
