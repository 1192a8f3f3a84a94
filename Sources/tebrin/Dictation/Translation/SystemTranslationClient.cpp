#include "tebrin/Dictation/Translation/SystemTranslationClient.h"

#include "Platform/MainQueue.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Translation/TranslationLanguages.h"
#include "tebrin/Settings/Readback.h"

#include <algorithm>

namespace varnoli::SystemTranslationClient {
namespace {

// The primary language subtag of a setting, lower-cased; empty when there is none.
std::string primaryLanguage(const std::string& setting) {
    std::string tag = Readback::languageTag(setting);
    std::replace(tag.begin(), tag.end(), '_', '-');
    const size_t start = tag.find_first_not_of('-');
    if (start == std::string::npos) return "";
    return lowercasedASCII(tag.substr(start, tag.find('-', start) - start));
}

}  // namespace

TranslationOutcome translate(const std::string&, const std::string&, const std::string&,
                             const std::shared_ptr<Transcriber::Cancellation>&) {
    // As on a system too old for the service: no request is made and nothing waits.
    return {TranslationOutcome::Failed{unavailableDetail}};
}

void downloadLanguages(const std::string& source, const std::string& target, MainQueue& main,
                       std::function<void()> completion) {
    // Nothing to download: the pair is checked again and the caller told at once.
    TranslationLanguages::check(source, target, main, [completion = std::move(completion)](auto) {
        if (completion) completion();
    });
}

bool isSameLanguage(const std::string& source, const std::string& target) {
    const std::string from = primaryLanguage(source);
    return !from.empty() && from == primaryLanguage(target);
}

}  // namespace varnoli::SystemTranslationClient
