#pragma once
#include <concepts>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace varnoli {

class Clock;

enum class LogLevel { debug, info, warn, error };
std::string_view levelText(LogLevel level);  // "DEBUG", "INFO", "WARN", "ERROR"

// The application log: timestamped lines appended to Varnoli.log on the logger's own queue and
// echoed to standard error; rotated to one ".old" generation.
class Logger {
public:
    struct Options {
        std::filesystem::path folder;  // the log folder
        bool debugEnabled = false;
        Clock* clock = nullptr;        // the system clock when none
        int echoFd = 2;                // where every line is echoed; -1 for nowhere
    };
    explicit Logger(Options options);
    ~Logger();

    static Logger& shared();  // the one log of the process, started on first use
    // The next use of shared() opens the log afresh from the environment (its folder, the debug
    // switch), as a new process would: for test programs that run many tests, each with a log
    // folder of its own, in one process. Lines logged before it go to the earlier file.
    static void reopenShared();

    void log(LogLevel level, std::string_view message);
    // A line for the file alone, not echoed: reports too long or too private for a terminal.
    void logToFileOnly(LogLevel level, std::string_view message);
    bool debugEnabled() const;
    void setDebugEnabled(bool on);
    // Lines logged from now on go to the file alone: for a command whose terminal output is its
    // result, where log lines beside it would read as part of it.
    void stopEchoing();
    // Waits until every line queued before the call is written and synchronises the file.
    void flush();
    const std::optional<std::string>& adoptedLegacyLog() const;
    const std::filesystem::path& fileURL() const;

    static constexpr const char* fileName = "Varnoli.log";

private:
    void append(LogLevel level, std::string_view message, bool echo);
    void reopen(const Options& options);

    struct State;
    std::shared_ptr<State> state_;
};

// The global log.
inline Logger& appLog() { return Logger::shared(); }

// An information line and a warning: the two levels most of the program writes.
inline void logInfo(std::string_view line) { appLog().log(LogLevel::info, line); }
inline void logWarning(std::string_view line) { appLog().log(LogLevel::warn, line); }

// A debug line, written only while debug logging is on; given as a function, its text is built
// only then.
inline void logDebug(std::string_view line) {
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, line);
}
template <std::invocable Line>
void logDebug(const Line& line) {
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, std::string(line()));
}

// The form in which log lines quote user text: escaped and wrapped in 「」.
std::string quotedText(std::string_view text);
// Readable text of an error for log lines and messages.
std::string describe(const std::exception& error);
std::string describe(const std::error_code& error);

// The launch-wide debug switch: TEBRIN_DEBUG exactly "1", or a "debug" entry in the data folder.
namespace DebugLog {
bool isEnabled();
void decideAgain();  // the next isEnabled() reads the variable and the data folder afresh
}

}  // namespace varnoli
