/*
 * Proposes correct spellings for a misheard word, drawn from the fix made in the field, the
 * dictionary, recently copied texts and the word's own reading in kana. DictionaryIndex and the
 * copy index are built beforehand, and candidates() then only looks the word up in them. Most
 * matches go through the reading, so the reading function has to give readings in the same form as
 * the keys of the copy index. The order in which proposals are admitted is the order of the list,
 * and initialSpelling() picks from it.
 */
#include "tebrin/Dictation/Dictionary/QuickRegisterCandidates.h"

#include "Platform/Readings.h"
#include "TebrinAPI/API/SecretPatterns.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Dictionary/QuickRegister.h"
#include "tebrin/Dictation/Dictionary/VoiceEditWords.h"
#include "tebrin/Dictation/Rules/Replacer.h"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_map>

namespace varnoli::QuickRegister {
namespace {

// Together with the next limit this bounds one build of the index to 300 times 2000, or 600,000
// characters.
constexpr size_t copiedTextLimit = 300;
constexpr size_t copiedCharacterLimit = 2000;
// With 3, adjoining morphemes A B C D can give A, AB, ABC, B, BC, BCD, C, CD and D, so a name that
// the analysis splits is still found whole.
constexpr size_t morphemesPerWord = 3;

size_t qrcCharacters(std::string_view text) { return SplitText(text).size(); }

// Malformed bytes reach the visitor as U+FFFD. The visitor cannot stop the walk, so callers gather
// their answer in captured variables.
template <typename Visit>
void qrcEachScalar(std::string_view text, Visit visit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (int32_t i = 0, length = int32_t(text.size()); i < length;) {
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        visit(c);
    }
}

bool qrcHoldsKatakana(std::string_view text) {
    bool found = false;
    // The long-vowel mark ー at 0x30FC counts as katakana, while the middle dot ・ at 0x30FB does
    // not.
    qrcEachScalar(text, [&](UChar32 c) { found = found || (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC; });
    return found;
}

// The long-vowel mark ー is a letter in Unicode, so it does not split a katakana word.
bool qrcSeparator(UChar32 c) {
    return u_isUWhiteSpace(c) || (U_GET_GC_MASK(c) & (U_GC_P_MASK | U_GC_S_MASK | U_GC_Z_MASK | U_GC_CC_MASK)) != 0;
}

// Two blocks of kanji and the katakana letters. The mark ー is outside these ranges, so it does not
// make a word indexable by itself.
bool qrcKanjiOrKatakana(UChar32 c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x30A1 && c <= 0x30FA);
}

// A word worth indexing: no blank, line break, punctuation or symbol, and a kanji or katakana.
bool qrcIndexable(std::string_view word) {
    if (word.empty()) return false;
    bool separator = false, kanjiOrKatakana = false;
    qrcEachScalar(word, [&](UChar32 c) {
        separator = separator || qrcSeparator(c);
        kanjiOrKatakana = kanjiOrKatakana || qrcKanjiOrKatakana(c);
    });
    return !separator && kanjiOrKatakana;
}

// What a word needs to know of one morpheme, found once for the up to three words it is part of.
// A well-formed morpheme's scalars stay the same inside a joined word, so the word's answers are
// those of its morphemes taken together.
struct QrcMorpheme {
    size_t scalars = 0;
    bool wellFormed = true, separator = false, kanjiOrKatakana = false;
};

QrcMorpheme qrcMorpheme(std::string_view text) {
    QrcMorpheme m;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (int32_t i = 0, length = int32_t(text.size()); i < length; ++m.scalars) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT reports malformed bytes as a negative value, which is how they are noticed here.
        // U+FFFD is a symbol in Unicode, so such a morpheme also counts as a separator.
        if (c < 0) m.wellFormed = false, c = 0xFFFD;
        m.separator = m.separator || qrcSeparator(c);
        m.kanjiOrKatakana = m.kanjiOrKatakana || qrcKanjiOrKatakana(c);
    }
    return m;
}

// Hiragana to katakana by ICU's own transform; none when it cannot run.
std::optional<std::string> qrcKatakana(const std::string& text) {
    // Each thread creates its own transform on first use, so none is shared between threads. A
    // failed creation is kept as null, and every later call on that thread then returns none.
    thread_local std::unique_ptr<icu::Transliterator> transform = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance("Hiragana-Katakana", UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    if (!transform) return std::nullopt;
    icu::UnicodeString units = icu::UnicodeString::fromUTF8(text);
    transform->transliterate(units);
    std::string result;
    units.toUTF8String(result);
    return result;
}

// The first characters of a text. A huge text is cut at a scalar boundary first, far beyond what
// the characters wanted can take, so that it is never split whole; a well-formed text of no more
// scalars than that is whole, as a character holds one scalar or more.
std::string qrcHead(std::string_view text, size_t characters) {
    constexpr size_t bytesPerCharacterAtMost = 16;
    if (text.size() > characters * bytesPerCharacterAtMost) {
        // For 2000 characters the cut is at 32,000 bytes. The loop below steps back over
        // continuation bytes, so a three-byte character across that point is left out whole.
        size_t cut = characters * bytesPerCharacterAtMost;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut);
    }
    const QrcMorpheme whole = qrcMorpheme(text);
    if (whole.wellFormed && whole.scalars <= characters) return std::string(text);
    SplitText split(text);
    return split.size() <= characters ? std::string(text) : split.text(0, characters);
}

// The spellings under the key of each joined reading met so far, or none when it makes no key: the
// same words come back text after text, and their readings are turned into keys once.
struct QrcKeys {
    // The pointers lead into the index being filled, so its type must keep values in place while
    // keys are added, as std::map and std::unordered_map do. This cache must not outlive that
    // index.
    std::unordered_map<std::string, std::vector<std::string>*> spellings;
};

std::vector<std::string>* qrcSpellings(const std::string& read, QrcKeys& keys, CopyIndex& index) {
    if (auto known = keys.spellings.find(read); known != keys.spellings.end()) return known->second;
    const std::optional<std::string> key = VoiceEdit::hiraganaReading(read);
    // A new key gets an empty list at once. A reading that makes no key is remembered as null, so
    // it is not converted again.
    std::vector<std::string>* spellings = key ? &index[*key] : nullptr;
    keys.spellings.emplace(read, spellings);
    return spellings;
}

// Starts a word at every morpheme and lengthens it one morpheme at a time, filing each indexable
// stage under its joined reading.
void qrcIndexText(const std::string& head, Readings& readings, QrcKeys& keys, CopyIndex& index) {
    const std::vector<Readings::Morpheme> tokens = readings.morphemes(head);
    std::vector<QrcMorpheme> facts;
    facts.reserve(tokens.size());
    for (const Readings::Morpheme& token : tokens) facts.push_back(qrcMorpheme(token.text));
    std::string word, read;
    for (size_t s = 0; s < tokens.size(); ++s) {
        word.clear(), read.clear();
        QrcMorpheme joined;
        for (size_t k = s; k < tokens.size() && k < s + morphemesPerWord; ++k) {
            // Joined morphemes must touch in the text: after one at 0 of length 2, a next one at 3
            // ends the word.
            if (k > s && tokens[k].location != tokens[k - 1].location + tokens[k - 1].length) break;
            // Without this morpheme's reading the joined one would have a hole and file the word
            // under a wrong key.
            if (!tokens[k].reading) break;
            word += tokens[k].text;
            read += *tokens[k].reading;
            joined.scalars += facts[k].scalars;
            joined.wellFormed = joined.wellFormed && facts[k].wellFormed;
            joined.separator = joined.separator || facts[k].separator;
            joined.kanjiOrKatakana = joined.kanjiOrKatakana || facts[k].kanjiOrKatakana;
            // Characters are counted only where the scalars do not already tell.
            if ((!joined.wellFormed || joined.scalars > wordLimit) && qrcCharacters(word) > wordLimit) break;
            // A word that is not indexable yet may become so with the next morpheme, so the loop
            // goes on: お holds no kanji, but お茶 does.
            const bool indexable = joined.wellFormed ? !joined.separator && joined.kanjiOrKatakana : qrcIndexable(word);
            if (!indexable) continue;
            // Spellings stay in the order they were met, once each, and candidates() proposes them
            // in that order.
            std::vector<std::string>* spellings = qrcSpellings(read, keys, index);
            if (spellings && std::find(spellings->begin(), spellings->end(), word) == spellings->end())
                spellings->push_back(word);
        }
    }
}

}  // namespace

