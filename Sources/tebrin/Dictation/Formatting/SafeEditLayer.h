#pragma once
#include "tebrin/Dictation/Common/FormatReason.h"
#include "tebrin/Dictation/Common/SplitText.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Of a Japanese formatting, only the edits that cannot change what was said (pause marks added,
// removed or exchanged, fillers left out) laid onto the transcript; its own words stay everywhere
// else. The layered text is used only when the drift guard passes it. Pure functions.
namespace varnoli::SafeEditLayer {

struct Result {
    std::string text;
    int punctuationEdits = 0;
    int fillerEdits = 0;
};

enum class Kind { punctuation, fillers, words };
// The characters of one changed place.
using Characters = std::vector<std::string>;

// (transcript, layered) to the reason that refuses the layering; none passes it.
using Judge = std::function<std::optional<FormatReason>(const std::string&, const std::string&)>;

// The layered text when it passed, else `original` unchanged; logged.
std::string accepted(const std::string& original, const std::string& formatted, bool allowingMisreadingFixes,
                     bool allowingSpokenPunctuation, const std::string& language, bool extended, const Judge& judge = nullptr);
// The same after a discarded formatting: nothing is layered when the whole was refused as a reply.
std::string taken(const std::string& original, const std::string& formatted, const std::optional<FormatReason>& wholeReason,
                  bool allowingMisreadingFixes, bool allowingSpokenPunctuation, const std::string& language, bool extended,
                  const Judge& judge, const std::string& logPrefix);
// None when the formatted text holds no safe edit.
std::optional<Result> layered(const std::string& original, const std::string& formatted, bool extended);

// The drift guard's judgement of a layered text (or of one kept sentence) against the transcript:
// wrapping quotes, pauses only, dropped vague amounts, the main check and the harmless differences.
std::optional<FormatReason> judgement(const std::string& original, const std::string& layered,
                                      bool allowingMisreadingFixes, bool allowingSpokenPunctuation,
                                      const std::string& language);
// The last "."-separated piece of the reason's key; "unknown" without a key.
std::string reasonName(const std::optional<FormatReason>& reason);

// The steps of `layered`, over characters.
Kind kind(const Characters& gone, const Characters& added, std::optional<std::string_view> previous,
          std::optional<std::string_view> next, const std::set<std::string, std::less<>>& interjections);
bool isFillers(std::string_view text, bool commaAfter, bool afterHiragana);
struct Trimmed {
    Characters gone;
    int count = 0;
};
Trimmed fillersTrimmed(Characters gone, const Characters& added);
struct Kept {
    std::string text;
    bool changed = false;
};
Kept keepingWords(const Characters& gone, const Characters& added, std::optional<std::string_view> previous,
                  std::optional<std::string_view> next);
bool isHiragana(std::string_view character);

}  // namespace varnoli::SafeEditLayer
