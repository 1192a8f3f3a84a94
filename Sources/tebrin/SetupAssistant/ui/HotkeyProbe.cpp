/*
 * Watches for voice keys by passing key events from a desktop-wide tap and from an application
 * event filter into handle(), which tracks the held keys, reports them through onKeyState and
 * looks for watched triggers. start() sorts the specs into gestures on a single key and key
 * combinations, each with its position in the list, and that position is what the observer
 * receives. Modifier changes drive the gestures; ordinary presses are compared with the
 * combinations. stop() clears all of this except onKeyState.
 */
#include "tebrin/SetupAssistant/ui/HotkeyProbe.h"

#include "Platform/KeyCodeTable.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <chrono>

namespace varnoli {
namespace {

using Monitor = GlobalKeyMonitor;

void probeLog(const std::string& line) { appLog().log(LogLevel::info, "setup assistant: " + line); }

bool isSingleKey(std::string_view key) { return std::ranges::find(Config::singleKeys, key) != Config::singleKeys.end(); }

// The modifier flag of a stored modifier key code; 0 for any other key.
uint64_t modifierFlagOfKey(int64_t keyCode) {
    // Two codes share each flag except fn's, so either key of a pair raises it.
    switch (keyCode) {
    case 56: case 60: return Monitor::shiftFlag;
    case 59: case 62: return Monitor::controlFlag;
    case 58: case 61: return Monitor::optionFlag;
    case 55: case 54: return Monitor::commandFlag;
    case Monitor::fnKeyCode: return Monitor::fnFlag;
    default: return 0;
    }
}

double uptimeSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// This program's own key events, for when the desktop-wide tap cannot start. The flags are those
// of the modifier keys this filter saw go down.
class ProbeKeyFilter final : public QObject {
public:
    explicit ProbeKeyFilter(HotkeyProbe& probe) : probe_(probe) {}

    // Returns false on every path, so the program's own widgets still get each key.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool press = event->type() == QEvent::KeyPress, release = event->type() == QEvent::KeyRelease;
        // Only the event as the window gets it, not as each widget it passes through does.
        if ((!press && !release) || !watched->isWidgetType() || !static_cast<QWidget*>(watched)->isWindow())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const auto code = KeyCodeTable::keyCodeOfX11Key(key->nativeScanCode());
        if (!code) return false;
        const int64_t keyCode = *code;
        // Event times are in milliseconds and handle() takes seconds; an event without a time gets
        // the steady clock's.
        const double at = key->timestamp() ? key->timestamp() / 1000.0 : uptimeSeconds();
        if (const uint64_t flag = modifierFlagOfKey(keyCode)) {
            // The set is updated before flags() is read, so the flags passed on already include
            // the key going down or lack the one going up. Modifiers are reported as neither press
            // nor release, as handle() expects.
            if (press) heldModifiers_.insert(keyCode);
            else heldModifiers_.erase(keyCode);
            probe_.handle(keyCode, flags(), false, false, at);
        } else if (!key->isAutoRepeat() || press) {
            // The release half of an auto-repeat is dropped, because the key is still down and
            // would otherwise leave the held set for a moment.
            probe_.handle(keyCode, flags(), press, release, at);
        }
        return false;
    }

private:
    // Built from key codes and not kept as a mask: with 56 and 60 both held, letting go of 56 must
    // leave the shift flag set.
    uint64_t flags() const {
        uint64_t flags = 0;
        for (int64_t held : heldModifiers_) flags |= modifierFlagOfKey(held);
        return flags;
    }
    HotkeyProbe& probe_;
    std::set<int64_t> heldModifiers_;
};

}  // namespace

HotkeyProbe::HotkeyProbe(MakeTap makeTap) : makeTap_(std::move(makeTap)) {}

// Going away removes the tap and the filter without a log line.
HotkeyProbe::~HotkeyProbe() {
    // The application object may already be gone when the probe is destroyed.
    if (localMonitor_ && qApp) qApp->removeEventFilter(localMonitor_.get());
}

bool HotkeyProbe::start(const std::vector<std::string>& specs, std::function<void(int)> onObserved) {
    // Restarting with the same specs keeps the held keys and a half-made gesture. A tap that could
    // not start is not tried again here; that takes a stop() first.
    if (activeSpecs_ == specs && localMonitor_) {
        onObserved_ = std::move(onObserved);
        return tap_ != nullptr;
    }
    stop();
    activeSpecs_ = specs;
    onObserved_ = std::move(onObserved);
    for (int index = 0; index < int(specs.size()); ++index) {
        const std::string& spec = specs[size_t(index)];
        // A skipped spec still uses up its index: with "none" and "fn:hold", the gesture is
        // reported as 1.
        if (spec == "none") continue;
        const auto colon = spec.find(':');
        // Exactly one colon marks a possible gesture: "fn:hold" splits into "fn" and "hold", while
        // "ctrl+alt+z" has none and goes on to the combination parser.
        if (colon != std::string::npos && spec.find(':', colon + 1) == std::string::npos) {
            const std::string key = spec.substr(0, colon), press = spec.substr(colon + 1);
            if (isSingleKey(key) && (press == "hold" || press == "toggle")) {
                if (auto keys = Monitor::Gesture::keys(key)) {
                    const auto kind = press == "hold" ? Monitor::Gesture::Kind::hold : Monitor::Gesture::Kind::doubleTap;
                    gestures_.emplace_back(index, Monitor::Gesture{keys->first, keys->second, kind});
                }
                continue;
            }
        }
        if (auto parsed = HotkeyManager::parse(spec)) combinations_.push_back({index, *parsed});
    }
    if (makeTap_) tap_ = makeTap_([this](const TapEvent& event) {
        handleTapEvent(event);
        return false;  // listen only: every key reaches the program in front
    });
    // The tap is kept only if it attaches, so a set tap_ means that it is listening.
    if (tap_ && tap_->attach()) {
        tap_->setEnabled(true);
        probeLog("trigger probe listening");
    } else {
        tap_.reset();
        probeLog("no trigger probe tap (Accessibility not granted?) — falling back to an in-app monitor, which sees the "
                 "double-tap gestures only");
    }
    installLocalMonitor();
    return tap_ != nullptr;
}

