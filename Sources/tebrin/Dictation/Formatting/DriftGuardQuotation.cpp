// Quotations and reported speech: the spans of a text, what introduces them, and whether the
// result's quotations drifted from the source's.
#include "tebrin/Dictation/Formatting/DriftGuardChecks.h"

#include "TebrinAPI/Foundations/Text.h"

#include <algorithm>
#include <map>
#include <optional>

namespace varnoli::DriftGuard {
namespace {

// Each text begins with と, so the verb alone does not count as reported speech.
struct ReportingPattern {
    std::string_view text;
    ReportingKind kind;
};

const std::vector<ReportingPattern>& reportingPatterns() {
    static const std::vector<ReportingPattern> table = [] {
        using K = ReportingKind;
        std::vector<ReportingPattern> patterns = {
            {"と質問しました", K::asked}, {"と尋ねました", K::asked}, {"と聞きました", K::asked}, {"と質問した", K::asked},
            {"と尋ねた", K::asked},       {"と聞いた", K::asked},     {"と質問し", K::asked},     {"と尋ね", K::asked},
            {"と聞き", K::asked},         {"と回答しました", K::answered}, {"と返事しました", K::answered},
            {"と答えました", K::answered}, {"と回答した", K::answered}, {"と返事した", K::answered}, {"と答えた", K::answered},
            {"と回答し", K::answered},    {"と返事し", K::answered},  {"と答え", K::answered},    {"と発言しました", K::said},
            {"と言いました", K::said},    {"と話しました", K::said},  {"と述べました", K::said},  {"と発言した", K::said},
            {"と言った", K::said},        {"と話した", K::said},      {"と述べた", K::said},      {"と発言し", K::said},
            {"と言い", K::said},          {"と話し", K::said},        {"と述べ", K::said}};
        // Full forms must come before the stems they begin with: with と質問し first, と質問しました would
        // leave しました behind. The bare stems stay in the table to catch other inflections, such as
        // と質問していた.
        std::stable_sort(patterns.begin(), patterns.end(), [](const ReportingPattern& a, const ReportingPattern& b) {
            return SplitText(a.text).size() > SplitText(b.text).size();
        });
        return patterns;
    }();
    return table;
}

// Gives the longest pattern at the position and its length in characters. With no match it returns
// null and leaves length at 0. The pointer goes into the static table and stays valid.
const ReportingPattern* reportingPatternAt(const SplitText& text, size_t at, size_t& length) {
    for (const ReportingPattern& pattern : reportingPatterns())
        if ((length = text.spells(at, pattern.text))) return &pattern;
    return nullptr;
}

// The closing marks of an opening mark; none when it opens nothing.
std::optional<std::vector<std::string_view>> closingMarks(std::string_view c) {
    // The straight marks are missing here because the same character opens and closes;
    // quotationScan treats them separately. 〝 is the one mark with two possible closers.
    if (c == "「") return std::vector<std::string_view>{"」"};
    if (c == "『") return std::vector<std::string_view>{"』"};
    if (c == "“") return std::vector<std::string_view>{"”"};
    if (c == "〝") return std::vector<std::string_view>{"〟", "〞"};
    if (c == "‘") return std::vector<std::string_view>{"’"};
    if (c == "«") return std::vector<std::string_view>{"»"};
    if (c == "‹") return std::vector<std::string_view>{"›"};
    return std::nullopt;
}

// Positions are character indexes of the marks themselves. parentStart is the index of the
// enclosing opening mark and is empty at the outermost level.
struct Pair {
    size_t start, end;
    std::optional<size_t> parentStart;
};

// The semantic text of a stretch without its final topic or case particles; memoised per scan.
class Cores {
public:
    // Keeps a reference only, so the character list must outlive this object.
    explicit Cores(const CharacterList& c) : c_(c) {}
    const std::string& of(size_t from, size_t to) {
        const std::string stretch = RuleText::joined(c_, from, to);
        // The memo is keyed by the text of the stretch, not its position, so equal stretches share
        // one entry. Map entries do not move on insertion, which keeps returned references valid.
        auto found = memo_.find(stretch);
        if (found != memo_.end()) return found->second;
        std::string core = semanticText(stretch, false);
        // Repeats because particles can stack: 彼には loses は first and then に. A stretch made up of
        // nothing but these particles ends up empty.
        for (bool removed = true; removed;) {
            removed = false;
            for (std::string_view particle : {"は", "が", "も", "を", "に", "へ"})
                if (core.ends_with(particle)) {
                    core.resize(core.size() - particle.size());
                    removed = true;
                }
        }
        return memo_.emplace(stretch, std::move(core)).first->second;
    }

private:
    const CharacterList& c_;
    std::map<std::string, std::string> memo_;
};

// Before the first quotation only a sentence break cuts the context; between quotations a comma
// does too, so that each one keeps just its own introduction.
bool isContextBreak(std::string_view c, bool laterQuotation) {
    return isSentenceBreak(c) || (laterQuotation && (c == "、" || c == ","));
}

std::string trimmedForTopic(std::string_view text) {
    const SplitText c(text);
    size_t from = 0, to = c.size();
    auto trims = [&](size_t k) { return RuleText::isWhiteSpace(c[k]) || c[k] == "、" || c[k] == ","; };
    while (from < to && trims(from)) ++from;
    while (to > from && trims(to - 1)) --to;
    return c.text(from, to);
}

}  // namespace

QuotationScan quotationScan(std::string_view text) {
    const SplitText split(text);
    const CharacterList& c = split.all();
    struct Open {
        std::string_view opening;
        std::vector<std::string_view> closing;
        size_t index;
    };
    std::vector<Open> stack;
    std::vector<Pair> pairs;
    auto close = [&](size_t index) {
        // The opening mark is popped before the parent is read, so the new top of the stack is the
        // enclosing mark.
        const size_t start = stack.back().index;
        stack.pop_back();
        pairs.push_back({start, index, stack.empty() ? std::nullopt : std::optional(stack.back().index)});
    };
    for (size_t i = 0; i < c.size(); ++i) {
        if (c[i] == "\"" || c[i] == "＂") {
            // A straight mark closes only when the innermost open mark is the same character;
            // otherwise it opens a new quotation.
            if (!stack.empty() && stack.back().opening == c[i]) close(i);
            else stack.push_back({c[i], {c[i]}, i});
        } else if (auto marks = closingMarks(c[i])) {
            stack.push_back({c[i], *marks, i});
        } else if (!stack.empty() &&
                   std::find(stack.back().closing.begin(), stack.back().closing.end(), c[i]) != stack.back().closing.end()) {
            // Only the innermost opening can be closed. A closer that does not fit it is ignored,
            // so the apostrophe in don’t does nothing when no ‘ is open. An opening that never
            // closes produces no span.
            close(i);
        }
    }
    // Pairs are recorded as they close, inner before outer. Sorting by start puts a quotation
    // before those nested in it and keeps children in text order. The list must not change after
    // this, since children holds pointers into it.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.start < b.start; });
    std::map<size_t, std::vector<const Pair*>> children;
    for (const Pair& pair : pairs)
        if (pair.parentStart) children[*pair.parentStart].push_back(&pair);
    QuotationScan scan{{c.begin(), c.end()}, {}};
    Cores cores(c);
    for (size_t k = 0; k < pairs.size(); ++k) {
        const Pair& pair = pairs[k];
        const size_t lower = k == 0 ? 0 : pairs[k - 1].end + 1;
        // For the first quotation nested in another, the previous end lies behind its start. The
        // minimum then makes floor equal to pair.start, and the context is an empty stretch.
        const size_t floor = std::min(lower, pair.start);
        size_t contextStart = floor;
        if (lower < pair.start)
            for (size_t b = pair.start; b-- > floor;)
                if (isContextBreak(c[b], k > 0)) {
                    // The context starts behind the nearest break only if something is left there
                    // once particles are removed. Otherwise it runs from floor and takes in the
                    // text before the break. Either way the search stops at this break.
                    if (!cores.of(b + 1, pair.start).empty()) contextStart = b + 1;
                    break;
                }
        std::string content;
        size_t at = pair.start + 1;
        // Joins the content around the nested quotations and leaves them out, marks included:
        // 「a『b』c」 gives ac for the outer span and b for the inner one.
        for (const Pair* child : children[pair.start]) {
            content += RuleText::joined(c, at, child->start);
            at = child->end + 1;
        }
        content += RuleText::joined(c, at, pair.end);
        scan.spans.push_back({pair.start, pair.end, std::move(content), cores.of(contextStart, pair.start)});
    }
    return scan;
}

// A matched phrase is stepped over whole, so each one adds a single kind and the list follows the
// order of the text.
std::vector<ReportingKind> reportingKinds(std::string_view text) {
    const SplitText characters(text);
    std::vector<ReportingKind> kinds;
    for (size_t i = 0; i < characters.size();) {
        size_t length = 0;
        if (const ReportingPattern* pattern = reportingPatternAt(characters, i, length)) {
            kinds.push_back(pattern->kind);
            i += length;
        } else {
            ++i;
        }
    }
    return kinds;
}

std::string canonicalReportedText(std::string_view text) {
    const SplitText characters(text);
    std::string built;
    for (size_t i = 0; i < characters.size();) {
        size_t length = 0;
        if (const ReportingPattern* pattern = reportingPatternAt(characters, i, length)) {
            // One Latin word per kind makes different wordings compare equal: と聞きました and と尋ねた both
            // become reportasked.
            built += pattern->kind == ReportingKind::said    ? "reportsaid"
                     : pattern->kind == ReportingKind::asked ? "reportasked"
                                                             : "reportanswered";
            i += length;
        } else {
            built += characters.written(i++);
        }
    }
    return semanticText(built, false);
}

bool isSafeReportedQuoteAddition(std::string_view source, std::string_view result, const QuotationScan& sourceScan,
                                 const QuotationScan& resultScan) {
    // Covers exactly one case: the source has no quotation and the result puts one around reported
    // words. The wording must agree, with the same kinds of reporting in the same order, and there
    // must be at least one.
    if (!sourceScan.spans.empty() || resultScan.spans.size() != 1) return false;
    if (canonicalReportedText(source) != canonicalReportedText(result)) return false;
    const auto kinds = reportingKinds(source);
    if (kinds.empty() || kinds != reportingKinds(result)) return false;
    const QuoteSpan& span = resultScan.spans.front();
    const auto& c = resultScan.characters;
    if (span.end + 1 >= c.size()) return false;
    std::string after;
    for (size_t k = span.end + 1; k < c.size(); ++k) after += c[k];
    const SplitText afterText(after);
    size_t length = 0;
    // The reporting phrase must follow the closing mark directly, so 「行く」と言った passes this test and
    // 「行く」、と言った does not.
    if (!reportingPatternAt(afterText, 0, length)) return false;
    std::string before;
    for (size_t k = 0; k < span.start; ++k) before += c[k];
    const std::string topic = trimmedForTopic(before);
    // Before the quotation there may be nothing, or a stretch that ends in は, が or も, such as 彼は.
    return topic.empty() || RuleText::endsWith(topic, "は") || RuleText::endsWith(topic, "が") || RuleText::endsWith(topic, "も");
}

std::optional<FormatReason> quotationRejection(std::string_view source, std::string_view result,
                                               const QuotationScan& sourceScan, const QuotationScan& resultScan) {
    const auto& a = sourceScan.spans;
    const auto& b = resultScan.spans;
    // The counts are compared first because the loops below use one index for both lists.
    if (a.size() != b.size()) {
        if (isSafeReportedQuoteAddition(source, result, sourceScan, resultScan)) return std::nullopt;
        return reason("dictation.driftGuard.quotationMarks");
    }
    // Spans are compared pairwise in order of their opening marks, so two quotations that change
    // places are rejected unless their contents are equivalent.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].directContent != b[i].directContent && !unitsAreEquivalent(a[i].directContent, b[i].directContent))
            return reason("dictation.driftGuard.quotationChanged");
    if (reportingKinds(source) != reportingKinds(result)) return reason("dictation.driftGuard.reportedSpeech");
    // Only a context that the source had must survive. One that appears in the result alone is
    // accepted.
    for (size_t i = 0; i < a.size(); ++i)
        if (!a[i].leadingContextCore.empty() &&
            (b[i].leadingContextCore.empty() || !unitsAreEquivalent(a[i].leadingContextCore, b[i].leadingContextCore)))
            return reason("dictation.driftGuard.quotationContext");
    return std::nullopt;
}

}  // namespace varnoli::DriftGuard
