#pragma once
#include "tebrin/Dictation/Dictionary/DictionaryDocument.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Copies of a language's dictionary taken before the dictionary pane replaces it wholesale (review
// fixes, a restore), each with a JSON note of when, why and what. The five newest of a language
// are kept. No state: the backups folder is the only shared state.
namespace varnoli::DictionaryBackups {

using Time = std::chrono::system_clock::time_point;

enum class Kind { review, restore };

struct Backup {
    std::filesystem::path url;  // the .tsv file
    std::string language;       // canonical code
    Time created;
    Kind kind = Kind::review;
    std::vector<std::string> lines;
    friend bool operator==(const Backup&, const Backup&) = default;
};

// The folder "backups" inside the dictionary folder.
std::filesystem::path directoryURL();

// Writes the document and its note, never over an existing file, then prunes the language. The
// copy and the note are readable by the user alone: they hold the user's words. None (after a
// warning in the log) when either could not be written.
std::optional<Backup> save(const DictionaryDocument& document, const std::string& language, Kind kind,
                           const std::vector<std::string>& lines, Time now);
// The language's backups, newest first. Links and anything but regular files are never listed.
std::vector<Backup> list(const std::string& language);
// Keeps the newest five of a canonical language.
void prune(const std::string& language);
// "yyyyMMdd-HHmmss-SSS" in UTC.
std::string stamp(Time time);

// The note's JSON and its reading (sorted keys, whole-second UTC dates); none for a note that does
// not decode: bad JSON, a missing field, an unknown kind, a date in another form.
std::string encodeNote(Time created, Kind kind, const std::vector<std::string>& lines);
struct Note {
    Time created;
    Kind kind = Kind::review;
    std::vector<std::string> lines;
};
std::optional<Note> decodeNote(std::string_view text);

}  // namespace varnoli::DictionaryBackups
