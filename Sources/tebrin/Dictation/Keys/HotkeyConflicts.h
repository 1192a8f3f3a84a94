#pragma once
#include "tebrin/Dictation/Common/HotkeyCommand.h"
#include "tebrin/Dictation/Keys/HotkeyHolder.h"
#include "tebrin/Dictation/Keys/StandingKeyClash.h"
#include "tebrin/Input/HotKey.h"
#include "tebrin/Input/HotkeyManager.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Who keeps a key that several dictation triggers or clipboard shortcuts want, and how to tell
// the user. Pure functions of the settings: earlier slots win over later ones, every slot over
// every command, earlier commands over later ones.
namespace varnoli::HotkeyConflicts {

// The combination a holder really uses: its own setting, or its built-in default when the setting
// is unreadable or would swallow typing.
struct EffectiveTrigger {
    std::string spec;
    bool isDefault = false;
    friend bool operator==(const EffectiveTrigger&, const EffectiveTrigger&) = default;
};

std::optional<EffectiveTrigger> effectiveTrigger(RecordSlot slot, const Config& config);
std::optional<EffectiveTrigger> effectiveTrigger(const HotkeyCommand& command, const Config& config);
// The holder's effective combination; none for gesture keys, chords, "none" and unknown labels.
std::optional<HotkeyManager::Spec> combination(const HotkeyHolder& holder, const Config& config);

// Several slots on one combination; the first of `modes` keeps it.
struct Duplicate {
    std::string spec;
    std::vector<RecordSlot> modes;
    std::set<RecordSlot> viaDefault;
    friend bool operator==(const Duplicate&, const Duplicate&) = default;
};

// Two slots on gesture keys that watch the same physical key the same way.
struct GestureConflict {
    RecordSlot winner;
    RecordSlot loser;
    std::string spec;
    friend bool operator==(const GestureConflict&, const GestureConflict&) = default;
};

// A command whose combination a slot or an earlier command already uses.
struct ActionConflict {
    HotkeyCommand action;
    std::string spec;
    std::string winner;  // the keeper's title
    bool viaDefault = false;
};

bool allNone(const Config& config);
std::vector<Duplicate> duplicates(const Config& config);
std::map<RecordSlot, RecordSlot> shadowedSlots(const Config& config);
std::vector<GestureConflict> gestureConflicts(const Config& config);
std::vector<ActionConflict> actionConflicts(const Config& config);
std::map<std::string, std::string> shadowedActions(const Config& config);

// The caution of the keys pane: sentence by sentence who keeps which key.
std::string duplicateDetail(const std::vector<Duplicate>& duplicates);
std::string gestureConflictDetail(const Config& config);
std::string actionConflictDetail(const Config& config);
std::string cautionDetail(const Config& config);  // empty when nothing collides
std::string cautionMessage(const Config& config);

// Before a key is given to a holder: who else has it, and the settings with it taken from them.
std::vector<HotkeyHolder> clashes(const HotkeyHolder& holder, const Config& config);
Config movingKey(const HotkeyHolder& holder, const Config& config);
std::vector<HotKey::ShortcutIdentity> clipboardClashes(const HotkeyHolder& holder, const Config& config);
std::vector<HotkeyHolder> dictationClashes(const HotKey::ShortcutIdentity& identity, const Config& config);
Config movingKeyToClipboard(const HotKey::ShortcutIdentity& identity, const Config& config);

// Every combination of the saved settings that more than one shortcut or trigger claims, once.
std::vector<StandingKeyClash> standingClashes(const Config& config);

}  // namespace varnoli::HotkeyConflicts
