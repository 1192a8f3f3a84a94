#pragma once
#include <string>

// Whether a pinned text looks like a credential, so that an export leaves it out unless asked.
namespace varnoli::PinsSecrets {

bool looksLikeCredential(const std::string& text);

}  // namespace varnoli::PinsSecrets
