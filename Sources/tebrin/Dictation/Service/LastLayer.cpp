/*
 * Applies the last corrections to a finished transcript before it is handed on: particles lost in
 * formatting and the full stop after a lone word. lastLayer() first decides whether the lone-word
 * rule applies at all, then takes one of two paths, guardFormatted() for a formatted text or a
 * simple mend for an unformatted one. The rules object is passed in, and the shorter overload
 * supplies the standard one.
 */
#include "TebrinAPI/Foundations/Graphemes.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Formatting/FormatBackend.h"
#include "tebrin/Dictation/Rules/TranscriptRules.h"
#include "tebrin/Dictation/Service/DictationRun.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <algorithm>

namespace varnoli::DictationRun {
namespace {

std::string chars(const std::string& text) { return std::to_string(Graphemes::ends(text).size()); }

// The language subtag of a setting: trimmed, "_" read as "-", lower-cased, up to the first "-".
std::string primarySubtag(const std::string& setting) {
    std::string language = lowercasedASCII(trimmed(setting));
    std::replace(language.begin(), language.end(), '_', '-');
    // Without a "-" find() gives npos and substr() keeps the whole string: " en_US " becomes "en",
    // "JA" becomes "ja".
    return language.substr(0, language.find('-'));
}

// A formatted text: the particles the speaker said put back, then the lone-word check.
std::string guardFormatted(const std::string& processed, const std::string& spoken, const Config& config,
                           const std::string& systemPrompt, TranscriptRules& rules) {
    const bool stripsFillers =
        resolveBackend(config.formatBackend) == "apple" && primarySubtag(config.spokenLanguage) == "ja";
    // The particle check compares with the spoken text less its fillers when the formatter strips
    // them too. The lone-word check below gets the full spoken text and the flag instead.
    const std::string beforeFormatting = stripsFillers ? rules.fillersStripped(spoken) : spoken;
    std::string text = processed;
    if (rules.finalParticleApplies(systemPrompt, config.spokenLanguage)) {
        auto restored = rules.finalParticleRestored(text, beforeFormatting);
        if (restored.count > 0) {
            appLog().log(LogLevel::info, "final particle: " + std::to_string(restored.count) +
                                             " sentence ending(s) put back as they were said (" + chars(text) + " → " +
                                             chars(restored.text) + " chars)");
            text = restored.text;
        }
    }
    // Runs on the text with its particles already restored, so the order of the two checks
    // matters.
    auto after = rules.loneWordAfterFormatting(text, spoken, stripsFillers);
    if (after.setAside)
        appLog().log(LogLevel::info,
                     "lone word: formatting set aside — it made a lone word into a sentence; the text before it typed "
                     "without its full stop (" + chars(processed) + " → " + chars(after.text) + " chars)");
    else if (after.text != text)
        appLog().log(LogLevel::info, "lone word: closing full stop left off (" + chars(after.text) + " chars)");
    return after.text;
}

}  // namespace

Outcome lastLayer(const Outcome& outcome, const TranscriptPostProcessPlan& plan, const Config& config,
                  const std::string& systemPrompt, TranscriptRules& rules) {
    const Transcript* transcript = outcome.transcript();
    if (!transcript) return outcome;
    const std::string& processed = transcript->processed.text;
    // A plan that only routes through the translation warning counts as translating too.
    const bool translates = plan.shouldTranslate || plan.routesThroughTranslationWarning;
    if (!rules.loneWordApplies(config.spokenLanguage, translates, processed)) return outcome;
    std::string text;
    if (plan.shouldFormat) {
        text = guardFormatted(processed, transcript->replaced, config, systemPrompt, rules);
    } else {
        text = rules.loneWordMend(processed, transcript->replaced);
        if (text != processed)
            appLog().log(LogLevel::info, "lone word: closing full stop left off (" + chars(text) + " chars)");
    }
    // An unchanged text returns the outcome as it came. Otherwise only `processed.text` differs in
    // the copy, and `replaced` still holds the text from before.
    if (text == processed) return outcome;
    Transcript changed = *transcript;
    changed.processed.text = std::move(text);
    return Outcome::transcript(std::move(changed));
}

Outcome lastLayer(const Outcome& outcome, const TranscriptPostProcessPlan& plan, const Config& config,
                  const std::string& systemPrompt) {
    return lastLayer(outcome, plan, config, systemPrompt, *standardNeighbours().rules);
}

}  // namespace varnoli::DictationRun
