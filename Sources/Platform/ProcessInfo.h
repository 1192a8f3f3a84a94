#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace varnoli {

// What the system tells about a running process (linux/ProcProcessInfo.cpp, from /proc).
namespace ProcessInfo {

// When the process started, in clock ticks since boot: with the process id it names one process
// for good, since a process id is reused only by a process that starts later. None when there is
// no such process.
std::optional<uint64_t> startTime(int pid);
// The process's parent (0 for the first process); none when there is no such process.
std::optional<int> parent(int pid);
// The process's auxiliary vector, as the system set it when the process started its program: a
// fork keeps it until it starts another. Empty when it cannot be read (no such process).
std::string auxiliaryVector(int pid);
// The program file the process runs, links resolved; none when it cannot be read (another
// user's process, or no such process).
std::optional<std::string> executable(int pid);
// Whether two processes are one program's: the same program file, or Wine's processes of one
// prefix (a Windows program's windows are made by its own process, while Wine's desktop process
// serves its clipboard). False when either cannot be read (another user's, or no such process).
bool oneProgram(int pid, int otherPid);

}  // namespace ProcessInfo
}  // namespace varnoli
