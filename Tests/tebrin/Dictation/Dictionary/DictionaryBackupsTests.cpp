// Backups of a dictionary before the pane replaces it: the files and their notes, the list newest
// first, pruning to five, and what the list refuses to read.
#include "tebrin/Dictation/Dictionary/DictionaryBackups.h"

#include "../../Settings/DictationTestHome.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using namespace std::chrono;
using DictionaryBackups::Kind;
using Texts = std::vector<std::string>;

// 2026-03-12T06:45:01.250Z
const DictionaryBackups::Time march12 = system_clock::from_time_t(1773297901) + milliseconds(250);

std::vector<std::string> names(const std::vector<DictionaryBackups::Backup>& backups) {
    std::vector<std::string> list;
    for (const auto& backup : backups) list.push_back(backup.url.filename().string());
    return list;
}

TEST(DictionaryBackups, ASaveWritesThePrivateCopyAndItsNoteAndListsItBack) {
    test::DictationTestHome home;
    const DictionaryDocument document{{"# mine"}, {{"Ubuntu", "ウブントゥ"}, {"東京", "とうきょう", false}}};
    const auto saved = DictionaryBackups::save(document, " EN_us ", Kind::review, {"one", "two"}, march12);
    ASSERT_TRUE(saved);
    const fs::path folder = home.config() / "dictionary/backups";
    EXPECT_EQ(DictionaryBackups::stamp(march12), "20260312-064501-250");
    EXPECT_EQ(saved->url, folder / "en-20260312-064501-250.tsv");
    EXPECT_EQ(test::readFile(saved->url), document.serialized());
    EXPECT_EQ(test::readFile(folder / "en-20260312-064501-250.json"),
              "{\n  \"created\": \"2026-03-12T06:45:01Z\",\n  \"kind\": \"review\",\n  \"lines\": [\n    \"one\",\n    \"two\"\n  ]\n}\n");
    EXPECT_EQ(PrivateFiles::posixMode(folder), 0700u);
    EXPECT_EQ(PrivateFiles::posixMode(saved->url), 0600u);
    EXPECT_EQ(PrivateFiles::posixMode(folder / "en-20260312-064501-250.json"), 0600u);

    const auto listed = DictionaryBackups::list("en");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].url, saved->url);
    EXPECT_EQ(listed[0].language, "en");
    EXPECT_EQ(listed[0].created, floor<seconds>(march12));  // the note keeps whole seconds
    EXPECT_EQ(listed[0].kind, Kind::review);
    EXPECT_EQ(listed[0].lines, (Texts{"one", "two"}));
    for (const char* language : {"auto", "", "en", "EN-gb"}) EXPECT_EQ(names(DictionaryBackups::list(language)), names(listed));
}

TEST(DictionaryBackups, SavesInOneMillisecondAdvanceAndASixthLeavesFive) {
    test::DictationTestHome home;
    const DictionaryDocument document{{}, {{"a", "b"}}};
    ASSERT_TRUE(DictionaryBackups::save(document, "ja", Kind::review, {}, march12 - hours(1)));
    const auto first = DictionaryBackups::save(document, "ja", Kind::review, {"x"}, march12);
    const auto second = DictionaryBackups::save(document, "ja", Kind::restore, {}, march12);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->created, march12 + milliseconds(1));
    EXPECT_EQ(second->url.filename(), "ja-20260312-064501-251.tsv");
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(DictionaryBackups::save(document, "ja", Kind::review, {}, march12 + minutes(i)));
    const fs::path folder = DictionaryBackups::directoryURL();
    EXPECT_FALSE(fs::exists(folder / "ja-20260312-054501-250.tsv"));
    EXPECT_FALSE(fs::exists(folder / "ja-20260312-054501-250.json"));
    EXPECT_EQ(names(DictionaryBackups::list("ja")),
              (Texts{"ja-20260312-064801-250.tsv", "ja-20260312-064701-250.tsv", "ja-20260312-064601-250.tsv",
                     "ja-20260312-064501-251.tsv", "ja-20260312-064501-250.tsv"}));
    EXPECT_EQ(DictionaryBackups::list("ja")[3].kind, Kind::restore);
}

