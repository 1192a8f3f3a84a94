/*
 * Works out which stretch of the last dictated text stands where the user now has a different
 * word. fromLastDictation checks age and application, builds a Context from the focused field,
 * tries byPosition on the text around the selection, and turns to byReading when that finds
 * nothing. Offsets in Token and in the range given to context count UTF-16 units, while sizes
 * taken through SplitText count characters, so the two must not be mixed. Both searches return
 * nothing rather than pick between equally good candidates.
 */
#include "tebrin/Dictation/Dictionary/DictationCorrection.h"

#include "tebrin/Dictation/Dictionary/DictionaryActions.h"
#include "tebrin/Foundations/Logger.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Dictionary/VoiceEditWords.h"
#include "tebrin/Dictation/Insertion/InsertionText.h"
#include "tebrin/Dictation/Rules/Replacer.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <set>

namespace varnoli::DictationCorrection {
namespace {

using InsertionText::utf16;
using InsertionText::utf8;

std::unique_ptr<icu::BreakIterator> japaneseWordBreaker() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaker(icu::BreakIterator::createWordInstance(icu::Locale("ja"), status));
    return U_SUCCESS(status) ? std::move(breaker) : nullptr;
}

// The characters of a text split at its ends: leading and trailing white space apart.
struct Edges {
    std::string lead, core, tail;
};

// For text that is all white space the first loop consumes everything, so lead holds it while core
// and tail are empty; a Context made from it becomes a caret after that space.
Edges whiteSpaceEdges(std::string_view text) {
    SplitText characters(text);
    size_t first = 0, last = characters.size();
    while (first < last && RuleText::isWhiteSpace(characters.written(first))) ++first;
    while (last > first && RuleText::isWhiteSpace(characters.written(last - 1))) --last;
    return {characters.text(0, first), characters.text(first, last), characters.text(last, characters.size())};
}

std::string lastCharacters(std::string_view text, size_t count) {
    SplitText characters(text);
    return characters.text(characters.size() > count ? characters.size() - count : 0, characters.size());
}

std::string firstCharacters(std::string_view text, size_t count) {
    SplitText characters(text);
    return characters.text(0, std::min(count, characters.size()));
}

// Does no bounds check: callers must ensure that at + count and from + count stay within the two
// texts.
bool sameCharacters(const SplitText& text, size_t at, const SplitText& other, size_t from, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (text[at + i] != other[from + i]) return false;
    return true;
}

}  // namespace

std::vector<Token> tokens(std::string_view text) {
    std::vector<Token> result;
    if (text.empty()) return result;
    // A break iterator holds the text it was given and its position, so each thread has its own,
    // built once and reused.
    thread_local std::unique_ptr<icu::BreakIterator> breaker = japaneseWordBreaker();
    if (!breaker) return {{std::string(text), 0, int64_t(utf16(text).size())}};
    const icu::UnicodeString units = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    breaker->setText(units);
    for (int32_t start = breaker->first(), end = breaker->next(); end != icu::BreakIterator::DONE;
         start = end, end = breaker->next()) {
        std::string piece;
        units.tempSubStringBetween(start, end).toUTF8String(piece);
        result.push_back({std::move(piece), start, end - start});
    }
    return result;
}

bool isSeparator(std::string_view text) {
    for (char32_t c : InsertionText::codePoints(utf16(text))) {
        const uint32_t mask = U_GET_GC_MASK(UChar32(c));
        // Tab, line feed to carriage return and U+0085 are control characters in Unicode, outside
        // the Z, P and S categories, so they have to be named here.
        const bool separator = (mask & (U_GC_Z_MASK | U_GC_P_MASK | U_GC_S_MASK)) != 0 || c == U'\t' ||
                               (c >= 0x0A && c <= 0x0D) || c == 0x85;
        if (!separator) return false;
    }
    return true;
}

bool isFromRecognizer(std::string_view word, std::string_view replaced) {
    const std::string folded = Replacer::foldKana(trimmed(word));
    // An empty needle would be found in any string, so a blank word must be turned away first.
    if (folded.empty()) return false;
    return Replacer::foldKana(replaced).find(folded) != std::string::npos;
}

Context::Context(std::string_view textBefore, std::string_view selected, std::string_view textAfter) {
    Edges edges = whiteSpaceEdges(selected);
    before = std::string(textBefore) + edges.lead;
    selection = std::move(edges.core);
    after = edges.tail + std::string(textAfter);
}

