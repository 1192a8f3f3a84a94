#include "tebrin/Dictation/Recognition/QuestionRecheckRun.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"

#include <algorithm>

namespace varnoli {

std::optional<std::string> QuestionRecheckRun::modelPath(const Config& config) {
    const ModelAsset turbo = ModelStore::turbo();
    const std::filesystem::path chosen = Paths::expand(config.whisperModel);
    if (chosen.filename() == turbo.filename && ModelStore::isComplete(chosen, turbo.minimumBytes)) return chosen.string();
    if (ModelStore::isComplete(turbo.destination(), turbo.minimumBytes)) return turbo.destination().string();
    return std::nullopt;
}

bool QuestionRecheckStandIn::isJapanese(const std::string& spokenLanguage,
                                        const std::optional<std::string>& currentLanguageCode) {
    std::string language = lowercasedASCII(trimmed(spokenLanguage));
    std::replace(language.begin(), language.end(), '_', '-');
    language = language.substr(0, language.find('-'));
    if (language == "auto") return currentLanguageCode && lowercasedASCII(*currentLanguageCode) == "ja";
    return language == "ja";
}

}  // namespace varnoli
