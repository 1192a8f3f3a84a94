/*
 * Splits text into characters and finds, replaces and compares words on character boundaries.
 * There are two paths: a text whose scalars are all simple is handled directly on its bytes, and
 * any other goes through the grapheme rules into a SplitText, whose canonical forms are compared
 * with a composed word. Matching uses the canonical forms while output is taken from the written
 * ones, so text that is not replaced keeps its spelling. The lists hold views, so the source text
 * has to stay alive and unchanged while they are in use.
 */
#include "tebrin/Dictation/Common/SplitText.h"

#include "TebrinAPI/Foundations/Graphemes.h"
#include "TebrinAPI/Foundations/Text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <optional>

namespace varnoli {
namespace {

// The instances are shared ones owned by ICU and must not be deleted. On null the callers carry on
// without ICU: normalized() returns its input and alreadyComposed() answers true.
const icu::Normalizer2* normalizer(bool compatibility) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* form =
        compatibility ? icu::Normalizer2::getNFKCInstance(status) : icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? form : nullptr;
}

std::string normalized(std::string_view text, bool compatibility) {
    const icu::Normalizer2* form = normalizer(compatibility);
    if (!form) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    icu::UnicodeString normal = form->normalize(unicode, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    return normal.toUTF8String(out);
}

// Whether every scalar is one that composition leaves as it is wherever it stands.
bool composedScalars(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (int32_t at = 0, length = int32_t(text.size()); at < length;) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        // U8_NEXT gives a negative value for a broken sequence.
        if (c < 0) return false;
        // Below U+0300 nothing changes under NFC, which spares the property lookups. The combining
        // class is tested as well because a mark can pass the quick check and still be reordered
        // among its neighbours.
        if (c >= 0x300 && (u_getIntPropertyValue(c, UCHAR_NFC_QUICK_CHECK) != UNORM_YES || u_getCombiningClass(c) != 0))
            return false;
    }
    return true;
}

// Whether the text is in composed form already, which is nearly every transcript.
bool alreadyComposed(std::string_view text) {
    if (composedScalars(text)) return true;
    const icu::Normalizer2* nfc = normalizer(false);
    if (!nfc) return true;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    // An answer of "maybe" counts as not composed; that costs a normalization but cannot give a
    // wrong result.
    return nfc->quickCheck(unicode, status) == UNORM_YES && U_SUCCESS(status);
}

// Whether every scalar of the text is a character of its own and already composed: no scalar that
// joins its neighbours into one grapheme cluster (marks, joiners, CR, Hangul jamo, regional
// indicators, prepended marks) and none that composition would change. Most transcripts are such
// texts, split here without the break rules. Counts the scalars.
bool isSimpleScalar(UChar32 c) {
    // CR is refused because it forms one character with a following LF; LF itself may pass, as it
    // joins nothing but a CR before it. The ranges below leave out the joining marks next to them,
    // such as U+302A, U+3099 and U+FF9E, and have to keep doing so if they are widened.
    if (c < 0 || c == '\r') return false;
    // The common scripts of a transcript, known to be simple without asking ICU.
    if (c < 0x300 || (c >= 0x3001 && c <= 0x3029) || (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) ||
        c == 0x30FC || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF01 && c <= 0xFF5E) || (c >= 0xFF61 && c <= 0xFF9D))
        return true;
    // Controls break on both sides, so they stand alone like ordinary scalars. Precomposed Hangul
    // syllables have cluster classes of their own, so Korean text takes the grapheme path.
    const int32_t cluster = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
    if (cluster != U_GCB_OTHER && cluster != U_GCB_CONTROL) return false;
    return u_getIntPropertyValue(c, UCHAR_NFC_QUICK_CHECK) == UNORM_YES && u_getCombiningClass(c) == 0;
}

// The count covers the whole text only when the result is true; on false it stops at the first
// scalar that is not simple.
bool simpleScalars(std::string_view text, size_t& count) {
    count = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (int32_t at = 0, length = int32_t(text.size()); at < length; ++count) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        if (!isSimpleScalar(c)) return false;
    }
    return true;
}

