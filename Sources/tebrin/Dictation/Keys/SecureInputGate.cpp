/*
 * Decides whether gestures must be dropped and limits how often a drop is logged, using two
 * injected probes for the on/off state and the owner. The caller is expected to ask isBlocking
 * before drop, because only isBlocking ends an episode and forgets what was logged. The lookup in
 * session records depends on its arguments alone and does not touch that memory.
 */
#include "tebrin/Dictation/Keys/SecureInputGate.h"

#include "tebrin/Foundations/L10n.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace varnoli {

std::string SecureInputOwner::logDescription() const {
    // Without a pid the owner counts as unknown, even if an identifier or name is set.
    if (!pid) return "owner unknown";
    std::string text = "pid " + std::to_string(*pid);
    if (bundleID) text += ", " + *bundleID;
    else if (name) text += ", " + *name;
    return text;
}

std::string_view SecureInputGate::rawValue(Gesture gesture) {
    return gesture == Gesture::hold ? "hold" : "double-tap";
}

SecureInputGate::SecureInputGate(std::function<bool()> isEnabled, std::function<SecureInputOwner()> owner)
    : isEnabledProbe(std::move(isEnabled)), ownerProbe(std::move(owner)) {}

SecureInputGate SecureInputGate::desktop() {
    return SecureInputGate([] { return false; }, &SecureInputGate::currentOwner);
}

bool SecureInputGate::isBlocking() {
    const bool on = isEnabledProbe();
    // Forgetting the owner and gestures here lets the next episode log afresh, even for the same
    // pid.
    if (!on && loggedPID_) {
        loggedPID_.reset();
        loggedGestures_.clear();
    }
    return on;
}

SecureInputGate::Drop SecureInputGate::drop(Gesture gesture) {
    Drop result{gesture, ownerProbe(), std::nullopt};
    // A change of owner also clears the gestures, so holds dropped under pids 7, 8 and 7 again
    // give three lines. An unknown owner is stored as a present but empty value, so its repeated
    // drops are not taken for a change.
    if (!loggedPID_ || *loggedPID_ != result.owner.pid) {
        loggedPID_ = result.owner.pid;
        loggedGestures_.clear();
    }
    // The insert succeeds only for a gesture not yet logged under this owner; later drops return
    // without a log line.
    if (loggedGestures_.insert(gesture).second)
        result.logLine = "key monitor: " + std::string(rawValue(gesture)) + " ignored — secure keyboard entry is on (" +
                         result.owner.logDescription() + ")";
    return result;
}

std::string SecureInputGate::userMessage(const std::optional<std::string>& name) {
    if (!name || name->empty()) return L10n::localized("dictation.secureInput.blocked");
    return L10n::localized("dictation.secureInput.blockedByApp", {FormatArg(*name)});
}

std::optional<int32_t> SecureInputGate::secureInputPID(const nlohmann::json& consoleUsers, uint32_t uid) {
    if (!consoleUsers.is_array()) return std::nullopt;
    // The user's own records come first. They are added again in the second pass, which is
    // harmless because the first positive pid ends the search. The pointers refer into
    // consoleUsers.
    std::vector<const nlohmann::json*> candidates;
    for (const nlohmann::json& record : consoleUsers) {
        if (!record.is_object()) continue;
        auto user = record.find("kCGSSessionUserIDKey");
        if (user != record.end() && user->is_number() && uint32_t(user->get<int64_t>()) == uid)
            candidates.push_back(&record);
    }
    for (const nlohmann::json& record : consoleUsers)
        if (record.is_object()) candidates.push_back(&record);
    for (const nlohmann::json* record : candidates) {
        if (record->empty()) continue;
        auto pid = record->find("kCGSSessionSecureInputPID");
        if (pid == record->end() || !pid->is_number()) continue;
        auto value = int32_t(pid->is_number_float() ? int64_t(pid->get<double>()) : pid->get<int64_t>());
        // Zero or a negative number does not end the search; the next candidate is tried.
        if (value > 0) return value;
    }
    return std::nullopt;
}

SecureInputOwner SecureInputGate::currentOwner() { return {}; }

}  // namespace varnoli
