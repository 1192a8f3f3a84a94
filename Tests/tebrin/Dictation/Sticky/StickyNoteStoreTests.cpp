#include "tebrin/Dictation/Sticky/StickyNote.h"

#include "../../Settings/DictationTestHome.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using json = nlohmann::json;
using Texts = std::vector<std::string>;

StickyNote note(const std::string& id, double createdAt, bool pinned = false) {
    StickyNote n;
    n.id = id;
    n.text = "note " + id;
    n.createdAt = createdAt;
    n.pinned = pinned;
    return n;
}

std::string uuid(int n) { return "00000000-0000-0000-0000-" + std::string(11, '0') + std::to_string(n); }

Texts ids(const std::vector<StickyNote>& notes) {
    Texts out;
    for (const StickyNote& n : notes) out.push_back(n.id);
    return out;
}

TEST(StickyNoteStore, ASavedBoardReadsBackOwnerOnlyWithSortedKeys) {
    test::DictationTestHome home;
    StickyNote full = note("6F9619FF-8B86-D011-B42D-00C04FC964FF", 1.0004);
    full.customColors = HUDColorLook{"solid", "#112233", "#FFFFFF", "#000000"};
    full.pinned = true;
    full.screenKey = "Desk@800x600";
    full.normalizedOrigin = {0.25, -0.5};
    full.size = {300.5, 120};
    full.colorPreset = "black";
    StickyNote closed = note(uuid(2), 1700000000.123);
    closed.closedAt = 1700000001.5;
    const auto file = home.config() / StickyNoteStore::boardFileName;
    EXPECT_EQ(StickyNoteStore::save({full, closed}, file), std::nullopt);
    EXPECT_EQ(PrivateFiles::posixMode(file), 0600u);
    const std::string bytes = test::readFile(file);
    EXPECT_LT(bytes.find("\"createdAtMs\": 1000,"), bytes.find("\"customColors\"")) << bytes;
    EXPECT_LT(bytes.find("\"notes\""), bytes.find("\"version\": 1")) << bytes;
    const std::vector<StickyNote> back = StickyNoteStore::load(file).notes;
    ASSERT_EQ(back.size(), 2u);
    full.createdAt = 1.0;  // to the millisecond
    EXPECT_EQ(back[0], full);
    EXPECT_EQ(back[1].closedAt, 1700000001.5);
    EXPECT_DOUBLE_EQ(back[1].createdAt, 1700000000.123);
    EXPECT_TRUE(home.logLines().empty());
}

// A file that does not read, whole or in part, says why, so that the board never writes over it;
// the notes of it that read are kept.
TEST(StickyNoteStore, AFileThatDoesNotReadSaysWhyAndKeepsTheNotesThatDo) {
    test::DictationTestHome home;
    const auto file = home.config() / "sticky-notes.json";
    const json good = {{"id", uuid(1)}, {"text", "a"}, {"createdAtMs", 5}};
    struct Case {
        std::string document;
        size_t notes;
        std::optional<std::string> problem;
    };
    const std::vector<Case> cases = {
        {"", 0, std::nullopt},
        {json{{"version", 1}, {"notes", {good}}}.dump(), 1, std::nullopt},
        {"not json", 0, "is not JSON, or nests too deep"},
        {std::string(200, '[') + std::string(200, ']'), 0, "is not JSON, or nests too deep"},
        {R"({"version": 1, "notes": [{"id": ")" + uuid(1) + "\", \"text\": \"\xff\", \"createdAtMs\": 5}]}", 0,
         "is not JSON, or nests too deep"},
        {"[]", 0, "is not a JSON object"},
        {R"({"version": 2, "notes": []})", 0, "is not of version 1 (it is 2)"},
        {R"({"version": "1", "notes": []})", 0, "is not of version 1"},
        {json{{"notes", {good}}}.dump(), 0, "is not of version 1"},
        {json{{"version", 1}, {"notes", good}}.dump(), 0, "holds no list of notes"},
        {json{{"version", 1}, {"notes", {good, 3, {{"id", uuid(2)}}}}}.dump(), 1, "holds 2 note(s) that do not read"},
    };
    std::filesystem::create_directories(home.config());
    for (const Case& c : cases) {
        test::writeFile(file, c.document);
        const StickyNoteStore::Loaded loaded = StickyNoteStore::load(file);
        EXPECT_EQ(loaded.notes.size(), c.notes) << c.document;
        EXPECT_EQ(loaded.problem, c.problem) << c.document;
    }
    std::filesystem::remove(file);
    std::filesystem::create_directory_symlink(home.config(), file);  // never followed
    EXPECT_EQ(StickyNoteStore::load(file).problem, "cannot be opened: " + std::string(std::strerror(ELOOP)));
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(StickyNoteStore::load(file).problem, "is not a regular file");
    std::filesystem::remove(file);
    test::writeFile(file, "");
    std::filesystem::resize_file(file, (int64_t(64) << 20) + 1);
    EXPECT_EQ(StickyNoteStore::load(file).problem, "is larger than 67108864 bytes");
    const StickyNoteStore::Loaded missing = StickyNoteStore::load(home.config() / "missing.json");
    EXPECT_TRUE(missing.notes.empty());
    EXPECT_EQ(missing.problem, std::nullopt);
    EXPECT_TRUE(home.logLines().empty());
}