// Whether the first (last) `count` scalars of the text, or all of them when it has fewer, are
// simple. A simple scalar is a character of its own whatever stands beyond it, so a simple word
// that the text begins (ends) with, byte for byte, is then a whole-character match, and one it
// does not begin (end) with is none.
bool simpleHead(std::string_view text, size_t count) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (int32_t at = 0, length = int32_t(text.size()); at < length && count > 0; --count) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        if (!isSimpleScalar(c)) return false;
    }
    return true;
}
bool simpleTail(std::string_view text, size_t count) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (int32_t at = int32_t(text.size()); at > 0 && count > 0; --count) {
        UChar32 c;
        U8_PREV(bytes, 0, at, c);
        if (!isSimpleScalar(c)) return false;
    }
    return true;
}

}  // namespace

SplitText::SplitText(std::string_view text) {
    size_t count = 0;
    // Passing this test also proves the text well formed, since a broken sequence decodes to a
    // negative scalar. The length taken from the lead byte below depends on that.
    if (simpleScalars(text, count)) {
        written_.reserve(count);
        for (size_t at = 0; at < text.size();) {
            // The text is valid UTF-8: the lead byte gives the scalar's length.
            const auto lead = static_cast<unsigned char>(text[at]);
            const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            written_.push_back(text.substr(at, length));
            at += length;
        }
        // canonical_ stays empty here, which makes operator[] and all() fall back to the written
        // characters.
        return;
    }
    const std::vector<size_t> ends = Graphemes::ends(text);
    written_.reserve(ends.size());
    size_t start = 0;
    for (size_t end : ends) {
        written_.push_back(text.substr(start, end - start));
        start = end;
    }
    if (alreadyComposed(text)) return;
    // From here on canonical_ gets exactly one entry per written character, so one index serves
    // both lists.
    canonical_.reserve(written_.size());
    for (std::string_view character : written_) {
        std::string form = RuleText::composed(character);
        if (form == character) {
            canonical_.push_back(character);
        } else {
            // A deque does not move its elements when it grows at the end, so the views taken of
            // earlier forms stay valid. In a vector, growth would relocate the strings and leave
            // those views dangling.
            composedForms_.push_back(std::move(form));
            canonical_.push_back(composedForms_.back());
        }
    }
}

// The word is not composed here: pass it in composed form, as replacingAll() and contains() do, or
// a decomposed word will miss its composed match.
size_t SplitText::spells(size_t at, std::string_view word) const { return RuleText::spellsAt(all(), at, word); }

std::string SplitText::text(size_t from, size_t to) const {
    return RuleText::joined(written_, from, to);
}

namespace RuleText {

std::string composed(std::string_view text) { return alreadyComposed(text) ? std::string(text) : normalized(text, false); }
std::string compatibilityComposed(std::string_view text) { return normalized(text, true); }
// Equal bytes settle the question without composing either side.
bool canonicallyEqual(std::string_view a, std::string_view b) { return a == b || composed(a) == composed(b); }

std::optional<char32_t> firstScalar(std::string_view character) {
    if (character.empty()) return std::nullopt;
    int32_t offset = 0;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), offset, int32_t(character.size()), c);
    if (c < 0) return std::nullopt;
    return char32_t(c);
}

std::optional<char32_t> singleScalar(std::string_view character) {
    if (character.empty()) return std::nullopt;
    int32_t offset = 0;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), offset, int32_t(character.size()), c);
    // One decoding has to use up all the bytes. "e" followed by U+0301 has three bytes and the
    // offset stops at 1, so there is none; the composed "é" has two, the offset reaches 2, and
    // U+00E9 is returned.
    if (c < 0 || size_t(offset) != character.size()) return std::nullopt;
    return char32_t(c);
}

bool singleIn(std::string_view character, char32_t first, char32_t last) {
    auto scalar = singleScalar(character);
    return scalar && *scalar >= first && *scalar <= last;
}

bool singleAmong(std::string_view character, std::u32string_view scalars) {
    auto scalar = singleScalar(character);
    return scalar && scalars.find(*scalar) != std::u32string_view::npos;
}

