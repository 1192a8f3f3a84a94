#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace varnoli {

// The process that holds secure keyboard entry, as far as it is known.
struct SecureInputOwner {
    std::optional<int32_t> pid;
    std::optional<std::string> bundleID;
    std::optional<std::string> name;  // what the user calls the application

    // "owner unknown", or "pid " and the number, then ", " and the identifier, else the name.
    std::string logDescription() const;
    bool operator==(const SecureInputOwner&) const = default;
};

// While some process has secure keyboard entry on, the key monitor recognises no gesture. The
// gate says when that is so, finds who holds it, writes one log line per owner and gesture kind
// in each period of secure input, and words the message the user sees when a hold was dropped.
//
// This desktop has no registry of secure keyboard entry: the gate of the running program never
// blocks and would report the owner as unknown (`desktop()`). Tests give it probes of their own.
class SecureInputGate {
public:
    enum class Gesture { hold, doubleTap };
    static std::string_view rawValue(Gesture gesture);  // "hold", "double-tap"

    struct Drop {
        Gesture gesture = Gesture::hold;
        SecureInputOwner owner;
        std::optional<std::string> logLine;  // only the first drop of this kind for this owner
        bool operator==(const Drop&) const = default;
    };

    SecureInputGate(std::function<bool()> isEnabled, std::function<SecureInputOwner()> owner);
    // The gate on this desktop: never blocking, the owner unknown.
    static SecureInputGate desktop();

    // Whether gestures must be dropped now; finding secure input off ends the episode.
    bool isBlocking();
    // Records a dropped gesture: its owner and, the first time in the episode, the log line.
    Drop drop(Gesture gesture);

    // The localised message for the user, with the application's name when there is one.
    static std::string userMessage(const std::optional<std::string>& name);

    // Which process of the console users' records holds secure input: first among the records of
    // the user `uid`, then among all, the first with a positive 32-bit secure-input pid.
    // `consoleUsers` is the registry's array of dictionaries ("kCGSSessionUserIDKey",
    // "kCGSSessionSecureInputPID").
    static std::optional<int32_t> secureInputPID(const nlohmann::json& consoleUsers, uint32_t uid);
    // The owner as this desktop can tell: unknown.
    static SecureInputOwner currentOwner();

    std::function<bool()> isEnabledProbe;
    std::function<SecureInputOwner()> ownerProbe;

private:
    // Absent: nothing logged in this episode; present and empty: logged for an unknown owner.
    std::optional<std::optional<int32_t>> loggedPID_;
    std::set<Gesture> loggedGestures_;
};

}  // namespace varnoli
