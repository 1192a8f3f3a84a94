#pragma once
#include <string>
#include <vector>

class QWidget;

namespace varnoli {

// Regular while one of the system's real windows is open (listed in the task bar and the window
// switcher), an accessory with only the status item otherwise. Main thread only.
namespace ActivationPolicy {

enum class Policy { regular, accessory };
Policy current();
std::string_view word(Policy policy);  // "regular", "accessory"

// Windows whose controllers add them before showing them; held weakly.
void manage(QWidget* window);
void promote();
// Schedules one check on the next turn of the event loop: back to accessory unless a managed
// window other than `closing` is visible and can take the keyboard.
void restore(QWidget* closing);
bool hasReason(const std::vector<QWidget*>& windows, const QWidget* excluding);
bool demotionScheduled();

}  // namespace ActivationPolicy

}  // namespace varnoli
