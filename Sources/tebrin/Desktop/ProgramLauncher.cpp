#include "tebrin/Desktop/ProgramLauncher.h"

#include <cerrno>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace varnoli::ProgramLauncher {
namespace {

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::map<std::string, std::string> byName;
    auto add = [&](const std::string& entry) {
        auto eq = entry.find('=');
        if (eq != std::string::npos && eq > 0) byName[entry.substr(0, eq)] = entry;
    };
    for (char** e = environ; e && *e; ++e) add(*e);
    for (const auto& entry : extra) add(entry);
    std::vector<std::string> merged;
    for (auto& [name, entry] : byName) merged.push_back(std::move(entry));
    return merged;
}

}  // namespace

int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    if (argv.empty() || argv[0].empty()) return EINVAL;
    std::vector<std::string> args = argv, env = mergedEnvironment(environment);
    std::vector<char*> argp, envp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    int error = args[0].find('/') == std::string::npos
                    ? posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data())
                    : posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return error;
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return 0;
}

int openWithDesktop(const std::filesystem::path& path) { return spawn({"xdg-open", path.string()}); }

}  // namespace varnoli::ProgramLauncher