TEST(StickyNoteStore, AMalformedNoteIsSkippedAndOptionalFieldsFallBack) {
    const json notes = {
        {{"id", uuid(1)}, {"text", "one"}, {"createdAtMs", 1}},
        {{"id", uuid(2)}, {"text", "two"}, {"createdAtMs", 1.5}},
        {{"id", "not-a-uuid"}, {"text", "three"}, {"createdAtMs", 1}},
        {{"id", uuid(4)}, {"createdAtMs", 1}},
        {{"id", uuid(5)}, {"text", "five"}, {"createdAtMs", 1}, {"customColors", {{"background", "solid"}, {"backgroundColor", "#000000"}, {"textColor", "#FFFFFF"}}},
         {"normalizedOrigin", {{"x", 0.5}}}, {"size", {{"width", "wide"}, {"height", 3}}}, {"pinned", "yes"}, {"colorPreset", 7}},
        {{"id", "6f9619ff-8b86-d011-b42d-00c04fc964ff"}, {"text", ""}, {"createdAtMs", -5}},
    };
    Texts decoded;
    for (const json& object : notes)
        if (auto n = StickyNoteStore::decode(object)) decoded.push_back(n->id);
    EXPECT_EQ(decoded, (Texts{uuid(1), uuid(5), "6F9619FF-8B86-D011-B42D-00C04FC964FF"}));
    const StickyNote five = *StickyNoteStore::decode(notes[4]);
    EXPECT_EQ(five.customColors, std::nullopt);
    EXPECT_EQ(five.colorPreset, "standard");
    EXPECT_EQ(five.normalizedOrigin, (HUDPoint{0, 0}));
    EXPECT_EQ(five.size, (HUDSize{0, 0}));
    EXPECT_FALSE(five.pinned);
    EXPECT_EQ(five.closedAt, std::nullopt);
}

TEST(StickyNoteStore, TheLimitDropsTheOldestUnpinnedNotes) {
    struct Case {
        std::vector<StickyNote> notes;
        int64_t max;
        Texts kept, dropped;
    };
    const std::vector<Case> cases = {
        {{note("c", 3), note("a", 1), note("e", 5), note("b", 2), note("d", 4)}, 3, {"c", "e", "d"}, {"a", "b"}},
        {{note("a", 1, true), note("b", 2), note("c", 3), note("d", 4), note("e", 5)}, 3, {"a", "d", "e"}, {"b", "c"}},
        {{note("a", 1, true), note("b", 2, true), note("c", 3, true), note("d", 4, true)}, 3, {"a", "b", "c", "d"}, {}},
        {{note("x", 1), note("y", 1), note("z", 2)}, 2, {"y", "z"}, {"x"}},
        {{note("a", 1), note("b", 2)}, 2, {"a", "b"}, {}},
    };
    for (const Case& c : cases) {
        const auto limited = StickyNoteStore::enforcingLimit(c.notes, c.max);
        EXPECT_EQ(ids(limited.kept), c.kept);
        EXPECT_EQ(ids(limited.dropped), c.dropped);
    }
}

TEST(StickyNoteStore, TheTrashKeepsTheTenMostRecentlyClosedFirst) {
    std::vector<StickyNote> trash;
    for (int i = 1; i <= 9; ++i) trash.push_back(note("old" + std::to_string(i), i));
    const auto filed = StickyNoteStore::addingToTrash({note("A", 1), note("B", 2), note("C", 3)}, trash, 10);
    EXPECT_EQ(ids(filed), (Texts{"C", "B", "A", "old1", "old2", "old3", "old4", "old5", "old6", "old7"}));

    EXPECT_EQ(StickyNoteStore::takingFromTrash(std::nullopt, {}), std::nullopt);
    EXPECT_EQ(StickyNoteStore::takingFromTrash(std::string("nope"), filed), std::nullopt);
    StickyNote closed = note("B", 2);
    std::vector<StickyNote> withDates = {note("A", 1), closed};
    withDates[1].closedAt = 10;
    auto taken = StickyNoteStore::takingFromTrash(std::string("B"), withDates);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->first, closed);
    EXPECT_EQ(ids(taken->second), Texts{"A"});
    EXPECT_EQ(StickyNoteStore::takingFromTrash(std::nullopt, withDates)->first.id, "A");
}

TEST(StickyNoteStore, TenThousandNotesAndATenMegabyteNoteAreRead) {
    test::DictationTestHome home;
    std::vector<StickyNote> many;
    for (int n = 0; n < 10000; ++n) {
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-0000-0000-%012d", n);
        many.push_back(note(id, n));
    }
    many[1].text = std::string(10 << 20, 'x');
    const auto file = home.config() / "sticky-notes.json";
    StickyNoteStore::save(many, file);
    const std::vector<StickyNote> back = StickyNoteStore::load(file).notes;
    ASSERT_EQ(back.size(), 10000u);
    EXPECT_EQ(back[1].text.size(), size_t(10 << 20));
    const auto limited = StickyNoteStore::enforcingLimit(back, 200);
    EXPECT_EQ(limited.kept.size(), 200u);
    EXPECT_EQ(limited.kept.front().id, many[9800].id);
}

TEST(StickyNoteStore, AFailedWriteIsLoggedAndTheOldFileStays) {
    test::DictationTestHome home;
    test::writeFile(home.dir / "blocker", "a file where the folder belongs");
    const auto failure = StickyNoteStore::save({note(uuid(1), 1)}, home.dir / "blocker" / "sticky-notes.json");
    EXPECT_EQ(failure, std::strerror(ENOTDIR));
    const Texts lines = home.logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("[ERROR] sticky-notes: write to " + (home.dir / "blocker" / "sticky-notes.json").string() +
                                     " failed: "))
        << lines[0];
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
