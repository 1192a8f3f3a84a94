/*
 * Checks what a history row derives from its own fields: file paths, the audio location, display
 * labels, summaries and the text searches run against, along with the static helpers that shorten,
 * split and format text. Rows are built in memory by setting fields on a default ClipEntry, so a
 * field a test does not set stays absent. The display tests select English and build most expected
 * strings through the same L10n lookup as the code they check, so rewording the table does not
 * break them. Environment overrides have to be in place before the call that depends on them.
 */
#include "tebrin/History/ClipEntry.h"

#include "Support/TestSupport.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/Foundations/L10n.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using test::ScopedEnv;
using test::TempDir;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using FileElement = ClipEntry::FileElement;

// Sets nothing beyond kind and files. The row's size stays absent even when an element has bytes,
// so a test that expects a size line other than "0 B" sets row.size itself.
ClipEntry fileRow(std::vector<FileElement> files) {
    ClipEntry row;
    row.kind = "file";
    row.files = std::move(files);
    return row;
}

TEST(ClipEntry, FilePathsAndFileNameSkipMissingValues) {
    // Each element is {name, bytes, sha256, path}. The first has a path but an empty name, the
    // second a name but no path, so filePaths() starts with the first element and fileName() with
    // the second: the two answers may come from different files.
    ClipEntry row = fileRow({{"", 1, {}, "/a"}, {"b.txt", {}, {}, {}}, {"c.txt", {}, {}, "/c.txt"}});
    EXPECT_EQ(row.filePaths(), (std::vector<std::string>{"/a", "/c.txt"}));
    EXPECT_EQ(row.fileName(), "b.txt");
    EXPECT_TRUE(ClipEntry{}.filePaths().empty());
    EXPECT_FALSE(ClipEntry{}.fileName());
    EXPECT_FALSE(fileRow({{"", {}, {}, "/a"}}).fileName());
}

TEST(ClipEntry, AudioURLOnlyForPlainNamesInsideTheAudioFolder) {
    TempDir home;
    ScopedEnv env("TEBRIN_HOME", home.path().string());
    ClipEntry row;
    row.audio = "1b4e28ba-2fa1-41d2-883f-0016d3cca427-0a1b2c3d.wav";
    EXPECT_EQ(row.audioURL(), home.path() / "audio" / *row.audio);
    // Absent, empty, dot-led or separator-carrying names give no URL, so a stored name cannot lead
    // out of the audio folder. The backslash is refused too, although it is an ordinary character
    // in a POSIX file name.
    for (std::optional<std::string> bad : {std::optional<std::string>(), std::optional<std::string>(""),
                                           std::optional<std::string>(".hidden.wav"), std::optional<std::string>("../x.wav"),
                                           std::optional<std::string>("a/b.wav"), std::optional<std::string>("a\\b.wav")}) {
        row.audio = bad;
        EXPECT_FALSE(row.audioURL()) << bad.value_or("<absent>");
    }
}

TEST(ClipEntry, DictationRowIsMarkedByItsAppAndBundleId) {
    ClipEntry row = ClipEntry::dictation("こんにちは", "owner-9", 1234);
    EXPECT_EQ(row.kind, "text");
    EXPECT_EQ(row.tsms, 1234);
    EXPECT_EQ(row.cid, ContentID::text("こんにちは"));
    EXPECT_EQ(row.owner, "owner-9");
    EXPECT_EQ(row.text, "こんにちは");
    EXPECT_EQ(row.app, "Varnoli");
    EXPECT_EQ(row.bundleId, "jp.varnoli.app");
    // The pattern is a random (version 4) UUID in lower case: the third group starts with 4 and
    // the fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(row.uid.str(), std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    // Clears the fields asserted above and compares the remainder with an empty row. A field that
    // dictation() starts to fill fails here until it gets its own assertion.
    ClipEntry rest = row;
    rest.kind = rest.owner = "";
    rest.cid = "";
    rest.uid = "";
    rest.tsms = 0;
    rest.text = rest.app = rest.bundleId = std::nullopt;
    EXPECT_EQ(rest, ClipEntry{});  // every other field absent
}

