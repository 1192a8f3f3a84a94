#pragma once
#include "tebrin/Dictation/Common/SplitText.h"

#include <optional>
#include <string>
#include <vector>

namespace varnoli {
struct Config;
}

// Punctuation marks said by name in a dictation ("ハテナ", "ビックリマーク", "question mark"). A name
// becomes its mark only where it stands on its own; names plainly used as words stay.
namespace varnoli::SpokenPunctuation {

// One spoken name: its folded characters, the mark it stands for, and whether it is written in ASCII.
struct Name {
    CharacterList spoken;
    std::string_view mark;
    bool isLatin = false;
};

// One name found in a transcript: the characters it covers and the mark to write.
struct Match {
    size_t start = 0;
    size_t length = 0;
    std::string_view mark;  // a constant
};

// The transcript with spoken names turned into marks. Never fails.
std::string apply(const std::string& text);

// A–Z lower-cased, every other character kana-folded; the character count is unchanged.
std::string fold(const std::string& text);
// The folded, canonical characters of a text (views into it or constants).
CharacterList foldedCharacters(const SplitText& text);
// The marks of a transcript made only of spoken names and marks (full width); none otherwise.
std::optional<std::string> marksOnly(const std::string& text);
// The text with the matches (in increasing start order) written as marks; a comma or full stop
// around a new mark is dropped, and a mark is not doubled.
std::string rewrite(const SplitText& text, const std::vector<Match>& matches);

// Levenshtein distance between two lists of characters.
size_t editDistance(const CharacterList& a, const CharacterList& b);
// How many characters are the mark in either width (！ or !; ？ or ? for any other mark).
size_t markCount(std::string_view mark, const CharacterList& characters);
bool isMarkEitherWidth(std::string_view mark, std::string_view character);
// The start of every non-overlapping occurrence of `pattern`, from the left.
std::vector<size_t> occurrences(const CharacterList& pattern, const CharacterList& in);

// The bare names クエスチョン, ビックリ and ハテナ, in this order.
const std::vector<Name>& bareNames();
// "マーク" folded: what follows the mark in a half-converted name (「？マーク」).
const CharacterList& markSuffix();
// A name of a constant spelling and its mark.
Name named(std::string_view written, std::string_view mark);

// After formatting. The formatted text with mark names the model half made into a mark (「？マーク」
// for 「ハテナマーク」) put back as said, and how many were put back.
struct Restored {
    std::string text;
    int restored = 0;
};
Restored restoringNamedMarks(const std::string& formatted, const std::string& original);
// The source with the bare names that the target wrote as marks written as marks too.
std::string fixedSource(const std::string& source, const std::string& target);
// Where the mark, in either width, stands directly before the suffix.
std::vector<size_t> halfNamed(std::string_view mark, const CharacterList& suffix, const CharacterList& characters);

// The mark names that must lead the whisper prompt, so that whisper writes them as words the rules
// can turn into marks: with spoken punctuation on and a Japanese spoken language only.
std::vector<std::string> whisperTerms(const Config& config);

// The instruction block that asks a formatting model to write said mark names as marks, in the
// language of a language code (Japanese for "ja", else English).
std::string instruction(const std::string& language);
// The prompt with that block appended (logged) when enabled; unchanged otherwise.
std::string prompt(const std::string& systemPrompt, bool enabled, const std::string& language);
// Whether a text is nothing but question and exclamation marks, with pauses and spaces between.
bool isMarksOnly(const std::string& text);

}  // namespace varnoli::SpokenPunctuation
