/*
 * Checks what the setup assistant does at launch: whether it opens by itself the first time, and
 * whether it comes back at the step where it was left. The state lives in settings keys that
 * SettingsTestDomain stores and reads back: the seen revision, the finished flag, and a resume
 * marker made of a step and a time. stepToResume looks at the finished flag and the marker first,
 * asks for the SetupFacts only when it will reopen, and then picks the step. Log lines are checked
 * along with the result, since silence is part of the expected behaviour.
 */
#include "tebrin/Dictation/Setup/SetupResume.h"

#include "tebrin/Settings/SettingsTestDomain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using ID = SetupStepID;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
// A fixed time in seconds, handed in by the tests, so that marker ages are exact at the limits.
constexpr double now = 1'800'000'000;

// Facts with no unfinished step; a test takes one thing away to see where the assistant goes
// instead.
SetupFacts granted() {
    SetupFacts facts;
    facts.microphoneGranted = true;
    facts.accessibilityGranted = true;
    facts.modelInstalled = true;
    return facts;
}

TEST(FirstRunAutoShow, AFirstLaunchNeedsNoSettingAndNoRevision) {
    using Evidence = FirstRunAutoShow::Evidence;
    // The fields are, in order: data directory new, seen revision, number of settings keys,
    // enabled. Only the revision and the key count decide isFirstLaunch here; the state of the
    // directory is just logged.
    const Evidence fresh{true, std::nullopt, 0, true};
    EXPECT_TRUE(FirstRunAutoShow::isFirstLaunch(fresh));
    // A data folder that a command made before the first launch.
    EXPECT_TRUE(FirstRunAutoShow::isFirstLaunch(Evidence{false, std::nullopt, 0, true}));
    EXPECT_FALSE(FirstRunAutoShow::isFirstLaunch(Evidence{true, std::nullopt, 1, true}));
    EXPECT_FALSE(FirstRunAutoShow::isFirstLaunch(Evidence{true, 1, 0, true}));
    EXPECT_EQ(FirstRunAutoShow::describe(fresh, true),
              "first-run check: data directory new=true, setup marker=none, settings keys=0, enabled=true "
              "\u2192 opening the setup assistant");
    EXPECT_EQ(FirstRunAutoShow::describe(Evidence{false, 1, 12, true}, false),
              "first-run check: data directory new=false, setup marker=1, settings keys=12, enabled=true "
              "\u2192 not opening it");
}

TEST(SetupState, TheSeenRevisionIsWrittenAndLoggedOnceAndATextOneCounts) {
    test::SettingsTestDomain domain;
    SetupState::markSetupSeen();
    SetupState::markSetupSeen();
    EXPECT_EQ(domain.stored()["setup_assistant_seen_revision"], 1);
    EXPECT_THAT(domain.newLines(), ElementsAre(HasSubstr("setup assistant seen — recorded revision 1")));

    // Text that reads as the same number counts as recorded, so the stored value must still be the
    // string and not be rewritten as a number.
    domain.store({{"setup_assistant_seen_revision", "1"}});
    SetupState::markSetupSeen();
    EXPECT_EQ(domain.stored()["setup_assistant_seen_revision"], "1");
    // A malformed revision counts as none: it is replaced.
    domain.store({{"setup_assistant_seen_revision", "one"}});
    SetupState::markSetupSeen();
    EXPECT_EQ(domain.stored()["setup_assistant_seen_revision"], 1);
}

TEST(SetupResume, TheRememberedStepUnlessAnUnfinishedOneComesFirst) {
    SetupFacts noMicrophone = granted();
    noMicrophone.microphoneGranted = false;
    SetupFacts apple = granted();
    apple.usesAppleRecognition = true;
    // The remembered step wins unless an unfinished step stands before it: practiceHold without a
    // microphone goes back to microphoneAccess, while microphoneAccess itself stays. A step that
    // is not in the current list, such as models with Apple recognition, falls back to welcome.
    struct Case {
        const char* name;
        std::optional<ID> resuming;
        SetupFacts facts;
        ID expected;
    } const cases[] = {
        {"practice before the microphone", ID::practiceHold, noMicrophone, ID::microphoneAccess},
        {"accessibility, all granted", ID::accessibility, granted(), ID::accessibility},
        {"the unfinished step itself", ID::microphoneAccess, noMicrophone, ID::microphoneAccess},
        {"finish, all done", ID::finish, granted(), ID::finish},
        {"models with apple recognition", ID::models, apple, ID::welcome},
        {"clipboard history", ID::clipboardHistory, noMicrophone, ID::microphoneAccess},
        {"no step", std::nullopt, granted(), ID::welcome},
    };
    for (const Case& c : cases) EXPECT_EQ(SetupResume::step(c.resuming, c.facts), c.expected) << c.name;
}

