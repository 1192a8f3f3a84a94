#pragma once
#include "tebrin/History/History.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace varnoli {

// `varnoli pins export` and `varnoli pins import`: the command sends one request over the control
// socket and the running instance, which holds the history, does the work and answers with counts.
namespace PinsCLI {

// ---- The running instance's side ----
// Answers one "pins-export" or "pins-import" request; every failure is {"error": text}. Blocks
// until the file is read or written and the history has answered. An imported image is stored by
// `materialize`; without it, by the desktop's image codec (imageMaterializer).
nlohmann::json handle(const nlohmann::json& request, History& history, const History::Materialize& materialize);
nlohmann::json handle(const nlohmann::json& request, History& history);
// Stores an imported image's representations in the blobs folder with the desktop's image codec.
History::Materialize imageMaterializer();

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
