#include "tebrin/Dictation/Rules/VagueAmount.h"

#include "tebrin/Dictation/Common/SplitText.h"

#include <array>
#include <cctype>
#include <string_view>

namespace varnoli::VagueAmount {
namespace {

using RuleText::isASCIIDigit;
using RuleText::oneOf;
using List = CharacterList;

constexpr std::array<std::string_view, 10> kanjiDigits = {"〇", "一", "二", "三", "四", "五", "六", "七", "八", "九"};

bool isVague(std::string_view c) { return c == "数" || c == "何"; }
// The characters of a vague head, and of a vague phrase (which also holds 万 and 億).
bool isHead(std::string_view c) { return isASCIIDigit(c) || RuleText::singleAmong(c, U"〇一二三四五六七八九十百千数何"); }
bool isManOrOku(std::string_view c) { return c == "万" || c == "億"; }
bool isPhrase(std::string_view c) {
    return isASCIIDigit(c) || RuleText::singleAmong(c, U"〇一二三四五六七八九十百千数何万億");
}
bool isFullWidthDigit(std::string_view c) { return RuleText::singleIn(c, 0xFF10, 0xFF19); }
// The kanji numerals, ASCII and full-width digits that make a "数" or "何" a vague amount.
bool isNumeral(std::string_view c) {
    return isASCIIDigit(c) || isFullWidthDigit(c) || RuleText::singleAmong(c, U"〇一二三四五六七八九十百千万億");
}
// A character that makes 「人数1000人」 an ordinary word followed by a number.
bool isWordCharacter(std::string_view c) {
    return RuleText::singleIn(c, 0x4E00, 0x9FFF) || RuleText::singleIn(c, 0x30A0, 0x30FF) || c == "々";
}

std::string joined(const List& c, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) out += c[i];
    return out;
}

// The end of a run of ASCII digits and of commas that a digit follows.
size_t tailEnd(const List& c, size_t from) {
    size_t e = from;
    while (e < c.size() && (isASCIIDigit(c[e]) || (c[e] == "," && e + 1 < c.size() && isASCIIDigit(c[e + 1])))) ++e;
    return e;
}

std::string withoutCommas(const List& c, size_t from, size_t to) {
    std::string digits;
    for (size_t i = from; i < to; ++i)
        if (c[i] != ",") digits += c[i];
    return digits;
}

struct DroppedMan {
    size_t length;
    std::string_view vague;
};

std::optional<DroppedMan> droppedMan(const List& c, size_t p) {
    if (!isASCIIDigit(c[p]) || c[p] == "0") return std::nullopt;
    if (p > 0) {
        std::string_view b = c[p - 1];
        const bool asciiLetter = b.size() == 1 && std::isalpha(static_cast<unsigned char>(b[0]));
        if (isASCIIDigit(b) || asciiLetter || oneOf(b, {",", ".", "-", "_", "/", ":"}) || isFullWidthDigit(b) ||
            isPhrase(b) || oneOf(b, {"，", "．", "・", "ー"}))
            return std::nullopt;
    }
    auto at = [&](size_t k) -> std::string_view { return p + k < c.size() ? c[p + k] : std::string_view(); };
    std::optional<DroppedMan> match;
    if (isVague(at(1)) && at(2) == "千") match = DroppedMan{3, at(1)};
    else if (at(1) == "0" && at(2) == "数" && at(3) == "千") match = DroppedMan{4, "数"};
    else if (isVague(at(1)) && at(2) == "0" && at(3) == "0" && at(4) == "0") match = DroppedMan{5, at(1)};
    if (!match) return std::nullopt;
    std::string_view after = at(match->length);
    if (isASCIIDigit(after) || oneOf(after, {",", "万", "億", "十", "百", "千"})) return std::nullopt;
    return match;
}

// Running facts about the text for the unit rule, so that each tail is judged in constant time
// however long the run of vague characters before it.
struct HeadIndex {
    std::vector<size_t> headStart, extendedStart;  // start of the run of head (or phrase) characters ending at i
    std::vector<size_t> vague, onlyVague, manOku, sen;  // prefix counts
    std::vector<long> lastManOku;                       // last 万 or 億 at or before i; -1 when none

