#include "tebrin/Foundations/Logger.h"

#include "Platform/Clock.h"
#include "Platform/SerialQueue.h"
#include "Platform/XdgDirs.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Foundations/OncePerProcess.h"
#include "tebrin/Foundations/Paths.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli {
namespace fs = std::filesystem;

namespace {

constexpr uint64_t debugSizeLimit = 20 * 1024 * 1024;
constexpr uint64_t normalSizeLimit = 5 * 1024 * 1024;
constexpr uint64_t sizeCheckInterval = 262'143;  // bytes written between two size checks
const char* const legacyFileNames[] = {"varnoli.log", "Tebrin.log"};

uint64_t sizeLimit(bool debug) { return debug ? debugSizeLimit : normalSizeLimit; }

// "yyyy-MM-dd HH:mm:ss.SSS" in local time, Gregorian with ASCII digits whatever the locale.
std::string timestamp(double secondsSince1970) {
    // Whole milliseconds first, so that a time such as .678 does not print as .677.
    long long total = std::llround(secondsSince1970 * 1000.0);
    long long seconds = total >= 0 ? total / 1000 : (total - 999) / 1000;
    int millis = int(total - seconds * 1000);
    time_t t = time_t(seconds);
    tm local{};
    localtime_r(&t, &local);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
    return text;
}

// The size of the entry itself: a link planted in the log's place is never rotated through.
std::optional<uint64_t> fileSize(const fs::path& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return uint64_t(st.st_size);
}

void writeAll(int fd, std::string_view bytes) {
    while (fd >= 0 && !bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(size_t(n));
    }
}

// Moves a file past its limit to "<name>.old", replacing an older one.
void rotateIfLarger(const fs::path& file, uint64_t limit) {
    auto size = fileSize(file);
    if (!size || *size <= limit) return;
    fs::path old = file;
    old += ".old";
    ::unlink(old.c_str());
    ::rename(file.c_str(), old.c_str());
}

bool adopt(const fs::path& folder, const std::set<std::string>& names, const std::string& from, const std::string& to) {
    if (!names.count(from) || names.count(to)) return false;
    if (lowercasedASCII(from) != lowercasedASCII(to)) {
        for (const auto& name : names)
            if (lowercasedASCII(name) == lowercasedASCII(to)) return false;
    }
    return ::rename((folder / from).c_str(), (folder / to).c_str()) == 0;
}

// Renames a log left under an earlier name; returns the note for the launch report.
std::optional<std::string> adoptLegacyLog(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.insert(it->path().filename().string());
    const std::string current = Logger::fileName;
    for (const char* legacy : legacyFileNames) {
        if (!adopt(folder, names, legacy, current)) continue;
        std::string note = "adopted the log this app wrote under its previous name: " + std::string(legacy) + " -> " + current;
        if (adopt(folder, names, std::string(legacy) + ".old", current + ".old"))
            note += " (and " + std::string(legacy) + ".old -> " + current + ".old)";
        return note;
    }
    return std::nullopt;
}

// Never through a link: one planted in the log's place would send the lines to its target. Only a
// regular file is written: a pipe in its place could hold every write until a reader came, so it
// is opened without waiting and then refused. -1 with `why` set when the log cannot be written.
int openLog(const fs::path& file, std::string& why) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat status{};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) return fd;
    ::close(fd);
    why = "not a regular file";
    return -1;
}

}  // namespace

std::string_view levelText(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return "INFO";
    case LogLevel::warn: return "WARN";
    case LogLevel::error: return "ERROR";
    }
    return "INFO";
}

struct Logger::State {
    SerialQueue queue{"jp.varnoli.app.logger"};
    fs::path fileURL;
    Clock* clock = nullptr;
    int fd = -1;  // touched only on the queue
    int echoFd = 2;
    std::mutex stateLock;
    bool debugEnabled = false;
    uint64_t bytesSinceSizeCheck = 0;
    std::optional<std::string> adoptedLegacyLog;

    ~State() {
        if (fd >= 0) ::close(fd);
    }

