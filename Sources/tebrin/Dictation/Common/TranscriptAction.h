#pragma once
#include "tebrin/Dictation/Common/HotkeyCommand.h"

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace varnoli {

class Clock;
class ModifierState;
struct ClipEntry;

// The two commands that act on text already in the system: paste the last dictation again, and
// edit the selected text by a spoken instruction.
enum class TranscriptAction { pasteLast, editSelection };

inline constexpr std::array<TranscriptAction, 2> allTranscriptActions = {TranscriptAction::pasteLast,
                                                                         TranscriptAction::editSelection};

std::string_view rawValue(TranscriptAction action);  // "pasteLast", "editSelection"
std::optional<TranscriptAction> parseTranscriptAction(std::string_view raw);

namespace TranscriptActions {

// The command with its label, title and trigger setting.
HotkeyCommand command(TranscriptAction action);

// The newest row that dictation wrote into the history (the earlier one on equal times), when it
// has text; none otherwise, even when an older dictation row has text.
std::optional<ClipEntry> lastDictation(const std::vector<ClipEntry>& rows);

// Waits up to one second, looking every 20 ms, until Shift, Control, Option and Command are all
// up, so that synthetic keystrokes are not taken as shortcuts, and the shortcut's own key too (a
// user often lets go of it last, and until then the keys we post go to the grab of that shortcut).
// True when they are, false when the wait ran out. Blocks the calling thread; the first look comes
// before any pause.
bool waitForModifierRelease(const ModifierState& keyboard, const Clock& clock,
                            const std::function<void(double seconds)>& pause = {});

}  // namespace TranscriptActions

}  // namespace varnoli
