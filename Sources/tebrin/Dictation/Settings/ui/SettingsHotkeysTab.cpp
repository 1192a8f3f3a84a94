/*
 * Builds the pane that edits the dictation triggers and saves what the user picks. The constructor
 * makes one row object per trigger, wires the pop-ups and recorders to handlers, and then lets
 * build() arrange the finished widgets into titled sections. loadValues() carries the settings
 * into the controls, while the handlers turn a control's state into a change of Config and pass
 * that on for saving. Closures that others hold reach the pane through a weak pointer to self_, so
 * they do nothing once it is gone. Notices and captions are recomputed from the config, and the
 * host hears onLayoutChanged when one of them changes.
 */
#include "tebrin/Dictation/Settings/ui/SettingsHotkeysTab.h"

#include "Platform/DisplaySession.h"
#include "tebrin/Dictation/Common/RecordSlot.h"
#include "tebrin/Dictation/Keys/HotkeyConflicts.h"
#include "tebrin/Dictation/Keys/TriggerLabel.h"
#include "tebrin/Dictation/Translation/SystemTranslationClient.h"
#include "tebrin/Dictation/Translation/TranslationLanguages.h"
#include "tebrin/Settings/SettingsPanes.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsPalette.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace varnoli {

SettingsHotkeysTab::SettingsHotkeysTab(std::optional<KeyboardShortcutSections> sections)
    : shortcutSections(sections), reset_(std::make_shared<SettingsHotkeysReset>()),
      self_(std::make_shared<SettingsHotkeysTab*>(this)) {
    // A plain widget stands in for the view until build() returns; it is deleted only after view_
    // points at the real pane.
    view_ = new QWidget();
    for (RecordSlot slot : allRecordSlots) rows.push_back(std::make_unique<ModeRow>(slot));
    // The label picks the list, and the order of supportedCases() picks the place within it.
    // build() addresses these lists by index, so a new or reordered command can put the wrong
    // caption beside a row. A label not named here lands in transcriptRows.
    for (const HotkeyCommand& command : HotkeyCommands::supportedCases()) {
        auto row = std::make_unique<ActionRow>(command);
        if (command.label == "add_word" || command.label == "open_dictionary") actionRows.push_back(std::move(row));
        else if (command.label == "sticky_note") stickyRows.push_back(std::move(row));
        else transcriptRows.push_back(std::move(row));
    }
    noShortcutNote = SettingsUI::caption({});
    duplicateCallout = new InlineCallout({}, {}, std::nullopt, 640);
    translateTargetCaption = SettingsUI::caption({});
    // The clicked signal comes from a user's click and not from setChecked(), so loadValues() can
    // set the boxes without causing a save.
    auto checkbox = [this](const char* key, void (SettingsHotkeysTab::*handler)()) {
        auto* box = new SettingsCheckbox(tx(key));
        connect(box, &QCheckBox::clicked, this, [this, handler] { (this->*handler)(); });
        return box;
    };
    voiceEditOnSelection = checkbox("dictation.settings.hotkeys.voiceEditOnSelection",
                                    &SettingsHotkeysTab::handleVoiceEditOnSelection);
    enterCommit = checkbox("dictation.settings.hotkeys.enterCommits", &SettingsHotkeysTab::handleEnterCommit);
    escCancel = checkbox("dictation.settings.hotkeys.escDiscards", &SettingsHotkeysTab::handleEscCancel);
    for (auto& row : rows) {
        QComboBox* press = row->pressPopUp;
        // Like clicked, activated is sent for a user's choice only; filling the pop-up or setting
        // its index from code does not reach the handler.
        connect(press, QOverload<int>::of(&QComboBox::activated), this, [this, press] { handlePress(press); });
    }
    for (HotkeyTriggerRow* row : allRows()) wireRow(*row);
    // The reset plan's steps come back here while the pane lives.
    std::weak_ptr<SettingsHotkeysTab*> weak = self_;
    // onSaveFailed is looked up when the step runs, not now, so a host may set it after the pane
    // is constructed.
    reset_->onSaveFailed = [weak] {
        if (auto self = weak.lock(); self && (*self)->onSaveFailed) (*self)->onSaveFailed();
    };
    reset_->onResetClipboardShortcuts = [weak] {
        if (auto self = weak.lock(); self && (*self)->onResetClipboardShortcuts) (*self)->onResetClipboardShortcuts();
    };
    QWidget* placeholder = view_;
    view_ = build();
    delete placeholder;
}

