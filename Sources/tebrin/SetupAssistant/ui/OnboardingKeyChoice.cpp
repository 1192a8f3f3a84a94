// Which voice key each practice teaches, choosing another one from the practice help, and saving
// keys with the clash warning that moves a key away from what already uses it.
#include "tebrin/SetupAssistant/ui/OnboardingPractice.h"

#include "tebrin/Dictation/Keys/HotkeyConflicts.h"
#include "tebrin/Dictation/Keys/TriggerLabel.h"
#include "tebrin/Dictation/Settings/ui/SettingsHotkeysTab.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

namespace varnoli {
namespace {

// Turns the configured voice keys into practice modes and writes a newly chosen key back to the
// config. Key choices lead to saveKeys, which tries the keys on a candidate config, collects
// whatever clashes, and either commits at once or waits for the answer to an alert. Releasing the
// dedicated keys saves directly, without that question. The config is reloaded just before a
// change is made to it, and callbacks that can run later hold a weak pointer and do nothing once
// the practice is gone.
void keyChoiceLog(const std::string& line) { appLog().log(LogLevel::info, "setup assistant: " + line); }

bool isSingleVoiceKey(std::string_view key) {
    return std::ranges::find(Config::singleKeys, key) != Config::singleKeys.end();
}

// The config is taken by value, so the caller's copy stays as it was; RecordSlots::key gives a
// reference into the copy, which is what makes the assignment take effect.
Config withKeys(Config config, const std::map<RecordSlot, std::string>& keys) {
    for (const auto& [slot, key] : keys) RecordSlots::key(slot, config) = key;
    return config;
}

// Parts "A" and "B" with separator ", " give "A, B"; an empty list gives an empty text. The
// separator is left out while the text is still empty, so nothing leads it.
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
    return text;
}

// Moved shortcuts of the clipboard side that can give up their key: the paste transforms and the
// hand-over shortcut. The others keep theirs.
bool clipboardMovable(const HotKey::ShortcutIdentity& identity) {
    using Kind = HotKey::ShortcutIdentity::Kind;
    return identity.kind == Kind::transform || identity.kind == Kind::tarnavelle;
}

}  // namespace

HomeVoiceKey OnboardingPractice::HotkeyMode::voiceKey() const {
    using Gesture = HomeVoiceKey::Gesture;
    // The hold slot is a hold whatever its key is. Only for the hands-free slot does the kind of
    // key matter: a single key needs a double press, while a combination is pressed once.
    const Gesture gesture = slot == RecordSlot::voiceHold ? Gesture::hold
                            : isSingleVoiceKey(key)       ? Gesture::doublePress
                                                          : Gesture::press;
    return HomeVoiceKey::make(key, gesture);
}

// Gives one mode for each of the two voice slots, hold first. A slot that cannot be used is
// flagged and kept in the list, so positions do not shift for the code that walks it.
std::vector<OnboardingPractice::HotkeyMode> OnboardingPractice::hotkeyModes(const Config& config) {
    const auto shadowed = HotkeyConflicts::shadowedSlots(config);
    std::vector<HotkeyMode> modes;
    for (RecordSlot slot : {RecordSlot::voiceHold, RecordSlot::voiceHandsfree}) {
        const std::string key = slot == RecordSlot::voiceHold ? config.voiceKeyHold : config.voiceKeyHandsfree;
        const std::string press = slot == RecordSlot::voiceHold ? "hold" : "toggle";
        // A single key needs its press spelled out to tell the two slots apart: with "fn" as a
        // single key the specs are "fn:hold" and "fn:toggle". A combination serves as its own
        // spec.
        HotkeyMode mode{slot, key, isSingleVoiceKey(key) ? key + ":" + press : key, false};
        mode.isUnbound = key == "none" || shadowed.contains(slot);
        modes.push_back(std::move(mode));
    }
    return modes;
}

// Any step other than practiceHold is answered with the hands-free mode, so callers that care
// about the page check the step themselves. An unbound slot gives nullopt.
std::optional<OnboardingPractice::HotkeyMode> OnboardingPractice::mode(SetupStepID step) const {
    const RecordSlot wanted = step == SetupStepID::practiceHold ? RecordSlot::voiceHold : RecordSlot::voiceHandsfree;
    for (const HotkeyMode& mode : modes_)
        if (mode.slot == wanted && !mode.isUnbound) return mode;
    return std::nullopt;
}

