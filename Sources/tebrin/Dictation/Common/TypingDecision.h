#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace varnoli {

// Where a finished transcript went. No decision at all means it lives in the history only.
enum class TypingDecision {
    cancelled,
    type,
    accessibilityMissing,
    copiedToClipboard,
    copiedForPaste,
    copyFailed,
    ownWindowFocused,
    typingFailedCopied,
    typingFailedNotCopied,
    setupField,
    stickyNote,
    stickyFull,
};

inline constexpr std::array<TypingDecision, 12> allTypingDecisions = {
    TypingDecision::cancelled,           TypingDecision::type,           TypingDecision::accessibilityMissing,
    TypingDecision::copiedToClipboard,   TypingDecision::copiedForPaste, TypingDecision::copyFailed,
    TypingDecision::ownWindowFocused,    TypingDecision::typingFailedCopied,
    TypingDecision::typingFailedNotCopied, TypingDecision::setupField,   TypingDecision::stickyNote,
    TypingDecision::stickyFull};

std::string_view label(TypingDecision decision);  // the case name
// The label, or "history" for no decision.
std::string_view label(const std::optional<TypingDecision>& decision);

}  // namespace varnoli
