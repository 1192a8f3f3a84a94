#pragma once
#include <string>

namespace varnoli {
// The raw Ed25519 key this build checks updates with; empty when it was built without one, and then
// updates are only offered for download in the browser.
std::string builtInUpdatePublicKey();
}  // namespace varnoli
