// Paste last dictation: the status-menu row, its key equivalent and the command behind it and
// behind the "paste_last" hotkey.
#include "Platform/Accessibility.h"
#include "Platform/CharacterKeys.h"
#include "Platform/Clock.h"
#include "Platform/KeyEvents.h"
#include "Platform/KeyboardLayouts.h"
#include "Platform/ModifierState.h"
#include "Platform/PreferencesStore.h"
#include "Platform/SerialQueue.h"
#include "tebrin/Dictation/Insertion/LeadingSpace.h"
#include "tebrin/Dictation/Insertion/PasteLast.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/History.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Shell/AppDelegate.h"

#include <QApplication>


namespace varnoli {

namespace {
// Stands in when the program was given no key events. The desktop holds a reference, which cannot
// be null, so absence is expressed by an object that reports itself unavailable and refuses every
// stroke.
struct NoKeys final : KeyEvents {
    bool available() override { return false; }
    bool post(const std::vector<KeyStroke>&) override { return false; }
};
}  // namespace

// The desktop refers to the two members above it. Members are destroyed in reverse order, so it
// must stay last to go before what it points to.
struct AppDelegate::InsertionDesktop {
    std::unique_ptr<KeyEvents> noKeys;
    std::unique_ptr<KeyboardLayouts> layouts;
    std::unique_ptr<TextInserter::Desktop> desktop;
};

// Built on the first call and shared by later ones. Callers may keep the reference, since the
// parts live in a member of the delegate.
TextInserter::Desktop& AppDelegate::insertionDesktop() {
    if (insertionDesktop_) return *insertionDesktop_->desktop;
    insertionDesktop_ = std::make_shared<InsertionDesktop>();
    InsertionDesktop& parts = *insertionDesktop_;
    parts.layouts = makeXkbKeyboardLayouts();
    if (!services_.keys) parts.noKeys = std::make_unique<NoKeys>();
    KeyEvents& keys = services_.keys ? *services_.keys : *parts.noKeys;
    parts.desktop = std::make_unique<TextInserter::Desktop>(TextInserter::Desktop{
        *services_.pasteboard, *services_.frontmost, keys, *services_.mainQueue, [] { return makeX11CharacterKeys(); },
        parts.layouts.get()});
    return *parts.desktop;
}

// No key events at all counts the same as key events that cannot post.
bool AppDelegate::canPostKeys() const { return services_.keys && services_.keys->available(); }

Accessibility& AppDelegate::accessibility() {
    // An accessibility object handed in with the services is preferred; otherwise the AT-SPI one
    // is made, once, on first use.
    if (!accessibility_) accessibility_ = services_.accessibility ? services_.accessibility : makeAtspiAccessibility();
    return *accessibility_;
}

// What paste last reaches besides the desktop, made once for the life of the delegate.
struct AppDelegate::PasteLastParts {
    SerialQueue queue{"jp.varnoli.app.paste-last"};
};

// Same order as above: the keyboard from the services first, then one of the delegate's own over
// X11, made when first asked for.
ModifierState& AppDelegate::keyboard() {
    if (services_.keyboard) return *services_.keyboard;
    if (!ownKeyboard_) ownKeyboard_ = makeX11ModifierState();
    return *ownKeyboard_;
}

void AppDelegate::installPasteLastRow(StatusItemController& statusItem) {
    StatusMenuRow row;
    row.id = "pasteLastDictation";
    row.title = L10n::localized("status.pasteLast");  // a menu row, in the menu's headline style
    row.action = weakly([](AppDelegate& d) { d.pasteLastDictation(); });
    statusItem.insert(StatusItemController::Slot::main, std::vector<StatusMenuRow>{row});
    // The shortcut is filled in by looking the row up by its id, so the row has to be in the menu
    // before this call.
    refreshPasteLastShortcut();
}

void AppDelegate::refreshPasteLastShortcut() {
    std::optional<HotkeyManager::Spec> key = PasteLast::menuKey(Config::current().hotkeyPasteLast);
    // Without a usable key the text is cleared, which also removes a shortcut shown for an earlier
    // setting. If the row is not in the menu yet, nothing happens.
    if (StatusMenuRow* row = statusItemController().menu().row("pasteLastDictation"))
        row->shortcut = key ? menuShortcutText(key->keyCode, key->modifiers) : "";
}

void AppDelegate::pasteLastDictation() {
    // The queue is kept in the delegate and not on the stack because work handed to it can still
    // be running after this method has returned.
    if (!pasteLast_) pasteLast_ = std::make_shared<PasteLastParts>();
    PasteLastParts& parts = *pasteLast_;
    TextInserter::Desktop& desktop = insertionDesktop();
    // Collects what the paste needs as references and small functions. The history is read through
    // a function, so its rows are fetched when asked for and not when this is built.
    PasteLast::Services services{
        desktop,
        keyboard(),
        services_.clock ? *services_.clock : systemClock(),
        [this] { return history().recent(); },
        [] { QApplication::beep(); },
        [this](const std::string& message, double seconds) { statusItemController().flash(message, seconds); },
        // Synthetic typing needs no permission on this desktop, only key events it can post.
        [&desktop] { return desktop.keys.available(); },
        [] { return openApplicationPreferences(); },
        LeadingSpace::step(accessibility(), *services_.frontmost, services_.clock ? *services_.clock : systemClock()),
        [&parts](std::function<void()> work) { parts.queue.async(std::move(work)); }};
    PasteLast::pasteLastDictation(services);
}

}  // namespace varnoli
