// What runs behind "tools/call": the argument rules of each tool and the texts an agent reads when
// a tool could not do its work.
#include "TebrinAPI/API/MCPTools.h"
#include "tebrin/API/APIText.h"
#include "tebrin/API/MCPAdapter.h"
#include "tebrin/API/MCPCallNote.h"
#include "tebrin/API/MCPHistorySource.h"
#include "tebrin/API/MCPOutcomes.h"

#include <algorithm>
#include <cmath>

namespace varnoli {
namespace {

using json = nlohmann::json;

// Turns a tool name and its JSON arguments into a call on the history source, and the outcome into
// text for the agent. toolsCall first checks the types of the optional arguments a tool declares,
// then picks the tool by name; the writes all end in reply(), which words each outcome. Two kinds
// of failure stay apart: a malformed call becomes a JSON-RPC error through invalid(), while a
// refusal, a missing entry or a storage problem goes through failed() as a successful reply that
// holds a tool error.
const std::string settingsTail =
    " Only the user can change that, in the app's settings window; say so and carry on without this step.";

// The pointer leads into the object passed in, so that object must outlive it and stay unchanged.
// A member whose value is JSON null gives a pointer to that null, not nullptr.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A string argument; another JSON type counts as missing (where that is not already refused).
std::optional<std::string> stringArgument(const json& arguments, const char* key) {
    const json* value = member(arguments, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// A string of at least one character.
std::optional<std::string> uidArgument(const json& arguments) {
    auto uid = stringArgument(arguments, "uid");
    if (!uid || uid->empty()) return std::nullopt;
    return uid;
}

std::string notFoundText(const std::string& uid) {
    return "no history entry with uid " + uid +
           "; it may have been deleted, trimmed, or expired since the uid was obtained";
}

// For a call that is wrong in itself; what goes wrong while a tool works belongs in failed().
MCPReply invalid(std::string message) { return MCPReply::failure(-32602, std::move(message)); }

// What a value of the wrong type is, for the message about it.
std::string described(const json& value, const std::string& type) {
    // Only values that fits() turned down come here. So a number under "integer" can only be out
    // of range, and since the caller skips null, what remains at the end is an array or an object.
    if (value.is_string()) return type == "integer" ? "a string that holds no whole number" : "a string";
    if (value.is_boolean()) return "a boolean";
    if (value.is_number()) return type == "integer" ? "a number out of range" : "a number";
    return value.is_array() ? "an array" : "an object";
}

// Whether a value given for an argument fits the type its schema declares; a whole number may
// also come as a boolean, a fraction (truncated) or a decimal string.
bool fits(const json& value, const std::string& type) {
    if (type == "string") return value.is_string();
    if (type == "boolean") return value.is_boolean();
    // The same conversion search() applies later, so a value accepted here is sure to give a
    // number there.
    if (type == "integer") return MCPAdapter::integer(&value).has_value();
    return true;  // arrays are checked by their tool
}

// The optional arguments a tool declares must have their declared type when given: one of another
// type would be dropped, and the tool would do something other than asked (a search for 123 that
// lists the whole history). Null stands for an argument left out. The required arguments have each
// tool's own check, and arguments a tool does not declare are ignored.
std::optional<std::string> wrongTypeMessage(const std::string& tool, const json& arguments) {
    for (const json& descriptor : MCPTools::all()) {
        // A name without a descriptor matches nothing and yields no message; the dispatch in
        // toolsCall then refuses a name it does not know.
        if (descriptor.at("name") != tool) continue;
        const json& schema = descriptor.at("inputSchema");
        const json required = schema.value("required", json::array());
        for (const auto& [key, property] : schema.at("properties").items()) {
            const json* value = member(arguments, key.c_str());
            if (!value || value->is_null() || std::find(required.begin(), required.end(), key) != required.end())
                continue;
            // The schema must give each optional property a single type name: at() and get() throw
            // when it is missing or a list.
            const std::string type = property.at("type").get<std::string>();
            if (fits(*value, type)) continue;
            // For type "integer" and the value "ten" the message ends "must be a whole number, not
            // a string that holds no whole number". Arrays never get this far, as fits() accepts
            // them.
            const std::string wanted = type == "integer" ? "a whole number" : "a " + type;
            return tool + ": the " + key + " argument must be " + wanted + ", not " + described(*value, type);
        }
    }
    return std::nullopt;
}

// A tool result that tells the agent why the tool could not do its work.
MCPReply failed(const std::string& message) { return MCPReply::success(MCPAdapter::toolError(message)); }

}  // namespace

// None stands for a missing value as well as for one that cannot be converted; wrongTypeMessage
// has already refused the second kind for optional arguments.
std::optional<int64_t> MCPAdapter::integer(const json* value) {
    if (!value) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    // The library counts unsigned numbers as integers too, and its parser stores 5 as unsigned and
    // -5 as signed. Without the second test a large unsigned value would be read as a signed one
    // here and skip the range check below.
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<int64_t>();
    if (value->is_number_unsigned()) {
        uint64_t number = value->get<uint64_t>();
        // 9223372036854775808 is one more than int64_t holds; it gives none instead of turning
        // negative.
        if (number > uint64_t(INT64_MAX)) return std::nullopt;
        return int64_t(number);
    }
    if (value->is_number_float()) {
        // Rounds toward zero: 2.9 gives 2 and -2.9 gives -2.
        double number = std::trunc(value->get<double>());
        // Out of the 64-bit range (or not finite): no integer.
        if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0)) return std::nullopt;
        // Converting a double outside the range would be undefined behaviour, so the test above
        // must come first. Its upper bound is exclusive because 2 to the power of 63 is exactly a
        // double but one above the largest int64_t; NaN fails both comparisons and is caught by
        // the negation.
        return int64_t(number);
    }
    if (!value->is_string()) return std::nullopt;
    return APIText::decimalInteger(value->get_ref<const std::string&>());
}

MCPReply MCPAdapter::toolsCall(const json& params) {
    const json* nameValue = member(params, "name");
    if (!nameValue || !nameValue->is_string()) return invalid("params.name is required and must be a string");
    const std::string name = nameValue->get<std::string>();
    const json* given = member(params, "arguments");
    const json arguments = given && given->is_object() ? *given : json::object();
    // Has to run before the dispatch: stringArgument and integer give none for a wrong type, which
    // the tools would take for an argument left out.
    if (auto message = wrongTypeMessage(name, arguments)) return invalid(*message);
    // get, reveal, pin and remove dereference the uid without a test of their own, so each of
    // their branches below must keep its check for a missing one.
    auto uid = uidArgument(arguments);
    auto needsUID = [&] { return invalid(name + " requires a non-empty uid argument"); };

    if (name == "clipboard_search") return search(arguments, true);
    // With filters off, a query or kind sent along is ignored and only the limit counts.
    if (name == "clipboard_list_recent") return search(arguments, false);
    if (name == "clipboard_get") return uid ? get(arguments) : needsUID();
    if (name == "clipboard_reveal") return uid ? reveal(arguments) : needsUID();
    if (name == "clipboard_copy") return copy(arguments);
    if (name == "clipboard_pin") return uid ? pin(arguments, true) : needsUID();
    if (name == "clipboard_unpin") return uid ? pin(arguments, false) : needsUID();
    if (name == "clipboard_delete") return uid ? remove(arguments) : needsUID();
    if (name == "clipboard_pins_list") return MCPReply::success(toolResult(source.pinsListObject()));
    if (name == "clipboard_pin_add_text") {
        auto text = stringArgument(arguments, "text");
        if (!text || text->empty()) return invalid("clipboard_pin_add_text requires a non-empty text argument");
        return reply(source.pinAddTextObject(*text, stringArgument(arguments, "name")), std::nullopt);
    }
    if (name == "clipboard_pin_update") {
        if (!uid) return needsUID();
        if (!arguments.contains("name") && !arguments.contains("text"))
            return invalid("clipboard_pin_update needs a name or a text argument to change");
        // An argument left out is passed on as none, an empty string as an empty string, so the
        // source can tell them apart.
        return reply(source.pinUpdateObject(*uid, stringArgument(arguments, "name"), stringArgument(arguments, "text")),
                     uid);
    }
    if (name == "clipboard_pins_reorder") {
        const json* uids = member(arguments, "uids");
        std::vector<std::string> order;
        // This is the only check of the array, since fits() lets arrays through. An empty array is
        // valid and hands the source an empty order.
        bool valid = uids && uids->is_array();
        if (valid)
            for (const json& element : *uids) {
                // One element of another type refuses the whole call; skipping it would pass on an
                // order the agent did not give.
                if (!element.is_string()) {
                    valid = false;
                    break;
                }
                order.push_back(element.get<std::string>());
            }
        if (!valid) return invalid("clipboard_pins_reorder requires a uids array of strings");
        return reply(source.pinsReorderObject(order), std::nullopt);
    }
    return invalid("unknown tool: " + name);
}

MCPReply MCPAdapter::search(const json& arguments, bool allowFilters) {
    std::map<std::string, std::string> query;
    // Every value goes into the query as text, a limit of 20.7 as "20". No range is checked here,
    // so zero and negative numbers reach the source as well.
    if (auto limit = integer(member(arguments, "limit"))) query["limit"] = std::to_string(*limit);
    if (allowFilters) {
        if (auto text = stringArgument(arguments, "query")) query["q"] = *text;
        if (auto kind = stringArgument(arguments, "kind")) query["kind"] = *kind;
        if (auto app = stringArgument(arguments, "source_app")) query["source_app"] = *app;
        if (auto since = integer(member(arguments, "since"))) query["since"] = std::to_string(*since);
        const json* pinnedOnly = member(arguments, "pinned_only");
        // The key is added for true only; false means the same as leaving the argument out.
        if (pinnedOnly && pinnedOnly->is_boolean() && pinnedOnly->get<bool>()) query.emplace("pinned_only", "1");
    }
    return MCPReply::success(toolResult(source.historyListObject(query)));
}

MCPReply MCPAdapter::get(const json& arguments) {
    // Relies on toolsCall having found a non-empty uid; dereferencing none would be undefined
    // behaviour.
    const std::string uid = *uidArgument(arguments);
    if (auto object = source.historyItemObject(uid)) return MCPReply::success(toolResult(*object));
    return failed(notFoundText(uid));
}

MCPReply MCPAdapter::reveal(const json& arguments) {
    const std::string uid = *uidArgument(arguments);
    MCPRevealOutcome outcome = source.historyRevealObject(uid);
    // Each text also tells the agent whether to try again: not after a refusal, after a timeout
    // only when asked to, once the other prompt is answered, or after reading the changed entry
    // anew.
    switch (outcome.kind) {
    case MCPRevealOutcome::Case::success:
        // Set only when masked content was shown and never cleared, so a success without such
        // content leaves the note as it was.
        if (outcome.disclosed) note.disclosed = true;
        return MCPReply::success(toolResult(outcome.object));
    case MCPRevealOutcome::Case::notFound: return failed(notFoundText(uid));
    case MCPRevealOutcome::Case::denied:
        return failed("the user declined to reveal entry " + uid +
                         ". Do not ask again for this entry; continue without its contents.");
    case MCPRevealOutcome::Case::timedOut:
        return failed("the reveal prompt for entry " + uid +
                         " was not answered in time and was withdrawn. The user may be away from the machine; do "
                         "not retry without being asked to.");
    case MCPRevealOutcome::Case::inProgress:
        return failed("another reveal prompt is already waiting for the user. Only one can be open at a time; "
                         "try again once it is answered.");
    case MCPRevealOutcome::Case::entryChanged:
        return failed("entry " + uid +
                         " was edited while the prompt was on screen, so its contents are no longer what the user "
                         "was asked about. Nothing was revealed. Read the entry again and ask once more if it is "
                         "still the one you need.");
    }
    // Every case above returns, so this serves only a value outside the enum, for which the
    // function would otherwise end without a result.
    return failed(notFoundText(uid));
}

MCPReply MCPAdapter::copy(const json& arguments) {
    // An empty uid counts as missing, an empty text as given. So an empty uid with the text "a"
    // copies "a", while a real uid with an empty text is refused as both.
    auto uid = uidArgument(arguments);
    auto text = stringArgument(arguments, "text");
    if (uid && text) return invalid("clipboard_copy takes either a uid or a text argument, not both");
    if (!uid && !text) return invalid("clipboard_copy requires either a uid or a text argument");
    // The uid is handed to reply() too, so that its messages can name the entry.
    return reply(source.clipboardCopyObject(uid, text), uid);
}

MCPReply MCPAdapter::pin(const json& arguments, bool pinned) {
    auto uid = uidArgument(arguments);
    return reply(source.historyPinObject(*uid, pinned), uid);
}

MCPReply MCPAdapter::remove(const json& arguments) {
    auto uid = uidArgument(arguments);
    return reply(source.historyDeleteObject(*uid), uid);
}

// Shared by all the writes. Tools that work on no single entry pass no uid, and the name in the
// messages is then empty.
MCPReply MCPAdapter::reply(const MCPWriteOutcome& outcome, const std::optional<std::string>& uid) {
    const std::string named = uid.value_or("");
    switch (outcome.kind) {
    case MCPWriteOutcome::Case::success: return MCPReply::success(toolResult(outcome.object));
    case MCPWriteOutcome::Case::disabled:
        if (outcome.deleting)
            return failed("Deleting clipboard history entries through Varnoli's local API is switched off in the "
                             "user's settings, and it is off by default." + settingsTail);
        return failed("Varnoli's local API is allowed to read the clipboard history but not to change it; writing "
                         "is switched off in the user's settings." + settingsTail);
    // The reason is set in the middle of a sentence, after "but", so it must be a clause without a
    // closing full stop.
    case MCPWriteOutcome::Case::contentGone:
        return failed("entry " + named + " is still in the history but " + outcome.text +
                         ", so there is nothing to put on the clipboard. Nothing was changed.");
    // Here the text must be a whole sentence with its own full stop, since another sentence
    // follows directly.
    case MCPWriteOutcome::Case::refused: return failed(outcome.text + " Nothing was changed.");
    case MCPWriteOutcome::Case::appBusy:
        return failed("Varnoli could not reach its clipboard in time; something is holding the app's user "
                         "interface, most likely a dialog the user has left open. Nothing was changed.");
    case MCPWriteOutcome::Case::notFound: return failed(notFoundText(named));
    case MCPWriteOutcome::Case::notSaved: {
        const std::string cause = outcome.storageFull
                                      ? "Varnoli's storage is full (" + outcome.text +
                                            "), so the clipboard history could not be saved."
                                      : "Varnoli could not save the clipboard history (" + outcome.text + ").";
        // The two answers ask for opposite things: a kept change is already made and waits for a
        // later save, so the agent is not told to repeat it; otherwise nothing was done and a new
        // attempt is needed.
        if (outcome.changeKept)
            return failed(cause + " The change is kept in memory and is saved with the next write that succeeds; "
                                  "tell the user, who may need to free some disk space.");
        return failed(cause + " Nothing was put on the clipboard; tell the user, who may need to free some disk "
                              "space, then try again.");
    }
    }
    // Reached only by a value outside the enum, as in reveal().
    return failed(notFoundText(named));
}

}  // namespace varnoli