// self_ goes first, so later weak locks fail and closures still held elsewhere turn into no-ops.
// The recorders lose their recording callback while the rows still exist; the row members are
// destroyed only after this body.
SettingsHotkeysTab::~SettingsHotkeysTab() {
    self_.reset();
    for (HotkeyTriggerRow* row : allRows()) row->recorder->onRecordingChanged = nullptr;
}

// Wraps work so that it runs only while the pane lives. The lock is taken at call time, and the
// returned function can therefore be kept by a widget or a dialog for any length of time.
std::function<void()> SettingsHotkeysTab::weakly(std::function<void(SettingsHotkeysTab&)> work) {
    std::weak_ptr<SettingsHotkeysTab*> weak = self_;
    return [weak, work = std::move(work)] {
        if (auto self = weak.lock()) work(**self);
    };
}

// Connects one row's pop-up and recorder to the pane. The closures keep a raw pointer to the row,
// which is valid because the pane owns its rows: each closure locks the pane before it touches the
// row.
void SettingsHotkeysTab::wireRow(HotkeyTriggerRow& row) {
    QComboBox* popUp = row.popUp;
    connect(popUp, QOverload<int>::of(&QComboBox::activated), this, [this, popUp] { handleTrigger(popUp); });
    HotkeyTriggerRow* target = &row;
    std::weak_ptr<SettingsHotkeysTab*> weak = self_;
    // A recorded combination goes through commitChoice() with two closures: one writes the value
    // into a Config, the other hides the recorder and rebuilds the pop-up around the new value.
    row.recorder->onChange = [weak, target](const std::string& value) {
        auto self = weak.lock();
        if (!self) return;
        (*self)->commitChoice(*target, [target, value](Config& config) { target->setTrigger(value, config); },
                              (*self)->weakly([target, value](SettingsHotkeysTab& pane) {
                                  pane.setRecorderVisible(false, *target);
                                  pane.buildTrigger(*target, value, std::nullopt);
                              }));
    };
    row.recorder->onRecordingChanged = [weak, target](bool recording) {
        if (auto self = weak.lock()) (*self)->recorderStateChanged(*target, recording);
    };
    row.recorder->container->hide();
}

// One recorder at a time: a row that starts recording first stops every other row, so the host
// hears the other row stop before this one starts.
void SettingsHotkeysTab::recorderStateChanged(HotkeyTriggerRow& row, bool recording) {
    // Only a start stops the other rows. A stop reported from inside this loop comes back here
    // with recording false, skips the loop and so cannot set off further stops.
    if (recording)
        for (HotkeyTriggerRow* other : allRows())
            if (other != &row) other->recorder->stop();
    setRecorderVisible(recording, row);
    if (onRecordingChanged) onRecordingChanged(recording);
}

// Gathers the four lists into one, voice slots first, then action, sticky and transcript rows. The
// pointers do not own the rows and are good for as long as the pane lives.
std::vector<HotkeyTriggerRow*> SettingsHotkeysTab::allRows() const {
    std::vector<HotkeyTriggerRow*> all;
    for (const auto& row : rows) all.push_back(row.get());
    for (const auto* list : {&actionRows, &stickyRows, &transcriptRows})
        for (const auto& row : *list) all.push_back(row.get());
    return all;
}

// Returns null when no row has the slot. build() checks for that only with the translate slot, so
// allRecordSlots has to contain voiceHold, voiceHandsfree, voicePlain and voiceFormat.
SettingsHotkeysTab::ModeRow* SettingsHotkeysTab::modeRow(RecordSlot slot) const {
    for (const auto& row : rows)
        if (row->slot == slot) return row.get();
    return nullptr;
}

std::vector<SettingsHotkeysTab::ModeRow*> SettingsHotkeysTab::dedicatedRows() const {
    return {modeRow(RecordSlot::voicePlain), modeRow(RecordSlot::voiceFormat)};
}

namespace {

QWidget* hotkeysRow(std::vector<QWidget*> views) { return SettingsUI::horizontal(views, 6); }

QLabel* hotkeysCaption(const char* key) { return SettingsUI::caption(tx(key)); }

}  // namespace

