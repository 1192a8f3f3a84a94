/*
 * Compares a typed dictation with what the field holds now and reduces the difference to one
 * replaced word, or to the reason why there is none. locate finds the stretch in a window of the
 * field, Settle waits until its text has stopped changing, and change then judges that text.
 * Characters are compared as whole units, while positions are counted in UTF-16 units, so the
 * helpers convert between the two.
 */
#include "tebrin/Dictation/Dictionary/CorrectionDiff.h"

#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Dictionary/DictationCorrection.h"
#include "tebrin/Dictation/Dictionary/VoiceEditWords.h"
#include "tebrin/Dictation/Insertion/InsertionText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include <memory>
#include <vector>

namespace varnoli::CorrectionDiff {
namespace {

using InsertionText::utf16;
using InsertionText::utf8;

// Turns a span of whole characters into UTF-16 units, the measure in which token positions and
// substrings are compared below.
int64_t unitsOf(const SplitText& text, size_t from, size_t to) { return int64_t(utf16(text.text(from, to)).size()); }

// The mask covers all Unicode punctuation categories, so "e-mail" and "don't" are caught. Symbols
// are not punctuation: the plus signs of "C++" pass.
bool holdsSpaceOrPunctuation(std::string_view word) {
    for (char32_t c : InsertionText::codePoints(utf16(word)))
        if (u_isUWhiteSpace(UChar32(c)) || (U_GET_GC_MASK(UChar32(c)) & U_GC_P_MASK)) return true;
    return false;
}

std::vector<std::string> tokenTexts(std::string_view text) {
    std::vector<std::string> texts;
    for (auto& token : DictationCorrection::tokens(text)) texts.push_back(std::move(token.text));
    return texts;
}

// Two or three tokens all replaced are one change; one left as it was between or beside changed
// ones shows two edits.
bool isSeveralChanges(std::string_view old, std::string_view replacement) {
    const std::vector<std::string> a = tokenTexts(old), b = tokenTexts(replacement);
    // More than three old tokens are too many for one word, whatever the replacement looks like.
    if (a.size() > 3) return true;
    // A single token is one change by itself, and lists of different length cannot be compared
    // place by place, so both pass as one change.
    if (a.size() < 2 || a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] == b[i]) return true;
    return false;
}

// The range widened to whole user-perceived characters of the text.
Range wholeCharacters(const std::u16string& units, Range range) {
    // An anchor cut through a surrogate pair or before a combining mark could match half a
    // character. For an emoji of one surrogate pair, {0, 1} becomes {0, 2}. If the iterator cannot
    // be made, the range stays as it was.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return range;
    // This string only borrows the buffer of units, which must stay unchanged for as long as the
    // iterator is in use.
    icu::UnicodeString text(false, units.data(), int32_t(units.size()));
    characters->setText(text);
    const int32_t end = int32_t(range.location + range.length);
    const int32_t from = characters->isBoundary(int32_t(range.location)) ? int32_t(range.location)
                                                                         : characters->preceding(int32_t(range.location));
    const int32_t to = characters->isBoundary(end) ? end : characters->following(end);
    return {from, to - from};
}

}  // namespace

// The caller puts these words into its "no offer" line; they are for reading and need not equal
// the enumerator names.
const char* logWord(Rejection rejection) {
    switch (rejection) {
    case Rejection::unchanged: return "unchanged";
    case Rejection::rewrite: return "rewrite";
    case Rejection::insertionOrDeletion: return "insertionOrDeletion";
    case Rejection::severalChanges: return "several changes";
    case Rejection::notAWord: return "not a word";
    }
    return "unchanged";
}

Result change(std::string_view typed, std::string_view now) {
    const std::string oldText = RuleText::composed(typed), newText = RuleText::composed(now);
    SplitText old(oldText), fresh(newText);
    const size_t oldCount = old.size(), newCount = fresh.size(), m = std::min(oldCount, newCount);
    // p counts equal characters from the front, s from the back. s stops at m - p so that no
    // character is counted twice: "aa" against "aaa" gives p = 2 and s = 0.
    size_t p = 0, s = 0;
    while (p < m && old[p] == fresh[p]) ++p;
    while (s < m - p && old[oldCount - 1 - s] == fresh[newCount - 1 - s]) ++s;
    if (p == m && oldCount == newCount) return Rejection::unchanged;
    const size_t k = p + s;
    // At least half of the old characters must have survived. Of 10, 5 are enough and 4 make it a
    // rewrite.
    if (2 * k < oldCount) return Rejection::rewrite;
    // If k covers the whole old text, something was only added; if it covers the whole new text,
    // something was only taken out. Neither leaves a pair of words.
    if (k >= oldCount || k >= newCount) return Rejection::insertionOrDeletion;
    const int64_t oldStart = unitsOf(old, 0, p), oldEnd = unitsOf(old, 0, oldCount - s);
    const int64_t newStart = unitsOf(fresh, 0, p), newEnd = unitsOf(fresh, 0, newCount - s);
    int64_t from = oldStart, to = oldEnd;
    for (const DictationCorrection::Token& token : DictationCorrection::tokens(oldText)) {
        // The comparisons are strict, so only a token cut through by an edge of the change widens
        // the range. A token that merely touches the edge stays out.
        if (token.location < oldStart && oldStart < token.end()) from = std::min(from, token.location);
        if (token.location < oldEnd && oldEnd < token.end()) to = std::max(to, token.end());
    }
    const std::u16string oldUnits = utf16(oldText), newUnits = utf16(newText);
    // The common start and end are equal in both texts, so widening the new range by the same
    // number of units lands on the matching stretch.
    const int64_t wordFrom = newStart - (oldStart - from), wordTo = newEnd + (to - oldEnd);
    if (wordFrom < 0 || wordTo > int64_t(newUnits.size())) return Rejection::notAWord;
    const std::string oldWord = utf8(oldUnits.substr(size_t(from), size_t(to - from)));
    const std::string newWord = utf8(newUnits.substr(size_t(wordFrom), size_t(wordTo - wordFrom)));
    if (oldWord.empty() || newWord.empty() || holdsSpaceOrPunctuation(oldWord) || holdsSpaceOrPunctuation(newWord))
        return Rejection::notAWord;
    if (isSeveralChanges(oldWord, newWord)) return Rejection::severalChanges;
    return Change{oldWord, newWord};
}

