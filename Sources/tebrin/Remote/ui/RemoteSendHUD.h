#pragma once
#include "tebrin/Remote/RemotePaste.h"

#include <memory>
#include <optional>
#include <string>

class QColor;
class QLabel;
class QScreen;
class QTimer;
class QWidget;

namespace varnoli {

class MainQueue;

// The small floating panel that says a row is being sent to the remote machine and how the send
// ended. It never takes the keyboard focus from the application the user works in. Main thread.
class RemoteSendHUD {
public:
    static constexpr int width = 260;
    static constexpr int labelWidth = 204;
    static constexpr int topGap = 24;
    static constexpr double sentSeconds = 1.5;
    static constexpr double failedSeconds = 4;

    static RemoteSendHUD& shared();

    void present(const std::string& text, bool busy, const std::optional<std::string>& symbol,
                 const std::optional<QColor>& tint);
    void scheduleDismiss(double seconds);
    void dismissSilently();
    void showAutomaticOutcome(const RemotePaste::SendOutcome& outcome);

    // The displays the callers use.
    void showSending();
    void showSent();
    void showFailedToStart();
    void showFailed(const std::string& reason);

    bool isVisible() const;
    std::string text() const;
    bool busy() const;
    QWidget* panel() const;
    bool dismissPending() const;

private:
    RemoteSendHUD() = default;
    void makePanel();
    void resize();

    struct Parts;
    std::shared_ptr<Parts> parts_;
};

// The two ways a row reaches the remote machine, each with the panel shown on the way. Main thread;
// the sender's completion is moved back to it through `main`.
namespace RemoteSend {

// The paste action's hook: when a remote-desktop client with remote paste switched on is in front,
// the peer pastes the row there; false when the row should be pasted locally instead.
bool forPaste(const ClipEntry& row, const std::optional<std::string>& frontIdentifier, MainQueue& main);
// The popup's "send to remote" item: the peer only receives the row.
void fromMenu(const ClipEntry& row, MainQueue& main);
// Whether the popup offers that item for the application in front.
bool menuOffered(const std::optional<std::string>& frontIdentifier);

}  // namespace RemoteSend
}  // namespace varnoli