// Places the widgets the constructor made, so it runs once and after all rows, captions and
// checkboxes exist. The sections are stacked in the order they are pushed to views.
QWidget* SettingsHotkeysTab::build() {
    using FormRow = SettingsCards::FormRow;
    auto modeEntry = [](ModeRow& row, std::optional<QString> title) -> FormRow {
        return {title, {hotkeysRow({row.popUp, row.pressPopUp}), row.recorder->container, row.recordingHint,
                        row.behaviorCaption}};
    };
    auto actionEntry = [](HotkeyTriggerRow& row, std::vector<QWidget*> more) -> FormRow {
        std::vector<QWidget*> line = {row.popUp, row.recorder->container};
        std::vector<QWidget*> views;
        // The first extra view joins the pop-up's line unless it is a label. Paste last passes a
        // caption, so its entry has two views, the line and the caption under it; add word passes
        // an info button, which sits on the line itself and leaves a single view.
        if (!more.empty() && !qobject_cast<QLabel*>(more.front())) line.push_back(more.front()), more.erase(more.begin());
        views.push_back(hotkeysRow(line));
        views.insert(views.end(), more.begin(), more.end());
        return {QString::fromStdString(row.title()), views};
    };
    std::vector<QWidget*> views;
    // In a Wayland session the keys are heard, and text typed, only while an X11 window has the
    // keyboard: said once, at the top, with the way to a session where they reach every window.
    if (DisplaySession::isWayland()) {
        sessionCallout = new InlineCallout(tx("dictation.session.wayland.title"), tx("dictation.session.wayland.detail"),
                                           std::nullopt, 640);
        sessionCallout->setObjectName("waylandSessionNotice");
        views.push_back(sessionCallout);
    }
    // Starts hidden, since nothing is known about clashes yet; refreshNotices() compares this
    // hidden state with what the config calls for.
    duplicateCallout->hide();
    views.push_back(duplicateCallout);

    FormRow hold = modeEntry(*modeRow(RecordSlot::voiceHold), tx("settings.basic.voice.hold"));
    // The voice key's caption above already says how the two ways start: only the details here.
    hold.second.push_back(new SettingsInfoButton(tx("dictation.settings.hotkeys.modeSummary.detail"),
                                                 tx("dictation.settings.hotkeys.modeSummary.hint.a11y")));
    SettingsCard* listening =
        SettingsCards::card({hold, modeEntry(*modeRow(RecordSlot::voiceHandsfree), tx("settings.basic.voice.handsfree"))});
    // The note gets a card of its own, and it is the card that is kept in noShortcutRow. Hiding
    // the label alone would leave an empty card in the section.
    SettingsCard* noShortcut = SettingsCards::card({{std::nullopt, {noShortcutNote}}});
    noShortcut->hide();
    noShortcutRow = noShortcut;
    views.push_back(SettingsUI::keyboardSection(tx("dictation.settings.hotkeys.section.voice"), std::nullopt,
                                                {listening, noShortcut}));

    if (ModeRow* translate = modeRow(RecordSlot::translate)) {
        FormRow entry = modeEntry(*translate, QString::fromStdString(translate->title()));
        entry.second.push_back(translateTargetCaption);
        views.push_back(SettingsUI::keyboardSection(tx("dictation.settings.hotkeys.section.translate"), std::nullopt,
                                                    {SettingsCards::card({entry})}));
    }

    // These indexes rest on the order in which the constructor met the commands: the transcript
    // list needs two entries, the action list two and the sticky list one.
    HotkeyTriggerRow& editSelection = *transcriptRows[1];
    HotkeyTriggerRow& pasteLast = *transcriptRows[0];
    std::vector<FormRow> other = {
        actionEntry(editSelection, {hotkeysCaption("dictation.settings.hotkeys.editSelection.caption")}),
        actionEntry(pasteLast, {hotkeysCaption("dictation.settings.hotkeys.pasteLast.caption")}),
        actionEntry(*actionRows[0], {new SettingsInfoButton(tx("dictation.settings.hotkeys.addWord.detail"),
                                                            tx("dictation.settings.hotkeys.addWord.hint.a11y"))}),
        actionEntry(*actionRows[1], {hotkeysCaption("dictation.settings.hotkeys.openDictionary.caption")}),
        actionEntry(*stickyRows[0], {hotkeysCaption("dictation.settings.hotkeys.sticky.caption")}),
        {std::nullopt, {escCancel}},
        {std::nullopt,
         {hotkeysRow({enterCommit, new SettingsInfoButton(tx("dictation.settings.hotkeys.listeningKeys.detail"),
                                                          tx("dictation.settings.hotkeys.listeningKeys.hint.a11y"))}),
          hotkeysCaption("dictation.settings.hotkeys.listeningKeys.caption")}},
    };
    views.push_back(SettingsUI::keyboardSection(tx("dictation.settings.hotkeys.section.other"), std::nullopt,
                                                {SettingsCards::card(other)}));

    std::vector<FormRow> dedicated;
    for (ModeRow* row : dedicatedRows()) dedicated.push_back(modeEntry(*row, QString::fromStdString(row->title())));
    dedicated.push_back({std::nullopt, {voiceEditOnSelection,
                                        hotkeysCaption("dictation.settings.hotkeys.voiceEditOnSelection.caption")}});
    views.push_back(SettingsUI::keyboardSection(tx("dictation.settings.hotkeys.section.dedicated"),
                                                tx("dictation.settings.hotkeys.section.dedicated.detail"),
                                                {SettingsCards::card(dedicated), makeUsageDisclosure()}));

    // Only a pane that was given clipboard sections shows this part; one made without them ends
    // with the dedicated keys.
    if (shortcutSections)
        views.push_back(SettingsUI::keyboardSection(
            tx("dictation.settings.hotkeys.section.clipboard"), std::nullopt,
            {shortcutSections->globalHistory, shortcutSections->history, shortcutSections->transforms,
             shortcutSections->fixedOperations}));
    return SettingsUI::pane(views);
}

