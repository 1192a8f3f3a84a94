#pragma once
#include "tebrin/Dictation/HUD/HUDColorPreset.h"
#include "tebrin/Dictation/HUD/HUDGeometry.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnoli {

// One sticky note: on the board (no closedAt) or in the trash of closed notes (with closedAt).
struct StickyNote {
    std::string id;  // a UUID in upper-case hyphenated form
    std::string text;
    double createdAt = 0;  // seconds since 1970
    std::string colorPreset = "standard";
    std::optional<HUDColorLook> customColors;
    bool pinned = false;
    std::string screenKey;       // the display it was last placed on; empty when none was known
    HUDPoint normalizedOrigin;   // lower-left corner as fractions of that display's visible frame
    HUDSize size;                // points
    std::optional<double> closedAt;
    friend bool operator==(const StickyNote&, const StickyNote&) = default;
};

// The two sticky-note files and the pure operations on the lists they hold. The board owns the
// lists; nothing here keeps state.
namespace StickyNoteStore {

inline constexpr const char* boardFileName = "sticky-notes.json";
inline constexpr const char* trashFileName = "sticky-notes-trash.json";
inline constexpr size_t trashCapacity = 10;

// What one of the files held.
struct Loaded {
    std::vector<StickyNote> notes;  // the notes that read, in file order
    // Why the file, or a part of it, did not read ("is not JSON", "is of version 2", "holds 1
    // note(s) that do not read", ...); none when it read whole or is missing. Writing over such
    // a file would lose what did not read.
    std::optional<std::string> problem;
};

// The notes of a file: none for a missing one; for a file that does not read, the notes of it
// that do and the problem.
Loaded load(const std::filesystem::path& file);
std::optional<StickyNote> decode(const nlohmann::json& object);
nlohmann::json encode(const StickyNote& note);
// Writes the file owner-only and atomically; a failure is logged, the old file stays and the
// reason is returned (none on success).
std::optional<std::string> save(const std::vector<StickyNote>& notes, const std::filesystem::path& file);

struct Limited {
    std::vector<StickyNote> kept;
    std::vector<StickyNote> dropped;
};
// The oldest unpinned notes beyond `maxCount` are dropped; both lists keep the input order.
Limited enforcingLimit(const std::vector<StickyNote>& notes, int64_t maxCount);
// Each closing note goes to the front in turn; the trash is cut to `capacity`.
std::vector<StickyNote> addingToTrash(const std::vector<StickyNote>& closing, std::vector<StickyNote> trash,
                                      size_t capacity);
// The note with that id (none: the most recently closed), without closedAt, and the rest.
std::optional<std::pair<StickyNote, std::vector<StickyNote>>> takingFromTrash(const std::optional<std::string>& id,
                                                                              const std::vector<StickyNote>& trash);
// Oldest first by createdAt, equal times keeping their order.
std::vector<StickyNote> oldestFirst(std::vector<StickyNote> notes);

}  // namespace StickyNoteStore
}  // namespace varnoli
