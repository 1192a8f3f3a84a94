#pragma once
#include "tebrin/Dictation/Common/FormatReason.h"

#include <optional>
#include <string>

namespace varnoli {
class PreferencesStore;
}

// When the on-device model cannot format on this computer, the user is told why once per reason,
// and again only when the reason changes. The reason last told is kept in the preferences.
namespace varnoli::AppleIntelligenceNotice {

// The loud kinds: the model file is not here yet, this computer cannot run the runtime, or the
// runtime could not load the file.
enum class Reason { notDownloaded, unsupported, failedToLoad };

inline constexpr const char* preferencesKey = "apple_intelligence_unavailable_noticed";

// The reason of an on-device availability failure, recognised by its key alone.
std::optional<Reason> reasonOf(const FormatReason& reason);
// "notDownloaded", "unsupported", "failedToLoad".
std::string rawValue(Reason reason);
bool shouldTell(Reason reason, const std::optional<std::string>& lastTold);
// The notice text to show, stored as told; none when this reason was told last.
std::optional<std::string> consume(Reason reason, PreferencesStore& defaults);
// Whether a flash text is one of the notices, in the current interface language.
bool isNotice(const std::optional<std::string>& flash);

}  // namespace varnoli::AppleIntelligenceNotice
