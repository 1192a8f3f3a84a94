#pragma once
#include <string>

namespace varnoli::Readback {

// The language tag for a language setting: the setting trimmed, or for an empty setting and
// "auto" the user's current locale as a BCP 47 tag.
std::string languageTag(const std::string& setting);

}  // namespace varnoli::Readback
