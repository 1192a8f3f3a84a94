#include "Platform/CharacterKeys.h"
#include "Platform/linux/X11Errors.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace varnoli {
namespace {

using namespace std::chrono_literals;

// The keysym of a code point: Latin-1 keeps its value, the rest uses the Unicode range.
KeySym keysymOf(char32_t codePoint) {
    if ((codePoint >= 0x20 && codePoint <= 0x7e) || (codePoint >= 0xa0 && codePoint <= 0xff)) return codePoint;
    if (codePoint == U'\n' || codePoint == U'\r') return 0xff0d;  // Return
    if (codePoint == U'\t') return 0xff09;
    return 0x01000000 | codePoint;
}

class X11CharacterKeys final : public CharacterKeys {
public:
    explicit X11CharacterKeys(Display* opened) : connection_(std::make_unique<Connection>(opened)) {
        X11Errors::watchConnection(display(), &connection_->lost);
        XDisplayKeycodes(display(), &minKeycode_, &maxKeycode_);
        int perKeycode = 0;
        KeySym* map = XGetKeyboardMapping(display(), KeyCode(minKeycode_), maxKeycode_ - minKeycode_ + 1, &perKeycode);
        perKeycode_ = perKeycode;
        for (int code = maxKeycode_; map && code >= minKeycode_; --code) {
            bool empty = true;
            for (int level = 0; level < perKeycode; ++level)
                if (map[(code - minKeycode_) * perKeycode + level] != NoSymbol) empty = false;
            if (empty) spare_.push_back(KeyCode(code));
        }
        if (map) XFree(map);
    }
    // The target looks a key up when it handles it, by asking the server for the mapping of that
    // moment: a keycode emptied before a busy target got to its keys loses the last characters. The
    // keys go back well after the typing, on a thread of their own, so that nothing waits for it; a
    // typing that starts meanwhile takes other unused keycodes.
    ~X11CharacterKeys() override {
        std::vector<KeyCode> keycodes;
        for (const auto& [codePoint, keycode] : borrowed_) keycodes.push_back(keycode);
        if (keycodes.empty()) {
            X11Errors::closeConnection(display(), connection_->lost);
            return;
        }
        std::thread([connection = std::move(connection_), keycodes = std::move(keycodes), levels = perKeycode_] {
            XSync(connection->display, False);
            std::this_thread::sleep_for(characterKeysReturnAfter);
            if (!connection->lost) {
                for (KeyCode keycode : keycodes) setMapping(connection->display, levels, keycode, NoSymbol);
                XSync(connection->display, False);
            }
            X11Errors::closeConnection(connection->display, connection->lost);
        }).detach();
    }

    bool post(std::u32string_view codePoints) override {
        for (char32_t codePoint : codePoints) {
            KeyCode keycode = keycodeFor(codePoint);
            if (!keycode) return false;
            XTestFakeKeyEvent(display(), keycode, True, CurrentTime);
            XTestFakeKeyEvent(display(), keycode, False, CurrentTime);
        }
        XSync(display(), False);
        return !X11Errors::takeLast(display());
    }

private:
    // A borrowed keycode for the character, reused within this typing; when all spare keycodes are
    // taken, the oldest one is given a new meaning once the target had time to read the old one.
    KeyCode keycodeFor(char32_t codePoint) {
        if (auto found = borrowed_.find(codePoint); found != borrowed_.end()) return found->second;
        if (spare_.empty()) return 0;
        KeyCode keycode;
        if (order_.size() < spare_.size()) {
            keycode = spare_[order_.size()];
        } else {
            XSync(display(), False);
            std::this_thread::sleep_for(200ms);
            char32_t oldest = order_.front();
            order_.erase(order_.begin());
            keycode = borrowed_[oldest];
            borrowed_.erase(oldest);
        }
        setMapping(display(), perKeycode_, keycode, keysymOf(codePoint));
        XSync(display(), False);
        borrowed_[codePoint] = keycode;
        order_.push_back(codePoint);
        return keycode;
    }
    static void setMapping(Display* display, int perKeycode, KeyCode keycode, KeySym symbol) {
        std::vector<KeySym> levels(size_t(std::max(perKeycode, 1)), symbol);
        XChangeKeyboardMapping(display, keycode, int(levels.size()), levels.data(), 1);
    }

    // The connection outlives this object while its keys wait to go back.
    struct Connection {
        explicit Connection(Display* display) : display(display) {}
        Display* display;
        std::atomic<bool> lost{false};
    };

    Display* display() const { return connection_->display; }

    std::unique_ptr<Connection> connection_;
    int minKeycode_ = 8, maxKeycode_ = 255, perKeycode_ = 1;
    std::vector<KeyCode> spare_;
    std::map<char32_t, KeyCode> borrowed_;
    std::vector<char32_t> order_;
};

}  // namespace

std::unique_ptr<CharacterKeys> makeX11CharacterKeys() {
    X11Errors::install();
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        return nullptr;
    }
    X11Errors::watch(display);
    return std::make_unique<X11CharacterKeys>(display);
}

}  // namespace varnoli
