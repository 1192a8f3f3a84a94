#include "tebrin/Dictation/Recognition/TranscriberOutput.h"

#include "tebrin/Dictation/Recognition/PreviewTranscriber.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Recognition/TranscriberText.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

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
    for (const std::string& line : TranscriberText::lines(text)) {
        std::string piece = trimmed(line);
        if (piece.empty()) continue;
        if (!joined.empty()) {
            char last = joined.back();
            if (static_cast<unsigned char>(last) < 0x80 && isASCIIWordCharacter(last) && startsWithASCIICharacter(piece))
                joined += ' ';
        }
        joined += piece;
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
