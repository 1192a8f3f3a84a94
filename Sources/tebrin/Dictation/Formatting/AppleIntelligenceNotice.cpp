#include "tebrin/Dictation/Formatting/AppleIntelligenceNotice.h"

#include "Platform/PreferencesStore.h"
#include "tebrin/Foundations/L10n.h"

#include <nlohmann/json.hpp>

namespace varnoli::AppleIntelligenceNotice {
namespace {

const char* noticeKey(Reason reason) {
    switch (reason) {
    case Reason::notDownloaded: return "dictation.flash.appleIntelligenceUnavailable.notDownloaded";
    case Reason::unsupported: return "dictation.flash.appleIntelligenceUnavailable.thisMac";
    case Reason::failedToLoad: break;
    }
    return "dictation.flash.appleIntelligenceUnavailable.failedToLoad";
}

}  // namespace

std::optional<Reason> reasonOf(const FormatReason& reason) {
    if (!reason.key) return std::nullopt;
    if (*reason.key == "dictation.error.appleIntelligence.notDownloaded") return Reason::notDownloaded;
    if (*reason.key == "dictation.error.appleIntelligence.unsupportedMac") return Reason::unsupported;
    if (*reason.key == "dictation.error.appleIntelligence.failedToLoad") return Reason::failedToLoad;
    return std::nullopt;
}

std::string rawValue(Reason reason) {
    switch (reason) {
    case Reason::notDownloaded: return "notDownloaded";
    case Reason::unsupported: return "unsupported";
    case Reason::failedToLoad: break;
    }
    return "failedToLoad";
}

bool shouldTell(Reason reason, const std::optional<std::string>& lastTold) { return lastTold != rawValue(reason); }

std::optional<std::string> consume(Reason reason, PreferencesStore& defaults) {
    const nlohmann::json stored = defaults.value(preferencesKey);
    const std::optional<std::string> lastTold = stored.is_string() ? std::optional(stored.get<std::string>()) : std::nullopt;
    if (!shouldTell(reason, lastTold)) return std::nullopt;
    defaults.set(preferencesKey, rawValue(reason));
    defaults.synchronize();
    return L10n::localized(noticeKey(reason));
}

bool isNotice(const std::optional<std::string>& flash) {
    if (!flash) return false;
    for (Reason reason : {Reason::notDownloaded, Reason::unsupported, Reason::failedToLoad})
        if (L10n::localizedFormat(noticeKey(reason)).text == *flash) return true;
    return false;
}

}  // namespace varnoli::AppleIntelligenceNotice
