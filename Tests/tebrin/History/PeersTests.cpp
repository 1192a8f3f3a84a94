/*
 * Checks the registry that maps machine identifiers to a label and a last-seen time and remembers
 * which one is this machine. A record call normalises the label, merges it into memory and
 * rewrites the JSON file; reload reads the file back, dropping what it cannot use. The tests go
 * from label cleaning through the written format to damaged, unmovable and unwritable files, where
 * memory keeps the change even though the file does not.
 */
#include "tebrin/History/Peers.h"

#include "Support/TestSupport.h"
#include "tebrin/Foundations/Logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using nlohmann::json;
using test::modeOf;
using test::readFile;
using test::ScopedEnv;
using test::TempDir;
using test::writeFile;

// Runs of whitespace become one space and the ends are trimmed; a label with nothing left counts
// as none.
TEST(Peers, NormalizedLabel) {
    EXPECT_EQ(Peers::normalizedLabel("  one\ttwo   three\nfour "), "one two three four");
    EXPECT_FALSE(Peers::normalizedLabel(" \n \t"));
    EXPECT_FALSE(Peers::normalizedLabel(std::nullopt));
    EXPECT_EQ(Peers::normalizedLabel(std::string(70, 'w')), std::string(64, 'w'));
    std::string flags;
    // A flag is two code points and eight bytes but one visible character. Of 65 flags (520 bytes)
    // 64 whole ones (512 bytes) must remain, so the limit counts visible characters and never
    // splits one.
    for (int i = 0; i < 65; ++i) flags += "🇯🇵";
    EXPECT_EQ(Peers::normalizedLabel(flags), flags.substr(0, 64 * std::string("🇯🇵").size()));
}

TEST(Peers, LabelFallsBackToTheFirstEightCharacters) {
    TempDir dir;
    Peers peers(dir / "peers.json");
    EXPECT_EQ(peers.label(""), "");
    EXPECT_EQ(peers.label("0123456789abcdef"), "01234567");
    EXPECT_EQ(peers.label("short"), "short");
    peers.record("0123456789abcdef", "office mac", 5, false);
    EXPECT_EQ(peers.label("0123456789abcdef"), "office mac");
}

TEST(Peers, RecordWritesThePrettySortedFileOwnerOnly) {
    TempDir dir;
    {
        Peers peers(dir / "peers.json");
        peers.record("self-id", "  my\tmac ", 1000, true);
        peers.record("other", std::nullopt, std::nullopt, false);
    }
    std::string text = readFile(dir / "peers.json");
    EXPECT_EQ(modeOf(dir / "peers.json"), 0600u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("\n  "), std::string::npos);  // pretty-printed
    // A machine recorded without label or time is still listed, as an empty object; absent values
    // are left out, not written as null.
    json expected = {{"peers", {{"other", json::object()}, {"self-id", {{"label", "my mac"}, {"lastSeenTsms", 1000}}}}},
                     {"schemaVersion", 1},
                     {"self", "self-id"}};
    EXPECT_EQ(json::parse(text), expected);
    // Key order is checked on the raw text, because the parsed comparison above does not depend on
    // it.
    EXPECT_LT(text.find("\"peers\""), text.find("\"schemaVersion\""));
    EXPECT_LT(text.find("\"schemaVersion\""), text.find("\"self\""));

    // A new registry reads it back.
    Peers again(dir / "peers.json");
    EXPECT_EQ(again.reload(), (std::map<std::string, Peers::Record>{{"other", {}}, {"self-id", {"my mac", 1000}}}));
    EXPECT_EQ(again.selfOwner(), "self-id");
}

TEST(Peers, RecordingAgainKeepsWhatIsNotGivenAndSelfStays) {
    TempDir dir;
    Peers peers(dir / "peers.json");
    peers.record("a", "first", 10, true);
    // With the file gone, the label and time of "a" in the next file can only come from memory.
    std::filesystem::remove(dir / "peers.json");
    // A label of blanks counts as not given, so "first" and 10 survive. Passing false for self
    // does not withdraw the earlier claim.
    peers.record("a", "   ", std::nullopt, false);  // still rewrites the file
    peers.record("b", "other", 20, false);
    EXPECT_EQ(peers.reload(), (std::map<std::string, Peers::Record>{{"a", {"first", 10}}, {"b", {"other", 20}}}));
    EXPECT_EQ(peers.selfOwner(), "a");

    // An empty identifier is ignored altogether: no entry, and no change of self although true is
    // passed.
    peers.record("", "nobody", 1, true);
    EXPECT_EQ(json::parse(readFile(dir / "peers.json"))["self"], "a");
    EXPECT_FALSE(json::parse(readFile(dir / "peers.json"))["peers"].contains(""));
}

