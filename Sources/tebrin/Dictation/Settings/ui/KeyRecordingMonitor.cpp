#include "tebrin/Dictation/Settings/ui/KeyRecordingMonitor.h"

#include "Platform/KeyCodeTable.h"
#include "tebrin/Input/HotKey.h"

#include <QApplication>
#include <QKeyEvent>

#include <atomic>

namespace varnoli {
namespace {

std::atomic<int> beeps{0};

std::optional<Qt::KeyboardModifier> modifierOfKey(int key) {
    switch (key) {
    case Qt::Key_Control: return Qt::ControlModifier;
    case Qt::Key_Shift: return Qt::ShiftModifier;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return Qt::MetaModifier;
    default: return std::nullopt;
    }
}

}  // namespace

KeyRecordingMonitor::KeyRecordingMonitor(std::function<void(const Press&)> handle) : handle_(std::move(handle)) {
    qApp->installEventFilter(this);
}

KeyRecordingMonitor::~KeyRecordingMonitor() { qApp->removeEventFilter(this); }

void KeyRecordingMonitor::end(std::unique_ptr<KeyRecordingMonitor> monitor) {
    if (!monitor) return;
    qApp->removeEventFilter(monitor.get());
    monitor.release()->deleteLater();
}

std::optional<KeyRecordingMonitor::Press> KeyRecordingMonitor::pressOf(const QKeyEvent& event) {
    Press press;
    Qt::KeyboardModifiers held = event.modifiers();
    if (auto own = modifierOfKey(event.key())) {
        // X11 reports the modifiers from before the event: a modifier's own change is added here.
        held.setFlag(*own, event.type() == QEvent::KeyPress);
        press.modifiersOnly = true;
    } else if (event.type() != QEvent::KeyPress) {
        return std::nullopt;
    }
    press.modifiers = HotKey::carbonModifiers(uint32_t(held));
    if (press.modifiersOnly) return press;
    // The key itself, not what Shift makes of it: the desktop's key at its first level, else the
    // keysym Qt reports (a Latin capital counting as its letter).
    press.keyCode = KeyCodeTable::keyCodeOfX11Key(event.nativeScanCode());
    if (!press.keyCode && !(event.modifiers() & Qt::KeypadModifier))
        press.keyCode = KeyCodeTable::keyCode(event.nativeVirtualKey());
    return press;
}

void KeyRecordingMonitor::beep() {
    ++beeps;
    QApplication::beep();
}

int KeyRecordingMonitor::beepCount() { return beeps; }

bool KeyRecordingMonitor::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Taken by the recorder: the key press follows, and no shortcut acts on it.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        if (auto press = pressOf(*static_cast<QKeyEvent*>(event))) handle_(*press);
        return true;
    }
    default: return false;
    }
}

}  // namespace varnoli
