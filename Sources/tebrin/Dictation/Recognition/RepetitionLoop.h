#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Guards a whisper transcript against decoding loops: the same phrase or the same few characters
// written over and over, mostly over silence or noise at the end of a recording. Counts are of
// user-perceived characters.
namespace varnoli::RepetitionLoop {

// A run of characters that are not separators, and the separators that follow it.
struct Phrase {
    std::string text;
    std::string tail;
    friend bool operator==(const Phrase&, const Phrase&) = default;
};

// The text after a collapse, and the character offset in it where the single copy of the first loop
// stands (none when nothing collapsed).
using Collapse = std::pair<std::string, std::optional<size_t>>;

// Every run of three or more repetitions collapsed to one copy; with the audio's length known, a
// text still longer than the audio could have produced is cut before its first loop. Logs what it
// suspected and what it changed.
std::string guarded(const std::string& text, std::optional<double> duration);

std::vector<Phrase> phrases(std::string_view text);
Collapse collapsingPhrases(const std::string& text);
Collapse collapsingCharacters(const std::string& text);
Collapse collapsed(const std::string& text);

}  // namespace varnoli::RepetitionLoop
