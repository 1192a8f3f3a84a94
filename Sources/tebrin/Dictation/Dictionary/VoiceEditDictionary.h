#pragma once
#include "tebrin/Dictation/Dictionary/DictionaryEntry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
// How a pair already stands in the rows.
struct Hint {  // an enabled row has the correct word
    size_t index = 0;
    bool operator==(const Hint&) const = default;
};
struct Rule {  // a row already turns the misheard spelling into the correct word
    size_t index = 0;
    bool operator==(const Rule&) const = default;
};
struct MisheardTaken {  // a row turns the misheard spelling into another word
    size_t index = 0;
    std::string correct;
    bool operator==(const MisheardTaken&) const = default;
};
struct New {
    bool operator==(const New&) const = default;
};
using Standing = std::variant<Hint, Rule, MisheardTaken, New>;
Standing standing(const Pair& pair, const std::vector<DictionaryEntry>& entries);
// The rows with the plan applied and the index of the row concerned (-1 for an update of a row
// that is not there, the rows unchanged).
std::pair<std::vector<DictionaryEntry>, int64_t> apply(const Plan& plan, std::vector<DictionaryEntry> entries);

// Words that voice edits typed in the last hour (at most 50, oldest first), kana-folded.
struct Produced {
    struct Word {
        std::string key;
        double at = 0;
        bool operator==(const Word&) const = default;
    };
    std::vector<Word> words;
    void note(std::string_view word, double now);
    bool contains(std::string_view word, double now) const;
};

// A warning shown before a word is registered as a correct spelling.
enum class Caution { madeByVoiceEdit, notFromRecognizer, shortHiragana, latinLetters };
// The caution of a word to register: made by a voice edit, else short hiragana
// (Dictionary/ShortHiragana.h), else Latin letters; none otherwise.
std::optional<Caution> caution(std::string_view word, const Produced& produced, double now);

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
