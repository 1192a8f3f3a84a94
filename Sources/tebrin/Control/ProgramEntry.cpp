#include "tebrin/Control/ProgramEntry.h"

#include "AppInfra/Foundations/InfraLog.h"
#include "TebrinAPI/Control/LaunchArguments.h"
#include "TebrinAPI/Foundations/SocketProbe.h"
#include "tebrin/API/MCPBridge.h"
#include "tebrin/Control/SocketClient.h"
#include "tebrin/Control/SocketIO.h"
#include "tebrin/Control/SocketServer.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/MigrateStore.h"
#include "tebrin/Pins/PinsCLI.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Shell/AppVersion.h"
#include "tebrin/Shell/RunningInstance.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string_view>
#include <variant>

namespace varnoli {
namespace {

// The command word of each launch mode, in the order of LaunchMode::Value's cases (empty for the
// modes that are no command of their own).
constexpr std::array<std::string_view, 24> commandWords = {
    "",                   // Client
    "pins export",        // PinsExport
    "pins import",        // PinsImport
    "migrate-store",      // MigrateStore
    "dictate-file",       // DictateFile
    "hud-demo",           // HudDemo
    "sticky-demo",        // StickyDemo
    "readback-demo",      // ReadbackDemo
    "hotkeys",            // Hotkeys
    "insert-demo",        // InsertDemo
    "outcome-demo",       // OutcomeDemo
    "warmup-demo",        // WarmUpDemo
    "languages",          // Languages
    "installer-helper",   // InstallerHelper
    "",                   // Unknown
    "",                   // Daemon
    "mcp",                // McpBridge
    "input-source-demo",  // InputSourceDemo
    "activation-demo",    // ActivationDemo
    "log-demo",           // LogDemo
    "drift-demo",         // DriftDemo
    "permissions",        // Permissions
    "",                   // Help
    "",                   // Version
};
static_assert(commandWords.size() == std::variant_size_v<LaunchMode::Value>);

// A command whose subsystem this build does not have yet.
int notAvailable(const LaunchMode& mode) {
    SocketIO::printError("varnoli: " + std::string(commandWords[mode.value.index()]) +
                         " is not available in this build");
    return 1;
}

int sendToRunningInstance(const std::string& word) {
    std::string path = controlSocketPath();
    switch (SocketClient::send(word, path)) {
    case SocketClient::Delivery::taken: return 0;
    case SocketClient::Delivery::unreachable:
        SocketIO::printError("varnoli: no running varnoli daemon found (socket: " + path + ")");
        return 1;
    case SocketClient::Delivery::unanswered:
        SocketIO::printError("varnoli: the running varnoli did not answer (socket: " + path + ")");
        return 1;
    }
    return 1;
}

// Becomes the running instance unless another process already serves the data folder.
int startDaemon(const std::vector<std::string>& arguments) {
    waitForPredecessor();
    const auto& home = Paths::resolvedHome().home;
    std::string path = controlSocketPath();
    // The lock first: two instances started together could both find the socket vacant.
    auto lock = InstanceLock::acquire(home / InstanceLock::fileName);
    if (!lock || SocketProbe::state(path, SocketProbe::probeTimeoutSeconds) == SocketProbe::PathState::live) {
        SocketIO::printError("varnoli: another instance is already serving " + path +
                             ".\nvarnoli: exiting without touching it; use `varnoli show` to bring it up.");
        return 5;
    }
    return RunningInstance(std::move(*lock), home).run(arguments);
}

// The modes that only print: they run before the settings are read and the data folder is resolved,
// so they create, seed and tighten nothing. None for the modes that do work.
std::optional<int> printOnly(const LaunchMode& mode) {
    if (mode.as<LaunchMode::Help>()) {
        std::puts(LaunchArguments::usage().c_str());
        return 0;
    }
    if (mode.as<LaunchMode::Version>()) {
        std::puts(("varnoli " + appVersionText()).c_str());
        return 0;
    }
    if (auto* unknown = mode.as<LaunchMode::Unknown>()) return refuseUnknownArguments(unknown->words);
    bool served = mode.as<LaunchMode::Client>() || mode.as<LaunchMode::Daemon>() ||
                  mode.as<LaunchMode::MigrateStore>() || mode.as<LaunchMode::PinsExport>() ||
                  mode.as<LaunchMode::PinsImport>() || mode.as<LaunchMode::McpBridge>();
    if (!served) return notAvailable(mode);
    return std::nullopt;
}

int dispatch(const LaunchMode& mode, const std::vector<std::string>& arguments) {
    if (auto* client = mode.as<LaunchMode::Client>()) return sendToRunningInstance(client->word);
    if (auto* migrate = mode.as<LaunchMode::MigrateStore>()) return MigrateStore::run(migrate->dryRun);
    if (auto* pins = mode.as<LaunchMode::PinsExport>()) return PinsCLI::exportFile(pins->path, pins->includeSecrets);
    if (auto* pins = mode.as<LaunchMode::PinsImport>()) return PinsCLI::importFile(pins->path, pins->apply);
    if (mode.as<LaunchMode::McpBridge>()) return MCPBridge::runStandardIO();
    if (mode.as<LaunchMode::Daemon>()) return startDaemon(arguments);
    return notAvailable(mode);
}

}  // namespace

std::string controlSocketPath() { return (Paths::resolvedHome().home / SocketServer::fileName).string(); }

int refuseUnknownArguments(const std::vector<std::string>& words) {
    std::string joined;
    for (const auto& word : words) joined += (joined.empty() ? "" : " ") + word;
    SocketIO::printError("varnoli: unknown argument: " + joined + "\n" + LaunchArguments::usage());
    return 2;
}

int varnoliClipboardMain(const std::vector<std::string>& arguments) {
    const LaunchMode mode = LaunchArguments::parse(arguments);
    if (auto printed = printOnly(mode)) return *printed;
    InfraLog::setError([](const std::string& message) { appLog().log(LogLevel::error, message); });
    L10n::apply(Config::current().language);
    return dispatch(mode, arguments);
}

}  // namespace varnoli
