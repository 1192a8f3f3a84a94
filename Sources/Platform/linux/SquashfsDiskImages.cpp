#include "Platform/DiskImages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace varnoli::disk_images {
namespace fs = std::filesystem;
namespace {

// Runs a program by its argument vector (never a shell), its output thrown away; its exit status,
// or -1 when it could not be started (reason in `failure`).
int run(const std::vector<std::string>& argv, std::string& failure) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        failure = std::string("could not run ") + argv[0] + ": " + std::strerror(error);
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// mountinfo writes blanks, tabs, line feeds and backslashes as three octal digits.
std::string unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

bool hasOption(const std::string& options, const std::string& name) {
    std::istringstream in(options);
    for (std::string option; std::getline(in, option, ',');)
        if (option == name) return true;
    return false;
}

}  // namespace

std::optional<fs::path> attach(const fs::path& image, const fs::path& directory, std::string& failure) {
    // The image path becomes the mount's source name; a comma would end the option early.
    if (image.string().find_first_of(",\\\n") != std::string::npos) {
        failure = "the image path holds a comma, backslash or line feed";
        return std::nullopt;
    }
    std::string folder = (directory / "mount-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        failure = std::string("could not make a mount point: ") + std::strerror(errno);
        return std::nullopt;
    }
    int status = run({"squashfuse", "-o", "ro,subtype=squashfuse,fsname=" + image.string(), image.string(), folder}, failure);
    if (status != 0) {
        if (status > 0) failure = "squashfuse ended with status " + std::to_string(status);
        ::rmdir(folder.c_str());
        return std::nullopt;
    }
    return fs::path(folder);
}

bool detach(const fs::path& mountPoint) {
    std::string failure;
    if (run({"fusermount3", "-u", mountPoint.string()}, failure) != 0) return false;
    ::rmdir(mountPoint.c_str());
    return true;
}

std::vector<AttachedImage> parseMountInfo(const std::string& text, const fs::path& sysBlock) {
    std::vector<AttachedImage> images;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        auto fields = words(line);
        auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 6 || dash == fields.end() || fields.end() - dash < 3) continue;
        const std::string& type = *(dash + 1);
        const std::string source = unescape(*(dash + 2));
        AttachedImage image;
        image.device = fields[2];
        image.mountPoint = unescape(fields[4]);
        image.readOnly = hasOption(fields[5], "ro");
        if (type == "fuse.squashfuse" || type == "fuse.squashfuse_ll") {
            if (source.empty() || source.front() != '/') continue;
            image.imagePath = source;
        } else if (type == "squashfs" && source.rfind("/dev/loop", 0) == 0) {
            std::ifstream backing(sysBlock / fs::path(source).filename() / "loop" / "backing_file");
            std::string path;
            if (!std::getline(backing, path) || path.empty() || path.front() != '/') continue;
            image.imagePath = path;
        } else {
            continue;
        }
        images.push_back(image);
    }
    return images;
}

std::vector<AttachedImage> attachedImages() {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return parseMountInfo(text.str());
}

}  // namespace varnoli::disk_images
