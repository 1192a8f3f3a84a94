/*
 * Checks the text form of the history, one JSON object per line, in both directions. Writing is
 * compared byte for byte, so key order, escaping and number format are part of what is fixed here;
 * reading accepts looser input but fails a line as a whole when a known value has the wrong type.
 * Single lines go through encoded() and a Reader, whole files through decodeFile() and readFile(),
 * which return the rows in order and keep the lines that failed. The shared minimal and full rows
 * are the base most tests alter.
 */
#include "tebrin/History/HistoryLine.h"

#include "Platform/BoundedJson.h"
#include "Support/TestSupport.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/Foundations/Logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <regex>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using test::readFile;
using test::ScopedEnv;
using test::TempDir;
using test::writeFile;
using ::testing::HasSubstr;

const std::string cid = ContentID::text("hello");
const std::string uid = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";

// Sets just the five fields that are written for every row, so a test that adds one optional field
// sees that field alone appear in the line.
ClipEntry minimalRow() {
    ClipEntry row;
    row.kind = "text";
    row.tsms = 1700000000123;
    row.cid = cid;
    row.owner = "owner-1";
    row.uid = uid;
    return row;
}

// A row with every field set, texts that need escaping and text outside ASCII.
ClipEntry fullRow() {
    ClipEntry row = minimalRow();
    row.kind = "file";
    row.text = "a/b \"q\" \\ tab\t nl\n cr\r bell\x07 日本語 é";
    row.size = 30;
    // The second element has a name and nothing else, so it must be written as {"name":"b"}
    // without nulls.
    row.files = std::vector<ClipEntry::FileElement>{{"a.txt", 10, std::string(64, 'a'), "/x/a.txt"},
                                                   {"b", std::nullopt, std::nullopt, std::nullopt}};
    row.types = std::vector<std::string>{"public.png", "public.tiff"};
    row.width = 640;
    // A negative number, an empty ocrText and a false flag are values that are present, and must
    // not be dropped as though they were absent.
    row.height = -1;
    row.ocrText = "";
    row.pin = ClipEntry::Pin{3, "Name", "key-1", 7, "device", "a0"};
    row.app = "Files";
    row.bundleId = "org.gnome.Nautilus";
    row.firstTsms = 1600000000000;
    row.copyCount = 2;
    row.ephemeral = false;
    row.audio = "rec.wav";
    row.audioSeconds = 3.0;
    row.spokenSeconds = 0.1;
    return row;
}

// Uses a new reader for each line, so the result cannot depend on texts kept from a line read
// earlier.
std::optional<ClipEntry> decode(std::string_view line) {
    HistoryLine::Reader reader;
    return reader.decode(line);
}

// encoded() ends its row with a line feed; this gives the bare line that the decoding tests work
// with.
std::string withoutNewline(std::string line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

TEST(HistoryLine, WritesEveryFieldInOrderAsCompactJSON) {
    EXPECT_EQ(HistoryLine::encoded(fullRow()),
              R"({"kind":"file","tsms":1700000000123,"cid":")" + cid + R"(","owner":"owner-1",)"
              R"("text":"a\/b \"q\" \\ tab\t nl\n cr\r bell\u0007 日本語 é","size":30,)"
              R"("files":[{"name":"a.txt","bytes":10,"sha256":")" + std::string(64, 'a') + R"(","path":"\/x\/a.txt"},)"
              R"({"name":"b"}],"types":["public.png","public.tiff"],"width":640,"height":-1,"ocrText":"",)"
              R"("pin":{"order":3,"displayName":"Name","key":"key-1","rev":7,"by":"device","pos":"a0"},)"
              R"("app":"Files","bundleId":"org.gnome.Nautilus","firstTsms":1600000000000,"copyCount":2,)"
              R"("ephemeral":false,"audio":"rec.wav","audioSeconds":3.0,"spokenSeconds":0.1,)"
              R"("uid":"1b4e28ba-2fa1-41d2-883f-0016d3cca427"})"
              "\n");
}

