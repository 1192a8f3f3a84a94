#pragma once
#include "tebrin/Dictation/Common/SplitText.h"

#include <string>
#include <utility>
#include <vector>

// The platform recogniser's Japanese spacing around digits, and amounts whose digits it grouped
// wrongly (「1,0000」 for ten thousand), mended from a second reading of the same recording.
namespace varnoli::AmountRegroup {

// How a repair decided.
struct Outcome {
    enum class Kind { replacedAll, replacedSome, countsDiffer, allBrokenInSecond, noBrokenGrouping };
    Kind kind = Kind::noBrokenGrouping;
    int first = 0;   // the broken count, or the first reading's number of numbers
    int second = 0;  // the replaced count, or the second reading's number of numbers
    std::string logDescription() const;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

struct Repaired {
    std::string text;
    Outcome outcome;
};

// Drops blanks, ideographic spaces and tabs between Japanese text and digits, and before a question
// mark; spaces at either end of the text stay.
std::string tightenJapaneseSpacing(const std::string& text);
// How many of the text's numbers have broken grouping.
int brokenCount(const std::string& text);
// The first reading with each broken number replaced by the second reading's number at the same
// place, when that one is well grouped and both readings hold as many numbers.
Repaired repair(const std::string& first, const std::string& second);

// The character ranges (start, end) of the text's numbers: digits, groups of "," and digits, at
// most one "." and digits.
std::vector<std::pair<size_t, size_t>> numbers(const CharacterList& characters);
bool isBrokenGrouping(const std::string& number);
// Whether a character counts as Japanese for the spacing rule (the ideographic space, full-width
// digits and Latin letters do not).
bool isJapanese(std::string_view character);

}  // namespace varnoli::AmountRegroup
