/*
 * Finds the word a user wants to register and decides how its pair of misheard and correct
 * spelling enters the dictionary. A dictation is cut into segments, and a span of segment indexes
 * stands for the chosen words; a field's selection is mapped back to such a span, and an edited
 * field is compared with the dictation to find a fixed word. The result of caution() goes into
 * registration(), whose plan revert() can undo later. Limits count characters, while ranges count
 * UTF-16 units, so text becomes an ICU string wherever a range cuts it.
 */
#include "tebrin/Dictation/Dictionary/QuickRegister.h"

#include "TebrinAPI/API/SecretPatterns.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Dictionary/CorrectionDiff.h"
#include "tebrin/Dictation/Dictionary/DictationCorrection.h"
#include "tebrin/Dictation/Dictionary/DictionaryActions.h"
#include "tebrin/Dictation/Rules/Replacer.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace varnoli::QuickRegister {
namespace {

// Offsets into a text are offsets into this string, never into the UTF-8 bytes: あ is three bytes
// but one unit, and an emoji beyond U+FFFF is four bytes but two units. ICU turns malformed bytes
// into U+FFFD.
icu::UnicodeString qrUnits(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

// A range that cuts a surrogate pair leaves half of it, which ICU writes as U+FFFD instead of
// failing.
std::string qrUTF8(const icu::UnicodeString& units) {
    std::string text;
    units.toUTF8String(text);
    return text;
}

size_t qrCharacters(std::string_view text) { return SplitText(text).size(); }

// The range 0x0A to 0x0D takes in vertical tab and form feed besides LF and CR; the others are the
// next-line, line and paragraph separators.
bool qrIsLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Whether a character of the text begins with a line break.
bool qrHoldsLineBreak(std::string_view text) {
    // Testing the first scalar is enough for CR LF too, whether it counts as one character or two,
    // because CR comes first.
    SplitText characters(text);
    for (size_t i = 0; i < characters.size(); ++i)
        if (std::optional<char32_t> c = RuleText::firstScalar(characters.written(i)); c && qrIsLineBreak(*c)) return true;
    return false;
}

// White space, line breaks, punctuation and symbols at both ends of a selection.
bool qrIsEdge(UChar32 c) {
    return u_isUWhiteSpace(c) || qrIsLineBreak(char32_t(c)) ||
           (U_GET_GC_MASK(c) & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

// Steps over whole scalars from each end, so a cut never falls inside one: 「東京」。 becomes 東京. When
// the text holds only edge characters, start reaches end and the result is empty.
std::string qrEdgeTrimmed(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = int32_t(text.size());
    int32_t start = 0, end = length;
    while (start < end) {
        int32_t next = start;
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(bytes, next, length, c);
        if (!qrIsEdge(c)) break;
        start = next;
    }
    while (end > start) {
        int32_t previous = end;
        UChar32 c = 0;
        U8_PREV_OR_FFFD(bytes, 0, previous, c);
        if (!qrIsEdge(c)) break;
        end = previous;
    }
    return std::string(text.substr(size_t(start), size_t(end - start)));
}

// Must hold before a field's range is used to cut its value. It rules out a bare caret (length 0)
// and a range that outlived a longer value, and it makes the later narrowing to int32_t lossless,
// as the end lies within ICU's 32-bit length.
bool qrUsableRange(const std::optional<std::string>& value, const std::optional<Range>& range) {
    return value && range && range->location >= 0 && range->length > 0 &&
           range->end() <= int64_t(qrUnits(*value).length());
}

// Gives a pair only when the comparison yields a Change; VoiceEditDictionary::pair may still turn
// that change down.
std::optional<VoiceEditDictionary::Pair> qrChangedPair(std::string_view final, std::string_view edited) {
    const CorrectionDiff::Result result = CorrectionDiff::change(final, edited);
    const auto* change = std::get_if<CorrectionDiff::Change>(&result);
    if (!change) return std::nullopt;
    return VoiceEditDictionary::pair(std::nullopt, change->old, change->replacement);
}

}  // namespace

// The old record is erased before the new one goes in front, which keeps one per text: noting b
// again in a, b, c gives b, a, c. The order is that of noting, not of the dates, and the eleventh
// text pushes out the last.
void Records::note(Record record) {
    const std::string key = trimmed(record.final);
    if (key.empty()) return;
    std::erase_if(items, [&](const Record& kept) { return trimmed(kept.final) == key; });
    items.push_front(std::move(record));
    if (items.size() > limit) items.resize(limit);
}

// The pointer leads into the kept records, so it must not be held across a note(), which can erase
// or drop the record.
const Record* Records::record(std::string_view text) const {
    const std::string key = trimmed(text);
    for (const Record& kept : items)
        if (trimmed(kept.final) == key) return &kept;
    return nullptr;
}

// The history goes first, so a text found in both lists appears once, with the history's date, and
// takes only its recognised text and language from the record.
std::vector<Item> items(const std::vector<std::pair<std::string, double>>& history, const Records& records) {
    std::vector<Item> list;
    std::set<std::string> seen;
    for (const auto& [text, date] : history) {
        std::string t = trimmed(text);
        if (t.empty() || !seen.insert(t).second) continue;
        Item item{t, date, std::nullopt, std::nullopt};
        if (const Record* record = records.record(t)) item.replaced = record->replaced, item.language = record->language;
        list.push_back(std::move(item));
    }
    for (const Record& record : records.items) {
        std::string t = trimmed(record.final);
        if (t.empty() || !seen.insert(t).second) continue;
        list.push_back({t, record.date, record.replaced, record.language});
    }
    // Sorting before the cut lets a recent record displace an old history entry. Being stable, the
    // sort leaves history ahead of records when dates are equal.
    std::stable_sort(list.begin(), list.end(), [](const Item& a, const Item& b) { return a.date > b.date; });
    if (list.size() > 50) list.resize(50);
    return list;
}

// What the tokens leave out is filled in as non-word segments. In a text of 6 units with tokens at
// 0 to 2 and 3 to 5, the gaps 2 to 3 and 5 to 6 are added, so the ranges run on from 0 to the end.
std::vector<Segment> segments(std::string_view text) {
    std::vector<Segment> list;
    const icu::UnicodeString units = qrUnits(text);
    int64_t cursor = 0;
    auto gap = [&](int64_t from, int64_t to) {
        list.push_back({qrUTF8(units.tempSubString(int32_t(from), int32_t(to - from))), {from, to - from}, false});
    };
    for (const DictationCorrection::Token& token : DictationCorrection::tokens(text)) {
        // A token that starts before the cursor would overlap a listed segment; passing over it
        // keeps the ranges ascending and disjoint.
        if (token.location < cursor) continue;
        if (token.location > cursor) gap(cursor, token.location);
        // A separator token is listed but not as a word, so it can lie inside a span without
        // starting or ending one.
        list.push_back({token.text, {token.location, token.length}, !DictationCorrection::isSeparator(token.text)});
        cursor = token.end();
    }
    if (cursor < units.length()) gap(cursor, units.length());
    return list;
}

// Tries a run from each word segment and compares exactly, without folding kana. A run is given up
// once it has more characters than the word, which spares joining the rest of the dictation from
// every start.
std::optional<Span> span(std::string_view word, const std::vector<Segment>& segments) {
    const std::string w = trimmed(word);
    if (w.empty()) return std::nullopt;
    const size_t wanted = qrCharacters(w);
    for (size_t i = 0; i < segments.size(); ++i) {
        if (!segments[i].isWord) continue;
        std::string joined;
        for (size_t j = i; j < segments.size(); ++j) {
            joined += segments[j].text;
            if (qrCharacters(joined) > wanted) break;
            if (joined == w && segments[j].isWord) return Span{i, j};
        }
    }
    return std::nullopt;
}

// A span is only a pair of indexes, so one kept from another dictation may not fit these segments;
// both ends are checked before any access.
std::string text(const Span& span, const std::vector<Segment>& segments) {
    if (span.first >= segments.size() || span.last >= segments.size()) return "";
    std::string joined;
    for (size_t i = span.first; i <= span.last; ++i) joined += segments[i].text;
    return joined;
}

// One shared unit is enough, while ranges that only meet end to end share none. With words at 0 to
// 2 and 3 to 5, the range 1 to 4 covers both. An empty range, or one over separators alone, gives
// none.
std::optional<Span> covered(Range range, const std::vector<Segment>& segments) {
    std::optional<Span> found;
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = segments[i];
        if (!segment.isWord) continue;
        if (std::min(segment.range.end(), range.end()) - std::max(segment.range.location, range.location) < 1) continue;
        if (!found) found = Span{i, i};
        found->last = i;
    }
    return found;
}

// The index is signed so that a search can start outside the list: -1 with step +1 finds the first
// word, and the size with step -1 the last. The step must not be 0, or the loop would stay on a
// non-word segment.
std::optional<size_t> neighbour(int64_t index, int step, const std::vector<Segment>& segments) {
    for (int64_t i = index + step; i >= 0 && i < int64_t(segments.size()); i += step)
        if (segments[size_t(i)].isWord) return size_t(i);
    return std::nullopt;
}

// The separators on the way to the next word come along and count towards the limit. From the span
// 2 to 2, a next word at 4 gives 2 to 4. An equal span in return tells the caller that it could
// not grow.
Span extend(const Span& span, int step, const std::vector<Segment>& segments) {
    const std::optional<size_t> next = neighbour(int64_t(step < 0 ? span.first : span.last), step, segments);
    if (!next) return span;
    const Span grown = step < 0 ? Span{*next, span.last} : Span{span.first, *next};
    const std::string joined = text(grown, segments);
    if (qrCharacters(joined) > wordLimit || qrHoldsLineBreak(joined)) return span;
    return grown;
}

// The selected text comes back untrimmed, so callers trim it themselves. The range is consulted
// only when that text is missing or blank.
std::optional<std::string> Field::selection() const {
    if (selected && !trimmed(*selected).empty()) return selected;
    if (!qrUsableRange(value, range)) return std::nullopt;
    return qrUTF8(qrUnits(*value).tempSubString(int32_t(range->location), int32_t(range->length)));
}

const char* methodName(Picked::Method method) { return method == Picked::Method::position ? "position" : "text"; }

// Looks by position first, because that tells apart a word that occurs twice in a dictation; the
// search by text alone can only take the first occurrence. The span counts segments of the trimmed
// item text, so it has to be applied to segments of that same trimmed text.
std::optional<Picked> picked(const std::optional<Field>& field, const std::vector<std::string>& texts) {
    if (!field) return std::nullopt;
    const std::string s = qrEdgeTrimmed(field->selection().value_or(""));
    if (s.empty() || qrCharacters(s) > wordLimit || qrHoldsLineBreak(s)) return std::nullopt;
    if (qrUsableRange(field->value, field->range)) {
        const icu::UnicodeString value = qrUnits(*field->value);
        const Range selection = *field->range;
        for (size_t i = 0; i < texts.size(); ++i) {
            const std::string t = trimmed(texts[i]);
            if (t.empty()) continue;
            const icu::UnicodeString needle = qrUnits(t);
            // The dictation may stand in the field several times. Each search resumes after the
            // whole previous match, so the matches tried do not overlap.
            for (int32_t from = 0, found; (found = value.indexOf(needle, from)) >= 0;
                 from = found + std::max<int32_t>(needle.length(), 1)) {
                // The selection must lie wholly inside this occurrence. For a dictation of 6 units
                // found at 10, a selection at 12 of length 2 becomes offset 2 in the dictation,
                // while one at 14 of length 4 ends at 18, past 16, and is passed over.
                if (selection.location < found || selection.end() > found + needle.length()) continue;
                if (auto c = covered({selection.location - found, selection.length}, segments(t)))
                    return Picked{i, *c, Picked::Method::position};
            }
        }
    }
    // Reached when the value or range is unusable or no dictation encloses the selection. The
    // trimmed needle still matches if the selection took in a full stop, and the earliest item in
    // the list wins.
    const icu::UnicodeString needle = qrUnits(s);
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string t = trimmed(texts[i]);
        const int32_t found = qrUnits(t).indexOf(needle);
        if (found < 0) continue;
        if (auto c = covered({found, needle.length()}, segments(t))) return Picked{i, *c, Picked::Method::text};
    }
    return std::nullopt;
}

// Uses the dictation's first and last characters as anchors: both must stand unchanged in the
// value, and whatever lies between them may have been edited.
std::vector<Range> candidateSpans(std::string_view final, std::string_view value) {
    SplitText characters(final);
    const size_t n = characters.size();
    // The anchor is a quarter of the dictation, from 1 to 8 characters: 12 characters give 3, and
    // 40 give 8. An empty or one-character dictation cannot hold two separate anchors and yields
    // no range.
    const size_t a = n < 4 ? 1 : std::min<size_t>(n / 4, 8);
    if (n < 2 * a) return {};
    const icu::UnicodeString head = qrUnits(characters.text(0, a)), tail = qrUnits(characters.text(n - a, n));
    const icu::UnicodeString haystack = qrUnits(value);
    const int64_t F = qrUnits(final).length();
    auto places = [&](const icu::UnicodeString& needle) {
        std::vector<int64_t> found;
        // Resuming one unit after each hit also finds overlapping places, such as ああ at 0 and 1 in
        // あああ.
        for (int32_t at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1)) found.push_back(at);
        return found;
    };
    std::vector<Range> ranges;
    const std::vector<int64_t> tails = places(tail);
    for (int64_t h : places(head))
        for (int64_t t : tails) {
            // The length from the head's start to the tail's end. A head at 5 and a 3-unit tail at
            // 22 give 20, which is kept for a dictation of 18 units. The second condition below
            // drops a tail that lies before the head or overlaps it.
            const int64_t d = t + tail.length() - h;
            if (std::llabs(d - F) <= 20 && d >= head.length() + tail.length()) ranges.push_back({h, d});
        }
    return ranges;
}