TEST(ClipEntry, PinFingerprintJoinsCidNameAndPosition) {
    ClipEntry row;
    row.cid = "sha256:c";
    // Both \x01 separators stay without a pin, so a name and a position can't be mistaken for each
    // other: an unpinned row gives "sha256:c", two separators and nothing after them.
    EXPECT_EQ(pinFingerprint(row), "sha256:c\x01\x01");
    // Order 4, key "k", revision 2 and device "d" leave no trace in the expected fingerprint, so a
    // change to those alone does not alter it.
    row.pin = ClipEntry::Pin{4, "Name", "k", 2, "d", std::nullopt};
    EXPECT_EQ(pinFingerprint(row), "sha256:c\x01Name\x01");
    row.pin->pos = "a0";
    row.pin->displayName.reset();
    // The literal is split because a hex escape takes every hex digit that follows; written as one
    // piece, "a0" would become part of the escape.
    EXPECT_EQ(pinFingerprint(row), "sha256:c\x01\x01" "a0");
}

// Display texts come from the shipped English table.
class ClipEntryDisplay : public ::testing::Test {
protected:
    ScopedEnv language{"LANGUAGE", "en"};
    std::string text(const char* key, const std::vector<FormatArg>& args = {}) { return L10n::localized(key, args); }
};

TEST_F(ClipEntryDisplay, EveryDisplayKeyHasEnglishAndJapaneseTexts) {
    // The list is kept by hand, so a display text under a new key needs its key added here. The
    // tables are fetched by language name, which lets the Japanese one be checked while the
    // fixture selects English.
    for (const char* key : {"entry.remote.ephemeral", "entry.files.lead", "entry.files.count", "entry.unnamed",
                            "entry.image", "entry.blank", "entry.meta.app", "entry.meta.first", "entry.meta.last",
                            "entry.meta.count"}) {
        auto english = L10n::lproj("en"), japanese = L10n::lproj("ja");
        ASSERT_TRUE(english && japanese);
        EXPECT_TRUE(english->find(key)) << key;
        EXPECT_TRUE(japanese->find(key)) << key;
    }
}

TEST_F(ClipEntryDisplay, OneLineTakesTheFirstLineWithWhiteSpaceCollapsed) {
    struct Case {
        std::string input;
        int chars;
        std::string expected;
    };
    // The input is cut at the first line feed, white space is collapsed and trimmed, and the limit
    // is then applied in user-perceived characters. For "ab cd" with limit 3, "a", "b" and the
    // blank fill the limit and "cd" is left over, hence "ab " and an ellipsis. "abc" fits exactly
    // and gets none. An e with a combining accent, or a joined family emoji, counts as one
    // character. If nothing visible is left on the first line, the blank label is returned.
    for (const Case& c : std::vector<Case>{
             {"a\t  b", 10, "a b"},
             {"  lead and trail  ", 50, "lead and trail"},
             {"\nsecond line", 10, text("entry.blank")},
             {" \t ", 10, text("entry.blank")},
             {"a\r\nb", 10, "a b"},  // CR LF is one character, not a line feed
             {"first\nsecond", 10, "first"},
             {"abcdef", 3, "abc\u2026"},
             {"abc", 3, "abc"},
             {"ab cd", 3, "ab \u2026"},  // a blank before the cut stays
             {"x", 0, "\u2026"},
             {"e\u0301e\u0301e\u0301e\u0301", 3, "e\u0301e\u0301e\u0301\u2026"},
             {"👨‍👩‍👧👍🏽z", 2, "👨‍👩‍👧👍🏽\u2026"},
             {"全角\u3000スペース", 20, "全角 スペース"},
         })
        EXPECT_EQ(ClipEntry::oneLine(c.input, c.chars), c.expected) << c.input;
}

