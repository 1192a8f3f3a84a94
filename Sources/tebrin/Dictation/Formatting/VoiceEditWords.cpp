#include "tebrin/Dictation/Formatting/VoiceEditWords.h"

#include "Platform/Readings.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Rules/SplitText.h"
#include "tebrin/Foundations/L10n.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <memory>

namespace varnoli::VoiceEdit {
namespace {

std::u32string scalarsOf(std::string_view text) {
    std::u32string scalars;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (int32_t i = 0, length = int32_t(text.size()); i < length;) {
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        scalars += char32_t(c);
    }
    return scalars;
}

bool isJapaneseScript(char32_t c) {
    UErrorCode status = U_ZERO_ERROR;
    UScriptCode script = uscript_getScript(UChar32(c), &status);
    return script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA || script == USCRIPT_HAN || c == U'ー';
}

bool isPunctuation(char32_t c) {
    return (U_GET_GC_MASK(UChar32(c)) & U_GC_P_MASK) != 0;
}

bool isHiraganaOrLongMark(char32_t c) { return (c >= 0x3041 && c <= 0x309F) || c == U'ー'; }

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Katakana turned into hiragana by ICU's own transform; the text unchanged when it cannot run.
std::string hiragana(const std::string& text) {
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

std::optional<std::string> reading(std::string_view text, Readings& readings) {
    const std::string word = trimmed(text);
    if (word.empty()) return std::nullopt;
    const std::u32string scalars = scalarsOf(word);
    bool japanese = false;
    for (char32_t c : scalars) japanese = japanese || isJapaneseScript(c);
    if (!japanese) return std::nullopt;
    std::optional<std::string> read = readings.reading(word);
    if (!read) return std::nullopt;
    std::string kept;
    for (char32_t c : scalarsOf(hiragana(*read))) {
        if (u_isUWhiteSpace(UChar32(c)) || isPunctuation(c)) continue;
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
    icu::UnicodeString decomposed = nfd->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size()))), status);
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length(); ++i)
        if (decomposed[i] != 0x3099 && decomposed[i] != 0x309A) bare += decomposed[i];
    icu::UnicodeString composed = nfc->normalize(bare, status);
    std::string result;
    composed.toUTF8String(result);
    return U_SUCCESS(status) ? result : std::string(text);
}

bool isTail(std::string_view tail, std::string_view reading) {
    const std::string a = withoutDiacritics(tail), b = withoutDiacritics(reading);
    SplitText first(a), second(b);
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
    if (characters.size() > 20) return false;
    for (size_t i = 0; i < characters.size(); ++i)
        if (std::optional<char32_t> c = RuleText::firstScalar(characters[i]); c && isLineBreak(*c)) return false;
    return true;
}

bool isLatinWord(std::string_view text) {
    if (text.empty()) return false;
    auto letterOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    bool letter = false;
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
    if (first.size() <= 12 && second.size() <= 12 && oneLine(a) && oneLine(b)) return a + " → " + b;
    return L10n::localized("dictation.voiceEdit.rewritten", {int64_t(first.size()), int64_t(second.size())});
}

}  // namespace varnoli::VoiceEdit
