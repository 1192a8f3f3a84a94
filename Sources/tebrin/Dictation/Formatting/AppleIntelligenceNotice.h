#pragma once
#include <optional>
#include <string>

namespace varnoli::AppleIntelligenceNotice {

// Whether a flash text is one of the notices that the on-device model cannot be used, in the
// current interface language.
bool isNotice(const std::optional<std::string>& flash);

}  // namespace varnoli::AppleIntelligenceNotice
