/*
 * Turns hotkey texts into key codes and modifier masks, and keeps the process-wide table of live
 * hotkeys with their handlers. registerHotkey parses a text and passes the result to add, which
 * asks the GlobalHotkeys service for the combination and records the handlers under a fresh id.
 * The service reports presses and releases by that id to dispatch, which runs the matching
 * handler. useService must come before the first add, since without a service each combination is
 * refused. The remaining functions translate between key codes, names, menu characters and display
 * text.
 */
#include "tebrin/Input/HotkeyManager.h"

#include "Platform/GlobalHotkeys.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Foundations/KeyNames.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"

#include <map>
#include <utility>
#include <vector>

namespace varnoli {
namespace {

using KeyCodeMap = std::map<std::string, uint32_t, std::less<>>;

// Key name -> virtual key code; an alias follows the name it stands for and shares its code.
const KeyCodeMap& keyCodes() {
    // clang-format off
    static const KeyCodeMap table = {
        {"a", 0}, {"s", 1}, {"d", 2}, {"f", 3}, {"h", 4}, {"g", 5}, {"z", 6}, {"x", 7}, {"c", 8}, {"v", 9},
        {"b", 11}, {"q", 12}, {"w", 13}, {"e", 14}, {"r", 15}, {"y", 16}, {"t", 17}, {"1", 18}, {"2", 19},
        {"3", 20}, {"4", 21}, {"6", 22}, {"5", 23}, {"=", 24}, {"equal", 24}, {"9", 25}, {"7", 26}, {"-", 27},
        {"minus", 27}, {"8", 28}, {"0", 29}, {"]", 30}, {"rightbracket", 30}, {"o", 31}, {"u", 32}, {"[", 33},
        {"leftbracket", 33}, {"i", 34}, {"p", 35}, {"l", 37}, {"j", 38}, {"'", 39}, {"quote", 39}, {"k", 40},
        {";", 41}, {"semicolon", 41}, {"\\", 42}, {"backslash", 42}, {",", 43}, {"comma", 43}, {"/", 44},
        {"slash", 44}, {"n", 45}, {"m", 46}, {".", 47}, {"period", 47}, {"`", 50}, {"grave", 50},
        {"return", 36}, {"enter", 36}, {"tab", 48}, {"space", 49}, {"delete", 51}, {"backspace", 51},
        {"escape", 53}, {"esc", 53}, {"forwarddelete", 117}, {"home", 115}, {"end", 119}, {"pageup", 116},
        {"pagedown", 121}, {"left", 123}, {"right", 124}, {"down", 125}, {"up", 126},
        {"f1", 122}, {"f2", 120}, {"f3", 99}, {"f4", 118}, {"f5", 96}, {"f6", 97}, {"f7", 98}, {"f8", 100},
        {"f9", 101}, {"f10", 109}, {"f11", 103}, {"f12", 111}, {"f13", 105}, {"f14", 107}, {"f15", 113},
        {"f16", 106}, {"f17", 64}, {"f18", 79}, {"f19", 80},
    };
    // clang-format on
    return table;
}

// Virtual key code -> canonical name: the spelled-out word where a key has two names.
const std::map<uint32_t, std::string>& keyNames() {
    // Built once by reversing keyCodes() without its aliases, so 24 becomes "equal" and 36
    // "return". A new alias has to be entered in aliasOf too: emplace keeps the first name it
    // meets, so otherwise the alphabetically earlier one would become canonical.
    static const std::map<uint32_t, std::string> table = [] {
        static const std::map<std::string, std::string, std::less<>> aliasOf = {
            {"=", "equal"},     {"-", "minus"},      {"]", "rightbracket"},   {"[", "leftbracket"}, {"'", "quote"},
            {";", "semicolon"}, {"\\", "backslash"}, {",", "comma"},          {"/", "slash"},       {".", "period"},
            {"`", "grave"},     {"enter", "return"}, {"backspace", "delete"}, {"esc", "escape"},
        };
        std::map<uint32_t, std::string> names;
        for (const auto& [name, code] : keyCodes())
            if (!aliasOf.contains(name)) names.emplace(code, name);
        return names;
    }();
    return table;
}

// Expects a lower-cased word, as pieces() delivers it. "meta" and "super" count as Command.
std::optional<uint32_t> modifierBit(std::string_view word) {
    if (word == "cmd" || word == "command" || word == "meta" || word == "super") return HotkeyManager::cmdKey;
    if (word == "shift") return HotkeyManager::shiftKey;
    if (word == "alt" || word == "opt" || word == "option") return HotkeyManager::optionKey;
    if (word == "ctrl" || word == "control") return HotkeyManager::controlKey;
    return std::nullopt;
}

// The pieces of a combination text: lower-cased, split at "+", trimmed of blanks and tabs, with
// the empty pieces dropped.
std::vector<std::string> pieces(std::string_view text) {
    // "Ctrl + Shift+V" gives "ctrl", "shift", "v". The plus sign itself cannot be named as a key:
    // "ctrl++" leaves only "ctrl".
    std::string lower = lowercasedASCII(text);
    std::vector<std::string> result;
    size_t start = 0;
    // With <= the text after the last "+" is handled even when it is empty; the step to end + 1
    // then passes the size and ends the loop.
    while (start <= lower.size()) {
        size_t end = lower.find('+', start);
        if (end == std::string::npos) end = lower.size();
        std::string piece = trimmedBlanks(std::string_view(lower).substr(start, end - start));
        if (!piece.empty()) result.push_back(std::move(piece));
        start = end + 1;
    }
    return result;
}

// Reads the number out of the canonical name: 111 is "f12" and gives 12. The length test keeps out
// the letter F, and "forwarddelete" fails at its second character.
std::optional<uint32_t> functionKeyNumber(uint32_t keyCode) {
    auto name = keyNames().find(keyCode);
    if (name == keyNames().end() || name->second.size() < 2 || name->second[0] != 'f') return std::nullopt;
    uint32_t number = 0;
    for (char c : std::string_view(name->second).substr(1)) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + uint32_t(c - '0');
    }
    return number;
}

// The registry of the whole process; main thread only.
struct Registration {
    // The scope lets unregisterAll remove one owner's hotkeys and leave the others registered.
    HotkeyManager::Scope scope;
    HotkeyManager::Action onPress;
    HotkeyManager::Action onRelease;
};
// Not owned here, and null until useService is called.
GlobalHotkeys* service = nullptr;
std::map<uint32_t, Registration> registrations;
uint32_t nextID = 1;
bool saidNoDesktop = false;

// Why the desktop refused a combination. Without a display every combination is refused alike:
// that is said once for each service set, not once for each combination.
void logRefusal(std::string_view text, int32_t status) {
    const std::string combination = "'" + std::string(text) + "' (status " + std::to_string(status) + ")";
    if (status == GlobalHotkeys::noDesktopStatus) {
        // exchange marks the message as said and returns the earlier value: false the first time,
        // which gives a warning, and true afterwards, which gives a debug line.
        const LogLevel level = std::exchange(saidNoDesktop, true) ? LogLevel::debug : LogLevel::warn;
        if (level == LogLevel::warn || appLog().debugEnabled())
            appLog().log(level, "cannot register hotkey " + combination + " — there is no desktop (X display) to register "
                                "it with; no hotkey works until Varnoli runs on one");
    } else if (status == GlobalHotkeys::unknownKeyStatus) {
        appLog().log(LogLevel::error, "cannot register hotkey " + combination + " — this keyboard has no such key");
    } else {
        appLog().log(LogLevel::error, "RegisterEventHotKey failed for " + combination +
                                          " — another app probably holds the combination; status -9878 "
                                          "(eventHotKeyExistsErr) means this process already registered it for another mode");
    }
}

void dispatch(uint32_t id, GlobalHotkeys::Edge edge) {
    auto found = registrations.find(id);
    if (found == registrations.end()) return;  // already unregistered
    // Copied out first: a handler may register or unregister hotkeys, itself included.
    HotkeyManager::Action action = edge == GlobalHotkeys::Edge::press ? found->second.onPress : found->second.onRelease;
    // Either handler may be empty; HotKey, for one, passes only a press handler.
    if (action) action();
}

}  // namespace

