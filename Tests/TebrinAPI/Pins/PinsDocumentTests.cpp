/*
 * Fixes the file format of exported pins: the bytes PinsDocument writes, the inputs decode refuses
 * and with which ReadError, and the irregularities it tolerates. The literal fixture and
 * fixtureDocument() describe the same two pins, so writing and reading are each held against a
 * fixed text and not merely against each other. The tables alter one aspect of an input per case
 * and check the outcome. The PortablePin tests cover a single pin: its image representations and
 * the conditions for isValid().
 */
#include "TebrinAPI/Pins/PinsDocument.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <variant>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using nlohmann::json;
using namespace std::chrono;
using ReadError = PinsDocument::ReadError;

// Both content ids are written out, not computed, so a change in how they are derived shows up as
// a mismatch with the fixture. They must stay above fixture, which is built from them: objects in
// one source file are initialised in order of definition.
const std::string textCid = "sha256:c479e05e449ebd4c9cf4c03837ffcc156881ec0953875a89af16411c44346682";  // "a/b 日本"
const std::string imageCid = "sha256:6c703e87db6755d6598f2754ee2ab94a1418cf65cb74fe323da34fe6b09860b5";

// Indented, keys sorted at every level, "/" and non-ASCII text as they are.
const std::string fixture = R"J({
  "app": "Varnoli 1.2 (34)",
  "exportedAt": "2024-01-02T03:04:05Z",
  "format": "varnoli-pins",
  "pins": [
    {
      "cid": ")J" + textCid + R"J(",
      "key": "k/1",
      "kind": "text",
      "name": "Greeting",
      "text": "a/b 日本"
    },
    {
      "cid": ")J" + imageCid + R"J(",
      "image": {
        "height": 2,
        "types": {
          "public.png": "UE5H",
          "public.tiff": "VEk="
        },
        "width": 3
      },
      "key": "k2",
      "kind": "image"
    }
  ],
  "version": 1
})J";