std::optional<Context> context(std::string_view value, std::optional<std::pair<int64_t, int64_t>> range,
                               const std::optional<std::string>& selected) {
    const std::u16string units = utf16(value);
    const bool usable = range && range->first >= 0 && range->second >= 0 &&
                        range->first + range->second <= int64_t(units.size());
    std::optional<std::pair<int64_t, int64_t>> chosen;
    // When the selected text is known, the range counts only if it cuts out exactly that text; on
    // a mismatch the text is searched for instead.
    if (usable && (!selected || utf8(units.substr(size_t(range->first), size_t(range->second))) == *selected))
        chosen = range;
    else if (!usable && !selected) return std::nullopt;
    if (!chosen) {
        if (selected->empty()) return std::nullopt;
        const std::u16string needle = utf16(*selected);
        const size_t first = units.find(needle);
        if (first == std::u16string::npos || units.find(needle, first + needle.size()) != std::u16string::npos)
            return std::nullopt;
        chosen = std::pair<int64_t, int64_t>(int64_t(first), int64_t(needle.size()));
    }
    const size_t from = size_t(chosen->first), to = size_t(chosen->first + chosen->second);
    return Context(lastCharacters(utf8(units.substr(0, from)), 40), utf8(units.substr(from, to - from)),
                   firstCharacters(utf8(units.substr(to)), 40));
}

std::optional<Context> wordAtCaret(const Context& context) {
    if (!context.selection.empty()) return context;
    const std::string joined = context.before + context.after;
    const int64_t caret = int64_t(utf16(context.before).size());
    std::optional<Token> taken;
    for (const Token& token : tokens(joined)) {
        if (isSeparator(token.text)) continue;
        // A word ending at the caret ends the search; otherwise the one the caret stands inside is
        // taken. In "foo |bar" neither holds, as bar starts at the caret and the space is a
        // separator, so there is no word.
        if (token.end() == caret) {
            taken = token;
            break;
        }
        if (!taken && token.location < caret && caret < token.end()) taken = token;
    }
    if (!taken) return std::nullopt;
    const std::u16string units = utf16(joined);
    return Context(utf8(units.substr(0, size_t(taken->location))), taken->text, utf8(units.substr(size_t(taken->end()))));
}

std::optional<std::string> byPosition(const Context& context, std::string_view final) {
    const std::string before = lastCharacters(context.before, 12), after = firstCharacters(context.after, 12);
    SplitText text(final), b(before), a(after);
    const size_t n = text.size();
    // Scores of the ends that match; -1 where none does.
    std::vector<int> afterScore(n + 1, -1), beforeScore(n + 1, -1);
    for (size_t j = 0; j <= n; ++j) {
        // With nothing after the selection, only the end of the dictation fits. Where fewer
        // characters remain than the neighbour has, all of them must match its start, since other
        // text may follow the dictation in the field.
        if (a.empty()) afterScore[j] = j == n ? 0 : -1;
        else if (n - j < a.size()) afterScore[j] = sameCharacters(text, j, a, 0, n - j) ? int(n - j) : -1;
        else afterScore[j] = sameCharacters(text, j, a, 0, a.size()) ? int(a.size()) : -1;
    }
    for (size_t k = 0; k < n; ++k) {
        // The mirror of the scoring above: at k = 0 a non-empty neighbour still scores 0, which
        // allows for text that stood in the field ahead of the dictation.
        if (b.empty()) beforeScore[k] = k == 0 ? 0 : -1;
        else if (k < b.size()) beforeScore[k] = sameCharacters(text, 0, b, b.size() - k, k) ? int(k) : -1;
        else beforeScore[k] = sameCharacters(text, k - b.size(), b, 0, b.size()) ? int(b.size()) : -1;
    }
    int best = -1, bestCount = 0;
    size_t bestFrom = 0, bestTo = 0;
    for (size_t k = 0; k < n; ++k) {
        if (beforeScore[k] < 0) continue;
        for (size_t l = k + 1; l <= std::min(n, k + 20); ++l) {
            if (afterScore[l] < 0) continue;
            const int score = beforeScore[k] + afterScore[l];
            if (score > best) {
                best = score, bestCount = 1, bestFrom = k, bestTo = l;
            } else if (score == best) {
                ++bestCount;
            }
        }
    }
    // A tie is refused, and so is a total below 2, as one matching character is weak evidence.
    // With both sides empty 0 is the only possible score, so it is accepted and a dictation of up
    // to 20 characters is returned whole.
    const bool bothEmpty = b.empty() && a.empty();
    if (best < 0 || bestCount != 1 || (!bothEmpty && best < 2)) return std::nullopt;
    return text.text(bestFrom, bestTo);
}

