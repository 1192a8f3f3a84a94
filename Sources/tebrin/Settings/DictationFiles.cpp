/*
 * Puts the default prompt files in place, reads and writes prompt text, and finds the whisper-cli
 * program to run. Seeding makes the folder first, then fills in only the files that are absent,
 * with the formatting prompt picked by the spoken language setting. File errors end as a log line
 * plus an empty or descriptive result for the caller. The search for the program goes from the
 * user's setting through a candidate list to the bundled copy.
 */
#include "tebrin/Settings/DictationFiles.h"

#include "Platform/BoundedFile.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/OncePerProcess.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/DefaultResources.h"
#include "tebrin/Settings/Preferences.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli::DictationFiles {
namespace fs = std::filesystem;
namespace {

// The whole text goes to a new file beside the target, which then replaces the target, so a
// reader sees the old file or the new one, never a part. The file is the user's alone, like
// everything else in the data folder, which is often the folder these files live in.
std::error_code writeAtomically(const std::string& bytes, const fs::path& file) {
    try {
        PrivateFiles::write(bytes, file, PrivateFiles::WriteOptions::atomic);
    } catch (const fs::filesystem_error& error) {
        return error.code();
    }
    return {};
}

// The configuration folder, and any folder above it that is missing, made owner-only.
std::error_code createFolder(const fs::path& dir) {
    try {
        PrivateFiles::createDirectory(dir);
    } catch (const fs::filesystem_error& error) {
        return error.code();
    }
    return {};
}

bool existsAt(const fs::path& path) {
    // lstat does not follow links, so a dangling symbolic link counts as existing and is left
    // alone by the seeding.
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

bool isExecutableFile(const fs::path& path) {
    struct stat st{};
    // stat follows links, so a link to a program qualifies. The regular-file test is needed
    // because directories usually carry the execute bit as well, and X_OK alone would accept them.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

namespace {
OncePerProcess<bool> prepared;
}

void prepareIfNeeded() {
    // The value only marks the work as done. It is true even after a failed write, so the seeding
    // is not repeated until forgetPrepared().
    prepared.get([] {
        seedDefaultsIfNeeded();
        return true;
    });
}

void forgetPrepared() { prepared.forget(); }

std::vector<std::string> seedDefaultsIfNeeded() {
    fs::path dir = Paths::dictationDir();
    std::error_code error = createFolder(dir);
    if (error) {
        appLog().log(LogLevel::error, "cannot create config dir " + dir.string() + ": " + describe(error));
        return {};
    }
    // The stored value is passed on as it is, because shippedText cuts it down itself: "ja-JP"
    // seeds the Japanese prompt and "de" the neutral one.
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

std::string readPrompt(const fs::path& file) {
    constexpr int64_t cap = 1024 * 1024;
    BoundedFile::Contents contents = BoundedFile::read(file, cap);
    if (contents.ok()) return std::move(contents.bytes);
    // A missing file is a normal state and stays silent. The error number counts only together
    // with cannotOpen, so other failures are logged whatever it holds.
    if (contents.status != BoundedFile::Status::cannotOpen || contents.error != ENOENT)
        appLog().log(LogLevel::warn, file.filename().string() + " cannot be read (" + contents.reason(cap) +
                                         ") — it counts as empty");
    return "";
}

std::optional<std::string> writeText(const std::string& text, const fs::path& url) {
    // The folder may have been removed since seeding, so it is made again before the write; if
    // that fails, the write is not tried.
    std::error_code error = createFolder(Paths::dictationDir());
    if (!error) error = writeAtomically(text, url);
    if (error) {
        appLog().log(LogLevel::error, "cannot write " + url.filename().string() + ": " + describe(error));
        return describe(error);
    }
    Logger& log = appLog();
    // Asking first spares building the message when debug logging is off.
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
        // An unusable setting is not final: it is logged and the search goes on with the
        // candidates below.
        if (isExecutableFile(path)) return path;
        appLog().log(LogLevel::warn, "whisper_cli is set to " + path +
                                         ", which is not an executable file — falling back to auto-detection");
    }
    for (const auto& candidate : candidates)
        if (isExecutableFile(candidate)) return candidate;
    // Reached only when no candidate qualified; the result is passed on without the
    // isExecutableFile test.
    return Paths::bundledWhisperCLI();
}

}  // namespace varnoli::DictationFiles
