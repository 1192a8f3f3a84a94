#include "Platform/linux/QtFocusActivation.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace varnoli {
namespace {

// The toolkit asks the window manager to activate a window by a message to the root window, where
// it listens itself, and takes the copy it is sent back for the manager's answer: the window
// becomes active in the program while the keyboard is still elsewhere. When another window of
// ours has just lost the keyboard (the popup closing for the panel it opens), the toolkit's
// "no window of ours got the focus" deactivation follows within 100 ms, and a panel that closes on
// losing the keyboard closes as it opens. Without the copy, a window becomes active on the focus
// event the X server sends once the manager gave it the keyboard.
class OwnActivationRequests final : public QAbstractNativeEventFilter {
public:
    explicit OwnActivationRequests(uint32_t request) : request_(request) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        return isActivationRequest(type, message, request_);
    }

private:
    uint32_t request_;
};

}  // namespace

bool isActivationRequest(const QByteArray& type, const void* message, uint32_t request) {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    return reinterpret_cast<const xcb_client_message_event_t*>(event)->type == request;
}

void activateWindowsOnFocusOnly() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display()) return;
    const Atom request = XInternAtom(x11->display(), "_NET_ACTIVE_WINDOW", False);
    if (request == 0) return;
    auto* filter = new OwnActivationRequests(uint32_t(request));
    qGuiApp->installNativeEventFilter(filter);
    QObject::connect(qGuiApp, &QObject::destroyed, [filter] { delete filter; });
}

}  // namespace varnoli
