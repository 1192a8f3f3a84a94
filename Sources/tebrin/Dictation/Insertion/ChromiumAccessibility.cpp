/*
 * Asks Electron applications and Chromium browsers for their accessibility roles so that they
 * expose their tree. enableIfNeeded() goes through a ledger keyed by process id and start time,
 * which stops repeats after a success, spaces out failures and gives up after the fifth. wakeNow()
 * asks without consulting the ledger's decision, though it records a success there. Delayed
 * requests run through environment.after and work on copies of the application and the
 * environment.
 */
#include "tebrin/Dictation/Insertion/ChromiumAccessibility.h"

#include "Platform/Accessibility.h"
#include "Platform/Clock.h"
#include "tebrin/Dictation/Insertion/InsertionText.h"
#include "tebrin/Foundations/Logger.h"

#include <filesystem>

namespace varnoli::ElectronAccessibility {
namespace {

// retryDelay is longer than spacing, so the ledger does not refuse the automatic retry as too
// early.
constexpr double requestTimeout = 1.0, retryDelay = 1.5, spacing = 1.0;
constexpr int64_t maxFailures = 4;
// Below the program's folder: what an Electron application ships beside its program on Linux.
constexpr const char* electronMarker = "resources/app.asar";

enum class Kind { electron, browser };

// Steps 3 to 5 of the selection: which kind of application is asked, none when it is not.
std::optional<Kind> kindOf(const Application& app, const Environment& environment) {
    // An application that passes both tests counts as Electron and gets no second reading after a
    // success.
    if (isElectron(app, environment)) return Kind::electron;
    if (!isChromiumBrowser(app.bundleIdentifier)) return std::nullopt;
    return Kind::browser;
}

// This desktop has no switch to turn an Electron application's tree on: it builds the tree while
// the accessibility bus is up. Both kinds are asked by reading their roles, which also tells
// whether the application is on the bus at all.
int request(const Application& app, const Environment& environment) {
    return environment.accessibility.readApplicationRoles(app.pid, requestTimeout);
}

}  // namespace

const std::vector<std::string>& chromiumBrowserBundleIdentifiers() {
    static const std::vector<std::string> identifiers = {
        "com.google.Chrome",       "org.chromium.Chromium",  "com.microsoft.edgemac",
        "com.brave.Browser",       "com.vivaldi.Vivaldi",    "company.thebrowser.Browser",
        "company.thebrowser.dia",  "com.operasoftware.Opera", "com.operasoftware.OperaGX",
        // Their desktop entries here.
        "google-chrome",           "chromium",               "chromium-browser",
        "microsoft-edge",          "brave-browser",          "vivaldi-stable",
        "opera"};
    return identifiers;
}

bool isChromiumBrowser(const std::optional<std::string>& bundleIdentifier) {
    if (!bundleIdentifier) return false;
    const std::string id = InsertionText::trimmedLower(*bundleIdentifier, "");
    if (id.empty()) return false;
    size_t start = 0;
    // Checks the parts between the dots: com.google.chrome.helper is refused although its
    // beginning is listed.
    while (start <= id.size()) {
        size_t dot = id.find('.', start);
        std::string part = id.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part == "helper") return false;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    for (const std::string& listed : chromiumBrowserBundleIdentifiers()) {
        const std::string lower = InsertionText::trimmedLower(listed, "");
        // The added dot keeps the match to whole parts: com.google.chrome.beta matches,
        // com.google.chromeos does not.
        if (id == lower || id.starts_with(lower + ".")) return true;
    }
    return false;
}

Ledger::Decision Ledger::decision(const ProcessKey& process, double now) const {
    if (succeeded.contains(process)) return std::nullopt;
    auto failure = failures.find(process);
    if (failure == failures.end()) return 1;
    if (failure->second.count > maxFailures) return std::nullopt;
    if (now - failure->second.last < spacing) return std::nullopt;
    return failure->second.count + 1;
}

// Returns true for a process's first recorded failure, which starts the automatic retry; a success
// wipes the count.
bool Ledger::record(const ProcessKey& process, bool success, double now) {
    if (success) {
        succeeded.insert(process);
        failures.erase(process);
        return false;
    }
    Failure& failure = failures[process];
    const bool first = failure.count == 0;
    failure.count += 1;
    failure.last = now;
    return first;
}

Ledger& sharedLedger() {
    static Ledger ledger;
    return ledger;
}

bool isElectron(const Application& app, const Environment& environment) {
    if (!app.executable) return false;
    // For a program at /opt/app/app the marker is looked for at /opt/app/resources/app.asar.
    const std::filesystem::path folder = std::filesystem::path(*app.executable).parent_path();
    return environment.fileExists((folder / electronMarker).string());
}

void enableIfNeeded(const Application& app, Environment environment) {
    if (app.pid <= 0 || app.pid == environment.ownPID) return;
    std::optional<uint64_t> started = environment.startTime(app.pid);
    if (!started) return;
    Ledger& ledger = environment.ledger ? *environment.ledger : sharedLedger();
    // A process id can be reused, so the start time is part of the key and a new process gets its
    // own attempts.
    const ProcessKey key{app.pid, *started};
    // The ledger is asked before kindOf(), which spares settled processes the file check.
    Ledger::Decision attempt = ledger.decision(key, environment.clock.now());
    if (!attempt) return;
    std::optional<Kind> kind = kindOf(app, environment);
    if (!kind || !environment.accessibility.available()) return;
    const int error = request(app, environment);
    const bool first = ledger.record(key, error == 0, environment.clock.now());
    const std::string name = app.bundleIdentifier.value_or("?"), pid = std::to_string(app.pid);
    appLog().log(LogLevel::info, std::string("voice edit: asked") + (*attempt >= 2 ? " again" : "") + " " + name +
                                     " [" + pid + "] to expose its accessibility tree (" +
                                     (*kind == Kind::browser ? "by reading its role, " : "") +
                                     accessibility_error::words(error) + ")");
    if (*kind == Kind::browser && error == 0) {
        environment.after(retryDelay, [app, environment, key] {
            // The id may belong to another process by now, hence the comparison. The result of
            // this second reading is not recorded.
            if (environment.startTime(app.pid) == std::optional<uint64_t>(key.started)) request(app, environment);
        });
    }
    auto failure = ledger.failures.find(key);
    // The fifth failure brings the count to 5, above maxFailures. Later calls get no attempt from
    // the ledger and return before this point, so the warning is not repeated.
    if (failure != ledger.failures.end() && failure->second.count > maxFailures) {
        appLog().log(LogLevel::warn, "voice edit: gave up asking " + name + " [" + pid + "] after " +
                                         std::to_string(maxFailures + 1) + " attempts; a selection there will be dictated over");
        return;
    }
    // Later failures schedule nothing; further attempts then depend on new calls of this function.
    if (first) environment.after(retryDelay, [app, environment] { enableIfNeeded(app, environment); });
}

// None means that nothing was asked; otherwise the error of the request is returned, 0 for
// success.
std::optional<int> wakeNow(const Application& app, Environment environment) {
    if (app.pid <= 0 || app.pid == environment.ownPID) return std::nullopt;
    std::optional<uint64_t> started = environment.startTime(app.pid);
    if (!started || !kindOf(app, environment) || !environment.accessibility.available()) return std::nullopt;
    const int error = request(app, environment);
    if (error == 0) {
        Ledger& ledger = environment.ledger ? *environment.ledger : sharedLedger();
        // A recorded success keeps enableIfNeeded() from asking this process again. A failure is
        // returned but not counted, so it uses up no attempt.
        ledger.record({app.pid, *started}, true, environment.clock.now());
    }
    return error;
}

}  // namespace varnoli::ElectronAccessibility
