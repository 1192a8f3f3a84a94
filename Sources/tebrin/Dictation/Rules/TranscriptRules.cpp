#include "tebrin/Dictation/Rules/TranscriptRules.h"

#include "tebrin/Dictation/Rules/CircledNumbers.h"
#include "tebrin/Dictation/Rules/FinalParticleKeep.h"
#include "tebrin/Dictation/Rules/LoneWordFullStop.h"
#include "tebrin/Dictation/Rules/SpokenFillers.h"
#include "tebrin/Dictation/Rules/SpokenPunctuation.h"

namespace varnoli {

std::string StandardTranscriptRules::spokenPunctuation(const std::string& text) { return SpokenPunctuation::apply(text); }

TranscriptRules::CircledMend StandardTranscriptRules::circledNumbers(const std::string& text,
                                                                     const ContextProvider& context) {
    auto result = CircledNumbers::mend(text, context);
    return {std::move(result.text), result.count, std::move(result.seenIn)};
}

bool StandardTranscriptRules::loneWordApplies(const std::string& language, bool translates, const std::string& text) {
    return LoneWordFullStop::applies(language, translates, text);
}

std::string StandardTranscriptRules::loneWordMend(const std::string& text, const std::string& spoken) {
    return LoneWordFullStop::mend(text, spoken);
}

TranscriptRules::AfterFormatting StandardTranscriptRules::loneWordAfterFormatting(const std::string& text,
                                                                                  const std::string& beforeFormatting,
                                                                                  bool stripsFillers) {
    auto after = LoneWordFullStop::afterFormatting(text, beforeFormatting, stripsFillers);
    return {std::move(after.text), after.formattingSetAside};
}

bool StandardTranscriptRules::finalParticleApplies(const std::string& systemPrompt, const std::string& language) {
    return FinalParticleKeep::applies(systemPrompt, language);
}

TranscriptRules::Restored StandardTranscriptRules::finalParticleRestored(const std::string& text,
                                                                         const std::string& beforeFormatting) {
    auto restored = FinalParticleKeep::restored(text, beforeFormatting);
    return {std::move(restored.text), restored.count};
}

std::string StandardTranscriptRules::fillersStripped(const std::string& text) { return SpokenFillers::ruleStripped(text); }

}  // namespace varnoli