    // Opens the log file in `folder`, made owner-only, after adopting a log left under an earlier
    // name and rotating one past its limit; a log that cannot be opened is reported on the echo.
    void open(const fs::path& folder, bool debug) {
        fileURL = folder / Logger::fileName;
        PrivateFiles::ensureDirectory(folder);  // and the state folder above it
        adoptedLegacyLog = adoptLegacyLog(folder);
        rotateIfLarger(fileURL, sizeLimit(debug));
        std::string why;
        fd = openLog(fileURL, why);
        if (fd < 0)
            writeAll(echoFd, timestamp(clock->now()) + " [ERROR] cannot open the log file " + fileURL.string() + ": " +
                                 why + "\n");
    }

    void write(const std::string& line, bool echo) {
        if (fd >= 0) {
            writeAll(fd, line);
            bytesSinceSizeCheck += line.size();
            if (bytesSinceSizeCheck > sizeCheckInterval) {
                bytesSinceSizeCheck = 0;
                rotationCheck();
            }
        }
        if (echo) writeAll(echoFd, line);
    }

    void rotationCheck() {
        bool debug;
        {
            std::lock_guard lock(stateLock);
            debug = debugEnabled;
        }
        auto size = fileSize(fileURL);
        if (!size || *size <= sizeLimit(debug)) return;
        ::close(fd);
        fd = -1;
        rotateIfLarger(fileURL, sizeLimit(debug));
        std::string why;
        fd = openLog(fileURL, why);
        if (fd < 0) return;
        writeAll(fd, timestamp(clock->now()) + " [INFO] log rotated at " + std::to_string(*size / 1'048'576) +
                         " MB — previous log is " + Logger::fileName + ".old\n");
    }
};

Logger::Logger(Options options) : state_(std::make_shared<State>()) {
    auto& s = *state_;
    s.clock = options.clock ? options.clock : &systemClock();
    s.echoFd = options.echoFd;
    s.debugEnabled = options.debugEnabled;
    s.open(options.folder, options.debugEnabled);
}

Logger::~Logger() { flush(); }

// After the lines queued before it, so that they stay in the file they were logged for.
void Logger::reopen(const Options& options) {
    setDebugEnabled(options.debugEnabled);
    auto& s = *state_;
    s.queue.sync([&s, &options] {
        if (s.fd >= 0) ::close(s.fd);
        s.fd = -1;
        s.open(options.folder, options.debugEnabled);
    });
}

void Logger::log(LogLevel level, std::string_view message) { append(level, message, true); }

void Logger::logToFileOnly(LogLevel level, std::string_view message) { append(level, message, false); }

void Logger::append(LogLevel level, std::string_view message, bool echo) {
    std::string line = timestamp(state_->clock->now());
    line += " [";
    line += levelText(level);
    line += "] ";
    line += message;
    line += '\n';
    std::weak_ptr<State> weak = state_;
    state_->queue.async([weak, line = std::move(line), echo] {
        if (auto state = weak.lock()) state->write(line, echo);
    });
}

bool Logger::debugEnabled() const {
    std::lock_guard lock(state_->stateLock);
    return state_->debugEnabled;
}

void Logger::setDebugEnabled(bool on) {
    std::lock_guard lock(state_->stateLock);
    state_->debugEnabled = on;
}

void Logger::stopEchoing() {
    std::weak_ptr<State> weak = state_;
    state_->queue.async([weak] {
        if (auto state = weak.lock()) state->echoFd = -1;
    });
}

void Logger::flush() {
    auto& s = *state_;
    s.queue.sync([&s] {
        if (s.fd >= 0) ::fsync(s.fd);
    });
}

const std::optional<std::string>& Logger::adoptedLegacyLog() const { return state_->adoptedLegacyLog; }

const fs::path& Logger::fileURL() const { return state_->fileURL; }

std::string quotedText(std::string_view text) {
    std::string out = "「";
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') out += "\\\\";
        else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\\n";
            ++i;
        } else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out + "」";
}

std::string describe(const std::exception& error) { return error.what(); }

std::string describe(const std::error_code& error) { return error.message(); }

namespace DebugLog {

namespace {
OncePerProcess<bool> decided;
}

bool isEnabled() {
    return decided.get([] {
        if (xdg::environment("TEBRIN_DEBUG") == std::optional<std::string>("1")) return true;
        struct stat st{};
        return ::lstat((Paths::resolvedHome().home / "debug").c_str(), &st) == 0;
    });
}

void decideAgain() { decided.forget(); }

}  // namespace DebugLog
}  // namespace varnoli
