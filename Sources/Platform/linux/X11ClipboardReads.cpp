#include "Platform/linux/X11ClipboardReads.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <xcb/xproto.h>

#include <X11/Xlib.h>

namespace varnoli {
namespace {

class Filter final : public X11ClipboardReads, public QAbstractNativeEventFilter {
public:
    Filter(Atom clipboard, Atom targets, Atom timestamp) : clipboard_(clipboard), targets_(targets), timestamp_(timestamp) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~Filter() override {
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    // Only looks: the toolkit still answers every request itself.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !message) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) return false;
        const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
        if (request->selection == clipboard_ && request->target != targets_ && request->target != timestamp_)
            count_.fetch_add(1);
        return false;
    }

private:
    const Atom clipboard_, targets_, timestamp_;
};

}  // namespace

std::unique_ptr<X11ClipboardReads> X11ClipboardReads::start() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return nullptr;
    return std::make_unique<Filter>(XInternAtom(display, "CLIPBOARD", False), XInternAtom(display, "TARGETS", False),
                                    XInternAtom(display, "TIMESTAMP", False));
}

}  // namespace varnoli
