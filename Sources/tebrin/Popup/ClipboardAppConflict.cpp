#include "tebrin/Popup/ClipboardAppConflict.h"

#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Input/HotKey.h"
#include "tebrin/Popup/ui/ConflictAlert.h"
#include "tebrin/Settings/Config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <signal.h>
#include <unistd.h>

namespace varnoli::ClipboardAppConflict {
namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string displayName(const std::optional<std::string>& name, const std::optional<std::string>& identifier) {
    if (name && !name->empty()) return *name;
    return identifier.value_or("?");
}

std::string describe(const std::optional<std::string>& identifier, int pid) {
    return identifier.value_or("?") + " [" + std::to_string(pid) + "]";
}

bool isAlive(int pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

const std::set<std::string>& predecessorBundleIDs() {
    static const std::set<std::string> identifiers = {"com.tebrin.app", "com.tamo.sorven-clip"};
    return identifiers;
}

Flags& processFlags() {
    static Flags flags;
    return flags;
}

std::string shortcut() {
    const Config config = Config::current();
    if (config.hotKeyModifiers == 0) return L10n::localized("settings.shortcuts.unassigned");
    return HotKey::combinationText(config.hotKeyKeyCode, config.hotKeyModifiers);
}

void warnAboutRunningPredecessors() {
    warnAboutRunningPredecessors(RunningApplications::withDesktopIds(predecessorBundleIDs()), ConflictAlert::runInFront,
                                 RunningApplications::terminate, processFlags());
}

void warnAboutRunningPredecessors(const std::vector<RunningApplication>& running, const Presenter& present,
                                  const Terminator& terminate, Flags& flags) {
    if (flags.didWarnAboutPredecessors) return;
    std::vector<RunningApplication> matches;
    for (const RunningApplication& app : running)
        if (app.bundleIdentifier && predecessorBundleIDs().contains(lowered(*app.bundleIdentifier)))
            matches.push_back(app);
    if (matches.empty()) return;
    flags.didWarnAboutPredecessors = true;
    const RunningApplication& first = matches.front();
    const std::string name = displayName(first.localizedName, first.bundleIdentifier);
    appLog().log(LogLevel::warn, "conflict: " + describe(first.bundleIdentifier, first.pid) +
                                     " is running and may answer the history shortcut too");
    Alert alert{L10n::localized("alert.conflict.predecessor.title", {name}),
                L10n::localized("alert.conflict.predecessor.body", {name, shortcut()}),
                {L10n::localized("alert.conflict.predecessor.quit", {name}),
                 L10n::localized("alert.conflict.predecessor.keep")}};
    if (present(alert) == 0) {
        for (const RunningApplication& app : matches) {
            bool accepted = terminate(app);
            appLog().log(LogLevel::info, "conflict: asked " + describe(app.bundleIdentifier, app.pid) + " to quit (" +
                                             (accepted ? "true" : "false") + ")");
        }
    } else {
        appLog().log(LogLevel::info, "conflict: left " + first.bundleIdentifier.value_or("?") + " running");
    }
}

std::optional<FrontApplication> focusThief(const std::optional<FrontApplication>& target,
                                           FrontmostApplication& frontmost) {
    std::optional<FrontApplication> focused = frontmost.current();
    if (!focused || !focused->pid || *focused->pid <= 0 || *focused->pid == ::getpid()) return std::nullopt;
    if (target && target->pid == focused->pid) return std::nullopt;
    if (!isAlive(*focused->pid)) return std::nullopt;
    if (!target || !target->identifier || !focused->identifier) return focused;
    if (*target->identifier == *focused->identifier) return std::nullopt;
    return focused;
}

void reportStolenFocus(const FrontApplication& thief, const std::function<void()>& openShortcuts) {
    reportStolenFocus(thief, openShortcuts, ConflictAlert::runInFront, processFlags());
}

void reportStolenFocus(const FrontApplication& thief, const std::function<void()>& openShortcuts,
                       const Presenter& present, Flags& flags) {
    const std::string name = displayName(thief.name, thief.identifier);
    appLog().log(LogLevel::warn, "conflict: " + describe(thief.identifier, thief.pid.value_or(0)) +
                                     " took the keyboard right after the Popup opened");
    if (flags.didReportStolenFocus) return;
    flags.didReportStolenFocus = true;
    Alert alert{L10n::localized("alert.conflict.stolen.title"),
                L10n::localized("alert.conflict.stolen.body", {name, shortcut()}),
                {L10n::localized("alert.conflict.openShortcuts"), L10n::localized("common.close")}};
    if (present(alert) == 0 && openShortcuts) openShortcuts();
}

}  // namespace varnoli::ClipboardAppConflict
