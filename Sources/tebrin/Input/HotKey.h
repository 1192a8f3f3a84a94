#pragma once
#include "tebrin/Input/HotkeyManager.h"
#include "tebrin/Input/PasteTransform.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

class MainQueue;
struct Config;

// The one global hotkey that opens the history popup (Ctrl+Shift+V by default), and the clipboard
// side's shortcut vocabulary: menu key equivalents, the combinations the
// popup keeps for itself and the validation of a recorded shortcut. Main thread only.
class HotKey {
public:
    // A key code and a modifier mask (Command 0x100, Shift 0x200, Option 0x800, Control 0x1000).
    struct Combination {
        int64_t keyCode = 0;
        int64_t modifiers = 0;
        bool operator==(const Combination&) const = default;
    };

    struct RegistrationFailure {
        enum class Kind { failed, reservedByPopup, alreadyTaken, noModifiers, shiftOnly };
        Kind kind = Kind::failed;
        int32_t status = 0;  // for `failed`
        bool operator==(const RegistrationFailure& other) const {
            return kind == other.kind && (kind != Kind::failed || status == other.status);
        }
        // The explanation for that combination, in the interface language.
        std::string message(int64_t keyCode, int64_t modifiers) const;
    };

    enum class PopupShortcut { pin, pinFilter, copy, remove, open, edit, dictationFilter };

    // Which clipboard shortcut a settings field edits.
    struct ShortcutIdentity {
        enum class Kind { popup, transform, openHotKey, tarnavelle };
        Kind kind = Kind::openHotKey;
        PopupShortcut popup = PopupShortcut::pin;
        PasteTransform transform = PasteTransform::removeNewlines;
        bool operator==(const ShortcutIdentity& other) const;

        static ShortcutIdentity of(PopupShortcut shortcut) { return {Kind::popup, shortcut, {}}; }
        static ShortcutIdentity of(PasteTransform transform) { return {Kind::transform, {}, transform}; }
        static ShortcutIdentity openHotKey() { return {Kind::openHotKey, {}, {}}; }
        static ShortcutIdentity tarnavelle() { return {Kind::tarnavelle, {}, {}}; }
        // All fourteen in their fixed order: the open hotkey, the popup commands, the hand-over,
        // then the transforms. A clash names shortcuts in this order.
        static std::vector<ShortcutIdentity> all();
        // The interface-text key of the shortcut's name where a clash names it.
        std::string titleKey() const;
        // The stored combination; none when its mask is 0 or its key code is negative.
        std::optional<Combination> combination(const Config& config) const;
        Combination stored(const Config& config) const;
        void store(Combination combination, Config& config) const;
    };

    enum class Reservation { free, reserved, popupKey };

    std::function<void()> onFired;
    std::optional<RegistrationFailure> registrationFailure;
    std::function<void(const std::optional<RegistrationFailure>&)> onRegistrationChanged;
    std::function<Combination()> binding;
    HotkeyManager::Scope scope = HotkeyManager::Scope::popup;
    std::optional<uint32_t> registration;
    bool isSuspended = false;

    // The binding defaults to the settings' hotKeyKeyCode and hotKeyModifiers, read afresh each time.
    explicit HotKey(MainQueue& main, std::function<Combination()> binding = {});
    ~HotKey();
    HotKey(const HotKey&) = delete;
    HotKey& operator=(const HotKey&) = delete;

    // (Re-)registers the current binding; true when it is live. (`register` is a C++ keyword.)
    bool registerHotKey();
    // Unregisters and stands aside until the owner clears `isSuspended` and registers again.
    void suspend();

    static std::optional<std::string> validationError(int64_t keyCode, int64_t modifiers, ShortcutIdentity identity,
                                                      const Config& config);
    static Reservation openHotKeyReservation(int64_t keyCode, int64_t modifiers);
    static const std::vector<Combination>& reservedCombinations();
    static std::string keyEquivalent(int64_t keyCode);
    // Qt's keyboard modifier flags (Ctrl, Shift, Alt, Meta) as the mask (Command, Shift, Option,
    // Control); every other flag is dropped.
    static int64_t carbonModifiers(uint32_t qtModifiers);
    // The combination as people read it (KeyNames), or the "unassigned" text for mask 0.
    static std::string combinationText(int64_t keyCode, int64_t modifiers);

private:
    void unregisterLive();
    void fail(RegistrationFailure failure, const char* logLine);

    MainQueue& main_;
    std::shared_ptr<HotKey*> self_;  // handlers hold it weakly: a fired hotkey of a gone HotKey does nothing
};

}  // namespace varnoli