QWidget* SettingsHotkeysTab::makeUsageDisclosure() {
    auto* content = new QWidget();
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(hotkeysCaption("dictation.settings.hotkeys.usage.detail"));
    auto* group = new SettingsDisclosureGroup(tx("dictation.settings.hotkeys.usage.title"), content, false);
    // The group reports a bool that the pane has no use for, so a small lambda drops it. Opening
    // or closing the group changes the height of the pane, which is why the host is told.
    group->onExpandedChanged = [done = weakly([](SettingsHotkeysTab& pane) {
                                    if (pane.onLayoutChanged) pane.onLayoutChanged();
                                })](bool) { done(); };
    return group;
}

// What the translate key does with these settings: with no output language of its own, or a pair
// the on-device model does not translate, it types the text as spoken, and the caption says so.
QString SettingsHotkeysTab::translateTargetText(const Config& config) {
    const std::string source = config.spokenLanguage, target = Config::resolvedOutputLanguage(config);
    // Sameness is tested before support, so a source and target in one language get the "no
    // target" text and never the one about an unsupported pair.
    if (SystemTranslationClient::isSameLanguage(source, target)) return tx("dictation.settings.hotkeys.translate.noTarget");
    if (!TranslationLanguages::modelTranslates(source, target))
        return tx("dictation.settings.translation.languages.unsupported",
                  {Config::languageName(source), Config::languageName(target)});
    return tx("dictation.settings.hotkeys.translate.target", {Config::languageName(target)});
}

// Puts a config into every control. A running recording is stopped before the recorder's value is
// replaced, so loading drops a half-recorded combination.
void SettingsHotkeysTab::loadValues(const Config& config) {
    for (HotkeyTriggerRow* row : allRows()) {
        const std::string stored = row->trigger(config);
        row->recorder->stop();
        // The recorder holds combinations only. When the stored trigger is something else, such as
        // a single key, it gets the row's fallback, while the pop-up below is still built from the
        // stored value.
        row->recorder->value = row->combination(stored);
        row->recorder->updateTitle();
        setRecorderVisible(false, *row);
        buildTrigger(*row, stored, config);
    }
    voiceEditOnSelection->setChecked(config.voiceEditOnSelection);
    enterCommit->setChecked(config.enterCommit);
    escCancel->setChecked(config.escCancel);
    translateTargetCaption->setText(translateTargetText(config));
    // Does nothing until the basic page has asked for its voice-key controls, as they are made on
    // demand.
    refreshVoiceKey(config);
    refreshNotices(config);
}

