#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace varnoli {

// Starting other programs, always with an argument vector and never through a shell, so that no
// path or name can become part of a command.
namespace ProgramLauncher {

// Starts argv[0] (looked up on PATH when it holds no "/") with this process's environment plus
// `environment` ("NAME=value" entries, replacing variables of the same name), its own descriptors
// above 2 closed. The child is reaped in the background. 0, or the errno value of the failure.
int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});

// Opens a file or folder with the desktop's opener (xdg-open); 0 or the errno value.
int openWithDesktop(const std::filesystem::path& path);

}  // namespace ProgramLauncher
}  // namespace varnoli
