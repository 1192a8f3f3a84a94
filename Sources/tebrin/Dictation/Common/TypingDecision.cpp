/*
 * Gives each typing decision a fixed text name, and a missing decision the name "history". The
 * optional overload unwraps its value and hands it to the plain one, so the spellings are kept in
 * one switch.
 */
#include "tebrin/Dictation/Common/TypingDecision.h"

namespace varnoli {

std::string_view label(TypingDecision decision) {
    switch (decision) {
    case TypingDecision::cancelled: return "cancelled";
    case TypingDecision::type: return "type";
    case TypingDecision::accessibilityMissing: return "accessibilityMissing";
    case TypingDecision::copiedToClipboard: return "copiedToClipboard";
    case TypingDecision::copiedForPaste: return "copiedForPaste";
    case TypingDecision::copyFailed: return "copyFailed";
    case TypingDecision::ownWindowFocused: return "ownWindowFocused";
    case TypingDecision::typingFailedCopied: return "typingFailedCopied";
    case TypingDecision::typingFailedNotCopied: return "typingFailedNotCopied";
    case TypingDecision::setupField: return "setupField";
    case TypingDecision::stickyNote: return "stickyNote";
    case TypingDecision::stickyFull: return "stickyFull";
    }
    // Reached only by a value that is none of the enumerators, such as a cast number. With no
    // default case in the switch, a compiler can warn when a new decision has no name.
    return "type";
}

std::string_view label(const std::optional<TypingDecision>& decision) {
    return decision ? label(*decision) : std::string_view("history");
}

}  // namespace varnoli
