/*
 * Compares two readings of one dictation and gives back the platform's text with a few corrections
 * from whisper's. listen splits both into characters, normalises them, refuses pairs that are
 * empty, too long, looping or unlike, and aligns the rest. The correction finders turn the
 * alignment into edits on raw positions, and merged settles overlaps and applies them. Since the
 * comparison runs on normalised characters but the edits on raw ones, the index stored in Kept has
 * to survive every step between.
 */
#include "tebrin/Dictation/Recognition/SecondListener.h"

#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Recognition/SecondListenerEdits.h"
#include "tebrin/Dictation/Recognition/TranscriberText.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace varnoli::SecondListener {
namespace {

// The alignment's table holds (n + 1) × (m + 1) integers: the product of the lengths stays below this.
constexpr size_t maximumProduct = 2'000'000;

// Full stops, commas, question and exclamation marks, the middle dot, ellipses, brackets, quotation
// marks, colons and semicolons: none of them is heard, so none is compared.
bool isIgnored(std::string_view c) {
    // A character made of several scalars has no single one and is therefore compared.
    auto scalar = RuleText::singleScalar(c);
    if (!scalar) return false;
    static constexpr char32_t ignored[] = {
        0x3002, 0x3001, 0xFF0C, 0xFF0E, 0x002C, 0x002E, 0x003F, 0xFF1F, 0x0021, 0xFF01, 0x30FB, 0x2026,
        0x2025, 0x300C, 0x300D, 0x300E, 0x300F, 0xFF08, 0xFF09, 0x0028, 0x0029, 0x005B, 0x005D, 0xFF3B,
        0xFF3D, 0x0022, 0x0027, 0x201C, 0x201D, 0x2018, 0x2019, 0x003A, 0xFF1A, 0x003B, 0xFF1B};
    return std::find(std::begin(ignored), std::end(ignored), *scalar) != std::end(ignored);
}

Characters charactersOf(const std::vector<Kept>& kept) {
    Characters characters;
    characters.reserve(kept.size());
    for (const Kept& k : kept) characters.push_back(k.character);
    return characters;
}

// The platform's text goes back unchanged, with all counts at zero.
Result refused(const std::string& apple, Refusal refusal, bool whole) {
    Result result;
    result.text = apple;
    result.refusal = refusal;
    result.whole = whole;
    return result;
}

// The ranges are half-open, so [2, 4) and [4, 6) only touch and may both be applied.
bool overlaps(const Edit& a, const Edit& b) { return a.low < b.high && b.low < a.high; }

bool overlapsAny(const Edit& edit, const std::vector<Edit>& others) {
    return std::any_of(others.begin(), others.end(), [&](const Edit& other) { return overlaps(edit, other); });
}

// Ten-minutes edits give way to polarity corrections, counting edits to both and to each other.
Result merged(const Readings& readings, const PolarityFound& polarity, int differing) {
    Result result;
    result.whole = readings.whole;
    result.differing = differing;
    result.declined = polarity.declined;
    std::vector<Edit> corrections, kept;
    for (const Correction& correction : polarity.taken) corrections.push_back(correction.edit);
    for (const Edit& edit : enoughEdits(readings))
        if (!overlapsAny(edit, corrections)) {
            kept.push_back(edit);
            ++result.enough;
        }
    for (const Edit& edit : countingEdits(readings))
        if (!overlapsAny(edit, corrections) && !overlapsAny(edit, kept)) {
            kept.push_back(edit);
            ++result.counting;
        }
    // No two edits share a raw character by now: polarityCorrections drops its own overlaps,
    // enough edits come from separate regions, and the loops above drop the rest.
    std::vector<Edit> applied = corrections;
    applied.insert(applied.end(), kept.begin(), kept.end());
    // Applied from the end of the text to its start, so that a replacement of another length does
    // not shift the positions of the edits still to come.
    std::sort(applied.begin(), applied.end(), [](const Edit& a, const Edit& b) { return a.low > b.low; });
    Characters text = readings.raw;
    for (const Edit& edit : applied) {
        text.erase(text.begin() + long(edit.low), text.begin() + long(edit.high));
        // The whole replacement goes in as one element, even when it holds several characters;
        // this is harmless because the text is only joined afterwards.
        text.insert(text.begin() + long(edit.low), edit.replacement);
    }
    result.text = joinedText(text);
    std::vector<Correction> taken = polarity.taken;
    std::sort(taken.begin(), taken.end(), [](const Correction& a, const Correction& b) { return a.edit.low < b.edit.low; });
    for (const Correction& correction : taken) result.taken.push_back(correction.direction);
    return result;
}

}  // namespace

