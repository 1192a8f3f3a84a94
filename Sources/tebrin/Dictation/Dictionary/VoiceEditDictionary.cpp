/*
 * Forms a misheard/correct pair, plans how it enters the dictionary rows and applies that plan.
 * plan() only decides and apply() only changes the rows it is given, so standing() can call plan()
 * as a dry run to tell how a pair already stands. Misheard spellings are compared after kana
 * folding, correct spellings exactly as written. Apart from the rows, Produced remembers recent
 * words for caution(), and Offer limits how long a pair can be taken; both get the time from the
 * caller, in seconds.
 */
#include "tebrin/Dictation/Dictionary/VoiceEditDictionary.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Dictionary/ShortHiragana.h"
#include "tebrin/Dictation/Dictionary/VoiceEditWords.h"
#include "tebrin/Dictation/Rules/Replacer.h"
#include "tebrin/Foundations/L10n.h"

#include <algorithm>

namespace varnoli::VoiceEditDictionary {
namespace {

// Tabs must go because key() uses one to separate the two words.
std::string cleanedWord(std::string_view text) {
    std::string word = trimmed(text);
    std::replace(word.begin(), word.end(), '\t', ' ');
    return word;
}

}  // namespace

std::string key(const Pair& pair) { return Replacer::foldKana(pair.misheard) + '\t' + pair.correct; }

std::optional<Pair> pair(const std::optional<std::string>& original, std::string_view selection, std::string_view answer) {
    // The braces follow the field order of Pair, correct first. An original that is present but
    // empty is still used; the selection steps in only when there is none.
    Pair made{cleanedWord(answer), cleanedWord(original ? std::string_view(*original) : selection)};
    if (!VoiceEdit::isWordSized(made.misheard) || !VoiceEdit::isWordSized(made.correct)) return std::nullopt;
    for (std::string_view comma : {"、", ",", "，"})
        if (made.correct.find(comma) != std::string::npos) return std::nullopt;
    // Refuses a pair that differs only in kana script, such as カメラ and かめら: rows are matched on
    // folded text, where both sides would be the same word.
    if (Replacer::foldKana(made.misheard) == Replacer::foldKana(made.correct)) return std::nullopt;
    return made;
}

Plan plan(const Pair& pair, bool replacing, const std::vector<DictionaryEntry>& entries) {
    if (replacing) {
        // The first row with this folded misheard spelling settles the plan, so no second rule for
        // the same spelling is added. A disabled row with the same correct word is switched on and
        // keeps its own way of writing the misheard text. Existing also covers a row that leads to
        // another word; standing() tells the two apart.
        const std::string folded = Replacer::foldKana(pair.misheard);
        for (size_t i = 0; i < entries.size(); ++i) {
            const DictionaryEntry& row = entries[i];
            if (row.misheard.empty() || Replacer::foldKana(row.misheard) != folded) continue;
            if (row.correct == pair.correct && !row.enabled) return Update{i, {row.correct, row.misheard, true}};
            return Existing{i};
        }
        // Turns a hint row into the rule instead of adding a row beside it: with the row {端末, ""},
        // the pair たんまつ -> 端末 gives Update{0, {端末, たんまつ, true}}.
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].correct == pair.correct && entries[i].misheard.empty())
                return Update{i, {pair.correct, pair.misheard, true}};
        return Add{{pair.correct, pair.misheard, true}};
    }
    // Any enabled row with the correct word serves as a hint, including one that is a rule.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].enabled && entries[i].correct == pair.correct) return Existing{i};
    // A hint row found here is disabled, since an enabled one has returned above. A disabled rule
    // is left alone and a new hint row is added.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].correct == pair.correct && entries[i].misheard.empty()) return Update{i, {pair.correct, "", true}};
    return Add{{pair.correct, "", true}};
}

