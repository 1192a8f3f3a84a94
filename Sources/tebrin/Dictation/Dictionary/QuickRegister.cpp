#include "tebrin/Dictation/Dictionary/QuickRegister.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Rules/Replacer.h"

#include <algorithm>

namespace varnoli::QuickRegister {
namespace {

std::string trimmed(const std::string& text) {
    static const char* blanks = " \t\r\n";
    size_t start = text.find_first_not_of(blanks);
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

}  // namespace

void Records::note(Record record) {
    const std::string key = trimmed(record.final);
    if (key.empty()) return;
    std::erase_if(items, [&](const Record& kept) { return trimmed(kept.final) == key; });
    items.push_front(std::move(record));
    if (items.size() > limit) items.resize(limit);
}

std::variant<Registration, Refusal> registration(const std::string& misheard, const std::string& correct,
                                                 const std::vector<DictionaryEntry>& entries,
                                                 std::optional<VoiceEditDictionary::Caution> caution, bool ruleOptIn) {
    using Caution = VoiceEditDictionary::Caution;
    const std::string m = varnoli::trimmed(misheard), c = varnoli::trimmed(correct);
    if (m.empty() || c.empty()) return Refusal::incomplete;
    if (Replacer::foldKana(m) == Replacer::foldKana(c)) return Refusal::same;
    const std::optional<VoiceEditDictionary::Pair> pair = VoiceEditDictionary::pair(std::nullopt, m, c);
    if (!pair) return Refusal::notAWord;

    Registration result{*pair, true, {}, std::nullopt, VoiceEditDictionary::standing(*pair, entries), std::nullopt, std::nullopt};
    const bool optable = caution == Caution::shortHiragana || caution == Caution::latinLetters;
    if (caution == Caution::madeByVoiceEdit || caution == Caution::notFromRecognizer) {
        result.replacing = false;
        result.hintOnly = NotTheRecognizers{*caution};
    } else if (optable && !ruleOptIn) {
        result.replacing = false;
        result.hintOnly = CautionHint{*caution};
        result.optInCaution = caution;
    } else {
        if (const auto* taken = std::get_if<VoiceEditDictionary::MisheardTaken>(&result.standing)) {
            result.replacing = false;
            result.hintOnly = MisheardTaken{taken->correct};
        }
        if (optable) result.optInCaution = caution;
    }
    result.plan = VoiceEditDictionary::plan(*pair, result.replacing, entries);
    if (const auto* existing = std::get_if<VoiceEditDictionary::Existing>(&result.plan);
        existing && existing->index < entries.size()) {
        const DictionaryEntry& entry = entries[existing->index];
        const bool rule = result.replacing ||
                          (!entry.misheard.empty() && Replacer::foldKana(entry.misheard) == Replacer::foldKana(pair->misheard));
        result.unchanged = rule ? Unchanged::ruleAlready : Unchanged::hintAlready;
    }
    return result;
}

std::optional<std::vector<DictionaryEntry>> revert(const VoiceEditDictionary::Plan& plan,
                                                   const std::vector<DictionaryEntry>& before,
                                                   std::vector<DictionaryEntry> current) {
    if (const auto* add = std::get_if<VoiceEditDictionary::Add>(&plan)) {
        auto last = std::find(current.rbegin(), current.rend(), add->entry);
        if (last == current.rend()) return std::nullopt;
        current.erase(std::next(last).base());
        return current;
    }
    if (const auto* update = std::get_if<VoiceEditDictionary::Update>(&plan)) {
        if (update->index >= current.size() || !(current[update->index] == update->entry) || update->index >= before.size())
            return std::nullopt;
        current[update->index] = before[update->index];
        return current;
    }
    return std::nullopt;
}

}  // namespace varnoli::QuickRegister
