#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace varnoli {
class Readings;
}

// The word-level rules of voice edit that the word dictionary's learning shares: kana readings
// and their comparison, word size, Latin-letter words and the short summary of a replacement.
namespace varnoli::VoiceEdit {

// The hiragana reading of a short Japanese text (marks, white space and punctuation dropped);
// none for a text without Japanese script or with a word the reader cannot read.
std::optional<std::string> reading(std::string_view text, Readings& readings);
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

}  // namespace varnoli::VoiceEdit
