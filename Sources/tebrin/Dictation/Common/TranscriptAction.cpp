/*
 * Names the two transcript actions, picks the history row to paste again and holds back synthetic
 * keys until the user's own are up. The keyboard, clock and pause are passed in, so the wait can
 * run without real time.
 */
#include "tebrin/Dictation/Common/TranscriptAction.h"

#include "Platform/Clock.h"
#include "Platform/ModifierState.h"
#include "TebrinAPI/Foundations/RawValue.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/Settings/Config.h"

#include <unistd.h>

namespace varnoli {

std::string_view rawValue(TranscriptAction action) {
    return action == TranscriptAction::pasteLast ? "pasteLast" : "editSelection";
}

std::optional<TranscriptAction> parseTranscriptAction(std::string_view raw) {
    return parseRawValue(allTranscriptActions, raw);
}

HotkeyCommand TranscriptActions::command(TranscriptAction action) {
    // The commands are looked up by names of their own, not by the raw values above.
    return *HotkeyCommands::named(action == TranscriptAction::pasteLast ? "paste_last" : "edit_selection");
}

std::optional<ClipEntry> TranscriptActions::lastDictation(const std::vector<ClipEntry>& rows) {
    const ClipEntry* newest = nullptr;
    for (const ClipEntry& row : rows)
        if (row.bundleId == "jp.varnoli.app" && (!newest || row.tsms > newest->tsms)) newest = &row;
    if (!newest || !newest->text || newest->text->empty()) return std::nullopt;
    // Returns a copy, so the result does not depend on rows staying alive.
    return *newest;
}

bool TranscriptActions::waitForModifierRelease(const ModifierState& keyboard, const Clock& clock,
                                               const std::function<void(double)>& pause) {
    constexpr uint32_t shortcutModifiers =
        ModifierState::shift | ModifierState::control | ModifierState::option | ModifierState::command |
        ModifierState::otherKey;
    const double deadline = clock.uptime() + 1.0;
    while (true) {
        // Looked at before the deadline, so a release during the last pause still counts. A
        // supplied pause has to let the clock advance, or held keys would keep the loop running.
        if ((keyboard.heldModifiers() & shortcutModifiers) == 0) return true;
        if (clock.uptime() >= deadline) return false;
        if (pause) pause(0.02);
        else usleep(20000);
    }
}

}  // namespace varnoli
