/*
 * Registers the combination that opens the popup and judges the combinations recorded for the
 * clipboard shortcuts. registerHotKey reads the binding, puts it through range, modifier and
 * reservation checks and hands it to HotkeyManager; a press comes back through the main queue to
 * onFired. Unless the hotkey is suspended, the outcome is kept in registrationFailure and
 * announced through onRegistrationChanged. ShortcutIdentity maps a shortcut to its two settings
 * fields, and validationError uses that mapping to find clashes in the settings it is given. The
 * tables of reserved keys serve both validation and registration.
 */
#include "tebrin/Input/HotKey.h"

#include "Platform/GlobalHotkeys.h"
#include "Platform/MainQueue.h"
#include "tebrin/Foundations/KeyNames.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <map>

namespace varnoli {
namespace {

// One bit for each modifier, so masks combine with | and compare as whole numbers: Command with
// Shift is 0x300. registerHotKey passes the same mask on to HotkeyManager unchanged.
constexpr int64_t command = 0x100, shift = 0x200, option = 0x800, control = 0x1000;

// The six combinations the open popup answers itself, with Option or Shift.
const std::vector<HotKey::Combination>& popupKeys() {
    // Return (36) and keypad Enter (76) with either modifier, Up (126) and Down (125) with Option
    // only. The two Shift entries are caught earlier for the open hotkey, because Shift alone does
    // not stand apart from typing.
    static const std::vector<HotKey::Combination> keys = {{36, option}, {76, option}, {36, shift},
                                                          {76, shift},  {126, option}, {125, option}};
    return keys;
}

// The text keys validationError uses to name a clashing popup command. The return after the switch
// serves a value outside the enum.
const char* popupShortcutName(HotKey::PopupShortcut shortcut) {
    switch (shortcut) {
    case HotKey::PopupShortcut::pin: return "settings.shortcuts.action.pin";
    case HotKey::PopupShortcut::pinFilter: return "settings.shortcuts.action.pinFilter";
    case HotKey::PopupShortcut::copy: return "settings.shortcuts.action.copy";
    case HotKey::PopupShortcut::remove: return "settings.shortcuts.action.delete";
    case HotKey::PopupShortcut::open: return "settings.shortcuts.action.openInApp";
    case HotKey::PopupShortcut::edit: return "settings.shortcuts.action.edit";
    case HotKey::PopupShortcut::dictationFilter: return "settings.shortcuts.action.dictationFilter";
    }
    return "settings.shortcuts.action.pin";
}

// The order matters: all() lists the popup commands this way, and validationError reports the
// first clash it meets in it.
constexpr HotKey::PopupShortcut popupShortcuts[] = {
    HotKey::PopupShortcut::pin,  HotKey::PopupShortcut::pinFilter, HotKey::PopupShortcut::copy,
    HotKey::PopupShortcut::remove, HotKey::PopupShortcut::open,    HotKey::PopupShortcut::edit,
    HotKey::PopupShortcut::dictationFilter};

// Takes the text key of the other shortcut's name, not the name itself; the lookup happens here.
std::string duplicate(int64_t keyCode, int64_t modifiers, const std::string& nameKey) {
    return L10n::localized("settings.shortcuts.invalid.duplicate",
                           {HotKey::combinationText(keyCode, modifiers), L10n::localized(nameKey)});
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é", stored as C3 A9,
// counts as 1 although it has two bytes.
size_t codePoints(const std::string& text) {
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

// ---- Identities ----

bool HotKey::ShortcutIdentity::operator==(const ShortcutIdentity& other) const {
    // Only the field that belongs to the kind is compared. The other one may hold any leftover
    // value without making two identities differ.
    if (kind != other.kind) return false;
    if (kind == Kind::popup) return popup == other.popup;
    if (kind == Kind::transform) return transform == other.transform;
    return true;
}

std::vector<HotKey::ShortcutIdentity> HotKey::ShortcutIdentity::all() {
    std::vector<ShortcutIdentity> identities{openHotKey()};
    for (PopupShortcut shortcut : popupShortcuts) identities.push_back(of(shortcut));
    identities.push_back(tarnavelle());
    for (PasteTransform transform : PasteTransforms::allCases) identities.push_back(of(transform));
    return identities;
}

std::string HotKey::ShortcutIdentity::titleKey() const {
    switch (kind) {
    case Kind::openHotKey: return "status.showHistory";
    case Kind::tarnavelle: return "settings.shortcuts.pane.tarnavelle";
    case Kind::transform:
        return transform == PasteTransform::urlDecode ? "settings.shortcuts.pane.urlDecode"
                                                      : std::string(PasteTransforms::menuLabelKey(transform));
    case Kind::popup:
        switch (popup) {
        case PopupShortcut::pin: return "settings.shortcuts.pane.pin";
        case PopupShortcut::pinFilter: return "settings.shortcuts.action.pinFilter";
        case PopupShortcut::copy: return "settings.shortcuts.action.copy";
        case PopupShortcut::remove: return "settings.shortcuts.action.delete";
        case PopupShortcut::open: return "settings.shortcuts.action.openInApp";
        case PopupShortcut::edit: return "dictation.menu.edit";
        case PopupShortcut::dictationFilter: return "settings.shortcuts.action.dictationFilter";
        }
    }
    return "status.showHistory";
}

namespace {

// The key code and modifier fields of a shortcut in a settings record.
std::pair<int64_t*, int64_t*> shortcutFields(const HotKey::ShortcutIdentity& identity, Config& c) {
    using Kind = HotKey::ShortcutIdentity::Kind;
    using PopupShortcut = HotKey::PopupShortcut;
    // Reading and writing share this one mapping, so a new shortcut needs its pair of fields here
    // only once. The pointers lead into `c` and are valid no longer than it is. A value outside
    // the enums ends at the open hotkey's fields.
    switch (identity.kind) {
    case Kind::openHotKey: return {&c.hotKeyKeyCode, &c.hotKeyModifiers};
    case Kind::tarnavelle: return {&c.tarnavelleKeyCode, &c.tarnavelleModifiers};
    case Kind::popup:
        switch (identity.popup) {
        case PopupShortcut::pin: return {&c.pinKeyCode, &c.pinModifiers};
        case PopupShortcut::pinFilter: return {&c.pinFilterKeyCode, &c.pinFilterModifiers};
        case PopupShortcut::copy: return {&c.copyKeyCode, &c.copyModifiers};
        case PopupShortcut::remove: return {&c.deleteKeyCode, &c.deleteModifiers};
        case PopupShortcut::open: return {&c.openKeyCode, &c.openModifiers};
        case PopupShortcut::edit: return {&c.editKeyCode, &c.editModifiers};
        case PopupShortcut::dictationFilter: return {&c.dictationFilterKeyCode, &c.dictationFilterModifiers};
        }
        break;
    case Kind::transform:
        switch (identity.transform) {
        case PasteTransform::removeNewlines: return {&c.transformRemoveNewlinesKeyCode, &c.transformRemoveNewlinesModifiers};
        case PasteTransform::trim: return {&c.transformTrimKeyCode, &c.transformTrimModifiers};
        case PasteTransform::uppercase: return {&c.transformUppercaseKeyCode, &c.transformUppercaseModifiers};
        case PasteTransform::lowercase: return {&c.transformLowercaseKeyCode, &c.transformLowercaseModifiers};
        case PasteTransform::urlDecode: return {&c.transformUrlDecodeKeyCode, &c.transformUrlDecodeModifiers};
        }
        break;
    }
    return {&c.hotKeyKeyCode, &c.hotKeyModifiers};
}

}  // namespace

// Returns the raw pair, even for an unassigned shortcut; combination() is the variant that filters
// those out. The const_cast only lets the shared lookup accept the record: the fields are read
// here, never written.
HotKey::Combination HotKey::ShortcutIdentity::stored(const Config& config) const {
    auto [keyCode, modifiers] = shortcutFields(*this, const_cast<Config&>(config));
    return {*keyCode, *modifiers};
}

// Writes both fields as given, without any check and without saving the record; validationError is
// a separate call.
void HotKey::ShortcutIdentity::store(Combination combination, Config& config) const {
    auto [keyCode, modifiers] = shortcutFields(*this, config);
    *keyCode = combination.keyCode;
    *modifiers = combination.modifiers;
}

// Key code 0 is a real key, the letter A, so only a negative code counts as unset.
std::optional<HotKey::Combination> HotKey::ShortcutIdentity::combination(const Config& config) const {
    Combination pair = stored(config);
    if (pair.modifiers == 0 || pair.keyCode < 0) return std::nullopt;
    return pair;
}

// ---- Vocabulary ----

const std::vector<HotKey::Combination>& HotKey::reservedCombinations() {
    // Command with comma (43), Return, keypad Enter and the digits 1 to 9. The codes follow the
    // digits, which is why 23 (the 5) stands before 22 (the 6). The digit 0, code 29, is not among
    // them.
    static const std::vector<Combination> reserved = {{43, command}, {36, command}, {76, command}, {18, command},
                                                      {19, command}, {20, command}, {21, command}, {23, command},
                                                      {22, command}, {26, command}, {28, command}, {25, command}};
    return reserved;
}

// Both tables are matched exactly, mask included: Return with Option is a popup key, while Return
// with Option and Shift is free.
HotKey::Reservation HotKey::openHotKeyReservation(int64_t keyCode, int64_t modifiers) {
    Combination pair{keyCode, modifiers};
    for (const Combination& reserved : reservedCombinations())
        if (reserved == pair) return Reservation::reserved;
    for (const Combination& key : popupKeys())
        if (key == pair) return Reservation::popupKey;
    return Reservation::free;
}

// Return and keypad Enter share "\r". The arrows use the private-use characters AppKit gives them,
// U+F700 to U+F703 for up, down, left and right.
std::string HotKey::keyEquivalent(int64_t keyCode) {
    static const std::map<int64_t, std::string> special = {
        {36, "\r"},     {76, "\r"},     {48, "\t"},     {49, " "},      {51, "\b"},     {53, "\x1b"},
        {117, "\x7f"},  {126, "\uF700"}, {125, "\uF701"}, {123, "\uF702"}, {124, "\uF703"},
    };
    if (auto found = special.find(keyCode); found != special.end()) return found->second;
    std::string name = KeyNames::key(keyCode);
    // A key equivalent is a single character, so a key whose name is longer and which is not in
    // the table above gets the empty string.
    if (codePoints(name) != 1) return "";
    // Lower-cases ASCII letters only. The bytes of a multi-byte character lie outside 'A' to 'Z',
    // so they pass through unchanged.
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return name;
}

// Qt's Ctrl becomes the Command bit and Meta the Control bit. Ctrl+Shift arrives as 0x06000000 and
// leaves as 0x300; with the keypad flag 0x20000000 added the result is the same.
int64_t HotKey::carbonModifiers(uint32_t qtModifiers) {
    constexpr uint32_t qtShift = 0x02000000, qtControl = 0x04000000, qtAlt = 0x08000000, qtMeta = 0x10000000;
    int64_t mask = 0;
    if (qtModifiers & qtControl) mask |= command;
    if (qtModifiers & qtShift) mask |= shift;
    if (qtModifiers & qtAlt) mask |= option;
    if (qtModifiers & qtMeta) mask |= control;
    return mask;
}

std::string HotKey::combinationText(int64_t keyCode, int64_t modifiers) {
    if (modifiers == 0) return L10n::localized("settings.shortcuts.unassigned");
    return KeyNames::combination(keyCode, modifiers);
}

// Only `failed` puts the status number into its text. The text for `noModifiers` leaves the
// combination out, since a mask of 0 would read as "unassigned".
std::string HotKey::RegistrationFailure::message(int64_t keyCode, int64_t modifiers) const {
    std::string combination = combinationText(keyCode, modifiers);
    switch (kind) {
    case Kind::failed: return L10n::localized("settings.shortcuts.hotKeyFailed.other", {combination, int64_t(status)});
    case Kind::reservedByPopup: return L10n::localized("settings.shortcuts.invalid.reservedForOpen", {combination});
    case Kind::alreadyTaken: return L10n::localized("settings.shortcuts.hotKeyFailed.taken", {combination});
    case Kind::noModifiers: return L10n::localized("settings.shortcuts.hotKeyFailed.noModifier");
    case Kind::shiftOnly: return L10n::localized("settings.shortcuts.hotKeyFailed.shiftOnly", {combination});
    }
    return "";
}

// ---- Validation ----

std::optional<std::string> HotKey::validationError(int64_t keyCode, int64_t modifiers, ShortcutIdentity identity,
                                                   const Config& config) {
    // Returns the text of the first rule broken, or none when the combination may be stored. The
    // open hotkey and the other shortcuts have rules of their own first; the search for clashes
    // after that is shared.
    const Combination pair{keyCode, modifiers};
    const std::string text = combinationText(keyCode, modifiers);
    const bool commandOrControl = (modifiers & (command | control)) != 0;
    using Kind = ShortcutIdentity::Kind;
    if (identity.kind == Kind::openHotKey) {
        // Has to come before the next test, which accepts a function key with no modifier at all:
        // a bare F5 is refused here and nowhere later.
        if (modifiers == 0) return L10n::localized("settings.shortcuts.invalid.needsModifier");
        if (!HotkeyManager::standsApartFromTyping(uint32_t(keyCode), uint32_t(modifiers)))
            return L10n::localized("settings.shortcuts.invalid.shiftOnly", {text});
        Reservation reservation = openHotKeyReservation(keyCode, modifiers);
        if (reservation == Reservation::reserved) return L10n::localized("settings.shortcuts.invalid.reserved", {text});
        if (reservation == Reservation::popupKey)
            return L10n::localized("settings.shortcuts.invalid.reservedForOpen", {text});
    } else {
        // A mask of 0 clears the shortcut, which transforms and the hand-over allow. A popup
        // command goes on to the next line and is refused there, so it cannot be left without a
        // combination.
        if (identity.kind != Kind::popup && modifiers == 0) return std::nullopt;
        // Stricter than for the open hotkey: Option alone is not enough. It also means that
        // popupKeys() needs no check in this branch, since its masks hold only Option or only
        // Shift and cannot equal one with Command or Control.
        if (!commandOrControl) return L10n::localized("settings.shortcuts.invalid.needsCommand");
        for (const Combination& reserved : reservedCombinations())
            if (reserved == pair) return L10n::localized("settings.shortcuts.invalid.reserved", {text});
        if (ShortcutIdentity::openHotKey().stored(config) == pair)
            return duplicate(keyCode, modifiers, "settings.shortcuts.action.open");
    }
    // The shortcut being edited is skipped, so recording its present combination again is
    // accepted. From here on the mask is not 0, so an unassigned shortcut cannot match.
    for (PopupShortcut shortcut : popupShortcuts) {
        ShortcutIdentity other = ShortcutIdentity::of(shortcut);
        if (other != identity && other.stored(config) == pair) return duplicate(keyCode, modifiers, popupShortcutName(shortcut));
    }
    for (PasteTransform transform : PasteTransforms::allCases) {
        ShortcutIdentity other = ShortcutIdentity::of(transform);
        Combination stored = other.stored(config);
        if (other != identity && stored.modifiers != 0 && stored == pair)
            return duplicate(keyCode, modifiers, PasteTransforms::menuLabelKey(transform));
    }
    if (identity.kind != Kind::tarnavelle) {
        Combination handOver = ShortcutIdentity::tarnavelle().stored(config);
        if (handOver.modifiers != 0 && handOver == pair) return duplicate(keyCode, modifiers, "settings.shortcuts.pane.tarnavelle");
    }
    return std::nullopt;
}

// ---- Registration ----

HotKey::HotKey(MainQueue& main, std::function<Combination()> bind)
    : binding(std::move(bind)), main_(main), self_(std::make_shared<HotKey*>(this)) {
    if (!binding) binding = [] {
        Config config = Config::current();
        return Combination{config.hotKeyKeyCode, config.hotKeyModifiers};
    };
}

HotKey::~HotKey() { unregisterLive(); }

// Does nothing when no registration is live, so it can be called repeatedly. It does not touch
// registrationFailure and announces nothing; that is left to the caller.
void HotKey::unregisterLive() {
    if (!registration) return;
    HotkeyManager::unregister({*registration});
    registration.reset();
}

// The failure is stored before the callback runs, so a listener that reads registrationFailure
// sees the new value.
void HotKey::fail(RegistrationFailure failure, const char* logLine) {
    appLog().log(LogLevel::error, logLine);
    registrationFailure = failure;
    if (onRegistrationChanged) onRegistrationChanged(registrationFailure);
}

bool HotKey::registerHotKey() {
    using Kind = RegistrationFailure::Kind;
    // While suspended, nothing changes and no one is told: false here comes without a
    // registrationFailure.
    if (isSuspended) return false;
    // The old registration goes first, because the desktop refuses a combination this process
    // still holds. As a result, a failure further down leaves no hotkey live, not the previous
    // one.
    unregisterLive();
    Combination pair = binding();
    // Must precede the casts to uint32_t below, which would cut off high bits: a stored mask of
    // 0x100000100 would turn into 0x100, plain Command.
    if (pair.keyCode < 0 || pair.modifiers < 0 || pair.keyCode > 0xFFFFFFFF || pair.modifiers > 0xFFFFFFFF) {
        fail({Kind::failed, GlobalHotkeys::unknownKeyStatus}, "hotkey: the stored combination is out of range");
        return false;
    }
    if (pair.modifiers == 0) {
        fail({Kind::noModifiers}, "hotkey: refusing to register without modifiers");
        return false;
    }
    if (!HotkeyManager::standsApartFromTyping(uint32_t(pair.keyCode), uint32_t(pair.modifiers))) {
        fail({Kind::shiftOnly}, "hotkey: refusing to register a Shift-only combination");
        return false;
    }
    // Both kinds of reservation, the Command table and the popup's own keys, end in the same
    // failure.
    if (openHotKeyReservation(pair.keyCode, pair.modifiers) != Reservation::free) {
        fail({Kind::reservedByPopup}, "hotkey: refusing to register a popup-reserved combination");
        return false;
    }
    // The handler captures the weak pointer and the queue, not `this`. A press can still be
    // waiting in the queue when the HotKey is destroyed; lock() then yields null and the press is
    // dropped. The queue is held by reference and has to outlive the registration.
    std::weak_ptr<HotKey*> weak = self_;
    MainQueue& main = main_;
    auto fired = [weak, &main] {
        main.post([weak] {
            auto alive = weak.lock();
            if (!alive) return;
            appLog().log(LogLevel::info, "hotkey: fired");
            if ((*alive)->onFired) (*alive)->onFired();
        });
    };
    HotkeyManager::Attempt attempt =
        HotkeyManager::add({uint32_t(pair.keyCode), uint32_t(pair.modifiers)}, scope, std::move(fired));
    // A taken combination gets a kind of its own; any other status is kept as a number, because
    // the message for `failed` shows it.
    if (attempt.status != 0) {
        std::string line = "hotkey: RegisterEventHotKey failed (status " + std::to_string(attempt.status) + ")";
        fail(attempt.status == GlobalHotkeys::takenStatus ? RegistrationFailure{Kind::alreadyTaken}
                                                         : RegistrationFailure{Kind::failed, attempt.status},
             line.c_str());
        return false;
    }
    registration = attempt.id;
    appLog().log(LogLevel::info, "hotkey: registered keyCode=" + std::to_string(pair.keyCode) +
                                     " modifiers=" + std::to_string(pair.modifiers));
    // Clears what an earlier attempt left behind. Listeners are called on success too, with an
    // empty value.
    registrationFailure.reset();
    if (onRegistrationChanged) onRegistrationChanged(registrationFailure);
    return true;
}

void HotKey::suspend() {
    // Set before the callback runs, so a listener that calls registerHotKey() from there gets
    // false and the combination stays released.
    isSuspended = true;
    unregisterLive();
    registrationFailure.reset();
    if (onRegistrationChanged) onRegistrationChanged(registrationFailure);
}

}  // namespace varnoli
