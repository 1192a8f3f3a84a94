#include "tebrin/Settings/DictationFiles.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/DefaultResources.h"
#include "tebrin/Settings/Preferences.h"

#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli::DictationFiles {
namespace fs = std::filesystem;
namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

std::string randomSuffix() {
    unsigned char bytes[6];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return std::to_string(::getpid());
    static const char digits[] = "0123456789abcdef";
    std::string suffix;
    for (unsigned char b : bytes) {
        suffix += digits[b >> 4];
        suffix += digits[b & 15];
    }
    return suffix;
}

bool writeAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The whole text goes to a new file beside the target, which then replaces the target, so a
// reader sees the old file or the new one, never a part. The file gets the process's default
// mode (0666 less the umask), like any file the user's programs create.
std::error_code writeAtomically(const std::string& bytes, const fs::path& file) {
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = file;
        temporary += ".tmp-" + randomSuffix();
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return lastError();
    }
    if (fd < 0) return lastError();
    std::error_code error;
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) error = lastError();
    if (::close(fd) != 0 && !error) error = lastError();
    if (!error && ::rename(temporary.c_str(), file.c_str()) != 0) error = lastError();
    if (error) ::unlink(temporary.c_str());
    return error;
}

bool existsAt(const fs::path& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

bool isExecutableFile(const fs::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

void prepareIfNeeded() {
    static const bool seeded = [] {
        seedDefaultsIfNeeded();
        return true;
    }();
    (void)seeded;
}

std::vector<std::string> seedDefaultsIfNeeded() {
    fs::path dir = Paths::dictationDir();
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) {
        appLog().log(LogLevel::error, "cannot create config dir " + dir.string() + ": " + describe(error));
        return {};
    }
    std::string language = Preferences::readString("spoken_language").value_or(Config().spokenLanguage);
    const std::pair<const char*, std::string> files[] = {
        {"prompt.txt", DefaultResources::shippedText(DefaultResources::promptTexts(), DefaultResources::promptGeneric(),
                                                     language)},
        {"translate-prompt.txt", DefaultResources::translatePromptTemplate()},
    };
    std::vector<std::string> seeded;
    for (const auto& [name, text] : files) {
        fs::path file = dir / name;
        if (existsAt(file)) continue;
        if (auto failure = writeAtomically(text, file)) {
            appLog().log(LogLevel::error, "cannot seed " + file.string() + ": " + describe(failure));
            continue;
        }
        seeded.push_back(name);
    }
    if (!seeded.empty()) {
        std::string names;
        for (const auto& name : seeded) names += (names.empty() ? "" : ", ") + name;
        appLog().log(LogLevel::info, "seeded default config files: " + names);
    }
    return seeded;
}

std::optional<std::string> writeText(const std::string& text, const fs::path& url) {
    std::error_code error;
    fs::create_directories(Paths::dictationDir(), error);
    if (!error) error = writeAtomically(text, url);
    if (error) {
        appLog().log(LogLevel::error, "cannot write " + url.filename().string() + ": " + describe(error));
        return describe(error);
    }
    Logger& log = appLog();
    if (log.debugEnabled())
        log.log(LogLevel::debug, "wrote " + std::to_string(text.size()) + " bytes to " + url.string());
    return std::nullopt;
}

std::vector<std::string> systemWhisperCLICandidates() {
    return {"/opt/homebrew/bin/whisper-cli", "/usr/local/bin/whisper-cli", "/usr/bin/whisper-cli",
            Paths::expand("~/.local/bin/whisper-cli")};
}

std::optional<std::string> resolveWhisperCLI(const Config& config) { return resolveWhisperCLI(config.whisperCLI); }

std::optional<std::string> resolveWhisperCLI(const std::string& whisperCliSetting) {
    return resolveWhisperCLI(whisperCliSetting, systemWhisperCLICandidates());
}

std::optional<std::string> resolveWhisperCLI(const std::string& whisperCliSetting,
                                             const std::vector<std::string>& candidates) {
    std::string setting = trimmed(whisperCliSetting);
    if (!setting.empty() && setting != "auto") {
        std::string path = Paths::expand(setting);
        if (isExecutableFile(path)) return path;
        appLog().log(LogLevel::warn, "whisper_cli is set to " + path +
                                         ", which is not an executable file — falling back to auto-detection");
    }
    for (const auto& candidate : candidates)
        if (isExecutableFile(candidate)) return candidate;
    return Paths::bundledWhisperCLI();
}

}  // namespace varnoli::DictationFiles
