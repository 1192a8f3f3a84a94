#include "Platform/ProcessInfo.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace varnoli::ProcessInfo {

namespace {

// One of the process's records under /proc, whole; empty when there is none. Read through the
// stream, which takes the error of a process that ended between the open and the read as nothing
// read: the file buffer read on its own throws it.
std::string record(int pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    return read.str();
}

// Field `index` of /proc/<pid>/stat, counted as proc(5) counts them (3 is the state). The command
// name before them sits in parentheses and may hold blanks, parentheses and line ends: the fields
// follow the last ')'.
std::optional<std::string> statField(int pid, int index) {
    if (pid <= 0 || index < 3) return std::nullopt;
    const std::string text = record(pid, "stat");
    size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    for (int at = 3; at <= index; ++at)
        if (!(fields >> field)) return std::nullopt;
    return field;
}

// A process's environment as it started: each "NAME=value" entry, at most the first 256 KiB.
std::vector<std::string> environment(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string text(256 * 1024, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    std::vector<std::string> entries;
    for (size_t start = 0; start < text.size();) {
        size_t end = std::min(text.find('\0', start), text.size());
        entries.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

// The Wine prefix a Wine process serves ("" for the default one), or none for any other process:
// Wine's loader marks every process it starts with WINELOADERNOEXEC.
std::optional<std::string> winePrefix(int pid) {
    bool wine = false;
    std::string prefix;
    for (const std::string& entry : environment(pid)) {
        if (entry.starts_with("WINELOADERNOEXEC=")) wine = true;
        if (entry.starts_with("WINEPREFIX=")) prefix = entry.substr(11);
    }
    if (!wine) return std::nullopt;
    while (prefix.size() > 1 && prefix.ends_with('/')) prefix.pop_back();
    return prefix;
}

}  // namespace

std::optional<uint64_t> startTime(int pid) {
    auto field = statField(pid, 22);
    if (!field) return std::nullopt;
    try {
        return std::stoull(*field);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<int> parent(int pid) {
    auto field = statField(pid, 4);
    int parent = 0;
    if (!field || std::from_chars(field->data(), field->data() + field->size(), parent).ec != std::errc())
        return std::nullopt;
    return parent;
}

std::string auxiliaryVector(int pid) { return pid > 0 ? record(pid, "auxv") : std::string(); }

std::optional<std::string> executable(int pid) {
    if (pid <= 0) return std::nullopt;
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error || target.empty()) return std::nullopt;
    return target.string();
}

bool oneProgram(int pid, int otherPid) {
    if (pid <= 0 || otherPid <= 0) return false;
    const std::optional<std::string> file = executable(pid);
    if (file && (pid == otherPid || (!file->ends_with(" (deleted)") && file == executable(otherPid)))) return true;
    const std::optional<std::string> prefix = winePrefix(pid);
    return prefix && prefix == winePrefix(otherPid);
}

}  // namespace varnoli::ProcessInfo
