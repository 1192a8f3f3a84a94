/*
 * Turns dictionary text into comments and entries and back, and derives the recogniser hints and
 * replacement rules from the entries. parseSections drops a byte order mark, unifies the line ends
 * and then goes line by line, storing each row with the section number in force; parse keeps only
 * the document. Section lines survive only as those numbers, not as comments, so serialized does
 * not write them. Blanks and digits are judged by code point, because either can take several
 * bytes in UTF-8.
 */
#include "tebrin/Dictation/Dictionary/DictionaryDocument.h"

#include "tebrin/Foundations/Logger.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>

namespace varnoli {
namespace {

// The code point at `at`, and where the next one starts; ill-formed bytes read as U+FFFD.
UChar32 codePointAt(std::string_view text, size_t at, size_t& next) {
    // The macro reads the first byte without a bounds check, so `at` must be below the text's
    // size. It also works with 32-bit offsets.
    int32_t i = int32_t(at);
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(reinterpret_cast<const uint8_t*>(text.data()), i, int32_t(text.size()), c);
    next = size_t(i);
    return c;
}

// Blanks as the file format counts them: the tab and the space separators (category Zs).
bool isBlank(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// The result is a view into the caller's text and lives only as long as that text.
std::string_view trimmedBlanksOf(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t next = 0;
        if (!isBlank(codePointAt(text, start, next))) break;
        start = next;
    }
    size_t end = text.size();
    while (end > start) {
        // Step back to the first byte of the last code point.
        size_t first = end - 1;
        while (first > start && (uint8_t(text[first]) & 0xC0) == 0x80) --first;
        size_t next = 0;
        // The ideographic space is E3 80 80: the step back lands on E3, decoding ends exactly at
        // `end`, and it is trimmed. With one more stray 80 behind it, decoding stops a byte short
        // of `end`, so the ill-formed tail is kept.
        if (!isBlank(codePointAt(text, first, next)) || next != end) break;
        end = first;
    }
    return text.substr(start, end - start);
}

std::string normalisedLineEnds(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            result += text[i];
            continue;
        }
        result += '\n';
        // CR LF makes one line end, and a lone CR makes one of its own: "a\r\n\rb" becomes
        // "a\n\nb".
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return result;
}

// Gives at least one piece, even for empty text, so a caller may use the first without a check.
// The pieces are views into the text.
std::vector<std::string_view> cut(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1)
        pieces.push_back(text.substr(start, at - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

// Wider than 0 to 9: full-width digits, fractions and other numeric characters count as well.
bool isNumber(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE; }

// Marks that belong to the character before them (a digit with a combining mark is one character).
bool continuesCharacter(UChar32 c) {
    auto kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
    return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

// The number of a section line ("#", blanks, the key in any case, blanks, then a run of number
// characters that reads as a base-10 ASCII integer); none for any other line.
std::optional<int64_t> number(std::string_view key, std::string_view line) {
    if (!line.starts_with('#')) return std::nullopt;
    size_t i = 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (line.size() - i < key.size()) return std::nullopt;
    for (size_t k = 0; k < key.size(); ++k) {
        // Only the line is lowered, so the key must be passed in lower case.
        char c = line[i + k];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != key[k]) return std::nullopt;
    }
    i += key.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t runEnd = i;
    while (runEnd < line.size()) {
        size_t next = 0;
        UChar32 c = codePointAt(line, runEnd, next);
        // Taking in every kind of number character makes a mixed run fail as a whole: "12a" reads
        // as 12, but a 1 followed by a full-width 5 is refused below and not read as 1.
        if (!isNumber(c) && !(runEnd > i && continuesCharacter(c))) break;
        runEnd = next;
    }
    std::string_view run = line.substr(i, runEnd - i);
    int64_t value = 0;
    if (run.empty() || !std::all_of(run.begin(), run.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    auto result = std::from_chars(run.data(), run.data() + run.size(), value);
    // A number too large for 64 bits ends here, and parseSections then keeps the line as a
    // comment.
    if (result.ec != std::errc() || result.ptr != run.data() + run.size()) return std::nullopt;
    return value;
}

}  // namespace

DictionaryDocument::Sections DictionaryDocument::parseSections(std::string_view text) {
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    // Left in place, the mark would become part of the first word or hide a leading "#".
    if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
    Sections sections;
    int64_t section = 1;
    // The lines and cells are views into this string, so it must outlive the loop; the entries
    // take copies.
    std::string normalised = normalisedLineEnds(text);
    auto lines = cut(normalised, '\n');
    for (size_t index = 0; index < lines.size(); ++index) {
        std::string_view line = lines[index];
        std::string_view trimmedLine = trimmedBlanksOf(line);
        if (trimmedLine.empty()) continue;
        if (trimmedLine.starts_with('#')) {
            if (auto marker = number("since:", trimmedLine)) section = *marker;
            else sections.document.comments.emplace_back(trimmedLine);
            continue;
        }
        // Cuts the untrimmed line, because a leading tab means an empty first cell: a tab followed
        // by "foo" gives no correct spelling and the misheard text "foo".
        auto cells = cut(line, '\t');
        DictionaryEntry entry;
        entry.correct = trimmedBlanksOf(cells[0]);
        if (cells.size() > 1) entry.misheard = trimmedBlanksOf(cells[1]);
        // Only a cell of exactly "0" disables a row; an empty cell or "00" leaves it enabled.
        if (cells.size() > 2) entry.enabled = trimmedBlanksOf(cells[2]) != "0";
        if (entry.correct.empty() && entry.misheard.empty()) {
            appLog().log(LogLevel::warn,
                         "dictionary.tsv line " + std::to_string(index + 1) + " has no word on it; skipped");
            continue;
        }
        // The two lists grow together, so versions[i] belongs to entries[i]. A skipped row must
        // add to neither.
        sections.document.entries.push_back(std::move(entry));
        sections.versions.push_back(section);
    }
    return sections;
}

DictionaryDocument DictionaryDocument::parse(std::string_view text) { return parseSections(text).document; }

std::string DictionaryDocument::serialized() const {
    std::string text;
    bool first = true;
    // Puts the line feed before each line but the first; the last one is added at the end, so an
    // empty document becomes a single line feed.
    auto addLine = [&](const std::string& line) {
        if (!first) text += '\n';
        text += line;
        first = false;
    };
    for (const auto& comment : comments) addLine(comment);
    for (const auto& entry : entries) {
        // Reading such a row back would only drop it with a warning.
        if (entry.correct.empty() && entry.misheard.empty()) continue;
        addLine(entry.correct + '\t' + entry.misheard + (entry.enabled ? "" : "\t0"));
    }
    text += '\n';
    return text;
}

std::vector<std::string> DictionaryDocument::hints() const {
    std::vector<std::string> hintOnly, withRule;
    std::set<std::string> seen;
    for (const auto& entry : entries) {
        if (!entry.enabled || entry.correct.empty()) continue;
        // The first enabled row with a spelling decides its group. The rows A with a misheard
        // text, C without and A without give C, A: the second A is a duplicate and does not move
        // the first.
        if (!seen.insert(canonicalForm(entry.correct)).second) continue;
        (entry.misheard.empty() ? hintOnly : withRule).push_back(entry.correct);
    }
    hintOnly.insert(hintOnly.end(), withRule.begin(), withRule.end());
    return hintOnly;
}

std::vector<Replacer::Rule> DictionaryDocument::replacerRules() const {
    std::vector<Replacer::Rule> rules;
    for (const DictionaryEntry& entry : entries)
        if (entry.enabled && !entry.misheard.empty()) rules.push_back({entry.misheard, entry.correct});
    return rules;
}

bool operator==(const DictionaryDocument& a, const DictionaryDocument& b) {
    // The four-iterator form of std::equal also compares the lengths, so a document with extra
    // comments is not equal.
    return a.entries == b.entries &&
           std::equal(a.comments.begin(), a.comments.end(), b.comments.begin(), b.comments.end(), canonicallyEqual);
}

}  // namespace varnoli
