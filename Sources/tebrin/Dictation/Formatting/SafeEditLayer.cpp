/*
 * Lays the pause-mark and filler edits of a formatted text onto the transcript, and returns either
 * the layered text or the transcript itself. `accepted` and `taken` turn away other languages,
 * `taken` also replies, and both go on to `layering`, which calls `layered` and then a judge.
 * `layered` compares the two texts by character, gathers each changed place and has `kind` sort it
 * into marks, fillers or words; for words, `keepingWords` puts the transcript's own back between
 * the model's outer marks. The judge sees the finished, tidied text, the same one that is returned
 * when it passes.
 */
#include "tebrin/Dictation/Formatting/SafeEditLayer.h"

#include "tebrin/Dictation/Formatting/DriftGuard.h"
#include "tebrin/Dictation/Formatting/EditScript.h"
#include "tebrin/Dictation/Formatting/Formatter.h"
#include "tebrin/Dictation/Rules/SpokenFillers.h"
#include "tebrin/Dictation/Rules/VagueAmount.h"
#include "tebrin/Dictation/Rules/WrappingQuote.h"
#include "tebrin/Foundations/Logger.h"

#include <unordered_map>

namespace varnoli::SafeEditLayer {
namespace {

// Only these two full-width marks count. An ASCII comma or full stop added by the model is not a
// mark, so `kind` treats its place as words.
bool isMark(std::string_view c) { return c == "、" || c == "。"; }

std::string joinedCharacters(const Characters& characters, size_t from = 0, size_t to = std::string::npos) {
    std::string text;
    for (size_t i = from; i < std::min(to, characters.size()); ++i) text += characters[i];
    return text;
}

Characters charactersOf(const std::string& text) {
    const SplitText split(text);
    return Characters(split.written().begin(), split.written().end());
}

bool isNumberCharacter(std::optional<std::string_view> c) { return c && RuleText::isNumber(*c); }

// Log lines here carry the number of characters in place of the text itself.
std::string sizeTag(const std::string& text) { return "[" + std::to_string(SplitText(text).size()) + " chars]"; }

// Mends marks that meet once the text between them is gone. Each pair is replaced until nothing
// changes, so 、、、 shrinks to a single 、, and where 、 and 。 meet the full stop wins. Marks at the
// very start are dropped; both take the same number of bytes in UTF-8, so one length serves for
// either.
std::string tidied(std::string text) {
    for (auto [from, to] : {std::pair{"、、", "、"}, {"、。", "。"}, {"。、", "。"}, {"。。", "。"}})
        for (std::string before; before != text;) before = text, text = RuleText::replacingAll(text, from, to);
    while (text.starts_with("、") || text.starts_with("。")) text.erase(0, std::string_view("、").size());
    return text;
}

struct MarkSplit {
    Characters leading, core, trailing;
};
// A text of marks alone ends up whole in `leading` with an empty `core`, which `keepingWords`
// reads as no words. Marks between words stay in `core`: 、行く、見る。 splits into 、 and 行く、見る and 。.
MarkSplit splitMarks(const Characters& characters) {
    size_t first = 0, last = characters.size();
    while (first < last && isMark(characters[first])) ++first;
    while (last > first && isMark(characters[last - 1])) --last;
    return {Characters(characters.begin(), characters.begin() + long(first)),
            Characters(characters.begin() + long(first), characters.begin() + long(last)),
            Characters(characters.begin() + long(last), characters.end())};
}

// One layering: the text and the log line's outcome.
std::string layering(const std::string& original, const std::string& formatted, bool allowingMisreadingFixes,
                     bool allowingSpokenPunctuation, const std::string& language, bool extended, const Judge& judge,
                     const std::string& prefix) {
    const auto result = layered(original, formatted, extended);
    if (!result) {
        appLog().log(LogLevel::info, prefix + " → nothing layered (no punctuation or filler edit) " + sizeTag(original));
        return original;
    }
    // A judge handed in replaces the built-in judgement; the two allowing flags and the language
    // then have no effect on the layering.
    const auto refusal = judge ? judge(original, result->text)
                               : judgement(original, result->text, allowingMisreadingFixes, allowingSpokenPunctuation, language);
    if (refusal) {
        appLog().log(LogLevel::info, prefix + " → layering refused (" + reasonName(refusal) + ") " + sizeTag(original));
        return original;
    }
    appLog().log(LogLevel::info, prefix + " → layered " + std::to_string(result->punctuationEdits) + " punctuation / " +
                                     std::to_string(result->fillerEdits) + " filler edits " + sizeTag(original));
    return result->text;
}

// Logs the outcome as well as answering, so call it once per request.
bool notJapanese(const std::string& language, const std::string& original, const std::string& prefix) {
    if (RuleText::primaryLanguage(language) == "ja") return false;
    appLog().log(LogLevel::info, prefix + " → nothing layered (not Japanese) " + sizeTag(original));
    return true;
}

}  // namespace

// The range leaves out the long vowel mark ー (U+30FC), so a place that follows ー does not count as
// following hiragana.
bool isHiragana(std::string_view character) { return RuleText::singleIn(character, U'\u3041', U'\u309F'); }

std::string reasonName(const std::optional<FormatReason>& reason) {
    if (!reason || !reason->key) return "unknown";
    // Trailing dots go first so that the last piece is not empty: a.b. gives b. A key made of dots
    // alone is returned as it stands.
    std::string key = *reason->key;
    while (!key.empty() && key.back() == '.') key.pop_back();
    const auto dot = key.rfind('.');
    std::string last = dot == std::string::npos ? key : key.substr(dot + 1);
    return last.empty() ? *reason->key : last;
}

std::optional<FormatReason> judgement(const std::string& original, const std::string& layered,
                                      bool allowingMisreadingFixes, bool allowingSpokenPunctuation,
                                      const std::string& language) {
    std::string source = original;
    // Quotes wrapped around the transcript are taken off for the comparison only when the layered
    // text is not wrapped too, so that their loss alone does not count as a difference.
    if (auto unwrapped = WrappingQuote::unwrapped(original); unwrapped && !WrappingQuote::unwrapped(layered))
        source = *unwrapped;
    // Comes first, so a difference in pauses alone passes without reaching the number and drift
    // checks.
    if (DriftGuard::differsOnlyInPauses(source, layered)) return std::nullopt;
    if (auto number = VagueAmount::droppedVagueNumber(source, layered))
        return DriftGuard::withheldReason("dictation.driftGuard.numberDropped", *number);
    return DriftGuard::rejectionAfterHarmlessDifferences(source, layered, allowingMisreadingFixes,
                                                         allowingSpokenPunctuation, language);
}

std::string accepted(const std::string& original, const std::string& formatted, bool allowingMisreadingFixes,
                     bool allowingSpokenPunctuation, const std::string& language, bool extended, const Judge& judge) {
    const std::string prefix = "formatting accepted, safe edits only";
    if (notJapanese(language, original, prefix)) return original;
    return layering(original, formatted, allowingMisreadingFixes, allowingSpokenPunctuation, language, extended, judge,
                    prefix);
}

std::string taken(const std::string& original, const std::string& formatted, const std::optional<FormatReason>& wholeReason,
                  bool allowingMisreadingFixes, bool allowingSpokenPunctuation, const std::string& language, bool extended,
                  const Judge& judge, const std::string& logPrefix) {
    if (notJapanese(language, original, logPrefix)) return original;
    if (wholeReason && wholeReason->key && Formatter::replyReasonKeys().contains(*wholeReason->key)) {
        appLog().log(LogLevel::info, logPrefix + " → nothing layered (a reply) " + sizeTag(original));
        return original;
    }
    return layering(original, formatted, allowingMisreadingFixes, allowingSpokenPunctuation, language, extended, judge,
                    logPrefix);
}

std::optional<Result> layered(const std::string& original, const std::string& formatted, bool extended) {
    const SplitText from(original), to(formatted);
    std::unordered_map<std::string_view, int> ids;
    // Both texts draw on the one `ids` map, so equal characters get equal numbers in either.
    // `emplace` leaves a known character's number alone: あいあ as the first text becomes 0, 1, 0,
    // and an い in the second is 1 again.
    auto numbered = [&ids](const SplitText& text) {
        std::vector<int> numbers;
        numbers.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) numbers.push_back(ids.emplace(text[i], int(ids.size())).first->second);
        return numbers;
    };
    const std::vector<int> a = numbered(from), b = numbered(to);
    const EditScript::Script script = EditScript::shortest(a, b);
    static const std::set<std::string, std::less<>> none, safeOnlyInterjections{"ええ"};
    const auto& interjections = extended ? safeOnlyInterjections : none;
    Characters out;
    int punctuation = 0, fillers = 0;
    size_t i = 0, j = 0;
    while (i < from.size() || j < to.size()) {
        // A character kept by the script advances both texts, and it is the transcript's written
        // form that goes out, not the model's.
        if (i < from.size() && j < to.size() && !script.removed[i] && !script.inserted[j]) {
            out.emplace_back(from.written(i++));
            ++j;
            continue;
        }
        Characters gone, added;
        // Takes in everything removed or inserted up to the next kept character, so that a
        // replacement is judged as one place and not as a deletion beside an insertion.
        for (bool moved = true; moved;) {
            moved = false;
            for (; i < from.size() && script.removed[i]; ++i, moved = true) gone.emplace_back(from.written(i));
            for (; j < to.size() && script.inserted[j]; ++j, moved = true) added.emplace_back(to.written(j));
        }
        if (gone.empty() && added.empty()) break;  // not reached with a valid script
        // The neighbour is the last character already laid out, not the last one in the
        // transcript, so a dropped filler is looked past. It is a view into `out` and must not be
        // read once `out` has grown.
        const std::optional<std::string_view> previous = out.empty() ? std::nullopt : std::optional<std::string_view>(out.back());
        const std::optional<std::string_view> next = i < from.size() ? std::optional(from.written(i)) : std::nullopt;
        switch (kind(gone, added, previous, next, interjections)) {
        case Kind::punctuation:
            // A pause between two numbers keeps them apart, so the transcript's marks win there:
            // 3、5 formatted as 35 stays 3、5, and no edit is counted.
            if (isNumberCharacter(previous) && isNumberCharacter(next)) {
                out.insert(out.end(), gone.begin(), gone.end());
            } else {
                out.insert(out.end(), added.begin(), added.end());
                ++punctuation;
            }
            break;
        case Kind::fillers:
            // `added` holds nothing but marks here, if anything, since `kind` answers `words` for
            // any other added character.
            out.insert(out.end(), added.begin(), added.end());
            ++fillers;
            break;
        case Kind::words: {
            if (extended) {
                // Fillers are cut off first, as `keepingWords` would otherwise put them back with
                // the rest of the spoken words.
                Trimmed trimmedGone = fillersTrimmed(gone, added);
                gone = std::move(trimmedGone.gone);
                fillers += trimmedGone.count;
            }
            const Kept kept = keepingWords(gone, added, previous, next);
            for (std::string& c : charactersOf(kept.text)) out.push_back(std::move(c));
            punctuation += kept.changed;
            break;
        }
        }
    }
    if (punctuation + fillers < 1) return std::nullopt;
    std::string text = tidied(joinedCharacters(out));
    // Tidying can undo a counted edit: a 、 added before the first word is stripped again, which
    // leaves the transcript as it was.
    if (text == original) return std::nullopt;
    return Result{std::move(text), punctuation, fillers};
}

