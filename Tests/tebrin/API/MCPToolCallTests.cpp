/*
 * Runs the clipboard tools behind tools/call against a small seeded history, a fake pasteboard and
 * a scripted reveal prompt. Outcomes come in three kinds that the tests keep apart: malformed
 * arguments are JSON-RPC errors with code -32602, refusals are tool errors inside a 200 answer,
 * and the rest are results with structured content. The two argument tests call MCPAdapter
 * directly to see its reply before it is wrapped, while most others go through the route. After a
 * change the tests look at the history, its file or the pasteboard as well as at the answer. The
 * last test uses a real socket, because it reads the audit log.
 */
#include "MCPTestServer.h"

#include "tebrin/API/MCPAdapter.h"
#include "tebrin/API/MCPCallNote.h"

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using nlohmann::json;
using test::readFile;
using PromptAnswer = RevealPrompt::Answer;

// The secret part of row t-key. One test expects it back after an allowed reveal; others check
// that it appears neither in the list preview nor in the audit log.
const std::string apiKey = "sk-aoqh-Tm7La9Ha5Sz8Tv1Mp0Vc3Da1Hx9Gw0Qg6Us1Yj3Fx3Vr9Sc";
// The refusal texts are compared word for word, so any change of wording in the server has to be
// repeated here.
const std::string writeOff =
    "Varnoli's local API is allowed to read the clipboard history but not to change it; writing is switched off in "
    "the user's settings. Only the user can change that, in the app's settings window; say so and carry on without "
    "this step.";
const std::string deleteOff =
    "Deleting clipboard history entries through Varnoli's local API is switched off in the user's settings, and it "
    "is off by default. Only the user can change that, in the app's settings window; say so and carry on without "
    "this step.";

// The same text answers a uid that never existed, one that was just deleted and, for
// clipboard_pin_update, a row that is in the history but is no favourite.
std::string notFound(const std::string& uid) {
    return "no history entry with uid " + uid +
           "; it may have been deleted, trimmed, or expired since the uid was obtained";
}

// Favourites, in order: t-pin (named "notes"), t-two, i-pin (an image), t-key (looks like a
// credential). Unpinned: t-fox (newest), t-old.
class MCPToolCalls : public test::MCPServerTest {
public:
    // The first value of each Pin is its position and the second its display name. The rows are
    // handed over in another order than the positions 0 to 3, so the favourites' order expected by
    // the tests can only come from the pins. Rows, pasteboard and prompt are all in place before
    // makeServer() is called.
    void SetUp() override {
        ClipEntry named = textRow("t-pin", "quick notes", 1767225000);
        named.pin = ClipEntry::Pin{0, std::string("notes"), {}, {}, {}, {}};
        ClipEntry second = textRow("t-two", "second pin", 1767224000);
        second.pin = ClipEntry::Pin{1, {}, {}, {}, {}, {}};
        // The image row has no stored image data behind it, which the copy test relies on for its
        // "image data is gone" refusal.
        ClipEntry image = imageRow("i-pin", "seed", {"public.png"});
        image.pin = ClipEntry::Pin{2, {}, {}, {}, {}, {}};
        ClipEntry key = textRow("t-key", "OPENAI_API_KEY=" + apiKey, 1767225100);
        key.pin = ClipEntry::Pin{3, {}, {}, {}, {}, {}};
        useRows({textRow("t-fox", "The quick brown fox", 1767225300), key, named, second, image,
                 textRow("t-old", "an older row", 1767200000)});
        pasteboard = &board;
        revealPrompt = &prompt;
        makeServer();
    }
    // Reads the stored row from the history instead of asking a tool, so an edit is checked
    // against what was really kept. It returns a copy. An unknown uid fails the test and gives
    // back an empty entry.
    ClipEntry favourite(const std::string& uid) {
        for (const ClipEntry& row : history->pinned())
            if (row.uid == uid) return row;
        ADD_FAILURE() << "no favourite " << uid;
        return {};
    }
    // Writing and deleting are separate switches, and deleting stays off unless asked for. The
    // leading true keeps the API itself on; without it each call would get the plain refusal.
    void allowWrites(bool write, bool remove = false) { setSettings({true, write, remove, true}); }
};

