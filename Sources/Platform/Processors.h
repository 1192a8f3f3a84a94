#pragma once
#include <filesystem>
#include <vector>

// The processors this process may run on and the cores they belong to (linux/SysProcessors.cpp).
namespace varnoli::Processors {

// The processors this process may run on, by number: its affinity, which taskset or a container's
// cpuset can make fewer than the machine has. All the machine's when the system does not tell.
std::vector<int> allowed();

// How many physical cores hold `processors`: the hardware threads of one core (SMT siblings) count
// once. `cpuFolder` is the system's folder of cpu<N>/topology; a processor whose core cannot be read
// there counts as a core of its own. At least 1.
int physicalCores(const std::vector<int>& processors,
                  const std::filesystem::path& cpuFolder = "/sys/devices/system/cpu");

// How many threads of the whole machine are runnable at this moment (the kernel's count in
// `loadavg`, the reader included); 0 when it cannot be read.
int runnableNow(const std::filesystem::path& loadavg = "/proc/loadavg");

}  // namespace varnoli::Processors
