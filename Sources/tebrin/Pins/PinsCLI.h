#pragma once
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace varnoli {

class History;

// `varnoli pins export` and `varnoli pins import`: the command sends one request over the control
// socket and the running instance, which holds the history, does the work and answers with counts.
namespace PinsCLI {

// ---- The running instance's side ----
// Answers one "pins-export" or "pins-import" request; every failure is {"error": text}. Blocks
// until the file is read or written and the history has answered.
nlohmann::json handle(const nlohmann::json& request, History& history);

// ---- The command's side; each gives the process's exit code ----
int exportFile(const std::string& path, bool includeSecrets);  // 0 or 1
int importFile(const std::string& path, bool apply);           // 0, 1 or 2 (new pins, nothing changed)
// The reply; none (after a line on standard error) when no running instance answered readably.
std::optional<nlohmann::json> send(const nlohmann::json& request);
// "~" expanded, a relative path joined to the working folder and normalised.
std::string absolute(const std::string& path);
// "varnoli: <message>" on standard error; 1.
int fail(const std::string& message);

}  // namespace PinsCLI
}  // namespace varnoli