// Compares the dictation with each candidate stretch first, so other text in the field does not
// count as an edit; the whole value is compared only when no stretch gives a pair.
std::optional<VoiceEditDictionary::Pair> fieldFix(std::string_view final, std::string_view value,
                                                  std::optional<int64_t> caret) {
    const std::string f = trimmed(final);
    if (f.empty() || value.empty()) return std::nullopt;
    const icu::UnicodeString units = qrUnits(value);
    std::vector<std::pair<VoiceEditDictionary::Pair, Range>> found;
    for (const Range& range : candidateSpans(f, value))
        if (auto pair = qrChangedPair(f, qrUTF8(units.tempSubString(int32_t(range.location), int32_t(range.length)))))
            found.emplace_back(*pair, range);
    if (!found.empty()) {
        // A caret inside a stretch or at either end is at distance 0, otherwise the nearer end
        // counts: for a caret at 30, stretches 0 to 20 and 35 to 55 are 10 and 5 away.
        auto distance = [&](const Range& range) -> int64_t {
            if (!caret) return -range.location;  // the largest location wins
            if (range.location <= *caret && *caret <= range.end()) return 0;
            return std::min(std::llabs(*caret - range.location), std::llabs(*caret - range.end()));
        };
        // Only a strictly smaller distance replaces the best, so the earlier stretch wins a tie.
        auto best = found.begin();
        for (auto it = found.begin(); it != found.end(); ++it)
            if (distance(it->second) < distance(best->second)) best = it;
        return best->first;
    }
    // An edit to the first or last word can destroy an anchor, and this comparison still catches
    // it. The length difference is measured in characters here, but in UTF-16 units in
    // candidateSpans().
    const std::string v = trimmed(value);
    const int64_t difference = int64_t(qrCharacters(v)) - int64_t(qrCharacters(f));
    if (std::llabs(difference) > 20) return std::nullopt;
    return qrChangedPair(f, v);
}

