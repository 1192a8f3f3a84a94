/*
 * Turns a pins command into one JSON request to the running instance and its reply into a printed
 * line and an exit code. Both commands take the same path: make the file path absolute, refuse one
 * that JSON cannot carry, send, then look for an error text before reading counts. No pins file is
 * opened here; the other process does that, which is why the path must not depend on this
 * process's working folder.
 */
#include "tebrin/Pins/PinsCLI.h"

#include "tebrin/Foundations/SocketClient.h"
#include "tebrin/Foundations/SocketIO.h"
#include "tebrin/Foundations/Characters.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace varnoli::PinsCLI {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A missing or non-integer count reads as 0, so a reply that lacks a field still gives a printable
// line.
int64_t count(const json& reply, const char* key) {
    auto found = reply.find(key);
    return found != reply.end() && found->is_number_integer() ? found->get<int64_t>() : 0;
}

std::optional<std::string> errorText(const json& reply) {
    auto found = reply.find("error");
    if (found == reply.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

std::optional<json> send(const json& request) {
    const std::string socketPath = controlSocketPath();
    auto reply = SocketClient::request(request, socketPath);
    // A reply that is not a JSON object is treated like no reply, so callers can look up keys
    // without checking the type again.
    if (reply && reply->is_object()) return reply;
    SocketIO::printError("varnoli: no running varnoli daemon found (socket: " + socketPath + ")");
    return std::nullopt;
}

std::string absolute(const std::string& path) {
    std::string expanded = path;
    // Only the user's own home is expanded; "~other/x" is taken as a relative path.
    if (expanded == "~" || expanded.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        // With HOME as "/home/a", "~/p.json" becomes "/home/a/p.json". When HOME is unset or empty
        // the "~" stays and is joined to the working folder like any other name.
        if (home && *home) expanded = std::string(home) + expanded.substr(1);
    }
    // An absolute path is returned as typed, without normalising.
    if (expanded.starts_with("/")) return expanded;
    std::error_code ignored;
    return (fs::current_path(ignored) / expanded).lexically_normal().string();
}

int fail(const std::string& message) {
    SocketIO::printError("varnoli: " + message);
    return 1;
}

namespace {

// A path travels to the running instance as JSON text, which holds UTF-8 only; one that is not
// cannot be named there without becoming the name of another file.
std::optional<std::string> unsendable(const std::string& target) {
    if (Characters::isValidUTF8(target)) return std::nullopt;
    return "the file path is not valid UTF-8 text: " + Characters::repairedUTF8(target);
}

}  // namespace

int exportFile(const std::string& path, bool includeSecrets) {
    const std::string target = absolute(path);
    // Checked after absolute(), since the home or working folder may bring in the invalid bytes
    // too.
    if (auto refusal = unsendable(target)) return fail(*refusal);
    auto reply = send(json{{"op", "pins-export"}, {"path", target}, {"includeSecrets", includeSecrets}});
    if (!reply) return 1;
    if (auto message = errorText(*reply)) return fail(*message);
    std::string line = "exported " + std::to_string(count(*reply, "count")) + " pin(s) to " + target;
    const std::pair<const char*, const char*> extras[] = {
        {"skippedFiles", " file pin(s) left out"},
        {"skippedImages", " unreadable image(s) left out"},
        {"skippedSecrets", " likely secret(s) left out (--include-secrets to keep them)"},
    };
    // Only counts above zero are mentioned: 4 exported with 1 image skipped gives "exported 4
    // pin(s) to <path>; 1 unreadable image(s) left out".
    for (const auto& [key, words] : extras)
        if (int64_t n = count(*reply, key); n > 0) line += "; " + std::to_string(n) + words;
    std::puts(line.c_str());
    return 0;
}

int importFile(const std::string& path, bool apply) {
    const std::string target = absolute(path);
    if (auto refusal = unsendable(target)) return fail(*refusal);
    auto reply = send(json{{"op", "pins-import"}, {"path", target}, {"apply", apply}});
    if (!reply) return 1;
    if (auto message = errorText(*reply)) return fail(*message);
    // These counts come from the plan, so they are printed with or without `apply`.
    const int64_t add = count(*reply, "add");
    std::puts(("new: " + std::to_string(add) + ", already here: " + std::to_string(count(*reply, "existing")) +
               ", unreadable: " + std::to_string(count(*reply, "unreadable")))
                  .c_str());
    if (apply) {
        std::puts(("added " + std::to_string(count(*reply, "added")) + " pin(s)").c_str());
        return 0;
    }
    if (add > 0) {
        std::puts(("nothing was changed; run again with --yes to add the " + std::to_string(add) + " new pin(s)").c_str());
        // Lets a script tell "there are new pins to add" from both success and failure. When
        // nothing is new, a trial run gives 0.
        return 2;
    }
    return 0;
}

}  // namespace varnoli::PinsCLI
