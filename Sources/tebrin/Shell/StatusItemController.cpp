/*
 * Keeps the status menu's rows, icon state and tooltip in memory, and tells the view through one
 * change callback when to draw them again. The rows are built once in a fixed order and later
 * found by their id, so a change edits a row in place, collapses the separators if visibility may
 * have moved, and then notifies. Flashed messages take two paths with separate expiry: one message
 * for the menu row and tooltip, and a short list for the screen. Timers reach the controller
 * through a weak handle.
 */
#include "tebrin/Shell/StatusItemController.h"

#include "tebrin/Foundations/KeyNames.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"

#include <algorithm>

namespace varnoli {
namespace {

// The title is localized here, once, when the row is made. An empty action is allowed, as for the
// microphone submenu and the unsaved-history label.
StatusMenuRow actionRow(std::string id, std::string_view titleKey, std::function<void()> action) {
    StatusMenuRow row;
    row.id = std::move(id);
    row.title = L10n::localized(titleKey);
    row.action = std::move(action);
    return row;
}

StatusMenuRow blockSeparator(std::string id) {
    StatusMenuRow row;
    row.id = std::move(id);
    row.kind = StatusMenuRow::Kind::separator;
    row.blockSeparator = true;
    return row;
}

// Lets a row be clicked before the application has set its callback: an empty std::function would
// throw when called.
void call(const std::function<void()>& callback) {
    if (callback) callback();
}

}  // namespace

// The order matters: configureMenu() fills the microphone submenu and so calls both suppliers,
// which must be set by then, and applyRecordingPausedState() looks up rows that must already
// exist. The notifications sent meanwhile reach nobody, since onChanged is still empty.
StatusItemController::StatusItemController(Scheduler scheduleAfter)
    : scheduleAfter_(std::move(scheduleAfter)), self_(std::make_shared<StatusItemController*>(this)) {
    // No audio devices are known to the shell itself: the application supplies the real list.
    microphones = [] { return std::vector<Microphone>{}; };
    selectedMicrophone = [] { return Config::current().inputDeviceUID; };
    updateImage();
    configureMenu();
    Config config = Config::current();
    visible_ = config.showStatusIcon;
    applyRecordingPausedState(config.historyPaused, config.historySkipNext);
}

// Clearing the shared pointer's content covers a timer callback that has already locked its
// handle: it then reads null and stops.
StatusItemController::~StatusItemController() { *self_ = nullptr; }

// The order of the pushes is the order in the menu, and the ids are what the other methods look
// up, so renaming one here silently turns its updates into no-ops. Each action captures the
// controller and reads its callback at the click, which lets the application set callbacks after
// construction.
void StatusItemController::configureMenu() {
    auto& rows = model_.rows;
    rows.push_back(actionRow("openHome", "menu.openHome", [this] { call(onOpenHome); }));
    rows.push_back(actionRow("showHistory", "status.showHistory", [this] { call(onShowHistory); }));
    rows.push_back(blockSeparator("separator.main"));
    auto pause = actionRow("pauseRecording", "status.pauseRecording", [this] { call(onTogglePauseRecording); });
    pause.checkable = true;
    rows.push_back(pause);
    auto skip = actionRow("skipNextCopy", "status.skipNextCopy", [this] { call(onSkipNextCopyOnce); });
    skip.checkable = true;
    skip.optionOnly = true;
    rows.push_back(skip);
    auto microphone = actionRow("microphone", "menu.microphone", nullptr);
    microphone.kind = StatusMenuRow::Kind::submenu;
    rows.push_back(microphone);
    rows.push_back(actionRow("dictionary", "menu.dictionary", [this] { call(onOpenDictionary); }));
    rows.push_back(blockSeparator("separator.sticky"));
    // Stays hidden and without a title until flash() gives it a message; refreshTransient() fills
    // and shows it.
    StatusMenuRow transient;
    transient.id = "transient";
    transient.kind = StatusMenuRow::Kind::label;
    transient.enabled = false;
    transient.visible = false;
    rows.push_back(transient);
    auto hidden = [this](std::string id, std::string_view key, std::function<void()> action) {
        auto row = actionRow(std::move(id), key, std::move(action));
        row.visible = false;
        model_.rows.push_back(row);
    };
    hidden("shortcutUnavailable", "status.openShortcutUnavailable", [this] { call(onOpenShortcutSettings); });
    // Made by hand because its title depends on the clashes; setKeyClashNotice() writes it before
    // showing the row.
    StatusMenuRow keyClash;
    keyClash.id = "keyClash";
    keyClash.visible = false;
    keyClash.action = [this] { call(onOpenKeyClash); };
    rows.push_back(keyClash);
    hidden("grantAccessibility", "status.grantAccessibility", [this] { call(onRequestAccessibility); });
    hidden("aiBlocked", "settings.ai.blockedNotice", [this] { openAISettings(); });
    // Why the history is not saved stands in the row's tooltip and in the log.
    auto notSaved = actionRow("historyNotSaved", "status.historyNotSaved", nullptr);
    notSaved.kind = StatusMenuRow::Kind::label;
    notSaved.enabled = false;
    notSaved.visible = false;
    rows.push_back(notSaved);
    rows.push_back(blockSeparator("separator.settings"));
    // No key is shown beside it: a tray menu answers no key combination, so only the rows whose
    // keys are hotkeys of the whole desktop name one.
    rows.push_back(actionRow("settings", "common.settings", [this] { call(onOpenSettings); }));
    rows.push_back(actionRow("checkForUpdates", "status.checkForUpdates", [this] { call(onCheckForUpdates); }));
    auto about = actionRow("about", "menu.app.about", [this] { call(onOpenAbout); });
    about.optionOnly = true;
    rows.push_back(about);
    rows.push_back(actionRow("relaunch", "status.relaunch", [this] { call(onRelaunch); }));
    rows.push_back(actionRow("quit", "status.quitCompletely", [this] { call(onQuit); }));

    model_.setOptionHeld(false);
    applyHistoryShortcut();
    refreshMicrophones();
    // Runs last, once the Alt-only rows have their visibility, because which separators are needed
    // depends on the rows showing around them.
    model_.collapseSeparators();
}

void StatusItemController::setVisible(bool visible) {
    visible_ = visible;
    changed();
}

// The result says whether the row exists, not whether it changed. Setting the visibility it
// already has sends no notification.
bool StatusItemController::setRowVisible(const std::string& id, bool visible) {
    auto* row = model_.row(id);
    if (!row) return false;
    if (row->visible != visible) {
        row->visible = visible;
        model_.collapseSeparators();
        changed();
    }
    return true;
}

// The owners' update runs first, so that rows they show, hide or insert are taken into account
// when the Alt state is applied and the separators are collapsed. The steps between do not notify
// by themselves, so the closing changed() covers them.
void StatusItemController::menuWillShow(bool optionHeld) {
    call(onMenuNeedsUpdate);
    applyHistoryShortcut();
    model_.setOptionHeld(optionHeld);
    refreshMicrophones();
    model_.collapseSeparators();
    changed();
}

void StatusItemController::insert(Slot slot, std::vector<StatusMenuRow> group) {
    if (model_.insert(slot, std::move(group))) changed();
}

void StatusItemController::insert(Slot slot, const StatusMenuModel::Builder& build) {
    if (model_.insert(slot, build)) changed();
}

// A newer message replaces the older one in the row and tooltip. If A is flashed for 6 seconds
// with generation 1 and B follows 2 seconds later with generation 2, A's timer finds 2 instead of
// 1 and leaves B alone; B's own timer clears it.
void StatusItemController::flash(const std::string& text, double seconds, HUDMessageTone tone) {
    showOnScreen(text, seconds, tone);
    transientMessage_ = text;
    uint64_t generation = ++transientGeneration_;
    std::weak_ptr<StatusItemController*> weak = self_;
    scheduleAfter_(seconds, [weak, generation] {
        auto self = weak.lock();
        if (!self || !*self) return;
        StatusItemController& controller = **self;
        if (controller.transientGeneration_ != generation) return;  // cancelled or replaced
        controller.transientMessage_.reset();
        controller.refreshTransient();
    });
    refreshTransient();
}

// Keeps its own list, apart from the menu's single message, so several flashes can share the
// screen. Without a drawing callback or with empty text the list is left as it is.
void StatusItemController::showOnScreen(const std::string& text, double seconds, HUDMessageTone tone) {
    if (!onScreen || text.empty()) return;
    // The same message again replaces itself; at most three stand together.
    std::erase_if(onScreen_, [&](const ShownFlash& shown) { return shown.text == text; });
    // The oldest goes first: with A, B and C showing, D leaves B, C and D.
    if (onScreen_.size() >= 3) onScreen_.erase(onScreen_.begin());
    const uint64_t serial = ++flashSerial_;
    onScreen_.push_back({text, serial, tone, seconds});
    std::weak_ptr<StatusItemController*> weak = self_;
    // Removal goes by serial, not by text. If a message with serial 4 is flashed again as serial
    // 5, the first timer looks for 4, finds nothing, and the repeat keeps its full time. Expiry
    // only shortens the list and draws nothing.
    scheduleAfter_(seconds, [weak, serial] {
        auto self = weak.lock();
        if (!self || !*self) return;
        std::erase_if((**self).onScreen_, [serial](const ShownFlash& shown) { return shown.serial == serial; });
    });
    std::string lines;
    double longest = 0;
    bool warning = false;
    for (const ShownFlash& shown : onScreen_) {
        lines += (lines.empty() ? "" : "\n") + shown.text;
        longest = std::max(longest, shown.seconds);
        warning = warning || shown.tone == HUDMessageTone::warning;
    }
    // One warning among several messages gives the whole pill the warning tone; otherwise the
    // newest message's tone counts. The time is the longest full duration in the list, so flashes
    // of 3 and 6 seconds are drawn together for 6.
    onScreen(lines, onScreen_.size() > 1 && warning ? HUDMessageTone::warning : tone, longest);
}

// Raising the generation disarms the pending reset, which would otherwise clear a later message.
// Messages in the on-screen list are not touched and expire by their own timers.
void StatusItemController::clearFlash() {
    ++transientGeneration_;
    transientMessage_.reset();
    refreshTransient();
}

void StatusItemController::refreshTransient() {
    if (auto* row = model_.row("transient")) {
        row->title = transientMessage_.value_or("");
        row->visible = transientMessage_.has_value();
    }
    model_.collapseSeparators();
    refreshButton();
}

// A flashed message takes precedence over the paused notice, which returns to the tooltip when the
// message is cleared. This also sends the notification for its callers.
void StatusItemController::refreshButton() {
    if (transientMessage_)
        toolTip_ = "Varnoli \u2014 " + *transientMessage_;
    else if (recordingPaused_)
        toolTip_ = "Varnoli \u2014 " + L10n::localized("status.pauseRecording");
    else
        toolTip_ = "Varnoli";
    changed();
}

void StatusItemController::applyRecordingPausedState(bool paused, bool skipNext) {
    recordingPaused_ = paused;
    if (auto* row = model_.row("pauseRecording")) row->checked = paused;
    if (auto* row = model_.row("skipNextCopy")) {
        row->checked = skipNext;
        row->enabled = true;
    }
    refreshButton();
}

void StatusItemController::setKeyClashNotice(const std::vector<StandingKeyClash>& clashes) {
    // Puts the separator between names only, so three names get two separators.
    auto joinedNames = [](const StandingKeyClash& clash) {
        auto nameFormat = L10n::localizedFormat("status.keyClash.name");
        std::string separator = L10n::localized("status.keyClash.and"), joined;
        for (size_t i = 0; i < clash.names.size(); ++i) {
            if (i > 0) joined += separator;
            joined += formatText(nameFormat.text, {clash.names[i]}, nameFormat.locale);
        }
        return joined;
    };
    if (auto* row = model_.row("keyClash")) {
        if (!clashes.empty()) {
            // A single clash is spelled out with its key and names, while several are only
            // counted: three clashes put the number 3 in the title and three lines in the tooltip.
            // With none, the old texts stay on the hidden row.
            row->title = clashes.size() == 1
                             ? L10n::localized("status.keyClash.one", {clashes[0].key, joinedNames(clashes[0])})
                             : L10n::localized("status.keyClash.many", {int64_t(clashes.size())});
            auto line = L10n::localizedFormat("status.keyClash.line");
            std::string tip;
            for (size_t i = 0; i < clashes.size(); ++i) {
                if (i > 0) tip += "\n";
                tip += formatText(line.text, {clashes[i].key, joinedNames(clashes[i])}, line.locale);
            }
            row->toolTip = tip;
        }
        row->visible = !clashes.empty();
    }
    model_.collapseSeparators();
    bool warning = !clashes.empty();
    // The icon depends only on whether there is a clash, so going from one clash to two leaves it
    // alone. The flag must be stored before updateImage(), which reads it.
    if (warning != keyClashWarning_) {
        keyClashWarning_ = warning;
        updateImage();
    }
    changed();
}

// Once a style is set it is kept, and Config is not asked again until iconStyle is reset. A change
// to persistentWarning shows only after this is called, as that field is plain data.
void StatusItemController::updateImage() {
    if (!iconStyle) iconStyle = Config::normalizeMenuBarIconStyle(Config::current().menuBarIconStyle);
    iconStyleDrawn_ = *iconStyle;
    iconState_ = persistentWarning || keyClashWarning_ ? IconState::warning : IconState::idle;
    changed();
}

// Rebuilds the submenu from scratch and sends no notification; callers do that.
void StatusItemController::refreshMicrophones() {
    auto* row = model_.row("microphone");
    if (!row) return;
    auto [entries, chosen] = microphoneEntries(selectedMicrophone(), microphones(),
                                               L10n::localized("dictation.settings.dictation.inputDevice.default"),
                                               L10n::localized("dictation.settings.dictation.inputDevice.missing"));
    row->submenu.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
        StatusMenuRow entry;
        entry.id = "microphone:" + entries[i].uid;
        entry.title = entries[i].name;
        entry.checkable = true;
        // The chosen index counts entries, not submenu rows, which also hold a separator.
        entry.checked = i == chosen;
        // The identifier is captured by value because the entries are gone when this method
        // returns.
        entry.action = [this, uid = entries[i].uid] { chooseMicrophone(uid); };
        row->submenu.push_back(std::move(entry));
        // Sets the default apart from the devices, and is left out when the default stands alone.
        // Two devices give four rows: default, separator, device, device.
        if (i == 0 && entries.size() >= 2) {
            StatusMenuRow separator;
            separator.kind = StatusMenuRow::Kind::separator;
            row->submenu.push_back(separator);
        }
    }
}