TEST(HistoryLine, MinimalRowHasExactlyTheFiveRequiredKeys) {
    EXPECT_EQ(HistoryLine::encoded(minimalRow()),
              R"({"kind":"text","tsms":1700000000123,"cid":")" + cid + R"(","owner":"owner-1","uid":")" + uid + "\"}\n");
    ClipEntry pinned = minimalRow();
    pinned.pin = ClipEntry::Pin{};
    // An empty list differs from an absent one: it is written as [] and not left out. In the same
    // way a default pin still writes its order, 0.
    pinned.files = std::vector<ClipEntry::FileElement>{};
    pinned.types = std::vector<std::string>{};
    std::string line = HistoryLine::encoded(pinned);
    EXPECT_THAT(line, HasSubstr(R"("files":[],"types":[],"pin":{"order":0},"uid")"));
}

TEST(HistoryLine, RoundTripsEveryFieldKind) {
    std::vector<ClipEntry> rows = {minimalRow(), fullRow()};
    ClipEntry doubles = minimalRow();
    doubles.audioSeconds = 1e300;
    doubles.spokenSeconds = -0.000123456789;
    // The ends of the 64-bit range would lose digits if integers passed through a double on the
    // way.
    doubles.tsms = INT64_MIN;
    doubles.size = INT64_MAX;
    doubles.ephemeral = true;
    rows.push_back(doubles);
    ClipEntry integral = minimalRow();
    integral.audioSeconds = 12.0;
    rows.push_back(integral);
    for (const ClipEntry& row : rows) {
        std::string line = HistoryLine::encoded(row);
        EXPECT_EQ(decode(withoutNewline(line)), row) << line;
    }
}

// Texts are scanned eight bytes at a time: escapes on either side of a word's edge, bytes just
// outside the escaped ranges, and runs of text outside ASCII between escapes.
TEST(HistoryLine, EscapesEveryCharacterWhereverItFalls) {
    // The special byte moves around the edges of the eight-byte words: in "abcdefg/" it is the
    // last byte of the first word, in "abcdefgh\"ij" the first byte of the second, and \x1f is the
    // sixteenth byte. The punctuation row holds the neighbours of the escaped bytes, such as "!"
    // and "#" on either side of the quote and "[" and "]" around the backslash.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", R"("")"},
        {"abcdefg/", R"("abcdefg\/")"},
        {"/abcdefgh", R"("\/abcdefgh")"},
        {"abcdefgh\"ij", R"("abcdefgh\"ij")"},
        {"0123456789abcde\x1f" "0123456789", R"("0123456789abcde\u001f0123456789")"},
        {"0123456789abcdef\\", R"("0123456789abcdef\\")"},
        {"sp ace~\x7f!#0?@[]^`{|}", "\"sp ace~\x7f!#0?@[]^`{|}\""},
        {"//\"\"\\\\\n\n", R"("\/\/\"\"\\\\\n\n")"},
        {"日本/é\"x 語", R"("日本\/é\"x 語")"},
        {"\xC3/\xA9", "\"\uFFFD\\/\uFFFD\""},  // not UTF-8: replaced, and still escaped
    };
    for (const auto& [text, json] : cases) {
        ClipEntry row = minimalRow();
        row.text = text;
        std::string line = HistoryLine::encoded(row);
        EXPECT_THAT(line, HasSubstr("\"text\":" + json + ",")) << json;
        // The malformed text was changed to U+FFFD on writing, so it cannot be read back as it
        // was.
        if (text != "\xC3/\xA9") {
            EXPECT_EQ(decode(withoutNewline(line))->text, text) << json;
        }
    }
}

