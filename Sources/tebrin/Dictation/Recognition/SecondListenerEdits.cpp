/*
 * Finds the corrections that whisper's reading offers and gives them as edits on the platform's
 * raw characters. Polarity and enough edits start from the regions of the alignment, look at the
 * shared characters around them, and reach raw positions through consecutiveRange. Counting edits
 * skip the alignment: they compare the number groups of both raw texts and the character on each
 * side. Each finder gives up when context is missing or ambiguous, leaving the platform's text as
 * it is.
 */
#include "tebrin/Dictation/Recognition/SecondListenerEdits.h"

#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Recognition/TranscriberText.h"
#include "tebrin/Dictation/Rules/EnoughNotTenMinutes.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace varnoli::SecondListener {
namespace {

struct Pair {
    Characters affirmative, negative;
};

// Affirmative endings and their negatives, tried in this order.
const std::vector<Pair>& polarityPairs() {
    // One affirmative ending stands beside several negatives because the ending alone does not
    // show the verb's class: った may answer to わなかった, たなかった or らなかった. The text around the ending
    // decides which pair fits. The table is split into characters once, on first use.
    static const std::vector<Pair> pairs = [] {
        constexpr std::array<std::pair<const char*, const char*>, 37> table{{
            {"ます", "ません"},   {"ました", "ませんでした"}, {"う", "わない"},     {"く", "かない"},
            {"ぐ", "がない"},     {"す", "さない"},           {"つ", "たない"},     {"ぬ", "なない"},
            {"ぶ", "ばない"},     {"む", "まない"},           {"る", "らない"},     {"る", "ない"},
            {"する", "しない"},   {"ある", "ない"},           {"った", "わなかった"}, {"った", "たなかった"},
            {"った", "らなかった"}, {"った", "かなかった"},   {"いた", "かなかった"}, {"いだ", "がなかった"},
            {"した", "さなかった"}, {"した", "しなかった"},   {"んだ", "まなかった"}, {"んだ", "ばなかった"},
            {"んだ", "ななかった"}, {"あった", "なかった"},   {"た", "なかった"},   {"て", "ないで"},
            {"いて", "かないで"}, {"って", "わないで"},       {"って", "たないで"}, {"って", "らないで"},
            {"んで", "まないで"}, {"して", "さないで"},       {"して", "しないで"}, {"い", "くない"},
            {"かった", "くなかった"},
        }};
        std::vector<Pair> made;
        for (const auto& [affirmative, negative] : table)
            made.push_back({TranscriberText::characters(affirmative), TranscriberText::characters(negative)});
        return made;
    }();
    return pairs;
}

// Sentence-final particles that may follow an ending, in this order.
const std::vector<Characters>& trailingParticles() {
    static const std::vector<Characters> particles = [] {
        std::vector<Characters> made;
        for (const char* p : {"よね", "よ", "ね", "な", "わ", "ぞ", "さ", "けれども", "けれど", "けど", "から", "し", "って"})
            made.push_back(TranscriberText::characters(p));
        return made;
    }();
    return particles;
}

// Words after 分 that show it measures time ("10分後", "10分で着く").
constexpr std::array<std::string_view, 37> timeWords{
    "後",   "前",   "間",   "おき", "置き", "ほど", "程",   "くらい", "ぐらい", "位",   "以内", "以上", "未満",
    "弱",   "強",   "ごと", "毎",   "経",   "たっ", "待",   "遅れ",   "早",     "かか", "掛か", "まで", "から",
    "で終", "で着", "で行", "で来", "で済", "で戻", "で出", "で到",   "で歩",   "で走", "の休"};

// The start is checked first, so that the subtraction cannot wrap below zero.
bool holdsAt(const Characters& text, size_t at, const Characters& part) {
    return at <= text.size() && part.size() <= text.size() - at &&
           std::equal(part.begin(), part.end(), text.begin() + long(at));
}

// Compares everything up to the end of both texts; two empty rests are equal.
bool sameFrom(const Characters& x, size_t xFrom, const Characters& y, size_t yFrom) {
    return xFrom <= x.size() && yFrom <= y.size() && x.size() - xFrom == y.size() - yFrom &&
           std::equal(x.begin() + long(xFrom), x.end(), y.begin() + long(yFrom));
}

// Does not clamp: the caller must keep from <= to <= text.size().
Characters slice(const Characters& text, size_t from, size_t to) {
    return Characters(text.begin() + long(from), text.begin() + long(to));
}

// The lengths of the particles the text after an ending begins with, 0 first. A plain verb form
// followed by な forbids ("行くな") rather than ends a sentence, so that な is no particle.
std::vector<size_t> particles(const Characters& text, size_t from, const Characters& ending,
                              const Characters& affirmative) {
    static const Characters stems = {"う", "く", "ぐ", "す", "つ", "ぬ", "ぶ", "む", "る"};
    // ます ends in す but is left out, so that a な after it still counts as a particle.
    const bool prohibition = ending == affirmative && joinedText(ending) != "ます" &&
                             std::find(stems.begin(), stems.end(), ending.back()) != stems.end();
    std::vector<size_t> lengths{0};
    for (const Characters& particle : trailingParticles())
        if (holdsAt(text, from, particle) && !(prohibition && joinedText(particle) == "な")) lengths.push_back(particle.size());
    return lengths;
}

// The flip of one ending at g in the platform window x, where whisper's window y has `to`.
std::optional<Flip> flipAt(const Characters& x, const Characters& y, size_t g, const Characters& from,
                           const Characters& to, const Pair& pair, Direction direction, bool withParticles) {
    // Both windows must agree up to the ending, which therefore starts at the same offset in each.
    if (!holdsAt(y, g, to) || !std::equal(x.begin(), x.begin() + long(g), y.begin())) return std::nullopt;
    const size_t xa = g + from.size(), ya = g + to.size();
    Flip flip{g, from.size(), to, direction, 0, 0, x.size() - xa};
    if (!withParticles) return sameFrom(x, xa, y, ya) ? std::optional(flip) : std::nullopt;
    // Zero particles on both sides is the case tried without particles, hence a + b > 0. For 行きますよ
    // against 行きません the rests よ and nothing differ, but a = 1 and b = 0 make them equal, with no
    // characters after.
    for (size_t a : particles(x, xa, from, pair.affirmative))
        for (size_t b : particles(y, ya, to, pair.affirmative))
            if (a + b > 0 && sameFrom(x, xa + a, y, ya + b)) {
                flip.appleParticle = a;
                flip.whisperParticle = b;
                flip.after = x.size() - xa - a;
                return flip;
            }
    return std::nullopt;
}

// Why a flip found at the cluster of regions [s, last] is not trusted; false when it is taken.
bool declines(const Readings& r, const Flip& flip, size_t windowStart, size_t sharedBefore, bool reachesEnd) {
    const size_t p = windowStart + flip.offset;
    auto isKa = [&](size_t at) { return at < r.apple.size() && r.apple[at] == "か"; };
    // The ending can start inside the shared characters, as ま does in ます and ません, so a shared
    // character before the region does not prove that one stands before the ending. Its own
    // position has to lie past appleStart too.
    if (sharedBefore < 1 || p <= r.alignment.appleStart) return true;
    // With nothing shared after the ending, it is accepted only where both readings end.
    if (flip.after < 1 && !reachesEnd) return true;
    if (isKa(p + flip.length) || isKa(p + flip.length + flip.appleParticle)) return true;  // ませんか: an invitation
    // Punctuation or white space inside the ending would be lost with the replacement.
    if (!consecutiveRange(r.kept, p, p + flip.length)) return true;
    // A raw character that normalisation changed, such as a halfwidth one, also leads to a
    // decline.
    for (size_t q = p; q < p + flip.length; ++q)
        if (r.raw[r.kept[q].index] != r.kept[q].character) return true;
    return false;
}

struct Cluster {
    std::optional<Flip> flip;
    size_t windowStart = 0, sharedBefore = 0;
    bool reachesEnd = false;
};

// The windows around regions [s, last] with up to six shared characters on each side, and the flip
// between them.
Cluster clusterFlip(const Readings& r, size_t s, size_t last) {
    const std::vector<Region>& regions = r.alignment.regions;
    // Shared characters are counted from the end of the previous region, or from appleStart for
    // the first one.
    const size_t before = s > 0 ? regions[s - 1].appleHigh : r.alignment.appleStart;
    const size_t after = last + 1 < regions.size() ? regions[last + 1].appleLow : r.apple.size();
    Cluster cluster;
    cluster.sharedBefore = regions[s].appleLow - before;
    const size_t cb = std::min<size_t>(cluster.sharedBefore, 6);
    const size_t ca = std::min<size_t>(after - regions[last].appleHigh, 6);
    cluster.windowStart = regions[s].appleLow - cb;
    const size_t appleEnd = regions[last].appleHigh + ca, whisperEnd = regions[last].whisperHigh + ca;
    cluster.reachesEnd = appleEnd == r.apple.size() && whisperEnd == r.whisper.size();
    // Shared characters pair up one to one, so the same cb and ca widen both windows. 明日行きます
    // against 明日行きません differs at platform [5, 6) and whisper [5, 7); both windows cover their
    // whole reading, and the flip has offset 4 and length 2.
    cluster.flip = polarityFlip(slice(r.apple, cluster.windowStart, appleEnd),
                                slice(r.whisper, regions[s].whisperLow - cb, whisperEnd));
    return cluster;
}

bool overlapsTaken(const Edit& edit, const std::vector<Correction>& taken) {
    return std::any_of(taken.begin(), taken.end(),
                       [&](const Correction& c) { return edit.low < c.edit.high && c.edit.low < edit.high; });
}

// The one ten-minutes edit of a region, if any.
std::optional<Edit> enoughEdit(const Readings& r, size_t k) {
    const std::vector<Region>& regions = r.alignment.regions;
    const Region& region = regions[k];
    const Characters& a = r.apple;
    const Characters appleSide = slice(a, region.appleLow, region.appleHigh);
    const Characters whisperSide = slice(r.whisper, region.whisperLow, region.whisperHigh);
    const Characters digits{"1", "0"};
    // 充 is accepted too, because 十分 is also written 充分.
    const bool digitsHere = appleSide == digits && whisperSide.size() == 1 &&
                            (whisperSide[0] == "十" || whisperSide[0] == "充");
    const bool kanjiHere = appleSide == Characters{"十"} && whisperSide == digits;
    const size_t n = a.size(), high = region.appleHigh;
    // 分 directly after the region is shared by both readings, since regions are maximal.
    if ((!digitsHere && !kanjiHere) || high >= n || a[high] != "分") return std::nullopt;
    const size_t shared = (k + 1 < regions.size() ? regions[k + 1].appleLow : n) - high;
    const bool minuteIsLast = high == n - 1;
    // If 分 is the platform's last character, whisper must end with it too; otherwise at least one
    // more shared character has to follow.
    if (shared < 1 || (!minuteIsLast && shared < 2) || (minuteIsLast && region.whisperHigh + 1 != r.whisper.size()))
        return std::nullopt;
    const size_t previous = k > 0 ? regions[k - 1].appleHigh : r.alignment.appleStart;
    // Without a shared character before it, the difference must open both readings of a whole
    // recording. In a last sentence, a start shows nothing about what came before.
    if (!(region.appleLow - previous >= 1 || (region.appleLow == 0 && region.whisperLow == 0 && r.whole)))
        return std::nullopt;
    auto edit = consecutiveRange(r.kept, region.appleLow, high);
    if (!edit) return std::nullopt;
    const CharacterList raw(r.raw.begin(), r.raw.end());
    if (digitsHere) {
        // Three characters are enough for the longest of the time words, such as くらい.
        const std::string following = joinedText(slice(a, high + 1, std::min(high + 4, n)));
        for (std::string_view word : timeWords)
            if (following.starts_with(word)) return std::nullopt;
        if (EnoughNotTenMinutes::measuresTime(raw, edit->low)) return std::nullopt;
        edit->replacement = whisperSide[0];
        return edit;
    }
    // The other direction, 十分 to 10分, is tried on a copy first. It is dropped when the copy gives
    // EnoughNotTenMinutes::mend more to count than the platform's own text does.
    Characters candidate = r.raw;
    candidate.erase(candidate.begin() + long(edit->low), candidate.begin() + long(edit->high));
    candidate.insert(candidate.begin() + long(edit->low), "10");
    if (EnoughNotTenMinutes::mend(joinedText(r.raw)).count < EnoughNotTenMinutes::mend(joinedText(candidate)).count)
        return std::nullopt;
    edit->replacement = "10";
    return edit;
}

std::optional<long long> integer(const std::string& digits) {
    long long value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Empty input and a number too large for long long both give none.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::string concatenated(const std::vector<std::string>& numbers) {
    std::string all;
    for (const std::string& number : numbers) all += number;
    return all;
}

// Whisper's group counts on from one to the next, and the platform's digits appear in it in order.
bool countsOn(const NumberGroup& g, const NumberGroup& h) {
    std::optional<long long> previous;
    for (const std::string& number : h.numbers) {
        auto value = integer(number);
        if (!value || (previous && *value != *previous + 1)) return false;
        previous = value;
    }
    const std::string digits = concatenated(g.numbers), among = concatenated(h.numbers);
    size_t at = 0;
    // Each digit is searched for after the previous match. 134 is found in 1234 with the 2
    // skipped, while 143 fails because no 3 follows the 4.
    for (char c : digits) {
        at = among.find(c, at);
        if (at == std::string::npos) return false;
        ++at;
    }
    return true;
}

bool wanted(const Readings& r, const NumberGroup& g, const NumberGroup& h) {
    const bool more = h.numbers.size() > g.numbers.size();
    // Whisper must have split the digits into more numbers, or have the same numbers where the
    // platform has a gap without a comma, as in "1 2 3" against "1、2、3".
    if (!more && !(h.numbers == g.numbers && !g.commaSeparated)) return false;
    const Characters before = contextBefore(r.raw, g.low, 1);
    if (before != contextBefore(r.whisperRaw, h.low, 1)) return false;
    if (contextAfter(r.raw, g.high, 1) != contextAfter(r.whisperRaw, h.high, 1)) return false;
    // At the very start there is no character to compare, which is accepted only if whisper heard
    // the whole recording.
    if (before.empty() && !r.whole) return false;
    return !more || concatenated(g.numbers) == concatenated(h.numbers) || countsOn(g, h);
}

}  // namespace

std::optional<Flip> polarityFlip(const Characters& x, const Characters& y) {
    if (x == y) return std::nullopt;
    // All pairs are tried without particles first, so an exact fit anywhere wins over one that
    // needs a particle explained away.
    for (bool withParticles : {false, true})
        for (const Pair& pair : polarityPairs())
            for (Direction direction : {Direction::toNegative, Direction::toAffirmative}) {
                const Characters& from = direction == Direction::toNegative ? pair.affirmative : pair.negative;
                const Characters& to = direction == Direction::toNegative ? pair.negative : pair.affirmative;
                for (size_t g = 0; g < x.size(); ++g)
                    if (holdsAt(x, g, from))
                        if (auto flip = flipAt(x, y, g, from, to, pair, direction, withParticles)) return flip;
            }
    return std::nullopt;
}

PolarityFound polarityCorrections(const Readings& r) {
    // Tries each region alone, then joined with one or two that follow. 書いて against 書かないで needs
    // two: the shared い splits the difference into an insertion of かな and て against で, and only
    // the joined window shows いて against かないで.
    PolarityFound found;
    const std::vector<Region>& regions = r.alignment.regions;
    size_t s = 0;
    while (s < regions.size()) {
        size_t next = s + 1;
        for (size_t e = 0; e <= 2 && s + e < regions.size(); ++e) {
            const size_t last = s + e;
            // Regions more than two shared characters apart are not joined.
            if (e > 0 && regions[last].appleLow > regions[last - 1].appleHigh + 2) break;
            const Cluster cluster = clusterFlip(r, s, last);
            if (!cluster.flip) continue;
            // A flip uses up its regions even when it is declined or overlaps an earlier one, so
            // the search goes on behind them.
            next = last + 1;
            const Flip& flip = *cluster.flip;
            if (declines(r, flip, cluster.windowStart, cluster.sharedBefore, cluster.reachesEnd)) {
                ++found.declined;
                break;
            }
            const size_t p = cluster.windowStart + flip.offset;
            // Never empty here, because declines has already turned down endings whose range is
            // not consecutive. That check has to stay ahead of this line.
            Edit edit = *consecutiveRange(r.kept, p, p + flip.length);
            edit.replacement = joinedText(flip.replacement);
            if (!overlapsTaken(edit, found.taken)) found.taken.push_back({edit, flip.direction});
            break;
        }
        s = next;
    }
    return found;
}

std::vector<Edit> enoughEdits(const Readings& r) {
    std::vector<Edit> edits;
    for (size_t k = 0; k < r.alignment.regions.size(); ++k)
        if (auto edit = enoughEdit(r, k)) edits.push_back(*edit);
    return edits;
}

std::vector<Edit> countingEdits(const Readings& r) {
    std::vector<NumberGroup> candidates = numberGroups(r.whisperRaw);
    // Whisper's group serves as a model only with two or more numbers and a comma in every gap.
    std::erase_if(candidates, [](const NumberGroup& h) { return h.numbers.size() < 2 || !h.commaSeparated; });
    std::vector<Edit> edits;
    if (candidates.empty()) return edits;
    for (const NumberGroup& g : numberGroups(r.raw)) {
        const NumberGroup* only = nullptr;
        int count = 0;
        for (const NumberGroup& h : candidates)
            if (wanted(r, g, h)) only = &h, ++count;
        // Two fitting groups leave it open which one is meant, so the platform's digits stay.
        if (count != 1) continue;
        std::string replacement;
        for (size_t i = 0; i < only->numbers.size(); ++i) replacement += (i > 0 ? "、" : "") + only->numbers[i];
        edits.push_back({g.low, g.high, replacement});
    }
    return edits;
}

std::vector<NumberGroup> numberGroups(const Characters& raw) {
    std::vector<NumberGroup> groups;
    auto runFrom = [&](size_t at, std::string& digits) {
        while (at < raw.size())
            if (auto digit = asciiDigit(raw[at])) digits += *digit, ++at;
            else break;
        return at;
    };
    auto isSeparator = [](const std::string& c) { return c == "、" || c == "，" || c == ","; };
    size_t i = 0;
    while (i < raw.size()) {
        if (!asciiDigit(raw[i])) {
            ++i;
            continue;
        }
        NumberGroup group;
        group.low = i;
        std::string number;
        size_t end = runFrom(i, number);
        group.numbers.push_back(number);
        for (;;) {
            // `at` looks ahead over spaces and commas while `end` stays behind the last digit, so
            // separators after the final number are not part of the group.
            size_t at = end;
            bool separated = false;
            while (at < raw.size() && (RuleText::isWhiteSpace(raw[at]) || isSeparator(raw[at])))
                separated = isSeparator(raw[at]) || separated, ++at;
            if (at >= raw.size() || !asciiDigit(raw[at])) break;
            std::string following;
            const size_t followingEnd = runFrom(at, following);
            // For "1,234" this ends the group after 1, and 234 starts a group of its own; "1,2"
            // stays together.
            if (raw[end] == "," && at == end + 1 && following.size() == 3) break;  // a thousands separator
            // One gap without a comma marks the whole group, whatever the other gaps hold.
            if (!separated) group.commaSeparated = false;
            group.numbers.push_back(following);
            end = followingEnd;
        }
        group.high = end;
        groups.push_back(group);
        i = end;
    }
    return groups;
}

// Punctuation and white space are dropped before counting, so the context is the nearest
// characters that would be heard. At the start of the text it is empty.
Characters contextBefore(const Characters& raw, size_t position, size_t reach) {
    Characters before;
    for (const Kept& k : normalized(slice(raw, 0, std::min(position, raw.size())))) before.push_back(k.character);
    if (before.size() > reach) before.erase(before.begin(), before.end() - long(reach));
    return before;
}

Characters contextAfter(const Characters& raw, size_t position, size_t reach) {
    Characters after;
    for (const Kept& k : normalized(slice(raw, std::min(position, raw.size()), raw.size()))) {
        if (after.size() == reach) break;
        after.push_back(k.character);
    }
    return after;
}

// Turns a normalised range into a raw one with an empty replacement for the caller to fill. In
// 行き、ます, positions [2, 4) give raw [3, 5), while [1, 3) spans the dropped comma and gives none, as
// do empty ranges and ones past the end.
std::optional<Edit> consecutiveRange(const std::vector<Kept>& kept, size_t low, size_t high) {
    if (low >= high || high > kept.size()) return std::nullopt;
    for (size_t q = low; q < high; ++q)
        if (kept[q].index != kept[low].index + (q - low)) return std::nullopt;
    return Edit{kept[low].index, kept[high - 1].index + 1, {}};
}

}  // namespace varnoli::SecondListener
