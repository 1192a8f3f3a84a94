/*
 * Exercises the rules of the setup assistant that depend only on SetupFacts, with no window,
 * settings or files. The facts decide which steps are listed and what status each has; from that
 * list follow the position shown, which practice is optional, whether the user may go on, and how
 * the footer looks. The last test covers the requirements still missing and the warning the
 * settings build from them. Most tests start from complete facts and change one or two, so that a
 * failure points to a single rule.
 */
#include "tebrin/Dictation/Setup/SetupWizard.h"

#include "tebrin/Foundations/L10n.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using ID = SetupStepID;
using Status = SetupStepStatus;
using Primary = SetupFooter::Primary;
using Steps = std::vector<SetupWizard::Step>;
using IDs = std::vector<ID>;

// Everything needed is in place but no dictation has been tried, so both practices are still open.
// The other facts keep their defaults, which include bound keys and a ready whisper program.
SetupFacts ready() {
    SetupFacts facts;
    facts.microphoneGranted = true;
    facts.accessibilityGranted = true;
    facts.modelInstalled = true;
    return facts;
}

TEST(SetupStep, TextsAreTheCaseNamesAndOnlyThoseNameAStep) {
    for (ID step : allSetupSteps) EXPECT_EQ(setupStepFromString(toString(step)), step);
    EXPECT_EQ(toString(ID::practiceHandsFree), "practiceHandsFree");
    // The match is exact: a capital letter, a trailing space or a mere beginning of a name gives
    // no step.
    for (const char* other : {"Welcome", "models ", "", "practice"}) EXPECT_FALSE(setupStepFromString(other)) << other;
}

TEST(SetupWizard, StepListFollowsTheFacts) {
    SetupFacts facts = ready();
    // The third field is true for just the three steps that missingRequirements can report.
    // Practices and finish are pending here, yet firstUnfinishedStep finds nothing in the same
    // facts further down, as pending alone does not make a step unfinished.
    EXPECT_EQ(SetupWizard::steps(facts), (Steps{{ID::welcome, Status::satisfied, false},
                                                {ID::microphoneAccess, Status::satisfied, true},
                                                {ID::accessibility, Status::satisfied, true},
                                                {ID::models, Status::satisfied, true},
                                                {ID::practiceHold, Status::pending, false},
                                                {ID::practiceHandsFree, Status::pending, false},
                                                {ID::finish, Status::pending, false}}));
    // Indices 4, 5 and 6 are practiceHold, practiceHandsFree and finish. One successful try
    // satisfies both practices; finish stays pending.
    facts.dictationTried = true;
    Steps tried = SetupWizard::steps(facts);
    EXPECT_EQ(tried[4].status, Status::satisfied);
    EXPECT_EQ(tried[5].status, Status::satisfied);
    EXPECT_EQ(tried[6].status, Status::pending);

    // A refused microphone keeps both practices pending, whatever a try said.
    facts.microphoneGranted = false;
    tried = SetupWizard::steps(facts);
    EXPECT_EQ(tried[1].status, Status::needsAttention);
    EXPECT_EQ(tried[4].status, Status::pending);
    EXPECT_EQ(tried[5].status, Status::pending);
    EXPECT_EQ(SetupWizard::firstUnfinishedStep(facts), ID::microphoneAccess);

    // Two facts shorten the list: Apple recognition drops models, and an unbound hold key drops
    // practiceHold. Missing grants remove nothing.
    SetupFacts apple;
    apple.usesAppleRecognition = true;
    apple.holdKeyBound = false;
    EXPECT_EQ(SetupWizard::stepIDs(apple), (IDs{ID::welcome, ID::microphoneAccess, ID::accessibility, ID::practiceHandsFree, ID::finish}));
    EXPECT_EQ(SetupWizard::firstUnfinishedStep(ready()), std::nullopt);
    // An installed model is not enough: without the whisper program the models step is unfinished.
    SetupFacts noProgram = ready();
    noProgram.whisperCLIReady = false;
    EXPECT_EQ(SetupWizard::firstUnfinishedStep(noProgram), ID::models);
}

