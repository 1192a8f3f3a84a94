#include "tebrin/Dictation/Recognition/QuestionRecheckRun.h"

#include "TebrinAPI/Foundations/Text.h"

#include <algorithm>

namespace varnoli {

bool QuestionRecheckStandIn::isJapanese(const std::string& spokenLanguage,
                                        const std::optional<std::string>& currentLanguageCode) {
    std::string language = lowercasedASCII(trimmed(spokenLanguage));
    std::replace(language.begin(), language.end(), '_', '-');
    language = language.substr(0, language.find('-'));
    if (language == "auto") return currentLanguageCode && lowercasedASCII(*currentLanguageCode) == "ja";
    return language == "ja";
}

}  // namespace varnoli
