// The clipboard half of the Shortcuts tab: the key that opens the history, the popup's own action
// keys, the paste transforms, the hand-over key, and the list of the popup's fixed keys.
#include "tebrin/ClipboardSettings/ui/SettingsWindowController.h"

#include "AppInfra/Shell/LoginItem.h"
#include "tebrin/ClipboardSettings/ui/SettingsBasicPage.h"
#include "tebrin/ClipboardSettings/ui/SettingsWindowControls.h"
#include "tebrin/Dictation/Keys/HotkeyConflicts.h"
#include "tebrin/Dictation/Settings/ui/SettingsHotkeysTab.h"
#include "tebrin/Foundations/KeyNames.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsPalette.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>

namespace varnoli {
namespace {

constexpr std::array<HotKey::PopupShortcut, 7> shortcutOrder = {
    HotKey::PopupShortcut::pin,    HotKey::PopupShortcut::pinFilter, HotKey::PopupShortcut::copy,
    HotKey::PopupShortcut::remove, HotKey::PopupShortcut::open,      HotKey::PopupShortcut::edit,
    HotKey::PopupShortcut::dictationFilter};

QFont captionOneFont() {
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 12 / 13);
    return font;
}

// The shortcut's name where a dialog or a row names it.
std::string identityTitle(const HotKey::ShortcutIdentity& identity) {
    using Kind = HotKey::ShortcutIdentity::Kind;
    if (identity.kind == Kind::popup) return SettingsWindowController::keyboardTitle(identity.popup);
    if (identity.kind == Kind::transform) return SettingsWindowController::keyboardTitle(identity.transform);
    return L10n::localized(identity.titleKey());
}

std::string identityName(const HotKey::ShortcutIdentity& identity) {
    using Kind = HotKey::ShortcutIdentity::Kind;
    switch (identity.kind) {
    case Kind::openHotKey: return "openHotKey";
    case Kind::tarnavelle: return "tarnavelle";
    case Kind::popup: return "popup(" + identity.titleKey() + ")";
    case Kind::transform: return std::string("transform(") + PasteTransforms::name(identity.transform) + ")";
    }
    return {};
}

}  // namespace

std::string SettingsWindowController::keyboardTitle(HotKey::PopupShortcut shortcut) {
    return L10n::localized(HotKey::ShortcutIdentity::of(shortcut).titleKey());
}

std::string SettingsWindowController::keyboardTitle(PasteTransform transform) {
    return L10n::localized(HotKey::ShortcutIdentity::of(transform).titleKey());
}

std::vector<ShortcutRecorderRow*> SettingsWindowController::allRecorders() const {
    std::vector<ShortcutRecorderRow*> rows;
    if (c_->openRecorder) rows.push_back(c_->openRecorder.get());
    if (c_->basicOpenRecorder) rows.push_back(c_->basicOpenRecorder.get());
    for (HotKey::PopupShortcut shortcut : shortcutOrder)
        if (auto it = c_->popupRecorders.find(shortcut); it != c_->popupRecorders.end()) rows.push_back(it->second.get());
    if (c_->tarnavelleRecorder) rows.push_back(c_->tarnavelleRecorder.get());
    for (PasteTransform transform : PasteTransforms::allCases)
        if (auto it = c_->transformRecorders.find(transform); it != c_->transformRecorders.end())
            rows.push_back(it->second.get());
    return rows;
}

