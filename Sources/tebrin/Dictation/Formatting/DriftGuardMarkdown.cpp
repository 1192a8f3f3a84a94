// Markdown escaping, symbols and emoji, and structure a model invents (code blocks, headings).
#include "tebrin/Dictation/Formatting/DriftGuardChecks.h"

#include "TebrinAPI/Foundations/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <map>

namespace varnoli::DriftGuard {
namespace {

// The backslash is not listed, because escapeSignature counts it in front of these characters
// instead of recording it.
constexpr std::string_view markedCharacters[] = {"_", "*", "#", "[", "]", "(", ")", "`", "/", "{", "}", "<", ">", "+", "-", ".",
                                                 "!", "|", "$", "%", "&", "'", "\"", ",", ":", ";", "=", "?", "@", "^", "~"};

bool isMarked(std::string_view c) {
    for (std::string_view marked : markedCharacters)
        if (c == marked) return true;
    return false;
}

// For each marked character, the number of backslashes right before each of its occurrences.
std::map<std::string, std::vector<size_t>> escapeSignature(std::string_view text) {
    const SplitText characters(text);
    std::map<std::string, std::vector<size_t>> signature;
    size_t backslashes = 0;
    for (std::string_view c : characters.written()) {
        if (isMarked(c)) signature[std::string(c)].push_back(backslashes);
        // Any other character ends the run, so only backslashes directly in front count: "\*a*"
        // records 1 and then 0 for "*".
        backslashes = c == "\\" ? backslashes + 1 : 0;
    }
    return signature;
}

// Decides whether one displayed character, possibly made of several scalars, is a symbol or emoji.
// One symbol scalar, variation selector or zero width joiner is enough. The plain emoji property
// counts only with two or more scalars, because the digits 0 to 9 have it too and "1" alone must
// not qualify.
bool isProtected(std::string_view character) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(character.data());
    size_t scalars = 0;
    bool emoji = false, symbol = false;
    for (int32_t at = 0, length = int32_t(character.size()); at < length; ++scalars) {
        UChar32 c;
        // The macro moves at forward and yields a negative value for malformed bytes. Those are
        // skipped for the properties but still counted as a scalar by the loop.
        U8_NEXT(bytes, at, length, c);
        if (c < 0) continue;
        const uint32_t mask = U_GET_GC_MASK(c);
        symbol = symbol || (mask & (U_GC_SM_MASK | U_GC_SC_MASK | U_GC_SK_MASK | U_GC_SO_MASK)) ||
                 u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION) || c == 0xFE0E || c == 0xFE0F || c == 0x200D;
        emoji = emoji || u_hasBinaryProperty(c, UCHAR_EMOJI);
    }
    return symbol || (scalars >= 2 && emoji);
}

// The lines of a text, each trimmed of space separators.
std::vector<std::string> trimmedLines(std::string_view text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // Empty lines are left out, while a line holding only spaces stays in the list as an empty
        // string. Tabs are not space separators and are not trimmed.
        if (end > start) {
            const SplitText piece(text.substr(start, end - start));
            size_t from = 0, to = piece.size();
            auto isSeparator = [&](size_t k) {
                auto scalar = RuleText::firstScalar(piece[k]);
                return scalar && (U_GET_GC_MASK(UChar32(*scalar)) & U_GC_ZS_MASK) != 0;
            };
            while (from < to && isSeparator(from)) ++from;
            while (to > from && isSeparator(to - 1)) --to;
            lines.push_back(piece.text(from, to));
        }
        start = end + 1;
    }
    return lines;
}

}  // namespace

// Depths are compared only for characters that occur equally often in both texts, since otherwise
// the occurrences cannot be paired. "a_b" turned into "a\_b" gives depths 0 and 1 for "_" and
// returns true.
bool markdownEscapeMutation(std::string_view source, std::string_view result) {
    const auto a = escapeSignature(source), b = escapeSignature(result);
    for (const auto& [character, depths] : a) {
        auto other = b.find(character);
        if (other != b.end() && other->second.size() == depths.size() && other->second != depths) return true;
    }
    return false;
}

// The signature keeps text order and repeats, so two texts agree only if they have the same
// symbols in the same sequence.
std::vector<std::string> protectedSymbolSignature(std::string_view text) {
    const std::string normalized = normalizedQuestionForms(text);
    const SplitText characters(normalized);
    std::vector<std::string> signature;
    for (std::string_view c : characters.written())
        if (isProtected(c)) signature.emplace_back(c);
    return signature;
}

// Lines are trimmed before the test, so an indented "  # Title" also starts with "#".
bool startsALine(std::string_view prefix, std::string_view text) {
    for (const std::string& line : trimmedLines(text))
        if (line.starts_with(prefix)) return true;
    return false;
}

// Reports only structure that the source lacks entirely. The code fence is tested first, so a
// result that adds both a fence and a heading is reported as a fenced code block.
std::optional<std::string> generatedStructure(std::string_view result, std::string_view source) {
    if (result.find("```") != std::string_view::npos && source.find("```") == std::string_view::npos)
        return "dictation.driftGuard.fencedCodeBlock";
    if (startsALine("#", result) && !startsALine("#", source)) return "dictation.driftGuard.markdownHeading";
    return std::nullopt;
}

}  // namespace varnoli::DriftGuard
