#include "Platform/DiskImages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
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
    int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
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

std::optional<std::string> option(const std::string& options, const std::string& name) {
    std::istringstream in(options);
    for (std::string option; std::getline(in, option, ',');) {
        if (option == name) return "";
        if (option.rfind(name + "=", 0) == 0) return option.substr(name.size() + 1);
    }
    return std::nullopt;
}

uid_t userOption(const std::string& options) {
    auto text = option(options, "user_id");
    if (!text || text->empty() || text->find_first_not_of("0123456789") != std::string::npos || text->size() > 9)
        return uid_t(-1);
    return uid_t(std::stoul(*text));
}

uid_t ownerOf(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_uid : uid_t(-1);
}

std::string readWhole(const fs::path& file, size_t limit = 1 << 20) {
    std::ifstream in(file, std::ios::binary);
    std::string text(limit, '\0');
    in.read(text.data(), std::streamsize(limit));
    text.resize(size_t(in.gcount()));
    return text;
}

std::vector<std::string> nulSeparated(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, '\0');) out.push_back(item);
    return out;
}

fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path out = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : out;
}

// A squashfuse process of this user: its image (the file named by its argument that it holds open)
// and the folder it was asked to mount. Relative arguments are read from where the process was
// started (its PWD; squashfuse itself moves to "/"), and count only when the image they name is the
// file it holds open.
struct Served {
    fs::path image;
    fs::path mountPoint;
};

std::optional<Served> servedBy(const fs::path& process) {
    std::error_code error;
    auto exe = fs::read_symlink(process / "exe", error);
    if (error || (exe != squashfuseProgram && exe != squashfuseLowLevelProgram)) return std::nullopt;
    std::vector<std::string> positional;
    auto args = nulSeparated(readWhole(process / "cmdline"));
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "-o") ++i;
        else if (!args[i].empty() && args[i].front() != '-') positional.push_back(args[i]);
    }
    if (positional.size() < 2) return std::nullopt;
    std::vector<fs::path> open;
    for (const auto& fd : fs::directory_iterator(process / "fd", error)) {
        struct stat info {};
        std::error_code unreadable;
        auto target = fs::read_symlink(fd.path(), unreadable);
        if (!unreadable && ::stat(fd.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) open.push_back(target);
    }
    std::vector<fs::path> bases;
    for (const auto& entry : nulSeparated(readWhole(process / "environ")))
        if (entry.rfind("PWD=/", 0) == 0) bases.push_back(entry.substr(4));
    if (auto cwd = fs::read_symlink(process / "cwd", error); !error) bases.push_back(cwd);
    const fs::path image = positional[positional.size() - 2], mount = positional.back();
    for (const auto& base : bases) {
        const fs::path named = resolved(base / image);
        if (std::find(open.begin(), open.end(), named) != open.end()) return Served{named, resolved(base / mount)};
    }
    return std::nullopt;
}

std::vector<Served> squashfuseProcesses() {
    std::vector<Served> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos || ownerOf(entry.path()) != ::getuid()) continue;
        if (auto served = servedBy(entry.path())) found.push_back(std::move(*served));
    }
    return found;
}

// A plain `squashfuse image folder` names no image in the mount list: the one squashfuse process of
// this user that serves the folder tells it. squashfuse cannot write, whatever the mount's options.
void findServingProcesses(std::vector<AttachedImage>& images) {
    std::vector<Served> processes;
    bool looked = false;
    for (auto& image : images) {
        if (!image.imagePath.empty()) continue;
        if (!looked) processes = squashfuseProcesses(), looked = true;
        const Served* match = nullptr;
        int matches = 0;
        for (const auto& process : processes)
            if (process.mountPoint == image.mountPoint) match = &process, ++matches;
        if (matches != 1) continue;
        image.imagePath = match->image;
        image.readOnly = true;
    }
    std::erase_if(images, [](const AttachedImage& image) { return image.imagePath.empty(); });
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
    int status = run({squashfuseProgram, "-o", "ro,subtype=squashfuse,fsname=" + image.string(), image.string(), folder},
                     failure);
    if (status != 0) {
        if (status > 0) failure = "squashfuse ended with status " + std::to_string(status);
        ::rmdir(folder.c_str());
        return std::nullopt;
    }
    return fs::path(folder);
}

bool detach(const fs::path& mountPoint) {
    std::string failure;
    if (run({fusermountProgram, "-u", mountPoint.string()}, failure) != 0) return false;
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
        const std::string superOptions = fields.end() - dash >= 4 ? *(dash + 3) : "";
        AttachedImage image;
        image.device = fields[2];
        image.mountPoint = unescape(fields[4]);
        image.readOnly = option(fields[5], "ro") || option(superOptions, "ro");
        if (type == "fuse" || type == "fuse.squashfuse" || type == "fuse.squashfuse_ll") {
            // Ours name the image as their source; a plain mount names only the program.
            if (!source.empty() && source.front() == '/') image.imagePath = source;
            image.owner = userOption(superOptions);
        } else if (type == "squashfs" && source.rfind("/dev/loop", 0) == 0) {
            std::ifstream backing(sysBlock / fs::path(source).filename() / "loop" / "backing_file");
            std::string path;
            if (!std::getline(backing, path) || path.empty() || path.front() != '/') continue;
            image.imagePath = path;
            image.owner = ownerOf(path);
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
    auto images = parseMountInfo(text.str());
    findServingProcesses(images);
    return images;
}

}  // namespace varnoli::disk_images
