#include "tebrin/Control/ProgramEntry.h"

#include "AppInfra/Foundations/InfraLog.h"
#include "TebrinAPI/Control/LaunchArguments.h"
#include "TebrinAPI/Foundations/SocketProbe.h"
#include "tebrin/Control/ClientEntry.h"
#include "tebrin/Foundations/SocketIO.h"
#include "tebrin/Foundations/SocketServer.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Shell/InstanceStart.h"
#include "tebrin/Settings/Preferences.h"
#include "tebrin/Foundations/SocketClient.h"

namespace varnoli {
namespace {

// Becomes the running instance unless another process already serves the data folder.
int startDaemon(const std::vector<std::string>& arguments, const DesktopLoader& loadDesktop) {
    waitForPredecessor();
    const auto& home = Paths::resolvedHome().home;
    std::string path = controlSocketPath();
    // The lock first: two instances started together could both find the socket vacant.
    auto lock = InstanceLock::acquire(home / InstanceLock::fileName);
    if (!lock || SocketProbe::state(path, SocketProbe::probeTimeoutSeconds) == SocketProbe::PathState::live) {
        SocketIO::printError("varnoli: another instance is already serving " + path +
                             ".\nvarnoli: exiting without touching it; use `varnoli show` to bring it up.");
        // Started again from the launcher: the running instance brings its home window up.
        SocketClient::send(std::string(rawValue(SocketServer::Command::reopen)), path);
        return 5;
    }
    InstanceStart start = startServing(std::move(*lock), home, arguments);
    const DesktopProgram* desktop = loadDesktop();
    return desktop ? desktop->runInstance(start) : 1;
}

}  // namespace

int varnoliClipboardMain(const std::vector<std::string>& arguments, const DesktopLoader& loadDesktop) {
    const LaunchMode mode = LaunchArguments::parse(arguments);
    if (auto done = runWithoutDesktop(mode)) return *done;
    // Besides the launch-wide switch, the settings' own switch turns on the log's debug lines.
    if (Preferences::readBool("debug_log").value_or(false)) appLog().setDebugEnabled(true);
    InfraLog::setError([](const std::string& message) { appLog().log(LogLevel::error, message); });
    // Every command left needs the desktop program; only the running instance starts here.
    if (!mode.as<LaunchMode::Daemon>()) {
        const DesktopProgram* desktop = loadDesktop();
        return desktop ? desktop->runCommand(arguments) : 1;
    }
    L10n::apply(Config::current().language);
    return startDaemon(arguments, loadDesktop);
}

}  // namespace varnoli