// The menu pops up without blocking, so its actions fire after this method has returned; they
// therefore reach the practice through the weak pointer. The menu is the context of the
// connections and deletes itself on closing.
void OnboardingPractice::handleChangeKey(QWidget* sender) {
    auto* menu = new QMenu(sender);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto current = mode(host_.selected());
    std::weak_ptr<OnboardingPractice*> weak = self_;
    for (std::string_view single : SettingsHotkeysTab::voiceKeyChoices()) {
        const std::string key(single);
        QAction* item = menu->addAction(QString::fromStdString(SettingsHotkeysTab::singleKeyTitle(key)));
        item->setCheckable(true);
        // With the slot of this page unbound there is no current mode, and no item is ticked.
        item->setChecked(current && SettingsHotkeysTab::voiceKeyChoice(current->key) == key);
        item->setData(QString::fromStdString(key));
        QObject::connect(item, &QAction::triggered, menu, [weak, key] {
            if (auto self = weak.lock(); self && *self) (*self)->chooseKey(key);
        });
    }
    menu->addSeparator();
    QObject::connect(menu->addAction(QString::fromStdString(L10n::localized("dictation.setupAssistant.keys.change.more"))),
                     &QAction::triggered, menu, [weak] {
                         if (auto self = weak.lock(); self && *self) (*self)->handleOtherKeys();
                     });
    // Opens 4 pixels below the sender's lower edge, or at the mouse pointer when there is no
    // sender.
    menu->popup(sender ? sender->mapToGlobal(QPoint(0, sender->height() + 4)) : QCursor::pos());
}

// One chosen key serves both voice slots.
void OnboardingPractice::chooseKey(const std::string& key) {
    keyChoiceLog("voice keys set to " + key + " from a practice");
    dropHelp();
    // Clears what was seen under the former key before the new one is saved. The wait starts for
    // any key; fnMissing looks at the key itself, so it stays false for the others.
    startFnWait();
    saveKeys({{RecordSlot::voiceHold, key}, {RecordSlot::voiceHandsfree, key}});
}

void OnboardingPractice::handleOtherKeys() {
    dropHelp();
    if (host_.openSettings) host_.openSettings("shortcuts");
}

// Both voice slots change together. fnMissing asks for the key "fn", so it turns false as soon as
// the modes hold "option".
void OnboardingPractice::handleUseOption() {
    keyChoiceLog("fn did not arrive — switching the voice keys to ⌥");
    fnSeen_ = false;
    otherKeySeen_ = false;
    saveKeys({{RecordSlot::voiceHold, "option"}, {RecordSlot::voiceHandsfree, "option"}});
}

