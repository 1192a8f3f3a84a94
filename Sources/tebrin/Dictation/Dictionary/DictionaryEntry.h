#pragma once
#include <string>

namespace varnoli {

// One row of a word dictionary: the spelling the user wants and what the recogniser writes
// instead (empty for a row that only hints the recogniser).
struct DictionaryEntry {
    std::string correct;
    std::string misheard;
    bool enabled = true;

    // Texts compare by canonical equivalence, so composed and decomposed kana are one word.
    friend bool operator==(const DictionaryEntry& a, const DictionaryEntry& b);
};

// The text in normalisation form C: canonically equivalent texts have the same canonical form.
std::string canonicalForm(const std::string& text);
bool canonicallyEqual(const std::string& a, const std::string& b);

}  // namespace varnoli
