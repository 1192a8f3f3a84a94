// The keyboard tap on X11. The RECORD extension reports every key and button press of the server,
// whichever client gets it, on a data connection of our own; a control connection creates the
// record context and holds the grabs of the taken keys. One thread serves both connections, so
// no Xlib call runs on two threads; callers wait for their request on that thread.
//
// A taken key is a passive grab in synchronous keyboard mode: when it is pressed the server
// freezes the keyboard and hands the press to us. The same press reaches the handler on the main
// thread through the record stream; its answer releases the keyboard either way: swallowed
// (AsyncKeyboard: the grab stays until the key is let go, so its repeats and its release come to
// us too) or passed (ReplayKeyboard: the press goes to the application in front as if no grab had
// been there). An answer that does not come in time counts as passed, and the tap turns itself off.
#include "Platform/KeyCodeTable.h"
#include "Platform/KeyboardTap.h"
#include "Platform/MainQueue.h"
#include "Platform/linux/X11Errors.h"
#include "Platform/linux/X11Modifiers.h"
#include "Platform/linux/X11OwnKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace varnoli {
namespace {

using SteadyClock = std::chrono::steady_clock;
// How long a taken key's press waits for the handler before it goes to the application anyway.
constexpr auto answerTimeout = std::chrono::milliseconds(1000);

constexpr uint64_t shiftFlag = 0x20000, controlFlag = 0x40000, optionFlag = 0x80000, commandFlag = 0x100000,
                   fnFlag = 0x800000, leftShiftSide = 0x2, rightShiftSide = 0x4;

// A key of this keyboard: its stored key code and, for a modifier key, the flags it holds.
struct KeyInfo {
    int64_t code = -1;
    uint64_t modifierFlags = 0;
};

// The modifier keys by keysym. Command, Option and Control are Left Ctrl, Alt and Super here,
// and Right Ctrl is the fn key.
std::optional<KeyInfo> modifierKey(KeySym symbol) {
    switch (symbol) {
    case XK_Shift_L: return KeyInfo{56, shiftFlag | leftShiftSide};
    case XK_Shift_R: return KeyInfo{60, shiftFlag | rightShiftSide};
    case XK_Control_L: return KeyInfo{55, commandFlag};
    case XK_Control_R: return KeyInfo{63, fnFlag};
    case XK_Alt_L:
    case XK_Meta_L: return KeyInfo{58, optionFlag};
    case XK_Alt_R:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift: return KeyInfo{61, optionFlag};
    case XK_Super_L: return KeyInfo{59, controlFlag};
    case XK_Super_R: return KeyInfo{62, controlFlag};
    default: return std::nullopt;
    }
}

using X11Modifiers::numLockMask;

// What the deliveries on the main thread share with the tap; they may outlive it.
struct Shared {
    // Main thread only.
    KeyboardTap::Handler handler;
    bool alive = true;
    // The handler's answers for presses of taken keys, by time stamp and X key code.
    std::mutex mutex;
    std::map<std::pair<uint32_t, uint8_t>, bool> answers;
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    ~Shared() {
        if (wake >= 0) ::close(wake);
    }
    void wakeUp() const {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wake, &one, sizeof one);
    }
};

class X11KeyboardTap final : public KeyboardTap, private X11OwnKeys::GrabHolder {
public:
    X11KeyboardTap(MainQueue& main, Handler handler, Display* control, Display* data)
        : main_(main), shared_(std::make_shared<Shared>()), control_(control), data_(data) {
        shared_->handler = std::move(handler);
        X11Errors::watchConnection(control_, &lost_);
        X11Errors::watchConnection(data_, &lost_);
        X11Errors::watch(control_);
        numLock_ = numLockMask(control_);
        readKeyboard();
    }