TEST(SetupWizard, PositionsAndOptionalPractices) {
    const IDs all{ID::welcome, ID::microphoneAccess, ID::accessibility, ID::models, ID::practiceHold, ID::practiceHandsFree, ID::finish};
    // Welcome and finish are not counted, so seven steps give a total of 5, and practiceHold,
    // fifth in the list, is number 4. A step outside the list has no position.
    EXPECT_EQ(SetupWizard::position(ID::practiceHold, all), std::pair(4, 5));
    EXPECT_EQ(SetupWizard::position(ID::microphoneAccess, all), std::pair(1, 5));
    for (ID none : {ID::welcome, ID::finish, ID::clipboardHistory}) EXPECT_FALSE(SetupWizard::position(none, all));

    // The first practice in the list must be done and a later one may be skipped. Hands-free is
    // therefore optional after hold, but not when it is the only practice. A practice missing from
    // the list is not its first one and counts as optional too.
    EXPECT_FALSE(SetupWizard::isOptionalPractice(ID::practiceHold, all));
    EXPECT_TRUE(SetupWizard::isOptionalPractice(ID::practiceHandsFree, all));
    EXPECT_FALSE(SetupWizard::isOptionalPractice(ID::models, all));
    EXPECT_FALSE(SetupWizard::isOptionalPractice(ID::practiceHandsFree, IDs{ID::welcome, ID::practiceHandsFree, ID::finish}));
    EXPECT_TRUE(SetupWizard::isOptionalPractice(ID::practiceHold, IDs{ID::welcome, ID::finish}));
}

TEST(SetupWizard, CanAdvance) {
    struct Case {
        const char* name;
        ID from;
        std::function<void(SetupFacts&)> change;
        bool expected;
    };
    // A running download is enough to leave models, so nobody waits for it, but only with the
    // whisper program there. Once Apple recognition takes models off the list, the missing program
    // no longer blocks. A first practice needs a try; with the hold key unbound, that applies to
    // hands-free.
    const Case cases[] = {
        {"welcome", ID::welcome, [](SetupFacts&) {}, true},
        {"finish", ID::finish, [](SetupFacts& f) { f.microphoneGranted = false; }, true},
        {"clipboard history", ID::clipboardHistory, [](SetupFacts&) {}, true},
        {"microphone granted", ID::microphoneAccess, [](SetupFacts&) {}, true},
        {"microphone missing", ID::microphoneAccess, [](SetupFacts& f) { f.microphoneGranted = false; }, false},
        {"accessibility missing", ID::accessibility, [](SetupFacts& f) { f.accessibilityGranted = false; }, false},
        {"model installed", ID::models, [](SetupFacts&) {}, true},
        {"model downloading, program there", ID::models, [](SetupFacts& f) { f.modelInstalled = false; f.modelDownloading = true; }, true},
        {"model downloading, no program", ID::models,
         [](SetupFacts& f) { f.modelInstalled = false; f.modelDownloading = true; f.whisperCLIReady = false; }, false},
        {"model missing", ID::models, [](SetupFacts& f) { f.modelInstalled = false; }, false},
        {"models not in the list", ID::models, [](SetupFacts& f) { f.usesAppleRecognition = true; f.whisperCLIReady = false; }, true},
        {"first practice untried", ID::practiceHold, [](SetupFacts&) {}, false},
        {"first practice tried", ID::practiceHold, [](SetupFacts& f) { f.dictationTried = true; }, true},
        {"second practice untried", ID::practiceHandsFree, [](SetupFacts&) {}, true},
        {"only practice untried", ID::practiceHandsFree, [](SetupFacts& f) { f.holdKeyBound = false; }, false},
    };
    for (const Case& c : cases) {
        // Fresh facts for each case, so that one change cannot leak into the next.
        SetupFacts facts = ready();
        c.change(facts);
        EXPECT_EQ(SetupWizard::canAdvance(c.from, facts), c.expected) << c.name;
    }
}