ShortcutRecorderRow* SettingsWindowController::makeRecorder(HotKey::ShortcutIdentity identity, int64_t keyCode,
                                                            int64_t modifiers, int64_t defaultKeyCode,
                                                            int64_t defaultModifiers) {
    auto* row = new ShortcutRecorderRow(identity, keyCode, modifiers, defaultKeyCode, defaultModifiers);
    std::weak_ptr<SettingsWindowController*> weak = self_;
    row->validate = [identity](int64_t code, int64_t mask) {
        return HotKey::validationError(code, mask, identity, Config::current());
    };
    QPointer<ShortcutRecorderRow> weakRow(row);
    row->onChange = [weak, weakRow, identity] {
        auto self = weak.lock();
        if (!self || !weakRow) return;
        SettingsWindowController& controller = **self;
        ShortcutRecorderRow& recorded = *weakRow;
        Config candidate = Config::current();
        identity.store({recorded.keyCode, recorded.modifiers}, candidate);
        const std::vector<HotkeyHolder> holders = HotkeyConflicts::dictationClashes(identity, candidate);
        if (holders.empty()) {
            controller.commitRecorded(identity, recorded, {});
            return;
        }
        controller.confirmMovingDictationKeys(holders, identity, candidate, [weak, weakRow, identity, holders,
                                                                             candidate](bool move) {
            auto self = weak.lock();
            if (!self || !weakRow) return;
            SettingsWindowController& controller = **self;
            if (!move) {
                weakRow->stop();
                const Config current = Config::current();
                const auto stored = identity.combination(current);
                weakRow->keyCode = stored ? stored->keyCode : weakRow->keyCode;
                weakRow->modifiers = stored ? stored->modifiers : 0;
                weakRow->refresh();
                return;
            }
            std::string names;
            for (const HotkeyHolder& holder : holders)
                names += (names.empty() ? "" : ", ") + (holder.kind == HotkeyHolder::Kind::slot
                                                           ? "slot:" + std::string(rawValue(holder.slot))
                                                           : "command:" + holder.label);
            appLog().log(LogLevel::info, "shortcuts: moving " +
                                             HotKey::combinationText(weakRow->keyCode, weakRow->modifiers) + " to " +
                                             identityName(identity) + " from [" + names + "]");
            controller.commitRecorded(identity, *weakRow, [identity](Config& config) {
                config = HotkeyConflicts::movingKeyToClipboard(identity, config);
            });
            controller.dictationKeysChangedElsewhere();
        });
    };
    row->onRecordingChanged = [weak, weakRow](bool recording) {
        auto self = weak.lock();
        if (!self) return;
        SettingsWindowController& controller = **self;
        if (recording) controller.takeRecording(nullptr, weakRow.data());
        if (controller.c_->recordingCaptionRow) controller.c_->recordingCaptionRow->setVisible(recording);
        if (controller.onRecordingChanged) controller.onRecordingChanged(recording);
    };
    row->onRejected = [weak](const std::string& message) {
        if (auto self = weak.lock()) (*self)->showShortcutRejection(message);
    };
    return row;
}

void SettingsWindowController::commitRecorded(HotKey::ShortcutIdentity identity, ShortcutRecorderRow& row,
                                              const std::function<void(Config&)>& also) {
    const HotKey::Combination pair{row.keyCode, row.modifiers};
    const Config before = settingsWrite([&](Config& config) {
        identity.store(pair, config);
        if (also) also(config);
    });
    using Kind = HotKey::ShortcutIdentity::Kind;
    if (identity.kind == Kind::popup && identity.popup == HotKey::PopupShortcut::edit)
        updateEditorReturnCaption(Config::current());
    if (identity.kind == Kind::openHotKey && identity.stored(before) != identity.stored(Config::current()) &&
        onHotKeyChanged)
        onHotKeyChanged();
}

void SettingsWindowController::confirmMovingDictationKeys(const std::vector<HotkeyHolder>& holders,
                                                          HotKey::ShortcutIdentity identity, const Config& candidate,
                                                          std::function<void(bool)> decide) {
    std::string names;
    const std::string separator = L10n::localized("dictation.settings.hotkeys.clash.separator");
    for (const HotkeyHolder& holder : holders)
        names += (names.empty() ? "" : separator) + SettingsHotkeysTab::holderTitle(holder);
    const auto pair = identity.combination(candidate);
    const std::string shortcut = pair ? HotKey::combinationText(pair->keyCode, pair->modifiers) : std::string();
    SettingsAlert alert{L10n::localized("dictation.settings.hotkeys.clash.title", {shortcut, names}),
                        L10n::localized("dictation.settings.hotkeys.clash.detail", {names, identityTitle(identity)}),
                        {L10n::localized("dictation.settings.hotkeys.clash.move"),
                         L10n::localized("dictation.settings.hotkeys.clash.cancel")}};
    presentAlert(alert, c_->window, [decide = std::move(decide)](int answer) { decide(answer == 0); });
}

void SettingsWindowController::showShortcutRejection(const std::string& message) {
    presentAlert({L10n::localized("settings.shortcuts.invalid.title"), message,
                  {L10n::localized("settings.shortcuts.invalid.ok")}},
                 c_->window, [](int) {});
}

void SettingsWindowController::stopAllRecording() {
    for (ShortcutRecorderRow* row : allRecorders()) row->stop();
    if (c_->recordingCaptionRow) c_->recordingCaptionRow->hide();
}