// An added character other than a mark settles the place as words, and marks alone on both sides
// make it punctuation. What remains is spoken text the model left out, and it is dropped only if
// the interjection rule or `isFillers` accepts it. In doubt the answer is `words`, which keeps the
// transcript's text.
Kind kind(const Characters& gone, const Characters& added, std::optional<std::string_view> previous,
          std::optional<std::string_view> next, const std::set<std::string, std::less<>>& interjections) {
    static const RuleText::CharacterSet markAfterInterjection{"！", "!", "？", "?", "〜", "ー", "…"};
    for (const std::string& c : added)
        if (!isMark(c)) return Kind::words;
    bool onlyMarks = true;
    std::string spoken;
    for (const std::string& c : gone) {
        if (isMark(c)) continue;
        onlyMarks = false;
        spoken += c;
    }
    if (onlyMarks) return Kind::punctuation;
    // Before a mark such as ！ or ？ a word that looks like a filler may be a real answer or
    // exclamation, so it stays.
    if (next && markAfterInterjection.contains(*next)) return Kind::words;
    // The comma may have been removed along with the filler or kept right after it; both count.
    const bool commaAfter = gone.back() == "、" || (!isMark(gone.back()) && next == "、");
    // Straight after hiragana the text may be the tail of a longer word. A mark at the front of
    // the place rules that out.
    const bool afterHiragana = !isMark(gone.front()) && previous && isHiragana(*previous);
    // An interjection goes only when the place holds no marks and sits between two letters or
    // numbers that are not hiragana. The ええ in 東京ええ大阪 meets this; at the start of a text there is
    // no previous character and it does not. Equal sizes show that no mark was skipped.
    if (interjections.contains(spoken) && spoken.size() == joinedCharacters(gone).size() && previous && next &&
        RuleText::isLetterOrNumber(*previous) && RuleText::isLetterOrNumber(*next) && !isHiragana(*previous) &&
        !isHiragana(*next))
        return Kind::fillers;
    return isFillers(spoken, commaAfter, afterHiragana) ? Kind::fillers : Kind::words;
}

