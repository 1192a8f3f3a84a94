/*
 * Reads and writes the versioned JSON files of notes and computes the changes to the board and
 * trash lists. load() reads the file up to a size cap, checks its outer structure and version, and
 * hands each list entry to decode(); an entry that fails is counted in the problem and the others
 * are still returned. save() builds the same layout through encode() and reports failure as a
 * text. Times are seconds in memory and whole milliseconds in the file. The list operations leave
 * the caller's lists as they are, so the caller has to store what they return.
 */
#include "tebrin/Dictation/Sticky/StickyNote.h"

#include "Platform/BoundedFile.h"
#include "Platform/BoundedJson.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "tebrin/Foundations/Logger.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <system_error>
#include <unordered_set>

namespace varnoli::StickyNoteStore {
namespace {
using json = nlohmann::json;

// A note file larger than this is not read: a board of thousands of long notes stays well below.
constexpr int64_t fileCap = int64_t(64) << 20;

// A UUID in its 36-character hyphenated form, upper-cased; none for anything else.
std::optional<std::string> parsedUUID(const std::string& text) {
    // The length test makes the hyphen positions below valid indexes. Upper-casing gives an id one
    // spelling, which matters because ids are compared as plain strings elsewhere.
    if (text.size() != 36) return std::nullopt;
    std::string upper = text;
    for (size_t i = 0; i < upper.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters: isxdigit and toupper are undefined for a negative char, which a
        // non-ASCII byte can be.
        if (hyphen ? upper[i] != '-' : !std::isxdigit(static_cast<unsigned char>(upper[i]))) return std::nullopt;
        upper[i] = char(std::toupper(static_cast<unsigned char>(upper[i])));
    }
    return upper;
}

// Floating-point values are refused, so a version or time written as 1.0 does not read.
bool isInteger(const json& value) { return value.is_number_integer() || value.is_number_unsigned(); }

// 1500 gives 1.5. decode() rejects a note whose createdAtMs gives none, but takes none for
// closedAtMs as not closed.
std::optional<double> milliseconds(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !isInteger(*found)) return std::nullopt;
    return double(found->get<int64_t>()) / 1000;
}

// Rounds rather than truncates: a product that lands just below a whole millisecond would
// otherwise lose one on saving.
int64_t toMilliseconds(double seconds) { return int64_t(std::llround(seconds * 1000)); }

// Both members or neither: a width without a height leaves the note's default size.
std::optional<std::pair<double, double>> numberPair(const json& object, const char* key, const char* first,
                                                    const char* second) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_object()) return std::nullopt;
    auto a = found->find(first), b = found->find(second);
    if (a == found->end() || b == found->end() || !a->is_number() || !b->is_number()) return std::nullopt;
    return std::pair(a->get<double>(), b->get<double>());
}

// All four texts must be present, or the whole look is dropped and the note keeps just its preset.
std::optional<HUDColorLook> colours(const json& object) {
    auto found = object.find("customColors");
    if (found == object.end() || !found->is_object()) return std::nullopt;
    HUDColorLook look;
    for (auto [key, field] : {std::pair{"background", &look.background}, std::pair{"backgroundColor", &look.backgroundColor},
                              std::pair{"textColor", &look.textColor}, std::pair{"borderColor", &look.borderColor}}) {
        auto member = found->find(key);
        if (member == found->end() || !member->is_string()) return std::nullopt;
        *field = member->get<std::string>();
    }
    return look;
}

}  // namespace