TEST(Peers, ReloadSkipsMalformedMembers) {
    TempDir dir;
    writeFile(dir / "peers.json", R"({"peers": {
        "bool": {"label": "  B  ", "lastSeenTsms": true},
        "text": {"lastSeenTsms": "5", "label": 7},
        "fraction": {"lastSeenTsms": 12.9},
        "negative": {"lastSeenTsms": -3.5},
        "huge": {"lastSeenTsms": 1e300},
        "unsigned": {"lastSeenTsms": 18446744073709551615},
        "max": {"lastSeenTsms": 9223372036854775807},
        "list": [1, 2]
    }, "self": "", "schemaVersion": 99})");
    Peers peers(dir / "peers.json");
    // A bad member costs only itself: a time that is no number or exceeds 64 signed bits is
    // dropped while the entry stays. Fractions are cut toward zero, 12.9 to 12 and -3.5 to -3.
    // Only "list", which is no object, loses its whole entry, and an empty self reads as none.
    EXPECT_EQ(peers.reload(), (std::map<std::string, Peers::Record>{{"bool", {"B", {}}},
                                                                     {"text", {}},
                                                                     {"fraction", {{}, 12}},
                                                                     {"negative", {{}, -3}},
                                                                     {"huge", {}},
                                                                     {"unsigned", {}},
                                                                     {"max", {{}, INT64_MAX}}}));
    EXPECT_FALSE(peers.selfOwner());
}

TEST(Peers, BrokenFilesLoadEmpty) {
    TempDir dir;
    for (const char* content : {"not json", "[1]", R"({"peers": [{"a": 1}], "self": "kept"})"}) {
        writeFile(dir / "peers.json", content);
        Peers peers(dir / "peers.json");
        // The third file is valid JSON with an unusable peers member: the entries are lost but
        // self is still read.
        EXPECT_TRUE(peers.reload().empty()) << content;
        EXPECT_EQ(peers.selfOwner(), std::string(content).find("kept") != std::string::npos
                                         ? std::optional<std::string>("kept")
                                         : std::nullopt);
    }
    Peers missing(dir / "missing.json");
    EXPECT_TRUE(missing.reload().empty());
    // Reading a registry that does not exist must not create it.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.json"));
}

// A registry that does not read and cannot be set aside keeps its labels: it is not written over.
// Its name leaves no room for the dated mark of a set-aside, yet room for the temporary file of a
// write, so only the registry's own refusal keeps it.
TEST(Peers, AnUnreadFileThatCannotBeSetAsideIsNotWrittenOver) {
    TempDir dir;
    // File names usually end at 255 bytes, so 236 leave 19 for whatever is appended.
    const std::filesystem::path file = dir / std::string(236, 'p');
    writeFile(file, "not json");
    Peers peers(file);
    peers.record("x", "label", 1, true);
    EXPECT_EQ(peers.label("x"), "label");
    EXPECT_EQ(readFile(file), "not json");
}

TEST(Peers, UnwritableFileIsLoggedAndMemoryKeepsTheChange) {
    TempDir dir, logs;
    ScopedEnv logDir("VARNOLI_LOG_DIR", logs.path().string());
    // The parent folder does not exist and is not created by the write, which therefore fails.
    Peers peers(dir / "absent-folder" / "peers.json");
    peers.record("x", "label", 1, true);
    EXPECT_EQ(peers.label("x"), "label");
    // Flushed first, so the message is in the file before it is read.
    appLog().flush();
    EXPECT_THAT(readFile(logs / "Varnoli.log"), ::testing::HasSubstr("could not write peers.json"));
}

TEST(Peers, SharedRegistryLivesInTheDataFolder) {
    TempDir home;
    ScopedEnv env("TEBRIN_HOME", home.path().string());
    Peers::shared().record("me", "mac", 42, true);
    EXPECT_EQ(json::parse(readFile(home / "peers.json"))["self"], "me");
    // One object for all callers, so they share the same labels in memory.
    EXPECT_EQ(&Peers::shared(), &Peers::shared());
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
