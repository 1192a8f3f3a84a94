#include "Platform/linux/X11ActivationWatcher.h"

#include "Platform/linux/X11Errors.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace varnoli {

struct X11ActivationWatcher::State {
    Display* display = nullptr;
    Atom activeWindow = None;
    int wake = -1;  // written once to end the thread
    std::function<void()> onChange;
    std::atomic<bool> lost{false};  // the server went away: nothing more comes
    std::mutex stopping;
    std::thread thread;

    void run();
};

namespace {

bool hungUp(int connection) {
    pollfd fd{connection, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR));
}

}  // namespace

void X11ActivationWatcher::State::run() {
    const int connection = ConnectionNumber(display);
    for (;;) {
        // Events already read into Xlib's queue are not seen by poll: drain them first.
        while (!lost && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == PropertyNotify && event.xproperty.atom == activeWindow) onChange();
        }
        if (lost) return;
        pollfd fds[2] = {{connection, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        if (fds[0].revents & (POLLHUP | POLLERR)) {
            XPending(display);  // Xlib notices and reports it
            lost = true;
            return;
        }
    }
}

X11ActivationWatcher::X11ActivationWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<X11ActivationWatcher> X11ActivationWatcher::start(std::function<void()> onChange) {
    auto state = std::make_unique<State>();
    state->display = XOpenDisplay(nullptr);
    if (!state->display) return nullptr;
    state->wake = ::eventfd(0, EFD_CLOEXEC);
    if (state->wake < 0) {
        XCloseDisplay(state->display);
        return nullptr;
    }
    X11Errors::watchConnection(state->display, &state->lost);
    state->activeWindow = XInternAtom(state->display, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(state->display, DefaultRootWindow(state->display), PropertyChangeMask);
    // The selection is in place before start() returns: no change after it goes unseen.
    XSync(state->display, False);
    state->onChange = std::move(onChange);
    State* raw = state.get();
    state->thread = std::thread([raw] { raw->run(); });
    return std::make_unique<X11ActivationWatcher>(std::move(state));
}

void X11ActivationWatcher::stop() {
    std::lock_guard lock(state_->stopping);
    if (!state_->thread.joinable()) return;
    uint64_t one = 1;
    (void)!::write(state_->wake, &one, sizeof one);
    state_->thread.join();
    // Closing a broken connection can leave Xlib waiting for good: its socket is closed and the
    // rest of it is left behind.
    X11Errors::closeConnection(state_->display, state_->lost || hungUp(ConnectionNumber(state_->display)));
    ::close(state_->wake);
}

X11ActivationWatcher::~X11ActivationWatcher() { stop(); }

}  // namespace varnoli
