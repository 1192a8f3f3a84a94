#include "AppInfra/Shell/LoginItem.h"

#include "AppInfra/Foundations/InfraLog.h"
#include "Platform/AppBundle.h"
#include "Platform/BoundedFile.h"
#include "Platform/DurableFiles.h"
#include "Platform/PreferencesStore.h"
#include "Platform/XdgDirs.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <unistd.h>

namespace varnoli::LoginItem {
namespace fs = std::filesystem;

std::function<std::string()> bundleRequiredMessage = [] { return std::string("launch at login needs the .app bundle"); };

namespace {

std::string systemError(int error) { return std::strerror(error); }

// One argument of an Exec line. The quoting reserves " ` $ and \ (each escaped with a backslash),
// and the entry's value escapes each backslash once more; "%" is doubled so that it is no field code.
std::string execArgument(const std::string& word) {
    std::string quoted = "\"";
    for (char c : word) {
        if (c == '"' || c == '`' || c == '$') quoted += std::string("\\\\") + c;  // two backslashes, then the character
        else if (c == '\\') quoted += "\\\\\\\\";  // four backslashes
        else if (c == '%') quoted += "%%";
        else quoted += c;
    }
    return quoted + "\"";
}

// Written beside the target and renamed over it, so that the desktop never reads half an entry.
std::optional<std::string> writeAtomically(const fs::path& file, const std::string& text) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error) return error.message();
    if (auto failure = DurableFiles::replace(file, text, 0644)) return systemError(failure->error.value());
    return std::nullopt;
}

std::optional<std::string> registerEntry() {
    auto executable = app_bundle::commandPath();
    if (!executable) return std::string("the program's own path is unknown");
    auto entry = desktopEntry(executable->string());
    if (!entry) return std::string("the program's path cannot stand in an autostart entry");
    return writeAtomically(autostartFile(), *entry);
}

std::optional<std::string> unregisterEntry() {
    if (::unlink(autostartFile().c_str()) != 0 && errno != ENOENT) return systemError(errno);
    return std::nullopt;
}

void markDefaultApplied(PreferencesStore& preferences) {
    preferences.set(defaultAppliedKey, true);
    preferences.synchronize();
}

}  // namespace

bool isRunningFromAppBundle() { return app_bundle::installedPrefix().has_value(); }

fs::path autostartFile() { return xdg::configHome() / "autostart" / "varnoli.desktop"; }

std::optional<std::string> desktopEntry(const std::string& executable) {
    if (std::any_of(executable.begin(), executable.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
        return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Varnoli\n"
           "Exec=" + execArgument(executable) + "\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool isEnabled() {
    // A write killed before its rename leaves its new entry beside the old; the folder is shared
    // with other programs, so only new files of our own entry are taken away.
    DurableFiles::removeAbandonedVersions(autostartFile());
    // The autostart folder is the user's: a pipe there must not hold the reader.
    BoundedFile::Contents contents = BoundedFile::read(autostartFile(), 1024 * 1024);
    if (!contents.ok()) return false;
    bool hidden = false;
    std::istringstream lines(contents.bytes);
    for (std::string text; std::getline(lines, text);) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text == "Hidden=true" || text == "X-GNOME-Autostart-enabled=false") hidden = true;
    }
    return !hidden;
}

std::optional<std::string> setEnabled(bool enabled) {
    if (!isRunningFromAppBundle()) {
        InfraLog::error("launchAtLogin: not running from an .app bundle; SMAppService unavailable");
        return bundleRequiredMessage();
    }
    auto failure = enabled ? registerEntry() : unregisterEntry();
    if (failure) {
        InfraLog::error(std::string("launchAtLogin: SMAppService ") + (enabled ? "register" : "unregister") +
                        " failed: " + *failure);
        return failure;
    }
    InfraLog::info(std::string("launchAtLogin: ") + (enabled ? "registered" : "unregistered"));
    return std::nullopt;
}

std::optional<std::string> applyDefaultIfNeeded(PreferencesStore& preferences) {
    auto applied = preferences.value(defaultAppliedKey);
    if (applied.is_boolean() && applied.get<bool>()) return std::nullopt;
    if (!isRunningFromAppBundle()) {
        InfraLog::info("launchAtLogin: not an .app bundle — leaving the default to a run that can register");
        return std::nullopt;
    }
    std::optional<std::string> failure;
    if (!isEnabled()) failure = setEnabled(true);
    markDefaultApplied(preferences);
    InfraLog::info("launchAtLogin: default applied (on) — " +
                   (failure ? "registration failed: " + *failure : std::string("registered")));
    return failure;
}

void applySuiteLoginItemChoice(const std::vector<std::string>& arguments, PreferencesStore& preferences) {
    auto has = [&](const char* word) { return std::find(arguments.begin(), arguments.end(), word) != arguments.end(); };
    std::optional<bool> choice;
    if (has("--suite-launch-at-login=on")) choice = true;
    else if (has("--suite-launch-at-login=off")) choice = false;
    if (!choice || !isRunningFromAppBundle()) return;
    if (*choice != isEnabled()) setEnabled(*choice);
    markDefaultApplied(preferences);
}

}  // namespace varnoli::LoginItem
