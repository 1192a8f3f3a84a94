#pragma once

namespace varnoli {

// The four kinds of message the dictation HUDs show: progress, a caption (the translation
// target), an outcome, a warning.
enum class HUDMessageTone { working, label, success, warning };

}  // namespace varnoli
