#pragma once
#include "Platform/FrontmostApplication.h"

#include <functional>

namespace varnoli {

// Runs work on the main thread every `seconds` (a Qt timer, coarse: the system may let it slip a
// little to save wake-ups) until the subscription ends. Needs the application object.
Subscription startRepeatingOnMainThread(double seconds, std::function<void()> work);

}  // namespace varnoli