// Hotkeys already in the table are not added to the new service, and combinations refused earlier
// are not tried again. Resetting the flag lets a missing desktop be reported once more.
void HotkeyManager::useService(GlobalHotkeys* hotkeys) {
    service = hotkeys;
    saidNoDesktop = false;
    if (service) service->setHandler(dispatch);
}

// The last piece is the key and every piece before it must be a modifier: "ctrl+shift+v" gives key
// 9 with the Control and Shift bits, while "v+ctrl" fails at "v". A modifier named twice changes
// nothing. Empty text gives none without a log line.
std::optional<HotkeyManager::Spec> HotkeyManager::parse(std::string_view text) {
    std::vector<std::string> parts = pieces(text);
    if (parts.empty()) return std::nullopt;
    Spec spec;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        auto bit = modifierBit(parts[i]);
        if (!bit) {
            appLog().log(LogLevel::error, "unknown modifier '" + parts[i] + "' in hotkey '" + std::string(text) + "'");
            return std::nullopt;
        }
        spec.modifiers |= *bit;
    }
    auto key = keyCodes().find(parts.back());
    if (key == keyCodes().end()) {
        appLog().log(LogLevel::error, "unknown key '" + parts.back() + "' in hotkey '" + std::string(text) + "'");
        return std::nullopt;
    }
    spec.keyCode = key->second;
    // A bare "f5" passes here; "v" and "shift+v" do not.
    if (!standsApartFromTyping(spec.keyCode, spec.modifiers)) {
        appLog().log(LogLevel::error, "hotkey '" + std::string(text) +
                                          "' has no modifier other than Shift — it would swallow typing system-wide, so it is ignored");
        return std::nullopt;
    }
    return spec;
}

