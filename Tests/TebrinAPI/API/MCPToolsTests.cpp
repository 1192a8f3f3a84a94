#include "TebrinAPI/API/MCPTools.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using nlohmann::json;

const json& toolNamed(const std::string& name) {
    for (const auto& t : MCPTools::all())
        if (t.at("name") == name) return t;
    throw std::runtime_error("no tool " + name);
}

std::set<std::string> keysOf(const json& object) {
    std::set<std::string> keys;
    for (const auto& [k, v] : object.items()) keys.insert(k);
    return keys;
}

// Calls `visit` with every string value anywhere inside `value`.
void forEachString(const json& value, const std::function<void(const std::string&)>& visit) {
    if (value.is_string()) visit(value.get<std::string>());
    if (value.is_structured())
        for (const auto& child : value) forEachString(child, visit);
}

// Walks a schema object and checks that it uses only the keywords the tools are meant to use.
void expectPlainSchema(const json& schema, const std::string& where) {
    ASSERT_EQ(schema.at("type"), "object") << where;
    EXPECT_TRUE(schema.at("properties").is_object()) << where;
    for (const auto& key : keysOf(schema))
        EXPECT_TRUE(key == "type" || key == "properties" || key == "required") << where << ": " << key;
    for (const auto& [name, property] : schema.at("properties").items()) {
        const std::string inner = where + "." + name;
        if (property.at("type") == "object") {
            expectPlainSchema(property, inner);
            continue;
        }
        for (const auto& key : keysOf(property))
            EXPECT_TRUE(key == "type" || key == "description" || key == "items" || key == "minimum" ||
                        key == "maximum")
                << inner << ": " << key;
        if (property.at("type") == "array") {
            if (property.at("items").at("type") == "object") {
                expectPlainSchema(property.at("items"), inner + "[]");
            } else {
                EXPECT_EQ(property.at("items"), (json{{"type", "string"}})) << inner;
            }
        } else {
            EXPECT_TRUE(property.at("description").is_string()) << inner;
        }
    }
    if (schema.contains("required")) {
        for (const auto& name : schema.at("required"))
            EXPECT_TRUE(schema.at("properties").contains(name)) << where << " requires " << name;
    }
}

TEST(MCPTools, ListsTwelveToolsInNameOrderEachWithSixMembers) {
    const std::vector<std::string> expected = {
        "clipboard_copy",         "clipboard_delete",       "clipboard_get",         "clipboard_list_recent",
        "clipboard_pin",          "clipboard_pin_add_text", "clipboard_pin_update",  "clipboard_pins_list",
        "clipboard_pins_reorder", "clipboard_reveal",       "clipboard_search",      "clipboard_unpin",
    };
    const json& tools = MCPTools::all();
    ASSERT_TRUE(tools.is_array());
    std::vector<std::string> names;
    for (const auto& t : tools) {
        names.push_back(t.at("name"));
        EXPECT_EQ(keysOf(t), (std::set<std::string>{"name", "title", "description", "inputSchema",
                                                     "outputSchema", "annotations"}))
            << t.at("name");
        EXPECT_EQ(keysOf(t.at("annotations")),
                  (std::set<std::string>{"title", "readOnlyHint", "destructiveHint", "idempotentHint",
                                         "openWorldHint"}));
        EXPECT_EQ(t.at("annotations").at("title"), t.at("title"));
        EXPECT_FALSE(t.at("description").get<std::string>().empty());
        expectPlainSchema(t.at("inputSchema"), t.at("name").get<std::string>() + " input");
        expectPlainSchema(t.at("outputSchema"), t.at("name").get<std::string>() + " output");
    }
    EXPECT_EQ(names, expected);
    // Built once and shared: every caller sees the same object.
    EXPECT_EQ(&MCPTools::all(), &tools);
}