TEST(HistoryLine, EveryWrittenLineIsJSONThatJqAccepts) {
    std::string file;
    ClipEntry controls = minimalRow();
    // The NUL is appended as its own string because a string built from a plain literal would end
    // at it.
    controls.text = std::string("\x01\x1f\x7f nul:") + std::string(1, '\0') + " end";
    ClipEntry broken = minimalRow();
    broken.text = "bad \xC3 utf8 \xED\xA0\x80 surrogate \xF4\x90\x80\x80 too high";
    // encode() appends to the string it is given, so the four rows build up one file.
    for (const ClipEntry& row : {minimalRow(), fullRow(), controls, broken}) HistoryLine::encode(row, file);
    TempDir dir;
    writeFile(dir / "history.jsonl", file);
    auto jq = test::runProgram({"/usr/bin/jq", "-c", ".", (dir / "history.jsonl").string()});
    ASSERT_EQ(jq.exitCode, 0) << jq.err;
    // With -c jq prints each value on one line, so four line feeds mean that it read four separate
    // values.
    EXPECT_EQ(std::count(jq.out.begin(), jq.out.end(), '\n'), 4);

    // What jq read is what the writer meant; invalid UTF-8 became U+FFFD.
    auto decoded = HistoryLine::decodeFile(file);
    ASSERT_EQ(decoded.rows.size(), 4u);
    EXPECT_EQ(decoded.rows[2].row().text, controls.text);
    // The number of replacements counts bytes: the lone \xC3 gives one, the three bytes of the
    // surrogate give three, and the four bytes beyond U+10FFFF give four.
    EXPECT_EQ(*decoded.rows[3].row().text, "bad \uFFFD utf8 \uFFFD\uFFFD\uFFFD surrogate \uFFFD\uFFFD\uFFFD\uFFFD too high");
    EXPECT_EQ(nlohmann::json::parse(jq.out.substr(0, jq.out.find('\n')))["cid"], cid);
}

TEST(HistoryLine, ReadsHandWrittenLines) {
    // Any key order, blanks, nulls for absent optionals, unknown keys, integral doubles, a CR.
    auto row = decode(R"( { "uid" : "KEEP-As-Is", "owner":"o", "width": null, "unknown": {"deep": [1, {"x": null}]},)"
                      R"( "cid":"c", "tsms": 2.0, "kind":"other", "pin": {"order": 1, "extra": true, "pos": null},)"
                      R"( "files": [{"name": "", "bytes": 5e0}], "audioSeconds": 4, "text": "\u00e9\/\ud83d\ude00" }  )"
                      "\r");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->kind, "other");
    // 2.0 and 5e0 are accepted for integer fields because they have no fraction, and the integer 4
    // for a field in seconds.
    EXPECT_EQ(row->tsms, 2);
    EXPECT_EQ(row->cid, "c");
    // An existing uid is kept letter for letter; it is neither checked for UUID form nor put in
    // lower case.
    EXPECT_EQ(row->uid, "KEEP-As-Is");
    EXPECT_FALSE(row->width);
    EXPECT_EQ(row->pin, (ClipEntry::Pin{1, {}, {}, {}, {}, {}}));
    EXPECT_EQ(row->files, (std::vector<ClipEntry::FileElement>{{"", 5, {}, {}}}));
    EXPECT_EQ(row->audioSeconds, 4.0);
    // The last two escapes are a surrogate pair and have to be joined into one character.
    EXPECT_EQ(row->text, "é/😀");
    // Written again, the unknown key is gone.
    EXPECT_THAT(HistoryLine::encoded(*row), ::testing::Not(HasSubstr("unknown")));
}