// An end past the last character is cut back to it, and a start at or past the end gives an empty
// string.
std::string joinedText(const Characters& characters, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < std::min(to, characters.size()); ++i) text += characters[i];
    return text;
}

std::string_view rawValue(Direction direction) {
    return direction == Direction::toNegative ? "to-negative" : "to-affirmative";
}

std::string_view rawValue(Refusal refusal) {
    switch (refusal) {
    case Refusal::empty: return "empty";
    case Refusal::tooLong: return "too-long";
    case Refusal::repeats: return "repeats";
    case Refusal::unlike: return "unlike";
    }
    return {};
}

// One correction to negative and one enough edit among three regions of a last sentence give
// "taken 2 (to-negative 1, to-affirmative 0, enough 1, counting 0), 3 differing, tail".
std::string Result::logDescription() const {
    const std::string scope = whole ? "whole" : "tail";
    if (refusal) return "refused(" + std::string(rawValue(*refusal)) + "), " + scope;
    const int count = int(taken.size()) + enough + counting;
    std::string line = "taken " + std::to_string(count);
    if (count > 0) {
        const auto negative = std::count(taken.begin(), taken.end(), Direction::toNegative);
        line += " (to-negative " + std::to_string(negative) + ", to-affirmative " +
                std::to_string(long(taken.size()) - negative);
        if (enough + counting >= 1)
            line += ", enough " + std::to_string(enough) + ", counting " + std::to_string(counting);
        line += ")";
    }
    line += ", " + std::to_string(differing) + " differing";
    if (declined > 0) line += ", " + std::to_string(declined) + " declined";
    return line + ", " + scope;
}

// An unset variable arrives as null and leaves the feature on, as do an empty value and "false".
bool isEnabledFor(const char* variable) { return !(variable && std::string_view(variable) == "0"); }

bool isEnabled() {
    static const bool enabled = isEnabledFor(std::getenv("TEBRIN_SECOND_LISTENER"));
    return enabled;
}

std::vector<Kept> normalized(const Characters& characters) {
    std::vector<Kept> kept;
    for (size_t i = 0; i < characters.size(); ++i) {
        std::string c = characters[i];
        if (RuleText::isWhiteSpace(c) || isIgnored(c)) continue;
        std::string compatible = RuleText::compatibilityComposed(c);
        // A form of several characters is not used, so that each entry still stands for exactly
        // one raw character.
        if (TranscriberText::characterCount(compatible) == 1) c = std::move(compatible);
        // Folding can turn a character into an ignored one: the halfwidth ｡ is not in the list but
        // becomes 。, which is.
        if (isIgnored(c)) continue;
        kept.push_back({std::move(c), i});
    }
    return kept;
}

std::optional<std::string> asciiDigit(std::string_view character) {
    std::string compatible = RuleText::compatibilityComposed(character);
    // The size is in bytes, so only a single ASCII character can pass.
    if (compatible.size() == 1 && compatible[0] >= '0' && compatible[0] <= '9') return compatible;
    return std::nullopt;
}

bool repeatsMore(const Characters& whisper, const Characters& apple) {
    // The shortest loop is three copies of two characters, which needs six.
    if (whisper.size() <= 5) return false;
    const std::string appleText = joinedText(apple);
    for (size_t d = 2; d <= 10; ++d) {
        if (whisper.size() < 3 * d) continue;
        for (size_t i = 0; i + 3 * d <= whisper.size(); ++i) {
            size_t copies = 1;
            while (i + (copies + 1) * d <= whisper.size() &&
                   std::equal(whisper.begin() + long(i), whisper.begin() + long(i + d),
                              whisper.begin() + long(i + copies * d)))
                ++copies;
            // One character repeated six times is caught as well, as three copies of a unit of
            // two.
            if (copies < 3) continue;
            std::string repeated;
            for (size_t k = 0; k < copies; ++k) repeated += joinedText(whisper, i, i + d);
            // The whole run has to occur in the platform's text. Four times はい against three there
            // counts as a loop; four against four does not.
            if (appleText.find(repeated) == std::string::npos) return true;
        }
    }
    return false;
}

