/*
 * Mends numbers whose comma grouping is malformed by borrowing the number at the same place in a
 * second reading of the text. repair lists the numbers of both readings, tests the first reading's
 * for broken grouping and splices in well-formed replacements, leaving the rest of the first
 * reading as it was. The Outcome it returns carries two counts whose meaning depends on its kind.
 * Tightening spaces around Japanese text is a separate pass that repair does not call. No state is
 * kept between calls.
 */
#include "tebrin/Dictation/Rules/AmountRegroup.h"

#include "tebrin/Dictation/Common/SplitText.h"

namespace varnoli::AmountRegroup {
namespace {

using RuleText::isASCIIDigit;
using List = CharacterList;

bool isSpace(std::string_view c) { return c == " " || c == "\u3000" || c == "\t"; }
// Full-width digits count for spacing only; the number scan takes ASCII digits alone.
bool isSpacingDigit(std::string_view c) { return isASCIIDigit(c) || RuleText::singleIn(c, 0xFF10, 0xFF19); }

size_t skipDigits(const List& c, size_t from) {
    while (from < c.size() && isASCIIDigit(c[from])) ++from;
    return from;
}

std::string joined(const List& c, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) out += c[i];
    return out;
}

}  // namespace

// For countsDiffer the two counts are all numbers in each reading; for the other kinds they are
// broken and replaced ones.
std::string Outcome::logDescription() const {
    const std::string b = std::to_string(first), r = std::to_string(second);
    switch (kind) {
    case Kind::replacedAll: return b + " broken, replaced " + r;
    case Kind::replacedSome:
        return b + " broken, replaced " + r + ", kept " + std::to_string(first - second) + " " +
               "that the second reading also had broken";
    case Kind::countsDiffer: return "kept the first reading: it has " + b + " numbers, the second " + r;
    case Kind::allBrokenInSecond:
        return "kept the first reading: all " + b + " broken numbers were " + "broken in the second reading too";
    case Kind::noBrokenGrouping: return "no broken grouping";
    }
    return {};
}

// Judges by the first scalar alone. The ranges leave out the ideographic space and the full-width
// digits and Latin letters, so a full-width digit is a digit here and never Japanese.
bool isJapanese(std::string_view character) {
    auto s = RuleText::firstScalar(character);
    if (!s) return false;
    const char32_t c = *s;
    return (c >= 0x3001 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF01 && c <= 0xFF0F) ||
           (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF9F) ||
           (c >= 0x20000 && c <= 0x2FA1F);
}

std::string tightenJapaneseSpacing(const std::string& input) {
    const SplitText text(input);
    const List& c = text.all();
    std::string out;
    out.reserve(input.size());
    for (size_t i = 0; i < c.size();) {
        if (!isSpace(c[i])) {
            out += text.written(i++);
            continue;
        }
        size_t end = i;
        while (end < c.size() && isSpace(c[end])) ++end;
        bool drop = false;
        // A run of spaces at either end of the text lacks a neighbour to judge by and is kept.
        if (i > 0 && end < c.size()) {
            std::string_view previous = c[i - 1], next = c[end];
            // "3 個" closes up to "3個", while "3 4" and "東 京" keep their space. A full-width
            // question mark pulls in whatever precedes it; an ASCII one does so only after
            // Japanese or a digit, so "OK ?" stays.
            if (next == "？") drop = true;
            else if (next == "?") drop = isJapanese(previous) || isSpacingDigit(previous);
            else drop = (isJapanese(previous) && isSpacingDigit(next)) || (isSpacingDigit(previous) && isJapanese(next));
        }
        if (!drop) out += text.text(i, end);
        i = end;
    }
    return out;
}

// Spans are half-open character indexes in text order. Commas join digit groups of any length, so
// "1,23,456.5" is one number and its bad grouping stays visible to the test.
std::vector<std::pair<size_t, size_t>> numbers(const List& c) {
    std::vector<std::pair<size_t, size_t>> found;
    for (size_t i = 0; i < c.size();) {
        if (!isASCIIDigit(c[i])) {
            ++i;
            continue;
        }
        size_t end = skipDigits(c, i);
        while (end + 1 < c.size() && c[end] == "," && isASCIIDigit(c[end + 1])) end = skipDigits(c, end + 1);
        // A point needs a digit after it, so the full stop in "1,234." stays outside the number.
        if (end + 1 < c.size() && c[end] == "." && isASCIIDigit(c[end + 1])) end = skipDigits(c, end + 1);
        found.emplace_back(i, end);
        i = end;
    }
    return found;
}

bool isBrokenGrouping(const std::string& number) {
    const std::string integer = number.substr(0, number.find('.'));
    if (integer.find(',') == std::string::npos) return false;
    size_t start = 0;
    for (bool firstGroup = true;; firstGroup = false) {
        const size_t comma = integer.find(',', start);
        const size_t length = (comma == std::string::npos ? integer.size() : comma) - start;
        // The first group may have up to three digits, later ones exactly three: "12,345" passes,
        // "1,23" and "1234,567" are broken. A number without commas never is.
        if (firstGroup ? length > 3 : length != 3) return true;
        if (comma == std::string::npos) return false;
        start = comma + 1;
    }
}

int brokenCount(const std::string& text) {
    const SplitText cSplit(text);
    const List& c = cSplit.all();
    int count = 0;
    for (const auto& [from, to] : numbers(c)) count += isBrokenGrouping(joined(c, from, to));
    return count;
}

Repaired repair(const std::string& first, const std::string& second) {
    const SplitText one(first);
    const auto firstNumbers = numbers(one.all());
    std::vector<size_t> broken;
    for (size_t k = 0; k < firstNumbers.size(); ++k)
        if (isBrokenGrouping(joined(one.all(), firstNumbers[k].first, firstNumbers[k].second))) broken.push_back(k);
    if (broken.empty()) return {first, {Outcome::Kind::noBrokenGrouping, 0, 0}};
    const SplitText twoSplit(second);
    const List& two = twoSplit.all();
    const auto secondNumbers = numbers(two);
    // Numbers are paired by position alone, so unequal counts would match the wrong ones.
    if (secondNumbers.size() != firstNumbers.size())
        return {first, {Outcome::Kind::countsDiffer, int(firstNumbers.size()), int(secondNumbers.size())}};
    size_t cursor = 0;
    int replaced = 0;
    std::string text;
    for (size_t k : broken) {
        const auto [from, to] = secondNumbers[k];
        const std::string candidate = joined(two, from, to);
        // Skipping leaves cursor in place, so the next copy carries this number over unchanged.
        if (isBrokenGrouping(candidate)) continue;
        text += one.text(cursor, firstNumbers[k].first) + candidate;
        cursor = firstNumbers[k].second;
        ++replaced;
    }
    const int count = int(broken.size());
    if (replaced == 0) return {first, {Outcome::Kind::allBrokenInSecond, count, 0}};
    text += one.text(cursor, one.size());
    return {text, {replaced == count ? Outcome::Kind::replacedAll : Outcome::Kind::replacedSome, count, replaced}};
}

}  // namespace varnoli::AmountRegroup
