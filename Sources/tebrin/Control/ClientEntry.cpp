/*
 * Carries out the launch modes that need no desktop library and turns each into an exit code. Help
 * and version go to standard output, a client word goes to the running instance over the control
 * socket, and the pins, bridge and installer modes are handed to their own modules. Failures found
 * here are printed to standard error with the program's name in front. A mode that matches no test
 * yields an empty optional, which tells the caller to use the whole program.
 */
#include "tebrin/Control/ClientEntry.h"

#include "TebrinAPI/Control/LaunchArguments.h"
#include "tebrin/API/MCPBridge.h"
#include "tebrin/Foundations/SocketClient.h"
#include "tebrin/Foundations/SocketIO.h"
#include "tebrin/Foundations/SocketServer.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Pins/PinsCLI.h"
#include "tebrin/Foundations/AppVersion.h"
#include "tebrin/Update/InstallerUpdateHelper.h"
#include "Platform/PreferencesStore.h"
#include "TebrinAPI/Update/InstallerSafety.h"

#include <cstdio>
#include <string_view>

namespace varnoli {
namespace {

// Both failures exit with 1; the message alone tells a daemon that could not be reached from one
// that gave no answer.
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
    // Each listed outcome returns above. This covers an enum value outside them, since running off
    // the end of a non-void function is undefined.
    return 1;
}

// The second process that swaps the installed program once the running one has quit.
int runInstallerHelper(const std::vector<std::string>& words) {
    // Malformed words end here with 2, before the preferences are opened.
    auto request = InstallerHelperRequest::parse(words);
    if (!request) {
        SocketIO::printError("varnoli: invalid installer helper request");
        return 2;
    }
    // Owned by this frame, so the store outlives the helper's run, which works on a reference to
    // it.
    auto preferences = openApplicationPreferences();
    return InstallerUpdateHelper::run(*request, *preferences);
}

}  // namespace

int refuseUnknownArguments(const std::vector<std::string>& words) {
    const LaunchArguments::Refusal refused = LaunchArguments::refusal(words);
    SocketIO::printError("varnoli: " + refused.problem + "\n" + refused.usage);
    return 2;
}

// Test the result for presence, not for truth of the number: 0 is a finished success, while an
// empty optional means nothing was run.
std::optional<int> runWithoutDesktop(const LaunchMode& mode) {
    if (mode.as<LaunchMode::Help>()) {
        std::puts(LaunchArguments::usage().c_str());
        return 0;
    }
    if (mode.as<LaunchMode::Version>()) {
        std::puts(("varnoli " + appVersionText()).c_str());
        return 0;
    }
    if (auto* unknown = mode.as<LaunchMode::Unknown>()) return refuseUnknownArguments(unknown->words);
    if (auto* client = mode.as<LaunchMode::Client>()) return sendToRunningInstance(client->word);
    if (auto* pins = mode.as<LaunchMode::PinsExport>()) return PinsCLI::exportFile(pins->path, pins->includeSecrets);
    if (auto* pins = mode.as<LaunchMode::PinsImport>()) return PinsCLI::importFile(pins->path, pins->apply);
    if (mode.as<LaunchMode::McpBridge>()) return MCPBridge::runStandardIO();
    if (auto* helper = mode.as<LaunchMode::InstallerHelper>()) return runInstallerHelper(helper->words);
    // The running instance, the commands that open the data folder, the settings or the sound
    // server, and the self-test commands that drive the desktop's parts need the whole program.
    return std::nullopt;
}

}  // namespace varnoli
