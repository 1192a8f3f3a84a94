#include "tebrin/Dictation/Formatting/VoiceEditDictionary.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Formatting/VoiceEditWords.h"
#include "tebrin/Dictation/Rules/Replacer.h"
#include "tebrin/Foundations/L10n.h"

#include <algorithm>

namespace varnoli::VoiceEditDictionary {
namespace {

std::string cleanedWord(std::string_view text) {
    std::string word = trimmed(text);
    std::replace(word.begin(), word.end(), '\t', ' ');
    return word;
}

}  // namespace

std::string key(const Pair& pair) { return Replacer::foldKana(pair.misheard) + '\t' + pair.correct; }

std::optional<Pair> pair(const std::optional<std::string>& original, std::string_view selection, std::string_view answer) {
    Pair made{cleanedWord(answer), cleanedWord(original ? std::string_view(*original) : selection)};
    if (!VoiceEdit::isWordSized(made.misheard) || !VoiceEdit::isWordSized(made.correct)) return std::nullopt;
    for (std::string_view comma : {"、", ",", "，"})
        if (made.correct.find(comma) != std::string::npos) return std::nullopt;
    if (Replacer::foldKana(made.misheard) == Replacer::foldKana(made.correct)) return std::nullopt;
    return made;
}

Plan plan(const Pair& pair, bool replacing, const std::vector<DictionaryEntry>& entries) {
    if (replacing) {
        const std::string folded = Replacer::foldKana(pair.misheard);
        for (size_t i = 0; i < entries.size(); ++i) {
            const DictionaryEntry& row = entries[i];
            if (row.misheard.empty() || Replacer::foldKana(row.misheard) != folded) continue;
            if (row.correct == pair.correct && !row.enabled) return Update{i, {row.correct, row.misheard, true}};
            return Existing{i};
        }
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].correct == pair.correct && entries[i].misheard.empty())
                return Update{i, {pair.correct, pair.misheard, true}};
        return Add{{pair.correct, pair.misheard, true}};
    }
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].enabled && entries[i].correct == pair.correct) return Existing{i};
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].correct == pair.correct && entries[i].misheard.empty()) return Update{i, {pair.correct, "", true}};
    return Add{{pair.correct, "", true}};
}

std::optional<std::string> summary(std::string_view text, const std::optional<std::string>& shortcut) {
    if (!shortcut || shortcut->empty()) return std::nullopt;
    return std::string(text) + "  ·  " + L10n::localized("dictation.voiceEdit.registerHint", {*shortcut});
}

std::optional<Pair> Offer::pairAt(double now, const std::optional<std::string>& selectionNow) const {
    const double age = now - madeAt;
    if (age < 0 || age > 20) return std::nullopt;
    if (selectionNow) {
        const std::string selected = trimmed(*selectionNow);
        if (!selected.empty() && Replacer::foldKana(selected) != Replacer::foldKana(pair.correct)) return std::nullopt;
    }
    return pair;
}

}  // namespace varnoli::VoiceEditDictionary
