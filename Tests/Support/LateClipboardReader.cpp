#include "Support/LateClipboardReader.h"

#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace varnoli::test {

struct LateClipboardReader::Connection {
    Display* display = nullptr;
    Window window = 0;
    Atom clipboard = 0;
    std::vector<Atom> properties;  // where each ask's answer goes: answers to asks made at once never meet
};

LateClipboardReader::LateClipboardReader(const std::string& display, const std::string& title, std::vector<ClipboardAsk> asks)
    : x_(std::make_unique<Connection>()), asks_(std::move(asks)) {
    x_->display = XOpenDisplay(display.c_str());
    if (!x_->display || ::pipe2(wake_, O_CLOEXEC) != 0) return;
    Display* d = x_->display;
    x_->clipboard = XInternAtom(d, "CLIPBOARD", False);
    for (size_t i = 0; i < asks_.size(); ++i)
        x_->properties.push_back(XInternAtom(d, ("LATE_READER_ANSWER_" + std::to_string(i)).c_str(), False));
    x_->window = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 320, 120, 0, 0, WhitePixel(d, DefaultScreen(d)));
    XSelectInput(d, x_->window, KeyPressMask | PropertyChangeMask);
    XStoreName(d, x_->window, title.c_str());
    XClassHint hint{const_cast<char*>("lateclipboardreader"), const_cast<char*>("LateClipboardReader")};
    XSetClassHint(d, x_->window, &hint);
    const long pid = long(::getpid());
    XChangeProperty(d, x_->window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(d, x_->window);
    XFlush(d);
    started_ = true;
    thread_ = std::thread([this] { run(); });
}

LateClipboardReader::~LateClipboardReader() {
    if (thread_.joinable()) {
        (void)!::write(wake_[1], "x", 1);
        thread_.join();
    }
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
    if (x_->display) XCloseDisplay(x_->display);
}

unsigned long LateClipboardReader::window() const { return x_->window; }

void LateClipboardReader::run() {
    using Clock = std::chrono::steady_clock;
    Display* d = x_->display;
    struct Due {
        Clock::time_point when;
        Atom target, property;
    };
    std::vector<Due> asks;  // for each Ctrl+V
    for (;;) {
        const Clock::time_point now = Clock::now();
        for (auto due = asks.begin(); due != asks.end();) {
            if (due->when > now) {
                ++due;
                continue;
            }
            XConvertSelection(d, x_->clipboard, due->target, due->property, x_->window, CurrentTime);
            due = asks.erase(due);
        }
        // Sends what was asked and reads what came, so that the wait below starts with nothing queued.
        while (XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == KeyPress && (event.xkey.state & ControlMask) && XLookupKeysym(&event.xkey, 0) == XK_v) {
                for (size_t i = 0; i < asks_.size(); ++i)
                    asks.push_back({Clock::now() + asks_[i].after, XInternAtom(d, asks_[i].target.c_str(), False),
                                    x_->properties[i]});
                std::lock_guard lock(mutex_);
                ++pastes_;
                changed_.notify_all();
            } else if (event.type == SelectionNotify &&
                       std::find(x_->properties.begin(), x_->properties.end(), event.xselection.property) !=
                           x_->properties.end()) {
                Atom type = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                std::string answer;
                if (XGetWindowProperty(d, x_->window, event.xselection.property, 0, 1 << 20, True, AnyPropertyType,
                                       &type, &format, &count, &after, &data) == Success && data) {
                    answer = type == XA_ATOM ? "(types)" : std::string(reinterpret_cast<const char*>(data), count);
                    XFree(data);
                }
                std::lock_guard lock(mutex_);
                answers_.push_back(answer);
                changed_.notify_all();
            }
        }
        int timeout = -1;
        for (const Due& due : asks) {
            const int left = int(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(due.when - now).count()));
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, timeout) > 0 && (fds[1].revents & POLLIN)) return;
    }
}

bool LateClipboardReader::waitForPastes(size_t count, std::chrono::seconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return pastes_ >= count; });
}

bool LateClipboardReader::waitForAnswers(size_t count, std::chrono::seconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return answers_.size() >= count; });
}

std::vector<std::string> LateClipboardReader::answers() {
    std::lock_guard lock(mutex_);
    return answers_;
}

}  // namespace varnoli::test