Loaded load(const std::filesystem::path& file) {
    const BoundedFile::Contents contents = BoundedFile::read(file, fileCap, BoundedFile::Links::refuse);
    // A missing file or parent folder, or a parent that is not a directory, counts as an empty
    // list without a problem. Other failures to open set one, so that the caller does not write
    // over notes it could not see.
    if (contents.status == BoundedFile::Status::cannotOpen && (contents.error == ENOENT || contents.error == ENOTDIR))
        return {};
    if (contents.status == BoundedFile::Status::cannotOpen) return {{}, "cannot be opened: " + contents.reason(fileCap)};
    if (contents.status == BoundedFile::Status::cannotRead) return {{}, "cannot be read: " + contents.reason(fileCap)};
    if (!contents.ok()) return {{}, contents.reason(fileCap)};
    if (contents.bytes.empty()) return {};  // nothing in it to lose
    const json document = BoundedJson::parse(contents.bytes);
    if (document.is_discarded()) return {{}, "is not JSON, or nests too deep"};
    if (!document.is_object()) return {{}, "is not a JSON object"};
    auto version = document.find("version");
    // A version of 2 gives "is not of version 1 (it is 2)"; a version that is not a number is left
    // out of the text. No note is decoded in either case.
    if (version == document.end() || !isInteger(*version) || version->get<int64_t>() != 1)
        return {{}, "is not of version 1" + (version != document.end() && version->is_number() ? " (it is " + version->dump() + ")" : "")};
    auto notes = document.find("notes");
    if (notes == document.end() || !notes->is_array()) return {{}, "holds no list of notes"};
    Loaded loaded;
    for (const json& object : *notes)
        if (auto note = decode(object)) loaded.notes.push_back(std::move(*note));
    // Five entries of which two fail give three notes and "holds 2 note(s) that do not read". An
    // entry adds at most one note, so the subtraction cannot wrap.
    if (const size_t skipped = notes->size() - loaded.notes.size())
        loaded.problem = "holds " + std::to_string(skipped) + " note(s) that do not read";
    return loaded;
}

// Only id, text and createdAtMs are required. Another member that is missing or of the wrong type
// falls back to the default in StickyNote, so one damaged field does not cost the user the text.
std::optional<StickyNote> decode(const json& object) {
    if (!object.is_object()) return std::nullopt;
    auto id = object.find("id");
    auto text = object.find("text");
    if (id == object.end() || !id->is_string() || text == object.end() || !text->is_string()) return std::nullopt;
    auto uuid = parsedUUID(id->get<std::string>());
    auto created = milliseconds(object, "createdAtMs");
    if (!uuid || !created) return std::nullopt;
    StickyNote note;
    note.id = *uuid;
    note.text = text->get<std::string>();
    note.createdAt = *created;
    note.customColors = colours(object);
    if (auto origin = numberPair(object, "normalizedOrigin", "x", "y")) note.normalizedOrigin = {origin->first, origin->second};
    if (auto size = numberPair(object, "size", "width", "height")) note.size = {size->first, size->second};
    auto preset = object.find("colorPreset");
    if (preset != object.end() && preset->is_string()) note.colorPreset = preset->get<std::string>();
    auto pinned = object.find("pinned");
    // The type test has to come before get<bool>(), which throws for a value that is not a
    // boolean.
    note.pinned = pinned != object.end() && pinned->is_boolean() && pinned->get<bool>();
    auto key = object.find("screenKey");
    if (key != object.end() && key->is_string()) note.screenKey = key->get<std::string>();
    note.closedAt = milliseconds(object, "closedAtMs");
    return note;
}

json encode(const StickyNote& note) {
    json object = {{"id", note.id},
                   {"text", note.text},
                   {"createdAtMs", toMilliseconds(note.createdAt)},
                   {"colorPreset", note.colorPreset},
                   {"pinned", note.pinned},
                   {"screenKey", note.screenKey},
                   {"normalizedOrigin", {{"x", note.normalizedOrigin.x}, {"y", note.normalizedOrigin.y}}},
                   {"size", {{"width", note.size.width}, {"height", note.size.height}}}};
    // Written only when set: decode() reads the absence of closedAtMs or customColors as none.
    if (note.closedAt) object["closedAtMs"] = toMilliseconds(*note.closedAt);
    if (const auto& c = note.customColors)
        object["customColors"] = {{"background", c->background}, {"backgroundColor", c->backgroundColor},
                                  {"textColor", c->textColor}, {"borderColor", c->borderColor}};
    return object;
}