// The returned function refers to the given Readings, which must outlive it.
ReadingFunction readingWith(Readings& readings) {
    return [&readings](std::string_view word) { return VoiceEdit::reading(word, readings); };
}

std::optional<Source> source(int rawValue) {
    // The cast itself would accept any number in the enum's underlying range, so the bounds are
    // tested first.
    if (rawValue < 0 || rawValue > 3) return std::nullopt;
    return Source(rawValue);
}

DictionaryIndex::DictionaryIndex(const std::vector<DictionaryEntry>& entries, const ReadingFunction& reading) {
    std::set<std::string> seen;
    for (const DictionaryEntry& entry : entries) {
        if (!entry.enabled || entry.correct.empty()) continue;
        // try_emplace keeps the first enabled row for a misheard word, so later rows that fold to
        // the same key do not replace it. A hint row has no misheard word and adds only its
        // spelling.
        if (!entry.misheard.empty()) rules.try_emplace(Replacer::foldKana(entry.misheard), entry.correct);
        // A spelling shared by several rows is read and listed once, but this test must follow the
        // rule above, or the second row's misheard word would be lost.
        if (!seen.insert(entry.correct).second) continue;
        if (std::optional<std::string> r = reading(entry.correct)) spellings.emplace_back(*r, entry.correct);
    }
}

