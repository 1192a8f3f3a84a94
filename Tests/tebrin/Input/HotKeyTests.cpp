/*
 * Exercises a single hot key from registration to release, together with the checks that decide
 * whether a combination may be assigned at all. The fixture puts a fake desktop behind the
 * manager's shared service, so a test can see what was registered, mark combinations as taken and
 * fire events by id. Fired events wait in a manual main queue until the test runs it, which lets a
 * test act between the event and its handler. Validation and naming need neither fake.
 * Combinations are a key code and a sum of modifier bits: 0x100 is shown as Ctrl, 0x200 as Shift,
 * 0x800 as Alt and 0x1000 as Super.
 */
#include "Platform/fake/FakeGlobalHotkeys.h"
#include "Platform/fake/ManualMainQueue.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Input/HotKey.h"
#include "tebrin/Settings/Config.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Combination = HotKey::Combination;
using Failure = HotKey::RegistrationFailure;
using Identity = HotKey::ShortcutIdentity;

class HotKeyTest : public ::testing::Test {
protected:
    void SetUp() override { HotkeyManager::useService(&desktop); }
    // The service is shared by the whole process, and the fake dies with the fixture right after
    // this, so the pointer must be cleared here.
    void TearDown() override { HotkeyManager::useService(nullptr); }

    // The hot key is given a function to ask for its combination, not a fixed value. The lambda
    // copies the combination, so it does not depend on the argument's lifetime.
    HotKey hotKeyFor(Combination combination) { return HotKey(main, [combination] { return combination; }); }

    FakeGlobalHotkeys desktop;
    ManualMainQueue main;
};

TEST_F(HotKeyTest, TheDefaultCombinationRegistersAndFiresOnTheMainQueue) {
    HotKey hotKey(main, [] { return Combination{9, 0x300}; });
    int fired = 0;
    hotKey.onFired = [&] { ++fired; };
    std::vector<std::optional<Failure>> told;
    // Success is reported as an empty failure, so the list also shows how often the callback ran:
    // one registration, one call.
    hotKey.onRegistrationChanged = [&](const std::optional<Failure>& failure) { told.push_back(failure); };
    ASSERT_TRUE(hotKey.registerHotKey());
    ASSERT_TRUE(hotKey.registration);
    EXPECT_EQ(desktop.added.at(*hotKey.registration), (std::pair<uint32_t, uint32_t>{9, 0x300}));
    EXPECT_EQ(told, (std::vector<std::optional<Failure>>{std::nullopt}));

    desktop.fire(*hotKey.registration);
    EXPECT_EQ(fired, 0);  // only after the current event
    main.runPending();
    EXPECT_EQ(fired, 1);

    // Registering again replaces the registration rather than adding a second one.
    ASSERT_TRUE(hotKey.registerHotKey());
    EXPECT_EQ(desktop.added.size(), 1u);
}

TEST_F(HotKeyTest, RefusalsBeforeTheDesktopIsAskedAndTheDesktopsOwn) {
    struct Case {
        Combination combination;
        Failure failure;
    };
    // Only the Super+Ctrl+K case depends on this entry. The unknown key code -1 is refused with
    // the desktop's own status, and the other cases are refused for their combination alone.
    desktop.taken.insert({40, 0x1100});
    const std::vector<Case> cases{
        {{9, 0}, {Failure::Kind::noModifiers}},         {{9, 0x200}, {Failure::Kind::shiftOnly}},
        {{18, 0x100}, {Failure::Kind::reservedByPopup}}, {{43, 0x100}, {Failure::Kind::reservedByPopup}},
        {{36, 0x800}, {Failure::Kind::reservedByPopup}}, {{40, 0x1100}, {Failure::Kind::alreadyTaken}},
        {{-1, 0x100}, {Failure::Kind::failed, GlobalHotkeys::unknownKeyStatus}},
    };
    for (const Case& c : cases) {
        HotKey hotKey = hotKeyFor(c.combination);
        EXPECT_FALSE(hotKey.registerHotKey()) << c.combination.keyCode;
        EXPECT_EQ(hotKey.registrationFailure, c.failure) << c.combination.keyCode;
        EXPECT_FALSE(hotKey.registration);
    }
    // The hot keys of the loop are gone by now, but each was also checked inside it, so no refusal
    // left a registration behind.
    EXPECT_TRUE(desktop.added.empty());
    EXPECT_EQ(Failure{Failure::Kind::alreadyTaken}.message(40, 0x1100),
              L10n::english("settings.shortcuts.hotKeyFailed.taken", {"Super+Ctrl+K"}));
}

TEST_F(HotKeyTest, ASuspendedHotKeyRegistersNothingUntilTheOwnerResumesIt) {
    HotKey hotKey = hotKeyFor({9, 0x300});
    ASSERT_TRUE(hotKey.registerHotKey());
    // Suspending both removes the current registration and makes later attempts fail, so a routine
    // re-registration cannot bring the hot key back while the owner wants it off.
    hotKey.suspend();
    EXPECT_TRUE(desktop.added.empty());
    EXPECT_FALSE(hotKey.registerHotKey());
    EXPECT_TRUE(desktop.added.empty());
    hotKey.isSuspended = false;
    EXPECT_TRUE(hotKey.registerHotKey());
}

TEST_F(HotKeyTest, AReleasedHotKeyUnregistersAndItsLateEventsDoNothing) {
    // Both variables live outside the block because they are read after the hot key is destroyed.
    uint32_t id = 0;
    int fired = 0;
    {
        HotKey hotKey = hotKeyFor({9, 0x300});
        hotKey.onFired = [&] { ++fired; };
        ASSERT_TRUE(hotKey.registerHotKey());
        id = *hotKey.registration;
        // The event is queued while the hot key is alive and runs after its end, so the queued
        // work must notice that its target is gone and not call the handler.
        desktop.fire(id);  // posted, not yet run
    }
    EXPECT_TRUE(desktop.added.empty());
    main.runPending();
    EXPECT_EQ(fired, 0);
}