    ~X11KeyboardTap() override {
        shared_->alive = false;
        if (thread_.joinable()) {
            X11OwnKeys::removeHolder(this);
            {
                std::lock_guard lock(commandsMutex_);
                stopping_ = true;
            }
            shared_->wakeUp();
            thread_.join();
        }
        if (!lost_) {
            if (waiting_) allow(false);
            wanted_.clear();
            enabled_ = false;
            applyGrabs();
            if (context_) {
                if (recording_) XRecordDisableContext(control_, context_);
                XRecordFreeContext(control_, context_);
            }
            XSync(control_, False);
        }
        X11Errors::closeConnection(data_, lost_);
        X11Errors::closeConnection(control_, lost_);
    }

    bool attach() override {
        if (thread_.joinable()) return true;
        XRecordClientSpec clients = XRecordAllClients;
        XRecordRange* range = XRecordAllocRange();
        if (!range) return false;
        range->device_events.first = KeyPress;
        range->device_events.last = ButtonPress;
        context_ = XRecordCreateContext(control_, 0, &clients, 1, &range, 1);
        XFree(range);
        XSync(control_, False);
        if (!context_ || X11Errors::takeLast(control_)) return false;
        if (!enable()) return false;
        X11OwnKeys::addHolder(this);
        thread_ = std::thread([this] { run(); });
        return true;
    }

    bool isEnabled() override { return enabled_ && !lost_; }

    void setEnabled(bool enabled) override {
        onThread([this, enabled] {
            if (enabled) enable();
            else disable();
        });
    }

    void setTakenKeys(const std::vector<TakenKey>& keys) override {
        onThread([this, keys] {
            wanted_ = keys;
            applyGrabs();
        });
    }

    uint64_t flagsState() override { return flags_; }
    uint32_t lastFlagsChangeStamp() override { return lastFlagsChange_; }

private:
    struct Grab {
        KeyCode key = 0;
        unsigned int modifiers = 0;
        bool operator==(const Grab&) const = default;
    };
    // A taken key's press that waits for the handler, the keyboard frozen meanwhile.
    struct Waiting {
        uint8_t key = 0;
        Time time = 0;
        SteadyClock::time_point deadline;
    };

    // ---- On the thread (or before it starts) ----

    // The key table of this keyboard, and which keys are down now.
    void readKeyboard() {
        int low = 0, high = 0;
        XDisplayKeycodes(control_, &low, &high);
        std::map<KeySym, int64_t> codeOfSymbol;
        for (uint32_t code = 0; code < 128; ++code)
            if (auto symbol = KeyCodeTable::keysym(code)) codeOfSymbol.emplace(*symbol, code);
        for (int key = std::max(low, 8); key <= std::min(high, 255); ++key) {
            KeySym symbol = XkbKeycodeToKeysym(control_, KeyCode(key), 0, 0);
            if (auto modifier = modifierKey(symbol)) keys_[size_t(key)] = *modifier;
            else if (auto code = codeOfSymbol.find(symbol); code != codeOfSymbol.end()) keys_[size_t(key)].code = code->second;
        }
        char keymap[32] = {};
        XQueryKeymap(control_, keymap);
        for (size_t key = 0; key < 256; ++key) down_[key] = keymap[key / 8] & (1 << (key % 8));
        flags_ = heldFlags();
    }

    uint64_t heldFlags() const {
        uint64_t flags = 0;
        for (size_t key = 0; key < 256; ++key)
            if (down_[key]) flags |= keys_[key].modifierFlags;
        return flags;
    }

    bool enable() {
        if (lost_) return false;
        if (!recording_) {
            // A context that the server ended (or we disabled) is enabled again once its end has
            // been read.
            if (endPending_ && !awaitEnd()) return false;
            if (!XRecordEnableContextAsync(data_, context_, onRecorded, reinterpret_cast<XPointer>(this))) return false;
            XFlush(data_);
            recording_ = true;
        }
        enabled_ = true;
        applyGrabs();
        return true;
    }