void HotkeyProbe::installLocalMonitor() {
    localMonitor_ = std::make_unique<ProbeKeyFilter>(*this);
    if (qApp) qApp->installEventFilter(localMonitor_.get());
}

void HotkeyProbe::stop() {
    if (localMonitor_ && qApp) qApp->removeEventFilter(localMonitor_.get());
    localMonitor_.reset();
    if (tap_) {
        tap_.reset();
        probeLog("trigger probe removed");
    }
    activeSpecs_.reset();
    combinations_.clear();
    gestures_.clear();
    onObserved_ = nullptr;
    keysDown_.clear();
}

void HotkeyProbe::handleTapEvent(const TapEvent& event) {
    using Type = TapEvent::Type;
    if (event.type == Type::disabledByTimeout || event.type == Type::disabledByUserInput) {
        // The tap announces with an event that it was switched off; without switching it on again
        // no further key would arrive.
        if (tap_) tap_->setEnabled(true);
        return;
    }
    if (event.type != Type::keyDown && event.type != Type::keyUp && event.type != Type::flagsChanged) return;
    const double at = event.timestamp ? event.timestamp / 1000.0 : uptimeSeconds();
    handle(event.keyCode, event.flags & Monitor::modifierMask, event.type == Type::keyDown, event.type == Type::keyUp, at);
}

void HotkeyProbe::handle(int64_t keyCode, uint64_t flags, bool isKeyDown, bool isKeyUp, double at) {
    // The held set changes before onKeyState is told, so the page sees the state after this event.
    if (isKeyDown) keysDown_.insert(keyCode);
    if (isKeyUp) keysDown_.erase(keyCode);
    if (onKeyState) onKeyState(ProbeKeyState{flags & 0xFFFF0000, keysDown_});
    // A key release matters only to the held set; modifiers going up arrive as flag changes and
    // pass this line.
    if (isKeyUp) return;
    // A copy: the handler may stop the probe.
    auto observed = onObserved_;
    if (!isKeyDown) {
        for (GestureWatcher& watcher : gestures_)
            if (watcher.handle(keyCode, flags, at) && observed) observed(watcher.index);
        return;
    }
    // The modifiers must match exactly: ctrl+alt+z is not observed while shift is held too.
    for (const Combination& combination : combinations_)
        if (int64_t(combination.spec.keyCode) == keyCode && combinationModifiers(flags) == combination.spec.modifiers &&
            observed)
            observed(combination.index);
    // An ordinary key press shows that the modifier is part of a shortcut or of typing, so a
    // gesture under way starts over.
    for (GestureWatcher& watcher : gestures_) watcher.reset();
}

// Translates the event flags into the mask that parsed combinations use. fn has no counterpart and
// is dropped, so holding it does not keep a combination from matching.
uint32_t HotkeyProbe::combinationModifiers(uint64_t flags) {
    uint32_t modifiers = 0;
    if (flags & Monitor::commandFlag) modifiers |= HotkeyManager::cmdKey;
    if (flags & Monitor::shiftFlag) modifiers |= HotkeyManager::shiftKey;
    if (flags & Monitor::optionFlag) modifiers |= HotkeyManager::optionKey;
    if (flags & Monitor::controlFlag) modifiers |= HotkeyManager::controlKey;
    return modifiers;
}

// Both command keys share one flag, so either of them counts for "command_left" and
// "command_right". A key that is neither a modifier name nor a readable combination is never held.
bool HotkeyProbe::isHeld(std::string_view key, const ProbeKeyState& state) {
    if (key == "none") return false;
    uint64_t flag = 0;
    if (key == "fn") flag = Monitor::fnFlag;
    else if (key == "control") flag = Monitor::controlFlag;
    else if (key == "option") flag = Monitor::optionFlag;
    else if (key == "shift") flag = Monitor::shiftFlag;
    else if (key == "command" || key == "command_left" || key == "command_right") flag = Monitor::commandFlag;
    if (flag) return (state.flags & flag) != 0;
    // Quietly: the probe's start already logged a combination it could not read.
    auto parsed = HotkeyManager::parseQuietly(key);
    return parsed && state.keys.contains(int64_t(parsed->keyCode));
}

}  // namespace varnoli
