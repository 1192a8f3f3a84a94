/*
 * Finds the running processes of installed applications by comparing executables, not names. The
 * desktop entries asked for are resolved to program files, then the executable of each of the
 * user's other processes in /proc is looked up among them. A result carries its executable, by
 * which the process is checked again before it is sent a signal. The search for a scheme's handler
 * reads the desktop entries only.
 */
#include "Platform/RunningApplications.h"

#include "Platform/XdgDirs.h"
#include "Platform/linux/DesktopEntries.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <map>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli::RunningApplications {
namespace fs = std::filesystem;
namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The first word of an Exec line, its double quotes removed.
std::string firstWord(const std::string& command) {
    size_t begin = command.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    if (command[begin] == '"') {
        size_t end = command.find('"', begin + 1);
        return end == std::string::npos ? "" : command.substr(begin + 1, end - begin - 1);
    }
    // Without a blank after the word, npos - begin is still larger than what is left, and substr
    // stops at the end of the text.
    return command.substr(begin, command.find_first_of(" \t", begin) - begin);
}

// Programs that start something else: the process would run them for any application.
bool isLauncher(const fs::path& program) {
    static const std::set<std::string> launchers = {"env", "sh", "bash", "dash", "zsh", "flatpak", "snap"};
    return launchers.contains(program.filename().string());
}

// The program file of an entry, links resolved; none when it cannot be found.
std::optional<fs::path> programOf(const desktop_entries::DesktopEntry& entry) {
    std::string word = !entry.tryExec.empty() ? entry.tryExec : firstWord(entry.exec);
    if (word.empty()) return std::nullopt;
    std::vector<fs::path> candidates;
    if (word.find('/') != std::string::npos) {
        candidates.emplace_back(word);
    } else {
        std::string path = xdg::environment("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
        for (size_t start = 0; start <= path.size();) {
            size_t end = std::min(path.find(':', start), path.size());
            // Empty and relative parts of PATH are skipped: "/a::/b" gives only /a and /b as
            // folders.
            if (fs::path dir = path.substr(start, end - start); dir.is_absolute()) candidates.push_back(dir / word);
            start = end + 1;
        }
    }
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        fs::path resolved = fs::canonical(candidate, error);
        // Both names are checked, because a link may hide a launcher: a program in /snap/bin
        // resolves to the snap command itself, which would stand for any snap.
        if (!error && fs::is_regular_file(resolved, error) && ::access(resolved.c_str(), X_OK) == 0 &&
            !isLauncher(candidate) && !isLauncher(resolved))
            return resolved;
    }
    return std::nullopt;
}

std::optional<int> pidFromName(const std::string& name) {
    int pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // from_chars stops at the first character that is not a digit, so "12ab" is refused because
    // end falls short of the name's end.
    if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
    return pid;
}

// The executable of one of this user's processes; none for another user's or a vanished one.
std::optional<fs::path> executableOf(int pid) {
    const fs::path entry = fs::path("/proc") / std::to_string(pid);
    struct stat status{};
    if (::stat(entry.c_str(), &status) != 0 || status.st_uid != ::getuid()) return std::nullopt;
    std::error_code error;
    // The link is read, not followed: the kernel gives a full path with links resolved, which can
    // be compared with the canonical one from programOf.
    fs::path exe = fs::read_symlink(entry / "exe", error);
    if (error) return std::nullopt;
    return exe;
}

}  // namespace

std::vector<RunningApplication> withDesktopIds(const std::set<std::string>& desktopIds) {
    std::set<std::string> wanted;
    for (const std::string& id : desktopIds) wanted.insert(lowered(id));
    // The pointers lead into entries, which must stay unchanged while the map is used. When two
    // entries share a program, emplace keeps the first.
    std::map<fs::path, const desktop_entries::DesktopEntry*> byProgram;
    const auto entries = desktop_entries::applicationEntries(desktop_entries::applicationFolders());
    for (const auto& entry : entries)
        if (wanted.contains(lowered(entry.id)))
            if (auto program = programOf(entry)) byProgram.emplace(*program, &entry);
    std::vector<RunningApplication> found;
    if (byProgram.empty()) return found;
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
        auto pid = pidFromName(process.path().filename().string());
        if (!pid || *pid == ::getpid()) continue;
        auto exe = executableOf(*pid);
        auto match = exe ? byProgram.find(*exe) : byProgram.end();
        if (match == byProgram.end()) continue;
        const auto& entry = *match->second;
        found.push_back({*pid, entry.id, entry.name.empty() ? std::nullopt : std::optional(entry.name), exe->string()});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return found;
}

bool terminate(const RunningApplication& app) {
    // kill takes 0 and negative numbers as process groups, so they are refused before a signal is
    // sent.
    if (app.pid <= 0 || app.pid == ::getpid() || app.executable.empty()) return false;
    // The pid may by now belong to another program, so the executable is read again.
    auto exe = executableOf(app.pid);
    if (!exe || *exe != fs::path(app.executable)) return false;
    // True means that the signal was sent; the process may still be running.
    return ::kill(app.pid, SIGTERM) == 0;
}

bool hasHandlerForScheme(const std::string& scheme) {
    // Both sides are put in lower case: "HTTPS" looks for "x-scheme-handler/https".
    const std::string type = "x-scheme-handler/" + lowered(scheme);
    for (const auto& entry : desktop_entries::applicationEntries(desktop_entries::applicationFolders()))
        for (const std::string& offered : entry.mimeTypes)
            if (lowered(offered) == type) return true;
    return false;
}

}  // namespace varnoli::RunningApplications
