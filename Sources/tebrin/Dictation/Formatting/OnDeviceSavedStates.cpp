#include "tebrin/Dictation/Formatting/OnDeviceSavedStates.h"

#include "TebrinAPI/Foundations/Libcrypto.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace varnoli::OnDeviceSavedStates {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view suffix = ".state", partialSuffix = ".partial";
constexpr size_t digits = 32;

bool isNamed(const std::string& name, std::string_view ending) {
    return name.size() == digits + ending.size() && name.ends_with(ending) &&
           std::all_of(name.begin(), name.begin() + digits, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool regularFile(const fs::path& path, struct stat& info) { return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode); }

}  // namespace

std::optional<std::string> fileName(std::string_view identity) {
    try {
        return libcrypto::sha256Hex(identity).substr(0, digits) + std::string(suffix);
    } catch (const std::runtime_error&) {
        return std::nullopt;  // no libcrypto: the runtime reads the instructions at each start
    }
}

std::string partialName(const std::string& name) { return name.substr(0, digits) + std::string(partialSuffix); }

bool present(const fs::path& folder, const std::string& name) {
    struct stat info{};
    return regularFile(folder / name, info);
}

bool complete(const fs::path& folder, const std::string& name, int64_t size) {
    struct stat info{};
    return regularFile(folder / name, info) && info.st_size == size;
}

bool rename(const fs::path& folder, const std::string& from, const std::string& to) {
    return ::rename((folder / from).c_str(), (folder / to).c_str()) == 0;
}

void touch(const fs::path& folder, const std::string& name) {
    ::utimensat(AT_FDCWD, (folder / name).c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
}

void remove(const fs::path& folder, const std::string& name) { ::unlink((folder / name).c_str()); }

void keepNewest(const fs::path& folder, size_t count) {
    std::vector<std::pair<int64_t, std::string>> states;  // last use, name
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        struct stat info{};
        if (isNamed(name, partialSuffix)) remove(folder, name);  // one save runs at a time: this one was cut short
        if (!isNamed(name, suffix) || !regularFile(it->path(), info)) continue;
        states.emplace_back(int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec, name);
    }
    if (states.size() <= count) return;
    std::ranges::sort(states, std::greater<>());
    for (size_t i = count; i < states.size(); ++i) remove(folder, states[i].second);
}

}  // namespace varnoli::OnDeviceSavedStates
