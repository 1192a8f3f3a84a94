#pragma once
#include "tebrin/Dictation/Settings/ui/KeyRecordingMonitor.h"
#include "tebrin/Input/HotKey.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QPushButton;
class QToolButton;
class QWidget;

namespace varnoli {

// The framed button of a clipboard shortcut row; its frame shows while the row records.
class ShortcutFrameView;

// One clipboard shortcut (a key code and a modifier mask) in the settings: a button that takes the
// next key combination typed in the program, checks it with the owner's rules and reports it; a
// clear button returns to the default (the hand-over key to none). Main thread only.
class ShortcutRecorderRow final : public QObject {
public:
    ShortcutRecorderRow(HotKey::ShortcutIdentity identity, int64_t keyCode, int64_t modifiers, int64_t defaultKeyCode,
                        int64_t defaultModifiers);
    ~ShortcutRecorderRow() override;

    QWidget* container;
    const HotKey::ShortcutIdentity identity;
    int64_t keyCode;
    int64_t modifiers;  // 0: no shortcut
    const int64_t defaultKeyCode;
    const int64_t defaultModifiers;
    std::function<std::optional<std::string>(int64_t keyCode, int64_t modifiers)> validate;
    std::function<void()> onChange;
    std::function<void(bool)> onRecordingChanged;
    std::function<void(const std::string&)> onRejected;
    QPushButton* button;
    QToolButton* clearButton;
    ShortcutFrameView* wrap;
    bool isRecording = false;
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    void start();
    void stop();
    void refresh();
    void handleButton();
    void handleClear();
    // One key press or modifier change while recording.
    void handle(const KeyRecordingMonitor::Press& press);

private:
    std::unique_ptr<KeyRecordingMonitor> monitor_;
    bool enabled_ = true;
};

}  // namespace varnoli