TEST(HistoryLine, RowWithoutUidGetsAFreshLowerCaseUUID) {
    std::string base = R"({"kind":"text","tsms":1,"cid":"c","owner":"o")";
    std::regex lowerUUID("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    // A missing, a null and an empty uid are treated alike.
    for (const std::string& line : {base + "}", base + R"(,"uid":null})", base + R"(,"uid":""})"}) {
        auto row = decode(line);
        ASSERT_TRUE(row) << line;
        EXPECT_TRUE(std::regex_match(row->uid.str(), lowerUUID)) << row->uid;
        // Once written, the same uid is read back.
        EXPECT_EQ(decode(withoutNewline(HistoryLine::encoded(*row)))->uid, row->uid);
    }
    // Reading one line twice gives two different uids, so such a row has no lasting identity until
    // it has been written back.
    EXPECT_NE(decode(base + "}")->uid, decode(base + "}")->uid);
}

TEST(HistoryLine, LinesThatAreNotRowsFailAsAWhole) {
    // These four members alone make a valid row, since a missing uid is filled in. Whatever with()
    // adds is therefore the sole reason for its line to fail.
    const std::string required = R"("kind":"text","tsms":1,"cid":"c","owner":"o")";
    auto with = [&](const std::string& extra) { return "{" + required + "," + extra + "}"; };
    // A null makes an optional member absent, but a value of the wrong type fails the whole line,
    // even in an optional member. For tsms, 1.5 has a fraction, 9223372036854775808 is one more
    // than a signed 64-bit integer holds, and 1e19 is larger still. A file element needs its name
    // and a pin its order. Anything but white space after the closing brace fails too.
    for (const std::string& line : {
             std::string("not json"),
             std::string("[1,2]"),
             std::string("\"text\""),
             std::string("{") + required,
             std::string("{") + required + "} {}",
             std::string("{") + required + "} x",
             std::string(R"({"tsms":1,"cid":"c","owner":"o"})"),
             std::string(R"({"kind":"text","cid":"c","owner":"o"})"),
             std::string(R"({"kind":"text","tsms":1,"owner":"o"})"),
             std::string(R"({"kind":"text","tsms":1,"cid":"c"})"),
             std::string(R"({"kind":null,"tsms":1,"cid":"c","owner":"o"})"),
             std::string(R"({"kind":"text","tsms":"1","cid":"c","owner":"o"})"),
             std::string(R"({"kind":"text","tsms":1.5,"cid":"c","owner":"o"})"),
             std::string(R"({"kind":"text","tsms":9223372036854775808,"cid":"c","owner":"o"})"),
             std::string(R"({"kind":"text","tsms":1e19,"cid":"c","owner":"o"})"),
             std::string(R"({"kind":7,"tsms":1,"cid":"c","owner":"o"})"),
             with(R"("width":"12")"),
             with(R"("copyCount":"2")"),
             with(R"("size":true)"),
             with(R"("text":5)"),
             with(R"("types":[1])"),
             with(R"("types":"public.png")"),
             with(R"("files":{})"),
             with(R"("files":["a"])"),
             with(R"("files":[{"bytes":1}])"),
             with(R"("files":[{"name":null}])"),
             with(R"("files":[{"name":"a","path":1}])"),
             with(R"("pin":{})"),
             with(R"("pin":{"order":"1"})"),
             with(R"("pin":{"order":1,"rev":"2"})"),
             with(R"("pin":true)"),
             with(R"("ephemeral":"true")"),
             with(R"("ephemeral":1)"),
             with(R"("audioSeconds":"3")"),
             with(R"("uid":5)"),
             // Damaged values fail the line, under unknown keys too.
             with(R"("text":"\q")"),
             with(R"("x":[1,,2])"),
             with(R"("x":tru)"),
             with(R"("x":{"a" 1})"),
             with(R"("x":01)"),
             with(R"("files":[{"name":"a","x":nul}])"),
             with(R"("pin":{"order":1,"x":[}})"),
             std::string("{") + required + ",}",
         })
        EXPECT_FALSE(decode(line)) << line;
}

// The members this version does not know are walked to their end; a value nested past the depth
// any JSON from outside may have fails its line instead of exhausting the stack, under the row,
// under "pin" and under a file element alike.
TEST(HistoryLine, UnknownMembersNestedTooDeepFailTheLine) {
    const std::string required = R"({"kind":"text","tsms":1,"cid":"c","owner":"o",)";
    // Builds nested empty arrays, so levels is exactly the depth added below the place they are
    // put.
    auto arrays = [](int levels) { return std::string(size_t(levels), '[') + std::string(size_t(levels), ']'); };
    const int limit = BoundedJson::maxDepth;
    struct Case {
        std::string before, after;
        int free;  // levels left below the deepest known container
    };
    // The row's object uses one level, a pin a second, and a file element a third because the
    // files array counts as well. That leaves limit - 1, limit - 2 and limit - 3 levels; each case
    // is accepted at that number and refused one deeper.
    for (const Case& c : {Case{"\"x\":", "}", limit - 1}, Case{R"("pin":{"order":1,"x":)", "}}", limit - 2},
                          Case{R"("files":[{"name":"a","x":)", "}]}", limit - 3}}) {
        SCOPED_TRACE(c.before);
        EXPECT_TRUE(decode(required + c.before + arrays(c.free) + c.after));
        EXPECT_FALSE(decode(required + c.before + arrays(c.free + 1) + c.after));
    }
    EXPECT_FALSE(decode(required + "\"x\":" + arrays(100000) + "}"));
    // A line that is nested too deep counts as one failed line and does not keep the row before it
    // from being read.
    auto file = HistoryLine::decodeFile(HistoryLine::encoded(minimalRow()) + required + "\"x\":" + arrays(100000) + "}\n");
    EXPECT_EQ(file.rows.size(), 1u);
    EXPECT_EQ(file.failedCount, 1u);
}

TEST(HistoryLine, RecordingLengthThatIsNotFiniteIsLeftOutWithAWarning) {
    TempDir logs;
    // Set before the first encode or decode, so that the warnings go to a log this test can read.
    ScopedEnv logDir("VARNOLI_LOG_DIR", logs.path().string());
    // Writing: the row keeps its place without the field.
    ClipEntry row = minimalRow();
    row.audio = "a.wav";
    row.audioSeconds = std::nan("");
    row.spokenSeconds = INFINITY;
    // JSON has no form for NaN or infinity. The field is dropped so that the line stays readable
    // and the rest of the row is kept.
    std::string line = HistoryLine::encoded(row);
    EXPECT_EQ(line, R"({"kind":"text","tsms":1700000000123,"cid":")" + cid +
                        R"(","owner":"owner-1","audio":"a.wav","uid":")" + uid + "\"}\n");
    // Reading: a number beyond the range of a double.
    auto read = decode(R"({"kind":"text","tsms":1,"cid":"c","owner":"o","uid":"u2","spokenSeconds":1e400,"audioSeconds":2.5})");
    // 1e400 is correct JSON but too large for a double, so unlike a value of the wrong type it
    // costs the row one field and not the whole line.
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->spokenSeconds);
    EXPECT_EQ(read->audioSeconds, 2.5);

    // The log file is read directly below, so pending messages have to reach it first.
    appLog().flush();
    std::string log = readFile(logs / "Varnoli.log");
    EXPECT_THAT(log, HasSubstr("WARN"));
    EXPECT_THAT(log, HasSubstr("history: row " + uid + ": audioSeconds is not a finite number"));
    EXPECT_THAT(log, HasSubstr("history: row " + uid + ": spokenSeconds is not a finite number"));
    EXPECT_THAT(log, HasSubstr("history: row u2: spokenSeconds is not a finite number"));
}

