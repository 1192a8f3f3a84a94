#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace varnoli {

class MainQueue;

// Starting other programs, always with an argument vector and never through a shell, so that no
// path or name can become part of a command.
namespace ProgramLauncher {

// How a started program ended: it could not be started (`spawnError`, an errno value), or it
// exited with `exitStatus`, or a signal (`signal`) ended it.
struct Ending {
    int spawnError = 0;
    int exitStatus = 0;
    int signal = 0;
    bool succeeded() const { return spawnError == 0 && exitStatus == 0 && signal == 0; }
    // For the log: "could not be started: No such file or directory", "exited with status 3".
    std::string describe() const;
};

// Starts argv[0] (looked up on PATH when it holds no "/") with this process's environment plus
// `environment` ("NAME=value" entries, replacing variables of the same name), its own descriptors
// above 2 closed. The child is reaped in the background. 0, or the errno value of the failure.
int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});
// The same, and `ended` learns how the program ended: on the thread that reaped it, or at once on
// this one when it could not start.
void spawnAndWatch(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   std::function<void(const Ending&)> ended);

// Without a desktop environment (i3, openbox) xdg-open runs the program it found in the
// foreground and ends with that program's status when it ends, maybe hours later. So only an
// opener that ends within this time tells whether anything opened the place; one still running
// after it has started a program, and counts as opened whatever status it ends with.
inline constexpr std::chrono::milliseconds openerStartTime{5000};

// Opens a file or folder with the desktop's opener (xdg-open); 0 or the errno value. An opener
// that fails within `openerStartTime` is logged.
int openWithDesktop(const std::filesystem::path& path);
// Opens a file, a folder or an address with the desktop's opener, and tells `ended` on the main
// queue once how it went: how the opener ended when it ended within `openerStartTime` (a status
// other than 0 where nothing on this desktop opens it: 3, "no method available"), else success
// once that time has passed. A failure is logged here, and the caller says so where the user looks.
void openWithDesktop(const std::string& target, MainQueue& mainQueue, std::function<void(const Ending&)> ended);

}  // namespace ProgramLauncher
}  // namespace varnoli