    void disable() {
        enabled_ = false;
        applyGrabs();
        if (recording_ && !lost_) {
            XRecordDisableContext(control_, context_);
            XSync(control_, False);
            X11Errors::takeLast(control_);
            recording_ = false;
            endPending_ = true;
        }
    }

    // Reads the data connection until the end of the disabled context's data arrives.
    bool awaitEnd() {
        SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(500);
        while (endPending_ && !lost_ && SteadyClock::now() < deadline) {
            pollfd fd{ConnectionNumber(data_), POLLIN, 0};
            ::poll(&fd, 1, 50);
            XRecordProcessReplies(data_);
        }
        return !endPending_;
    }

    std::vector<unsigned int> lockVariants() const {
        if (!numLock_) return {0, LockMask};
        return {0, LockMask, numLock_, numLock_ | LockMask};
    }

    // Brings the server's grabs in line with the taken keys: none while the tap is off or while
    // this process posts keys of its own.
    void applyGrabs() {
        if (lost_) return;
        std::vector<Grab> wanted;
        if (enabled_ && lifted_ == 0)
            for (const TakenKey& taken : wanted_) {
                auto symbol = KeyCodeTable::keysym(uint32_t(taken.keyCode));
                KeyCode key = symbol ? XKeysymToKeycode(control_, *symbol) : 0;
                if (key) wanted.push_back({key, (taken.flags & commandFlag) ? unsigned(ControlMask) : 0u});
            }
        Window root = DefaultRootWindow(control_);
        for (const Grab& grab : grabbed_)
            if (std::ranges::find(wanted, grab) == wanted.end())
                for (unsigned int variant : lockVariants()) XUngrabKey(control_, grab.key, grab.modifiers | variant, root);
        std::vector<Grab> now;
        for (const Grab& grab : wanted) {
            if (std::ranges::find(grabbed_, grab) != grabbed_.end()) {
                now.push_back(grab);
                continue;
            }
            X11Errors::takeLast(control_);
            for (unsigned int variant : lockVariants())
                XGrabKey(control_, grab.key, grab.modifiers | variant, root, False, GrabModeAsync, GrabModeSync);
            XSync(control_, False);
            if (X11Errors::takeLast(control_)) {
                // Another client holds the key: only our own variants are released.
                for (unsigned int variant : lockVariants()) XUngrabKey(control_, grab.key, grab.modifiers | variant, root);
                continue;
            }
            now.push_back(grab);
            everTaken_.insert(grab.key);
        }
        XSync(control_, False);
        X11Errors::takeLast(control_);
        grabbed_ = std::move(now);
    }

    static void onRecorded(XPointer self, XRecordInterceptData* data) {
        reinterpret_cast<X11KeyboardTap*>(self)->recorded(*data);
        XRecordFreeData(data);
    }

    void recorded(const XRecordInterceptData& data) {
        switch (data.category) {
        case XRecordStartOfData: break;
        case XRecordEndOfData:
            // The context is over: disabled by us, or ended by the server.
            endPending_ = false;
            if (recording_) {
                recording_ = false;
                enabled_ = false;
            }
            break;
        case XRecordFromServer: {
            if (size_t(data.data_len) * 4 < sizeof(xEvent)) break;
            xEvent event;
            std::memcpy(&event, data.data, sizeof event);
            deviceEvent(event);
            break;
        }
        default: break;
        }
    }

    void deviceEvent(const xEvent& event) {
        const int type = event.u.u.type & 0x7F;
        const uint8_t detail = event.u.u.detail;
        const uint32_t time = event.u.keyButtonPointer.time;
        // A press that a grab gave back is not recorded again; the guard keeps it so if it were.
        std::array<uint32_t, 3> signature{uint32_t(type), detail, time};
        if (signature == lastSignature_) return;
        lastSignature_ = signature;
        if (type == KeyPress || type == KeyRelease) key(detail, type == KeyPress, time);
        else if (type == ButtonPress) button(detail, time);
    }

