#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
};

// MeCab with the IPA dictionary (linux/MecabReadings.cpp), opened at the first reading; without
// the library or its dictionary every text has no reading.
std::unique_ptr<Readings> makeMecabReadings();

}  // namespace varnoli
