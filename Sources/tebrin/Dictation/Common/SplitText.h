#pragma once
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

// A list of characters, each a view into a text or a constant.
using CharacterList = std::vector<std::string_view>;

// A text split once into its user-perceived characters (extended grapheme clusters). Each character
// is kept as written, for output, and in its canonical composed form, for comparing: two characters
// are equal when they are canonically equivalent. CR LF is one character, equal to neither CR nor LF.
// The characters are views into the text, which must outlive the split.
class SplitText {
public:
    SplitText() = default;
    explicit SplitText(std::string_view text);
    explicit SplitText(const char* text) : SplitText(std::string_view(text)) {}
    explicit SplitText(std::string&&) = delete;  // the characters would outlive the text
    SplitText(const SplitText&) = delete;
    SplitText& operator=(const SplitText&) = delete;
    SplitText(SplitText&&) = default;
    SplitText& operator=(SplitText&&) = default;

    size_t size() const { return written_.size(); }
    bool empty() const { return written_.empty(); }
    // The canonical form of the character at i, for comparing.
    std::string_view operator[](size_t i) const { return canonical_.empty() ? written_[i] : canonical_[i]; }
    std::string_view written(size_t i) const { return written_[i]; }
    const CharacterList& written() const { return written_; }
    const CharacterList& all() const { return canonical_.empty() ? written_ : canonical_; }

    // How many characters from `at` spell `word` exactly (its end on a character boundary); 0 when
    // they do not, or when `word` is empty.
    size_t spells(size_t at, std::string_view word) const;
    bool is(size_t at, std::string_view character) const { return at < size() && (*this)[at] == character; }
    // The written characters from `from` up to `to`, joined.
    std::string text(size_t from, size_t to) const;
    std::string text() const { return text(0, size()); }

private:
    CharacterList written_;
    CharacterList canonical_;                // empty when every character is written canonically
    std::deque<std::string> composedForms_;  // the canonical forms that differ from the written ones
};

namespace RuleText {

// Canonical composition (NFC) and compatibility composition (NFKC).
std::string composed(std::string_view text);
std::string compatibilityComposed(std::string_view text);
bool canonicallyEqual(std::string_view a, std::string_view b);

// The scalar of a character made of exactly one Unicode scalar; none otherwise.
std::optional<char32_t> singleScalar(std::string_view character);
// The first scalar of a character; none for an empty or broken one.
std::optional<char32_t> firstScalar(std::string_view character);
// The one-scalar character's scalar when it lies in [first, last].
bool singleIn(std::string_view character, char32_t first, char32_t last);
// Whether the character is one scalar of `scalars`: one decoding, where comparing the character
// with each member in turn costs a comparison per member.
bool singleAmong(std::string_view character, std::u32string_view scalars);

// Unicode properties of a scalar: Alphabetic, a Numeric_Type other than None, White_Space.
bool isLetter(char32_t scalar);
bool isNumber(char32_t scalar);
bool isWhiteSpace(char32_t scalar);
// The same properties of a character, judged by its first scalar.
bool isLetter(std::string_view character);
bool isNumber(std::string_view character);
bool isLetterOrNumber(std::string_view character);
bool isWhiteSpace(std::string_view character);

// A one-scalar ASCII digit "0" to "9".
bool isASCIIDigit(std::string_view character);
// The UTF-8 form of a scalar.
std::string utf8(char32_t scalar);
// The primary language subtag of a setting: trimmed, "_" read as "-", lower-cased, the first
// non-empty piece before a "-".
std::string primaryLanguage(std::string_view setting);
// How many characters of a list, from `at` on (or ending just before `end`), spell `word`; 0 when
// they do not. The characters are compared in canonical form, the word's ends on character boundaries.
size_t spellsAt(const CharacterList& characters, size_t at, std::string_view word);
size_t spellsBefore(const CharacterList& characters, size_t end, std::string_view word);
// The characters from `from` up to `to`, joined.
std::string joined(const CharacterList& characters, size_t from, size_t to);
// Whether every scalar of the text is a character of its own and already composed (no marks,
// joiners, CR and the like): such a text may be searched byte by byte.
bool isSimple(std::string_view text);
// The text with every occurrence of `from`, found left to right without overlap and whole
// characters only, replaced by `to`. `knownSimple`: the caller knows both texts are simple.
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to, bool knownSimple = false);
// Whether the text holds `word` somewhere, whole characters only.
bool contains(std::string_view text, std::string_view word);
// Whether the text begins (ends) with `word`, whole characters only.
bool beginsWith(std::string_view text, std::string_view word);
bool endsWith(std::string_view text, std::string_view word);
// Unicode default lower-casing (no locale).
std::string lowercased(std::string_view text);
// A set of one-scalar characters, looked up by scalar.
class CharacterSet {
public:
    CharacterSet(std::initializer_list<std::string_view> members);
    bool contains(std::string_view character) const;

private:
    std::vector<char32_t> sorted_;
};
// Whether `character` is one of `set`.
bool oneOf(std::string_view character, std::initializer_list<std::string_view> set);

}  // namespace RuleText
}  // namespace varnoli
