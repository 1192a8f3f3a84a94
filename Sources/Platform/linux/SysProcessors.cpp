#include "Platform/Processors.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace varnoli::Processors {

std::vector<int> allowed() {
    // The kernel refuses a mask smaller than its own, which may be larger than cpu_set_t's 1024 bits.
    for (int count = 1024; count <= (1 << 16); count *= 2) {
        cpu_set_t* set = CPU_ALLOC(count);
        const size_t size = CPU_ALLOC_SIZE(count);
        std::vector<int> processors;
        const bool read = set && ::sched_getaffinity(0, size, set) == 0;
        for (int cpu = 0; read && cpu < count; ++cpu)
            if (CPU_ISSET_S(cpu, size, set)) processors.push_back(cpu);
        if (set) CPU_FREE(set);
        if (read && !processors.empty()) return processors;
        if (!read && errno != EINVAL) break;
    }
    std::vector<int> all(std::max(1u, std::thread::hardware_concurrency()));
    for (size_t cpu = 0; cpu < all.size(); ++cpu) all[cpu] = int(cpu);
    return all;
}

int physicalCores(const std::vector<int>& processors, const std::filesystem::path& cpuFolder) {
    // The hardware threads of one core share one list of siblings, which names the core.
    std::set<std::string> cores;
    for (int cpu : processors) {
        const std::filesystem::path topology = cpuFolder / ("cpu" + std::to_string(cpu)) / "topology";
        std::string siblings;
        for (const char* name : {"core_cpus_list", "thread_siblings_list"}) {
            std::ifstream in(topology / name);
            if (std::getline(in, siblings) && !siblings.empty()) break;
            siblings.clear();
        }
        cores.insert(siblings.empty() ? "cpu" + std::to_string(cpu) : siblings);
    }
    return std::max<int>(1, int(cores.size()));
}

int runnableNow(const std::filesystem::path& loadavg) {
    // "0.52 0.58 0.59 3/1170 12345": the fourth field is runnable/all.
    std::ifstream in(loadavg);
    double averages[3] = {};
    int runnable = 0;
    char slash = 0;
    if (!(in >> averages[0] >> averages[1] >> averages[2] >> runnable >> slash) || slash != '/' || runnable < 0) return 0;
    return runnable;
}

}  // namespace varnoli::Processors