void SettingsWindowController::applyShortcutRows(const Config& config) {
    stopAllRecording();
    for (ShortcutRecorderRow* row : allRecorders()) {
        const HotKey::Combination stored = row->identity.stored(config);
        row->keyCode = stored.keyCode;
        row->modifiers = stored.modifiers;
        row->refresh();
    }
    updateHotKeyFailureCaption();
}

void SettingsWindowController::updateHotKeyFailureCaption() {
    QLabel* caption = c_->hotKeyFailureCaption;
    if (!caption) return;
    if (!hotKeyFailure) {
        caption->clear();
        caption->hide();
        return;
    }
    const Config config = Config::current();
    const int64_t keyCode = c_->openRecorder ? c_->openRecorder->keyCode : config.hotKeyKeyCode;
    const int64_t modifiers = c_->openRecorder ? c_->openRecorder->modifiers : config.hotKeyModifiers;
    caption->setText(QString::fromStdString(hotKeyFailure->message(keyCode, modifiers)));
    caption->show();
}

void SettingsWindowController::dictationKeysChangedElsewhere() {
    const Config config = settingsForPanes();
    for (SettingsTab tab : {SettingsTab::shortcuts, SettingsTab::stickyNotes, SettingsTab::translation, SettingsTab::basic})
        if (auto pane = panes_.find(tab); pane != panes_.end()) pane->second->loadValues(config);
    if (onDictationConfigChanged) onDictationConfigChanged();
}

void SettingsWindowController::resetClipboardShortcutRows() {
    const Config defaults;
    const Config before = settingsWrite([&defaults](Config& config) {
        for (const HotKey::ShortcutIdentity& identity : HotKey::ShortcutIdentity::all())
            identity.store(identity.stored(defaults), config);
    });
    applyToControls(Config::current());
    const auto open = HotKey::ShortcutIdentity::openHotKey();
    if (open.stored(before) != open.stored(Config::current()) && onHotKeyChanged) onHotKeyChanged();
}

QWidget* SettingsWindowController::makeKeyOperationsList(double width) {
    const std::string alt = KeyNames::modifiers(KeyNames::option), ctrl = KeyNames::modifiers(KeyNames::command);
    // The popup's fixed keys, named the way this desktop names keys.
    const std::vector<std::pair<std::string, const char*>> rows = {
        {L10n::localized("settings.shortcuts.list.typeToSearch.key"), "settings.shortcuts.list.typeToSearch"},
        {"↑ / ↓", "settings.shortcuts.list.move"},
        {alt + "↑ / " + alt + "↓", "settings.shortcuts.list.timeAxis"},
        {KeyNames::key(36), "settings.shortcuts.list.paste"},
        {KeyNames::key(49), "settings.shortcuts.list.preview"},
        {ctrl + "1 – " + ctrl + "9", "settings.shortcuts.list.pasteNumbered"},
        {KeyNames::key(53), "settings.shortcuts.list.cancelEdit"},
        {KeyNames::combination(36, KeyNames::option), "settings.shortcuts.list.pastePlain"},
        {"← / →", "settings.shortcuts.list.edit"},
        {KeyNames::key(36), "settings.shortcuts.list.commitEdit"},
        {"↑ / ↓", "settings.shortcuts.list.commitAndMove"},
        {KeyNames::combination(43, KeyNames::command), "settings.shortcuts.list.openSettings"},
    };
    QFont small = QApplication::font();
    small.setPointSizeF(small.pointSizeF() * 11 / 13);
    const QFontMetrics metrics(small);
    int keyWidth = 0;
    for (const auto& row : rows) keyWidth = std::max(keyWidth, metrics.horizontalAdvance(QString::fromStdString(row.first)));
    auto* list = new QWidget();
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    for (const auto& [keys, description] : rows) {
        auto* key = new QLabel(QString::fromStdString(keys));
        key->setFont(small);
        key->setFixedWidth(keyWidth + 2);
        key->setAlignment(Qt::AlignRight | Qt::AlignTop);
        auto* text = SettingsUI::caption(tx(description));
        text->setFont(small);
        text->setMaximumWidth(std::max(60, int(width) - 90));
        auto* line = new QHBoxLayout();
        line->setSpacing(12);
        line->addWidget(key, 0, Qt::AlignTop);
        line->addWidget(text, 1);
        column->addLayout(line);
    }
    return list;
}