TEST(HotKeyValidation, AnswersAsTheSettingsWindowShowsThem) {
    Config defaults;
    struct Case {
        Combination combination;
        Identity identity;
        std::optional<std::string> expected;
    };
    // Builds the expected duplicate message: the combination as shown, then the translated name of
    // the action that already has it.
    auto dup = [](const char* combination, const char* name) {
        return L10n::english("settings.shortcuts.invalid.duplicate", {combination, L10n::english(name)});
    };
    // The same combination can get different answers by identity. Ctrl+D is a duplicate for copy
    // but fine for pin, which owns it by default. A bare F is fine for the trim transform but not
    // for copy, and for that transform Alt alone is refused while Super alone is accepted.
    const std::vector<Case> cases{
        {{18, 0x100}, Identity::openHotKey(), L10n::english("settings.shortcuts.invalid.reserved", {"Ctrl+1"})},
        {{36, 0x800}, Identity::openHotKey(), L10n::english("settings.shortcuts.invalid.reservedForOpen", {"Alt+Return"})},
        {{9, 0}, Identity::openHotKey(), L10n::english("settings.shortcuts.invalid.needsModifier")},
        {{9, 0x200}, Identity::openHotKey(), L10n::english("settings.shortcuts.invalid.shiftOnly", {"Shift+V"})},
        {{2, 0x100}, Identity::openHotKey(), dup("Ctrl+D", "settings.shortcuts.action.pin")},
        {{11, 0x300}, Identity::openHotKey(), std::nullopt},
        {{2, 0x100}, Identity::of(HotKey::PopupShortcut::copy), dup("Ctrl+D", "settings.shortcuts.action.pin")},
        {{2, 0x100}, Identity::of(HotKey::PopupShortcut::pin), std::nullopt},
        {{9, 0x300}, Identity::of(HotKey::PopupShortcut::pin), dup("Ctrl+Shift+V", "settings.shortcuts.action.open")},
        {{43, 0x100}, Identity::of(HotKey::PopupShortcut::edit), L10n::english("settings.shortcuts.invalid.reserved", {"Ctrl+,"})},
        {{1, 0x100}, Identity::of(HotKey::PopupShortcut::edit), dup("Ctrl+S", "settings.shortcuts.pane.tarnavelle")},
        {{1, 0x100}, Identity::tarnavelle(), std::nullopt},
        {{3, 0}, Identity::of(PasteTransform::trim), std::nullopt},
        {{3, 0}, Identity::of(HotKey::PopupShortcut::copy), L10n::english("settings.shortcuts.invalid.needsCommand")},
        {{3, 0x800}, Identity::of(PasteTransform::trim), L10n::english("settings.shortcuts.invalid.needsCommand")},
        {{3, 0x1000}, Identity::of(PasteTransform::trim), std::nullopt},
        {{3, 0x100}, Identity::of(PasteTransform::trim), dup("Ctrl+F", "settings.shortcuts.action.pinFilter")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HotKey::validationError(c.combination.keyCode, c.combination.modifiers, c.identity, defaults), c.expected)
            << c.combination.keyCode << "/" << c.combination.modifiers;

    // A combination assigned by the user counts like a default one: it blocks the other transform
    // but not the one that holds it.
    Config assigned;
    assigned.transformUppercaseKeyCode = 32;
    assigned.transformUppercaseModifiers = 0x1100;
    EXPECT_EQ(HotKey::validationError(32, 0x1100, Identity::of(PasteTransform::lowercase), assigned),
              dup("Super+Ctrl+U", "popup.contextMenu.transform.uppercase"));
    EXPECT_EQ(HotKey::validationError(32, 0x1100, Identity::of(PasteTransform::uppercase), assigned), std::nullopt);
}

TEST(HotKeyVocabulary, NamesEquivalentsAndModifierFlags) {
    EXPECT_EQ(HotKey::keyEquivalent(53), "\x1b");
    EXPECT_EQ(HotKey::keyEquivalent(76), "\r");
    EXPECT_EQ(HotKey::keyEquivalent(9), "v");
    EXPECT_EQ(HotKey::keyEquivalent(122), "");  // F1 has a longer name
    EXPECT_EQ(HotKey::combinationText(9, 0), L10n::english("settings.shortcuts.unassigned"));
    // The bits are 0x1000, 0x800, 0x200 and 0x100, yet the names follow a fixed reading order with
    // Ctrl second, not the order of the bits.
    EXPECT_EQ(HotKey::combinationText(9, 0x1B00), "Super+Ctrl+Alt+Shift+V");
    // Qt's Ctrl, Shift, Alt and Meta; the keypad flag is dropped.
    EXPECT_EQ(HotKey::carbonModifiers(0x04000000 | 0x02000000 | 0x08000000 | 0x10000000 | 0x20000000), 0x1B00);
    EXPECT_EQ(HotKey::reservedCombinations().size(), 12u);
    EXPECT_EQ(HotKey::openHotKeyReservation(125, 0x800), HotKey::Reservation::popupKey);
    // The reservation matches the modifiers exactly: adding Ctrl to Alt, 0x800 + 0x100, makes the
    // same key free again.
    EXPECT_EQ(HotKey::openHotKeyReservation(125, 0x900), HotKey::Reservation::free);
    EXPECT_EQ(Identity::all().size(), 14u);
    // This transform has no combination by default, and that is reported as no value, not as a
    // combination of zeros.
    EXPECT_EQ(Identity::of(PasteTransform::trim).combination(Config{}), std::nullopt);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