// Fills a table of edit costs, then walks it back from the end. A replaced character costs 2, one
// deletion and one insertion. For 10分 against 十分 the result is one region, platform [0, 2) and
// whisper [0, 1), with sameCount 1.
Alignment align(const Characters& a, const Characters& w, bool freeAppleStart) {
    const size_t n = a.size(), m = w.size(), columns = m + 1;
    std::vector<int32_t> d((n + 1) * columns);
    auto at = [&](size_t i, size_t j) -> int32_t& { return d[i * columns + j]; };
    for (size_t j = 0; j <= m; ++j) at(0, j) = int32_t(j);
    for (size_t i = 1; i <= n; ++i) {
        // With a free start, dropping any number of leading platform characters costs nothing.
        at(i, 0) = freeAppleStart ? 0 : int32_t(i);
        for (size_t j = 1; j <= m; ++j) {
            at(i, j) = std::min(at(i - 1, j), at(i, j - 1)) + 1;
            if (a[i - 1] == w[j - 1]) at(i, j) = std::min(at(i, j), at(i - 1, j - 1));
        }
    }
    enum class Step { same, apple, whisper };
    std::vector<Step> steps;
    size_t i = n, j = m;
    // With a free start the walk ends once whisper's characters are used up; the i reached is
    // where the compared platform text begins.
    while (!(j == 0 && (freeAppleStart || i == 0))) {
        if (i > 0 && j > 0 && a[i - 1] == w[j - 1] && at(i, j) == at(i - 1, j - 1)) {
            steps.push_back(Step::same);
            --i, --j;
        } else if (i > 0 && at(i, j) == at(i - 1, j) + 1) {
            steps.push_back(Step::apple);
            --i;
        } else {
            // j is above 0 here: at j == 0 the loop goes on only without a free start, where the
            // first column rises by 1 per row and the branch above applies.
            steps.push_back(Step::whisper);
            --j;
        }
    }
    Alignment alignment;
    alignment.appleStart = i;
    size_t ai = i, wi = 0;
    std::optional<Region> open;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (*step == Step::same) {
            // A shared character closes the open region, so two neighbouring regions have at least
            // one shared character between them.
            if (open) alignment.regions.push_back(*std::exchange(open, std::nullopt));
            ++ai, ++wi, ++alignment.sameCount;
            continue;
        }
        if (!open) open = Region{ai, ai, wi, wi};
        if (*step == Step::apple) open->appleHigh = ++ai;
        else open->whisperHigh = ++wi;
    }
    if (open) alignment.regions.push_back(*open);
    return alignment;
}

Result listen(const std::string& apple, const std::string& whisper, bool whole) {
    Readings readings;
    readings.whole = whole;
    readings.raw = TranscriberText::characters(apple);
    readings.kept = normalized(readings.raw);
    readings.apple = charactersOf(readings.kept);
    readings.whisperRaw = TranscriberText::characters(whisper);
    readings.whisper = charactersOf(normalized(readings.whisperRaw));
    const size_t n = readings.apple.size(), m = readings.whisper.size();
    if (m == 0) return refused(apple, Refusal::empty, whole);
    // Tested before the alignment, since the product decides how much memory its table takes. An
    // empty platform reading is reported as too long.
    if (n == 0 || n * m > maximumProduct) return refused(apple, Refusal::tooLong, whole);
    // For 10 platform characters the limit is 15 + 4 = 19, so 20 from whisper are refused.
    auto longerThanHeard = [&](size_t heard) { return m > size_t(1.5 * double(heard)) + 4; };
    if (whole && longerThanHeard(n)) return refused(apple, Refusal::tooLong, whole);
    if (repeatsMore(readings.whisper, readings.apple)) return refused(apple, Refusal::repeats, whole);
    readings.alignment = align(readings.apple, readings.whisper, !whole);
    const size_t span = n - readings.alignment.appleStart;
    // For a last sentence the length to compare with is known only after the alignment, which
    // shows how much of the platform's text was skipped.
    if (!whole && longerThanHeard(span)) return refused(apple, Refusal::tooLong, whole);
    const size_t sum = span + m;
    // Shared characters counted in both readings, over their total length. A span of 10 against 12
    // needs 6 shared: 12 / 22 passes, 10 / 22 is refused. m is at least 1 here, so the sum is
    // never zero.
    if (2.0 * double(readings.alignment.sameCount) / double(sum < 2 ? 1 : sum) < 0.5)
        return refused(apple, Refusal::unlike, whole);
    return merged(readings, polarityCorrections(readings), int(readings.alignment.regions.size()));
}

}  // namespace varnoli::SecondListener
