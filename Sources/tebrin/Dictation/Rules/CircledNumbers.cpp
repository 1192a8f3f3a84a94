/*
 * Rewrites spoken list numbers as circled ones in three passes, each handing a new character list
 * to the next and adding to one shared count. The passes take 丸 with digits, then bare digit runs,
 * then まる or 丸 with a kana number. The first and last gather neighbouring tokens into a run
 * through a reader function and judge that run as a whole. The entry point turns away texts with a
 * blocking word, runs the passes as a trial, and keeps their result only when the dictation or the
 * screen already shows a circled number.
 */
#include "tebrin/Dictation/Rules/CircledNumbers.h"

#include "tebrin/Dictation/Common/SplitText.h"

#include <array>
#include <string_view>
#include <vector>

namespace varnoli::CircledNumbers {
namespace {

using RuleText::isASCIIDigit;
using RuleText::oneOf;
using List = CharacterList;

// Indexed by value minus one, so a value that reaches the writing step must lie between 1 and 20.
constexpr std::array<std::string_view, 20> circled = {"①", "②", "③", "④", "⑤", "⑥", "⑦", "⑧", "⑨", "⑩",
                                                      "⑪", "⑫", "⑬", "⑭", "⑮", "⑯", "⑰", "⑱", "⑲", "⑳"};
// Rooms, floors, telephone and postal numbers: a dictation about them is never changed.
constexpr std::array<std::string_view, 7> blockingWords = {"号室", "階", "局番", "電話", "番号", "内線", "郵便"};
constexpr std::array<std::pair<std::string_view, int>, 11> kanaValues = {
    {{"じゅう", 10}, {"いち", 1}, {"さん", 3}, {"よん", 4}, {"ろく", 6}, {"なな", 7}, {"しち", 7}, {"はち", 8},
     {"きゅう", 9}, {"に", 2}, {"ご", 5}}};

bool isSeparator(std::string_view c) { return oneOf(c, {"、", ",", " ", "\u3000"}); }
bool isParticleStart(std::string_view c) {
    return oneOf(c, {"の", "が", "は", "を", "に", "と", "で", "も", "へ", "や", "か", "ま", "よ"});
}
bool startsHiragana(std::string_view c) {
    auto first = RuleText::firstScalar(c);
    return first && *first >= 0x3041 && *first <= 0x309F;
}
bool digitBefore(const List& c, size_t p) { return p > 0 && isASCIIDigit(c[p - 1]); }

// One list number as read: its values (a "丸" digit run may hold several) and where it ends.
struct Token {
    std::vector<int> values;
    size_t end = 0;
};
using Reader = std::optional<Token> (*)(const List&, size_t);

// "1", "2": a rising run of one-digit values, each after the first written "0" and a digit.
std::optional<std::vector<int>> pairedValues(const std::string& digits) {
    std::vector<int> values;
    // Reads two digits at a time and expects an even length; callers see to that.
    for (size_t k = 0; k + 1 < digits.size(); k += 2) {
        if (digits[k] != '0' || digits[k + 1] < '1' || digits[k + 1] > '9') return std::nullopt;
        values.push_back(digits[k + 1] - '0');
    }
    // The values must rise by one each time, so "0102" gives 1, 2 while "0103" gives nothing.
    for (size_t k = 1; k < values.size(); ++k)
        if (values[k] != values[k - 1] + 1) return std::nullopt;
    return values;
}

// "丸" digits in which each later "まる" became 0: "102" is 1, 2; "10203" is 1, 2, 3.
std::optional<std::vector<int>> laterMaruAsZero(const std::string& digits) {
    // An odd length of at least three leaves whole pairs after the first digit, which also
    // guarantees the second value that the check below reads.
    if (digits.size() < 3 || digits.size() % 2 == 0 || digits[0] < '1' || digits[0] > '9') return std::nullopt;
    auto rest = pairedValues(digits.substr(1));
    if (!rest) return std::nullopt;
    rest->insert(rest->begin(), digits[0] - '0');
    if ((*rest)[1] != (*rest)[0] + 1) return std::nullopt;
    return rest;
}

std::optional<Token> maruDigitToken(const List& c, size_t p) {
    // A digit right before, as in "3丸1", rules the token out.
    if (c[p] != "丸" || p + 1 >= c.size() || digitBefore(c, p)) return std::nullopt;
    size_t q = p + 1;
    if (c[q] == " ") ++q;
    if (q >= c.size() || !isASCIIDigit(c[q])) return std::nullopt;
    std::string digits;
    bool blank = false;
    for (; q < c.size(); ++q) {
        if (isASCIIDigit(c[q])) digits += c[q];
        else if (c[q] == " " && q + 1 < c.size() && isASCIIDigit(c[q + 1])) blank = true;
        else break;
    }
    // What follows can show that the digits are no list number: "丸1号" and "丸1-2" yield no token.
    if (q < c.size() && oneOf(c[q], {"号", "階", "番", "-", ",", "."})) return std::nullopt;
    // One or two unbroken digits are read as a plain value, so "丸10" is 10 and "丸21" is refused.
    // Longer runs, and digits with a blank between them, must fit the zero pattern: "丸1 02" gives
    // 1, 2.
    if (digits.size() <= 2 && !blank) {
        const int value = std::stoi(digits);
        if (value < 1 || value > 20) return std::nullopt;
        return Token{{value}, q};
    }
    auto values = laterMaruAsZero(digits);
    if (!values) return std::nullopt;
    return Token{*values, q};
}

std::optional<Token> kanaToken(const List& c, size_t p) {
    size_t q = p;
    if (c[p] == "丸") q = p + 1;
    else if (size_t n = RuleText::spellsAt(c, p, "まる")) q = p + n;
    else return std::nullopt;
    for (const auto& [kana, value] : kanaValues) {
        const size_t n = RuleText::spellsAt(c, q, kana);
        if (!n) continue;
        // "まるごと" is an ordinary word meaning "whole", not a five followed by と.
        if (kana == "ご" && q + n < c.size() && c[q + n] == "と") return std::nullopt;
        return Token{{value}, q + n};
    }
    return std::nullopt;
}

// Tokens of one kind from `p`, with any separators between them.
struct Run {
    std::vector<size_t> starts;
    std::vector<Token> tokens;
    size_t total = 0;  // values in all tokens
    size_t end = 0;
};

// Needs `p` inside the list, because the readers index it unchecked. An empty run means that no
// token starts at `p` itself.
Run runAt(const List& c, size_t p, Reader read) {
    Run run;
    for (size_t at = p;;) {
        auto token = read(c, at);
        if (!token) break;
        run.total += token->values.size();
        run.starts.push_back(at);
        // Stays at the end of the last token, not after the separators skipped below, so trailing
        // separators are left for the caller to copy.
        run.end = token->end;
        run.tokens.push_back(std::move(*token));
        at = run.end;
        while (at < c.size() && isSeparator(c[at])) ++at;
        if (at >= c.size()) break;
    }
    return run;
}

void write(const List& c, const Run& run, List& out) {
    for (size_t k = 0; k < run.tokens.size(); ++k) {
        // The text between two tokens is copied as it stands: "丸1、丸2" becomes "①、②".
        if (k > 0) out.insert(out.end(), c.begin() + ptrdiff_t(run.tokens[k - 1].end), c.begin() + ptrdiff_t(run.starts[k]));
        for (int value : run.tokens[k].values) out.emplace_back(circled[size_t(value - 1)]);
    }
}

List maruDigits(const List& c, bool singles, int& count) {
    List out;
    for (size_t i = 0; i < c.size();) {
        Run run = runAt(c, i, maruDigitToken);
        // Values are counted here, not tokens: "丸102" alone holds two and passes as a list, while
        // a lone "丸1" needs `singles`.
        if (!run.tokens.empty() && (run.total >= 2 || (run.total == 1 && singles))) {
            write(c, run, out);
            count += int(run.total);
            i = run.end;
        } else {
            out.push_back(c[i++]);
        }
    }
    return out;
}

std::optional<std::vector<int>> items(const std::string& run) {
    if (run[0] != '0' && run[0] != '1') return std::nullopt;
    // An odd run lacks the zero of its first number, so one is put in front: "10203" becomes
    // "010203" and gives 1, 2, 3.
    auto values = pairedValues(run.size() % 2 ? "0" + run : run);
    // A run that starts with 1 could easily be a plain number, so it needs three values: "0102"
    // passes, "102" does not.
    if (!values || values->size() < (run[0] == '0' ? 2u : 3u)) return std::nullopt;
    return values;
}

List fusedLists(const List& c, int& count) {
    List out;
    for (size_t i = 0; i < c.size();) {
        if (!isASCIIDigit(c[i])) {
            out.push_back(c[i++]);
            continue;
        }
        size_t end = i;
        std::string digits;
        while (end < c.size() && isASCIIDigit(c[end])) digits += c[end++];
        // Digits still standing behind a 丸 were refused by the pass before, and this check keeps
        // them from being taken here after all.
        const bool freeBefore = i == 0 || !oneOf(c[i - 1], {"-", ",", ".", "丸"});
        const bool freeAfter = end == c.size() || !oneOf(c[end], {"-", ",", ".", "号", "階", "番"});
        auto values = freeBefore && freeAfter ? items(digits) : std::nullopt;
        if (values) {
            for (int value : *values) out.emplace_back(circled[size_t(value - 1)]);
            count += int(values->size());
        } else {
            // The digit run is copied whole; starting again inside it could find a list in its
            // tail, such as the "0102" in "90102".
            out.insert(out.end(), c.begin() + ptrdiff_t(i), c.begin() + ptrdiff_t(end));
        }
        i = end;
    }
    return out;
}

// A run refused for what follows it or for having one number is refused from its later tokens too
// (no token begins inside another), so it is copied whole.
List kanaNumbers(const List& c, bool singles, int& count) {
    List out;
    for (size_t i = 0; i < c.size();) {
        Run run = runAt(c, i, kanaToken);
        if (run.tokens.empty()) {
            out.push_back(c[i++]);
            continue;
        }
        // A number's kana can also begin other words: "まるにする" goes on with す and is refused,
        // whereas "まるいちは" stops before a particle and ends well.
        const bool endsWell = run.end >= c.size() || !startsHiragana(c[run.end]) || isParticleStart(c[run.end]);
        const size_t tokens = run.tokens.size();
        if (!endsWell || !(tokens >= 2 || singles)) {
            out.insert(out.end(), c.begin() + ptrdiff_t(i), c.begin() + ptrdiff_t(run.end));
            i = run.end;
        } else if (digitBefore(c, i)) {
            // A digit in front spoils just the first token, so one character is copied and the
            // later tokens can still form a run of their own.
            out.push_back(c[i++]);
        } else {
            write(c, run, out);
            count += int(tokens);
            i = run.end;
        }
    }
    return out;
}

List passes(const List& c, bool singles, int& count) {
    return kanaNumbers(fusedLists(maruDigits(c, singles, count), count), singles, count);
}

bool holdsCircled(const std::string& text) {
    for (std::string_view mark : circled)
        if (text.find(mark) != std::string::npos) return true;
    return false;
}

std::string joined(const List& c) { return RuleText::joined(c, 0, c.size()); }

}  // namespace

Result mend(const std::string& text, const Context& context) {
    for (std::string_view word : blockingWords)
        if (text.find(word) != std::string::npos) return {text, 0, std::nullopt};
    const SplitText charactersSplit(text);
    const List& characters = charactersSplit.all();
    int count = 0;
    if (holdsCircled(text)) {
        // A circled number in the dictation is reason enough to convert single ones too: "③、まるよん"
        // becomes "③、④".
        List mended = passes(characters, true, count);
        if (count > 0) return {joined(mended), count, "dictation"};
        return {text, 0, std::nullopt};
    }
    List mended = passes(characters, false, count);
    if (count == 0) return {text, 0, std::nullopt};
    auto screen = context ? context() : std::nullopt;
    // With a circled number on screen "まるいち、まるに" becomes "①、②" with count 2; otherwise the trial
    // is dropped and the input goes back with count 0.
    if (screen && holdsCircled(*screen)) return {joined(mended), count, "screen"};
    return {text, 0, std::nullopt};
}

}  // namespace varnoli::CircledNumbers