bool isLetter(char32_t scalar) { return u_hasBinaryProperty(UChar32(scalar), UCHAR_ALPHABETIC); }
// Wider than the decimal digits: "½" and the ideograph "五" count as numbers too.
bool isNumber(char32_t scalar) { return u_getIntPropertyValue(UChar32(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE; }
bool isWhiteSpace(char32_t scalar) { return u_hasBinaryProperty(UChar32(scalar), UCHAR_WHITE_SPACE); }

bool isLetter(std::string_view character) {
    auto scalar = firstScalar(character);
    return scalar && isLetter(*scalar);
}
bool isNumber(std::string_view character) {
    auto scalar = firstScalar(character);
    return scalar && isNumber(*scalar);
}
bool isLetterOrNumber(std::string_view character) { return isLetter(character) || isNumber(character); }
bool isWhiteSpace(std::string_view character) {
    auto scalar = firstScalar(character);
    return scalar && isWhiteSpace(*scalar);
}

bool isASCIIDigit(std::string_view character) {
    // The length test comes first, so character[0] exists, and full-width digits, three bytes
    // each, are refused.
    return character.size() == 1 && character[0] >= '0' && character[0] <= '9';
}

std::string utf8(char32_t scalar) {
    char bytes[4];
    int32_t length = 0;
    UBool error = false;
    // A surrogate or a value above U+10FFFF sets the error flag, and the result is then an empty
    // string.
    U8_APPEND(reinterpret_cast<uint8_t*>(bytes), length, 4, UChar32(scalar), error);
    return error ? std::string() : std::string(bytes, size_t(length));
}

std::string primaryLanguage(std::string_view setting) {
    std::string language = lowercasedASCII(trimmed(setting));
    std::replace(language.begin(), language.end(), '_', '-');
    size_t start = 0;
    // Empty pieces are skipped: "_ZH_Hans" has become "-zh-hans", whose first piece is empty, so
    // start moves to 1 and "zh" is returned. A setting of separators alone ends the loop and gives
    // "".
    while (start < language.size()) {
        size_t end = language.find('-', start);
        if (end == std::string::npos) end = language.size();
        if (end > start) return language.substr(start, end - start);
        start = end + 1;
    }
    return "";
}

size_t spellsAt(const CharacterList& characters, size_t at, std::string_view word) {
    size_t offset = 0;
    for (size_t i = at; i < characters.size() && offset < word.size(); ++i) {
        std::string_view character = characters[i];
        // When fewer bytes of the word are left than the character has, the compared piece is
        // shorter and differs, so a word that ends inside a character does not match.
        if (word.compare(offset, character.size(), character) != 0) return 0;
        offset += character.size();
        // Starting at 3 and finishing on the character at 5 gives 5 - 3 + 1 = 3 characters.
        if (offset == word.size()) return i - at + 1;
    }
    return 0;
}

size_t spellsBefore(const CharacterList& characters, size_t end, std::string_view word) {
    size_t remaining = word.size();
    end = std::min(end, characters.size());
    for (size_t i = end; i > 0 && remaining > 0; --i) {
        std::string_view character = characters[i - 1];
        // The size test has to come first: without it the unsigned subtraction would wrap round
        // for a character longer than what is left of the word.
        if (character.size() > remaining || word.compare(remaining - character.size(), character.size(), character) != 0)
            return 0;
        remaining -= character.size();
        // With end 5 and a match on the characters at 4 and 3, i is 4 here and the count is 5 - 4
        // + 1 = 2; the word then starts at end - 2 = 3.
        if (remaining == 0) return end - i + 1;
    }
    return 0;
}

std::string joined(const CharacterList& characters, size_t from, size_t to) {
    std::string out;
    // Bounds past the list are cut off, and from >= to gives an empty string.
    for (size_t i = from; i < to && i < characters.size(); ++i) out += characters[i];
    return out;
}

bool isSimple(std::string_view text) {
    size_t count = 0;
    return simpleScalars(text, count);
}

std::string replacingAll(std::string_view text, std::string_view from, std::string_view to, bool knownSimple) {
    if (from.empty()) return std::string(text);
    const bool simple = knownSimple || isSimple(text);
    if (simple && text.find(from) == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    // With both texts simple, a byte match begins and ends on character boundaries, so no split is
    // needed. Replacing "aa" by "b" in "aaa" finds 0, goes on at 2 and appends the rest: "ba".
    if (simple && (knownSimple || isSimple(from))) {
        size_t at = 0;
        for (size_t found; (found = text.find(from, at)) != std::string_view::npos; at = found + from.size())
            out.append(text.substr(at, found - at)).append(to);
        return out.append(text.substr(at));
    }
    const SplitText characters(text);
    const std::string canonicalFrom = composed(from);
    for (size_t i = 0; i < characters.size();) {
        if (size_t length = characters.spells(i, canonicalFrom)) {
            out.append(to);
            // Steps over the whole match, so matches do not overlap and the replacement is not
            // searched again.
            i += length;
        } else {
            out.append(characters.written(i++));
        }
    }
    return out;
}

bool contains(std::string_view text, std::string_view word) {
    // spells() gives 0 for an empty word, which would read as not found, so this case is settled
    // first.
    if (word.empty()) return true;
    if (isSimple(text)) return text.find(word) != std::string_view::npos;
    const SplitText characters(text);
    const std::string canonical = composed(word);
    for (size_t i = 0; i < characters.size(); ++i)
        if (characters.spells(i, canonical)) return true;
    return false;
}

bool beginsWith(std::string_view text, std::string_view word) {
    if (word.empty()) return true;
    size_t scalars = 0;
    // One scalar beyond the word is checked too, since a mark there would join the word's last
    // character: "e" followed by U+0301 starts with the byte of "e" but not with the character
    // "e".
    if (simpleScalars(word, scalars) && simpleHead(text, scalars + 1)) return text.starts_with(word);
    const SplitText characters(text);
    return characters.spells(0, composed(word)) > 0;
}

bool endsWith(std::string_view text, std::string_view word) {
    if (word.empty()) return true;
    size_t scalars = 0;
    // Here the extra scalar is the one before the word: "\r\n" ends with the byte of "\n", but the
    // CR sends it to the split, where CR LF is one character and does not match.
    if (simpleScalars(word, scalars) && simpleTail(text, scalars + 1)) return text.ends_with(word);
    const SplitText characters(text);
    return spellsBefore(characters.all(), characters.size(), composed(word)) > 0;
}

std::string lowercased(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return lowercasedASCII(text);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    // The root locale keeps the result independent of the system language; Turkish rules would
    // turn "I" into a dotless "ı".
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    return unicode.toUTF8String(out);
}

CharacterSet::CharacterSet(std::initializer_list<std::string_view> members) {
    // Members that are not exactly one scalar are dropped silently. The list must be sorted
    // afterwards, as contains() does a binary search.
    for (std::string_view member : members)
        if (auto scalar = singleScalar(member)) sorted_.push_back(*scalar);
    std::sort(sorted_.begin(), sorted_.end());
}

bool CharacterSet::contains(std::string_view character) const {
    // A scalar takes at most four bytes in UTF-8, so a longer character cannot be a member and
    // need not be decoded.
    if (character.empty() || character.size() > 4) return false;
    auto scalar = singleScalar(character);
    return scalar && std::binary_search(sorted_.begin(), sorted_.end(), *scalar);
}

bool oneOf(std::string_view character, std::initializer_list<std::string_view> set) {
    // Characters of one script mostly differ in their last byte: looked at first, it settles
    // nearly every comparison without a call to compare the rest.
    if (character.empty()) return std::find(set.begin(), set.end(), character) != set.end();
    // The equal size, tested first, also guarantees that member is not empty when back() is
    // called.
    for (std::string_view member : set)
        if (member.size() == character.size() && member.back() == character.back() && member == character) return true;
    return false;
}

}  // namespace RuleText
}  // namespace varnoli