// Ending the recordings is enough here, because the checkboxes and pop-ups act on each choice as
// it is made and hold nothing unsaved.
void SettingsHotkeysTab::endEditing() {
    for (HotkeyTriggerRow* row : allRows()) row->recorder->stop();
}

// Reads the settings again on every showing, so changes made elsewhere while the pane was out of
// sight appear.
void SettingsHotkeysTab::paneDidShow() { loadValues(settingsForPanes()); }

// The namespace is spelled out because the member of the same name hides the free function inside
// this class.
std::optional<SettingsResetPlan> SettingsHotkeysTab::resetPlan() { return varnoli::resetPlan(reset_); }

void SettingsHotkeysTab::handleVoiceEditOnSelection() {
    const bool on = voiceEditOnSelection->isChecked();
    // The state is captured by value, so the change does not depend on the checkbox when it is
    // applied.
    commit([on](Config& config) { config.voiceEditOnSelection = on; });
}

void SettingsHotkeysTab::handleEnterCommit() {
    const bool on = enterCommit->isChecked();
    commit([on](Config& config) { config.enterCommit = on; });
}

void SettingsHotkeysTab::handleEscCancel() {
    const bool on = escCancel->isChecked();
    commit([on](Config& config) { config.escCancel = on; });
}

// Brings the "no shortcut" card and the clash callout in line with the config, and reports a
// layout change only if one of them appeared, vanished or got other text.
void SettingsHotkeysTab::refreshNotices(const Config& config) {
    const bool allNone = HotkeyConflicts::allNone(config);
    if (allNone) noShortcutNote->setText(tx("dictation.settings.hotkeys.noShortcut"));
    bool changed = false;
    // Equal means out of step. With the card hidden (true) and no trigger set at all (allNone
    // true) it has to appear; with both false it has to go. isHidden() is used because isVisible()
    // is also false while a parent is hidden.
    if (noShortcutRow && noShortcutRow->isHidden() == allNone) {
        noShortcutRow->setHidden(!allNone);
        changed = true;
    }
    const std::string detail = HotkeyConflicts::cautionDetail(config);
    if (!detail.empty()) {
        duplicateCallout->messageLabel->setText(QString::fromStdString(HotkeyConflicts::cautionMessage(config)));
        duplicateCallout->detailLabel->setText(QString::fromStdString(detail));
        duplicateCallout->detailLabel->show();
    }
    // An empty detail means there is nothing to warn about. The callout is toggled when its state
    // disagrees with that; if it stays open with a different text, its height may differ, so this
    // counts as a change too.
    if (duplicateCallout->isHidden() != detail.empty()) {
        duplicateCallout->setHidden(detail.empty());
        changed = true;
    } else if (!detail.empty() && detail != shownDuplicateDetail) {
        changed = true;
    }
    shownDuplicateDetail = detail;
    if (changed && onLayoutChanged) onLayoutChanged();
}

// Makes the controls on the first call and hands out the same widgets afterwards. The list has
// three entries in a Wayland session and two otherwise.
std::vector<QWidget*> SettingsHotkeysTab::basicPageVoiceKeyControls() {
    auto controls = [this]() -> std::vector<QWidget*> {
        if (voiceKeySessionNotice) return {voiceKeyPopUp, voiceKeyCaption, voiceKeySessionNotice};
        return {voiceKeyPopUp, voiceKeyCaption};
    };
    if (voiceKeyPopUp && voiceKeyCaption) return controls();
    voiceKeyPopUp = new QComboBox();
    voiceKeyPopUp->setAccessibleName(tx("settings.basic.voice.key"));
    QComboBox* popUp = voiceKeyPopUp;
    connect(popUp, QOverload<int>::of(&QComboBox::activated), this, [this, popUp] { handleVoiceKey(popUp); });
    voiceKeyCaption = SettingsUI::caption({});
    // The page a new user sees first says it too, where the voice key is chosen.
    if (DisplaySession::isWayland()) {
        voiceKeySessionNotice = SettingsUI::caption(tx("dictation.session.wayland.title"));
        voiceKeySessionNotice->setObjectName("waylandSessionNotice");
        SettingsPalette::setTextColor(*voiceKeySessionNotice, &SettingsPalette::warning);
    }
    // The caption has to exist by now: refreshVoiceKey() tests only the pop-up for null and then
    // uses both.
    refreshVoiceKey(Config::reload());
    return controls();
}