TEST_F(MCPToolCalls, MalformedCallsAreInvalidParamsAndTouchNothing) {
    struct Case {
        json params;
        std::string message;
    };
    auto tool = [](const std::string& name, json arguments) { return json{{"name", name}, {"arguments", arguments}}; };
    // For clipboard_copy an empty text counts as given but an empty uid does not: uid "t-fox" with
    // text "" is refused as both, while uid "" with a null text is refused as neither. Arguments
    // that are no object, like the bare string "t-fox", count as none, so the uid is reported as
    // missing. For a required argument, a wrong type and an empty value share one message.
    const std::vector<Case> cases{
        {json::object(), "params.name is required and must be a string"},
        {{{"name", 5}}, "params.name is required and must be a string"},
        {{{"name", "clipboard_paste"}}, "unknown tool: clipboard_paste"},
        {tool("clipboard_get", "t-fox"), "clipboard_get requires a non-empty uid argument"},
        {tool("clipboard_get", {{"uid", ""}}), "clipboard_get requires a non-empty uid argument"},
        {tool("clipboard_reveal", {{"uid", 5}}), "clipboard_reveal requires a non-empty uid argument"},
        {tool("clipboard_pin", {{"uid", nullptr}}), "clipboard_pin requires a non-empty uid argument"},
        {tool("clipboard_unpin", json::object()), "clipboard_unpin requires a non-empty uid argument"},
        {tool("clipboard_delete", json::object()), "clipboard_delete requires a non-empty uid argument"},
        {tool("clipboard_copy", {{"uid", "t-fox"}, {"text", ""}}),
         "clipboard_copy takes either a uid or a text argument, not both"},
        {tool("clipboard_copy", {{"uid", ""}, {"text", nullptr}}), "clipboard_copy requires either a uid or a text argument"},
        {tool("clipboard_pin_add_text", {{"text", ""}}), "clipboard_pin_add_text requires a non-empty text argument"},
        {tool("clipboard_pin_add_text", {{"text", 5}, {"name", "n"}}),
         "clipboard_pin_add_text requires a non-empty text argument"},
        {tool("clipboard_pin_update", {{"uid", "t-pin"}}),
         "clipboard_pin_update needs a name or a text argument to change"},
        {tool("clipboard_pin_update", {{"name", "x"}}), "clipboard_pin_update requires a non-empty uid argument"},
        {tool("clipboard_pins_reorder", {{"uids", {"t-pin", 3}}}),
         "clipboard_pins_reorder requires a uids array of strings"},
        {tool("clipboard_pins_reorder", {{"uids", "t-pin"}}), "clipboard_pins_reorder requires a uids array of strings"},
        {tool("clipboard_pins_reorder", json::object()), "clipboard_pins_reorder requires a uids array of strings"},
    };
    // With both switches on, no refusal can come from the settings, and a call let through by
    // mistake could really change something for the checks after the loop to notice.
    allowWrites(true, true);
    const std::string before = readFile(home / "history.jsonl");
    for (const Case& c : cases) {
        MCPCallNote note;
        // The adapter is called without the endpoint around it, so the reply shows its bare kind,
        // code and message. Each call gets a note of its own, and nothing carries over from one
        // case to the next.
        MCPReply reply = MCPAdapter{*server, note}.toolsCall(c.params);
        EXPECT_EQ(reply.kind, MCPReply::Case::error) << c.params;
        EXPECT_EQ(reply.code, -32602) << c.params;
        EXPECT_EQ(reply.message, c.message) << c.params;
    }
    // Three places where a malformed call could leave a trace: the history file must be the same
    // byte for byte, the pasteboard must not have been written, and the user must not have been
    // asked anything.
    EXPECT_EQ(readFile(home / "history.jsonl"), before);
    EXPECT_EQ(board.changeCount(), 0);
    EXPECT_TRUE(prompt.summaries.empty());

    // Through the endpoint such an error is a 400.
    Answer answer = callTool("clipboard_get", {{"uid", ""}});
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.error(), (json{{"code", -32602}, {"message", "clipboard_get requires a non-empty uid argument"}}));
}

