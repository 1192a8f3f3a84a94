#pragma once
#include "tebrin/Dictation/Common/FormatReason.h"
#include "tebrin/Dictation/Formatting/DriftGuardText.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Whether a language model's formatting of a dictation still says what was said: the main check,
// its language layer and the harmless differences a Japanese formatting may make. Pure functions.
namespace varnoli::DriftGuard {

// What every check needs of the dictation's language.
struct LanguageLayer {
    std::string code;        // the primary subtag, lower case ("ja", "en", or empty)
    bool isEnglish = false;  // code is "en"
    int slack = 12;          // characters a result may grow beyond 1.6 times the source; 24 for Latin scripts
    explicit LanguageLayer(std::string_view language);
};

// The first drift of the result from the source, or none when the result is a faithful formatting.
std::optional<FormatReason> rejectionOf(const std::string& original, const std::string& formatted,
                                        bool allowingMisreadingFixes, bool allowingSpokenPunctuation,
                                        const std::string& language);
// The main check, and for Japanese, when it refuses, once more on the source with the harmless
// differences of the result copied into it: an acceptance then accepts, a second refusal reports
// the first reason.
std::optional<FormatReason> rejectionAfterHarmlessDifferences(const std::string& original, const std::string& formatted,
                                                              bool allowingMisreadingFixes, bool allowingSpokenPunctuation,
                                                              const std::string& language);
// The character bigrams of a text without its white space (a text of one character: itself).
std::set<std::string> bigrams(std::string_view text);
// The share of the source's semantic bigrams that the result's semantic text holds too.
double bigramOverlap(std::string_view source, std::string_view result);

// The harmless clean-ups of a Japanese formatting copied from the result into the source, in
// order: pause full stops, the filler あの, question marks, the pause ね, commas, the topic は and
// the progressive い.
std::string harmlessDifferencesApplied(const std::string& source, const std::string& result);
std::string joiningPausePeriods(const std::string& source, const std::string& result);
std::string droppingFillerAno(const std::string& source, const std::string& result);
std::string borrowingQuestionMarks(const std::string& source, const std::string& result);
std::string droppingPauseNe(const std::string& source, const std::string& result);
std::string borrowingCommas(const std::string& source, const std::string& result);
std::string borrowingTopicWa(const std::string& source, const std::string& result);
std::string restoringProgressiveI(const std::string& source, const std::string& result);
// The four-character contexts (two before, two after) of the marks in a text.
std::set<std::string> punctuationContexts(std::string_view text, const std::vector<std::string_view>& marks);
std::set<std::string> contextsBefore(std::string_view character, std::string_view text);
bool endsANoun(std::string_view text);

// A reason made from a key of the "dictation.driftGuard." texts: English for the log, the
// interface language for the user.
FormatReason reason(const std::string& key, const std::vector<std::string>& arguments = {});
// A reason whose log text keeps a number or name out ("…") while the user's text names it.
FormatReason withheldReason(const std::string& key, const std::string& shownArgument);

}  // namespace varnoli::DriftGuard
