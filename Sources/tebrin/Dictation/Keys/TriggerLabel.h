#pragma once
#include "tebrin/Settings/RecordPress.h"

#include <string>
#include <string_view>

namespace varnoli {

// What the user sees for a stored trigger, compared exactly as stored.
std::string triggerLabel(std::string_view trigger);
std::string triggerLabel(std::string_view key, RecordPress press);

}  // namespace varnoli
