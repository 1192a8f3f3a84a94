#pragma once
#include "tebrin/Dictation/Common/FormatReason.h"
#include "tebrin/Dictation/Common/SplitText.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// When the drift guard refused a Japanese formatting as a whole: the sentences of it that pass on
// their own kept, the others put back as said. It gives up whenever the sentences cannot be
// matched safely. Pure functions.
namespace varnoli::SentenceKeep {

struct Boundary {
    size_t end = 0;      // just after the run of sentence-break characters
    std::string before;  // up to three letters or numbers before the run
    std::string after;   // up to three after it, white space and fillers skipped
    friend bool operator==(const Boundary&, const Boundary&) = default;
};

struct Kept {
    std::string text;
    int pieces = 0;
    std::vector<std::string> reverted;  // the name of each reverted piece's refusal
    friend bool operator==(const Kept&, const Kept&) = default;
};
struct Whole {
    std::string why;
    friend bool operator==(const Whole&, const Whole&) = default;
};
using Outcome = std::variant<Kept, Whole>;

Outcome attempt(const std::string& original, const std::string& formatted, const std::optional<FormatReason>& wholeReason,
                bool allowingMisreadingFixes, bool allowingSpokenPunctuation, const std::string& language);

// The steps, over characters.
std::vector<Boundary> boundaries(const CharacterList& characters);
// (transcript boundary, model boundary) index pairs; none when the boundaries cross or one model
// boundary would be matched twice.
std::optional<std::vector<std::pair<size_t, size_t>>> sharedBoundaries(const std::vector<Boundary>& source,
                                                                      const std::vector<Boundary>& result);
std::vector<std::string> cut(const CharacterList& characters, const std::vector<size_t>& positions);
bool sentencesReordered(const CharacterList& source, const CharacterList& result);
std::set<std::string> contentPairs(const std::string& text);
bool contentMoved(const std::vector<size_t>& kept, const std::vector<std::string>& source,
                  const std::vector<std::string>& result);
std::string wordsBefore(const CharacterList& characters, size_t position);
std::string wordsAfter(const CharacterList& characters, size_t position);

}  // namespace varnoli::SentenceKeep

// The rule clean-up of a transcript whose formatting was not kept: for Japanese, pause full stops
// mended and fillers removed; any other language unchanged.
namespace varnoli::FallbackCleanup {
std::string cleaned(const std::string& text, const std::string& language);
}