TEST(SetupResume, AFreshMarkerReopensAndAStaleOneIsLoggedAndRemoved) {
    // A marker holds up to and including 1800 s of age, and a time slightly ahead is tolerated: 59
    // s passes, 61 s does not. An unknown step name still reopens, at welcome. An unreadable time
    // counts as no marker, so nothing reopens, yet both keys stay and no line is logged.
    struct Case {
        const char* name;
        nlohmann::json step, at;
        std::optional<ID> expected;
        bool kept;
    } const cases[] = {
        {"ten minutes", "accessibility", now - 600, ID::accessibility, true},
        {"thirty minutes exactly", "models", now - 1800, ID::models, true},
        {"as text", "accessibility", std::to_string(now - 10), ID::accessibility, true},
        {"59 s ahead", "practiceHold", now + 59, ID::practiceHold, true},
        {"61 s ahead", "practiceHold", now + 61, std::nullopt, false},
        {"31 minutes", "models", now - 1860, std::nullopt, false},
        {"a name no step has", "Models", now - 5, ID::welcome, true},
        {"a time that is no number", "models", "soon", std::nullopt, true},
    };
    // One settings domain per process: each case replaces what it holds.
    test::SettingsTestDomain domain;
    for (const Case& c : cases) {
        domain.store({{"setup_assistant_resume_step", c.step}, {"setup_assistant_resume_at", c.at}});
        // Counts the calls for the facts: one when a step is resumed, none when the marker is
        // already turned down.
        int asked = 0;
        auto result = SetupResume::stepToResume(now, [&] { return ++asked, granted(); });
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(domain.stored().contains("setup_assistant_resume_step"), c.kept) << c.name;
        EXPECT_EQ(domain.stored().contains("setup_assistant_resume_at"), c.kept) << c.name;
        EXPECT_EQ(asked, c.expected ? 1 : 0) << c.name;
        // newLines() gives the lines added since the last call, so it is read in every round;
        // otherwise a line from one case would show up in the next.
        const auto lines = domain.newLines();
        if (!c.kept)
            EXPECT_THAT(lines, ElementsAre(HasSubstr("setup assistant: left open more than 30 minutes ago — not reopening it")))
                << c.name;
        else
            EXPECT_TRUE(lines.empty()) << c.name;
    }
}

// A finished setup stays finished: a marker found after it (the assistant was open again at a
// quit, or a marker an earlier copy left) reopens nothing and is removed, with a line saying why.
// Finishing is recorded once.
TEST(SetupResume, AfterTheFinishAFreshMarkerReopensNothing) {
    test::SettingsTestDomain domain;
    SetupState::markSetupFinished();
    SetupState::markSetupFinished();
    EXPECT_TRUE(SetupState::setupFinished());
    EXPECT_EQ(domain.stored()["setup_assistant_finished"], true);
    EXPECT_THAT(domain.newLines(), ElementsAre(HasSubstr("setup assistant: setup finished — recorded")));

    domain.store({{"setup_assistant_finished", true}, {"setup_assistant_resume_step", "welcome"}, {"setup_assistant_resume_at", now - 60}});
    int asked = 0;
    EXPECT_EQ(SetupResume::stepToResume(now, [&] { return ++asked, granted(); }), std::nullopt);
    EXPECT_EQ(asked, 0);
    // Both marker keys go together and the finished flag stays, so the next launch finds no marker
    // to turn down.
    EXPECT_EQ(domain.stored(), (nlohmann::json{{"setup_assistant_finished", true}}));
    EXPECT_THAT(domain.newLines(), ElementsAre(HasSubstr("setup assistant: setup was finished — not reopening it")));

    // Not finished (or a value that is no Boolean): the marker reopens as before.
    domain.store({{"setup_assistant_finished", "maybe"}, {"setup_assistant_resume_step", "welcome"}, {"setup_assistant_resume_at", now - 60}});
    EXPECT_FALSE(SetupState::setupFinished());
    EXPECT_EQ(SetupResume::stepToResume(now, granted), ID::welcome);
}

TEST(SetupResume, NoteClearAndAHalfMarker) {
    test::SettingsTestDomain domain;
    SetupResume::note(ID::models, now);
    EXPECT_EQ(SetupResume::marker(), (SetupResume::Marker{"models", now}));
    EXPECT_EQ(domain.stored()["setup_assistant_resume_step"], "models");
    SetupResume::clear();
    EXPECT_EQ(domain.stored(), nlohmann::json::object());

    // A step without its time is no marker: nothing reopens and nothing is logged. clear() still
    // removes the leftover half, and leaves keys that are not its own.
    domain.store({{"setup_assistant_resume_step", "models"}, {"other", 1}});
    EXPECT_FALSE(SetupResume::marker());
    EXPECT_FALSE(SetupResume::stepToResume(now, [] { return SetupFacts{}; }));
    EXPECT_TRUE(domain.newLines().empty());
    SetupResume::clear();
    EXPECT_EQ(domain.stored(), (nlohmann::json{{"other", 1}}));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
