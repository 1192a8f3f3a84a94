// Global hotkeys on X11: passive grabs of the key with its modifiers on the root window, once for
// each state of Caps Lock and Num Lock (the server compares the whole modifier state). Every Xlib
// call runs on the service's own thread and connection; callers wait for their request there.
#include "Platform/GlobalHotkeys.h"
#include "Platform/KeyCodeTable.h"
#include "Platform/MainQueue.h"
#include "Platform/linux/X11Errors.h"
#include "Platform/linux/X11Modifiers.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace varnoli {
namespace {

// The settings' Command, Shift, Option and Control are Ctrl, Shift, Alt and Super on this desktop.
unsigned int xModifiers(uint32_t mask) {
    unsigned int x = 0;
    if (mask & 0x100) x |= ControlMask;
    if (mask & 0x200) x |= ShiftMask;
    if (mask & 0x800) x |= Mod1Mask;
    if (mask & 0x1000) x |= Mod4Mask;
    return x;
}

constexpr unsigned int comparedModifiers = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

using X11Modifiers::numLockMask;

struct HandlerBox {
    std::mutex mutex;
    GlobalHotkeys::Handler handler;
};

class X11GlobalHotkeys final : public GlobalHotkeys {
public:
    explicit X11GlobalHotkeys(MainQueue& main) : main_(main), handler_(std::make_shared<HandlerBox>()) {
        X11Errors::install();
        display_ = XOpenDisplay(nullptr);
        if (!display_) return;
        X11Errors::watch(display_);
        X11Errors::watchConnection(display_, &lost_);
        XkbSetDetectableAutoRepeat(display_, True, nullptr);
        numLock_ = numLockMask(display_);
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread_ = std::thread([this] { run(); });
    }

    ~X11GlobalHotkeys() override {
        if (!display_) return;
        {
            std::lock_guard lock(commandsMutex_);
            stopping_ = true;
        }
        wakeThread();
        thread_.join();
        if (!lost_) {
            for (const auto& [id, grab] : grabs_) ungrab(grab);
            XSync(display_, False);
        }
        X11Errors::closeConnection(display_, lost_);
        ::close(wake_);
    }

    void setHandler(Handler handler) override {
        std::lock_guard lock(handler_->mutex);
        handler_->handler = std::move(handler);
    }

    int32_t add(uint32_t id, uint32_t keyCode, uint32_t modifiers) override {
        return onThread<int32_t>([=, this] { return grab(id, keyCode, modifiers); }, noDesktopStatus);
    }

    void remove(uint32_t id) override {
        onThread<int32_t>([=, this] {
            auto found = grabs_.find(id);
            if (found == grabs_.end()) return 0;
            ungrab(found->second);
            XSync(display_, False);
            X11Errors::takeLast(display_);
            grabs_.erase(found);
            return 0;
        }, 0);
    }

private:
    struct Grab {
        KeyCode key = 0;
        unsigned int modifiers = 0;
        bool down = false;
    };

    std::vector<unsigned int> lockVariants() const {
        if (!numLock_) return {0, LockMask};
        return {0, LockMask, numLock_, numLock_ | LockMask};
    }

    void ungrab(const Grab& grab) {
        for (unsigned int variant : lockVariants())
            XUngrabKey(display_, grab.key, grab.modifiers | variant, DefaultRootWindow(display_));
    }

    int32_t grab(uint32_t id, uint32_t keyCode, uint32_t modifiers) {
        if (lost_) return noDesktopStatus;
        if (auto old = grabs_.find(id); old != grabs_.end()) {
            ungrab(old->second);
            grabs_.erase(old);
        }
        auto symbol = KeyCodeTable::keysym(keyCode);
        KeyCode key = symbol ? XKeysymToKeycode(display_, *symbol) : 0;
        if (!key) return unknownKeyStatus;
        Grab grab{key, xModifiers(modifiers)};
        for (const auto& [otherId, other] : grabs_)
            if (other.key == grab.key && other.modifiers == grab.modifiers) return takenStatus;
        X11Errors::takeLast(display_);
        for (unsigned int variant : lockVariants())
            XGrabKey(display_, key, grab.modifiers | variant, DefaultRootWindow(display_), False, GrabModeAsync,
                     GrabModeAsync);
        XSync(display_, False);
        if (int error = X11Errors::takeLast(display_)) {
            // Only our own variants are released: an ungrab never touches another client's grab.
            ungrab(grab);
            XSync(display_, False);
            X11Errors::takeLast(display_);
            return error == BadAccess ? takenStatus : -error;
        }
        grabs_[id] = grab;
        return 0;
    }

    template <typename Result>
    Result onThread(std::function<Result()> work, Result withoutDisplay) {
        if (!display_ || lost_) return withoutDisplay;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        std::future<Result> result = task->get_future();
        {
            std::lock_guard lock(commandsMutex_);
            if (stopping_) return withoutDisplay;
            commands_.push_back([task] { (*task)(); });
        }
        wakeThread();
        if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return withoutDisplay;
        return result.get();
    }

    void wakeThread() {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
    }

    void deliver(const XKeyEvent& event, Edge edge) {
        for (auto& [id, grab] : grabs_) {
            if (grab.key != event.keycode) continue;
            if (edge == Edge::press && (grab.down || grab.modifiers != (event.state & comparedModifiers))) continue;
            if (edge == Edge::release && !grab.down) continue;
            grab.down = edge == Edge::press;
            main_.post([box = handler_, id = id, edge] {
                Handler handler;
                {
                    std::lock_guard lock(box->mutex);
                    handler = box->handler;
                }
                if (handler) handler(id, edge);
            });
            return;
        }
    }

    void run() {
        const int connection = ConnectionNumber(display_);
        for (;;) {
            while (!lost_ && XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == KeyPress) deliver(event.xkey, Edge::press);
                if (event.type == KeyRelease) deliver(event.xkey, Edge::release);
            }
            std::vector<std::function<void()>> work;
            {
                std::lock_guard lock(commandsMutex_);
                if (stopping_) return;
                work.swap(commands_);
            }
            for (auto& command : work) command();
            if (!work.empty()) continue;
            // Without a server only the wake-ups count: the commands still waiting end at once.
            pollfd fds[2] = {{lost_ ? -1 : connection, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[0].revents & (POLLHUP | POLLERR)) {  // the server went away
                XPending(display_);  // Xlib notices and reports it
                lost_ = true;
            }
            if (fds[1].revents) {
                uint64_t count = 0;
                [[maybe_unused]] ssize_t got = ::read(wake_, &count, sizeof count);
            }
        }
    }

    MainQueue& main_;
    std::shared_ptr<HandlerBox> handler_;
    Display* display_ = nullptr;
    std::atomic<bool> lost_{false};
    int wake_ = -1;
    unsigned int numLock_ = 0;
    std::mutex commandsMutex_;
    std::vector<std::function<void()>> commands_;
    bool stopping_ = false;
    std::map<uint32_t, Grab> grabs_;  // the connection thread's (and the destructor's, after it)
    std::thread thread_;
};

}  // namespace

std::unique_ptr<GlobalHotkeys> makeX11GlobalHotkeys(MainQueue& main) { return std::make_unique<X11GlobalHotkeys>(main); }

}  // namespace varnoli