// Clashes are looked up for all the given slots before anything is written, so the user gets one
// question for the whole change.
void OnboardingPractice::saveKeys(const std::map<RecordSlot, std::string>& keys) {
    if (keys.empty()) return;
    // Used for finding clashes and for the label only; the commit starts from a fresh reload,
    // because the config may have changed while the alert was open.
    const Config candidate = withKeys(Config::reload(), keys);
    std::vector<HotkeyHolder> holders;
    std::vector<HotKey::ShortcutIdentity> shortcuts;
    for (const auto& [slot, key] : keys) {
        for (const HotkeyHolder& holder : HotkeyConflicts::clashes(HotkeyHolder::of(slot), candidate)) {
            // A slot that is itself being set is no clash: chooseKey gives hold and hands-free the
            // same key on purpose.
            const bool saved = holder.kind == HotkeyHolder::Kind::slot && keys.contains(holder.slot);
            // A holder that clashes with both slots is listed once.
            if (!saved && std::ranges::find(holders, holder) == holders.end()) holders.push_back(holder);
        }
        for (const auto& identity : HotkeyConflicts::clipboardClashes(HotkeyHolder::of(slot), candidate))
            if (std::ranges::find(shortcuts, identity) == shortcuts.end()) shortcuts.push_back(identity);
    }
    std::weak_ptr<OnboardingPractice*> weak = self_;
    // Keeps its own copy of the keys, since it may run from the alert's answer, long after
    // saveKeys has returned.
    auto commit = [weak, keys](bool moving) {
        auto self = weak.lock();
        if (!self || !*self) return;
        OnboardingPractice& practice = **self;
        Config config = withKeys(Config::reload(), keys);
        if (moving)
            for (const auto& [slot, key] : keys) {
                // Each slot works on the config the previous one left, so moves add up. The
                // clipboard clashes are then looked up again in that result, and a movable
                // shortcut goes back to the key code of a default Config, stored with 0 beside it.
                config = HotkeyConflicts::movingKey(HotkeyHolder::of(slot), config);
                for (const auto& identity : HotkeyConflicts::clipboardClashes(HotkeyHolder::of(slot), config))
                    if (clipboardMovable(identity)) identity.store({identity.stored(Config()).keyCode, 0}, config);
            }
        if (config.save()) {
            if (practice.host_.configChanged) practice.host_.configChanged();
        } else if (practice.host_.saveFailed) {
            practice.host_.saveFailed();
        }
        // Runs after a failed save too, so that the page shows what the config really holds.
        if (practice.host_.refresh) practice.host_.refresh();
    };
    // Without a clash, or without a window to ask in, the keys are saved at once and no other
    // holder is moved.
    QWidget* window = host_.window ? host_.window() : nullptr;
    if ((holders.empty() && shortcuts.empty()) || !window) {
        commit(false);
        return;
    }
    const std::string separator = L10n::localized("dictation.settings.hotkeys.clash.separator");
    std::vector<std::string> names, fixedNames, slotLabels;
    for (const HotkeyHolder& holder : holders) names.push_back(SettingsHotkeysTab::holderTitle(holder));
    bool anyFixed = false;
    for (const auto& identity : shortcuts) {
        names.push_back(L10n::localized(identity.titleKey()));
        // One shortcut that cannot move is enough to turn the question into a notice with a single
        // button, as the key could not be freed completely.
        if (!clipboardMovable(identity)) {
            anyFixed = true;
            fixedNames.push_back(L10n::localized(identity.titleKey()));
        }
    }
    for (const auto& [slot, key] : keys) slotLabels.push_back(RecordSlots::localizedLabel(slot));
    // The early return for an empty map makes begin() valid here. The alert names the key of the
    // first slot only.
    const auto& [firstSlot, firstKey] = *keys.begin();
    const auto gesture = Config::gestureID(firstKey, RecordSlots::press(firstSlot, candidate));
    const std::string keyLabel = triggerLabel(gesture.value_or(firstKey));
    SettingsAlert alert;
    alert.message = L10n::localized("dictation.settings.hotkeys.clash.title", {keyLabel, joined(names, separator)});
    if (anyFixed) {
        alert.informativeText = L10n::localized("dictation.settings.hotkeys.clash.fixed", {joined(fixedNames, separator)});
        alert.buttons = {L10n::localized("dictation.settings.hotkeys.clash.ok")};
    } else {
        alert.informativeText = L10n::localized("dictation.settings.hotkeys.clash.detail",
                                                {joined(names, separator), joined(slotLabels, separator)});
        // The order counts: the answer is a button index, and 0 is read as the consent to move.
        alert.buttons = {L10n::localized("dictation.settings.hotkeys.clash.move"),
                         L10n::localized("dictation.settings.hotkeys.clash.cancel")};
    }
    std::vector<std::string> holderNames, shortcutNames, slotNames;
    for (const HotkeyHolder& holder : holders)
        holderNames.push_back(holder.kind == HotkeyHolder::Kind::slot ? std::string(rawValue(holder.slot)) : holder.label);
    for (const auto& identity : shortcuts) shortcutNames.push_back(identity.titleKey());
    for (const auto& [slot, key] : keys) slotNames.push_back(std::string(rawValue(slot)));
    const std::string moveLine = "moving a key from [" + joined(holderNames, ", ") + "] [" + joined(shortcutNames, ", ") +
                                 "] to [" + joined(slotNames, ", ") + "]";
    const bool clipboard = !shortcuts.empty();
    host_.presentAlert(alert, window, [weak, anyFixed, moveLine, clipboard, commit](int answer) {
        auto self = weak.lock();
        if (!self || !*self) return;
        OnboardingPractice& practice = **self;
        // Any answer but the first button, and any answer to the notice, leaves the config alone
        // and only redraws the page.
        if (anyFixed || answer != 0) {
            if (practice.host_.refresh) practice.host_.refresh();
            return;
        }
        keyChoiceLog(moveLine);
        commit(true);
        // Comes after the commit, or the handler would find the shortcuts as they were before the
        // move.
        if (clipboard && practice.host_.clipboardHotKeyChanged) practice.host_.clipboardHotKeyChanged();
    });
}

// A dedicated key is released only while both its key and its press equal the shipped ones. Either
// of them changed marks the user's own choice: the shipped key with another press is kept.
std::vector<RecordSlot> OnboardingPractice::dedicatedKeysToRelease(const Config& config, const Config& shipped) {
    std::vector<RecordSlot> released;
    if (config.voicePlainKey != "none" && config.voicePlainKey == shipped.voicePlainKey &&
        config.voicePlainPress == shipped.voicePlainPress)
        released.push_back(RecordSlot::voicePlain);
    if (config.voiceFormatKey != "none" && config.voiceFormatKey == shipped.voiceFormatKey &&
        config.voiceFormatPress == shipped.voiceFormatPress)
        released.push_back(RecordSlot::voiceFormat);
    return released;
}

// Released slots become "none", which dedicatedKeysToRelease skips, so a further call after a
// successful save writes nothing.
void OnboardingPractice::releaseDedicatedKeys() {
    const auto released = dedicatedKeysToRelease(Config::reload(), shippedSettings());
    if (released.empty()) return;
    Config config = Config::reload();
    for (RecordSlot slot : released) RecordSlots::key(slot, config) = "none";
    if (config.save()) {
        keyChoiceLog("the dedicated plain/formatted keys were released");
        if (host_.configChanged) host_.configChanged();
    } else if (host_.saveFailed) {
        host_.saveFailed();
    }
}

}  // namespace varnoli