TEST_F(ClipEntryDisplay, LabelsOfTextImageAndFileRows) {
    ClipEntry textRow;
    textRow.kind = "text";
    textRow.text = "hello   world\nmore";
    // White space collapses before the cut: the limit of 8 covers "hello wo", whereas cutting the
    // raw text would have spent two characters on extra blanks.
    EXPECT_EQ(textRow.contentLabel(8), "hello wo\u2026");
    textRow.text.reset();
    EXPECT_EQ(textRow.contentLabel(8), text("entry.blank"));

    ClipEntry image;
    image.kind = "image";
    image.width = 640;
    image.height = 480;
    image.size = 2048;
    // The limit of 3 has no effect on an image label. 2048 bytes divided by 1024 gives "2.0 KB".
    EXPECT_EQ(image.contentLabel(3), text("entry.image") + " 640\u00D7480 (2.0 KB)");
    image.width.reset();
    image.size.reset();
    // One missing dimension drops the pair, although the height is still set, and an absent size
    // reads as zero bytes.
    EXPECT_EQ(image.contentLabel(3), text("entry.image") + " (0 B)");

    std::string longPath = "/" + std::string(300, 'p') + "/file.txt";
    // A single path is returned whole, here 310 characters against a limit of 10.
    EXPECT_EQ(fileRow({{"file.txt", 1, {}, longPath}}).contentLabel(10), longPath);
    ClipEntry two = fileRow({{"a.txt", {}, {}, "/x/a.txt"}, {"b.txt", {}, {}, "/y/b.txt"}});
    EXPECT_EQ(two.contentLabel(10), text("entry.files.lead", {2, "/x/a.txt"}));
    // With no path to show, the label falls back to the first name that is not empty, and after
    // that to the unnamed text.
    EXPECT_EQ(fileRow({{"", {}, {}, {}}, {"named", {}, {}, {}}}).contentLabel(10), "named");
    EXPECT_EQ(fileRow({}).contentLabel(10), text("entry.unnamed"));
    two.ephemeral = true;
    // The ephemeral flag takes precedence over the paths the row still holds.
    EXPECT_EQ(two.contentLabel(10), text("entry.remote.ephemeral"));
}

TEST_F(ClipEntryDisplay, FileSummaries) {
    // The summary is a title, a size and the paths, joined by line feeds. With no paths the last
    // part is empty, which leaves the trailing line feed.
    EXPECT_EQ(fileRow({}).fileSummary(), text("entry.unnamed") + "\n0 B\n");
    ClipEntry one = fileRow({{"a.txt", 3, {}, "/x/a.txt"}});
    one.size = 1536;
    EXPECT_EQ(one.fileSummary(), "a.txt\n1.5 KB\n/x/a.txt");
    ClipEntry two = fileRow({{"a.txt", {}, {}, "/x/a.txt"}, {"b.txt", {}, {}, "/y/b.txt"}});
    two.size = 30;
    EXPECT_EQ(two.fileSummary(), text("entry.files.count", {2}) + "\n30 B\n/x/a.txt\n/y/b.txt");
    two.ephemeral = true;
    // An ephemeral row shows neither its count nor its size, though 30 is still set, but keeps its
    // paths.
    EXPECT_EQ(two.fileSummary(), text("entry.remote.ephemeral") + "\n/x/a.txt\n/y/b.txt");
}

TEST_F(ClipEntryDisplay, MetadataLinesNameAppTimesAndCount) {
    // The expected clock times hold for UTC and US formatting; under a machine's own settings the
    // same milliseconds would print differently.
    ScopedEnv tz("TZ", "UTC");
    ScopedEnv locale("LC_ALL", "en_US.UTF-8");
    L10n::setResourcesDir(L10n::resourcesDir());  // start over under this locale
    ClipEntry row;
    row.kind = "text";
    row.tsms = 1704207840999;  // 2024-01-02 15:04:00.999 UTC
    row.app = "Terminal";
    std::string summary = row.metadataSummary();
    auto newline = summary.find('\n');
    ASSERT_NE(newline, std::string::npos);
    EXPECT_EQ(summary.substr(0, newline), text("entry.meta.app", {"Terminal"}));
    std::string last = summary.substr(newline + 1);
    // Time and "PM" are matched apart, which leaves open which kind of space stands between them.
    EXPECT_THAT(last, HasSubstr("1/2/24, 3:04"));
    EXPECT_THAT(last, EndsWith("PM"));
    EXPECT_EQ(last.find('\n'), std::string::npos);

    row.app = "";
    row.firstTsms = row.tsms;
    row.copyCount = 1;
    EXPECT_EQ(row.metadataSummary(), last);  // no app line, same first time, a single copy

    row.firstTsms = 1704067200000;  // 2024-01-01 00:00 UTC
    row.copyCount = 3;
    std::string full = row.metadataSummary();
    EXPECT_THAT(full, HasSubstr("1/1/24, 12:00"));
    // The last-copy line keeps its exact text and now has lines on both sides, with the count
    // closing the summary.
    EXPECT_THAT(full, HasSubstr("\n" + last + "\n"));
    EXPECT_THAT(full, EndsWith("\n" + text("entry.meta.count", {3})));
}