// sys_days counts from the epoch in UTC, so the result does not depend on the time zone of the
// machine running the tests.
system_clock::time_point at(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// Two details differ from the fixture on purpose of the comparison: the extra 999 milliseconds
// must vanish from exportedAt, and the representations are given with tiff first although the file
// lists png first.
PinsDocument fixtureDocument() {
    return PinsDocument(at(2024, 1, 2, 3, 4, 5) + milliseconds(999), "Varnoli 1.2 (34)",
                        {PortablePin::textPin("a/b 日本", "k/1", "Greeting"),
                         PortablePin::imagePin({{"public.tiff", "TI"}, {"public.png", "PNG"}}, 3, 2, "k2", std::nullopt)});
}

// Going through dump() makes the cases pass the real text parser instead of handing over a ready
// JSON value.
std::variant<PinsDocument, ReadError> decodeJson(const json& value) { return PinsDocument::decode(value.dump()); }

TEST(PinsDocument, encodesAndDecodesTheFileByteForByte) {
    PinsDocument document = fixtureDocument();
    EXPECT_EQ(document.format, "varnoli-pins");
    EXPECT_EQ(document.version, 1);
    EXPECT_EQ(document.encoded(), fixture);
    // Variants compare equal only when they hold the same alternative, so a ReadError fails here
    // too. The dropped milliseconds do no harm, since the document keeps exportedAt as text.
    EXPECT_EQ(PinsDocument::decode(fixture), (std::variant<PinsDocument, ReadError>(document)));
}

TEST(PinsDocument, timestampIsUTCToTheSecond) {
    EXPECT_EQ(PinsDocument::timestamp(at(2024, 1, 2, 3, 4, 5) + milliseconds(999)), "2024-01-02T03:04:05Z");
    EXPECT_EQ(PinsDocument::timestamp(system_clock::time_point{}), "1970-01-01T00:00:00Z");
    // Times before the epoch round down, not towards zero: half a second before midnight belongs
    // to 23:59:59 of the previous day.
    EXPECT_EQ(PinsDocument::timestamp(system_clock::time_point{} - milliseconds(500)), "1969-12-31T23:59:59Z");
}

TEST(PinsDocument, absentFieldsAreLeftOutOfTheFile) {
    PinsDocument document(system_clock::time_point{}, std::nullopt, {PortablePin::textPin("x", "k", std::nullopt)});
    json written = json::parse(*document.encoded());
    EXPECT_FALSE(written.contains("app"));
    EXPECT_FALSE(written["pins"][0].contains("name"));
    EXPECT_FALSE(written["pins"][0].contains("image"));
    // An absent field must be missing, not written as null. Searching the whole text works because
    // none of the values used here contains that word.
    EXPECT_EQ(written.dump().find("null"), std::string::npos);
}

TEST(PinsDocument, refusesWhatIsNotAPinsFileOfThisVersion) {
    struct Case {
        const char* name;
        std::string bytes;
        ReadError expected;
    };
    // The version has to be an integral JSON number, so "1", 1.5 and true count as no pins file at
    // all. A version above 1 gets its own error, which carries the number found, here 2.
    const Case cases[] = {
        {"not JSON", "pins!", ReadError::notPinsFile()},
        {"empty data", "", ReadError::notPinsFile()},
        {"empty object", "{}", ReadError::notPinsFile()},
        {"top-level array", R"([{"format":"varnoli-pins","version":1}])", ReadError::notPinsFile()},
        {"no format", R"({"version":1,"pins":[]})", ReadError::notPinsFile()},
        {"another format", R"({"format":"varnoli-pins-device","version":1})", ReadError::notPinsFile()},
        {"format not text", R"({"format":1,"version":1})", ReadError::notPinsFile()},
        {"no version", R"({"format":"varnoli-pins"})", ReadError::notPinsFile()},
        {"version as text", R"({"format":"varnoli-pins","version":"1"})", ReadError::notPinsFile()},
        {"version with a fraction", R"({"format":"varnoli-pins","version":1.5})", ReadError::notPinsFile()},
        {"version true", R"({"format":"varnoli-pins","version":true})", ReadError::notPinsFile()},
        {"newer version", R"({"format":"varnoli-pins","version":2})", ReadError::newerVersion(2)},
    };
    for (const Case& c : cases) {
        auto result = PinsDocument::decode(c.bytes);
        ASSERT_TRUE(std::holds_alternative<ReadError>(result)) << c.name;
        EXPECT_EQ(std::get<ReadError>(result), c.expected) << c.name;
    }
}

TEST(PinsDocument, readsUpToExactlyTheSizeLimit) {
    std::string head = R"({"format":"varnoli-pins","version":1})";
    // Blanks after the closing brace are legal JSON, so the padding changes the size but not the
    // content. Exactly maxBytes is accepted and one byte more is refused.
    std::string bytes = head + std::string(PinsDocument::maxBytes - head.size(), ' ');
    EXPECT_TRUE(std::holds_alternative<PinsDocument>(PinsDocument::decode(bytes)));
    bytes.push_back(' ');
    // std::get throws when the variant holds the other alternative, so a document that was read
    // after all also fails the test.
    EXPECT_EQ(std::get<ReadError>(PinsDocument::decode(bytes)), ReadError::tooLarge());
    // Too large is decided before parsing: even bytes that are not JSON say so.
    EXPECT_EQ(std::get<ReadError>(PinsDocument::decode(std::string(PinsDocument::maxBytes + 1, 'x'))),
              ReadError::tooLarge());
}

TEST(PinsDocument, olderVersionsAndLooseMembersAreRead) {
    struct Case {
        const char* name;
        json file;
        std::function<void(const PinsDocument&)> check;
    };
    // Versions below 1 are raised to 1, and -4.0 passes because a real number without a fraction
    // counts as integral. In these initialisers {{"a", 1}} becomes an object and {1, 2} an array.
    // A member of the wrong type is treated as absent here, where a wrong format or version
    // refuses the file.
    const Case cases[] = {
        {"version 0 reads as 1", {{"format", "varnoli-pins"}, {"version", 0}},
         [](const PinsDocument& d) { EXPECT_EQ(d.version, 1); EXPECT_TRUE(d.pins.empty()); }},
        {"negative version, integral real", {{"format", "varnoli-pins"}, {"version", -4.0}},
         [](const PinsDocument& d) { EXPECT_EQ(d.version, 1); }},
        {"no exportedAt, app a number", {{"format", "varnoli-pins"}, {"version", 1}, {"app", 3}},
         [](const PinsDocument& d) { EXPECT_EQ(d.exportedAt, ""); EXPECT_EQ(d.app, std::nullopt); }},
        {"pins not a list", {{"format", "varnoli-pins"}, {"version", 1}, {"pins", {{"a", 1}}}},
         [](const PinsDocument& d) { EXPECT_TRUE(d.pins.empty()); }},
        {"unknown members", {{"format", "varnoli-pins"}, {"version", 1}, {"extra", {1, 2}}},
         [](const PinsDocument& d) { EXPECT_TRUE(d.pins.empty()); }},
    };
    for (const Case& c : cases) {
        auto result = decodeJson(c.file);
        ASSERT_TRUE(std::holds_alternative<PinsDocument>(result)) << c.name;
        c.check(std::get<PinsDocument>(result));
    }
}

TEST(PinsDocument, aPinThatCannotBeReadKeepsItsPlaceAsMalformed) {
    // The intact pin follows the altered one in the list, which shows that a bad entry neither
    // hides its successor nor shifts it.
    json good = json::parse(fixture)["pins"][0];
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        bool readable;
    };
    // Null equals absent for the optional name and image, but not for the required cid. The base
    // is a text pin, so the image cases show that a badly shaped image spoils a pin even when its
    // kind does not use it.
    const Case cases[] = {
        {"optional members null", [](json& p) { p["name"] = nullptr; p["image"] = nullptr; }, true},
        {"unknown member", [](json& p) { p["extra"] = 1; }, true},
        {"a number", [](json& p) { p = 5; }, false},
        {"no key", [](json& p) { p.erase("key"); }, false},
        {"kind not text", [](json& p) { p["kind"] = 1; }, false},
        {"cid null", [](json& p) { p["cid"] = nullptr; }, false},
        {"name a number", [](json& p) { p["name"] = 1; }, false},
        {"image without types", [](json& p) { p["image"] = {{"width", 1}}; }, false},
        {"types holding a number", [](json& p) { p["image"] = {{"types", {{"public.png", 1}}}}; }, false},
        {"width a text", [](json& p) { p["image"] = {{"types", json::object()}, {"width", "1"}}; }, false},
        {"image a list", [](json& p) { p["image"] = json::array(); }, false},
    };
    for (const Case& c : cases) {
        // A copy per case keeps one change from reaching the next.
        json pin = good;
        c.change(pin);
        auto result = decodeJson({{"format", "varnoli-pins"}, {"version", 1}, {"pins", {pin, good}}});
        const PinsDocument& document = std::get<PinsDocument>(result);
        ASSERT_EQ(document.pins.size(), 2u) << c.name;
        // An unreadable entry must equal malformed() and a readable one must not, hence the
        // negation.
        EXPECT_EQ(document.pins[0] == PortablePin::malformed(), !c.readable) << c.name;
        EXPECT_EQ(document.pins[1], fixtureDocument().pins[0]) << c.name;
    }
    // Since a placeholder is not valid, a check with isValid() is enough to filter it out.
    EXPECT_FALSE(PortablePin::malformed().isValid());
}

