#pragma once
#include "tebrin/Settings/RecordPress.h"

#include <string>
#include <string_view>

namespace varnoli {

// What the user sees for a stored trigger, compared exactly as stored.
std::string triggerLabel(std::string_view trigger);
std::string triggerLabel(std::string_view key, RecordPress press);

// The key that stops a hands-free recording: one press stops it, so a key pressed twice to start
// is named once.
std::string stopKeyLabel(std::string_view trigger);

}  // namespace varnoli