KeyboardShortcutSections SettingsWindowController::makeKeyboardShortcutSections() {
    const Config config = Config::current();
    const Config defaults;
    auto make = [&](HotKey::ShortcutIdentity identity) {
        const HotKey::Combination stored = identity.stored(config), fallback = identity.stored(defaults);
        return std::unique_ptr<ShortcutRecorderRow>(
            makeRecorder(identity, stored.keyCode, stored.modifiers, fallback.keyCode, fallback.modifiers));
    };
    using FormRow = SettingsCards::FormRow;
    c_->openRecorder = make(HotKey::ShortcutIdentity::openHotKey());
    std::vector<FormRow> popupRows;
    std::vector<QString> titles = {tx("settings.shortcuts.showHistory")};
    for (HotKey::PopupShortcut shortcut : shortcutOrder) {
        auto& row = c_->popupRecorders[shortcut] = make(HotKey::ShortcutIdentity::of(shortcut));
        popupRows.push_back({QString::fromStdString(keyboardTitle(shortcut)), {row->container}});
        titles.push_back(QString::fromStdString(keyboardTitle(shortcut)));
    }
    c_->tarnavelleRecorder = make(HotKey::ShortcutIdentity::tarnavelle());
    popupRows.push_back({tx("settings.shortcuts.pane.tarnavelle"),
                         {c_->tarnavelleRecorder->container,
                          caption(tx("settings.shortcuts.pane.tarnavelle.caption"), captionOneFont(), 420)}});
    titles.push_back(tx("settings.shortcuts.pane.tarnavelle"));
    std::vector<FormRow> transformRows;
    for (PasteTransform transform : PasteTransforms::allCases) {
        auto& row = c_->transformRecorders[transform] = make(HotKey::ShortcutIdentity::of(transform));
        transformRows.push_back({QString::fromStdString(keyboardTitle(transform)), {row->container}});
        titles.push_back(QString::fromStdString(keyboardTitle(transform)));
    }
    const double labelWidth = formLabelWidth(titles);
    const FormMetrics metrics = formMetrics(labelWidth, {c_->openRecorder->container});

    c_->hotKeyFailureCaption = new QLabel();
    c_->hotKeyFailureCaption->setFont(captionOneFont());
    SettingsPalette::setTextColor(*c_->hotKeyFailureCaption, &SettingsPalette::destructive);
    c_->hotKeyFailureCaption->setWordWrap(true);
    c_->hotKeyFailureCaption->setMaximumWidth(int(metrics.controlWidth));
    c_->hotKeyFailureCaption->setObjectName("hotKeyFailureCaption");
    updateHotKeyFailureCaption();
    SettingsCard* openCard =
        SettingsCards::card({{tx("settings.shortcuts.showHistory"), {c_->openRecorder->container, c_->hotKeyFailureCaption}}});

    c_->recordingCaption = new QLabel(tx("settings.general.recording.caption"));
    c_->recordingCaption->setFont(captionOneFont());
    c_->recordingCaption->setForegroundRole(QPalette::PlaceholderText);
    c_->recordingCaption->setWordWrap(true);
    c_->recordingCaption->setMaximumWidth(int(metrics.controlWidth));
    c_->recordingCaptionRow = new QWidget();
    auto* captionLayout = new QHBoxLayout(c_->recordingCaptionRow);
    captionLayout->setContentsMargins(int(labelWidth) + 12, 0, 0, 0);
    captionLayout->addWidget(c_->recordingCaption);
    c_->recordingCaptionRow->hide();
    c_->formPaneWidths.push_back(metrics.controlWidth + labelWidth + 12);

    KeyboardShortcutSections sections;
    sections.globalHistory = SettingsCards::column({openCard, c_->recordingCaptionRow}, 16);
    sections.history = SettingsUI::keyboardSection(tx("settings.shortcuts.pane.history.title"), std::nullopt,
                                                   {SettingsCards::card(popupRows)});
    sections.transforms = SettingsUI::keyboardSection(tx("settings.shortcuts.pane.transforms.title"),
                                                      tx("settings.shortcuts.pane.transforms.detail"),
                                                      {SettingsCards::card(transformRows)});
    sections.fixedOperations =
        SettingsUI::keyboardSection(tx("settings.shortcuts.pane.fixedOperations.title"), std::nullopt,
                                    {makeKeyOperationsList(metrics.controlWidth + labelWidth + 12)});
    return sections;
}

}  // namespace varnoli