TEST(PortablePin, imageRepresentationsAreSortedAndStrictlyDecoded) {
    PortablePin pin = fixtureDocument().pins[1];
    using Reps = std::vector<PortablePin::Representation>;
    // Values come back decoded from Base64 and in order of type name: "UE5H" in the file is "PNG"
    // here.
    EXPECT_EQ(pin.imageRepresentations(), (Reps{{"public.png", "PNG"}, {"public.tiff", "TI"}}));
    EXPECT_EQ(pin.image->width, 3);
    // A single line break after good Base64 voids the whole answer, although the tiff entry still
    // decodes. There is no partial list.
    pin.image->types["public.png"] = "UE5H\n";
    EXPECT_EQ(pin.imageRepresentations(), std::nullopt);
    // A text pin has no image, which gives nullopt and not an empty list.
    EXPECT_EQ(fixtureDocument().pins[0].imageRepresentations(), std::nullopt);
}

TEST(PortablePin, validityChecksKeyKindAndContent) {
    PortablePin text = fixtureDocument().pins[0];
    PortablePin image = fixtureDocument().pins[1];
    struct Case {
        const char* name;
        PortablePin pin;
        std::function<void(PortablePin&)> change;
        bool valid;
    };
    // Content must still match the cid the pin was built with. One added blank breaks the text
    // pin, and "UE5I" breaks the image pin although it is well-formed Base64. Type names may not
    // contain a slash or begin with a dot. Width and height are optional, so an image without them
    // is valid.
    const Case cases[] = {
        {"text pin", text, [](PortablePin&) {}, true},
        {"image pin", image, [](PortablePin&) {}, true},
        {"empty key", text, [](PortablePin& p) { p.key.clear(); }, false},
        {"empty text", PortablePin::textPin("", "k", std::nullopt), [](PortablePin&) {}, false},
        {"no text", text, [](PortablePin& p) { p.text.reset(); }, false},
        {"text changed on the way", text, [](PortablePin& p) { p.text = "a/b 日本 "; }, false},
        {"kind file", text, [](PortablePin& p) { p.kind = "file"; }, false},
        {"image bytes changed", image, [](PortablePin& p) { p.image->types["public.png"] = "UE5I"; }, false},
        {"empty Base64 value", image, [](PortablePin& p) { p.image->types["public.png"] = ""; }, false},
        {"no representations", image, [](PortablePin& p) { p.image->types.clear(); }, false},
        {"no image", image, [](PortablePin& p) { p.image.reset(); }, false},
        {"type with a slash", PortablePin::imagePin({{"../png", "PNG"}}, std::nullopt, std::nullopt, "k", std::nullopt),
         [](PortablePin&) {}, false},
        {"type beginning with a dot", PortablePin::imagePin({{".png", "PNG"}}, std::nullopt, std::nullopt, "k", std::nullopt),
         [](PortablePin&) {}, false},
        {"image pin without size", PortablePin::imagePin({{"public.png", "PNG"}}, std::nullopt, std::nullopt, "k", std::nullopt),
         [](PortablePin&) {}, true},
    };
    for (const Case& c : cases) {
        // The table is const, so the change is applied to a copy.
        PortablePin pin = c.pin;
        c.change(pin);
        EXPECT_EQ(pin.isValid(), c.valid) << c.name;
    }
}

TEST(PortablePin, aLaterRepresentationOfTheSameTypeReplacesTheEarlierInTheMap) {
    PortablePin pin = PortablePin::imagePin({{"public.png", "old"}, {"public.png", "PNG"}}, 1, 1, "k", "n");
    // The map holds one value per type, and the later "PNG" overwrites "old".
    EXPECT_EQ(pin.image->types, (std::map<std::string, std::string>{{"public.png", "UE5H"}}));
    EXPECT_EQ(pin.kind, "image");
    EXPECT_EQ(pin.name, "n");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
