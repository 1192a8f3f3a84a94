#pragma once
#include "tebrin/Dictation/Settings/ui/KeyRecordingMonitor.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QPushButton;
class QToolButton;
class QWidget;

namespace varnoli {

// The recorder of a dictation key combination ("ctrl+alt+z"): a button that shows the value and,
// once clicked, takes the next key combination that stands apart from typing; a small button
// returns to the default. It stores nothing itself: the owner saves what onChange reports.
class ShortcutRecorder final : public QObject {
public:
    // `label` names the setting for accessibility.
    ShortcutRecorder(std::string defaultValue, const std::string& label);
    ~ShortcutRecorder() override;

    QWidget* container;  // the shortcut button and the reset button
    QPushButton* button;
    QToolButton* resetButton;
    const std::string defaultValue;
    std::string value;  // "none" for no key
    bool isRecording = false;
    std::function<void(const std::string&)> onChange;
    std::function<void(bool)> onRecordingChanged;

    void start();
    void stop();
    void updateTitle();
    void handleButton();
    void handleReset();
    // One key press or modifier change while recording.
    void handle(const KeyRecordingMonitor::Press& press);

    // The held modifiers as people read them here ("Ctrl+Alt+"); empty when none is held.
    static std::string modifierSymbols(int64_t mask);

private:
    std::unique_ptr<KeyRecordingMonitor> monitor_;
};

}  // namespace varnoli
