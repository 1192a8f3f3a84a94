#include "tebrin/Control/ProgramEntry.h"

#include "AppInfra/Foundations/InfraLog.h"
#include "TebrinAPI/Control/LaunchArguments.h"
#include "TebrinAPI/Foundations/SocketProbe.h"
#include "tebrin/Control/ClientEntry.h"
#include "tebrin/Control/DictationCommands.h"
#include "tebrin/Control/SocketIO.h"
#include "tebrin/Control/SocketServer.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/MigrateStore.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Shell/RunningInstance.h"

namespace varnoli {
namespace {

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

}  // namespace

int varnoliClipboardMain(const std::vector<std::string>& arguments) {
    const LaunchMode mode = LaunchArguments::parse(arguments);
    if (auto done = runWithoutDesktop(mode)) return *done;
    InfraLog::setError([](const std::string& message) { appLog().log(LogLevel::error, message); });
    // These two look at their words before anything of the data folder or the settings is made.
    if (auto* languages = mode.as<LaunchMode::Languages>()) return runLanguages(languages->code);
    if (auto* file = mode.as<LaunchMode::DictateFile>()) return runDictateFile(file->path, file->mode);
    L10n::apply(Config::current().language);
    if (auto* migrate = mode.as<LaunchMode::MigrateStore>()) return MigrateStore::run(migrate->dryRun);
    if (mode.as<LaunchMode::Permissions>()) return runPermissions();
    return startDaemon(arguments);
}

}  // namespace varnoli
