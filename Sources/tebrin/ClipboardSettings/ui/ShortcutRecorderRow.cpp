/*
 * Records one keyboard shortcut: a button shows the combination and starts or stops listening, and
 * a second button clears it. While recording, a KeyRecordingMonitor passes presses to handle,
 * which previews, refuses or stores them. The stored combination changes only after the optional
 * validate hook raises no objection, and onChange follows once the row is up to date. Recording
 * ends through stop, which also tells onRecordingChanged.
 */
#include "tebrin/ClipboardSettings/ui/ShortcutRecorderRow.h"

#include "tebrin/Foundations/KeyNames.h"
#include "tebrin/Settings/ui/SettingsSymbols.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace varnoli {

class ShortcutFrameView final : public QWidget {
public:
    bool isRecording = false;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!isRecording) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        // The pen is 2 wide and centred on the path, so an inset of 1 keeps the whole stroke
        // inside the widget. It covers the outer 2 units, within the layout margin of 3 around the
        // button.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    }
};

namespace {

// Picks out the kind whose clear button means no shortcut instead of the default one.
bool isHandOver(const HotKey::ShortcutIdentity& identity) {
    return identity.kind == HotKey::ShortcutIdentity::Kind::tarnavelle;
}

}  // namespace

ShortcutRecorderRow::ShortcutRecorderRow(HotKey::ShortcutIdentity identity_, int64_t keyCode_, int64_t modifiers_,
                                         int64_t defaultKeyCode_, int64_t defaultModifiers_)
    : identity(identity_), keyCode(keyCode_), modifiers(modifiers_), defaultKeyCode(defaultKeyCode_),
      defaultModifiers(defaultModifiers_) {
    button = new QPushButton();
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(13 * 0.75);
    button->setFont(font);
    button->setFixedWidth(140);
    button->setAccessibleName(tx(identity.titleKey()));
    wrap = new ShortcutFrameView();
    auto* inset = new QHBoxLayout(wrap);
    inset->setContentsMargins(3, 3, 3, 3);
    inset->addWidget(button);
    clearButton = new QToolButton();
    clearButton->setIcon(SettingsSymbols::icon("xmark.circle.fill", 14, [] { return QPalette().color(QPalette::PlaceholderText); }));
    clearButton->setAutoRaise(true);
    clearButton->setAccessibleName(tx(isHandOver(identity) ? "settings.shortcuts.clearToNone.a11y"
                                                           : "settings.shortcuts.clear.a11y"));
    clearButton->setToolTip(isHandOver(identity)
                                ? tx("settings.shortcuts.clearToNone.tip")
                                : tx("settings.shortcuts.clear.tip", {HotKey::combinationText(defaultKeyCode, defaultModifiers)}));
    container = new QWidget();
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(wrap);
    layout->addWidget(clearButton);
    layout->addStretch(1);
    connect(button, &QPushButton::clicked, this, [this] { handleButton(); });
    connect(clearButton, &QToolButton::clicked, this, [this] { handleClear(); });
    refresh();
}

// Ends listening without calling onRecordingChanged, unlike stop.
ShortcutRecorderRow::~ShortcutRecorderRow() { KeyRecordingMonitor::end(std::move(monitor_)); }

void ShortcutRecorderRow::setEnabled(bool enabled) {
    enabled_ = enabled;
    // Stop before disabling, or the row would go on catching keys while its button could no longer
    // end the recording.
    if (!enabled) stop();
    button->setEnabled(enabled);
    clearButton->setEnabled(enabled);
}

void ShortcutRecorderRow::handleButton() {
    if (isRecording) stop();
    else start();
    refresh();
}

// Leaves the button's text to the caller, so handleButton refreshes afterwards. The hook runs
// before this row's monitor exists, which lets a listener stop another recorder first.
void ShortcutRecorderRow::start() {
    if (isRecording) return;
    isRecording = true;
    if (onRecordingChanged) onRecordingChanged(true);
    QPointer<ShortcutRecorderRow> weak(this);
    monitor_ = std::make_unique<KeyRecordingMonitor>([weak](const KeyRecordingMonitor::Press& press) {
        if (weak) weak->handle(press);
    });
}

void ShortcutRecorderRow::handle(const KeyRecordingMonitor::Press& press) {
    if (!isRecording) return;
    // Previews the modifiers held so far. When they are all released the text is empty and the
    // prompt comes back.
    if (press.modifiersOnly) {
        const std::string held = KeyNames::modifiers(press.modifiers);
        button->setText(held.empty() ? tx("settings.general.shortcut.recording") : QString::fromStdString(held));
        return;
    }
    // Only bare keys act as commands here. With a modifier held, Escape or Backspace goes on to be
    // recorded like other keys.
    if (press.modifiers == 0 && press.keyCode) {
        if (*press.keyCode == 53) {  // Escape: nothing changes
            stop();
            refresh();
            return;
        }
        if (*press.keyCode == 51 || *press.keyCode == 117) {  // Backspace, Delete: as the clear button
            handleClear();
            return;
        }
    }
    // The popup's hotkey takes any modifier; the others need Ctrl or Super.
    const int64_t required = identity.kind == HotKey::ShortcutIdentity::Kind::openHotKey ? 0x1b00 : 0x1100;
    // One bit of the mask is enough. Modifiers of 0x0800 alone pass for the popup, as 0x0800 &
    // 0x1b00 is not zero, but give 0 against 0x1100. The row then beeps and keeps recording.
    if (!press.keyCode || (press.modifiers & required) == 0) {
        KeyRecordingMonitor::beep();
        return;
    }
    if (validate) {
        if (auto message = validate(*press.keyCode, press.modifiers)) {
            // The old combination is still stored, so recording ends and the button shows it again
            // before the refusal is reported.
            stop();
            refresh();
            if (onRejected) onRejected(*message);
            return;
        }
    }
    // Stored before stop, which redraws the button from these fields and calls onRecordingChanged,
    // so both already see the new combination.
    keyCode = *press.keyCode;
    modifiers = press.modifiers;
    stop();
    refresh();
    if (onChange) onChange();
}

// May be called when nothing is being recorded: the redraw and the hook are then skipped. The flag
// is cleared before the monitor ends, so a press arriving in between is ignored by handle.
void ShortcutRecorderRow::stop() {
    const bool was = isRecording;
    isRecording = false;
    KeyRecordingMonitor::end(std::move(monitor_));
    if (!was) return;
    refresh();
    if (onRecordingChanged) onRecordingChanged(false);
}

void ShortcutRecorderRow::refresh() {
    const QString title = isRecording ? tx("settings.general.shortcut.recording")
                                      : QString::fromStdString(HotKey::combinationText(keyCode, modifiers));
    button->setText(title);
    button->setAccessibleDescription(title);
    SettingsUI::showRecording(button, isRecording);
    if (wrap->isRecording != isRecording) {
        wrap->isRecording = isRecording;
        wrap->update();
    }
}

// Resets to the default key. With default modifiers of 0x1100, an ordinary row stores 0x1100,
// while the hand-over row stores 0. The modifier test in handle is not applied here, which lets
// that 0 through. The validate hook can still refuse, and the old combination then stays.
void ShortcutRecorderRow::handleClear() {
    stop();
    const int64_t targetModifiers = isHandOver(identity) ? 0 : defaultModifiers;
    if (validate) {
        if (auto message = validate(defaultKeyCode, targetModifiers)) {
            refresh();
            if (onRejected) onRejected(*message);
            return;
        }
    }
    keyCode = defaultKeyCode;
    modifiers = targetModifiers;
    refresh();
    if (onChange) onChange();
}

}  // namespace varnoli