// The check mark is not set from the argument: the refresh asks selectedMicrophone() again, so it
// moves only if the callback has stored the choice.
void StatusItemController::chooseMicrophone(const std::string& uid) {
    if (onChooseMicrophone) onChooseMicrophone(uid);
    refreshMicrophones();
    changed();
}

// The notice is hidden before the callback runs, so a callback that shows the row again has the
// last word.
void StatusItemController::openAISettings() {
    if (auto* row = model_.row("aiBlocked")) row->visible = false;
    model_.collapseSeparators();
    changed();
    call(onOpenAISettings);
}

void StatusItemController::applyHistoryShortcut() {
    auto* row = model_.row("showHistory");
    if (!row) return;
    Config config = Config::current();
    row->shortcut = menuShortcutText(config.hotKeyKeyCode, config.hotKeyModifiers);
}

void StatusItemController::changed() {
    if (onChanged) onChanged();
}

std::pair<std::vector<StatusItemController::Microphone>, size_t> microphoneEntries(
    const std::string& stored, const std::vector<StatusItemController::Microphone>& devices,
    const std::string& defaultName, const std::string& missingName) {
    // The default's empty identifier equals an empty stored value, so having no choice selects
    // index 0. With "b" stored and only "a" connected, the list becomes default, "a", "b" under
    // the missing name, and the index is 2. If identifiers repeat, the first match is chosen.
    std::vector<StatusItemController::Microphone> entries{{"", defaultName}};
    entries.insert(entries.end(), devices.begin(), devices.end());
    bool known = false;
    for (const auto& entry : entries) known = known || entry.uid == stored;
    if (!stored.empty() && !known) entries.push_back({stored, missingName});
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].uid == stored) return {entries, i};
    return {entries, 0};
}

std::string menuShortcutText(int64_t keyCode, int64_t modifiers) {
    if (modifiers == 0) return "";
    return KeyNames::combination(keyCode, modifiers);
}

}  // namespace varnoli
