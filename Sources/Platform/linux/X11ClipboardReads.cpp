/*
 * Counts clipboard reads by looking at the X events the toolkit receives. start() makes a Filter,
 * which installs itself on the application; watch() gives the caller a counter and keeps only a
 * weak reference to it. Each content request for CLIPBOARD is then matched against the live
 * watches, first by resource base, then by process, and raises the counters that match.
 */
#include "Platform/linux/X11ClipboardReads.h"
#include "Platform/ProcessInfo.h"
#include "Platform/linux/X11ClientProcess.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <xcb/xproto.h>

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>
#include <vector>

// The connection's resource-id mask, which Xlib keeps only here; last, since it defines min and max.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace varnoli {
namespace {

// One program being watched, and its requests so far.
struct Watched {
    // Empty when the reader has no window; an empty value equals no base, so only the process can
    // match then.
    std::optional<unsigned long> clientBase;  // the resource base of the client that made its window
    std::optional<int> pid;
    std::atomic<int64_t> reads{0};
};

class WatchedReads final : public ClipboardReads {
public:
    explicit WatchedReads(std::shared_ptr<Watched> watched) : watched_(std::move(watched)) {}
    int64_t count() const override { return watched_->reads.load(); }

private:
    std::shared_ptr<Watched> watched_;
};

class Filter final : public X11ClipboardReads, public QAbstractNativeEventFilter {
public:
    explicit Filter(Display* display)
        : display_(display), resourceMask_(display->resource_mask), clipboard_(XInternAtom(display, "CLIPBOARD", False)),
          targets_(XInternAtom(display, "TARGETS", False)), timestamp_(XInternAtom(display, "TIMESTAMP", False)) {
        serverKnowsProcesses_ = x11ServerNamesProcesses(display);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~Filter() override {
        // The application may already be gone when this object ends.
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    std::unique_ptr<ClipboardReads> watch(const ClipboardReader& reader) override {
        auto watched = std::make_shared<Watched>();
        // Clearing the mask bits leaves the part that all ids of one client share: with mask
        // 0x1fffff, window 0x3a00007 gives 0x3a00000.
        if (reader.window && *reader.window != 0) watched->clientBase = *reader.window & ~resourceMask_;
        watched->pid = reader.pid;
        std::lock_guard lock(mutex_);
        // A watch expires when its caller drops the count; its entry stays in the list until the
        // next call here.
        std::erase_if(watches_, [](const std::weak_ptr<Watched>& w) { return w.expired(); });
        watches_.push_back(watched);
        return std::make_unique<WatchedReads>(std::move(watched));
    }

    // Only looks: the toolkit still answers every request itself.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !message) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit only marks events sent by another client with SendEvent, so it is masked off
        // before comparing.
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) return false;
        const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
        if (request->selection != clipboard_ || request->target == targets_ || request->target == timestamp_) return false;
        const unsigned long base = request->requestor & ~resourceMask_;
        bool asked = false;  // the server is asked for the process once, when a watch needs it
        std::optional<int> process;
        for (const auto& watched : live()) {
            bool theirs = watched->clientBase == base;
            if (!theirs && watched->pid) {
                // This is a round trip to the server, made only when the base didn't match and the
                // watch has a process to compare.
                if (!asked && serverKnowsProcesses_) process = x11ClientProcess(display_, request->requestor);
                asked = true;
                theirs = process && ProcessInfo::oneProgram(*process, *watched->pid);
            }
            if (theirs) watched->reads.fetch_add(1);
        }
        return false;
    }

private:
    // Takes strong references under the lock and releases it before the matching, so watch() on
    // another thread doesn't wait for the server, and a count dropped meanwhile stays valid until
    // the loop ends.
    std::vector<std::shared_ptr<Watched>> live() {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<Watched>> watched;
        for (const auto& w : watches_)
            if (auto kept = w.lock()) watched.push_back(std::move(kept));
        return watched;
    }

    Display* const display_;
    const unsigned long resourceMask_;
    const Atom clipboard_, targets_, timestamp_;
    bool serverKnowsProcesses_ = false;
    std::mutex mutex_;
    std::vector<std::weak_ptr<Watched>> watches_;
};

}  // namespace

std::unique_ptr<X11ClipboardReads> X11ClipboardReads::start() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return nullptr;
    return std::make_unique<Filter>(display);
}

}  // namespace varnoli