TEST(HistoryLine, DecodeFileSkipsEmptyLinesAndKeepsFailedOnes) {
    // The input has two empty lines after the first row, one line that is not JSON, and a last
    // object that lacks tsms, cid and owner.
    std::string file = HistoryLine::encoded(minimalRow()) + "\n\nnot json\n" + HistoryLine::encoded(fullRow()) +
                       R"({"kind":"text","text":"old"})";  // last line without a line feed
    auto decoded = HistoryLine::decodeFile(file);
    ASSERT_EQ(decoded.rows.size(), 2u);
    EXPECT_EQ(decoded.rows[0].row(), minimalRow());
    EXPECT_EQ(decoded.rows[1].row(), fullRow());
    // Each failed line is kept with a line feed, which the last one did not have in the file, so
    // the text can be joined with other lines. The empty lines are neither kept nor counted.
    EXPECT_EQ(decoded.failed, "not json\n" R"({"kind":"text","text":"old"})" "\n");
    EXPECT_EQ(decoded.failedCount, 2u);
    std::vector<std::string> lines;
    // The lines are handed out without their line feeds.
    decoded.forEachFailed([&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, (std::vector<std::string>{"not json", R"({"kind":"text","text":"old"})"}));
    EXPECT_TRUE(HistoryLine::decodeFile("").rows.empty());
}

// Most rows repeat the machine and the application: rows read one after another with the same
// texts hold one copy of them, and a row with other texts keeps its own.
TEST(HistoryLine, RowsReadInARowShareTheTextsTheyRepeat) {
    auto row = [](const char* text, const char* owner, const char* app) {
        ClipEntry made = minimalRow();
        made.text = text;
        made.owner = owner;
        made.app = app;
        made.bundleId = std::string("org.") + app;
        return HistoryLine::encoded(made);
    };
    auto decoded = HistoryLine::decodeFile(row("a", "machine-1", "Terminal") + row("b", "machine-1", "Terminal") +
                                           row("c", "machine-2", "Browser"));
    ASSERT_EQ(decoded.rows.size(), 3u);
    const ClipEntry &first = decoded.rows[0].row(), &second = decoded.rows[1].row(), &third = decoded.rows[2].row();
    // Addresses are compared and not contents, because equal texts stored twice would also compare
    // equal.
    EXPECT_EQ(&first.kind.str(), &second.kind.str());
    EXPECT_EQ(&first.owner.str(), &second.owner.str());
    EXPECT_EQ(&first.app->str(), &second.app->str());
    EXPECT_EQ(&first.bundleId->str(), &second.bundleId->str());
    EXPECT_EQ(second.text, "b");
    EXPECT_EQ(third.owner, "machine-2");
    EXPECT_EQ(third.app, "Browser");
    EXPECT_EQ(third.bundleId, "org.Browser");
    // A row with another owner needs storage of its own; changing the shared string in place would
    // alter the rows read before it.
    EXPECT_NE(&third.owner.str(), &second.owner.str());
}

TEST(HistoryLine, ReadFileReadsRegularUTF8FilesOnly) {
    TempDir dir;
    std::string file = HistoryLine::encoded(minimalRow()) + "broken\n" + HistoryLine::encoded(fullRow());
    writeFile(dir / "history.jsonl", file);
    auto read = HistoryLine::readFile(dir / "history.jsonl");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->rows.size(), 2u);
    EXPECT_EQ(read->rows[0].row(), minimalRow());
    EXPECT_EQ(read->rows[1].row(), fullRow());
    EXPECT_EQ(read->failed, "broken\n");

    writeFile(dir / "empty", "");
    // An empty file is a successful read with no rows. A missing path, a folder and a file that is
    // not UTF-8 give no result at all, which lets a caller tell "nothing there" from "could not be
    // read".
    ASSERT_TRUE(HistoryLine::readFile(dir / "empty"));
    EXPECT_TRUE(HistoryLine::readFile(dir / "empty")->rows.empty());
    // \xE9 is "é" in Latin-1, but before a line feed it is not valid UTF-8. The file is refused
    // whole, although its first row is fine.
    writeFile(dir / "latin1", HistoryLine::encoded(minimalRow()) + "caf\xE9\n");
    EXPECT_FALSE(HistoryLine::readFile(dir / "latin1"));
    EXPECT_FALSE(HistoryLine::readFile(dir / "missing"));
    EXPECT_FALSE(HistoryLine::readFile(dir.path()));
}