    explicit HeadIndex(const List& c) {
        const size_t n = c.size();
        headStart.resize(n);
        extendedStart.resize(n);
        vague.assign(n + 1, 0);
        manOku.assign(n + 1, 0);
        sen.assign(n + 1, 0);
        lastManOku.assign(n, -1);
        for (size_t i = 0; i < n; ++i) {
            headStart[i] = i > 0 && isHead(c[i - 1]) ? headStart[i - 1] : i;
            extendedStart[i] = i > 0 && isPhrase(c[i - 1]) ? extendedStart[i - 1] : i;
            vague[i + 1] = vague[i] + isVague(c[i]);
            manOku[i + 1] = manOku[i] + isManOrOku(c[i]);
            sen[i + 1] = sen[i] + (c[i] == "千");
            lastManOku[i] = isManOrOku(c[i]) ? long(i) : i > 0 ? lastManOku[i - 1] : -1;
        }
    }
};

// The unit to write in place of the tail from a to e; an empty unit removes the tail; none keeps it.
std::optional<std::string> unit(const List& c, const HeadIndex& index, size_t a, size_t e) {
    if (a == 0) return std::nullopt;
    std::string_view h = c[a - 1];
    if (!(isVague(h) || oneOf(h, {"十", "百", "千"}))) return std::nullopt;
    if (e < c.size() && oneOf(c[e], {"万", "千", "億"})) return std::nullopt;
    size_t head = index.headStart[a - 1];
    if (index.vague[a] - index.vague[head] == 0) return std::nullopt;
    const std::string digits = withoutCommas(c, a, e);
    if (digits[0] != '0' && digits[0] != '1') return std::nullopt;
    if (digits.find_first_not_of('0', 1) != std::string::npos) return std::nullopt;
    const size_t zeros = digits[0] == '0' ? digits.size() : digits.size() - 1;
    if (zeros < 2) return std::nullopt;
    const bool headOnlyVague = index.vague[a] - index.vague[head] == a - head;
    if (digits[0] == '1' && headOnlyVague && head > 0 && isWordCharacter(c[head - 1]) && h != "何") return std::nullopt;
    const std::string candidate = zeros == 2 && isVague(h) ? "千" : "万";
    if (head > 0) head = index.extendedStart[a - 1];
    bool fits;
    if (candidate == "万") {
        fits = index.manOku[a] - index.manOku[head] == 0;
    } else {
        const long last = index.lastManOku[a - 1];
        const size_t from = last >= long(head) ? size_t(last) + 1 : head;
        fits = index.sen[a] - index.sen[from] == 0;
    }
    if (fits) return candidate;
    if (digits[0] == '0') return std::string();
    return std::nullopt;
}

// A phrase's spelling with its digit runs in kanji, or none when it is not one to spell.
std::optional<std::string> kanjiPhrase(const List& c, size_t from, size_t to) {
    bool vague = false, digit = false;
    for (size_t i = from; i < to; ++i) {
        vague = vague || isVague(c[i]);
        digit = digit || isASCIIDigit(c[i]);
    }
    if (!vague || !digit) return std::nullopt;
    auto stop = [](std::string_view x) { return oneOf(x, {",", ".", "，", "．"}); };
    if ((from > 0 && stop(c[from - 1])) || (to < c.size() && stop(c[to]))) return std::nullopt;
    if (c[to - 1] == "数" && to < c.size() && oneOf(c[to], {"字", "学", "値", "式", "量", "列", "理"})) return std::nullopt;
    std::string spelling;
    for (size_t i = from; i < to;) {
        if (!isASCIIDigit(c[i])) {
            spelling += c[i++];
            continue;
        }
        size_t end = i;
        while (end < to && isASCIIDigit(c[end])) ++end;
        if (end == to || end - i > 4 || c[i] == "0") return std::nullopt;
        const int value = std::stoi(joined(c, i, end));
        if (isVague(c[end]) && value % 10 != 0) return std::nullopt;
        if (!(value == 1 && oneOf(c[end], {"十", "百", "千"}))) spelling += kanji(value);
        i = end;
    }
    return spelling;
}

}  // namespace

std::string kanji(int n) {
    if (n < 1) return "〇";
    std::string out;
    const std::pair<int, const char*> places[] = {{1000, "千"}, {100, "百"}, {10, "十"}};
    for (const auto& [place, name] : places) {
        const int count = n / place;
        if (count >= 2) out += std::string(kanjiDigits[size_t(count % 10)]);
        if (count >= 1) out += name;
        n %= place;
    }
    if (n > 0) out += std::string(kanjiDigits[size_t(n)]);
    return out;
}

std::pair<std::string, int> restoringDroppedMan(const std::string& input) {
    const SplitText cSplit(input);
    const List& c = cSplit.all();
    std::string out;
    int count = 0;
    for (size_t p = 0; p < c.size();) {
        if (auto match = droppedMan(c, p)) {
            out += std::string(c[p]) + "万" + std::string(match->vague) + "千";
            ++count;
            p += match->length;
        } else {
            out += c[p++];
        }
    }
    return {count ? out : input, count};
}

