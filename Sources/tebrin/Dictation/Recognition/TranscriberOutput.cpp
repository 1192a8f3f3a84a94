#include "tebrin/Dictation/Recognition/TranscriberOutput.h"

#include "tebrin/Dictation/Recognition/PreviewTranscriber.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Recognition/TranscriberText.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <span>

namespace varnoli::Transcriber {

namespace {

bool isASCIIWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A character of one byte below 0x80 (a base letter with a combining mark is not ASCII).
bool startsWithASCIICharacter(std::string_view text) {
    return !text.empty() && static_cast<unsigned char>(text.front()) < 0x80 &&
           TranscriberText::characters(text.substr(0, std::min<size_t>(text.size(), 8))).front().size() == 1;
}

// Whether a character's writing puts a space between sentences. Han and kana (with their wide
// punctuation and the full-width forms) do not; Latin, Cyrillic, Greek, Arabic, Hangul, Devanagari,
// Thai and the other scripts do. Digits, ASCII punctuation, marks and emoji say nothing by
// themselves: the script of the letters beside them decides.
enum class Spacing { spaced, unspaced, neutral };

Spacing spacingOf(UChar32 c) {
    if (c < 0) return Spacing::neutral;
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &status);
    if (U_FAILURE(status)) return Spacing::neutral;
    if (script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA || script == USCRIPT_BOPOMOFO)
        return Spacing::unspaced;
    const auto width = static_cast<UEastAsianWidth>(u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH));
    if (width == U_EA_FULLWIDTH) return Spacing::unspaced;
    if (script == USCRIPT_COMMON || script == USCRIPT_INHERITED || script == USCRIPT_UNKNOWN)
        return width == U_EA_WIDE && !u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC) ? Spacing::unspaced
                                                                                          : Spacing::neutral;
    return Spacing::spaced;
}

std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The spacing of the last character of the piece that says something.
Spacing endSpacing(std::string_view piece) {
    const std::span<const uint8_t> bytes = bytesOf(piece);
    for (int32_t at = int32_t(bytes.size()); at > 0;) {
        UChar32 c;
        U8_PREV(bytes.data(), 0, at, c);
        if (Spacing spacing = spacingOf(c); spacing != Spacing::neutral) return spacing;
    }
    return Spacing::neutral;
}

// The spacing of the first character of the piece that says something.
Spacing startSpacing(std::string_view piece) {
    const std::span<const uint8_t> bytes = bytesOf(piece);
    for (int32_t at = 0, length = int32_t(bytes.size()); at < length;) {
        UChar32 c;
        U8_NEXT(bytes.data(), at, length, c);
        if (Spacing spacing = spacingOf(c); spacing != Spacing::neutral) return spacing;
    }
    return Spacing::neutral;
}

// Whisper ends a segment at most sentence ends, so the lines of a transcript are joined as their
// language joins sentences: with one space, except where Han, kana or their punctuation meets the
// join (Japanese and Chinese run their sentences together). Two ASCII words always keep their space.
bool spaceBetween(std::string_view before, std::string_view after) {
    if (isASCIIWordCharacter(before.back()) && startsWithASCIICharacter(after)) return true;
    return endSpacing(before) != Spacing::unspaced && startSpacing(after) != Spacing::unspaced;
}

// Every occurrence of the marker replaced by one blank.
std::string blanked(std::string_view text, std::string_view marker) {
    std::string result;
    size_t start = 0;
    for (size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, start)) {
        result.append(text.substr(start, at - start)).push_back(' ');
        start = at + marker.size();
    }
    return result.append(text.substr(start));
}

}  // namespace

std::string clean(std::string_view raw) {
    std::string text(raw);
    for (std::string_view marker : {"[BLANK_AUDIO]", "[SOUND]", "[MUSIC]", "(音楽)", "(無音)"}) text = blanked(text, marker);
    std::string joined;
    std::string previous;
    for (const std::string& line : TranscriberText::lines(text)) {
        std::string piece = trimmed(line);
        if (piece.empty()) continue;
        if (!previous.empty() && spaceBetween(previous, piece)) joined += ' ';
        joined += piece;
        previous = std::move(piece);
    }
    return trimmed(joined);
}

}  // namespace varnoli::Transcriber

namespace varnoli {

namespace {

bool isTrimmed(const std::string& character) {
    static constexpr std::array<std::string_view, 9> marks = {"。", "、", "!", "?", ".", ",", "♪", "「", "」"};
    return trimmed(character).empty() || std::find(marks.begin(), marks.end(), character) != marks.end();
}

std::string lowercased(const std::string& text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    return unicode.toUTF8String(out);
}

}  // namespace

const std::vector<PreviewTranscriber::Hallucination>& PreviewTranscriber::knownHallucinations() {
    using Match = Hallucination::Match;
    static const std::vector<Hallucination> table = {
        {"ご視聴ありがとうございました", Match::exact}, {"ご視聴ありがとうございます", Match::exact},
        {"最後までご視聴", Match::prefix},              {"チャンネル登録をお願いします", Match::exact},
        {"チャンネル登録お願いします", Match::exact},   {"おやすみなさい", Match::exact},
        {"thank you for watching", Match::exact},       {"thanks for watching", Match::exact},
    };
    return table;
}

bool PreviewTranscriber::isKnownHallucination(std::string_view text) {
    std::vector<std::string> characters = TranscriberText::characters(text);
    auto first = std::find_if_not(characters.begin(), characters.end(), isTrimmed);
    auto last = std::find_if_not(characters.rbegin(), std::make_reverse_iterator(first), isTrimmed).base();
    std::string core;
    for (auto it = first; it < last; ++it) core += *it;
    if (core.empty()) return false;
    std::string comparable = TranscriberText::composed(lowercased(core));
    for (const Hallucination& row : knownHallucinations()) {
        std::string phrase = TranscriberText::composed(row.phrase);
        if (row.match == Hallucination::Match::exact ? comparable == phrase : comparable.starts_with(phrase))
            return true;
    }
    return false;
}

std::string PreviewTranscriber::stripKnownHallucinations(std::string_view text) {
    std::string kept;
    for (const std::string& line : TranscriberText::lines(text)) {
        if (isKnownHallucination(line)) continue;
        if (!kept.empty()) kept += "\n";
        kept += line;
    }
    return kept;
}

}  // namespace varnoli