// Every argument of the twelve tools given a value of another type: an argument error that names it,
// never a call that quietly does something else. What the tools take as a whole number (a boolean,
// a fraction, a decimal string), null for an argument left out and the arguments a tool does not
// declare still pass.
TEST_F(MCPToolCalls, AnArgumentOfTheWrongTypeIsRefusedNeverIgnored) {
    struct Case {
        std::string tool;
        json arguments;
        std::string message;  // empty: accepted
    };
    // Builds the expected message from its four varying parts. For example, the first case below
    // gives "clipboard_search: the query argument must be a string, not a number".
    auto wrong = [](const std::string& tool, const std::string& key, const std::string& wanted, const std::string& got) {
        return tool + ": the " + key + " argument must be " + wanted + ", not " + got;
    };
    const std::string search = "clipboard_search", noNumber = "a string that holds no whole number";
    // A wrong type in a required uid or text gets that tool's "requires a non-empty" message; for
    // the other arguments the wrong() form names the type found. The type check of clipboard_copy
    // comes before its either-or rule, so uid 5 with text "x" is a type error and not "both".
    // Whole numbers are read leniently and booleans are not: limit true passes on to the tool, but
    // pinned_only 1 or "true" is refused.
    const std::vector<Case> cases{
        {search, {{"query", 123}}, wrong(search, "query", "a string", "a number")},
        {search, {{"query", json::array({"quick"})}}, wrong(search, "query", "a string", "an array")},
        {search, {{"kind", true}}, wrong(search, "kind", "a string", "a boolean")},
        {search, {{"source_app", {{"name", "x"}}}}, wrong(search, "source_app", "a string", "an object")},
        {search, {{"limit", "x"}}, wrong(search, "limit", "a whole number", noNumber)},
        {search, {{"limit", "2.5"}}, wrong(search, "limit", "a whole number", noNumber)},
        {search, {{"limit", 1e300}}, wrong(search, "limit", "a whole number", "a number out of range")},
        {search, {{"since", "yesterday"}}, wrong(search, "since", "a whole number", noNumber)},
        {search, {{"since", json::array()}}, wrong(search, "since", "a whole number", "an array")},
        {search, {{"pinned_only", "yes"}}, wrong(search, "pinned_only", "a boolean", "a string")},
        {search, {{"pinned_only", "true"}}, wrong(search, "pinned_only", "a boolean", "a string")},
        {search, {{"pinned_only", 1}}, wrong(search, "pinned_only", "a boolean", "a number")},
        {search, {{"query", nullptr}, {"limit", "20"}, {"since", 1767225100.5}, {"pinned_only", nullptr}}, ""},
        {"clipboard_list_recent", {{"limit", "many"}}, wrong("clipboard_list_recent", "limit", "a whole number", noNumber)},
        {"clipboard_list_recent", {{"limit", true}, {"query", 123}, {"pinned_only", "yes"}}, ""},  // not its arguments
        {"clipboard_copy", {{"uid", 5}, {"text", "x"}}, wrong("clipboard_copy", "uid", "a string", "a number")},
        {"clipboard_copy", {{"uid", "t-fox"}, {"text", 12}}, wrong("clipboard_copy", "text", "a string", "a number")},
        {"clipboard_copy", {{"text", false}}, wrong("clipboard_copy", "text", "a string", "a boolean")},
        {"clipboard_get", {{"uid", 5}}, "clipboard_get requires a non-empty uid argument"},
        {"clipboard_reveal", {{"uid", json::array({"t-key"})}}, "clipboard_reveal requires a non-empty uid argument"},
        {"clipboard_pin", {{"uid", true}}, "clipboard_pin requires a non-empty uid argument"},
        {"clipboard_unpin", {{"uid", 1.5}}, "clipboard_unpin requires a non-empty uid argument"},
        {"clipboard_delete", {{"uid", json::object()}}, "clipboard_delete requires a non-empty uid argument"},
        {"clipboard_pin_add_text", {{"text", json::array({"x"})}}, "clipboard_pin_add_text requires a non-empty text argument"},
        {"clipboard_pin_add_text", {{"text", "x"}, {"name", 5}}, wrong("clipboard_pin_add_text", "name", "a string", "a number")},
        {"clipboard_pin_update", {{"uid", 7}, {"name", "x"}}, "clipboard_pin_update requires a non-empty uid argument"},
        {"clipboard_pin_update", {{"uid", "t-pin"}, {"name", false}}, wrong("clipboard_pin_update", "name", "a string", "a boolean")},
        {"clipboard_pin_update", {{"uid", "t-pin"}, {"text", 5}}, wrong("clipboard_pin_update", "text", "a string", "a number")},
        {"clipboard_pin_update", {{"uid", "t-pin"}, {"name", nullptr}}, ""},  // present, so there is something to change
        {"clipboard_pins_reorder", {{"uids", {{"a", "t-pin"}}}}, "clipboard_pins_reorder requires a uids array of strings"},
        {"clipboard_pins_list", {{"limit", "x"}}, ""},  // takes no arguments
    };
    // Needed so that the write tools get as far as their arguments; with the switches off they
    // could answer with the settings text instead.
    allowWrites(true, true);
    const std::string before = readFile(home / "history.jsonl");
    for (const Case& c : cases) {
        MCPCallNote note;
        MCPReply reply = MCPAdapter{*server, note}.toolsCall({{"name", c.tool}, {"arguments", c.arguments}});
        // The accepted calls either only read or change nothing: clipboard_pin_update with a null
        // name passes, but the name "notes" stays. This is why the unchanged-file check below can
        // cover them together with the refused ones.
        if (c.message.empty()) {
            EXPECT_EQ(reply.kind, MCPReply::Case::result) << c.tool << " " << c.arguments << ": " << reply.message;
            continue;
        }
        EXPECT_EQ(reply.kind, MCPReply::Case::error) << c.tool << " " << c.arguments;
        EXPECT_EQ(reply.code, -32602) << c.tool << " " << c.arguments;
        EXPECT_EQ(reply.message, c.message) << c.tool << " " << c.arguments;
    }
    EXPECT_EQ(readFile(home / "history.jsonl"), before);
    EXPECT_EQ(board.changeCount(), 0);
    EXPECT_TRUE(prompt.summaries.empty());
}