TEST_F(ClipEntryDisplay, HaystackHoldsWhatSearchesMatch) {
    ClipEntry two = fileRow({{"a.txt", {}, {}, "/x/a.txt"}, {"b.txt", {}, {}, "/y/b.txt"}});
    // Compared as a whole, so the order of the parts and the second "b.txt" are fixed by this
    // test.
    EXPECT_EQ(two.haystack(), "a.txt\nb.txt\n/x/a.txt\n/y/b.txt\nb.txt");
    ClipEntry noPath = fileRow({{"only-name", {}, {}, {}}});
    noPath.ephemeral = true;
    noPath.pin = ClipEntry::Pin{0, "Pinned name", {}, {}, {}, {}};
    EXPECT_EQ(noPath.haystack(), "Pinned name\n" + text("entry.remote.ephemeral") + "\nonly-name");

    ClipEntry image;
    image.kind = "image";
    image.ocrText = "recognised";
    // The label is built with a limit of 400, and the recognised text follows on its own line.
    EXPECT_EQ(image.haystack(), image.contentLabel(400) + "\nrecognised");

    ClipEntry textRow;
    textRow.kind = "text";
    textRow.text = "";
    textRow.pin = ClipEntry::Pin{};
    EXPECT_EQ(textRow.haystack(), "");  // an empty text still counts; the nameless pin adds nothing
    textRow.text = "body";
    textRow.pin->displayName = "";
    // A display name that is present but empty does add a part, hence the leading line feed; an
    // absent one above added none.
    EXPECT_EQ(textRow.haystack(), "\nbody");
}

TEST(ClipEntryStatics, SearchTermsSplitAndFoldWidthOfNonASCIIPieces) {
    EXPECT_TRUE(ClipEntry::searchTerms(" \t\n\u3000 ").empty());
    EXPECT_EQ(ClipEntry::searchTerms("  Foo\tbar  foo "), (std::vector<std::string>{"Foo", "bar", "foo"}));
    // Full-width letters, half-width katakana and the circled digit turn into their plain forms.
    // Case and repeated words are left alone, as "Foo" and "foo" show above.
    EXPECT_EQ(ClipEntry::searchTerms("ＡＢＣ ｶﾀｶﾅ ①"), (std::vector<std::string>{"ABC", "カタカナ", "1"}));
    EXPECT_EQ(ClipEntry::searchTerms("Café\u3000ｘ"), (std::vector<std::string>{"Café", "x"}));
}

TEST(ClipEntryStatics, FormatSizeUsesBinaryUnitsAndADecimalPoint) {
    // German writes a decimal comma, so this locale shows that the point does not come from the
    // environment.
    ScopedEnv locale("LC_ALL", "de_DE.UTF-8");
    struct Case {
        int64_t bytes;
        const char* text;
    };
    // The unit is chosen before rounding: 1048575 is one byte short of a megabyte, so it is
    // divided by 1024 and rounds up to "1024.0 KB". MB is the largest unit, which turns 10 GiB
    // into 10240.0 MB, and a negative count stays in bytes.
    for (const Case& c : std::vector<Case>{{0, "0 B"},
                                           {1023, "1023 B"},
                                           {1024, "1.0 KB"},
                                           {1536, "1.5 KB"},
                                           {1048575, "1024.0 KB"},
                                           {1048576, "1.0 MB"},
                                           {10LL << 30, "10240.0 MB"},
                                           {-5, "-5 B"}})
        EXPECT_EQ(ClipEntry::formatSize(c.bytes), c.text) << c.bytes;
}

TEST(ClipEntryStatics, NormalizedDisplayName) {
    EXPECT_FALSE(ClipEntry::normalizedDisplayName(std::nullopt));
    EXPECT_FALSE(ClipEntry::normalizedDisplayName(" \n\t "));
    // Unlike oneLine(), a line feed is treated as a blank here and does not end the text.
    EXPECT_EQ(ClipEntry::normalizedDisplayName(" two\nlines\r\n here "), "two lines here");
    EXPECT_EQ(ClipEntry::normalizedDisplayName(std::string(250, 'n')), std::string(200, 'n'));
    std::string accents;
    // The limit of 200 counts an e with its accent as one character, so 201 pairs lose exactly one
    // pair. The cut adds no ellipsis.
    for (int i = 0; i < 201; ++i) accents += "e\u0301";
    std::string expected;
    for (int i = 0; i < 200; ++i) expected += "e\u0301";
    EXPECT_EQ(ClipEntry::normalizedDisplayName(accents), expected);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
