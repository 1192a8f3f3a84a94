/*
 * Checks how HotkeyManager reads combination strings into a key code and modifier mask, and how it
 * turns triggers and key codes into text for display. The calls are static and work from tables of
 * input and expected result, without installing a hotkey service. Each loop streams its input into
 * the assertion, so a failing row names itself. The one piece of shared state changed here is the
 * interface language.
 */
#include "tebrin/Dictation/Keys/HotkeyManager.h"

#include "tebrin/Foundations/L10n.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
using Spec = HotkeyManager::Spec;

// The second number of a Spec is an OR of modifier bits: cmd 0x100, shift 0x200, alt 0x800, ctrl
// 0x1000. "Ctrl + Alt + Z" is therefore 0x1000 | 0x800 = 0x1800 with key code 6.
TEST(HotkeyManager, ParsesCombinationsWhateverTheCaseBlanksAndModifierOrder) {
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
    for (const auto& [text, spec] : cases) EXPECT_EQ(HotkeyManager::parseQuietly(text), spec) << text;
}

TEST(HotkeyManager, ShowsModifierSymbolsInFixedOrderThenTheKey) {
    // The row with all four modifiers lists them in exactly the reverse of the expected symbols.
    // Text that cannot be read comes back unchanged instead of empty.
    const std::pair<const char*, const char*> cases[] = {
        {"cmd+shift+space", "⇧⌘Space"},
        {"ctrl+alt+z", "⌃⌥Z"},
        {"cmd+shift+alt+ctrl+f5", "⌃⌥⇧⌘F5"},
        {"cmd+=", "⌘="},
        {"alt+enter", "⌥↩"},
        {"ctrl+backslash", "⌃\\"},
        {"ctrl+9", "⌃9"},
        {"NONE", "NONE"},  // not the exact "none", and no key name: unchanged
        {"bogus", "bogus"},
        {"ctrl+", "ctrl+"},
    };
    for (const auto& [trigger, shown] : cases) EXPECT_EQ(HotkeyManager::displayString(trigger), shown) << trigger;
}

TEST(HotkeyManager, NoneIsTheNotSetTextOfTheInterfaceLanguage) {
    EXPECT_EQ(HotkeyManager::displayString("none"), "Not set");
    // The same trigger is asked for again after the switch, so the text must be looked up at each
    // call and not kept from the first.
    L10n::apply(AppLanguage::ja);
    EXPECT_EQ(HotkeyManager::displayString("none"), "未設定");
}

TEST(HotkeyManager, NamesKeysBySymbolWordOrUpperCasedName) {
    const std::pair<uint32_t, const char*>
        cases[] =
            {
                {49, "Space"}, {0, "A"},   {29, "0"},  {122, "F1"},     {80, "F19"},   {36, "↩"},
                {48, "⇥"},     {51, "⌫"},  {53, "⎋"},  {117, "⌦"},      {115, "↖"},    {119, "↘"},
                {116, "⇞"},    {121, "⇟"}, {123, "←"}, {124, "→"},      {125, "↓"},    {126, "↑"},
                {27, "-"},     {50, "`"},  {42, "\\"}, {200, "KEY200"}, {10, "KEY10"},  // codes without a name
            };
    for (const auto& [code, shown] : cases) EXPECT_EQ(HotkeyManager::keyDisplayName(code), shown) << code;
}

}  // namespace
}  // namespace varnoli
