#include "tebrin/Dictation/Settings/ui/ShortcutRecorder.h"

#include "tebrin/Foundations/KeyNames.h"
#include "tebrin/Input/HotkeyManager.h"
#include "tebrin/Settings/ui/SettingsSymbols.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace varnoli {

ShortcutRecorder::ShortcutRecorder(std::string defaultValue_, const std::string& label)
    : defaultValue(std::move(defaultValue_)), value(defaultValue) {
    container = new QWidget();
    button = new QPushButton();
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(13 * 0.75);
    font.setStyleHint(QFont::Monospace);
    button->setFont(font);
    button->setFixedWidth(150);
    button->setAccessibleName(tx("dictation.settings.hotkeys.shortcutButton.accessibility", {label}));
    connect(button, &QPushButton::clicked, this, [this] { handleButton(); });
    resetButton = new QToolButton();
    resetButton->setIcon(SettingsSymbols::icon("arrow.counterclockwise", 12));
    resetButton->setAutoRaise(true);
    resetButton->setAccessibleName(tx("dictation.settings.hotkeys.resetToDefault.accessibility"));
    resetButton->setToolTip(tx("dictation.settings.hotkeys.resetToDefault.tooltip",
                               {HotkeyManager::displayString(defaultValue)}));
    connect(resetButton, &QToolButton::clicked, this, [this] { handleReset(); });
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(button);
    layout->addWidget(resetButton);
    layout->addStretch(1);
    updateTitle();
}

ShortcutRecorder::~ShortcutRecorder() { KeyRecordingMonitor::end(std::move(monitor_)); }

std::string ShortcutRecorder::modifierSymbols(int64_t mask) { return KeyNames::modifiers(mask); }

void ShortcutRecorder::updateTitle() {
    const QString title = isRecording ? tx("dictation.settings.hotkeys.pressAKey")
                                      : QString::fromStdString(HotkeyManager::displayString(value));
    button->setText(title);
    // What a screen reader reads besides the setting's name: the key shown.
    button->setAccessibleDescription(title);
    SettingsUI::showRecording(button, isRecording);
}

void ShortcutRecorder::handleButton() {
    if (isRecording) stop();
    else start();
    updateTitle();
}

void ShortcutRecorder::start() {
    if (isRecording) return;
    isRecording = true;
    if (onRecordingChanged) onRecordingChanged(true);
    updateTitle();  // also when started from a row's pop-up, not the button
    QPointer<ShortcutRecorder> weak(this);
    monitor_ = std::make_unique<KeyRecordingMonitor>([weak](const KeyRecordingMonitor::Press& press) {
        if (weak) weak->handle(press);
    });
}

void ShortcutRecorder::handle(const KeyRecordingMonitor::Press& press) {
    if (!isRecording) return;
    if (press.modifiersOnly) {
        const std::string held = modifierSymbols(press.modifiers);
        button->setText(held.empty() ? tx("dictation.settings.hotkeys.pressAKey") : QString::fromStdString(held));
        return;
    }
    if (press.keyCode == 53u) {  // Escape: nothing changes
        stop();
        updateTitle();
        return;
    }
    std::optional<std::string> candidate;
    if (press.keyCode) candidate = HotkeyManager::description(*press.keyCode, uint32_t(press.modifiers));
    if (!candidate || !HotkeyManager::standsApartFromTyping(*press.keyCode, uint32_t(press.modifiers))) {
        KeyRecordingMonitor::beep();
        return;
    }
    value = *candidate;
    stop();
    updateTitle();
    if (onChange) onChange(value);
}

void ShortcutRecorder::stop() {
    const bool was = isRecording;
    isRecording = false;
    KeyRecordingMonitor::end(std::move(monitor_));
    if (!was) return;
    if (onRecordingChanged) onRecordingChanged(false);
    updateTitle();
}

void ShortcutRecorder::handleReset() {
    stop();
    value = defaultValue;
    updateTitle();
    if (onChange) onChange(value);
}

}  // namespace varnoli
