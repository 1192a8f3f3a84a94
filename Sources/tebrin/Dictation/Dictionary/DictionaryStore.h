#pragma once
#include "tebrin/Dictation/Dictionary/DictionaryDocument.h"
#include "tebrin/Settings/DictionaryLanguage.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The word dictionaries, one file per language in the folder "dictionary" of the dictation
// configuration folder. Nothing is cached: every call reads or writes the file.
namespace varnoli::DictionaryStore {

enum class Outcome { existed, created, failed };

// canonicalLanguage and isConcreteRecognitionLanguage: DictionaryLanguage.h.

std::filesystem::path directoryURL();
std::filesystem::path fileURL(const std::string& language);
// Removes what saves killed before their rename left in the folder; once a process (at start,
// and before the first use of the folder).
void removeLeftovers();

// Writes an empty dictionary when the language has no file yet.
Outcome prepare(const std::string& language);
// The language's dictionary; creates the file when missing. An unreadable file, or one that is
// not UTF-8, reads as an empty dictionary.
DictionaryDocument load(const std::string& language);
// None on success, else the error text to show.
std::optional<std::string> save(const DictionaryDocument& document, const std::string& language);
// Why the language's file is not read (the text to show, the one save() gives for it): it exists
// but cannot be read, is larger than a dictionary can be, or is not UTF-8 text. None when it reads
// or is missing.
std::optional<std::string> readProblem(const std::string& language);

// What a dictation in the given spoken language takes from its dictionary; nothing at all when
// the language is not concrete ("auto"), so "auto" never falls back to English.
std::vector<DictionaryEntry> recognitionEntries(const std::string& spokenLanguage);
std::string recognitionHints(const std::string& spokenLanguage);  // joined with "、"

}  // namespace varnoli::DictionaryStore