    void key(uint8_t detail, bool down, uint32_t time) {
        const KeyInfo& info = keys_[detail];
        const bool wasDown = down_[detail];
        down_[detail] = down;
        TapEvent event;
        event.keyCode = info.code;
        event.timestamp = time;
        event.sourcePid = X11OwnKeys::takeIfOwn(detail, down) ? int64_t(::getpid()) : 0;
        if (info.modifierFlags) {
            if (down == wasDown) return;  // a modifier does not repeat
            flags_ = heldFlags();
            lastFlagsChange_ = time;
            event.type = TapEvent::Type::flagsChanged;
            event.flags = flags_;
        } else {
            event.type = down ? TapEvent::Type::keyDown : TapEvent::Type::keyUp;
            event.autorepeat = down && wasDown;
            event.flags = flags_;
        }
        deliver(event, down && !event.autorepeat && everTaken_.contains(detail) ? std::optional<uint8_t>(detail)
                                                                                : std::nullopt);
    }

    void button(uint8_t detail, uint32_t time) {
        TapEvent event;
        event.timestamp = time;
        event.flags = flags_;
        if (detail == Button1) event.type = TapEvent::Type::leftMouseDown;
        else if (detail == Button3) event.type = TapEvent::Type::rightMouseDown;
        else if (detail >= Button4 && detail <= 7) event.type = TapEvent::Type::scrollWheel;
        else event.type = TapEvent::Type::otherMouseDown;
        deliver(event, std::nullopt);
    }

    // Hands the event to the handler on the main thread; for a press of a key that may be
    // taken, its answer comes back to this thread.
    void deliver(const TapEvent& event, std::optional<uint8_t> answerFor) {
        if (!enabled_ && event.type != TapEvent::Type::disabledByTimeout) return;
        main_.post([shared = shared_, event, answerFor] {
            if (!shared->alive || !shared->handler) return;
            bool swallow = shared->handler(event);
            if (!answerFor) return;
            {
                std::lock_guard lock(shared->mutex);
                shared->answers[{event.timestamp, *answerFor}] = swallow;
                while (shared->answers.size() > 64) shared->answers.erase(shared->answers.begin());
            }
            shared->wakeUp();
        });
    }

    void controlEvents() {
        while (!lost_ && XPending(control_) > 0) {
            XEvent event;
            XNextEvent(control_, &event);
            if (event.type == KeyPress) grabbedPress(event.xkey);
            else if (event.type == KeyRelease && holding_ && *holding_ == event.xkey.keycode) holding_.reset();
        }
    }

    void grabbedPress(const XKeyEvent& press) {
        // Inside a swallowed key's grab every key comes to us until that key is let go.
        if (holding_ || waiting_) return;
        waiting_ = Waiting{uint8_t(press.keycode), press.time, SteadyClock::now() + answerTimeout};
        resolveWaiting();
    }

    void resolveWaiting() {
        if (!waiting_) return;
        std::optional<bool> answer;
        {
            std::lock_guard lock(shared_->mutex);
            auto found = shared_->answers.find({uint32_t(waiting_->time), waiting_->key});
            if (found != shared_->answers.end()) {
                answer = found->second;
                shared_->answers.erase(found);
            }
        }
        if (answer) allow(*answer);
    }

    void allow(bool swallow) {
        XAllowEvents(control_, swallow ? AsyncKeyboard : ReplayKeyboard, waiting_->time);
        XFlush(control_);
        if (swallow) holding_ = waiting_->key;
        waiting_.reset();
    }

    // The handler did not answer in time: the key goes to the application and the tap is off.
    void timedOut() {
        allow(false);
        enabled_ = false;
        applyGrabs();
        TapEvent event;
        event.type = TapEvent::Type::disabledByTimeout;
        deliver(event, std::nullopt);
    }

