#pragma once
#include "tebrin/Dictation/Dictionary/DictionaryEntry.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The rules of offering a corrected word to the word dictionary: forming the pair, planning how it
// goes into the rows, the offer's time window and the hint that names the add-word key.
namespace varnoli::VoiceEditDictionary {

struct Pair {
    std::string correct;   // the spelling the user wants
    std::string misheard;  // the spelling that was there before
    bool operator==(const Pair&) const = default;
};

// The pair's key in the learning's stores: the misheard spelling folded to hiragana, a tab, the
// correct spelling as it is.
std::string key(const Pair& pair);

// How a pair goes into a dictionary's rows.
struct Add {
    DictionaryEntry entry;
    bool operator==(const Add&) const = default;
};
struct Update {
    size_t index = 0;
    DictionaryEntry entry;
    bool operator==(const Update&) const = default;
};
struct Existing {
    size_t index = 0;
    bool operator==(const Existing&) const = default;
};
using Plan = std::variant<Add, Update, Existing>;

// Misheard is the original when given, else the selection; both trimmed with tabs as blanks,
// word-sized, the correct one without "、" "," "，", and different after kana folding.
std::optional<Pair> pair(const std::optional<std::string>& original, std::string_view selection, std::string_view answer);
// With `replacing`, the pair as a rule (misheard -> correct); without, as a hint row only.
Plan plan(const Pair& pair, bool replacing, const std::vector<DictionaryEntry>& entries);
// The summary, two blanks, a middle dot, two blanks and the localised register hint; none without
// a shortcut.
std::optional<std::string> summary(std::string_view text, const std::optional<std::string>& shortcut);

// A pair offered for registration, taken by the add-word key within 20 seconds.
struct Offer {
    Pair pair;
    std::string language;
    double madeAt = 0;  // seconds since 1970
    bool operator==(const Offer&) const = default;
    // The pair from 0 to 20 seconds after it was made, when a selection now (not blank) is the
    // correct word after kana folding.
    std::optional<Pair> pairAt(double now, const std::optional<std::string>& selectionNow) const;
};

}  // namespace varnoli::VoiceEditDictionary
