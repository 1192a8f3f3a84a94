#pragma once
#include "tebrin/Dictation/Insertion/CaretText.h"

#include <cstdint>
#include <functional>
#include <string>

namespace varnoli {

class Accessibility;
class Clock;
class FrontmostApplication;

// Keeps a dictated word from running into the word before the caret: text in a script written
// with spaces gets one space in front when the character before the caret calls for it. Text in
// Japanese, Chinese or Thai never does.
namespace LeadingSpace {

// What stands before the caret.
struct Before {
    enum class Kind { unread, startOfField, character };
    Kind kind = Kind::unread;
    std::string character;  // one grapheme cluster, for `character`
};

// Membership of a scalar in the scripts written with spaces, and in those written without.
bool spaceSeparatedScript(char32_t scalar);
bool unspacedPunctuation(char32_t scalar);

// Whether a space should follow the character (a grapheme cluster, UTF-8).
bool wantsSpaceAfter(const std::string& character);
// Whether the text's first letter or mark lies in a script written with spaces.
bool isSpaceSeparated(const std::string& text);
// The text, with one leading space when what stands before the caret wants it.
std::string applied(const std::string& text, const Before& before);

// Reads up to `units` UTF-16 units before the caret of the focused field within `budget` seconds.
using CaretReader = std::function<CaretText::Result(int64_t units, double budget)>;

// The text to insert: unchanged, or with one space in front. Reads the field only for text in a
// script written with spaces, then logs one line; never fails.
std::string prepared(const std::string& text, const CaretReader& read, const Clock& clock);

// `prepared` reading the caret of the application in front through the accessibility bus: the step
// the insertion runs on its own queue just before the text goes in.
std::function<std::string(const std::string&)> step(Accessibility& accessibility, FrontmostApplication& frontmost,
                                                     const Clock& clock);

}  // namespace LeadingSpace
}  // namespace varnoli
