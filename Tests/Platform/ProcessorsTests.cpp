#include "Platform/Processors.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

using namespace varnoli;
namespace fs = std::filesystem;

namespace {

// A system's cpu folder whose processors have the given lists of siblings (empty: no topology).
fs::path cpuFolderWithSiblings(const test::TempDir& dir, const std::vector<std::string>& siblings, const char* file) {
    for (size_t cpu = 0; cpu < siblings.size(); ++cpu) {
        if (siblings[cpu].empty()) continue;
        const fs::path topology = dir / ("cpu" + std::to_string(cpu)) / "topology";
        fs::create_directories(topology);
        test::writeFile(topology / file, siblings[cpu] + "\n");
    }
    return dir.path();
}

}  // namespace

// Two hardware threads of one core count once, whichever of the two files names them (the older
// name is all that older kernels write), and only the processors asked about count.
TEST(Processors, TheHardwareThreadsOfOneCoreCountOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> siblings;  // per processor
        std::vector<int> processors;
        int cores;
    };
    const Case cases[] = {
        {"no second threads", {"0", "1", "2", "3"}, {0, 1, 2, 3}, 4},
        {"pairs 0+4 and 1+5", {"0,4", "1,5", "2,6", "3,7", "0,4", "1,5", "2,6", "3,7"}, {0, 1, 2, 3, 4, 5, 6, 7}, 4},
        {"both threads of two cores", {"0,4", "1,5", "2,6", "3,7", "0,4", "1,5", "2,6", "3,7"}, {0, 4, 1, 5}, 2},
        {"one thread each of two cores", {"0-1", "0-1", "2-3", "2-3"}, {0, 2}, 2},
        {"no topology: each its own core", {"", "", "0,2", "1,3"}, {0, 1}, 2},
        {"nothing allowed", {"0"}, {}, 1},
    };
    for (const char* file : {"core_cpus_list", "thread_siblings_list"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in " + file);
            test::TempDir dir;
            EXPECT_EQ(Processors::physicalCores(c.processors, cpuFolderWithSiblings(dir, c.siblings, file)), c.cores);
        }
    }
}

// The processors come from the affinity, as taskset sets it: a thread bound to one processor
// is allowed that one.
TEST(Processors, TheAllowedProcessorsFollowTheAffinity) {
    const std::vector<int> all = Processors::allowed();
    ASSERT_FALSE(all.empty());
    EXPECT_GE(Processors::physicalCores(all), 1);
    EXPECT_LE(Processors::physicalCores(all), int(all.size()));
    std::vector<int> bound;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(all.back(), &one);
        if (::sched_setaffinity(0, sizeof one, &one) == 0) bound = Processors::allowed();
    }).join();
    EXPECT_EQ(bound, std::vector<int>{all.back()});
    EXPECT_EQ(Processors::physicalCores(bound), 1);
}

// The kernel's count of runnable threads, from its load line; anything else reads as none.
TEST(Processors, TheRunnableCountComesFromTheLoadLine) {
    test::TempDir dir;
    const fs::path file = dir.path() / "loadavg";
    for (const auto& [line, runnable] : std::vector<std::pair<std::string, int>>{
             {"0.52 0.58 0.59 3/1170 12345\n", 3}, {"20.78 14.41 8.97 19/268 20893", 19}, {"0.1 0.2 0.3 x/268 1", 0},
             {"0.1 0.2 0.3 3 268", 0}, {"", 0}, {"0.1 0.2 0.3 -4/268 1", 0}}) {
        test::writeFile(file, line);
        EXPECT_EQ(Processors::runnableNow(file), runnable) << line;
    }
    EXPECT_EQ(Processors::runnableNow(dir.path() / "missing"), 0);
    EXPECT_GE(Processors::runnableNow(), 1) << "this test itself runs";
}
