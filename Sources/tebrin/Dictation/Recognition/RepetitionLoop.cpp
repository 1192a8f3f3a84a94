/*
 * Finds text repeated three or more times in a row and keeps one copy, first by whole phrases and
 * then by groups of characters. Both passes scan from left to right, try the shortest unit first,
 * compare composed forms but write the original ones, and report where the first loop's copy
 * stands. guarded() drives them and uses that position to cut a text that is still too long for
 * its audio. Offsets count user-perceived characters, not bytes, and refer to the text after the
 * collapse, so they must not be applied to the input.
 */
#include "tebrin/Dictation/Recognition/RepetitionLoop.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Recognition/TranscriberText.h"
#include "tebrin/Foundations/Logger.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

namespace varnoli::RepetitionLoop {

namespace {

// The characters that end a phrase.
const std::set<std::string>& separatorCharacters() {
    static const std::set<std::string> set = {"、", "，", ",", "。", "．", " ", "\u3000"};
    return set;
}

// The marks trimmed, with white space, from a text cut before its first loop.
const std::set<std::string>& separators() {
    static const std::set<std::string> set = {"、", "，", ",", "。", "．"};
    return set;
}

// A text's characters, each in composed form so that canonically equal characters compare equal.
std::vector<std::string> comparableCharacters(std::string_view text) {
    std::vector<std::string> result = TranscriberText::characters(text);
    for (std::string& character : result) character = TranscriberText::composed(character);
    return result;
}

std::string firstCharacters(const std::string& text, size_t count) {
    std::vector<std::string> all = TranscriberText::characters(text);
    std::string head;
    for (size_t i = 0; i < count && i < all.size(); ++i) head += all[i];
    return head;
}

// Repeats until nothing changes, because removing a mark can expose white space and trimming that
// can expose another mark.
std::string withoutEdgeMarks(std::string text) {
    for (;;) {
        std::string before = text;
        text = trimmed(text);
        std::vector<std::string> all = TranscriberText::characters(text);
        if (!all.empty() && separators().count(all.front())) text.erase(0, all.front().size());
        // A single character was already handled as the front; without the size check a lone mark
        // would be erased twice and the position would wrap below zero.
        if (all.size() > 1 && separators().count(all.back())) text.erase(text.size() - all.back().size());
        if (text == before) return text;
    }
}

// to_chars ignores the locale and writes no terminating zero, so the string is built from the
// returned end.
std::string oneDecimal(double value) {
    char buffer[32];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1).ptr;
    return std::string(buffer, end);
}

}  // namespace

// Joining each text and tail in order gives back the input. Separators at the very start form a
// phrase with an empty text.
std::vector<Phrase> phrases(std::string_view text) {
    std::vector<Phrase> result;
    Phrase current;
    for (const std::string& character : TranscriberText::characters(text)) {
        if (separatorCharacters().count(character)) {
            current.tail += character;
            continue;
        }
        // A character after separators starts a new phrase, so "はい、はい。" gives "はい" with tail "、"
        // and "はい" with tail "。".
        if (!current.tail.empty()) result.push_back(std::exchange(current, {}));
        current.text += character;
    }
    if (!current.text.empty() || !current.tail.empty()) result.push_back(current);
    return result;
}

Collapse collapsingPhrases(const std::string& text) {
    std::vector<Phrase> all = phrases(text);
    const size_t n = all.size();
    if (n < 3) return {text, std::nullopt};
    std::vector<std::string> keys;
    // Keys leave out the tails, so copies match even when one ends in "、" and another in "。".
    for (const Phrase& phrase : all) keys.push_back(TranscriberText::composed(phrase.text));

    std::string output;
    std::optional<size_t> first;
    size_t f = 0;
    while (f < n) {
        bool found = false;
        // Tries units of one to four phrases, as long as three copies could still fit in what
        // remains.
        for (size_t l = 1; l <= 4 && f + 3 * l <= n; ++l) {
            bool hasEmpty = std::any_of(keys.begin() + long(f), keys.begin() + long(f + l),
                                        [](const std::string& key) { return key.empty(); });
            // A phrase without text has nothing to repeat and must not become part of a unit.
            if (hasEmpty) continue;
            auto copyAt = [&](size_t start) {
                return start + l <= n && std::equal(keys.begin() + long(f), keys.begin() + long(f + l), keys.begin() + long(start));
            };
            size_t copies = 1;
            while (copyAt(f + copies * l)) ++copies;
            size_t unitLength = 0;
            for (size_t k = f; k < f + l; ++k) unitLength += TranscriberText::characterCount(all[k].text);
            // Short natural repetition stays: "はい" three times is only 6 characters, while "ありがとう"
            // three times is 15 and collapses. After a miss, longer units are still tried.
            if (copies < 3 || copies * unitLength < 10) continue;

            size_t c = f + copies * l;
            // Also takes in a last copy that broke off: for the phrases A B A B A B A, the lone A
            // at the end is dropped too. At most l - 1 phrases can match here, since a full copy
            // would have been counted above.
            for (size_t swallowed = 0; swallowed + 1 < l && c < n && keys[c] == keys[f + swallowed]; ++swallowed) ++c;
            if (!first) first = TranscriberText::characterCount(output);
            for (size_t k = f; k + 1 < f + l; ++k) output += all[k].text + all[k].tail;
            // The copy takes the tail of the last phrase removed, so the closing mark survives:
            // "今日は、晴れです、今日は、晴れです、今日は、晴れです。" becomes "今日は、晴れです。".
            output += all[f + l - 1].text + all[c - 1].tail;
            f = c;
            found = true;
            break;
        }
        if (!found) {
            output += all[f].text + all[f].tail;
            ++f;
        }
    }
    return {output, first};
}