    void run() {
        for (;;) {
            controlEvents();
            if (!lost_) XRecordProcessReplies(data_);
            resolveWaiting();
            if (waiting_ && SteadyClock::now() >= waiting_->deadline) timedOut();
            std::vector<std::function<void()>> work;
            {
                std::lock_guard lock(commandsMutex_);
                if (stopping_) return;
                work.swap(commands_);
            }
            for (auto& command : work) command();
            if (!work.empty()) continue;
            if (lost_) {
                enabled_ = false;
                pollfd wake{shared_->wake, POLLIN, 0};
                ::poll(&wake, 1, -1);
                drainWake();
                continue;
            }
            int timeout = -1;
            if (waiting_) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(waiting_->deadline - SteadyClock::now());
                timeout = int(std::max<int64_t>(0, left.count()) + 1);
            }
            pollfd fds[3] = {{ConnectionNumber(control_), POLLIN, 0},
                             {ConnectionNumber(data_), POLLIN, 0},
                             {shared_->wake, POLLIN, 0}};
            if (::poll(fds, 3, timeout) < 0) continue;
            if ((fds[0].revents | fds[1].revents) & (POLLHUP | POLLERR)) {
                // The server went away: Xlib notices on the next read and marks the connection.
                XPending(control_);
                XRecordProcessReplies(data_);
                lost_ = true;
            }
            if (fds[2].revents) drainWake();
        }
    }

    void drainWake() {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t got = ::read(shared_->wake, &count, sizeof count);
    }

    // ---- From other threads ----

    void liftGrabs() override {
        onThread([this] {
            ++lifted_;
            applyGrabs();
        });
    }
    void restoreGrabs() override {
        onThread([this] {
            --lifted_;
            applyGrabs();
        });
    }

    // Runs work on the tap's thread and waits for it; before the thread starts, here.
    void onThread(std::function<void()> work) {
        if (!thread_.joinable()) {
            work();
            return;
        }
        auto task = std::make_shared<std::packaged_task<void()>>(std::move(work));
        std::future<void> done = task->get_future();
        {
            std::lock_guard lock(commandsMutex_);
            if (stopping_) return;
            commands_.push_back([task] { (*task)(); });
        }
        shared_->wakeUp();
        done.wait_for(std::chrono::seconds(5));
    }

    MainQueue& main_;
    std::shared_ptr<Shared> shared_;
    Display* control_;
    Display* data_;
    std::atomic<bool> lost_{false};
    XRecordContext context_ = 0;
    unsigned int numLock_ = 0;
    std::thread thread_;
    std::mutex commandsMutex_;
    std::vector<std::function<void()>> commands_;
    bool stopping_ = false;

    // The thread's own state.
    std::array<KeyInfo, 256> keys_{};
    std::array<bool, 256> down_{};
    std::array<uint32_t, 3> lastSignature_{};
    bool recording_ = false;
    bool endPending_ = false;
    std::vector<TakenKey> wanted_;
    std::vector<Grab> grabbed_;
    std::set<uint8_t> everTaken_;
    int lifted_ = 0;
    std::optional<Waiting> waiting_;
    std::optional<uint8_t> holding_;

    // Read from any thread.
    std::atomic<bool> enabled_{false};
    std::atomic<uint64_t> flags_{0};
    std::atomic<uint32_t> lastFlagsChange_{0};
};

Display* openDisplay() {
    X11Errors::install();
    return XOpenDisplay(nullptr);
}

}  // namespace

std::unique_ptr<KeyboardTap> makeX11KeyboardTap(MainQueue& main, KeyboardTap::Handler handler) {
    Display* control = openDisplay();
    if (!control) return nullptr;
    int major = 0, minor = 0;
    if (!XRecordQueryVersion(control, &major, &minor)) {
        XCloseDisplay(control);
        return nullptr;
    }
    Display* data = openDisplay();
    if (!data) {
        XCloseDisplay(control);
        return nullptr;
    }
    return std::make_unique<X11KeyboardTap>(main, std::move(handler), control, data);
}

}  // namespace varnoli