// Only the lines that are not rows are checked for UTF-8 apart: in a row the parser refuses what is
// not UTF-8, wherever it stands, and the whole file is refused alike.
TEST(HistoryLine, ReadFileRefusesAByteThatIsNotUTF8InARowOrNot) {
    TempDir dir;
    const std::string row = HistoryLine::encoded(minimalRow());
    // Puts the text into the finished line without any escaping. Going through encoded() would
    // turn the bad bytes into U+FFFD before they reached the file.
    auto rowWithText = [](const std::string& text) {
        std::string line = HistoryLine::encoded(minimalRow());
        return line.insert(line.find("\"tsms\""), "\"text\":\"" + text + "\",");
    };
    // A line begins with {"kind", so position 2 lies inside the first key. The last case ends in
    // \xE6\x97, the first two of the three bytes of a character, with nothing after them.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"in a row's text", rowWithText("caf\xE9")},
        {"in a key", rowWithText("x").insert(2, "\xFF")},
        {"an overlong form", rowWithText("\xC0\x80")},
        {"a surrogate", rowWithText("\xED\xA0\x80")},
        {"beyond U+10FFFF", rowWithText("\xF4\x90\x80\x80")},
        {"outside the row's object", row.substr(0, row.size() - 1) + " \xE9\n"},
        {"in a line that is not a row", "{\"kind\": 1, \"x\": \"\xE9\"}\n"},
        {"cut at the end of the file", row + rowWithText("x").substr(0, 20) + "\xE6\x97"},
    };
    for (const auto& [what, line] : refused) {
        writeFile(dir / "history.jsonl", row + line);
        EXPECT_FALSE(HistoryLine::readFile(dir / "history.jsonl")) << what;
    }
    // The counterpart to the refusals: valid characters of two, three and four bytes pass in a
    // row, and a line that is not a row may hold such text as well.
    writeFile(dir / "history.jsonl", row + rowWithText("日本語 😀 é") + "not a row é\n");
    auto read = HistoryLine::readFile(dir / "history.jsonl");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->rows.size(), 2u);
    EXPECT_EQ(read->rows[1].row().text, "日本語 😀 é");
    EXPECT_EQ(read->failed, "not a row é\n");
}