std::optional<std::string> byReading(std::string_view word, std::string_view final, Readings& readings) {
    const std::optional<std::string> wanted = VoiceEdit::reading(word, readings);
    if (!wanted) return std::nullopt;
    const std::string folded = Replacer::foldKana(word);
    const std::vector<Token> pieces = tokens(final);
    const std::u16string units = utf16(final);
    // Being a set, it counts a spelling that occurs several times as one answer; two different
    // spellings with the same reading are ambiguous and give none.
    std::set<std::string> found;
    for (size_t start = 0; start < pieces.size(); ++start) {
        for (size_t count = 1; count <= 3 && start + count <= pieces.size(); ++count) {
            const Token& last = pieces[start + count - 1];
            if (count > 1 && last.location != pieces[start + count - 2].end()) break;
            // Longer spans from this start would contain the separator too, hence break rather
            // than continue; the same goes for the length limit below.
            if (last.text.empty() || isSeparator(last.text)) break;
            const std::string span = utf8(units.substr(size_t(pieces[start].location), size_t(last.end() - pieces[start].location)));
            if (SplitText(span).size() > 20) break;
            // A span equal to the word after folding is no correction, but a longer one from the
            // same start may still match, so the loop goes on.
            if (Replacer::foldKana(span) == folded) continue;
            if (VoiceEdit::reading(span, readings) == wanted) found.insert(span);
        }
    }
    if (found.size() != 1) return std::nullopt;
    return *found.begin();
}

std::optional<Match> fromLastDictation(const Asked& asked, Readings& readings) {
    if (!asked.last) return std::nullopt;
    auto fresh = [&] {
        const double age = asked.now() - asked.last->insertedAt;
        return age >= 0 && age <= 300;
    };
    auto debug = [](const std::string& line) {
        if (appLog().debugEnabled()) appLog().log(LogLevel::debug, line);
    };
    if (!fresh() || !asked.frontPID || *asked.frontPID != asked.last->pid) {
        debug(asked.label + ": the last dictation is older or in another app — not matched");
        return std::nullopt;
    }
    // With an empty selection the clipboard supplies the word, so one that was corrected and then
    // copied can be looked up from a bare caret.
    const std::string userText = asked.focused && asked.focused->selected && !asked.focused->selected->empty()
                                     ? *asked.focused->selected
                                     : DictionaryCapture::sanitize(asked.clipboard);
    std::optional<Context> around;
    if (asked.focused && asked.focused->value) {
        std::optional<std::pair<int64_t, int64_t>> range;
        if (asked.focused->location && asked.focused->length) range = {{*asked.focused->location, *asked.focused->length}};
        around = context(*asked.focused->value, range, asked.focused->selected);
    }
    std::optional<std::string> located;
    std::string word = trimmed(userText);
    Match::Method method = Match::Method::position;
    if (fresh() && !word.empty()) {
        if (around) located = byPosition(*around, asked.last->final);
        if (!located) {
            located = byReading(word, asked.last->final, readings);
            method = Match::Method::reading;
        }
    } else if (fresh() && around) {
        // Reached when the selected or copied text trims to nothing; the word at the caret is
        // matched by position alone, never by reading.
        if (std::optional<Context> atCaret = wordAtCaret(*around)) {
            word = atCaret->selection;
            located = byPosition(*atCaret, asked.last->final);
        }
    }
    if (located)
        if (std::optional<VoiceEditDictionary::Pair> pair = VoiceEditDictionary::pair(std::nullopt, *located, word))
            return Match{*pair, method, isFromRecognizer(pair->misheard, asked.last->replaced), asked.last->language};
    // The selected or copied text is logged only as a character count.
    debug(asked.label + ": no single word of the last dictation matched (" +
          std::to_string(InsertionText::characterCount(userText)) + " characters selected, context " +
          (around ? "read" : "unavailable") + ")");
    return std::nullopt;
}

}  // namespace varnoli::DictationCorrection