namespace {

// Both voice slots on one single key (two stored values of the same key count as one).
bool sharedVoiceKey(const Config& config) {
    // The second test matters when both slots hold the same combination: that is not one of the
    // single keys, so the slots do not count as sharing a voice key.
    return SettingsHotkeysTab::voiceKeyChoice(config.voiceKeyHold) == SettingsHotkeysTab::voiceKeyChoice(config.voiceKeyHandsfree) &&
           std::find(Config::singleKeys.begin(), Config::singleKeys.end(), config.voiceKeyHold) !=
               Config::singleKeys.end();
}

}  // namespace

// Rebuilds the pop-up from the config. Each entry's user data gives its kind: 0 for a key, -2 for
// separate keys, -1 for more choices; the key itself is stored one role further.
void SettingsHotkeysTab::refreshVoiceKey(const Config& config) {
    if (!voiceKeyPopUp) return;
    const bool shared = sharedVoiceKey(config);
    voiceKeyPopUp->clear();
    if (!shared) {
        voiceKeyPopUp->addItem(tx("settings.basic.voice.key.separate"), -2);
        voiceKeyPopUp->insertSeparator(voiceKeyPopUp->count());
    }
    // Without a shared key the "separate" entry at index 0 is selected. With one, the list is
    // still empty here and selected is -1 until the loop meets the key.
    int selected = voiceKeyPopUp->count() > 0 ? 0 : -1;
    for (std::string_view key : voiceKeyChoices()) {
        // The count before the item is added is the index it will get. The second choice gets
        // index 1 when the key is shared, but 3 when it is not, after the "separate" entry and its
        // separator.
        if (shared && key == voiceKeyChoice(config.voiceKeyHold)) selected = voiceKeyPopUp->count();
        voiceKeyPopUp->addItem(QString::fromStdString(singleKeyTitle(std::string(key))), 0);
        // The length is passed along because a string_view need not end in a null character.
        voiceKeyPopUp->setItemData(voiceKeyPopUp->count() - 1, QString::fromUtf8(key.data(), int(key.size())),
                                   Qt::UserRole + 1);
    }
    voiceKeyPopUp->insertSeparator(voiceKeyPopUp->count());
    voiceKeyPopUp->addItem(tx("settings.basic.voice.key.more"), -1);
    voiceKeyPopUp->setCurrentIndex(selected);
    const QString caption = QString::fromStdString(voiceKeyCaptionText(config));
    if (voiceKeyCaption->text() != caption) {
        voiceKeyCaption->setText(caption);
        if (onLayoutChanged) onLayoutChanged();
    }
}

// A shared key is named once, taken from the hold slot; otherwise the caption names both slots'
// triggers, hold first.
std::string SettingsHotkeysTab::voiceKeyCaptionText(const Config& config) {
    if (sharedVoiceKey(config))
        return L10n::localized("settings.basic.voice.key.caption", {triggerLabel(config.voiceKeyHold)});
    return L10n::localized("settings.basic.voice.key.separate.caption",
                           {triggerName(config.voiceKeyHold), triggerName(config.voiceKeyHandsfree)});
}

// Hands the row's own widgets to another pane. They are placed in a new line, and as a Qt widget
// has one parent they leave the form that build() made. That suits a tab created only to lend its
// controls.
std::optional<std::vector<QWidget*>> SettingsHotkeysTab::paneRowControls(const HotkeyHolder& holder) {
    for (HotkeyTriggerRow* row : allRows()) {
        if (!(row->holder() == holder)) continue;
        // Voice rows also have the press pop-up, the recording hint and the behavior caption;
        // command rows come down to a single line.
        if (auto* mode = dynamic_cast<ModeRow*>(row))
            return std::vector<QWidget*>{hotkeysRow({mode->popUp, mode->pressPopUp}), mode->recorder->container,
                                         mode->recordingHint, mode->behaviorCaption};
        return std::vector<QWidget*>{hotkeysRow({row->popUp, row->recorder->container})};
    }
    return std::nullopt;
}

}  // namespace varnoli
