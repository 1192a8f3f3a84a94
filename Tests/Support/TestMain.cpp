#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// A test that forgets to point the system at a temporary folder must still never touch the user's
// real data, settings or log: every test program starts with a home and XDG folders of its own,
// made afresh and removed when it ends, so that test programs running side by side never read the
// settings another one saved. Child processes of a test inherit whatever the test chose, so this
// happens once, at the top; the home's path is returned to the program that made it.
std::filesystem::path isolateHome() {
    if (std::getenv("VARNOLI_TEST_ISOLATED")) return {};
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "varnoli-test-home-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("varnoli tests: cannot make a home of their own");
        std::exit(1);
    }
    const fs::path home = pattern;
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", ""}, {"XDG_DATA_HOME", ".local/share"}, {"XDG_CONFIG_HOME", ".config"},
        {"XDG_STATE_HOME", ".local/state"}, {"XDG_CACHE_HOME", ".cache"}};
    for (const auto& [variable, below] : folders) ::setenv(variable, (home / below).c_str(), 1);
    // The tests' desktops are X servers of their own, whatever session the developer sits in: a
    // Wayland session's words would change what the program says of its keys and typing.
    ::setenv("XDG_SESSION_TYPE", "x11", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("VARNOLI_TEST_ISOLATED", "1", 1);
    return home;
}

// Every process the tests start carries this mark in its environment, whatever becomes of its
// parent. Those still running when the tests end are killed: a process left behind would hold the
// test runner's output pipe open, and the runner waits for that pipe to close.
constexpr const char* runMark = "VARNOLI_TEST_RUN";

// False in a test program started by another one: the one that started it cleans up.
bool markRun() {
    if (std::getenv(runMark)) return false;
    ::setenv(runMark, std::to_string(::getpid()).c_str(), 1);
    return true;
}

// Whether the environment of process `pid` holds `entry` ("NAME=value") as a whole entry. Read with
// plain reads: the scan runs at the end of every test process, over every process of the machine.
bool environmentHolds(const char* pid, const std::string& entry) {
    const std::string path = std::string("/proc/") + pid + "/environ";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string environment(1, '\0');
    char chunk[16384];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) environment.append(chunk, static_cast<size_t>(got));
    ::close(fd);
    environment.push_back('\0');
    return environment.find('\0' + entry + '\0') != std::string::npos;
}

void killMarkedProcesses() {
    const std::string mark = std::string(runMark) + "=" + std::to_string(::getpid());
    DIR* proc = ::opendir("/proc");
    if (!proc) return;
    while (const dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        if (!*name || std::strspn(name, "0123456789") != std::strlen(name)) continue;
        const pid_t pid = static_cast<pid_t>(std::atol(name));
        if (pid != ::getpid() && environmentHolds(name, mark)) ::kill(pid, SIGKILL);
    }
    ::closedir(proc);
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path home = isolateHome();
    const bool ownsRun = markRun();
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (ownsRun) killMarkedProcesses();
    std::error_code error;
    if (!home.empty()) std::filesystem::remove_all(home, error);
    return result;
}
