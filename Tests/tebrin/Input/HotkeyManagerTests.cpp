/*
 * Checks how stored hotkey text is read, shown and registered. Parsing turns text into a key code
 * and modifier bits, and display turns the same text into the key names used on this platform.
 * Registration passes through a service shared by the process, which the last test sets first to
 * none and then to a fake, reading the log to see how each refusal is explained.
 */
#include "tebrin/Input/HotkeyManager.h"

#include "Platform/fake/FakeGlobalHotkeys.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using Spec = HotkeyManager::Spec;

TEST(HotkeyManager, ParsesCombinationsWhateverTheCaseBlanksAndModifierOrder) {
    // Pieces are split at the plus signs, and the last one that is not empty is the key: "ctrl++z"
    // still reads as Ctrl and Z, while "ctrl+" leaves only "ctrl", which is no key. Modifier bits
    // are combined, not added up twice: 0x1000 with 0x800 gives 0x1800, but a repeated ctrl stays
    // 0x1000.
    const std::pair<const char*, std::optional<Spec>> cases[] = {
        {"Ctrl + Alt + Z", Spec{6, 0x1800}},
        {"alt+ctrl+z", Spec{6, 0x1800}},
        {"ctrl+ctrl+z", Spec{6, 0x1000}},  // a repeated modifier is harmless
        {"\tcmd\t+ shift +space ", Spec{49, 0x300}},
        {"meta+super+command+k", Spec{40, 0x100}},
        {"opt+option+control+q", Spec{12, 0x1800}},
        {"ctrl++z", Spec{6, 0x1000}},  // empty pieces are dropped
        {"a", Spec{0, 0}},             // readable, though unsafe to register
        {"shift+space", Spec{49, 0x200}},
        {"f5", Spec{96, 0}},
        {"=", Spec{24, 0}},
        {"equal", Spec{24, 0}},
        {"cmd+enter", Spec{36, 0x100}},
        {"ctrl+f19", Spec{80, 0x1000}},
        {"ctrl+", std::nullopt},  // ctrl is taken as the key
        {"+", std::nullopt},
        {"", std::nullopt},
        {"hyper+a", std::nullopt},
        {"ctrl+plus", std::nullopt},
        {"ctrl+f20", std::nullopt},
        {"ctrl+\nk", std::nullopt},  // line breaks are not trimmed
        {"none", std::nullopt},
    };
    // Key code 0 without modifiers is a valid result for "a", so failure has to be an empty
    // optional and not a zero value.
    for (const auto& [text, spec] : cases) EXPECT_EQ(HotkeyManager::parseQuietly(text), spec) << text;
}

TEST(HotkeyManager, ShowsTheCombinationAsPeopleReadKeysHere) {
    // Stored "cmd" is shown as Ctrl and stored "ctrl" as Super, always in the order Super, Ctrl,
    // Alt, Shift. Text that cannot be parsed is returned as it was.
    const std::pair<const char*, const char*> cases[] = {
        {"cmd+shift+space", "Ctrl+Shift+Space"},
        {"ctrl+alt+z", "Super+Alt+Z"},
        {"cmd+shift+alt+ctrl+f5", "Super+Ctrl+Alt+Shift+F5"},
        {"cmd+=", "Ctrl+="},
        {"alt+enter", "Alt+Return"},
        {"ctrl+backslash", "Super+\\"},
        {"ctrl+9", "Super+9"},
        {"NONE", "NONE"},  // not the exact "none", and no key name: unchanged
        {"bogus", "bogus"},
        {"ctrl+", "ctrl+"},
    };
    for (const auto& [trigger, shown] : cases) EXPECT_EQ(HotkeyManager::displayString(trigger), shown) << trigger;
}

TEST(HotkeyManager, NoneIsTheNotSetTextOfTheInterfaceLanguage) {
    EXPECT_EQ(HotkeyManager::displayString("none"), "Not set");
    // The language is looked up at each call, so the same stored "none" changes its text at once.
    L10n::apply(AppLanguage::ja);
    EXPECT_EQ(HotkeyManager::displayString("none"), "未設定");
}

// A refusal says why. Without a desktop every combination is refused alike: that is said once,
// and never blamed on another application.
TEST(HotkeyManager, ARefusalSaysWhyAndNoDesktopIsSaidOnce) {
    test::SettingsTestDomain domain;
    // The repeated refusals are logged at debug level and would be missing from the expected lines
    // without this.
    appLog().setDebugEnabled(true);
    HotkeyManager::useService(nullptr);
    // Reading the lines also consumes them, so this discards whatever was logged before the
    // refusals.
    domain.newLines();
    for (const char* text : {"ctrl+alt+a", "ctrl+alt+b", "ctrl+alt+c", "ctrl+alt+d", "ctrl+alt+e"})
        EXPECT_FALSE(HotkeyManager::registerHotkey(text, [] {}));
    const std::string noDesktop = " — there is no desktop (X display) to register it with; no hotkey works until "
                                  "Varnoli runs on one";
    std::vector<std::string> expected = {"[WARN] cannot register hotkey 'ctrl+alt+a' (status -108)" + noDesktop};
    for (const char* text : {"ctrl+alt+b", "ctrl+alt+c", "ctrl+alt+d", "ctrl+alt+e"})
        expected.push_back("[DEBUG] cannot register hotkey '" + std::string(text) + "' (status -108)" + noDesktop);
    EXPECT_EQ(domain.newLines(), expected);

    FakeGlobalHotkeys desktop;
    // Matches "ctrl+alt+z" as parsed, key 6 with 0x1800, so the refusal now comes from a desktop
    // that is present.
    desktop.taken.insert({6, HotkeyManager::controlKey | HotkeyManager::optionKey});
    HotkeyManager::useService(&desktop);
    EXPECT_FALSE(HotkeyManager::registerHotkey("ctrl+alt+z", [] {}));
    const std::vector<std::string> errors = domain.newErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("RegisterEventHotKey failed for 'ctrl+alt+z' (status -9878) — another app probably "
                                      "holds the combination"))
        << errors[0];
    // The fake is local to this test, so the shared service must let go of it before it is
    // destroyed.
    HotkeyManager::useService(nullptr);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
