#include "tebrin/Dictation/Setup/SetupResume.h"

#include "Platform/PreferencesStore.h"
#include "tebrin/Dictation/Setup/SetupWizard.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/Preferences.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace varnoli {
namespace {

PreferencesStore* setupPreferences() { return Config::resolvedDefaults().store; }

bool hasStoredValue(const char* key) {
    PreferencesStore* store = setupPreferences();
    return store && !store->value(key).is_null();
}

}  // namespace

bool FirstRunAutoShow::isFirstLaunch(const Evidence& evidence) {
    return evidence.settingsKeyCount == 0 && !evidence.setupMarker;
}

std::string FirstRunAutoShow::describe(const Evidence& evidence, bool opened) {
    auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    return "first-run check: data directory new=" + flag(evidence.dataDirectoryIsNew) + ", setup marker=" +
           (evidence.setupMarker ? std::to_string(*evidence.setupMarker) : "none") +
           ", settings keys=" + std::to_string(evidence.settingsKeyCount) + ", enabled=" + flag(evidence.enabled) +
           " \u2192 " + (opened ? "opening the setup assistant" : "not opening it");
}

void SetupState::markSetupSeen() {
    if (auto seen = Preferences::readInt(seenRevisionKey); seen && *seen >= 1) return;
    PreferencesStore* store = setupPreferences();
    if (!store) return;
    store->set(seenRevisionKey, 1);
    store->synchronize();
    appLog().log(LogLevel::info, "setup assistant seen — recorded revision 1");
}

void SetupState::markSetupFinished() {
    if (setupFinished()) return;
    PreferencesStore* store = setupPreferences();
    if (!store) return;
    store->set(finishedKey, true);
    store->synchronize();
    appLog().log(LogLevel::info, "setup assistant: setup finished — recorded");
}

bool SetupState::setupFinished() { return Preferences::readBool(finishedKey).value_or(false); }

std::optional<SetupResume::Marker> SetupResume::marker() {
    auto step = Preferences::readString(stepKey);
    auto at = Preferences::readDouble(atKey);
    if (!step || !at || !std::isfinite(*at)) return std::nullopt;
    return Marker{*step, *at};
}

void SetupResume::note(SetupStepID step, double at) {
    PreferencesStore* store = setupPreferences();
    if (!store) return;
    store->set(stepKey, toString(step));
    store->set(atKey, at);
    store->synchronize();
}

void SetupResume::clear() {
    if (!marker() && !hasStoredValue(stepKey) && !hasStoredValue(atKey)) return;
    PreferencesStore* store = setupPreferences();
    if (!store) return;
    store->remove(stepKey);
    store->remove(atKey);
    store->synchronize();
}

SetupStepID SetupResume::step(std::optional<SetupStepID> resuming, const SetupFacts& facts) {
    const std::vector<SetupStepID> ids = SetupWizard::stepIDs(facts);
    const std::optional<SetupStepID> unfinished = SetupWizard::firstUnfinishedStep(facts);
    auto at = [&](SetupStepID step) { return std::find(ids.begin(), ids.end(), step); };
    if (resuming && at(*resuming) != ids.end()) {
        if (unfinished && at(*unfinished) < at(*resuming)) return *unfinished;
        return *resuming;
    }
    return unfinished.value_or(ids.front());
}

std::optional<SetupStepID> SetupResume::stepToResume(double now, const std::function<SetupFacts()>& facts) {
    const std::optional<Marker> stored = marker();
    if (!stored) return std::nullopt;
    if (SetupState::setupFinished()) {
        appLog().log(LogLevel::info, "setup assistant: setup was finished — not reopening it");
        clear();
        return std::nullopt;
    }
    const double age = now - stored->at;
    if (age >= -futureAllowed && age <= staleAfter) return step(setupStepFromString(stored->step), facts());
    appLog().log(LogLevel::info, "setup assistant: left open more than 30 minutes ago — not reopening it");
    clear();
    return std::nullopt;
}

}  // namespace varnoli
