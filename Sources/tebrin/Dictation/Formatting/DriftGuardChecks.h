#pragma once
#include "tebrin/Dictation/Formatting/DriftGuard.h"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The drift guard's checks, each asked by the main check in its turn: questions, requests,
// polarity, the English layer, restarts, Markdown and symbols, quotation, godan verb mood and the
// clause signatures.
namespace varnoli::DriftGuard {

// Questions.
struct QuestionUnit {
    std::string stem;
    size_t clause = 0;
};
bool isClauseBoundary(std::string_view character);
bool isExplicitQuestionMarker(std::string_view character);
std::vector<std::string> clauses(std::string_view text, const LanguageLayer& layer);
bool endsSentenceAtFullStop(const CharacterList& characters, size_t at);
bool asks(std::string_view text, const LanguageLayer& layer);
std::string questionStem(std::string_view text, const LanguageLayer& layer);
std::vector<QuestionUnit> questionUnits(const std::vector<std::string>& clauses, const LanguageLayer& layer);
bool startsLikeAnswer(std::string_view text, const LanguageLayer& layer);
size_t explicitQuestionCount(std::string_view text);
bool questionsSurvive(const std::vector<QuestionUnit>& sourceUnits, const std::vector<std::string>& sourceClauses,
                      const std::vector<QuestionUnit>& resultUnits, const std::vector<std::string>& resultClauses,
                      const LanguageLayer& layer);
// Whether an occurrence of one of the words (searched word by word, in order) ends the text or
// stands before a clause boundary.
bool closesAClause(const CharacterList& characters, std::span<const std::string_view> words);
// The clauses from `from` through `to`, joined without separator.
std::string joinedClauses(const std::vector<std::string>& clauses, size_t from, size_t to);
// The source with "。" where the result stops a sentence between the same characters.
std::string borrowingStops(std::string_view source, std::string_view result);

// Requests, polarity and register.
struct RequestUnit {
    std::string stem;
    size_t clause = 0;
};
enum class Polarity { affirmative, negative };
std::string requestStem(std::string_view text);
std::vector<RequestUnit> requestUnits(const std::vector<std::string>& clauses);
size_t requestMarkerCount(std::string_view text);
std::optional<FormatReason> requestDrift(const std::vector<RequestUnit>& sourceUnits,
                                         const std::vector<std::string>& sourceClauses,
                                         const std::vector<RequestUnit>& resultUnits,
                                         const std::vector<std::string>& resultClauses);
std::optional<Polarity> leadingPolarity(std::string_view text);
std::vector<Polarity> polaritySignals(std::string_view text);
bool carriesGrammaticalNegation(std::string_view text);
// Whether the negation test of the polarity checks sees a negation: lexical non-negatives removed.
bool negated(std::string_view text);
std::string canonicalRegisterText(std::string_view text);

// The English layer.
std::vector<std::string> englishWords(std::string_view text, bool keepingCase);
std::vector<std::string> englishDroppingOpeningFillers(std::vector<std::string> words);
bool englishClauseAsks(std::string_view clause);
bool englishStartsLikeAnswer(std::string_view text);
bool englishUnitsAreEquivalent(std::string_view sourceStem, std::string_view resultStem);
std::vector<std::string> englishStem(std::string_view text);
std::vector<bool> englishNegationPerClause(std::string_view text, const LanguageLayer& layer);
std::vector<std::string> englishNumbers(std::string_view text);
std::optional<std::string> englishMissingNumber(std::string_view source, std::string_view result);
std::optional<std::string> englishMissingName(std::string_view source, std::string_view result, const LanguageLayer& layer);
std::optional<FormatReason> englishRejection(std::string_view source, std::string_view spoken, std::string_view result,
                                             const LanguageLayer& layer);

// Restarts: the source without its abandoned start when what follows the restart says what the
// result says.
std::optional<std::string> exactRestartRemainder(std::string_view source, std::string_view result);

// Markdown escaping, symbols and generated structure.
bool markdownEscapeMutation(std::string_view source, std::string_view result);
std::vector<std::string> protectedSymbolSignature(std::string_view text);
bool startsALine(std::string_view prefix, std::string_view text);
std::optional<std::string> generatedStructure(std::string_view result, std::string_view source);

// Quotation.
enum class ReportingKind { said, asked, answered };
struct QuoteSpan {
    size_t start = 0;
    size_t end = 0;
    std::string directContent;
    std::string leadingContextCore;
};
struct QuotationScan {
    std::vector<std::string> characters;
    std::vector<QuoteSpan> spans;
};
QuotationScan quotationScan(std::string_view text);
std::vector<ReportingKind> reportingKinds(std::string_view text);
std::string canonicalReportedText(std::string_view text);
bool isSafeReportedQuoteAddition(std::string_view source, std::string_view result, const QuotationScan& sourceScan,
                                 const QuotationScan& resultScan);
std::optional<FormatReason> quotationRejection(std::string_view source, std::string_view result,
                                               const QuotationScan& sourceScan, const QuotationScan& resultScan);

// Clause signatures.
std::vector<std::string> conditionalInflectionSignature(std::string_view text);
std::vector<ContentRole> compoundRoleSignature(std::string_view text);
bool hasMultiplePredicateClauses(const QuotationScan& scan);

// Godan verb mood: a verb of the source that became a command in the result, or the reverse.
struct GodanPredicateCandidate {
    std::string identity;
    std::string surfaceStem;
    std::string localSurface;
    bool isImperative = false;
    size_t unitIndex = 0;
    size_t predicateOrdinal = 0;
    std::string contextKey;
};
bool godanMoodMutation(std::string_view source, std::string_view result);
std::vector<GodanPredicateCandidate> godanPredicateCandidates(std::string_view text);
bool predicateCanEnd(const CharacterList& characters, size_t after);

// The words after a godan verb as coarse context tokens.
struct GodanSemanticToken {
    size_t position = 0;
    size_t unitIndex = 0;
    std::string value;
};
// A lower-case copy of a list of characters that remembers where each input character went.
struct PositionedLowercaseView {
    std::vector<std::string> lowered;
    std::vector<size_t> loweredStarts;
    std::vector<std::optional<size_t>> originalEnds;
    explicit PositionedLowercaseView(const CharacterList& characters);
    std::optional<size_t> originalEnd(const std::vector<std::string>& pattern, size_t atOriginalIndex) const;
};
std::vector<GodanSemanticToken> godanSemanticContextTokens(const CharacterList& characters,
                                                           const std::vector<size_t>& unitAtIndex);
std::string technicalSemanticAliasKey(std::string_view text);

}  // namespace varnoli::DriftGuard
