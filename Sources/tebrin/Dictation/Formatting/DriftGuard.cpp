// The drift guard's main check: the checks in their order, the first drift found decides.
#include "tebrin/Dictation/Formatting/DriftGuard.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Formatting/DriftGuardChecks.h"
#include "tebrin/Dictation/Formatting/MisreadingFix.h"
#include "tebrin/Dictation/Rules/SpokenFillers.h"
#include "tebrin/Dictation/Rules/SpokenPunctuation.h"
#include "tebrin/Foundations/L10n.h"

#include <algorithm>
#include <cmath>

namespace varnoli::DriftGuard {
namespace {

std::vector<FormatArg> formatArguments(const std::vector<std::string>& arguments) {
    return {arguments.begin(), arguments.end()};
}


// Trimmed, the question ligatures read as "?", compatibility-composed.
std::string normalized(std::string_view text) { return normalizedQuestionForms(trimmed(text)); }

// Four tests, any of which rejects. The leading signals must agree when both texts have one. Texts
// with a single kind of signal each must have the same kind, however often it occurs. Equal
// numbers of signals must match in order, which catches A, B turned into B, A, where the sets are
// equal. Last, both texts must agree on being negated.
std::optional<FormatReason> polarityRejection(const std::string& spoken, const std::string& result) {
    const auto polarityReversed = reason("dictation.driftGuard.polarityReversed");
    const auto leadingSaid = leadingPolarity(spoken), leadingWritten = leadingPolarity(result);
    if (leadingSaid && leadingWritten && *leadingSaid != *leadingWritten) return polarityReversed;
    const auto said = polaritySignals(spoken), written = polaritySignals(result);
    const std::set<Polarity> saidSet(said.begin(), said.end()), writtenSet(written.begin(), written.end());
    if (saidSet.size() == 1 && writtenSet.size() == 1 && saidSet != writtenSet) return polarityReversed;
    // Lists of different length are not compared in order, since a dropped repetition would shift
    // every later signal.
    if (!said.empty() && said.size() == written.size() && said != written) return polarityReversed;
    if (negated(spoken) != negated(result)) return polarityReversed;
    return std::nullopt;
}

// Mood and attribute checks run on the canonical register of both texts, so a change of register
// alone is not read as a changed verb form. The conditional check compares the texts as they came.
std::optional<FormatReason> verbFormRejection(const std::string& source, const std::string& result, const LanguageLayer& layer) {
    const std::string registerSource = canonicalRegisterText(layer.isEnglish ? source : borrowingStops(source, result));
    const std::string registerResult = canonicalRegisterText(result);
    if (godanMoodMutation(registerSource, registerResult) ||
        conditionalInflectionSignature(source) != conditionalInflectionSignature(result))
        return reason("dictation.driftGuard.verbForm");
    const auto a = inflectionAttributeSignature(registerSource), b = inflectionAttributeSignature(registerResult);
    // Attributes are compared only when both texts show some; a signature missing on one side is
    // no evidence of a change.
    if (!a.empty() && !b.empty() && a != b) return reason("dictation.driftGuard.verbForm");
    return std::nullopt;
}

// A short source: the result must say the same thing, or in English share a content word.
bool shortSourceReplaced(const std::string& source, const std::string& result, const LanguageLayer& layer) {
    if (!layer.isEnglish) return !unitsAreEquivalent(source, result);
    const auto sourceStem = englishStem(source), resultStem = englishStem(result);
    // Without any stem in the source there is nothing that could have been lost, so the result is
    // not called a replacement.
    if (sourceStem.empty()) return false;
    // One shared stem is enough: send and report against report alone passes, against cancel it
    // does not.
    return std::none_of(sourceStem.begin(), sourceStem.end(), [&](const std::string& word) {
        return std::find(resultStem.begin(), resultStem.end(), word) != resultStem.end();
    });
}

// Step 4: the spoken text (without an abandoned start) and the source with the fixes the result
// may make: misread words, spoken punctuation names and a doubled last katakana sound.
std::pair<std::string, std::string> preparedSource(const std::string& source, const std::string& result, bool misreadings,
                                                   bool spokenPunctuation) {
    // Without an abandoned start the whole source counts as spoken. The two returned texts have
    // different uses: driftOf() judges polarity on the spoken one and most other checks on the
    // corrected one.
    std::string spoken = exactRestartRemainder(source, result).value_or(source);
    std::string corrected = spoken;
    if (misreadings) {
        const auto substitutions = MisreadingFix::substitutions(spoken, result);
        // With one to three misread words all are replaced, at every place they occur; with four
        // or more none is, and the later checks see the words as they were dictated.
        if (!substitutions.empty() && substitutions.size() <= 3)
            for (const auto& substitution : substitutions)
                corrected = RuleText::replacingAll(corrected, substitution.spoken, substitution.written);
    }
    if (spokenPunctuation) corrected = SpokenPunctuation::fixedSource(corrected, result);
    return {std::move(spoken), ExtraSound::fixedSource(corrected, result)};
}

// Steps 9 to 13: answers and questions.
std::optional<FormatReason> questionRejection(const std::string& source, const std::string& result,
                                              const std::vector<std::string>& sourceClauses,
                                              const std::vector<std::string>& resultClauses, const LanguageLayer& layer) {
    const auto sourceUnits = questionUnits(sourceClauses, layer), resultUnits = questionUnits(resultClauses, layer);
    // Outside English, leading fillers are stripped first, so a dictation that itself opens like
    // an answer after a filler is not blamed on the result.
    const std::string probe = layer.isEnglish ? source : SpokenFillers::strippingLeading(source);
    if (startsLikeAnswer(result, layer) && !startsLikeAnswer(probe, layer)) return reason("dictation.driftGuard.formatAnswered");
    // Losing a question mark is rejected in any case. Gaining one is rejected only if the source
    // holds no question unit, so a question dictated without its mark may receive it: 0 marks
    // become 1 with one unit on each side.
    const size_t sourceMarks = explicitQuestionCount(source), resultMarks = explicitQuestionCount(result);
    if (resultMarks < sourceMarks) return reason("dictation.driftGuard.questionMarkRemoved");
    if (sourceUnits.empty()) {
        if (sourceMarks < resultMarks) return reason("dictation.driftGuard.questionMarkAdded");
        // In Japanese a question can appear without a mark, so new question units are rejected
        // here too.
        if (layer.code == "ja" && !resultUnits.empty()) return reason("dictation.driftGuard.questionAdded");
    } else if (resultUnits.size() > sourceUnits.size()) {
        return reason("dictation.driftGuard.questionAdded");
    }
    if (!questionsSurvive(sourceUnits, sourceClauses, resultUnits, resultClauses, layer))
        return reason("dictation.driftGuard.questionChanged");
    return std::nullopt;
}

// Steps 5 to 21, on the corrected source.
std::optional<FormatReason> driftOf(const std::string& source, const std::string& spoken, const std::string& result,
                                    const LanguageLayer& layer) {
    // The first failing check supplies the reason, so moving a check changes which reason is
    // reported when a result drifts in several ways.
    if (markdownEscapeMutation(source, result)) return reason("dictation.driftGuard.markdownEscape");
    if (protectedSymbolSignature(source) != protectedSymbolSignature(result)) return reason("dictation.driftGuard.emojiChanged");
    if (auto structure = generatedStructure(result, source))
        return FormatReason::nested("dictation.driftGuard.formatComposedReply", reason(*structure));
    const QuotationScan sourceScan = quotationScan(source), resultScan = quotationScan(result);
    if (auto quotation = quotationRejection(source, result, sourceScan, resultScan)) return quotation;
    const auto sourceClauses = clauses(source, layer), resultClauses = clauses(result, layer);
    if (auto question = questionRejection(source, result, sourceClauses, resultClauses, layer)) return question;
    const auto requestClauses = layer.isEnglish ? sourceClauses : clauses(borrowingStops(source, result), layer);
    if (auto request = requestDrift(requestUnits(requestClauses), requestClauses, requestUnits(resultClauses), resultClauses))
        return request;
    // Polarity is judged on the words as spoken, before misreading and punctuation fixes, which
    // are derived from the result and could bring the source closer to it.
    if (auto polarity = polarityRejection(spoken, result)) return polarity;
    if (layer.isEnglish)
        if (auto english = englishRejection(source, spoken, result, layer)) return english;
    if (auto verbForm = verbFormRejection(source, result, layer)) return verbForm;
    const auto sourceRoles = compoundRoleSignature(source), resultRoles = compoundRoleSignature(result);
    if (!(sourceRoles.empty() && resultRoles.empty()) && sourceRoles != resultRoles)
        return reason("dictation.driftGuard.phraseReattached");
    // With several predicate clauses on either side, the same words can be attached to another
    // clause, so nothing less than equivalent units is accepted.
    if ((hasMultiplePredicateClauses(sourceScan) || hasMultiplePredicateClauses(resultScan)) &&
        !unitsAreEquivalent(source, result))
        return reason("dictation.driftGuard.rolesMoved");
    // Up to 11 characters give too few pairs for a meaningful overlap, so the short test decides
    // alone; from 12 characters on the overlap does.
    if (characterCount(source) <= 11)
        return shortSourceReplaced(source, result, layer) ? std::optional(reason("dictation.driftGuard.shortFormatReplaced"))
                                                          : std::nullopt;
    const double overlap = bigramOverlap(source, result);
    // With 20 distinct source pairs, 2 found again give 0.10 and a rejection that reports 10
    // percent, while 3 give 0.15 and pass.
    if (overlap < 0.12) return reason("dictation.driftGuard.formatOverlap", {std::to_string(int(std::trunc(overlap * 100)))});
    return std::nullopt;
}

}  // namespace

FormatReason reason(const std::string& key, const std::vector<std::string>& arguments) {
    return {L10n::english(key, formatArguments(arguments)), L10n::localized(key, formatArguments(arguments)), key};
}

// The argument appears only in the localized text; the English text gets an ellipsis in its place.
FormatReason withheldReason(const std::string& key, const std::string& shownArgument) {
    return {L10n::english(key, {"…"}), L10n::localized(key, {shownArgument}), key};
}

// White space is dropped before pairing, so pairs run across word gaps and changed spacing makes
// no difference: "ab c" gives ab and bc. Repeats count once, so "aaa" gives only aa.
std::set<std::string> bigrams(std::string_view text) {
    const SplitText split(text);
    std::vector<std::string_view> c;
    for (std::string_view x : split.all())
        if (!RuleText::isWhiteSpace(x)) c.push_back(x);
    std::set<std::string> pairs;
    // A single character forms no pair and stands for itself, so one-character texts can still be
    // compared.
    if (c.size() == 1) pairs.emplace(c.front());
    for (size_t k = 0; k + 1 < c.size(); ++k) pairs.insert(std::string(c[k]) + std::string(c[k + 1]));
    return pairs;
}

// The share of the source's distinct pairs that the result still has. If ab, bc, cd meet ab, bc,
// cx, it is 2 of 3. Text added to the result does not lower it; the length limit in rejectionOf()
// covers additions.
double bigramOverlap(std::string_view source, std::string_view result) {
    const auto s = bigrams(semanticText(source, false));
    // A source without pairs counts as fully kept, which also avoids dividing by zero.
    if (s.empty()) return 1;
    const auto r = bigrams(semanticText(result, false));
    const size_t shared = size_t(std::count_if(s.begin(), s.end(), [&](const std::string& pair) { return r.contains(pair); }));
    return double(shared) / double(s.size());
}

std::optional<FormatReason> rejectionOf(const std::string& original, const std::string& formatted,
                                        bool allowingMisreadingFixes, bool allowingSpokenPunctuation,
                                        const std::string& language) {
    const SemanticTextScope remembering;
    const LanguageLayer layer(language);
    const std::string source = normalized(original), result = normalized(formatted);
    if (result.empty()) {
        // An answer of nothing would replace the dictation with nothing: it shares nothing with it.
        if (source.empty()) return std::nullopt;
        // Uses the same limit of 11 characters as driftOf(), so an empty result gets the same kind
        // of reason as a replaced one.
        if (characterCount(source) <= 11) return reason("dictation.driftGuard.shortFormatReplaced");
        return reason("dictation.driftGuard.formatOverlap", {"0"});
    }
    const size_t s = characterCount(source), r = characterCount(result);
    // The larger allowance applies: for 100 characters the factor allows 160, while for a short
    // source the fixed slack allows more. Were the slack 12, a source of 10 could grow to 22
    // instead of 16. A result that is too short is not caught here but by the later checks.
    if (double(r) > std::max(1.6 * double(s), double(s + size_t(layer.slack))))
        return reason("dictation.driftGuard.formatLength", {std::to_string(r), std::to_string(s)});
    auto [spoken, corrected] = preparedSource(source, result, allowingMisreadingFixes, allowingSpokenPunctuation);
    return driftOf(corrected, spoken, result, layer);
}

std::optional<FormatReason> rejectionAfterHarmlessDifferences(const std::string& original, const std::string& formatted,
                                                              bool allowingMisreadingFixes, bool allowingSpokenPunctuation,
                                                              const std::string& language) {
    auto first = rejectionOf(original, formatted, allowingMisreadingFixes, allowingSpokenPunctuation, language);
    // Only Japanese gets a second try; for other languages the first verdict stands.
    if (!first || LanguageLayer(language).code != "ja") return first;
    const std::string changed = harmlessDifferencesApplied(original, formatted);
    // With nothing changed, a second run would repeat the same check on the same text.
    if (changed == original) return first;
    // The whole check runs again on the adjusted original, and a pass there accepts the result. If
    // it fails as well, the first reason is returned, since that one describes the text as
    // dictated.
    if (!rejectionOf(changed, formatted, allowingMisreadingFixes, allowingSpokenPunctuation, language)) return std::nullopt;
    return first;
}

}  // namespace varnoli::DriftGuard
