/*
 * Checks strict parsing, writing combinations back, and registrations against a fake desktop
 * service. A registration puts an entry under its id into the service's `added`, and firing that
 * id runs the press or release action given for it. The manager keeps the service in static state,
 * so each test that installs a local fake takes it out with useService(nullptr) at its end.
 */
#include "Platform/fake/FakeGlobalHotkeys.h"
#include "tebrin/Input/HotkeyManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Spec = HotkeyManager::Spec;
using Scope = HotkeyManager::Scope;
using Edge = GlobalHotkeys::Edge;

// Shift alone does not make a typing key acceptable, since shift+a is how a capital is typed.
// Function keys pass bare or with Shift, as they type no text.
TEST(HotkeyManager, StrictReadingRefusesWhatWouldSwallowTyping) {
    const std::pair<const char*, std::optional<Spec>> cases[] = {
        {"ctrl+alt+z", Spec{6, 0x1800}}, {"f5", Spec{96, 0}},   {"shift+f13", Spec{105, 0x200}},
        {"cmd+return", Spec{36, 0x100}}, {"a", std::nullopt},   {"shift+a", std::nullopt},
        {"shift+space", std::nullopt},   {"hyper+a", std::nullopt}, {"ctrl+plus", std::nullopt},
        {"ctrl+", std::nullopt},         {"+", std::nullopt},   {"shift+forwarddelete", std::nullopt},
    };
    for (const auto& [text, spec] : cases) EXPECT_EQ(HotkeyManager::parse(text), spec) << text;
}

TEST(HotkeyManager, WritesCombinationsBackAndGivesMenuCharacters) {
    EXPECT_EQ(HotkeyManager::description(6, 0x1800), "ctrl+alt+z");
    EXPECT_EQ(HotkeyManager::description(36, 0x100), "cmd+return");
    // 0x1B00 is 0x1000 + 0x800 + 0x200 + 0x100, all four modifiers. Key 24 is written as a word,
    // which parse reads back below.
    EXPECT_EQ(HotkeyManager::description(24, 0x1B00), "ctrl+alt+shift+cmd+equal");
    EXPECT_EQ(HotkeyManager::description(200, 0x100), std::nullopt);
    EXPECT_EQ(HotkeyManager::parse(*HotkeyManager::description(24, 0x100)), (Spec{24, 0x100}));

    // Keys that type no text get private-use characters, with the function keys in sequence: F1 is
    // U+F704, so F19 is eighteen further, U+F716.
    const std::pair<uint32_t, std::optional<std::string>> characters[] = {
        {36, "\r"},  {53, "\x1b"}, {126, "\uF700"}, {123, "\uF702"}, {115, "\uF729"}, {122, "\uF704"},
        {80, "\uF716"}, {24, "="}, {42, "\\"},      {0, "a"},        {29, "0"},       {200, std::nullopt},
    };
    for (const auto& [code, character] : characters) EXPECT_EQ(HotkeyManager::menuKeyCharacter(code), character) << code;
}

TEST(HotkeyManager, RegistrationsFireByIdAndLeaveTheOtherScopeAlone) {
    FakeGlobalHotkeys desktop;
    HotkeyManager::useService(&desktop);
    std::vector<std::string> fired;
    ASSERT_TRUE(HotkeyManager::registerHotkey("ctrl+alt+z", [&] { fired.push_back("z down"); }, [&] { fired.push_back("z up"); }));
    HotkeyManager::Attempt popup = HotkeyManager::add({9, 0x300}, Scope::popup, [&] { fired.push_back("popup"); });
    ASSERT_EQ(popup.status, 0);
    ASSERT_EQ(desktop.added.size(), 2u);
    // The dictation hotkey was registered first, so the first entry is taken as its own;
    // registerHotkey gives no id back here.
    uint32_t dictationID = desktop.added.begin()->first;
    desktop.fire(dictationID, Edge::press);
    desktop.fire(dictationID, Edge::release);
    desktop.fire(popup.id, Edge::release);  // no release action: nothing
    desktop.fire(popup.id);
    EXPECT_EQ(fired, (std::vector<std::string>{"z down", "z up", "popup"}));

    HotkeyManager::unregisterAll(Scope::dictation);
    EXPECT_EQ(desktop.added.size(), 1u);
    desktop.fire(dictationID, Edge::release);  // a late event of a removed hotkey does nothing
    EXPECT_EQ(fired.size(), 3u);
    HotkeyManager::useService(nullptr);
}

TEST(HotkeyManager, IdsAreSpentByFailedAttemptsAndNeverReused) {
    FakeGlobalHotkeys desktop;
    HotkeyManager::useService(&desktop);
    HotkeyManager::Attempt first = HotkeyManager::add({6, 0x1800}, Scope::dictation, [] {});
    EXPECT_FALSE(HotkeyManager::registerHotkey("ctrl+alt+z", [] {}));  // this process holds it already
    EXPECT_FALSE(HotkeyManager::registerHotkey("shift+a", [] {}));     // refused before an id is taken
    HotkeyManager::unregister({first.id});
    HotkeyManager::Attempt again = HotkeyManager::add({6, 0x1800}, Scope::dictation, [] {});
    EXPECT_EQ(again.status, 0);
    // If the first id is n, the refused duplicate spends n + 1 and shift+a spends none, so this
    // one is n + 2. A late event for an old id thus cannot reach a newer hotkey.
    EXPECT_EQ(again.id, first.id + 2);
    HotkeyManager::useService(nullptr);
    EXPECT_EQ(HotkeyManager::add({6, 0x1800}, Scope::dictation, [] {}).status, GlobalHotkeys::noDesktopStatus);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
