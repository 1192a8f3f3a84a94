/*
 * Compares, classifies and reads short dictated texts, and answers a spoken correction from the
 * word dictionary where it can. Text is decoded to scalars or split into characters, white space
 * and punctuation are dropped or cut off at the edges, and the rest is folded to one key under
 * which spelling variants meet. Kana readings take a second path: a reader's katakana becomes
 * hiragana and is then compared from its end with voicing ignored. Nothing is kept between calls
 * except one ICU transform per thread.
 */
#include "tebrin/Dictation/Dictionary/VoiceEditWords.h"

#include "Platform/Readings.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Rules/Replacer.h"
#include "tebrin/Foundations/L10n.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace varnoli::VoiceEdit {
namespace {

bool isWhiteSpaceOrPunctuation(UChar32 c) {
    // The mask covers the Unicode P categories only, so symbols such as + and the long mark ー, a
    // modifier letter, count as text.
    return u_isUWhiteSpace(c) || (U_GET_GC_MASK(c) & U_GC_P_MASK) != 0;
}


std::u32string scalarsOf(std::string_view text) {
    std::u32string scalars;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (int32_t i = 0, length = int32_t(text.size()); i < length;) {
        UChar32 c = 0;
        // The macro moves i past what it read, at least one byte, so the loop ends on broken UTF-8
        // too; an ill-formed sequence arrives as U+FFFD, which is neither white space nor
        // punctuation.
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        scalars += char32_t(c);
    }
    return scalars;
}

bool isPunctuation(char32_t c) {
    return (U_GET_GC_MASK(UChar32(c)) & U_GC_P_MASK) != 0;
}

// The unified ideographs with their extension A and compatibility block, and the kana blocks.
bool isJapaneseScript(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0xF900 && c <= 0xFAFF);
}

bool hasJapaneseScript(std::string_view text) {
    for (char32_t c : scalarsOf(text))
        if (isJapaneseScript(c)) return true;
    return false;
}

bool isEdgeCharacter(std::string_view character) {
    // The scalars of the character must all be white space or punctuation, so a mark followed by a
    // letter scalar belongs to the core.
    for (char32_t c : scalarsOf(character))
        if (!u_isUWhiteSpace(UChar32(c)) && !isPunctuation(c)) return false;
    return true;
}

bool isLatinWordCharacter(char c) {
    // Tests single bytes: those of a multi-byte UTF-8 character are outside ASCII and match
    // nothing here, so such a character ends a Latin run.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view(".-_'&+").find(c) != std::string_view::npos;
}

// The enabled rows with a correct spelling, in file order.
std::vector<const DictionaryEntry*> usableRows(const std::vector<DictionaryEntry>& entries) {
    // The pointers lead into `entries`, so the rows are valid only while that vector lives
    // unchanged.
    std::vector<const DictionaryEntry*> rows;
    for (const DictionaryEntry& entry : entries)
        if (entry.enabled && !entry.correct.empty()) rows.push_back(&entry);
    return rows;
}

