#pragma once
#include "tebrin/Dictation/Dictionary/VoiceEditDictionary.h"
#include "tebrin/Dictation/Insertion/FocusedField.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {
class Readings;
}

// The last dictation and the text logic that finds which of its words the user corrected by hand.
namespace varnoli::DictationCorrection {

// The last dictation typed into another application, kept for a short while so that a hand
// correction of it can teach the word dictionary.
struct LastDictation {
    std::string final;     // the text handed for insertion
    std::string replaced;  // the recognised text before formatting
    std::string language;  // the primary subtag of the spoken language
    int32_t pid = 0;       // the application it was typed into
    double insertedAt = 0;  // seconds since 1970
    bool operator==(const LastDictation&) const = default;
};

// One piece of a tokenised text; its place in UTF-16 units.
struct Token {
    std::string text;
    int64_t location = 0, length = 0;
    int64_t end() const { return location + length; }
    bool operator==(const Token&) const = default;
};

// The words of a text and the runs between them, as the Japanese word breaker cuts them, whatever
// the dictation's language.
std::vector<Token> tokens(std::string_view text);
// Every scalar white space, a line break, punctuation or a symbol (an empty text is one).
bool isSeparator(std::string_view text);
// Whether the trimmed word, kana-folded, occurs in the kana-folded recogniser text.
bool isFromRecognizer(std::string_view word, std::string_view replaced);

// A selection or caret in a field: the text before, the selection (empty for a caret), the text
// after. White space at the selection's ends belongs to its neighbours.
struct Context {
    std::string before, selection, after;
    Context(std::string_view before, std::string_view selection, std::string_view after);
    bool operator==(const Context&) const = default;
};

// The context of a field's selection, 40 characters each side; none when the selection cannot be
// placed (no usable range and no selected text, or a text found twice or not at all).
std::optional<Context> context(std::string_view value, std::optional<std::pair<int64_t, int64_t>> range,
                               const std::optional<std::string>& selected);
// A caret's context widened to the word ending at it (or around it); a selection as it is.
std::optional<Context> wordAtCaret(const Context& context);
// The stretch of the final text between the context's text before and after, by the best unique
// match of 12 characters each side.
std::optional<std::string> byPosition(const Context& context, std::string_view final);
// The one stretch of one to three tokens of the final text that reads as the word does.
std::optional<std::string> byReading(std::string_view word, std::string_view final, Readings& readings);

// A corrected word of the last dictation, and how it was found.
struct Match {
    VoiceEditDictionary::Pair pair;
    enum class Method { position, reading } method = Method::position;
    bool fromRecognizer = false;  // the misheard spelling occurs in what the recogniser wrote
    std::string language;         // the last dictation's
    bool operator==(const Match&) const = default;
};
// What the add-word command knows when it asks which word of the last dictation the user fixed.
struct Asked {
    std::string label;                             // the command's, for the log
    std::optional<LastDictation> last;
    std::optional<int> frontPID;
    std::optional<FocusedField::Read> focused;     // none when no field could be read
    std::string clipboard;                         // the pasteboard's plain text
    std::function<double()> now;
};
// The word the user replaced in the last dictation (at most 300 seconds old, in the application in
// front): by the text around the selection, else by reading; a caret takes the word before it.
std::optional<Match> fromLastDictation(const Asked& asked, Readings& readings);

}  // namespace varnoli::DictationCorrection