TEST(MCPTools, TitlesAndHintsMatchTheTable) {
    struct Row {
        const char* name;
        const char* title;
        bool readOnly, destructive, idempotent;
    };
    const std::vector<Row> rows = {
        {"clipboard_copy", "Put something on the clipboard", false, false, false},
        {"clipboard_delete", "Delete a clipboard entry", false, true, true},
        {"clipboard_get", "Read one clipboard entry", true, false, true},
        {"clipboard_list_recent", "List recent clipboard entries", true, false, true},
        {"clipboard_pin", "Mark a clipboard entry as a favourite", false, false, true},
        {"clipboard_pin_add_text", "Add a text favourite", false, false, true},
        {"clipboard_pin_update", "Rename or edit a favourite", false, false, true},
        {"clipboard_pins_list", "List the favourites", true, false, true},
        {"clipboard_pins_reorder", "Reorder the favourites", false, false, true},
        {"clipboard_reveal", "Reveal a masked clipboard entry", true, false, false},
        {"clipboard_search", "Search clipboard history", true, false, true},
        {"clipboard_unpin", "Remove a clipboard entry from favourites", false, false, true},
    };
    ASSERT_EQ(MCPTools::all().size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const json& t = MCPTools::all()[i];
        const json& a = t.at("annotations");
        EXPECT_EQ(t.at("name"), rows[i].name);
        EXPECT_EQ(t.at("title"), rows[i].title) << rows[i].name;
        EXPECT_EQ(a.at("readOnlyHint"), rows[i].readOnly) << rows[i].name;
        EXPECT_EQ(a.at("destructiveHint"), rows[i].destructive) << rows[i].name;
        EXPECT_EQ(a.at("idempotentHint"), rows[i].idempotent) << rows[i].name;
        EXPECT_EQ(a.at("openWorldHint"), false) << rows[i].name;
    }
}

TEST(MCPTools, EntrySchemasDetailedAndSummaryRequireTheSameSix) {
    const json detailed = toolNamed("clipboard_get").at("outputSchema");
    const json summary =
        toolNamed("clipboard_search").at("outputSchema").at("properties").at("items").at("items");
    const json required = {"uid", "kind", "ts", "pinned", "preview", "redacted"};

    EXPECT_EQ(detailed.at("properties").size(), 22u);
    EXPECT_EQ(detailed.at("properties").at("text"),
              (json{{"type", "string"}, {"description", "Full body of a text entry."}}));
    EXPECT_EQ(summary.at("properties").size(), 21u);
    EXPECT_FALSE(summary.at("properties").contains("text"));
    EXPECT_EQ(detailed.at("required"), required);
    EXPECT_EQ(summary.at("required"), required);

    // Apart from "text" the two forms describe the same properties the same way.
    json withoutText = detailed.at("properties");
    withoutText.erase("text");
    EXPECT_EQ(withoutText, summary.at("properties"));
    EXPECT_EQ(toolNamed("clipboard_reveal").at("outputSchema"), detailed);
    EXPECT_EQ(toolNamed("clipboard_list_recent").at("outputSchema"), toolNamed("clipboard_search").at("outputSchema"));
    EXPECT_EQ(detailed.at("properties").at("paths"),
              (json{{"type", "array"}, {"items", {{"type", "string"}}}, {"description", "File paths, for kind \"file\"."}}));
    EXPECT_EQ(detailed.at("properties").at("bundle_id").at("description"), "Application identifier of that app.");
}

TEST(MCPTools, InputSchemasWithoutRequiredMembersAndLimits) {
    const json pinsList = toolNamed("clipboard_pins_list").at("inputSchema");
    EXPECT_EQ(pinsList, (json{{"type", "object"}, {"properties", json::object()}}));
    EXPECT_EQ(pinsList.dump(), R"({"properties":{},"type":"object"})");

    const json copy = toolNamed("clipboard_copy").at("inputSchema");
    EXPECT_EQ(keysOf(copy.at("properties")), (std::set<std::string>{"uid", "text"}));
    EXPECT_FALSE(copy.contains("required"));

    const json limit = {{"type", "integer"},
                        {"description", "Maximum entries to return. Defaults to 50."},
                        {"minimum", 1},
                        {"maximum", 500}};
    for (const char* name : {"clipboard_list_recent", "clipboard_search"}) {
        const json input = toolNamed(name).at("inputSchema");
        EXPECT_EQ(input.at("properties").at("limit"), limit) << name;
        EXPECT_TRUE(input.at("properties").at("limit").at("minimum").is_number_integer()) << name;
        EXPECT_FALSE(input.contains("required")) << name;
    }
    EXPECT_EQ(keysOf(toolNamed("clipboard_search").at("inputSchema").at("properties")),
              (std::set<std::string>{"query", "limit", "kind", "source_app", "since", "pinned_only"}));
    // One-element required lists stay arrays.
    EXPECT_EQ(toolNamed("clipboard_pin_update").at("inputSchema").at("required"), (json::array({"uid"})));
    EXPECT_EQ(toolNamed("clipboard_pin_add_text").at("inputSchema").at("required"), (json::array({"text"})));
}

