// The trigger rows of the keys pane: their pop-ups, press pop-ups, captions and recorders, and the
// titles the pane and other windows show for keys and commands.
#include "tebrin/Dictation/Settings/ui/SettingsHotkeysTab.h"

#include "tebrin/Dictation/Common/RecordSlot.h"
#include "tebrin/Dictation/Keys/TriggerLabel.h"
#include "tebrin/Input/HotkeyManager.h"
#include "tebrin/Settings/LegacyRecordKeys.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QComboBox>
#include <QLabel>

#include <algorithm>
#include <map>
#include <optional>

namespace varnoli {
namespace {

// The size is a template parameter so that the single keys and the chord keys, two separate
// arrays, can share one lookup.
template <size_t N>
bool isOneOf(const std::array<std::string_view, N>& names, const std::string& value) {
    return std::find(names.begin(), names.end(), value) != names.end();
}

bool isLegacyGesture(const std::string& value) {
    return LegacyRecordKeys::gestureNames().contains(value);
}

QComboBox* triggerPopUp() {
    auto* popUp = new QComboBox();
    // The pop-up refits its width whenever its entries change, which buildTrigger does on every
    // rebuild.
    popUp->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return popUp;
}

// The tag sits in the default user role, where currentData and findData look; the optional object
// goes one role higher and is read with that role named.
void addTagged(QComboBox& popUp, const std::string& title, int tag, const QVariant& object = {}) {
    popUp.addItem(QString::fromStdString(title), tag);
    if (object.isValid()) popUp.setItemData(popUp.count() - 1, object, Qt::UserRole + 1);
}

void addSeparator(QComboBox& popUp) { popUp.insertSeparator(popUp.count()); }

// The name of a single key inside a sentence.
std::string keyLabel(const std::string& key) { return triggerLabel(key); }

}  // namespace

// Gives the combination to offer in the menu. A stored "fn" or "none" is no combination, so the
// row's fallback is offered; a recorded combination comes back unchanged.
std::string HotkeyTriggerRow::combination(const std::string& value) const {
    if (value == "none" || isOneOf(Config::singleKeys, value) || isOneOf(Config::chordKeys, value) ||
        isLegacyGesture(value))
        return fallback();
    return value;
}

SettingsHotkeysTab::ModeRow::ModeRow(RecordSlot slot_) : slot(slot_) {
    popUp = triggerPopUp();
    recordingHint = SettingsUI::caption(tx("dictation.settings.hotkeys.recordingHint"));
    recordingHint->hide();
    pressPopUp = new QComboBox();
    behaviorCaption = SettingsUI::caption({});
    recorder = std::make_unique<ShortcutRecorder>(RecordSlots::suggestedCombination(slot),
                                                  RecordSlots::localizedLabel(slot));
    // Entries follow pressOrder, and refreshPress selects by position in that same list, so the
    // two must not drift apart.
    for (RecordPress press : pressOrder())
        addTagged(*pressPopUp,
                  L10n::localized(press == RecordPress::toggle ? "dictation.settings.hotkeys.press.toggle"
                                                               : "dictation.settings.hotkeys.press.hold"),
                  0, QString::fromUtf8(rawValue(press).data(), int(rawValue(press).size())));
}

std::string SettingsHotkeysTab::ModeRow::title() const { return RecordSlots::localizedLabel(slot); }
std::string SettingsHotkeysTab::ModeRow::fallback() const { return RecordSlots::suggestedCombination(slot); }
std::string SettingsHotkeysTab::ModeRow::trigger(const Config& config) const { return RecordSlots::key(slot, config); }
void SettingsHotkeysTab::ModeRow::setTrigger(const std::string& value, Config& config) const {
    // The slot's key comes back as a reference into the config, so the assignment changes the
    // config passed in. Saving is left to the caller.
    RecordSlots::key(slot, config) = value;
}

SettingsHotkeysTab::ActionRow::ActionRow(HotkeyCommand action_) : action(std::move(action_)) {
    popUp = triggerPopUp();
    // The member is used here because the constructor's argument has been moved from.
    recorder = std::make_unique<ShortcutRecorder>(action.defaultTrigger(), action.paneTitle());
}

std::string SettingsHotkeysTab::ActionRow::title() const { return actionTitle(action); }

// Rebuilds a row's menu and selects the entry that matches spec. The tags given here are the ones
// handleTrigger reads, so a change to one needs the same change in the other.
void SettingsHotkeysTab::buildTrigger(HotkeyTriggerRow& row, const std::string& spec,
                                      const std::optional<Config>& config) {
    const std::string current = row.combination(spec);
    auto* mode = dynamic_cast<ModeRow*>(&row);
    const bool translate = mode && mode->slot == RecordSlot::translate;
    QComboBox& popUp = *row.popUp;
    popUp.clear();
    // The fallback can itself be "none"; the menu then starts without an entry for a current
    // combination.
    if (current != "none") {
        addTagged(popUp, L10n::localized("dictation.settings.hotkeys.trigger.current",
                                         {HotkeyManager::displayString(current)}),
                  1);
        addSeparator(popUp);
    }
    // A single key's tag is 100 and its place among all the single keys.
    auto singleTag = [](std::string_view key) {
        const auto found = std::find(Config::singleKeys.begin(), Config::singleKeys.end(), key);
        return found == Config::singleKeys.end() ? std::optional<int>() : std::optional<int>(100 + int(found - Config::singleKeys.begin()));
    };
    if (row.allowsGestures()) {
        // Every choice comes out of singleKeys, so the lookup finds a tag for each. Tags count
        // places in the full list, so a key that is left out leaves a gap and doesn't shift the
        // others.
        for (std::string_view key : voiceKeyChoices()) addTagged(popUp, singleKeyTitle(std::string(key)), *singleTag(key));
        if (translate) addTagged(popUp, L10n::localized("dictation.settings.hotkeys.key.fnShiftLeft"), 200);
        addSeparator(popUp);
    }
    addTagged(popUp, L10n::localized("dictation.settings.hotkeys.trigger.none"), 2);
    addSeparator(popUp);
    addTagged(popUp, L10n::localized("dictation.settings.hotkeys.trigger.record"), 3);

    int tag = 1;
    // The stored key is first mapped to the choice that stands for it: "command_right" selects the
    // "fn" entry.
    const std::optional<int> single = singleTag(voiceKeyChoice(spec));
    // Tag 1 remains when spec is a real combination. A single key on a row without gestures, a
    // chord the row doesn't offer, or a legacy gesture has no entry of its own and shows as none.
    if (row.allowsGestures() && single) tag = *single;
    else if (translate && spec == Config::chordKeys[0]) tag = 200;
    else if (spec == "none" || single || isOneOf(Config::chordKeys, spec) || isLegacyGesture(spec))
        tag = 2;
    popUp.setCurrentIndex(popUp.findData(tag));

    // Action rows have no press pop-up or caption, so they are finished here.
    if (!mode) return;
    // Callers that have just saved pass no config, and the press is then read from the stored
    // settings.
    const Config settings = config ? *config : Config::reload();
    refreshPress(*mode, spec, RecordSlots::press(mode->slot, settings));
}

void SettingsHotkeysTab::refreshPress(ModeRow& row, const std::string& key, RecordPress press) {
    const auto& order = pressOrder();
    const auto found = std::find(order.begin(), order.end(), press);
    // A press missing from the list selects the first entry instead of leaving the pop-up blank.
    row.pressPopUp->setCurrentIndex(found == order.end() ? 0 : int(found - order.begin()));
    const QString caption = QString::fromStdString(behaviorCaption(key, press));
    // There is no press to choose without a key, for a slot without its own press setting, or for
    // a chord.
    const bool hidden = key == "none" || !RecordSlots::hasOwnPress(row.slot) || isOneOf(Config::chordKeys, key);
    // The comparison has to come before the widgets are updated, since afterwards old and new
    // would be equal and the window would not be told to lay out again.
    const bool changed = row.pressPopUp->isHidden() != hidden || row.behaviorCaption->text() != caption;
    row.pressPopUp->setHidden(hidden);
    row.behaviorCaption->setText(caption);
    // The caption follows its own text, not the pop-up: a chord hides the pop-up but still has a
    // caption.
    row.behaviorCaption->setHidden(caption.isEmpty());
    if (changed && onLayoutChanged) onLayoutChanged();
}

void SettingsHotkeysTab::setRecorderVisible(bool visible, HotkeyTriggerRow& row) {
    // Hidden while it should be visible, or the reverse, means the state is about to flip. Asking
    // for the state it already has gives no layout call.
    bool changed = row.recorder->container->isHidden() == visible;
    row.recorder->container->setHidden(!visible);
    if (auto* mode = dynamic_cast<ModeRow*>(&row)) {
        // Mode rows also carry a hint that appears and disappears with the recorder.
        changed = changed || mode->recordingHint->isHidden() == visible;
        mode->recordingHint->setHidden(!visible);
    }
    if (changed && onLayoutChanged) onLayoutChanged();
}

const std::vector<RecordPress>& SettingsHotkeysTab::pressOrder() {
    static const std::vector<RecordPress> order = {RecordPress::toggle, RecordPress::hold};
    return order;
}

// Two commands have titles of their own for this pane; the rest use the title they bring along.
std::string SettingsHotkeysTab::actionTitle(const HotkeyCommand& command) {
    if (command.label == "add_word") return L10n::localized("dictation.settings.hotkeys.action.addWord");
    if (command.label == "sticky_note") return L10n::localized("dictation.settings.hotkeys.action.sticky");
    return command.paneTitle();
}

std::string SettingsHotkeysTab::holderTitle(const HotkeyHolder& holder) {
    if (holder.kind == HotkeyHolder::Kind::slot) return RecordSlots::localizedLabel(holder.slot);
    auto command = HotkeyCommands::named(holder.label);
    // A label that no longer names a command is shown as it stands, so a clash alert still has
    // something to call it.
    return command ? actionTitle(*command) : holder.label;
}

std::string SettingsHotkeysTab::singleKeyTitle(const std::string& key) {
    static const std::map<std::string, std::string> keys = {
        {"fn", "dictation.settings.hotkeys.key.fn"},
        {"control", "dictation.settings.hotkeys.key.control"},
        {"option", "dictation.settings.hotkeys.key.option"},
        {"shift", "dictation.settings.hotkeys.key.shift"},
        {"command_right", "dictation.settings.hotkeys.key.commandRight"},
        {"command_left", "dictation.settings.hotkeys.key.commandLeft"},
    };
    auto found = keys.find(key);
    // A key that is not in the table gets the general command title.
    return L10n::localized(found == keys.end() ? "dictation.settings.hotkeys.key.command" : found->second);
}

// The right command key and fn are presented as one choice, fn; every other key stands for itself.
std::string_view SettingsHotkeysTab::voiceKeyChoice(std::string_view stored) {
    return stored == "command_right" ? std::string_view("fn") : stored;
}

std::vector<std::string_view> SettingsHotkeysTab::voiceKeyChoices() {
    std::vector<std::string_view> keys;
    // Keeps the keys that map to themselves, in the order of singleKeys. "command_right" maps to
    // "fn" and is therefore left out.
    for (std::string_view key : Config::singleKeys)
        if (voiceKeyChoice(key) == key) keys.push_back(key);
    return keys;
}

// Chords and single keys have label texts of their own; anything else is treated as a combination
// and formatted by the hotkey manager.
std::string SettingsHotkeysTab::triggerName(const std::string& trigger) {
    if (trigger == "none") return L10n::localized("dictation.settings.hotkeys.trigger.none");
    if (isOneOf(Config::chordKeys, trigger) || isOneOf(Config::singleKeys, trigger)) return keyLabel(trigger);
    return HotkeyManager::displayString(trigger);
}

std::string SettingsHotkeysTab::behaviorCaption(const std::string& key, RecordPress press) {
    // An empty caption makes refreshPress hide the label.
    if (key == "none") return {};
    if (isOneOf(Config::chordKeys, key)) return L10n::localized("dictation.settings.hotkeys.behavior.chord");
    const bool single = isOneOf(Config::singleKeys, key);
    // Toggle has one text for single keys and one for combinations. Hold further separates "fn"
    // from the other single keys: "shift" with hold takes the modifier text, "fn" with hold the
    // single-key one.
    const char* text = !single   ? (press == RecordPress::toggle ? "dictation.settings.hotkeys.behavior.comboToggle"
                                                                 : "dictation.settings.hotkeys.behavior.comboHold")
                       : press == RecordPress::toggle ? "dictation.settings.hotkeys.behavior.singleToggle"
                       : key == "fn"                  ? "dictation.settings.hotkeys.behavior.singleHold"
                                                      : "dictation.settings.hotkeys.behavior.modifierHold";
    return L10n::localized(text, {keyLabel(key)});
}

}  // namespace varnoli