// Succeeds when the whole text splits into fillers, trying each entry as a prefix and the rest by
// recursion. A before-comma entry can only come last: with X allowed anywhere and Y only before a
// comma, XY followed by 、 passes, while YX cannot be split that way. `afterHiragana` concerns the
// first filler alone, so the recursion passes false.
bool isFillers(std::string_view text, bool commaAfter, bool afterHiragana) {
    if (text.empty()) return false;
    for (const SpokenFillers::Entry& entry : SpokenFillers::entries()) {
        if (SpokenFillers::keptByRules(entry.word) || !text.starts_with(entry.word)) continue;
        const std::string_view rest = text.substr(entry.word.size());
        if (entry.kind == SpokenFillers::Kind::beforeComma) {
            if (rest.empty() && commaAfter && !afterHiragana) return true;
        } else if (rest.empty() || isFillers(rest, commaAfter, false)) {
            return true;
        }
    }
    return false;
}

// Cuts fillers off both ends of a place that holds other words too, starting over after each cut
// so that several in a row go. A filler that the model's text has at the same end is left, as the
// model kept it.
Trimmed fillersTrimmed(Characters gone, const Characters& added) {
    std::vector<std::string> words;
    for (const SpokenFillers::Entry& entry : SpokenFillers::entries())
        if (entry.kind == SpokenFillers::Kind::anywhere && !SpokenFillers::keptByRules(entry.word)) words.push_back(entry.word);
    const std::string addedText = joinedCharacters(added);
    int count = 0;
    for (bool found = true; found;) {
        found = false;
        const std::string goneText = joinedCharacters(gone);
        for (const std::string& word : words) {
            // `gone` holds one character per element, so the word is measured in characters, not
            // bytes.
            const long length = long(SplitText(word).size());
            if (goneText.starts_with(word) && !addedText.starts_with(word)) {
                gone.erase(gone.begin(), gone.begin() + length);
                // The comma after an opening filler goes with it, unless the model's text opens
                // with a comma.
                if (!gone.empty() && gone.front() == "、" && !addedText.starts_with("、")) gone.erase(gone.begin());
            } else if (goneText.ends_with(word) && !addedText.ends_with(word)) {
                gone.erase(gone.end() - length, gone.end());
            } else {
                continue;
            }
            ++count;
            found = true;
            break;
        }
    }
    return {std::move(gone), count};
}

// Puts the transcript's words between the model's outer marks: `gone` 、行く with `added` 行きます。 gives
// 行く。 and counts as changed. When either side has no words, the transcript's piece comes back
// untouched, so nothing said is lost and nothing unsaid gets in.
Kept keepingWords(const Characters& gone, const Characters& added, std::optional<std::string_view> previous,
                  std::optional<std::string_view> next) {
    const std::string original = joinedCharacters(gone);
    const MarkSplit model = splitMarks(added), spoken = splitMarks(gone);
    if (model.core.empty() || spoken.core.empty()) return {original, false};
    // Where a number would meet a number, the transcript's own marks stay, as in the punctuation
    // case of `layered`.
    const Characters& leading =
        isNumberCharacter(previous) && RuleText::isNumber(spoken.core.front()) ? spoken.leading : model.leading;
    const Characters& trailing =
        RuleText::isNumber(spoken.core.back()) && isNumberCharacter(next) ? spoken.trailing : model.trailing;
    std::string text = joinedCharacters(leading) + joinedCharacters(spoken.core) + joinedCharacters(trailing);
    const bool changed = text != original;
    return {std::move(text), changed};
}

}  // namespace varnoli::SafeEditLayer
