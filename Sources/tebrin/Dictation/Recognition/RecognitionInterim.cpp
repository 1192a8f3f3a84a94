/*
 * Cleans recogniser output, derives a recognition's time budget from the recording's length, and
 * turns the vocabulary hint into a whisper prompt. Cleaning and hint parsing follow the same path:
 * markers or commas are replaced first, then the text is cut into lines and each piece is trimmed.
 * Text is scanned as UTF-8 bytes, so the helpers report byte widths, while the prompt's length
 * limit counts user-perceived characters. The functions keep no state between calls and need no
 * order.
 */
#include "tebrin/Dictation/Recognition/RecognitionInterim.h"

#include "TebrinAPI/Foundations/Graphemes.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Settings/Config.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace varnoli {
namespace {

// Returns the byte width of the break starting at `at`, 0 when there is none; `at` must lie inside
// the text. CR LF is tested first so that the pair counts as one break of width 2.
size_t lineBreakAt(std::string_view text, size_t at) {
    char c = text[at];
    if (c == '\r' && text.substr(at, 2) == "\r\n") return 2;
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') return 1;
    static constexpr std::array<std::string_view, 3> wide = {"\u0085", "\u2028", "\u2029"};
    for (std::string_view mark : wide)
        if (text.substr(at).starts_with(mark)) return mark.size();
    return 0;
}

// `what` must not be empty, or the search would never move forward. The search resumes behind each
// match in the old text, so inserted text is never matched again.
void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    std::string out;
    size_t start = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, start)) {
        out.append(text, start, at - start);
        out.append(with);
        start = at + what.size();
    }
    out.append(text, start);
    text = std::move(out);
}

// `width` is set only when the result is true; callers must not read it otherwise.
bool isHorizontalSpace(std::string_view text, size_t at, size_t& width) {
    static constexpr std::array<std::string_view, 4> wide = {"\u00A0", "\u3000", "\u2009", "\u202F"};
    if (text[at] == ' ' || text[at] == '\t') return width = 1, true;
    for (std::string_view mark : wide)
        if (text.substr(at).starts_with(mark)) return width = mark.size(), true;
    if (text.substr(at, 2) == "\xE2\x80" && at + 2 < text.size() && uint8_t(text[at + 2]) >= 0x80 &&
        uint8_t(text[at + 2]) <= 0x8A)
        return width = 3, true;  // U+2000..U+200A
    return false;
}

std::string trimmedHorizontal(std::string_view text) {
    size_t width = 0;
    size_t start = 0;
    while (start < text.size() && isHorizontalSpace(text, start, width)) start += width;
    size_t end = text.size();
    while (end > start) {
        // Steps back over UTF-8 continuation bytes (10xxxxxx) to the first byte of the last
        // character. U+3000 takes three bytes, so `back` ends at end - 3, and width 3 then reaches
        // exactly to `end`.
        size_t back = end - 1;
        while (back > start && (uint8_t(text[back]) & 0xC0) == 0x80) --back;
        if (!isHorizontalSpace(text, back, width) || back + width != end) break;
        end = back;
    }
    return std::string(text.substr(start, end - start));
}

bool isASCIILetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::optional<double> audioDuration(const std::filesystem::path& wav) {
    std::ifstream file(wav, std::ios::binary);
    char header[44];
    if (!file.read(header, sizeof header)) return std::nullopt;
    auto u32 = [&](int at) { return uint32_t(uint8_t(header[at])) | uint32_t(uint8_t(header[at + 1])) << 8 |
                                    uint32_t(uint8_t(header[at + 2])) << 16 | uint32_t(uint8_t(header[at + 3])) << 24; };
    if (std::string_view(header, 4) != "RIFF" || std::string_view(header + 8, 4) != "WAVE") return std::nullopt;
    uint32_t rate = u32(24), bytesPerFrame = uint32_t(uint8_t(header[32])) | uint32_t(uint8_t(header[33])) << 8;
    std::error_code error;
    auto size = std::filesystem::file_size(wav, error);
    if (error || rate == 0 || bytesPerFrame == 0 || size <= 44) return std::nullopt;
    // The integer division drops an incomplete last frame. With 2 bytes per frame at 16000 Hz, a
    // file of 320044 bytes gives 160000 frames, which is 10 seconds.
    return double((size - 44) / bytesPerFrame) / rate;
}

}  // namespace