// Shift with A is ordinary typing, so Shift does not count. Function keys type nothing and pass
// with any mask, even 0; a caller that insists on a modifier, as HotKey does, has to test for that
// itself.
bool HotkeyManager::standsApartFromTyping(uint32_t keyCode, uint32_t modifiers) {
    return (modifiers & (cmdKey | optionKey | controlKey)) != 0 || functionKeyNumber(keyCode).has_value();
}

// Writes modifiers in a fixed order and the key by its canonical name, so "shift+ctrl+=" comes
// back as "ctrl+shift+equal", which parse reads again. A code missing from the key table, such as
// 76, gives none.
std::optional<std::string> HotkeyManager::description(uint32_t keyCode, uint32_t modifiers) {
    auto name = keyNames().find(keyCode);
    if (name == keyNames().end()) return std::nullopt;
    std::string text;
    if (modifiers & controlKey) text += "ctrl+";
    if (modifiers & optionKey) text += "alt+";
    if (modifiers & shiftKey) text += "shift+";
    if (modifiers & cmdKey) text += "cmd+";
    return text + name->second;
}

std::optional<std::string> HotkeyManager::menuKeyCharacter(uint32_t keyCode) {
    static const std::map<uint32_t, std::string> special = {
        {36, "\r"},           {48, "\t"},           {49, " "},             {51, "\b"},
        {53, "\x1b"},         {117, "\x7f"},        {115, "\uF729"},      {119, "\uF72B"},
        {116, "\uF72C"},      {121, "\uF72D"},      {123, "\uF702"},      {124, "\uF703"},
        {125, "\uF701"},      {126, "\uF700"},
    };
    if (auto found = special.find(keyCode); found != special.end()) return found->second;
    // F1 to F19 are U+F704 to U+F716, hence the base 0xF703. The three bytes are the character's
    // UTF-8 form, whose first byte is 0xEF throughout this range: F1 becomes EF 9C 84.
    if (auto number = functionKeyNumber(keyCode); number && *number >= 1 && *number <= 19) {
        char32_t c = char32_t(0xF703 + *number);
        return std::string{char(0xEF), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
    }
    // Turns the canonical words back into the characters they stand for, because keyNames() holds
    // "comma" and not ",".
    static const std::map<std::string, std::string, std::less<>> punctuation = {
        {"equal", "="},     {"minus", "-"},      {"rightbracket", "]"}, {"leftbracket", "["}, {"quote", "'"},
        {"semicolon", ";"}, {"backslash", "\\"}, {"comma", ","},      {"slash", "/"},       {"period", "."},
        {"grave", "`"},
    };
    auto name = keyNames().find(keyCode);
    if (name == keyNames().end()) return std::nullopt;
    if (auto typed = punctuation.find(name->second); typed != punctuation.end()) return typed->second;
    // Letters and digits are their own names, so the name already is the character.
    if (name->second.size() == 1) return name->second;
    return std::nullopt;
}

bool HotkeyManager::registerHotkey(std::string_view text, Action onPress, Action onRelease) {
    auto spec = parse(text);
    if (!spec) {
        // parse says nothing about an empty text, so for that case this is the only line in the
        // log.
        appLog().log(LogLevel::error, "cannot parse hotkey '" + std::string(text) + "'");
        return false;
    }
    Attempt attempt = add(*spec, Scope::dictation, std::move(onPress), std::move(onRelease));
    if (attempt.status != 0) {
        logRefusal(text, attempt.status);
        return false;
    }
    appLog().log(LogLevel::info, "registered hotkey '" + std::string(text) + "'");
    return true;
}

// Performs no check of its own: parse or the caller must already have ruled out combinations that
// would swallow typing. Status 0 means live; with any other status the handlers are not kept and
// the id refers to nothing.
HotkeyManager::Attempt HotkeyManager::add(Spec spec, Scope scope, Action onPress, Action onRelease) {
    // The id is drawn before the service is asked, since the service needs it to report presses. A
    // refused attempt uses its id up.
    Attempt attempt{nextID++, GlobalHotkeys::noDesktopStatus};
    if (service) attempt.status = service->add(attempt.id, spec.keyCode, spec.modifiers);
    if (attempt.status == 0) registrations[attempt.id] = Registration{scope, std::move(onPress), std::move(onRelease)};
    return attempt;
}

void HotkeyManager::unregister(RegistrationHandle handle) {
    auto found = registrations.find(handle.id);
    if (found == registrations.end()) return;
    // Moved out before the erase, so the handlers and whatever they captured are destroyed only on
    // return, when the table and the service have both let go of the id. An unknown or already
    // removed handle has no effect.
    Registration removed = std::move(found->second);
    registrations.erase(found);
    if (service) service->remove(handle.id);
}

void HotkeyManager::unregisterAll(Scope scope) {
    // The ids are collected first because unregister erases from the map this loop walks through.
    std::vector<uint32_t> ids;
    for (const auto& [id, registration] : registrations)
        if (registration.scope == scope) ids.push_back(id);
    for (uint32_t id : ids) unregister({id});
}

// Reads the same syntax as parse, but logs nothing and does not ask whether the combination stands
// apart from typing. "shift+a" therefore still gets a display text, although parse refuses it.
std::optional<HotkeyManager::Spec> HotkeyManager::parseQuietly(std::string_view text) {
    std::vector<std::string> parts = pieces(text);
    if (parts.empty()) return std::nullopt;
    auto key = keyCodes().find(parts.back());
    if (key == keyCodes().end()) return std::nullopt;
    Spec spec{key->second, 0};
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        auto bit = modifierBit(parts[i]);
        if (!bit) return std::nullopt;
        spec.modifiers |= *bit;
    }
    return spec;
}

std::string HotkeyManager::displayString(std::string_view trigger) {
    // Only the exact lower-case "none" means unset. Other text that is not a combination is
    // returned as it stands.
    if (trigger == "none") return L10n::localized("dictation.hotkey.notSet");
    auto spec = parseQuietly(trigger);
    if (!spec) return std::string(trigger);
    return KeyNames::combination(spec->keyCode, spec->modifiers);
}

}  // namespace varnoli
