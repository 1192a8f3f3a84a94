#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace varnoli {

// One `ssh` child with its standard input, output and error connected to us. The argument vector
// goes to posix_spawn as it stands: no shell on this side, so nothing in a setting can become a
// second command here. Standard input is a socket so that writing to an ssh that has ended fails
// with an error instead of a SIGPIPE that would end the program.
class SshProcess {
public:
    static constexpr const char* program = "/usr/bin/ssh";

    // Why a destination from the settings cannot be used: empty, a leading "-" (ssh would read it
    // as an option), white space or a control character. None when it can.
    static std::optional<std::string> invalidHost(std::string_view host);
    // A command for the remote shell may hold anything but control characters.
    static bool isValidCommand(std::string_view command);
    // program, the options, "--", the host and the command.
    static std::vector<std::string> arguments(const std::vector<std::string>& options, const std::string& host,
                                              const std::string& command);

    // Starts argv; none with `error` set to the errno value when it cannot be started.
    static std::shared_ptr<SshProcess> launch(const std::vector<std::string>& argv, int& error);
    ~SshProcess();
    SshProcess(const SshProcess&) = delete;
    SshProcess& operator=(const SshProcess&) = delete;

    // Called once, on a thread of its own, when the process has ended, with its exit status (the
    // signal number when a signal ended it). Set after the end: called at once.
    void onExit(std::function<void(int status)> handler);
    void removeExitHandler();
    bool isRunning() const;
    void terminate();  // SIGTERM, only while it has not been reaped
    int waitForExit();

    // Writes all bytes; false on any failure (the process gone included).
    bool write(std::string_view bytes);
    void closeInput();
    int outputFd() const { return out_; }
    int errorFd() const { return err_; }
    pid_t pid() const { return pid_; }

private:
    struct Exit;
    SshProcess() = default;
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::shared_ptr<Exit> exit_;
};

// Reads the process's standard error on a thread of its own until it ends, and gives every line
// (trimmed, decoded as UTF-8, control characters written out as \xNN, at most maxErrorLineBytes
// long) to `log` when anything is left of it.
inline constexpr size_t maxErrorLineBytes = 4096;
void readStandardError(int fd, std::function<void(const std::string& text)> log);

}  // namespace varnoli