bool isHiraganaOrLongMark(char32_t c) { return (c >= 0x3041 && c <= 0x309F) || c == U'ー'; }

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Katakana turned into hiragana by ICU's own transform; the text unchanged when it cannot run.
std::string hiragana(const std::string& text) {
    // Made once per thread, so threads share no transform and need no lock. A failed creation
    // leaves null for the rest of the thread's life.
    thread_local std::unique_ptr<icu::Transliterator> transform = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(
            icu::Transliterator::createInstance("Katakana-Hiragana", UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    if (!transform) return text;
    icu::UnicodeString units = icu::UnicodeString::fromUTF8(text);
    transform->transliterate(units);
    std::string result;
    units.toUTF8String(result);
    return result;
}

}  // namespace

std::string comparable(std::string_view text) {
    std::string kept;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (int32_t i = 0, length = int32_t(text.size()); i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        // The original bytes are copied, not the decoded scalar, so ill-formed input passes
        // through as it was. "Wi-Fi!" gives "WiFi".
        if (!isWhiteSpaceOrPunctuation(c)) kept.append(text.substr(size_t(start), size_t(i - start)));
    }
    return kept;
}

std::vector<std::string> unique(const std::vector<std::string>& texts) {
    std::vector<std::string> seen;
    for (const std::string& text : texts)
        if (std::find(seen.begin(), seen.end(), text) == seen.end()) seen.push_back(text);
    return seen;
}

std::optional<std::string> reading(std::string_view text, Readings& readings) {
    const std::string word = trimmed(text);
    if (word.empty()) return std::nullopt;
    // Asked before the reader is, so Latin text or bare numbers never reach it.
    if (!hasJapaneseScript(word)) return std::nullopt;
    std::optional<std::string> read = readings.reading(word);
    if (!read) return std::nullopt;
    return hiraganaReading(*read);
}

std::optional<std::string> hiraganaReading(std::string_view read) {
    // Letters the transform turns into one hiragana letter are turned here; anything else (ヷ, a
    // Latin letter) goes through the transform itself.
    auto quick = [](char32_t c) -> std::optional<char32_t> {
        // A long mark stays for the transform, which writes it as the vowel it lengthens.
        if (c >= 0x3041 && c <= 0x309E) return c;
        // Katakana lies 0x60 above hiragana: カ U+30AB becomes か U+304B.
        if ((c >= 0x30A1 && c <= 0x30F4) || c == 0x30FD || c == 0x30FE) return c - 0x60;
        // Subtracting 0x60 from ヵ would give the small ゕ U+3095, so the full-size letter is named
        // outright; ヶ likewise.
        if (c == 0x30F5) return U'か';
        if (c == 0x30F6) return U'け';
        return std::nullopt;
    };
    const std::u32string scalars = scalarsOf(read);
    // One scalar outside the table sends the whole text through the transform, since a long mark
    // can only be written with the letter before it in view. "カナ" stays quick, "コーヒー" does not.
    bool quickly = true;
    for (char32_t c : scalars)
        if (!quick(c) && !u_isUWhiteSpace(UChar32(c)) && !isPunctuation(c)) quickly = false;
    std::string kept;
    for (char32_t c : quickly ? scalars : scalarsOf(hiragana(std::string(read)))) {
        if (u_isUWhiteSpace(UChar32(c)) || isPunctuation(c)) continue;
        // Has a value here: `quickly` stayed true only because each scalar that is not dropped
        // passed quick().
        if (quickly) c = *quick(c);
        // A single foreign scalar, such as a kanji the reader left in place, voids the whole
        // reading instead of being skipped.
        if (!isHiraganaOrLongMark(c)) return std::nullopt;
        kept += RuleText::utf8(c);
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

std::string withoutDiacritics(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    // Decomposition turns が into か and U+3099, which makes the voicing mark a unit of its own that
    // can be dropped.
    icu::UnicodeString decomposed = nfd->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size()))), status);
    icu::UnicodeString bare;
    // Walking UTF-16 units is enough, as both marks are single units and surrogate pairs are
    // copied through untouched.
    for (int32_t i = 0; i < decomposed.length(); ++i)
        if (decomposed[i] != 0x3099 && decomposed[i] != 0x309A) bare += decomposed[i];
    // Composing again puts other accents back together, so é comes out as one letter.
    icu::UnicodeString composed = nfc->normalize(bare, status);
    std::string result;
    composed.toUTF8String(result);
    return U_SUCCESS(status) ? result : std::string(text);
}

bool isTail(std::string_view tail, std::string_view reading) {
    // Both sides lose their voicing, so the tail がく ends the reading だいかく: かく against たいかく.
    const std::string a = withoutDiacritics(tail), b = withoutDiacritics(reading);
    SplitText first(a), second(b);
    // The length test also keeps the second index below from running under zero.
    if (first.empty() || first.size() > second.size()) return false;
    for (size_t i = 1; i <= first.size(); ++i) {
        std::string_view x = first[first.size() - i], y = second[second.size() - i];
        if (x != y && x != "ー" && y != "ー") return false;
    }
    return true;
}

bool isWordSized(std::string_view text) {
    if (text.empty()) return false;
    SplitText characters(text);
    // Counted in characters, not bytes, and tested first, so a long selection is turned down
    // without looking for line breaks.
    if (characters.size() > 20) return false;
    for (size_t i = 0; i < characters.size(); ++i)
        if (std::optional<char32_t> c = RuleText::firstScalar(characters[i]); c && isLineBreak(*c)) return false;
    return true;
}