std::vector<std::string> RecognitionText::lines(std::string_view text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t at = 0; at < text.size();) {
        size_t width = lineBreakAt(text, at);
        // Advancing bytewise cannot split a character: a break is matched by its full byte
        // sequence, which never begins at a continuation byte.
        if (width == 0) {
            ++at;
            continue;
        }
        if (at > start) pieces.emplace_back(text.substr(start, at - start));
        at += width;
        start = at;
    }
    if (start < text.size()) pieces.emplace_back(text.substr(start));
    return pieces;
}

size_t RecognitionText::characterCount(std::string_view text) { return Graphemes::ends(text).size(); }

std::string Transcriber::clean(std::string_view raw) {
    std::string text(raw);
    // Each marker becomes a blank, not nothing, so that the words on its two sides do not run
    // together.
    for (std::string_view marker : {"[BLANK_AUDIO]", "[SOUND]", "[MUSIC]", "(音楽)", "(無音)"}) replaceAll(text, marker, " ");
    std::string joined;
    for (const std::string& line : RecognitionText::lines(text)) {
        std::string piece = trimmedHorizontal(line);
        if (piece.empty()) continue;
        // "Hello" and "world" on two lines become "Hello world", while "OK" followed by "次"
        // becomes "OK次". The cast matters where char is signed: a non-ASCII byte would be negative
        // and pass as ASCII.
        if (!joined.empty() && isASCIILetterOrDigit(joined.back()) && uint8_t(piece.front()) < 0x80) joined += ' ';
        joined += piece;
    }
    return trimmed(joined);
}

double Transcriber::deadline(const std::filesystem::path& wav) {
    // The factor 4 takes over from the 60 second floor above 15 seconds of audio: 10 seconds give
    // 60, 30 seconds give 120.
    auto duration = audioDuration(wav);
    return duration ? std::max(4 * *duration, 60.0) : 120.0;
}

std::vector<std::string> VocabularyList::terms(std::string_view hint) {
    std::string text(hint);
    replaceAll(text, "、", "\n");
    replaceAll(text, ",", "\n");
    std::vector<std::string> kept;
    for (const std::string& piece : RecognitionText::lines(text)) {
        std::string term = trimmed(piece);
        // Commas were already turned into line breaks, so '#' drops only its own piece: "# names,
        // Tokyo" still yields "Tokyo". The first of several equal terms keeps its place.
        if (term.empty() || term.front() == '#') continue;
        if (std::find(kept.begin(), kept.end(), term) == kept.end()) kept.push_back(term);
    }
    return kept;
}

// The leading terms are taken whole, whatever their length or number; the limits of 60 terms and
// 400 characters only stop terms of the hint from being added.
std::string VocabularyList::whisperPrompt(std::string_view hint, const std::vector<std::string>& leading) {
    std::vector<std::string> lead;
    size_t used = 0;
    // The extra 1 is the "、" behind each leading term. Leading terms of 6 and 7 characters use 7 +
    // 8 = 15, so the first hint term needs no separator of its own, but later ones do.
    for (const std::string& term : leading)
        if (!term.empty()) lead.push_back(term), used += RecognitionText::characterCount(term) + 1;
    std::vector<std::string> picked;
    for (const std::string& term : terms(hint)) {
        if (picked.size() + lead.size() > 59) break;
        size_t length = used + RecognitionText::characterCount(term) + (picked.empty() ? 0 : 1);
        // Stops at the first term that does not fit, even if a shorter one follows, so the hint's
        // order decides what is kept.
        if (length > 400) break;
        used = length;
        picked.push_back(term);
    }
    std::vector<std::string> all = lead;
    // A hint term that is also a leading term is dropped only here, so it has already counted
    // towards both limits.
    for (const std::string& term : picked)
        if (std::find(lead.begin(), lead.end(), term) == lead.end()) all.push_back(term);
    std::string prompt;
    for (size_t i = 0; i < all.size(); ++i) {
        if (i > 0) prompt.append("、");
        prompt.append(all[i]);
    }
    return prompt;
}

std::vector<std::string> SpokenPunctuation::whisperTerms(const Config& config) {
    if (!config.spokenPunctuation) return {};
    // Reduces the setting to its primary language: "ja_JP" becomes "ja-jp" and then "ja". Without
    // a hyphen the whole string is compared, so an empty setting yields no terms.
    std::string language = lowercasedASCII(trimmed(config.spokenLanguage));
    std::replace(language.begin(), language.end(), '_', '-');
    if (language.substr(0, language.find('-')) != "ja") return {};
    return {"ハテナマーク", "ビックリマーク"};
}

}  // namespace varnoli
