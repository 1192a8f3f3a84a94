#pragma once
#include "tebrin/Dictation/Dictionary/DictionaryEntry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {
class Readings;
}

// The word-level rules of voice edit that the word dictionary's learning shares: kana readings
// and their comparison, word size, Latin-letter words and the short summary of a replacement.
namespace varnoli::VoiceEdit {

// The text scalars that are neither white space nor punctuation.
std::string comparable(std::string_view text);
// Each text once, first occurrences in order.
std::vector<std::string> unique(const std::vector<std::string>& texts);
// The hiragana reading of a short Japanese text (marks, white space and punctuation dropped);
// none for a text without Japanese script or with a word the reader cannot read.
std::optional<std::string> reading(std::string_view text, Readings& readings);
// A reader's katakana reading as `reading` makes it: hiragana, white space and punctuation
// dropped; none when empty or holding anything but hiragana and "ー".
std::optional<std::string> hiraganaReading(std::string_view read);
// The text with the kana voicing marks removed (が reads か, ぱ reads は).
std::string withoutDiacritics(std::string_view text);
// Whether `tail`, voicing ignored, ends `reading` character for character; "ー" matches anything.
bool isTail(std::string_view tail, std::string_view reading);
// Not empty, at most 20 characters, no line break.
bool isWordSized(std::string_view text);
// ASCII letters and digits with . - _ ' & + inside, beginning and ending with a letter or digit,
// holding at least one letter: GPT-5, Wi-Fi; not 2024, not C++.
bool isLatinWord(std::string_view text);
// "old → new" for two short one-line words, else the localised count of characters rewritten.
std::string summary(std::string_view old, std::string_view replacement);

// Whether speech recognition lost the beginning of a word said on its own: the heard text is the
// tail of the word's reading and at least two characters (and a quarter) shorter.
bool isShortenedReading(std::string_view heard, std::string_view word, Readings& readings);

// A text split into the white space and punctuation at its start, its core, and the white space
// and punctuation at its end; a text of such characters only is all lead.
struct Edges {
    std::string lead, core, tail;
    bool operator==(const Edges&) const = default;
};
Edges edges(std::string_view text);
// How the dictionary rules compare texts: without white space and punctuation, kana folded to
// hiragana, lower-cased.
std::string key(std::string_view text);

// The answer the word dictionary gives without a model, with the selection's punctuation kept
// around the word.
struct DictionaryAnswer {
    enum class Kind {
        spelledWord,      // the instruction is a dictionary word or a Latin-letter word
        knownMisreading,  // the selection is the misheard side of a dictionary row
    };
    Kind kind = Kind::spelledWord;
    std::string text;
    bool operator==(const DictionaryAnswer&) const = default;
};
std::optional<DictionaryAnswer> dictionaryAnswer(const std::string& instruction, const std::string& selection,
                                                 const std::vector<DictionaryEntry>& entries,
                                                 const std::vector<std::string>& rejected);
// The words of the instruction the model must keep spelled as they are: dictionary words it
// holds, and its Latin-letter words when it is Japanese.
std::vector<std::string> literalWords(const std::string& instruction, const std::vector<DictionaryEntry>& entries);

}  // namespace varnoli::VoiceEdit
