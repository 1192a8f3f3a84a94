/*
 * Splits two texts into runs of kanji or katakana and compares them run by run, so hiragana, Latin
 * letters and punctuation only separate runs. For substitutions, both run lists go through
 * alignment, which walks a longest common subsequence table, and short one-for-one replacements
 * are kept. fixedSource uses the same runs differently: it edits the source where a run of the
 * result confirms the shorter spelling. No state outlives a call.
 */
#include "tebrin/Dictation/Formatting/MisreadingFix.h"

#include "tebrin/Dictation/Common/SplitText.h"

#include <algorithm>
#include <map>
#include <set>

namespace varnoli::MisreadingFix {
namespace {

// 々 lies outside the three ranges, so it is named here to keep 人々 one run.
bool isKanji(std::string_view c) {
    return RuleText::singleIn(c, 0x4E00, 0x9FFF) || RuleText::singleIn(c, 0x3400, 0x4DBF) ||
           RuleText::singleIn(c, 0xF900, 0xFAFF) || c == "々";
}
bool isKatakanaLetter(std::string_view c) { return RuleText::singleIn(c, 0x30A1, 0x30F6); }

// Alignment refuses texts of more runs than this: its table grows with the product of the counts.
constexpr size_t maximumRuns = 800;

}  // namespace

// A change of script also ends a run: 東京タワーへ gives 東京 and タワー. A ー extends an open katakana run
// but never starts one.
std::vector<std::string> contentRuns(std::string_view text) {
    const SplitText characters(text);
    std::vector<std::string> runs;
    std::string run;
    bool katakana = false;
    auto close = [&] {
        if (!run.empty()) runs.push_back(std::move(run));
        run.clear();
    };
    for (std::string_view c : characters.written()) {
        if (isKanji(c)) {
            if (katakana) close();
            run += c;
            katakana = false;
        } else if (isKatakanaLetter(c)) {
            if (!katakana) close();
            run += c;
            katakana = true;
        } else if (c == "ー" && !run.empty() && katakana) {
            run += c;
        } else {
            close();
        }
    }
    close();
    return runs;
}

// Each stretch between matches becomes one step: A X B against A Y B gives matched, replaced (X,
// Y), matched, while two runs against one give `other`. The table grows with both counts, so
// callers must bound them.
std::vector<Step> alignment(const std::vector<std::string>& s, const std::vector<std::string>& r) {
    const size_t n = s.size(), m = r.size();
    if (n == 0) return m == 0 ? std::vector<Step>{} : std::vector<Step>{{StepKind::other, "", ""}};
    // Runs compared by number: equal runs get one number.
    std::map<std::string_view, uint32_t> numbers;
    std::vector<uint32_t> sn(n), rn(m);
    for (size_t k = 0; k < n; ++k) sn[k] = numbers.emplace(s[k], uint32_t(numbers.size())).first->second;
    for (size_t k = 0; k < m; ++k) rn[k] = numbers.emplace(r[k], uint32_t(numbers.size())).first->second;
    // L[i][j], the longest common subsequence of the runs from i and from j, in one block.
    std::vector<uint32_t> table((n + 1) * (m + 1), 0);
    auto l = [&](size_t i, size_t j) -> uint32_t& { return table[i * (m + 1) + j]; };
    // Filled from the ends backwards, as each cell reads its neighbours at i + 1 and j + 1; the
    // extra last row and column stay 0.
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;) l(i, j) = sn[i] == rn[j] ? l(i + 1, j + 1) + 1 : std::max(l(i + 1, j), l(i, j + 1));
    std::vector<Step> steps;
    size_t j = 0, i = 0;  // j walks the source, i the result
    while (i < m && j < n) {
        size_t nextSource, nextResult;
        if (sn[j] == rn[i]) {
            steps.push_back({StepKind::matched, s[j], r[i]});
            nextSource = j + 1, nextResult = i + 1;
        } else {
            size_t k = j, d = i;
            while (k < n && d < m && sn[k] != rn[d]) {
                // Skips the side that loses less of the common subsequence; a tie skips a source
                // run.
                if (l(k + 1, d) < l(k, d + 1)) ++d;
                else ++k;
            }
            // With no further match, everything left on both sides forms one stretch, so a single
            // leftover run on each side still counts as replaced.
            const bool ranOut = k >= n || d >= m;
            nextSource = ranOut ? n : k, nextResult = ranOut ? m : d;
            if (nextSource == j + 1 && nextResult == i + 1) steps.push_back({StepKind::replaced, s[j], r[i]});
            else steps.push_back({StepKind::other, "", ""});
        }
        if (nextSource == n) {
            if (nextResult != m) steps.push_back({StepKind::other, "", ""});
            return steps;
        }
        j = nextSource, i = nextResult;
    }
    if (j < n) steps.push_back({StepKind::other, "", ""});
    return steps;
}

std::vector<Substitution> substitutions(std::string_view from, std::string_view to) {
    const auto source = contentRuns(from), result = contentRuns(to);
    // At the limit the table has 801 × 801 four-byte cells, about 2.6 MB.
    if (source.empty() || result.empty() || source.size() > maximumRuns || result.size() > maximumRuns) return {};
    std::vector<Substitution> found;
    for (const Step& step : alignment(source, result)) {
        if (step.kind != StepKind::replaced || step.source == step.result) continue;
        if (SplitText(step.source).size() > 4 || SplitText(step.result).size() > 4) continue;
        found.push_back({step.source, step.result});
    }
    return found;
}

}  // namespace varnoli::MisreadingFix

namespace varnoli::ExtraSound {

std::string fixedSource(std::string_view source, std::string_view result) {
    const auto resultRuns = MisreadingFix::contentRuns(result);
    if (resultRuns.empty()) return std::string(source);
    const std::set<std::string> resultSet(resultRuns.begin(), resultRuns.end());
    std::set<std::string> seen;
    int fixes = 0;
    std::string text(source);
    for (const std::string& run : MisreadingFix::contentRuns(source)) {
        // One replacement covers the whole text, so a repeated run is handled once.
        if (!seen.insert(run).second) continue;
        if (fixes == 2) break;
        const SplitText c(run);
        if (c.size() < 4) continue;
        const std::string_view last = c[c.size() - 1];
        if (last == "ー" || last != c[c.size() - 2]) continue;
        // Kanji runs ending in a repeated character are dropped here.
        if (!std::all_of(c.all().begin(), c.all().end(), [](std::string_view x) {
                return RuleText::singleIn(x, 0x30A1, 0x30F6) || x == "ー";
            }))
            continue;
        const std::string shorter = c.text(0, c.size() - 1);
        // ボタンン becomes ボタン only if the result has ボタン as a whole run and ボタンン nowhere.
        if (!resultSet.contains(shorter) || RuleText::contains(result, run)) continue;
        text = RuleText::replacingAll(text, run, shorter);
        ++fixes;
    }
    return text;
}

}  // namespace varnoli::ExtraSound