TEST(MCPTools, TextsSurviveJSONEncodingAndFitThisSystem) {
    const json decoded = json::parse(MCPTools::all().dump());
    EXPECT_EQ(decoded, MCPTools::all());

    const std::string get = toolNamed("clipboard_get").at("description");
    EXPECT_NE(get.find("refused with \"reveal_required\" until"), std::string::npos);
    EXPECT_EQ(toolNamed("clipboard_search").at("inputSchema").at("properties").at("kind").at("description"),
              "Restrict to one kind of entry, e.g. \"text\", \"image\", \"file\".");
    EXPECT_EQ(toolNamed("clipboard_copy").at("outputSchema").at("properties").at("kind").at("description"),
              "One of \"text\", \"image\", \"file\", or another type string recorded at capture time.");
    const std::string reveal = toolNamed("clipboard_reveal").at("description");
    EXPECT_NE(reveal.find("after a refusal \xE2\x80\x94 asking again"), std::string::npos);
    EXPECT_NE(reveal.find("Varnoli shows a prompt"), std::string::npos);
    const std::string copy = toolNamed("clipboard_copy").at("description");
    EXPECT_NE(copy.find("press Ctrl-V,"), std::string::npos);
    EXPECT_NE(copy.find("enabled in Varnoli's settings."), std::string::npos);

    forEachString(MCPTools::all(), [](const std::string& text) {
        for (const char* word : {"Tebrin", "Cmd-V", "Mac", "macOS"})
            EXPECT_EQ(text.find(word), std::string::npos) << word << " in: " << text;
    });
}

TEST(MCPTools, DeletePinAndReorderDescriptorsAreExact) {
    EXPECT_EQ(toolNamed("clipboard_delete"), json::parse(R"({
      "name": "clipboard_delete",
      "title": "Delete a clipboard entry",
      "description": "Permanently delete one entry from the user's clipboard history, favourite or not. There is no undo and the app offers no recycle bin, so only call this when the user has asked for that specific entry to be removed. Requires history deletion to be enabled in Varnoli's settings, which is off by default.",
      "inputSchema": {"type": "object",
        "properties": {"uid": {"type": "string", "description": "Identifier of the entry, from a search or list result."}},
        "required": ["uid"]},
      "outputSchema": {"type": "object",
        "properties": {
          "uid": {"type": "string", "description": "Identifier of the entry that was deleted."},
          "deleted": {"type": "boolean", "description": "Always true; a miss is an error result."}},
        "required": ["uid", "deleted"]},
      "annotations": {"title": "Delete a clipboard entry", "readOnlyHint": false, "destructiveHint": true,
                      "idempotentHint": true, "openWorldHint": false}
    })"));

    EXPECT_EQ(toolNamed("clipboard_pin"), json::parse(R"({
      "name": "clipboard_pin",
      "title": "Mark a clipboard entry as a favourite",
      "description": "Mark one clipboard history entry as a favourite, so the app keeps it: favourites survive the history limit and the retention period. Already a favourite is not an error. Requires clipboard writing to be enabled in Varnoli's settings.",
      "inputSchema": {"type": "object",
        "properties": {"uid": {"type": "string", "description": "Identifier of the entry, from a search or list result."}},
        "required": ["uid"]},
      "outputSchema": {"type": "object",
        "properties": {
          "uid": {"type": "string", "description": "Identifier of the entry."},
          "pinned": {"type": "boolean", "description": "Whether it is a favourite now."}},
        "required": ["uid", "pinned"]},
      "annotations": {"title": "Mark a clipboard entry as a favourite", "readOnlyHint": false,
                      "destructiveHint": false, "idempotentHint": true, "openWorldHint": false}
    })"));

    EXPECT_EQ(toolNamed("clipboard_pins_reorder"), json::parse(R"({
      "name": "clipboard_pins_reorder",
      "title": "Reorder the favourites",
      "description": "Put the favourites in a new order. Pass every favourite's uid, each exactly once, in the wanted order; a list that leaves one out or names an entry that is not a favourite is refused with nothing changed. Requires clipboard writing to be enabled in Varnoli's settings. Favourites are also shared with the user's other computers when they have turned on favourites sync, so a change made here reaches those computers too.",
      "inputSchema": {"type": "object",
        "properties": {"uids": {"type": "array", "items": {"type": "string"}, "description": "Every favourite's uid, in the new order."}},
        "required": ["uids"]},
      "outputSchema": {"type": "object",
        "properties": {
          "reordered": {"type": "boolean", "description": "Always true when the call succeeds."},
          "count": {"type": "integer", "description": "How many favourites there are."}},
        "required": ["reordered", "count"]},
      "annotations": {"title": "Reorder the favourites", "readOnlyHint": false, "destructiveHint": false,
                      "idempotentHint": true, "openWorldHint": false}
    })"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