// A long file is read in parts side by side, each a window at a time: the rows and the failed
// lines come back in file order wherever the parts and windows were cut, a row longer than a part
// or a window stays whole, and a byte that is not UTF-8 in any part refuses the whole file.
TEST(HistoryLine, ReadFileReadsALongFileInFileOrder) {
    TempDir dir;
    // Lengths are mixed on purpose: mostly 60 filler bytes, 5000 in every 700th row, and 1.5 MiB
    // (3 << 19) in row 30001, so the cuts fall at different points within lines.
    auto rowText = [](size_t i) {
        return "row " + std::to_string(i) + std::string(i == 30001 ? 3u << 19 : i % 700 == 0 ? 5000 : 60, 'x');
    };
    std::string file = HistoryLine::encoded([] {
        ClipEntry huge = minimalRow();
        huge.text = std::string(3u << 20, 'h');  // most of the file: the cuts after it find no line feed
        return huge;
    }());
    std::vector<std::string> broken;
    const size_t count = 40000;
    for (size_t i = 0; i < count; ++i) {
        ClipEntry row = minimalRow();
        row.text = rowText(i);
        file += HistoryLine::encoded(row);
        // Leaves nine broken lines, after rows 0, 4999 and so on up to 39992, so failed lines are
        // spread over the file and their order can be checked.
        if (i % 4999 == 0) file += broken.emplace_back("broken " + std::to_string(i)) + "\n";
    }
    file.pop_back();  // the last line without its line feed
    // Should the rows ever be written much shorter, the test stops here and does not go on with a
    // file too small for its purpose.
    ASSERT_GT(file.size(), size_t(8u << 20));
    writeFile(dir / "history.jsonl", file);
    auto read = HistoryLine::readFile(dir / "history.jsonl");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->rows.size(), count + 1);
    EXPECT_EQ(read->rows[0].row().text->size(), size_t(3u << 20));
    // Index 0 is the 3 MiB row, so generated row i is found at i + 1. The number in its text shows
    // a swapped, lost or doubled row.
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(read->rows[i + 1].row().text, rowText(i)) << i;
    std::string brokenLines;
    for (const std::string& line : broken) brokenLines += line + "\n";
    EXPECT_EQ(read->failed, brokenLines);
    EXPECT_EQ(read->failedCount, broken.size());

    // Ten bytes before the end lies inside the uid of the last row, far from the start of the
    // file; that single byte must still refuse everything read before it.
    file.insert(file.size() - 10, "\xE9");
    writeFile(dir / "history.jsonl", file);
    EXPECT_FALSE(HistoryLine::readFile(dir / "history.jsonl"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