// With 7 accounted for, the program's own write at 8 moves the count to 8, but one at 9 means that
// something else wrote in between. Once the user's change is noted, no later write clears it; only
// a fresh from() does.
void ClipboardSince::followOwnWrite(int64_t changeCount, bool programsOwnKind) {
    if (!accounted || changedByUser || changeCount == *accounted) return;
    if (changeCount == *accounted + 1 && programsOwnKind)
        accounted = changeCount;
    else
        changedByUser = true;
}

// A count that has not been passed to followOwnWrite() reads as the user's change, so the
// program's own writes must be reported before this is asked.
std::optional<bool> ClipboardSince::changed(int64_t currentChangeCount) const {
    if (!accounted) return std::nullopt;
    return currentChangeCount != *accounted || changedByUser;
}

// An unknown answer stops here just like false, so nothing is offered without an accounted count.
std::optional<std::string> copiedWord(const std::optional<std::string>& copied, std::optional<bool> changedByUser) {
    if (changedByUser != true) return std::nullopt;
    const std::string w = DictionaryCapture::sanitize(copied.value_or(""));
    if (w.empty() || qrCharacters(w) > wordLimit) return std::nullopt;
    // The ASCII full stop is not among the marks, so a dot inside a word does not rule it out.
    for (std::string_view mark : {"。", "．", "！", "？", "!", "?", "、", "，", ","})
        if (w.find(mark) != std::string::npos) return std::nullopt;
    // A password copied in a password manager never becomes a suggestion on screen.
    if (SecretPatterns::redact(w).isRedacted()) return std::nullopt;
    return w;
}

