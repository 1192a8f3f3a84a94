#pragma once
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace varnoli {

// What a key recorder hears while it listens: every key press and modifier change of the
// application goes to it and no further, and no menu or window shortcut fires meanwhile.
class KeyRecordingMonitor final : public QObject {
public:
    struct Press {
        bool modifiersOnly = false;           // a modifier key went down or up
        int64_t modifiers = 0;                // held after the event: Command 0x100 (Ctrl) ... Control 0x1000 (Super)
        std::optional<uint32_t> keyCode;      // the stored key code; none for a key without one (keypad)
    };

    explicit KeyRecordingMonitor(std::function<void(const Press&)> handle);
    ~KeyRecordingMonitor() override;

    // Stops listening at once; the monitor goes when the event it may be handling is done.
    static void end(std::unique_ptr<KeyRecordingMonitor> monitor);
    // The press a key event stands for; none for the release of an ordinary key.
    static std::optional<Press> pressOf(const QKeyEvent& event);
    // The refusal of a key: the desktop's beep.
    static void beep();
    static int beepCount();  // beeps so far, for the tests of the recorders

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(const Press&)> handle_;
};

}  // namespace varnoli