std::optional<std::string> save(const std::vector<StickyNote>& notes, const std::filesystem::path& file) {
    json list = json::array();
    for (const StickyNote& note : notes) list.push_back(encode(note));
    std::string bytes;
    // The strict handler throws on text that is not valid UTF-8. One such note fails the whole
    // save, before the file is touched.
    try {
        // nlohmann's object keeps its keys sorted: the file is pretty-printed with sorted keys.
        bytes = json{{"notes", std::move(list)}, {"version", 1}}.dump(2, ' ', false, json::error_handler_t::strict);
    } catch (const std::exception&) {
        appLog().log(LogLevel::error, "sticky-notes: encode failed");
        return "encode failed";
    }
    try {
        // Dictated text: the files are the user's alone.
        PrivateFiles::createDirectory(file.parent_path());
        PrivateFiles::write(bytes + "\n", file);
    } catch (const std::exception& error) {
        appLog().log(LogLevel::error, "sticky-notes: write to " + file.string() + " failed: " + describe(error));
        // The log line carries the path; the caller gets the bare system message where there is
        // one.
        const auto* system = dynamic_cast<const std::system_error*>(&error);
        return system ? system->code().message() : describe(error);
    }
    return std::nullopt;
}

std::vector<StickyNote> oldestFirst(std::vector<StickyNote> notes) {
    std::stable_sort(notes.begin(), notes.end(), [](const StickyNote& a, const StickyNote& b) { return a.createdAt < b.createdAt; });
    return notes;
}

// Pinned notes count towards the limit but are not chosen, so `kept` can exceed it: five notes,
// four of them pinned, with a limit of 3 overflow by 2, yet only the one unpinned note is dropped.
Limited enforcingLimit(const std::vector<StickyNote>& notes, int64_t maxCount) {
    // Signed arithmetic, so a list below the limit gives a negative number instead of wrapping.
    const int64_t overflow = int64_t(notes.size()) - maxCount;
    if (overflow <= 0) return {notes, {}};
    std::vector<StickyNote> unpinned;
    std::copy_if(notes.begin(), notes.end(), std::back_inserter(unpinned), [](const StickyNote& n) { return !n.pinned; });
    unpinned = oldestFirst(std::move(unpinned));
    unpinned.resize(std::min(unpinned.size(), size_t(overflow)));
    if (unpinned.empty()) return {notes, {}};
    // Selection goes by id, so this relies on ids being unique within the list.
    std::unordered_set<std::string> selected;
    for (const StickyNote& note : unpinned) selected.insert(note.id);
    Limited result;
    // Walking `notes` rather than the sorted selection is what keeps the input order in both
    // lists.
    for (const StickyNote& note : notes) (selected.count(note.id) ? result.dropped : result.kept).push_back(note);
    return result;
}

// Closing A then B into a trash of C with capacity 2 gives A, C and then B, A; C falls out. The
// last note closed ends up in front, where takingFromTrash() looks when it gets no id. closedAt is
// not set here, so the notes must arrive with it.
std::vector<StickyNote> addingToTrash(const std::vector<StickyNote>& closing, std::vector<StickyNote> trash, size_t capacity) {
    for (const StickyNote& note : closing) {
        trash.insert(trash.begin(), note);
        if (trash.size() > capacity) trash.resize(capacity);
    }
    return trash;
}

std::optional<std::pair<StickyNote, std::vector<StickyNote>>> takingFromTrash(const std::optional<std::string>& id,
                                                                              const std::vector<StickyNote>& trash) {
    auto found = id ? std::find_if(trash.begin(), trash.end(), [&](const StickyNote& n) { return n.id == *id; })
                    : trash.begin();
    // Covers an unknown id and also an empty trash, where begin() equals end().
    if (found == trash.end()) return std::nullopt;
    StickyNote note = *found;
    note.closedAt.reset();
    std::vector<StickyNote> rest = trash;
    // `found` points into `trash`, so its offset is carried over to the copy; erasing with it
    // directly would be undefined.
    rest.erase(rest.begin() + (found - trash.begin()));
    return std::pair(std::move(note), std::move(rest));
}

}  // namespace varnoli::StickyNoteStore