TEST(DictionaryBackups, TheListSkipsWhatIsNotABackupAndNeverPrunesIt) {
    test::DictationTestHome home;
    const fs::path folder = DictionaryBackups::directoryURL();
    EXPECT_EQ(DictionaryBackups::list("en"), std::vector<DictionaryBackups::Backup>{});  // no folder yet
    fs::create_directories(folder);
    test::writeFile(home.dir / "outside.tsv", "secret\n");
    fs::create_symlink(home.dir / "outside.tsv", folder / "en-20260101-000000-000.tsv");
    fs::create_directory(folder / "en-20260101-000000-001.tsv");
    test::writeFile(folder / "en-manual.tsv", "kept\n");
    test::writeFile(folder / "en-20250101-000000-000.tsv", "no note\n");
    test::writeFile(folder / "en-20250101-000000-001.tsv", "fractional\n");
    test::writeFile(folder / "en-20250101-000000-001.json",
                    R"({"created": "2025-01-01T00:00:00.5Z", "kind": "review", "lines": ["a"]})");
    test::writeFile(folder / "en-20250101-000000-002.tsv", "bad kind\n");
    test::writeFile(folder / "en-20250101-000000-002.json", R"({"created": "2025-01-01T00:00:00Z", "kind": "edit", "lines": []})");
    test::writeFile(folder / "de-20250101-000000-003.tsv", "other language\n");

    const auto before = system_clock::now() - seconds(5);
    const auto listed = DictionaryBackups::list("en");
    EXPECT_EQ(names(listed), (Texts{"en-20250101-000000-002.tsv", "en-20250101-000000-001.tsv", "en-20250101-000000-000.tsv"}));
    for (const auto& backup : listed) {
        EXPECT_EQ(backup.kind, Kind::review);
        EXPECT_EQ(backup.lines, Texts{});
        EXPECT_GT(backup.created, before);  // the file's own date
    }
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(DictionaryBackups::save({}, "en", Kind::review, {}, march12 + seconds(i)));
    EXPECT_EQ(DictionaryBackups::list("en").size(), 5u);
    EXPECT_TRUE(fs::is_symlink(folder / "en-20260101-000000-000.tsv"));
    EXPECT_TRUE(fs::is_directory(folder / "en-20260101-000000-001.tsv"));
    EXPECT_EQ(test::readFile(folder / "en-manual.tsv"), "kept\n");
    EXPECT_EQ(test::readFile(home.dir / "outside.tsv"), "secret\n");
    EXPECT_TRUE(fs::exists(folder / "de-20250101-000000-003.tsv"));
    EXPECT_FALSE(fs::exists(folder / "en-20250101-000000-002.tsv"));
}

TEST(DictionaryBackups, AFailedSaveRemovesOnlyItsOwnCopy) {
    test::DictationTestHome home;
    const fs::path folder = DictionaryBackups::directoryURL();
    fs::create_directories(folder);
    // A note left behind under the next name: the copy is written, then taken back.
    test::writeFile(folder / "en-20260312-064501-250.json", "{}");
    EXPECT_FALSE(DictionaryBackups::save({{}, {{"a", ""}}}, "en", Kind::review, {}, march12));
    EXPECT_FALSE(fs::exists(folder / "en-20260312-064501-250.tsv"));
    EXPECT_EQ(test::readFile(folder / "en-20260312-064501-250.json"), "{}");
    EXPECT_EQ(home.logLines().back().rfind("[WARN] dictionary backup: could not write en-20260312-064501-250: ", 0), 0u)
        << home.logLines().back();

    // No folder can be made where a file stands.
    fs::remove_all(folder);
    test::writeFile(folder, "a file");
    EXPECT_FALSE(DictionaryBackups::save({}, "en", Kind::restore, {}, march12));
    EXPECT_EQ(test::readFile(folder), "a file");
}

TEST(DictionaryBackups, NotesDecodeOnlyInTheirOwnForm) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"created":"2026-03-12T06:45:01Z","kind":"restore","lines":[]})", true},
        {R"({"created":"2026-03-12T06:45:01.000Z","kind":"restore","lines":[]})", false},
        {R"({"created":"2026-03-12 06:45:01","kind":"restore","lines":[]})", false},
        {R"({"created":"2026-03-12T06:45:01Z","kind":"Review","lines":[]})", false},
        {R"({"created":"2026-03-12T06:45:01Z","kind":"review"})", false},
        {R"({"created":"2026-03-12T06:45:01Z","kind":"review","lines":[1]})", false},
        {R"([1, 2])", false},
        {"{\"created\":", false},
        // The clock's own range ends in 2262: later dates, and those before 1970, do not read.
        {R"({"created":"2199-12-31T23:59:59Z","kind":"review","lines":[]})", true},
        {R"({"created":"2263-01-01T00:00:00Z","kind":"review","lines":[]})", false},
        {R"({"created":"9999-12-31T23:59:59Z","kind":"review","lines":[]})", false},
        {R"({"created":"1969-12-31T23:59:59Z","kind":"review","lines":[]})", false},
    };
    for (const auto& [text, decodes] : cases) EXPECT_EQ(DictionaryBackups::decodeNote(text).has_value(), decodes) << text;
    const auto note = DictionaryBackups::decodeNote(DictionaryBackups::encodeNote(march12, Kind::restore, {"ä"}));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->created, floor<seconds>(march12));
    EXPECT_EQ(note->kind, Kind::restore);
    EXPECT_EQ(note->lines, Texts{"ä"});
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
