#pragma once
// What /proc says of a process the test started or the program started for it: its memory, its
// data limit, whether it still runs, a child of it found by name.
#include "Support/TestSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>

namespace varnoli::test {

// A field of /proc/<pid>/status in bytes (VmHWM, VmData: kB there); -1 when it cannot be read.
inline int64_t statusBytes(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::stoll(line.substr(field.size() + 1)) * 1024;
    return -1;
}

// The soft data limit of process `pid` ("Max data size" in /proc/<pid>/limits); -1 when it is
// unlimited or cannot be read.
inline int64_t dataLimit(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);)
        if (line.starts_with("Max data size")) {
            std::istringstream words(line.substr(std::strlen("Max data size")));
            std::string soft;
            words >> soft;
            return soft == "unlimited" ? -1 : std::stoll(soft);
        }
    return -1;
}

// Whether the process runs: neither gone nor a zombie its parent has not reaped yet.
inline bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    return std::getline(stat, line) && line.find(") Z") == std::string::npos;
}

// The running process of that name (its comm, at most 15 characters) whose parent is `parent`; 0
// while there is none. A zombie is not running: it is passed over. So is a child that has only just
// taken the name: the kernel names it as it starts the program, a moment before it sets the command
// line, which a busy machine makes long enough for a test to read an empty one.
inline pid_t childNamed(pid_t parent, const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        // pid (comm) state ppid ...; the name may hold spaces and parentheses, so it ends at the last ')'.
        const std::string stat = readFile(entry.path() / "stat");
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (stat.substr(open + 1, close - open - 1) == name &&
            std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state != 'Z' &&
            !readFile(entry.path() / "cmdline").empty())
            return pid_t(std::atoi(entry.path().filename().c_str()));
    }
    return 0;
}

}  // namespace varnoli::test
