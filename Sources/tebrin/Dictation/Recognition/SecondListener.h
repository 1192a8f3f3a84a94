#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Compares the platform recogniser's reading of a Japanese dictation with whisper's reading of the
// same audio (all of it, or its last sentence) and takes three narrow corrections from whisper into
// the platform's text: a verb or adjective ending of the other polarity (ます against ません),
// "10分" against "十分" (enough), and a counting sequence run together ("1234" against "1、2、3、4").
// It refuses when the readings are too far apart and declines a correction without shared context.
// Pure; characters are user-perceived characters throughout.
namespace varnoli::SecondListener {

enum class Direction { toNegative, toAffirmative };
enum class Refusal { empty, tooLong, repeats, unlike };
std::string_view rawValue(Direction direction);
std::string_view rawValue(Refusal refusal);

struct Result {
    std::string text;               // the platform's text with the corrections taken
    std::vector<Direction> taken;   // one per polarity correction, in text order
    int differing = 0;              // regions where the readings differ
    int declined = 0;               // polarity corrections found but not trusted
    std::optional<Refusal> refusal;
    bool whole = false;             // whisper heard the whole recording
    int enough = 0;                 // 10分 / 十分 corrections taken
    int counting = 0;               // counting corrections taken
    std::string logDescription() const;
    friend bool operator==(const Result&, const Result&) = default;
};

// The platform's text with what it takes from whisper's reading.
Result listen(const std::string& apple, const std::string& whisper, bool whole);
// Off only when TEBRIN_SECOND_LISTENER is "0"; read once.
bool isEnabled();
bool isEnabledFor(const char* variable);

// ---- The parts of the comparison ----

using Characters = std::vector<std::string>;

// A character kept for the comparison and its position among the raw characters.
struct Kept {
    std::string character;
    size_t index = 0;
};
// One maximal run of differences, in normalised positions of each reading: [appleLow, appleHigh)
// and [whisperLow, whisperHigh).
struct Region {
    size_t appleLow = 0, appleHigh = 0, whisperLow = 0, whisperHigh = 0;
};
struct Alignment {
    size_t appleStart = 0;  // platform characters skipped for free at the start
    size_t sameCount = 0;
    std::vector<Region> regions;
};
// A polarity difference inside a window of each reading.
struct Flip {
    size_t offset = 0, length = 0;  // the ending in the platform window
    Characters replacement;         // whisper's ending
    Direction direction = Direction::toNegative;
    size_t appleParticle = 0, whisperParticle = 0;  // sentence-final particles after the endings
    size_t after = 0;  // characters after ending and particle, the same in both windows
};
struct NumberGroup {
    size_t low = 0, high = 0;  // raw characters
    std::vector<std::string> numbers;
    bool commaSeparated = true;
};
// Raw platform characters [low, high) to be replaced.
struct Edit {
    size_t low = 0, high = 0;
    std::string replacement;
};

// White space and punctuation dropped, every other character in compatibility form (when that is
// one character).
std::vector<Kept> normalized(const Characters& characters);
// The ASCII digit a character stands for (fullwidth digits included).
std::optional<std::string> asciiDigit(std::string_view character);
// Whisper loops on a unit of 2 to 10 characters three times or more where the platform does not.
bool repeatsMore(const Characters& whisper, const Characters& apple);
// An alignment by insertions and deletions; a free start lets whisper match only the platform's end.
Alignment align(const Characters& apple, const Characters& whisper, bool freeAppleStart);
std::optional<Flip> polarityFlip(const Characters& apple, const Characters& whisper);
std::vector<NumberGroup> numberGroups(const Characters& raw);

}  // namespace varnoli::SecondListener