std::optional<VoiceEditDictionary::Caution> caution(std::string_view misheard,
                                                    const VoiceEditDictionary::Produced& produced, double now,
                                                    const std::optional<std::string>& replaced) {
    using Caution = VoiceEditDictionary::Caution;
    std::optional<Caution> found = VoiceEditDictionary::caution(misheard, produced, now);
    // A word absent from the recognised text overrides its own milder caution, because
    // registration() lets the user opt in past that one but not past this. Without the recognised
    // text the test is skipped.
    if (found != Caution::madeByVoiceEdit && replaced && !DictationCorrection::isFromRecognizer(misheard, *replaced))
        found = Caution::notFromRecognizer;
    return found;
}

// Refusals come first, then the choice between rule and hint, then the plan for that choice. The
// plan refers to rows by index, so it fits only the entries given here.
std::variant<Registration, Refusal> registration(const std::string& misheard, const std::string& correct,
                                                 const std::vector<DictionaryEntry>& entries,
                                                 std::optional<VoiceEditDictionary::Caution> caution, bool ruleOptIn) {
    using Caution = VoiceEditDictionary::Caution;
    const std::string m = varnoli::trimmed(misheard), c = varnoli::trimmed(correct);
    if (m.empty() || c.empty()) return Refusal::incomplete;
    // Spellings that fold to the same text are refused even when they are written differently.
    if (Replacer::foldKana(m) == Replacer::foldKana(c)) return Refusal::same;
    const std::optional<VoiceEditDictionary::Pair> pair = VoiceEditDictionary::pair(std::nullopt, m, c);
    if (!pair) return Refusal::notAWord;
    // The dictionary file reads a line that begins with "#" as a comment: the row would vanish.
    if (pair->correct.starts_with('#')) return Refusal::notAWord;

    Registration result{*pair, true, {}, std::nullopt, VoiceEditDictionary::standing(*pair, entries), std::nullopt, std::nullopt};
    const bool optable = caution == Caution::shortHiragana || caution == Caution::latinLetters;
    // These two cautions exclude a rule whatever the opt-in says, and leaving optInCaution empty
    // shows that there is nothing to opt in to.
    if (caution == Caution::madeByVoiceEdit || caution == Caution::notFromRecognizer) {
        result.replacing = false;
        result.hintOnly = NotTheRecognizers{*caution};
    } else if (optable && !ruleOptIn) {
        result.replacing = false;
        result.hintOnly = CautionHint{*caution};
        result.optInCaution = caution;
    } else {
        // An opt-in does not override a row that already claims the misheard word. Each branch
        // that clears replacing also sets hintOnly, which keeps the two in step.
        if (const auto* taken = std::get_if<VoiceEditDictionary::MisheardTaken>(&result.standing)) {
            result.replacing = false;
            result.hintOnly = MisheardTaken{taken->correct};
        }
        if (optable) result.optInCaution = caution;
    }
    result.plan = VoiceEditDictionary::plan(*pair, result.replacing, entries);
    // The plan found a row that already serves the pair, so nothing would be written. A hint can
    // land on a row that is already a rule for the same misheard word, and that is reported as a
    // rule.
    if (const auto* existing = std::get_if<VoiceEditDictionary::Existing>(&result.plan);
        existing && existing->index < entries.size()) {
        const DictionaryEntry& entry = entries[existing->index];
        const bool rule = result.replacing ||
                          (!entry.misheard.empty() && Replacer::foldKana(entry.misheard) == Replacer::foldKana(pair->misheard));
        result.unchanged = rule ? Unchanged::ruleAlready : Unchanged::hintAlready;
    }
    return result;
}

