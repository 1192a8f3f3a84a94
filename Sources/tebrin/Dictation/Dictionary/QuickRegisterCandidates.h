#pragma once
#include "tebrin/Dictation/Dictionary/DictionaryEntry.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnoli {
class Readings;
}

// The spellings Quick Register offers for a picked word, in a fixed order of sources: the fix typed
// in the field, the dictionary, recently copied texts, the kana forms of the reading. Pure.
namespace varnoli::QuickRegister {

// A word's hiragana reading, or none.
using ReadingFunction = std::function<std::optional<std::string>(std::string_view)>;
// VoiceEdit::reading with the given reader.
ReadingFunction readingWith(Readings& readings);

enum class Source { fixedInField = 0, dictionary = 1, recentCopy = 2, kana = 3 };
std::optional<Source> source(int rawValue);

struct Candidate {
    std::string text;
    Source source = Source::dictionary;
    bool operator==(const Candidate&) const = default;
};

// One language's dictionary as the candidate search reads it.
struct DictionaryIndex {
    // The distinct correct spellings of enabled rows that have a reading, in row order.
    std::vector<std::pair<std::string, std::string>> spellings;  // reading, spelling
    // Kana-folded misheard text of an enabled rule -> its correct spelling (the first row wins).
    std::map<std::string, std::string> rules;

    DictionaryIndex() = default;
    DictionaryIndex(const std::vector<DictionaryEntry>& entries, const ReadingFunction& reading);
    // The spellings with exactly this reading that do not fold to `other`.
    std::vector<std::string> spellingsFor(std::string_view reading, std::string_view other) const;
};

// Reading -> the spellings seen with it in recent copies, first seen first.
using CopyIndex = std::map<std::string, std::vector<std::string>>;

std::vector<Candidate> candidates(std::string_view word, const std::optional<std::string>& fixedInField,
                                  const DictionaryIndex& index, const CopyIndex& recentCopies,
                                  const ReadingFunction& reading);
// The word copied since the dictation in front, unless it folds to the misheard word.
std::vector<Candidate> withCopied(std::vector<Candidate> candidates, const std::optional<std::string>& copied,
                                  std::string_view misheard);
// The first candidate that is not a kana form.
std::optional<std::string> initialSpelling(const std::vector<Candidate>& candidates);

// The words of kanji or katakana of recent clipboard texts (newest first: the first 300, their first
// 2,000 characters; words of one to three adjoining morphemes and at most 20 characters) under
// their readings. A text that holds a credential is left out.
CopyIndex copyIndex(const std::vector<std::string>& texts, Readings& readings);

}  // namespace varnoli::QuickRegister