Standing standing(const Pair& pair, const std::vector<DictionaryEntry>& entries) {
    // A disabled rule for this very pair comes back as Update, not Existing, so it does not count
    // as Rule and the hint check below decides.
    const Plan asRule = plan(pair, true, entries);
    if (const auto* rule = std::get_if<Existing>(&asRule); rule && rule->index < entries.size()) {
        const std::string& correct = entries[rule->index].correct;
        if (correct == pair.correct) return Rule{rule->index};
        return MisheardTaken{rule->index, correct};
    }
    if (const Plan hint = plan(pair, false, entries); const auto* found = std::get_if<Existing>(&hint)) return Hint{found->index};
    return New{};
}

std::pair<std::vector<DictionaryEntry>, int64_t> apply(const Plan& plan, std::vector<DictionaryEntry> entries) {
    if (const auto* add = std::get_if<Add>(&plan)) {
        entries.push_back(add->entry);
        // Reading the size beside the move is sound: std::move only casts, and the pair's
        // constructor takes the rows after both arguments are evaluated.
        return {std::move(entries), int64_t(entries.size()) - 1};
    }
    if (const auto* existing = std::get_if<Existing>(&plan)) return {std::move(entries), int64_t(existing->index)};
    const Update& update = std::get<Update>(plan);
    // The plan may have been made on other rows, so its index is checked before use.
    if (update.index >= entries.size()) return {std::move(entries), -1};
    entries[update.index] = update.entry;
    return {std::move(entries), int64_t(update.index)};
}

namespace {
constexpr double producedSeconds = 3600;
constexpr size_t producedLimit = 50;
std::string producedKey(std::string_view word) { return Replacer::foldKana(trimmed(word)); }
}  // namespace

void Produced::note(std::string_view word, double now) {
    const std::string wordKey = producedKey(word);
    if (wordKey.empty() || SplitText(wordKey).size() > 20) return;
    // Dropping the earlier note of the same word keeps keys unique and moves the word to the end
    // with its new time, which keeps the list oldest first for the trim below.
    std::erase_if(words, [&](const Word& kept) { return kept.key == wordKey || now - kept.at > producedSeconds; });
    words.push_back({wordKey, now});
    if (words.size() > producedLimit) words.erase(words.begin(), words.end() - producedLimit);
}

// Tests the age itself because old words are removed only by note(). A word exactly 3600 seconds
// old still counts.
bool Produced::contains(std::string_view word, double now) const {
    const std::string wordKey = producedKey(word);
    if (wordKey.empty()) return false;
    return std::any_of(words.begin(), words.end(),
                       [&](const Word& kept) { return kept.key == wordKey && now - kept.at <= producedSeconds; });
}

// The order sets the priority: a short hiragana word that a voice edit produced is reported as
// madeByVoiceEdit.
std::optional<Caution> caution(std::string_view word, const Produced& produced, double now) {
    const std::string text = trimmed(word);
    if (text.empty()) return std::nullopt;
    if (produced.contains(text, now)) return Caution::madeByVoiceEdit;
    if (varnoli::isShortHiragana(text)) return Caution::shortHiragana;
    if (VoiceEdit::isLatinWord(text)) return Caution::latinLetters;
    return std::nullopt;
}

std::optional<std::string> summary(std::string_view text, const std::optional<std::string>& shortcut) {
    if (!shortcut || shortcut->empty()) return std::nullopt;
    return std::string(text) + "  ·  " + L10n::localized("dictation.voiceEdit.registerHint", {*shortcut});
}

std::optional<Pair> Offer::pairAt(double now, const std::optional<std::string>& selectionNow) const {
    const double age = now - madeAt;
    // With madeAt 100, the offer holds at 120 and is gone at 120.5. A clock set back before madeAt
    // gives a negative age and no pair.
    if (age < 0 || age > 20) return std::nullopt;
    if (selectionNow) {
        const std::string selected = trimmed(*selectionNow);
        if (!selected.empty() && Replacer::foldKana(selected) != Replacer::foldKana(pair.correct)) return std::nullopt;
    }
    return pair;
}

}  // namespace varnoli::VoiceEditDictionary