std::optional<std::string> Settle::observe(const std::string& text, const std::string& typed) {
    // With typed "a", the readings "b", "b", "b" give nothing, "b", nothing: the second confirms
    // the first, and evaluated keeps the third quiet. Only the latest text handed on is
    // remembered, so "b" can be given again after a different text has settled in between.
    if (text != typed && last == text && evaluated != text) {
        evaluated = text;
        last = text;
        return text;
    }
    last = text;
    return std::nullopt;
}

std::vector<int64_t> occurrences(std::u16string_view needle, std::u16string_view haystack) {
    std::vector<int64_t> found;
    if (needle.empty()) return found;
    // Stepping by one unit finds "aa" twice in "aaa". locate depends on this, since an anchor
    // found twice does not fix a position.
    for (size_t at = haystack.find(needle); at != std::u16string_view::npos; at = haystack.find(needle, at + 1))
        found.push_back(int64_t(at));
    return found;
}

std::optional<Range> locate(std::string_view typed, std::string_view window, int64_t originalStart, int64_t delta) {
    const std::u16string units = utf16(typed), windowUnits = utf16(window);
    const int64_t length = int64_t(units.size());
    if (length == 0 || windowUnits.empty()) return std::nullopt;
    // Anchor length grows with the text: 1 unit up to 4, a quarter below 32, then 8. So 20 units
    // give anchors of 5, and 100 units give 8.
    const int64_t n = length <= 4 ? 1 : length < 32 ? length / 4 : 8;
    const Range head = wholeCharacters(units, {0, n}), tail = wholeCharacters(units, {length - n, n});
    const std::u16string_view all(units);
    const auto heads = occurrences(all.substr(size_t(head.location), size_t(head.length)), windowUnits);
    const auto tails = occurrences(all.substr(size_t(tail.location), size_t(tail.length)), windowUnits);
    int64_t start = 0, end = 0;
    if (heads.size() == 1 && tails.size() == 1) {
        start = heads[0];
        end = tails[0] + tail.length;
        // A text of one character has the same range as head and tail, so one match serves for
        // both. Otherwise a stretch shorter than the two anchors together means that they overlap
        // or stand in the wrong order.
        const bool oneAnchor = head == tail && end - start == head.length;
        if (end - start < head.length + tail.length && !oneAnchor) return std::nullopt;
    } else if (heads.size() == 1 && tails.empty()) {
        start = heads[0];
        // The tail was edited, so the end is worked out as if all growth of the field lay before
        // it: start 2, length 10 and a growth of 1 give 13.
        end = originalStart + length + delta;
    } else if (heads.empty() && tails.size() == 1) {
        start = originalStart;
        end = tails[0] + tail.length;
    } else {
        // Neither anchor was found, or one occurs several times. Guessing here could attribute
        // other text of the field to the dictation.
        return std::nullopt;
    }
    if (start < 0 || start >= end || end > int64_t(windowUnits.size())) return std::nullopt;
    return Range{start, end - start};
}

bool matchesPasted(std::string_view read, std::string_view typed) {
    auto withoutSpace = [](std::string_view text) {
        std::u32string kept;
        for (char32_t c : InsertionText::codePoints(utf16(text)))
            if (!u_isUWhiteSpace(UChar32(c))) kept += c;
        return kept;
    };
    const std::u32string typedKept = withoutSpace(typed);
    // A typed text of white space alone matches nothing; without this test it would equal any
    // blank reading.
    return !typedKept.empty() && withoutSpace(read) == typedKept;
}

// None means that the readings could not be compared, which a caller must keep apart from false,
// the answer for two known readings that differ.
std::optional<bool> readsAlike(std::string_view a, std::string_view b, Readings& readings) {
    const std::optional<std::string> first = VoiceEdit::reading(a, readings);
    if (!first) return std::nullopt;
    const std::optional<std::string> second = VoiceEdit::reading(b, readings);
    if (!second) return std::nullopt;
    if (*first == *second) return true;
    if (SplitText(*first).size() == SplitText(*second).size()) return VoiceEdit::isTail(*first, *second);
    return false;
}

bool isAllHiragana(std::string_view text) {
    // "ー" is named on its own because it is encoded among the katakana. The range also takes in
    // the voicing marks and the iteration mark "ゝ"; kanji, spaces and punctuation fail.
    for (char32_t c : InsertionText::codePoints(utf16(text)))
        if (!((c >= 0x3041 && c <= 0x309F) || c == U'ー')) return false;
    return true;
}

}  // namespace varnoli::CorrectionDiff
