/*
 * Decides whether a search term occurs in a text and which parts of the text it covers. Both
 * questions rest on one comparison key, made by keyOf. For highlighting, the text goes through two
 * mappings, source to folded text and folded text to keys, each recording where its characters
 * start. A hit among the keys is then led back through both to whole source characters, and the
 * resulting ranges are merged. The only shared state is the set of ICU normalizers, fetched once.
 */
#include "tebrin/Popup/SearchHighlight.h"

#include "TebrinAPI/Foundations/Text.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace varnoli::SearchHighlight {

namespace {

struct Normalizers {
    const icu::Normalizer2* nfkc = nullptr;
    const icu::Normalizer2* nfd = nullptr;
    const icu::Normalizer2* nfc = nullptr;
};

const Normalizers& normalizers() {
    // Initialised once, even with several threads calling. The instances belong to ICU and must
    // not be deleted. If one cannot be had, all three stay null and normalised() hands texts back
    // unchanged.
    static const Normalizers all = [] {
        UErrorCode status = U_ZERO_ERROR;
        Normalizers n{icu::Normalizer2::getNFKCInstance(status), icu::Normalizer2::getNFDInstance(status),
                      icu::Normalizer2::getNFCInstance(status)};
        return U_SUCCESS(status) ? n : Normalizers{};
    }();
    return all;
}

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    return text.toUTF8String(out);
}

// A text that cannot be normalised is compared as it is.
icu::UnicodeString normalised(const icu::Normalizer2* form, const icu::UnicodeString& text) {
    if (!form) return text;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = form->normalize(text, status);
    return U_SUCCESS(status) ? out : text;
}

bool isASCII16(const icu::UnicodeString& text, int32_t start, int32_t end) {
    for (int32_t i = start; i < end; ++i)
        if (text.charAt(i) >= 0x80) return false;
    return true;
}

// Width (form KC), then case folded, then without non-spacing marks (diacritics, and the kana
// voicing marks, which Unicode decomposes the same way).
icu::UnicodeString keyOf(const icu::UnicodeString& text) {
    // For ASCII, lower case equals the folded form and there are no marks, so the normalizers can
    // be skipped.
    if (isASCII16(text, 0, text.length())) return icu::UnicodeString(text).toLower(icu::Locale::getRoot());
    const Normalizers& n = normalizers();
    // The order matters: marks can be dropped only after form D has split them off, and form C
    // then rejoins what remains, such as Hangul syllables. A full-width "É" becomes "É", "é", "e"
    // plus a mark, and finally "e".
    icu::UnicodeString folded = normalised(n.nfkc, text);
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    icu::UnicodeString decomposed = normalised(n.nfd, folded);
    // The marks are dropped; the runs between them are copied whole, and a text without any (most
    // are) is not copied at all.
    icu::UnicodeString bare;
    int32_t runStart = 0;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        int32_t next = i + U16_LENGTH(c);
        if (u_charType(c) == U_NON_SPACING_MARK) {
            bare.append(decomposed, runStart, i - runStart);
            runStart = next;
        }
        i = next;
    }
    // Still 0 only when no mark was found, since a mark at the very start already moves runStart
    // past itself.
    if (runStart == 0) return normalised(n.nfc, decomposed);
    bare.append(decomposed, runStart, decomposed.length() - runStart);
    return normalised(n.nfc, bare);
}

// Calls `each(start, end)` for every user-perceived character of the text.
template <typename Each>
void forEachCharacter(const icu::UnicodeString& text, Each each) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        // Without a break iterator each code point counts as a character; moveIndex32 keeps
        // surrogate pairs whole.
        for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) each(i, text.moveIndex32(i, 1));
        return;
    }
    breaks->setText(text);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) each(start, end);
}

// The folded text as the matcher sees it: the keys of its characters one after the other, with
// where each key starts and which characters of the folded text it stands for.
struct KeyedText {
    icu::UnicodeString keys;
    std::vector<int32_t> keyStarts, foldedStarts, foldedEnds;
};

KeyedText keyed(const icu::UnicodeString& folded) {
    KeyedText out;
    forEachCharacter(folded, [&](int32_t start, int32_t end) {
        icu::UnicodeString key = keyOf(icu::UnicodeString(folded, start, end - start));
        // A character made only of marks has an empty key. Leaving it out keeps keyStarts strictly
        // rising, so each position in the keys belongs to one character.
        if (key.isEmpty()) return;
        out.keyStarts.push_back(out.keys.length());
        out.foldedStarts.push_back(start);
        out.foldedEnds.push_back(end);
        out.keys.append(key);
    });
    return out;
}