// Works without separators, so it finds loops inside a phrase. `all` and `keys` run in parallel,
// one entry for each character.
Collapse collapsingCharacters(const std::string& text) {
    std::vector<std::string> all = TranscriberText::characters(text);
    std::vector<std::string> keys = comparableCharacters(text);
    const size_t n = all.size();
    std::string output;
    size_t outputCount = 0;
    std::optional<size_t> first;
    size_t c = 0;
    while (c < n) {
        bool found = false;
        // Units start at two characters, so a run of one character is read as pairs: eleven equal
        // characters are five pairs, 10 characters in all, plus one broken-off character, and two
        // remain.
        for (size_t g = 2; g <= 12 && c + 3 * g <= n; ++g) {
            auto copyAt = [&](size_t start) {
                return start + g <= n && std::equal(keys.begin() + long(c), keys.begin() + long(c + g), keys.begin() + long(start));
            };
            size_t copies = 1;
            while (copyAt(c + copies * g)) ++copies;
            // "ごめん" three times is 9 characters and stays; a fourth copy makes 12 and collapses.
            if (copies < 3 || copies * g < 10) continue;

            size_t h = c + copies * g;
            for (size_t swallowed = 0; swallowed + 1 < g && h < n && keys[h] == keys[c + swallowed]; ++swallowed) ++h;
            if (!first) first = outputCount;
            for (size_t k = c; k < c + g; ++k) output += all[k];
            outputCount += g;
            c = h;
            found = true;
            break;
        }
        if (!found) {
            output += all[c];
            ++outputCount;
            ++c;
        }
    }
    return {output, first};
}

Collapse collapsed(const std::string& text) {
    auto [phrased, position] = collapsingPhrases(text);
    if (!position) return collapsingCharacters(text);
    // Splitting at the phrase loop lets the character pass run on each side alone, so the start of
    // `rest` remains the start of the loop's copy.
    std::string head = firstCharacters(phrased, *position);
    std::string rest = phrased.substr(head.size());
    auto [headOut, headFirst] = collapsingCharacters(head);
    auto [restOut, restFirst] = collapsingCharacters(rest);
    (void)restFirst;
    // A character loop in the head comes earlier and becomes the first one. Otherwise the phrase
    // loop's copy begins right behind the head.
    size_t at = headFirst ? *headFirst : TranscriberText::characterCount(headOut);
    return {headOut + restOut, at};
}

std::string guarded(const std::string& text, std::optional<double> duration) {
    const size_t inputCount = TranscriberText::characterCount(text);
    std::string result;
    if (!duration) {
        result = collapsed(text).first;
    } else {
        const double scaled = std::clamp(std::ceil(25 * *duration), 0.0, 1e12);  // NaN stays NaN and takes the floor
        // Allows 25 characters a second, but at least 20: 2 seconds give 50, half a second gives
        // 13 and so 20. The upper clamp keeps the conversion to size_t in range.
        const size_t limit = std::max<size_t>(20, scaled >= 0 ? size_t(scaled) : 0);
        if (inputCount > limit)
            appLog().log(LogLevel::warn, "hallucination suspected: " + std::to_string(inputCount) + " chars from " +
                                             oneDecimal(*duration) + "s of audio (limit " + std::to_string(limit) + ")");
        auto [collapsedText, first] = collapsed(text);
        result = collapsedText;
        // Cuts only when a loop was found and its collapse was not enough; a long text without a
        // loop is logged but kept whole.
        if (first && TranscriberText::characterCount(collapsedText) > limit) {
            std::string cut = withoutEdgeMarks(firstCharacters(collapsedText, *first));
            // A loop at the very start leaves nothing before it; the collapsed text is then kept,
            // so the cut never empties a transcript.
            if (!cut.empty()) result = cut;
        }
    }
    if (result != text)
        appLog().log(LogLevel::warn, "collapsed a repetition loop (" + std::to_string(inputCount) + " → " +
                                         std::to_string(TranscriberText::characterCount(result)) + " chars)");
    return result;
}

}  // namespace varnoli::RepetitionLoop