std::optional<std::vector<DictionaryEntry>> revert(const VoiceEditDictionary::Plan& plan,
                                                   const std::vector<DictionaryEntry>& before,
                                                   std::vector<DictionaryEntry> current) {
    if (const auto* add = std::get_if<VoiceEditDictionary::Add>(&plan)) {
        // The added row is looked up by value from the end, so an equal row higher up is left
        // alone.
        auto last = std::find(current.rbegin(), current.rend(), add->entry);
        if (last == current.rend()) return std::nullopt;
        // The base() of a reverse iterator points one past its element, hence the step: with y
        // found in x, y, z, last.base() is z and next(last).base() is y.
        current.erase(std::next(last).base());
        return current;
    }
    if (const auto* update = std::get_if<VoiceEditDictionary::Update>(&plan)) {
        // The index must name the same row in both lists. If rows have shifted or this one was
        // edited since, it no longer equals what the plan wrote, and nothing is undone.
        if (update->index >= current.size() || !(current[update->index] == update->entry) || update->index >= before.size())
            return std::nullopt;
        current[update->index] = before[update->index];
        return current;
    }
    return std::nullopt;
}

std::optional<std::pair<Parked, Resume>> ParkedSlot::take(double now, const std::optional<std::string>& selection,
                                                          const std::optional<std::string>& copied) {
    if (!parked) return std::nullopt;
    // Tested before the age, so a request with a selection leaves the slot alone even when the
    // panel has expired.
    if (!trimmed(selection.value_or("")).empty()) return std::nullopt;
    const double age = now - parked->parkedAt;
    // A negative age, as after the clock was set back, counts as expired; exactly 600 seconds does
    // not.
    if (age < 0 || age > keptSeconds) {
        parked.reset();
        return std::nullopt;
    }
    // The copied word fills in only when a word was picked but its spelling left blank. The slot
    // keeps its panel after a successful take, until empty() or expiry clears it.
    const bool keepSpelling = !trimmed(parked->spelling).empty() || !parked->span;
    Resume resume{parked->span, keepSpelling ? parked->spelling : copied.value_or(""), parked->ruleOptIn, copied};
    return std::make_pair(*parked, resume);
}

}  // namespace varnoli::QuickRegister