// The index of the last entry at most `value` (0 when none is).
size_t lastAtMost(const std::vector<int32_t>& starts, int32_t value, size_t count) {
    // With starts {0, 2, 3}, value 2 gives index 1 and value 1 gives index 0. Among equal starts
    // the last one wins.
    auto end = starts.begin() + std::ptrdiff_t(count);
    auto it = std::upper_bound(starts.begin(), end, value);
    return it == starts.begin() ? 0 : size_t(it - starts.begin() - 1);
}

Range sourceRange(const FoldMap& map, int location, int length) {
    // An empty map stands for an ASCII text, where offsets are the same on both sides.
    if (map.foldedStarts.empty()) return {location, length};
    size_t n = map.foldedStarts.size();
    size_t first = 0, afterLast = 1;
    if (n >= 3) {
        // The last entry of both lists is the end of the text, not a character, hence n - 1. For
        // the "ﬁ" ligature followed by "x", sourceStarts is {0, 1, 2} and foldedStarts {0, 2, 3};
        // a match on the folded "i" (location 1, length 1) gives first 0 and afterLast 1, so the
        // whole ligature is marked.
        first = lastAtMost(map.foldedStarts, location, n - 1);
        afterLast = lastAtMost(map.foldedStarts, location + length - 1, n - 1) + 1;
    }
    return {map.sourceStarts[first], map.sourceStarts[afterLast] - map.sourceStarts[first]};
}

}  // namespace

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string folded(std::string_view text) {
    if (isASCII(text)) return std::string(text);
    return utf8(normalised(normalizers().nfkc, unicode(text)));
}

std::string matchKey(std::string_view text) {
    // Both branches must agree on ASCII, because an ASCII term is also compared with keys of other
    // texts.
    return isASCII(text) ? lowercasedASCII(text) : utf8(keyOf(unicode(text)));
}

bool matches(std::string_view text, std::string_view term) {
    icu::UnicodeString key = keyOf(unicode(term));
    // A term whose key is empty matches every text, whereas ranges() skips it and marks nothing.
    return key.isEmpty() || keyOf(unicode(text)).indexOf(key) >= 0;
}

FoldMap foldMap(std::string_view text) {
    FoldMap map;
    if (isASCII(text)) {
        map.folded.assign(text.begin(), text.end());
        return map;
    }
    icu::UnicodeString source = unicode(text);
    icu::UnicodeString folded;
    forEachCharacter(source, [&](int32_t start, int32_t end) {
        map.sourceStarts.push_back(start);
        map.foldedStarts.push_back(folded.length());
        icu::UnicodeString character(source, start, end - start);
        folded.append(isASCII16(source, start, end) ? character : normalised(normalizers().nfkc, character));
    });
    // The closing entries let sourceRange() take the end of the last character as the start of the
    // next.
    map.sourceStarts.push_back(source.length());
    map.foldedStarts.push_back(folded.length());
    map.folded.assign(reinterpret_cast<const char16_t*>(folded.getBuffer()), size_t(folded.length()));
    return map;
}

std::vector<Range> ranges(std::string_view text, const std::vector<std::string>& terms) {
    if (terms.empty() || text.empty()) return {};
    FoldMap map = foldMap(text);
    if (map.folded.empty()) return {};
    KeyedText index = keyed(icu::UnicodeString(map.folded.data(), int32_t(map.folded.size())));
    std::vector<Range> found;
    for (const std::string& term : terms) {
        icu::UnicodeString key = keyOf(unicode(term));
        if (key.isEmpty()) continue;
        for (int32_t at = index.keys.indexOf(key); at >= 0;) {
            size_t first = lastAtMost(index.keyStarts, at, index.keyStarts.size());
            // The last matched unit is looked up, not the one after it, so the range ends with the
            // character holding it. "ß" has the key "ss": the term "s" hits it twice, and both
            // hits give the same one-character range.
            size_t last = lastAtMost(index.keyStarts, at + key.length() - 1, index.keyStarts.size());
            int32_t location = index.foldedStarts[first];
            found.push_back(sourceRange(map, location, index.foldedEnds[last] - location));
            // The search goes on behind the match, so matches of one term never overlap; those of
            // different terms may.
            int32_t next = at + key.length();
            at = next < index.keys.length() ? index.keys.indexOf(key, next) : -1;
        }
    }
    return merged(std::move(found));
}

std::vector<Range> merged(std::vector<Range> ranges) {
    if (ranges.size() < 2) return ranges;
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.location < b.location; });
    std::vector<Range> out{ranges.front()};
    for (size_t i = 1; i < ranges.size(); ++i) {
        Range& last = out.back();
        const Range& next = ranges[i];
        // >= also joins ranges that touch: {0, 2} and {2, 3} become {0, 5}. The maximum keeps a
        // range that encloses the next from shrinking.
        if (last.location + last.length >= next.location)
            last.length = std::max(last.location + last.length, next.location + next.length) - last.location;
        else
            out.push_back(next);
    }
    return out;
}

}  // namespace varnoli::SearchHighlight