// Readings must match exactly, and spellings that fold to the same text as the word itself are
// left out, since they would correct nothing.
std::vector<std::string> DictionaryIndex::spellingsFor(std::string_view reading, std::string_view other) const {
    const std::string folded = Replacer::foldKana(other);
    std::vector<std::string> found;
    for (const auto& [r, spelling] : spellings)
        if (r == reading && Replacer::foldKana(spelling) != folded) found.push_back(spelling);
    return found;
}

std::vector<Candidate> candidates(std::string_view word, const std::optional<std::string>& fixedInField,
                                  const DictionaryIndex& index, const CopyIndex& recentCopies,
                                  const ReadingFunction& reading) {
    std::vector<Candidate> list;
    const std::string w = trimmed(word);
    if (w.empty()) return list;
    const std::string fw = Replacer::foldKana(w);
    // Every proposal passes through here. A duplicate is dropped in favour of the earlier one, so
    // a spelling both fixed in the field and found in the dictionary keeps fixedInField as its
    // source.
    auto admit = [&](std::string_view proposed, Source source) {
        std::string c = trimmed(proposed);
        if (c.empty() || Replacer::foldKana(c) == fw || qrcCharacters(c) > wordLimit) return;
        if (std::any_of(list.begin(), list.end(), [&](const Candidate& kept) { return kept.text == c; })) return;
        list.push_back({std::move(c), source});
    };
    if (fixedInField) admit(*fixedInField, Source::fixedInField);
    if (auto rule = index.rules.find(fw); rule != index.rules.end()) admit(rule->second, Source::dictionary);
    const std::optional<std::string> r = reading(w);
    // Without a reading, only the field's fix and an exact rule can be proposed.
    if (!r) return list;
    for (const std::string& spelling : index.spellingsFor(*r, w)) admit(spelling, Source::dictionary);
    if (auto copies = recentCopies.find(*r); copies != recentCopies.end())
        for (const std::string& copy : copies->second) admit(copy, Source::recentCopy);
    // For 会議 with the reading かいぎ, both かいぎ and カイギ are proposed. A word that already holds
    // katakana gets neither.
    if (!qrcHoldsKatakana(w)) {
        admit(*r, Source::kana);
        if (std::optional<std::string> katakana = qrcKatakana(*r)) admit(*katakana, Source::kana);
    }
    return list;
}

// The copied word moves to the front instead of appearing twice: A, B, C with B copied becomes B,
// A, C, and B's source becomes recentCopy. Its length is not tested here; copiedWord() does that.
std::vector<Candidate> withCopied(std::vector<Candidate> candidates, const std::optional<std::string>& copied,
                                  std::string_view misheard) {
    const std::string c = trimmed(copied.value_or(""));
    if (c.empty() || Replacer::foldKana(c) == Replacer::foldKana(misheard)) return candidates;
    std::erase_if(candidates, [&](const Candidate& candidate) { return candidate.text == c; });
    candidates.insert(candidates.begin(), Candidate{c, Source::recentCopy});
    return candidates;
}

// Spellings in kana are merely derived from the reading, so they are never filled in unasked; a
// list of nothing else gives none.
std::optional<std::string> initialSpelling(const std::vector<Candidate>& candidates) {
    for (const Candidate& candidate : candidates)
        if (candidate.source != Source::kana) return candidate.text;
    return std::nullopt;
}

CopyIndex copyIndex(const std::vector<std::string>& texts, Readings& readings) {
    CopyIndex index;
    QrcKeys keys;
    for (size_t i = 0; i < texts.size() && i < copiedTextLimit; ++i) {
        // The same shortened text is screened and indexed, so no word enters the index from a part
        // that the screening did not see. One hit drops the whole text.
        const std::string head = qrcHead(texts[i], copiedCharacterLimit);
        // A copied password or key never becomes a suggestion on screen.
        if (SecretPatterns::redact(head).isRedacted()) continue;
        qrcIndexText(head, readings, keys, index);
    }
    return index;
}

}  // namespace varnoli::QuickRegister