bool isLatinWord(std::string_view text) {
    if (text.empty()) return false;
    auto letterOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    bool letter = false;
    // Each byte must pass, so one Japanese character anywhere makes the answer false.
    for (char c : text) {
        if (!letterOrDigit(c) && std::string_view(".-_'&+").find(c) == std::string_view::npos) return false;
        letter = letter || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    return letter && letterOrDigit(text.front()) && letterOrDigit(text.back());
}

std::string summary(std::string_view old, std::string_view replacement) {
    const std::string a = trimmed(old), b = trimmed(replacement);
    auto oneLine = [](const std::string& text) {
        for (char32_t c : scalarsOf(text))
            if (isLineBreak(c)) return false;
        return true;
    };
    SplitText first(a), second(b);
    // Both sides must be short and on one line; a side of 13 characters is already enough for the
    // count instead.
    if (first.size() <= 12 && second.size() <= 12 && oneLine(a) && oneLine(b)) return a + " → " + b;
    return L10n::localizedCount("dictation.voiceEdit.rewritten", "dictation.voiceEdit.rewritten.one", int64_t(first.size()),
                                {int64_t(first.size()), int64_t(second.size())});
}

bool isShortenedReading(std::string_view heard, std::string_view word, Readings& readings) {
    const std::string core = comparable(word);
    if (SplitText(core).size() < 2) return false;
    const std::optional<std::string> full = reading(word, readings);
    if (!full) return false;
    // The heard text is only turned to hiragana, not sent to the reader, so kanji in it stay kanji
    // and do not match kana in the reading.
    const std::string h = comparable(hiragana(std::string(heard)));
    const size_t heardLength = SplitText(h).size(), readingLength = SplitText(*full).size();
    // With eight characters read, six heard pass the first bound (8 < 8 is false) but fail the
    // second (24 >= 24), while five pass both. Below eight the two-character bound decides.
    if (heardLength == 0 || readingLength < heardLength + 2 || 4 * heardLength >= 3 * readingLength) return false;
    return isTail(h, *full);
}

Edges edges(std::string_view text) {
    SplitText characters(text);
    size_t first = 0, last = characters.size();
    while (first < last && isEdgeCharacter(characters.written(first))) ++first;
    while (last > first && isEdgeCharacter(characters.written(last - 1))) --last;
    // Reached by an empty text too, which gives three empty parts. Otherwise 「東京」。 splits into 「
    // and 東京 and 」。
    if (first == characters.size()) return {characters.text(), "", ""};
    return {characters.text(0, first), characters.text(first, last), characters.text(last, characters.size())};
}

// "Wi-Fi" and "wifi" share the key "wifi". A text of punctuation alone has an empty key, which
// callers have to rule out before searching for it.
std::string key(std::string_view text) { return RuleText::lowercased(Replacer::foldKana(comparable(text))); }

std::optional<DictionaryAnswer> dictionaryAnswer(const std::string& instruction, const std::string& selection,
                                                 const std::vector<DictionaryEntry>& entries,
                                                 const std::vector<std::string>& rejected) {
    // Only the core is compared and replaced; `around` puts the selection's own edges back on each
    // answer.
    const Edges selected = edges(selection);
    if (!isWordSized(selected.core)) return std::nullopt;
    const std::string said = edges(instruction).core;
    const std::vector<const DictionaryEntry*> rows = usableRows(entries);
    auto around = [&](const std::string& word) { return selected.lead + word + selected.tail; };
    // Saying the selected word again is no new spelling, so equal keys skip both spelling answers
    // and leave only the misreading rows.
    if (!said.empty() && key(said) != key(selected.core)) {
        for (const DictionaryEntry* row : rows)
            if (key(row->correct) == key(said)) return DictionaryAnswer{DictionaryAnswer::Kind::spelledWord, around(row->correct)};
        // No row is needed here: "Wi-Fi" said over ワイファイ is taken as said, but only when the
        // selection holds Japanese script.
        if (isLatinWord(said) && hasJapaneseScript(selected.core))
            return DictionaryAnswer{DictionaryAnswer::Kind::spelledWord, around(said)};
    }
    // An empty core passes, so an instruction of mere punctuation can still be answered by a
    // misreading row.
    if (SplitText(said).size() > 12) return std::nullopt;
    const std::string folded = Replacer::foldKana(selected.core);
    for (const DictionaryEntry* row : rows) {
        // Only kana are folded here, without the stripping that key() adds, so punctuation inside
        // the selection counts.
        if (row->misheard.empty() || Replacer::foldKana(row->misheard) != folded) continue;
        // Row and selection differ at most in kana script, so there is nothing to correct. This
        // ends the search; later rows are not tried.
        if (Replacer::foldKana(row->correct) == folded) return std::nullopt;
        // A spelling turned down before also ends the search, whatever punctuation it was written
        // with.
        for (const std::string& word : rejected)
            if (comparable(word) == comparable(row->correct)) return std::nullopt;
        return DictionaryAnswer{DictionaryAnswer::Kind::knownMisreading, around(row->correct)};
    }
    return std::nullopt;
}

std::vector<std::string> literalWords(const std::string& instruction, const std::vector<DictionaryEntry>& entries) {
    const std::string said = key(instruction);
    std::vector<std::string> words;
    for (const DictionaryEntry* row : usableRows(entries)) {
        if (!isWordSized(row->correct)) continue;
        const std::string rowKey = key(row->correct);
        // An empty key would be found in any instruction, so it is ruled out first.
        if (!rowKey.empty() && said.find(rowKey) != std::string::npos) words.push_back(row->correct);
    }
    if (hasJapaneseScript(instruction)) {
        std::string run;
        auto endRun = [&] {
            // The run is tested as a whole: "2024" is collected but dropped for want of a letter.
            if (isLatinWord(run)) words.push_back(run);
            run.clear();
        };
        for (char c : instruction) {
            if (isLatinWordCharacter(c)) run += c;
            else endRun();
        }
        // A Latin word at the very end has no other character after it to close its run.
        endRun();
    }
    words = unique(words);
    std::vector<std::string> kept;
    for (size_t i = 0; i < words.size(); ++i) {
        // Containment is judged by key: "Fi" is dropped beside "Wi-Fi", because "wifi" holds "fi".
        const std::string wordKey = key(words[i]);
        bool inAnother = false;
        for (size_t j = 0; j < words.size() && !inAnother; ++j)
            inAnother = j != i && words[j] != words[i] && key(words[j]).find(wordKey) != std::string::npos;
        if (!inAnother) kept.push_back(words[i]);
    }
    return kept;
}

}  // namespace varnoli::VoiceEdit