TEST(MCPAdapterInteger, NumbersBooleansAndWholeDecimalStrings) {
    struct Case {
        json value;
        std::optional<int64_t> expected;
    };
    // Fractions are cut toward zero, so -20.7 gives -20 and not -21. A string may have one sign
    // and then digits only; a space, a second sign or a trailing letter makes it no number. The
    // last values test the range: INT64_MAX is still read, one more is not, and neither is 2^64 -
    // 1 given as an unsigned number. No value is wrapped or clamped at this point.
    const std::vector<Case> cases{
        {20, 20},         {20.7, 20},       {-20.7, -20},        {true, 1},        {false, 0},
        {"20", 20},       {"+20", 20},      {"-5", -5},          {"+-5", {}},      {"++5", {}},      {"+", {}},      {"20x", {}},
        {" 20", {}},      {"", {}},         {"-", {}},           {nullptr, {}},    {json::array({1}), {}},
        {1e300, {}},      {"9223372036854775807", INT64_MAX},    {"9223372036854775808", {}},
        {json(uint64_t(18446744073709551615ull)), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(MCPAdapter::integer(&c.value), c.expected) << c.value;
    // A null pointer stands for an argument that was left out and gives the same answer as a JSON
    // null.
    EXPECT_EQ(MCPAdapter::integer(nullptr), std::nullopt);
}

TEST_F(MCPToolCalls, SearchReadsItsFiltersAndListRecentIgnoresThem) {
    struct Case {
        json limit;
        int64_t expected;
    };
    // The answer repeats the limit that was really applied. Null falls back to the default of 50,
    // and 900 is lowered to the maximum of 500 instead of being refused.
    for (const Case& c : std::vector<Case>{{"20", 20}, {20, 20}, {20.7, 20}, {true, 1}, {nullptr, 50}, {900, 500}}) {
        json content = toolContent("clipboard_search", {{"limit", c.limit}});
        EXPECT_EQ(content["limit"], c.expected) << c.limit;
    }

    json found = toolContent("clipboard_search", {{"query", "quick"}, {"limit", "1"}});
    // The total counts every match before the limit cuts the list, so it stays 2 while only one
    // item, the newest, is returned.
    EXPECT_EQ(found["total"], 2);  // "The quick brown fox" and "quick notes"
    EXPECT_EQ(found["items"].size(), 1u);
    EXPECT_EQ(found["items"][0]["uid"], "t-fox");

    // False means no filter at all, not "unpinned only": it finds all six rows, the four
    // favourites included.
    EXPECT_EQ(toolContent("clipboard_search", {{"pinned_only", true}})["total"], 4);
    EXPECT_EQ(toolContent("clipboard_search", {{"pinned_only", false}})["total"], 6);
    EXPECT_EQ(toolContent("clipboard_search", {{"kind", "image"}})["total"], 1);
    // The bound is inclusive. Row t-key has exactly this time and counts along with t-fox, while
    // t-pin, 100 seconds older, does not.
    EXPECT_EQ(toolContent("clipboard_search", {{"since", "1767225100"}})["total"], 2);

    // No row is both an image and a match for "quick", so a total of 6 proves that the two filters
    // are ignored. The limit of 3 is still respected.
    json recent = toolContent("clipboard_list_recent", {{"query", "quick"}, {"kind", "image"}, {"limit", 3}});
    EXPECT_EQ(recent["total"], 6);
    EXPECT_EQ(recent["limit"], 3);
    EXPECT_EQ(recent["items"][0]["uid"], "t-fox");
    // Arguments that are no object count as none.
    EXPECT_EQ(send(request("tools/call", {{"name", "clipboard_list_recent"}, {"arguments", 7}}))
                  .result()["structuredContent"]["limit"],
              50);
}

TEST_F(MCPToolCalls, GetReadsAnEntryOrNamesTheMissingUid) {
    json entry = toolContent("clipboard_get", {{"uid", "t-fox"}});
    EXPECT_EQ(entry["text"], "The quick brown fox");
    Answer answer = callTool("clipboard_get", {{"uid", "t-fox"}});
    // The text form must be exactly the compact dump of the structured content, so a client that
    // reads only text gets the same data.
    EXPECT_EQ(answer.result()["content"][0]["text"], entry.dump());
    // A row that looks like a credential is still a successful result; it is marked as redacted
    // instead of being refused.
    EXPECT_EQ(toolContent("clipboard_get", {{"uid", "t-key"}})["redacted"], true);

    EXPECT_EQ(toolErrorText("clipboard_get", {{"uid", "gone-1"}}), notFound("gone-1"));
}

TEST_F(MCPToolCalls, CopyTakesExactlyOneOfUidAndText) {
    // The empty uid counts as not given, so the text is used. The length is in characters: "héllo"
    // has 5, though it takes 6 bytes in UTF-8.
    json text = toolContent("clipboard_copy", {{"uid", ""}, {"text", "héllo"}});
    EXPECT_EQ(text, (json{{"copied", true}, {"kind", "text"}, {"text_length", 5}}));
    EXPECT_EQ(board.string(), "héllo");

    // Copying a row answers with its uid and gives no text length. The null text beside it counts
    // as left out, so this is not the "both" error.
    json row = toolContent("clipboard_copy", {{"uid", "t-fox"}, {"text", nullptr}});
    EXPECT_EQ(row, (json{{"copied", true}, {"kind", "text"}, {"uid", "t-fox"}}));
    EXPECT_EQ(board.string(), "The quick brown fox");

    EXPECT_EQ(toolErrorText("clipboard_copy", {{"uid", "gone-1"}}), notFound("gone-1"));
    // The row itself still exists, so this is a different refusal from an unknown uid.
    EXPECT_EQ(toolErrorText("clipboard_copy", {{"uid", "i-pin"}}),
              "entry i-pin is still in the history but its stored image data is gone, so there is nothing to put on "
              "the clipboard. Nothing was changed.");
}

TEST_F(MCPToolCalls, SwitchedOffWritesAndDeletesSaySoWhileListingStillWorks) {
    // Nothing in this test has changed the settings yet, so the refusal shows that deleting is off
    // by default.
    EXPECT_EQ(toolErrorText("clipboard_delete", {{"uid", "t-old"}}), deleteOff);

    // The reverse setting, writing off and deleting on, proves that neither switch stands in for
    // the other.
    allowWrites(false, true);
    // Each call has well-formed arguments, so the switch is the reason for refusing it. The empty
    // reorder list names no favourite and would be refused anyway; getting the settings text shows
    // that the switch is looked at first.
    const std::vector<std::pair<std::string, json>> writes{
        {"clipboard_pin", {{"uid", "t-fox"}}},
        {"clipboard_unpin", {{"uid", "t-pin"}}},
        {"clipboard_copy", {{"text", "x"}}},
        {"clipboard_pin_add_text", {{"text", "x"}}},
        {"clipboard_pin_update", {{"uid", "t-pin"}, {"name", "x"}}},
        {"clipboard_pins_reorder", {{"uids", json::array()}}},
    };
    for (const auto& [name, arguments] : writes) EXPECT_EQ(toolErrorText(name, arguments), writeOff) << name;
    // The favourites and their order are as they were seeded, so the refused writes did nothing on
    // the way.
    EXPECT_EQ(pinnedUids(), (std::vector<std::string>{"t-pin", "t-two", "i-pin", "t-key"}));
    EXPECT_EQ(toolContent("clipboard_pins_list")["items"].size(), 4u);

    // Deleting has its own switch.
    EXPECT_EQ(toolContent("clipboard_delete", {{"uid", "t-old"}}), (json{{"uid", "t-old"}, {"deleted", true}}));
    // The second attempt no longer finds the row, which confirms that the first one really removed
    // it.
    EXPECT_EQ(toolErrorText("clipboard_delete", {{"uid", "t-old"}}), notFound("t-old"));
}

TEST_F(MCPToolCalls, PinAndUnpinAnswerTheNewState) {
    EXPECT_EQ(toolContent("clipboard_pin", {{"uid", "t-fox"}}), (json{{"uid", "t-fox"}, {"pinned", true}}));
    EXPECT_EQ(toolContent("clipboard_unpin", {{"uid", "t-two"}}), (json{{"uid", "t-two"}, {"pinned", false}}));
    // A new favourite goes to the end and removing one closes the gap: t-fox comes after t-key,
    // and t-two drops out of the middle while the others keep their order.
    EXPECT_EQ(pinnedUids(), (std::vector<std::string>{"t-pin", "i-pin", "t-key", "t-fox"}));
    EXPECT_EQ(toolErrorText("clipboard_unpin", {{"uid", "nope"}}), notFound("nope"));
}

TEST_F(MCPToolCalls, PinsListShowsPositionsNamesAndMaskedPreviews) {
    json items = toolContent("clipboard_pins_list", {{"ignored", true}})["items"];
    ASSERT_EQ(items.size(), 4u);
    // The whole object is compared, so a new member in the listing fails here. Positions count
    // from 0.
    EXPECT_EQ(items[0], (json{{"uid", "t-pin"}, {"kind", "text"}, {"position", 0}, {"preview", "quick notes"},
                              {"redacted", false}, {"name", "notes"}}));
    // A favourite without a name has no name member at all, instead of a null or empty one.
    EXPECT_FALSE(items[1].contains("name"));
    EXPECT_EQ(items[2]["kind"], "image");
    EXPECT_EQ(items[3]["uid"], "t-key");
    EXPECT_EQ(items[3]["position"], 3);
    EXPECT_EQ(items[3]["redacted"], true);
    // The key is searched for inside the preview, so a partly masked text that still held all of
    // it would fail too.
    EXPECT_EQ(items[3]["preview"].get<std::string>().find(apiKey), std::string::npos);
}

TEST_F(MCPToolCalls, PinAddTextMeasuresBytesAndAnswersTheNewFavourite) {
    // Exactly at the limit: 51,200 * 2 = 102,400 bytes, or 100 * 1024. One more "a" makes 102,401
    // and is refused. Had the limit counted characters, the 51,201 of them would have passed
    // easily.
    std::string limit;
    for (int i = 0; i < 51200; ++i) limit += "é";  // 102,400 bytes in 51,200 characters
    EXPECT_EQ(toolErrorText("clipboard_pin_add_text", {{"text", limit + "a"}}),
              "the text is over the 100 KB limit for a favourite added this way. Nothing was changed.");
    EXPECT_EQ(history->pinned().size(), 4u);

    // The text of exactly 102,400 bytes is accepted. Its name is tidied before it is stored: outer
    // spaces go and inner runs shrink to one, so it is kept as "long one". Position 4 follows the
    // seeded 0 to 3.
    json added = toolContent("clipboard_pin_add_text", {{"text", limit}, {"name", "  long   one "}});
    EXPECT_EQ(added["pinned"], true);
    EXPECT_EQ(added["position"], 4);
    ClipEntry stored = favourite(added["uid"]);
    EXPECT_EQ(stored.text, limit);
    EXPECT_EQ(stored.pin->displayName, "long one");

    // Text already in the history becomes the favourite instead of a second row.
    EXPECT_EQ(toolContent("clipboard_pin_add_text", {{"text", "The quick brown fox"}}),
              (json{{"uid", "t-fox"}, {"pinned", true}, {"position", 5}}));
    // Six seeded rows and one new one. Pinning the text of t-fox added no eighth.
    EXPECT_EQ(history->recent().size(), 7u);
}

TEST_F(MCPToolCalls, PinUpdateEditsTheNamedFavouriteOrRefusesWithNothingChanged) {
    const std::string nothing = " Nothing was changed.";
    // One byte more than the 102,400 that are allowed.
    std::string over(102401, 'a');
    struct Refusal {
        json arguments;
        std::string text;
    };
    // Some cases break two rules or mix good with bad. For the image with a text that is too long,
    // the kind of entry is reported before the size. When the text already belongs to t-fox, the
    // valid new name is not applied either: an edit goes through as a whole or not at all.
    const std::vector<Refusal> refusals{
        {{{"uid", "i-pin"}, {"text", "words"}}, "entry i-pin is not a text favourite, so only its name can be changed." + nothing},
        {{{"uid", "i-pin"}, {"text", over}, {"name", "x"}},
         "entry i-pin is not a text favourite, so only its name can be changed." + nothing},
        {{{"uid", "t-pin"}, {"text", over}}, "the text is over the 100 KB limit for a favourite edited this way." + nothing},
        {{{"uid", "t-pin"}, {"text", "The quick brown fox"}, {"name", "x"}},
         "another entry in the history already has exactly this text." + nothing},
        {{{"uid", "t-fox"}, {"name", "x"}}, notFound("t-fox")},  // in the history, but no favourite
    };
    const std::string before = readFile(home / "history.jsonl");
    for (const Refusal& r : refusals) EXPECT_EQ(toolErrorText("clipboard_pin_update", r.arguments), r.text) << r.arguments;
    EXPECT_EQ(readFile(home / "history.jsonl"), before);

    struct Edit {
        json arguments;
        bool updated;
    };
    // These edits run in sequence on one history, so their order matters. The last one reports a
    // change only because an earlier one gave t-two a name to remove. The first two report false
    // since nothing would differ afterwards.
    const std::vector<Edit> edits{
        {{{"uid", "t-pin"}, {"name", "notes"}, {"text", "quick notes"}}, false},  // as it is already
        {{{"uid", "t-pin"}, {"text", ""}}, false},                                // empty text keeps the text
        {{{"uid", "t-pin"}, {"text", "quick notes, edited"}}, true},              // the name stays
        {{{"uid", "t-two"}, {"name", "second"}, {"text", nullptr}}, true},        // a null text is none
        {{{"uid", "i-pin"}, {"name", "picture"}}, true},
        {{{"uid", "t-two"}, {"name", ""}}, true},                                 // empty name removes it
    };
    for (const Edit& e : edits) {
        json content = toolContent("clipboard_pin_update", e.arguments);
        EXPECT_EQ(content, (json{{"uid", e.arguments["uid"]}, {"updated", e.updated}})) << e.arguments;
    }
    ClipEntry edited = favourite("t-pin");
    EXPECT_EQ(edited.text, "quick notes, edited");
    // The content ID has to follow the edited text; one left over from the old text would no
    // longer describe what the row holds.
    EXPECT_EQ(edited.cid, ContentID::text("quick notes, edited"));
    EXPECT_EQ(edited.pin->displayName, "notes");
    EXPECT_EQ(favourite("i-pin").pin->displayName, "picture");
    EXPECT_EQ(favourite("t-two").pin->displayName, std::nullopt);
    // Edits of text and name leave the order of the favourites alone.
    EXPECT_EQ(pinnedUids(), (std::vector<std::string>{"t-pin", "t-two", "i-pin", "t-key"}));
}

TEST_F(MCPToolCalls, PinsReorderNeedsEveryFavouriteExactlyOnce) {
    const std::string refused =
        "the uids must name every favourite exactly once; call clipboard_pins_list for the current set and try "
        "again. Nothing was changed.";
    // One short, one repeated, one swapped for a row that is no favourite, and one too many. The
    // second and third have the right count of four, so comparing lengths alone would let them
    // through.
    const std::vector<std::vector<std::string>> wrong{
        {"t-key", "i-pin", "t-two"},
        {"t-key", "i-pin", "t-two", "t-two"},
        {"t-key", "i-pin", "t-two", "t-fox"},
        {"t-key", "i-pin", "t-two", "t-pin", "t-fox"},
    };
    for (const auto& uids : wrong) EXPECT_EQ(toolErrorText("clipboard_pins_reorder", {{"uids", uids}}), refused);
    EXPECT_EQ(pinnedUids(), (std::vector<std::string>{"t-pin", "t-two", "i-pin", "t-key"}));

    // The full reverse order, so each of the four favourites has to move.
    const std::vector<std::string> order{"t-key", "i-pin", "t-two", "t-pin"};
    EXPECT_EQ(toolContent("clipboard_pins_reorder", {{"uids", order}}), (json{{"reordered", true}, {"count", 4}}));
    EXPECT_EQ(pinnedUids(), order);
}

TEST_F(MCPToolCalls, RevealRefusalsAreToolErrorsAndOnlyADisclosureMarksTheCall) {
    // Just one answer is scripted. The prompt that opens after the cool-down finds none left and
    // is expected to end as not answered in time.
    prompt.answers = {PromptAnswer::denied};
    const std::string declined =
        "the user declined to reveal entry t-key. Do not ask again for this entry; continue without its contents.";
    EXPECT_EQ(toolErrorText("clipboard_reveal", {{"uid", "t-key"}}), declined);
    clock.advance(5);
    EXPECT_EQ(toolErrorText("clipboard_reveal", {{"uid", "t-key"}}), declined);  // the cool-down: no prompt
    // Still one prompt after two calls: the second got its refusal from the remembered denial
    // without bothering the user.
    EXPECT_EQ(prompt.summaries.size(), 1u);

    // This makes 11 since the denial, where 5 was still inside the cool-down. The changed message
    // shows that the user was asked again.
    clock.advance(6);
    EXPECT_EQ(toolErrorText("clipboard_reveal", {{"uid", "t-key"}}),
              "the reveal prompt for entry t-key was not answered in time and was withdrawn. The user may be away "
              "from the machine; do not retry without being asked to.");
    EXPECT_EQ(toolErrorText("clipboard_reveal", {{"uid", "nope"}}), notFound("nope"));

    // Nothing in t-fox is hidden, so reveal simply returns its text and the call is not marked as
    // a disclosure.
    Answer plain = callTool("clipboard_reveal", {{"uid", "t-fox"}});
    EXPECT_EQ(plain.result()["structuredContent"]["text"], "The quick brown fox");
    EXPECT_FALSE(plain.response.auditDisclosed);

    // The clock has not moved since the prompt that timed out, and yet the next call is asked and
    // allowed. Only a denial starts the cool-down, not a missing answer.
    prompt.answers = {PromptAnswer::allowed};
    Answer revealed = callTool("clipboard_reveal", {{"uid", "t-key"}});
    EXPECT_EQ(revealed.result()["structuredContent"]["text"], "OPENAI_API_KEY=" + apiKey);
    EXPECT_TRUE(revealed.response.auditDisclosed);
    EXPECT_EQ(revealed.response.auditTool, "clipboard_reveal");
}

// The second call is made from inside the prompt of the first, so the two overlap without
// depending on timing. The second is turned away with a tool error, and the first still ends in a
// normal result once its prompt is allowed.
TEST_F(MCPToolCalls, ASecondRevealWhileOneIsAskedIsRefused) {
    Answer nested;
    prompt.whileAsked = [&] {
        prompt.whileAsked = nullptr;
        nested = callTool("clipboard_reveal", {{"uid", "t-key"}});
    };
    prompt.answers = {PromptAnswer::allowed};
    EXPECT_EQ(callTool("clipboard_reveal", {{"uid", "t-key"}}).result()["isError"], false);
    EXPECT_EQ(nested.result()["content"][0]["text"],
              "another reveal prompt is already waiting for the user. Only one can be open at a time; try again once "
              "it is answered.");
}

// The whole road over the socket: the audit line learns the method, the tool and the disclosure.
TEST_F(MCPToolCalls, TheAuditLineRecordsADisclosingToolCall) {
    // Calling route() directly would show the audit fields but write no log line, so the request
    // has to travel through a listening server.
    server->start();
    ASSERT_TRUE(server->isListening());
    prompt.answers = {PromptAnswer::allowed};
    APIServer::Request call = request("tools/call", {{"name", "clipboard_reveal"}, {"arguments", {{"uid", "t-key"}}}});
    // The wire text reuses the body and the headers that request() built, among them the MCP ones.
    // The length is taken from the finished body, as the two must agree for the server to read the
    // request completely.
    std::string wire = "POST /mcp HTTP/1.1\r\nContent-Length: " + std::to_string(call.body.size()) + "\r\n";
    for (const auto& [name, value] : call.headers) wire += name + ": " + value + "\r\n";
    // Asking for the connection to be closed is what allows the check for the server's close
    // further down to succeed.
    wire += "Connection: close\r\n\r\n" + call.body;
    test::Client client(socketPath());
    client.send(wire);
    test::Reply reply = client.readReply();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json()["result"]["structuredContent"]["uid"], "t-key");
    // The log is read only after the reply has arrived and the connection has ended, not while the
    // request may still be in progress.
    ASSERT_TRUE(client.serverClosed());
    server->closeConnections();

    auto lines = auditLines();
    // One request leaves one line. The ASSERT stops the test before lines[0] is read from an empty
    // list.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["mcp_method"], "tools/call");
    EXPECT_EQ(lines[0]["tool"], "clipboard_reveal");
    EXPECT_EQ(lines[0]["disclosed"], true);
    EXPECT_EQ(lines[0]["path"], "/mcp");
    // The key went out in the reply, but the log may only say that something was disclosed, never
    // what.
    EXPECT_EQ(readFile(auditPath()).find(apiKey), std::string::npos);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
