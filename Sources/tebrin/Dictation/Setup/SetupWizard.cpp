/*
 * Derives the assistant's step list, button row and settings warning from a SetupFacts value,
 * keeping no state between calls. steps() is the base: it decides which steps exist and how they
 * stand, and stepIDs(), firstUnfinishedStep(), canAdvance() and footer() build on it. footer()
 * joins the numbering from position() with the advance rules. missingRequirements() tests the
 * facts directly, so its conditions must stay in line with the required steps of steps().
 */
#include "tebrin/Dictation/Setup/SetupWizard.h"

#include "tebrin/Foundations/L10n.h"

#include <algorithm>

namespace varnoli {

const char* SetupFooter::titleKey(Primary primary) {
    switch (primary) {
        case Primary::start: return "dictation.setupAssistant.button.start";
        case Primary::later: return "dictation.setupAssistant.button.later";
        case Primary::finish: return "dictation.setupAssistant.button.finish";
        // A hidden button shares the continue title, so the result is never null.
        case Primary::hidden:
        case Primary::continueStep: break;
    }
    return "dictation.setupAssistant.button.continueStep";
}

namespace SetupWizard {
namespace {

SetupStepStatus doneWhen(bool done) { return done ? SetupStepStatus::satisfied : SetupStepStatus::needsAttention; }

bool isPractice(SetupStepID step) { return std::find(practices.begin(), practices.end(), step) != practices.end(); }

const char* requirementNameKey(SetupRequirement requirement) {
    switch (requirement) {
        case SetupRequirement::microphone: return "dictation.common.microphone";
        case SetupRequirement::accessibility: return "dictation.setupAssistant.step.accessibility";
        case SetupRequirement::model: break;
    }
    return "dictation.setupAssistant.step.model";
}

const char* requirementMessageKey(SetupRequirement requirement) {
    switch (requirement) {
        case SetupRequirement::microphone: return "dictation.setupAssistant.microphone.notGranted";
        case SetupRequirement::accessibility: return "dictation.setupAssistant.accessibility.notGranted";
        case SetupRequirement::model: break;
    }
    return "dictation.setupAssistant.model.notReady";
}

}  // namespace

// clipboardHistory is never listed, so position() finds no place for it and its footer carries no
// numbers.
std::vector<Step> steps(const SetupFacts& facts) {
    std::vector<Step> list{{SetupStepID::welcome, SetupStepStatus::satisfied, false},
                           {SetupStepID::microphoneAccess, doneWhen(facts.microphoneGranted), true},
                           {SetupStepID::accessibility, doneWhen(facts.accessibilityGranted), true}};
    // A running download still counts as needsAttention here, although canAdvance() lets the user
    // go on meanwhile.
    if (!facts.usesAppleRecognition)
        list.push_back({SetupStepID::models, doneWhen(facts.modelInstalled && facts.whisperCLIReady), true});
    // Evaluated before the practice steps are appended. When a permission is missing, practice
    // falls back to pending even if dictationTried is true.
    const bool requiredDone = std::all_of(list.begin(), list.end(), [](const Step& step) {
        return !step.isRequired || step.status == SetupStepStatus::satisfied;
    });
    const SetupStepStatus practice = requiredDone && facts.dictationTried ? SetupStepStatus::satisfied : SetupStepStatus::pending;
    if (facts.holdKeyBound) list.push_back({SetupStepID::practiceHold, practice, false});
    if (facts.handsFreeKeyBound) list.push_back({SetupStepID::practiceHandsFree, practice, false});
    list.push_back({SetupStepID::finish, SetupStepStatus::pending, false});
    return list;
}

std::vector<SetupStepID> stepIDs(const SetupFacts& facts) {
    std::vector<SetupStepID> ids;
    for (const Step& step : steps(facts)) ids.push_back(step.id);
    return ids;
}

std::optional<SetupStepID> firstUnfinishedStep(const SetupFacts& facts) {
    for (const Step& step : steps(facts))
        if (step.isRequired && step.status != SetupStepStatus::satisfied) return step.id;
    return std::nullopt;
}

// For welcome, microphoneAccess, accessibility, models, practiceHold, finish, the step
// accessibility gives {2, 4}: welcome and finish are left out before counting.
std::optional<std::pair<int, int>> position(SetupStepID step, const std::vector<SetupStepID>& ids) {
    std::vector<SetupStepID> counted;
    for (SetupStepID id : ids)
        if (id != SetupStepID::welcome && id != SetupStepID::finish) counted.push_back(id);
    auto found = std::find(counted.begin(), counted.end(), step);
    if (found == counted.end()) return std::nullopt;
    return std::pair{int(found - counted.begin()) + 1, int(counted.size())};
}

// Only the first practice in the list has to be carried out. With both keys bound,
// practiceHandsFree is optional and practiceHold is not; with only the hands-free key bound,
// practiceHandsFree comes first and is not optional.
bool isOptionalPractice(SetupStepID step, const std::vector<SetupStepID>& ids) {
    if (!isPractice(step)) return false;
    auto first = std::find_if(ids.begin(), ids.end(), isPractice);
    return first == ids.end() || *first != step;
}

bool canAdvance(SetupStepID from, const SetupFacts& facts) {
    switch (from) {
        case SetupStepID::practiceHold:
        case SetupStepID::practiceHandsFree:
            return isOptionalPractice(from, stepIDs(facts)) || facts.dictationTried;
        case SetupStepID::clipboardHistory: return true;
        case SetupStepID::models:
            if (facts.usesAppleRecognition) return true;  // not in the list
            if (facts.modelInstalled && facts.whisperCLIReady) return true;
            // The user need not wait for the download, but the CLI must be ready already.
            // firstUnfinishedStep() can still return models until the model is installed.
            return facts.modelDownloading && facts.whisperCLIReady;
        default: break;
    }
    // Decides for welcome and finish, which are not required and so pass, and for the two
    // permission steps, which need their grant.
    for (const Step& step : steps(facts))
        if (step.id == from) return !step.isRequired || step.status == SetupStepStatus::satisfied;
    return true;
}

// `granted` comes from the caller and alone decides the button of the two permission steps; the
// facts are not consulted for them. `practiceDone` changes only the title of an optional practice,
// not whether its button is enabled.
SetupFooter footer(SetupStepID step, const SetupFacts& facts, bool granted, bool practiceDone) {
    using Primary = SetupFooter::Primary;
    const std::vector<SetupStepID> ids = stepIDs(facts);
    SetupFooter row;
    row.showsBack = true;
    switch (step) {
        // These initialisers follow the field order of SetupFooter, so reordering its fields would
        // change their meaning. Both steps return before the numbering and show no way back.
        case SetupStepID::welcome: return {Primary::start, true, false, false, {}, {}};
        case SetupStepID::finish: return {Primary::finish, true, false, false, {}, {}};
        case SetupStepID::clipboardHistory:
            row.primary = Primary::continueStep;
            row.isEnabled = canAdvance(step, facts);
            break;
        case SetupStepID::microphoneAccess:
        case SetupStepID::accessibility:
            row.primary = granted ? Primary::continueStep : Primary::hidden;
            row.isEnabled = granted;
            row.showsHelp = true;
            break;
        case SetupStepID::models:
            row.primary = Primary::continueStep;
            row.isEnabled = canAdvance(step, facts);
            row.showsHelp = true;
            break;
        case SetupStepID::practiceHold:
        case SetupStepID::practiceHandsFree: {
            const bool optional = isOptionalPractice(step, ids);
            // An optional practice offers later until it is done, then continueStep; its button is
            // enabled in both cases.
            row.primary = optional && !practiceDone ? Primary::later : Primary::continueStep;
            row.isEnabled = optional || canAdvance(step, facts);
            row.showsHelp = true;
            break;
        }
    }
    if (auto place = position(step, ids)) {
        row.index = place->first;
        row.total = place->second;
    }
    return row;
}

std::vector<SetupRequirement> missingRequirements(const SetupFacts& facts) {
    std::vector<SetupRequirement> missing;
    if (!facts.microphoneGranted) missing.push_back(SetupRequirement::microphone);
    if (!facts.accessibilityGranted) missing.push_back(SetupRequirement::accessibility);
    // The same condition under which steps() lists models as needsAttention.
    if (!facts.usesAppleRecognition && !(facts.modelInstalled && facts.whisperCLIReady))
        missing.push_back(SetupRequirement::model);
    return missing;
}

std::string SettingsWarning::message() const {
    // front() is reached only with exactly one entry; two or more share a general title, and
    // detail() then names them.
    if (missing.size() == 1) return L10n::localized(requirementMessageKey(missing.front()));
    return L10n::localized("dictation.setupAssistant.incomplete.title");
}

std::string SettingsWarning::detail() const {
    if (missing.size() == 1) return L10n::localized("dictation.setupAssistant.incomplete.body.one");
    std::string names;
    const std::string separator = L10n::localized("dictation.setupAssistant.incomplete.separator");
    // The separator goes between names only, so three missing requirements give two separators, in
    // the order of `missing`.
    for (size_t i = 0; i < missing.size(); ++i) names += (i ? separator : "") + L10n::localized(requirementNameKey(missing[i]));
    return L10n::localized("dictation.setupAssistant.incomplete.body.many", {names});
}

}  // namespace SetupWizard
}  // namespace varnoli
