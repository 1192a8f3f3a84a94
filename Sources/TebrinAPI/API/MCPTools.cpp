/*
 * Builds the JSON descriptors that tell an MCP client which clipboard tools exist and how to call
 * them; no tool is run here. Small helpers make property and object schemas, one function per tool
 * joins them with its description and behaviour flags, and buildAll puts the results in an array.
 * MCPTools::all holds that array in a function-local static. Schema pieces are shared, so a change
 * to entryProperties reaches search, list, get and reveal together. Limits and settings named in
 * the texts are only described, not enforced, by this code.
 */
#include "TebrinAPI/API/MCPTools.h"

#include <nlohmann/json.hpp>

#include <string>

namespace varnoli {
namespace {

using nlohmann::json;

// The descriptions are part of the interface agents read: they say when to call which tool, which
// setting can switch it off and how masking behaves. Keep their wording exact.

const char* const kKindDescription =
    "One of \"text\", \"image\", \"file\", or another type string recorded at capture time.";
// Reaches the get, delete, pin and unpin tools through plainUidInput, so the wording has to suit
// all four.
const char* const kPlainUidDescription = "Identifier of the entry, from a search or list result.";
// The default is told to the caller in this sentence alone; limitProperty adds the range but no
// "default" key.
const char* const kLimitDescription = "Maximum entries to return. Defaults to 50.";
// Starts with a blank because it is appended straight after the full stop of a tool's own
// description.
const char* const kSyncNote =
    " Favourites are also shared with the user's other computers when they have turned on favourites "
    "sync, so a change made here reaches those computers too.";

// nlohmann turns a braced list into an object when each element is a pair that starts with a
// string, so this yields {"type": ..., "description": ...}.
json property(const char* type, const char* description) {
    return {{"type", type}, {"description", description}};
}

// The doubled braces around the element type matter: {{"type", "string"}} is an object, while
// {"type", "string"} would become a two-element array and no longer be a schema.
json stringArrayProperty(const char* description) {
    return {{"type", "array"}, {"items", {{"type", "string"}}}, {"description", description}};
}

// Shared by search and list so that both advertise the same range. Both ends are inclusive: 1 and
// 500 fit the schema, 0 and 501 do not.
json limitProperty() {
    json p = property("integer", kLimitDescription);
    p["minimum"] = 1;
    p["maximum"] = 500;
    return p;
}

// `required` is a JSON array of property names. Its names are not checked against `properties`, so
// renaming a property means renaming it in both arguments.
json objectSchema(json properties, json required = nullptr) {
    json schema = {{"type", "object"}, {"properties", std::move(properties)}};
    // Without a second argument the key is left out altogether rather than written as null, which
    // is not a valid "required" value. Every property is then optional.
    if (!required.is_null()) schema["required"] = std::move(required);
    return schema;
}

// The trailing {"uid"} becomes the one-element array ["uid"], because a lone string is not a key
// and value pair.
json plainUidInput() {
    return objectSchema({{"uid", property("string", kPlainUidDescription)}}, {"uid"});
}

// The three flags are positional bools, so a swapped pair still compiles; deleteTool's false,
// true, true means not read-only, destructive, idempotent. The title is written both at the top
// level and in the annotations, and openWorldHint is false for every tool.
json tool(const char* name, const char* title, const std::string& description, json input, json output,
          bool readOnly, bool destructive, bool idempotent) {
    return {
        {"name", name},
        {"title", title},
        {"description", description},
        {"inputSchema", std::move(input)},
        {"outputSchema", std::move(output)},
        {"annotations",
         {{"title", title},
          {"readOnlyHint", readOnly},
          {"destructiveHint", destructive},
          {"idempotentHint", idempotent},
          {"openWorldHint", false}}},
    };
}

// --- shared schema pieces ---

json entryProperties(bool detailed) {
    // With `detailed` false this describes the previews of search and list; with true it adds the
    // full body for get and reveal. A property that exists for one kind of entry, such as "width",
    // must stay out of entrySchema's required list.
    json p = json::object();
    p["uid"] = property("string", "Stable identifier; pass to clipboard_get.");
    p["kind"] = property("string", kKindDescription);
    p["ts"] = property("integer", "Unix time (seconds) of the most recent copy.");
    p["pinned"] = property("boolean", "Whether the user marked this a favourite.");
    p["preview"] = property("string", "One-line preview, up to 200 characters.");
    // Required in entrySchema, so a client can test it without first checking that it is there.
    // "secret_kind" is optional because it accompanies masked entries only.
    p["redacted"] = property("boolean",
                             "True when the entry looked like it contains a credential and the text shown "
                             "here has been masked. Call clipboard_reveal to ask the user for the real "
                             "contents.");
    p["secret_kind"] = property("string",
                                "What the masked content was recognised as, e.g. \"github-pat\", "
                                "\"aws-access-key-id\". Present only when redacted is true.");
    // The favourites list uses other keys for these two: pinEntryProperties calls them "position"
    // and "name".
    p["pin_order"] = property("integer", "Position among favourites.");
    p["pin_name"] = property("string", "User-given name for a favourite.");
    p["source_app"] = property("string", "Name of the app the entry was copied from.");
    p["bundle_id"] = property("string", "Application identifier of that app.");
    p["first_ts"] = property("integer", "Unix time of the first copy of this content.");
    p["copy_count"] = property("integer", "How many times this content was copied.");
    p["size"] = property("integer", "Stored size in bytes.");
    p["text_length"] = property("integer", "Character count of a text entry.");
    // Here "name" is a file name, whereas in pinEntryProperties the same key holds the name the
    // user gave a favourite.
    p["name"] = property("string", "File name, for kind \"file\".");
    p["paths"] = stringArrayProperty("File paths, for kind \"file\".");
    p["width"] = property("integer", "Pixel width, for kind \"image\".");
    p["height"] = property("integer", "Pixel height, for kind \"image\".");
    // The 60 seconds, the single fetch and the need for an approved reveal are told again in
    // getTool and revealTool, so the three texts have to change together.
    p["image_url"] = property(
        "string",
        "Path on the local API serving the pixels, for kind \"image\". Fetch it with GET over the same "
        "Unix socket. If the entry is redacted the fetch is refused with error code \"reveal_required\" "
        "and no prompt appears however often it is retried: call clipboard_reveal for that uid first, "
        "and an approved reveal unlocks exactly one fetch of this path within 60 seconds. Entries that "
        "are not redacted are served straight away.");
    p["ocr_text"] = property("string", "Text recognised in the image, when text recognition is on.");
    // Stays optional even in the detailed form, since an image or file entry has no text body to
    // give.
    if (detailed) p["text"] = property("string", "Full body of a text entry.");
    return p;
}

// The required names are the same for both forms and are all set unconditionally in
// entryProperties, so a preview and a full entry can be read by the same client code.
json entrySchema(bool detailed) {
    return objectSchema(entryProperties(detailed), {"uid", "kind", "ts", "pinned", "preview", "redacted"});
}

json listOutputSchema() {
    // The outer "items" is the name of a result property, the inner one the JSON Schema keyword
    // for an array's elements. As an example of the counts, 120 matches with a limit of 50 give a
    // total of 120 and a limit of 50.
    return objectSchema({{"items", {{"type", "array"}, {"items", entrySchema(false)}}},
                         {"total", property("integer", "Entries matching before `limit` was applied.")},
                         {"limit", property("integer", "Effective limit used.")}},
                        {"items", "total", "limit"});
}

// Shared by pin and unpin. "pinned" reports the state after the call, not whether the call changed
// it, so repeating either one gives the same answer.
json pinOutputSchema() {
    return objectSchema({{"uid", property("string", "Identifier of the entry.")},
                         {"pinned", property("boolean", "Whether it is a favourite now.")}},
                        {"uid", "pinned"});
}

// "uid" and "text_length" are left out of the required list because each belongs to one of the two
// ways to call the tool: by entry or with literal text.
json copyOutputSchema() {
    return objectSchema(
        {{"copied", property("boolean", "Always true; a failure is an error result instead.")},
         {"kind", property("string", kKindDescription)},
         {"uid", property("string", "Identifier of the entry that was put back, when the call named one.")},
         {"text_length", property("integer", "Characters written, when the call supplied text directly.")}},
        {"copied", "kind"});
}

// A separate, smaller set than entryProperties, for the favourites list. "name" may be absent, so
// pinsListTool omits it from the required keys.
json pinEntryProperties() {
    return {
        {"uid", property("string", "Identifier of the entry.")},
        {"name", property("string", "The name the user gave the favourite, if any.")},
        {"kind", property("string", kKindDescription)},
        {"position", property("integer", "0-based position in the favourites list.")},
        {"preview", property("string", "First line of the content, masked like a search result.")},
        {"redacted", property("boolean", "Whether the preview is masked as a likely secret.")},
    };
}

// --- the tools, in list order ---

json copyTool() {
    // Neither input is listed as required, because each can stand in for the other; the rule of
    // exactly one is told in the description, not in the schema. Not idempotent, since a repeated
    // call records another clipboard event.
    return tool(
        "clipboard_copy", "Put something on the clipboard",
        "Put text on the user's clipboard, either by naming an existing history entry with uid or by "
        "supplying text directly. Give exactly one of the two. Nothing is pasted anywhere: the user still "
        "has to press Ctrl-V, so use this to hand them something to paste rather than to act on their "
        "behalf. The write is recorded as a new clipboard event, so calling it twice is not the same as "
        "calling it once. Requires clipboard writing to be enabled in Varnoli's settings.",
        objectSchema({{"uid", property("string",
                                       "Identifier of an existing entry to put back on the clipboard. "
                                       "Works for image and file entries too, and for a redacted entry: "
                                       "the contents go to the clipboard, never into this conversation.")},
                      {"text", property("string", "Literal text to put on the clipboard, when no uid is given.")}}),
        copyOutputSchema(), false, false, false);
}

// The one tool flagged destructive. It is still idempotent, as a second call removes nothing more,
// though it gets an error result instead of "deleted": true.
json deleteTool() {
    return tool(
        "clipboard_delete", "Delete a clipboard entry",
        "Permanently delete one entry from the user's clipboard history, favourite or not. There is no "
        "undo and the app offers no recycle bin, so only call this when the user has asked for that "
        "specific entry to be removed. Requires history deletion to be enabled in Varnoli's settings, "
        "which is off by default.",
        plainUidInput(),
        objectSchema({{"uid", property("string", "Identifier of the entry that was deleted.")},
                      {"deleted", property("boolean", "Always true; a miss is an error result.")}},
                     {"uid", "deleted"}),
        false, true, true);
}

// Uses the detailed entry schema, so the whole text body can come back, still masked when it looks
// like a credential. Reading changes nothing and may be repeated.
json getTool() {
    return tool(
        "clipboard_get", "Read one clipboard entry",
        "Read one clipboard history entry in full, including the whole text body. Takes a uid from "
        "clipboard_search or clipboard_list_recent. A uid can stop resolving if the entry was deleted, "
        "trimmed away, or expired. If the entry looks like a credential the text comes back masked; "
        "clipboard_reveal asks the user to unmask it. For a masked image entry, the pixels behind "
        "image_url are refused with \"reveal_required\" until clipboard_reveal is approved for that uid, "
        "and the approval then covers a single fetch made within the next 60 seconds.",
        plainUidInput(), entrySchema(true), true, false, true);
}

// "limit" is the sole input and is optional, so a call with no arguments is valid.
json listRecentTool() {
    return tool(
        "clipboard_list_recent", "List recent clipboard entries",
        "List the most recently copied clipboard entries, newest first. Results are one-line previews; "
        "call clipboard_get with a uid for the full text. Entries that look like credentials come back "
        "with redacted set and their contents masked.",
        objectSchema({{"limit", limitProperty()}}), listOutputSchema(), true, false, true);
}

// Idempotent because pinning a favourite again is no error and leaves it a favourite.
json pinTool() {
    return tool(
        "clipboard_pin", "Mark a clipboard entry as a favourite",
        "Mark one clipboard history entry as a favourite, so the app keeps it: favourites survive the "
        "history limit and the retention period. Already a favourite is not an error. Requires clipboard "
        "writing to be enabled in Varnoli's settings.",
        plainUidInput(), pinOutputSchema(), false, false, true);
}

// std::string is needed to append kSyncNote, as two char pointers cannot be added. Counted as
// idempotent because text already in the history is marked instead of duplicated. "position" is
// described but not required in the result.
json pinAddTextTool() {
    return tool(
        "clipboard_pin_add_text", "Add a text favourite",
        std::string("Add a piece of text to the user's favourites, optionally with a name, at the end of the "
                    "list. If the same text is already in the clipboard history it is marked as a favourite "
                    "instead of duplicated. Text is limited to 100 KB. Requires clipboard writing to be "
                    "enabled in Varnoli's settings.") +
            kSyncNote,
        objectSchema({{"text", property("string", "The text to keep.")},
                      {"name", property("string", "Optional short name shown instead of the text.")}},
                     {"text"}),
        objectSchema({{"uid", property("string", "Identifier of the favourite.")},
                      {"pinned", property("boolean", "Always true.")},
                      {"position", property("integer", "0-based position in the favourites list.")}},
                     {"uid", "pinned"}),
        false, false, true);
}

// Leaving a key out and sending it empty differ: {"uid": u} keeps the name, {"uid": u, "name": ""}
// removes it. That is why only "uid" is required and "updated" tells whether anything changed.
json pinUpdateTool() {
    return tool(
        "clipboard_pin_update", "Rename or edit a favourite",
        std::string("Change the name of one favourite, and for a text favourite optionally its text. An empty "
                    "name removes the name. Refused, with nothing changed, when the new text is the same as "
                    "another entry already in the history. Requires clipboard writing to be enabled in "
                    "Varnoli's settings.") +
            kSyncNote,
        objectSchema({{"uid", property("string", "Identifier of the favourite, from clipboard_pins_list.")},
                      {"name", property("string", "New name; empty to remove it. Omit to keep it.")},
                      {"text", property("string", "New text (text favourites only). Omit to keep it.")}},
                     {"uid"}),
        objectSchema({{"uid", property("string", "Identifier of the favourite (unchanged by an edit).")},
                      {"updated", property("boolean", "Whether anything changed.")}},
                     {"uid", "updated"}),
        false, false, true);
}

// json::object() gives an empty "properties" object; a bare {} would be null there. The tool takes
// no input.
json pinsListTool() {
    return tool(
        "clipboard_pins_list", "List the favourites",
        "List the user's favourite clipboard entries in the order the user arranged them, with each one's "
        "name. Likely secrets are masked as in a search result.",
        objectSchema(json::object()),
        objectSchema({{"items", {{"type", "array"},
                                 {"items", objectSchema(pinEntryProperties(),
                                                        {"uid", "kind", "position", "preview", "redacted"})}}}},
                     {"items"}),
        true, false, true);
}

// Takes the full order, not a move. With favourites A, B and C, the list C, A, B is accepted,
// while C, A or C, A, A is refused and the old order stays. Sending the same list twice ends in
// the same order.
json pinsReorderTool() {
    return tool(
        "clipboard_pins_reorder", "Reorder the favourites",
        std::string("Put the favourites in a new order. Pass every favourite's uid, each exactly once, in the "
                    "wanted order; a list that leaves one out or names an entry that is not a favourite is "
                    "refused with nothing changed. Requires clipboard writing to be enabled in Varnoli's "
                    "settings.") +
            kSyncNote,
        objectSchema({{"uids", stringArrayProperty("Every favourite's uid, in the new order.")}}, {"uids"}),
        objectSchema({{"reordered", property("boolean", "Always true when the call succeeds.")},
                      {"count", property("integer", "How many favourites there are.")}},
                     {"reordered", "count"}),
        false, false, true);
}

json revealTool() {
    return tool(
        "clipboard_reveal", "Reveal a masked clipboard entry",
        "Ask the user to unmask one clipboard entry whose contents were withheld because they look like a "
        "credential. Varnoli shows a prompt on the user's screen and this call waits for the answer, so it "
        "can take up to a minute and can come back refused. Only call it when the masked entry is "
        "genuinely what the user asked you to work with, say so in the same turn, and do not call it "
        "again after a refusal \u2014 asking again within ten seconds is refused without the user even "
        "seeing it. For a masked image entry this is also the only way to reach the pixels: an approval "
        "unlocks one fetch of the entry's image_url within the next 60 seconds, after which the fetch is "
        "refused again. If the user edits the entry while the prompt is up, the call comes back refused "
        "and nothing is revealed.",
        objectSchema({{"uid", property("string", "Identifier of the masked entry, from a search or list result.")}},
                     {"uid"}),
        entrySchema(true), true, false, false);
}

// No input is required, so an empty call matches everything up to the limit. "kind" is a free
// string rather than an enum because other type strings can be recorded at capture time.
json searchTool() {
    return tool(
        "clipboard_search", "Search clipboard history",
        "Search the user's clipboard history. Matching is the same width/case/kana folding the app's own "
        "search field uses, so a query finds what the user would find by typing it. Results are one-line "
        "previews; call clipboard_get with a uid for the full text. Entries that look like credentials "
        "come back with redacted set and their contents masked.",
        objectSchema(
            {{"query", property("string", "Search text. Space-separated words must all match. Omit to match "
                                          "everything.")},
             {"limit", limitProperty()},
             {"kind", property("string", "Restrict to one kind of entry, e.g. \"text\", \"image\", \"file\".")},
             {"source_app", property("string", "Restrict to entries copied from an app whose name or bundle "
                                                "id contains this.")},
             {"since", property("integer", "Only entries copied at or after this Unix time (seconds).")},
             {"pinned_only", property("boolean", "Only entries the user marked as favourites.")}}),
        listOutputSchema(), true, false, true);
}

// Mirrors pinTool in input, output and flags; after a successful call "pinned" is false.
json unpinTool() {
    return tool(
        "clipboard_unpin", "Remove a clipboard entry from favourites",
        "Remove the favourite mark from one clipboard history entry, along with any name the user gave it. "
        "The entry itself stays, but it can now be trimmed away by the history limit or the retention "
        "period. Not a favourite already is not an error. Requires clipboard writing to be enabled in "
        "Varnoli's settings.",
        plainUidInput(), pinOutputSchema(), false, false, true);
}

// The array order is the order clients see, and nothing here sorts it. A new tool has to be placed
// by hand in byte order of its name, where "clipboard_pin_update" precedes "clipboard_pins_list"
// because "_" sorts before "s".
json buildAll() {
    return json::array({copyTool(), deleteTool(), getTool(), listRecentTool(), pinTool(), pinAddTextTool(),
                        pinUpdateTool(), pinsListTool(), pinsReorderTool(), revealTool(), searchTool(),
                        unpinTool()});
}

}  // namespace

namespace MCPTools {

// C++ initialises the local static once even when several threads make the first call together.
// Callers get a reference to the shared array, so one that needs a variant has to copy it first.
const nlohmann::json& all() {
    static const json tools = buildAll();
    return tools;
}

}  // namespace MCPTools
}  // namespace varnoli
