#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

// How Japanese words are read aloud: the reading of a text as its words' dictionary readings, in
// katakana as the dictionary writes them. Safe to call from any thread.
class Readings {
public:
    virtual ~Readings() = default;
    // The katakana reading of every word of the text, joined; words of kana alone read as
    // themselves. None when one word has no reading (a name the dictionary lacks, Latin letters)
    // or the reader is not available.
    virtual std::optional<std::string> reading(std::string_view text) = 0;

    // One word of a text as the reader cuts it: where it stands in UTF-16 units and its katakana
    // reading (none when the dictionary has none and it is not kana alone).
    struct Morpheme {
        std::string text;
        int64_t location = 0, length = 0;
        std::optional<std::string> reading;
        bool operator==(const Morpheme&) const = default;
    };
    // The words of a whole text in one pass, in order; blanks between words belong to none. Empty
    // when the reader is not available.
    virtual std::vector<Morpheme> morphemes(std::string_view text) = 0;
};

// MeCab with the IPA dictionary (linux/MecabReadings.cpp), opened at the first reading; without
// the library or its dictionary every text has no reading.
std::unique_ptr<Readings> makeMecabReadings();

}  // namespace varnoli
