// Saving a dictation trigger: the change is tried on fresh settings, and when another trigger or a
// clipboard shortcut would then share the key, the user decides whether the key moves.
#include "tebrin/Dictation/Settings/ui/SettingsHotkeysTab.h"

#include "AppInfra/Shell/LoginItem.h"
#include "tebrin/Dictation/Keys/HotkeyConflicts.h"
#include "tebrin/Dictation/Keys/TriggerLabel.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Input/HotkeyManager.h"

#include <QComboBox>

#include <algorithm>

namespace varnoli {
namespace {

// Keeps the order of first appearance, so a shortcut that clashes with two holders is named once
// in the alert.
template <typename T>
void addOnce(std::vector<T>& list, const T& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// A clipboard shortcut that gives its key up: only the paste transforms and the hand-over key.
bool canMove(const HotKey::ShortcutIdentity& identity) {
    using Kind = HotKey::ShortcutIdentity::Kind;
    // A single shortcut of another kind, such as a popup one, is enough to leave the alert without
    // its move button.
    return identity.kind == Kind::transform || identity.kind == Kind::tarnavelle;
}

std::string shortcutName(const HotKey::ShortcutIdentity& identity) {
    // The edit popup goes by its dictation menu title; other shortcuts use their own title key.
    if (identity.kind == HotKey::ShortcutIdentity::Kind::popup && identity.popup == HotKey::PopupShortcut::edit)
        return L10n::localized("dictation.menu.edit");
    return L10n::localized(identity.titleKey());
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    const std::string separator = L10n::localized("dictation.settings.hotkeys.clash.separator");
    // The separator goes in front of every name but the first, so an empty list gives an empty
    // string and one name stands alone.
    for (const std::string& name : names) text += (text.empty() ? "" : separator) + name;
    return text;
}

// The holders as the log names them: "slot:translate", "command:add_word".
std::string holderList(const std::vector<HotkeyHolder>& holders) {
    std::string text = "[";
    for (const HotkeyHolder& holder : holders) {
        // The opening bracket already counts as one character, so a longer text means a holder has
        // been written and needs a comma after it.
        if (text.size() > 1) text += ", ";
        text += holder.kind == HotkeyHolder::Kind::slot ? "slot:" + std::string(rawValue(holder.slot))
                                                        : "command:" + holder.label;
    }
    return text + "]";
}

std::string shortcutList(const std::vector<HotKey::ShortcutIdentity>& shortcuts) {
    std::string text = "[";
    for (const HotKey::ShortcutIdentity& shortcut : shortcuts)
        text += (text.size() > 1 ? ", " : "") + shortcut.titleKey();
    return text + "]";
}

// The window a control is shown in; none while it is in no window.
QWidget* windowOf(QWidget* control) {
    // Qt returns the widget itself when it has no parent, which is the case reported as no window.
    QWidget* top = control->window();
    return top != control ? top : nullptr;
}

}  // namespace

// Applies the change to freshly read settings, so edits saved elsewhere since the pane was loaded
// are kept. Returns true when the save went through.
bool SettingsHotkeysTab::commit(const Change& change) {
    Config config = Config::reload();
    change(config);
    if (config.save()) {
        refreshNotices(Config::reload());
        if (onChange) onChange();
        return true;
    }
    if (onSaveFailed) onSaveFailed();
    // The controls already show the refused choice; reloading puts them back to what is stored.
    loadValues(settingsForPanes());
    return false;
}

// Takes the holder, title, key name and window from the row and passes them on. The row is
// captured by address, so it has to outlive the call.
void SettingsHotkeysTab::commitChoice(HotkeyTriggerRow& row, const Change& change, std::function<void()> applied) {
    HotkeyTriggerRow* target = &row;
    commitChoice({row.holder()}, row.title(), [target](const Config& config) { return clashKeyName(*target, config); },
                 windowOf(row.popUp), change, std::move(applied));
}

// Tries the change on a copy and looks for others that would share the key. Without a clash it is
// saved at once; otherwise the alert decides. The change can run twice, here and again in commit
// or moveKey, so it must give the same result each time.
void SettingsHotkeysTab::commitChoice(const std::vector<HotkeyHolder>& holders, const std::string& title,
                                      const std::function<std::string(const Config&)>& keyName, QWidget* window,
                                      const Change& change, std::function<void()> applied) {
    Config changed = Config::reload();
    change(changed);
    std::vector<HotkeyHolder> displaced;
    std::vector<HotKey::ShortcutIdentity> shortcuts;
    for (const HotkeyHolder& holder : holders) {
        // Holders that are being changed together don't count against each other. The voice key
        // sets two slots to one key on purpose, and without this test each would be reported as
        // displaced by the other.
        for (const HotkeyHolder& other : HotkeyConflicts::clashes(holder, changed))
            if (std::find(holders.begin(), holders.end(), other) == holders.end()) addOnce(displaced, other);
        for (const HotKey::ShortcutIdentity& shortcut : HotkeyConflicts::clipboardClashes(holder, changed))
            addOnce(shortcuts, shortcut);
    }
    if (displaced.empty() && shortcuts.empty()) {
        // The applied step runs after a successful save on this path alone. After an alert the
        // whole pane is reloaded instead.
        if (commit(change) && applied) applied();
        return;
    }
    // The name is taken from the changed copy, so it describes the key the user has just picked
    // and not the stored one.
    const std::string key = keyName(changed);
    std::vector<std::string> names, fixed;
    for (const HotkeyHolder& holder : displaced) names.push_back(holderTitle(holder));
    for (const HotKey::ShortcutIdentity& shortcut : shortcuts) {
        names.push_back(shortcutName(shortcut));
        if (!canMove(shortcut)) fixed.push_back(shortcutName(shortcut));
    }
    SettingsAlert alert;
    alert.message = L10n::localized("dictation.settings.hotkeys.clash.title", {key, joined(names)});
    // One shortcut that can't give up its key blocks the whole move: the alert then names the
    // fixed ones and offers a single button.
    if (!fixed.empty()) {
        alert.informativeText = L10n::localized("dictation.settings.hotkeys.clash.fixed", {joined(fixed)});
        alert.buttons = {L10n::localized("dictation.settings.hotkeys.clash.ok")};
    } else {
        alert.informativeText = L10n::localized("dictation.settings.hotkeys.clash.detail", {joined(names), title});
        alert.buttons = {L10n::localized("dictation.settings.hotkeys.clash.move"),
                         L10n::localized("dictation.settings.hotkeys.clash.cancel")};
    }
    // A control in no window falls back to the window of the pane's view, which may also be none.
    if (!window && view_) window = windowOf(view_);
    std::weak_ptr<SettingsHotkeysTab*> weak = self_;
    const bool movable = fixed.empty();
    // The closure holds copies and a weak handle, so an answer that comes after the pane is gone
    // does nothing.
    presentAlert(alert, window, [weak, movable, holders, key, displaced, shortcuts, change](int answer) {
        auto self = weak.lock();
        if (!self) return;
        // Answer 0 is the first button, which means move in one alert and plain acknowledgement in
        // the other, hence the movable test. The reload follows every answer, because after a
        // cancel the pop-up would still show the choice that was not saved.
        if (movable && answer == 0) (*self)->moveKey(holders, key, displaced, shortcuts, change);
        (*self)->loadValues(settingsForPanes());
    });
}

void SettingsHotkeysTab::moveKey(const std::vector<HotkeyHolder>& holders, const std::string& keyName,
                                 const std::vector<HotkeyHolder>& displaced,
                                 const std::vector<HotKey::ShortcutIdentity>& shortcuts, const Change& change) {
    appLog().log(LogLevel::info, "hotkeys: moving " + keyName + " to " + holderList(holders) + " from " +
                                     holderList(displaced) + " " + shortcutList(shortcuts));
    // The settings are read again because they may have changed while the alert was open; the
    // trial copy is not reused.
    Config moved = Config::reload();
    change(moved);
    const Config defaults;
    for (const HotkeyHolder& holder : holders) {
        // Each pass works on the result of the one before, so with two holders the second sees the
        // keys the first has already moved.
        moved = HotkeyConflicts::movingKey(holder, moved);
        // Clashes are looked up again in the moved settings. Each movable shortcut gets back its
        // default key code, with 0 as the second value.
        for (const HotKey::ShortcutIdentity& shortcut : HotkeyConflicts::clipboardClashes(holder, moved))
            if (canMove(shortcut)) shortcut.store({shortcut.stored(defaults).keyCode, 0}, moved);
    }
    if (!moved.save()) {
        // No reload is needed here: the alert's closure calls loadValues right after this returns.
        if (onSaveFailed) onSaveFailed();
        return;
    }
    refreshNotices(Config::reload());
    if (onChange) onChange();
    // Clipboard keys are announced separately, and just when the alert listed at least one such
    // shortcut.
    if (!shortcuts.empty() && onClipboardKeysChanged) onClipboardKeysChanged();
}

// Names the key for the alert. A chord is named alone, a single key on a mode row is named with
// its press, toggle or hold, and everything else, including a single key on an action row, goes
// through the display string.
std::string SettingsHotkeysTab::clashKeyName(const HotkeyTriggerRow& row, const Config& config) {
    const std::string trigger = row.trigger(config);
    if (std::find(Config::chordKeys.begin(), Config::chordKeys.end(), trigger) != Config::chordKeys.end())
        return triggerLabel(trigger);
    auto* mode = dynamic_cast<const ModeRow*>(&row);
    if (mode && std::find(Config::singleKeys.begin(), Config::singleKeys.end(), trigger) != Config::singleKeys.end()) {
        const RecordPress press = RecordSlots::press(mode->slot, config);
        return L10n::localized("dictation.settings.hotkeys.clash.withPress",
                               {triggerLabel(trigger),
                                L10n::localized(press == RecordPress::toggle ? "dictation.settings.hotkeys.press.toggle"
                                                                             : "dictation.settings.hotkeys.press.hold")});
    }
    return HotkeyManager::displayString(trigger);
}

// Turns the tag of the chosen entry, as set in buildTrigger, into a trigger: 1 keeps the
// combination, 2 means none, 3 records a new one, 100 and up are single keys, 200 is the first
// chord.
void SettingsHotkeysTab::handleTrigger(QComboBox* sender) {
    std::vector<HotkeyTriggerRow*> all = allRows();
    auto found = std::find_if(all.begin(), all.end(), [sender](HotkeyTriggerRow* row) { return row->popUp == sender; });
    if (found == all.end() || sender->currentIndex() < 0) return;
    HotkeyTriggerRow& row = **found;
    const int tag = sender->currentData().toInt();
    if (tag == 3) {
        // Nothing is saved at this point; the row just shows its recorder and starts it.
        setRecorderVisible(true, row);
        row.recorder->start();
        return;
    }
    // An entry without a tag reads as 0 and ends here, before the recorder is hidden.
    if (tag < 100 && tag != 1 && tag != 2) return;
    setRecorderVisible(false, row);
    const std::string stored = row.trigger(Config::reload());
    std::string value;
    auto* mode = dynamic_cast<ModeRow*>(&row);
    // For a single key, the tag less 100 is the index: 102 takes singleKeys[2]. A tag that doesn't
    // fit the row, such as 200 outside translate, leaves the settings alone.
    if (tag == 1) value = row.combination(stored);
    else if (tag == 2) value = "none";
    else if (tag >= 100 && tag <= 106 && row.allowsGestures()) value = std::string(Config::singleKeys[size_t(tag - 100)]);
    else if (tag == 200 && mode && mode->slot == RecordSlot::translate) value = std::string(Config::chordKeys[0]);
    else return;
    HotkeyTriggerRow* target = &row;
    // After the save the menu is rebuilt, since its first entry names the current combination and
    // may have changed.
    commitChoice(row, [target, value](Config& config) { target->setTrigger(value, config); },
                 weakly([target, value](SettingsHotkeysTab& pane) { pane.buildTrigger(*target, value, std::nullopt); }));
}

void SettingsHotkeysTab::handlePress(QComboBox* sender) {
    auto found = std::find_if(rows.begin(), rows.end(), [sender](const auto& row) { return row->pressPopUp == sender; });
    if (found == rows.end() || sender->currentIndex() < 0) return;
    ModeRow& row = **found;
    // All press entries carry tag 0, so the choice is read from the second data role, as the raw
    // name stored by the ModeRow constructor.
    const auto press = parseRecordPress(sender->currentData(Qt::UserRole + 1).toString().toStdString());
    if (!press) return;
    const RecordSlot slot = row.slot;
    ModeRow* target = &row;
    commitChoice(
        {row.holder()}, row.title(), [target](const Config& config) { return clashKeyName(*target, config); },
        windowOf(row.popUp),
        [slot, press](Config& config) {
            // Three slots have a press setting of their own here; for any other slot the change
            // leaves the config as it was.
            if (slot == RecordSlot::translate) config.pressTranslate = *press;
            else if (slot == RecordSlot::voicePlain) config.voicePlainPress = *press;
            else if (slot == RecordSlot::voiceFormat) config.voiceFormatPress = *press;
        },
        weakly([target](SettingsHotkeysTab& pane) {
            const Config config = Config::reload();
            pane.refreshPress(*target, target->trigger(config), RecordSlots::press(target->slot, config));
        }));
}

void SettingsHotkeysTab::handleVoiceKey(QComboBox* sender) {
    if (sender->currentIndex() < 0) return;
    if (sender->currentData().toInt() == -1) {
        // The entry tagged -1 is a command, not a key. The pop-up is refreshed from the stored
        // settings first, so that it doesn't stay on that entry.
        refreshVoiceKey(Config::reload());
        if (onOpenKeyPane) onOpenKeyPane();
        return;
    }
    const QVariant object = sender->currentData(Qt::UserRole + 1);
    if (!object.isValid()) return;
    const std::string key = object.toString().toStdString();
    // Both voice slots are passed as holders because they take the same key in one change.
    commitChoice(
        {HotkeyHolder::of(RecordSlot::voiceHold), HotkeyHolder::of(RecordSlot::voiceHandsfree)},
        L10n::localized("settings.basic.voice.key"), [key](const Config&) { return triggerLabel(key); },
        windowOf(sender),
        [key](Config& config) {
            config.voiceKeyHold = key;
            config.voiceKeyHandsfree = key;
        },
        weakly([](SettingsHotkeysTab& pane) { pane.loadValues(settingsForPanes()); }));
}

}  // namespace varnoli
