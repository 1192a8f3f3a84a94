#pragma once
#include <string>
#include <vector>

namespace varnoli {

// Trouble with the dictation service during a practice dictation.
struct SetupServerTrouble {
    enum class Kind { failed, needsSignIn, unreachable };
    Kind kind = Kind::failed;
    std::string message;  // for `failed`: the message the dictation showed

    static SetupServerTrouble failed(std::string message) { return {Kind::failed, std::move(message)}; }
    static SetupServerTrouble needsSignIn() { return {Kind::needsSignIn, {}}; }
    static SetupServerTrouble unreachable() { return {Kind::unreachable, {}}; }
    friend bool operator==(const SetupServerTrouble&, const SetupServerTrouble&) = default;

    // The dictation flash messages, in the interface language now, that mean the service failed.
    static std::vector<std::string> serverFlashes();
};

}  // namespace varnoli