std::pair<std::string, int> restoringUnits(const std::string& input) {
    const SplitText cSplit(input);
    const List& c = cSplit.all();
    const HeadIndex index(c);
    std::string out;
    int count = 0;
    for (size_t i = 0; i < c.size();) {
        if (!isASCIIDigit(c[i])) {
            out += c[i++];
            continue;
        }
        const size_t e = tailEnd(c, i);
        if (auto written = unit(c, index, i, e)) {
            out += *written;
            ++count;
        } else {
            out += joined(c, i, e);
        }
        i = e;
    }
    return {count ? out : input, count};
}

std::pair<std::string, int> restoringMan(const std::string& input) {
    const SplitText cSplit(input);
    const List& c = cSplit.all();
    std::string out;
    int count = 0;
    for (size_t i = 0; i < c.size();) {
        if (!isASCIIDigit(c[i]) || (i > 0 && (isASCIIDigit(c[i - 1]) || c[i - 1] == "," || c[i - 1] == "."))) {
            out += c[i++];
            continue;
        }
        const size_t e = tailEnd(c, i);
        const std::string digits = withoutCommas(c, i, e);
        const bool vagueAfter = e + 1 < c.size() && isVague(c[e]) && (c[e + 1] == "千" || c[e + 1] == "百");
        const long m = vagueAfter && digits.size() <= 9 ? std::stol(digits) : 0;
        if (m >= 1000 && m % 10000 == 0) {
            out += std::to_string(m / 10000) + "万";
            ++count;
        } else if (m >= 1000 && m % 1000 == 0 && c[e + 1] == "千") {
            out += std::to_string(m / 1000) + "万";
            ++count;
        } else {
            out += joined(c, i, e);
        }
        i = e;
    }
    return {count ? out : input, count};
}

std::pair<std::string, int> spellingInKanji(const std::string& input) {
    const SplitText cSplit(input);
    const List& c = cSplit.all();
    std::string out;
    int count = 0;
    for (size_t i = 0; i < c.size();) {
        if (!isPhrase(c[i])) {
            out += c[i++];
            continue;
        }
        size_t end = i;
        while (end < c.size() && isPhrase(c[end])) ++end;
        if (auto spelled = kanjiPhrase(c, i, end)) {
            out += *spelled;
            ++count;
        } else {
            out += joined(c, i, end);
        }
        i = end;
    }
    return {count ? out : input, count};
}

Result mend(const std::string& text) {
    if (text.find("数") == std::string::npos && text.find("何") == std::string::npos) return {text, 0, 0};
    auto [dropped, first] = restoringDroppedMan(text);
    auto [units, second] = restoringUnits(dropped);
    auto [man, third] = restoringMan(units);
    auto [spelled, fourth] = spellingInKanji(man);
    return {spelled, first + second + third, fourth};
}

namespace {

// Where the vague markers stand: for each "数" or "何" that marks an amount, the run of numerals and
// vague words around it (a run holding two is found twice).
std::vector<std::pair<size_t, size_t>> markerRanges(const List& c) {
    const size_t n = c.size();
    auto inRun = [&](size_t i) { return isNumeral(c[i]) || isVague(c[i]); };
    std::vector<size_t> runStart(n), runEnd(n);
    for (size_t i = 0; i < n; ++i) runStart[i] = i > 0 && inRun(i - 1) && inRun(i) ? runStart[i - 1] : i;
    for (size_t i = n; i-- > 0;) runEnd[i] = i + 1 < n && inRun(i + 1) && inRun(i) ? runEnd[i + 1] : i + 1;
    std::vector<std::pair<size_t, size_t>> found;
    for (size_t i = 0; i < n; ++i) {
        if (!isVague(c[i])) continue;
        const bool numeralBefore = i > 0 && isNumeral(c[i - 1]);
        const bool numeralAfter = i + 1 < n && isNumeral(c[i + 1]) && !(i > 0 && isWordCharacter(c[i - 1]));
        if (numeralBefore || numeralAfter) found.emplace_back(runStart[i], runEnd[i]);
    }
    return found;
}

}  // namespace

std::vector<std::string> markers(const std::string& text) {
    const SplitText cSplit(text);
    const List& c = cSplit.all();
    std::vector<std::string> found;
    for (const auto& [from, to] : markerRanges(c)) found.push_back(joined(c, from, to));
    return found;
}

std::optional<std::string> droppedVagueNumber(const std::string& source, const std::string& result) {
    const SplitText saidSplit(source);
    const List& said = saidSplit.all();
    const auto ranges = markerRanges(said);
    const SplitText resultSplit(result);
    if (ranges.empty() || markerRanges(resultSplit.all()).size() >= ranges.size()) return std::nullopt;
    return joined(said, ranges.front().first, ranges.front().second);
}

}  // namespace varnoli::VagueAmount