TEST(SetupWizard, Footer) {
    struct Case {
        const char* name;
        ID step;
        std::function<void(SetupFacts&)> change;
        bool granted, practiceDone;
        SetupFooter expected;
    };
    auto same = [](SetupFacts&) {};
    // The last two fields are the position and total, empty for steps that have none; without the
    // hold practice, hands-free is 4 of 4 instead of 5 of 5. granted and practiceDone arrive apart
    // from the facts: for the optional hands-free step dictationTried is already true from the
    // hold practice, and practiceDone alone turns later into continueStep.
    const Case cases[] = {
        {"welcome", ID::welcome, same, false, false, {Primary::start, true, false, false, {}, {}}},
        {"finish", ID::finish, same, false, false, {Primary::finish, true, false, false, {}, {}}},
        {"clipboard history", ID::clipboardHistory, same, false, false, {Primary::continueStep, true, true, false, {}, {}}},
        {"microphone not granted", ID::microphoneAccess, [](SetupFacts& f) { f.microphoneGranted = false; }, false, false,
         {Primary::hidden, false, true, true, 1, 5}},
        {"accessibility granted", ID::accessibility, same, true, false, {Primary::continueStep, true, true, true, 2, 5}},
        {"models downloading", ID::models, [](SetupFacts& f) { f.modelInstalled = false; f.modelDownloading = true; }, false, false,
         {Primary::continueStep, true, true, true, 3, 5}},
        {"models, no program", ID::models, [](SetupFacts& f) { f.whisperCLIReady = false; f.modelDownloading = true; }, false, false,
         {Primary::continueStep, false, true, true, 3, 5}},
        {"hold untried", ID::practiceHold, same, false, false, {Primary::continueStep, false, true, true, 4, 5}},
        {"hold tried", ID::practiceHold, [](SetupFacts& f) { f.dictationTried = true; }, false, true,
         {Primary::continueStep, true, true, true, 4, 5}},
        {"hands-free optional", ID::practiceHandsFree, [](SetupFacts& f) { f.dictationTried = true; }, false, false,
         {Primary::later, true, true, true, 5, 5}},
        {"hands-free optional, worked", ID::practiceHandsFree, [](SetupFacts& f) { f.dictationTried = true; }, false, true,
         {Primary::continueStep, true, true, true, 5, 5}},
        {"hands-free only, untried", ID::practiceHandsFree, [](SetupFacts& f) { f.holdKeyBound = false; }, false, false,
         {Primary::continueStep, false, true, true, 4, 4}},
        {"hands-free only, tried", ID::practiceHandsFree, [](SetupFacts& f) { f.holdKeyBound = false; f.dictationTried = true; }, false, true,
         {Primary::continueStep, true, true, true, 4, 4}},
    };
    for (const Case& c : cases) {
        SetupFacts facts = ready();
        c.change(facts);
        EXPECT_EQ(SetupWizard::footer(c.step, facts, c.granted, c.practiceDone), c.expected) << c.name;
    }
    // A hidden button still has a title key, the same as for continueStep.
    EXPECT_STREQ(SetupFooter::titleKey(Primary::hidden), "dictation.setupAssistant.button.continueStep");
    EXPECT_STREQ(SetupFooter::titleKey(Primary::later), "dictation.setupAssistant.button.later");
}

TEST(SetupWizard, MissingRequirementsAndTheSettingsWarning) {
    // By default nothing is granted and no model is installed. The result keeps the order of the
    // steps, and with Apple recognition neither the model nor the whisper program is required.
    SetupFacts none;
    none.whisperCLIReady = false;
    EXPECT_EQ(SetupWizard::missingRequirements(none),
              (std::vector{SetupRequirement::microphone, SetupRequirement::accessibility, SetupRequirement::model}));
    SetupFacts apple = none;
    apple.usesAppleRecognition = true;
    EXPECT_EQ(SetupWizard::missingRequirements(apple), (std::vector{SetupRequirement::microphone, SetupRequirement::accessibility}));
    EXPECT_TRUE(SetupWizard::missingRequirements(ready()).empty());

    // A single missing requirement gets its own message and a general body. With several, the
    // title is general and the body names them in the order of missingRequirements.
    SetupWizard::SettingsWarning one{{SetupRequirement::accessibility}};
    EXPECT_EQ(one.message(), L10n::localized("dictation.setupAssistant.accessibility.notGranted"));
    EXPECT_EQ(one.detail(), L10n::localized("dictation.setupAssistant.incomplete.body.one"));
    SetupWizard::SettingsWarning all{SetupWizard::missingRequirements(none)};
    EXPECT_EQ(all.message(), L10n::localized("dictation.setupAssistant.incomplete.title"));
    EXPECT_EQ(all.detail(), "Still missing: Microphone, Accessibility, Speech model. Open the setup assistant to finish setting up "
                            "dictation.");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
