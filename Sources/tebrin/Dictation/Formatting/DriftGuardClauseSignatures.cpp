// Conditional forms, compound-role phrases and the count of predicate clauses of a text.
#include "tebrin/Dictation/Formatting/DriftGuardChecks.h"

#include <algorithm>

namespace varnoli::DriftGuard {
namespace {

struct Conditional {
    std::string_view pattern, label;
};
// No pattern here is the beginning of another, so at one position at most one can match and the
// order of rows does not decide the label.
constexpr Conditional conditionals[] = {
    {"ありましたら", "existential|conditional|affirmative"}, {"なかったら", "existential|conditional|negative"},
    {"あったら", "existential|conditional|affirmative"},     {"なければ", "existential|conditional|negative"},
    {"あれば", "existential|conditional|affirmative"},       {"たら", "general|conditional|tara"},
    {"えば", "general|conditional|ba"}, {"けば", "general|conditional|ba"}, {"げば", "general|conditional|ba"},
    {"せば", "general|conditional|ba"}, {"てば", "general|conditional|ba"}, {"ねば", "general|conditional|ba"},
    {"べば", "general|conditional|ba"}, {"めば", "general|conditional|ba"}, {"れば", "general|conditional|ba"}};

bool isCompoundRoleName(std::string_view role) {
    return std::any_of(compoundRoleParticles().begin(), compoundRoleParticles().end(),
                       [&](const RoleParticle& particle) { return particle.role == role; });
}

}  // namespace

// Scans from left to right and notes one label per conditional form, in text order: 書けば gives the
// general "ba" label through けば, あれば the existential one.
std::vector<std::string> conditionalInflectionSignature(std::string_view input) {
    const std::string text = normalizedQuestionForms(input);
    const SplitText characters(text);
    std::vector<std::string> signature;
    for (size_t i = 0; i < characters.size();) {
        size_t length = 0;
        for (const Conditional& conditional : conditionals)
            if ((length = characters.spells(i, conditional.pattern))) {
                signature.emplace_back(conditional.label);
                break;
            }
        // Skipping the whole match keeps the たら inside なかったら from being counted again as a general
        // conditional.
        i += length > 0 ? length : 1;
    }
    return signature;
}

// Keeps the order of the content roles and drops those whose role is not in the compound particle
// table.
std::vector<ContentRole> compoundRoleSignature(std::string_view text) {
    std::vector<ContentRole> roles = contentRoleSignature(applyingSemanticEquivalences(semanticText(text, true)));
    std::erase_if(roles, [](const ContentRole& role) { return !isCompoundRoleName(role.role); });
    return roles;
}

bool hasMultiplePredicateClauses(const QuotationScan& scan) {
    const auto& c = scan.characters;
    if (c.empty()) return false;
    // Whether each character lies strictly inside an outermost quotation.
    std::vector<int> depthChange(c.size() + 1, 0);
    for (const QuoteSpan& span : scan.spans) {
        // The running sum of these changes is above zero only between the marks: a span from 2 to
        // 5 covers characters 3 and 4, and the marks themselves stay outside.
        ++depthChange[span.start + 1];
        --depthChange[span.end];
    }
    std::string piece;
    bool content = false, commaCloses = false;
    size_t sentences = 0;
    int inside = 0;
    for (size_t k = 0; k < c.size(); ++k) {
        inside += depthChange[k];
        const std::string& x = c[k];
        if (inside == 0 && isSentenceBreak(x)) {
            // Adds one only if the sentence held something, so the second stop of "。。" adds
            // nothing.
            sentences += content;
            piece.clear();
            content = false;
        } else if (inside == 0 && (x == "、" || x == ",")) {
            if (commaEndsPredicate(applyingSemanticEquivalences(semanticText(piece, false)))) commaCloses = true;
            // Only the piece restarts at a comma; content stays set, because the sentence is still
            // running.
            piece.clear();
        } else if (!RuleText::isWhiteSpace(x)) {
            piece += x;
            content = true;
        }
    }
    // Counts a last sentence that has no closing stop.
    sentences += content;
    return sentences > 1 || commaCloses;
}

}  // namespace varnoli::DriftGuard
