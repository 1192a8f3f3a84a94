/*
 * Finds record slots, commands and clipboard shortcuts that want the same keys, words the
 * conflicts for the settings and builds a Config in which a key has moved to a new holder.
 * Combinations are compared in parsed form, after an unusable setting has given way to its
 * default; modifier gestures are compared as claims on physical keys. Among slots and commands the
 * earlier one wins, and slots come before commands. No state is kept between calls, and the moving
 * functions change a copy.
 */
#include "tebrin/Dictation/Keys/HotkeyConflicts.h"

#include "tebrin/Dictation/Keys/TriggerLabel.h"
#include "tebrin/Foundations/KeyNames.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"

#include <algorithm>

namespace varnoli {

// Slots come first, then commands; clashes and dictationClashes return their results in this
// order.
std::vector<HotkeyHolder> HotkeyHolder::all() {
    std::vector<HotkeyHolder> holders;
    for (RecordSlot slot : allRecordSlots) holders.push_back(of(slot));
    for (const HotkeyCommand& command : HotkeyCommands::supportedCases()) holders.push_back(HotkeyHolder::command(command.label));
    return holders;
}

namespace HotkeyConflicts {
namespace {

using Spec = HotkeyManager::Spec;

bool listed(const auto& names, std::string_view text) {
    return std::find(names.begin(), names.end(), text) != names.end();
}

// A combination text that reads and stands apart from typing.
bool registrable(const std::string& text) {
    auto spec = HotkeyManager::parseQuietly(text);
    return spec && HotkeyManager::standsApartFromTyping(spec->keyCode, spec->modifiers);
}

// The setting when it is a usable combination, else the default when that is one.
std::optional<EffectiveTrigger> effective(const std::string& setting, const std::string& fallback) {
    if (registrable(setting)) return EffectiveTrigger{setting, false};
    // A default equal to the setting has just failed the same test, so it is not tried again.
    if (fallback == setting || !registrable(fallback)) return std::nullopt;
    return EffectiveTrigger{fallback, true};
}

// Conflicts are judged on what a text parses to, not on how it is spelled.
std::optional<Spec> parsed(const std::optional<EffectiveTrigger>& trigger) {
    return trigger ? HotkeyManager::parseQuietly(trigger->spec) : std::nullopt;
}

// One physical key watched one way: held, or pressed twice.
struct Claim {
    int64_t keyCode;
    bool hold;
    // The ordering lets claims live in a std::set. It also makes a hold and a double press of one
    // key two different claims, so both can be used side by side.
    auto operator<=>(const Claim&) const = default;
};

// Must agree with the codes in GlobalKeyMonitor::Gesture::keys, or the conflicts found here would
// differ from the keys the monitor watches. An unknown name gives no codes and so no claims.
std::vector<int64_t> gestureKeyCodes(std::string_view key) {
    if (key == "fn") return {63};
    if (key == "control") return {59, 62};
    if (key == "option") return {58, 61};
    if (key == "shift") return {56, 60};
    if (key == "command_left") return {55};
    if (key == "command_right") return {54};
    if (key == "command") return {55, 54};
    return {};
}

// A hold on command claims {55, true} and {54, true}, a hold on command_left only {55, true}; the
// shared first claim makes them overlap. No gesture, or one that does not parse, gives an empty
// set, which overlaps nothing.
std::set<Claim> claims(const std::optional<std::string>& gestureID) {
    std::set<Claim> result;
    if (!gestureID) return result;
    auto gesture = Config::parseGestureID(*gestureID);
    if (!gesture) return result;
    for (int64_t code : gestureKeyCodes(gesture->first)) result.insert({code, gesture->second == RecordPress::hold});
    return result;
}

bool overlap(const std::set<Claim>& a, const std::set<Claim>& b) {
    return std::any_of(a.begin(), a.end(), [&](const Claim& claim) { return b.contains(claim); });
}

// The slots that share one parsed combination. Its modes follow allRecordSlots, so the front one
// is the winner.
struct Group {
    Spec parsed;
    Duplicate duplicate;
};

// Groups with a single slot are kept, since actionConflicts needs every combination a slot holds;
// duplicates filters them out.
std::vector<Group> groups(const Config& config) {
    std::vector<Group> result;
    for (RecordSlot slot : allRecordSlots) {
        auto trigger = effectiveTrigger(slot, config);
        auto spec = parsed(trigger);
        if (!spec) continue;
        auto group = std::find_if(result.begin(), result.end(), [&](const Group& g) { return g.parsed == *spec; });
        // The text of the first slot stands for the whole group, even if a later one spells the
        // combination differently.
        if (group == result.end()) group = result.insert(result.end(), Group{*spec, {trigger->spec, {}, {}}});
        group->duplicate.modes.push_back(slot);
        if (trigger->isDefault) group->duplicate.viaDefault.insert(slot);
    }
    return result;
}

std::string marker() { return L10n::localized("dictation.settings.hotkeys.defaultMarker"); }

std::string pairSentence(const std::string& keeper, const std::string& loser, const std::string& key,
                         const std::string& keeperTitle, const std::string& loserTitle) {
    return L10n::localized("dictation.settings.hotkeys.conflict.pair", {keeper, loser, key, keeperTitle, loserTitle});
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        // Skipping empty parts avoids stray spaces and lets a sentence function return nothing
        // when it has nothing to say.
        if (part.empty()) continue;
        text += (text.empty() ? "" : " ") + part;
    }
    return text;
}

// Three slots get one sentence of their own. Otherwise each later slot is paired with the first,
// so two slots give a single sentence. Fewer than two are no conflict and give an empty text.
std::string sentence(const Duplicate& duplicate) {
    const auto& modes = duplicate.modes;
    if (modes.size() < 2) return {};
    const std::string key = HotkeyManager::displayString(duplicate.spec);
    // The title without the marker is used where the sentence names a slot again; name adds the
    // marker for a slot that holds the key through its default.
    auto title = [](RecordSlot slot) { return RecordSlots::localizedLabel(slot); };
    auto name = [&](RecordSlot slot) { return title(slot) + (duplicate.viaDefault.contains(slot) ? marker() : ""); };
    if (modes.size() == 3)
        return L10n::localized("dictation.settings.hotkeys.conflict.trio",
                               {name(modes[0]), name(modes[1]), name(modes[2]), key, title(modes[0])});
    std::vector<std::string> sentences;
    for (size_t i = 1; i < modes.size(); ++i)
        sentences.push_back(pairSentence(name(modes[0]), name(modes[i]), key, title(modes[0]), title(modes[i])));
    return joined(sentences);
}

// The title a command has in the keys pane; a label without a command stands for itself.
std::string commandTitle(const std::string& label) {
    auto command = HotkeyCommands::named(label);
    return command ? command->paneTitle() : label;
}

std::string holderName(const HotkeyHolder& holder) {
    return holder.kind == HotkeyHolder::Kind::slot ? RecordSlots::localizedLabel(holder.slot) : commandTitle(holder.label);
}

std::optional<HotKey::Combination> shortcutCombination(const HotKey::ShortcutIdentity& identity, const Config& config) {
    return identity.combination(config);
}

bool sameCombination(const Spec& spec, const HotKey::Combination& stored) {
    return int64_t(spec.keyCode) == stored.keyCode && int64_t(spec.modifiers) == stored.modifiers;
}

// The text none is needed here, since effectiveTrigger would replace an unreadable one with the
// default and bring the key back. A label without a command changes nothing.
void clear(const HotkeyHolder& holder, Config& config) {
    if (holder.kind == HotkeyHolder::Kind::slot) {
        RecordSlots::key(holder.slot, config) = "none";
    } else if (auto command = HotkeyCommands::named(holder.label)) {
        command->setTrigger("none", config);
    }
}

}  // namespace

std::optional<EffectiveTrigger> effectiveTrigger(RecordSlot slot, const Config& config) {
    const std::string& setting = RecordSlots::key(slot, config);
    // Single keys and chords are not combinations. They are turned away before effective, which
    // would take them for unusable settings and could put the default in their place.
    if (setting == "none" || listed(Config::singleKeys, setting) || listed(Config::chordKeys, setting)) return std::nullopt;
    return effective(setting, RecordSlots::key(slot, Config()));
}

std::optional<EffectiveTrigger> effectiveTrigger(const HotkeyCommand& command, const Config& config) {
    const std::string trigger = command.trigger(config);
    if (trigger == "none") return std::nullopt;
    // The default went through the same filter as the setting, so a default of none is not
    // registrable text to fall back on unless it parses as a combination.
    return effective(trigger, command.defaultTrigger());
}

// Gives nullopt for a slot with a gesture or none, for a holder with no usable combination and for
// an unknown label.
std::optional<Spec> combination(const HotkeyHolder& holder, const Config& config) {
    if (holder.kind == HotkeyHolder::Kind::slot) return parsed(effectiveTrigger(holder.slot, config));
    auto command = HotkeyCommands::named(holder.label);
    return command ? parsed(effectiveTrigger(*command, config)) : std::nullopt;
}

// Looks at the stored texts of the slots only. An unreadable text does not count as none, and
// commands play no part.
bool allNone(const Config& config) {
    return std::all_of(allRecordSlots.begin(), allRecordSlots.end(),
                       [&](RecordSlot slot) { return RecordSlots::key(slot, config) == "none"; });
}

std::vector<Duplicate> duplicates(const Config& config) {
    std::vector<Duplicate> result;
    for (Group& group : groups(config))
        if (group.duplicate.modes.size() > 1) result.push_back(std::move(group.duplicate));
    return result;
}

// Maps each losing slot to its winner. If slots A, B and C share a combination, the result is B to
// A and C to A.
std::map<RecordSlot, RecordSlot> shadowedSlots(const Config& config) {
    std::map<RecordSlot, RecordSlot> result;
    for (const Duplicate& duplicate : duplicates(config))
        for (size_t i = 1; i < duplicate.modes.size(); ++i) result[duplicate.modes[i]] = duplicate.modes[0];
    return result;
}

std::vector<GestureConflict> gestureConflicts(const Config& config) {
    struct Entry {
        RecordSlot slot;
        std::optional<std::string> id;
        std::set<Claim> claims;
    };
    std::vector<Entry> entries;
    for (RecordSlot slot : allRecordSlots) {
        auto id = RecordSlots::gestureID(slot, config);
        entries.push_back({slot, id, claims(id)});
    }
    std::set<Claim> union_;
    std::vector<const Entry*> winners;
    for (const Entry& entry : entries) {
        // A slot wins if it overlaps no earlier winner; a loser adds nothing to the union. With
        // holds on command_left, command and command_right in that order, the second loses over
        // key 55, and the third still wins because key 54 was not taken.
        if (entry.claims.empty() || overlap(entry.claims, union_)) continue;
        union_.insert(entry.claims.begin(), entry.claims.end());
        // The pointers stay valid because entries is complete by now and no longer grows.
        winners.push_back(&entry);
    }
    std::vector<GestureConflict> result;
    for (const Entry& entry : entries) {
        if (entry.claims.empty() || std::find(winners.begin(), winners.end(), &entry) != winners.end()) continue;
        for (const Entry* winner : winners) {
            if (!overlap(entry.claims, winner->claims)) continue;
            auto codes = [](const Entry& e) {
                std::set<int64_t> set;
                for (const Claim& claim : e.claims) set.insert(claim.keyCode);
                return set.size();
            };
            // Names the gesture that covers fewer keys, as it is closer to what is really shared.
            // For a loser on command and a winner on command_left that is command_left; a tie
            // names the winner's.
            result.push_back({winner->slot, entry.slot, codes(entry) < codes(*winner) ? *entry.id : *winner->id});
            // A loser is reported once, against the first winner it overlaps.
            break;
        }
    }
    return result;
}

std::vector<ActionConflict> actionConflicts(const Config& config) {
    // Combinations already held, each with the title of its holder. The slots enter first, so a
    // command loses to them.
    std::vector<std::pair<Spec, std::string>> taken;
    for (const Group& group : groups(config))
        taken.emplace_back(group.parsed, RecordSlots::localizedLabel(group.duplicate.modes.front()));
    std::vector<ActionConflict> result;
    for (const HotkeyCommand& command : HotkeyCommands::supportedCases()) {
        auto trigger = effectiveTrigger(command, config);
        auto spec = parsed(trigger);
        if (!spec) continue;
        auto holder = std::find_if(taken.begin(), taken.end(), [&](const auto& entry) { return entry.first == *spec; });
        // A losing command is not entered. One without a conflict is, so that a later command can
        // lose to it.
        if (holder != taken.end()) result.push_back({command, trigger->spec, holder->second, trigger->isDefault});
        else taken.emplace_back(*spec, command.paneTitle());
    }
    return result;
}

std::map<std::string, std::string> shadowedActions(const Config& config) {
    std::map<std::string, std::string> result;
    for (const ActionConflict& conflict : actionConflicts(config)) result[conflict.action.label] = conflict.winner;
    return result;
}

std::string duplicateDetail(const std::vector<Duplicate>& list) {
    std::vector<std::string> sentences;
    for (const Duplicate& duplicate : list) sentences.push_back(sentence(duplicate));
    return joined(sentences);
}

std::string gestureConflictDetail(const Config& config) {
    std::vector<std::string> sentences;
    for (const GestureConflict& conflict : gestureConflicts(config)) {
        std::string winner = RecordSlots::localizedLabel(conflict.winner);
        std::string loser = RecordSlots::localizedLabel(conflict.loser);
        sentences.push_back(pairSentence(winner, loser, triggerLabel(conflict.spec), winner, loser));
    }
    return joined(sentences);
}

std::string actionConflictDetail(const Config& config) {
    std::vector<std::string> sentences;
    for (const ActionConflict& conflict : actionConflicts(config)) {
        std::string title = conflict.action.paneTitle();
        sentences.push_back(pairSentence(conflict.winner, title + (conflict.viaDefault ? marker() : ""),
                                         HotkeyManager::displayString(conflict.spec), conflict.winner, title));
    }
    return joined(sentences);
}

// Empty when nothing collides, because each part is then empty and is skipped.
std::string cautionDetail(const Config& config) {
    return joined({duplicateDetail(duplicates(config)), gestureConflictDetail(config), actionConflictDetail(config)});
}

// A collision between slots takes precedence over one with a command. The keys text is also
// returned when nothing collides, so the result does not tell whether there is a conflict.
std::string cautionMessage(const Config& config) {
    bool slotsCollide = !duplicates(config).empty() || !gestureConflicts(config).empty();
    return L10n::localized(slotsCollide ? "dictation.settings.hotkeys.conflict.modes"
                                        : "dictation.settings.hotkeys.conflict.keys");
}

std::vector<HotkeyHolder> clashes(const HotkeyHolder& holder, const Config& config) {
    std::vector<HotkeyHolder> result;
    if (holder.kind == HotkeyHolder::Kind::slot) {
        // A gesture is compared with the gestures of the other slots only. Commands need no check,
        // because commandTriggerFilter reads gesture names as none.
        if (auto id = RecordSlots::gestureID(holder.slot, config)) {
            const std::set<Claim> own = claims(id);
            for (RecordSlot slot : allRecordSlots)
                if (slot != holder.slot && overlap(own, claims(RecordSlots::gestureID(slot, config))))
                    result.push_back(HotkeyHolder::of(slot));
            return result;
        }
    }
    auto spec = combination(holder, config);
    // Without this return, holders that have no combination would count as equal to one another
    // below.
    if (!spec) return result;
    for (const HotkeyHolder& candidate : HotkeyHolder::all())
        if (!(candidate == holder) && combination(candidate, config) == spec) result.push_back(candidate);
    return result;
}

// The config passed in must already give the holder its new key. The clashes are worked out on
// that config while the copy is changed, so clearing one holder does not affect the search for the
// others.
Config movingKey(const HotkeyHolder& holder, const Config& config) {
    Config moved = config;
    for (const HotkeyHolder& other : clashes(holder, config)) clear(other, moved);
    return moved;
}

std::vector<HotKey::ShortcutIdentity> clipboardClashes(const HotkeyHolder& holder, const Config& config) {
    std::vector<HotKey::ShortcutIdentity> result;
    // A gesture slot has no combination that a clipboard shortcut could share.
    if (holder.kind == HotkeyHolder::Kind::slot && RecordSlots::gestureID(holder.slot, config)) return result;
    auto spec = combination(holder, config);
    if (!spec) return result;
    for (const HotKey::ShortcutIdentity& identity : HotKey::ShortcutIdentity::all())
        if (auto stored = shortcutCombination(identity, config); stored && sameCombination(*spec, *stored))
            result.push_back(identity);
    return result;
}

// The same comparison as clipboardClashes from the other side: which slots and commands hold this
// shortcut's combination.
std::vector<HotkeyHolder> dictationClashes(const HotKey::ShortcutIdentity& identity, const Config& config) {
    std::vector<HotkeyHolder> result;
    auto stored = shortcutCombination(identity, config);
    if (!stored) return result;
    for (const HotkeyHolder& holder : HotkeyHolder::all())
        if (auto spec = combination(holder, config); spec && sameCombination(*spec, *stored)) result.push_back(holder);
    return result;
}

// As in movingKey, the shortcut must already have its new key in the config. Slots and commands
// give way here, while other clipboard shortcuts are left alone.
Config movingKeyToClipboard(const HotKey::ShortcutIdentity& identity, const Config& config) {
    Config moved = config;
    for (const HotkeyHolder& holder : dictationClashes(identity, config)) clear(holder, moved);
    return moved;
}

// Collects clashes from three sources and reports each combination once. One shared by a clipboard
// shortcut and two slots is listed by the first loop with all three names, and the loop over
// duplicates then passes it over.
std::vector<StandingKeyClash> standingClashes(const Config& config) {
    std::vector<StandingKeyClash> result;
    std::vector<HotKey::Combination> reported;
    // Returns true and remembers the combination the first time it is seen, false afterwards.
    auto report = [&](const HotKey::Combination& combination) {
        if (std::find(reported.begin(), reported.end(), combination) != reported.end()) return false;
        reported.push_back(combination);
        return true;
    };
    const auto identities = HotKey::ShortcutIdentity::all();
    for (const HotKey::ShortcutIdentity& identity : identities) {
        auto holders = dictationClashes(identity, config);
        if (holders.empty()) continue;
        auto stored = shortcutCombination(identity, config);
        if (!stored || !report(*stored)) continue;
        StandingKeyClash clash{KeyNames::combination(stored->keyCode, stored->modifiers), {}};
        // Includes the current shortcut itself and any others with the same combination, since the
        // later ones will be turned away by report.
        for (const HotKey::ShortcutIdentity& other : identities)
            if (shortcutCombination(other, config) == stored) clash.names.push_back(L10n::localized(other.titleKey()));
        for (const HotkeyHolder& holder : holders) clash.names.push_back(holderName(holder));
        result.push_back(std::move(clash));
    }
    // Brings a parsed spec into the form of the stored shortcuts, so that all three loops share
    // one list of reported combinations.
    auto asCombination = [](const Spec& spec) { return HotKey::Combination{spec.keyCode, spec.modifiers}; };
    for (const Duplicate& duplicate : duplicates(config)) {
        auto spec = HotkeyManager::parseQuietly(duplicate.spec);
        if (!spec || !report(asCombination(*spec))) continue;
        StandingKeyClash clash{HotkeyManager::displayString(duplicate.spec), {}};
        for (RecordSlot slot : duplicate.modes) clash.names.push_back(RecordSlots::localizedLabel(slot));
        result.push_back(std::move(clash));
    }
    for (const ActionConflict& conflict : actionConflicts(config)) {
        auto spec = HotkeyManager::parseQuietly(conflict.spec);
        if (!spec || !report(asCombination(*spec))) continue;
        result.push_back({HotkeyManager::displayString(conflict.spec), {conflict.winner, commandTitle(conflict.action.label)}});
    }
    return result;
}

}  // namespace HotkeyConflicts
}  // namespace varnoli
